/*
 * Shows one picture in a view: it finds a loader for the source text, loads the picture when it is
 * first needed, applies colour effects, runs its frames and draws it stretched or tiled. Setters
 * mostly just drop the picture through Unload, and the next Draw, GetImage or GetNaturalSize
 * brings it back through EnsureImage and SetImage. Web loads can run a nested main loop in the
 * middle of a call, so fLoading blocks re-entry, methods hold a reference to the view, and the
 * loader is compared again after each wait. Timers, requests and the frame animation point at the
 * view without holding it, so they are stopped before it goes.
 */
#include "ZFImageView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZFAnimationTemplates.h"
#include "ZFAnimator.h"
#include "ZFGraphicsContext.h"
#include "ZFGraphicsStateSaver.h"
#include "ZepImageView.h"

namespace {

// Counted from the making of the copy; drawing with it does not extend the time. After that the
// next stretched drawing makes a new one.
constexpr double kScaledCopyLifetimeSeconds = 20.0;

// The test is case-sensitive and looks at the scheme alone, not at the rest of the address.
bool IsWebText(const ZFString& text) {
    return std::strncmp(text.c_str(), "http:", 5) == 0 ||
           std::strncmp(text.c_str(), "https:", 6) == 0;
}

// Slashes at the end are ignored: "a/b/" gives "b", and a text of slashes only gives an empty one.
ZFString LastComponent(const ZFString& text) {
    std::string s = text.c_str();
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    size_t slash = s.rfind('/');
    return ZFString((slash == std::string::npos ? s : s.substr(slash + 1)).c_str());
}

bool IsCompletePath(const ZFString& text) {
    return text.c_str()[0] == '/';
}

// A picture at a path or web location; downloads keep the main loop running.
ZRK::SmartPtr<ZFImage> LoadLocation(const ZFString& text) {
    if (IsWebText(text))
        return ZFWebImageLoader::Create(text)->Load();
    return ZFImage::LoadFromLocation(text);
}

// A remainder as the folding of tiled hit tests takes it: unsigned.
uint32_t Fold(float value, int32_t size) {
    // The fraction is cut before the remainder is taken: 37.9 with size 16 gives 5. The size must
    // not be 0; HitTest checks that before it calls.
    return static_cast<uint32_t>(static_cast<int32_t>(value)) % static_cast<uint32_t>(size);
}

} // namespace

// The frame animation -------------------------------------------------------------

int32_t GIFAnimation::GetInterval() {
    if (!fView || !fView->fImage)
        return 100;
    // The result is ten times the picture's figure: 5 gives 50. A figure of 0 counts as 100, and
    // the cap of 100000 keeps the product within 32 bits.
    unsigned hundredths = fView->fImage->GetFrameDuration();
    return hundredths == 0 ? 100 : static_cast<int32_t>(std::min(hundredths, 100000u)) * 10;
}

bool GIFAnimation::Step() {
    return fView && fView->AdvanceFrame();
}

// Construction ---------------------------------------------------------------------

ZFImageView::ZFImageView(ZFViewOwner* owner) : ZFView(owner) {
    SetNativeView(std::make_unique<ZepImageView>(this, this));
}

// Unload comes first because it cancels a background load that would otherwise call back into a
// destroyed view.
ZFImageView::~ZFImageView() {
    Unload();
    StopGIF();
    DropScaledCopy();
    if (ZepImageView* node = GetImageNode())
        node->removeFromSuperview();
}

ZepImageView* ZFImageView::GetImageNode() const {
    return static_cast<ZepImageView*>(GetNativeView());
}

// Null both without an owner and when the owner does not implement the image interface.
ZFImageViewOwner* ZFImageView::ImageOwner() const {
    return dynamic_cast<ZFImageViewOwner*>(GetOwner());
}

// Source and picture ---------------------------------------------------------------

void ZFImageView::SetSrc(const ZFString& text) {
    // The order of the tests matters: a web address never reaches the owner, and the owner gets to
    // interpret other texts before they are taken as file paths. The path case also serves an
    // owner without the image interface.
    if (text.empty()) {
        SetLoader(nullptr);
    } else if (IsWebText(text)) {
        SetLoader(ZFWebImageLoader::Create(text));
    } else if (ZFImageViewOwner* owner = GetOwner() ? ImageOwner() : nullptr) {
        ZFImageSource source;
        source.path = text;
        source.kind = 0;
        SetLoader(owner->MakeImageLoader(source));
    } else {
        SetLoader(ZFFileImageLoader::Create(ZFPath(text)));
    }
}

