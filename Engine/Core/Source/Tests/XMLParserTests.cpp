#include <gtest/gtest.h>

#include <string>

#include "ZFXMLParser.h"

using NodePtr = ZRK::SmartPtr<ZFXMLNode>;

namespace {

struct Parsed {
    ZRK::SmartPtr<ZFXMLDoc> doc;
    ZFXMLError error;
    bool strictAfter;
};

Parsed ParseText(const std::string& text, bool strict = true) {
    ZFString s(text.data(), text.size());
    Parsed p;
    p.doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    parser.SetStrict(strict);
    p.error = parser.Parse(s, p.doc);
    p.strictAfter = parser.IsStrict();
    return p;
}

// A compact form of a tree: element names with their attributes and children,
// text in quotes, comments as {...}, CDATA as [...], PIs as ?target.
std::string Shape(const NodePtr& n) {
    std::string out;
    switch (n->GetNodeType()) {
    case 1: {
        out += n->GetName().c_str();
        const ZFXMLNamedNodeMap& attrs = n->GetAttributes();
        for (unsigned long k = 0; k < attrs.Length(); ++k) {
            NodePtr a = attrs.Item(k);
            out += std::string(" ") + a->GetName().c_str() + "=" + a->GetValue().c_str();
        }
        if (n->HasChildNodes()) {
            out += "(";
            for (NodePtr c = n->GetFirstChild(); c; c = c->GetNextSibling()) {
                if (c != n->GetFirstChild())
                    out += ",";
                out += Shape(c);
            }
            out += ")";
        }
        break;
    }
    case 3:
        out += "'" + std::string(n->GetValue().c_str()) + "'";
        break;
    case 4:
        out += "[" + std::string(n->GetValue().c_str()) + "]";
        break;
    case 7:
        out += "?" + std::string(n->GetName().c_str());
        break;
    case 8:
        out += "{" + std::string(n->GetValue().c_str()) + "}";
        break;
    case 10:
        out += "!" + std::string(n->GetName().c_str());
        break;
    }
    return out;
}

std::string DocShape(const Parsed& p) {
    std::string out;
    for (NodePtr c = p.doc->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!out.empty())
            out += " ";
        out += Shape(c);
    }
    return out;
}

} // namespace

TEST(XMLParser, WellFormedDocuments) {
    struct Case {
        const char* text;
        const char* shape;
    } cases[] = {
        {"", ""},
        {"<!--only a comment-->", "{only a comment}"},
        {"<a/>", "a"},
        {"<a x='1' y=\"2\"></a>", "a x=1 y=2"},
        {"<a>x<!--c-->y</a>", "a('x',{c},'y')"},
        {"<a>&lt;b&gt;</a>", "a('<b>')"},
        {"<a><![CDATA[<x>&amp;]]></a>", "a([<x>&amp;])"},
        {"<a><![CDATA[]]></a>", "a([])"},
        {"<a>A&#66;&#x43;</a>", "a('ABC')"},
        {"<a>&quot;&apos;&amp;</a>", "a('\"'&')"},
        {"<a x='&#9;t'/>", "a x=\tt"},
        {"<a x='a\tb\r\nc'/>", "a x=a b  c"},
        {"<a x='1' x='2'/>", "a x=2"},
        {"<?pi some data?><a/><!--end-->", "?pi a {end}"},
        {"<a><?p x?><b/></a>", "a(?p,b)"},
        {"<a:b xmlns:a='u'/>", "a:b xmlns:a=u"},
        {"<  a  ></a >", "a"},
        {"<r><e/>t<!--c--></r>", "r(e,'t',{c})"},
    };
    for (const Case& c : cases) {
        Parsed p = ParseText(c.text);
        EXPECT_EQ(p.error.code, ZFXMLError::kNoError)
            << c.text << ": " << p.error.GetDescription().c_str();
        EXPECT_EQ(DocShape(p), c.shape) << c.text;
    }
}

