// The debug console of a real widget context on the display: it opens and
// closes with the widget's debug mode, shows the log by level, and runs what
// is typed into it (with XTest) in the widget's script context.
#include <gtest/gtest.h>

#include "DebugWindowController.h"
#include "ZepAppController.h"
#include "ZFEngine.h"
#include "ZFImageLoader.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZFWindow.h"
#include "ZepGtkWindow.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepUserDefaults.h"

#include <js/PropertyAndElement.h>
#include <jsapi.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

namespace {

using namespace display_loop;
using namespace xtest_input;

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = std::filesystem::temp_directory_path() / "tessellar-dbg-XXXXXX";
        if (mkdtemp(pattern.data()))
            fPath = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(fPath, ec);
    }
    std::string Path(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const char* const kWidget = "<widget minimumVersion=\"4.0\" version=\"2.5\">\n"
                            "<script>var seven = 7; function twice(n) { return n * 2; }</script>\n"
                            "<window name=\"main\" title=\"W\" width=\"60\" height=\"40\"/>\n"
                            "</widget>";

// Clicks into a widget with XTest, which gives its window the focus.
void ClickInto(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    int ox = 0, oy = 0, x = 0, y = 0;
    gdk_window_get_origin(window, &ox, &oy);
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 5,
                                     gtk_widget_get_allocated_height(widget) / 2, &x, &y);
    Display* display = XDisplay();
    XTestFakeMotionEvent(display, -1, ox + x, oy + y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// Whether the log holds the line, and with which colour tag ("" for none).
bool FindLine(DebugWindowController* console, const std::string& line, std::string& tag) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(console->logView());
    GtkTextIter start, matchStart, matchEnd;
    gtk_text_buffer_get_start_iter(buffer, &start);
    if (!gtk_text_iter_forward_search(&start, (line + "\n").c_str(), GTK_TEXT_SEARCH_TEXT_ONLY,
                                      &matchStart, &matchEnd, nullptr))
        return false;
    tag.clear();
    GSList* tags = gtk_text_iter_get_tags(&matchStart);
    if (tags) {
        gchar* name = nullptr;
        g_object_get(tags->data, "name", &name, nullptr);
        tag = name ? name : "";
        g_free(name);
    }
    g_slist_free(tags);
    return true;
}

class DebugConsoleDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZepGtkWindow::Install();
        DebugWindowController::Install();
    }
    static void TearDownTestSuite() {
        ZepSetWindowFactory(nullptr);
        ZFEngine::SetDebugConsoleShell({nullptr, nullptr});
    }
    void SetUp() override {
        ZepUserDefaults::SetFolder(dir.Path("config"));
        DebugWindowController::ClearCommandList();
        std::string bundle = dir.Path("W.widget");
        WriteFile(bundle + "/Contents/W.zep", kWidget);
        widget = ZFWidget::Make(ZFString(bundle.c_str()));
        ASSERT_EQ(widget->Open(), 0);
        context = std::make_unique<ZFWidgetContext>(widget, false);
        prefs = ZFPrefs::Make(ZFString("Pelmo Tessellar/W"));
        context->SetPreferences(prefs);
        context->SetEventCallback(&ZFEngine::OnWidgetContextEvent, ZFEngine::Get());
        ASSERT_TRUE(context->MakeScriptRuntime());
        ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    }
    void TearDown() override {
        context->Unload();
        context.reset();
        widget = nullptr;
        prefs = nullptr;
        ZFWindow::ClosePendingWindows();
        ZFImageLoader::ClearRegistry();
        ZFEngine::Destroy();
        ZepUserDefaults::SetFolder(dir.Path("gone"));
    }

    // Switches the debug mode on and waits for the console on screen.
    DebugWindowController* Open() {
        context->SetDebugMode(ZFWidgetContext::kDebugOn);
        DebugWindowController* console = DebugWindowController::Current();
        EXPECT_NE(console, nullptr);
        if (!console)
            return nullptr;
        EXPECT_EQ(ZFEngine::Get()->GetDebugConsole(), console);
        EXPECT_TRUE(PumpUntil([&] {
            return gtk_widget_get_mapped(GTK_WIDGET(console->window())) &&
                   gtk_widget_get_allocated_width(GTK_WIDGET(console->commandField())) > 1;
        }));
        return console;
    }
    // Clicks into the command field and waits until it takes keys.
    void Focus(DebugWindowController* console) {
        // No window manager runs on the test display: the window is given
        // the focus as one would give it.
        XSetInputFocus(XDisplay(),
                       GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(console->window()))),
                       RevertToParent, CurrentTime);
        ClickInto(GTK_WIDGET(console->commandField()));
        EXPECT_TRUE(PumpUntil([&] {
            return gtk_window_is_active(console->window()) &&
                   gtk_widget_has_focus(GTK_WIDGET(console->commandField()));
        }));
    }
    std::string Field(DebugWindowController* console) {
        return gtk_entry_get_text(console->commandField());
    }

    ScratchFolder dir;
    ZRK::SmartPtr<ZFWidget> widget;
    ZRK::SmartPtr<ZFPrefs> prefs;
    std::unique_ptr<ZFWidgetContext> context;
};

