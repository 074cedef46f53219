/*
 * Draws one dock tile and keeps it in step with its widget. RenderTile composes a whole face from
 * the art and either the widget's icon or a content bitmap, StartTransition brings that face in,
 * and Draw paints the current snapshot. A change of the running state, a catalogue change and a
 * new description go through these same steps. The tile registers itself by raw pointer with its
 * item and the catalogue, so the destructor must undo what the constructor registered. Clicks are
 * turned into engine calls on the widget.
 */
#include "ZFWidgetDockItemView.h"

#include "ZFAnimator.h"
#include "ZFEngine.h"
#include "ZFEvent.h"
#include "ZFGraphicsContext.h"
#include "ZFPixelEffects.h"
#include "ZFWidgetDB.h"
#include "ZepPlatformPaths.h"

#include <cmath>
#include <cstdio>

namespace {

const char kBackground[] = "Dock/DefaultBackground.png";
const char kGeneric[] = "Dock/Generic.png";
const char kOverlay[] = "Dock/Overlay.png";
const char kShadow[] = "Dock/Shadow.png";
const char kUpdateBadge[] = "Dock/Overlays/UpdateOverlay.png";

// The geometry the art is made for: the picture area lies 2 points in from
// the left, 4 points narrower and shorter than the tile.
constexpr float kArtWidth = 79;
constexpr float kArtHeight = 74;

} // namespace

ZRK::SmartPtr<ZFImage> ZepLoadDockPicture(const char* name) {
    ZFPath path = ZepGetApplicationResourcesDirectory() / ZFPath(ZFString(name));
    return ZFImage::LoadFile(path.native_string());
}

ZFSize ZFWidgetDockItemView::GetTileSize() {
    // Worked out once, on the first call, and kept for the life of the process: the size of the
    // background picture, or 79 by 74 without it. RenderTile and the description's bitmap both
    // take their measures from it.
    static ZFSize size = [] {
        ZRK::SmartPtr<ZFImage> background = ZepLoadDockPicture(kBackground);
        if (background)
            return background->GetSize();
        // The art is part of the installation; without it the tiles keep
        // the size the art is made for.
        std::fprintf(stderr, "Error: the dock art \"%s\" is missing\n", kBackground);
        return ZFSize(kArtWidth, kArtHeight);
    }();
    return size;
}

ZFWidgetDockItemView::ZFWidgetDockItemView(const ZRK::SmartPtr<ZFWidgetDockItem>& item)
    : ZFView(nullptr), fItem(item) {
    // It holds the update badge, and for a moment a description's views.
    SetAcceptsSubviews(true);
    fItem->AddListener(&OnItemEvent, this);
    ZFWidgetDB::Get()->AddListener(&OnCatalogueEvent, fItem->widget, this);
    fRunning = fItem->widget->IsRunning();
    SetShowUpdate(fItem->update.get() != nullptr);
}

ZFWidgetDockItemView::~ZFWidgetDockItemView() {
    // Whatever holds a raw pointer to this tile is cut off before the members go: the transition,
    // the idle call and the fetches, then both listener registrations.
    if (fTransition) {
        fTransition->Detach();
        fTransition = nullptr;
    }
    CancelFetches();
    fItem->RemoveListener(&OnItemEvent, this);
    ZFWidgetDB::Get()->RemoveListener(&OnCatalogueEvent, fItem->widget, this);
    SetShowUpdate(false);
}

ZFSize ZFWidgetDockItemView::GetNaturalSize() {
    return GetTileSize();
}

bool ZFWidgetDockItemView::HitTest(float x, float y) {
    ZFRect b = GetBounds();
    return x >= b.origin.x && y >= b.origin.y && x <= b.origin.x + b.size.width &&
           y <= b.origin.y + b.size.height;
}

// ---------------------------------------------------------------- faces

void ZFWidgetDockItemView::EnsureIcon() {
    // A null fIcon means that the icon must be loaded again; SetRunning and OnCatalogueEvent reset
    // it for that purpose.
    if (fIcon)
        return;
    ZFWidgetDB* catalogue = ZFWidgetDB::Get();
    ZFPath path;
    bool noRecord = true;
    if (catalogue->GetIconPath(fItem->widget, path, noRecord) && !path.native_string().empty())
        fIcon = ZFImage::LoadFile(path.native_string());
    if (!fCatalogueRefreshAsked) {
        // Set before the call, and asked once per tile. A catalogue event clears the icon and
        // renders again, which leads back here; without the flag each round would ask for another
        // refresh.
        fCatalogueRefreshAsked = true;
        catalogue->RefreshWidget(fItem->widget, true);
    }
    if (!fIcon)
        fIcon = ZepLoadDockPicture(kGeneric);
}

