// The engine preferences on a real display, with the real dock window: the
// test presses the dialog's buttons, check boxes and keys with XTest while
// the dialog runs. A captured reveal key, the dock moved to another side and
// auto-hide turned on show at once (the dock follows) and are stored by
// Save; Cancel puts the dock back and stores nothing; start at login writes
// and removes the engine's autostart entry.
#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "ZFEngine.h"
#include "ZFKeyCombo.h"
#include "ZFEnginePrefsDlg.h"
#include "ZFImage.h"
#include "ZFPrefs.h"
#include "ZFWidgetDock.h"
#include "ZFWidgetDockWindow.h"
#include "ZepEnginePrefsShell.h"
#include "ZepGtkWindow.h"
#include "ZepLoginItems.h"
#include "ZepPlatformPaths.h"

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

namespace {

using xtest_input::XDisplay;

ScratchHome sHome("tessellar-engineprefs");

const char kResources[] = TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources";

ZRK::SmartPtr<ZFPrefs> Prefs() {
    return ZFEngine::Get()->GetPrefs();
}

// Steps run one after the other from a timer while the dialog is modal; a
// step answers true when it is done. A run that takes too long is cut short
// by Cancel, and the test fails.
class Script {
public:
    using Step = std::function<bool()>;
    void Add(std::string name, Step step) { fSteps.push_back({std::move(name), std::move(step)}); }

    // Runs the dialog with the steps; the dialog's result.
    int Run(ZFEnginePrefsDlg* dlg) {
        fDlg = dlg;
        fStart = std::chrono::steady_clock::now();
        guint timer = g_timeout_add(40, &Script::Tick, this);
        int result = dlg->doModal();
        g_source_remove(timer);
        return result;
    }
    bool Finished() const { return fNext == fSteps.size(); }
    std::string Stuck() const { return Finished() ? "" : fSteps[fNext].first; }

private:
    static gboolean Tick(gpointer data) {
        auto* self = static_cast<Script*>(data);
        if (self->fNext < self->fSteps.size() && self->fSteps[self->fNext].second())
            ++self->fNext;
        if (std::chrono::steady_clock::now() - self->fStart > std::chrono::seconds(60) &&
            !self->fCutShort) {
            self->fCutShort = true;
            self->fDlg->onBtnCancel();
        }
        return G_SOURCE_CONTINUE;
    }

