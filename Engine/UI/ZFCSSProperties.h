// The twenty CSS properties the style system knows: their names, ids,
// inherited flags and initial values, the value grammar of each (run at the
// declaration parser's cursor), the two shorthands with their longhands, and
// the conversions between a font-family value and a list of font names.
#pragma once

#include <cstdint>
#include <vector>

#include "ZFCSSParser.h"
#include "ZFStyle.h"
#include "ZFStyleValue.h"

namespace ZRK::CSS {

// Ids are the rows of the table, sorted by name in byte order.
enum PropertyId : int32_t {
    kPropBackgroundFill = 0,
    kPropShadow = 1,
    kPropShadowColor = 2,
    kPropShadowOffset = 3,
    kPropTextTruncation = 4,
    kPropBackground = 5,
    kPropBackgroundAttachment = 6,
    kPropBackgroundColor = 7,
    kPropBackgroundImage = 8,
    kPropBackgroundPosition = 9,
    kPropBackgroundRepeat = 10,
    kPropColor = 11,
    kPropFontFamily = 12,
    kPropFontSize = 13,
    kPropFontStretch = 14,
    kPropFontStyle = 15,
    kPropFontWeight = 16,
    kPropOpacity = 17,
    kPropTextAlign = 18,
    kPropTextDecoration = 19,
    kPropertyCount = 20,
};

// The id of a property name (exact case), or -1.
int32_t PropertyIdFromName(const ZFString& name);
// False for ids outside the table.
bool PropertyNameFromId(int32_t id, ZFString& name);
// The inherited flag; false for names not in the table.
bool IsInherited(const ZFString& name);
// A new initial value; empty for the shorthands and ids outside the table.
ZFStyleValue InitialValue(int32_t id);

// The longhands of "background" and "-zep-shadow" in their order; null for any other name.
const std::vector<const char*>* ShorthandLonghands(const ZFString& name);
bool IsShorthand(int32_t id);

// The grammar of an ordinary property at the cursor: true when the value
// matched and the declaration ends after it. Fails for the shorthands.
bool ParseValue(int32_t id, Parser& parser, ZFStyleValue& value);
// The grammar of a shorthand: on a match its longhands are stored into the
// style (in their order) and true returned; on failure nothing is stored.
bool ParseShorthand(int32_t id, Parser& parser, ZFStyle& style);
// Either kind of property: a shorthand stores its longhands, an ordinary
// property its value. False (and nothing stored) when the grammar fails.
bool ParseProperty(int32_t id, Parser& parser, ZFStyle& style);

// Clears names and fills it with the font names a font-family value stands
// for: generic families give their fonts, identifiers are split at commas.
void FontFamilies(const ZFStyleValue& value, std::vector<ZFString>& names);
// A list value of one string value per name.
void FontFamilyListValue(const std::vector<ZFString>& names, ZFStyleValue& value);

} // namespace ZRK::CSS
