// The picture object of the view framework: the pixels of one picture (for an
// animated GIF, of its current frame) with integer width and height, frame
// stepping, alpha hit tests, colour effects, resized, grey and plain copies,
// a cairo surface for drawing, and the loaders and saving of pictures.
#pragma once

#include <cairo.h>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ZFBitmap.h"
#include "ZFGeometry.h"
#include "ZFPixelEffects.h"
#include "ZFString.h"
#include "ZFWebRequest.h"
#include "ZRKSmartPtr.h"

class ZepImageAnimation;
class ZFImage;

// The completion of an asynchronous web picture: loads the downloaded file when
// the answer was 200, hands the picture (null otherwise) and the context to the
// function, and deletes the download.
class WebCallback : public ZFWebRequest::Callback {
public:
    using Function = void (*)(ZRK::SmartPtr<ZFImage> image, void* context);
    static ZRK::SmartPtr<WebCallback> Make(Function function, void* context);
    void OnComplete(ZFWebRequest* request) override;

private:
    WebCallback(Function function, void* context) : fFunction(function), fContext(context) {}
    Function fFunction;
    void* fContext;
};

// A path and its kind: 1 names a picture of the application's resources,
// anything else a file path.
struct ZFImageSource {
    ZFString path;
    int32_t kind = 0;
};

class ZFImage : public ZRK::TSRetainable {
public:
    // Takes the pixels over (the caller keeps no other use of them); an animated
    // picture also brings its frames. Null pixels give a 0 x 0 image.
    explicit ZFImage(const ZRK::SmartPtr<ZFBitmap>& pixels,
                     std::shared_ptr<ZepImageAnimation> animation = nullptr);
    ~ZFImage() override;

    static int GetLiveCount();

    ZFSize GetSize() const {
        return ZFSize(static_cast<float>(fWidth), static_cast<float>(fHeight));
    }
    int GetWidth() const { return fWidth; }
    int GetHeight() const { return fHeight; }
    // The current pixels, without a new owner.
    ZFBitmap* GetNativeImage() const { return fNative.get(); }

    // True where the pixel under the point (image pixels, y from the top) is not transparent.
    bool HitTest(const ZFPoint& point) const;

    // Animated pictures.
    void LoadFrameInfo();
    unsigned GetFrameCount();
    unsigned GetFrameDuration(); // hundredths of a second of the current frame; 0 when still
    void SetFrame(unsigned index);
    bool NextFrame();
    int GetCurrentFrame() const { return fCurrentFrame; }
    unsigned GetLoopCount() const { return fLoopCount; }

    // Variants and effects.
    ZRK::SmartPtr<ZFImage> Copy();
    ZRK::SmartPtr<ZFImage> CreateResized(int width, int height);
    ZRK::SmartPtr<ZFImage> CreateGrayscale();
    void ApplyEffects(const ZFImageEffects& effects);
    void SetColorize(const ZFColor& color);

    // The cairo surface of cairo drawing, made on first request and reused.
    void MakeCairoSurface();
    void ReleaseCairoSurface();
    cairo_surface_t* GetCairoSurface();
    bool HasCairoSurface() const { return fSurface != nullptr; }

    // The name registry: it never owns an image; a destroyed image leaves it.
    static ZRK::SmartPtr<ZFImage> FindCached(const ZFString& name, uint32_t* stamp = nullptr);
    static void Uncache(const ZFString& key);

    // Loaders: null when no picture can be made.
    static ZRK::SmartPtr<ZFImage> LoadFile(const ZFString& path);
    // A file path, or an http or https location fetched into a temporary file
    // (20 seconds at most) that is deleted afterwards.
    static ZRK::SmartPtr<ZFImage> LoadFromLocation(const ZFString& location);
    // Starts fetching an http or https picture; the function gets it on this
    // thread when the answer is in. The caller owns (releases) the request.
    // Null for any other location, and nothing is started.
    static ZFWebRequest* LoadFromURLAsync(const ZFString& location, WebCallback::Function function,
                                          void* context);
    static ZRK::SmartPtr<ZFImage> LoadResource(const ZFString& name);
    static ZRK::SmartPtr<ZFImage> GetMissingImage();
    // Why the last picture decoded on this thread was refused for its size
    // (empty when it was not); taking it clears it.
    static ZFString TakeRefusal();
    static void ClearRefusal();
    static ZRK::SmartPtr<ZFImage> Load(const ZFImageSource& source);
    static ZRK::SmartPtr<ZFImage> LoadData(const char* bytes, unsigned long length,
                                           const ZFString& key);
    static ZRK::SmartPtr<ZFImage> LoadIcon(const ZFString& path);

    // PNG for format 0, JPEG otherwise; false when the file could not be written.
    bool SaveToFile(const ZFString& path, int format);

private:
    void RemoveFromCache();
    void ReplaceNative(const ZRK::SmartPtr<ZFBitmap>& pixels);

    int fWidth = 0;
    int fHeight = 0;
    ZRK::SmartPtr<ZFBitmap> fNative;
    std::shared_ptr<ZepImageAnimation> fAnimation;
    int fCurrentFrame = 1;
    unsigned fShownFrame = 0; // the frame whose pixels are shown
    int fLoopCounter = 1;
    cairo_surface_t* fSurface = nullptr;
    std::vector<uint8_t> fSurfaceData;
    unsigned fFrameCount = 1;
    unsigned fLoopCount = 0;
    bool fFrameInfoLoaded = false;
};

// Platform image functions: pixels of a new picture, or null.
ZRK::SmartPtr<ZFImage> ZepImageNamed(const ZFString& name);
ZRK::SmartPtr<ZFImage> ZepLoadImageFile(const ZFString& path);
ZRK::SmartPtr<ZFImage> ZepLoadImageData(const char* bytes, unsigned long length);
ZRK::SmartPtr<ZFImage> ZepLoadImageFromLocation(const ZFString& location);

// Where named pictures of the application are looked up: by default the
// "Resources" folder of the installation or the build tree.
void ZepSetImageResourcesDirectory(const ZFString& path);
ZFString ZepGetImageResourcesDirectory();

// A cache of pictures by name: small ones (up to 250000 pixels) in one table of
// at most 51 entries, large ones in another of at most 2; a full table is
// emptied before the next picture goes in.
class ZepImageCacheClass {
public:
    ZRK::SmartPtr<ZFImage> getImage(const ZFString& name) const;
    void removeImage(const ZFString& name);
    bool cacheImageByName(const ZRK::SmartPtr<ZFImage>& image, const ZFString& name);

    size_t SmallCount() const { return fImageCache.size(); }
    size_t BigCount() const { return fBigImageCache.size(); }

private:
    std::map<ZFString, ZRK::SmartPtr<ZFImage>> fImageCache;
    std::map<ZFString, ZRK::SmartPtr<ZFImage>> fBigImageCache;
};
