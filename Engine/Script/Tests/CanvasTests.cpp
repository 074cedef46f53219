// The script canvas over real scripts: each drawing method checked by probe
// pixels of the canvas bitmap, the state stack, the properties that read back
// what was assigned, gradients, patterns and every compositing operation
// against plain cairo.
#include <cairo.h>
#include <cstring>

#include "ScriptTestSupport.h"
#include "ZFCanvasView.h"
#include "ZepJSCanvas.h"

namespace {

// One pixel as 0xAARRGGBB (premultiplied, as the bitmap keeps it).
uint32_t PixelOf(ZFBitmap* bitmap, int x, int y) {
    // No test expects this value, so a missing bitmap or a probe outside it fails the comparison,
    // even where a clear pixel is expected.
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->GetWidth() || y >= bitmap->GetHeight())
        return 0xDEADBEEF;
    // The flush comes first because the pixel is then read directly from the bitmap's memory.
    bitmap->Flush();
    uint32_t pixel;
    // Rows are stepped by the bitmap's own row size, which may exceed the width times four.
    // Copying the four bytes gives the pixel in native byte order without a cast of the pointer.
    std::memcpy(&pixel, bitmap->GetData() + y * bitmap->GetRowBytes() + x * 4, 4);
    return pixel;
}

class CanvasTest : public ScriptTest {
protected:
    // The base class goes first because the scripts need its context. The globals c and g made
    // here are what the later scripts and the helpers rely on.
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(EvalToString("var c = new Canvas(); c.width = 100; c.height = 100;"
                               "var g = c.getContext('2d'); typeof g"),
                  "object");
    }
    // The name is evaluated as a script, and a script that fails gives null. The result is a bare
    // pointer, so the canvas has to stay reachable from the script while it is used.
    ZepJSCanvas* Canvas(const char* name = "c") {
        JS::RootedValue v(cx);
        if (!context->EvaluateScript(ZFString(name), "t.js", 1, &v))
            return nullptr;
        return ZepJSCanvas::FromValue(v);
    }
    // Null when the canvas has no bitmap yet. The smart pointer is not kept, so fetch the bitmap
    // again after anything that may resize the canvas.
    ZFBitmap* Bitmap(const char* name = "c") {
        ZepJSCanvas* canvas = Canvas(name);
        if (!canvas || !canvas->GetCanvasView()->HasBitmap())
            return nullptr;
        return canvas->GetCanvasView()->GetBitmap().get();
    }
    uint32_t Pixel(int x, int y) { return PixelOf(Bitmap(), x, y); }
    // Clears the picture and runs the script on a fresh drawing state.
    void Draw(const std::string& script) {
        // Assigning the width, even the same 100, drops the picture and the drawing state, so each
        // run starts from red fills and blue strokes 4 wide. The closing 'ok' is reached only if
        // nothing was thrown. A failed assertion leaves this helper only; the calling test carries
        // on.
        ASSERT_EQ(EvalToString(("c.width = 100; g.fillStyle = '#ff0000'; g.strokeStyle = "
                                "'#0000ff'; g.lineWidth = 4; g.beginPath();" +
                                script + "; 'ok'")
                                   .c_str()),
                  "ok")
            << script;
    }
};

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kClear = 0;

