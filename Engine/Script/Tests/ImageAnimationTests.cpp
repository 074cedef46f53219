// The script Image class over real scripts (rows, methods, the missing-image
// fallback and its log line, pictures from the loopback server in both load
// modes) and the script animations with the animator object.
#include <cmath>
#include <cstdlib>

#include <glib.h>

#include "LoopbackServer.h"
#include "ScriptTestSupport.h"
#include "ZFAnimator.h"
#include "ZFImageLoader.h"
#include "ZFViewHost.h"
#include "ZepJSImage.h"

namespace {

// Fixture for the Image tests: it points the engine at the resource pictures of the source tree
// and offers helpers to read the logged errors and name a picture there. Script globals live as
// long as the test's context, so a later evaluation can use the variables of an earlier one.
class ImageScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ZepSetImageResourcesDirectory(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources"));
    }
    // The order matters: animations a test left running are spun out first, while the script
    // context they may call back into still stands. Only then does the base class tear down, and
    // the image loader's registry is emptied last so that the next test starts without this one's
    // entries.
    void TearDown() override {
        // Let the animator drop what the test left to it.
        SpinUntil([] { return ZFAnimator::GetCurrent()->GetAnimations().empty(); });
        ScriptTest::TearDown();
        ZFImageLoader::ClearRegistry();
    }
    // Gives copies of the error texts in the order they were logged. Nothing clears the log during
    // a test, so counts add up over its steps and back() is the latest error.
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const auto& entry : logger->entries)
            if (entry.kind == "error")
                errors.push_back(entry.text);
        return errors;
    }
    // The directory macro has to be a string literal, since it is joined to the path at compile
    // time. The result is the same directory that SetUp hands to the engine.
    std::string Resource(const char* name) const {
        return std::string(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources/") + name;
    }
};

// The rows run in order in one context and build on each other: the first makes i, and a refused
// value is seen by the previous one staying, as 'tiles' leaves "tile". Some properties limit
// instead of refusing: an adjustment of 200, -150, 20 reads back as 180, -100, 20, while a tinting
// hue of -30 wraps round to 330 and its 120 is cut to 100. Words for fillMode match in any case,
// but 'Rectangle' for tracking falls back to "opacity".
TEST_F(ImageScriptTest, RowsReadBackWhatTheViewHolds) {
    struct Row {
        const char* script;
        const char* expected;
    } rows[] = {
        {"var i = new Image(); i.src", ""},
        {"i.fillMode = 'TILE'; i.fillMode", "tile"},
        {"i.fillMode = 'tiles'; i.fillMode", "tile"},
        {"i.fillMode = 'Stretch'; i.fillMode", "stretch"},
        {"i.tileOrigin = 'BOTTOMRIGHT'; i.tileOrigin", "bottomRight"},
        {"i.tileOrigin = 'middle'; i.tileOrigin", "bottomRight"},
        {"i.clipRect = '1, 2, 30, 40'; i.clipRect", "1, 2, 30, 40"},
        {"i.clipRect = 'nonsense'; i.clipRect", ""},
        {"String(i.colorize)", "null"},
        {"i.colorize = '#336699'; i.colorize !== null", "true"},
        {"i.colorize = ''; String(i.colorize)", "null"},
        {"i.hslAdjustment = '200, -150, 20'; i.hslAdjustment", "180, -100, 20"},
        {"i.hslAdjustment = null; i.hslAdjustment", "0, 0, 0"},
        {"i.hslTinting = '-30, 120, 5'; i.hslTinting", "330, 100, 5"},
        {"i.hslTinting = ''; String(i.hslTinting)", "null"},
        {"i.tracking", "opacity"},
        {"i.tracking = 'rectangle'; i.tracking", "rectangle"},
        {"i.tracking = 'Rectangle'; i.tracking", "opacity"},
        {"i.remoteAsync = 'yes'; i.remoteAsync", "true"},
        {"i.useFileIcon = 'off'; i.useFileIcon", "false"},
        {"i.missingSrc = null; i.missingSrc", ""},
        {"i.src = '~/pictures/a.png'; i.src",
         (std::string(g_get_home_dir()) + "/pictures/a.png").c_str()},
        {"i.src = null; i.src", ""},
        {"typeof i.fade + typeof i.slide + typeof i.resize", "functionfunctionfunction"},
        {"i.fade(1) === null && i.moveTo(5) === null && i.slide('up') === null", "true"},
        {"try { new Image(5); 'none' } catch (e) { String(e) }",
         "Image constructor: Invalid parameter type (number instead of Window)"},
        {"try { i.resize(1); 'none' } catch (e) { String(e) }",
         "resize(): Wrong number of parameters. Got 1, expected 2"},
    };
    // Built again here because the expected pointer of the "~/" row refers to a temporary string
    // that no longer exists once the array is set up. That row is picked out by its "~/" and
    // compared with this string, so its own expected field must not be read.
    std::string home = std::string(g_get_home_dir()) + "/pictures/a.png";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        if (std::string(row.script).find("~/") != std::string::npos)
            EXPECT_EQ(EvalToString(row.script), home);
        else
            EXPECT_EQ(EvalToString(row.script), row.expected);
    }
    // The second image gets number 002 although a constructor call failed in between: new Image(5)
    // threw without using up a number.
    EXPECT_EQ(EvalToString("var j = new Image(); j.name"), EvalToString("'image002'"));
}

