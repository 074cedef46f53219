/*
 * Builds input event records and answers questions about keys and modifiers. Each constructor
 * stamps the record with the monotonic time; the position comes either from the pointer at that
 * moment or from the caller's points, and all but the default constructor also record the
 * modifiers then held. Key names and key rows come from one constant table scanned from the top,
 * so the order of its rows decides which one wins when a code occurs twice. The millisecond clock
 * and the process-wide drag record stand apart from the events.
 */
#include "ZFEvent.h"

#include <chrono>

#include "ZepEventGdk.h"

namespace {

// The named keys first, then the text keys; searched from the first row.
const ZFKeyRow kKeyTable[] = {
    {0x7E, "UpArrow", true, false, false, 0x26, "Up"},
    {0x7D, "DownArrow", true, false, false, 0x28, "Down"},
    {0x7B, "LeftArrow", true, false, false, 0x25, "Left"},
    {0x7C, "RightArrow", true, false, false, 0x27, "Right"},
    {0x7A, "F1", true, true, false, 0x70, "F1"},
    {0x78, "F2", true, true, false, 0x71, "F2"},
    {0x63, "F3", true, true, false, 0x72, "F3"},
    {0x76, "F4", true, true, false, 0x73, "F4"},
    {0x60, "F5", true, true, false, 0x74, "F5"},
    {0x61, "F6", true, true, false, 0x75, "F6"},
    {0x62, "F7", true, true, false, 0x76, "F7"},
    {0x64, "F8", true, true, false, 0x77, "F8"},
    {0x65, "F9", true, true, false, 0x78, "F9"},
    {0x6D, "F10", true, true, false, 0x79, "F10"},
    {0x67, "F11", true, true, false, 0x7A, "F11"},
    {0x6F, "F12", true, true, false, 0x7B, "F12"},
    {0x69, "F13", true, true, false, 0x7C, "F13"},
    {0x6B, "F14", true, true, false, 0x7D, "F14"},
    {0x71, "F15", true, true, false, 0x7E, "F15"},
    {0x6A, "F16", true, true, false, 0x7F, "F16"},
    {0xF727, "Insert", false, false, false, 0x2D, "Insert"},
    {0x75, "ForwardDelete", true, false, false, 0x2E, "U+007F"},
    {0x73, "Home", true, false, false, 0x24, "Home"},
    {0x77, "End", true, false, false, 0x23, "End"},
    {0x74, "PageUp", true, false, false, 0x21, "PageUp"},
    {0x79, "PageDown", true, false, false, 0x22, "PageDown"},
    {0x72, "Help", true, false, false, 0x2F, "Help"},
    {0x47, "Clear", false, false, false, 0x0C, "Clear"},
    {0xF72E, "PrintScreen", false, false, false, 0x2C, "PrintScreen"},
    {0xF72F, "ScrollLock", false, false, false, 0x91, "Scroll"},
    {0xF730, "Pause", false, false, false, 0x13, "Pause"},
    {0x24, "Return", false, false, false, 0x0D, "Enter"},
    {0x4C, "Enter", false, false, false, 0x0D, "Enter"},
    {0x33, "Backspace", true, false, false, 0x2E, "U+0008"},
    {0x75, "Delete", true, false, false, 0x2E, "U+007F"},
    {0x31, "Space", true, false, false, 0x20, "U+0020"},
    {0x30, "Tab", true, false, false, 0x09, "U+0009"},
    {0x35, "Escape", true, false, false, 0x1B, "U+001B"},
    {0x1D, "0", true, false, true, 0x30, "U+0030"},
    {0x12, "1", true, false, true, 0x31, "U+0031"},
    {0x13, "2", true, false, true, 0x32, "U+0032"},
    {0x14, "3", true, false, true, 0x33, "U+0033"},
    {0x15, "4", true, false, true, 0x34, "U+0034"},
    {0x17, "5", true, false, true, 0x35, "U+0035"},
    {0x16, "6", true, false, true, 0x36, "U+0036"},
    {0x1A, "7", true, false, true, 0x37, "U+0037"},
    {0x1C, "8", true, false, true, 0x38, "U+0038"},
    {0x19, "9", true, false, true, 0x39, "U+0039"},
    {0x00, "A", true, false, true, 0x41, "U+0041"},
    {0x0B, "B", true, false, true, 0x42, "U+0042"},
    {0x08, "C", true, false, true, 0x43, "U+0043"},
    {0x02, "D", true, false, true, 0x44, "U+0044"},
    {0x0E, "E", true, false, true, 0x45, "U+0045"},
    {0x03, "F", true, false, true, 0x46, "U+0046"},
    {0x05, "G", true, false, true, 0x47, "U+0047"},
    {0x04, "H", true, false, true, 0x48, "U+0048"},
    {0x22, "I", true, false, true, 0x49, "U+0049"},
    {0x26, "J", true, false, true, 0x4A, "U+004A"},
    {0x28, "K", true, false, true, 0x4B, "U+004B"},
    {0x25, "L", true, false, true, 0x4C, "U+004C"},
    {0x2E, "M", true, false, true, 0x4D, "U+004D"},
    {0x2D, "N", true, false, true, 0x4E, "U+004E"},
    {0x1F, "O", true, false, true, 0x4F, "U+004F"},
    {0x23, "P", true, false, true, 0x50, "U+0050"},
    {0x0C, "Q", true, false, true, 0x51, "U+0051"},
    {0x0F, "R", true, false, true, 0x52, "U+0052"},
    {0x01, "S", true, false, true, 0x53, "U+0053"},
    {0x11, "T", true, false, true, 0x54, "U+0054"},
    {0x20, "U", true, false, true, 0x55, "U+0055"},
    {0x09, "V", true, false, true, 0x56, "U+0056"},
    {0x0D, "W", true, false, true, 0x57, "U+0057"},
    {0x07, "X", true, false, true, 0x58, "U+0058"},
    {0x10, "Y", true, false, true, 0x59, "U+0059"},
    {0x06, "Z", true, false, true, 0x5A, "U+005A"},
    {0x32, "~", true, false, true, 0xC0, "U+0060"},
    {0x2B, ",", true, false, true, 0xBC, "U+002C"},
    {0x2F, ".", true, false, true, 0xBE, "U+002E"},
    {0x1B, "-", true, false, true, 0xBD, "U+002D"},
    {0x18, "+", true, false, true, 0xBB, "U+002B"},
    {0x2C, "/", true, false, true, 0xBF, "U+002F"},
    {0x29, ";", true, false, true, 0xBA, "U+003B"},
    {0x21, "[", true, false, true, 0xDB, "U+005B"},
    {0x2A, "\\", true, false, true, 0xDC, "U+005C"},
    {0x1E, "]", true, false, true, 0xDD, "U+005D"},
    {0x27, "'", true, false, true, 0xDE, "U+0027"},
};

// Indexed by the Kind number, so the order must follow that enum: 1 gives "mousedown", 17 gives
// "dragdropped". Text input (7), the wheel (13) and the timer (18) hold their places with
// "unknown"; dropping one of the inner ones would shift every name after it.
const char* const kKindNames[] = {
    "unknown", "mousedown", "mousedragged", "mouseup",    "keypress",    "keydown",
    "keyup",   "unknown",   "mouseentered", "mousemoved", "mouseexited", "runcommandinbgcomplete",
    "message", "unknown",   "dragentered",  "dragmoved",  "dragexited",  "dragdropped",
    "unknown",
};

// Seconds with a fraction from the steady clock, which does not jump when the system time is
// changed. The starting point is arbitrary, so only differences between two readings mean
// anything.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The table has static storage: callers may keep the pointer but must not free it. The count
// follows from the array's size, so added rows are included by themselves.
const ZFKeyRow* ZFEvent::GetKeyTable(size_t& count) {
    count = sizeof kKeyTable / sizeof kKeyTable[0];
    return kKeyTable;
}

const char* ZFEvent::KindName(int kind) {
    // The upper bound comes from the array itself; a kind added to the enum without a name here
    // yields "unknown" instead of a read past the end.
    if (kind < 0 || kind >= static_cast<int>(sizeof kKindNames / sizeof kKindNames[0]))
        return "unknown";
    return kKindNames[kind];
}

// Shared by the constructors that are given no points. The view point is not touched and stays at
// zero until someone sets it.
void ZFEvent::InitAtPointer() {
    fWhen = Now();
    ZepGetPointerPosition(fGlobalPt);
    // Derived from the global point, so that one must be fetched first.
    fWindowPt = ZepWindowPointOfCurrentEvent(fGlobalPt);
}

ZFEvent::ZFEvent() {
    InitAtPointer();
}

ZFEvent::ZFEvent(int kind) : fKind(kind) {
    InitAtPointer();
    fModifiers = GetCurrentModifiers();
}

ZFEvent::ZFEvent(int kind, unsigned short character, int code, unsigned int keyFlags,
                 unsigned int repeatCount)
    : fKind(kind), fChar(character), fCode(code), fRepeatCount(repeatCount), fKeyFlags(keyFlags) {
    InitAtPointer();
    fModifiers = GetCurrentModifiers();
}

ZFEvent::ZFEvent(int kind, const ZFString& data) : fKind(kind), fData(data) {
    InitAtPointer();
    fModifiers = GetCurrentModifiers();
}

// Does not go through InitAtPointer, which would overwrite the given points with the pointer's
// present position; the time is therefore taken here. For kinds other than a press or release the
// click count stays 0.
ZFEvent::ZFEvent(int kind, const ZFPoint& global, const ZFPoint& window)
    : fKind(kind), fGlobalPt(global), fWindowPt(window), fViewPt(window) {
    fWhen = Now();
    fModifiers = GetCurrentModifiers();
    if (kind == kMouseDown || kind == kMouseUp)
        fClickCount = ZepCurrentClickCount();
}

// The base is default-constructed on purpose: the reference count belongs to the object, not to
// its value, and must not come from the source.
ZFEvent::ZFEvent(const ZFEvent& other) : ZRK::Retainable() {
    CopyFields(other);
}

// Leaves the target's own reference count alone, so smart pointers already holding it stay valid.
ZFEvent& ZFEvent::operator=(const ZFEvent& other) {
    if (this != &other)
        CopyFields(other);
    return *this;
}

// The single list of fields behind both copy operations. A field added to the class must be added
// here too, or copies silently keep its old or default value.
void ZFEvent::CopyFields(const ZFEvent& o) {
    fKind = o.fKind;
    fGlobalPt = o.fGlobalPt;
    fWindowPt = o.fWindowPt;
    fViewPt = o.fViewPt;
    fChar = o.fChar;
    fCode = o.fCode;
    fRepeatCount = o.fRepeatCount;
    fKeyFlags = o.fKeyFlags;
    fModifiers = o.fModifiers;
    fData = o.fData;
    fScrollDelta = o.fScrollDelta;
    fClickCount = o.fClickCount;
    fWhen = o.fWhen;
}

ZFString ZFEvent::GetKindName() const {
    return ZFString(KindName(fKind));
}

// Names keys that produce no text from the table; others are given as their character in
// hexadecimal. Code 0x7E gives "UpArrow", while code 0x00 with character 0x61 gives "0x61".
ZFString ZFEvent::GetKeyName() const {
    // Table codes are 16 bits wide, so higher bits of the code are dropped before comparing:
    // 0x1007E is looked up as 0x7E.
    uint16_t code = static_cast<uint16_t>(fCode & 0xFFFF);
    for (const ZFKeyRow& row : kKeyTable) {
        // Text rows are passed over. This also matters for an event whose code was never set: its
        // 0 equals the code of the "A" row, and it must not be named after that key.
        if (row.code == code && !row.producesText)
            return ZFString(row.name);
    }
    ZFString hex;
    hex.format("%#0x", static_cast<unsigned>(fChar));
    return hex;
}

// Copies the first row with this code, so 0x75, which occurs twice, gives "ForwardDelete".
bool ZFEvent::LookupKey(uint16_t code, ZFKeyRow& row) {
    for (const ZFKeyRow& r : kKeyTable) {
        if (r.code == code) {
            row = r;
            return true;
        }
    }
    // A miss clears the caller's row, leaving its name and identifier null. Test the returned
    // value, not row.code: the cleared code 0 is also that of a real key.
    row = ZFKeyRow();
    return false;
}

unsigned long ZFEvent::GetCurrentModifiers() {
    return ZepCurrentKeyModifiers();
}

// Asks the keyboard now, unlike HasModifiers, which reads what the event recorded. All the bits
// must be held: for 9 (command 1 and shift 8), shift alone gives 8 and so false. Passing 0 gives
// true.
bool ZFEvent::IsModifierDown(unsigned long bits) {
    return (GetCurrentModifiers() & bits) == bits;
}

uint64_t ZepGetMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Created on the first call and kept until the process ends. Callers share the one object without
// a lock, and what a drag puts there stays until it is replaced or cleared.
ZFDragData& ZFDragData::Get() {
    static ZFDragData data;
    return data;
}