    std::vector<std::pair<std::string, Step>> fSteps;
    size_t fNext = 0;
    ZFEnginePrefsDlg* fDlg = nullptr;
    std::chrono::steady_clock::time_point fStart;
    bool fCutShort = false;
};

class EnginePrefsDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        sDisplay =
            gtk_init_check(nullptr, nullptr) && GDK_IS_X11_DISPLAY(gdk_display_get_default());
        if (!sDisplay)
            return;
        ZepGtkWindow::Install();
        ZepSetApplicationResourcesDirectory(ZFPath(ZFString(kResources)));
        ZepSetImageResourcesDirectory(ZFString(kResources));
        ZepInstallEnginePreferences();
    }
    static void TearDownTestSuite() { ZFEnginePrefsDlg::Destroy(); }

    void SetUp() override {
        if (!sDisplay)
            GTEST_SKIP() << "no X display";
        for (const char* key : {"DockOpen", "DockAnchor", "DockOrient", "DockAutoHide",
                                "DockAlwaysOnTop", "DockDisplayID", "ZepsposeKey",
                                "ZepsposeModifiers", "LastPrefPane", "LaunchAtStartup"})
            Prefs()->Remove(ZFString(key));
        ZFWidgetDockWindow::SetHeadsUpQuery(nullptr);
        ZFWidgetDock::SetWindowFactory(&ZFWidgetDockWindow::Factory);
        ZFWidgetDock::OpenDock();
        fDlg = ZFEnginePrefsDlg::sharedInstance();
        ASSERT_NE(fDlg, nullptr);
    }
    void TearDown() override {
        if (!sDisplay)
            return;
        ZFWidgetDock::Destroy();
        ZFWidgetDock::SetWindowFactory(nullptr);
        ZepRemoveFromLoginItems();
    }

    // The dialog's X window once it shows, given the keyboard as a window
    // manager would.
    bool Focused() {
        GtkWidget* panel = fDlg->GetWindow();
        if (!panel || !gtk_widget_get_mapped(panel))
            return false;
        XSetInputFocus(XDisplay(), GDK_WINDOW_XID(gtk_widget_get_window(panel)), RevertToParent,
                       CurrentTime);
        XSync(XDisplay(), False);
        return gtk_window_is_active(GTK_WINDOW(panel));
    }
    // Moves the pointer to the middle of the control; false while it is not
    // on screen yet.
    bool PointAt(const char* name) {
        GtkWidget* control = fDlg->GetControl(name);
        if (!control || !gtk_widget_is_drawable(control) ||
            gtk_widget_get_allocated_width(control) <= 1)
            return false;
        GtkWidget* top = gtk_widget_get_toplevel(control);
        int ox = 0, oy = 0, x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
        gtk_widget_translate_coordinates(control, top, gtk_widget_get_allocated_width(control) / 2,
                                         gtk_widget_get_allocated_height(control) / 2, &x, &y);
        XTestFakeMotionEvent(XDisplay(), -1, ox + x, oy + y, CurrentTime);
        XSync(XDisplay(), False);
        return true;
    }
    bool Click(const char* name) {
        if (!PointAt(name))
            return false;
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XSync(XDisplay(), False);
        return true;
    }
    // One notch of the wheel down over a menu: its next item.
    bool ScrollDown(const char* name) {
        if (!PointAt(name))
            return false;
        XTestFakeButtonEvent(XDisplay(), 5, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 5, False, CurrentTime);
        XSync(XDisplay(), False);
        return true;
    }
    static void Press(std::vector<KeySym> keys) {
        for (KeySym key : keys)
            XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), key), True, CurrentTime);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), *key), False, CurrentTime);
        XSync(XDisplay(), False);
    }
    std::string Shown(const char* name) {
        return gtk_entry_get_text(GTK_ENTRY(fDlg->GetControl(name)));
    }
    bool Active(const char* name) {
        return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(fDlg->GetControl(name)));
    }
    static uint32_t Int(const char* key, uint32_t otherwise = 9999) {
        uint32_t value = 0;
        return Prefs()->GetInt(ZFString(key), value, 0) ? value : otherwise;
    }
    static ZFWidgetDockWindow* DockWindow() {
        ZFWidgetDock* dock = ZFWidgetDock::Get();
        return dock ? dynamic_cast<ZFWidgetDockWindow*>(dock->GetWindow()) : nullptr;
    }

    static bool sDisplay;
    ZFEnginePrefsDlg* fDlg = nullptr;
};

bool EnginePrefsDisplayTest::sDisplay = false;

TEST_F(EnginePrefsDisplayTest, TheDockFollowsAndSaveStoresTheCapturedKey) {
    // The dock opens at its default place: the middle of the left side.
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_NE(dock, nullptr);
    ASSERT_EQ(dock->GetAnchor(), 3u);
    ASSERT_FALSE(dock->IsHorizontal());
    ASSERT_NE(DockWindow(), nullptr);
    ZFRect before = DockWindow()->GetFrame();

    Script script;
    script.Add("focus", [&] { return Focused(); });
    // The capture control takes the keys: Control+Shift+K, then F7 alone.
    script.Add("click the capture control", [&] { return Click("fKeyBcaster"); });
    script.Add("press Control+Shift+K", [&] {
        Press({XK_Control_L, XK_Shift_L, XK_k});
        return true;
    });
    script.Add("see it", [&] { return Shown("fEditHotKey") == "\u2303\u21E7K"; });
    script.Add("press F7", [&] {
        Press({XK_F7});
        return true;
    });
    script.Add("see F7", [&] { return Shown("fEditHotKey") == "F7"; });
    script.Add("the dock pane", [&] { return Click("Engine Prefs Dock"); });
    script.Add("side: one down from left",
               [&] { return fDlg->GetSelectedPane() == 1 && ScrollDown("fComboSide"); });
    // At the bottom, in the middle: the dock moves there at once.
    script.Add("the dock moves", [&] { return dock->GetAnchor() == 6 && dock->IsHorizontal(); });
    script.Add("auto-hide", [&] { return Click("fCheckAutoHide"); });
    script.Add("the dock hides", [&] { return dock->IsAutoHide(); });
    script.Add("save", [&] { return Click("fBtnSave"); });
    EXPECT_EQ(script.Run(fDlg), ZFEnginePrefsDlg::kSaved) << "stuck at: " << script.Stuck();
    EXPECT_TRUE(script.Finished()) << "stuck at: " << script.Stuck();

    ZFRect after = DockWindow()->GetFrame();
    EXPECT_GT(after.size.width, after.size.height) << "the dock's window did not lie down";
    EXPECT_NE(after.origin.y, before.origin.y);
    EXPECT_EQ(Int("ZepsposeKey"), 98u);
    EXPECT_EQ(Int("ZepsposeModifiers"), 0x8000u);
    EXPECT_EQ(Int("DockAnchor"), 6u);
    EXPECT_EQ(Int("DockOrient"), 1u);
    bool autoHide = false;
    EXPECT_TRUE(Prefs()->GetBool(ZFString("DockAutoHide"), autoHide, false) && autoHide);
    EXPECT_EQ(Int("LastPrefPane"), 1u);

    // The next opening shows the stored key and the pane it was left on.
    Script again;
    again.Add("focus", [&] { return Focused(); });
    again.Add("the key shows",
              [&] { return fDlg->GetSelectedPane() == 1 && Shown("fEditHotKey") == "F7"; });
    again.Add("save", [&] { return Click("fBtnSave"); });
    EXPECT_EQ(again.Run(fDlg), ZFEnginePrefsDlg::kSaved) << "stuck at: " << again.Stuck();
    EXPECT_EQ(Int("ZepsposeKey"), 98u) << "saving untouched lost the key";
}