// The same faulty inputs in both modes.
TEST(XMLParser, StrictAgainstLax) {
    struct Case {
        const char* text;
        int strictCode;
        const char* strictShape; // when strictCode is 0
        int laxCode;
        const char* laxShape; // when laxCode is 0
    } cases[] = {
        {"<a x=1/>", 11, nullptr, 0, "a x=1"},
        {"<a x=1>t</a>", 11, nullptr, 0, "a x=1('t')"},
        {"<a x=/>", 11, nullptr, 1, nullptr}, // lax: "Missing attribute value"
        {"<a x=\x01/>", 11, nullptr, 10, nullptr},
        {"<a>  one   two  </a>", 0, "a('one two ')", 0, "a('one   two')"},
        {"<a>AT&T</a>", 1, nullptr, 0, "a('AT&T')"},
        {"<a>&nbsp;</a>", 6, nullptr, 0, "a('&nbsp;')"},
        {"<a></A>", 4, nullptr, 0, "a"},
        {"<a><--c--></a>", 1, nullptr, 0, "a({c})"},
        {"<a><!--x--y--></a>", 7, nullptr, 0, "a({x--y})"},
        {"<a x='&nbsp;'/>", 6, nullptr, 6, nullptr},
        {"<a>\n\t \n</a>", 0, "a", 0, "a"},
        {"<a>\x01x\x7f</a>", 0, "a('\x01x\x7f')", 0, "a('x')"},
    };
    for (const Case& c : cases) {
        Parsed s = ParseText(c.text, true);
        EXPECT_EQ(s.error.code, c.strictCode)
            << "strict " << c.text << ": " << s.error.GetDescription().c_str();
        if (c.strictCode == 0) {
            EXPECT_EQ(DocShape(s), c.strictShape) << c.text;
        }
        Parsed l = ParseText(c.text, false);
        EXPECT_EQ(l.error.code, c.laxCode)
            << "lax " << c.text << ": " << l.error.GetDescription().c_str();
        if (c.laxCode == 0) {
            EXPECT_EQ(DocShape(l), c.laxShape) << c.text;
        }
    }
}

TEST(XMLParser, Errors) {
    struct Case {
        const char* text;
        int code;
        const char* description;
    } cases[] = {
        {"stray<a/>", 9, "Illegal element encountered at line 1"},
        {"<a/>\n\nstray", 9, "Illegal element encountered at line 3"},
        {"<a/><b/>", 9, nullptr}, // refused by the document: parses on
        {"<caf\xC3\xA9/>", 1, "Syntax Error (Unexpected token parsing element) on line 1."},
        {"<a>", 3, "Unexpected EOF at line 1"},
        {"<a><!--x", 3, nullptr},
        {"<a><![CDATA[x", 3, nullptr},
        {"<!--", 1, "Syntax Error (Unknown error) on line 1."},
        {"<a><![CDATA[", 1, "Syntax Error (Unknown error) on line 1."},
        {"<a>\n<b x='1\n\n", 2, "Unterminated string on line 2"},
        {"<a><!--\x01--></a>", 10, "Illegal character encountered (0x1) at line 1"},
        {"<a><![CDATA[\xEF\xBF\xBE]]></a>", 10, "Illegal character encountered (0xFFFE) at line 1"},
        {"<a>\n\x02</a>", 0, nullptr}, // no character check in text
        {"\x01", 10, nullptr},
        {"<a x></a>", 1, "Syntax Error (Expected '=') on line 1."},
        {"<a x=", 3, nullptr},
        {"<a></b>", 4, "Mismatched end tag: Expected 'a', got 'b' at line 1."},
        {"<a></>", 1, "Syntax Error (Unexpected token) on line 1."},
        {"<a></a", 1, "Syntax Error (Expected '>') on line 1."},
        {"<a b='1'", 1, nullptr},
        {"<>", 1, "Syntax Error (Expected element tag name) on line 1."},
        {"<? ?>", 1, "Syntax Error (Malformed Processing Instruction) on line 1."},
        {"<?p data", 3, nullptr},
        {"<a>&#12</a>", 1, "Syntax Error (Malformed entity) on line 1."},
        {"<a>\n\n&undefined;</a>", 6, "Unknown entity '&undefined;' at line 3"},
    };
    for (const Case& c : cases) {
        Parsed p = ParseText(c.text);
        if (std::string(c.text) == "<a/><b/>") {
            // The document model refuses the second root; the parser goes on.
            EXPECT_EQ(p.error.code, ZFXMLError::kNoError);
            EXPECT_EQ(DocShape(p), "a");
            continue;
        }
        EXPECT_EQ(p.error.code, c.code) << c.text << ": " << p.error.GetDescription().c_str();
        if (c.description) {
            EXPECT_STREQ(p.error.GetDescription().c_str(), c.description) << c.text;
        }
    }
}

