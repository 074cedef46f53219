// ZepJSImage: the script class "Image", the script face of one image view: a
// picture from a widget file, a local path or a web address, stretched or
// tiled, clipped, recoloured, faded, moved, slid and resampled. Everything a
// view does besides comes from the view base.
#pragma once

#include "ZFImageView.h"
#include "ZepJSClass.h"
#include "ZepJSView.h"

class ZepJSImage final : public ZepJSClass<ZepJSImage, ZepJSView>, public ZFImageViewOwner {
public:
    enum ImageRowId : int8_t {
        kImageIdTracking = 33,
        kImageIdSrc = 34,
        kImageIdSrcWidth = 35,
        kImageIdSrcHeight = 36,
        kImageIdUseFileIcon = 37,
        kImageIdClipRect = 38,
        kImageIdColorize = 39,
        kImageIdFillMode = 40,
        kImageIdHSLAdjustment = 41,
        kImageIdHSLTinting = 42,
        kImageIdTileOrigin = 43,
        kImageIdLoadingSrc = 44,
        kImageIdMissingSrc = 45,
        kImageIdRemoteAsync = 46,
        kImageIdOnImageLoaded = 47,
    };
    static constexpr int kMaxRowId = kImageIdOnImageLoaded;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];
    static const ZepJSPropDef* const kTables[];
    // The view methods and fade, slide, moveTo, reload and resize, on the prototype.
    static const JSFunctionSpec* const kMethodLists[];

    ZepJSImage(JSContext* cx, JS::HandleObject obj);
    // `new Image([window])`: placed in the window when one is given.
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    [[nodiscard]] static bool IsInstance(JS::HandleValue v) { return FromValue(v) != nullptr; }
    [[nodiscard]] static ZepJSImage* FromValue(JS::HandleValue v) {
        return v.isObject() ? FromObject(&v.toObject()) : nullptr;
    }

    ZFImageView* GetImageView() const { return static_cast<ZFImageView*>(fView.get()); }

    ZFString GetClassName() override { return ZFString("Image"); }
    ZFString MakeDefaultName() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    // ZFImageViewOwner.
    ZRK::SmartPtr<ZFImageLoader> MakeImageLoader(const ZFImageSource& source) override;
    ZRK::SmartPtr<ZFImage> LoadWidgetImage(const ZFString& path) override;
    void LogImageError(const ZFString& text) override;

private:
    static const JSFunctionSpec kImageMethods[];
    static bool Fade(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool SlideMethod(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool MoveToMethod(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ReloadMethod(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Resize(JSContext* cx, unsigned argc, JS::Value* vp);
    void UpdateWidget();
};
