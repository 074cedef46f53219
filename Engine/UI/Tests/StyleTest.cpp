/*
 * Checks style values, the style object that stores them by property name, and the property table
 * that parses CSS text into them, mostly by comparing printed text. For the table's grammar, text
 * goes through the test lexer into a Parser, ParseProperty writes the result into a fresh style,
 * and the value is read back by name and printed. Listener tests pass a plain function and a
 * context pointer, and the context must outlive its registration. Each test builds its own styles,
 * so no test depends on another having run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CSSTestLexer.h"
#include "ZFCSSProperties.h"
#include "ZFFont.h"
#include "ZFStyle.h"

using namespace ZRK::CSS;

namespace {

// Parses one property value into a fresh style; the style's text form of the
// property, or "FAIL".
std::string ParseAndPrint(const char* property, const std::string& text,
                          ZRK::SmartPtr<ZFStyle>* out = nullptr) {
    int32_t id = PropertyIdFromName(ZFString(property));
    Parser parser;
    parser.SetTokens(LexCSS(text));
    auto style = ZFStyle::Make();
    // A refusal returns before out is assigned, so the caller's pointer keeps whatever it held.
    if (!ParseProperty(id, parser, *style))
        return "FAIL";
    // The style is handed over as well as the text because the text hides how a value is stored,
    // such as a string against an identifier.
    if (out)
        *out = style;
    // Reading back by name lets a shorthand be put together from its parts, so the printed order
    // is the style's and not the source's: "#000 2px 3px" comes back as "2px 3px #000000". UNSET
    // tells accepted text that left nothing to read from text the grammar refused.
    ZFStyleValue value;
    if (!style->GetProperty(ZFString(property), value))
        return "UNSET";
    return value.ToString().c_str();
}

struct Case {
    const char* property;
    const char* text;
    const char* printed; // "FAIL" when the grammar refuses it
};

} // namespace

TEST(StyleValue, TextFormsOfEveryKind) {
    EXPECT_EQ(ZFStyleValue(12, ZFStyleQuantity::kPx).ToString(), "12px");
    EXPECT_EQ(ZFStyleValue(50, ZFStyleQuantity::kPercentage).ToString(), "50%");
    EXPECT_EQ(ZFStyleValue(0.5, ZFStyleQuantity::kNumber).ToString(), "0.5");
    EXPECT_EQ(ZFStyleValue(100, ZFStyleQuantity::kHz).ToString(), "100hz");
    EXPECT_EQ(ZFStyleValue(2, ZFStyleQuantity::kKHz).ToString(), "2khz");
    EXPECT_EQ(ZFStyleValue(3, ZFStyleQuantity::kGrad).ToString(), "3grad");
    EXPECT_EQ(ZFStyleValue(250, ZFStyleQuantity::kMs).ToString(), "250ms");
    EXPECT_EQ(ZFStyleValue(ZFColor(255, 255, 0, 0)).ToString(), "#FF0000");
    // The colour's first argument is alpha, printed as a fraction of 255: 128 / 255 gives
    // 0.501961. The opaque colour above prints in the short # form instead.
    EXPECT_EQ(ZFStyleValue(ZFColor(128, 0, 0, 255)).ToString(), "rgba(0,0,255,0.501961)");
    EXPECT_EQ(ZFStyleValue(ZFStyleValue::kURI, ZFString("a.png")).ToString(), "url(a.png)");
    // The empty item in the middle adds neither text nor a second space. Unit 5 in the last item
    // prints as px, the same as kPx.
    EXPECT_EQ(ZFStyleValue(std::vector<ZFStyleValue>{ZFStyleValue(1, ZFStyleQuantity::kPx),
                                                     ZFStyleValue(), ZFStyleValue(2, 5)})
                  .ToString(),
              "1px 2px");
    // Unit 0 prints as nothing even with a number of 7, and a unit outside the known set makes the
    // value itself empty.
    EXPECT_EQ(ZFStyleValue(7, 0).ToString(), "");
    EXPECT_EQ(ZFStyleValue(7, 99).GetType(), ZFStyleValue::kEmpty);
}

TEST(StyleValue, ConversionsAndEquality) {
    // Conversion cuts toward zero, so -2.9 gives -2 and not -3. A number too large for int32 stops
    // at the maximum, since a plain cast of 1e300 would be undefined in C++.
    EXPECT_EQ(ZFStyleValue(2.9, ZFStyleQuantity::kPx).GetInteger(), 2);
    EXPECT_EQ(ZFStyleValue(-2.9, ZFStyleQuantity::kPx).GetInteger(), -2);
    EXPECT_EQ(ZFStyleValue(1e300, ZFStyleQuantity::kPx).GetInteger(), INT32_MAX);
    ZFStyleValue bold(ZFStyleValue::kIdentifier, ZFString("bold"));
    EXPECT_EQ(bold.GetInteger(), 0);
    // Asking a value for a kind it does not hold gives zeros, not an error: 0 for an identifier's
    // integer, and a colour with all four parts 0 here.
    EXPECT_EQ(ZFStyleValue(ZFStyleValue::kString, ZFString("x")).GetColor(), ZFColor(0, 0, 0, 0));

    ZFStyleValue list(std::vector<ZFStyleValue>{bold, ZFStyleValue(1, 5)});
    ZFStyleValue copy = list;
    EXPECT_EQ(list, copy);
    // The first two items match those of the shorter list, so the comparison must take the length
    // into account as well as the shared items.
    ZFStyleValue longer(std::vector<ZFStyleValue>{bold, ZFStyleValue(1, 5), bold});
    EXPECT_NE(list, longer);
    // The unit is part of equality: the same number 1 with two different units is not equal.
    EXPECT_NE(ZFStyleValue(1, 5), ZFStyleValue(1, 9));
    // NaN differs from itself, so two values holding it are unequal even with the same unit.
    double nan = std::nan("");
    EXPECT_NE(ZFStyleValue(nan, 1), ZFStyleValue(nan, 1));
    EXPECT_EQ(ZFStyleValue(), ZFStyleValue());
    // A value assigned one of its own items keeps that item.
    list = (*list.GetListItems())[1];
    EXPECT_EQ(list.ToString(), "1px");
}

TEST(Style, NotifiesChangesAndReadsShorthands) {
    auto style = ZFStyle::Make();
    std::vector<std::string> heard;
    // The lambda captures nothing, so it converts to a plain function pointer, and its state
    // travels through ctx. Each record reads name:old>new, and an unset old value prints as
    // nothing, hence "color:>#FF0000".
    auto listener = [](const ZFString& name, const ZFStyleValue& o, const ZFStyleValue& n,
                       void* ctx) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(
            std::string(name.c_str()) + ":" + o.ToString().c_str() + ">" + n.ToString().c_str());
    };
    style->AddListener(listener, &heard);
    ZFStyleValue red(ZFColor(255, 255, 0, 0));
    style->SetProperty(ZFString("color"), red);
    // Setting an equal value again is silent, so a single record is expected after two calls.
    style->SetProperty(ZFString("color"), red);
    EXPECT_EQ(heard, std::vector<std::string>{"color:>#FF0000"});

    ZFStyleValue value;
    // A shorthand with none of its parts set reads as absent, not as a list of initial values.
    EXPECT_FALSE(style->GetProperty(ZFString("background"), value));
    style->SetProperty(ZFString("background-repeat"),
                       ZFStyleValue(ZFStyleValue::kIdentifier, ZFString("no-repeat")));
    style->SetProperty(ZFString("background-color"), red);
    ASSERT_TRUE(style->GetProperty(ZFString("background"), value));
    // Colour comes first although the repeat was set first, and parts that were not set are left
    // out. Parsing the shorthand from text differs: there the missing parts are filled in with
    // initial values.
    EXPECT_EQ(value.ToString(), "#FF0000 no-repeat");

    heard.clear();
    style->SetProperty(ZFString("-zep-shadow-color"), red);
    // Drops the record made by setting the colour, so that what follows shows the effect of
    // clearing alone.
    heard.clear();
    style->ClearProperty(ZFString("-zep-shadow"));
    // Clearing the shorthand clears its parts and reports under the part's name. The shadow offset
    // was never set, so it gives no record, and a second clear finds nothing left to report.
    EXPECT_EQ(heard, std::vector<std::string>{"-zep-shadow-color:#FF0000>"});
    style->ClearProperty(ZFString("-zep-shadow"));
    EXPECT_EQ(heard.size(), 1u);

    // Removal takes the same function and context pair that was added. The count staying at 1
    // after the next colour change shows the listener is gone.
    style->RemoveListener(listener, &heard);
    style->SetProperty(ZFString("color"), ZFStyleValue(ZFColor(255, 0, 0, 0)));
    EXPECT_EQ(heard.size(), 1u);
}

namespace {

// The context for both listeners below. It borrows the style, which the test's smart pointer keeps
// alive.
struct Counter {
    ZFStyle* style;
    int calls = 0;
};

void CountCall(const ZFString&, const ZFStyleValue&, const ZFStyleValue&, void* ctx) {
    ++static_cast<Counter*>(ctx)->calls;
}

// Removes the counting listener of the counter that follows it in an array.
void RemoveNext(const ZFString&, const ZFStyleValue&, const ZFStyleValue&, void* ctx) {
    auto* self = static_cast<Counter*>(ctx);
    ++self->calls;
    // self + 1 must be a real element, so this listener may be registered with any counter but the
    // last of the array.
    self->style->RemoveListener(&CountCall, self + 1);
}

} // namespace

TEST(Style, ListenerRemovedDuringANotificationIsNotCalled) {
    auto style = ZFStyle::Make();
    Counter counters[2] = {{style.get()}, {style.get()}};
    // The order of adding matters: RemoveNext has to run first, while CountCall is still waiting
    // its turn in the same notification. Added the other way round, CountCall would already have
    // been called once.
    style->AddListener(&RemoveNext, &counters[0]);
    style->AddListener(&CountCall, &counters[1]);
    style->SetProperty(ZFString("opacity"), ZFStyleValue(0.5, 1));
    EXPECT_EQ(counters[0].calls, 1);
    EXPECT_EQ(counters[1].calls, 0);
}

TEST(PropertyTable, NamesIdsFlagsAndInitialValues) {
    // These ids are positions in the table, and the array of initial values below relies on the
    // same order. Names match by exact case, so "Color" is unknown and gives -1.
    EXPECT_EQ(PropertyIdFromName(ZFString("background")), 5);
    EXPECT_EQ(PropertyIdFromName(ZFString("-zep-shadow")), 1);
    EXPECT_EQ(PropertyIdFromName(ZFString("Color")), -1);
    // Going from id to name and back catches two ids that share a name, which a one-way lookup
    // would miss.
    for (int32_t id = 0; id < kPropertyCount; ++id) {
        ZFString name;
        ASSERT_TRUE(PropertyNameFromId(id, name));
        EXPECT_EQ(PropertyIdFromName(name), id);
    }
    ZFString name;
    // The table has 20 entries, ids 0 to 19, so 20 is the first id past its end.
    EXPECT_FALSE(PropertyNameFromId(20, name));
    EXPECT_TRUE(IsInherited(ZFString("font-size")));
    EXPECT_FALSE(IsInherited(ZFString("opacity")));
    EXPECT_FALSE(IsInherited(ZFString("nothing")));

    // Listed in id order. The blanks at 1 and 5 are the shorthands -zep-shadow and background,
    // which have no initial value of their own.
    const char* initial[kPropertyCount] = {"tile",   "",        "#000000",     "1px 1px", "none",
                                           "",       "scroll",  "transparent", "none",    "0% 0%",
                                           "repeat", "#000000", "Arial",       "medium",  "normal",
                                           "normal", "normal",  "1",           "left",    "none"};
    for (int32_t id = 0; id < kPropertyCount; ++id)
        EXPECT_EQ(InitialValue(id).ToString(), initial[id]) << id;
    EXPECT_TRUE(InitialValue(5).IsEmpty());
    EXPECT_TRUE(InitialValue(42).IsEmpty());
}

TEST(PropertyTable, EveryPropertyParsesAndPrintsBack) {
    // Longhands refuse leftover tokens, so "red blue" fails for color, while in the background and
    // shadow shorthands a later colour replaces an earlier one. Shorthands also fill in what the
    // text omits: "2px" as a shadow gains #000000. An alpha of 0.5 becomes 127 of 255, which
    // prints as 0.498039. A lone ";" for text-align is accepted and leaves an empty value.
    const Case cases[] = {
        {"-zep-background-fill", "stretch", "stretch"},
        {"-zep-background-fill", "cover", "FAIL"},
        {"-zep-shadow-color", "#0f0", "#00FF00"},
        {"-zep-shadow-color", "transparent", "FAIL"},
        {"-zep-shadow-offset", "2px -3px", "2px -3px"},
        {"-zep-shadow-offset", "2px", "2px"},
        {"-zep-shadow-offset", "2em", "FAIL"},
        {"-zep-text-truncation", "middle", "middle"},
        {"background-attachment", "fixed", "fixed"},
        {"background-color", "transparent", "transparent"},
        {"background-color", "rgba(0, 0, 0, 0.5)", "rgba(0,0,0,0.498039)"},
        {"background-image", "url(a b.png)", "url(a b.png)"},
        {"background-image", "none", "none"},
        {"background-position", "top left", "top left"},
        {"background-position", "left top", "left top"},
        {"background-position", "10px 50%", "10px 50%"},
        {"background-position", "center", "center"},
        {"background-position", "top bottom", "FAIL"},
        {"background-repeat", "repeat-y", "repeat-y"},
        {"color", "#FF0000", "#FF0000"},
        {"color", "rgb(255, 0, 0)", "#FF0000"},
        {"color", "RED", "#FF0000"},
        {"color", "rgb(256, 0, 0)", "FAIL"},
        {"color", "rgb(100%, 0, 0)", "FAIL"},
        {"color", "rgb(1, 2)", "FAIL"},
        {"color", "rgba(1, 2, 3, 1.5)", "FAIL"},
        {"color", "transparent", "FAIL"},
        {"color", "#zz", "FAIL"},
        {"color", "red blue", "FAIL"},
        {"font-family", "'Lucida Grande', serif", "Lucida Grande serif"},
        {"font-family", "Lucida Grande", "FAIL"},
        {"font-family", "a,", "FAIL"},
        {"font-size", "12px", "12px"},
        {"font-size", "12pt", "FAIL"},
        {"font-size", "medium", "FAIL"},
        {"font-size", "120%", "FAIL"},
        {"font-stretch", "condensed", "condensed"},
        {"font-style", "oblique", "oblique"},
        {"font-weight", "700", "700"},
        {"font-weight", "400.5", "400.5"},
        {"font-weight", "bold", "bold"},
        {"font-weight", "500", "FAIL"},
        {"opacity", "0.25", "0.25"},
        {"opacity", "7", "7"},
        {"opacity", "half", "FAIL"},
        {"text-align", "justify", "justify"},
        {"text-align", ";", ""},
        {"text-decoration", "line-through underline", "line-through underline"},
        {"text-decoration", "none underline", "FAIL"},
        {"text-decoration", "underline underline", "FAIL"},
        {"-zep-shadow", "#000 2px 3px", "2px 3px #000000"},
        {"-zep-shadow", "2px", "2px #000000"},
        {"-zep-shadow", "2px red blue", "2px #0000FF"},
        {"-zep-shadow", "2px nonsense", "FAIL"},
        {"background", "url(a.png) no-repeat",
         "transparent url(a.png) no-repeat scroll 0% 0% tile"},
        {"background", "red blue", "#0000FF none repeat scroll 0% 0% tile"},
        {"background", "fixed stretch left top #fff", "#FFFFFF none repeat fixed left top stretch"},
        {"background", "12", "FAIL"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
    // names the row.
    for (const Case& c : cases)
        EXPECT_EQ(ParseAndPrint(c.property, c.text), c.printed) << c.property << ": " << c.text;
}

TEST(PropertyTable, StoredKindsOfTrickyValues) {
    ZRK::SmartPtr<ZFStyle> style;
    ZFStyleValue v;
    ASSERT_EQ(ParseAndPrint("-zep-shadow", "2px", &style), "2px #000000");
    style->GetProperty(ZFString("-zep-shadow-offset"), v);
    // A single offset is stored as a plain length, not as a list of one; both would print as
    // "2px".
    EXPECT_EQ(v.GetType(), ZFStyleValue::kLength);
    ASSERT_EQ(ParseAndPrint("color", "rgba(0, 0, 0, 0.5)", &style), "rgba(0,0,0,0.498039)");
    style->GetProperty(ZFString("color"), v);
    // 0.5 * 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(v.GetColor().alpha, 127);
    ASSERT_EQ(ParseAndPrint("font-family", "'Lucida Grande', serif", &style),
              "Lucida Grande serif");
    style->GetProperty(ZFString("font-family"), v);
    // Must stop the test on failure, because the next lines index both items.
    ASSERT_EQ(v.GetList().size(), 2u);
    EXPECT_EQ(v.GetList()[0].GetType(), ZFStyleValue::kString);
    EXPECT_EQ(v.GetList()[1].GetType(), ZFStyleValue::kIdentifier);
    std::vector<ZFString> names;
    FontFamilies(v, names);
    // The quoted name passes through as it is, while the identifier serif is taken as a generic
    // family and expands to two font names. This is why the two kinds must stay apart in storage.
    EXPECT_EQ(names, (std::vector<ZFString>{ZFString("Lucida Grande"), ZFString("Times New Roman"),
                                            ZFString("Times")}));

    // A text without tokens clears the three font properties that allow it.
    Parser empty;
    // Starts as a non-empty length so that finding it empty afterwards proves the parse wrote to
    // it.
    ZFStyleValue cleared(1, 5);
    EXPECT_TRUE(ParseValue(kPropFontSize, empty, cleared));
    EXPECT_TRUE(cleared.IsEmpty());
    EXPECT_FALSE(ParseValue(kPropOpacity, empty, cleared));
}

TEST(PropertyTable, FontFamilyNamesRoundTrip) {
    std::vector<ZFString> names;
    // An identifier is split at commas and each name is trimmed, whereas the string below keeps
    // its comma and stays one name.
    FontFamilies(ZFStyleValue(ZFStyleValue::kIdentifier, ZFString(" A ,B")), names);
    EXPECT_EQ(names, (std::vector<ZFString>{ZFString("A"), ZFString("B")}));
    FontFamilies(ZFStyleValue(ZFStyleValue::kString, ZFString("x, y")), names);
    EXPECT_EQ(names, (std::vector<ZFString>{ZFString("x, y")}));
    // A length names no font. The vector still held "x, y" from the call before, so this also
    // shows that old contents are replaced, not added to.
    FontFamilies(ZFStyleValue(3, 5), names);
    EXPECT_TRUE(names.empty());
    ZFStyleValue list;
    // Builds the list form from plain names; reading it back must give the same names in the same
    // order, including the one with a space.
    FontFamilyListValue({ZFString("Arial"), ZFString("Courier New")}, list);
    FontFamilies(list, names);
    EXPECT_EQ(names, (std::vector<ZFString>{ZFString("Arial"), ZFString("Courier New")}));
}

// The generic families name fonts a Debian system may lack; fontconfig
// substitutes an installed face for each.
TEST(PropertyTable, GenericFamiliesResolveToInstalledFonts) {
    for (const char* family : {"serif", "sans-serif", "cursive", "fantasy", "monospace"}) {
        std::vector<ZFString> names;
        FontFamilies(ZFStyleValue(ZFStyleValue::kIdentifier, ZFString(family)), names);
        ASSERT_FALSE(names.empty());
        auto font = ZFFont::Create(names, 0, 12);
        // A null font must end the test here, since the lines below dereference it. They check
        // that some usable face came back and not which one, as that depends on the fonts
        // installed.
        ASSERT_TRUE(font) << family;
        EXPECT_FALSE(font->GetFamilyName().empty());
        EXPECT_GT(font->GetLineHeight(), 0);
    }
}
