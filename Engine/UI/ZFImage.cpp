/*
 * Turns encoded bytes into pictures that can be animated, recoloured, resized, drawn and saved.
 * Files, named resources and raw memory all end in ZepLoadImageData, which decodes them and wraps
 * the bitmap in a ZFImage. The bitmap in fNative is the master; the cairo surface is a second copy
 * made from it on demand, so code that changes fNative must also call ReleaseCairoSurface or
 * drawing keeps showing the old pixels. A process-wide registry behind a mutex leads from names to
 * living images without owning them, while ZepImageCacheClass keeps its images alive.
 */
#include "ZFImage.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "ZFGraphicsContext.h"
#include "ZFMutex.h"
#include "ZepScramble.h"
#include "ZepImageIO.h"

namespace {

// Atomic, so images can be made and destroyed on several threads without a lock around the count.
std::atomic<int> gLiveCount{0};

// The image pointer is bare and holds good only while the entry stands; the image's destructor
// erases it.
struct RegistryEntry {
    ZFImage* image;
    uint32_t stamp;
};

// Built on first use and never torn down, so images destroyed during static
// destruction still find it.
struct Registry {
    ZFMutex mutex;
    std::map<ZFString, RegistryEntry> entries;
};

// The language runs this initialisation once even when threads race for the first call; after that
// the mutex inside guards the map.
Registry& GetRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

ZRK::SmartPtr<ZFImage> MakeImage(ZepDecodedImage& decoded) {
    return ZRK::SmartPtr<ZFImage>(new ZFImage(decoded.pixels, decoded.animation));
}

ZRK::SmartPtr<ZFBitmap> CopyBitmap(ZFBitmap& from) {
    auto copy = ZFBitmap::Create(from.GetWidth(), from.GetHeight(), false);
    if (!copy)
        return nullptr;
    // Pending drawing must reach the pixel memory before that memory is read directly.
    from.Flush();
    // One block copy for the whole picture, so both bitmaps must have the same row length, not
    // just the same width.
    std::memcpy(copy->GetData(), from.GetData(), from.GetRowBytes() * from.GetHeight());
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

ZFImage::ZFImage(const ZRK::SmartPtr<ZFBitmap>& pixels,
                 std::shared_ptr<ZepImageAnimation> animation)
    : fNative(pixels), fAnimation(std::move(animation)) {
    // An empty bitmap stands in for null pixels. Its creation can fail too, which is why the sizes
    // below and the methods further down still test fNative.
    if (!fNative)
        fNative = ZFBitmap::Create(0, 0, false);
    fWidth = fNative ? fNative->GetWidth() : 0;
    fHeight = fNative ? fNative->GetHeight() : 0;
    ++gLiveCount;
}

ZFImage::~ZFImage() {
    // The registry holds a bare pointer to this object, so the entry has to go before the object
    // does.
    RemoveFromCache();
    --gLiveCount;
    ReleaseCairoSurface();
}

int ZFImage::GetLiveCount() {
    return gLiveCount.load();
}

bool ZFImage::HitTest(const ZFPoint& point) const {
    if (!fNative)
        return false;
    // Window and image coordinates both run top-down here: no flip.
    if (!(point.x >= 0 && point.y >= 0 && point.x < fWidth && point.y < fHeight))
        return false;
    // Truncation picks the pixel the point lies in: x = 9.7 in a picture 10 wide is column 9.
    // Negative values were refused above, so nothing is rounded up to 0.
    int x = static_cast<int>(point.x), y = static_cast<int>(point.y);
    // The bitmap is checked as well as fWidth and fHeight, because the read below indexes its
    // memory.
    if (x >= fNative->GetWidth() || y >= fNative->GetHeight())
        return false;
    fNative->Flush();
    uint32_t px;
    // Rows are stepped by their byte length, which may exceed 4 * width: with 40-byte rows, pixel
    // (3, 2) starts at 2 * 40 + 4 * 3 = 92.
    std::memcpy(&px, fNative->GetData() + y * fNative->GetRowBytes() + 4 * x, 4);
    // Alpha is the top byte of the 32-bit value, so a pixel with alpha 1 already counts as hit.
    return (px >> 24) > 0;
}

// ---------------------------------------------------------------------------
// Frames

void ZFImage::LoadFrameInfo() {
    // The work is done once and kept in fields. GetLoopCount reads its field without coming here,
    // so it answers 0 until this has run.
    if (fFrameInfoLoaded)
        return;
    if (fAnimation) {
        fFrameCount = fAnimation->GetFrameCount();
        if (fFrameCount > 1)
            fLoopCount = fAnimation->GetLoopCount();
    }
    fFrameInfoLoaded = true;
}

unsigned ZFImage::GetFrameCount() {
    LoadFrameInfo();
    return fFrameCount;
}

unsigned ZFImage::GetFrameDuration() {
    LoadFrameInfo();
    if (fFrameCount <= 1 || !fAnimation)
        return 0;
    // Asks for the frame that was really rendered; fCurrentFrame can be ahead of it when SetFrame
    // refused an index or rendering failed.
    return fAnimation->GetFrameDuration(fShownFrame);
}

void ZFImage::SetFrame(unsigned index) {
    LoadFrameInfo();
    if (index >= fFrameCount || !fAnimation || !fNative)
        return;
    // Renders over the existing bitmap in place, so holders of GetNativeImage see the new frame.
    // On failure fShownFrame and the surface stay as they were. fCurrentFrame is left alone: a
    // direct call does not move the position NextFrame counts from.
    if (fAnimation->RenderFrame(index, *fNative)) {
        fShownFrame = index;
        // Every drawing goes through the cairo surface: it must show the new frame.
        ReleaseCairoSurface();
    }
}

bool ZFImage::NextFrame() {
    fCurrentFrame++;
    if (static_cast<unsigned>(fCurrentFrame) == GetFrameCount()) {
        // A loop count of 0 repeats for ever. Otherwise fLoopCounter starts at 1 and is compared
        // before it is raised: with a count of 2, the first arrival at the end compares 1 and
        // restarts, the second compares 2 and returns false.
        if (fLoopCount != 0) {
            bool done = static_cast<unsigned>(fLoopCounter) == fLoopCount;
            fLoopCounter++;
            if (done)
                return false; // the last frame stays shown
        }
        fCurrentFrame = 0;
    }
    SetFrame(static_cast<unsigned>(fCurrentFrame));
    return true;
}

// ---------------------------------------------------------------------------
// Variants and effects

ZRK::SmartPtr<ZFImage> ZFImage::Copy() {
    if (!fNative)
        return nullptr;
    auto pixels = CopyBitmap(*fNative);
    if (!pixels)
        return nullptr;
    // The pixels are separate but the animation is shared between both images. The shown frame is
    // carried over to match the copied pixels; the stepping position and loop counter start
    // afresh.
    ZRK::SmartPtr<ZFImage> copy(new ZFImage(pixels, fAnimation));
    copy->fShownFrame = fShownFrame;
    return copy;
}

ZRK::SmartPtr<ZFImage> ZFImage::CreateResized(int width, int height) {
    // Null here means the size already fits, not that something failed, so a caller goes on using
    // this image.
    if (width == fWidth && height == fHeight)
        return nullptr;
    ReleaseCairoSurface();
    auto bitmap = ZFBitmap::Create(width, height, false);
    if (!bitmap || !fNative)
        return nullptr;
    // Zero sizes skip the drawing, since the scale below divides by the old size.
    if (width > 0 && height > 0 && fWidth > 0 && fHeight > 0) {
        // Both surfaces borrow the bitmaps' memory instead of copying it, so they have to be gone
        // before either bitmap is.
        cairo_surface_t* src = cairo_image_surface_create_for_data(
            fNative->GetData(), CAIRO_FORMAT_ARGB32, fNative->GetWidth(), fNative->GetHeight(),
            static_cast<int>(fNative->GetRowBytes()));
        cairo_surface_t* dst =
            cairo_image_surface_create_for_data(bitmap->GetData(), CAIRO_FORMAT_ARGB32, width,
                                                height, static_cast<int>(bitmap->GetRowBytes()));
        cairo_t* cr = cairo_create(dst);
        // Scaling applies to the source set afterwards: going from 200 to 100 wide gives 0.5, so
        // the whole old picture covers the new one.
        cairo_scale(cr, static_cast<double>(width) / fWidth, static_cast<double>(height) / fHeight);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
        // Filtering near the border reads beyond the picture; padding repeats the edge pixels
        // there, where transparent ones would fade the rim.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // Replaces colour and alpha outright instead of blending over what the new bitmap holds.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Finishing completes the drawing and ends cairo's use of the memory before the new image
        // takes the bitmap over.
        cairo_surface_finish(dst);
        cairo_surface_destroy(dst);
        cairo_surface_destroy(src);
    }
    // No animation is passed on, so the resized picture is a still of the current frame.
    return ZRK::SmartPtr<ZFImage>(new ZFImage(bitmap));
}

ZRK::SmartPtr<ZFImage> ZFImage::CreateGrayscale() {
    if (!fNative)
        return nullptr;
    auto pixels = CopyBitmap(*fNative);
    if (!pixels)
        return nullptr;
    ZepBitmapImageRep rep(pixels->GetData(), pixels->GetWidth(), pixels->GetHeight(),
                          pixels->GetRowBytes(), ZepBitmapImageRep::kNativeARGB);
    // Works in the copy's own memory, so this image keeps its colours and the result is a still
    // picture.
    rep.makeGrayscale();
    return ZRK::SmartPtr<ZFImage>(new ZFImage(pixels));
}

// The new pixels must have the old size, because fWidth and fHeight are not read again; the
// callers here pass altered copies of fNative.
void ZFImage::ReplaceNative(const ZRK::SmartPtr<ZFBitmap>& pixels) {
    fNative = pixels;
    // A still picture now: the effect was made from the current frame.
    fAnimation.reset();
    // Later cairo drawing must show the new pixels.
    ReleaseCairoSurface();
}

void ZFImage::ApplyEffects(const ZFImageEffects& effects) {
    if (!effects.Any() || !fNative)
        return;
    // Each step alters a fresh copy and then swaps it in, so the next step builds on the result of
    // the one before: colorize, then set, then adjust. When a copy cannot be made, that step is
    // left out and the others still run.
    auto step = [this](auto apply) {
        auto pixels = CopyBitmap(*fNative);
        if (!pixels)
            return;
        ZepBitmapImageRep rep(pixels->GetData(), pixels->GetWidth(), pixels->GetHeight(),
                              pixels->GetRowBytes(), ZepBitmapImageRep::kNativeARGB);
        apply(rep);
        ReplaceNative(pixels);
    };
    if (effects.colorize)
        step([&](ZepBitmapImageRep& rep) { rep.colorize(effects.color); });
    if (effects.setHSL)
        step([&](ZepBitmapImageRep& rep) {
            rep.setHSLSatLight(effects.setValues.h, static_cast<float>(effects.setValues.s),
                               static_cast<float>(effects.setValues.l));
        });
    if (effects.adjustHSL)
        step([&](ZepBitmapImageRep& rep) {
            rep.adjustHSLSatLight(effects.adjustValues.h,
                                  static_cast<float>(effects.adjustValues.s),
                                  static_cast<float>(effects.adjustValues.l));
        });
}

void ZFImage::SetColorize(const ZFColor& color) {
    ZFImageEffects effects;
    effects.colorize = true;
    effects.color = color;
    ApplyEffects(effects);
}

// ---------------------------------------------------------------------------
// Cairo surface

void ZFImage::MakeCairoSurface() {
    if (fSurface)
        return;
    // Widened to size_t before multiplying, so a large picture does not overflow int. The zero
    // fill leaves the surface transparent when the bitmap cannot be copied.
    fSurfaceData.assign(static_cast<size_t>(fWidth) * fHeight * 4, 0);
    if (!fSurfaceData.empty() && fNative && fNative->GetWidth() == fWidth &&
        fNative->GetHeight() == fHeight) {
        fNative->Flush();
        // A single copy needs bitmap rows of exactly fWidth * 4 bytes, the stride given to cairo
        // below.
        std::memcpy(fSurfaceData.data(), fNative->GetData(), fSurfaceData.size());
    }
    // Cairo draws straight from fSurfaceData, so the vector must not be resized or freed while
    // fSurface exists.
    fSurface = cairo_image_surface_create_for_data(fSurfaceData.data(), CAIRO_FORMAT_ARGB32, fWidth,
                                                   fHeight, fWidth * 4);
}

void ZFImage::ReleaseCairoSurface() {
    if (!fSurface)
        return;
    // The order matters: finishing cuts cairo off from the pixels, even for others still holding
    // the surface, and only then is the memory freed.
    cairo_surface_finish(fSurface);
    cairo_surface_destroy(fSurface);
    fSurface = nullptr;
    fSurfaceData.clear();
    // Clearing alone would keep the vector's capacity, and with it a full picture's worth of
    // memory.
    fSurfaceData.shrink_to_fit();
}

cairo_surface_t* ZFImage::GetCairoSurface() {
    MakeCairoSurface();
    return fSurface;
}

// ---------------------------------------------------------------------------
// Registry

ZRK::SmartPtr<ZFImage> ZFImage::FindCached(const ZFString& name, uint32_t* stamp) {
    Registry& r = GetRegistry();
    r.mutex.Lock();
    ZRK::SmartPtr<ZFImage> found;
    auto it = r.entries.find(name);
    if (it != r.entries.end()) {
        // The reference is made while the lock is held, as a destructor needs the same lock to
        // take the entry out. On a miss stamp is left unwritten.
        found = ZRK::SmartPtr<ZFImage>::make_ref(it->second.image);
        if (stamp)
            *stamp = it->second.stamp;
    }
    r.mutex.Unlock();
    return found;
}

void ZFImage::Uncache(const ZFString&) {}

void ZFImage::RemoveFromCache() {
    Registry& r = GetRegistry();
    r.mutex.Lock();
    // Searched by pointer, since an image does not know its name. Erasing invalidates the
    // iterator, so the loop must end there.
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
        if (it->second.image == this) {
            r.entries.erase(it);
            break;
        }
    }
    r.mutex.Unlock();
}

// ---------------------------------------------------------------------------
// Loaders

ZRK::SmartPtr<ZFImage> ZepLoadImageData(const char* bytes, unsigned long length) {
    if (!bytes)
        return nullptr;
    ZepDecodedImage decoded;
    // Pictures stored scrambled carry a marker ("Z3Pf" and a 0 byte) before
    // their scrambled bytes.
    if (length > 5 && std::memcmp(bytes, "Z3Pf", 5) == 0) {
        ZFBuffer plain = ZepScrambleData(ZFBuffer(bytes + 5, length - 5), false);
        if (!ZepDecodeImage(reinterpret_cast<const uint8_t*>(plain.GetBytes()), plain.GetLength(),
                            decoded))
            return nullptr;
        return MakeImage(decoded);
    }
    if (!ZepDecodeImage(reinterpret_cast<const uint8_t*>(bytes), length, decoded))
        return nullptr;
    return MakeImage(decoded);
}

ZRK::SmartPtr<ZFImage> ZepLoadImageFile(const ZFString& path) {
    if (path.empty())
        return nullptr;
    ZFString native(path);
    // Paths written with backslashes still open: art\\a.png is read as art/a.png.
    native.replace(ZFString("\\"), ZFString("/"));
    // Read by the file's size: a device or other endless file gives no bytes
    // instead of filling memory.
    ZFBuffer bytes;
    if (!bytes.LoadFromFile(native.c_str()) || bytes.GetLength() == 0)
        return nullptr;
    return ZepLoadImageData(bytes.GetBytes(), bytes.GetLength());
}

namespace {

ZFString& ResourcesOverride() {
    static ZFString* dir = new ZFString;
    return *dir;
}

bool IsDirectory(const std::string& path) {
    // Asks for execute permission, which on a directory is the right to enter it.
    return access(path.c_str(), X_OK) == 0;
}

} // namespace

void ZepSetImageResourcesDirectory(const ZFString& path) {
    ResourcesOverride() = path;
}

ZFString ZepGetImageResourcesDirectory() {
    // A directory that was set wins and is returned without a look at the disk.
    if (!ResourcesOverride().empty())
        return ResourcesOverride();
    char exe[4096];
    // readlink writes no closing zero, so one byte is kept free for the one added below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return ZFString();
    exe[n] = 0;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    // A program at /opt/x/bin/app looks in /opt/x/bin/../share/tessellar/Resources first, then in
    // /opt/x/bin/Resources.
    for (const char* candidate : {"/../share/tessellar/Resources", "/Resources"}) {
        std::string p = dir + candidate;
        if (IsDirectory(p))
            return ZFString(p.c_str());
    }
    return ZFString();
}

ZRK::SmartPtr<ZFImage> ZepImageNamed(const ZFString& name) {
    // Only a bare file name is taken; a slash or a dot name would lead out of the resources
    // folder.
    if (name.empty() || name.contains("/") || name == ".." || name == ".")
        return nullptr;
    ZFString dir = ZepGetImageResourcesDirectory();
    if (dir.empty())
        return nullptr;
    // The empty extension comes first so that a name with its own ending is found as it stands. A
    // file that is readable but does not decode lets the next extension have its turn.
    for (const char* ext : {"", ".png", ".tiff", ".tif", ".gif", ".jpg", ".jpeg"}) {
        ZFString path(dir);
        path += ZFString("/");
        path += name;
        path += ZFString(ext);
        if (access(path.c_str(), R_OK) == 0) {
            if (auto image = ZepLoadImageFile(path))
                return image;
        }
    }
    return nullptr;
}

ZRK::SmartPtr<ZFImage> ZFImage::LoadFile(const ZFString& path) {
    return ZepLoadImageFile(path);
}

ZRK::SmartPtr<ZFImage> ZFImage::LoadFromLocation(const ZFString& location) {
    return ZepLoadImageFromLocation(location);
}

ZRK::SmartPtr<ZFImage> ZFImage::LoadResource(const ZFString& name) {
    // The prefix keeps resource names apart from other keys in the registry.
    ZFString key("resource://");
    key += name;
    if (auto cached = FindCached(key))
        return cached;
    return ZepImageNamed(name);
}

ZRK::SmartPtr<ZFImage> ZFImage::GetMissingImage() {
    return LoadResource(ZFString("Missing Image"));
}

ZFString ZFImage::TakeRefusal() {
    return ZepTakeImageRefusal();
}

void ZFImage::ClearRefusal() {
    ZepClearImageRefusal();
}

ZRK::SmartPtr<ZFImage> ZFImage::Load(const ZFImageSource& source) {
    return source.kind == 1 ? LoadResource(source.path) : LoadFile(source.path);
}

ZRK::SmartPtr<ZFImage> ZFImage::LoadData(const char* bytes, unsigned long length,
                                         const ZFString& key) {
    // On a hit the bytes are not looked at: the key alone decides, so different data needs a
    // different key.
    if (auto cached = FindCached(key))
        return cached;
    return ZepLoadImageData(bytes, length);
}

ZRK::SmartPtr<ZFImage> ZFImage::LoadIcon(const ZFString& path) {
    auto bitmap = ZepGetFileIcon(path);
    if (!bitmap)
        return nullptr;
    return ZRK::SmartPtr<ZFImage>(new ZFImage(bitmap));
}

bool ZFImage::SaveToFile(const ZFString& path, int format) {
    auto bitmap = ZFBitmap::Create(fWidth, fHeight, false);
    if (!bitmap)
        return false;
    {
        ZFGraphicsContext gc(bitmap);
        gc.DrawImageAt(ZRK::SmartPtr<ZFImage>::make_ref(this), 0, 0, 1.0f);
    }
    return ZepSaveBitmapToFile(bitmap, path, format);
}

// ---------------------------------------------------------------------------
// Native cache

ZRK::SmartPtr<ZFImage> ZepImageCacheClass::getImage(const ZFString& name) const {
    auto it = fImageCache.find(name);
    if (it != fImageCache.end())
        return it->second;
    it = fBigImageCache.find(name);
    if (it != fBigImageCache.end())
        return it->second;
    return nullptr;
}

void ZepImageCacheClass::removeImage(const ZFString& name) {
    fBigImageCache.erase(name);
    fImageCache.erase(name);
}

bool ZepImageCacheClass::cacheImageByName(const ZRK::SmartPtr<ZFImage>& image,
                                          const ZFString& name) {
    // A name already in either table is refused, so it lives in one table at most; call
    // removeImage first to replace a picture.
    if (!image || fImageCache.count(name) || fBigImageCache.count(name))
        return false;
    ZFSize size = image->GetSize();
    // 500 x 500 is exactly 250000 and counts as small; 501 x 500 is 250500 and counts as large.
    if (size.width * size.height > 250000.0f) {
        // No order of use is kept, so a full table is emptied whole: with two large pictures
        // stored, a third leaves only itself. Pictures still held elsewhere live on.
        if (fBigImageCache.size() > 1)
            fBigImageCache.clear();
        fBigImageCache[name] = image;
    } else {
        if (fImageCache.size() > 50)
            fImageCache.clear();
        fImageCache[name] = image;
    }
    return true;
}
