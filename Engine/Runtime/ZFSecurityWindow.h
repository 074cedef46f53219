// ZFSecurityWindow: the security prompt as an engine window, built from the
// engine's own pictures: a panel of three backgrounds, the widget's picture,
// its name and author line, the message, an optional signature badge, and
// one or two image buttons at the bottom right (the first rightmost). It is
// borderless, draggable and modal; ZepShowSecurityWindow builds one, runs it
// and answers which button was chosen.
//
// When the package brings no usable security picture, the window asks the
// maker's dock-image service for one by the package's MD5 and shows the
// generic picture until it arrives. A download still pending when the window
// goes is cancelled, so its completion never reaches a destroyed window.
//
// Main thread only.
#pragma once

#include "ZFImageButton.h"
#include "ZFString.h"
#include "ZFWindow.h"
#include "ZRKSmartPtr.h"
#include "ZepSecurityWindow.h"

#include <vector>

class ZFImageView;
class ZFWebRequest;
class ZFWidget;

class ZFSecurityWindow : public ZFWindow {
public:
    // The width the layout is made for.
    static constexpr float kLayoutWidth = 499.0f;

    // A laid-out window with its native window, not yet shown. The buttons
    // answer 1 (first) and 2 (second).
    static ZFSecurityWindow* Build(const ZFString& message, const ZRK::SmartPtr<ZFWidget>& widget,
                                   const ZFString& firstButton, const ZFString& secondButton,
                                   const ZepSignatureBadge* badge);
    // 0 until a button was chosen.
    int32_t GetResult() const { return fResult; }
    // The buttons in the order of their titles (first, then second when any).
    const std::vector<ZFImageButton*>& GetButtons() const { return fButtons; }
    ZFImageView* GetWidgetImageView() const { return fPicture; }
    bool IsFetchingDockImage() const { return fRequest != nullptr; }
    // Shows a downloaded picture file, fitted into 150 by 150, and deletes it.
    void SetDockImage(const ZFString& path);

protected:
    ~ZFSecurityWindow() override;

private:
    ZFSecurityWindow() = default;
    // A right-aligned image button (x is its right edge) with its action.
    ZFImageButton* MakeButton(const ZFString& title, float x, float y,
                              ZFImageButton::ClickCallback action);
    static void ChooseFirst(ZFImageButton* button, void* window);
    static void ChooseSecond(ZFImageButton* button, void* window);
    void FetchDockImage(const ZRK::SmartPtr<ZFWidget>& widget);
    static void OnDockImageResponse(ZFWebRequest* request, void* window);
    void CancelDockImage();

    int32_t fResult = 0;
    ZFWebRequest* fRequest = nullptr; // one reference while pending
    ZFImageView* fPicture = nullptr;  // one reference
    std::vector<ZFImageButton*> fButtons;
};
