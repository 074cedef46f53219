// ZFWidgetDockItemView: the tile of one widget in the dock. A tile renders its
// whole face into one bitmap, its snapshot, and draws that, darkened while it
// is pressed. The face is the dock art (background, the widget's icon, a
// gloss and a shadow), greyed while the widget is not running, or the
// widget's own dock-item description rendered into a bitmap. Every change of
// face runs through a transition. A click opens, shows, reloads or
// force-quits the widget; a badge shows that an update is available.
//
// Main thread only.
#pragma once

#include "ZFBitmap.h"
#include "ZFDockTransition.h"
#include "ZFImage.h"
#include "ZFImageView.h"
#include "ZFView.h"
#include "ZFWidgetDockItem.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZFView;
class ZFWebRequest;
class ZFXMLNode;

class ZFWidgetDockItemView : public ZFView {
public:
    explicit ZFWidgetDockItemView(const ZRK::SmartPtr<ZFWidgetDockItem>& item);
    ~ZFWidgetDockItemView() override;

    // The size of the tile background, read once per process.
    static ZFSize GetTileSize();

    const ZRK::SmartPtr<ZFWidgetDockItem>& GetItem() const { return fItem; }
    bool IsRunning() const { return fRunning; }
    bool IsShowingPressed() const { return fPressed; }
    bool IsShowingDescription() const { return fShowingDescription; }
    ZFImageView* GetUpdateBadge() const { return fUpdateBadge.get(); }
    const ZRK::SmartPtr<ZFBitmap>& GetSnapshot() const { return fSnapshot; }
    const ZRK::SmartPtr<ZFDockTransition>& GetTransition() const { return fTransition; }

    void SetRunning(bool running);
    void SetShowUpdate(bool show);
    // The face to show; redraws.
    void SetSnapshot(const ZRK::SmartPtr<ZFBitmap>& bitmap);
    // A new face from the current state.
    ZRK::SmartPtr<ZFBitmap> RenderTile();
    // Stops a running transition (showing its target), then changes to the
    // new face with the kind's transition (ZFDockTransition::Kind).
    void StartTransition(const ZRK::SmartPtr<ZFBitmap>& newFace, int32_t kind);

    // The widget's dock-item description becomes the tile's face, changing
    // to it with the named transition; an empty or unusable one brings the
    // default face back. Pictures named by web addresses are fetched in the
    // background, and the face changes once all of them are in (or failed).
    void ApplyDescription(const ZFString& text, const ZFString& transition);
    bool IsFetchingImages() const { return !fFetches.empty(); }
    // Descriptions longer than this are refused.
    static constexpr size_t kMaxDescriptionBytes = 64 * 1024;
    // A picture from the web larger than this is refused.
    static constexpr size_t kMaxImageBytes = 4 * 1024 * 1024;
    // Where the tile's log lines go; none: the engine log.
    using LogReporter = void (*)(const ZFString& line);
    static void SetLogReporter(LogReporter reporter);

    // Set by the dock view; stored only, no redraw.
    void SetAcceptsMouse(bool accepts) { fAcceptsMouse = accepts; }
    void SetConfigurationMode(bool on) { fConfigurationMode = on; }
    bool IsConfigurationMode() const { return fConfigurationMode; }

    // ZFView.
    ZFSize GetNaturalSize() override;
    bool WantsMouse() override { return fAcceptsMouse; }
    bool HitTest(float x, float y) override;
    ZFString GetTypeName() const override { return ZFString("DockItem"); }
    void Click(ZFEvent& event) override;

protected:
    void PressedInside() override;
    void PressedOutside() override;
    void Draw(ZFGraphicsContext& context) override;

    // The face bitmap a description rendered, while the next face is made.
    ZRK::SmartPtr<ZFBitmap> fContentBitmap;
    bool fTransparent = false;
    bool fShowingDescription = false;

private:
    struct Fetch {
        ZFWidgetDockItemView* tile;
        ZFString url;
        ZFWebRequest* request = nullptr;
        std::string data;
        bool done = false;
        bool refused = false; // too large
        ZRK::SmartPtr<ZFImage> image;
    };

    void EnsureIcon();
    void Log(const char* format, const char* argument);
    // The default face again, with a crossfade, when a description showed.
    void ShowDefaultFace();
    // Builds, renders and shows the description's views.
    void ShowDescription(const ZRK::SmartPtr<ZFXMLNode>& root, int32_t kind);
    void BuildChildren(const ZRK::SmartPtr<ZFXMLNode>& element, ZFView* parent, bool inFrame);
    void BuildImage(const ZRK::SmartPtr<ZFXMLNode>& element, ZFView* parent);
    void BuildText(const ZRK::SmartPtr<ZFXMLNode>& element, ZFView* parent);
    void BuildFrame(const ZRK::SmartPtr<ZFXMLNode>& element, ZFView* parent);
    // Whether the attribute is one every kind of view takes; applied when so.
    bool ApplyViewAttribute(const ZFString& name, const ZRK::SmartPtr<ZFXMLNode>& attribute,
                            ZFView* view);
    ZRK::SmartPtr<ZFImage> ImageForSource(const ZFString& source);
    void StartFetch(const ZFString& url);
    void CancelFetches();
    static void OnFetchData(ZFWebRequest* request, const char* bytes, unsigned long length,
                            void* context);
    static void OnFetchDone(ZFWebRequest* request, void* context);
    static int OnFetchesSettled(void* context);
    void FetchesSettled();
    static void OnItemEvent(uint32_t event, void* context);
    static void OnCatalogueEvent(uint32_t event, const ZRK::SmartPtr<ZFWidget>& widget,
                                 void* context);

    ZRK::SmartPtr<ZFWidgetDockItem> fItem;
    ZRK::SmartPtr<ZFImage> fIcon;
    ZRK::SmartPtr<ZFBitmap> fSnapshot;
    bool fAcceptsMouse = true;
    ZRK::SmartPtr<ZFImageView> fUpdateBadge;
    bool fConfigurationMode = false;
    bool fRunning = false;
    ZRK::SmartPtr<ZFDockTransition> fTransition;
    bool fPressed = false;
    bool fCatalogueRefreshAsked = false;

    // The description waiting for its pictures.
    std::vector<std::unique_ptr<Fetch>> fFetches;
    ZFString fPendingText;
    int32_t fPendingKind = 0;
    unsigned fSettleSource = 0;
};

// A picture of the dock art ("Dock/..." under the application's resources);
// null when it is missing.
ZRK::SmartPtr<ZFImage> ZepLoadDockPicture(const char* name);