TEST(XMLParser, PartialTreesAndLines) {
    Parsed p = ParseText("<?p?>\n<!--c-->\n<r>\n  <a x='1'\n     y='2'>text\n  </a>\n  <b>");
    EXPECT_EQ(p.error.code, ZFXMLError::kUnexpectedEOF);
    EXPECT_EQ(DocShape(p), "?p {c}"); // the unfinished root is left out
    EXPECT_FALSE(p.doc->GetRoot());

    Parsed q =
        ParseText("<?p?>\n<!--c-->\n<r>\n  <a x='1'\n     y='2'>text\n  </a><![CDATA[\nx]]></r>");
    ASSERT_EQ(q.error.code, 0);
    NodePtr r = q.doc->GetRoot();
    EXPECT_EQ(q.doc->GetFirstChild()->GetLineNumber(), 1u);
    EXPECT_EQ(q.doc->GetFirstChild()->GetNextSibling()->GetLineNumber(), 2u);
    EXPECT_EQ(r->GetLineNumber(), 3u);
    NodePtr a = r->GetFirstChild();
    EXPECT_EQ(a->GetLineNumber(), 4u);
    EXPECT_EQ(a->GetAttributeNode(ZFString("x"))->GetLineNumber(), 4u);
    EXPECT_EQ(a->GetAttributeNode(ZFString("y"))->GetLineNumber(), 5u);
    EXPECT_EQ(a->GetFirstChild()->GetLineNumber(), 5u);
    EXPECT_EQ(a->GetNextSibling()->GetLineNumber(), 6u);

    // Line feeds inside replacement text do not count.
    Parsed e = ParseText("<!DOCTYPE r [<!ENTITY e '&#10;&#10;<b/>'>]>\n<r>&e;\n<c/></r>");
    ASSERT_EQ(e.error.code, 0);
    NodePtr c = e.doc->GetRoot()->GetLastChild();
    EXPECT_STREQ(c->GetName().c_str(), "c");
    EXPECT_EQ(c->GetLineNumber(), 3u);
}

TEST(XMLParser, DeclarationAndOwnInstruction) {
    Parsed p = ParseText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>");
    ASSERT_EQ(p.error.code, 0);
    ZFString v;
    EXPECT_TRUE(p.doc->GetAttributeValue(ZFString("encoding"), v));
    EXPECT_STREQ(v.c_str(), "ISO-8859-1");
    EXPECT_TRUE(p.doc->GetAttributeValue(ZFString("version"), v));
    EXPECT_EQ(DocShape(p), "a");

    Parsed upper = ParseText("<?XML version='1.0'?><a/>");
    ASSERT_EQ(upper.error.code, 0);
    EXPECT_TRUE(upper.doc->GetAttributeValue(ZFString("version"), v));
    EXPECT_EQ(DocShape(upper), "?XML a");
    EXPECT_STREQ(upper.doc->GetFirstChild()->GetAttribute(ZFString("version")).c_str(), "1.0");
    EXPECT_STREQ(upper.doc->GetFirstChild()->GetValue().c_str(), "version='1.0'");

    Parsed bad = ParseText("<?xml version='1.0' >?><a/>");
    EXPECT_EQ(bad.error.code, 1);

    // Switching strict mode on from the document.
    Parsed on = ParseText("<a x=1><?zephyrantine xml-strict=\"yes\"?><b y=2/></a>", false);
    EXPECT_EQ(on.error.code, ZFXMLError::kIllegalAttribute);
    EXPECT_TRUE(on.strictAfter);
    for (const char* value : {"1", "true"}) {
        Parsed t = ParseText(std::string("<?Zephyrantine xml-strict='") + value + "'?><a/>", false);
        EXPECT_TRUE(t.strictAfter);
        EXPECT_EQ(DocShape(t), "?Zephyrantine a");
    }
    Parsed off = ParseText("<?zephyrantine xml-strict=\"no\"?><a x=1/>", false);
    EXPECT_EQ(off.error.code, 0);
    EXPECT_FALSE(off.strictAfter);
}