ZFString ZFImageView::GetSrc() const {
    return fLoader ? fLoader->GetSource() : ZFString();
}

void ZFImageView::SetLoader(const ZRK::SmartPtr<ZFImageLoader>& loader) {
    if (loader == fLoader)
        return;
    // A new loader for the same source text is ignored and the picture stays. Reading the same
    // source again takes Reload.
    if (loader && fLoader && loader->GetSource() == fLoader->GetSource())
        return;
    // Unload cancels through fLoader, so it must run while the old loader is still set.
    Unload();
    fLoader = loader;
    // Only background loads start right away. Others wait until something asks for the picture, so
    // a view that is never drawn or measured loads nothing.
    if (fLoader && fLoader->IsAsynchronous() && fRemoteAsync)
        fLoadPending = fLoader->StartAsyncLoad(OnImageLoaded, this);
    InvalidateSize();
    SetNeedsDisplay(true);
}

void ZFImageView::EnsureImage() {
    // A web picture loads inside a nested main loop, where drawing and timers
    // ask for the picture again: they get none until this load is over.
    if (fLoading)
        return;
    // While the download runs, the placeholder becomes fImage, so later calls skip this branch.
    // OnImageLoaded removes it before it sets the real picture.
    if (fLoadPending && !fImage) {
        if (!fLoadingSrc.empty()) {
            LoadingScope scope(this);
            ShowSource(fLoadingSrc);
        }
        return;
    }
    if (fImage || !fLoader)
        return;
    LoadingScope scope(this);
    // Until a picture is set, the view reports no size rather than that of the previous picture.
    fNaturalSize = ZFSize(0, 0);
    if (fUseFileIcon) {
        SetImage(ZFImage::LoadIcon(fLoader->GetSource()), true);
        return;
    }
    // Reached when the picture was dropped after an earlier load, for instance by a colour change:
    // the download is started again.
    if (fLoader->IsAsynchronous() && fRemoteAsync) {
        fLoadPending = fLoader->StartAsyncLoad(OnImageLoaded, this);
        if (!fLoadingSrc.empty())
            ShowSource(fLoadingSrc);
        return;
    }
    // The local reference keeps the loader alive if the source changes during the load, and lets
    // the check below notice that change.
    ZRK::SmartPtr<ZFImageLoader> loader = fLoader;
    // Clears any reason left by an earlier load, so that the one SetImage logs belongs to this
    // load.
    ZFImage::ClearRefusal();
    ZRK::SmartPtr<ZFImage> image = ZFImageLoader::LoadCached(loader);
    // The source changed while the picture loaded: the old one is not shown,
    // and the next drawing loads the new one.
    if (loader != fLoader || fImage) {
        SetNeedsDisplay(true);
        return;
    }
    SetImage(image, true);
}

// Marks the view as loading and holds it for the scope's lifetime. The former value is restored at
// the end, so an inner scope does not unlock an outer one.
ZFImageView::LoadingScope::LoadingScope(ZFImageView* view)
    : fView(view), fHold(ZRK::SmartPtr<ZFView>::make_ref(view)), fWasLoading(view->fLoading) {
    fView->fLoading = true;
}

ZFImageView::LoadingScope::~LoadingScope() {
    fView->fLoading = fWasLoading;
}

ZRK::SmartPtr<ZFImage> ZFImageView::GetImage() {
    // Loading may run the main loop, whose handlers may let the view go.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    EnsureImage();
    return fImage;
}

void ZFImageView::OnImageLoaded(ZRK::SmartPtr<ZFImage> image, void* refcon) {
    auto* view = static_cast<ZFImageView*>(refcon);
    // The handler may drop the view.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(view);
    // Removes the placeholder, if one is shown, and has the loader release its finished request.
    // It must come before SetImage, since it also clears fImage.
    view->Unload();
    {
        // SetImage may download the replacement for a failed picture in a nested loop; the scope
        // keeps drawing from starting another load meanwhile.
        LoadingScope scope(view);
        view->SetImage(image, true);
    }
    view->InvalidateSize();
    view->SetNeedsDisplay(true);
    view->LayoutTree();
    // The handler runs last, when the new picture and layout are in place for it to query.
    if (ZFViewOwner* owner = view->GetOwner())
        owner->RunHandler("onImageLoaded", false);
}