TEST_F(DebugConsoleDisplayTest, OpensWithDebugModeShowsLevelsAndRunsTypedScript) {
    EXPECT_EQ(DebugWindowController::Current(), nullptr);
    DebugWindowController* console = Open();
    ASSERT_NE(console, nullptr);
    EXPECT_NE(std::string(gtk_window_get_title(console->window())).find("W"), std::string::npos);
    std::string log = console->logText().c_str();
    EXPECT_EQ(log.rfind("Tessellar ", 0), 0u) << log;
    EXPECT_NE(log.find("\nW 2.5\n"), std::string::npos) << log;

    context->Log(ZFWidgetContext::LogKind::kMessage, "plain %s", "line");
    context->Log(ZFWidgetContext::LogKind::kError, "bad %d", 1);
    context->Log(ZFWidgetContext::LogKind::kDebug, "trace line\n");
    std::string tag;
    EXPECT_TRUE(FindLine(console, "plain line", tag));
    EXPECT_EQ(tag, "");
    EXPECT_TRUE(FindLine(console, "bad 1", tag));
    EXPECT_EQ(tag, "error");
    EXPECT_TRUE(FindLine(console, "trace line", tag));
    EXPECT_EQ(tag, "debug");
    EXPECT_EQ(std::string(console->logText().c_str()).find("trace line\n\n"), std::string::npos);

    Focus(console);
    Type("twice(seven)");
    PressKeysym(XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return FindLine(console, "14", tag); }))
        << console->logText().c_str();
    EXPECT_EQ(Field(console), "");
    Type("/clear");
    PressKeysym(XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return console->logText().empty(); }))
        << console->logText().c_str();
    EXPECT_EQ(console->history(),
              std::vector<ZFString>({ZFString("/clear"), ZFString("twice(seven)")}));

    // The arrow keys step through what was typed and back to the line begun.
    Type("se");
    PressKeysym(XK_Up);
    ASSERT_TRUE(PumpUntil([&] { return Field(console) == "/clear"; })) << Field(console);
    PressKeysym(XK_Up);
    ASSERT_TRUE(PumpUntil([&] { return Field(console) == "twice(seven)"; })) << Field(console);
    PressKeysym(XK_Up);
    PressKeysym(XK_Down);
    ASSERT_TRUE(PumpUntil([&] { return Field(console) == "/clear"; })) << Field(console);
    PressKeysym(XK_Down);
    ASSERT_TRUE(PumpUntil([&] { return Field(console) == "se"; })) << Field(console);

    // Copy without a selection takes all of what has the focus.
    auto copied = [] {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        std::string result = text ? text : "";
        g_free(text);
        return result;
    };
    gtk_editable_select_region(GTK_EDITABLE(console->commandField()), 0, 0);
    console->doCopy();
    EXPECT_EQ(copied(), "se");
    context->Log(ZFWidgetContext::LogKind::kMessage, "copied line");
    gtk_widget_grab_focus(GTK_WIDGET(console->logView()));
    console->doCopy();
    EXPECT_EQ(copied(), "copied line\n");

    // Outside a widget's own process, exiting only closes the window.
    console->doExitWidget();
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(console->window())));
    EXPECT_EQ(DebugWindowController::Current(), console);

    // Switching debugging off takes the console away.
    context->SetDebugMode(ZFWidgetContext::kDebugErrors);
    EXPECT_EQ(DebugWindowController::Current(), nullptr);
    EXPECT_EQ(ZFEngine::Get()->GetDebugConsole(), nullptr);
    context->Log(ZFWidgetContext::LogKind::kMessage, "after");
}

