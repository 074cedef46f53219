// The desktop's trash (the XDG trash through GIO): where a package the user
// replaces goes instead of being deleted, so it can still be restored.
#pragma once

#include "ZFString.h"

// Moves the file or folder to the trash; false when it could not.
bool ZepMoveToTrash(const ZFString& path);
