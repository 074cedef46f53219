// Hot keys grabbed on the X server of the test run and fired with XTest.
#include "ScriptTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>

#include <algorithm>

#include "ZepHotKeys.h"
#include "ZepJSHotKey.h"

namespace {

FakeHost* gHost = nullptr;

// The engine's dispatch: the first hot key of the widget, in name order,
// that holds the registration.
void Dispatch(uint32_t registration, int kind) {
    if (!gHost)
        return;
    std::vector<ZepJSHotKey*> keys = gHost->hotKeys;
    std::sort(keys.begin(), keys.end(),
              [](ZepJSHotKey* a, ZepJSHotKey* b) { return a->GetName() < b->GetName(); });
    for (ZepJSHotKey* key : keys)
        if (key->GetHotKey()->GetRegistration() == registration) {
            if (kind == kZepHotKeyPressed)
                key->GetHotKey()->HotKeyPressed();
            else
                key->GetHotKey()->HotKeyReleased();
            return;
        }
}

class HotKeyTest : public ScriptTest {
protected:
    static void SetUpTestSuite() { gdk_init(nullptr, nullptr); }
    void SetUp() override {
        ScriptTest::SetUp();
        gHost = &host;
        ZepSetHotKeyHandler(&Dispatch);
        xtest = XOpenDisplay(nullptr);
        ASSERT_NE(xtest, nullptr);
        ASSERT_TRUE(Eval("var log = [];"));
    }
    void TearDown() override {
        ZepSetHotKeyHandler(nullptr);
        gHost = nullptr;
        XCloseDisplay(xtest);
        ScriptTest::TearDown();
    }
    // Presses the keys in order and releases them in reverse.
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
        while (g_get_monotonic_time() < end && EvalToString("log.length") != std::to_string(n))
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(2000);
        // A little longer, so that extra entries would show.
        for (int i = 0; i < 20; ++i)
            g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
        return EvalToString("log.join()");
    }
    Display* xtest = nullptr;
};

TEST_F(HotKeyTest, ScriptHotKeysFireTheirHandlers) {
    ASSERT_TRUE(ZepHotKeysAvailable());
    ASSERT_TRUE(Eval("var h = new HotKey(); h.onKeyDown = function() { log.push('down'); };"
                     " h.onKeyUp = \"log.push('up')\"; h.key = 'F8';"));
    ASSERT_EQ(host.hotKeys.size(), 1u);
    ZepJSHotKey* hk = host.hotKeys[0];
    EXPECT_EQ(hk->GetName().c_str(), std::string("hotKey001"));
    EXPECT_NE(hk->GetHotKey()->GetRegistration(), 0u);
    EXPECT_EQ(EvalToString("h.modifier + '+' + h.key"), "command+F8");
    Press({XK_Super_L, XK_F8});
    EXPECT_EQ(LogAfter(2), "down,up");
    // Without the modifier nothing fires.
    Press({XK_F8});
    EXPECT_EQ(LogAfter(2), "down,up");

    // The same key again keeps the registration; an empty modifier is command.
    uint32_t before = hk->GetHotKey()->GetRegistration();
    ASSERT_TRUE(Eval("h.key = 'F8'; h.modifier = '';"));
    EXPECT_EQ(hk->GetHotKey()->GetRegistration(), before);
    EXPECT_STREQ(hk->GetHotKey()->GetModifier().c_str(), "command");
    ASSERT_TRUE(Eval("h.modifier = 'special';"));
    EXPECT_STREQ(hk->GetHotKey()->GetModifier().c_str(), "command");

    // Disabled: nothing; enabled again: a new registration that fires.
    hk->GetHotKey()->SetEnabled(false);
    EXPECT_EQ(hk->GetHotKey()->GetRegistration(), 0u);
    Press({XK_Super_L, XK_F8});
    EXPECT_EQ(LogAfter(2), "down,up");
    hk->GetHotKey()->SetEnabled(true);
    EXPECT_NE(hk->GetHotKey()->GetRegistration(), 0u);
    Press({XK_Super_L, XK_F8});
    EXPECT_EQ(LogAfter(4), "down,up,down,up");
}