TEST_F(DebugConsoleDisplayTest, HistoryAndFrameOutliveTheConsole) {
    DebugWindowController* console = Open();
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(console->SetFrameFromString(ZFString("200 150 500 300")));
    ASSERT_TRUE(PumpUntil([&] { return console->GetFrameString() == ZFString("200 150 500 300"); }))
        << console->GetFrameString().c_str();
    Focus(console);
    for (const char* line : {"1", "2", "1"}) {
        Type(line);
        PressKeysym(XK_Return);
        ASSERT_TRUE(PumpUntil([&] {
            return Field(console).empty() && !console->history().empty() &&
                   console->history()[0] == ZFString(line);
        })) << line;
    }
    EXPECT_EQ(console->history(), std::vector<ZFString>({ZFString("1"), ZFString("2")}));

    context->SetDebugMode(ZFWidgetContext::kDebugOff);
    ASSERT_EQ(DebugWindowController::Current(), nullptr);
    prefs->Synchronize();
    std::vector<ZFString> stored;
    prefs->GetStringArray(ZFString("DebugHistory"), stored);
    EXPECT_EQ(stored, std::vector<ZFString>({ZFString("1"), ZFString("2")}));
    ZFString frame;
    prefs->GetString(ZFString("debugWindowFrame"), frame, ZFString());
    EXPECT_EQ(frame, ZFString("200 150 500 300"));

    // A new console of this process starts from what the last one kept.
    DebugWindowController::ClearCommandList();
    console = Open();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->history(), stored);
    ASSERT_TRUE(PumpUntil([&] { return console->GetFrameString() == ZFString("200 150 500 300"); }))
        << console->GetFrameString().c_str();
    Focus(console);
    PressKeysym(XK_Up);
    ASSERT_TRUE(PumpUntil([&] { return Field(console) == "1"; })) << Field(console);
    PressKeysym(XK_Up);
    ASSERT_TRUE(PumpUntil([&] { return Field(console) == "2"; })) << Field(console);

    // The reveal mode lifts the console above its backdrop while it lasts.
    DebugWindowController::NotifyHeadsUp();
    EXPECT_TRUE(console->inHeadsUpMode());
    DebugWindowController::NotifyHeadsUp();
    EXPECT_FALSE(console->inHeadsUpMode());

    // A console still open when the engine object goes goes with it.
    context->SetEventCallback(nullptr, nullptr);
    ZFEngine::Destroy();
    EXPECT_EQ(DebugWindowController::Current(), nullptr);
}

// A stringified object makes one long run without spaces; laying such a run
// out whole would freeze the window, so the log shows its start and marks the
// cut. Short lines around it and the colour are kept.
TEST_F(DebugConsoleDisplayTest, AnOverlongLineIsShownCut) {
    DebugWindowController* console = Open();
    ASSERT_NE(console, nullptr);
    console->clear();
    std::string run;
    for (int i = 0; i < 30000; ++i)
        run += "\xC3\xA9,"; // two characters each, one of them outside ASCII
    console->logError(ZFString(("before\n" + run + "\nafter").c_str()));
    std::string shown = console->logText().c_str();
    std::string expected =
        "before\n" + run.substr(0, 15000) + "\xE2\x80\xA6 (50000 more characters)\n" + "after\n";
    EXPECT_EQ(shown, expected) << shown.size();
    std::string tag;
    EXPECT_TRUE(FindLine(console, "after", tag));
    EXPECT_EQ(tag, "error");
    // A line of exactly the longest length shown stays whole.
    console->clear();
    std::string whole(10000, 'x');
    console->logMessage(ZFString(whole.c_str()));
    EXPECT_EQ(std::string(console->logText().c_str()), whole + "\n");
    // The window still draws.
    PumpUntil([] { return !g_main_context_pending(nullptr); }, 5);
}

// A command whose script switches debugging off ends the console while the
// console still handles that command: the console goes once it returns.
ZFWidgetContext* sSwitchedContext = nullptr;
bool DebugOff(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    sSwitchedContext->SetDebugMode(ZFWidgetContext::kDebugOff);
    args.rval().setInt32(5);
    return true;
}

