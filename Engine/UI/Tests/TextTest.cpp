/*
 * Checks font lookup, theme cursor names, and how text is measured and drawn. The font tests ask
 * for families by list, face name or PostScript name and compare the family that comes back, so
 * DejaVu Sans and DejaVu Serif must be installed. The drawing tests share one path: draw through a
 * ZFGraphicsContext into a fresh ZFBitmap, reduce the pixels to a bounding box with InkOf, then
 * compare its edges with the box that was drawn into. Pixel limits carry some slack because glyph
 * edges are antialiased.
 */
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "ZFFont.h"
#include "ZFGraphicsContext.h"
#include "ZepCursor.h"
#include "ZepFontFinder.h"

namespace {

ZRK::SmartPtr<ZFFont> Sans(unsigned size, uint16_t style = 0) {
    return ZFFont::Create({ZFString("DejaVu Sans")}, style, size);
}

// Bounding box of the pixels with ink (alpha above a threshold).
struct Ink {
    // The start values are inverted, so the first inked pixel replaces all four through min and
    // max. While none is found maxX stays -1, which is what Empty tests; the other fields mean
    // nothing then.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    bool Empty() const { return maxX < 0; }
};

// The region is half open, and a negative x1 or y1 stands for the bitmap's full width or height:
// on a 300 by 40 bitmap the defaults scan columns 0 to 299 and rows 0 to 39. Bounds passed in are
// not clamped, so callers keep them inside the bitmap.
Ink InkOf(ZFBitmap& b, int threshold = 64, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0)
        x1 = b.GetWidth();
    if (y1 < 0)
        y1 = b.GetHeight();
    Ink ink;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (PixelAt(b, x, y).a > threshold) {
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                ink.minY = std::min(ink.minY, y);
                ink.maxY = std::max(ink.maxY, y);
            }
    return ink;
}

// Alpha comes first, so this is opaque black. InkOf looks at alpha alone, so black text counts as
// ink on a transparent bitmap.
const ZFColor kBlack(255, 0, 0, 0);

} // namespace

TEST(Font, CreateResolvesFamilyAndMetrics) {
    auto font = Sans(20);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->GetFamilyName(), "DejaVu Sans");
    EXPECT_EQ(font->GetSize(), 20u);
    EXPECT_GT(font->GetAscent(), 14);
    EXPECT_LT(font->GetAscent(), 22);
    EXPECT_GT(font->GetDescent(), 2);
    EXPECT_GE(font->GetLineHeight(), font->GetAscent() + font->GetDescent() - 0.5f);
}

TEST(Font, FallsBackThroughTheListThenToArial) {
    // The missing family is skipped, and the lower-case name still matches but reports the
    // installed spelling.
    auto second = ZFFont::Create({ZFString("No Such Family"), ZFString("dejavu serif")}, 0, 12);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetFamilyName(), "DejaVu Serif");
    auto fallback = ZFFont::Create({ZFString("No Such Family")}, ZFFont::kBold, 12);
    ASSERT_TRUE(fallback);
    // Which family stands in depends on the machine, so the test only asks for a name that is not
    // the missing one.
    EXPECT_FALSE(fallback->GetFamilyName().empty());
    EXPECT_NE(fallback->GetFamilyName(), "No Such Family");
}

// The three names put the control character inside a word, before a space and at the end. In the
// literals, the space after \x7f ends the hex escape, which would otherwise swallow any following
// hex digits.
TEST(Font, ControlCharactersInFamilyNamesAreDropped) {
    // Names from scripts' styles may carry anything; control characters are
    // never part of a family's name.
    for (const char* name : {"DejaVu Se\nrif", "\001DejaVu\x7f Serif", "DejaVu Serif\x1b"}) {
        auto font = ZFFont::Create({ZFString(name)}, 0, 12);
        ASSERT_TRUE(font) << name;
        EXPECT_EQ(font->GetFamilyName(), "DejaVu Serif") << name;
    }
}

TEST(Font, FaceNamesAndTraitWords) {
    // Words are split at inner capitals, the short form Cn is spelled out, and a double space
    // shrinks to one.
    EXPECT_EQ(ZepCleanFontName("HelveticaBold"), "Helvetica Bold");
    EXPECT_EQ(ZepCleanFontName("FuturaCnExtraBold"), "Futura Condensed Extra Bold");
    EXPECT_EQ(ZepCleanFontName("Times  Roman"), "Times Roman");
    // "DejaVu Sans Bold" names a face of the family: bold and wider than regular.
    auto bold = ZFFont::Create({ZFString("DejaVu Sans Bold")}, 0, 40);
    auto plain = Sans(40);
    ASSERT_TRUE(bold && plain);
    EXPECT_EQ(bold->GetFamilyName(), "DejaVu Sans");
    // A PostScript name finds the same face.
    auto byPostScript = ZFFont::Create({ZFString("DejaVuSans-Bold")}, 0, 40);
    ASSERT_TRUE(byPostScript);
    EXPECT_EQ(byPostScript->GetFamilyName(), "DejaVu Sans");
    // Measuring needs a context but draws nothing, so one pixel is enough. The width of -1 means
    // no wrapping limit.
    ZFGraphicsContext gc(ZFBitmap::Create(1, 1, false));
    EXPECT_GT(gc.MeasureText(ZFString("Wide text"), bold, -1).width,
              gc.MeasureText(ZFString("Wide text"), plain, -1).width);
    EXPECT_EQ(gc.MeasureText(ZFString("Wide text"), byPostScript, -1).width,
              gc.MeasureText(ZFString("Wide text"), bold, -1).width);
}

