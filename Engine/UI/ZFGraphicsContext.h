// The drawing context handed to every view's draw operation.
//
// It always has a native context (a cairo context standing in for the
// platform's), which follows the platform's rules: fill, stroke and clip
// consume the current path, global alpha applies to everything drawn. A context
// built over a bitmap that already carries a cairo surface (the script canvas)
// also has a canvas context over the same pixels, which follows the canvas
// rules: fill, stroke and clip keep the path, the global alpha reaches drawing
// only through the brushes. Path, transform and paint operations go to the
// canvas context when there is one; text, the global alpha, translations, the
// state stack and the clip bounds also reach the native one.
#pragma once

#include <cairo.h>
#include <vector>

#include "ZFBitmap.h"
#include "ZFBrush.h"
#include "ZFGeometry.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"

class ZFFont;
class ZFImage;

struct ZFGraphicsState {
    ZRK::SmartPtr<ZFBrush> fill;
    ZRK::SmartPtr<ZFBrush> stroke;
    float nativeAlpha = 1.0f;
};

class ZFGraphicsContext {
public:
    // Indexes of the composite operations (the canvas's operation names).
    enum CompositeOperation : int32_t {
        kCopy = 0,
        kSourceOver = 1,
        kSourceIn = 2,
        kSourceOut = 3,
        kSourceAtop = 4,
        kDestinationOver = 5,
        kDestinationIn = 6,
        kDestinationOut = 7,
        kDestinationAtop = 8,
        kDarker = 9,
        kLighter = 10,
        kXor = 11,
    };
    // Caps and joins outside the table are stored as given and drawn as the
    // first entry (butt, miter).
    enum LineCap : int32_t { kButtCap = 0, kRoundCap = 1, kSquareCap = 2 };
    enum LineJoin : int32_t { kMiterJoin = 0, kRoundJoin = 1, kBevelJoin = 2 };
    enum Alignment : int32_t { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };

    // Over a window's drawing context with the content height (window
    // coordinates already run top-down, so no flip is needed).
    ZFGraphicsContext(cairo_t* windowContext, unsigned int height);
    // Over the current drawing context of a native view.
    explicit ZFGraphicsContext(cairo_t* viewContext);
    // Over a bitmap; through cairo canvas rules when the bitmap has a cairo surface.
    explicit ZFGraphicsContext(const ZRK::SmartPtr<ZFBitmap>& bitmap);
    ~ZFGraphicsContext();
    ZFGraphicsContext(const ZFGraphicsContext&) = delete;
    ZFGraphicsContext& operator=(const ZFGraphicsContext&) = delete;

    // The canvas context (null for platform contexts) and the native one.
    cairo_t* GetCairoContext() const { return fCairo; }
    cairo_t* GetNativeContext() const { return fNative; }
    bool IsCanvas() const { return fCairo != nullptr; }
    unsigned int GetFlipHeight() const { return fFlipHeight; }

    // Last values set (RestoreState does not change them).
    float GetAlpha() const { return fAlpha; }
    CompositeOperation GetCompositeOperation() const { return fCompositeOperation; }
    float GetLineWidth() const { return fLineWidth; }
    LineCap GetLineCap() const { return fLineCap; }
    LineJoin GetLineJoin() const { return fLineJoin; }
    float GetMiterLimit() const { return fMiterLimit; }
    ZRK::SmartPtr<ZFBrush> GetFillBrush() const { return fFillBrush; }
    ZRK::SmartPtr<ZFBrush> GetStrokeBrush() const { return fStrokeBrush; }

    void SetAlpha(float alpha);
    // An operation outside the table is ignored.
    void SetCompositeOperation(CompositeOperation operation);
    void Translate(float dx, float dy);
    void Rotate(float degrees);
    void Scale(float sx, float sy);
    void SetLineWidth(float width);
    void SetLineCap(LineCap cap);
    void SetLineJoin(LineJoin join);
    void SetMiterLimit(float limit);

