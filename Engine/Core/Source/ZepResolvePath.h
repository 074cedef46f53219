// Path resolution against the file system.
#pragma once

#include "ZFString.h"

// Standardizes a path and resolves symbolic links:
// - "." becomes the current working directory;
// - a leading "~" or "~user" is expanded to that home directory;
// - repeated separators, "." components and a trailing "/" are dropped, and in
//   absolute paths ".." is removed together with the component before it;
// - when the result names an existing item, links are followed and the path of
//   the item itself is returned; otherwise the standardized text is.
ZFString ZepResolvePath(const ZFString& path);