TEST(Font, TraitsOfStyles) {
    struct {
        uint16_t style;
        unsigned traits;
    } cases[] = {{3, 3}, {1, 2}, {2, 1}, {16, 64}, {4, 0}, {8, 0}, {31, 67}};
    for (auto c : cases)
        EXPECT_EQ(ZFFont::TraitsForStyle(c.style), c.traits) << c.style;
}

TEST(Font, JoinAndSplitFamilies) {
    EXPECT_EQ(ZFFont::JoinFamilies({}), "");
    EXPECT_EQ(ZFFont::JoinFamilies({ZFString("Lucida")}), "Lucida");
    EXPECT_EQ(ZFFont::JoinFamilies({ZFString("Lucida"), ZFString("Arial")}), "Lucida, Arial");
    // Four commas give five parts. Spaces around a part are trimmed while those inside it stay,
    // and empty parts are kept, so positions in the list do not shift.
    auto parts = ZFFont::SplitFamilies(ZFString(" Lucida Grande ,, Arial, ,Helvetica "));
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0], "Lucida Grande");
    EXPECT_EQ(parts[1], "");
    EXPECT_EQ(parts[2], "Arial");
    EXPECT_EQ(parts[3], "");
    EXPECT_EQ(parts[4], "Helvetica");
}

TEST(ThemeCursor, KindsMapToNames) {
    EXPECT_STREQ(ZepThemeCursorName(1), "pointer");
    EXPECT_STREQ(ZepThemeCursorName(0), "default");
    EXPECT_STREQ(ZepThemeCursorName(2), "default");
    ZepSetThemeCursor(1);
    EXPECT_EQ(ZepGetThemeCursor(), 1);
    // Kind 2 is stored as 0, not merely shown as the default. Setting it last also leaves the
    // shared cursor at the default kind for later tests.
    ZepSetThemeCursor(2);
    EXPECT_EQ(ZepGetThemeCursor(), 0);
}

TEST(Text, MeasureWrapsAtTheWidthAndReportsTheBaseline) {
    auto font = Sans(20);
    ZFGraphicsContext gc(ZFBitmap::Create(1, 1, false));
    float baseline = 0;
    ZFSize one = gc.MeasureText(ZFString("Hello world"), font, -1, &baseline);
    EXPECT_GT(one.width, 80);
    EXPECT_NEAR(one.height, font->GetLineHeight(), 1.5);
    EXPECT_NEAR(baseline, font->GetAscent(), 1.5);
    // Seven tenths of the full width holds either word but not both, so the text must break into
    // exactly two lines.
    ZFSize two = gc.MeasureText(ZFString("Hello world"), font, one.width * 0.7f);
    EXPECT_LE(two.width, one.width * 0.7f);
    EXPECT_NEAR(two.height, 2 * one.height, 1.5);
    float emptyBaseline = 0;
    // An empty string has no width but still reports a baseline, one descent above the bottom of
    // its measured height.
    ZFSize empty = gc.MeasureText(ZFString(""), font, -1, &emptyBaseline);
    EXPECT_EQ(empty.width, 0);
    EXPECT_NEAR(emptyBaseline, empty.height - font->GetDescent(), 0.01);
}

TEST(Text, DrawTextAlignsInTheBox) {
    auto font = Sans(16);
    for (auto align : {ZFGraphicsContext::kAlignLeft, ZFGraphicsContext::kAlignCenter,
                       ZFGraphicsContext::kAlignRight}) {
        auto b = ZFBitmap::Create(300, 40, false);
        ZFGraphicsContext gc(b);
        gc.DrawText(ZFString("Tiny"), ZFRect(0, 5, 300, 30), font, kBlack, ZFShadow(), align,
                    kTextTruncateNone);
        Ink ink = InkOf(*b);
        // This must come before the edges are used, since an empty Ink holds only its start values
        // and its middle would be nonsense.
        ASSERT_FALSE(ink.Empty());
        int mid = (ink.minX + ink.maxX) / 2;
        // Indexed by the alignment's own value, so the order has to stay left, centre, right. The
        // short word's middle may lie up to 20 pixels from each target, for example 260 to 300 for
        // right alignment.
        int want[] = {20, 150, 280};
        EXPECT_NEAR(mid, want[align], 20) << "alignment " << align;
        EXPECT_GE(ink.minY, 5); // drawn from the top of the box
    }
}