// The sizes tell which picture is shown: 15x7 is the resource picture, and 32x32 is what the view
// reports when the source cannot be loaded.
TEST_F(ImageScriptTest, PicturesLoadResampleAndFallBackWithOneLogLine) {
    std::string picture = Resource("vScrollTrackTop.png");
    std::string script =
        "var i = new Image(); i.src = '" + picture + "'; i.srcWidth + 'x' + i.srcHeight";
    EXPECT_EQ(EvalToString(script.c_str()), "15x7");
    // Fractions are cut off, not rounded: 10.9 by 20.2 becomes 10x20, and srcWidth and srcHeight
    // then report the resampled size.
    EXPECT_EQ(EvalToString("i.resize(10.9, 20.2); i.srcWidth + 'x' + i.srcHeight"), "10x20");
    EXPECT_TRUE(Errors().empty());

    // Reading the width and then the height of the missing picture must leave a single error in
    // the log, so the failure is reported per load and not per read.
    EXPECT_EQ(EvalToString("var m = new Image(); m.src = '/no/such/picture.png'; m.srcWidth"),
              "32");
    EXPECT_EQ(EvalToString("m.srcHeight"), "32");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "ZFImageView: Can't load image \"/no/such/picture.png\"");
    // A missing source of the widget's own replaces the engine's picture.
    script = "m.missingSrc = '" + picture + "'; m.reload(); m.srcWidth";
    // The source itself is still missing, so reload() fails and logs a second time; the width of
    // 15 shows that the widget's replacement was used.
    EXPECT_EQ(EvalToString(script.c_str()), "15");
    EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(ImageScriptTest, FadeSlideAndMoveRunToTheirEnds) {
    std::string script = "var i = new Image(); i.src = '" + Resource("vScrollTrackTop.png") +
                         "'; i.width = 20; i.height = 10; 0";
    // The closing 0 gives the script a known value, so the comparison also shows that it ran to
    // its end without throwing.
    ASSERT_EQ(EvalToString(script.c_str()), "0");
    gint64 before = g_get_monotonic_time();
    // The script call returns only when the fade has ended, which is why the time can be measured
    // around it and the opacity read straight after.
    EXPECT_EQ(EvalToString("i.fade(255, 0, 0)"), "0");
    EXPECT_GE(g_get_monotonic_time() - before, 90000); // duration clamped to 1: 100 ms
    EXPECT_EQ(EvalToString("i.opacity"), "0");
    EXPECT_FALSE(host.updates.empty());
    EXPECT_EQ(EvalToString("i.opacity = 255; i.moveTo(30, 40, 1); i.hOffset + ',' + i.vOffset"),
              "30,40");
    auto* image = ZepJSImage::FromObject(nullptr);
    EXPECT_EQ(image, nullptr);
    JS::RootedValue v(cx);
    // The rooted value keeps the image object known to the garbage collector while native code
    // uses it. The view pointer taken from it is a plain one and relies on the script global i
    // staying alive.
    ASSERT_TRUE(context->EvaluateScript(ZFString("i"), "t.js", 1, &v));
    ZFImageView* view = ZepJSImage::FromValue(v)->GetImageView();
    // An amount of 150 does not move the picture past its own size: the offset stops at 10, the
    // height set on the view.
    EXPECT_EQ(EvalToString("i.slide('down', 150, 1)"), "0");
    EXPECT_EQ(view->GetSlideOffset(), ZFPoint(0, 10));
    // Direction words are matched by exact case. The unknown word raises no error and leaves the
    // offset of the previous slide, which only 'reset' takes back to zero.
    EXPECT_EQ(EvalToString("i.slide('Down', 50, 1)"), "0"); // no word found
    EXPECT_EQ(view->GetSlideOffset(), ZFPoint(0, 10));
    EXPECT_EQ(EvalToString("i.slide('reset', 0)"), "0");
    EXPECT_EQ(view->GetSlideOffset(), ZFPoint(0, 0));
}

