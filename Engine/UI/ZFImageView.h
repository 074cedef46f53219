// ZFImageView: the view that shows one picture. The picture comes from an
// image loader chosen from a source text; web pictures may load in the
// background behind a placeholder, and a picture that fails falls back to a
// replacement. The view stretches (through a resized copy) or tiles the
// picture, clips it, recolours a private copy of it, steps the frames of an
// animated GIF, slides it inside its bounds and hit-tests by pixel alpha.
#pragma once

#include <cstdint>

#include "ZFAnimation.h"
#include "ZFImage.h"
#include "ZFImageLoader.h"
#include "ZFPixelEffects.h"
#include "ZFTimer.h"
#include "ZFView.h"
#include "ZepView.h"

class ZepImageView;
class ZFImageView;

// What an image view asks of the script object that owns it: the widget's
// loaders and pictures, and its log.
class ZFImageViewOwner {
public:
    virtual ~ZFImageViewOwner() = default;
    // The loader for a source the widget names: a widget file for a relative
    // path, a file for a complete one, an engine resource for kind 1.
    virtual ZRK::SmartPtr<ZFImageLoader> MakeImageLoader(const ZFImageSource& source) = 0;
    // A picture of the widget's package by relative path; null when none.
    virtual ZRK::SmartPtr<ZFImage> LoadWidgetImage(const ZFString& path) = 0;
    // An error line of the widget's log.
    virtual void LogImageError(const ZFString& text) = 0;
};

// Steps the frames of an animated picture on the main thread's animator.
class GIFAnimation : public ZFAnimation {
public:
    explicit GIFAnimation(ZFImageView* view) : fView(view) {}
    int32_t GetInterval() override;
    bool Step() override;
    // The view stops the animation before it goes.
    void Detach() { fView = nullptr; }

private:
    ZFImageView* fView;
};

class ZFImageView : public ZFView, public ZepElementInfo {
public:
    enum FillMode : int32_t { kFillStretch = 0, kFillTile = 1 };
    enum TileOrigin : int32_t {
        kTileTopLeft = 0,
        kTileTopRight = 1,
        kTileBottomLeft = 2,
        kTileBottomRight = 3
    };
    enum SlideDirection : int32_t {
        kSlideUp = 1,
        kSlideDown = 2,
        kSlideLeft = 4,
        kSlideRight = 16,
        kSlideReset = 32
    };

    // owner: the script object, null for the engine's own views.
    explicit ZFImageView(ZFViewOwner* owner);
    ~ZFImageView() override;

    // Source and picture.
    void SetSrc(const ZFString& text);
    ZFString GetSrc() const;
    void SetLoader(const ZRK::SmartPtr<ZFImageLoader>& loader);
    ZRK::SmartPtr<ZFImageLoader> GetLoader() const { return fLoader; }
    void SetImage(const ZRK::SmartPtr<ZFImage>& image, bool fallback);
    void EnsureImage();
    ZRK::SmartPtr<ZFImage> GetImage();
    void Reload(bool startNow);
    void Unload();
    void ResampleImage(float width, float height);
    void SetLoadingSrc(const ZFString& text);
    const ZFString& GetLoadingSrc() const { return fLoadingSrc; }
    void SetMissingSrc(const ZFString& text);
    const ZFString& GetMissingSrc() const { return fMissingSrc; }
    void SetUseFileIcon(bool use);
    bool GetUseFileIcon() const { return fUseFileIcon; }
    void SetRemoteAsync(bool async) { fRemoteAsync = async; }
    bool GetRemoteAsync() const { return fRemoteAsync; }
    bool IsLoadPending() const { return fLoadPending; }