// Each script yields 'none' if nothing is thrown, so a missing error fails the comparison. The
// canvas methods' errors convert to the bare message, whereas the call on a foreign object throws
// an object whose message property is read.
TEST_F(CanvasTest, GetContextGivesOneDrawingObjectAndChecksItsArgument) {
    EXPECT_EQ(EvalToString("c.getContext('2d') === g"), "true");
    EXPECT_EQ(EvalToString("try { c.getContext('2D'); 'none' } catch (e) { e }"),
              "getContext(): invalid parameter passed.");
    EXPECT_EQ(EvalToString("try { c.getContext(); 'none' } catch (e) { e }"),
              "getContext(): Wrong number of parameters. Got 0, expected 1");
    EXPECT_EQ(EvalToString("try { new Canvas(5); 'none' } catch (e) { e }"),
              "Canvas constructor: Invalid parameter type (number instead of Window)");
    EXPECT_EQ(EvalToString("try { g.fillRect(1, 2); 'none' } catch (e) { e }"),
              "fillRect(): Wrong number of parameters. Got 2, expected 4");
    EXPECT_EQ(EvalToString("try { g.drawImage(c, 1, 2, 3); 'none' } catch (e) { e }"),
              "drawImage(): invalid number of parameters.");
    EXPECT_EQ(EvalToString("try { g.drawImage(5, 1, 2); 'none' } catch (e) { e }"),
              "drawImage(): Object expected for parameter 1");
    EXPECT_EQ(EvalToString("try { g.drawImage({}, 1, 2); 'none' } catch (e) { e }"),
              "drawImage(): wrong type for parameter 1");
    EXPECT_EQ(EvalToString("try { g.createPattern(c, 'tile'); 'none' } catch (e) { e }"),
              "createPattern(): parameter 2 invalid");
    EXPECT_EQ(EvalToString("try { g.fillStyle = {}; 'none' } catch (e) { e }"),
              "fillStyle: invalid parameter");
    // A method borrowed onto another object throws the class's error.
    EXPECT_EQ(EvalToString("try { g.fillRect.call({}, 0, 0, 10, 10); 'none' }"
                           " catch (e) { e.message }"),
              "this is not a CanvasRenderingContext2D object");
}

