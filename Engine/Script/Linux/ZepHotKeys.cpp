/*
 * Turns textual key combinations into X11 key grabs on the root window and reports their presses
 * and releases to a single handler. Registration parses the modifier text into a mask and the key
 * text into a key symbol, which becomes a keycode; Filter then matches incoming key events against
 * sGrabs by keycode and mask. The grab table, the id counter and the handler are shared without a
 * lock, so registration and the GDK main loop have to run on one thread. The two conversions at
 * the end stand apart: they touch no X state and lead from key names to character codes to virtual
 * key codes.
 */
#include "ZepHotKeys.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace {

// One text's share in a grabbed combination. Entries with equal keycode and mask carry the same
// id, but each counts its own uses.
struct Grab {
    uint32_t id = 0;
    int uses = 0;
    int keycode = 0;
    unsigned int mask = 0;
};

// Texts are compared exactly, so "Command+k" and "command+k" are two entries even though they lead
// to one X grab.
std::map<std::string, Grab> sGrabs; // by "modifiers+key"
// Incremented before use, so the first id is 1 and 0 stays free to mean no previous registration.
uint32_t sNextID = 0;
ZepHotKeyHandler sHandler = nullptr;
bool sFilterInstalled = false;

// Lock states that must not hide a combination.
const unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Null before GDK has opened a display and under another backend such as Wayland. The backend test
// has to come first, as GDK_DISPLAY_XDISPLAY is valid only for an X11 display.
Display* XDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

unsigned int XMask(uint32_t modifiers) {
    unsigned int mask = 0;
    if (modifiers & kZepHotKeyShift)
        mask |= ShiftMask;
    if (modifiers & kZepHotKeyControl)
        mask |= ControlMask;
    if (modifiers & kZepHotKeyOption)
        mask |= Mod1Mask;
    if (modifiers & kZepHotKeyCommand)
        mask |= Mod4Mask; // the Super key stands in for the command key
    return mask;
}

GdkFilterReturn Filter(GdkXEvent* native, GdkEvent*, gpointer) {
    XEvent* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease)
        return GDK_FILTER_CONTINUE;
    // Keeps just the four modifiers a registration can ask for. With Num Lock on, Control arrives
    // as ControlMask | Mod2Mask and must be reduced to ControlMask to equal the stored mask.
    unsigned int state = event->xkey.state & ~(LockMask | Mod2Mask) &
                         (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const auto& [text, grab] : sGrabs) {
        if (grab.keycode == int(event->xkey.keycode) && grab.mask == state) {
            // The loop is left right after this call, so the handler may register or unregister
            // hot keys although that changes sGrabs. The first match is enough because aliases
            // share the id.
            if (sHandler)
                sHandler(grab.id, event->type == KeyPress ? kZepHotKeyPressed : kZepHotKeyReleased);
            // The event is swallowed even without a handler, so a grabbed key does not go on to
            // the widgets.
            return GDK_FILTER_REMOVE;
        }
    }
    return GDK_FILTER_CONTINUE;
}

