// Feeds arbitrary text to XPath (parse and evaluate over a small document, from
// the document and from an element) and to the cookie jar as a Set-Cookie
// value and as a stored cookie list.
#include "ZFCookieJar.h"
#include "ZFXMLParser.h"
#include "ZFXPath.h"

#include <cstddef>
#include <cstdint>

namespace {

ZRK::SmartPtr<ZFXMLDoc> Document() {
    static ZRK::SmartPtr<ZFXMLDoc> doc = [] {
        ZRK::SmartPtr<ZFXMLDoc> d = ZFXMLDoc::Make();
        ZFXMLParser parser;
        ZFString text("<?xml version=\"1.0\"?><!--c--><r a=\"1\" b=\"x\"><i n=\"1\">one</i>"
                      "<i n=\"2\"><i n=\"3\">3</i>two</i><![CDATA[cd]]><?pi data?><e/></r>");
        parser.Parse(text, d);
        return d;
    }();
    return doc;
}

void Query(const ZRK::SmartPtr<ZFXMLNode>& context, const ZFString& expression) {
    try {
        ZFXPath::Value v = ZFXPath::Evaluate(context, expression);
        (void)v.GetAsString();
        (void)v.GetAsNumber();
        (void)v.GetAsBoolean();
        for (unsigned long i = 0; i < v.nodes.size() && i < 8; ++i)
            (void)ZFXPath::GetStringValue(v.GetNode(i));
    } catch (const ZFXPath::Error& e) {
        (void)e.GetMessage();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZFString text;
    try {
        text.set(reinterpret_cast<const char*>(data), static_cast<unsigned long>(size));
    } catch (const ZFString::InvalidEncoding&) {
        return 0;
    }
    ZRK::SmartPtr<ZFXMLDoc> doc = Document();
    Query(ZRK::SmartPtr<ZFXMLNode>(doc), text);
    Query(doc->GetRoot(), text);

    ZFCookieJar jar;
    jar.SetCookieFromHeader(text, ZFString("a.b.c"), ZFString("/p"));
    (void)jar.GetCookieHeader(ZFString("a.b.c"), ZFString("/p/q"), true);
    (void)ZFXPath::StringToNumber(text);
    ZFCookieJar loaded;
    loaded.Load(jar.Save());
    loaded.Load(text);
    return 0;
}