void ZFImageView::ShowSource(const ZFString& text) {
    // A relative name in an owned view is resolved by the owner, and nothing is shown if that
    // owner has no image interface. Complete paths, and any path in a view without an owner, are
    // read directly.
    ZRK::SmartPtr<ZFImage> image;
    ZFImage::ClearRefusal();
    ZFImageViewOwner* owner = ImageOwner();
    ZRK::SmartPtr<ZFImageLoader> loader = fLoader;
    if (IsWebText(text))
        image = LoadLocation(text);
    else if (GetOwner() && !IsCompletePath(text)) {
        if (!owner)
            return;
        image = owner->LoadWidgetImage(text);
    } else
        image = ZFImage::LoadFile(text);
    // While a web placeholder downloaded, the picture itself may have arrived
    // or the source changed: the placeholder is no longer wanted.
    if (fImage || loader != fLoader)
        return;
    SetImage(image, true);
}

// A colour with alpha 0 and an adjustment of three zeros both mean no effect. The tint needs its
// own flag, because zeros are valid tint values.
ZFImageEffects ZFImageView::CollectEffects() const {
    ZFImageEffects effects;
    if (fColorize.alpha > 0) {
        effects.colorize = true;
        effects.color = fColorize;
    }
    if (fHasTint) {
        effects.setHSL = true;
        effects.setValues = fHSLTint;
    }
    if (fHSLAdjust.h != 0 || fHSLAdjust.s != 0 || fHSLAdjust.l != 0) {
        effects.adjustHSL = true;
        effects.adjustValues = fHSLAdjust;
    }
    return effects;
}

// Every loaded picture, placeholder or replacement is installed here. With fallback set, a null
// picture is replaced first by the one at fMissingSrc and then by the built-in missing image.
void ZFImageView::SetImage(const ZRK::SmartPtr<ZFImage>& image, bool fallback) {
    fImage = image;
    if (!fImage && fallback) {
        // Taken before a replacement picture is decoded.
        ZFString refusal = ZFImage::TakeRefusal();
        if (!fMissingSrc.empty()) {
            ZRK::SmartPtr<ZFImageLoader> loader = fLoader;
            ZRK::SmartPtr<ZFImage> missing = LoadLocation(fMissingSrc);
            // A web replacement downloads in a nested main loop: a source
            // set meanwhile is loaded next instead.
            if (loader != fLoader || fImage)
                return;
            fImage = missing;
        }
        if (!fImage)
            fImage = ZFImage::GetMissingImage();
        // The failure is logged even when a replacement was found, since the source itself could
        // not be loaded.
        if (ZFImageViewOwner* owner = ImageOwner()) {
            ZFString line;
            line.format("ZFImageView: Can't load image \"%s\"", GetSrc().c_str());
            if (!refusal.empty()) {
                line += ZFString(": ");
                line += refusal;
            }
            owner->LogImageError(line);
        }
    }
    if (!fImage)
        return;
    fNaturalSize = fImage->GetSize();
    ZFImageEffects effects = CollectEffects();
    // The loaded picture is shared through the registry: effects and frame
    // steps go to a private copy.
    if (effects.Any() || fImage->GetFrameCount() >= 2) {
        // If no copy can be made, the shared picture is shown without the effects rather than
        // being recoloured for everyone.
        if (ZRK::SmartPtr<ZFImage> copy = fImage->Copy()) {
            fImage = copy;
            if (effects.Any())
                fImage->ApplyEffects(effects);
        }
    }
    StartGIF();
}

// The registry is not emptied here: an unchanged file may come back from it without being read
// again. With startNow false, loading waits for the next drawing or size query.
void ZFImageView::Reload(bool startNow) {
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    InvalidateSize();
    Unload();
    if (startNow)
        EnsureImage();
    SetNeedsDisplay(true);
}

// The loader stays, so the next EnsureImage loads the same source again. The effect setters depend
// on this: the picture returns uncoloured and SetImage applies the current effects to it.
void ZFImageView::Unload() {
    if (fLoadPending) {
        if (fLoader)
            fLoader->CancelAsyncLoad();
        fLoadPending = false;
    }
    StopGIF();
    fImage = nullptr;
    DropScaledCopy();
}

