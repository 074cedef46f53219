// The hot-key tables: key names and characters to character codes, and
// character codes to the keyboard's virtual key codes.
#include "ZepHotKeys.h"

#include <gtest/gtest.h>

namespace {

// Names match in any case and the modifiers before them are dropped, so Shift+Escape gives 27 with
// no trace of Shift. Text that names no key gives its first character in lower case: "Command+"
// has nothing after its separator and gives 'c'. Empty text gives 0. The byte 0xC3 is widened with
// its sign, to 0xFFC3.
TEST(KeyTableTest, KeyNamesGiveCharacterCodes) {
    const struct {
        const char* text;
        uint16_t code;
    } cases[] = {
        {"UpArrow", 0xF700},
        {"command+f1", 0xF704},
        {"F35", 0xF726},
        {"Ctrl-ForwardDelete", 0xF728},
        {"ModeSwitch", 0xF747},
        {"Shift+Escape", 27},
        {"enter", 3},
        {"RETURN", 13},
        {"Space", 32},
        {"Delete", 127},
        {"Option+Q", 'q'},
        {"+", '+'},
        {"Command+", 'c'},
        {"x", 'x'},
        {"", 0},
        {"\xC3\xA9", 0xFFC3},
        {"Command-Shift-z", 'z'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZepKeyNameToCharCode(ZFString(c.text)), c.code) << c.text;
}

// 9999 is the answer for a character without a key, as for 13 and 127 here.
TEST(KeyTableTest, CharacterCodesGiveVirtualKeys) {
    const struct {
        uint16_t character;
        int key;
        bool special;
    } cases[] = {
        {'a', 0, false},       {'A', 0, false},       {'m', 46, false},    {'5', 23, false},
        {'6', 22, false},      {'|', 42, false},      {'`', 50, false},    {3, 52, true},
        {9, 48, true},         {25, 48, true},        {27, 53, true},      {32, 49, true},
        {0xF704, 122, true},   {0xF70B, 100, true},   {0xF713, 106, true}, {0xF728, 117, true},
        {0xF746, 114, true},   {0xF700, 9999, false}, {13, 9999, false},   {127, 9999, false},
        {0xF714, 9999, false}, {0xF727, 9999, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a case passes only if the call writes
        // the flag, even when it finds no key.
        bool special = !c.special;
        EXPECT_EQ(ZepCharCodeToVirtualKey(c.character, special), c.key) << c.character;
        EXPECT_EQ(special, c.special) << c.character;
    }
    // The default reveal key's name.
    bool special = false;
    // F8 lies seven past F1: 0xF704 + 7 = 0xF70B, the row with key 100 above.
    EXPECT_EQ(ZepCharCodeToVirtualKey(ZepKeyNameToCharCode(ZFString("F8")), special), 100);
}

} // namespace
