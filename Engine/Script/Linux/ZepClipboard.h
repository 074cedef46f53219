// The desktop's general clipboard as plain text.
#pragma once

#include "ZFString.h"

// The clipboard's text (styled text arrives as plain text; an empty or
// non-text clipboard gives an empty text). Always true.
bool ZepGetClipboardText(ZFString& text);
// Replaces the clipboard's contents with the text.
void ZepSetClipboardText(const ZFString& text);
