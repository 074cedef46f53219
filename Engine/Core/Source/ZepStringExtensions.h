// Text helpers of the platform layer that the shell's services use.
#pragma once

#include "ZFString.h"

#include <string>
#include <vector>

// Matches a POSIX extended regular expression (case-insensitive when asked)
// against UTF-8 text. On a match, `matches` holds the whole match followed by
// each parenthesised group, stopping at the first group that took no part (at
// most 100 entries) and the result is true. No match gives false; so does a
// pattern that does not compile, which is logged.
bool ZepFindRegularExpression(const std::string& text, const char* pattern, bool ignoreCase,
                              std::vector<std::string>& matches);
bool ZepFindRegularExpression(const ZFString& text, const ZFString& pattern, bool ignoreCase,
                              std::vector<ZFString>& matches);

// True when `part` is not empty and occurs in `text`; with ignoreCase the
// comparison folds case as ZFString::compare does.
bool ZepContainsString(const ZFString& text, const ZFString& part, bool ignoreCase = false);