// The X key symbol of a virtual key code of the original keyboard layout.
unsigned long VirtualKeySymbol(int code) {
    static const std::map<int, unsigned long> kTable = {
        {0, XK_a},        {1, XK_s},          {2, XK_d},
        {3, XK_f},        {4, XK_h},          {5, XK_g},
        {6, XK_z},        {7, XK_x},          {8, XK_c},
        {9, XK_v},        {11, XK_b},         {12, XK_q},
        {13, XK_w},       {14, XK_e},         {15, XK_r},
        {16, XK_y},       {17, XK_t},         {18, XK_1},
        {19, XK_2},       {20, XK_3},         {21, XK_4},
        {22, XK_6},       {23, XK_5},         {24, XK_equal},
        {25, XK_9},       {26, XK_7},         {27, XK_minus},
        {28, XK_8},       {29, XK_0},         {30, XK_bracketright},
        {31, XK_o},       {32, XK_u},         {33, XK_bracketleft},
        {34, XK_i},       {35, XK_p},         {36, XK_Return},
        {37, XK_l},       {38, XK_j},         {39, XK_apostrophe},
        {40, XK_k},       {41, XK_semicolon}, {42, XK_backslash},
        {43, XK_comma},   {44, XK_slash},     {45, XK_n},
        {46, XK_m},       {47, XK_period},    {48, XK_Tab},
        {49, XK_space},   {50, XK_grave},     {51, XK_BackSpace},
        {53, XK_Escape},  {76, XK_KP_Enter},  {96, XK_F5},
        {97, XK_F6},      {98, XK_F7},        {99, XK_F3},
        {100, XK_F8},     {101, XK_F9},       {103, XK_F11},
        {105, XK_F13},    {106, XK_F16},      {107, XK_F14},
        {109, XK_F10},    {111, XK_F12},      {113, XK_F15},
        {114, XK_Help},   {115, XK_Home},     {116, XK_Prior},
        {117, XK_Delete}, {118, XK_F4},       {119, XK_End},
        {120, XK_F2},     {121, XK_Next},     {122, XK_F1},
        {123, XK_Left},   {124, XK_Right},    {125, XK_Down},
        {126, XK_Up},     {64, XK_F17},       {79, XK_F18},
        {80, XK_F19},     {90, XK_F20},
    };
    auto it = kTable.find(code);
    // 0 stands for no symbol, while the code 0 itself is a key and gives XK_a.
    return it == kTable.end() ? 0 : it->second;
}

// Names are compared without case. "Delete" is the backspace key here and "ForwardDelete" is
// XK_Delete; "Enter" is the keypad key and "Return" the main one.
unsigned long NamedKeySymbol(const char* name) {
    static const std::pair<const char*, unsigned long> kNames[] = {
        {"UpArrow", XK_Up},
        {"DownArrow", XK_Down},
        {"LeftArrow", XK_Left},
        {"RightArrow", XK_Right},
        {"Insert", XK_Insert},
        {"ForwardDelete", XK_Delete},
        {"Home", XK_Home},
        {"Begin", XK_Begin},
        {"End", XK_End},
        {"PageUp", XK_Prior},
        {"PageDown", XK_Next},
        {"PrintScreen", XK_Print},
        {"ScrollLock", XK_Scroll_Lock},
        {"Pause", XK_Pause},
        {"SysReq", XK_Sys_Req},
        {"Break", XK_Break},
        {"Reset", 0},
        {"Stop", XK_Cancel},
        {"Menu", XK_Menu},
        {"User", 0},
        {"System", 0},
        {"Print", XK_Print},
        {"Clear", XK_Clear},
        {"ClearDisplay", XK_Clear},
        {"InsertLine", 0},
        {"DeleteLine", 0},
        {"InsertChar", 0},
        {"DeleteChar", 0},
        {"Prev", XK_Prior},
        {"Next", XK_Next},
        {"Select", XK_Select},
        {"Execute", XK_Execute},
        {"Undo", XK_Undo},
        {"Redo", XK_Redo},
        {"Find", XK_Find},
        {"Help", XK_Help},
        {"ModeSwitch", XK_Mode_switch},
        {"Escape", XK_Escape},
        {"Enter", XK_KP_Enter},
        {"Return", XK_Return},
        {"Tab", XK_Tab},
        {"Delete", XK_BackSpace},
        {"Space", XK_space},
    };
    for (const auto& [n, sym] : kNames)
        if (!strcasecmp(n, name))
            return sym;
    // X numbers the function-key symbols consecutively up to F35, so "F8" becomes XK_F1 + 7, which
    // is XK_F8.
    if ((name[0] == 'F' || name[0] == 'f') && std::isdigit(static_cast<unsigned char>(name[1]))) {
        int n = std::atoi(name + 1);
        if (n >= 1 && n <= 35)
            return XK_F1 + (n - 1);
    }
    return 0;
}

} // namespace

