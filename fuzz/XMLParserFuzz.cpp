// Feeds arbitrary text to the XML parser in strict and lax mode (the first byte
// chooses), then writes, normalises, clones and numbers whatever tree it built.
#include "ZFXMLParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    bool strict = data[0] & 1;
    ZFString text;
    try {
        text.set(reinterpret_cast<const char*>(data + 1), static_cast<unsigned long>(size - 1));
    } catch (const ZFString::InvalidEncoding&) {
        return 0; // the parser takes decoded text only
    }
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    parser.SetStrict(strict);
    ZFXMLError error = parser.Parse(text, doc);
    (void)error.GetDescription();

    ZFString written = doc->GetAsString(0);
    (void)doc->GetAsString(-1);
    doc->Index();
    ZRK::SmartPtr<ZFXMLNode> copy = doc->Clone(true);
    ZRK::SmartPtr<ZFXMLElementNode> root(doc->GetRoot());
    if (root) {
        ZFXMLNodeList all;
        root->GetElementsByTagName(ZFString("*"), all);
        root->Normalize();
    }
    // What was written reads back.
    ZRK::SmartPtr<ZFXMLDoc> again = ZFXMLDoc::Make();
    ZFXMLParser reparser;
    reparser.SetStrict(false);
    (void)reparser.Parse(written, again);
    return 0;
}
