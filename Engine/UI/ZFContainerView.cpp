/*
 * Paints a container's background and keeps its native node tree in step with its subviews and
 * frame. Style changes only discard cached state; the image, its position and the stretched copy
 * are worked out again when a later Draw needs them. Draw shows either the image list alone or the
 * background colour with the image over it, stretched or tiled. The stretched copy and its timer
 * are made and dropped together.
 */
#include "ZFContainerView.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "ZFGraphicsContext.h"
#include "ZFStyle.h"

namespace {

ZRK::SmartPtr<ZFImage> LoadDirectly(const ZFString& location) {
    return ZFImage::LoadFromLocation(location);
}

// One loader serves all containers. It is atomic so that it can be replaced while another thread
// reads it.
std::atomic<ZFContainerView::ImageLoader> sImageLoader{&LoadDirectly};

enum Repeat { kRepeat = 0, kRepeatX = 1, kRepeatY = 2, kNoRepeat = 3 };

bool IsBackgroundProperty(const ZFString& name) {
    static const char* const kNames[] = {"background-color",      "background-image",
                                         "background-repeat",     "background-position",
                                         "background-attachment", "-zep-background-fill"};
    for (const char* n : kNames) {
        if (name == n)
            return true;
    }
    return false;
}

bool IsWord(const ZFStyleValue& v, const char* word) {
    return v.GetType() == ZFStyleValue::kIdentifier && strcasecmp(v.GetString().c_str(), word) == 0;
}

ZFStyleValue Percent(double p) {
    return ZFStyleValue(p, ZFStyleQuantity::kPercentage);
}

// The comparisons are strict, so rectangles that merely share an edge do not meet. The tiling
// loops in Draw rely on this to stop at a tile that only touches the bounds.
bool RectsMeet(const ZFRect& a, const ZFRect& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

} // namespace

void ZFContainerView::SetImageLoader(ImageLoader loader) {
    // Null puts the default loader back. Containers that have already tried to load keep the
    // result they have.
    sImageLoader = loader ? loader : &LoadDirectly;
}

ZFContainerView::ZFContainerView() {
    SetAcceptsSubviews(true);
    // GetFrameView casts the native view without a check and GetContentNode goes straight through
    // it, so the frame view must be in place before any subview or frame change arrives.
    SetNativeView(std::make_unique<ZepFrameView>(this));
}

ZFContainerView::ZFContainerView(ZFViewOwner* owner) : ZFView(owner) {
    SetAcceptsSubviews(true);
    SetNativeView(std::make_unique<ZepFrameView>(this));
}

ZFContainerView::~ZFContainerView() {
    // The timer holds a raw pointer to this view, so it has to be stopped before the view goes
    // away.
    DropStretchedCopy();
}

bool ZFContainerView::HitTest(float x, float y) {
    ZFRect b = GetBounds();
    return x >= b.origin.x && y >= b.origin.y && x <= b.origin.x + b.size.width &&
           y <= b.origin.y + b.size.height;
}

void ZFContainerView::ApplyStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                                         const ZFStyleValue& newValue) {
    if (IsBackgroundProperty(name)) {
        // The stretched copy was made from the old image and must go with it. The other background
        // properties need nothing here except the position, because Draw reads them afresh each
        // time.
        if (name == "background-image") {
            fBackgroundImage = nullptr;
            fImageTried = false;
            DropStretchedCopy();
        } else if (name == "background-position") {
            fPositionStale = true;
        }
    }
    ZFView::ApplyStyleProperty(name, oldValue, newValue);
}

ZRK::SmartPtr<ZFImage> ZFContainerView::GetBackgroundImage() {
    if (fBackgroundImage || fImageTried)
        return fBackgroundImage;
    // Set before anything can fail, so a missing property or a failed load is not tried again at
    // every draw. Only a change of background-image clears it.
    fImageTried = true;
    ZFStyleValue value;
    if (!GetStyle()->GetProperty(ZFString("background-image"), value))
        return nullptr;
    // "none" and other words name no image.
    if (value.GetType() == ZFStyleValue::kIdentifier || value.GetString().empty())
        return nullptr;
    fBackgroundImage = sImageLoader.load()(value.GetString());
    return fBackgroundImage;
}

