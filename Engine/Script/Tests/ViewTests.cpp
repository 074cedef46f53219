// The script view base over real scripts: rows, ordering, DOM-style children
// with their exceptions, point conversions, snapshots and Point.
#include <filesystem>

#include <unistd.h>

#include "ScriptTestSupport.h"
#include "ZepJSArgs.h"
#include "ZepJSView.h"

namespace {

// A view hit anywhere in its bounds, filled so that snapshots have pixels.
class BoxView : public ZFView {
public:
    bool HitTest(float, float) override { return true; }
};

// The smallest view class: "Box", a view with the common rows and methods.
class ZepJSBox final : public ZepJSClass<ZepJSBox, ZepJSView> {
public:
    // Box adds no rows of its own, so its highest row id is the last of the common view ids.
    static constexpr int kMaxRowId = kViewIdLast;
    static const JSClass kClass;
    static const ZepJSPropDef* const kTables[];
    static constexpr const JSFunctionSpec* kMethods = kViewMethods;

    // SetView must come first, because the next line works on the view that GetView() returns.
    // Accepting subviews is what lets the tests put one box inside another.
    ZepJSBox(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
        SetView(ZRK::SmartPtr<ZFView>(new BoxView));
        GetView()->SetAcceptsSubviews(true);
    }
    bool Constructed(const JS::CallArgs&) {
        SetDefaultName();
        return true;
    }
    ZFString GetClassName() override { return ZFString("Box"); }
    ZFString MakeDefaultName() override {
        // The counter lives as long as the process and is shared by the boxes of all tests here,
        // so the names run on from box001 and a test can't count on a fixed number.
        static int counter = 0;
        ZFString name;
        name.format("box%03d", ++counter);
        return name;
    }
    bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override {
        return ZepJSView::GetProperty(id, vp);
    }
    bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override {
        return ZepJSView::SetProperty(id, vp);
    }
};

const JSClass ZepJSBox::kClass = ZepJSClass<ZepJSBox, ZepJSView>::ClassRecord("Box");
const ZepJSPropDef* const ZepJSBox::kTables[] = {ZepJSView::kViewTable, nullptr};

// Fixture whose tests call Start first: a script can't use Box or Point until InitClass has put
// them on the global.
class ViewScriptTest : public ScriptTest {
protected:
    void Start(uint32_t compatibility) {
        host.compatibility = compatibility;
        JS::RootedObject global(cx, context->GetGlobal());
        ASSERT_TRUE(ZepJSBox::InitClass(cx, global));
        ASSERT_TRUE(ZepJSPoint::InitClass(cx, global));
    }
};

// The version flags are ORed together, here to 0xa49. The older-widget test passes 0, which has
// none of them set.
constexpr uint32_t kVersion4 = 0x1 | 0x8 | 0x40 | 0x200 | 0x800;

TEST_F(ViewScriptTest, RowsReachTheViewAndReadItsStateBack) {
    Start(kVersion4);
    // The offset 10.6 is rounded to 11. vOffset was not set, and join() writes null and undefined
    // as nothing, hence the two commas in a row.
    EXPECT_EQ(EvalToString("var b = new Box(); b.hOffset = 10.6; b.width = 40; b.height = 30;"
                           "[b.hOffset, b.vOffset, b.width, b.height].join()"),
              "11,,40,30");
    EXPECT_EQ(EvalToString("b.hOffset = null; String(b.hOffset)"), "null");
    EXPECT_EQ(EvalToString("b.visible = true; b.visible"), "1");
    EXPECT_EQ(EvalToString("b.visible = 0.4; b.visible"), "0");
    EXPECT_EQ(EvalToString("b.hAlign = 'Center'; b.hAlign"), "Center");
    EXPECT_EQ(EvalToString("b.opacity = 128; b.opacity"), "128");
    EXPECT_EQ(EvalToString("b.id = 7; typeof b.id + b.id"), "string7");
    // A value that does not convert is reported; the view keeps its width.
    EXPECT_EQ(EvalToString("b.width = NaN; b.width"), "40");
    // The script still reaches its final read of b.width, so the failed conversion is an entry in
    // the error log and not an exception.
    EXPECT_FALSE(ErrorTexts().empty());
    EXPECT_EQ(EvalToString("typeof b.style"), "object");
    EXPECT_EQ(EvalToString("b.style === b.style"), "true");
}

TEST_F(ViewScriptTest, ChildrenComeAndGoWithDomExceptionCodes) {
    Start(kVersion4);
    EXPECT_EQ(EvalToString("var p = new Box(), c = new Box();"
                           "p.appendChild(c) === c && c.superview === p"),
              "true");
    // In the DOM standard code 3 is HIERARCHY_REQUEST_ERR and code 8 is NOT_FOUND_ERR. A value
    // that is no view gives 3 when appended but 8 when removed.
    EXPECT_EQ(EvalToString("try { p.appendChild(5); 'none' } "
                           "catch (e) { (e instanceof DOMException) + ':' + e.code }"),
              "true:3");
    // c is already inside p, so appending p to c would close a loop in the tree; it is refused
    // with the same code 3.
    EXPECT_EQ(EvalToString("try { c.appendChild(p); 'none' } catch (e) { e.code }"), "3");
    EXPECT_EQ(EvalToString("p.removeChild(c) === c && c.superview === null"), "true");
    EXPECT_EQ(EvalToString("try { p.removeChild(c); 'none' } catch (e) { e.code }"), "8");
    EXPECT_EQ(EvalToString("try { p.removeChild({}); 'none' } catch (e) { e.code }"), "8");
    // Ordering among siblings.
    EXPECT_EQ(EvalToString("var a = new Box(), d = new Box(); p.appendChild(a);"
                           "p.appendChild(d); a.orderAbove(d); a.zOrder >= 0"),
              "true");
    // The rooted value ends with the inner block, but the script variable p still refers to the
    // box, so its view pointer can be used after the block.
    ZFView* parent = nullptr;
    {
        JS::RootedValue v(cx);
        ASSERT_TRUE(context->EvaluateScript(ZFString("p"), "t.js", 1, &v));
        parent = ZepJSView::FromValue(v)->GetView();
    }
    ASSERT_NE(parent->GetLastChild(), nullptr);
    EXPECT_EQ(EvalToString("a.orderBelow(d); a.removeFromSuperview(); String(a.superview)"),
              "null");
    EXPECT_EQ(EvalToString("try { a.orderAbove(7); 'none' } catch (e) { String(e) }"),
              "orderAbove(): Incorrect type for parameter 1.");
}

TEST_F(ViewScriptTest, OlderWidgetsGetTheOlderBehaviour) {
    Start(0);
    // Without the flags appendChild returns undefined and, as the next check shows, leaves c
    // without a superview.
    EXPECT_EQ(EvalToString("var p = new Box(), c = new Box(); String(p.appendChild(c))"),
              "undefined");
    EXPECT_EQ(EvalToString("String(c.superview)"), "null");
    // The parameter is missing as well, yet the version message comes out, so the version check
    // runs before the parameter check.
    EXPECT_EQ(EvalToString("try { p.orderAbove(); 'none' } catch (e) { String(e) }"),
              "orderAbove(): this method cannot be used with your current minimumVersion "
              "setting.");
    EXPECT_EQ(EvalToString("'onMouseDrag' in p"), "false");
}

TEST_F(ViewScriptTest, PointsAndConversions) {
    Start(kVersion4);
    // Coordinates go down to the next whole number, not toward zero: 1.7 gives 1 and -1.2 gives
    // -2.
    EXPECT_EQ(EvalToString("var q = new Point(1.7, -1.2); [q.x, q.y].join()"), "1,-2");
    EXPECT_EQ(EvalToString("var z = new Point(); [z.x, z.y].join()"), "0,0");
    // Both call forms add the box offset of (10, 20). In the second, (1.9, 2.9) first becomes (1,
    // 2), so the result is (11, 22) again; rounding would give (12, 23).
    EXPECT_EQ(EvalToString("var b = new Box(); b.hOffset = 10; b.vOffset = 20;"
                           "var r1 = b.convertPointToParent(new Point(1, 2));"
                           "var r2 = b.convertPointToParent(1.9, 2.9);"
                           "[r1.x, r1.y, r2.x, r2.y, r1 instanceof Point].join()"),
              "11,22,11,22,true");
    EXPECT_EQ(EvalToString("var f = b.convertPointFromParent(11, 22); [f.x, f.y].join()"), "1,2");
}

TEST_F(ViewScriptTest, SaveImageToFileWritesOrSaysWhyNot) {
    Start(kVersion4);
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("viewsnap-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string png = (dir / "shot.png").string();
    // The size gives the snapshot pixels to write. The type is written 'PNG' here and 'png' below,
    // so its case does not matter.
    std::string script = "var b = new Box(); b.width = 10; b.height = 8; b.saveImageToFile('" +
                         png + "', 'PNG'); 'ok'";
    EXPECT_EQ(EvalToString(script.c_str()), "ok");
    EXPECT_TRUE(fs::exists(png));
    EXPECT_EQ(EvalToString("try { b.saveImageToFile('x', 'GIF'); 'none' } catch (e) { String(e) }"),
              "Invalid file type. Should be 'jpeg' or 'png'");
    // An unknown type throws, but a path that cannot be written is reported: the script goes on to
    // 'ok' and the error count grows by exactly one.
    size_t before = ErrorTexts().size();
    std::string bad =
        "b.saveImageToFile('" + (dir / "missing" / "x.png").string() + "', 'png'); 'ok'";
    EXPECT_EQ(EvalToString(bad.c_str()), "ok");
    ASSERT_EQ(ErrorTexts().size(), before + 1);
    EXPECT_NE(ErrorTexts().back().find("saveImageToFile"), std::string::npos);
    fs::remove_all(dir);
}

TEST_F(ViewScriptTest, ViewInputRunsTheScriptHandlers) {
    Start(kVersion4);
    ASSERT_TRUE(Eval("var b = new Box(); var log = [];"
                     "b.onMouseDown = function () { log.push('down') };"
                     "b.onClick = function () { log.push('click') };"));
    JS::RootedValue v(cx);
    ASSERT_TRUE(context->EvaluateScript(ZFString("b"), "t.js", 1, &v));
    ZepJSView* box = ZepJSView::FromValue(v);
    ASSERT_TRUE(box);
    // Assigning the mouse-down and click handlers makes the view ask for mouse input. Drags are
    // asked for separately, and no drag handler was set.
    EXPECT_TRUE(box->GetView()->WantsMouse());
    EXPECT_FALSE(box->GetView()->WantsDrags());
    EXPECT_EQ(box->GetView()->GetOwner(), static_cast<ZFViewOwner*>(box));
    EXPECT_EQ(EvalToString("b.onMouseUp = ''; log.join()"), "");
}

} // namespace

namespace {

TEST_F(ViewScriptTest, ContainerMembersAndLinks) {
    Start(kVersion4);
    JS::RootedValue v(cx);
    ASSERT_TRUE(
        context->EvaluateScript(ZFString("var p = new Box(); p.id = 'Top'; p"), "t.js", 1, &v));
    // A test box gets what a Frame has: the container rows of its own and
    // the container methods (on the object here; frames have them on their
    // prototype).
    ZepJSView::FromValue(v)->AddContainerRows();
    JS::RootedObject box(cx, &v.toObject());
    ASSERT_TRUE(JS_DefineFunctions(cx, box, ZepJSView::kContainerMethods));
    // A view that has had no children reads null here, not an empty list.
    EXPECT_EQ(EvalToString("String(p.subviews)"), "null");
    EXPECT_EQ(EvalToString("var a = new Box(), b = new Box(); a.id = 'first'; b.id = 'Second';"
                           "p.addSubview(a); p.addSubview(b);"
                           "p.subviews.length + ',' + (p.subviews[1] === b)"),
              "2,true");
    // Ids match without regard to case, and the search includes the view it starts from: 'top'
    // finds p itself, whose id is 'Top'.
    EXPECT_EQ(EvalToString("p.getElementById('SECOND') === b && p.getElementById('top') === p"),
              "true");
    EXPECT_EQ(EvalToString("String(p.getElementById('none'))"), "null");
    EXPECT_EQ(EvalToString("try { p.addSubview({}); 'none' } catch (e) { String(e) }"),
              "addSubview(): Wrong type for parameter 1. Got Object, expected Image, Text, "
              "TextArea, ScrollBar, or Frame.");
    // DOM-style links follow the tree.
    EXPECT_EQ(EvalToString("[a.nextSibling === b, b.previousSibling === a, a.parentNode === p,"
                           " p.firstChild === a, p.lastChild === b].join()"),
              "true,true,true,true,true");
    // With a gone, b moves up to first child, and both ends of the old link read null.
    EXPECT_EQ(EvalToString("p.removeChild(a); [String(b.previousSibling), p.firstChild === b,"
                           " String(a.parentNode)].join()"),
              "null,true,null");
}

} // namespace
