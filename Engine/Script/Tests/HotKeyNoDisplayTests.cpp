// Hot keys where no X11 display is open (as under Wayland): registration
// fails and the widget's log says why.
#include "ScriptTestSupport.h"

#include "ZepHotKeys.h"
#include "ZepJSHotKey.h"

namespace {

using HotKeyNoDisplayTest = ScriptTest;

TEST_F(HotKeyNoDisplayTest, RegistrationFailsAndIsLogged) {
    ASSERT_FALSE(ZepHotKeysAvailable());
    uint32_t registration = 7;
    EXPECT_EQ(ZepRegisterHotKey(ZFString("command"), ZFString("F8"), 0, registration), 5);
    ASSERT_TRUE(Eval("var h = new HotKey(); h.modifier = 'shift'; h.key = 'F8';"));
    ASSERT_EQ(host.hotKeys.size(), 1u);
    EXPECT_EQ(host.hotKeys[0]->GetHotKey()->GetRegistration(), 0u);
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_EQ(ErrorTexts()[0],
              "Hot key shift+F8 cannot be registered: global hot keys need an X11 display");
    // The texts stay as set.
    EXPECT_EQ(EvalToString("h.modifier + '+' + h.key"), "shift+F8");
}

} // namespace
