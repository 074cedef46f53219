/*
 * Turns the tokens at a declaration parser's cursor into style values and stores them, with one
 * table supplying names, ids and inheritance. ParseProperty sends a shorthand to its own routine
 * and any other id through ParseValue to MatchValue, which picks the grammar. The small matchers
 * share the parser's cursor: they advance it over what they accept, and several leave it part-way
 * on failure, so callers that try alternatives must save and restore it. A value counts only if
 * the declaration ends right after it, and a shorthand stores nothing before that test has passed.
 * The table order, the id enum and the binary search depend on one another and must change
 * together.
 */
#include "ZFCSSProperties.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ZFCLocaleScope.h"
#include "ZFColorText.h"

namespace ZRK::CSS {

namespace {

struct PropertyRow {
    const char* name;
    // Read through IsInherited.
    bool inherited;
};

// Sorted by name in byte order; the position is the id.
const PropertyRow kProperties[kPropertyCount] = {
    {"-zep-background-fill", false},
    {"-zep-shadow", false},
    {"-zep-shadow-color", false},
    {"-zep-shadow-offset", false},
    {"-zep-text-truncation", false},
    {"background", false},
    {"background-attachment", false},
    {"background-color", false},
    {"background-image", false},
    {"background-position", false},
    {"background-repeat", false},
    {"color", true},
    {"font-family", true},
    {"font-size", true},
    {"font-stretch", true},
    {"font-style", true},
    {"font-weight", true},
    {"opacity", false},
    {"text-align", true},
    {"text-decoration", false},
};

// This is the order in which the background shorthand stores its parts. Each name must also be a
// row of the property table, because its id is used as an array index without a check.
const std::vector<const char*> kBackgroundLonghands = {
    "background-color",      "background-image",    "background-repeat",
    "background-attachment", "background-position", "-zep-background-fill",
};
const std::vector<const char*> kShadowLonghands = {"-zep-shadow-offset", "-zep-shadow-color"};

struct GenericFamily {
    const char* family;
    // One string holding the fonts in order of preference, separated by commas; FontFamilies
    // splits it and trims the pieces.
    const char* fonts;
};

const GenericFamily kGenericFamilies[] = {
    {"serif", "Times New Roman, Times"},         {"sans-serif", "Arial"},
    {"cursive", "Comic Sans MS, Zapf Chancery"}, {"fantasy", "Futura"},
    {"monospace", "Courier New, Courier"},
};

ZFStyleValue Ident(const char* text) {
    return ZFStyleValue(ZFStyleValue::kIdentifier, ZFString(text));
}

ZFStyleValue Px(double v) {
    return ZFStyleValue(v, ZFStyleQuantity::kPx);
}

// The value of the current token when it is one of the keywords; advances.
bool MatchKeyword(Parser& p, std::initializer_list<const char*> words, ZFStyleValue& value) {
    // The reference points into the parser's token list or at its end token. Advancing moves only
    // the cursor, so it stays valid afterwards.
    const Token& t = p.Current();
    if (t.kind != kIdent)
        return false;
    for (const char* word : words) {
        if (t.text == word) {
            // The value is written only on a match, so a failed call leaves the caller's value as
            // it was.
            value = Ident(word);
            p.Advance();
            return true;
        }
    }
    return false;
}

bool IsKeyword(const Token& t, std::initializer_list<const char*> words) {
    if (t.kind != kIdent)
        return false;
    for (const char* word : words) {
        if (t.text == word)
            return true;
    }
    return false;
}

bool MatchPunct(Parser& p, uint32_t kind) {
    if (p.Current().kind != kind)
        return false;
    p.Advance();
    return true;
}

// Accepts a single length in px. The scanner gives px, cm, mm, in, pt and pc the same LENGTH kind,
// so the token kind alone is not enough and the unit of the converted value is tested too.
bool MatchPxLength(Parser& p, ZFStyleValue& value) {
    const Token& t = p.Current();
    if (t.kind != kLength)
        return false;
    ZFStyleValue v;
    Parser::TokenToValue(t, v);
    if (v.GetQuantity().units != ZFStyleQuantity::kPx)
        return false;
    value = v;
    p.Advance();
    return true;
}

// Takes plain numbers only: with a unit or a percent sign the token has another kind and is
// refused.
bool MatchNumber(Parser& p, double& number) {
    const Token& t = p.Current();
    if (t.kind != kNumber)
        return false;
    ZFStyleValue v;
    Parser::TokenToValue(t, v);
    number = v.GetNumber();
    p.Advance();
    return true;
}

// rgb(r, g, b) and rgba(r, g, b, a) after the FUNCTION token: integer parts
// 0..255, alpha 0..1. The cursor is left wherever matching stopped.
bool MatchColorFunction(Parser& p, bool withAlpha, ZFColor& color) {
    int32_t channels[3];
    for (int i = 0; i < 3; ++i) {
        const Token& t = p.Current();
        if (t.kind != kNumber)
            return false;
        // atof takes its decimal separator from the current locale. The scope object lives to the
        // end of this pass of the loop, so it covers the conversion below.
        ZFCLocaleScope cLocale;
        // Only the integer part counts; very long numbers stop at the range ends.
        double whole = std::trunc(atof(t.text.c_str()));
        // The fraction is already cut off, so 255.9 passes as 255 and 256 fails. Writing the test
        // as a negated range also refuses a NaN.
        if (!(whole >= 0 && whole <= 255))
            return false;
        channels[i] = static_cast<int32_t>(whole);
        p.Advance();
        // A comma must follow the first two channels. After the third, rgba needs another comma
        // before its alpha, while rgb needs the closing parenthesis.
        if (!MatchPunct(p, i < 2 || withAlpha ? kComma : kRightParen))
            return false;
    }
    int32_t alpha = 255;
    if (withAlpha) {
        double a = 0;
        if (!MatchNumber(p, a) || !(a >= 0.0 && a <= 1.0))
            return false;
        // The product is truncated, not rounded: an alpha of 0.5 gives 127.5 and is stored as 127.
        // Only 1 itself reaches 255.
        alpha = static_cast<int32_t>(a * 255);
        if (!MatchPunct(p, kRightParen))
            return false;
    }
    // Alpha is the first argument, ahead of red, green and blue.
    color = ZFColor(alpha, channels[0], channels[1], channels[2]);
    return true;
}

// Tries the forms a color can take: a hash, an rgb or rgba function, or a name. A failure puts the
// cursor back to where it was on entry, even from the middle of a function's arguments.
bool MatchColor(Parser& p, bool allowTransparent, ZFStyleValue& value) {
    size_t start = p.GetCursor();
    const Token& t = p.Current();
    ZFColor color;
    bool ok = false;
    if (t.kind == kHash) {
        // The token's text still has its leading "#", as the scanner keeps it.
        ok = ZepParseColorString(t.text, color);
        if (ok)
            p.Advance();
    } else if (t.kind == kFunction && (t.text == "rgb" || t.text == "rgba")) {
        bool withAlpha = t.text == "rgba";
        p.Advance();
        ok = MatchColorFunction(p, withAlpha, color);
    } else if (t.kind == kIdent) {
        // This keyword is kept as an identifier, not turned into a color, so readers of a
        // background color must expect both types. It is tested before the name lookup so that
        // properties that do not allow it refuse it here.
        if (t.text == "transparent") {
            if (!allowTransparent)
                return false;
            value = Ident("transparent");
            p.Advance();
            return true;
        }
        ok = ZepLookupNamedColor(t.text, color);
        if (ok)
            p.Advance();
    }
    if (!ok) {
        // MatchColorFunction may have consumed the function token and some of its arguments by
        // now.
        p.SetCursor(start);
        return false;
    }
    value = ZFStyleValue(color);
    return true;
}

// One length gives a plain quantity and two give a list, so "2px" and "2px 3px" are stored as
// different types. Readers must handle both.
bool MatchShadowOffset(Parser& p, ZFStyleValue& value) {
    ZFStyleValue first, second;
    if (!MatchPxLength(p, first))
        return false;
    if (MatchPxLength(p, second))
        value.SetList({first, second});
    else
        value = first;
    return true;
}

bool MatchImage(Parser& p, ZFStyleValue& value) {
    if (MatchKeyword(p, {"none"}, value))
        return true;
    const Token& t = p.Current();
    if (t.kind != kURI)
        return false;
    // The scanner hands over the address already percent-decoded.
    value = ZFStyleValue(ZFStyleValue::kURI, t.text);
    p.Advance();
    return true;
}

// The result is a list even for a single item: "10px" gives a list of one, "left 10px" a list of
// two. A keyword pair is accepted in either order and is stored in the order written.
bool MatchPosition(Parser& p, ZFStyleValue& value) {
    size_t start = p.GetCursor();
    std::vector<Token> tokens;
    // [PERCENTAGE | LENGTH | left | center | right] [PERCENTAGE | LENGTH | top | center | bottom]?
    auto first = p.Current();
    if (first.kind == kPercentage || first.kind == kLength ||
        IsKeyword(first, {"left", "center", "right"})) {
        tokens.push_back(first);
        p.Advance();
        const Token& second = p.Current();
        if (second.kind == kPercentage || second.kind == kLength ||
            IsKeyword(second, {"top", "center", "bottom"})) {
            tokens.push_back(second);
            p.Advance();
        }
    } else {
        // [left | center | right] || [top | center | bottom], here starting
        // with a vertical keyword (the first alternative took the others).
        p.SetCursor(start);
        // Each axis may be named once. For "top left" the first pass sets vertical and the second
        // horizontal; for "top bottom" the second pass stops, and the leftover token makes the
        // caller's end test fail.
        bool horizontal = false, vertical = false;
        for (int i = 0; i < 2; ++i) {
            const Token& t = p.Current();
            if (!horizontal && IsKeyword(t, {"left", "center", "right"})) {
                horizontal = true;
            } else if (!vertical && IsKeyword(t, {"top", "center", "bottom"})) {
                vertical = true;
            } else {
                break;
            }
            tokens.push_back(t);
            p.Advance();
        }
    }
    if (tokens.empty()) {
        p.SetCursor(start);
        return false;
    }
    // Every collected token is a percentage, a length or an identifier, which TokenToValue can
    // convert, so its result needs no check.
    std::vector<ZFStyleValue> items(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i)
        Parser::TokenToValue(tokens[i], items[i]);
    value.SetList(items);
    return true;
}

// Reads names separated by commas. Each item is one STRING or IDENT token, so an unquoted name of
// several words leaves tokens behind and fails the end test in ParseValue; such names need quotes.
bool MatchFontFamily(Parser& p, ZFStyleValue& value) {
    std::vector<ZFStyleValue> families;
    for (;;) {
        const Token& t = p.Current();
        // This also refuses a trailing comma, since the loop comes back here only after a comma
        // and then needs another name.
        if (t.kind != kString && t.kind != kIdent)
            return false;
        ZFStyleValue family;
        Parser::TokenToValue(t, family);
        families.push_back(family);
        p.Advance();
        if (!MatchPunct(p, kComma))
            break;
    }
    value.SetList(families);
    return true;
}

bool MatchFontWeight(Parser& p, ZFStyleValue& value) {
    if (MatchKeyword(p, {"normal", "bold"}, value))
        return true;
    const Token& t = p.Current();
    if (t.kind != kNumber)
        return false;
    ZFStyleValue number;
    Parser::TokenToValue(t, number);
    // Only the integer part is compared, and only with 400 and 700, the two numeric weights
    // supported: 500 is refused.
    double whole = std::trunc(number.GetNumber());
    if (whole != 400 && whole != 700)
        return false;
    value = number;
    p.Advance();
    return true;
}

bool MatchTextDecoration(Parser& p, ZFStyleValue& value) {
    if (MatchKeyword(p, {"none"}, value))
        return true;
    ZFStyleValue first, second;
    if (!MatchKeyword(p, {"underline", "line-through"}, first))
        return false;
    // The second keyword can only be the one not yet seen. A repeated "underline" therefore stays
    // unread and the declaration fails at its end test.
    const char* other = first.GetString() == "underline" ? "line-through" : "underline";
    // Both keywords give a list in written order, while one alone gives a plain identifier.
    if (MatchKeyword(p, {other}, second))
        value.SetList({first, second});
    else
        value = first;
    return true;
}

// The value alone, without the test for the declaration's end.
bool MatchValue(int32_t id, Parser& p, ZFStyleValue& value) {
    // The two shorthands have no case and end in the default, as they yield several values and
    // cannot be returned as one.
    switch (id) {
    case kPropBackgroundFill:
        return MatchKeyword(p, {"stretch", "tile"}, value);
    case kPropShadowColor:
    case kPropColor:
        // The false argument keeps "transparent" out: only the background color accepts that
        // keyword.
        return MatchColor(p, false, value);
    case kPropShadowOffset:
        return MatchShadowOffset(p, value);
    case kPropTextTruncation:
        return MatchKeyword(p, {"none", "end", "middle"}, value);
    case kPropBackgroundAttachment:
        return MatchKeyword(p, {"scroll", "fixed"}, value);
    case kPropBackgroundColor:
        return MatchColor(p, true, value);
    case kPropBackgroundImage:
        return MatchImage(p, value);
    case kPropBackgroundPosition:
        return MatchPosition(p, value);
    case kPropBackgroundRepeat:
        return MatchKeyword(p, {"repeat", "repeat-x", "repeat-y", "no-repeat"}, value);
    case kPropFontFamily:
        return MatchFontFamily(p, value);
    case kPropFontSize:
        return MatchPxLength(p, value);
    case kPropFontStretch:
        return MatchKeyword(p, {"normal", "condensed"}, value);
    case kPropFontStyle:
        return MatchKeyword(p, {"normal", "italic", "oblique"}, value);
    case kPropFontWeight:
        return MatchFontWeight(p, value);
    case kPropOpacity: {
        double number = 0;
        if (!MatchNumber(p, number))
            return false;
        value = ZFStyleValue(number, ZFStyleQuantity::kNumber);
        return true;
    }
    case kPropTextAlign:
        return MatchKeyword(p, {"left", "right", "center", "justify"}, value);
    case kPropTextDecoration:
        return MatchTextDecoration(p, value);
    default:
        return false;
    }
}

// A longhand tried inside a shorthand: on failure the cursor goes back.
bool TryValue(int32_t id, Parser& p, ZFStyleValue& value) {
    size_t start = p.GetCursor();
    // Matching into a local keeps the value found by an earlier pass of a shorthand's loop when a
    // later attempt fails.
    ZFStyleValue v;
    if (!MatchValue(id, p, v)) {
        p.SetCursor(start);
        return false;
    }
    value = v;
    return true;
}

// Takes the offset and the color in either order. Each successful attempt consumes at least one
// token, so the loop ends, and the end test then decides whether anything was left unmatched.
bool ParseShadowShorthand(Parser& p, ZFStyle& style) {
    ZFStyleValue offset, color;
    for (;;) {
        if (TryValue(kPropShadowOffset, p, offset))
            continue;
        if (TryValue(kPropShadowColor, p, color))
            continue;
        break;
    }
    if (!p.AtDeclarationEnd())
        return false;
    // A part left out gets its initial value, so the shorthand sets both longhands whatever was
    // written. "2px 2px" alone also sets the color to opaque black.
    if (offset.IsEmpty())
        offset = InitialValue(kPropShadowOffset);
    if (color.IsEmpty())
        color = InitialValue(kPropShadowColor);
    style.SetProperty(ZFString("-zep-shadow-offset"), offset);
    style.SetProperty(ZFString("-zep-shadow-color"), color);
    return true;
}

bool ParseBackgroundShorthand(Parser& p, ZFStyle& style) {
    // In the order they are tried; stored in the longhand order.
    const int32_t tried[] = {kPropBackgroundColor,      kPropBackgroundImage,
                             kPropBackgroundRepeat,     kPropBackgroundPosition,
                             kPropBackgroundAttachment, kPropBackgroundFill};
    // Indexed by property id, hence the size of the whole table, though only the six longhand
    // slots are used. An empty slot means the part was not given.
    ZFStyleValue values[kPropertyCount];
    bool matched = true;
    // After each match the search starts again from the first longhand, which lets the parts come
    // in any order. A full round without a match ends it, and every match consumes tokens, so it
    // cannot run forever.
    while (matched) {
        matched = false;
        for (int32_t id : tried) {
            if (TryValue(id, p, values[id])) {
                matched = true;
                break;
            }
        }
    }
    // Storing waits until here, so a declaration such as "red foo" changes nothing in the style.
    if (!p.AtDeclarationEnd())
        return false;
    for (const char* longhand : kBackgroundLonghands) {
        int32_t id = PropertyIdFromName(ZFString(longhand));
        // Parts not mentioned are filled in, so "background: red" also sets the image to none and
        // the repeat to "repeat".
        if (values[id].IsEmpty())
            values[id] = InitialValue(id);
    }
    for (const char* longhand : kBackgroundLonghands)
        style.SetProperty(ZFString(longhand), values[PropertyIdFromName(ZFString(longhand))]);
    return true;
}

} // namespace

// Binary search by strcmp, which works only while the table stays in byte order. For "color" the
// middle rows are 9 (too low), 14 (too high) and then 11, the match.
int32_t PropertyIdFromName(const ZFString& name) {
    int32_t lo = 0, hi = kPropertyCount - 1;
    const char* key = name.c_str();
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        int c = strcmp(kProperties[mid].name, key);
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

bool PropertyNameFromId(int32_t id, ZFString& name) {
    // The id is checked before it indexes the table; on failure the caller's name is left
    // untouched.
    if (id < 0 || id >= kPropertyCount)
        return false;
    name = ZFString(kProperties[id].name);
    return true;
}

bool IsInherited(const ZFString& name) {
    int32_t id = PropertyIdFromName(name);
    // The sign test must come first, because an unknown name gives -1.
    return id >= 0 && kProperties[id].inherited;
}

ZFStyleValue InitialValue(int32_t id) {
    switch (id) {
    case kPropBackgroundFill:
        return Ident("tile");
    case kPropShadowColor:
    case kPropColor:
        // Alpha comes first, so this is opaque black.
        return ZFStyleValue(ZFColor(255, 0, 0, 0));
    case kPropShadowOffset:
        // A list of two, the same shape MatchShadowOffset gives for two lengths.
        return ZFStyleValue(std::vector<ZFStyleValue>{Px(1), Px(1)});
    case kPropTextTruncation:
    case kPropBackgroundImage:
    case kPropTextDecoration:
        return Ident("none");
    case kPropBackgroundAttachment:
        return Ident("scroll");
    case kPropBackgroundColor:
        return Ident("transparent");
    case kPropBackgroundPosition:
        return ZFStyleValue(
            std::vector<ZFStyleValue>{ZFStyleValue(0.0, ZFStyleQuantity::kPercentage),
                                      ZFStyleValue(0.0, ZFStyleQuantity::kPercentage)});
    case kPropBackgroundRepeat:
        return Ident("repeat");
    case kPropFontFamily:
        return ZFStyleValue(
            std::vector<ZFStyleValue>{ZFStyleValue(ZFStyleValue::kString, ZFString("Arial"))});
    case kPropFontSize:
        // An identifier, although the grammar for this property accepts only px lengths. Code that
        // reads a font size must therefore be ready for a keyword as well as a quantity.
        return Ident("medium");
    case kPropFontStretch:
    case kPropFontStyle:
    case kPropFontWeight:
        return Ident("normal");
    case kPropOpacity:
        return ZFStyleValue(1.0, ZFStyleQuantity::kNumber);
    case kPropTextAlign:
        return Ident("left");
    default:
        // Empty, which callers can detect with IsEmpty.
        return ZFStyleValue();
    }
}

// The result points at a list that lives as long as the program, so the caller must not delete it.
const std::vector<const char*>* ShorthandLonghands(const ZFString& name) {
    if (name == "background")
        return &kBackgroundLonghands;
    if (name == "-zep-shadow")
        return &kShadowLonghands;
    return nullptr;
}

bool IsShorthand(int32_t id) {
    return id == kPropBackground || id == kPropShadow;
}

bool ParseValue(int32_t id, Parser& parser, ZFStyleValue& value) {
    if (id < 0 || id >= kPropertyCount || IsShorthand(id))
        return false;
    // A script may assign a text without any token to these three.
    if (parser.GetTokenCount() == 0 &&
        (id == kPropFontFamily || id == kPropFontSize || id == kPropFontWeight)) {
        // An empty value with a true result makes ParseProperty store that empty value. The
        // condition is on the token count, not the cursor, so "font-size: ;" inside a rule still
        // fails.
        value.Clear();
        return true;
    }
    // Unlike the three above, this property also accepts an empty value in the middle of a list,
    // when the cursor is already on ";" or "}".
    if (id == kPropTextAlign && parser.AtDeclarationEnd()) {
        value.Clear();
        return true;
    }
    ZFStyleValue v;
    // The end test refuses trailing tokens: "12px 3px" matches as a font size up to the first
    // length and then fails. The cursor is not put back, so after a failure the caller has to skip
    // the rest of the declaration.
    if (!MatchValue(id, parser, v) || !parser.AtDeclarationEnd())
        return false;
    value = v;
    return true;
}

bool ParseShorthand(int32_t id, Parser& parser, ZFStyle& style) {
    if (id == kPropBackground)
        return ParseBackgroundShorthand(parser, style);
    if (id == kPropShadow)
        return ParseShadowShorthand(parser, style);
    return false;
}

bool ParseProperty(int32_t id, Parser& parser, ZFStyle& style) {
    if (IsShorthand(id))
        return ParseShorthand(id, parser, style);
    ZFStyleValue value;
    ZFString name;
    // An id of -1 from a failed name lookup may be passed in: it is no shorthand, and the name
    // lookup here turns it away.
    if (!PropertyNameFromId(id, name) || !ParseValue(id, parser, value))
        return false;
    style.SetProperty(name, value);
    return true;
}

void FontFamilies(const ZFStyleValue& value, std::vector<ZFString>& names) {
    names.clear();
    // A lambda cannot name itself, so it receives itself as a parameter to walk lists within
    // lists. The explicit return type is needed for that call to compile.
    auto add = [&names](const ZFStyleValue& v, auto& self) -> void {
        switch (v.GetType()) {
        case ZFStyleValue::kIdentifier: {
            ZFString text = v.GetString();
            for (const GenericFamily& g : kGenericFamilies) {
                if (text == g.family) {
                    text = ZFString(g.fonts);
                    break;
                }
            }
            // With "serif" the text is now "Times New Roman, Times", which gives two names;
            // trimming removes the blank after the comma.
            for (ZFString piece : text.explode(',')) {
                piece.trim();
                names.push_back(piece);
            }
            break;
        }
        case ZFStyleValue::kString:
            // A quoted name is taken whole: it is neither split at commas nor looked up as a
            // generic family, so a quoted "serif" means a font of that name.
            names.push_back(v.GetString());
            break;
        case ZFStyleValue::kList:
            for (const ZFStyleValue& item : *v.GetListItems())
                self(item, self);
            break;
        // Numbers, colors and empty values add no names.
        default:
            break;
        }
    };
    add(value, add);
}

// The names become strings, not identifiers, so FontFamilies gives them back unsplit and without
// replacing generic names.
void FontFamilyListValue(const std::vector<ZFString>& names, ZFStyleValue& value) {
    std::vector<ZFStyleValue> items;
    items.reserve(names.size());
    for (const ZFString& name : names)
        items.emplace_back(ZFStyleValue::kString, name);
    value.SetList(items);
}

} // namespace ZRK::CSS
