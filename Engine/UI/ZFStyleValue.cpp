/*
 * Stores one CSS value as a kind plus the payload that goes with it: text, a quantity with units,
 * a colour or a list of further values. The setters go through Clear before filling in their part,
 * so nothing from the former kind remains. The typed getters check the kind and give zero, an
 * empty result or a transparent colour when it does not fit. ToString and equality also choose
 * their path by kind and descend into lists by calling themselves on the items.
 */
#include "ZFStyleValue.h"

#include <cmath>
#include <cstdio>

#include "ZFCLocaleScope.h"
#include "ZFColorText.h"

ZFStyleValue::ZFStyleValue() = default;

ZFStyleValue::ZFStyleValue(Kind kind, const ZFString& text) {
    Set(kind, text);
}

ZFStyleValue::ZFStyleValue(const ZFColor& color) {
    SetColor(color);
}

ZFStyleValue::ZFStyleValue(const std::vector<ZFStyleValue>& items) {
    SetList(items);
}

ZFStyleValue::ZFStyleValue(const ZFStyleQuantity& quantity) {
    SetQuantity(quantity);
}

ZFStyleValue::ZFStyleValue(double value, int32_t units) {
    SetQuantity(ZFStyleQuantity(value, units));
}

// The list is held by a unique pointer, so a copy duplicates it with all nested lists and shares
// nothing with the source.
ZFStyleValue::ZFStyleValue(const ZFStyleValue& o)
    : fString(o.fString), fType(o.fType), fQuantity(o.fQuantity),
      fVector(o.fVector ? std::make_unique<std::vector<ZFStyleValue>>(*o.fVector) : nullptr),
      fColor(o.fColor) {}

