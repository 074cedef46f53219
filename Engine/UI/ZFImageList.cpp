/*
 * Lays the parts of an image list out for a size, then draws, hit-tests and tints them. The base
 * class keeps two vectors in step: entry i of fRects is the place of entry i of fImages, in the
 * list's own coordinates. SetSize of the concrete class writes the places and DrawParts and
 * HitTest read them, so it has to run before either and again when the size changes. A part may be
 * null: it is not drawn and adds nothing to a natural size.
 */
#include "ZFImageList.h"

#include <cmath>

#include "ZFGraphicsContext.h"
#include "ZFPixelEffects.h"

// fImages is declared before fRects, so it is already filled when fRects takes its length from it;
// the declarations must keep that order.
ZFImageList::ZFImageList(std::vector<ZRK::SmartPtr<ZFImage>> images)
    : fImages(std::move(images)), fRects(fImages.size()) {}

namespace {

// Fractions are cut and negative sides become 0, so 10.7 by 20 asks for 10 by 20. The given
// picture itself comes back when it has that size already or no copy can be made, so the result
// must not be changed in place.
ZRK::SmartPtr<ZFImage> Resized(const ZRK::SmartPtr<ZFImage>& image, const ZFRect& rect) {
    int w = std::max(0, static_cast<int>(std::trunc(rect.size.width)));
    int h = std::max(0, static_cast<int>(std::trunc(rect.size.height)));
    if (w == image->GetWidth() && h == image->GetHeight())
        return image;
    ZRK::SmartPtr<ZFImage> copy = image->CreateResized(w, h);
    return copy ? copy : image;
}

bool SameSize(const ZFRect& rect, const ZRK::SmartPtr<ZFImage>& image) {
    return rect.size.width == static_cast<float>(image->GetWidth()) &&
           rect.size.height == static_cast<float>(image->GetHeight());
}

} // namespace

void ZFImageList::DrawParts(ZFGraphicsContext& context, float x, float y, float opacity,
                            bool darken) {
    for (size_t i = 0; i < fImages.size(); ++i) {
        const ZRK::SmartPtr<ZFImage>& image = fImages[i];
        if (!image)
            continue;
        ZFRect dest(fRects[i].origin.x + x, fRects[i].origin.y + y, fRects[i].size.width,
                    fRects[i].size.height);
        ZRK::SmartPtr<ZFImage> drawn = image;
        if (!SameSize(dest, image)) {
            // SetSize gave this part no room, as with a skipped row of a nine-part list.
            if (dest.size.width == 0 && dest.size.height == 0)
                continue;
            drawn = Resized(image, dest);
        }
        if (darken) {
            // The part may be shared and is drawn undarkened at other times, so only a copy is
            // changed. If copying fails, the part is drawn as it is.
            ZRK::SmartPtr<ZFImage> dark = drawn->Copy();
            if (dark) {
                ZFImageEffects effects;
                effects.adjustHSL = true;
                effects.adjustValues = ZFHSLValue(0, 0, -20);
                dark->ApplyEffects(effects);
                drawn = dark;
            }
        }
        context.DrawImage(drawn, dest, opacity);
    }
}

// The first place containing the point decides alone, edges included: on the border between two
// parts the one with the lower index answers, and a null part there means no hit.
bool ZFImageList::HitTest(float x, float y) const {
    for (size_t i = 0; i < fImages.size(); ++i) {
        const ZFRect& r = fRects[i];
        if (x < r.origin.x || y < r.origin.y || x > r.origin.x + r.size.width ||
            y > r.origin.y + r.size.height)
            continue;
        const ZRK::SmartPtr<ZFImage>& image = fImages[i];
        if (!image)
            return false;
        ZFPoint local(x - r.origin.x, y - r.origin.y);
        if (SameSize(r, image))
            return image->HitTest(local);
        return Resized(image, r)->HitTest(local);
    }
    return false;
}

// The tint stays in the pictures, so other holders of them see it too and a second call works on
// pixels already tinted.
void ZFImageList::Colorize(const ZFColor& color) {
    ZFImageEffects effects;
    effects.colorize = true;
    effects.color = color;
    for (auto& image : fImages)
        if (image)
            image->ApplyEffects(effects);
}

// One part -------------------------------------------------------------------------

ZRK::SmartPtr<ZFImageList> ZFOnePartImageList::Create(const ZRK::SmartPtr<ZFImage>& image) {
    return ZRK::SmartPtr<ZFImageList>(new ZFOnePartImageList({image}));
}

void ZFOnePartImageList::SetSize(float width, float height) {
    fRects[0] = ZFRect(0, 0, width, height);
}

