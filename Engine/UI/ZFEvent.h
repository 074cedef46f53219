// The input event record: how every mouse, key, wheel, drag, timer and message
// input reaches the views and the scripts. A plain value that is copied freely;
// it is also reference counted so that it can be held by a smart pointer (a
// copy starts a count of its own).
#pragma once

#include <cstdint>
#include <vector>

#include "ZFGeometry.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"

// One row of the key table: the key code scripts see, the key name, whether
// its keypress reports a character (P), whether it is a function key (F),
// whether it produces text (T), the virtual-key number and the key identifier.
struct ZFKeyRow {
    uint16_t code = 0;
    const char* name = nullptr;
    bool reportsChar = false;
    bool functionKey = false;
    bool producesText = false;
    uint16_t virtualKey = 0;
    const char* identifier = nullptr;
};

class ZFEvent : public ZRK::Retainable {
public:
    enum Kind {
        kUnknown = 0,
        kMouseDown = 1,
        kMouseDragged = 2,
        kMouseUp = 3,
        kKeyPress = 4,
        kKeyDown = 5,
        kKeyUp = 6,
        kTextInput = 7,
        kMouseEntered = 8,
        kMouseMoved = 9,
        kMouseExited = 10,
        kRunCommandInBgComplete = 11,
        kMessage = 12,
        kScrollWheel = 13,
        kDragEntered = 14,
        kDragMoved = 15,
        kDragExited = 16,
        kDragDropped = 17,
        kTimer = 18,
    };
    enum Modifier : unsigned long {
        kCommandKey = 1, // Super
        kOptionKey = 2,  // Alt
        kControlKey = 4,
        kShiftKey = 8,
        kCapsLock = 16,
        kNumericPad = 32,
        kHelpKey = 64,
        kFunctionKey = 128,
    };

    // Kind 0 at the pointer's current position, no modifiers.
    ZFEvent();
    // The pointer's position and the keyboard's modifiers now.
    explicit ZFEvent(int kind);
    ZFEvent(int kind, unsigned short character, int code, unsigned int keyFlags,
            unsigned int repeatCount);
    ZFEvent(int kind, const ZFString& data);
    // At the given points (the view point starts at the window point); presses
    // and releases take the click count of the event being handled.
    ZFEvent(int kind, const ZFPoint& global, const ZFPoint& window);

    ZFEvent(const ZFEvent& other);
    ZFEvent& operator=(const ZFEvent& other);
    ~ZFEvent() override = default;

    ZFString GetKindName() const;
    ZFString GetKeyName() const;
    ZFString GetData() const { return fData; }
    bool HasModifiers(unsigned long bits) const { return (fModifiers & bits) == bits; }

    static bool LookupKey(uint16_t code, ZFKeyRow& row);
    static unsigned long GetCurrentModifiers();
    static bool IsModifierDown(unsigned long bits);

    static const ZFKeyRow* GetKeyTable(size_t& count);
    static const char* KindName(int kind);

    int fKind = 0;
    ZFPoint fGlobalPt;
    ZFPoint fWindowPt;
    ZFPoint fViewPt;
    uint16_t fChar = 0;
    int fCode = 0;
    unsigned int fRepeatCount = 0;
    unsigned int fKeyFlags = 0;
    unsigned long fModifiers = 0;
    ZFString fData;
    int16_t fScrollDelta = 0;
    unsigned int fClickCount = 0;
    double fWhen = 0;

private:
    void InitAtPointer();
    void CopyFields(const ZFEvent& other);
};

// Milliseconds of a monotonic clock (event timing, animations, timers).
uint64_t ZepGetMilliseconds();

// What is being dragged over the process's windows: one record per process,
// touched on the main thread only.
struct ZFDragData {
    enum Kind { kNone = 0, kFileNames = 1, kURLs = 2, kText = 3 };
    int kind = kNone;
    std::vector<ZFString> items;

    void Clear() {
        kind = kNone;
        items.clear();
    }
    static ZFDragData& Get();
};