// Replaces the picture itself, not only its drawn copy, and the natural size follows. The change
// lasts until the next Unload, after which the source is loaded at its own size again.
void ZFImageView::ResampleImage(float width, float height) {
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    EnsureImage();
    if (!fImage)
        return;
    int w = static_cast<int>(std::max(width, 0.0f));
    int h = static_cast<int>(std::max(height, 0.0f));
    StopGIF();
    fImage = fImage->CreateResized(w, h);
    DropScaledCopy();
    fNaturalSize = fImage ? fImage->GetSize() : ZFSize(0, 0);
    InvalidateSize();
    SetNeedsDisplay(true);
}

void ZFImageView::SetLoadingSrc(const ZFString& text) {
    if (!(text == fLoadingSrc))
        fLoadingSrc = text;
}

void ZFImageView::SetMissingSrc(const ZFString& text) {
    if (!(text == fMissingSrc))
        fMissingSrc = text;
}

void ZFImageView::SetUseFileIcon(bool use) {
    // The flag decides which way EnsureImage loads, so a picture made the other way has to go.
    if (use == fUseFileIcon)
        return;
    Unload();
    fUseFileIcon = use;
    InvalidateSize();
    SetNeedsDisplay(true);
}

// Appearance -----------------------------------------------------------------------

void ZFImageView::SetFillMode(FillMode mode) {
    if (mode == fFillMode)
        return;
    fFillMode = mode;
    SetNeedsDisplay(true);
    if (ZepImageView* node = GetImageNode())
        node->setFillMode(mode);
}

void ZFImageView::SetTileOrigin(int32_t corner) {
    if (corner == fTileOrigin)
        return;
    fTileOrigin = corner;
    // The corner matters only to tiling, so other modes need no redraw.
    if (fFillMode == kFillTile)
        SetNeedsDisplay(true);
}

void ZFImageView::SetClipRect(const ZFRect& rect) {
    if (rect == fClipRect)
        return;
    fClipRect = rect;
    SetNeedsDisplay(true);
}

void ZFImageView::ClearClipRect() {
    // This rectangle stands for no clipping; GetClipRect recognises it and then leaves its
    // argument untouched.
    SetClipRect(ZFRect(-1, -1, 0, 0));
}

bool ZFImageView::GetClipRect(ZFRect& rect) {
    if (fClipRect == ZFRect(-1, -1, 0, 0))
        return false;
    rect = fClipRect;
    return true;
}

void ZFImageView::SetColorize(const ZFColor& color) {
    if (color == fColorize)
        return;
    fColorize = color;
    // The colour is worked into the pixels, so changing or removing it takes a freshly loaded
    // picture.
    Unload();
    SetNeedsDisplay(true);
}

bool ZFImageView::GetColorize(ZFColor& color) const {
    if (fColorize.alpha < 1)
        return false;
    color = fColorize;
    return true;
}

void ZFImageView::SetHSLAdjustment(const ZFHSLValue& hsl) {
    // Values are limited before the comparison: a hue of 200 is stored as 180, and setting 200
    // again changes nothing and costs no reload.
    ZFHSLValue value(std::clamp(hsl.h, -180, 180), std::clamp(hsl.s, -100, 100),
                     std::clamp(hsl.l, -100, 100));
    if (value == fHSLAdjust)
        return;
    fHSLAdjust = value;
    Unload();
    SetNeedsDisplay(true);
}

void ZFImageView::SetHSLTinting(const ZFHSLValue* hsl) {
    // Null turns the tint off, and reloads only if one was set.
    if (!hsl) {
        if (fHasTint) {
            fHasTint = false;
            Unload();
            SetNeedsDisplay(true);
        }
        return;
    }
    if (fHasTint && *hsl == fHSLTint)
        return;
    // The hue wraps around instead of being cut off: -30 becomes 330 and 400 becomes 40, while 360
    // stays 360.
    int32_t hue = hsl->h;
    while (hue < 0)
        hue += 360;
    while (hue > 360)
        hue -= 360;
    fHSLTint = ZFHSLValue(hue, std::clamp(hsl->s, 0, 100), std::clamp(hsl->l, -100, 100));
    fHasTint = true;
    Unload();
    SetNeedsDisplay(true);
}

bool ZFImageView::GetHSLTinting(ZFHSLValue& hsl) const {
    if (!fHasTint)
        return false;
    hsl = fHSLTint;
    return true;
}

void ZFImageView::SetSlideOffset(float x, float y) {
    if (ZFPoint(x, y) == fSlideOffset)
        return;
    fSlideOffset = ZFPoint(x, y);
    SetNeedsDisplay(true);
}

