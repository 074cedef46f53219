/*
 * Shows the first-run bubble beside the dock, with an arrow pointing at it, a message, a close box
 * and a button that leads from the first page to the second. Show creates the window, Build fills
 * it, Place sets it against the target, and only then does it become visible. Button clicks arrive
 * in HandleCommand, which turns the page, opens the gallery or closes. sCurrent holds the one
 * callout in use. Close hides it at once but leaves the deletion to a posted action, so the object
 * outlives the click being handled.
 */
#include "ZFDockCallout.h"

#include "ZFDisplay.h"
#include "ZFEngine.h"
#include "ZFGraphicsContext.h"
#include "ZFImageButton.h"
#include "ZFTextLink.h"
#include "ZFTextView.h"
#include "ZFWidgetDock.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepSupport.h"

#include <cmath>

namespace {

// Set by Show before the window is built, and cleared by Close or the destructor. Not an owning
// pointer.
ZFDockCallout* sCurrent = nullptr;

// The tallest greeting that fits the bubble as drawn; a longer one makes it taller.
constexpr float kMessageRoom = 75;

ZFString L(const char* key) {
    return ZepGetLocalizedString(ZFString(key));
}

ZFString Picture(const char* name) {
    return (ZepGetApplicationResourcesDirectory() / ZFPath("OOBE") / ZFPath(name)).native_string();
}

ZRK::SmartPtr<ZFImage> Load(const char* name) {
    return ZFImage::LoadFile(Picture(name));
}

// A null image measures 0, so the layout arithmetic still works when a picture is absent. Height
// does the same.
float Width(const ZRK::SmartPtr<ZFImage>& image) {
    return image ? static_cast<float>(image->GetWidth()) : 0;
}

float Height(const ZRK::SmartPtr<ZFImage>& image) {
    return image ? static_cast<float>(image->GetHeight()) : 0;
}

ZFShadow BlackShadow() {
    ZFShadow shadow;
    shadow.kind = 1;
    shadow.offset = ZFPoint(0, 1);
    shadow.color = ZFColor(255, 0, 0, 0);
    shadow.opacity = 128;
    return shadow;
}

// Used for both pages. The title is set before the title view is asked for, and a button without
// one simply goes unstyled.
void SetTitle(ZFImageButton* button, const char* key) {
    button->SetTitle(L(key));
    if (ZFTextView* title = button->GetTitleView()) {
        ZFShadow shadow;
        shadow.kind = 1;
        shadow.offset = ZFPoint(0, 1);
        shadow.color = ZFColor(255, 255, 255, 255);
        shadow.opacity = 191;
        title->SetShadow(shadow);
        title->SetFontStyle(ZFString("bold"));
    }
}

// Lays the tree out until nothing moves: a wrapped text finds its height
// only once its width is known.
void Settle(ZFView* root) {
    // Stops at the first pass that reports no change; the limit of four keeps a tree that never
    // settles from looping forever.
    for (int pass = 0; pass < 4 && root->LayoutTree(); ++pass) {
    }
}

// The callout goes once the click that closed it has been routed.
class DeleteCallout : public ZFAction {
public:
    explicit DeleteCallout(ZFDockCallout* callout) : fCallout(callout) {}
    // Names the base class on purpose: ZFDockCallout::Close would return at once, because fClosing
    // is already set by the time this runs.
    void Run() override { fCallout->ZFWindow::Close(); }

private:
    ZFDockCallout* fCallout;
};

} // namespace

// The bubble -----------------------------------------------------------------------

ZFDockCalloutView::ZFDockCalloutView() {
    // The reference that comes with new is kept by this object and given back in the destructor,
    // apart from whatever the subview list holds.
    fContent = new ZFContainerView();
    AddSubview(fContent);
}

ZFDockCalloutView::~ZFDockCalloutView() {
    if (fContent)
        fContent->Release();
}

// Loads only what is still null, so it is cheap to call from layout, measuring and drawing alike.
// A side outside 0 to 3 gets no arrow, and the index check keeps such a value out of the table.
void ZFDockCalloutView::LoadImages() {
    if (!fBubble)
        fBubble = ZFThreePartImageList::Create(
            Load("OOBE_TOP.png"), Load("OOBE_MIDDLE_STRETCHER.png"), Load("OOBE_BOT.png"), false);
    if (!fArrow) {
        static const char* const kArrows[] = {"OOBE_ARROW_TOP.png", "OOBE_ARROW_LEFT.png",
                                              "OOBE_ARROW_DOWN.png", "OOBE_ARROW_RIGHT.png"};
        if (fSide >= 0 && fSide <= 3)
            fArrow = Load(kArrows[fSide]);
    }
    if (!fLogo)
        fLogo = Load("OOBE_P_MARK.png");
}