TEST_F(EnginePrefsDisplayTest, CancelPutsTheDockBackAndStoresNothing) {
    Prefs()->SetInt(ZFString("ZepsposeKey"), 100);
    Prefs()->SetInt(ZFString("ZepsposeModifiers"), 0x8000);
    Prefs()->SetInt(ZFString("LastPrefPane"), 1);
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_NE(dock, nullptr);

    Script script;
    script.Add("focus", [&] { return Focused(); });
    script.Add("side", [&] { return fDlg->GetSelectedPane() == 1 && ScrollDown("fComboSide"); });
    script.Add("the dock moves", [&] { return dock->GetAnchor() == 6; });
    script.Add("auto-hide", [&] { return Click("fCheckAutoHide"); });
    script.Add("the dock hides", [&] { return dock->IsAutoHide(); });
    script.Add("the general pane", [&] { return Click("Engine Prefs General"); });
    script.Add("click the capture control",
               [&] { return fDlg->GetSelectedPane() == 0 && Click("fKeyBcaster"); });
    script.Add("press F6", [&] {
        Press({XK_F6});
        return true;
    });
    script.Add("see F6", [&] { return Shown("fEditHotKey") == "F6"; });
    script.Add("cancel", [&] { return Click("fBtnCancel"); });
    EXPECT_EQ(script.Run(fDlg), ZFEnginePrefsDlg::kCancelled) << "stuck at: " << script.Stuck();
    EXPECT_TRUE(script.Finished()) << "stuck at: " << script.Stuck();

    EXPECT_EQ(dock->GetAnchor(), 3u);
    EXPECT_FALSE(dock->IsHorizontal());
    EXPECT_FALSE(dock->IsAutoHide());
    EXPECT_EQ(Int("DockAnchor"), 3u);
    EXPECT_EQ(Int("DockOrient"), 0u);
    EXPECT_EQ(Int("ZepsposeKey"), 100u);
    EXPECT_EQ(Int("ZepsposeModifiers"), 0x8000u);
}

// Opening the preferences again while they run (the status menu is still
// served by the dialog's loop) only brings them to the front: Cancel puts the
// dock back at the side it had at the first opening.
TEST_F(EnginePrefsDisplayTest, ASecondOpeningKeepsWhatCancelPutsBack) {
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_NE(dock, nullptr);
    ASSERT_EQ(dock->GetAnchor(), 3u);

    bool reopened = false;
    Script script;
    script.Add("focus", [&] { return Focused(); });
    script.Add("the dock pane", [&] { return Click("Engine Prefs Dock"); });
    script.Add("side", [&] { return fDlg->GetSelectedPane() == 1 && ScrollDown("fComboSide"); });
    script.Add("the dock moves", [&] { return dock->GetAnchor() == 6; });
    script.Add("open again", [&] {
        // From its own source, as a chosen row of the status menu runs.
        g_idle_add(
            [](gpointer done) -> gboolean {
                EXPECT_TRUE(ZFEnginePrefsDlg::IsRunning());
                ZepShowEnginePreferences();
                *static_cast<bool*>(done) = true;
                return G_SOURCE_REMOVE;
            },
            &reopened);
        return true;
    });
    script.Add("reopened", [&] { return reopened && Focused(); });
    script.Add("cancel", [&] { return Click("fBtnCancel"); });
    EXPECT_EQ(script.Run(fDlg), ZFEnginePrefsDlg::kCancelled) << "stuck at: " << script.Stuck();
    EXPECT_TRUE(script.Finished()) << "stuck at: " << script.Stuck();
    EXPECT_FALSE(ZFEnginePrefsDlg::IsRunning());
    EXPECT_EQ(dock->GetAnchor(), 3u);
    EXPECT_FALSE(dock->IsHorizontal());
    EXPECT_EQ(Int("DockAnchor"), 3u);
}