TEST_F(HotKeyTest, SharedCombinationsAndKeyStrings) {
    ASSERT_TRUE(Eval("var a = new HotKey(); a.onKeyDown = \"log.push('a')\";"
                     " var b = new HotKey(); b.onKeyDown = \"log.push('b')\";"
                     " a.key = 'F9'; b.key = 'F9';"));
    ASSERT_EQ(host.hotKeys.size(), 2u);
    ZFHotKey* a = host.hotKeys[0]->GetHotKey().get();
    ZFHotKey* b = host.hotKeys[1]->GetHotKey().get();
    EXPECT_EQ(a->GetRegistration(), b->GetRegistration());
    Press({XK_Super_L, XK_F9});
    EXPECT_EQ(LogAfter(1), "a"); // the first in name order only
    a->SetEnabled(false);
    EXPECT_NE(b->GetRegistration(), 0u);
    Press({XK_Super_L, XK_F9});
    EXPECT_EQ(LogAfter(2), "a,b");

    // A key string with separators keeps the whole text as modifiers.
    ZRK::SmartPtr<ZFHotKey> reveal = ZFHotKey::Make();
    reveal->SetKeyString(ZFString("shift+command+K"));
    EXPECT_STREQ(reveal->GetKey().c_str(), "K");
    EXPECT_STREQ(reveal->GetModifier().c_str(), "shift+command+K");
    EXPECT_NE(reveal->GetRegistration(), 0u);
    static uint32_t sFired = 0;
    ZepSetHotKeyHandler([](uint32_t registration, int kind) {
        if (kind == kZepHotKeyPressed)
            sFired = registration;
    });
    Press({XK_Shift_L, XK_Super_L, XK_k});
    LogAfter(2);
    EXPECT_EQ(sFired, reveal->GetRegistration());
    ZepSetHotKeyHandler(&Dispatch);
    ZRK::SmartPtr<ZFHotKey> plain = ZFHotKey::Make();
    plain->SetKeyString(ZFString("F7"));
    EXPECT_STREQ(plain->GetModifier().c_str(), "special");
    EXPECT_NE(plain->GetRegistration(), 0u);
    int count = 0;
    EXPECT_EQ(ZepParseHotKeyModifiers(ZFString("Shift+CTRL+alt"), count),
              uint32_t(kZepHotKeyShift | kZepHotKeyControl | kZepHotKeyOption));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ZepParseHotKeyModifiers(ZFString("command special"), count), 0u);
    EXPECT_EQ(ZepHotKeySymbol(ZFString("uparrow")), unsigned(XK_Up));
    EXPECT_EQ(ZepHotKeySymbol(ZFString("100")), unsigned(XK_F8));
    EXPECT_EQ(ZepHotKeySymbol(ZFString("cmd-Q")), unsigned(XK_q));
}

} // namespace

namespace {

int gXErrors = 0;
int CountXError(Display*, XErrorEvent*) {
    ++gXErrors;
    return 0;
}

// Whether another client can grab the combination on the root window now
// (it cannot while this process holds it); the probe's grab is let go.
bool OthersCanGrab(Display* other, KeySym key, unsigned int mask) {
    XSync(other, False);
    gXErrors = 0;
    XErrorHandler previous = XSetErrorHandler(&CountXError);
    KeyCode code = XKeysymToKeycode(other, key);
    Window root = DefaultRootWindow(other);
    XGrabKey(other, code, mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    XUngrabKey(other, code, mask, root);
    XSync(other, False);
    XSetErrorHandler(previous);
    return gXErrors == 0;
}

// A combination another application holds is refused without harm; a lock
// key does not hide a combination; the grabs go when the hot key goes.
TEST_F(HotKeyTest, TakenCombinationsLocksAndReleasedGrabs) {
    Window root = DefaultRootWindow(xtest);
    KeyCode f10 = XKeysymToKeycode(xtest, XK_F10);
    XGrabKey(xtest, f10, Mod4Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(xtest, False);
    ASSERT_TRUE(Eval("var t = new HotKey(); t.onKeyDown = \"log.push('t')\"; t.key = 'F10';"));
    ZepJSHotKey* taken = host.hotKeys.back();
    EXPECT_EQ(taken->GetHotKey()->GetRegistration(), 0u);
    XUngrabKey(xtest, f10, Mod4Mask, root);
    XSync(xtest, False);
    // Set again once the other application has let go: now it is ours.
    ASSERT_TRUE(Eval("t.key = 'F11'; t.key = 'F10';"));
    EXPECT_NE(taken->GetHotKey()->GetRegistration(), 0u);
    EXPECT_FALSE(OthersCanGrab(xtest, XK_F10, Mod4Mask));
    EXPECT_FALSE(OthersCanGrab(xtest, XK_F10, Mod4Mask | LockMask | Mod2Mask));

    // With Caps Lock on, the combination still fires.
    Press({XK_Caps_Lock});
    Press({XK_Super_L, XK_F10});
    Press({XK_Caps_Lock});
    EXPECT_EQ(LogAfter(1), "t");

    // Another text for the same combination shares the grab: releasing
    // either one leaves the other working.
    ZRK::SmartPtr<ZFHotKey> same = ZFHotKey::Make();
    same->SetModifier(ZFString("Command"));
    same->SetKey(ZFString("F10"));
    EXPECT_EQ(same->GetRegistration(), taken->GetHotKey()->GetRegistration());
    same->SetEnabled(false);
    EXPECT_FALSE(OthersCanGrab(xtest, XK_F10, Mod4Mask));
    Press({XK_Super_L, XK_F10});
    EXPECT_EQ(LogAfter(2), "t,t");
    same->SetEnabled(true);
    taken->GetHotKey()->SetEnabled(false);
    EXPECT_FALSE(OthersCanGrab(xtest, XK_F10, Mod4Mask));
    same->SetEnabled(false);

    // Released: every variant is free for others again.
    taken->GetHotKey()->SetEnabled(false);
    EXPECT_TRUE(OthersCanGrab(xtest, XK_F10, Mod4Mask));
    EXPECT_TRUE(OthersCanGrab(xtest, XK_F10, Mod4Mask | LockMask));
    EXPECT_TRUE(OthersCanGrab(xtest, XK_F10, Mod4Mask | Mod2Mask));
    EXPECT_TRUE(OthersCanGrab(xtest, XK_F10, Mod4Mask | LockMask | Mod2Mask));
}

} // namespace