TEST(XMLParser, InternalEntities) {
    struct Case {
        const char* text;
        int code;
        const char* shape;
    } cases[] = {
        {"<!DOCTYPE r [<!ENTITY e '<b/>'>]><r>&e;</r>", 0, "!r r(b)"},
        {"<!DOCTYPE r [<!ENTITY e 'x&amp;y'>]><r a='&e;'>&e;</r>", 0, "!r r a=x&y('x&y')"},
        {"<!DOCTYPE r [<!ENTITY e 'first'><!ENTITY e 'second'>]><r>&e;</r>", 0, "!r r('first')"},
        {"<!DOCTYPE r [<!ENTITY a '1&b;'><!ENTITY b '2'>]><r x='&a;'>&a;</r>", 0,
         "!r r x=12('12')"},
        {"<!DOCTYPE r [<!ENTITY amp 'no'>]><r>&amp;</r>", 0, "!r r('&')"},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM 'x.ent'>]><r>&e;</r>", 6, nullptr},
        {"<!DOCTYPE r [<!ENTITY e PUBLIC '-//x' 'x.ent' NDATA gif>]><r/>", 0, "!r r"},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM 'x' NOTDATA gif>]><r/>", 1, nullptr},
        {"<!DOCTYPE r [<!ENTITY e '<b>'>]><r>&e;</b></r>", 0, "!r r(b)"},
        {"<!DOCTYPE r [<!ENTITY e '\t\n'>]><r a='&e;'/>", 0, "!r r a=  "},
        {"<!DOCTYPE r [<!ENTITY e '&#38;amp;'>]><r>&e;</r>", 0, "!r r('&')"},
        {"<!DOCTYPE r [<!ENTITY e 'x%p;'>]><r/>", 15, nullptr},
        {"<!DOCTYPE r [<!ENTITY % p '<!ENTITY e \"pe\">'> %p; ]><r>&e;</r>", 0, "!r r('pe')"},
        {"<!DOCTYPE r [ %undefined; ]><r/>", 6, nullptr},
        {"<!DOCTYPE r [<!ENTITY e 'a'>]><r>&E;</r>", 6, nullptr},
        {"<!DOCTYPE r [<!ENTITY e 'a' junk>]><r/>", 1, nullptr},
        {"<!DOCTYPE r [<!ENTITY e ('a')>]><r/>", 12, nullptr},
    };
    for (const Case& c : cases) {
        Parsed p = ParseText(c.text);
        EXPECT_EQ(p.error.code, c.code) << c.text << ": " << p.error.GetDescription().c_str();
        if (c.shape) {
            EXPECT_EQ(DocShape(p), c.shape) << c.text;
        }
    }
    Parsed pe = ParseText("<!DOCTYPE r [<!ENTITY e 'x%p;'>]><r/>");
    EXPECT_STREQ(pe.error.message.c_str(), "p");
    Parsed undefined = ParseText("<!DOCTYPE r [ %undefined; ]><r/>");
    EXPECT_STREQ(undefined.error.message.c_str(), "%undefined;");
}

