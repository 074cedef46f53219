// Opens a widget's about box from the about-box object its description gave.
#pragma once

#include "ZFAboutBoxWindow.h"
#include "ZepObjAboutBox.h"

// The widget's picture paths as files: the widget's own resolution of a
// package path (null keeps the paths as they are).
using ZepAboutPathResolver = ZFString (*)(const ZFString& path, void* context);

// The box, shown, or null when none of its pictures loads.
ZFAboutBoxWindow* ZepCreateAboutBox(const ZepObjAboutBox& about, ZepAboutPathResolver resolve,
                                    void* context);
