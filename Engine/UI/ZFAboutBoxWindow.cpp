/*
 * Loads pictures into a stack of page views in one window and turns them on mouse clicks. The two
 * public factories share Build, which makes the window with its pages, then lay text items over
 * the first page and finish with Present, which sizes, centres and shows the box. Pages share one
 * origin, so visibility alone decides which is seen, and fCurrentPage must stay in step with it
 * because the window size is read from that page. A press sets fClickPending, and the release that
 * finds it set advances or closes.
 */
#include "ZFAboutBoxWindow.h"

#include "ZFContainerView.h"
#include "ZFDisplay.h"
#include "ZFGraphicsContext.h"
#include "ZFImage.h"
#include "ZFTextLink.h"

namespace {

// One picture of the box, drawn at its own size.
class AboutPage : public ZFView {
public:
    explicit AboutPage(const ZRK::SmartPtr<ZFImage>& image) : fImage(image) {}
    ZFSize GetNaturalSize() override { return fImage->GetSize(); }
    // Takes the whole rectangle, with all four edges included: bounds from 0 to 200 are hit at x =
    // 200 as well.
    bool HitTest(float x, float y) override {
        ZFRect b = GetBounds();
        return x >= b.origin.x && y >= b.origin.y && x <= b.origin.x + b.size.width &&
               y <= b.origin.y + b.size.height;
    }
    ZFString GetTypeName() const override { return ZFString("AboutPage"); }

protected:
    void Draw(ZFGraphicsContext& context) override {
        context.DrawImageAt(fImage, 0, 0, static_cast<float>(GetEffectiveOpacity()) / 255.0f);
    }

private:
    ZRK::SmartPtr<ZFImage> fImage;
};

// An empty url gives a plain text view, any other a link, both handed back as the text view type
// so that callers style them alike.
ZRK::SmartPtr<ZFTextView> MakeText(const ZFString& text, const ZFString& url) {
    ZRK::SmartPtr<ZFTextView> view;
    if (!url.empty()) {
        auto link = ZRK::SmartPtr<ZFTextLink>(new ZFTextLink());
        link->SetURL(url);
        view = link;
    } else {
        view = ZRK::SmartPtr<ZFTextView>(new ZFTextView());
    }
    view->SetText(text);
    return view;
}

// Opaque black, as alpha comes first in ZFColor, one unit right and down of the text.
ZFShadow EngineShadow() {
    ZFShadow shadow;
    shadow.kind = 1;
    shadow.offset = ZFPoint(1, 1);
    shadow.color = ZFColor(255, 0, 0, 0);
    shadow.opacity = 255;
    return shadow;
}

} // namespace

// Pictures that fail to load are skipped, so page indices count only the loaded ones: if the
// second of three is missing, the third becomes page 1. The check for an empty list comes before
// the window is made, so a null return leaves no window behind.
ZFAboutBoxWindow* ZFAboutBoxWindow::Build(const std::vector<ZFString>& pictures) {
    std::vector<ZRK::SmartPtr<ZFImage>> images;
    for (const ZFString& path : pictures)
        if (auto image = ZFImage::LoadFile(path))
            images.push_back(image);
    if (images.empty())
        return nullptr;
    auto* box = new ZFAboutBoxWindow;
    box->CreateNativeWindow();
    for (size_t i = 0; i < images.size(); ++i) {
        auto page = ZRK::SmartPtr<ZFView>(new AboutPage(images[i]));
        page->SetPosition(ZFPoint(0, 0));
        if (i > 0)
            page->SetVisible(false);
        box->GetRootView()->AddSubview(page.get());
        // The list takes no reference of its own; these pointers are good only while the view tree
        // keeps the pages.
        box->fPages.push_back(page.get());
    }
    return box;
}

ZFAboutBoxWindow* ZFAboutBoxWindow::CreateEngineBox(const ZFAboutBoxEngineInfo& info) {
    std::vector<ZFString> pictures;
    ZFString dir = ZepGetImageResourcesDirectory();
    for (int i = 1; i <= 3; ++i) {
        ZFString path;
        path.format("%s/AboutBox-%d.png", dir.c_str(), i);
        pictures.push_back(path);
    }
    ZFAboutBoxWindow* box = Build(pictures);
    if (!box)
        return nullptr;
    auto style = [](ZFTextView* view) {
        view->SetFontFamily(ZFString("Arial"));
        view->SetFontSize(10);
        view->SetColor(ZFColor(255, 255, 255, 255));
        view->SetShadow(EngineShadow());
    };
    auto version = MakeText(info.version, ZFString());
    style(version.get());
    version->SetOpacity(128);
    version->SetHAlign(ZFView::kAlignEnd);
    version->SetPosition(ZFPoint(335, 124));
    box->AddItem(version);
    // Holds references to the strings in info, which outlives the loop. The address comes first
    // here, while MakeText takes the text first.
    struct Link {
        const ZFString& url;
        const ZFString& text;
        float y;
    };
    for (const Link& link :
         {Link{info.siteURL, info.siteText, 164}, Link{info.tourURL, info.tourText, 183}}) {
        // Each link keeps its own y, so leaving out the one at 164 does not move the other up from
        // 183.
        if (link.url.empty())
            continue;
        auto view = MakeText(link.text, link.url);
        style(view.get());
        view->SetPosition(ZFPoint(112, link.y));
        box->AddItem(view);
    }
    box->Present();
    return box;
}