TEST_F(ImageScriptTest, WebPicturesLoadInPlaceOrInTheBackground) {
    LoopbackServer server;
    // In place: the download runs on a worker while a nested main loop keeps
    // the widget's timers going.
    int idles = 0;
    // Ahead of the download's completion, which may already be waiting when
    // the nested loop first looks on a loaded machine.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            // Counts the visits of the main loop. The source removes itself after one call, so the
            // count can be 1 at most, and 1 proves that the loop ran while the script was still
            // waiting for the picture.
            ++*static_cast<int*>(data);
            return G_SOURCE_REMOVE;
        },
        &idles, nullptr);
    std::string script =
        "var w = new Image(); w.src = '" + server.URL("/picture.png") + "'; w.srcWidth";
    EXPECT_EQ(EvalToString(script.c_str()), "15");
    EXPECT_EQ(idles, 1);

    // In the background: the loading picture first, then onImageLoaded.
    script = "var loaded = 0; var a = new Image(); a.remoteAsync = true;"
             "a.loadingSrc = '" +
             Resource("Missing Image.png") +
             "';"
             "a.onImageLoaded = function () { loaded = this.srcWidth; };"
             "a.src = '" +
             server.URL("/picture.png") + "'; a.srcWidth";
    // Setting src starts the load, so the script sets remoteAsync, loadingSrc and the handler
    // before it. The assignment returns at once with the 32 wide loading picture in place, and
    // loaded is still 0 because the handler needs the main loop to run.
    EXPECT_EQ(EvalToString(script.c_str()), "32");
    EXPECT_EQ(EvalToString("loaded"), "0");
    ASSERT_TRUE(SpinUntil([&] { return EvalToString("loaded") != "0"; }));
    EXPECT_EQ(EvalToString("loaded"), "15");

    // A failed download also ends with the handler, showing the missing picture.
    script = "loaded = 0; a.src = '" + server.URL("/missing") + "'; 0";
    // loaded is set back to 0 first; otherwise the wait below would end at once on the 15 left by
    // the previous download. The image keeps its handler and its background mode.
    EvalToString(script.c_str());
    ASSERT_TRUE(SpinUntil([&] { return EvalToString("loaded") != "0"; }));
    EXPECT_EQ(EvalToString("loaded"), "32");
}

