/*
 * Checks the key table, the event records and the translation of GDK events into those records,
 * using events built by hand instead of a window. A GDK key value is mapped to a key code, the
 * code finds a row in the key table, and the row decides how the key is named. Click counting
 * remembers the previous press between calls, so the presses in the last test depend on their
 * order. The drag data is likewise one shared object, and its test leaves it cleared.
 */
#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>

#include <set>
#include <string>

#include "ZFEvent.h"
#include "ZepEventGdk.h"

TEST(KeyTable, RowsAndLookups) {
    size_t count = 0;
    const ZFKeyRow* table = ZFEvent::GetKeyTable(count);
    // The row count and the number of text keys below are fixed, so adding or removing a row means
    // updating them here too.
    ASSERT_EQ(count, 85u);
    size_t text = 0;
    for (size_t i = 0; i < count; i++)
        text += table[i].producesText;
    EXPECT_EQ(text, 47u);

    // The flags p, f and t stand for reportsChar, functionKey and producesText. Codes are unique
    // to a row but the other columns need not be: Enter (0x4C) and Return (0x24) share virtual key
    // 0x0D and the identifier "Enter".
    struct Case {
        uint16_t code;
        const char* name;
        uint16_t virtualKey;
        const char* identifier;
        bool p, f, t;
    } cases[] = {
        {0x7E, "UpArrow", 0x26, "Up", true, false, false},
        {0x60, "F5", 0x74, "F5", true, true, false},
        {0x6A, "F16", 0x7F, "F16", true, true, false},
        {0x75, "ForwardDelete", 0x2E, "U+007F", true, false, false},
        {0xF72F, "ScrollLock", 0x91, "Scroll", false, false, false},
        {0x4C, "Enter", 0x0D, "Enter", false, false, false},
        {0x24, "Return", 0x0D, "Enter", false, false, false},
        {0x00, "A", 0x41, "U+0041", true, false, true},
        {0x1D, "0", 0x30, "U+0030", true, false, true},
        {0x32, "~", 0xC0, "U+0060", true, false, true},
        {0x2A, "\\", 0xDC, "U+005C", true, false, true},
        {0x27, "'", 0xDE, "U+0027", true, false, true},
    };
    for (const Case& c : cases) {
        ZFKeyRow row;
        ASSERT_TRUE(ZFEvent::LookupKey(c.code, row)) << c.name;
        EXPECT_STREQ(row.name, c.name);
        EXPECT_EQ(row.virtualKey, c.virtualKey) << c.name;
        EXPECT_STREQ(row.identifier, c.identifier);
        EXPECT_EQ(row.reportsChar, c.p) << c.name;
        EXPECT_EQ(row.functionKey, c.f) << c.name;
        EXPECT_EQ(row.producesText, c.t) << c.name;
    }
    ZFKeyRow row;
    // The row is filled first so that the reset by a failed lookup can be seen. Code 0 alone does
    // not mean failure, since 0x00 is the code of the A key; the return value or the null name
    // does.
    row.code = 5;
    row.name = "x";
    EXPECT_FALSE(ZFEvent::LookupKey(0x99, row));
    EXPECT_EQ(row.code, 0);
    EXPECT_EQ(row.name, nullptr);
}

TEST(KeyTable, KeyNames) {
    ZFEvent a(ZFEvent::kKeyDown, 'a', 0x00, 0, 0);
    EXPECT_EQ(a.GetKeyName(), "0x61"); // text keys name their character
    // This key produces no text, so its name comes from the row found by its code and not from the
    // character.
    ZFEvent del(ZFEvent::kKeyDown, 0xF728, 0x75, 0, 0);
    EXPECT_EQ(del.GetKeyName(), "ForwardDelete");
    // Cut to 16 bits, 0x10060 is 0x60, the code of F5.
    ZFEvent f5(ZFEvent::kKeyDown, 0xF708, 0x10060, 0, 0); // only 16 bits count
    EXPECT_EQ(f5.GetKeyName(), "F5");
}

