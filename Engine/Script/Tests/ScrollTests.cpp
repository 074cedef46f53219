// Frame and ScrollBar from scripts: the frame's steps and scroll offsets,
// bars attached through vScrollBar, the bar's rows and methods with their
// exceptions, and onValueChanged running only for changes of the bar's own.
#include "ScriptTestSupport.h"
#include "ZepJSFrame.h"

namespace {

class ScrollScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // A frame 100 x 100 over a child 300 x 300, with a vertical bar that
        // counts its value changes.
        ASSERT_EQ(EvalToString("var f = new Frame(); f.width = 100; f.height = 100;"
                               "var inner = new Canvas(); inner.width = 300; inner.height = 300;"
                               "f.addSubview(inner);"
                               "var sb = new ScrollBar(); sb.height = 100; var changes = 0;"
                               "sb.onValueChanged = function () { ++changes; };"
                               "f.vScrollBar = sb; sb.max"),
                  "200");
    }
};

TEST_F(ScrollScriptTest, FrameStepsMoveTheContentAndTheBar) {
    EXPECT_EQ(EvalToString("f.lineDown(); f.lineDown(); f.lineDown(); f.scrollY"), "-30");
    EXPECT_EQ(EvalToString("f.home(); f.pageDown(); [f.scrollY, sb.value].join()"), "-90,90");
    EXPECT_EQ(EvalToString("f.end(); [f.scrollY, sb.value].join()"), "-200,200");
    EXPECT_EQ(EvalToString("f.lineDown(); f.pageUp(); f.lineUp(); f.scrollY"), "-100");
    EXPECT_EQ(EvalToString("f.home(); changes"), "0");
    EXPECT_EQ(EvalToString("f.hLineSize = 30; f.lineRight(); f.pageRight(); f.scrollX"), "-100");
    EXPECT_EQ(EvalToString("f.pageLeft(); f.lineLeft(); f.scrollX"), "0");
    // A script may scroll anywhere; the bar follows without its handler.
    EXPECT_EQ(EvalToString("f.scrollY = -40; [f.scrollY, sb.value, changes].join()"), "-40,40,0");
    // Offsets beyond the int32 range hold the bar at the end they point to.
    EXPECT_EQ(EvalToString("f.scrollY = -1e20; var far = sb.value; f.scrollY = -Infinity;"
                           "[far, sb.value, changes].join()"),
              "200,200,0");
    EXPECT_EQ(EvalToString("f.scrollY = 1e20; var near = sb.value; f.scrollY = -40;"
                           "[near, sb.value].join()"),
              "0,40");
    // The bar's own changes scroll the frame and run its handler.
    EXPECT_EQ(EvalToString("sb.value = 150; [f.scrollY, changes].join()"), "-150,1");
    EXPECT_EQ(EvalToString("try { f.lineDown(1); 'none' } catch (e) { e }"),
              "lineDown(): Wrong number of parameters. Got 1, expected 0");
    EXPECT_EQ(EvalToString("f.vLineSize = 0; f.vLineSize"), "1");
    // Growing content reaches the bar at once through updateScrollBars.
    EXPECT_EQ(EvalToString("inner.height = 500; f.updateScrollBars(); sb.max"), "400");
}

TEST_F(ScrollScriptTest, AWheelHandlerTakesTheWheelFromTheFrame) {
    JS::RootedValue v(cx);
    ASSERT_TRUE(context->EvaluateScript(ZFString("f"), "t.js", 1, &v));
    ZepJSFrame* frame = ZepJSFrame::FromObject(&v.toObject());
    ASSERT_NE(frame, nullptr);
    auto wheel = [&] {
        ZFEvent event(ZFEvent::kScrollWheel, ZFPoint(), ZFPoint());
        event.fScrollDelta = -2;
        frame->GetScrollView()->DispatchEvent(event);
    };
    wheel();
    EXPECT_EQ(EvalToString("f.scrollY"), "-20");
    EXPECT_EQ(EvalToString("var wheels = 0; f.onMouseWheel = function () { ++wheels; }; 'ok'"),
              "ok");
    wheel();
    EXPECT_EQ(EvalToString("[f.scrollY, wheels].join()"), "-20,1");
}

