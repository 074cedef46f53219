// Property-list values and their XML file form: the typed values that the
// preference store keeps (string, integer, real, boolean, date, data, array,
// dictionary), read and written with our own XML classes.
#pragma once

#include "ZFBuffer.h"
#include "ZFString.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ZepPlistValue {
public:
    enum Kind {
        kNone = 0,
        kString = 1,
        kInteger = 2,
        kReal = 3,
        kBoolean = 4,
        kDate = 5, // seconds since 1970, UTC
        kData = 6,
        kArray = 7,
        kDictionary = 8,
    };
    using Array = std::vector<ZepPlistValue>;
    using Dictionary = std::map<std::string, ZepPlistValue>;

    ZepPlistValue() = default;
    static ZepPlistValue String(const ZFString& text);
    static ZepPlistValue Integer(int64_t value);
    static ZepPlistValue Real(double value);
    static ZepPlistValue Boolean(bool value);
    static ZepPlistValue Date(double secondsSince1970);
    static ZepPlistValue Data(const void* bytes, unsigned long length);
    static ZepPlistValue MakeArray(const Array& items);
    static ZepPlistValue MakeDictionary(const Dictionary& entries);

    Kind GetKind() const { return fKind; }
    bool IsNone() const { return fKind == kNone; }
    // Integers, reals and booleans are numbers.
    bool IsNumber() const { return fKind == kInteger || fKind == kReal || fKind == kBoolean; }

    // The text of a string; empty for other kinds.
    ZFString GetString() const;
    // The UTF-8 bytes of a string, or the bytes of data.
    const std::string& GetBytes() const { return fBytes; }
    // A number as an integer (reals truncated toward zero, booleans 0 or 1).
    int64_t GetInteger() const;
    double GetReal() const;
    bool GetBoolean() const { return fBool; }
    double GetDate() const { return fReal; }
    const Array& GetArray() const { return fArray; }
    const Dictionary& GetDictionary() const { return fDictionary; }
    Dictionary& GetDictionary() { return fDictionary; }

    bool operator==(const ZepPlistValue& other) const;
    bool operator!=(const ZepPlistValue& other) const { return !(*this == other); }

private:
    Kind fKind = kNone;
    std::string fBytes;
    int64_t fInteger = 0;
    double fReal = 0;
    bool fBool = false;
    Array fArray;
    Dictionary fDictionary;
};

// Reads a property-list document ("plist" root holding one value). False, with
// a reason in `error`, for text that is not UTF-8, not XML or not a property
// list; `value` is then untouched.
bool ZepReadPropertyList(const char* bytes, unsigned long length, ZepPlistValue& value,
                         std::string* error = nullptr);

// The XML document of a value, UTF-8.
std::string ZepWritePropertyList(const ZepPlistValue& value);
