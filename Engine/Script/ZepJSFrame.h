// The script classes "Frame" (a container whose content scrolls, over a
// ZFScrollView) and "ScrollBar" (a ZFScrollBarView with its ZFScrollBar
// model). A frame given bars through vScrollBar and hScrollBar moves with
// them from then on.
#pragma once

#include "ZFImageLoader.h"
#include "ZFScrollBar.h"
#include "ZFScrollView.h"
#include "ZepJSClass.h"
#include "ZepJSView.h"

class ZepJSHost;

class ZepJSFrame final : public ZepJSClass<ZepJSFrame, ZepJSView> {
public:
    enum FrameRowId : int8_t {
        kFrameIdScrollX = 33,
        kFrameIdScrollY = 34,
        kFrameIdVScrollBar = 36,
        kFrameIdHScrollBar = 37,
        kFrameIdVLineSize = 38,
        kFrameIdHLineSize = 39,
        kFrameIdOnMouseWheel = 40,
    };
    static constexpr int kMaxRowId = kFrameIdOnMouseWheel;
    static const JSClass kClass;
    static const ZepJSPropDef kFrameTable[];
    static const ZepJSPropDef* const kTables[];
    // The view methods, the scrolling ones and those of views that hold
    // children, on the prototype.
    static const JSFunctionSpec kFrameMethods[];
    static const JSFunctionSpec* const kMethodLists[];

    // The one own member of a frame is its read-only "subviews" row: it is
    // enumerable on the object itself (Object.keys of a frame lists it) and
    // only frames among the view classes have it.
    ZepJSFrame(JSContext* cx, JS::HandleObject obj);
    // `new Frame([window])`.
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    [[nodiscard]] static bool IsInstance(JS::HandleValue v);

    ZFString GetClassName() override { return ZFString("Frame"); }
    ZFString MakeDefaultName() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    ZFScrollView* GetScrollView() const { return static_cast<ZFScrollView*>(fView.get()); }

private:
    static bool Home(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool End(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool LineDown(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool LineUp(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool LineRight(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool LineLeft(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool PageDown(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool PageUp(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool PageRight(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool PageLeft(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool UpdateScrollBars(JSContext* cx, unsigned argc, JS::Value* vp);
};

class ZepJSScrollBar final : public ZepJSClass<ZepJSScrollBar, ZepJSView> {
public:
    enum ScrollBarRowId : int8_t {
        kBarIdThumbColor = 33,
        kBarIdAutoHide = 34,
        kBarIdValue = 35,
        kBarIdMin = 36,
        kBarIdMax = 37,
        kBarIdPageSize = 38,
        kBarIdOrientation = 39,
        kBarIdOnValueChanged = 40,
    };
    static constexpr int kMaxRowId = kBarIdOnValueChanged;
    static const JSClass kClass;
    static const ZepJSPropDef kBarTable[];
    static const ZepJSPropDef* const kTables[];
    // The view methods and the track, thumb and range ones, on the prototype.
    static const JSFunctionSpec kBarMethods[];
    static const JSFunctionSpec* const kMethodLists[];

    // Turns a part image path of a script into a loader: the widget runtime
    // installs one that resolves paths as the widget's images do; without it a
    // path is read as a file path.
    using LoaderMaker = ZRK::SmartPtr<ZFImageLoader> (*)(ZepJSHost* host, const ZFString& path);
    static void SetLoaderMaker(LoaderMaker maker);

    ZepJSScrollBar(JSContext* cx, JS::HandleObject obj);
    ~ZepJSScrollBar() override;
    // `new ScrollBar([window])`.
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    [[nodiscard]] static bool IsInstance(JS::HandleValue v);
    [[nodiscard]] static ZepJSScrollBar* FromValue(JS::HandleValue v);

    ZFString GetClassName() override { return ZFString("ScrollBar"); }
    ZFString MakeDefaultName() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    ZFScrollBar* GetModel() const { return fModel; }
    ZFScrollBarView* GetBarView() const { return static_cast<ZFScrollBarView*>(fView.get()); }

private:
    static void ValueChanged(ZFScrollBar* bar, void* self);
    // One path or an array of one or three: false with the method's exception pending.
    [[nodiscard]] bool ReadLoaders(JS::HandleValue v, const char* name, int param,
                                   std::vector<ZRK::SmartPtr<ZFImageLoader>>& out);
    static bool SetRange(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool SetTrackInfo(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool SetThumbInfo(JSContext* cx, unsigned argc, JS::Value* vp);

    ZFScrollBar* fModel = nullptr;
};
