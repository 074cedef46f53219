/*
 * Turns key combinations into event flags and into the text a user reads. A key's name comes from
 * a fixed table if it has a word for a name; otherwise it is a character from the current keyboard
 * layout or, failing that, from a US table. The description joins the modifier symbols to that
 * name once the combination has passed its validity test. Both tables are built on first use and
 * only read afterwards, so the functions share no changing state.
 */
#include "ZFKeyCombo.h"

#include "ZepKeyboardLayout.h"

#include <cctype>
#include <map>
#include <set>

namespace {

struct KeyTable {
    ZFString padKeyString;
    std::set<int> padKeys;
    std::map<int, ZFString> unmappedKeys;
};

// The keys that have a name of their own, and the keypad's keys.
const KeyTable& Table() {
    static const KeyTable table = [] {
        KeyTable t;
        t.padKeyString = ZFString("Pad");
        // Code 76 needs no entry: its name below already begins with "Pad", and a named key
        // returns before the keypad test.
        t.padKeys = {65, 67, 69, 75, 78, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
        const std::pair<int, const char*> names[] = {
            {36, "Return"},     {48, "Tab"},         {49, "Space"},      {51, "Backspace"},
            {53, "ESC"},        {71, "Clear"},       {76, "Pad Enter"},  {96, "F5"},
            {97, "F6"},         {98, "F7"},          {99, "F3"},         {100, "F8"},
            {101, "F9"},        {103, "F11"},        {105, "F13"},       {107, "F14"},
            {109, "F10"},       {111, "F12"},        {113, "F15"},       {114, "Help"},
            {115, "Home"},      {116, "PageUp"},     {117, "Delete"},    {118, "F4"},
            {119, "End"},       {120, "F2"},         {121, "PageDown"},  {122, "F1"},
            {123, "LeftArrow"}, {124, "RightArrow"}, {125, "DownArrow"}, {126, "UpArrow"},
        };
        for (const auto& [code, name] : names)
            t.unmappedKeys[code] = ZFString(name);
        return t;
    }();
    return table;
}

// The character a key produces without modifiers in the US layout: the
// keys of the main block and of the keypad, at the positions the key codes
// name. Used where no display tells the layout that is current.
char KeyCharacter(int keyCode) {
    static const std::map<int, char> kKeys = {
        {0, 'a'},   {1, 's'},  {2, 'd'},  {3, 'f'},  {4, 'h'},  {5, 'g'},   {6, 'z'},  {7, 'x'},
        {8, 'c'},   {9, 'v'},  {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'},  {15, 'r'}, {16, 'y'},
        {17, 't'},  {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {22, '6'},  {23, '5'}, {24, '='},
        {25, '9'},  {26, '7'}, {27, '-'}, {28, '8'}, {29, '0'}, {30, ']'},  {31, 'o'}, {32, 'u'},
        {33, '['},  {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {39, '\''}, {40, 'k'}, {41, ';'},
        {42, '\\'}, {43, ','}, {44, '/'}, {45, 'n'}, {46, 'm'}, {47, '.'},  {50, '`'}, {65, '.'},
        {67, '*'},  {69, '+'}, {75, '/'}, {78, '-'}, {81, '='}, {82, '0'},  {83, '1'}, {84, '2'},
        {85, '3'},  {86, '4'}, {87, '5'}, {88, '6'}, {89, '7'}, {91, '8'},  {92, '9'},
    };
    auto it = kKeys.find(keyCode);
    // '\0' stands for "no character here"; stringForKeyCode then leaves the name empty.
    return it == kKeys.end() ? '\0' : it->second;
}

} // namespace

// Tests flag by flag because the two sets use different bits: kCommand with kShift, 0x300, becomes
// 0x120000. kFunctionKey has no counterpart in the result. A cleared combination holds -1, in
// which each bit is set, so the result has a meaning only for a valid one.
unsigned ZFKeyCombo::modifersToCode() const {
    unsigned code = 0;
    if (fModifiers & kCommand)
        code |= kEventCommand;
    if (fModifiers & kOption)
        code |= kEventOption;
    if (fModifiers & kControl)
        code |= kEventControl;
    if (fModifiers & kShift)
        code |= kEventShift;
    return code;
}

ZFString ZFKeyCombo::description() const {
    // Must come first: the -1 of a cleared combination would otherwise print all four modifier
    // symbols.
    if (!isValidHotKeyCombo())
        return ZFString("(None)");
    ZFString text = stringForModifiers(fModifiers);
    text += keyCodeString();
    return text;
}

ZFString ZFKeyCombo::stringForModifiers(long flags) {
    // kFunctionKey adds no symbol, so key 96 with only that flag is described as plain "F5".
    ZFString text;
    if (flags & kCommand)
        text += ZFString("\u2318");
    if (flags & kOption)
        text += ZFString("\u2325");
    if (flags & kControl)
        text += ZFString("\u2303");
    if (flags & kShift)
        text += ZFString("\u21E7");
    return text;
}

ZFString ZFKeyCombo::stringForKeyCode(int keyCode) {
    const KeyTable& table = Table();
    auto named = table.unmappedKeys.find(keyCode);
    if (named != table.unmappedKeys.end())
        return named->second;
    ZFString name;
    if (!ZepKeyboardLayoutCharacter(keyCode, name)) {
        char c = KeyCharacter(keyCode);
        if (c) {
            // The cast keeps toupper within its defined range, which excludes negative char
            // values.
            char text[2] = {char(std::toupper(static_cast<unsigned char>(c))), '\0'};
            name = ZFString(text);
        }
    }
    // Tells twin keys apart: with the US table code 18 gives "1" and code 83 gives "Pad 1".
    if (table.padKeys.count(keyCode)) {
        ZFString pad = table.padKeyString;
        pad += ZFString(" ");
        pad += name;
        return pad;
    }
    return name;
}

// The reverse of modifersToCode, 0x120000 giving 0x300, except that the function-key flag is
// carried over here too. With no known flag the result is 0, which isValidHotKeyCombo refuses.
long ZFKeyCombo::eventModifiersAsComboModifiers(unsigned long eventFlags) {
    long flags = 0;
    if (eventFlags & kEventCommand)
        flags |= kCommand;
    if (eventFlags & kEventShift)
        flags |= kShift;
    if (eventFlags & kEventOption)
        flags |= kOption;
    if (eventFlags & kEventControl)
        flags |= kControl;
    if (eventFlags & kEventFunctionKey)
        flags |= kFunctionKey;
    return flags;
}