void ZFDockCalloutView::SetSide(int32_t side) {
    fSide = side;
    // Dropping the old arrow makes LoadImages, called by LayOut, fetch the one for the new side.
    fArrow = nullptr;
    LayOut();
}

float ZFDockCalloutView::GetArrowOffset() {
    // The arrow sits halfway along the edge that faces the dock: across a
    // top or bottom dock that is half the width, beside a side dock half
    // the height.
    switch (fSide) {
    case 0:
    case 2:
        return std::floor(GetFrame().size.width * 0.5f);
    case 1:
    case 3:
        return std::floor(GetFrame().size.height * 0.5f);
    default:
        return 0;
    }
}

// Splits the bounds into the bubble's body and the arrow, which overlap by a few units so that the
// arrow joins the edge. For side 0 with height 200 and an arrow 20 high, the body starts at 18 - 6
// = 12 and is 200 - 18 + 6 = 188 high, ending at 200. GetNaturalSize uses the same overlaps in
// reverse, so change them in both places.
void ZFDockCalloutView::LayOut() {
    LoadImages();
    float aw = Width(fArrow), ah = Height(fArrow);
    ZFRect b = GetBounds();
    float x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
    fBodyRect = b;
    fArrowRect = ZFRect(x, y, aw, ah);
    switch (fSide) {
    case 0:
        fBodyRect.origin.y = (ah - 2) - 6;
        fBodyRect.size.height = h - (ah - 2) + 6;
        fArrowRect.origin = ZFPoint(std::floor(w * 0.5f) - 11, 0);
        break;
    case 1:
        fBodyRect.origin.x = (aw - 2) - 7 + 1;
        fBodyRect.size.width = w - (aw - 2) + 7;
        fArrowRect.origin = ZFPoint(x, std::floor(h * 0.5f) - 9);
        break;
    case 2:
        fBodyRect.size.height = h - (ah - 2) + 11;
        fArrowRect.origin = ZFPoint(std::floor(w * 0.5f) - 10, y + h - ah - 1);
        break;
    case 3:
        fBodyRect.size.width = w - (aw - 2) + 9;
        fArrowRect.origin = ZFPoint(x + w - aw, std::floor(h * 0.5f) - 11);
        break;
    default:
        break;
    }
    if (fBubble)
        fBubble->SetSize(fBodyRect.size.width, fBodyRect.size.height);
    // The content sits 10 in from the body's left and top, which leaves 12 free at the right and
    // 15 at the bottom.
    fContent->SetPosition(ZFPoint(fBodyRect.origin.x + 10, fBodyRect.origin.y + 10));
    fContent->SetWidth(fBodyRect.size.width - 22);
    fContent->SetHeight(fBodyRect.size.height - 25);
    SetNeedsDisplay(true);
}

// Adds the arrow to the bubble's own size, less the overlap LayOut allows. With side 0, a bubble
// 188 high and an arrow of 20, this gives 188 - 6 + 18 = 200, from which LayOut gets a body of 188
// again.
ZFSize ZFDockCalloutView::GetNaturalSize() {
    LoadImages();
    ZFSize size = fBubble ? fBubble->GetNaturalSize() : ZFSize();
    float aw = Width(fArrow), ah = Height(fArrow);
    switch (fSide) {
    case 0:
        size.height = size.height - 6 + (ah - 2);
        break;
    case 2:
        size.height = size.height - 11 + (ah - 2);
        break;
    case 1:
        size.width = size.width - 7 + (aw - 2);
        break;
    case 3:
        size.width = size.width - 9 + (aw - 2);
        break;
    default:
        break;
    }
    return size;
}

// Body, arrow and content depend on the bounds, so a mere SetHeight from Build or ShowSecondPage
// reaches them through here.
void ZFDockCalloutView::FrameChanged(const ZFRect& oldFrame) {
    ZFContainerView::FrameChanged(oldFrame);
    LayOut();
}