TEST_F(DebugConsoleDisplayTest, ACommandThatSwitchesDebuggingOffEndsItsConsoleAfterwards) {
    DebugWindowController* console = Open();
    ASSERT_NE(console, nullptr);
    ZepJSContext* script = ZepJSGetOwnerContext(context->GetScripting()->GetJSContext());
    ASSERT_NE(script, nullptr);
    JSContext* cx = script->GetContext();
    JS::RootedObject global(cx, script->GetGlobal());
    ASSERT_TRUE(JS_DefineFunction(cx, global, "debugOff", &DebugOff, 0, 0));
    sSwitchedContext = context.get();
    Focus(console);
    Type("debugOff()");
    PressKeysym(XK_Return);
    EXPECT_TRUE(PumpUntil([] { return DebugWindowController::Current() == nullptr; }));
    EXPECT_EQ(ZFEngine::Get()->GetDebugConsole(), nullptr);
    sSwitchedContext = nullptr;
    // Debugging on again makes a fresh console.
    console = Open();
    ASSERT_NE(console, nullptr);
}

// The console of a context that never started (its load failed after the
// description asked for debugging) goes with that context.
TEST_F(DebugConsoleDisplayTest, TheConsoleOfAContextThatNeverStartedGoesWithIt) {
    auto unstarted = std::make_unique<ZFWidgetContext>(widget, false);
    unstarted->SetEventCallback(&ZFEngine::OnWidgetContextEvent, ZFEngine::Get());
    unstarted->SetDebugMode(ZFWidgetContext::kDebugVerbose);
    ASSERT_NE(DebugWindowController::Current(), nullptr);
    EXPECT_EQ(ZFEngine::Get()->GetDebugConsoleContext(), unstarted.get());
    unstarted.reset();
    EXPECT_EQ(DebugWindowController::Current(), nullptr);
    EXPECT_EQ(ZFEngine::Get()->GetDebugConsole(), nullptr);
    // The started widget still opens one of its own.
    EXPECT_NE(Open(), nullptr);
}

TEST_F(DebugConsoleDisplayTest, TheToggleTakesTheConsoleOffTheScreenAndBringsItBack) {
    DebugWindowController* console = Open();
    ASSERT_NE(console, nullptr);
    GtkWidget* window = GTK_WIDGET(console->window());
    ZepAppControllerToggleDebugWindow();
    EXPECT_TRUE(PumpUntil([&] { return !gtk_widget_get_mapped(window); }));
    EXPECT_EQ(DebugWindowController::Current(), console);
    ZepAppControllerToggleDebugWindow();
    EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(window); }));
}

// A context that outlives the engine object that loaded it still switches
// its debug mode; the engine that is gone is not touched.
TEST_F(DebugConsoleDisplayTest, ADebugModeChangeAfterTheEngineWentDoesNothing) {
    ASSERT_NE(Open(), nullptr);
    ZFEngine::Destroy();
    EXPECT_EQ(DebugWindowController::Current(), nullptr);
    context->SetDebugMode(ZFWidgetContext::kDebugOff);
    context->SetDebugMode(ZFWidgetContext::kDebugOn);
    context->Log(ZFWidgetContext::LogKind::kMessage, "no console");
    EXPECT_EQ(DebugWindowController::Current(), nullptr);
}

TEST_F(DebugConsoleDisplayTest, AWidgetThatForgetsPositionsOpensAtTheTopLeft) {
    prefs->SetString(ZFString("debugWindowFrame"), ZFString("300 260 400 200"));
    prefs->Synchronize();
    context->SetDontRememberWindowPosition(true);
    DebugWindowController* console = Open();
    ASSERT_NE(console, nullptr);
    GdkRectangle area = {0, 0, 0, 0};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    gdk_monitor_get_workarea(monitor ? monitor : gdk_display_get_monitor(display, 0), &area);
    ASSERT_TRUE(PumpUntil([&] {
        gint x = -1, y = -1;
        gtk_window_get_position(console->window(), &x, &y);
        return x == area.x + 10 && y == area.y + 10;
    })) << console->GetFrameString().c_str();
}

} // namespace