TEST_F(ScrollScriptTest, BarsAttachAndDetach) {
    EXPECT_EQ(EvalToString("try { f.vScrollBar = 'bar'; 'none' } catch (e) { e }"),
              "Can't set vScrollBar. Got string, expected ScrollBar object.");
    EXPECT_EQ(EvalToString("f.vScrollBar === sb"), "true");
    EXPECT_EQ(EvalToString("f.vScrollBar = null; sb.value = 100; [f.scrollY, changes].join()"),
              "0,1");
    EXPECT_EQ(EvalToString("try { new Frame(5); 'none' } catch (e) { e }"),
              "Frame constructor: Invalid parameter type (number instead of Window)");
    EXPECT_EQ(EvalToString("try { new ScrollBar('w'); 'none' } catch (e) { e }"),
              "ScrollBar constructor: Invalid parameter type (string instead of Window)");
    // The frame keeps the bar's model while it uses it, the bar object gone or not.
    EXPECT_EQ(EvalToString("var h = new ScrollBar(); h.orientation = 'HORIZONTAL';"
                           "f.hScrollBar = h; h = null; 'ok'"),
              "ok");
    JS_GC(cx);
    JS_GC(cx);
    EXPECT_EQ(EvalToString("f.lineRight(); f.scrollX"), "-10");
}

TEST_F(ScrollScriptTest, ScrollBarRowsAndMethods) {
    EXPECT_EQ(EvalToString("var b = new ScrollBar(); b.setRange(0, 100); b.value = 150;"
                           "var n = 0; b.onValueChanged = function () { ++n; };"
                           "b.value = 150; [b.value, n].join()"),
              "100,0");
    EXPECT_EQ(EvalToString("b.value = 20; b.setRange(0, 10); [b.value, n].join()"), "10,2");
    EXPECT_EQ(EvalToString("b.min = 30; [b.min, b.max, b.value].join()"), "30,30,30");
    EXPECT_EQ(EvalToString("b.pageSize = 40; b.pageSize"), "40");
    EXPECT_EQ(EvalToString("String(b.thumbColor)"), "null");
    EXPECT_EQ(EvalToString("b.thumbColor = '#ff0000'; b.thumbColor"), "#FF0000");
    EXPECT_EQ(EvalToString("b.thumbColor = null; String(b.thumbColor)"), "null");
    EXPECT_EQ(EvalToString("b.orientation = 'Horizontal'; b.orientation"), "horizontal");
    EXPECT_EQ(EvalToString("b.orientation = 'diagonal'; b.orientation"), "horizontal");
    EXPECT_EQ(EvalToString("b.autoHide = false; b.autoHide"), "false");
    EXPECT_EQ(EvalToString("try { b.setThumbInfo(0, ['a', 'b']); 'none' } catch (e) { e }"),
              "setThumbInfo(): image array must consist of 1 or 3 elements. Got 2.");
    EXPECT_EQ(EvalToString("try { b.setTrackInfo(0, 1, 1, null); 'none' } catch (e) { e }"),
              "setTrackInfo(): parameter 4 not specified");
    EXPECT_EQ(EvalToString("try { b.setRange(1); 'none' } catch (e) { e }"),
              "setRange(): Wrong number of parameters. Got 1, expected 2");
    // Images that do not load fall back to the built-in ones; the call succeeds.
    EXPECT_EQ(EvalToString("String(b.setTrackInfo(2, 3, 4, ['x.png', 'y.png', 'z.png']))"),
              "undefined");
    EXPECT_EQ(EvalToString("String(b.setThumbInfo(1, 'thumb.png'))"), "undefined");
}

} // namespace