// The order matters: the clearing must come after the bubble and before the arrow, or it would
// wipe out the arrow or leave the bubble showing through it.
void ZFDockCalloutView::Draw(ZFGraphicsContext& context) {
    float opacity = static_cast<float>(GetEffectiveOpacity()) / 255.0f;
    LoadImages();
    if (fBubble)
        fBubble->Draw(context, fBodyRect.origin.x, fBodyRect.origin.y, opacity);
    // The arrow replaces whatever of the bubble lies under it.
    context.ClearRect(fArrowRect);
    if (fArrow)
        context.DrawImageAt(fArrow, fArrowRect.origin.x, fArrowRect.origin.y, opacity);
    if (fLogo)
        context.DrawImageAt(fLogo, fBodyRect.origin.x + fBodyRect.size.width - 157,
                            fBodyRect.origin.y + fBodyRect.size.height - 210, opacity);
}

// The window -----------------------------------------------------------------------

ZFDockCallout* ZFDockCallout::GetCurrent() {
    return sCurrent;
}

// Kinds 1 and 2 name a widget and 3 and 4 a bundle, each with its own placeholder; 5 ignores the
// name. Any other kind, including the 0 that Build starts with, gives an empty message.
ZFString ZFDockCallout::MessageFor(int kind, const ZFString& name) {
    switch (kind) {
    case 1:
        return ZepReplacePlaceholder(L("oobe_welcome"), "{widget-name}", name);
    case 2:
        return ZepReplacePlaceholder(L("oobe_upgrade"), "{widget-name}", name);
    case 3:
        return ZepReplacePlaceholder(L("oobe_welcome_bundle"), "{bundle-name}", name);
    case 4:
        return ZepReplacePlaceholder(L("oobe_upgrade_bundle"), "{bundle-name}", name);
    case 5:
        return L("oobe_install_engine");
    default:
        return ZFString();
    }
}

void ZFDockCallout::ShowForDock(ZFWidgetDock* dock, uint32_t side, const ZFRect& frame) {
    (void)dock;
    // The dock window's group is the window's own business; the callout
    // floats above it on its own.
    Show(static_cast<int32_t>(side), frame, nullptr);
}

// A callout already up is brought to the front as it is; the new side, target and group are then
// ignored.
void ZFDockCallout::Show(int32_t side, const ZFRect& target,
                         const ZRK::SmartPtr<ZFWindowGroup>& group) {
    if (sCurrent) {
        sCurrent->MakeKeyAndOrderFront();
        return;
    }
    auto* callout = new ZFDockCallout(side, target);
    sCurrent = callout;
    // Build adds its views to the root view and Place reads the size Build arrived at, so these
    // steps must keep their order. Making the window visible comes last, when it is filled and in
    // position.
    callout->CreateNativeWindow();
    callout->Build();
    if (group)
        callout->SetWindowGroup(group);
    else
        callout->SetFloating(true);
    callout->Place();
    callout->SetDraggable(false);
    if (ZFWidgetDock* dock = ZFWidgetDock::Get())
        dock->SetCalloutShown(false);
    callout->SetVisibility(kShow);
}