TEST(XMLParser, DocumentTypeDeclarations) {
    Parsed plain = ParseText("<!DOCTYPE a><a/>");
    ASSERT_EQ(plain.error.code, 0);
    ZRK::SmartPtr<ZFXMLDocTypeNode> dt = plain.doc->GetDocType();
    ASSERT_TRUE(dt);
    EXPECT_STREQ(dt->GetName().c_str(), "a");
    EXPECT_TRUE(dt->GetSystemLiteral().empty());
    EXPECT_TRUE(dt->GetInternalSubset().empty());
    EXPECT_EQ(dt->GetLineNumber(), 1u);

    Parsed pub = ParseText("\n<!DOCTYPE a PUBLIC \"-//A//B\" 'a.dtd' [\n <!ENTITY % p '<!ENTITY e "
                           "\"v\">'> %p;\n]><a/>");
    ASSERT_EQ(pub.error.code, 0) << pub.error.GetDescription().c_str();
    dt = pub.doc->GetDocType();
    EXPECT_EQ(dt->GetLineNumber(), 2u);
    EXPECT_STREQ(dt->GetPublicID().c_str(), "-//A//B");
    EXPECT_STREQ(dt->GetPublicSystemLiteral().c_str(), "a.dtd");
    // The subset text holds the inserted parameter-entity text after its reference.
    EXPECT_STREQ(dt->GetInternalSubset().c_str(),
                 "<!ENTITY % p '<!ENTITY e \"v\">'> %p; <!ENTITY e \"v\">");

    Parsed sys = ParseText("<!DOCTYPE a SYSTEM 'a.dtd'><a/>");
    EXPECT_STREQ(sys.doc->GetDocType()->GetSystemLiteral().c_str(), "a.dtd");

    struct Case {
        const char* text;
        int code;
        const char* message;
    } cases[] = {
        {"<!DOCTYPE a PUBLIC '~' 'x'><a/>", 14, nullptr},
        {"<!DOCTYPE a PUBLIC 'x' 'x><a/>", 2, nullptr},
        {"<!DOCTYPE a SYSTEM", 1, "Expected whitespace after 'SYSTEM'"},
        {"<!DOCTYPE a SYSTEM ", 1, "Unknown error"},
        {"<!DOCTYPE a OTHER 'x'><a/>", 1, "Expected SYSTEM or PUBLIC. Found \"OTHER\""},
        {"<!DOCTYPE a [<!ENTITY e 'v'>", 3, nullptr},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA | b | c)*>]><a/>", 0, nullptr},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA | b | c)>]><a/>", 1, "Expected ')*'"},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a/>", 0, nullptr},
        {"<!DOCTYPE a [<!ELEMENT a EMPTY><!ELEMENT b ANY>]><a/>", 0, nullptr},
        {"<!DOCTYPE a [<!ELEMENT a (b, (c | d)*, e?)+>]><a/>", 0, nullptr},
        {"<!DOCTYPE a [<!ELEMENT a (b, c | d)>]><a/>", 1, "Expected ',' or ')'"},
        {"<!DOCTYPE a [<!ELEMENT a (b | c, d)>]><a/>", 1, "Expected '|' or ')'"},
        {"<!DOCTYPE a [<!ELEMENT a (b c)>]><a/>", 1, "Expected ',' or '|' or ')'"},
        {"<!DOCTYPE a [<!ELEMENT a NONE>]><a/>", 1, "Unexpected token. Got 'NONE'"},
        {"<!DOCTYPE a [<!ELEMENT a 'x'>]><a/>", 1, "Expected EMPTY, ANY, or children"},
        {"<!DOCTYPE a [<!ATTLIST a b CDATA #FIXED 'x' c ID #REQUIRED d (x|y) 'x' "
         "e NOTATION (n) #IMPLIED>]><a/>",
         0, nullptr},
        {"<!DOCTYPE a [<!ATTLIST a b CDATA #DEFAULT>]><a/>", 1, "Invalid attribute value"},
        {"<!DOCTYPE a [<!ATTLIST a b c>]><a/>", 1, "Invalid attribute type"},
        {"<!DOCTYPE a [<!ATTLIST a b CDATA #FIXED'x'>]><a/>", 1,
         "Whitespace expected after #FIXED"},
        {"<!DOCTYPE a [<!ATTLIST a b 'x' 'y'>]><a/>", 1, "Expected name or list. Got 'x'"},
        {"<!DOCTYPE a [<!ATTLIST a b CDATA 'x&undefined;'>]><a/>", 6, nullptr},
        {"<!DOCTYPE a [<!NOTATION n SYSTEM 'x'><!NOTATION m PUBLIC 'p' 's'>]><a/>", 0, nullptr},
        {"<!DOCTYPE a [<!NOTATION n OTHER 'x'>]><a/>", 1, "Expected 'SYSTEM' or 'PUBLIC'"},
        {"<!DOCTYPE a [<!NOTATION n SYSTEM 'x' y>]><a/>", 1, "Expected '>'. Got 'y'"},
        // Comments and stray text in the subset are passed over, never looped on.
        {"<!DOCTYPE a [<!-- a comment -- here --> stray ~ text <!ENTITY e 'v'>]><a>&e;</a>", 0,
         nullptr},
        {"<!DOCTYPE a [ - ]><a/>", 0, nullptr},
    };
    for (const Case& c : cases) {
        Parsed p = ParseText(c.text);
        EXPECT_EQ(p.error.code, c.code) << c.text << ": " << p.error.GetDescription().c_str();
        if (c.message) {
            EXPECT_STREQ(p.error.message.c_str(), c.message) << c.text;
        }
        if (c.code != 0) {
            EXPECT_FALSE(p.doc->GetDocType()) << c.text; // a failed declaration leaves no node
        }
    }
}

