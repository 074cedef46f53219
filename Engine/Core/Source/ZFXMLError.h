// ZFXMLError: the value the XML parser returns, and ZFXMLDOMException, the
// exception the document model throws.
#pragma once

#include <cstdint>

#include "ZFString.h"

class ZFXMLError {
public:
    enum Error : int32_t {
        kNoError = 0,
        kSyntaxError = 1,
        kUnterminatedString = 2,
        kUnexpectedEOF = 3,
        kMismatchedEndTag = 4,
        kMalformedEntity = 5,
        kUnknownEntity = 6,
        kDoubleHyphenInComment = 7,
        kMultipleRootElements = 8,
        kIllegalElement = 9,
        kIllegalCharacter = 10,
        kIllegalAttribute = 11,
        kUnexpectedToken = 12,
        kExpectedToken = 13,
        kInvalidPubIDLiteral = 14,
        kPERefInMarkup = 15,
        kDOMException = 16
    };

    ZFXMLError() : code(kNoError), line(0) {}
    ZFXMLError(Error c, unsigned long l) : code(c), line(static_cast<uint32_t>(l)) {}
    ZFXMLError(Error c, const ZFString& m, unsigned long l)
        : code(c), message(m), line(static_cast<uint32_t>(l)) {}
    ZFXMLError(const ZFXMLError& o) = default;
    ZFXMLError& operator=(const ZFXMLError& o) = default;

    // The text shown to users: the code's description with the message and the
    // line filled in.
    ZFString GetDescription() const;

    Error code;
    ZFString message;
    uint32_t line;
};

// Thrown by value by the character-data operations, the attribute map and
// SplitText; the tree operations return the same codes instead.
class ZFXMLDOMException {
public:
    enum : int32_t {
        kIndexSizeErr = 1,
        kHierarchyRequestErr = 3,
        kWrongDocumentErr = 4,
        kNotFoundErr = 8,
        kNotSupportedErr = 9,
        kInuseAttributeErr = 10
    };

    explicit ZFXMLDOMException(int32_t c) : code(c) {}
    int32_t GetCode() const { return code; }

    int32_t code;
};
