/*
 * Turns GDK events into ZFEvent records and answers questions about the pointer, the modifiers and
 * the click count. ZepFillEventFromGdk works out the points first, then fills the record by event
 * type, with keys going through the kKeyMap table and button presses through a click counter. That
 * counter is one process-wide state, so a release reports the count its last press left. The other
 * queries read GDK's current event or live device state.
 */
#include "ZepEventGdk.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ZFEvent.h"

namespace {

struct KeyMap {
    unsigned keyval;
    uint16_t code;
    uint16_t character; // the character of a key without text; 0: the typed one
};

// GDK key values to the key codes scripts see. Keys that produce text are
// mapped by their unshifted key value (the caller translates the hardware
// key at level 0); the shifted symbols of a US layout are listed too.
const KeyMap kKeyMap[] = {
    {GDK_KEY_Up, 0x7E, 0xF700},
    {GDK_KEY_Down, 0x7D, 0xF701},
    {GDK_KEY_Left, 0x7B, 0xF702},
    {GDK_KEY_Right, 0x7C, 0xF703},
    {GDK_KEY_KP_Up, 0x7E, 0xF700},
    {GDK_KEY_KP_Down, 0x7D, 0xF701},
    {GDK_KEY_KP_Left, 0x7B, 0xF702},
    {GDK_KEY_KP_Right, 0x7C, 0xF703},
    {GDK_KEY_F1, 0x7A, 0xF704},
    {GDK_KEY_F2, 0x78, 0xF705},
    {GDK_KEY_F3, 0x63, 0xF706},
    {GDK_KEY_F4, 0x76, 0xF707},
    {GDK_KEY_F5, 0x60, 0xF708},
    {GDK_KEY_F6, 0x61, 0xF709},
    {GDK_KEY_F7, 0x62, 0xF70A},
    {GDK_KEY_F8, 0x64, 0xF70B},
    {GDK_KEY_F9, 0x65, 0xF70C},
    {GDK_KEY_F10, 0x6D, 0xF70D},
    {GDK_KEY_F11, 0x67, 0xF70E},
    {GDK_KEY_F12, 0x6F, 0xF70F},
    {GDK_KEY_F13, 0x69, 0xF710},
    {GDK_KEY_F14, 0x6B, 0xF711},
    {GDK_KEY_F15, 0x71, 0xF712},
    {GDK_KEY_F16, 0x6A, 0xF713},
    {GDK_KEY_Insert, 0xF727, 0xF727},
    {GDK_KEY_KP_Insert, 0xF727, 0xF727},
    {GDK_KEY_Delete, 0x75, 0xF728},
    {GDK_KEY_KP_Delete, 0x75, 0xF728},
    {GDK_KEY_Home, 0x73, 0xF729},
    {GDK_KEY_KP_Home, 0x73, 0xF729},
    {GDK_KEY_End, 0x77, 0xF72B},
    {GDK_KEY_KP_End, 0x77, 0xF72B},
    {GDK_KEY_Page_Up, 0x74, 0xF72C},
    {GDK_KEY_KP_Page_Up, 0x74, 0xF72C},
    {GDK_KEY_Page_Down, 0x79, 0xF72D},
    {GDK_KEY_KP_Page_Down, 0x79, 0xF72D},
    {GDK_KEY_Help, 0x72, 0xF746},
    {GDK_KEY_Clear, 0x47, 0xF739},
    {GDK_KEY_Print, 0xF72E, 0xF72E},
    {GDK_KEY_Scroll_Lock, 0xF72F, 0xF72F},
    {GDK_KEY_Pause, 0xF730, 0xF730},
    {GDK_KEY_Return, 0x24, 0x0D},
    {GDK_KEY_KP_Enter, 0x4C, 0x03},
    {GDK_KEY_BackSpace, 0x33, 0x7F},
    {GDK_KEY_space, 0x31, 0},
    {GDK_KEY_Tab, 0x30, 0x09},
    {GDK_KEY_ISO_Left_Tab, 0x30, 0x09},
    {GDK_KEY_Escape, 0x35, 0x1B},
    {GDK_KEY_0, 0x1D, 0},
    {GDK_KEY_parenright, 0x1D, 0},
    {GDK_KEY_1, 0x12, 0},
    {GDK_KEY_exclam, 0x12, 0},
    {GDK_KEY_2, 0x13, 0},
    {GDK_KEY_at, 0x13, 0},
    {GDK_KEY_3, 0x14, 0},
    {GDK_KEY_numbersign, 0x14, 0},
    {GDK_KEY_4, 0x15, 0},
    {GDK_KEY_dollar, 0x15, 0},
    {GDK_KEY_5, 0x17, 0},
    {GDK_KEY_percent, 0x17, 0},
    {GDK_KEY_6, 0x16, 0},
    {GDK_KEY_asciicircum, 0x16, 0},
    {GDK_KEY_7, 0x1A, 0},
    {GDK_KEY_ampersand, 0x1A, 0},
    {GDK_KEY_8, 0x1C, 0},
    {GDK_KEY_asterisk, 0x1C, 0},
    {GDK_KEY_9, 0x19, 0},
    {GDK_KEY_parenleft, 0x19, 0},
    {GDK_KEY_a, 0x00, 0},
    {GDK_KEY_b, 0x0B, 0},
    {GDK_KEY_c, 0x08, 0},
    {GDK_KEY_d, 0x02, 0},
    {GDK_KEY_e, 0x0E, 0},
    {GDK_KEY_f, 0x03, 0},
    {GDK_KEY_g, 0x05, 0},
    {GDK_KEY_h, 0x04, 0},
    {GDK_KEY_i, 0x22, 0},
    {GDK_KEY_j, 0x26, 0},
    {GDK_KEY_k, 0x28, 0},
    {GDK_KEY_l, 0x25, 0},
    {GDK_KEY_m, 0x2E, 0},
    {GDK_KEY_n, 0x2D, 0},
    {GDK_KEY_o, 0x1F, 0},
    {GDK_KEY_p, 0x23, 0},
    {GDK_KEY_q, 0x0C, 0},
    {GDK_KEY_r, 0x0F, 0},
    {GDK_KEY_s, 0x01, 0},
    {GDK_KEY_t, 0x11, 0},
    {GDK_KEY_u, 0x20, 0},
    {GDK_KEY_v, 0x09, 0},
    {GDK_KEY_w, 0x0D, 0},
    {GDK_KEY_x, 0x07, 0},
    {GDK_KEY_y, 0x10, 0},
    {GDK_KEY_z, 0x06, 0},
    {GDK_KEY_grave, 0x32, 0},
    {GDK_KEY_asciitilde, 0x32, 0},
    {GDK_KEY_comma, 0x2B, 0},
    {GDK_KEY_less, 0x2B, 0},
    {GDK_KEY_period, 0x2F, 0},
    {GDK_KEY_greater, 0x2F, 0},
    {GDK_KEY_minus, 0x1B, 0},
    {GDK_KEY_underscore, 0x1B, 0},
    {GDK_KEY_equal, 0x18, 0},
    {GDK_KEY_plus, 0x18, 0},
    {GDK_KEY_slash, 0x2C, 0},
    {GDK_KEY_question, 0x2C, 0},
    {GDK_KEY_semicolon, 0x29, 0},
    {GDK_KEY_colon, 0x29, 0},
    {GDK_KEY_bracketleft, 0x21, 0},
    {GDK_KEY_braceleft, 0x21, 0},
    {GDK_KEY_backslash, 0x2A, 0},
    {GDK_KEY_bar, 0x2A, 0},
    {GDK_KEY_bracketright, 0x1E, 0},
    {GDK_KEY_braceright, 0x1E, 0},
    {GDK_KEY_apostrophe, 0x27, 0},
    {GDK_KEY_quotedbl, 0x27, 0},
    // The numeric pad.
    {GDK_KEY_KP_0, 0x52, 0},
    {GDK_KEY_KP_1, 0x53, 0},
    {GDK_KEY_KP_2, 0x54, 0},
    {GDK_KEY_KP_3, 0x55, 0},
    {GDK_KEY_KP_4, 0x56, 0},
    {GDK_KEY_KP_5, 0x57, 0},
    {GDK_KEY_KP_6, 0x58, 0},
    {GDK_KEY_KP_7, 0x59, 0},
    {GDK_KEY_KP_8, 0x5B, 0},
    {GDK_KEY_KP_9, 0x5C, 0},
    {GDK_KEY_KP_Decimal, 0x41, 0},
    {GDK_KEY_KP_Multiply, 0x43, 0},
    {GDK_KEY_KP_Add, 0x45, 0},
    {GDK_KEY_KP_Divide, 0x4B, 0},
    {GDK_KEY_KP_Subtract, 0x4E, 0},
    {GDK_KEY_KP_Equal, 0x51, 0},
    // Modifier keys on their own.
    {GDK_KEY_Shift_L, 0x38, 0},
    {GDK_KEY_Shift_R, 0x3C, 0},
    {GDK_KEY_Control_L, 0x3B, 0},
    {GDK_KEY_Control_R, 0x3E, 0},
    {GDK_KEY_Caps_Lock, 0x39, 0},
    {GDK_KEY_Alt_L, 0x3A, 0},
    {GDK_KEY_Alt_R, 0x3D, 0},
    {GDK_KEY_Super_L, 0x37, 0},
    {GDK_KEY_Super_R, 0x36, 0},
};

// Capitals are folded to the lower-case rows, so GDK_KEY_A (0x41) is searched as 0x61. Other
// symbols must be listed themselves; null means the table has no row for the key.
const KeyMap* FindKey(unsigned keyval) {
    unsigned lower = keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z ? keyval + 0x20 : keyval;
    for (const KeyMap& k : kKeyMap) {
        if (k.keyval == lower)
            return &k;
    }
    return nullptr;
}

bool IsKeypad(unsigned keyval) {
    return keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9;
}

GdkDevice* Pointer() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Click counting: presses close together in time and place count up.
struct ClickState {
    guint32 time = 0;
    double x = 0, y = 0;
    guint button = 0;
    unsigned count = 0;
};

ClickState& Clicks() {
    static ClickState state;
    return state;
}

// A press continues the run when it has the same button and is close to the press just before it,
// not to the first one. With 400 ms allowed, presses in one spot at 1000, 1300 and 1800 ms count
// 1, 2 and 1, as the last gap is 500 ms.
unsigned CountPress(const GdkEventButton* b) {
    ClickState& c = Clicks();
    // The same press asked about again (the record built twice, or its click
    // count read while it is the event being handled) is counted once.
    if (c.count > 0 && b->time == c.time && b->button == c.button && b->x_root == c.x &&
        b->y_root == c.y)
        return c.count;
    int interval = 400, distance = 5;
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-double-click-time", &interval, "gtk-double-click-distance",
                     &distance, nullptr);
    // The times are unsigned 32-bit, so the difference stays right when the clock wraps: from
    // 0xFFFFFFF0 to 0x10 it is 32 ms. A time slightly before the last one gives a huge difference
    // and starts a new run.
    bool again = c.count > 0 && b->button == c.button &&
                 b->time - c.time <= static_cast<guint32>(interval) &&
                 std::fabs(b->x_root - c.x) <= distance && std::fabs(b->y_root - c.y) <= distance;
    c.count = again ? c.count + 1 : 1;
    c.time = b->time;
    c.x = b->x_root;
    c.y = b->y_root;
    c.button = b->button;
    return c.count;
}

} // namespace