// Turns the style value into one horizontal and one vertical value. Lists of other than two items,
// a single unknown word and word pairs that do not fit together leave the former position as it
// was.
void ZFContainerView::ParseBackgroundPosition() {
    fPositionStale = false;
    ZFStyleValue value;
    if (!GetStyle()->GetProperty(ZFString("background-position"), value)) {
        fPositionX = Percent(0);
        fPositionY = Percent(0);
        return;
    }
    std::vector<ZFStyleValue> items =
        value.GetType() == ZFStyleValue::kList ? value.GetList() : std::vector<ZFStyleValue>{value};
    auto isQuantity = [](const ZFStyleValue& v) {
        return v.GetType() == ZFStyleValue::kPercentage || v.GetType() == ZFStyleValue::kLength;
    };
    if (items.size() == 1) {
        const ZFStyleValue& v = items[0];
        if (isQuantity(v)) {
            fPositionX = v;
            // A lone quantity is the horizontal one; the vertical defaults to the middle.
            fPositionY = Percent(50);
            return;
        }
        struct Word {
            const char* word;
            double x, y;
        } words[] = {{"top", 50, 0},
                     {"bottom", 50, 100},
                     {"left", 0, 50},
                     {"right", 100, 50},
                     {"center", 50, 50}};
        // A lone word fixes its own axis and centres the other: "bottom" gives 50% across and 100%
        // down.
        for (const Word& w : words) {
            if (IsWord(v, w.word)) {
                fPositionX = Percent(w.x);
                fPositionY = Percent(w.y);
            }
        }
        return;
    }
    if (items.size() != 2)
        return;
    const ZFStyleValue& a = items[0];
    const ZFStyleValue& b = items[1];
    bool aWord = a.GetType() == ZFStyleValue::kIdentifier;
    bool bWord = b.GetType() == ZFStyleValue::kIdentifier;
    if (aWord && bWord) {
        auto horizontal = [](const ZFStyleValue& v, double& p) {
            if (IsWord(v, "left"))
                p = 0;
            else if (IsWord(v, "center"))
                p = 50;
            else if (IsWord(v, "right"))
                p = 100;
            else
                return false;
            return true;
        };
        auto vertical = [](const ZFStyleValue& v, double& p) {
            if (IsWord(v, "top"))
                p = 0;
            else if (IsWord(v, "center"))
                p = 50;
            else if (IsWord(v, "bottom"))
                p = 100;
            else
                return false;
            return true;
        };
        double x = 0, y = 0;
        // Two words may come in either order, so the pair is tried both ways round. "center left"
        // fails the first way, since "left" is not vertical, then gives y 50 and x 0; the second
        // try overwrites the x that the first one left behind.
        if ((horizontal(a, x) && vertical(b, y)) || (vertical(a, y) && horizontal(b, x))) {
            fPositionX = Percent(x);
            fPositionY = Percent(y);
        }
        return;
    }
    // With at least one quantity in the pair the order is fixed, horizontal first. Words become
    // percentages, so "left 20px" is 0% across and 20 down.
    auto asValue = [](const ZFStyleValue& v) {
        if (v.GetType() != ZFStyleValue::kIdentifier)
            return v;
        if (IsWord(v, "top") || IsWord(v, "left"))
            return Percent(0);
        if (IsWord(v, "bottom") || IsWord(v, "right"))
            return Percent(100);
        if (IsWord(v, "center"))
            return Percent(50);
        return ZFStyleValue();
    };
    fPositionX = asValue(a);
    fPositionY = asValue(b);
}

