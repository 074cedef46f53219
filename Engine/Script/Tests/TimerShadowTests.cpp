/*
 * Exercises script timers on a running GLib main loop, then the Shadow script object and the plain
 * about-box record. Timers fire only while the loop is iterated, so these tests set a timer up
 * from script, spin the loop for a while and read the script's counters. The shadow test compares
 * what scripts see with the native record underneath.
 */
#include <glib.h>

#include "ScriptTestSupport.h"
#include "ZepJSShadow.h"
#include "ZepJSTimer.h"
#include "ZepObjAboutBox.h"

namespace {

// Runs the main loop until the condition holds or the time runs out.
template <class F> bool SpinUntil(F done, int ms) {
    gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    // The iteration does not block, so the deadline is noticed even when no event arrives; the
    // sleep keeps the wait from using a whole processor.
    while (!done() && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
    // Asks once more, so a condition met in the last iteration still counts.
    return done();
}

class TimerTest : public ScriptTest {};

TEST_F(TimerTest, NewTimerDefaultsAndTickingText) {
    ASSERT_TRUE(Eval("var t = new Timer();"));
    // ticking reads as 0 or 1 and not as a boolean.
    EXPECT_EQ(EvalToString("t.interval + ',' + t.ticking + ',' + typeof t.reset"), "1,0,function");
    EXPECT_EQ(EvalToString("t.name.indexOf('timer')"), "0");
    EXPECT_EQ(host.timers.size(), 1u);
    EXPECT_EQ(EvalToString("t.ticking = 'yes'; t.ticking"), "1");
    // An interval of 0 also stops a timer that was ticking.
    EXPECT_EQ(EvalToString("t.interval = 0; t.ticking"), "0");
    // Ticking with no positive interval changes nothing.
    EXPECT_EQ(EvalToString("t.ticking = true; t.ticking"), "0");
    EXPECT_EQ(EvalToString("t.id = 5; t.id + typeof t.id"), "5string");
}

TEST_F(TimerTest, FiresWithTimerEventAndStops) {
    // The handler stops its own timer on the third firing, so a timer must cope with being stopped
    // while it fires.
    ASSERT_TRUE(Eval("var fired = 0; var t = new Timer(); t.interval = 0.01;"
                     "t.onTimerFired = function() { if (++fired == 3) t.ticking = false; };"
                     "t.ticking = true;"));
    ASSERT_TRUE(SpinUntil([&] { return EvalToString("fired") == "3"; }, 2000));
    // The event is still there after the handler has returned.
    ASSERT_TRUE(host.currentEvent);
    EXPECT_EQ(host.currentEvent->fKind, int(ZFEvent::kTimer));
    EXPECT_EQ(EvalToString("t.ticking"), "0");
    // At an interval of 10 ms, 60 ms leaves room for several more firings if the stop had failed.
    SpinUntil([] { return false; }, 60);
    EXPECT_EQ(EvalToString("fired"), "3");
}

TEST_F(TimerTest, PausedWhileLoadingThenResumed) {
    // Set before the timer is made, so the timer starts out paused.
    host.loaded = false;
    ZRK::SmartPtr<ZepJSTimer> timer = ZepJSTimer::Make(cx);
    ASSERT_TRUE(timer);
    timer->SetName(ZFString("tick"));
    // Publishing makes the name a global, so the script below can say tick.
    timer->PublishName();
    ASSERT_TRUE(Eval("var n = 0; tick.interval = 0.01; tick.ticking = true;"
                     "tick.onTimerFired = 'n++';"));
    SpinUntil([] { return false; }, 50);
    // A paused timer still reports that it is ticking, although nothing has fired.
    EXPECT_EQ(EvalToString("n + ',' + tick.ticking"), "0,1");
    timer->GetTimer()->Resume();
    EXPECT_TRUE(SpinUntil([&] { return EvalToString("n") != "0"; }, 2000));
    EXPECT_EQ(EvalToString("typeof tick.reset()"), "undefined");
}

TEST_F(TimerTest, ResetNeedsATimer) {
    EXPECT_EQ(EvalToString("try { Timer.prototype.reset.call({}) } catch (e) { String(e) }"),
              "Error: this is not a Timer object");
}

TEST_F(TimerTest, ShadowRows) {
    EXPECT_EQ(EvalToString("var s = new Shadow(); [s.hOffset, s.vOffset, s.color, s.opacity]"),
              "0,0,#000000,255");
    // Offsets drop their fraction towards zero, -3.7 becoming -3. The opacity is not limited to
    // 255 here, unlike in a parsed shadow string.
    EXPECT_EQ(EvalToString("s.hOffset = 2.9; s.vOffset = -3.7; s.opacity = 300;"
                           "[s.hOffset, s.vOffset, s.opacity]"),
              "2,-3,300");
    EXPECT_EQ(EvalToString("s.colour = 'red'; s.color"), "#FF0000");
    EXPECT_EQ(EvalToString("s.color = null; s.color"), "#000000");
    JS::RootedValue v(cx);
    ASSERT_TRUE(context->EvaluateScript(ZFString("s"), "test.js", 1, &v));
    ZepJSShadow* shadow = ZepJSShadow::FromValue(cx, v);
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->GetShadow().kind, 1);
    ASSERT_TRUE(context->EvaluateScript(ZFString("new Timer()"), "test.js", 1, &v));
    // Another class and null both give a null pointer, so callers need no type check of their own.
    EXPECT_EQ(ZepJSShadow::FromValue(cx, v), nullptr);
    JS::RootedValue nullValue(cx, JS::NullValue());
    EXPECT_EQ(ZepJSShadow::FromValue(cx, nullValue), nullptr);

    ZFShadow record = ZepEmptyShadow();
    record.offset = ZFPoint(4, 5);
    ZRK::SmartPtr<ZepJSShadow> made = ZepJSShadow::Make(cx, record);
    ASSERT_TRUE(made);
    // Make keeps the record's kind of 0, while a shadow created by a script has kind 1.
    EXPECT_EQ(made->GetShadow().kind, 0);
    EXPECT_EQ(made->GetShadow().offset.y, 5);
}

TEST(AboutBox, KeepsOrderAndDefaults) {
    ZRK::SmartPtr<ZepObjAboutBox> box(new ZepObjAboutBox);
    box->AddImage(ZFString("a.png"));
    box->AddImage(ZFString("b.png"));
    ZepAboutText line;
    EXPECT_EQ(line.colour, ZFColor(255, 0, 0, 0));
    EXPECT_EQ(line.shadow.opacity, 255u);
    line.data = ZFString("one");
    box->AddText(line);
    // The same line object is changed and added again, so the box has to hold copies; the first
    // text must still read "one".
    line.data = ZFString("two");
    box->AddText(line);
    ASSERT_EQ(box->GetImageCount(), 2u);
    ASSERT_EQ(box->GetTextCount(), 2u);
    EXPECT_STREQ(box->GetImage(1).c_str(), "b.png");
    EXPECT_STREQ(box->GetText(0).data.c_str(), "one");
}

} // namespace
