// Image files for the views: ordinary image files and the engine's scrambled
// ones (the marker "Z3Pf" and a NUL byte, then the image's bytes XORed with
// the image keystream). Every image is sized one point per pixel, whatever
// resolution its file declares.
#pragma once

#include "ZFBuffer.h"
#include "ZFImage.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"

// The error number an image loader leaves for bytes that are no image it
// reads: the number of an inappropriate file type or format.
constexpr int kZepImageFormatError = 79;

// Reads the whole file (backslashes in the path read as slashes) and decodes
// it as below; none for an empty path or a file that cannot be read.
ZRK::SmartPtr<ZFImage> ZepLoadImageFromFile(const ZFString& path);

// Decodes the bytes; none for 5 bytes or fewer (errno untouched) and, with
// errno set to kZepImageFormatError, for bytes that decode to no image.
ZRK::SmartPtr<ZFImage> ZepLoadImageFromMemory(const ZFBuffer& bytes);
