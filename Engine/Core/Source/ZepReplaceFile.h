// Replaces a file by its first bytes followed by new ones, safely: the new
// bytes go to a temporary file beside it, copied a piece at a time, which
// takes the old file's place only once every write has succeeded.
#pragma once

#include "ZFFile.h"

#include <string>

// `path` (a link is followed: the file it names is replaced) receives the first
// `contentLength` bytes of `source` followed by `tail`; its permissions (and,
// where the system has them, owner) are kept. False, with the file unchanged,
// when anything fails.
bool ZepReplaceFileWith(const std::string& path, ZFFile& source, unsigned long long contentLength,
                        const std::string& tail);