// Adds a script image i of 40 by 20 at full opacity, the common target of the animations below.
class AnimationScriptTest : public ImageScriptTest {
protected:
    void SetUp() override {
        ImageScriptTest::SetUp();
        ASSERT_EQ(EvalToString("var i = new Image(); i.width = 40; i.height = 20; i.opacity"),
                  "255");
    }
    // Compares the text of the result with "true", so the condition must give a real boolean; a
    // merely truthy value such as 1 would spin until the time-out.
    bool SpinScript(const char* condition, int) {
        return SpinUntil([&] { return EvalToString(condition) == "true"; });
    }
};

TEST_F(AnimationScriptTest, EachKindReachesItsEndValue) {
    // The cases share i, so each animation starts from where the one before left it. End values
    // are cut towards zero: 30.7 and -12.2 give 30 and -12, where rounding down would give -13. A
    // duration of 0 still has to reach the end value.
    struct Case {
        const char* make;
        const char* result;
        const char* expected;
    } cases[] = {
        {"new FadeAnimation(i, 40, 60)", "i.opacity", "40"},
        {"new MoveAnimation(i, 30.7, -12.2, 60, animator.kEaseInOut)",
         "i.hOffset + ',' + i.vOffset", "30,-12"},
        {"new RotateAnimation(i, 90, 60, animator.kEaseIn)", "i.rotation", "90"},
        {"new ResizeAnimation(i, 25, 15, 60, animator.kBackOut)", "i.width + 'x' + i.height",
         "25x15"},
        {"new ResizeAnimation(i, 5, 6, 0)", "i.width + 'x' + i.height", "5x6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.make);
        // runUntilDone blocks, so the result expression after it in the same script already sees
        // the end value.
        std::string script = std::string("animator.runUntilDone(") + c.make + "); " + c.result;
        EXPECT_EQ(EvalToString(script.c_str()), c.expected);
    }
    // In the background too.
    EXPECT_EQ(EvalToString("var f = new FadeAnimation(i, 200, 80); animator.start(f);"
                           "animator.runningAnimations.length"),
              "1");
    ASSERT_TRUE(SpinScript("animator.runningAnimations.length == 0", 0));
    EXPECT_EQ(EvalToString("i.opacity + ':' + (f.owner === i)"), "200:true");
    EXPECT_FALSE(host.updates.empty());
}

TEST_F(AnimationScriptTest, DoneFunctionsRunInEndOrderAndKillStopsWithoutThem) {
    // The bad item 5 is logged with its index, 1, and skipped, while a and b on either side of it
    // are started. Starting a again adds nothing, hence two running animations and not three.
    EXPECT_EQ(EvalToString("var order = [];"
                           "var a = new FadeAnimation(i, 0, 150, 2, function () {"
                           "  order.push('a' + animator.runningAnimations.length); });"
                           "var b = new MoveAnimation(i, 5, 5, 20, 2, function () {"
                           "  order.push('b' + (this === b)); animator.start(b); });"
                           "animator.start([a, 5, b]); animator.start(a);"
                           "animator.runningAnimations.length"),
              "2");
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors().back(), "start(): Item 1 is not a valid animation object. Got number");
    // b lasts 20 ms and a 150 ms, so b's function runs first and pushes "btrue", as this is the
    // animation itself. When a ends it finds only itself still listed and pushes "a1".
    ASSERT_TRUE(SpinScript("order.length == 2", 0));
    // onDone runs before the animation leaves runningAnimations; a start
    // from inside onDone does nothing.
    EXPECT_EQ(EvalToString("order.join()"), "btrue,a1");
    EXPECT_EQ(EvalToString("animator.runningAnimations.length"), "0");

    EXPECT_EQ(
        EvalToString("var killed = false; i.opacity = 255;"
                     "var k = new FadeAnimation(i, 0, 2000, 0, function () { killed = true; });"
                     "animator.start(k); 0"),
        "0");
    // Killed as soon as it has stepped, however slowly the machine runs.
    ASSERT_TRUE(SpinScript("i.opacity < 255", 0));
    // The list is waited on afterwards instead of being read at once, so the test does not depend
    // on kill() removing the animation immediately. An opacity that is neither 255 nor 0 then
    // shows that it stopped midway without jumping to its end value.
    EXPECT_EQ(EvalToString("k.kill(); 0"), "0");
    ASSERT_TRUE(SpinScript("animator.runningAnimations.length == 0", 0));
    std::string opacity = EvalToString("i.opacity");
    EXPECT_NE(opacity, "0");
    EXPECT_NE(opacity, "255");
    EXPECT_EQ(EvalToString("killed"), "false");
}

