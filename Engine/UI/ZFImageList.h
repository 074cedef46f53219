// Image lists: a picture assembled from one, three or nine images so that it
// stretches to any size without distorting its borders. Buttons draw their
// looks with them. A list does not load images; its creator hands them over.
// Sizing lays the parts out; drawing draws each part stretched to its place.
#pragma once

#include <vector>

#include "ZFGeometry.h"
#include "ZFImage.h"
#include "ZRKSmartPtr.h"

class ZFGraphicsContext;

class ZFImageList : public ZRK::Retainable {
public:
    ~ZFImageList() override = default;

    // Lays the parts out for a size.
    virtual void SetSize(float width, float height) = 0;
    virtual ZFSize GetNaturalSize() const = 0;

    // Draws every sized part at (x, y) plus its place; darkened draws each
    // part with its lightness lowered (a pressed look).
    void Draw(ZFGraphicsContext& context, float x, float y, float opacity) {
        DrawParts(context, x, y, opacity, false);
    }
    void DrawParts(ZFGraphicsContext& context, float x, float y, float opacity, bool darken);
    // Whether an opaque pixel of a part lies under the point (list coordinates).
    bool HitTest(float x, float y) const;
    // Tints every part in place.
    void Colorize(const ZFColor& color);

    const std::vector<ZRK::SmartPtr<ZFImage>>& GetImages() const { return fImages; }
    const std::vector<ZFRect>& GetRects() const { return fRects; }

protected:
    explicit ZFImageList(std::vector<ZRK::SmartPtr<ZFImage>> images);
    static float Width(const ZRK::SmartPtr<ZFImage>& image) {
        return image ? static_cast<float>(image->GetWidth()) : 0;
    }
    static float Height(const ZRK::SmartPtr<ZFImage>& image) {
        return image ? static_cast<float>(image->GetHeight()) : 0;
    }

    std::vector<ZRK::SmartPtr<ZFImage>> fImages;
    std::vector<ZFRect> fRects;
};

class ZFOnePartImageList : public ZFImageList {
public:
    static ZRK::SmartPtr<ZFImageList> Create(const ZRK::SmartPtr<ZFImage>& image);
    void SetSize(float width, float height) override;
    ZFSize GetNaturalSize() const override;

private:
    using ZFImageList::ZFImageList;
};

class ZFThreePartImageList : public ZFImageList {
public:
    // Start is the left (horizontal) or top part, end the right or bottom one.
    static ZRK::SmartPtr<ZFImageList> Create(const ZRK::SmartPtr<ZFImage>& start,
                                             const ZRK::SmartPtr<ZFImage>& fill,
                                             const ZRK::SmartPtr<ZFImage>& end, bool horizontal);
    void SetSize(float width, float height) override;
    ZFSize GetNaturalSize() const override;

private:
    ZFThreePartImageList(std::vector<ZRK::SmartPtr<ZFImage>> images, bool horizontal)
        : ZFImageList(std::move(images)), fHorizontal(horizontal) {}
    bool fHorizontal;
};

class ZFNinePartImageList : public ZFImageList {
public:
    enum Part {
        kTopLeft = 0,
        kTop,
        kTopRight,
        kLeft,
        kCenter,
        kRight,
        kBottomLeft,
        kBottom,
        kBottomRight,
    };
    static ZRK::SmartPtr<ZFImageList>
    Create(const ZRK::SmartPtr<ZFImage>& topLeft, const ZRK::SmartPtr<ZFImage>& top,
           const ZRK::SmartPtr<ZFImage>& topRight, const ZRK::SmartPtr<ZFImage>& left,
           const ZRK::SmartPtr<ZFImage>& center, const ZRK::SmartPtr<ZFImage>& right,
           const ZRK::SmartPtr<ZFImage>& bottomLeft, const ZRK::SmartPtr<ZFImage>& bottom,
           const ZRK::SmartPtr<ZFImage>& bottomRight);
    void SetSize(float width, float height) override;
    // Nine-part lists have no size of their own.
    ZFSize GetNaturalSize() const override { return ZFSize(0, 0); }

private:
    using ZFImageList::ZFImageList;
};