TEST_F(CanvasTest, EachMethodDrawsWhereItShould) {
    struct Case {
        const char* script;
        // The probed pixel lies well inside or outside the shape, or on its outline, so that
        // antialiased edges do not blur the expected colour.
        int x, y;
        uint32_t expected;
    };
    const Case cases[] = {
        {"g.fillRect(10, 10, 20, 20)", 20, 20, kRed},
        {"g.fillRect(10, 10, 20, 20)", 35, 20, kClear},
        {"g.strokeRect(10, 10, 40, 40)", 10, 30, kBlue},
        {"g.strokeRect(10, 10, 40, 40)", 30, 30, kClear},
        {"g.fillRect(0, 0, 100, 100); g.clearRect(10, 10, 20, 20)", 20, 20, kClear},
        {"g.fillRect(0, 0, 100, 100); g.clearRect(10, 10, 20, 20)", 40, 40, kRed},
        {"g.fillEllipse(0, 0, 100, 50)", 50, 25, kRed},
        {"g.fillEllipse(0, 0, 100, 50)", 3, 3, kClear},
        {"g.strokeEllipse(0, 0, 100, 50)", 50, 1, kBlue},
        {"g.strokeEllipse(0, 0, 100, 50)", 50, 25, kClear},
        {"g.rect(20, 20, 10, 10); g.fill()", 25, 25, kRed},
        {"g.ellipse(20, 20, 40, 40); g.fill()", 40, 40, kRed},
        {"g.ellipse(20, 20, 0, 40); g.fill()", 20, 40, kClear},
        {"g.moveTo(10, 50); g.lineTo(90, 50); g.stroke()", 50, 50, kBlue},
        {"g.moveTo(10, 10); g.lineTo(90, 10); g.lineTo(90, 90); g.closePath(); g.stroke()", 50, 50,
         kBlue},
        {"g.arc(50, 50, 20, 0, Math.PI * 2, false); g.fill()", 50, 50, kRed},
        // The upper half, anticlockwise from 0 to pi; clockwise it is the lower one.
        {"g.arc(50, 50, 30, 0, Math.PI, true); g.fill()", 50, 40, kRed},
        {"g.arc(50, 50, 30, 0, Math.PI, true); g.fill()", 50, 60, kClear},
        {"g.arc(50, 50, 30, 0, Math.PI, false); g.fill()", 50, 60, kRed},
        // A text is read as a number: 0, so clockwise.
        {"g.arc(50, 50, 30, 0, Math.PI, 'true'); g.fill()", 50, 60, kRed},
        {"g.moveTo(10, 90); g.bezierCurveTo(10, 10, 90, 10, 90, 90); g.fill()", 50, 60, kRed},
        {"g.moveTo(10, 90); g.quadraticCurveTo(50, 10, 90, 90); g.fill()", 50, 70, kRed},
        {"g.moveTo(10, 90); g.quadraticCurveTo(50, 10, 90, 90); g.fill()", 50, 40, kClear},
        {"g.moveTo(10, 10); g.arcTo(90, 10, 90, 90, 20); g.lineTo(90, 90); g.stroke()", 40, 10,
         kBlue},
        {"g.moveTo(10, 10); g.arcTo(90, 10, 90, 90, 20); g.lineTo(90, 90); g.stroke()", 89, 11,
         kClear},
        {"g.rect(0, 0, 50, 50); g.clip(); g.fillRect(0, 0, 100, 100)", 25, 25, kRed},
        {"g.rect(0, 0, 50, 50); g.clip(); g.fillRect(0, 0, 100, 100)", 75, 75, kClear},
        {"g.translate(50, 50); g.fillRect(0, 0, 10, 10)", 55, 55, kRed},
        {"g.translate(50, 50); g.fillRect(0, 0, 10, 10)", 5, 5, kClear},
        {"g.scale(2, 3); g.fillRect(10, 10, 5, 5)", 25, 40, kRed},
        {"g.translate(50, 50); g.rotate(Math.PI / 2); g.fillRect(0, 0, 20, 10)", 45, 60, kRed},
        {"g.translate(50, 50); g.rotate(Math.PI / 2); g.fillRect(0, 0, 20, 10)", 60, 45, kClear},
        // fillRect discards the path: the stroke after it draws nothing.
        {"g.moveTo(0, 80); g.lineTo(100, 80); g.fillRect(0, 0, 5, 5); g.stroke()", 50, 80, kClear},
        // fill keeps the path: the stroke outlines the same shape.
        {"g.rect(20, 20, 40, 40); g.fill(); g.stroke()", 20, 40, kBlue},
        {"g.lineWidth = 10; g.lineCap = 'ROUND'; g.moveTo(20, 50); g.lineTo(80, 50); g.stroke()",
         17, 50, kBlue},
        {"g.lineWidth = 10; g.moveTo(20, 50); g.lineTo(80, 50); g.stroke()", 17, 50, kClear},
        {"g.globalAlpha = 0; g.fillRect(0, 0, 50, 50)", 25, 25, kClear},
    };
    for (const Case& item : cases) {
        // Draw resets the canvas, so the rows do not depend on their order.
        Draw(item.script);
        EXPECT_EQ(Pixel(item.x, item.y), item.expected)
            << item.script << " at " << item.x << "," << item.y;
    }
}

TEST_F(CanvasTest, SaveAndRestoreKeepTransformClipAndBrushesButNotGlobalAlpha) {
    // The probe at (5, 25) lies outside the saved-over clip, which covers 50 to 60 across and 0 to
    // 10 down. It turns red only if the clip, the translation and the blue fill have all been
    // undone.
    Draw("g.save(); g.fillStyle = '#0000ff'; g.translate(50, 0); g.rect(0, 0, 10, 10); g.clip();"
         "g.restore(); g.fillRect(0, 20, 10, 10)");
    EXPECT_EQ(Pixel(5, 25), kRed);
    // restore without a save changes nothing.
    Draw("g.translate(50, 0); g.restore(); g.fillRect(0, 0, 10, 10)");
    // The translation is still in force, so the rectangle covers 50 to 60 across.
    EXPECT_EQ(Pixel(55, 5), kRed);
    // The alpha is 0.5 at the save and 1 at the restore. The opaque red shows that the 1 stays; a
    // restored 0.5 would leave a half-transparent pixel.
    Draw("g.globalAlpha = 0.5; g.save(); g.globalAlpha = 1; g.restore(); g.fillRect(0, 0, 10, 10)");
    EXPECT_EQ(Pixel(5, 5), kRed);
}