void ZepSetHotKeyHandler(ZepHotKeyHandler handler) {
    sHandler = handler;
}

bool ZepHotKeysAvailable() {
    return XDisplay() != nullptr;
}

// Searches for substrings, so separators and order do not matter: "Ctrl+Alt" gives 2 | 4 = 6 and a
// count of 2. Two spellings of one modifier in the same text count once.
uint32_t ZepParseHotKeyModifiers(const ZFString& text, int& count) {
    std::string lower = text.c_str();
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    uint32_t mask = 0;
    count = 0;
    auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
    if (has("control") || has("ctrl"))
        mask |= kZepHotKeyControl, ++count;
    if (has("option") || has("alt"))
        mask |= kZepHotKeyOption, ++count;
    if (has("command"))
        mask |= kZepHotKeyCommand, ++count;
    if (has("shift"))
        mask |= kZepHotKeyShift, ++count;
    // Clears the mask but not the count: "special shift" returns 0 with a count of 1.
    if (has("special"))
        mask = 0;
    return mask;
}

unsigned long ZepHotKeySymbol(const ZFString& key) {
    std::string text = key.c_str();
    // A single digit is the digit key itself, while "12" is a virtual key code and gives XK_q.
    // Codes below 10 need a leading zero: "00" gives XK_a.
    if (text.size() >= 2 && std::isdigit(static_cast<unsigned char>(text[0])))
        return VirtualKeySymbol(std::atoi(text.c_str()));
    // Drops a modifier prefix, so "Ctrl+F8" becomes "F8". A separator at the very end cuts
    // nothing, which lets "+" alone remain the plus key.
    size_t cut = text.find_last_of("+-");
    if (cut != std::string::npos && cut + 1 < text.size())
        text = text.substr(cut + 1);
    if (unsigned long sym = NamedKeySymbol(text.c_str()))
        return sym;
    if (text.empty())
        return 0;
    // A single character (its first code point); letters as lower case, as
    // the keyboard's keys carry them.
    unsigned long c = ZFString(text.c_str())[0];
    if (c < 0x80)
        c = std::tolower(int(c));
    // X symbols equal the code point in the Latin-1 range and otherwise carry it under the
    // 0x01000000 flag: U+20AC becomes 0x010020AC.
    return c < 0x100 ? c : 0x01000000 | c;
}

int ZepRegisterHotKey(const ZFString& modifiers, const ZFString& key, uint32_t previous,
                      uint32_t& out) {
    // Giving back the old count first keeps a repeated registration from raising uses. If that was
    // the last use, the grab is released and made anew under another id, so the caller must take
    // the new value of out.
    if (previous != 0)
        ZepUnregisterHotKey(modifiers, key);
    std::string text = std::string(modifiers.c_str()) + "+" + key.c_str();
    auto found = sGrabs.find(text);
    if (found != sGrabs.end()) {
        ++found->second.uses;
        out = found->second.id;
        return 0;
    }
    Display* display = XDisplay();
    if (!display)
        return 5;
    int count = 0;
    unsigned int mask = XMask(ZepParseHotKeyModifiers(modifiers, count));
    unsigned long sym = ZepHotKeySymbol(key);
    // Grabs work on physical keys, so the symbol has to exist in the current keyboard map; 0 means
    // that no key carries it.
    int keycode = sym ? XKeysymToKeycode(display, sym) : 0;
    if (!keycode)
        return 5;
    // Another text for a combination already held ("Command" and "command"):
    // it shares that grab, which stays until the last of them is released.
    for (const auto& [other, held] : sGrabs) {
        if (held.keycode == keycode && held.mask == mask) {
            Grab alias = held;
            // The alias keeps the shared id but starts its own count, since ZepUnregisterHotKey
            // counts down per text.
            alias.uses = 1;
            sGrabs[text] = alias;
            out = alias.id;
            return 0;
        }
    }
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    Window root = DefaultRootWindow(display);
    // Without the trap, a refused grab would reach GDK's X error handler, which ends the program.
    gdk_x11_display_error_trap_push(gdkDisplay);
    // X compares a grab's modifiers exactly, so each lock state needs its own request. The async
    // modes keep keyboard and pointer events flowing while a grab is active.
    for (unsigned int lock : kLockVariants)
        XGrabKey(display, keycode, mask | lock, root, False, GrabModeAsync, GrabModeAsync);
    // Grab errors arrive asynchronously; this round trip brings in those of all four requests
    // before the trap is read.
    XSync(display, False);
    // Some of the four requests may have succeeded. All are undone, so that the combination is not
    // left working under some lock states only, and out is not written.
    if (gdk_x11_display_error_trap_pop(gdkDisplay)) {
        // Another client holds the combination.
        for (unsigned int lock : kLockVariants)
            XUngrabKey(display, keycode, mask | lock, root);
        XFlush(display);
        return 5;
    }
    // With a null window the filter sees the X events of all windows. It is added once and stays,
    // passing everything on while sGrabs is empty.
    if (!sFilterInstalled) {
        gdk_window_add_filter(nullptr, Filter, nullptr);
        sFilterInstalled = true;
    }
    Grab grab;
    grab.id = ++sNextID;
    grab.uses = 1;
    grab.keycode = keycode;
    grab.mask = mask;
    sGrabs[text] = grab;
    out = grab.id;
    return 0;
}

