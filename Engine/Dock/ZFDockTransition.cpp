/*
 * Changes a dock tile's face over time by giving the tile a series of composed bitmaps. Step turns
 * the time since the start into a progress, shows the old or the new face at the ends and calls
 * the subclass's DrawFrame in between; every picture reaches the tile through Show. The crossfade
 * blends into a new bitmap per frame, while the wipe and the push redraw one work bitmap. Make
 * picks the subclass, and Stop and Detach end the run early.
 */
#include "ZFDockTransition.h"

#include "ZFGraphicsContext.h"
#include "ZFPixelEffects.h"
#include "ZFWidgetDockItemView.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace {

class Crossfade : public ZFDockTransition {
public:
    using ZFDockTransition::ZFDockTransition;

    void DrawFrame(float progress) override {
        // A new bitmap per frame: the tile keeps showing the one it was given.
        int w = fFrom->GetWidth(), h = fFrom->GetHeight();
        ZRK::SmartPtr<ZFBitmap> frame = ZFBitmap::Create(w, h, false);
        if (!frame)
            return;
        // The blend works on raw pixel memory, so all three bitmaps are flushed before it and the
        // frame is marked dirty after it.
        fFrom->Flush();
        fTo->Flush();
        frame->Flush();
        if (fTo->GetWidth() == w && fTo->GetHeight() == h)
            ZepBlendPixels(fFrom->GetData(), fTo->GetData(), frame->GetData(), w, h,
                           frame->GetRowBytes(), progress);
        frame->MarkDirty();
        Show(frame);
    }
};

// Wipe and push share their frame buffer and the covered width.
class Sliding : public ZFDockTransition {
public:
    Sliding(ZFWidgetDockItemView* tile, const ZRK::SmartPtr<ZFBitmap>& from,
            const ZRK::SmartPtr<ZFBitmap>& to, int32_t duration, int32_t direction)
        : ZFDockTransition(tile, from, to, duration), fDirection(direction) {
        // Make has already refused a null face, so the old face can be dereferenced; the copy
        // gives the buffer its size.
        fWork = ZFBitmap::Copy(*from);
    }

protected:
    int32_t fDirection; // 0 toward the left, 1 toward the right
};

class Wipe : public Sliding {
public:
    using Sliding::Sliding;

    void DrawFrame(float progress) override {
        if (!fWork)
            return;
        float W = static_cast<float>(fWork->GetWidth()), H = static_cast<float>(fWork->GetHeight());
        // Width of the new face's strip, rounded up to whole pixels. With W 64 and progress 0.3,
        // 19.2 becomes 20: toward the left the old face keeps columns 0 to 43 and the new one
        // covers 44 to 63. Neither face moves, only the border between them.
        float d = std::ceil(progress * W);
        {
            ZFGraphicsContext context(fWork);
            // The buffer still holds the previous frame, so it is cleared before the faces are
            // drawn.
            context.ClearRect(ZFRect(0, 0, W, H));
            if (fDirection == 0) {
                Copy(context, fFrom, ZFRect(0, 0, W - d, H));
                Copy(context, fTo, ZFRect(W - d, 0, d, H));
            } else {
                Copy(context, fTo, ZFRect(0, 0, d, H));
                Copy(context, fFrom, ZFRect(d, 0, W - d, H));
            }
        }
        Show(fWork);
    }

private:
    static void Copy(ZFGraphicsContext& context, const ZRK::SmartPtr<ZFBitmap>& face,
                     const ZFRect& rect) {
        // Rounding up can leave the old face no width: at progress 0.99 and W 64 the strip is
        // already 64.
        if (rect.size.width > 0 && rect.size.height > 0)
            context.DrawBitmap(face, rect, rect, 1.0f);
    }
};

class Push : public Sliding {
public:
    using Sliding::Sliding;