// The script reads back the assigned value as it was, even one that is not recognised, while the
// graphics context keeps a checked value. The two are therefore tested separately.
TEST_F(CanvasTest, PropertiesReadBackWhatWasAssigned) {
    EXPECT_EQ(EvalToString("var h = new Canvas().getContext('2d');"
                           "[h.lineWidth, h.fillStyle, h.strokeStyle, h.lineCap, h.lineJoin,"
                           " h.miterLimit, h.globalCompositeOperation, h.globalAlpha].join()"),
              "1,#000000,#000000,butt,miter,10,source-over,1");
    EXPECT_EQ(EvalToString("g.lineCap = 'wide'; g.lineCap"), "wide");
    EXPECT_EQ(EvalToString("g.globalCompositeOperation = 'Copy'; g.globalCompositeOperation"),
              "Copy");
    EXPECT_EQ(EvalToString("g.miterLimit = 0.5; g.globalAlpha = 7; typeof g.globalAlpha"),
              "number");
    ZepJSCanvas* canvas = Canvas();
    // What the context really uses: a miter limit of 0.5 is raised to 1, an alpha of 7 is lowered
    // to 1, and 'Copy' with a capital is no known operation, so source-over applies.
    ZFGraphicsContext* gc = canvas->GetDrawingObject()->GetGraphicsContext();
    EXPECT_EQ(gc->GetMiterLimit(), 1.0f);
    EXPECT_EQ(gc->GetAlpha(), 1.0f);
    EXPECT_EQ(gc->GetCompositeOperation(), ZFGraphicsContext::kSourceOver);
    // A failed assignment stores nothing.
    EXPECT_EQ(EvalToString("g.fillStyle = 'blue'; try { g.fillStyle = {} } catch (e) {}"
                           "g.fillStyle"),
              "blue");
}

TEST_F(CanvasTest, AResizeDropsThePictureAndTheDrawingState) {
    Draw("g.fillStyle = '#00ff00'; g.translate(50, 50); g.fillRect(0, 0, 10, 10)");
    EXPECT_EQ(Pixel(55, 55), 0xFF00FF00u);
    // The property still reads '#00ff00' after the resize, although the new context draws with its
    // default black; the script has to assign the style again for it to take effect.
    ASSERT_EQ(EvalToString("c.width = 80; g.fillRect(0, 0, 10, 10); g.fillStyle"), "#00ff00");
    // Fetched only now, because the resize replaced the earlier bitmap.
    ZFBitmap* bitmap = Bitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 80);
    EXPECT_EQ(PixelOf(bitmap, 5, 5), 0xFF000000u);
    // This pixel was green before the resize. It is clear now, so neither the old picture nor the
    // translation survived.
    EXPECT_EQ(PixelOf(bitmap, 55, 55), kClear);
}

// Converting the assigned object runs script code that resizes the canvas, and with that replaces
// the graphics context in the middle of the assignment. The value has to reach the context that
// exists after the conversion, not the one from before it.
TEST_F(CanvasTest, AValueOfThatResizesTheCanvasLeavesTheNewContextSet) {
    ASSERT_EQ(EvalToString("g.lineWidth = { valueOf() { c.width = 50; return 3; } };"
                           "g.globalAlpha = { valueOf() { c.width = 60; return 0.5; } }; 'ok'"),
              "ok");
    ZFGraphicsContext* gc = Canvas()->GetDrawingObject()->GetGraphicsContext();
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->GetAlpha(), 0.5f);
    // The line width needs a script of its own, because the resize inside the alpha assignment
    // above has already reset the 3 set before it.
    EXPECT_EQ(EvalToString("g.lineWidth = { valueOf() { c.width = 70; return 3; } }; 'ok'"), "ok");
    // The context is looked up anew, since the resize has made the earlier pointer stale.
    EXPECT_EQ(Canvas()->GetDrawingObject()->GetGraphicsContext()->GetLineWidth(), 3.0f);
}

