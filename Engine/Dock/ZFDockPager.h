// The dock's page indicator: while the user pages through a dock with more
// tiles than fit on its screen, a small borderless window beside the dock
// shows one segment per page, the segment of the page shown filled. It takes
// no mouse input; it only draws. The dock view makes it, places it in the
// dock's window group, tells it the page while paging and closes it after.
#pragma once

#include "ZFImageList.h"
#include "ZFView.h"
#include "ZFWindow.h"
#include "ZRKSmartPtr.h"

#include <cstdint>

class ZFDockPagerView : public ZFView {
public:
    // Every page gets this many points along the dock.
    static constexpr float kPageLength = 40;

    explicit ZFDockPagerView(bool horizontal) : fHorizontal(horizontal) {}

    // The current page drops to a count below it.
    void SetPageCount(int32_t count);
    // Clamped to 1 .. the page count.
    void SetCurrentPage(int32_t page);
    int32_t GetPageCount() const { return fPageCount; }
    int32_t GetCurrentPage() const { return fCurrentPage; }
    bool IsHorizontal() const { return fHorizontal; }

    ZFSize GetNaturalSize() override;
    ZFString GetTypeName() const override { return ZFString("DockPager"); }
    bool WantsMouse() override { return false; }

protected:
    void FrameChanged(const ZFRect& oldFrame) override;
    void Draw(ZFGraphicsContext& context) override;

private:
    // Loads both segment lists of the view's orientation once.
    void LoadSegments();

    bool fHorizontal;
    ZRK::SmartPtr<ZFImageList> fEmptySegment;
    ZRK::SmartPtr<ZFImageList> fFullSegment;
    int32_t fPageCount = 1;
    int32_t fCurrentPage = 1;
};

class ZFDockPager : public ZFWindow {
public:
    // The window with its view and native window, not yet shown, placed or
    // grouped: the caller does that.
    static ZFDockPager* Make(bool horizontal, int32_t pageCount, int32_t currentPage);

    void SetCurrentPage(int32_t page);
    ZFDockPagerView* GetView() const { return fView; }
    // Hides the window and closes it, which destroys it.
    void Close();

protected:
    ~ZFDockPager() override;
    void BuildContent() override;

private:
    explicit ZFDockPager(bool horizontal);

    ZFDockPagerView* fView; // one reference held
};