    void BeginPath();
    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    void CurveTo(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y);
    void QuadCurveTo(float cpx, float cpy, float x, float y);
    void ArcTo(float x1, float y1, float x2, float y2, float radius);
    void AddArc(float x, float y, float radius, float startDegrees, float endDegrees,
                bool increasing);
    void ClosePath();
    void AddRect(const ZFRect& rect);
    void AddEllipse(const ZFPoint& center, float rx, float ry);
    void AddEllipseInRect(const ZFRect& rect);

    void Clip();
    void ClipToRect(const ZFRect& rect);
    void Stroke();
    void Fill();
    void StrokeRect(const ZFRect& rect);
    void FillRect(const ZFRect& rect);
    void ClearRect(const ZFRect& rect);
    void FillEllipse(const ZFRect& rect);
    void StrokeEllipse(const ZFRect& rect);

    void SaveState();
    void RestoreState();

    void SetFillBrush(const ZRK::SmartPtr<ZFBrush>& brush);
    void SetStrokeBrush(const ZRK::SmartPtr<ZFBrush>& brush);
    void SetFillColor(const ZFColor& color);
    void SetStrokeColor(const ZFColor& color);
    void SetStrokeColor(float red, float green, float blue, float alpha);

    // The bounding box of the native clip, each number truncated toward zero.
    ZFRect GetClipBounds() const;

    // Note the orders: DrawImage takes the destination first, DrawBitmap the source.
    void DrawImage(const ZRK::SmartPtr<ZFImage>& image, const ZFRect& destination,
                   const ZFRect& source, float opacity);
    void DrawImage(const ZRK::SmartPtr<ZFImage>& image, const ZFRect& destination, float opacity);
    void DrawImageAt(const ZRK::SmartPtr<ZFImage>& image, float x, float y, float opacity);
    void DrawBitmap(const ZRK::SmartPtr<ZFBitmap>& bitmap, const ZFRect& source,
                    const ZFRect& destination, float opacity);
    void DrawBitmap(const ZRK::SmartPtr<ZFBitmap>& bitmap, const ZFRect& destination,
                    float opacity);

    // Width and height of the laid-out text; width -1 means no limit. baseline,
    // when given, receives the distance from the top to the first baseline.
    ZFSize MeasureText(const ZFString& text, const ZRK::SmartPtr<ZFFont>& font, float width,
                       float* baseline = nullptr);
    void DrawText(const ZFString& text, const ZFRect& rect, const ZRK::SmartPtr<ZFFont>& font,
                  const ZFColor& color, const ZFShadow& shadow, Alignment alignment,
                  ZFTextTruncation truncation);
    void DrawTextLine(const ZFString& text, float x, float y, const ZRK::SmartPtr<ZFFont>& font,
                      const ZFColor& color, const ZFShadow& shadow);

private:
    void InitState();
    cairo_t* PathContext() const { return fCairo ? fCairo : fNative; }
    bool CanTransform(double a, double b, double c, double d) const;

    cairo_t* fNative = nullptr;
    cairo_t* fCairo = nullptr;
    bool fOwns = false;
    ZRK::SmartPtr<ZFBitmap> fBitmap;
    cairo_surface_t* fNativeSurface = nullptr;

    ZRK::SmartPtr<ZFBrush> fStrokeBrush;
    ZRK::SmartPtr<ZFBrush> fFillBrush;
    float fLineWidth = 1.0f;
    LineJoin fLineJoin = kMiterJoin;
    LineCap fLineCap = kButtCap;
    float fMiterLimit = 10.0f;
    float fAlpha = 1.0f;
    CompositeOperation fCompositeOperation = kSourceOver;
    std::vector<ZFGraphicsState> fStates;
    float fNativeAlpha = 1.0f; // the global alpha as the native state holds it
    unsigned int fFlipHeight = 0;
};

// The tangent arc of a canvas arcTo on a cairo path: from the current point
// toward (x1, y1), turning toward (x2, y2) with the given radius.
void ZepCairoArcTo(cairo_t* cr, double x1, double y1, double x2, double y2, double radius);