TEST_F(CanvasTest, SizesFromScriptsAreCheckedLikeEveryBitmap) {
    // At four bytes a pixel, a single row would take 8,000,000,000 bytes, more than a 32-bit int
    // holds. The canvas ends up with a bitmap of width 0, and drawing on it throws nothing.
    ASSERT_EQ(EvalToString("c.width = 2000000000; c.height = 2000000000;"
                           "g.fillRect(0, 0, 10, 10); 'ok'"),
              "ok");
    ZFBitmap* bitmap = Bitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 0);
    // An automatic size without children has no pixels: drawing is harmless.
    EXPECT_EQ(EvalToString("var d = new Canvas(); d.getContext('2d').fillRect(0, 0, 5, 5); 'ok'"),
              "ok");
}

TEST_F(CanvasTest, GradientsPatternsAndCanvasImages) {
    Draw("var lg = g.createLinearGradient(0, 0, 100, 0); lg.addColorStop(0, '#ff0000');"
         "lg.addColorStop(1, '#0000ff'); g.fillStyle = lg; g.fillRect(0, 0, 100, 100)");
    auto red = [](uint32_t p) { return (p >> 16) & 255; };
    auto blue = [](uint32_t p) { return p & 255; };
    // The bounds leave room for rounding: the centre of pixel 1 is 1.5 hundredths along the
    // gradient, so red is about 251 and blue about 4. Pixel 98 mirrors this.
    EXPECT_GT(red(Pixel(1, 50)), 240u);
    EXPECT_LT(blue(Pixel(1, 50)), 16u);
    EXPECT_GT(blue(Pixel(98, 50)), 240u);
    EXPECT_LT(red(Pixel(98, 50)), 16u);
    // The gradient reads back as the same object, not as a copy or a text.
    EXPECT_EQ(EvalToString("String(g.fillStyle === lg)"), "true");
    Draw("var rg = g.createRadialGradient(50, 50, 0, 50, 50, 50); rg.addColorStop(0, '#00ff00');"
         "rg.addColorStop(1, '#00ff00'); g.fillStyle = rg; g.fillRect(0, 0, 100, 100)");
    EXPECT_EQ(Pixel(50, 50), 0xFF00FF00u);
    // A small canvas with a two-colour picture, as pattern and as image.
    ASSERT_EQ(EvalToString("var s = new Canvas(); s.width = 4; s.height = 4;"
                           "var sg = s.getContext('2d'); sg.fillStyle = '#00ff00';"
                           "sg.fillRect(0, 0, 2, 4); sg.fillStyle = '#0000ff';"
                           "sg.fillRect(2, 0, 2, 4); 'ok'"),
              "ok");
    Draw("g.fillStyle = g.createPattern(s, 'repeat'); g.fillRect(0, 0, 100, 100)");
    EXPECT_EQ(Pixel(1, 1), 0xFF00FF00u);
    EXPECT_EQ(Pixel(3, 1), kBlue);
    // The pattern repeats every 4 pixels: 41 leaves a remainder of 1, in the green half, and 43
    // leaves 3, in the blue one.
    EXPECT_EQ(Pixel(41, 41), 0xFF00FF00u);
    EXPECT_EQ(Pixel(43, 41), kBlue);
    Draw("g.drawImage(s, 10, 10)");
    EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u);
    EXPECT_EQ(Pixel(13, 13), kBlue);
    // The image covers 10 to 13 in both directions, so 14 is the first pixel past it.
    EXPECT_EQ(Pixel(14, 14), kClear);
    Draw("g.drawImage(s, 10, 10, 40, 40)");
    // Four pixels stretched to 40 put the change of colour at x = 30 and the right edge at 50,
    // which places the probes at 15, 45 and 52.
    EXPECT_EQ(Pixel(15, 30), 0xFF00FF00u);
    EXPECT_EQ(Pixel(45, 30), kBlue);
    EXPECT_EQ(Pixel(52, 30), kClear);
    // The right half of the source stretched over the destination.
    Draw("g.drawImage(s, 2, 0, 2, 4, 0, 0, 20, 20)");
    // Had the source rectangle been ignored, this pixel would come from the green half.
    EXPECT_EQ(Pixel(5, 5), kBlue);
    // The global alpha does not fade images; at 0 nothing is drawn.
    Draw("g.globalAlpha = 0.5; g.drawImage(s, 0, 0)");
    EXPECT_EQ(Pixel(0, 0), 0xFF00FF00u);
    Draw("g.globalAlpha = 0; g.drawImage(s, 0, 0)");
    EXPECT_EQ(Pixel(0, 0), kClear);
    // drawImage keeps the script's path; a canvas drawn into itself reads a copy.
    Draw("g.rect(60, 60, 10, 10); g.drawImage(s, 0, 0); g.fill(); g.drawImage(c, 50, 0)");
    // The rectangle was added before drawImage and filled after it, so red here means that the
    // path survived.
    EXPECT_EQ(Pixel(65, 65), kRed);
    // The canvas is drawn 50 pixels to the right, so this pixel is a copy of (1, 1), which held
    // the green half of the small image.
    EXPECT_EQ(Pixel(51, 1), 0xFF00FF00u);
}

