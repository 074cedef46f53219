// The transitions of a dock tile from one face to the next: a crossfade, and
// a wipe and a push toward the left or the right. Each works on whole face
// bitmaps, composes one frame per animator tick from the old and the new
// face and hands it to the tile, and lasts 250 ms with linear progress.
//
// Main thread only (the animator is the calling thread's).
#pragma once

#include "ZFAnimation.h"
#include "ZFBitmap.h"
#include "ZRKSmartPtr.h"

#include <cstdint>

class ZFWidgetDockItemView;

class ZFDockTransition : public ZFAnimation {
public:
    // The kinds a tile asks for: 0 none (the face changes at once), then
    // "fade", "wipe-left", "wipe-right", "push-left" and "push-right".
    enum Kind : int32_t {
        kNone = 0,
        kFade = 1,
        kWipeLeft = 2,
        kWipeRight = 3,
        kPushLeft = 4,
        kPushRight = 5,
    };
    static constexpr int32_t kDuration = 250;

    // The transition of a kind 1 to 5; null for any other kind.
    static ZRK::SmartPtr<ZFDockTransition> Make(int32_t kind, ZFWidgetDockItemView* tile,
                                                const ZRK::SmartPtr<ZFBitmap>& from,
                                                const ZRK::SmartPtr<ZFBitmap>& to,
                                                int32_t duration);
    // The kind a transition name gives, without regard to case.
    static int32_t KindForName(const char* name);

    int32_t GetInterval() override { return 1; }
    bool Step() override;
    // Shows the target face and ends the transition.
    void Stop();
    // Forgets the tile (which is going away) and ends without showing.
    void Detach();

    // Composes the frame at a progress strictly between 0 and 1 and shows it.
    virtual void DrawFrame(float progress) = 0;

    const ZRK::SmartPtr<ZFBitmap>& GetFrom() const { return fFrom; }
    const ZRK::SmartPtr<ZFBitmap>& GetTo() const { return fTo; }

protected:
    ZFDockTransition(ZFWidgetDockItemView* tile, const ZRK::SmartPtr<ZFBitmap>& from,
                     const ZRK::SmartPtr<ZFBitmap>& to, int32_t duration);
    void Show(const ZRK::SmartPtr<ZFBitmap>& face);

    ZFWidgetDockItemView* fTile; // not retained: the tile detaches before it goes
    int32_t fDuration;
    ZRK::SmartPtr<ZFBitmap> fFrom;
    ZRK::SmartPtr<ZFBitmap> fTo;
    // The frame buffer of the wipe and the push, a copy of the old face.
    ZRK::SmartPtr<ZFBitmap> fWork;
};
