// The script canvas: "Canvas" (a view whose bitmap scripts paint), its 2D
// drawing object "CanvasRenderingContext2D", and the brushes it hands out,
// "CanvasGradient" and "CanvasPattern". Drawing goes through the graphics
// context's canvas branch (cairo on the canvas bitmap).
//
// The drawing object is owned by its script object, not by the canvas: each
// keeps a plain link to the other, cleared by whichever goes first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ZFCanvasView.h"
#include "ZFGradient.h"
#include "ZFGraphicsContext.h"
#include "ZFImage.h"
#include "ZFPattern.h"
#include "ZepJSBase.h"
#include "ZepJSClass.h"
#include "ZepJSView.h"

class ZepJSCanvasContext;

// The shared argument reader of the drawing methods. Type codes, one per
// position: 0 string, 1 integer (truncated), 2 float, 3 double, 4 array,
// 5 object, 6 boolean (the number truncated, true when not 0); a code above
// 6 skips the argument.
struct ZepJSArgSpec {
    const char* name;
    uint8_t least;
    uint8_t most;
    uint8_t types[9];
};

struct ZepJSArgValue {
    // Made only for string arguments: most calls take numbers alone.
    std::optional<ZFString> string;
    int32_t integer = 0;
    float f = 0;
    double d = 0;
    bool boolean = false;
    // Borrowed from the (rooted) argument it came from.
    JSObject* object = nullptr;
};

// False with the script exception pending when the count or a value is wrong.
[[nodiscard]] bool ZepJSParseArgs(JSContext* cx, unsigned argc, const JS::Value* argv,
                                  const ZepJSArgSpec& spec, ZepJSArgValue* out);

class ZepJSCanvas final : public ZepJSClass<ZepJSCanvas, ZepJSView> {
public:
    enum CanvasRowId : int8_t {
        kCanvasIdTracking = 33,
    };
    static constexpr int kMaxRowId = kCanvasIdTracking;
    static const JSClass kClass;
    static const ZepJSPropDef kCanvasTable[];
    static const ZepJSPropDef* const kTables[];
    // The view methods and getContext, on the prototype.
    static const JSFunctionSpec kCanvasMethods[];
    static const JSFunctionSpec* const kMethodLists[];

    ZepJSCanvas(JSContext* cx, JS::HandleObject obj);
    ~ZepJSCanvas() override;
    // `new Canvas([window])`.
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    [[nodiscard]] static bool IsInstance(JS::HandleValue v);
    [[nodiscard]] static ZepJSCanvas* FromValue(JS::HandleValue v);

    ZFString GetClassName() override { return ZFString("Canvas"); }
    ZFString MakeDefaultName() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    ZFCanvasView* GetCanvasView() const { return static_cast<ZFCanvasView*>(fView.get()); }
    ZepJSCanvasContext* GetDrawingObject() const { return fDrawing; }
    void SetDrawingObject(ZepJSCanvasContext* drawing) { fDrawing = drawing; }
    // The canvas view dropped its bitmap: the drawing context over it goes too.
    void ViewHook();

private:
    static bool GetDrawingContext(JSContext* cx, unsigned argc, JS::Value* vp);
    static void BitmapDropped(void* self);

    ZepJSCanvasContext* fDrawing = nullptr;
};

class ZepJSCanvasContext final : public ZepJSClass<ZepJSCanvasContext, ZepJSBase> {
public:
    enum ContextRowId : int8_t {
        kLineWidth = 1,
        kFillStyle,
        kStrokeStyle,
        kLineCap,
        kLineJoin,
        kMiterLimit,
        kGlobalCompositeOperation,
        kGlobalAlpha,
    };
    static constexpr int kMaxRowId = kGlobalAlpha;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];
    static const JSFunctionSpec kMethods[];

    // Finds the picture of an "Image" script object: true when obj is an
    // Image (image then holds its current picture, null while it has none).
    // The Image class installs its lookup when it joins the context.
    using ImageLookup = bool (*)(JSObject* obj, ZRK::SmartPtr<ZFImage>& image);
    static void SetImageLookup(ImageLookup lookup);

    ZepJSCanvasContext(JSContext* cx, JS::HandleObject obj);
    ~ZepJSCanvasContext() override;
    // Drawing objects come only from getContext.
    [[nodiscard]] bool Constructed(const JS::CallArgs&) { return false; }

    ZepJSCanvas* GetCanvas() const { return fCanvas; }
    // A different canvas: the graphics context over the old one goes.
    void SetCanvas(ZepJSCanvas* canvas);
    // Made over the canvas view's bitmap when absent; null without a canvas.
    ZFGraphicsContext* GetGraphicsContext();
    void DestroyGraphicsContext() { fGraphics.reset(); }
    bool HasGraphicsContext() const { return fGraphics != nullptr; }
    // The canvas view redraws.
    void MarkForRedisplay();

    [[nodiscard]] bool RowGet(int id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool RowSet(int id, JS::MutableHandleValue vp) override;
    void Detach() override;

private:
    [[nodiscard]] bool SetStyle(JS::HandleValue v, bool fill);

    static bool FillRect(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool StrokeRect(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ClearRect(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool FillEllipse(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool StrokeEllipse(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Save(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Restore(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Rotate(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Translate(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Scale(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool CreateLinearGradient(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool CreateRadialGradient(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool CreatePattern(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool BeginPath(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ClosePath(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool MoveTo(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool LineTo(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool BezierCurveTo(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool QuadraticCurveTo(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ArcTo(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Arc(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Rect(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Ellipse(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Stroke(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Fill(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Clip(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool DrawImage(JSContext* cx, unsigned argc, JS::Value* vp);

    ZepJSCanvas* fCanvas = nullptr;
    std::unique_ptr<ZFGraphicsContext> fGraphics;
};

class ZepJSCanvasGradient final : public ZepJSClass<ZepJSCanvasGradient, ZepJSBase> {
public:
    static constexpr int kMaxRowId = 1;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSCanvasGradient(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    [[nodiscard]] bool Constructed(const JS::CallArgs&) { return false; }

    const ZRK::SmartPtr<ZFGradient>& GetGradient() const { return fGradient; }
    void SetGradient(const ZRK::SmartPtr<ZFGradient>& gradient) { fGradient = gradient; }

private:
    static bool AddColorStop(JSContext* cx, unsigned argc, JS::Value* vp);

    ZRK::SmartPtr<ZFGradient> fGradient;
};

class ZepJSCanvasPattern final : public ZepJSClass<ZepJSCanvasPattern, ZepJSBase> {
public:
    static constexpr int kMaxRowId = 1;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];

    ZepJSCanvasPattern(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    [[nodiscard]] bool Constructed(const JS::CallArgs&) { return false; }

    // Null for a pattern over an image that had no picture: it paints nothing.
    const ZRK::SmartPtr<ZFPattern>& GetPattern() const { return fPattern; }
    void SetPattern(const ZRK::SmartPtr<ZFPattern>& pattern) { fPattern = pattern; }

private:
    ZRK::SmartPtr<ZFPattern> fPattern;
};