namespace {

void RedrawWindowOf(ZFImageView* view) {
    if (ZFViewWindow* window = view->GetWindow())
        window->UpdateIfNeeded(false);
}

} // namespace

// Moves the picture by a percentage of the view's size, starting from its present offset. In a
// view 200 wide at offset 0, sliding left by 50 percent ends at -100. Reset overrides the other
// flags and jumps back at once; right wins over left, and down over up.
void ZFImageView::Slide(int32_t directions, float percent, int32_t duration) {
    if (directions & kSlideReset) {
        SetSlideOffset(0, 0);
        RedrawWindowOf(this);
        return;
    }
    int32_t cx = static_cast<int32_t>(fSlideOffset.x);
    int32_t cy = static_cast<int32_t>(fSlideOffset.y);
    ZFSize size = GetSize();
    bool horizontal = (directions & (kSlideLeft | kSlideRight)) != 0;
    bool vertical = (directions & (kSlideUp | kSlideDown)) != 0;
    if (!horizontal && !vertical)
        return;
    float tx = 0, ty = 0;
    if (directions & kSlideRight)
        tx = static_cast<float>(cx + static_cast<int32_t>(size.width * percent / 100.0f));
    else if (directions & kSlideLeft)
        tx = static_cast<float>(cx - static_cast<int32_t>(percent / 100.0f * size.width));
    if (directions & kSlideDown)
        ty = static_cast<float>(cy + static_cast<int32_t>(size.height * percent / 100.0f));
    else if (directions & kSlideUp)
        ty = static_cast<float>(cy - static_cast<int32_t>(percent / 100.0f * size.height));
    // An invisible or fully transparent view has nothing to animate and takes the final offset
    // directly. The duration is multiplied by 100 for the animation, so 5 becomes 500, and a
    // negative one counts as 0.
    if (GetOpacity() >= 1 && IsVisible()) {
        auto slide = SlideAnimation<ZFImageView>::Make(
            ZRK::SmartPtr<ZFImageView>::make_ref(this), fSlideOffset, ZFPoint(tx, ty),
            std::max(duration, 0) * 100, ZFAnimation::kEaseInOut, &ZFImageView::RedrawWindow,
            &ZFImageView::SetSlideOffset);
        slide->RunSynchronously();
    } else {
        SetSlideOffset(tx, ty);
    }
}

void ZFImageView::RedrawWindow() {
    RedrawWindowOf(this);
}

// Frames ---------------------------------------------------------------------------

void ZFImageView::StartGIF() {
    // Frames run only for a picture with at least two of them in a visible, not fully transparent
    // view in a window. SetImage and the change notifications below all call this, so whichever
    // condition is met last starts the animation; further calls find fGIF set and do nothing.
    if (!fImage || fGIF || fImage->GetFrameCount() < 2 || !GetWindow() || !IsVisible() ||
        GetOpacity() <= 0)
        return;
    fGIF = ZRK::SmartPtr<GIFAnimation>(new GIFAnimation(this));
    ZFAnimator::GetCurrent()->Start(fGIF);
}

void ZFImageView::StopGIF() {
    if (!fGIF)
        return;
    // Detached before it is killed, so a step that still arrives does not reach the view.
    fGIF->Detach();
    fGIF->Kill();
    fGIF = nullptr;
}

// The result goes back through Step and says whether more frames follow; without a picture there
// are none.
bool ZFImageView::AdvanceFrame() {
    if (!fImage)
        return false;
    bool more = fImage->NextFrame();
    // A recoloured picture gets its effects again on each new frame.
    ZFImageEffects effects = CollectEffects();
    if (effects.Any())
        fImage->ApplyEffects(effects);
    // The scaled copy still shows the previous frame.
    DropScaledCopy();
    SetNeedsDisplay(true);
    return more;
}

void ZFImageView::DropScaledCopy() {
    fScaled = nullptr;
    fScaledWidth = fScaledHeight = 0;
    // The timer carries a bare pointer to the view, so it must not outlive the copy it was made
    // for.
    if (fScaledTimer) {
        fScaledTimer->Stop();
        fScaledTimer = nullptr;
    }
}

void ZFImageView::ScaledCopyExpired(const ZRK::SmartPtr<ZFTimer>& timer, void* refcon) {
    auto* view = static_cast<ZFImageView*>(refcon);
    // DropScaledCopy gives up the view's reference to this timer while the timer's callback is
    // still running.
    auto hold = timer;
    view->DropScaledCopy();
}

