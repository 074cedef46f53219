// ZFImageButton: the push button of the view framework, drawn from images:
// image lists for the normal, rollover, pressed and checked looks, an
// optional icon centred over them, an optional title shown by a child text
// view and an optional pop-up menu. Script push buttons are built from it.
#pragma once

#include <vector>

#include "ZFImage.h"
#include "ZFImageList.h"
#include "ZFMenuItem.h"
#include "ZFView.h"

class ZFTextView;

class ZFImageButton : public ZFView {
public:
    enum State : int32_t { kNormal = 0, kPressed = 1, kRollover = 2 };
    using ClickCallback = void (*)(ZFImageButton* button, void* context);

    explicit ZFImageButton(ZFViewOwner* owner = nullptr);
    ~ZFImageButton() override;

    // One-part looks; each drops three-part looks first.
    void SetNormalImage(const ZRK::SmartPtr<ZFImage>& image);
    void SetNormalImage(const ZFString& path);
    void SetOverImage(const ZRK::SmartPtr<ZFImage>& image);
    void SetPressedImage(const ZRK::SmartPtr<ZFImage>& image);
    void SetPressedImage(const ZFString& path);
    void SetCheckedImage(const ZRK::SmartPtr<ZFImage>& image);
    // Three-part looks (left, fill, right); each drops one-part looks first.
    void SetNormalImages(const ZFString& left, const ZFString& fill, const ZFString& right);
    void SetPressedImages(const ZFString& left, const ZFString& fill, const ZFString& right);
    void SetNormalImages(const ZRK::SmartPtr<ZFImage>& left, const ZRK::SmartPtr<ZFImage>& fill,
                         const ZRK::SmartPtr<ZFImage>& right);
    void SetPressedImages(const ZRK::SmartPtr<ZFImage>& left, const ZRK::SmartPtr<ZFImage>& fill,
                          const ZRK::SmartPtr<ZFImage>& right);
    // Drops the normal, rollover and pressed looks (the checked one stays).
    void ClearImages();

    void SetTitle(const ZFString& title);
    ZFString GetTitle() const;
    ZFTextView* GetTitleView() const { return fTitleView; }
    void SetTitleMargin(float margin);
    void SetMinWidth(float width);
    void SetIcon(const ZRK::SmartPtr<ZFImage>& icon);
    void SetCheckedIcon(const ZRK::SmartPtr<ZFImage>& icon);
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    void SetToggles(bool toggles);
    bool GetToggles() const { return fToggles; }
    // Only while the button toggles; the button never flips it itself.
    void SetChecked(bool checked);
    bool IsChecked() const { return fIsChecked; }
    void SetMenuItems(const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items);
    void SetShadeWhenPressed(bool shade) { fShadeWhenPressed = shade; }
    void SetWholeRectHit(bool whole) { fWholeRectHit = whole; }
    void SetClickCallback(ClickCallback callback, void* context) {
        fClickCallback = callback;
        fClickContext = context;
    }

    int32_t GetState() const { return fState; }
    bool IsTracking() const { return fTracking; }
    bool IsThreePart() const { return fThreePart != 0; }
    const ZRK::SmartPtr<ZFImageList>& GetNormalImages() const { return fNormal; }
    const ZRK::SmartPtr<ZFImageList>& GetPressedImages() const { return fPressed; }
    const ZRK::SmartPtr<ZFImageList>& GetOverImages() const { return fOver; }

    // ZFView.
    ZFSize GetNaturalSize() override;
    void Layout() override;
    bool WantsMouse() override { return fEnabled; }
    bool WantsMouseTracking() override { return true; }
    bool HitTest(float x, float y) override;
    ZFString GetTypeName() const override { return ZFString("Button"); }

protected:
    void MouseDown(ZFEvent& event) override;
    void MouseUp(ZFEvent& event) override;
    void MouseEntered(ZFEvent& event) override;
    void MouseExited(ZFEvent& event) override;
    void PressedInside() override;
    void PressedOutside() override;
    void Click(ZFEvent& event) override;
    void Draw(ZFGraphicsContext& context) override;

private:
    void SetOnePart(ZRK::SmartPtr<ZFImageList>& slot, const ZRK::SmartPtr<ZFImage>& image);
    void SetThreePart(ZRK::SmartPtr<ZFImageList>& slot, const ZRK::SmartPtr<ZFImage>& left,
                      const ZRK::SmartPtr<ZFImage>& fill, const ZRK::SmartPtr<ZFImage>& right);

    bool fInside = false;
    bool fTracking = false;
    int32_t fState = kNormal;
    int32_t fThreePart = 0;
    ZFTextView* fTitleView = nullptr; // owned through the view tree
    ZRK::SmartPtr<ZFImageList> fNormal;
    ZRK::SmartPtr<ZFImageList> fOver;
    ZRK::SmartPtr<ZFImageList> fPressed;
    ZRK::SmartPtr<ZFImageList> fChecked;
    ZRK::SmartPtr<ZFImage> fIcon;
    ZRK::SmartPtr<ZFImage> fCheckedIcon;
    std::vector<ZRK::SmartPtr<ZFMenuItem>> fMenuItems;
    bool fEnabled = true;
    bool fShadeWhenPressed = false;
    bool fWholeRectHit = false;
    float fTitleMargin = 10;
    float fMinWidth = 80;
    bool fToggles = false;
    bool fIsChecked = false;
    ClickCallback fClickCallback = nullptr;
    void* fClickContext = nullptr;
};
