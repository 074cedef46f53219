// A widget package loaded the way a widget process loads it: the engine opens
// it, starts its context, which builds its window on screen, runs its scripts
// and timers, and keeps its preferences across loads.
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <string>

#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZFWindow.h"
#include "ZepJSArgs.h"
#include "ZepJSWindow.h"
#include "ZepPlatformPaths.h"
#include "ZepUserDefaults.h"
#include "ZepWidgetScriptRuntime.h"

namespace {

std::vector<std::string> sAlerts;

void NoteOpenError(const ZFString& path, const ZFString&, const ZFString&, const ZFString& error) {
    sAlerts.push_back(Text(path) + ": " + Text(error));
}
int NoteAlert(const ZFString& title, const ZFString& message, const ZFString&, const ZFString&,
              const ZFString&) {
    sAlerts.push_back(Text(title) + ": " + Text(message));
    return 1;
}
void NoTerminate() {}
void KeepName(const ZFString&) {}

class WidgetLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fSavedDirectory = ZFFileUtils::GetCurrentDirectory();
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        ZFWidgetFile::SetUnzipDirectory(ZFPath(fDir.Z("unzip")));
        ZFEngine::SetShell({&NoteOpenError, &NoteAlert, &NoTerminate, &KeepName, nullptr});
        ZFEngine::Get()->SetWidgetProcess(true);
        sAlerts.clear();
        // The fixture is copied: a widget folder is the user's, written to.
        std::filesystem::copy(std::string(TESSELLAR_SOURCE_DIR) +
                                  "/Engine/Runtime/Tests/fixtures/Ticker.widget",
                              fDir.Path("Ticker.widget"), std::filesystem::copy_options::recursive);
    }
    void TearDown() override {
        ZFEngine::Get()->UnloadWidgetContexts();
        ZFEngine::Destroy();
        ZFEngine::SetShell({});
        ZFWidgetFile::SetUnzipDirectory(ZFPath());
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
        ZFFileUtils::SetCurrentDirectory(fSavedDirectory);
    }

    ZFWidgetContext* Load() {
        ZRK::SmartPtr<ZFWidget> widget(new ZFWidget(ZFString(fDir.Path("Ticker.widget").c_str())));
        return ZFEngine::Get()->LoadWidget(widget, false, false);
    }
    static std::string Eval(ZFWidgetContext* context, const char* text) {
        auto* runtime = dynamic_cast<ZepWidgetScriptRuntime*>(context->GetScripting());
        if (!runtime)
            return "<no runtime>";
        ZepJSContext* script = runtime->GetScriptContext();
        JS::RootedValue v(script->GetContext());
        if (!script->EvaluateScript(ZFString(text), "test.js", 1, &v))
            return "<error>";
        return Text(ZepJSValueToString(script->GetContext(), v));
    }

    ScratchFolder fDir;
    ZFPath fSavedDirectory;
};

} // namespace

TEST_F(WidgetLoadTest, TheEngineLoadsAWidgetIntoARunningWindowAndKeepsItsPreferences) {
    const int32_t windowsBefore = ZFWindow::GetLiveCount();
    ZFWidgetContext* context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    EXPECT_TRUE(context->IsStarted());
    EXPECT_EQ(Eval(context, "loads"), "1");

    // The window is built from the description and on screen.
    ASSERT_TRUE(context->GetMainWindow());
    auto* window = dynamic_cast<ZepJSWindow*>(context->GetMainWindow()->GetScriptObject());
    ASSERT_TRUE(window);
    EXPECT_EQ(Text(window->GetTitle()), "Ticker");
    EXPECT_TRUE(window->GetWindow()->IsVisible());
    EXPECT_EQ(window->GetWindow()->GetWidth(), 200);
    EXPECT_EQ(Eval(context, "main.contextMenuItems[0].title"), "Reset");

    // Its timer ticks on the main loop.
    for (int i = 0; i < 400 && Eval(context, "ticks") == "0"; ++i)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_NE(Eval(context, "ticks"), "0");

    // A reload builds the widget anew in a fresh script runtime; the old
    // window leaves the screen.
    EXPECT_EQ(context->Reload(), ZFWidgetStartResult::kStarted);
    auto* reloaded = dynamic_cast<ZepJSWindow*>(context->GetMainWindow()->GetScriptObject());
    ASSERT_TRUE(reloaded);
    EXPECT_NE(reloaded, window);
    EXPECT_TRUE(reloaded->GetWindow()->IsVisible());
    EXPECT_EQ(Eval(context, "loads"), "1");

    // The preference changed by onLoad is saved when the widget unloads and
    // read back by the next load.
    EXPECT_EQ(Eval(context, "preferences.greeting.value"), "hello!!");
    ZFEngine::Get()->UnloadWidgetContexts();
    // Unloading leaves no window alive.
    ZFWindow::ClosePendingWindows();
    EXPECT_EQ(ZFWindow::GetLiveCount(), windowsBefore);
    ZRK::SmartPtr<ZFPrefs> store = ZFPrefs::Make(ZFString("Pelmo Tessellar/Ticker.widget"));
    ZFString stored;
    EXPECT_TRUE(store->GetString(ZFString("Pref-greeting"), stored, ZFString()));
    EXPECT_EQ(Text(stored), "hello!!");

    context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    EXPECT_EQ(Eval(context, "preferences.greeting.value"), "hello!!!");
    EXPECT_TRUE(sAlerts.empty()) << ::testing::PrintToString(sAlerts);
}

// A widget process's scripts run in the widget set-up: calls from their
// compiled code into natives go without the speculation fence.
TEST_F(WidgetLoadTest, AWidgetProcessRunsItsScriptsInTheWidgetSetUp) {
    ZFWidgetContext* context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    auto* runtime = dynamic_cast<ZepWidgetScriptRuntime*>(context->GetScripting());
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->GetScriptContext()->GetRole(), ZepJSContext::Role::kWidgetProcess);
    EXPECT_FALSE(ZepJSContext::FencesCallsIntoNatives());
}