ZFAboutBoxWindow* ZFAboutBoxWindow::Create(const std::vector<ZFString>& pictures,
                                           const std::vector<ZFAboutBoxText>& texts) {
    ZFAboutBoxWindow* box = Build(pictures);
    if (!box)
        return nullptr;
    for (const ZFAboutBoxText& line : texts) {
        if (line.size == 0)
            continue;
        auto view = MakeText(line.text, line.url);
        // An empty font or style leaves what the view starts with.
        if (!line.font.empty())
            view->SetFontFamily(line.font);
        view->SetFontSize(line.size);
        if (!line.style.empty())
            view->SetFontStyle(line.style);
        view->SetPosition(ZFPoint(line.x, line.y));
        view->SetColor(line.color);
        view->SetShadow(line.shadow);
        box->AddItem(view);
    }
    box->Present();
    return box;
}

ZFAboutBoxWindow::~ZFAboutBoxWindow() {
    // Runs first, while the page and item lists are still filled, so the callback can read them.
    // The window is already being destroyed, so the pointer must not be kept after the callback
    // returns.
    if (fCloseCallback)
        fCloseCallback(this, fCloseContext);
    for (ZFView* item : fFirstPageItems)
        item->Release();
    fFirstPageItems.clear();
}

void ZFAboutBoxWindow::AddItem(const ZRK::SmartPtr<ZFView>& item) {
    GetRootView()->AddSubview(item.get());
    // This reference keeps the pointer in fFirstPageItems valid whatever the view tree does; the
    // destructor gives it back.
    item->Retain();
    fFirstPageItems.push_back(item.get());
}

// Takes the size from the current page, so fCurrentPage must be set before the call. Fractions are
// cut off: a width of 300.7 becomes 300. Centring comes last, when the new size is in place.
void ZFAboutBoxWindow::FitToPage() {
    ZFSize size = GetContentSize();
    SetWidth(static_cast<int32_t>(size.width));
    SetHeight(static_cast<int32_t>(size.height));
    GetRootView()->LayoutTree();
    Update();
    CenterOnDisplay(GetDisplay());
}

void ZFAboutBoxWindow::Present() {
    SetFloating(true);
    // Done before the window is shown, so that it first appears at its final size and place.
    FitToPage();
    SetVisibility(kShow);
}

ZFSize ZFAboutBoxWindow::GetContentSize() const {
    // Also covers the time before Build has added a page, when the list is empty.
    if (fCurrentPage >= fPages.size())
        return ZFSize();
    return fPages[fCurrentPage]->GetNaturalSize();
}

bool ZFAboutBoxWindow::MouseDown(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    // Links take their own clicks; anywhere else the release turns the page.
    if (FindTargetAt(windowPt.x, windowPt.y, ZFView::kTargetMouse))
        return ZFWindow::MouseDown(windowPt, globalPt);
    fClickPending = true;
    return true;
}

bool ZFAboutBoxWindow::MouseUp(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    if (!fClickPending)
        return ZFWindow::MouseUp(windowPt, globalPt);
    // Cleared before Close, since no member may be touched after it.
    fClickPending = false;
    // With three pages, clicks on pages 0 and 1 advance and one on page 2 closes; a single page
    // closes at the first click.
    if (fCurrentPage + 1 >= fPages.size()) {
        Close(); // frees this window
        return true;
    }
    ZFView* current = fPages[fCurrentPage];
    ZFView* next = fPages[fCurrentPage + 1];
    // Only a change of size hides the window, to keep the half-done resize out of sight; pages of
    // equal size are swapped in place.
    bool resize = next->GetNaturalSize() != current->GetNaturalSize();
    if (resize)
        SetVisibilityImmediately(kHide);
    current->SetVisible(false);
    next->SetVisible(true);
    ++fCurrentPage;
    for (ZFView* item : fFirstPageItems)
        item->SetVisible(false);
    if (resize) {
        FitToPage();
        SetVisibilityImmediately(kShow);
    }
    return true;
}