// Hostile documents end with an error, quickly, and never exhaust the stack.
TEST(XMLParser, Limits) {
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 'lol'>";
    for (int k = 1; k < 10; ++k) {
        laughs += "<!ENTITY l" + std::to_string(k) + " '";
        for (int j = 0; j < 10; ++j)
            laughs += "&l" + std::to_string(k - 1) + ";";
        laughs += "'>";
    }
    laughs += "]>";
    Parsed content = ParseText(laughs + "<r>&l9;</r>");
    Parsed attribute = ParseText(laughs + "<r a='&l9;'/>");
    EXPECT_EQ(content.error.code, 1);
    EXPECT_STREQ(content.error.message.c_str(), "Entity expansion limit exceeded");
    EXPECT_EQ(attribute.error.code, 1);
    EXPECT_STREQ(attribute.error.message.c_str(), "Entity expansion limit exceeded");

    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"<!DOCTYPE r [<!ENTITY a '&a;'>]><r>&a;</r>", "Recursive entity reference &a;"},
        {"<!DOCTYPE r [<!ENTITY a 'x&b;'><!ENTITY b '&a;'>]><r>&a;</r>",
         "Recursive entity reference &a;"},
        {"<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r x='&a;'/>",
         "Recursive entity reference &a;"},
        {"<!DOCTYPE r [<!ENTITY % p '&#37;p;'> %p; ]><r/>", "Recursive entity reference %p;"},
    };
    for (const Case& c : cases) {
        Parsed p = ParseText(c.text);
        EXPECT_EQ(p.error.code, 1) << c.text;
        EXPECT_STREQ(p.error.message.c_str(), c.message) << c.text;
    }

    // An entity used many times is fine as long as the total stays bounded.
    std::string many = "<!DOCTYPE r [<!ENTITY e 'x'>]><r>";
    for (int k = 0; k < 1000; ++k)
        many += "&e;";
    Parsed ok = ParseText(many + "</r>");
    EXPECT_EQ(ok.error.code, 0);
    EXPECT_EQ(ok.doc->GetRoot()->GetFirstChild()->GetValue().length(), 1000u);

    // Many references are fine too: only the expanded text is bounded.
    std::string lots = "<!DOCTYPE r [<!ENTITY e 'xy'>]><r>";
    for (int k = 0; k < 150000; ++k)
        lots += "&e;<b/>";
    Parsed plenty = ParseText(lots + "</r>");
    EXPECT_EQ(plenty.error.code, 0) << plenty.error.GetDescription().c_str();

    // A tag with many attributes, in reverse name order: all of them are kept
    // in name order, and a repeated name keeps its last value.
    std::string wide = "<r a1='first'";
    for (int k = 20000; k > 0; --k)
        wide += " a" + std::to_string(k) + "='" + std::to_string(k) + "'";
    Parsed attributes = ParseText(wide + " a1='last' a7='again'/>");
    ASSERT_EQ(attributes.error.code, 0);
    const ZFXMLNamedNodeMap& map = attributes.doc->GetRoot()->GetAttributes();
    EXPECT_EQ(map.Length(), 20000u);
    for (unsigned long k = 1; k < map.Length(); ++k)
        EXPECT_LT(
            map.Item(k - 1)->GetName().compare(map.Item(k)->GetName(), ZFString::kCaseSensitive),
            0);
    EXPECT_STREQ(attributes.doc->GetRoot()->GetAttribute(ZFString("a1")).c_str(), "last");
    EXPECT_STREQ(attributes.doc->GetRoot()->GetAttribute(ZFString("a7")).c_str(), "again");
    EXPECT_STREQ(attributes.doc->GetRoot()->GetAttribute(ZFString("a20000")).c_str(), "20000");

    // Parameter-entity references are kept until the subset is copied, so even
    // empty ones cannot pile up without bound.
    std::string refs = "<!DOCTYPE r [<!ENTITY % p ''>";
    for (int k = 0; k < 1000000; ++k)
        refs += "%p;";
    Parsed kept = ParseText(refs + "]><r/>");
    EXPECT_EQ(kept.error.code, 1);
    EXPECT_STREQ(kept.error.message.c_str(), "Entity expansion limit exceeded");
    EXPECT_FALSE(kept.doc->GetDocType());

    std::string deep;
    for (int k = 0; k < 100000; ++k)
        deep += "<a>";
    Parsed nested = ParseText(deep);
    EXPECT_EQ(nested.error.code, 1);
    EXPECT_STREQ(nested.error.message.c_str(), "Nesting too deep");
    std::string fine;
    for (unsigned k = 0; k < ZFXMLParser::kMaxNestingDepth; ++k)
        fine += "<a>";
    for (unsigned k = 0; k < ZFXMLParser::kMaxNestingDepth; ++k)
        fine += "</a>";
    EXPECT_EQ(ParseText(fine).error.code, 0);
    std::string parens = "<!DOCTYPE a [<!ELEMENT a ";
    for (int k = 0; k < 100000; ++k)
        parens += "(";
    EXPECT_EQ(ParseText(parens).error.code, 1);
}

