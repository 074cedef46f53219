// ZFDockCallout: the speech bubble that points at the dock when it opens for
// the first time after the engine was installed or upgraded, or was given a
// widget or a bundle of widgets. Its first page greets the user by the
// widget's or the bundle's name and offers Continue; the second offers more
// widgets and, when the support settings give one, a link to the tour.
// The dock model shows it through its callout hook; at most one is open.
//
// ZFDockCalloutView: the bubble itself, drawn from three stacked pictures
// with an arrow on the side of the dock, holding the callout's content.
//
// Main thread only.
#pragma once

#include "ZFContainerView.h"
#include "ZFImage.h"
#include "ZFImageList.h"
#include "ZFWindow.h"

class ZFImageButton;
class ZFTextLink;
class ZFTextView;
class ZFWindowGroup;
class ZFWidgetDock;

class ZFDockCalloutView : public ZFContainerView {
public:
    ZFDockCalloutView();
    ~ZFDockCalloutView() override;

    void SetSide(int32_t side);
    int32_t GetSide() const { return fSide; }
    // How far along the dock the arrow sits from the bubble's edge: half
    // its width over a top or bottom dock, half its height beside a left or
    // right one; 0 for any other side.
    float GetArrowOffset();
    ZFContainerView* GetContent() const { return fContent; }
    const ZFRect& GetBodyRect() const { return fBodyRect; }
    const ZFRect& GetArrowRect() const { return fArrowRect; }

    ZFSize GetNaturalSize() override;
    void FrameChanged(const ZFRect& oldFrame) override;

protected:
    void Draw(ZFGraphicsContext& context) override;

private:
    void LoadImages();
    void LayOut();

    ZRK::SmartPtr<ZFImageList> fBubble;
    ZRK::SmartPtr<ZFImage> fArrow;
    ZRK::SmartPtr<ZFImage> fLogo;
    int32_t fSide = 2;
    ZFContainerView* fContent = nullptr; // one reference
    ZFRect fBodyRect;
    ZFRect fArrowRect;
};

class ZFDockCallout : public ZFWindow {
public:
    static constexpr int32_t kContinueCommand = 0x636F6E74; // "cont"
    static constexpr int32_t kMoreCommand = 0x6D6F7265;     // "more"
    static constexpr int32_t kCloseCommand = 0x636C6F73;    // "clos"

    // Opens the callout for the dock on that side (0 top, 1 left, 2 bottom,
    // 3 right) whose window has the frame (screen points), or brings the
    // open one to the front.
    static void Show(int32_t side, const ZFRect& target, const ZRK::SmartPtr<ZFWindowGroup>& group);
    // The dock model's callout hook: the callout beside the dock's frame.
    static void ShowForDock(ZFWidgetDock* dock, uint32_t side, const ZFRect& frame);
    static ZFDockCallout* GetCurrent();
    // The greeting for a remembered kind (1 to 5) and name; empty for others.
    static ZFString MessageFor(int kind, const ZFString& name);

    void HandleCommand(int32_t command, uint32_t modifiers) override;
    // Hides the callout and closes it; it is deleted on the next turn of
    // the main loop.
    void Close();
    bool IsClosing() const { return fClosing; }

    ZFDockCalloutView* GetCalloutView() const { return fCalloutView; }
    ZFImageButton* GetContinueButton() const { return fContinueButton; }
    ZFTextView* GetMessageText() const { return fMessageText; }
    ZFTextLink* GetMoreInfoLink() const { return fMoreInfoLink; }

protected:
    ~ZFDockCallout() override;

private:
    ZFDockCallout(int32_t side, const ZFRect& target) : fSide(side), fTargetRect(target) {}
    void Build();
    void Place();
    void ShowSecondPage();

    int32_t fSide;
    ZFRect fTargetRect;
    ZFDockCalloutView* fCalloutView = nullptr; // one reference each
    ZFImageButton* fContinueButton = nullptr;
    ZFTextView* fMessageText = nullptr;
    ZFTextLink* fMoreInfoLink = nullptr;
    bool fClosing = false;
};