void ZFDockCallout::Build() {
    auto view = ZRK::SmartPtr<ZFDockCalloutView>(new ZFDockCalloutView());
    fCalloutView = view.get();
    // This and the other views kept as raw members are retained here, because the smart pointers
    // end with this function. The destructor releases them.
    fCalloutView->Retain();
    fCalloutView->SetSide(fSide);
    ZFSize natural = fCalloutView->GetNaturalSize();
    fCalloutView->SetPosition(ZFPoint(0, 0));
    fCalloutView->SetWidth(natural.width);
    fCalloutView->SetHeight(natural.height);
    GetRootView()->AddSubview(fCalloutView);
    GetRootView()->LayoutTree();
    ZFContainerView* content = fCalloutView->GetContent();
    ZFRect frame = content->GetFrame();
    // Taken before the message can stretch the bubble, so later positions that depend on the
    // height have to add the growth themselves.
    float cw = frame.size.width, ch = frame.size.height;

    auto close = ZRK::SmartPtr<ZFImageButton>(new ZFImageButton());
    close->SetNormalImage(Picture("CloseBox_REST.png"));
    close->SetPressedImage(Picture("CloseBox_PRESSED.png"));
    close->SetCommand(kCloseCommand);
    close->SetWholeRectHit(true);
    close->SetHAlign(ZFView::kAlignEnd);
    close->SetPosition(ZFPoint(cw - 2, 0));
    content->AddSubview(close.get());

    int kind = 0;
    ZFString name;
    ZFEngine::Get()->GetFirstRunCallout(kind, name);
    ZFString message = MessageFor(kind, name);

    auto button = ZRK::SmartPtr<ZFImageButton>(new ZFImageButton());
    button->SetNormalImages(Picture("ButtonLeft.png"), Picture("ButtonMid.png"),
                            Picture("ButtonRight.png"));
    button->SetTitleMargin(11);
    button->SetHAlign(ZFView::kAlignEnd);
    button->SetVAlign(ZFView::kAlignEnd);
    button->SetCommand(kContinueCommand);
    // Both alignments are set to the end, so this point is where the button's bottom right corner
    // goes, 3 in from the content's corner.
    button->SetPosition(ZFPoint(cw - 3, ch - 3));
    SetTitle(button.get(), "oobe_continue");
    content->AddSubview(button.get());
    fContinueButton = button.get();
    fContinueButton->Retain();

    auto text = ZRK::SmartPtr<ZFTextView>(new ZFTextView());
    text->SetText(message);
    text->SetFontFamily(ZFString("Arial Bold"));
    text->SetFontSize(12);
    text->SetColor(ZFColor(255, 255, 255, 255));
    text->SetShadow(BlackShadow());
    text->SetPosition(ZFPoint(10, 20));
    // The width must be set for wrapping to yield a height; 10 is left free on each side.
    text->SetWidth(cw - 20);
    text->SetWrap(true);
    content->AddSubview(text.get());
    fMessageText = text.get();
    fMessageText->Retain();

    // The message height read next is only right once the wrapped text has been laid out.
    Settle(GetRootView());
    float height = fMessageText->GetFrame().size.height;
    if (height > kMessageRoom) {
        // A message 90.6 high gives 90 - 75 = 15: the bubble grows by 15 and the button moves down
        // by 15. Rounding down keeps both on whole units.
        float extra = std::floor(height) - kMessageRoom;
        fCalloutView->SetHeight(fCalloutView->GetFrame().size.height + extra);
        fContinueButton->SetPosition(ZFPoint(cw - 3, ch - 3 + extra));
    }

    ZFString tour = ZepGetSupportString(ZFString("url_tour_dock"));
    // Without an address there is no link and fMoreInfoLink stays null, which is why later uses
    // test it. The link is created hidden and ShowSecondPage reveals it.
    if (!tour.empty()) {
        auto link = ZRK::SmartPtr<ZFTextLink>(new ZFTextLink());
        link->SetText(L("oobe_more_info"));
        link->SetColor(ZFColor(255, 0xFF, 0x88, 0xFF));
        link->SetShadow(BlackShadow());
        link->SetURL(tour);
        ZFRect m = fMessageText->GetFrame();
        // Placed 18 below the message, so a text at 20 that is 60 high puts the link at 98.
        link->SetPosition(ZFPoint(m.origin.x, m.origin.y + m.size.height + 18));
        link->SetVisible(false);
        content->AddSubview(link.get());
        fMoreInfoLink = link.get();
        fMoreInfoLink->Retain();
    }
    Settle(GetRootView());
}

// Sizes the window to the bubble and sets it against the target: below it for side 0, to the right
// for 1, above for 2 and to the left for 3. Along the shared edge it is centred by the arrow, then
// kept within the display.
void ZFDockCallout::Place() {
    ZFRect view = fCalloutView->GetFrame();
    float w = view.size.width, h = view.size.height;
    SetWidth(static_cast<int32_t>(w));
    SetHeight(static_cast<int32_t>(h));
    ZRK::SmartPtr<ZFDisplay> display = ZFDisplay::FindForRect(fTargetRect);
    if (!display)
        display = ZFDisplay::GetMain();
    // If no display is found at all, the target itself serves as the area to stay in.
    ZFRect usable = display ? display->GetVisibleBounds(false) : fTargetRect;
    const ZFRect& t = fTargetRect;
    float x = 0, y = 0;
    float arrow = fCalloutView->GetArrowOffset();
    // With low 0, room 1000 and size 300, a v of -40 becomes 0 and 800 becomes 700. The upper
    // limit is applied last, so something larger than the room lines up with the far end and
    // starts before low.
    auto keepInside = [](float v, float low, float room, float size) {
        if (v < low)
            v = low;
        if (v + size > low + room)
            v = low + room - size;
        return v;
    };
    if (fSide == 1 || fSide == 3) {
        x = fSide == 1 ? t.origin.x + t.size.width : t.origin.x - w;
        y = keepInside(std::floor(t.size.height * 0.5f) + t.origin.y - arrow, usable.origin.y,
                       usable.size.height, h);
    } else {
        y = fSide == 0 ? t.origin.y + t.size.height : t.origin.y - h;
        // A target at 100 that is 400 wide has its middle at 300; with an arrow offset of 150 the
        // window starts at 150.
        x = keepInside(std::floor(t.size.width * 0.5f) + t.origin.x - arrow, usable.origin.x,
                       usable.size.width, w);
    }
    SetFrame(ZFRect(x, y, w, h));
    SetNeedsLayout();
}