ZFPoint ZFContainerView::GetImagePosition(const ZFSize& imageSize) {
    if (fPositionStale)
        ParseBackgroundPosition();
    ZFRect bounds = GetBounds();
    // A percentage shares out the space left over beside the image: in a view 200 wide, an image
    // 50 wide at 50% starts at 75, and at 100% it starts at 150, flush with the far edge. An image
    // larger than the view gives a negative start. Other values are taken as whole points.
    auto place = [](const ZFStyleValue& v, float extent, float image) {
        if (v.GetType() == ZFStyleValue::kPercentage)
            return static_cast<float>((extent - image) * v.GetNumber() / 100.0);
        return static_cast<float>(v.GetInteger());
    };
    ZFPoint p(place(fPositionX, bounds.size.width, imageSize.width),
              place(fPositionY, bounds.size.height, imageSize.height));
    ZFStyleValue attachment;
    if (GetStyle()->GetProperty(ZFString("background-attachment"), attachment) &&
        IsWord(attachment, "fixed")) {
        // Adding the bounds origin cancels scrolling: when the bounds start at y 30, the image
        // moves down by 30 and so keeps its place in the visible area.
        p.x += bounds.origin.x;
        p.y += bounds.origin.y;
    }
    return p;
}

// Needs fBackgroundImage to be set; Draw calls it only after GetBackgroundImage has returned an
// image.
void ZFContainerView::MakeStretchedCopy(float width, float height) {
    // The size compared is the one asked for, before truncation, so a width of 100.5 still finds
    // its copy at the next draw. If resizing gave no image, the test fails and the next draw tries
    // again.
    if (fStretched && fStretchedSize == ZFSize(width, height))
        return;
    DropStretchedCopy();
    int w = static_cast<int>(std::max(width, 0.0f));
    int h = static_cast<int>(std::max(height, 0.0f));
    fStretched = fBackgroundImage->CreateResized(w, h);
    // The copy is a cache: it goes after a while of not being redrawn.
    fStretchTimer = ZFTimer::Make(20.0, true, &StretchExpired, this);
    fStretchedSize = ZFSize(width, height);
}

void ZFContainerView::DropStretchedCopy() {
    if (fStretchTimer) {
        fStretchTimer->Stop();
        fStretchTimer = nullptr;
    }
    fStretched = nullptr;
}

void ZFContainerView::StretchExpired(const ZRK::SmartPtr<ZFTimer>&, void* self) {
    static_cast<ZFContainerView*>(self)->DropStretchedCopy();
}

void ZFContainerView::SetImageList(const ZRK::SmartPtr<ZFImageList>& list) {
    fImageList = list;
    if (fImageList) {
        // FrameChanged passes on later sizes only, so a new list has to be given the current one
        // here.
        ZFRect frame = GetFrame();
        fImageList->SetSize(frame.size.width, frame.size.height);
    }
    SetNeedsDisplay(true);
}