// A cairo context that has run into an error ignores all later drawing, and a matrix that cannot
// be inverted is enough to cause one. The calls bring a source of zero width, infinite positions
// and 1e39, which is beyond the range of a float.
TEST_F(CanvasTest, ADegenerateDrawImageLeavesTheCanvasDrawable) {
    // Each draws nothing; the fill after it must still reach the bitmap.
    const char* const calls[] = {
        "g.drawImage(c, 0, 0, 0, 4, 0, 0, 10, 10)",
        "g.drawImage(c, Infinity, 0)",
        "g.drawImage(c, 0, 0, 1e39, 5)",
        "g.drawImage(c, 0, -Infinity, 10, 10)",
    };
    for (const char* call : calls) {
        Draw(std::string(call) + "; g.fillRect(0, 0, 10, 10)");
        EXPECT_EQ(Pixel(5, 5), kRed) << call;
    }
}

// Runs the same two overlapping rectangles through the canvas and through cairo and compares exact
// pixels. This fixes the mapping of the names, including 'darker', which uses cairo's saturate
// operator.
TEST_F(CanvasTest, EveryCompositingOperationUsesItsCairoOperator) {
    struct Op {
        const char* name;
        cairo_operator_t op;
    };
    const Op ops[] = {
        {"copy", CAIRO_OPERATOR_SOURCE},
        {"source-over", CAIRO_OPERATOR_OVER},
        {"source-in", CAIRO_OPERATOR_IN},
        {"source-out", CAIRO_OPERATOR_OUT},
        {"source-atop", CAIRO_OPERATOR_ATOP},
        {"destination-over", CAIRO_OPERATOR_DEST_OVER},
        {"destination-in", CAIRO_OPERATOR_DEST_IN},
        {"destination-out", CAIRO_OPERATOR_DEST_OUT},
        {"destination-atop", CAIRO_OPERATOR_DEST_ATOP},
        {"darker", CAIRO_OPERATOR_SATURATE},
        {"lighter", CAIRO_OPERATOR_ADD},
        {"xor", CAIRO_OPERATOR_XOR},
    };
    for (const Op& op : ops) {
        // Blue covers 0 to 50 and red 25 to 75. The probes at 10, 40, 60 and 90 therefore meet
        // blue alone, both, red alone and neither; the outer ones matter for operators that also
        // clear outside the drawn shape.
        std::string script = "g.fillStyle = 'rgba(0,0,255,0.6)'; g.fillRect(0, 0, 50, 100);"
                             "g.globalCompositeOperation = '";
        script += op.name;
        script += "'; g.fillStyle = 'rgba(255,0,0,0.8)'; g.fillRect(25, 0, 50, 100)";
        Draw(script);
        EXPECT_EQ(EvalToString("g.globalCompositeOperation"), op.name);
        // The same steps through plain cairo.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
        cairo_t* cr = cairo_create(surface);
        // The alpha is written as a byte fraction, 0.6 * 255 = 153, and for the red 0.8 * 255 =
        // 204, so that both sides start from the same colour.
        cairo_set_source_rgba(cr, 0, 0, 1, 153 / 255.0);
        cairo_rectangle(cr, 0, 0, 50, 100);
        cairo_fill(cr);
        cairo_set_operator(cr, op.op);
        cairo_set_source_rgba(cr, 1, 0, 0, 204 / 255.0);
        cairo_rectangle(cr, 25, 0, 50, 100);
        cairo_fill(cr);
        cairo_surface_flush(surface);
        for (int x : {10, 40, 60, 90}) {
            uint32_t expected;
            // Row 50 of a surface with 100 pixels, or 400 bytes, a row: for x = 40 the offset is
            // 20000 + 160.
            std::memcpy(&expected, cairo_image_surface_get_data(surface) + 50 * 400 + x * 4, 4);
            EXPECT_EQ(Pixel(x, 50), expected) << op.name << " at " << x;
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

// With 'opacity' tracking a hit depends on the pixel: the one with alpha 0.25 and the empty one
// miss, the opaque one hits. With 'rectangle' the empty point counts too.
TEST_F(CanvasTest, HitTestingFollowsTracking) {
    Draw("g.fillStyle = 'rgba(255,0,0,0.25)'; g.fillRect(0, 0, 10, 10);"
         "g.fillStyle = '#ff0000'; g.fillRect(20, 0, 10, 10)");
    ZFCanvasView* view = Canvas()->GetCanvasView();
    EXPECT_EQ(EvalToString("c.tracking"), "opacity");
    EXPECT_FALSE(view->HitTest(5, 5));
    EXPECT_TRUE(view->HitTest(25, 5));
    EXPECT_FALSE(view->HitTest(50, 50));
    EXPECT_EQ(EvalToString("c.tracking = 'rectangle'; c.tracking"), "rectangle");
    EXPECT_TRUE(view->HitTest(50, 50));
    // An unknown value, here wrong only in its capital, falls back to 'opacity' instead of keeping
    // the previous setting. Unlike the drawing properties, this one does not read back what was
    // assigned.
    EXPECT_EQ(EvalToString("c.tracking = 'Rectangle'; c.tracking"), "opacity");
}

TEST_F(CanvasTest, TheDrawingObjectOutlivesItsCanvasHarmlessly) {
    // Only the drawing object stays reachable from the script. The test depends on it not keeping
    // its canvas alive, so that the collections below can take the canvas away.
    ASSERT_EQ(EvalToString("var k = new Canvas(); k.width = 10; k.height = 10;"
                           "var kg = k.getContext('2d'); k = null; 'ok'"),
              "ok");
    JS_GC(cx);
    JS_GC(cx);
    // A row never assigned reads undefined only once the canvas is gone.
    EXPECT_EQ(EvalToString("String(kg.lineWidth)"), "undefined");
    // Without its canvas the object still stores the style, and fillRect returns undefined without
    // throwing; the two texts joined give the expected result.
    EXPECT_EQ(EvalToString("kg.fillStyle = 'red'; String(kg.fillRect(0, 0, 5, 5)) + kg.fillStyle"),
              "undefinedred");
    // A drawing object dropped by the script is made anew, from the defaults.
    ASSERT_EQ(EvalToString("g.lineWidth = 7; g = null; 'ok'"), "ok");
    JS_GC(cx);
    JS_GC(cx);
    EXPECT_EQ(EvalToString("c.getContext('2d').lineWidth"), "1");
}

} // namespace