TEST(XMLParser, CustomElementFactoryAndDOMErrors) {
    class WidgetDoc : public ZFXMLDoc {
    public:
        ZRK::SmartPtr<ZFXMLElementNode> CreateElementNode(const ZFString& name) override {
            ++made;
            return ZFXMLDoc::CreateElementNode(name);
        }
        int made = 0;
    };
    class Picky : public ZFXMLElementNode {
    public:
        Picky() : ZFXMLElementNode(ZFString("p")) {}
        void SetAttributeNode(ZRK::SmartPtr<ZFXMLAttrNode>) override {
            throw ZFXMLDOMException(ZFXMLDOMException::kInuseAttributeErr);
        }
    };
    class PickyDoc : public ZFXMLDoc {
    public:
        ZRK::SmartPtr<ZFXMLElementNode> CreateElementNode(const ZFString&) override {
            ZRK::SmartPtr<ZFXMLElementNode> e(new Picky);
            e->SetOwnerDocument(ZRK::SmartPtr<ZFXMLDoc>::make_ref(this));
            return e;
        }
    };
    ZFString text("<a><b x='1'/><c/></a>");
    auto* widgetDoc = new WidgetDoc;
    ZRK::SmartPtr<ZFXMLDoc> doc(widgetDoc);
    ZFXMLParser parser;
    EXPECT_EQ(parser.Parse(text, doc).code, 0);
    EXPECT_EQ(widgetDoc->made, 3);

    ZRK::SmartPtr<ZFXMLDoc> picky(new PickyDoc);
    ZFXMLError e = parser.Parse(text, picky);
    EXPECT_EQ(e.code, ZFXMLError::kDOMException);
    EXPECT_EQ(e.message[0], 10u);
    EXPECT_STREQ(e.GetDescription().c_str(), "DOM Exception: (10)");

    // A parser may be used again; the text it read may go away afterwards.
    auto again = ZFXMLDoc::Make();
    {
        ZFString shortLived("<z/>");
        EXPECT_EQ(parser.Parse(shortLived, again).code, 0);
    }
    EXPECT_STREQ(again->GetRoot()->GetName().c_str(), "z");
}