ZRK::SmartPtr<ZFBitmap> ZFWidgetDockItemView::RenderTile() {
    if (!fContentBitmap)
        EnsureIcon();
    ZFSize tile = GetTileSize();
    int width = static_cast<int>(tile.width), height = static_cast<int>(tile.height);
    // The art is left out only for a description that asks to be transparent; the icon face has it
    // in every case.
    bool art = !fContentBitmap || !fTransparent;
    ZRK::SmartPtr<ZFImage> background, overlay, shadow;
    if (art) {
        background = ZepLoadDockPicture(kBackground);
        if (background && !fRunning)
            background = background->CreateGrayscale();
        overlay = ZepLoadDockPicture(kOverlay);
        shadow = ZepLoadDockPicture(kShadow);
    }
    ZRK::SmartPtr<ZFBitmap> face = ZFBitmap::Create(width, height, true);
    if (!face)
        return nullptr;
    ZFGraphicsContext context(face);
    const ZFRect whole(0, 0, kArtWidth, kArtHeight);
    const float areaW = tile.width - 4, areaH = tile.height - 4;
    if (art) {
        if (background)
            context.DrawImage(background, whole, 1.0f);
        // What follows lands only where the background is opaque.
        context.SetCompositeOperation(ZFGraphicsContext::kSourceAtop);
    }
    if (!fContentBitmap) {
        ZRK::SmartPtr<ZFImage> icon = fIcon;
        if (icon) {
            int w = icon->GetWidth(), h = icon->GetHeight();
            if (w > areaW || h > areaH) {
                float r = static_cast<float>(w) / static_cast<float>(h);
                if (r <= 1) {
                    h = static_cast<int>(areaH);
                    w = static_cast<int>(std::floor(r * areaH));
                } else {
                    w = static_cast<int>(areaW);
                    h = static_cast<int>(std::floor(areaW / r));
                }
                if (ZRK::SmartPtr<ZFImage> resized = icon->CreateResized(w, h))
                    icon = resized;
            }
            // Centres the icon in the picture area, with halves cut to whole points. For a 79 by
            // 74 tile the area is 75 by 70, so a 48 by 48 icon gets x = 37 - 24 + 2 = 15 and y =
            // 35 - 24 = 11. The 2 is the area's inset from the left.
            float x = std::trunc(areaW * 0.5f) - std::trunc(w * 0.5f) + 2;
            float y = std::trunc(areaH * 0.5f) - std::trunc(h * 0.5f);
            if (!fRunning)
                if (ZRK::SmartPtr<ZFImage> grey = icon->CreateGrayscale())
                    icon = grey;
            context.DrawImage(icon, ZFRect(x, y, static_cast<float>(w), static_cast<float>(h)),
                              1.0f);
        }
    } else {
        context.DrawBitmap(fContentBitmap, ZFRect(2, 0, areaW, areaH), 1.0f);
    }
    if (art) {
        // The source-atop mode must end here, or the overlay too would show only where something
        // is already drawn.
        context.SetCompositeOperation(ZFGraphicsContext::kSourceOver);
        if (overlay)
            context.DrawImage(overlay, whole, 1.0f);
        // The shadow goes behind all that was drawn.
        context.SetCompositeOperation(ZFGraphicsContext::kDestinationOver);
        if (shadow)
            context.DrawImage(shadow, whole, 1.0f);
    }
    return face;
}

void ZFWidgetDockItemView::SetSnapshot(const ZRK::SmartPtr<ZFBitmap>& bitmap) {
    fSnapshot = bitmap;
    SetNeedsDisplay(true);
}

void ZFWidgetDockItemView::StartTransition(const ZRK::SmartPtr<ZFBitmap>& newFace, int32_t kind) {
    if (fTransition) {
        // fTransition is emptied before Stop, so anything Stop sets off in the tile finds no
        // transition. The local reference keeps the object alive until Stop returns.
        ZRK::SmartPtr<ZFDockTransition> running = fTransition;
        fTransition = nullptr;
        running->Stop();
    }
    if (!fSnapshot)
        fSnapshot = RenderTile();
    if (kind == ZFDockTransition::kNone) {
        SetSnapshot(newFace);
        return;
    }
    ZRK::SmartPtr<ZFDockTransition> transition =
        ZFDockTransition::Make(kind, this, fSnapshot, newFace, ZFDockTransition::kDuration);
    if (!transition)
        return;
    fTransition = transition;
    ZFAnimator::GetCurrent()->Start(ZRK::SmartPtr<ZFAnimation>(transition));
}