TEST_F(AnimationScriptTest, CollectedAnimationsLetGoAndStartedOnesRunOn) {
    EXPECT_EQ(EvalToString("for (var n = 0; n < 50; n++) new FadeAnimation(i, 0, 10);"
                           "var ended = false; animator.start(new MoveAnimation(i, 9, 9, 60, 0,"
                           "  function () { ended = true; })); 0"),
              "0");
    // Forces a collection while fifty fades that were never started have no references left and
    // one unnamed move is running.
    JS_GC(cx);
    // The running one is held by runningAnimations and still ends with onDone.
    ASSERT_TRUE(SpinScript("ended", 0));
    // The opacity of 255 shows that the fades, which aimed at 0, never ran: constructing an
    // animation does not start it.
    EXPECT_EQ(EvalToString("i.hOffset + ',' + i.vOffset + ',' + i.opacity"), "9,9,255");
    JS_GC(cx);
}

TEST_F(AnimationScriptTest, RunUntilDoneCallsOnDoneOnlyForVersionFourWidgets) {
    EXPECT_EQ(EvalToString("var done = 0;"
                           "animator.runUntilDone(new FadeAnimation(i, 10, 10, 0,"
                           "  function () { done++; })); done"),
              "0");
    // The same call now counts its done function, taking done from 0 to 1. The invalid 'x' is only
    // logged, and the valid fade in the same array still runs to 20.
    host.compatibility = kCompatVersion4;
    EXPECT_EQ(EvalToString("animator.runUntilDone([new FadeAnimation(i, 20, 10, 0,"
                           "  function () { done++; }), 'x']); done + ':' + i.opacity"),
              "1:20");
    EXPECT_EQ(Errors().back(),
              "runUntilDone(): Item 1 is not a valid animation object. Got string");
}

// The function decides after each call whether to go on: with ++calls < 3 it answers true, true
// and false, which makes three calls.
TEST_F(AnimationScriptTest, CustomAnimationsRunWhileTheyAnswerTrue) {
    EXPECT_EQ(EvalToString("var calls = 0; var c = new CustomAnimation(5, function () {"
                           "  return ++calls < 3; });"
                           "animator.runUntilDone(c); calls"),
              "3");
    EXPECT_EQ(EvalToString("c.interval = 12.9; c.interval"), "12");
    EXPECT_EQ(EvalToString("c.startTime > 0 && c.startTime <= animator.milliseconds"), "true");
    // Only the boolean true continues the animation. The number 1 is truthy but ends it after one
    // call.
    EXPECT_EQ(EvalToString("calls = 0; animator.runUntilDone(new CustomAnimation(33,"
                           "  function () { calls++; return 1; })); calls"),
              "1");
    // An exception thrown by the function ends the animation as well, and it does not reach the
    // calling script, which goes on to read calls.
    EXPECT_EQ(EvalToString("calls = 0; animator.runUntilDone(new CustomAnimation(1,"
                           "  function () { calls++; throw 'bad'; })); calls"),
              "1");
    // An interval assigned later below 1 ms runs at 1 ms, never spinning.
    EXPECT_EQ(EvalToString("calls = 0; var n = new CustomAnimation(1, function () {"
                           "  this.interval = -5; return ++calls < 4; });"
                           "animator.runUntilDone(n); calls"),
              "4");
}