// ZFView ---------------------------------------------------------------------------

ZFSize ZFImageView::GetNaturalSize() {
    // Asking for the size can load the picture, so layout may wait for a download here. During a
    // background load the answer is the placeholder's size, or 0 by 0 if there is none.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    EnsureImage();
    return fNaturalSize;
}

ZFString ZFImageView::GetDebugText() const {
    // For a source ending in "icons/logo.png" this gives "src: logo.png". Without a source, the
    // text tells whether a picture is set all the same.
    ZFString text("src: ");
    ZFString last = LastComponent(GetSrc());
    if (!last.empty())
        text += last;
    else
        text += ZFString(fImage ? "<direct>" : "<empty>");
    return text;
}

void ZFImageView::WindowChanged(ZFViewWindow* oldWindow) {
    (void)oldWindow;
    if (GetWindow())
        StartGIF();
    else
        StopGIF();
}

void ZFImageView::OpacityChanged(int32_t oldOpacity) {
    int32_t now = GetOpacity();
    // Only crossing zero matters; a change between two visible opacities leaves the animation
    // alone.
    if (now <= 0)
        StopGIF();
    else if (oldOpacity <= 0)
        StartGIF();
}

void ZFImageView::VisibilityChanged(bool visible) {
    if (visible)
        StartGIF();
    else
        StopGIF();
}

void ZFImageView::NativeFrameChanged() {
    if (ZepImageView* node = GetImageNode())
        node->setMyBounds(GetNativeFrame());
}

bool ZFImageView::HasMouseHandlers() {
    ZFViewOwner* owner = GetOwner();
    if (!owner)
        return false;
    for (const char* name :
         {"onMouseDown", "onMouseUp", "onMouseEnter", "onMouseExit", "onMouseMove", "onMouseDrag"})
        if (owner->HasHandler(name))
            return true;
    return false;
}

bool ZFImageView::HasDragHandlers() {
    ZFViewOwner* owner = GetOwner();
    return owner && (owner->HasHandler("onDragEnter") || owner->HasHandler("onDragExit") ||
                     owner->HasHandler("onDragDrop"));
}

// Loads the picture if needed, prepares a scaled copy for stretching, sets the clips and then
// draws either tiles or one picture.
void ZFImageView::Draw(ZFGraphicsContext& context) {
    float opacity = static_cast<float>(GetEffectiveOpacity()) / 255.0f;
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    EnsureImage();
    ZFRect bounds = GetBounds();
    if (!fImage || bounds.size.width <= 0 || bounds.size.height <= 0)
        return;
    ZFRect destination = bounds;
    ZRK::SmartPtr<ZFImage> image = fImage;
    if (fFillMode == kFillStretch) {
        if (!(bounds.size == fNaturalSize)) {
            int w = static_cast<int>(bounds.size.width);
            int h = static_cast<int>(bounds.size.height);
            // The copy is kept by whole pixels, so widths of 100.2 and 100.8 share one. It saves
            // resampling on every drawing. If none can be made, the context gets the full picture
            // to fit into the destination.
            if (!fScaled || fScaledWidth != w || fScaledHeight != h) {
                DropScaledCopy();
                fScaled = fImage->CreateResized(w, h);
                if (fScaled) {
                    fScaledWidth = w;
                    fScaledHeight = h;
                    fScaledTimer =
                        ZFTimer::Make(kScaledCopyLifetimeSeconds, true, ScaledCopyExpired, this);
                }
            }
        } else {
            DropScaledCopy();
        }
    }
    ZFGraphicsStateSaver saver(context);
    if (!(fSlideOffset == ZFPoint(0, 0))) {
        // Clipped to the unshifted bounds, so a slid picture disappears at the view's edge instead
        // of painting over its neighbours.
        context.ClipToRect(bounds);
        destination.origin.x += fSlideOffset.x;
        destination.origin.y += fSlideOffset.y;
    }
    ZFRect clip;
    // The clip is relative to the view's bounds and does not move with the slide.
    if (GetClipRect(clip))
        context.ClipToRect(ZFRect(bounds.origin.x + clip.origin.x, bounds.origin.y + clip.origin.y,
                                  clip.size.width, clip.size.height));
    if (fFillMode == kFillTile) {
        float iw = static_cast<float>(image->GetWidth());
        float ih = static_cast<float>(image->GetHeight());
        // A tile without width or height would keep the loops below from ever advancing.
        if (iw <= 0 || ih <= 0)
            return;
        float right = destination.origin.x + destination.size.width;
        float bottom = destination.origin.y + destination.size.height;
        float sx = destination.origin.x, sy = destination.origin.y;
        // The start tile sits in the chosen corner and the others follow from it. In a view 100
        // wide at 0, a tile of 30 anchored right starts at 70 and goes on at 40, 10 and -20, so
        // the cut tile is on the left.
        if (fTileOrigin == kTileTopRight || fTileOrigin == kTileBottomRight)
            sx = right - iw;
        if (fTileOrigin == kTileBottomLeft || fTileOrigin == kTileBottomRight)
            sy = bottom - ih;
        auto overlaps = [&](float x, float y) {
            ZFRect tile = ZFIntersectRect(ZFRect(x, y, iw, ih), destination);
            return tile.size.width > 0 && tile.size.height > 0;
        };
        // Each column from the start one outward, each column from the start
        // row upward and downward, stopping at the first tile outside.
        auto column = [&](float x) {
            // A start tile outside the destination means the whole column is outside; false then
            // ends the loop over the columns.
            if (!overlaps(x, sy))
                return false;
            for (float y = sy; overlaps(x, y); y -= ih)
                context.DrawImageAt(image, x, y, opacity);
            for (float y = sy + ih; overlaps(x, y); y += ih)
                context.DrawImageAt(image, x, y, opacity);
            return true;
        };
        for (float x = sx; column(x); x -= iw) {
        }
        for (float x = sx + iw; column(x); x += iw) {
        }
        return;
    }
    context.DrawImage(fScaled ? fScaled : image, destination, opacity);
}

