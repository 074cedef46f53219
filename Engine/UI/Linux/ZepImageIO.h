// Image decoding and encoding over gdk-pixbuf, and the frames of animated GIFs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ZFBitmap.h"
#include "ZFString.h"

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GdkPixbufAnimation GdkPixbufAnimation;

// What a GIF file says about its frames.
struct ZepGifInfo {
    unsigned frameCount = 0;
    unsigned loopCount = 1;       // 0 = endless; 1 when the file names no count
    std::vector<unsigned> delays; // per frame, hundredths of a second
};

// Walks the block structure of GIF bytes; false for anything that is not a GIF.
bool ZepParseGifInfo(const uint8_t* bytes, size_t length, ZepGifInfo& info);

// The frames of an animated picture, shared by copies of an image.
class ZepImageAnimation {
public:
    ZepImageAnimation(GdkPixbufAnimation* animation, const ZepGifInfo& info);
    ~ZepImageAnimation();
    ZepImageAnimation(const ZepImageAnimation&) = delete;
    ZepImageAnimation& operator=(const ZepImageAnimation&) = delete;

    unsigned GetFrameCount() const { return static_cast<unsigned>(fStarts.size()); }
    unsigned GetLoopCount() const { return fInfo.loopCount; }
    // Hundredths of a second, as the file gives them.
    unsigned GetFrameDuration(unsigned index) const;
    // Composites frame index into the bitmap (same size as the animation).
    bool RenderFrame(unsigned index, ZFBitmap& into) const;

private:
    GdkPixbufAnimation* fAnimation;
    ZepGifInfo fInfo;
    std::vector<long> fStarts; // milliseconds from the start of the first pass
};

struct ZepDecodedImage {
    ZRK::SmartPtr<ZFBitmap> pixels;               // the first frame
    std::shared_ptr<ZepImageAnimation> animation; // set for animated GIFs
};

// The most pixels one decoded picture may hold, all frames of an animated one
// counted: 64 M unless the user default "MaxImagePixels" holds a positive number.
// A picture may announce any size in a few bytes; the bound keeps such a file
// from taking the process's memory.
constexpr long long kDefaultImagePixelLimit = 64ll * 1024 * 1024;
long long ZepGetImagePixelLimit();

// Why the last picture decoded on this thread was refused for its size (empty
// when it was not); taking it clears it.
ZFString ZepTakeImageRefusal();
void ZepClearImageRefusal();

// Decodes image bytes (any format gdk-pixbuf reads); false when they are not a
// picture, or its size is beyond what a bitmap can hold or above the pixel
// limit. The size is read from the header and a picture above the limit is
// refused before its pixels are allocated, with a line in the system log.
bool ZepDecodeImage(const uint8_t* bytes, size_t length, ZepDecodedImage& out);

// Premultiplied ARGB copy of a pixbuf; null when its size is out of range.
ZRK::SmartPtr<ZFBitmap> ZepBitmapFromPixbuf(const GdkPixbuf* pixbuf);
// A new pixbuf (straight alpha) of the bitmap; null for an empty bitmap.
GdkPixbuf* ZepPixbufFromBitmap(const ZRK::SmartPtr<ZFBitmap>& bitmap);

// Writes the bitmap as PNG (format 0) or JPEG (any other format), un-premultiplied.
// False when the file could not be written.
bool ZepSaveBitmapToFile(const ZRK::SmartPtr<ZFBitmap>& bitmap, const ZFString& path, int format);

// The desktop's icon of a file (relative paths against the current folder),
// else the icon of its type; null when the icon theme has neither. Needs a display.
ZRK::SmartPtr<ZFBitmap> ZepGetFileIcon(const ZFString& path);
