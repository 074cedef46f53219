// How the converter reads text files (descriptions and pass-phrase files):
// the core library's decoding with encoding detection, with its notes about
// repaired or lossy text printed on standard output.
#pragma once

#include "ZFString.h"

// False when the file cannot be read; otherwise the decoded text, and the
// encoding used (in: a hint, 0xFFFFFFFF for none).
bool ConverterReadTextFile(const ZFString& path, unsigned& encoding, ZFString& text);