ZFSize ZFOnePartImageList::GetNaturalSize() const {
    return ZFSize(Width(fImages[0]), Height(fImages[0]));
}

// Three parts ------------------------------------------------------------------------

ZRK::SmartPtr<ZFImageList> ZFThreePartImageList::Create(const ZRK::SmartPtr<ZFImage>& start,
                                                        const ZRK::SmartPtr<ZFImage>& fill,
                                                        const ZRK::SmartPtr<ZFImage>& end,
                                                        bool horizontal) {
    return ZRK::SmartPtr<ZFImageList>(new ZFThreePartImageList({start, fill, end}, horizontal));
}

// The ends keep their own length and the fill takes what is left. At width 100 with ends 10 and 15
// wide, the start covers 0 to 10, the fill 10 to 85 and the end 85 to 100. Where an end is null,
// the fill runs to that edge.
void ZFThreePartImageList::SetSize(float width, float height) {
    const auto& start = fImages[0];
    const auto& fill = fImages[1];
    const auto& end = fImages[2];
    // Laid out along x; a vertical list exchanges the axes.
    float length = fHorizontal ? width : height;
    float across = fHorizontal ? height : width;
    auto along = [this](const ZRK::SmartPtr<ZFImage>& image) {
        return fHorizontal ? Width(image) : Height(image);
    };
    auto place = [this](float at, float size, float thickness) {
        return fHorizontal ? ZFRect(at, 0, size, thickness) : ZFRect(0, at, thickness, size);
    };
    float s = 0;
    if (start) {
        fRects[0] = place(0, along(start), across);
        s = std::trunc(along(start));
    }
    float e = length;
    if (end) {
        fRects[2] = place(length - along(end), along(end), across);
        e = length - along(end);
    }
    if (fill)
        fRects[1] = place(s, e - s, across);
}

ZFSize ZFThreePartImageList::GetNaturalSize() const {
    float sum = 0, most = 0;
    for (const auto& image : fImages) {
        sum += fHorizontal ? Width(image) : Height(image);
        most = std::max(most, fHorizontal ? Height(image) : Width(image));
    }
    return fHorizontal ? ZFSize(sum, most) : ZFSize(most, sum);
}

// Nine parts -------------------------------------------------------------------------

ZRK::SmartPtr<ZFImageList> ZFNinePartImageList::Create(
    const ZRK::SmartPtr<ZFImage>& topLeft, const ZRK::SmartPtr<ZFImage>& top,
    const ZRK::SmartPtr<ZFImage>& topRight, const ZRK::SmartPtr<ZFImage>& left,
    const ZRK::SmartPtr<ZFImage>& center, const ZRK::SmartPtr<ZFImage>& right,
    const ZRK::SmartPtr<ZFImage>& bottomLeft, const ZRK::SmartPtr<ZFImage>& bottom,
    const ZRK::SmartPtr<ZFImage>& bottomRight) {
    return ZRK::SmartPtr<ZFImageList>(new ZFNinePartImageList(
        {topLeft, top, topRight, left, center, right, bottomLeft, bottom, bottomRight}));
}

// The top corners set the column widths for all three rows. A row's height comes from its left
// corner, or from the right one if the left is null. For 200 by 100 with columns of 12 and rows of
// 10 and 14, the centre is 176 by 76 at (12, 10).
void ZFNinePartImageList::SetSize(float width, float height) {
    const auto& img = fImages;
    float L = Width(img[kTopLeft]);
    float R = Width(img[kTopRight]);
    float T = img[kTopLeft] ? Height(img[kTopLeft]) : Height(img[kTopRight]);
    float B = img[kBottomLeft] ? Height(img[kBottomLeft]) : Height(img[kBottomRight]);
    // Rows without height are skipped below, so places from an earlier size must be cleared or
    // their parts would still be drawn.
    for (ZFRect& r : fRects)
        r = ZFRect(0, 0, 0, 0);
    // One row: its corners at the top row's widths and the middle between them.
    auto row = [&](int first, float y, float h) {
        if (img[first])
            fRects[first] = ZFRect(0, y, L, h);
        if (img[first + 2])
            fRects[first + 2] = ZFRect(width - R, y, R, h);
        float l = img[first] ? std::trunc(L) : 0;
        float r = img[first + 2] ? width - R : width;
        if (img[first + 1])
            fRects[first + 1] = ZFRect(l, y, r - l, h);
    };
    if (T > 0)
        row(kTopLeft, 0, T);
    if (B > 0)
        row(kBottomLeft, height - B, B);
    row(kLeft, T, height - (T + B));
}
