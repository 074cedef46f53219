// ZFAboutBoxWindow: the about box of the engine and of each widget. A
// floating window that shows a series of pictures one at a time, with texts
// and links over the first. A click on a picture advances to the next one; a
// click on the last closes the box.
#pragma once

#include <vector>

#include "ZFGeometry.h"
#include "ZFString.h"
#include "ZFWindow.h"

// One text line of a widget's about box.
struct ZFAboutBoxText {
    ZFString text;
    ZFString url; // a link when not empty
    ZFString font;
    ZFString style;
    int32_t size = 0; // lines of size 0 are not shown
    float x = 0;
    float y = 0;
    ZFColor color{255, 0, 0, 0};
    ZFShadow shadow;
};

// What the engine's own box shows over its first picture.
struct ZFAboutBoxEngineInfo {
    ZFString version;
    ZFString siteURL, siteText; // the link is left out without an address
    ZFString tourURL, tourText;
};

class ZFAboutBoxWindow : public ZFWindow {
public:
    using CloseCallback = void (*)(ZFAboutBoxWindow* window, void* context);

    // The engine's box: the pictures "AboutBox-1.png" to "AboutBox-3.png" of
    // the engine's resources. Null when none of them is there.
    static ZFAboutBoxWindow* CreateEngineBox(const ZFAboutBoxEngineInfo& info);
    // A widget's box from its pictures (full paths) and text lines. Null
    // without a picture that loads.
    static ZFAboutBoxWindow* Create(const std::vector<ZFString>& pictures,
                                    const std::vector<ZFAboutBoxText>& texts);

    void SetCloseCallback(CloseCallback callback, void* context) {
        fCloseCallback = callback;
        fCloseContext = context;
    }

    size_t GetPageCount() const { return fPages.size(); }
    size_t GetCurrentPage() const { return fCurrentPage; }
    const std::vector<ZFView*>& GetPages() const { return fPages; }
    const std::vector<ZFView*>& GetFirstPageItems() const { return fFirstPageItems; }

    ZFSize GetContentSize() const override;
    bool MouseDown(const ZFPoint& windowPt, const ZFPoint& globalPt) override;
    bool MouseUp(const ZFPoint& windowPt, const ZFPoint& globalPt) override;

protected:
    ~ZFAboutBoxWindow() override;

private:
    ZFAboutBoxWindow() = default;
    static ZFAboutBoxWindow* Build(const std::vector<ZFString>& pictures);
    void AddItem(const ZRK::SmartPtr<ZFView>& item);
    void FitToPage();
    void Present();

    std::vector<ZFView*> fPages;
    size_t fCurrentPage = 0;
    std::vector<ZFView*> fFirstPageItems; // one reference each
    bool fClickPending = false;
    CloseCallback fCloseCallback = nullptr;
    void* fCloseContext = nullptr;
};