TEST_F(AnimationScriptTest, ArgumentErrorsAndTheEaseTable) {
    struct Row {
        const char* script;
        const char* expected;
    } rows[] = {
        {"new CustomAnimation(0, function () {})",
         "CustomAnimation constructor: Interval cannot be zero."},
        {"new CustomAnimation(NaN, function () {})",
         "CustomAnimation constructor: Interval cannot be zero."},
        {"new CustomAnimation(-4, function () {})",
         "CustomAnimation constructor: Interval cannot be negative."},
        {"new CustomAnimation(5)", "CustomAnimation constructor: Not enough parameters. Got 1, "
                                   "expected 2."},
        {"new CustomAnimation(5, null)",
         "CustomAnimation: Invalid parameter (null instead of function object)"},
        {"new FadeAnimation(i, 0)",
         "FadeAnimation constructor: Not enough parameters. Got 2, expected 3."},
        {"new FadeAnimation({}, 0, 5)", "FadeAnimation constructor: Wrong type for parameter 1"},
        {"new FadeAnimation(i, 0, 5, 1.5)", "FadeAnimation: Ease parameter out of range"},
        {"new MoveAnimation(5, 0, 5, 5)",
         "MoveAnimation constructor: Wrong type for parameter 1. Got number, expected Text, "
         "TextArea, Image, or Window."},
        {"new RotateAnimation(i, 90, 5, 9)", "RotateAnimation: Ease parameter out of range"},
        {"new ResizeAnimation(i, 10, 10)",
         "ResizeAnimation(): Wrong number of parameters. Got 3, expected between 4 and 6 "
         "parameters."},
        {"animator.start(5)", "start(): Wrong type for parameter 1. Got number, expected "
                              "FadeAnimation, MoveAnimation, Array."},
        {"animator.ease(0, 100, 0.5)", "ease(): Not enough parameters. Got 3, expected 4."},
        {"animator.ease(0, 100, 0.5, 7)", "ease(): Ease type out of range"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        // A row that fails to throw gives 'none', which matches no expected message, so a missing
        // check in a constructor shows up as a plain mismatch.
        std::string script =
            std::string("try { ") + row.script + "; 'none' } catch (e) { String(e) }";
        EXPECT_EQ(EvalToString(script.c_str()), row.expected);
    }
    // The points fix the curve of each ease kind between 0 and 100. Kinds 1 to 3 follow sine
    // curves: kind 1 at 0.5 is 100 * (1 - cos(45°)) = 29.289322, and kind 3 at 0.25 is 50 * (1 -
    // cos(45°)) = 14.644661. Kind 4 passes its target before settling, so 108.76975 at 0.5 is
    // intended. The last point shows that t is not limited to 1: kind 0 at 1.5 gives 150.
    struct Point {
        int kind;
        double t;
        double expected;
    } points[] = {
        {0, 0.5, 50},         {1, 0.5, 29.289322}, {2, 0.5, 70.710678}, {3, 0.5, 50},
        {4, 0.5, 108.76975},  {1, 0, 0},           {2, 1, 100},         {3, 0.25, 14.644661},
        {4, 0.9, 101.431422}, {0, 1.5, 150},
    };
    for (const auto& p : points) {
        std::string script =
            "animator.ease(0, 100, " + std::to_string(p.t) + ", " + std::to_string(p.kind) + ")";
        // The value makes a round trip through decimal text and the expected numbers are rounded,
        // so the comparison allows a small difference.
        EXPECT_NEAR(std::atof(EvalToString(script.c_str()).c_str()), p.expected, 1e-3) << script;
    }
    // Ties the script constants to the plain numbers used as kinds in the table above.
    EXPECT_EQ(EvalToString("[animator.kEaseNone, animator.kEaseIn, animator.kEaseOut,"
                           " animator.kEaseInOut, animator.kBackOut].join()"),
              "0,1,2,3,4");
    EXPECT_EQ(EvalToString("typeof animator.milliseconds"), "number");
}

} // namespace
