// Scroll bars: ZFScrollBar, the model (a range, a page size and a value, and
// who to tell when the value changes), and ZFScrollBarView, the view that
// draws the bar from track and thumb part images, drags the thumb, pages with
// auto-repeat when pressed beside it and hides while there is nothing to
// scroll.
//
// A horizontal bar is drawn and measured as a vertical bar turned by -90
// degrees: part images, offsets and limits are always in vertical terms (an
// image's width is the bar's thickness, its height runs along the bar).
#pragma once

#include <cstdint>
#include <vector>

#include "ZFImage.h"
#include "ZFImageLoader.h"
#include "ZFLogger.h"
#include "ZFTimer.h"
#include "ZFView.h"

class ZFScrollBarView;
class ZFScrollView;

class ZFScrollBar {
public:
    // Who set a value: a scroll view following its content (the thumb moves,
    // nobody is told), a thumb drag (the thumb already is where it should be;
    // the callback and the scroll view are told), or the program or paging
    // (thumb moved, both told).
    enum ValueMode { kSetByScrollView = 0, kSetByDrag = 1, kSetByProgram = 2 };
    using Callback = void (*)(ZFScrollBar* bar, void* context);

    // Binds itself to the view; the creator holds the first reference.
    explicit ZFScrollBar(ZFScrollBarView* view);
    virtual ~ZFScrollBar();
    ZFScrollBar(const ZFScrollBar&) = delete;
    ZFScrollBar& operator=(const ZFScrollBar&) = delete;

    void Retain() { ++fRefCount; }
    void Release() {
        if (--fRefCount == 0)
            delete this;
    }

    void SetValue(int32_t value, int mode);
    void SetRange(int32_t min, int32_t max, uint32_t pageSize);
    void SetMinMax(int32_t min, int32_t max) { SetRange(min, max, fPageSize); }
    void SetMin(int32_t min) { SetRange(min, fMax < min ? min : fMax, fPageSize); }
    void SetMax(int32_t max) { SetRange(fMin > max ? max : fMin, max, fPageSize); }
    void SetPageSize(uint32_t pageSize);
    // A page keeps one line of the previous page in view.
    void PageUp();
    void PageDown();

    bool HasRange() const { return fMin != fMax; }
    // Page size over (page size + range), at most 1; 0 without a range or page.
    double GetThumbProportion() const;
    // How far the value is along the range, 0 to 1.
    double GetValueFraction() const;

    void SetScrollView(ZFScrollView* view) { fScrollView = view; }
    ZFScrollView* GetScrollView() const { return fScrollView; }
    void SetView(ZFScrollBarView* view);
    ZFScrollBarView* GetView() const { return fView; }

    int32_t GetMin() const { return fMin; }
    int32_t GetMax() const { return fMax; }
    uint32_t GetPageSize() const { return fPageSize; }
    int32_t GetValue() const { return fValue; }
    int32_t GetLineSize() const { return fLineSize; }

    Callback fCallback = nullptr;
    void* fCallbackContext = nullptr;

private:
    int32_t fMin = 0;
    int32_t fMax = 0;
    uint32_t fPageSize = 0;
    int32_t fLineSize = 10;
    int32_t fValue = 0;
    ZFScrollView* fScrollView = nullptr;
    ZFScrollBarView* fView = nullptr;
    uint16_t fRefCount = 1;
};

struct ZFScrollBarTrackInfo {
    // One (the fill) or three (top, fill, bottom) image sources.
    std::vector<ZRK::SmartPtr<ZFImageLoader>> loaders;
    uint32_t trackOffset = 0;
    uint32_t thumbTopLimit = 1;
    uint32_t thumbBottomLimit = 1;
};

struct ZFScrollBarThumbInfo {
    std::vector<ZRK::SmartPtr<ZFImageLoader>> loaders;
    uint32_t thumbOffset = 0;
};

class ZFScrollBarView : public ZFView {
public:
    enum Orientation { kVertical = 0, kHorizontal = 1 };
    // The first repeat of paging, in milliseconds; each later one comes in half the time.
    static constexpr uint32_t kFirstRepeatInterval = 400;

    ZFScrollBarView(ZFViewOwner* owner, int32_t orientation);
    ~ZFScrollBarView() override;