// Unlisted keys give 0xFFFF; 0 can't serve as the mark because it is the code of the A key.
uint16_t ZepKeyCodeForKeyval(unsigned keyval) {
    const KeyMap* k = FindKey(keyval);
    return k ? k->code : 0xFFFF;
}

// 0 has two meanings: an unlisted key, or a listed one with no fixed character.
// ZepFillEventFromGdk handles both by asking GDK for the Unicode value.
uint16_t ZepKeyCharForKeyval(unsigned keyval) {
    const KeyMap* k = FindKey(keyval);
    return k ? k->character : 0;
}

// Mod4 is tested beside Super because a raw state may carry the real modifier without the virtual
// one. Num Lock has no part here; ZepCurrentKeyModifiers adds it.
unsigned long ZepModifiersFromState(unsigned state) {
    unsigned long bits = 0;
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK))
        bits |= ZFEvent::kCommandKey;
    if (state & GDK_MOD1_MASK)
        bits |= ZFEvent::kOptionKey;
    if (state & GDK_CONTROL_MASK)
        bits |= ZFEvent::kControlKey;
    if (state & GDK_SHIFT_MASK)
        bits |= ZFEvent::kShiftKey;
    if (state & GDK_LOCK_MASK)
        bits |= ZFEvent::kCapsLock;
    return bits;
}