    void DrawFrame(float progress) override {
        if (!fWork)
            return;
        float W = static_cast<float>(fWork->GetWidth()), H = static_cast<float>(fWork->GetHeight());
        float d = std::ceil(progress * W);
        {
            ZFGraphicsContext context(fWork);
            context.ClearRect(ZFRect(0, 0, W, H));
            // Both faces move together here. With W 64 and d 16, toward the left the old face sits
            // at -16 and the new one at 48; toward the right the new one sits at -48 and the old
            // one at 16.
            if (fDirection == 0) {
                Draw(context, fFrom, -d);
                Draw(context, fTo, W - d);
            } else {
                Draw(context, fTo, d - W);
                Draw(context, fFrom, d);
            }
        }
        Show(fWork);
    }

private:
    static void Draw(ZFGraphicsContext& context, const ZRK::SmartPtr<ZFBitmap>& face, float x) {
        ZFRect rect(x, 0, static_cast<float>(face->GetWidth()),
                    static_cast<float>(face->GetHeight()));
        context.DrawBitmap(face, rect, 1.0f);
    }
};

} // namespace

ZFDockTransition::ZFDockTransition(ZFWidgetDockItemView* tile, const ZRK::SmartPtr<ZFBitmap>& from,
                                   const ZRK::SmartPtr<ZFBitmap>& to, int32_t duration)
    : fTile(tile), fDuration(duration), fFrom(from), fTo(to) {}

ZRK::SmartPtr<ZFDockTransition> ZFDockTransition::Make(int32_t kind, ZFWidgetDockItemView* tile,
                                                       const ZRK::SmartPtr<ZFBitmap>& from,
                                                       const ZRK::SmartPtr<ZFBitmap>& to,
                                                       int32_t duration) {
    if (!from || !to)
        return nullptr;
    switch (kind) {
    case kFade:
        return ZRK::SmartPtr<ZFDockTransition>(new Crossfade(tile, from, to, duration));
    case kWipeLeft:
    case kWipeRight:
        return ZRK::SmartPtr<ZFDockTransition>(
            new Wipe(tile, from, to, duration, kind == kWipeLeft ? 0 : 1));
    case kPushLeft:
    case kPushRight:
        return ZRK::SmartPtr<ZFDockTransition>(
            new Push(tile, from, to, duration, kind == kPushLeft ? 0 : 1));
    default:
        return nullptr;
    }
}

int32_t ZFDockTransition::KindForName(const char* name) {
    static const struct {
        const char* name;
        int32_t kind;
    } kNames[] = {{"fade", kFade},
                  {"wipe-left", kWipeLeft},
                  {"wipe-right", kWipeRight},
                  {"push-left", kPushLeft},
                  {"push-right", kPushRight}};
    if (!name)
        return kNone;
    for (const auto& entry : kNames)
        if (strcasecmp(name, entry.name) == 0)
            return entry.kind;
    return kNone;
}

void ZFDockTransition::Show(const ZRK::SmartPtr<ZFBitmap>& face) {
    // The tile is null after Detach, and showing then does nothing.
    if (fTile)
        fTile->SetSnapshot(face);
}

bool ZFDockTransition::Step() {
    uint64_t now = ZFAnimation::Now();
    uint64_t start = GetStartTime();
    // The second test ends a transition of zero or negative duration at once and keeps the
    // division below from dividing by zero.
    if (start + static_cast<uint64_t>(fDuration) <= now || fDuration <= 0) {
        Show(fTo);
        return false;
    }
    // Signed arithmetic lets a start later than now come out negative and clamp to 0, which shows
    // the old face. With a duration of 250, 100 elapsed gives progress 0.4.
    int64_t elapsed = static_cast<int64_t>(now) - static_cast<int64_t>(start);
    elapsed = std::clamp<int64_t>(elapsed, 0, fDuration);
    float progress = static_cast<float>(elapsed) / static_cast<float>(fDuration);
    if (progress <= 0)
        Show(fFrom);
    else if (progress >= 1)
        Show(fTo);
    else
        DrawFrame(progress);
    return true;
}

void ZFDockTransition::Stop() {
    Show(fTo);
    Kill();
}

void ZFDockTransition::Detach() {
    fTile = nullptr;
    Kill();
}
