// The one formatter of script errors and warnings: it turns what the engine
// knows about an error into the widget's fixed log entries.
#pragma once

#include <string>

#include "ZFString.h"

class ZFLogger;

struct ZepJSErrorInfo {
    ZFString message;      // as the engine gave it, line breaks kept
    ZFString file;         // empty without a file name
    unsigned line = 0;     // 0 when unknown
    std::u16string source; // the offending source line, empty when unknown
    bool hasSource = false;
    size_t tokenOffset = 0; // UTF-16 offset of the token in the source line
    bool warning = false;
    bool strict = false;
};

// Logs the report (null: only the message as one error entry).
void ZepJSLogErrorReport(ZFLogger* logger, const ZFString& message, const ZepJSErrorInfo* info);

// The prefix and the dotted caret line, exposed for the trace and tests.
ZFString ZepJSErrorPrefix(const ZepJSErrorInfo& info);
ZFString ZepJSCaretDots(const std::u16string& source, size_t tokenOffset);

// UTF-16 and UTF-8 conversions for source text.
std::u16string ZepUTF8ToUTF16(const char* text, size_t length);
ZFString ZepUTF16ToZFString(const std::u16string& text);
