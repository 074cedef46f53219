// Key combinations: validity, equality, the event flags and the text shown.
#include "ZFKeyCombo.h"

#include <gtest/gtest.h>

namespace {

// A clear combo and ZFKeyCombo(0, 0) are different states: neither is a valid hot key, but only
// the first counts as clear.
TEST(KeyComboTest, ValidityAndEquality) {
    ZFKeyCombo clear = ZFKeyCombo::clearKeyCombo();
    EXPECT_TRUE(clear.isClearCombo());
    EXPECT_FALSE(clear.isValidHotKeyCombo());
    EXPECT_TRUE(ZFKeyCombo(100, ZFKeyCombo::kFunctionKey).isValidHotKeyCombo());
    EXPECT_FALSE(ZFKeyCombo(0, 0).isValidHotKeyCombo());
    EXPECT_FALSE(ZFKeyCombo(0, 0).isClearCombo());
    // Key code 0 is a usable key. The pair 0, 0 fails above for want of a modifier, not because of
    // its key code.
    EXPECT_TRUE(ZFKeyCombo(0, ZFKeyCombo::kCommand).isValidHotKeyCombo());
    ZFKeyCombo copy = ZFKeyCombo(12, ZFKeyCombo::kShift);
    EXPECT_TRUE(copy == ZFKeyCombo::keyComboWithKeyCode(12, ZFKeyCombo::kShift));
    // The key code stays 12, so only the changed modifiers can make the two unequal.
    copy.setKeyCode(12, ZFKeyCombo::kOption);
    EXPECT_FALSE(copy == ZFKeyCombo(12, ZFKeyCombo::kShift));
}

TEST(KeyComboTest, EventFlagsBothWays) {
    ZFKeyCombo all(3, ZFKeyCombo::kCommand | ZFKeyCombo::kShift | ZFKeyCombo::kOption |
                          ZFKeyCombo::kControl | ZFKeyCombo::kFunctionKey);
    // Four flags are expected for five modifiers, 0x1E0000 in all: kFunctionKey adds no event
    // flag.
    EXPECT_EQ(all.modifersToCode(), 0x100000u | 0x20000u | 0x80000u | 0x40000u);
    EXPECT_EQ(ZFKeyCombo::eventModifiersAsComboModifiers(0x100000 | 0x20000), 0x100 | 0x200);
    EXPECT_EQ(ZFKeyCombo::eventModifiersAsComboModifiers(0x800000), 0x8000);
    // Caps lock (0x10000) and the keypad flag (0x200000) change nothing.
    EXPECT_EQ(ZFKeyCombo::eventModifiersAsComboModifiers(0x10000 | 0x200000), 0);
}

// Symbols come in a fixed order, Command, Option, Control, Shift, then the key's name.
// kFunctionKey adds no symbol, and 0, 0 reads "(None)" although it is not a clear combo.
TEST(KeyComboTest, DescriptionsAndKeyNames) {
    const struct {
        int key, modifiers;
        const char* description;
    } cases[] = {
        {100, ZFKeyCombo::kFunctionKey, "F8"},
        {0, 0, "(None)"},
        {-1, -1, "(None)"},
        {1, ZFKeyCombo::kCommand | ZFKeyCombo::kShift, "\u2318\u21E7S"},
        {1, ZFKeyCombo::kShift | ZFKeyCombo::kControl | ZFKeyCombo::kOption | ZFKeyCombo::kCommand,
         "\u2318\u2325\u2303\u21E7S"},
        {83, ZFKeyCombo::kControl, "\u2303Pad 1"},
        {53, ZFKeyCombo::kOption, "\u2325ESC"},
        {76, ZFKeyCombo::kCommand, "\u2318Pad Enter"},
        {24, ZFKeyCombo::kCommand, "\u2318="},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ZFKeyCombo(c.key, c.modifiers).description().c_str(), c.description) << c.key;
    EXPECT_STREQ(ZFKeyCombo(100, 0x8000).keyCodeString().c_str(), "F8");
    // A key code without a name gives an empty string, not null, which EXPECT_STREQ would tell
    // apart.
    EXPECT_STREQ(ZFKeyCombo(10, 0x100).keyCodeString().c_str(), "");
}

} // namespace
