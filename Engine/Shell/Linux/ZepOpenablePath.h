// What the engine may open on a user's or a bus caller's behalf: a folder or
// a regular file, following links. Anything else (a FIFO, a device, a socket)
// is refused before it is opened: opening a FIFO for reading waits for a
// writer, and the engine's main thread must never wait on a stranger.
#pragma once

#include "ZFString.h"

// True for an existing folder or regular file.
bool ZepIsOpenablePath(const ZFString& path);

// True when the path names something that exists but is neither a folder nor
// a regular file; a missing path is not one (its open reports it as missing).
bool ZepNamesSpecialFile(const ZFString& path);