bool ZepGetPointerPosition(ZFPoint& global) {
    global = ZFPoint();
    GdkDevice* pointer = Pointer();
    if (!pointer)
        return false;
    double x = 0, y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    global = ZFPoint(static_cast<float>(x), static_cast<float>(y));
    return true;
}

// Screen and window coordinates both run top-down under GDK: the window point
// is the global point less the window's origin on the screen.
ZFPoint ZepWindowPointOfCurrentEvent(const ZFPoint& global) {
    GdkEvent* current = gtk_get_current_event();
    if (!current)
        return ZFPoint();
    ZFPoint p;
    if (GdkWindow* window = gdk_event_get_window(current)) {
        // The event may belong to a child window, whose origin can differ; window points are
        // measured from the toplevel.
        GdkWindow* top = gdk_window_get_toplevel(window);
        int ox = 0, oy = 0;
        gdk_window_get_origin(top, &ox, &oy);
        p = ZFPoint(global.x - ox, global.y - oy);
    }
    gdk_event_free(current);
    return p;
}

// A release doesn't count; it repeats the number of the last press, so the second release of a
// double click also gives 2. If no press was counted before, it gives 1. Other event types, GDK's
// own double and triple presses among them, give 0.
unsigned ZepClickCountOf(const GdkEvent* event) {
    if (!event)
        return 0;
    if (event->type == GDK_BUTTON_PRESS)
        return CountPress(&event->button);
    if (event->type == GDK_BUTTON_RELEASE)
        return Clicks().count ? Clicks().count : 1;
    return 0;
}

