// GDK side of the input event record: pointer, current event, key and modifier
// mapping. Every function answers zeros when no display is open.
#pragma once

#include <cstdint>

#include "ZFGeometry.h"

typedef union _GdkEvent GdkEvent;
class ZFEvent;

// The key code scripts see for a GDK key value (0xFFFF when the key has none),
// and the character the key reports when it has no text of its own (0 when
// the typed character is used).
uint16_t ZepKeyCodeForKeyval(unsigned keyval);
uint16_t ZepKeyCharForKeyval(unsigned keyval);

// Modifier bits of a GDK modifier state: Super is command, Alt is option.
unsigned long ZepModifiersFromState(unsigned state);

bool ZepGetPointerPosition(ZFPoint& global);
// The window point of a global point, in the window of the event being handled.
ZFPoint ZepWindowPointOfCurrentEvent(const ZFPoint& global);
// The click count of a button press or release (a press close to the last one
// in time and place counts up; the same press asked about twice counts once);
// 0 for other events. ZepCurrentClickCount asks it of the event being handled.
unsigned ZepClickCountOf(const GdkEvent* event);
unsigned ZepCurrentClickCount();
unsigned long ZepCurrentKeyModifiers();

void ZepFillEventFromGdk(ZFEvent& event, const GdkEvent* native);
// An event at the pointer, filled from a native one when there is one.
ZFEvent ZepEventFromGdk(const GdkEvent* native);