// Depends on the class having a move assignment; without one, the assignment from the temporary
// would call this operator again without end.
ZFStyleValue& ZFStyleValue::operator=(const ZFStyleValue& o) {
    if (this != &o) {
        // o may be an item of this value's own list: copy before replacing.
        ZFStyleValue copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// The range tests rely on the order of the unit constants: lengths must stay together from kEm to
// kPc and angles from kDeg to kGrad. Units outside the known groups give kEmpty.
int32_t ZFStyleValue::KindForUnits(int32_t units) {
    if (units == ZFStyleQuantity::kNumber)
        return kNumber;
    if (units == ZFStyleQuantity::kPercentage)
        return kPercentage;
    if (units >= ZFStyleQuantity::kEm && units <= ZFStyleQuantity::kPc)
        return kLength;
    if (units >= ZFStyleQuantity::kDeg && units <= ZFStyleQuantity::kGrad)
        return kAngle;
    if (units == ZFStyleQuantity::kMs || units == ZFStyleQuantity::kS)
        return kTime;
    if (units == ZFStyleQuantity::kHz || units == ZFStyleQuantity::kKHz)
        return kFrequency;
    return kEmpty;
}

// The quantity has to be reset too: ToString's last path looks at the units without asking whether
// the kind is empty, so old units would still be printed.
void ZFStyleValue::Clear() {
    fType = kEmpty;
    fString.clear();
    fQuantity = ZFStyleQuantity();
    fColor = ZFColor(0, 0, 0, 0);
    fVector.reset();
}

void ZFStyleValue::SetQuantity(const ZFStyleQuantity& quantity) {
    Clear();
    fQuantity = quantity;
    fType = KindForUnits(quantity.units);
}

void ZFStyleValue::SetColor(const ZFColor& color) {
    Clear();
    fColor = color;
    fType = kColor;
}

void ZFStyleValue::Set(int32_t kind, const ZFString& text) {
    Clear();
    fString = text;
    fType = kind;
}

void ZFStyleValue::SetList(const std::vector<ZFStyleValue>& items) {
    // items may belong to this value: copy them before clearing.
    auto list = std::make_unique<std::vector<ZFStyleValue>>(items);
    Clear();
    fVector = std::move(list);
    fType = kList;
}

// Depends on the order of the kinds: whatever lies from kNumber to kTime is read and compared
// through fQuantity.
static bool IsNumeric(int32_t kind) {
    return kind >= ZFStyleValue::kNumber && kind <= ZFStyleValue::kTime;
}

int32_t ZFStyleValue::GetInteger() const {
    if (!IsNumeric(fType))
        return 0;
    double v = fQuantity.value;
    // Truncated toward zero; NaN and numbers past the 32-bit range stop at 0
    // and at the range's ends, where a plain cast would be undefined.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    // Here the value lies strictly inside the range, so the cast is defined; -3.9 gives -3.
    return static_cast<int32_t>(v);
}

// The units are dropped: 2em and 2px both give 2.
double ZFStyleValue::GetNumber() const {
    return IsNumeric(fType) ? fQuantity.value : 0.0;
}

ZFString ZFStyleValue::GetString() const {
    if (fType == kString || fType == kIdentifier || fType == kURI)
        return fString;
    return ZFString();
}

ZFColor ZFStyleValue::GetColor() const {
    return fType == kColor ? fColor : ZFColor(0, 0, 0, 0);
}

std::vector<ZFStyleValue> ZFStyleValue::GetList() const {
    if (fType == kList && fVector)
        return *fVector;
    return {};
}

namespace {

// Indexed by the unit constant, so the order must match the enumeration and a new unit needs an
// entry at its own position. Entry 0 is null because ToString turns away units of zero or less.
const char* const kUnitFormats[] = {
    nullptr, "%g",   "%g%%",  "%gem",  "%gex",   "%gpx", "%gcm", "%gmm", "%gin",
    "%gpt",  "%gpc", "%gdeg", "%grad", "%ggrad", "%gms", "%gs",  "%ghz", "%gkhz",
};

} // namespace

ZFString ZFStyleValue::ToString() const {
    switch (fType) {
    case kString:
    case kIdentifier:
        return fString;
    case kURI:
        return ZFString("url(") + fString + ZFString(")");
    case kColor:
        return ZepColorToString(fColor);
    case kList: {
        ZFString out;
        if (!fVector)
            return out;
        for (const ZFStyleValue& item : *fVector) {
            ZFString text = item.ToString();
            // Items without text are skipped before the separator is added, so "solid", an empty
            // value and "1px" give "solid 1px" with a single space.
            if (text.empty())
                continue;
            if (!out.empty())
                out += ZFString(" ");
            out += text;
        }
        return out;
    }
    default:
        break;
    }
    int32_t units = fQuantity.units;
    // Guards the table index below; units outside the table give an empty string.
    if (units <= 0 || units > ZFStyleQuantity::kKHz)
        return ZFString();
    // The decimal mark printed by %g follows the locale, so this object must live until snprintf
    // is done, or 12.5px could come out as 12,5px.
    ZFCLocaleScope cLocale;
    char buf[64];
    // %g keeps six significant digits, so 0.33333333 is written as 0.333333.
    snprintf(buf, sizeof buf, kUnitFormats[units], fQuantity.value);
    return ZFString(buf);
}

bool ZFStyleValue::operator==(const ZFStyleValue& o) const {
    if (fType != o.fType)
        return false;
    // Needed because the switch below would call two empty values different through its default
    // case.
    if (fType == kEmpty)
        return true;
    // Nothing is converted between units: 1s and 1000ms are unequal.
    if (IsNumeric(fType))
        return fQuantity.units == o.fQuantity.units && fQuantity.value == o.fQuantity.value;
    switch (fType) {
    case kString:
    case kIdentifier:
    case kURI:
        return fString == o.fString;
    case kColor:
        return fColor == o.fColor;
    case kList: {
        if (!fVector || !o.fVector)
            return false;
        // Compares the lengths and then the items in order with this same operator, so the same
        // items in another order are unequal.
        return *fVector == *o.fVector;
    }
    default:
        return false;
    }
}