    // Appearance.
    void SetFillMode(FillMode mode);
    FillMode GetFillMode() const { return fFillMode; }
    void SetTileOrigin(int32_t corner);
    int32_t GetTileOrigin() const { return fTileOrigin; }
    void SetClipRect(const ZFRect& rect);
    void ClearClipRect();
    bool GetClipRect(ZFRect& rect) override;
    void SetColorize(const ZFColor& color);
    bool GetColorize(ZFColor& color) const;
    void SetHSLAdjustment(const ZFHSLValue& hsl);
    const ZFHSLValue& GetHSLAdjustment() const { return fHSLAdjust; }
    // Null clears the tint.
    void SetHSLTinting(const ZFHSLValue* hsl);
    bool GetHSLTinting(ZFHSLValue& hsl) const;
    void SetSlideOffset(float x, float y);
    ZFPoint GetSlideOffset() const { return fSlideOffset; }
    // Slides the picture inside the bounds (directions: SlideDirection bits;
    // percent of the view's size; duration in tenths of a second), blocking.
    void Slide(int32_t directions, float percent, int32_t duration);

    // The running frame animation, null when none.
    GIFAnimation* GetGIFAnimation() const { return fGIF.get(); }
    bool HasScaledCopy() const { return fScaled != nullptr; }
    ZepImageView* GetImageNode() const;

    // ZFView.
    ZFSize GetNaturalSize() override;
    bool HitTest(float x, float y) override;
    ZFString GetTypeName() const override { return ZFString("Image"); }
    ZFString GetDebugText() const override;
    void WindowChanged(ZFViewWindow* oldWindow) override;
    void Draw(ZFGraphicsContext& context) override;
    void OpacityChanged(int32_t oldOpacity) override;
    void VisibilityChanged(bool visible) override;
    void NativeFrameChanged() override;
    virtual bool HasMouseHandlers();

    // ZepElementInfo.
    bool HasDragHandlers() override;

private:
    friend class GIFAnimation;

    // Marks a load under way and keeps the view alive for it: a web download
    // runs the main loop, whose handlers may drop the view or load again.
    class LoadingScope {
    public:
        explicit LoadingScope(ZFImageView* view);
        ~LoadingScope();
        LoadingScope(const LoadingScope&) = delete;
        LoadingScope& operator=(const LoadingScope&) = delete;

    private:
        ZFImageView* fView;
        ZRK::SmartPtr<ZFView> fHold;
        bool fWasLoading;
    };

    void ShowSource(const ZFString& text);
    // A slide's step: the window shows the new offset at once.
    void RedrawWindow();
    void StartGIF();
    void StopGIF();
    void DropScaledCopy();
    bool AdvanceFrame();
    ZFImageEffects CollectEffects() const;
    ZFImageViewOwner* ImageOwner() const;
    static void OnImageLoaded(ZRK::SmartPtr<ZFImage> image, void* refcon);
    static void ScaledCopyExpired(const ZRK::SmartPtr<ZFTimer>& timer, void* refcon);

    ZRK::SmartPtr<ZFImageLoader> fLoader;
    ZFString fLoadingSrc;
    ZFString fMissingSrc;
    bool fRemoteAsync = false;
    bool fLoadPending = false;
    bool fLoading = false;
    bool fUseFileIcon = false;
    ZRK::SmartPtr<ZFImage> fImage;
    ZFSize fNaturalSize{0, 0};
    ZFPoint fSlideOffset{0, 0};
    FillMode fFillMode = kFillStretch;
    int32_t fTileOrigin = kTileTopLeft;
    ZFRect fClipRect{-1, -1, 0, 0};
    ZRK::SmartPtr<ZFImage> fScaled;
    int fScaledWidth = 0;
    int fScaledHeight = 0;
    ZRK::SmartPtr<ZFTimer> fScaledTimer;
    ZFColor fColorize{0, 0, 0, 0};
    ZFHSLValue fHSLAdjust{0, 0, 0};
    bool fHasTint = false;
    ZFHSLValue fHSLTint{0, 0, 0};
    ZRK::SmartPtr<GIFAnimation> fGIF;
};
