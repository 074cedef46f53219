// Texts between the engine's UTF-8 and the UTF-16 of the system's
// wide-character interface.
#pragma once

#include "ZFString.h"

#include <string>

// The UTF-16 form of UTF-8 bytes; empty for bytes that are not UTF-8.
std::wstring ZepWide(const char* utf8, size_t length);
std::wstring ZepWide(const std::string& utf8);
std::wstring ZepWide(const ZFString& text);

// The UTF-8 form of UTF-16 units; unpaired surrogates become U+FFFD.
std::string ZepNarrow(const wchar_t* text, size_t length);
std::string ZepNarrow(const std::wstring& text);

// A system error code as one of the file error codes of ZFFile.h.
short ZepSystemErrorToFileError(unsigned long error);
