// Unicode services the string type takes from the platform layer.
#pragma once

#include <vector>

class ZFString;

// The text after Unicode case folding, as UTF-16 units; false when the text
// holds a value that UTF-16 cannot express.
bool ZepCaseFoldUTF16(const ZFString& text, std::vector<unsigned short>& out);