ZFDockCallout::~ZFDockCallout() {
    // Gives back the references Build took. The link may be null if no tour address was found.
    for (ZFView* view : {static_cast<ZFView*>(fCalloutView), static_cast<ZFView*>(fContinueButton),
                         static_cast<ZFView*>(fMessageText), static_cast<ZFView*>(fMoreInfoLink)})
        if (view)
            view->Release();
    // Close has usually cleared this already, and Show may have stored a new callout since, which
    // must not be wiped out.
    if (sCurrent == this)
        sCurrent = nullptr;
}

// Reuses the same views: the message changes, everything below it moves by the difference in
// height, and the button gets a new command and title.
void ZFDockCallout::ShowSecondPage() {
    if (ZFWidgetDock* dock = ZFWidgetDock::Get())
        dock->SetDisplayMode(ZFWidgetDock::kRunningWidgets);
    float before = fMessageText->GetFrame().size.height;
    fMessageText->SetText(L("oobe_page_2"));
    // Needed before the new height is read, since the text has to be wrapped again first.
    Settle(GetRootView());
    float d = fMessageText->GetFrame().size.height - before;
    // If the text goes from 60 to 90, d is 30 and the bubble, link, button and window all follow.
    // A shorter text gives a negative d and pulls them up.
    if (d != 0) {
        ZFRect view = fCalloutView->GetFrame();
        fCalloutView->SetHeight(view.size.height + d);
        if (fMoreInfoLink) {
            ZFRect link = fMoreInfoLink->GetFrame();
            fMoreInfoLink->SetPosition(ZFPoint(link.origin.x, link.origin.y + d));
        }
        ZFPoint at = fContinueButton->GetPosition();
        fContinueButton->SetPosition(ZFPoint(at.x, at.y + d));
        SetHeight(static_cast<int32_t>(view.size.height + d));
    }
    if (fMoreInfoLink)
        fMoreInfoLink->SetVisible(true);
    // From here on a click on the same button opens the gallery instead of turning the page again.
    fContinueButton->SetCommand(kMoreCommand);
    SetTitle(fContinueButton, "oobe_get_more_widgets");
    Settle(GetRootView());
    SetNeedsDisplay();
}

void ZFDockCallout::HandleCommand(int32_t command, uint32_t modifiers) {
    // Between Close and the posted deletion the window still exists, so commands arriving then are
    // dropped.
    if (fClosing)
        return;
    switch (command) {
    case kContinueCommand:
        ShowSecondPage();
        break;
    case kMoreCommand:
        ZFEngine::Get()->OpenGalleryWidget();
        Close();
        break;
    case kCloseCommand:
        Close();
        break;
    default:
        ZFWindow::HandleCommand(command, modifiers);
        break;
    }
}

// May be called repeatedly; only the first call acts, so a single deletion is posted.
void ZFDockCallout::Close() {
    if (fClosing)
        return;
    fClosing = true;
    if (ZFWidgetDock* dock = ZFWidgetDock::Get()) {
        // ShowSecondPage sets this mode too, but the callout can be closed from the first page,
        // where it has not been set.
        dock->SetDisplayMode(ZFWidgetDock::kRunningWidgets);
        dock->SetCalloutShown(true);
    }
    // Cleared now rather than on deletion, so that Show can create a new callout while this one
    // waits to go.
    if (sCurrent == this)
        sCurrent = nullptr;
    SetVisibility(kHide);
    // Deleting here would destroy the object while HandleCommand is still running on it.
    ZFEngine::Get()->PostAction(ZRK::SmartPtr<ZFAction>(new DeleteCallout(this)));
}
