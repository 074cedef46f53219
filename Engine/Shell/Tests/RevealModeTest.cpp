// The reveal mode's rules without a display: one backdrop per monitor, the
// reveal key read (and moved from the old text preference), and the timing
// of the key's presses and releases.
#include "ZFPrefs.h"
#include "ZepRevealMode.h"

#include <gtest/gtest.h>

namespace {

TEST(RevealModeTest, EachMonitorGetsOneBackdropAndOnlyTheFirstTheMenuBar) {
    const std::vector<ZepScreenFrame> monitors = {{0, 0, 1280, 1024}, {1280, 200, 800, 600}};
    auto plan = ZepPlanBackdrops(monitors, true, false);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_TRUE(plan[0].menuBarScreen);
    EXPECT_FALSE(plan[1].menuBarScreen);
    EXPECT_EQ(plan[1].frame.x, 1280);
    EXPECT_EQ(plan[1].frame.y, 200);
    EXPECT_EQ(plan[1].frame.width, 800);
    EXPECT_EQ(plan[1].frame.height, 600);
    for (const auto& spec : plan) {
        EXPECT_TRUE(spec.fades && spec.exitControl && spec.shading);
        EXPECT_FALSE(spec.simple);
    }
    // Without compositing: at once, with neither exit control nor shading;
    // the simple backdrop never shades.
    for (const auto& spec : ZepPlanBackdrops(monitors, false, false))
        EXPECT_FALSE(spec.fades || spec.exitControl || spec.shading);
    for (const auto& spec : ZepPlanBackdrops(monitors, true, true))
        EXPECT_TRUE(spec.simple && spec.exitControl && !spec.shading);
    EXPECT_TRUE(ZepPlanBackdrops({}, true, false).empty());
}

class RevealKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        fPrefs = ZFPrefs::Make(ZFString("Pelmo Tessellar/RevealKeyTest"));
        Clear();
    }
    void TearDown() override {
        Clear();
        fPrefs->Synchronize();
    }
    void Clear() {
        for (const char* key : {"ZepsposeKey", "ZepsposeModifiers", "organizerKey"})
            fPrefs->Remove(ZFString(key));
    }
    uint32_t Int(const char* key) {
        uint32_t value = 0;
        EXPECT_TRUE(fPrefs->GetInt(ZFString(key), value, 0)) << key;
        return value;
    }
    ZRK::SmartPtr<ZFPrefs> fPrefs;
};

TEST_F(RevealKeyTest, TheDefaultAndTheOldTextMoveIntoTheKeyAndModifiers) {
    // Nothing stored: the default F8, without modifiers.
    ZepRevealKey key = ZepReadRevealKey(*fPrefs);
    EXPECT_EQ(key.keyCode, 100);
    EXPECT_EQ(key.modifiers, 0x8000);
    EXPECT_STREQ(key.text.c_str(), "+100");
    EXPECT_EQ(Int("ZepsposeKey"), 100u);
    EXPECT_EQ(Int("ZepsposeModifiers"), 0x8000u);

    // The old text, moved once and removed.
    Clear();
    fPrefs->SetString(ZFString("organizerKey"), ZFString("Command-Shift-F5"));
    key = ZepReadRevealKey(*fPrefs);
    EXPECT_EQ(key.keyCode, 96);
    EXPECT_EQ(key.modifiers, 0x0300);
    EXPECT_STREQ(key.text.c_str(), "Command+Shift+96");
    ZFString old;
    EXPECT_FALSE(fPrefs->GetString(ZFString("organizerKey"), old, ZFString()));
    // Stored values win over an old text written later.
    fPrefs->SetString(ZFString("organizerKey"), ZFString("Control+F1"));
    EXPECT_STREQ(ZepReadRevealKey(*fPrefs).text.c_str(), "Command+Shift+96");
}

TEST_F(RevealKeyTest, ZeroValuesMeanNoKeyAndEveryModifier) {
    fPrefs->SetInt(ZFString("ZepsposeKey"), 0);
    fPrefs->SetInt(ZFString("ZepsposeModifiers"), 0);
    ZepRevealKey key = ZepReadRevealKey(*fPrefs);
    EXPECT_EQ(key.keyCode, -1);
    EXPECT_EQ(key.modifiers, -1);
    EXPECT_STREQ(key.text.c_str(), "Command+Option+Control+Shift+-1");
}

TEST(RevealKeyTimerTest, APressTogglesAndALongHoldTogglesBack) {
    ZepRevealKeyTimer timer;
    // A short press: one toggle.
    ASSERT_TRUE(timer.Press());
    timer.Toggled(10.0);
    EXPECT_FALSE(timer.Release(10.3));
    // The next short press toggles again, and the keyboard's repeats of a
    // held key do nothing.
    ASSERT_TRUE(timer.Press());
    timer.Toggled(20.0);
    EXPECT_FALSE(timer.Press());
    EXPECT_FALSE(timer.Press());
    // Held 0.6 s after the mode came up: the release toggles back, once.
    EXPECT_TRUE(timer.Release(20.6));
    EXPECT_FALSE(timer.Release(21.0));
    // A release without a press does nothing.
    ZepRevealKeyTimer fresh;
    EXPECT_FALSE(fresh.Release(100.0));
}

} // namespace