// Never loads: until a drawing or query has brought the picture, no point hits.
bool ZFImageView::HitTest(float x, float y) {
    if (!fImage || !IsVisible() || GetOpacity() < 1)
        return false;
    ZFRect area = GetBounds();
    if (!(fSlideOffset == ZFPoint(0, 0))) {
        ZFRect shifted = area;
        shifted.origin.x += fSlideOffset.x;
        shifted.origin.y += fSlideOffset.y;
        // Only the part of the slid picture that is still inside the view can be hit.
        area = ZFIntersectRect(area, shifted);
    }
    if (!(area.origin.x <= x && x <= area.origin.x + area.size.width && area.origin.y <= y &&
          y <= area.origin.y + area.size.height))
        return false;
    ZFRect clip;
    if (GetClipRect(clip)) {
        float cx = area.origin.x + clip.origin.x, cy = area.origin.y + clip.origin.y;
        if (!(cx <= x && x <= cx + clip.size.width && cy <= y && y <= cy + clip.size.height))
            return false;
    }
    // In this mode the rectangle is enough; the others go on to test the picture's pixel under the
    // point.
    if (GetTrackingMode() == 0)
        return true;
    int32_t w = fImage->GetWidth(), h = fImage->GetHeight();
    if (w <= 0 || h <= 0 || area.size.width <= 0 || area.size.height <= 0)
        return false;
    float lx = x - area.origin.x, ly = y - area.origin.y;
    ZFPoint point;
    if (fFillMode == kFillStretch) {
        // Scales the point back to the picture: 100 across a view 200 wide is column 25 of a
        // picture 50 wide.
        point = ZFPoint(lx * static_cast<float>(w) / area.size.width,
                        ly * static_cast<float>(h) / area.size.height);
    } else {
        float right = area.origin.x + area.size.width;
        float bottom = area.origin.y + area.size.height;
        bool fromRight = fTileOrigin == kTileTopRight || fTileOrigin == kTileBottomRight;
        bool fromBottom = fTileOrigin == kTileBottomLeft || fTileOrigin == kTileBottomRight;
        // Folds the point into one tile, measured from the corner where tiling starts. With tiles
        // 30 wide, a point 35 from the left is column 5, while one 35 from the right in a
        // right-anchored view is column 25.
        uint32_t px = fromRight ? static_cast<uint32_t>(w) - Fold(right - x, w) : Fold(lx, w);
        uint32_t py = fromBottom ? static_cast<uint32_t>(h) - Fold(bottom - y, h) : Fold(ly, h);
        point = ZFPoint(static_cast<float>(px), static_cast<float>(py));
    }
    return fImage->HitTest(point);
}