TEST(Event, KindNames) {
    // Text input, scroll wheel and timer are real kinds that still read "unknown", the same as
    // numbers outside the range. The name therefore cannot tell a valid kind from an invalid one.
    struct {
        int kind;
        const char* name;
    } cases[] = {{ZFEvent::kUnknown, "unknown"},
                 {ZFEvent::kMouseDown, "mousedown"},
                 {ZFEvent::kMouseDragged, "mousedragged"},
                 {ZFEvent::kMouseUp, "mouseup"},
                 {ZFEvent::kKeyPress, "keypress"},
                 {ZFEvent::kKeyDown, "keydown"},
                 {ZFEvent::kKeyUp, "keyup"},
                 {ZFEvent::kTextInput, "unknown"},
                 {ZFEvent::kMouseEntered, "mouseentered"},
                 {ZFEvent::kMouseMoved, "mousemoved"},
                 {ZFEvent::kMouseExited, "mouseexited"},
                 {ZFEvent::kRunCommandInBgComplete, "runcommandinbgcomplete"},
                 {ZFEvent::kMessage, "message"},
                 {ZFEvent::kScrollWheel, "unknown"},
                 {ZFEvent::kDragEntered, "dragentered"},
                 {ZFEvent::kDragMoved, "dragmoved"},
                 {ZFEvent::kDragExited, "dragexited"},
                 {ZFEvent::kDragDropped, "dragdropped"},
                 {ZFEvent::kTimer, "unknown"},
                 // Past either end of the kinds.
                 {ZFEvent::kTimer + 1, "unknown"},
                 {-4, "unknown"}};
    for (auto c : cases) {
        ZFEvent e(c.kind);
        EXPECT_EQ(e.GetKindName(), c.name) << c.kind;
    }
}

TEST(Event, ConstructionsCopiesAndCounting) {
    ZFEvent e(ZFEvent::kMessage, ZFString("hello"));
    EXPECT_EQ(e.GetData(), "hello");
    // Command is 1 and Shift is 8, which makes 9. HasModifiers wants all the bits asked for: 8 is
    // there, but 10 also needs bit 2, which is not set.
    e.fModifiers = ZFEvent::kCommandKey | ZFEvent::kShiftKey;
    EXPECT_EQ(e.fModifiers, 9u);
    EXPECT_TRUE(e.HasModifiers(8));
    EXPECT_FALSE(e.HasModifiers(10));

    // The first point is another one than the view point; the second is what fViewPt holds.
    ZFEvent p(ZFEvent::kMouseMoved, ZFPoint(100, 200), ZFPoint(10, 20));
    EXPECT_EQ(p.fViewPt, ZFPoint(10, 20));
    EXPECT_EQ(p.fClickCount, 0u);

    auto held = ZRK::SmartPtr<ZFEvent>(new ZFEvent(e));
    EXPECT_EQ(held->GetRetainCount(), 1u);
    EXPECT_EQ(held->GetData(), "hello");
    ZRK::SmartPtr<ZFEvent> second = held;
    EXPECT_EQ(held->GetRetainCount(), 2u);
    ZFEvent copy = *held; // a copy counts for itself
    EXPECT_EQ(copy.GetRetainCount(), 1u);
    // Assignment takes over the fields of the other event but leaves the retain count alone, as
    // that belongs to the object and its holders.
    copy = p;
    EXPECT_EQ(copy.fKind, ZFEvent::kMouseMoved);
    EXPECT_EQ(copy.GetRetainCount(), 1u);
}

TEST(Event, Clock) {
    uint64_t a = ZepGetMilliseconds();
    uint64_t b = ZepGetMilliseconds();
    // Both calls may fall into the same millisecond, so equal values are allowed.
    EXPECT_LE(a, b);
    EXPECT_GT(a, 0u);
}

TEST(Event, DragData) {
    ZFDragData& d = ZFDragData::Get();
    d.kind = ZFDragData::kFileNames;
    d.items.push_back(ZFString("/tmp/a"));
    EXPECT_EQ(&ZFDragData::Get(), &d);
    // The object is shared by the whole process, so clearing it also keeps the file name from
    // reaching later tests.
    d.Clear();
    EXPECT_EQ(ZFDragData::Get().kind, 0);
    EXPECT_TRUE(ZFDragData::Get().items.empty());
}

