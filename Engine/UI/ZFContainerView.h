// ZFContainerView: a view that holds subviews. It paints a CSS background
// (colour, then an image that is positioned, tiled or stretched to the view)
// under its children. A window's root view is one. Its native node (a
// ZepFrameView) holds the native nodes of its children in z-order.
#pragma once

#include "ZFImage.h"
#include "ZFImageList.h"
#include "ZFStyleValue.h"
#include "ZFTimer.h"
#include "ZFView.h"
#include "ZepFrameView.h"

class ZFContainerView : public ZFView {
public:
    // Loads a background image from its style text (a path or a URL). The
    // widget runtime installs its own, which goes through the widget's image
    // cache; the default loads the location directly.
    using ImageLoader = ZRK::SmartPtr<ZFImage> (*)(const ZFString& location);
    static void SetImageLoader(ImageLoader loader);

    ZFContainerView();
    explicit ZFContainerView(ZFViewOwner* owner);
    ~ZFContainerView() override;

    ZFString GetTypeName() const override { return ZFString("Container"); }
    bool HitTest(float x, float y) override;

    // The background position for an image of the given size, in view points.
    ZFPoint GetImagePosition(const ZFSize& imageSize);
    ZepFrameView* GetFrameView() const { return static_cast<ZepFrameView*>(GetNativeView()); }
    ZepContainerView* GetContentNode() const { return GetFrameView()->documentView(); }

    // A picture assembled from parts that takes the place of the background
    // colour and image while set (null for none); it is sized to the view.
    void SetImageList(const ZRK::SmartPtr<ZFImageList>& list);
    const ZRK::SmartPtr<ZFImageList>& GetImageList() const { return fImageList; }

    // Whether a stretched copy of the background image is kept now.
    bool HasStretchedCopy() const { return fStretched.get() != nullptr; }

protected:
    void ApplyStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                            const ZFStyleValue& newValue) override;
    void Draw(ZFGraphicsContext& context) override;
    void FrameChanged(const ZFRect& oldFrame) override;
    void AddNativeSubview(ZFView* child) override;
    void RemoveNativeSubview(ZFView* child) override;
    void SortNativeSubviews() override;

private:
    ZRK::SmartPtr<ZFImage> GetBackgroundImage();
    void ParseBackgroundPosition();
    void MakeStretchedCopy(float width, float height);
    void DropStretchedCopy();
    static void StretchExpired(const ZRK::SmartPtr<ZFTimer>& timer, void* self);

    ZRK::SmartPtr<ZFImage> fBackgroundImage;
    bool fImageTried = false;
    ZFStyleValue fPositionX{0, ZFStyleQuantity::kPercentage};
    ZFStyleValue fPositionY{0, ZFStyleQuantity::kPercentage};
    bool fPositionStale = true;
    ZRK::SmartPtr<ZFImageList> fImageList;
    ZFSize fStretchedSize;
    ZRK::SmartPtr<ZFImage> fStretched;
    ZRK::SmartPtr<ZFTimer> fStretchTimer;
};