// An unknown text is ignored. Both parts must be spelled as at registration, because the lookup is
// exact.
void ZepUnregisterHotKey(const ZFString& modifiers, const ZFString& key) {
    std::string text = std::string(modifiers.c_str()) + "+" + key.c_str();
    auto found = sGrabs.find(text);
    if (found == sGrabs.end() || --found->second.uses > 0)
        return;
    // Copied because erase destroys the entry, while its keycode and mask are still needed to look
    // for aliases and to ungrab.
    Grab grab = found->second;
    sGrabs.erase(found);
    for (const auto& [other, held] : sGrabs)
        if (held.keycode == grab.keycode && held.mask == grab.mask)
            return; // still held under another text
    if (Display* display = XDisplay()) {
        Window root = DefaultRootWindow(display);
        GdkDisplay* gdkDisplay = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdkDisplay);
        // These must be the same four masks as at registration, or one lock variant would stay
        // grabbed.
        for (unsigned int lock : kLockVariants)
            XUngrabKey(display, grab.keycode, grab.mask | lock, root);
        XSync(display, False);
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    }
}

// The result is suitable input for ZepCharCodeToVirtualKey: "Ctrl+F1" gives 0xF704 here and
// virtual key 122 there.
uint16_t ZepKeyNameToCharCode(const ZFString& text) {
    std::string whole = text.c_str();
    std::string part;
    size_t plus = whole.rfind('+');
    size_t minus = whole.rfind('-');
    // A plus wins over a minus wherever the two stand, so "Ctrl+-" yields "-", code 45.
    if (plus != std::string::npos)
        part = whole.substr(plus + 1);
    else if (minus != std::string::npos)
        part = whole.substr(minus + 1);
    // Lets a lone "+" or "-" stand for itself.
    if (part.empty())
        part = whole;
    // The function-key names in the order of their codes from 0xF700.
    static const char* const kFunctionNames[] = {
        "UpArrow",
        "DownArrow",
        "LeftArrow",
        "RightArrow",
        "F1",
        "F2",
        "F3",
        "F4",
        "F5",
        "F6",
        "F7",
        "F8",
        "F9",
        "F10",
        "F11",
        "F12",
        "F13",
        "F14",
        "F15",
        "F16",
        "F17",
        "F18",
        "F19",
        "F20",
        "F21",
        "F22",
        "F23",
        "F24",
        "F25",
        "F26",
        "F27",
        "F28",
        "F29",
        "F30",
        "F31",
        "F32",
        "F33",
        "F34",
        "F35",
        "Insert",
        "ForwardDelete",
        "Home",
        "Begin",
        "End",
        "PageUp",
        "PageDown",
        "PrintScreen",
        "ScrollLock",
        "Pause",
        "SysReq",
        "Break",
        "Reset",
        "Stop",
        "Menu",
        "User",
        "System",
        "Print",
        "Clear",
        "ClearDisplay",
        "InsertLine",
        "DeleteLine",
        "InsertChar",
        "DeleteChar",
        "Prev",
        "Next",
        "Select",
        "Execute",
        "Undo",
        "Redo",
        "Find",
        "Help",
        "ModeSwitch",
    };
    // The index makes the code: "F1" at index 4 gives 0xF704 and "Help" at index 70 gives 0xF746.
    // Inserting or moving a name shifts the codes after it, which then no longer fit the kSpecial
    // table.
    for (size_t i = 0; i < sizeof(kFunctionNames) / sizeof(kFunctionNames[0]); ++i)
        if (!strcasecmp(part.c_str(), kFunctionNames[i]))
            return uint16_t(0xF700 + i);
    static const std::pair<const char*, uint16_t> kNamed[] = {
        {"Escape", 27}, {"Enter", 3}, {"Return", 13}, {"Tab", 9}, {"Delete", 127}, {"Space", 32},
    };
    for (const auto& [name, code] : kNamed)
        if (!strcasecmp(part.c_str(), name))
            return code;
    if (part.empty())
        return 0;
    char c = part[0];
    if (c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
    // The byte 0xC3 is -61 as a signed value and comes out as 0xFFC3.
    return uint16_t(int16_t(static_cast<signed char>(c)));
}

int ZepCharCodeToVirtualKey(uint16_t character, bool& special) {
    special = false;
    // Both '\\' and '|' lead to key 42; other shifted symbols, such as '!', are not listed and end
    // at 9999.
    static const std::map<uint16_t, int> kPlain = {
        {'a', 0},   {'s', 1},  {'d', 2},   {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},  {'x', 7},
        {'c', 8},   {'v', 9},  {'b', 11},  {'q', 12}, {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16},
        {'t', 17},  {'o', 31}, {'u', 32},  {'i', 34}, {'p', 35}, {'l', 37}, {'j', 38}, {'k', 40},
        {'n', 45},  {'m', 46}, {'1', 18},  {'2', 19}, {'3', 20}, {'4', 21}, {'6', 22}, {'5', 23},
        {'9', 25},  {'7', 26}, {'8', 28},  {'0', 29}, {'=', 24}, {'-', 27}, {']', 30}, {'[', 33},
        {'\'', 39}, {';', 41}, {'\\', 42}, {'|', 42}, {',', 43}, {'/', 44}, {'.', 47}, {'`', 50},
    };
    static const std::map<uint16_t, int> kSpecial = {
        {3, 52},       {9, 48},       {25, 48},      {27, 53},      {32, 49},      {0xF704, 122},
        {0xF705, 120}, {0xF706, 99},  {0xF707, 118}, {0xF708, 96},  {0xF709, 97},  {0xF70A, 98},
        {0xF70B, 100}, {0xF70C, 101}, {0xF70D, 109}, {0xF70E, 103}, {0xF70F, 111}, {0xF710, 105},
        {0xF711, 107}, {0xF712, 113}, {0xF713, 106}, {0xF728, 117}, {0xF729, 115}, {0xF72B, 119},
        {0xF72C, 116}, {0xF72D, 121}, {0xF746, 114},
    };
    uint16_t lowered =
        character >= 'A' && character <= 'Z' ? uint16_t(character - 'A' + 'a') : character;
    auto plain = kPlain.find(lowered);
    if (plain != kPlain.end())
        return plain->second;
    auto key = kSpecial.find(character);
    if (key != kSpecial.end()) {
        special = true;
        return key->second;
    }
    // 0 could not mark a missing key, because it is the code of 'a'.
    return 9999;
}