void ZFWidgetDockItemView::Draw(ZFGraphicsContext& context) {
    // Opacity runs from 0 to 255 and becomes a factor, with 255 giving 1.0. It is applied to the
    // finished snapshot, so a change of opacity needs no new render.
    float opacity = static_cast<float>(GetEffectiveOpacity()) / 255.0f;
    if (!fSnapshot)
        fSnapshot = RenderTile();
    if (!fSnapshot)
        return;
    ZRK::SmartPtr<ZFBitmap> shown = fSnapshot;
    if (fPressed) {
        // A copy is darkened, so the snapshot is unchanged when the press ends. If the copy fails,
        // the tile is drawn as if it were not pressed.
        if (ZRK::SmartPtr<ZFBitmap> darker = ZFBitmap::Copy(*fSnapshot)) {
            ZFImageEffects effects;
            effects.adjustHSL = true;
            effects.adjustValues = ZFHSLValue(0, 0, -20);
            darker->ApplyColorize(effects);
            shown = darker;
        }
    }
    context.DrawBitmap(shown, GetBounds(), opacity);
}

// ---------------------------------------------------------------- state

void ZFWidgetDockItemView::SetRunning(bool running) {
    if (running == fRunning)
        return;
    // Must be set before RenderTile, which greys the background and the icon when the widget is
    // not running.
    fRunning = running;
    if (running) {
        fIcon = nullptr; // reloaded in colour
    } else {
        // A picture arriving after the widget ended must not bring its
        // description back onto the stopped tile.
        CancelFetches();
        fShowingDescription = false;
    }
    StartTransition(RenderTile(), ZFDockTransition::kFade);
}

void ZFWidgetDockItemView::SetShowUpdate(bool show) {
    // Calls may repeat: hiding without a badge and showing one that is already there both change
    // nothing.
    if (!show) {
        if (fUpdateBadge) {
            fUpdateBadge->RemoveFromSuperview();
            fUpdateBadge = nullptr;
        }
        return;
    }
    if (fUpdateBadge)
        return;
    fUpdateBadge = ZRK::SmartPtr<ZFImageView>(new ZFImageView(nullptr));
    fUpdateBadge->SetImage(ZepLoadDockPicture(kUpdateBadge), false);
    // At the bottom-left corner, a little over the edge.
    fUpdateBadge->SetVAlign(ZFView::kAlignEnd);
    fUpdateBadge->SetVOffset(GetTileSize().height);
    fUpdateBadge->SetHOffset(-3.0f);
    AddSubview(fUpdateBadge.get());
}

void ZFWidgetDockItemView::PressedInside() {
    fPressed = true;
    SetNeedsDisplay(true);
}

void ZFWidgetDockItemView::PressedOutside() {
    fPressed = false;
    SetNeedsDisplay(true);
}

void ZFWidgetDockItemView::Click(ZFEvent& event) {
    // This reference keeps the widget alive should the engine's action remove the dock item and
    // this tile.
    ZRK::SmartPtr<ZFWidget> widget = fItem->widget;
    ZFEngine* engine = ZFEngine::Get();
    // A widget that is not running is opened whatever the keys. The two-key combination comes
    // before Command alone, since the single-key test could match it too and reload the widget
    // instead of killing it.
    if (!widget->IsRunning())
        engine->OpenWidget(widget);
    else if (event.HasModifiers(ZFEvent::kCommandKey | ZFEvent::kOptionKey))
        engine->KillWidget(widget);
    else if (event.HasModifiers(ZFEvent::kCommandKey))
        engine->ReloadWidget(widget);
    else
        engine->ShowWidget(widget);
}

// ---------------------------------------------------------------- listeners

void ZFWidgetDockItemView::OnItemEvent(uint32_t event, void* context) {
    // The context is the tile given at registration. The item stores its new values before it
    // notifies, so reading them from fItem gives the current ones.
    auto* tile = static_cast<ZFWidgetDockItemView*>(context);
    if (event == ZFWidgetDockItem::kUpdateChanged)
        tile->SetShowUpdate(tile->fItem->update.get() != nullptr);
    else if (event == ZFWidgetDockItem::kVitalityChanged)
        tile->ApplyDescription(tile->fItem->vitalityXML, tile->fItem->vitalityTransition);
}

void ZFWidgetDockItemView::OnCatalogueEvent(uint32_t, const ZRK::SmartPtr<ZFWidget>&,
                                            void* context) {
    auto* tile = static_cast<ZFWidgetDockItemView*>(context);
    // Dropped even while a description is shown, so that the next icon face loads the new icon.
    // The tile is rendered again now only when no description is up.
    tile->fIcon = nullptr;
    if (!tile->fShowingDescription) {
        tile->StartTransition(tile->RenderTile(), ZFDockTransition::kFade);
        tile->SetNeedsDisplay(true);
    }
}