TEST(GdkKeys, KeyValuesMapToKeyCodes) {
    // Upper and lower case share a code, as a and A both give 0x00. A key without a place in the
    // table gives 0xFFFF, since 0 is taken by A. Character 0 means the key value has no special
    // character of its own, which holds for text keys as well as for Super.
    struct {
        unsigned keyval;
        uint16_t code;
        uint16_t character;
    } cases[] = {
        {GDK_KEY_a, 0x00, 0},
        {GDK_KEY_A, 0x00, 0},
        {GDK_KEY_z, 0x06, 0},
        {GDK_KEY_0, 0x1D, 0},
        {GDK_KEY_exclam, 0x12, 0},
        {GDK_KEY_F5, 0x60, 0xF708},
        {GDK_KEY_F16, 0x6A, 0xF713},
        {GDK_KEY_Delete, 0x75, 0xF728},
        {GDK_KEY_BackSpace, 0x33, 0x7F},
        {GDK_KEY_Insert, 0xF727, 0xF727},
        {GDK_KEY_Print, 0xF72E, 0xF72E},
        {GDK_KEY_Return, 0x24, 0x0D},
        {GDK_KEY_KP_Enter, 0x4C, 0x03},
        {GDK_KEY_Up, 0x7E, 0xF700},
        {GDK_KEY_space, 0x31, 0},
        {GDK_KEY_grave, 0x32, 0},
        {GDK_KEY_equal, 0x18, 0},
        {GDK_KEY_ISO_Left_Tab, 0x30, 0x09},
        {GDK_KEY_Super_L, 0x37, 0},
        {GDK_KEY_eacute, 0xFFFF, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(ZepKeyCodeForKeyval(c.keyval), c.code) << std::hex << c.keyval;
        EXPECT_EQ(ZepKeyCharForKeyval(c.keyval), c.character) << std::hex << c.keyval;
    }
    // Every named or text key of the table can be typed.
    size_t count = 0;
    const ZFKeyRow* table = ZFEvent::GetKeyTable(count);
    std::set<uint16_t> reachable;
    // Tries printable ASCII and then the GDK range for function and control keys. Key values that
    // map to nothing only add 0xFFFF to the set. The check runs one way: each table code must be
    // reached by some key value.
    for (unsigned kv = 0x20; kv < 0x7F; kv++)
        reachable.insert(ZepKeyCodeForKeyval(kv));
    for (unsigned kv = 0xFF00; kv <= 0xFFFF; kv++)
        reachable.insert(ZepKeyCodeForKeyval(kv));
    for (size_t i = 0; i < count; i++)
        EXPECT_TRUE(reachable.count(table[i].code)) << table[i].name;
}

TEST(GdkKeys, ModifierStates) {
    // Super and Mod4 both count as Command, so either way of reporting the key works. Mod2 gives
    // no bit at all, and the exact comparison below would catch any extra one.
    struct {
        unsigned state;
        unsigned long bits;
    } cases[] = {
        {GDK_SUPER_MASK | GDK_SHIFT_MASK, ZFEvent::kCommandKey | ZFEvent::kShiftKey},
        {GDK_MOD4_MASK, ZFEvent::kCommandKey},
        {GDK_MOD1_MASK, ZFEvent::kOptionKey},
        {GDK_CONTROL_MASK, ZFEvent::kControlKey},
        {GDK_LOCK_MASK, ZFEvent::kCapsLock},
        {GDK_MOD2_MASK, 0},
        {GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK,
         ZFEvent::kControlKey | ZFEvent::kOptionKey | ZFEvent::kShiftKey},
    };
    for (auto c : cases)
        EXPECT_EQ(ZepModifiersFromState(c.state), c.bits) << std::hex << c.state;
}

TEST(GdkEvents, NativeEventsBecomeRecords) {
    // Button presses count clicks; a second quick press is a double click.
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.button = 1;
    press->button.time = 1000;
    press->button.state = GDK_SHIFT_MASK;
    ZFEvent first = ZepEventFromGdk(press);
    EXPECT_EQ(first.fKind, ZFEvent::kMouseDown);
    EXPECT_EQ(first.fClickCount, 1u);
    EXPECT_EQ(first.fModifiers, 8u);
    // The same GdkEvent is used again with a later time, so a new press is told by its contents
    // and not by its address. 100 ms after the first, it counts as the second click.
    press->button.time = 1100;
    ZFEvent second = ZepEventFromGdk(press);
    EXPECT_EQ(second.fClickCount, 2u);
    // The routing code asks again for the count of the press being handled:
    // the same press is counted once.
    EXPECT_EQ(ZepClickCountOf(press), 2u);
    EXPECT_EQ(ZepEventFromGdk(press).fClickCount, 2u);
    // Another button, 3900 ms later, starts the count again at 1.
    press->button.button = 3;
    press->button.time = 5000;
    ZFEvent right = ZepEventFromGdk(press);
    EXPECT_EQ(right.fClickCount, 1u);
    gdk_event_free(press);

    GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
    release->button.button = 3;
    ZFEvent up = ZepEventFromGdk(release);
    EXPECT_EQ(up.fKind, ZFEvent::kMouseUp);
    gdk_event_free(release);

    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    motion->motion.state = GDK_BUTTON1_MASK;
    EXPECT_EQ(ZepEventFromGdk(motion).fKind, ZFEvent::kMouseDragged);
    // Motion with only the middle button held is neither a drag nor a plain move, so it becomes an
    // unknown event.
    motion->motion.state = GDK_BUTTON2_MASK;
    EXPECT_EQ(ZepEventFromGdk(motion).fKind, ZFEvent::kUnknown);
    motion->motion.state = 0;
    EXPECT_EQ(ZepEventFromGdk(motion).fKind, ZFEvent::kMouseMoved);
    gdk_event_free(motion);

    GdkEvent* scroll = gdk_event_new(GDK_SCROLL);
    scroll->scroll.direction = GDK_SCROLL_SMOOTH;
    // GDK counts scrolling down as positive and the record counts it as negative. The value is
    // negated and its fraction dropped, so -1.9 becomes 1.
    scroll->scroll.delta_y = -1.9;
    ZFEvent wheel = ZepEventFromGdk(scroll);
    EXPECT_EQ(wheel.fKind, ZFEvent::kScrollWheel);
    EXPECT_EQ(wheel.fScrollDelta, 1);
    // The delta is held to the signed 16-bit range: -1e6 ends at 32767 and 1e9 at -32768.
    scroll->scroll.delta_y = -1e6;
    EXPECT_EQ(ZepEventFromGdk(scroll).fScrollDelta, 32767);
    scroll->scroll.delta_y = 1e9;
    EXPECT_EQ(ZepEventFromGdk(scroll).fScrollDelta, -32768);
    // A stepwise direction counts as one step. The delta_y of 1e9 left over from the smooth event
    // plays no part.
    scroll->scroll.direction = GDK_SCROLL_DOWN;
    EXPECT_EQ(ZepEventFromGdk(scroll).fScrollDelta, -1);
    gdk_event_free(scroll);

    GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
    key->key.keyval = GDK_KEY_a;
    key->key.state = GDK_MOD4_MASK;
    ZFEvent down = ZepEventFromGdk(key);
    EXPECT_EQ(down.fKind, ZFEvent::kKeyDown);
    EXPECT_EQ(down.fCode, 0);
    EXPECT_EQ(down.fChar, 'a');
    EXPECT_EQ(down.GetKeyName(), "0x61");
    EXPECT_EQ(down.fModifiers, 1u);
    EXPECT_EQ(down.fKeyFlags, 1u);
    // The state is 0 here, so the function key and numeric pad bits checked below come from the
    // key itself.
    key->key.keyval = GDK_KEY_Right;
    key->key.state = 0;
    ZFEvent arrow = ZepEventFromGdk(key);
    EXPECT_EQ(arrow.GetKeyName(), "RightArrow");
    EXPECT_EQ(arrow.fChar, 0xF703);
    EXPECT_TRUE(arrow.HasModifiers(ZFEvent::kFunctionKey | ZFEvent::kNumericPad));
    // Press and release use the same key fields of the event, so changing the type is enough to
    // turn one into the other.
    key->type = GDK_KEY_RELEASE;
    key->key.keyval = GDK_KEY_F5;
    ZFEvent keyUp = ZepEventFromGdk(key);
    EXPECT_EQ(keyUp.fKind, ZFEvent::kKeyUp);
    EXPECT_EQ(keyUp.GetKeyName(), "F5");
    gdk_event_free(key);

    // Event types without a translation still give a record, of unknown kind.
    GdkEvent* other = gdk_event_new(GDK_FOCUS_CHANGE);
    EXPECT_EQ(ZepEventFromGdk(other).fKind, ZFEvent::kUnknown);
    gdk_event_free(other);
}