unsigned ZepCurrentClickCount() {
    GdkEvent* current = gtk_get_current_event();
    if (!current)
        return 0;
    unsigned count = ZepClickCountOf(current);
    gdk_event_free(current);
    return count;
}

// Reads the keyboard as it is now, not the state stored in an event. kNumericPad here means that
// Num Lock is on, while ZepFillEventFromGdk sets the same bit for keypad and arrow keys.
unsigned long ZepCurrentKeyModifiers() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    unsigned long bits = ZepModifiersFromState(gdk_keymap_get_modifier_state(keymap));
    if (gdk_keymap_get_num_lock_state(keymap))
        bits |= ZFEvent::kNumericPad;
    return bits;
}

ZFEvent ZepEventFromGdk(const GdkEvent* native) {
    ZFEvent event;
    if (native)
        ZepFillEventFromGdk(event, native);
    return event;
}

// The event must not be null. Button, key and scroll events replace the whole record; motion sets
// points, modifiers and usually the kind, and other types just the modifiers, so the remaining
// fields of e keep what the caller had in them.
void ZepFillEventFromGdk(ZFEvent& e, const GdkEvent* native) {
    GdkEvent* ev = const_cast<GdkEvent*>(native);
    GdkModifierType state = static_cast<GdkModifierType>(0);
    gdk_event_get_state(ev, &state);

    // Points of pointer events, truncated to whole numbers.
    double rx = 0, ry = 0;
    ZFPoint global, window;
    if (GdkWindow* w = gdk_event_get_window(ev)) {
        if (gdk_event_get_root_coords(ev, &rx, &ry)) {
            int ox = 0, oy = 0;
            gdk_window_get_origin(gdk_window_get_toplevel(w), &ox, &oy);
            global = ZFPoint(std::trunc(rx), std::trunc(ry));
            // Each point is truncated on its own, towards zero, so their difference need not equal
            // the origin. With rx 99.5 and an origin of 100, global is 99 but the window point is
            // 0, not -1.
            window = ZFPoint(std::trunc(rx - ox), std::trunc(ry - oy));
        }
    }

    switch (ev->type) {
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
        e = ZFEvent(ev->type == GDK_BUTTON_PRESS ? ZFEvent::kMouseDown : ZFEvent::kMouseUp, global,
                    window);
        e.fClickCount = ZepClickCountOf(ev);
        break;
    case GDK_MOTION_NOTIFY:
        e.fGlobalPt = global;
        e.fWindowPt = window;
        // The left or right button makes a drag, even with others held too. With the middle button
        // or buttons 4 and 5 alone, neither branch runs and fKind keeps its value.
        if (state & (GDK_BUTTON1_MASK | GDK_BUTTON3_MASK))
            e.fKind = ZFEvent::kMouseDragged;
        else if (!(state & (GDK_BUTTON2_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK)))
            e.fKind = ZFEvent::kMouseMoved;
        break;
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: {
        const GdkEventKey& k = ev->key;
        // The key's own symbol at level 0, so that shifted keys keep their code.
        guint base = k.keyval;
        if (GdkDisplay* display = k.window ? gdk_window_get_display(k.window) : nullptr) {
            guint translated = 0;
            // Modifiers are passed as 0 but the event's group is kept, so the symbol still follows
            // the active layout. On a US layout Shift+1 arrives as exclam and is translated back
            // to 1, giving code 0x12.
            if (gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(display),
                                                    k.hardware_keycode,
                                                    static_cast<GdkModifierType>(0), k.group,
                                                    &translated, nullptr, nullptr, nullptr))
                base = translated;
        }
        uint16_t code = ZepKeyCodeForKeyval(base);
        if (code == 0xFFFF)
            code = ZepKeyCodeForKeyval(k.keyval);
        // The character comes from the typed symbol, not from base: Shift+A has the code of A,
        // 0x00, but the character 0x41.
        uint16_t ch = ZepKeyCharForKeyval(k.keyval);
        if (!ch) {
            gunichar u = gdk_keyval_to_unicode(k.keyval);
            ch = static_cast<uint16_t>(u > 0xFFFF ? 0xD800 + ((u - 0x10000) >> 10) : u);
        }
        unsigned long bits = ZepModifiersFromState(state);
        // Arrow keys, 0xF700 to 0xF703, get the keypad bit wherever they sit on the keyboard, and
        // the function bit as well. Of these two, Home (0xF729) off the keypad gets just the
        // function bit.
        if (IsKeypad(k.keyval) || (ch >= 0xF700 && ch <= 0xF703))
            bits |= ZFEvent::kNumericPad;
        if (ch >= 0xF700 && ch <= 0xF8FF)
            bits |= ZFEvent::kFunctionKey;
        e = ZFEvent(ev->type == GDK_KEY_PRESS ? ZFEvent::kKeyDown : ZFEvent::kKeyUp, ch, code,
                    static_cast<unsigned>(bits), 0);
        // Stores the bits at full width and then returns, because the assignment after the switch
        // would drop the keypad and function bits.
        e.fModifiers = bits;
        return;
    }
    case GDK_SCROLL: {
        e = ZFEvent(ZFEvent::kScrollWheel, global, window);
        const GdkEventScroll& s = ev->scroll;
        // Horizontal scrolling matches no branch and keeps 0. GDK's smooth delta_y grows
        // downwards, hence the sign change: -2.7 becomes 2.7 and is stored as 2.
        double delta = 0;
        if (s.direction == GDK_SCROLL_UP)
            delta = 1;
        else if (s.direction == GDK_SCROLL_DOWN)
            delta = -1;
        else if (s.direction == GDK_SCROLL_SMOOTH)
            delta = -s.delta_y; // positive upwards, in lines
        // A delta beyond what the record holds (a runaway device) is clamped.
        if (std::isnan(delta))
            delta = 0;
        // NaN is replaced before this line because clamp would pass it through, and converting NaN
        // to an integer is undefined behaviour.
        e.fScrollDelta = static_cast<int16_t>(std::clamp(delta, -32768.0, 32767.0));
        break;
    }
    default:
        // Double and triple presses are counted on the plain presses.
        break;
    }
    // Comes last since the cases above may have replaced e, modifiers included.
    e.fModifiers = ZepModifiersFromState(state);
}
