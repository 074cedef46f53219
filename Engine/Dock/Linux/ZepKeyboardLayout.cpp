/*
 * Translates between virtual key codes and X key codes through one table of key places, and names
 * a key by the character the current layout types there. The character lookup goes from virtual
 * key to X key code, then through the GDK keymap with the active layout group, and ends as
 * upper-case UTF-8. The table is by position, so only that last lookup depends on the user's
 * layout.
 */
#include "ZepKeyboardLayout.h"

#include <X11/XKBlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <map>

namespace {

// Virtual key code → evdev code of the key at the same place; the X key
// code is the evdev code + 8.
const std::map<int, int>& Places() {
    // Built on the first call and shared by both directions of the translation. Virtual key 0, for
    // example, has evdev code 30 and so X key code 38.
    static const std::map<int, int> kPlaces = {
        {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},    {5, 34},    {6, 44},
        {7, 45},    {8, 46},    {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},
        {14, 18},   {15, 19},   {16, 21},   {17, 20},   {18, 2},    {19, 3},    {20, 4},
        {21, 5},    {22, 7},    {23, 6},    {24, 13},   {25, 10},   {26, 8},    {27, 12},
        {28, 9},    {29, 11},   {30, 27},   {31, 24},   {32, 22},   {33, 26},   {34, 23},
        {35, 25},   {36, 28},   {37, 38},   {38, 36},   {39, 40},   {40, 37},   {41, 39},
        {42, 43},   {43, 51},   {44, 53},   {45, 49},   {46, 50},   {47, 52},   {48, 15},
        {49, 57},   {50, 41},   {51, 14},   {53, 1},    {64, 187},  {65, 83},   {67, 55},
        {69, 78},   {71, 69},   {75, 98},   {76, 96},   {78, 74},   {79, 188},  {80, 189},
        {81, 117},  {82, 82},   {83, 79},   {84, 80},   {85, 81},   {86, 75},   {87, 76},
        {88, 77},   {89, 71},   {90, 190},  {91, 72},   {92, 73},   {96, 63},   {97, 64},
        {98, 65},   {99, 61},   {100, 66},  {101, 67},  {103, 87},  {105, 183}, {106, 186},
        {107, 184}, {109, 68},  {111, 88},  {113, 185}, {114, 110}, {115, 102}, {116, 104},
        {117, 111}, {118, 62},  {119, 107}, {120, 60},  {121, 109}, {122, 59},  {123, 105},
        {124, 106}, {125, 108}, {126, 103},
    };
    return kPlaces;
}

bool IsPadKey(int virtualKey) {
    switch (virtualKey) {
    case 65:
    case 67:
    case 69:
    case 75:
    case 78:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
    case 91:
    case 92:
        return true;
    default:
        return false;
    }
}

// The layout group the keyboard is in now.
int CurrentGroup(GdkDisplay* display) {
    // The Xkb query needs an X display; on other backends, or when the query fails, the first
    // group is used.
    if (!GDK_IS_X11_DISPLAY(display))
        return 0;
    XkbStateRec state{};
    if (XkbGetState(GDK_DISPLAY_XDISPLAY(display), XkbUseCoreKbd, &state) != Success)
        return 0;
    return state.group;
}

} // namespace

int ZepVirtualKeyToXKeycode(int virtualKey) {
    auto it = Places().find(virtualKey);
    // 0 can mean "no such key" because the offset of 8 keeps real results above it.
    return it == Places().end() ? 0 : it->second + 8;
}

// Searches the table by value. The failure result is -1, since 0 is a valid virtual key: X key
// code 38 gives 0.
int ZepXKeycodeToVirtualKey(int keycode) {
    for (const auto& [virtualKey, evdev] : Places())
        if (evdev + 8 == keycode)
            return virtualKey;
    return -1;
}

bool ZepIsFunctionVirtualKey(int virtualKey) {
    switch (virtualKey) {
    case 64:
    case 71:
    case 79:
    case 80:
    case 90:
    case 96:
    case 97:
    case 98:
    case 99:
    case 100:
    case 101:
    case 103:
    case 105:
    case 106:
    case 107:
    case 109:
    case 111:
    case 113:
    case 114:
    case 115:
    case 116:
    case 117:
    case 118:
    case 119:
    case 120:
    case 121:
    case 122:
    case 123:
    case 124:
    case 125:
    case 126:
        return true;
    default:
        return false;
    }
}

// False only when there is no display, and text is then left untouched. True with empty text means
// the key has no printable character or no place in the table.
bool ZepKeyboardLayoutCharacter(int virtualKey, ZFString& text) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return false;
    text = ZFString();
    int keycode = ZepVirtualKeyToXKeycode(virtualKey);
    if (!keycode)
        return true;
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    guint keyval = 0;
    // A keypad key is named by what it types with Num Lock on.
    auto state = GdkModifierType(IsPadKey(virtualKey) ? GDK_MOD2_MASK : 0);
    // Shift is never in the state, so the key's unshifted character is looked up. Keypad key 83
    // gives "1" with the Num Lock bit, where it would otherwise be End.
    if (!gdk_keymap_translate_keyboard_state(keymap, guint(keycode), state, CurrentGroup(display),
                                             &keyval, nullptr, nullptr, nullptr))
        return true;
    gunichar c = gdk_keyval_to_unicode(keyval);
    if (!c || g_unichar_iscntrl(c))
        return true;
    char utf8[8] = {};
    // The call writes no terminator; the zeroed buffer, longer than any UTF-8 character, supplies
    // it.
    g_unichar_to_utf8(g_unichar_toupper(c), utf8);
    text = ZFString(utf8);
    return true;
}