    void SetModel(ZFScrollBar* model);
    ZFScrollBar* GetModel() const { return fModel; }
    void SetOrientation(int32_t orientation);
    int32_t GetOrientation() const { return fOrientation; }
    void SetAutoHide(bool autoHide);
    bool GetAutoHide() const { return fAutoHide; }
    void SetThumbColor(const ZFColor& color);
    const ZFColor& GetThumbColor() const { return fThumbColor; }
    void SetTrackInfo(const ZFScrollBarTrackInfo& info);
    void SetThumbInfo(const ZFScrollBarThumbInfo& info);
    // Where missing part images are reported; null reports nothing.
    void SetLogger(const ZRK::SmartPtr<ZFLogger>& logger) { fLogger = logger; }

    // Measures the thumb anew from the model and the part images.
    void Relayout();
    // Puts the thumb where the value says, unless it is being dragged.
    void UpdateThumb();
    // Loads the part images not loaded yet (falling back to the built-in
    // ones of the orientation when program-set images fail).
    void LoadPartImages();

    // The thumb rectangle (a horizontal bar's in the unturned frame), the
    // thumb's length and how far it can travel.
    const ZFRect& GetThumbRect() const { return fThumbRect; }
    int32_t GetThumbLength() const { return fThumbLength; }
    int32_t GetThumbTravel() const { return fThumbTravel; }
    int32_t GetThumbMinLength() const { return fThumbMinLength; }
    bool IsDragging() const { return fDragging; }
    // 1 up or left, 2 down or right, 0 while not paging.
    int32_t GetPageDirection() const { return fPageDirection; }
    uint32_t GetRepeatInterval() const { return fRepeatInterval; }
    bool IsRepeating() const { return fRepeatTimer.get() != nullptr; }
    // One tick of the paging auto-repeat (the timer calls it).
    void RepeatPaging();

    ZFSize GetNaturalSize() override;
    bool WantsMouse() override { return true; }
    bool HitTest(float x, float y) override;
    ZFString GetTypeName() const override { return ZFString("ScrollBar"); }

protected:
    void MouseDown(ZFEvent& event) override;
    void MouseDragged(ZFEvent& event) override;
    void MouseMoved(ZFEvent& event) override;
    void MouseUp(ZFEvent& event) override;
    void FrameChanged(const ZFRect& oldFrame) override;
    void Draw(ZFGraphicsContext& context) override;

private:
    void ComputeThumbRect();
    void SetDefaultLoaders();
    void ReleaseTrackImages();
    void ReleaseThumbImages();
    // Loads one or three images; false when any is missing.
    bool LoadPart(const std::vector<ZRK::SmartPtr<ZFImageLoader>>& loaders,
                  ZRK::SmartPtr<ZFImage>& top, ZRK::SmartPtr<ZFImage>& fill,
                  ZRK::SmartPtr<ZFImage>& bottom, const char* what);
    void DrawPart(ZFGraphicsContext& context, const ZFRect& rect, const ZRK::SmartPtr<ZFImage>& top,
                  const ZRK::SmartPtr<ZFImage>& fill, const ZRK::SmartPtr<ZFImage>& bottom,
                  float alpha);
    void StopRepeat();
    static void RepeatFired(const ZRK::SmartPtr<ZFTimer>& timer, void* self);
    float Along(const ZFPoint& p) const { return fOrientation == kVertical ? p.y : p.x; }

    bool fAutoHide = true;
    ZFScrollBar* fModel = nullptr;
    int32_t fOrientation;
    int32_t fThumbTravel = 0;
    int32_t fThumbLength = 0;
    bool fDragging = false;
    ZFPoint fLastDragPoint;
    int32_t fDragMin = 0;
    int32_t fDragMax = 0;
    ZFRect fThumbRect;
    ZFColor fThumbColor{0, 0, 0, 0};
    int32_t fPageDirection = 0;
    uint32_t fRepeatInterval = 0;
    ZRK::SmartPtr<ZFTimer> fRepeatTimer;
    ZFPoint fPressPoint;
    bool fCustomTrack = false;
    bool fCustomThumb = false;
    std::vector<ZRK::SmartPtr<ZFImageLoader>> fTrackLoaders;
    uint32_t fTrackOffset = 0;
    uint32_t fThumbTopLimit = 1;
    uint32_t fThumbBottomLimit = 1;
    std::vector<ZRK::SmartPtr<ZFImageLoader>> fThumbLoaders;
    uint32_t fThumbOffset = 0;
    bool fThumbImagesLoaded = false;
    bool fTrackImagesLoaded = false;
    int32_t fThumbMinLength = 16;
    bool fThumbThreePart = true;
    ZRK::SmartPtr<ZFImage> fTrackTop, fTrackFill, fTrackBottom;
    ZRK::SmartPtr<ZFImage> fThumbTop, fThumbFill, fThumbBottom;
    ZRK::SmartPtr<ZFLogger> fLogger;
};