void ZFContainerView::Draw(ZFGraphicsContext& context) {
    float opacity = GetOpacity() / 255.0f;
    // The list replaces the whole background, so neither the colour nor the image is looked at
    // while it is set.
    if (fImageList) {
        fImageList->Draw(context, 0, 0, opacity);
        return;
    }
    ZFRect bounds = GetBounds();
    ZFStyle* style = GetStyle();
    ZFStyleValue color;
    if (style->GetProperty(ZFString("background-color"), color) &&
        color.GetType() == ZFStyleValue::kColor) {
        ZFColor c = color.GetColor();
        // The colour's own alpha is scaled by the view's opacity and truncated: 200 at opacity 51
        // gives 40, while 3 gives 0 and the fill is skipped.
        int32_t alpha = static_cast<int32_t>(c.alpha * opacity);
        if (alpha > 0) {
            context.SetFillColor(ZFColor(alpha, c.red, c.green, c.blue));
            context.FillRect(bounds);
        }
    }
    ZRK::SmartPtr<ZFImage> image = GetBackgroundImage();
    if (!image)
        return;
    ZFStyleValue fill;
    if (style->GetProperty(ZFString("-zep-background-fill"), fill) && IsWord(fill, "stretch")) {
        // An image that already has the size of the bounds is drawn as it is, and a copy left from
        // an earlier size is released.
        if (image->GetSize() != bounds.size)
            MakeStretchedCopy(bounds.size.width, bounds.size.height);
        else
            DropStretchedCopy();
        // Without a usable copy the original is drawn into the bounds instead.
        context.DrawImage(fStretched ? fStretched : image, bounds, opacity);
        return;
    }
    int repeat = kRepeat;
    ZFStyleValue repeatValue;
    if (style->GetProperty(ZFString("background-repeat"), repeatValue)) {
        if (IsWord(repeatValue, "repeat-x"))
            repeat = kRepeatX;
        else if (IsWord(repeatValue, "repeat-y"))
            repeat = kRepeatY;
        else if (IsWord(repeatValue, "no-repeat"))
            repeat = kNoRepeat;
    }
    ZFSize size(static_cast<float>(image->GetWidth()), static_cast<float>(image->GetHeight()));
    // A zero width or height would make the tiling step zero, and the loops below would never end.
    if (size.width <= 0 || size.height <= 0)
        return;
    ZFRect first(GetImagePosition(size), size);
    context.DrawImage(image, first, opacity);
    // Draws the tiles above and below a start tile, but not the start tile itself, which the
    // caller has already drawn.
    auto column = [&](const ZFRect& start) {
        for (ZFRect r(start.origin.x, start.origin.y - size.height, size.width, size.height);
             RectsMeet(r, bounds); r.origin.y -= size.height)
            context.DrawImage(image, r, opacity);
        for (ZFRect r(start.origin.x, start.origin.y + size.height, size.width, size.height);
             RectsMeet(r, bounds); r.origin.y += size.height)
            context.DrawImage(image, r, opacity);
    };
    if (repeat == kRepeat || repeat == kRepeatY)
        column(first);
    // Walks left and then right from the first tile. With bounds 100 wide and an image 40 wide
    // placed at 30, the left pass draws at -10 and stops at -50, and the right pass draws at 70
    // and stops at 110. For a full repeat each of these tiles also starts a column.
    if (repeat == kRepeat || repeat == kRepeatX) {
        for (float step : {-size.width, size.width}) {
            for (ZFRect r(first.origin.x + step, first.origin.y, size.width, size.height);
                 RectsMeet(r, bounds); r.origin.x += step) {
                context.DrawImage(image, r, opacity);
                if (repeat == kRepeat)
                    column(r);
            }
        }
    }
}

void ZFContainerView::FrameChanged(const ZFRect& oldFrame) {
    ZFView::FrameChanged(oldFrame);
    ZFRect frame = GetFrame();
    // The list, the frame view and the content node each hold a size of their own, so all of them
    // must follow the view's frame.
    if (fImageList)
        fImageList->SetSize(frame.size.width, frame.size.height);
    GetFrameView()->SetFrame(frame);
    GetContentNode()->SetFrame(frame);
}

void ZFContainerView::AddNativeSubview(ZFView* child) {
    // A child whose native view is missing or of another type is left out of the native tree
    // without an error.
    auto* node = dynamic_cast<ZepNativeNode*>(child->GetNativeView());
    if (!node)
        return;
    GetContentNode()->addSubview(node);
    // A new node has to be put in its z-order place among its siblings, so the sort follows each
    // insertion.
    SortNativeSubviews();
}

void ZFContainerView::RemoveNativeSubview(ZFView* child) {
    if (auto* node = dynamic_cast<ZepNativeNode*>(child->GetNativeView()))
        node->removeFromSuperview();
}

void ZFContainerView::SortNativeSubviews() {
    GetContentNode()->sortSubviews(&ZepCompareViewsByZOrder, nullptr);
}