TEST_F(EnginePrefsDisplayTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    const std::string entry = ZepLoginItemPath();
    ASSERT_FALSE(std::filesystem::exists(entry));
    for (bool on : {true, false}) {
        Script script;
        script.Add("focus", [&] { return Focused(); });
        script.Add("start at login", [&] {
            return fDlg->GetSelectedPane() == 0 && Active("fCheckStartup") != on &&
                   Click("fCheckStartup");
        });
        script.Add("checked", [&] { return Active("fCheckStartup") == on; });
        script.Add("save", [&] { return Click("fBtnSave"); });
        EXPECT_EQ(script.Run(fDlg), ZFEnginePrefsDlg::kSaved) << "stuck at: " << script.Stuck();
        EXPECT_EQ(std::filesystem::exists(entry), on) << (on ? "no entry" : "entry left");
        bool stored = !on;
        Prefs()->GetBool(ZFString("LaunchAtStartup"), stored, !on);
        EXPECT_EQ(stored, on);
    }
}

// Backspace in the key's field clears it, and Save then removes the stored
// key, so that the engine's default reveal key applies.
TEST_F(EnginePrefsDisplayTest, BackspaceInTheFieldRemovesTheKey) {
    Prefs()->SetInt(ZFString("ZepsposeKey"), 100);
    Prefs()->SetInt(ZFString("ZepsposeModifiers"), 0x8000);
    Script script;
    script.Add("focus", [&] { return Focused(); });
    script.Add("the field", [&] { return fDlg->GetSelectedPane() == 0 && Click("fEditHotKey"); });
    script.Add("backspace", [&] {
        if (!gtk_widget_has_focus(fDlg->GetControl("fEditHotKey")))
            return false;
        Press({XK_BackSpace});
        return true;
    });
    script.Add("none", [&] { return Shown("fEditHotKey") == "(None)"; });
    script.Add("save", [&] { return Click("fBtnSave"); });
    EXPECT_EQ(script.Run(fDlg), ZFEnginePrefsDlg::kSaved) << "stuck at: " << script.Stuck();
    EXPECT_EQ(Int("ZepsposeKey"), 9999u);
    EXPECT_EQ(Int("ZepsposeModifiers"), 9999u);
}

// A key is named by what it types in the layout the display has now: with
// the key at the Z place typing "y", as in a German layout, that key is "Y".
TEST_F(EnginePrefsDisplayTest, KeyNamesFollowTheKeyboardLayout) {
    Display* display = XDisplay();
    const KeyCode zPlace = 52; // the evdev key code of the Z place
    ASSERT_EQ(std::string(ZFKeyCombo(6, 0x100).description().c_str()), "\u2318Z");
    int perKey = 0;
    KeySym* old = XGetKeyboardMapping(display, zPlace, 1, &perKey);
    ASSERT_NE(old, nullptr);
    std::vector<KeySym> saved(old, old + perKey);
    XFree(old);
    auto mapTo = [&](std::vector<KeySym> syms) {
        syms.resize(size_t(perKey), NoSymbol);
        XChangeKeyboardMapping(display, zPlace, perKey, syms.data(), 1);
        XSync(display, False);
    };
    auto nameIs = [&](const char* name) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (std::string(ZFKeyCombo::stringForKeyCode(6).c_str()) == name)
                return true;
            g_usleep(20000);
        }
        return false;
    };
    mapTo({XK_y, XK_Y, XK_y, XK_Y});
    bool renamed = nameIs("Y");
    mapTo(saved);
    EXPECT_TRUE(renamed) << "the name did not follow the layout";
    EXPECT_TRUE(nameIs("Z"));
    // Keypad keys are named by what they type with Num Lock on.
    EXPECT_EQ(std::string(ZFKeyCombo::stringForKeyCode(83).c_str()), "Pad 1");
}

} // namespace
