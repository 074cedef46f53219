// One CSS value as computed style keeps it: a small tagged record holding a
// number with its unit, a text (string, keyword or address), a colour or a
// list of values. Values are plain records: copies are deep, and a list value
// owns its items.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZFGeometry.h"
#include "ZFString.h"

// A number and its unit code. The codes are the DOM Level 2 Style primitive types.
struct ZFStyleQuantity {
    enum Unit : int32_t {
        kNone = 0,
        kNumber = 1,
        kPercentage = 2,
        kEm = 3,
        kEx = 4,
        kPx = 5,
        kCm = 6,
        kMm = 7,
        kIn = 8,
        kPt = 9,
        kPc = 10,
        kDeg = 11,
        kRad = 12,
        kGrad = 13,
        kMs = 14,
        kS = 15,
        kHz = 16,
        kKHz = 17,
    };

    double value = 0;
    int32_t units = kNone;

    ZFStyleQuantity() = default;
    ZFStyleQuantity(double v, int32_t u) : value(v), units(u) {}
};

class ZFStyleValue {
public:
    enum Kind : int32_t {
        kEmpty = 0,
        kNumber = 1,
        kPercentage = 2,
        kLength = 3,
        kAngle = 4,
        kFrequency = 5,
        kTime = 6,
        kString = 7,
        kIdentifier = 8,
        kURI = 9,
        kColor = 10,
        kList = 11,
    };

    // Empty: no text, quantity 0 without unit, no list, opaque black colour.
    ZFStyleValue();
    ZFStyleValue(Kind kind, const ZFString& text);
    explicit ZFStyleValue(const ZFColor& color);
    explicit ZFStyleValue(const std::vector<ZFStyleValue>& items);
    explicit ZFStyleValue(const ZFStyleQuantity& quantity);
    ZFStyleValue(double value, int32_t units);

    ZFStyleValue(const ZFStyleValue& o);
    ZFStyleValue(ZFStyleValue&& o) noexcept = default;
    ZFStyleValue& operator=(const ZFStyleValue& o);
    ZFStyleValue& operator=(ZFStyleValue&& o) noexcept = default;
    ~ZFStyleValue() = default;

    // The kind that a quantity of this unit code gives (empty for unknown codes).
    static int32_t KindForUnits(int32_t units);

    // Empty again, with the colour all zero.
    void Clear();
    void SetQuantity(const ZFStyleQuantity& quantity);
    void SetColor(const ZFColor& color);
    void Set(int32_t kind, const ZFString& text);
    void SetList(const std::vector<ZFStyleValue>& items);

    int32_t GetType() const { return fType; }
    bool IsEmpty() const { return fType == kEmpty; }
    const ZFStyleQuantity& GetQuantity() const { return fQuantity; }
    // Numeric kinds only (1 to 6); 0 otherwise. The integer is truncated toward zero.
    int32_t GetInteger() const;
    double GetNumber() const;
    // String, identifier and URI values; empty otherwise.
    ZFString GetString() const;
    // Colour values; all four components 0 otherwise.
    ZFColor GetColor() const;
    // A copy of the items of a list value; empty otherwise.
    std::vector<ZFStyleValue> GetList() const;
    // The items without copying; null unless a list value.
    const std::vector<ZFStyleValue>* GetListItems() const { return fVector.get(); }

    // The CSS text of the value: "12px", "50%", "url(a.png)", "#FF0000", "1px 2px".
    ZFString ToString() const;

    bool operator==(const ZFStyleValue& o) const;
    bool operator!=(const ZFStyleValue& o) const { return !(*this == o); }

private:
    ZFString fString;
    int32_t fType = kEmpty;
    ZFStyleQuantity fQuantity;
    std::unique_ptr<std::vector<ZFStyleValue>> fVector;
    ZFColor fColor{255, 0, 0, 0};
};
