/*
 * Checks the parsers and printers that turn attribute strings into numbers, colours, rectangles,
 * shadows and HSL values, and back. Each test feeds literal text to free functions and compares
 * the result, with no script context or window involved. Several syntaxes accept a list of
 * key:value; pairs, so the rules tested for that list show up again under colours, rectangles,
 * shadows and HSL. The last two tests cover numbers outside the integer range and a process locale
 * with a decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZepTextValues.h"
#include "ScratchFolder.h"

namespace {

// Takes the alpha first, then red, green and blue.
ZFColor Color(int a, int r, int g, int b) {
    return ZFColor{a, r, g, b};
}

TEST(TextValues, BoolWordsAndPercentages) {
    EXPECT_TRUE(ZepParseBoolString("1"));
    EXPECT_TRUE(ZepParseBoolString("YES"));
    EXPECT_TRUE(ZepParseBoolString("On"));
    // "1" is the number accepted as true here; "2" counts as false, as the empty string does.
    EXPECT_FALSE(ZepParseBoolString("2"));
    EXPECT_FALSE(ZepParseBoolString(""));

    // A percentage is taken of the second argument: 50 * 300 / 100 is 150.
    EXPECT_EQ(ZepParseIntOrPercent("50%", 300), 150);
    // A negative percentage is not scaled: the -10 comes back as it stands.
    EXPECT_EQ(ZepParseIntOrPercent("-10%", 300), -10);
    EXPECT_EQ(ZepParseIntOrPercent("on", 255), 1);
    EXPECT_EQ(ZepParseIntOrPercent("Off", 255), 0);
    EXPECT_EQ(ZepParseIntOrPercent("12abc", 255), 12);
    // 33 * 255 / 100 is 84.15, and the fraction is dropped.
    EXPECT_EQ(ZepParseIntOrPercent("33%", 255), 84);
}

TEST(TextValues, KeyValueLists) {
    std::map<ZFString, ZFString> m;
    // The closing semicolon is required, even after a single pair.
    EXPECT_FALSE(ZepParseKeyValueList("a:1", m));
    EXPECT_TRUE(ZepParseKeyValueList("a:1;", m));
    EXPECT_EQ(std::string(m[ZFString("a")].c_str()), "1");
    m.clear();
    // One pair without a colon spoils the whole list, and the good a:1 before it is not kept.
    EXPECT_FALSE(ZepParseKeyValueList("a:1;b;", m));
    EXPECT_TRUE(m.empty());
    // Blanks around keys and values are trimmed, and the first of two equal keys wins.
    EXPECT_TRUE(ZepParseKeyValueList(" a : first ; a:second;", m));
    EXPECT_EQ(std::string(m[ZFString("a")].c_str()), "first");
}

struct ColorCase {
    const char* text;
    bool ok;
    ZFColor color;
    bool alpha;
};

TEST(TextValues, ColorStrings) {
    // Short hex digits are doubled, so f gives 255 and a gives 170. Channels in rgb() are not
    // limited, hence 300, while an alpha of 2 stops at 255. Colour names are refused by this
    // function.
    const ColorCase cases[] = {
        {"#fa0", true, Color(255, 255, 170, 0), false},
        {"#FFAA00", true, Color(255, 255, 170, 0), false},
        {"rgb(1, 2, 3)", true, Color(255, 1, 2, 3), false},
        {"rgb(300,0,0)", true, Color(255, 300, 0, 0), false},
        {"rgba(1,2,3,2)", true, Color(255, 1, 2, 3), true},
        {"rgba(1,2,3,0.5)", true, Color(127, 1, 2, 3), true},
        {"red", false, Color(0, 0, 0, 0), false},
    };
    for (const ColorCase& c : cases) {
        ZFColor out;
        // Starts as true so that the cases without alpha prove the flag is written.
        bool alpha = true;
        EXPECT_EQ(ZepParseColorString(c.text, out, &alpha), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.color) << c.text;
            EXPECT_EQ(alpha, c.alpha) << c.text;
        }
    }
}

TEST(TextValues, ColorsWithFallbacksAndPrinting) {
    // A missing channel is 0, but an unknown key or name turns the whole colour into opaque black.
    const std::pair<const char*, ZFColor> cases[] = {
        {"red", Color(255, 255, 0, 0)},        {"Navy", Color(255, 0, 0, 128)},
        {"r:10;g:20;", Color(255, 10, 20, 0)}, {"r:10;x:1;", Color(255, 0, 0, 0)},
        {"chartreuse", Color(255, 0, 0, 0)},   {"#010203", Color(255, 1, 2, 3)},
    };
    for (auto& [text, expected] : cases) {
        ZFColor out;
        ZepParseColor(out, text);
        EXPECT_EQ(out, expected) << text;
    }
    EXPECT_STREQ(ZepColorToString(Color(255, 1, 2, 3)).c_str(), "#010203");
    // An alpha below 255 changes the printed form to rgba, with the alpha as a fraction: 128 / 255
    // is 0.501961.
    EXPECT_STREQ(ZepColorToString(Color(128, 10, 20, 30)).c_str(), "rgba(10,20,30,0.501961)");
    ZFColor none;
    EXPECT_FALSE(ZepLookupNamedColor("nothing", none));
    EXPECT_EQ(none, Color(0, 0, 0, 0));

    ZFColor mixed;
    ZepBlendColors(mixed, Color(255, 0, 0, 0), Color(255, 255, 255, 255), 0.5f);
    EXPECT_EQ(mixed, Color(255, 127, 127, 127));
    // A fraction above 1 acts as 1 and gives the second colour in full.
    ZepBlendColors(mixed, Color(1, 1, 1, 1), Color(2, 2, 2, 2), 3.0f);
    EXPECT_EQ(mixed, Color(2, 2, 2, 2));
}

TEST(TextValues, Rectangles) {
    ZFRect r;
    EXPECT_TRUE(ZepParseRect(r, "1,2,3,4"));
    EXPECT_EQ(r, (ZFRect{{1, 2}, {3, 4}}));
    EXPECT_TRUE(ZepParseRect(r, "x:5;height:7;"));
    EXPECT_EQ(r, (ZFRect{{5, 0}, {0, 7}}));
    // An unknown key fails the parse and also clears the x already read.
    EXPECT_FALSE(ZepParseRect(r, "x:5;depth:7;"));
    EXPECT_EQ(r, ZFRect());
    EXPECT_FALSE(ZepParseRect(r, "1,2,3"));

    ZFRect a;
    // The union with an empty rectangle is the other one, so a union can be built up from a
    // default value.
    ZepUnionRect(a, ZFRect{{1, 1}, {2, 2}});
    EXPECT_EQ(a, (ZFRect{{1, 1}, {2, 2}}));
    ZFRect b{{0, 0}, {10, 10}};
    ZFRect c{{10, 0}, {5, 5}};
    ZFRect u = b;
    ZepUnionRect(u, c);
    EXPECT_EQ(u, (ZFRect{{0, 0}, {15, 10}}));
    ZFRect i;
    ZepIntersectRects(i, b, c);
    // The two rectangles touch along x = 10. The overlap has no width but keeps its height of 5,
    // and touching still counts as intersecting.
    EXPECT_EQ(i, (ZFRect{{10, 0}, {0, 5}}));
    EXPECT_TRUE(ZepRectsIntersect(b, c));
    EXPECT_FALSE(ZepRectsIntersect(b, ZFRect{{20, 20}, {1, 1}}));

    ZFRect integral;
    // Grows outwards to whole numbers: x runs from 0.5 to 1.5 and becomes 0 to 2, y from 1.5 to
    // 2.5 and becomes 1 to 3.
    ZepIntegralRect(integral, ZFRect{{0.5f, 1.5f}, {1.0f, 1.0f}});
    EXPECT_EQ(integral, (ZFRect{{0, 1}, {2, 2}}));
}

TEST(TextValues, ShadowsAndHSL) {
    ZFShadow s;
    // Unknown keys are ignored here, unlike in rectangles, and the opacity of 300 stops at 255.
    ZepParseShadow(s, "color:#ff0000;hOffset:2.5;vOffset:-1;opacity:300;other:1;");
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.color, Color(255, 255, 0, 0));
    EXPECT_FLOAT_EQ(s.offset.x, 2.5f);
    EXPECT_FLOAT_EQ(s.offset.y, -1.0f);
    EXPECT_EQ(s.opacity, 255u);
    // Unreadable text still gives kind 1, but in black with opacity 0, and nothing of the previous
    // shadow remains.
    ZepParseShadow(s, "not a list");
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.color, Color(255, 0, 0, 0));
    EXPECT_EQ(s.opacity, 0u);

    ZFHSLValue h;
    EXPECT_TRUE(ZepParseHSL(h, "10,20.9,-3"));
    EXPECT_EQ(h, (ZFHSLValue{10, 20, -3}));
    // The hue may be written out while s is a short key; the part left out is 0.
    EXPECT_TRUE(ZepParseHSL(h, "hue:5;s:7;"));
    EXPECT_EQ(h, (ZFHSLValue{5, 7, 0}));
    EXPECT_FALSE(ZepParseHSL(h, "hue:5;x:1;"));
    EXPECT_EQ(h, (ZFHSLValue{0, 0, 0}));
    EXPECT_STREQ(ZepHSLToString(ZFHSLValue{1, -2, 3}).c_str(), "1, -2, 3");
}

// Numbers beyond the integer range stop at its ends; NaN gives 0.
TEST(TextValues, OutOfRangeNumbersSaturate) {
    // 2000000000 * 255 / 100 is 5100000000, more than 32 bits hold.
    EXPECT_EQ(ZepParseIntOrPercent("2000000000%", 255), INT32_MAX);
    ZFHSLValue h;
    EXPECT_TRUE(ZepParseHSL(h, "1e20,nan,-1e20"));
    EXPECT_EQ(h, (ZFHSLValue{INT32_MAX, 0, INT32_MIN}));
    ZFColor c;
    bool alpha = false;
    // The alpha becomes 0, yet it is still reported as present.
    EXPECT_TRUE(ZepParseColorString("rgba(1,2,3,nan)", c, &alpha));
    EXPECT_EQ(c, Color(0, 1, 2, 3));
    EXPECT_TRUE(alpha);
}

// GTK processes run under the user's locale; a decimal comma there must not
// change how these syntaxes read and print numbers.
TEST(TextValues, NumbersIgnoreTheProcessLocale) {
    ScratchFolder folder("textvalues-locale");
    ASSERT_FALSE(folder.Path().empty());
    // Builds the German locale in a scratch folder, so the test does not depend on which locales
    // are installed.
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 '" + folder.Path() + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build a German locale here";
    // The C library looks for locales in LOCPATH, so it must be set before setlocale is called.
    setenv("LOCPATH", folder.Path().c_str(), 1);
    ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    ASSERT_EQ(std::atof("0.5"), 0.0); // the decimal comma is in force

    ZFRect r;
    EXPECT_TRUE(ZepParseRect(r, "1.5,2.5,3.5,4.5"));
    EXPECT_EQ(r, (ZFRect{{1.5f, 2.5f}, {3.5f, 4.5f}}));
    EXPECT_TRUE(ZepParseRect(r, "x:0.5;width:2.25;"));
    EXPECT_EQ(r, (ZFRect{{0.5f, 0}, {2.25f, 0}}));
    ZFColor c;
    EXPECT_TRUE(ZepParseColorString("rgba(1,2,3,0.5)", c));
    EXPECT_EQ(c, Color(127, 1, 2, 3));
    EXPECT_STREQ(ZepColorToString(Color(128, 10, 20, 30)).c_str(), "rgba(10,20,30,0.501961)");
    ZFShadow s;
    ZepParseShadow(s, "hOffset:2.5;vOffset:-1.5;");
    EXPECT_FLOAT_EQ(s.offset.x, 2.5f);
    EXPECT_FLOAT_EQ(s.offset.y, -1.5f);
    ZFHSLValue h;
    EXPECT_TRUE(ZepParseHSL(h, "10.5,20.9,-3.5"));
    EXPECT_EQ(h, (ZFHSLValue{10, 20, -3}));
    EXPECT_EQ(std::atof("0.5"), 0.0); // and the process locale is left as it was

    // The locale belongs to the whole process, so it is put back for the tests that follow.
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}

} // namespace
