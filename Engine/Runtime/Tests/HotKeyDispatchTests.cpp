// The widget context receives the system's hot-key events and hands them to
// the widget's hot keys, those of the description and those of scripts. Keys
// are grabbed on the test run's X server and pressed with XTest.
#include "RuntimeTestSupport.h"
#include "ScriptTestSupport.h"

#include <memory>

#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepHotKeys.h"
#include "ZepJSHotKey.h"
#include "ZepJSProgramObject.h"
#include "ZepUserDefaults.h"

// After the engine headers: Xlib defines names such as KeyPress as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>

namespace {

// The fixture is itself the scripting side of the context under test. SetScripting(this) makes the
// context come back here to run scripts and to get the widget object, and both work in the one
// ZepJSContext. Key presses travel the other way: XTest sends them over a separate X connection,
// the main loop delivers them, and the handlers push names onto the script array log, which
// LogAfter polls.
class HotKeyDispatchTest : public ::testing::Test, public ZepWidgetScripting {
protected:
    static void SetUpTestSuite() { gdk_init(nullptr, nullptr); }
    void SetUp() override {
        ZepUserDefaults::SetFolder(dir.Path("config"));
        xtest = XOpenDisplay(nullptr);
        ASSERT_NE(xtest, nullptr);
    }
    // The order matters. The context unloads while scripting still exists, the gadget reference
    // goes before its script context, and the script context goes before the widget context whose
    // script host it was built on. The null checks cover a test that stopped before these were
    // made.
    void TearDown() override {
        if (context)
            context->Unload();
        widgetGadget = nullptr;
        script.reset();
        context.reset();
        widget = nullptr;
        if (xtest)
            XCloseDisplay(xtest);
        ZepUserDefaults::SetFolder(dir.Path("gone"));
    }
    void EvaluateScript(const ZFString& text, const ZFString& file, int line) override {
        (void)script->EvaluateScript(text, file.c_str(), static_cast<unsigned>(line));
    }
    JSContext* GetJSContext() override { return script->GetContext(); }
    // The gadget is named before its name is published. The fixture keeps its own reference, which
    // TearDown drops before the script context.
    ZRK::SmartPtr<ZepProgramObject> MakeWidgetObject() override {
        widgetGadget = ZepJSGadget::Make(script->GetContext());
        widgetGadget->SetName(ZFString("widget"));
        widgetGadget->PublishName();
        return ZepJSProgramObject::Make(widgetGadget);
    }
    // A failing script gives the text "<error>", so a comparison with the expected text fails and
    // shows it.
    std::string Eval(const char* text) {
        JS::RootedValue v(script->GetContext());
        if (!script->EvaluateScript(ZFString(text), "test.js", 1, &v))
            return "<error>";
        return Text(ZepJSValueToString(script->GetContext(), v));
    }
    // Keys go down in the given order and come up in reverse, so a modifier listed first is held
    // around the key: Shift down, F9 down, F9 up, Shift up. XSync waits until the server has
    // processed them.
    void Press(std::vector<KeySym> keys) {
        for (KeySym k : keys)
            XTestFakeKeyEvent(xtest, XKeysymToKeycode(xtest, k), True, 0);
        for (auto k = keys.rbegin(); k != keys.rend(); ++k)
            XTestFakeKeyEvent(xtest, XKeysymToKeycode(xtest, *k), False, 0);
        XSync(xtest, False);
    }
    // Runs the main loop until the log has n entries (or a time-out) and gives it.
    std::string LogAfter(size_t n) {
        gint64 end = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
        // The iteration does not block, so the time limit is still checked when no event comes.
        while (g_get_monotonic_time() < end && Eval("log.length") != std::to_string(n))
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(2000);
        // Twenty more rounds give a surplus event time to arrive; a hot key fired twice would then
        // show as "described,described".
        for (int i = 0; i < 20; ++i)
            g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
        return Eval("log.join()");
    }

    ScratchFolder dir;
    Display* xtest = nullptr;
    ZRK::SmartPtr<ZFWidget> widget;
    std::unique_ptr<ZFWidgetContext> context;
    std::unique_ptr<ZepJSContext> script;
    ZRK::SmartPtr<ZepJSGadget> widgetGadget;
};

} // namespace

TEST_F(HotKeyDispatchTest, SystemHotKeysReachTheWidgetsHotKeys) {
    ASSERT_TRUE(ZepHotKeysAvailable());
    std::string bundle = dir.Path("K.widget");
    WriteFile(bundle + "/Contents/K.zep",
              "<widget minimumVersion=\"4.0\"><script>var log = [];</script>\n"
              "<hotkey name=\"described\" key=\"F9\" modifier=\"shift\" "
              "onKeyDown=\"log.push('described')\"/>\n"
              "<script>var made = new HotKey(); made.modifier = 'shift'; made.key = 'F10';"
              " made.onKeyDown = function() { log.push('made'); };</script>\n"
              "</widget>");
    widget = ZFWidget::Make(ZFString(bundle.c_str()));
    ASSERT_EQ(widget->Open(), 0);
    context = std::make_unique<ZFWidgetContext>(widget, false);
    context->SetPreferences(ZFPrefs::Make(ZFString("Pelmo Tessellar/K.widget")));
    // The script context needs the context's script host, and the description's script calls new
    // HotKey() during Start, so the classes are set up between the two.
    script = std::make_unique<ZepJSContext>(context->GetScriptHost());
    JS::RootedObject global(script->GetContext(), script->GetGlobal());
    ASSERT_TRUE(ZepJSGadget::InitClass(script->GetContext(), global));
    ASSERT_TRUE(ZepJSHotKey::InitClass(script->GetContext(), global));
    context->SetScripting(this);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    // The described F9 key is not in this count, just the one made by script.
    EXPECT_EQ(context->GetScriptHotKeyCount(), 1u);

    Press({XK_Shift_L, XK_F9});
    EXPECT_EQ(LogAfter(1), "described");
    // The log still holds the first entry, so this waits for two.
    Press({XK_Shift_L, XK_F10});
    EXPECT_EQ(LogAfter(2), "described,made");
}
