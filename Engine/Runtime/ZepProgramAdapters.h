// The program's views of the script classes that it files: windows, timers and
// views (the content built outside a window). Each holds one reference to its
// script wrapper; windows and timers also keep their script objects from
// being collected while the program keeps them.
#pragma once

#include "ZRKSmartPtr.h"
#include "ZepJSObject.h"
#include "ZepProgramObjects.h"

class ZepJSWindow;
class ZepJSTimer;

ZRK::SmartPtr<ZepProgramWindow> ZepMakeProgramWindow(const ZRK::SmartPtr<ZepJSWindow>& window);
ZRK::SmartPtr<ZepProgramTimer> ZepMakeProgramTimer(const ZRK::SmartPtr<ZepJSTimer>& timer);
// Any built content object; setting its window hands it to the window's
// script object as a child.
ZRK::SmartPtr<ZepProgramView> ZepMakeProgramView(const ZRK::SmartPtr<ZepJSObject>& object);
// The same for a view that a script made without a window: the program's
// reference also keeps its script object from being collected. The program
// must let go of it before the script context goes.
ZRK::SmartPtr<ZepProgramView> ZepMakeHeldProgramView(const ZRK::SmartPtr<ZepJSObject>& object);