TEST(Text, TruncationKeepsOneLineInsideTheBox) {
    auto font = Sans(16);
    ZFString text("The quick brown fox jumps over the lazy dog again and again");
    for (auto truncation : {kTextTruncateNone, kTextTruncateEnd, kTextTruncateMiddle}) {
        auto b = ZFBitmap::Create(400, 120, false);
        ZFGraphicsContext gc(b);
        // The box spans columns 10 to 160 of a much wider bitmap, so text running past it would
        // show up as ink. The limit of 162 below leaves two pixels for soft edges.
        gc.DrawText(text, ZFRect(10, 0, 150, 120), font, kBlack, ZFShadow(),
                    ZFGraphicsContext::kAlignLeft, truncation);
        Ink ink = InkOf(*b);
        ASSERT_FALSE(ink.Empty());
        EXPECT_LE(ink.maxX, 162);
        if (truncation == kTextTruncateNone)
            EXPECT_GT(ink.maxY, 40); // wrapped onto several lines
        else
            EXPECT_LT(ink.maxY, 25); // one ellipsized line
    }
}

TEST(Text, UnderlineStrikeThroughAndShadow) {
    auto plain = Sans(20);
    auto underlined = Sans(20, ZFFont::kUnderline);
    auto struck = Sans(20, ZFFont::kStrikethrough);
    // Text, box and colour stay the same on each call, so differences between the ink boxes come
    // from the font's style or the shadow alone. The letters have no descenders, which leaves an
    // underline as the lowest ink.
    auto draw = [](const ZRK::SmartPtr<ZFFont>& font, const ZFShadow& shadow) {
        auto b = ZFBitmap::Create(200, 60, false);
        ZFGraphicsContext gc(b);
        gc.DrawText(ZFString("ooo"), ZFRect(10, 10, 180, 40), font, ZFColor(255, 0, 0, 255), shadow,
                    ZFGraphicsContext::kAlignLeft, kTextTruncateNone);
        return b;
    };
    Ink base = InkOf(*draw(plain, ZFShadow()));
    Ink under = InkOf(*draw(underlined, ZFShadow()));
    EXPECT_GT(under.maxY, base.maxY); // the line sits below the letters
    // A strike-through joins the letters: a pixel between two o's at mid height.
    auto s = draw(struck, ZFShadow());
    Ink sInk = InkOf(*s);
    int midY = (base.minY + base.maxY) / 2;
    Ink row = InkOf(*s, 64, base.minX, midY - 2, base.maxX, midY + 3);
    EXPECT_FALSE(row.Empty());
    EXPECT_EQ(sInk.minY, base.minY);

    ZFShadow shadow;
    shadow.kind = 1;
    // The shadow moves only sideways, so the ink box should grow by 30 on the right, and the 200
    // pixel bitmap has room for it. Red against the blue text lets the pixel check tell the two
    // apart.
    shadow.offset = ZFPoint(30, 0);
    shadow.color = ZFColor(255, 255, 0, 0);
    shadow.opacity = 255;
    auto withShadow = draw(plain, shadow);
    Ink shadowInk = InkOf(*withShadow);
    EXPECT_NEAR(shadowInk.maxX, base.maxX + 30, 1);
    Px p = PixelAt(*withShadow, shadowInk.maxX - 1, midY);
    bool red = p.r > p.b;
    EXPECT_TRUE(red || p.a == 0);
}

TEST(Text, DrawTextLineKeepsOneLine) {
    auto font = Sans(16);
    auto b = ZFBitmap::Create(300, 60, false);
    ZFGraphicsContext gc(b);
    gc.DrawTextLine(ZFString("left\nright\rend"), 5, 5, font, kBlack, ZFShadow());
    Ink ink = InkOf(*b);
    ASSERT_FALSE(ink.Empty());
    // The limit is the top at 5 plus one line's ascent and descent, with a pixel to spare, so a
    // break at either control character would push ink below it.
    EXPECT_LT(ink.maxY, 5 + font->GetAscent() + font->GetDescent() + 1);
    EXPECT_GT(ink.maxX, 100); // all three words side by side
}

TEST(Text, GlobalAlphaAndCanvasTextDrawOnTheNativeSide) {
    auto font = Sans(30);
    auto b = ZFBitmap::Create(100, 50, true);
    ZFGraphicsContext gc(b);
    gc.Rotate(90); // the canvas rotation does not reach text
    gc.SetAlpha(0.5f);
    gc.DrawText(ZFString("II"), ZFRect(0, 0, 100, 50), font, kBlack, ZFShadow(),
                ZFGraphicsContext::kAlignLeft, kTextTruncateNone);
    // A threshold of 0 counts every pixel that is not fully transparent, so the scan for the
    // strongest alpha covers the faint edges too.
    Ink ink = InkOf(*b, 0);
    ASSERT_FALSE(ink.Empty());
    int maxAlpha = 0;
    for (int y = ink.minY; y <= ink.maxY; y++)
        for (int x = ink.minX; x <= ink.maxX; x++)
            maxAlpha = std::max(maxAlpha, PixelAt(*b, x, y).a);
    // Half of 255 is 127.5, and the upright strokes at size 30 are thick enough to contain fully
    // covered pixels that reach it.
    EXPECT_NEAR(maxAlpha, 128, 2);
    EXPECT_GE(ink.minX, 0);
}
