/*
 * Feeds short documents to ZFXMLParser and checks both the error it returns and the tree it leaves
 * behind. ParseText uses a new document and parser for each input, so table rows cannot influence
 * one another; a few tests keep one parser on purpose to check its reuse. Shape and DocShape
 * flatten a tree into one string that a row can state in full. Strict and lax mode are often run
 * on the same input because they disagree on what is an error. In the tables, a null shape,
 * message or description means that the value is not compared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ZFXMLParser.h"

using NodePtr = ZRK::SmartPtr<ZFXMLNode>;

namespace {

// The outcome of one parse. The document is kept even after an error, since nodes attached before
// the fault stay in it. The flag strictAfter is stored separately because an instruction in the
// text can switch the mode.
struct Parsed {
    ZRK::SmartPtr<ZFXMLDoc> doc;
    ZFXMLError error;
    bool strictAfter;
};

// The length is passed along with the bytes, so the text need not end at a zero byte. The mode
// must be set before Parse and is read again after it. Both the source string and the parser are
// gone when this returns, so the tree has to stand without them.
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
        // Attributes appear in the order of the map, which is by name, not in the order written.
        // The shape of z='3' a='1' is therefore "a=1 z=3".
        const ZFXMLNamedNodeMap& attrs = n->GetAttributes();
        for (unsigned long k = 0; k < attrs.Length(); ++k) {
            NodePtr a = attrs.Item(k);
            out += std::string(" ") + a->GetName().c_str() + "=" + a->GetValue().c_str();
        }
        // Parentheses are written just when there are children, so "<a/>" and "<a></a>" both read
        // "a", while an empty CDATA section still shows as "a([])".
        if (n->HasChildNodes()) {
            out += "(";
            for (NodePtr c = n->GetFirstChild(); c; c = c->GetNextSibling()) {
                // Puts a comma before each child but the first by comparing with the first child.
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

// Joins the top-level nodes with spaces, including a doc type as "!name". An empty document gives
// an empty string, so a row can also state that nothing was kept.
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
    // References are already replaced in the shapes: "A&#66;&#x43;" reads "ABC", while CDATA keeps
    // "&amp;" as written. In attribute values a literal tab, CR and LF each become a space, so
    // "a\tb\r\nc" gives "a b  c" with two spaces, but a tab written as "&#9;" stays a tab.
    struct Case {
        const char* text;
        const char* shape;
    } cases[] = {
        {"<!--before--><a/>", "{before} a"},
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
        {"<?pi some data?><a/><!--end-->", "?pi a {end}"},
        {"<a><?p x?><b/></a>", "a(?p,b)"},
        {"<a:b xmlns:a='u'/>", "a:b xmlns:a=u"},
        {"<a  ></a >", "a"},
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
    // Each text is parsed twice from scratch, once per mode. White space shows the contrast:
    // strict mode turns "  one   two  " into "one two ", dropping the leading run and reducing the
    // others to one space, while lax mode trims both ends and keeps the inner run, giving "one
    // two". For a repeated attribute strict mode fails, and lax mode keeps the last value.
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
        {"<a>\n <b/> \t</a>", 0, "a(b)", 0, "a(b)"},
        {"", 0, "", 0, ""}, // no root element is needed
        {"<!--only a comment-->", 0, "{only a comment}", 0, "{only a comment}"},
        {"<a x='1' x='2'/>", 1, nullptr, 0, "a x=2"},
        {"<  a  ></a >", 1, nullptr, 0, "a"},
        {"<a></ a>", 1, nullptr, 0, "a"},
        {"<a/><b/>", 0, "a", 0, "a"}, // the document refuses the second root
        {"<a>AT&T</a>", 1, nullptr, 0, "a('AT&T')"},
        {"<a>&nbsp;</a>", 6, nullptr, 0, "a('&nbsp;')"},
        {"<a></A>", 4, nullptr, 0, "a"},
        {"<a><--c--></a>", 1, nullptr, 0, "a({c})"},
        {"<a><!--x--y--></a>", 7, nullptr, 0, "a({x--y})"},
        {"<a x='&nbsp;'/>", 6, nullptr, 6, nullptr},
        {"<a>\n\t \n</a>", 0, "a", 0, "a"},
        {"<a>\x01x\x7f</a>", 10, nullptr, 0, "a('x')"},
    };
    for (const Case& c : cases) {
        Parsed s = ParseText(c.text, true);
        EXPECT_EQ(s.error.code, c.strictCode)
            << "strict " << c.text << ": " << s.error.GetDescription().c_str();
        // Failing rows have a null shape, and comparing a std::string with a null pointer is
        // undefined, so the comparison depends on the expected code. The lax half below needs the
        // same guard.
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
        {"<a/><b/>\nstray", 9, "Illegal element encountered at line 2"},
        {"<caf\xC3\xA9/>", 1, "Syntax Error (Unexpected token parsing element) on line 1."},
        {"<a>", 3, "Unexpected EOF at line 1"},
        {"<a><!--x", 3, nullptr},
        {"<a><![CDATA[x", 3, nullptr},
        {"<!--", 1, "Syntax Error (Unknown error) on line 1."},
        {"<a><![CDATA[", 1, "Syntax Error (Unknown error) on line 1."},
        {"<a>\n<b x='1\n\n", 2, "Unterminated string on line 2"},
        {"<a><!--\x01--></a>", 10, "Illegal character encountered (0x1) at line 1"},
        {"<a><![CDATA[\xEF\xBF\xBE]]></a>", 10, "Illegal character encountered (0xFFFE) at line 1"},
        {"<a>\n\x02</a>", 10, "Illegal character encountered (0x2) at line 2"},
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
        EXPECT_EQ(p.error.code, c.code) << c.text << ": " << p.error.GetDescription().c_str();
        if (c.description) {
            EXPECT_STREQ(p.error.GetDescription().c_str(), c.description) << c.text;
        }
    }
}

TEST(XMLParser, PartialTreesAndLines) {
    Parsed p = ParseText("<?p?>\n<!--c-->\n<r>\n  <a x='1'\n     y='2'>text\n  </a>\n  <b>");
    // The input ends inside b, so r is never closed. Nodes completed before r remain in the
    // document, but r itself is not attached.
    EXPECT_EQ(p.error.code, ZFXMLError::kUnexpectedEOF);
    EXPECT_EQ(DocShape(p), "?p {c}"); // the unfinished root is left out
    EXPECT_FALSE(p.doc->GetRoot());

    Parsed q =
        ParseText("<?p?>\n<!--c-->\n<r>\n  <a x='1'\n     y='2'>text\n  </a><![CDATA[\nx]]></r>");
    // An assertion, because the checks below follow pointers into the tree and need a complete
    // parse.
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
    // The CDATA section counts from the line where it opens, although its content starts with a
    // line feed.
    EXPECT_EQ(a->GetNextSibling()->GetLineNumber(), 6u);

    // Line feeds inside replacement text do not count.
    Parsed e = ParseText("<!DOCTYPE r [<!ENTITY e '&#10;&#10;<b/>'>]>\n<r>&e;\n<c/></r>");
    ASSERT_EQ(e.error.code, 0);
    // The line of c is 3: one line feed after the doc type, one after the reference. The two that
    // come from the text of e would make it 5 if they were counted.
    NodePtr c = e.doc->GetRoot()->GetLastChild();
    EXPECT_STREQ(c->GetName().c_str(), "c");
    EXPECT_EQ(c->GetLineNumber(), 3u);
}

TEST(XMLParser, DeclarationAndOwnInstruction) {
    Parsed p = ParseText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>");
    ASSERT_EQ(p.error.code, 0);
    ZFString v;
    // The values of the declaration are read from the document. It leaves no node in the tree, so
    // the shape below is just "a".
    EXPECT_TRUE(p.doc->GetAttributeValue(ZFString("encoding"), v));
    EXPECT_STREQ(v.c_str(), "ISO-8859-1");
    EXPECT_TRUE(p.doc->GetAttributeValue(ZFString("version"), v));
    EXPECT_EQ(DocShape(p), "a");

    // Lax mode: another spelling of the declaration's target is an instruction
    // that also feeds the declaration attributes.
    Parsed upper = ParseText("<?XML version='1.0'?><a/>", false);
    ASSERT_EQ(upper.error.code, 0);
    EXPECT_TRUE(upper.doc->GetAttributeValue(ZFString("version"), v));
    EXPECT_EQ(DocShape(upper), "?XML a");
    EXPECT_STREQ(upper.doc->GetFirstChild()->GetAttribute(ZFString("version")).c_str(), "1.0");
    EXPECT_STREQ(upper.doc->GetFirstChild()->GetValue().c_str(), "version='1.0'");

    // The ">" in front of "?>" is not allowed inside the declaration, which fails as a syntax
    // error.
    Parsed bad = ParseText("<?xml version='1.0' >?><a/>");
    EXPECT_EQ(bad.error.code, 1);

    // Switching strict mode on from the document.
    Parsed on = ParseText("<a x=1><?zephyrantine xml-strict=\"yes\"?><b y=2/></a>", false);
    // The switch takes effect in the middle of the document: "x=1" before the instruction was
    // accepted in lax mode, and "y=2" after it is refused for its missing quotes.
    EXPECT_EQ(on.error.code, ZFXMLError::kIllegalAttribute);
    EXPECT_TRUE(on.strictAfter);
    // Together with "yes" above, these values turn strict mode on, and the target may also start
    // with a capital letter. The instruction stays in the tree as an ordinary node.
    for (const char* value : {"1", "true"}) {
        Parsed t = ParseText(std::string("<?Zephyrantine xml-strict='") + value + "'?><a/>", false);
        EXPECT_TRUE(t.strictAfter);
        EXPECT_EQ(DocShape(t), "?Zephyrantine a");
    }
    Parsed off = ParseText("<?zephyrantine xml-strict=\"no\"?><a x=1/>", false);
    EXPECT_EQ(off.error.code, 0);
    // The value "no" leaves the parser in lax mode, which is why the unquoted x=1 after it still
    // passes.
    EXPECT_FALSE(off.strictAfter);
}

TEST(XMLParser, InternalEntities) {
    // Entities refer to one another by the time of use: '1&b;' may come before b is declared and
    // still gives "12". Character references are replaced at the declaration instead, so
    // '&#38;amp;' is stored as "&amp;" and then reads as "&". An external entity may be declared,
    // but a reference to it fails with 6. A parameter-entity reference inside an entity value
    // fails with 15.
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
        {"<!DOCTYPE r [<!ENTITY e '<b>'>]><r>&e;</b></r>", 1, nullptr},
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
    // This error carries the bare name "p", while the undefined reference below carries its full
    // spelling with "%" and ";".
    EXPECT_STREQ(pe.error.message.c_str(), "p");
    Parsed undefined = ParseText("<!DOCTYPE r [ %undefined; ]><r/>");
    EXPECT_STREQ(undefined.error.message.c_str(), "%undefined;");
}

TEST(XMLParser, DocumentTypeDeclarations) {
    Parsed plain = ParseText("<!DOCTYPE a><a/>");
    ASSERT_EQ(plain.error.code, 0);
    // One handle serves for both documents: it is assigned again once the second one is parsed.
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
        {"<!DOCTYPE a [<!-- a comment <!ENTITY x 'no'> ] --><!ENTITY e 'v'>]><a>&e;</a>", 0,
         nullptr},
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
    // Each level refers ten times to the one below. As l0 has 3 characters, l1 stands for 30 and
    // l9 for 3 thousand million, all from a few hundred bytes of input.
    for (int k = 1; k < 10; ++k) {
        laughs += "<!ENTITY l" + std::to_string(k) + " '";
        for (int j = 0; j < 10; ++j)
            laughs += "&l" + std::to_string(k - 1) + ";";
        laughs += "'>";
    }
    laughs += "]>";
    // The same entities are used once in content and once in an attribute value, and both must
    // stop at the limit with the same message.
    Parsed content = ParseText(laughs + "<r>&l9;</r>");
    Parsed attribute = ParseText(laughs + "<r a='&l9;'/>");
    EXPECT_EQ(content.error.code, 1);
    EXPECT_STREQ(content.error.message.c_str(), "Entity expansion limit exceeded");
    EXPECT_EQ(attribute.error.code, 1);
    EXPECT_STREQ(attribute.error.message.c_str(), "Entity expansion limit exceeded");

    // The reported name is the reference that closes the circle. In the second row a leads to b
    // and back to a, so the message says "&a;". In the last row "&#37;" is a percent sign, so the
    // text of p becomes a reference to p itself.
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
    // A thousand references of one character each are joined into one text node, not a thousand
    // separate ones.
    EXPECT_EQ(ok.doc->GetRoot()->GetFirstChild()->GetValue().length(), 1000u);

    // Many references are fine too: only the expanded text is bounded.
    std::string lots = "<!DOCTYPE r [<!ENTITY e 'xy'>]><r>";
    // These references add 300000 characters in total and stay within the bound. The element after
    // each one keeps the pieces of text from being joined.
    for (int k = 0; k < 150000; ++k)
        lots += "&e;<b/>";
    Parsed plenty = ParseText(lots + "</r>");
    EXPECT_EQ(plenty.error.code, 0) << plenty.error.GetDescription().c_str();

    // A tag with many attributes, in reverse name order: all of them are kept
    // in name order, and a repeated name keeps its last value.
    std::string wide = "<r a1='first'";
    // Writes a20000 down to a1, after an a1 that already stands in the tag. With the two names
    // added below, a1 occurs three times and a7 twice, but there are 20000 different names.
    for (int k = 20000; k > 0; --k)
        wide += " a" + std::to_string(k) + "='" + std::to_string(k) + "'";
    EXPECT_EQ(ParseText(wide + " a1='last' a7='again'/>").error.code, 1); // repeated names
    // Parsed in lax mode, since strict mode has just refused the same text for its repeated names.
    Parsed attributes = ParseText(wide + " a1='last' a7='again'/>", false);
    ASSERT_EQ(attributes.error.code, 0);
    const ZFXMLNamedNodeMap& map = attributes.doc->GetRoot()->GetAttributes();
    EXPECT_EQ(map.Length(), 20000u);
    // Strictly smaller at each step proves two things at once: the order is right and no name is
    // present twice. The order is that of text, so "a10" comes before "a2".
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
    // The million references expand to nothing, yet the parse ends at the limit, so a reference
    // has a cost of its own besides the text it brings in. The failed declaration leaves no doc
    // type behind.
    Parsed kept = ParseText(refs + "]><r/>");
    EXPECT_EQ(kept.error.code, 1);
    EXPECT_STREQ(kept.error.message.c_str(), "Entity expansion limit exceeded");
    EXPECT_FALSE(kept.doc->GetDocType());

    std::string deep;
    for (int k = 0; k < 100000; ++k)
        deep += "<a>";
    Parsed nested = ParseText(deep);
    // The input never closes its elements, but the error is the depth limit and not an unexpected
    // end: parsing stops well before the text runs out.
    EXPECT_EQ(nested.error.code, 1);
    EXPECT_STREQ(nested.error.message.c_str(), "Nesting too deep");
    std::string fine;
    // Exactly the permitted depth must still pass, which fixes the limit as inclusive.
    for (unsigned k = 0; k < ZFXMLParser::kMaxNestingDepth; ++k)
        fine += "<a>";
    for (unsigned k = 0; k < ZFXMLParser::kMaxNestingDepth; ++k)
        fine += "</a>";
    EXPECT_EQ(ParseText(fine).error.code, 0);
    // Content models nest too. A hundred thousand opening parentheses must end in an ordinary
    // error rather than use up the stack.
    std::string parens = "<!DOCTYPE a [<!ELEMENT a ";
    for (int k = 0; k < 100000; ++k)
        parens += "(";
    EXPECT_EQ(ParseText(parens).error.code, 1);
}

TEST(XMLParser, CustomElementFactoryAndDOMErrors) {
    class WidgetDoc : public ZFXMLDoc {
    public:
        ZRK::SmartPtr<ZFXMLElementNode> CreateElementNode(const ZFString& name) override {
            // Counts the calls and leaves the work to the base class, so the elements are plain
            // ones and just the use of the factory is observed.
            ++made;
            return ZFXMLDoc::CreateElementNode(name);
        }
        int made = 0;
    };
    // An element that rejects any attribute node by throwing from SetAttributeNode, used to see
    // what the parser does with an exception raised in the tree.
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
            // Set by hand because the element bypasses the base factory; the parser adds these
            // elements to this document, which requires a matching owner.
            e->SetOwnerDocument(ZRK::SmartPtr<ZFXMLDoc>::make_ref(this));
            return e;
        }
    };
    ZFString text("<a><b x='1'/><c/></a>");
    // The raw pointer is kept to read the counter, as the smart pointer is of the base type.
    // Ownership lies with doc, so widgetDoc may be used only while doc lives.
    auto* widgetDoc = new WidgetDoc;
    ZRK::SmartPtr<ZFXMLDoc> doc(widgetDoc);
    ZFXMLParser parser;
    EXPECT_EQ(parser.Parse(text, doc).code, 0);
    // One call each for a, b and c, so nested elements go through the factory as well.
    EXPECT_EQ(widgetDoc->made, 3);

    ZRK::SmartPtr<ZFXMLDoc> picky(new PickyDoc);
    ZFXMLError e = parser.Parse(text, picky);
    EXPECT_EQ(e.code, ZFXMLError::kDOMException);
    // The exception does not escape from Parse but comes back as an error. The first character of
    // the message is the exception's code itself, the value 10, and not the digits "10";
    // GetDescription writes it out as a number.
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

// Well-formedness in strict mode, one table per kind of fault; a shape is
// checked where the document is well-formed.
TEST(XMLParser, StrictWellFormedness) {
    // Shared by the six tables below, which lets one loop run them all.
    struct Case {
        const char* text;
        int code;
        const char* shape;
    };
    // The order version, encoding, standalone is fixed, with white space between the parts. The
    // declaration must also be the very first thing in the text: even one space or a comment in
    // front of it is an error. A target such as "xml-stylesheet" is a normal instruction, as just
    // the exact name is reserved.
    const Case declarations[] = {
        {"<?xml version='1.0'?><a/>", 0, "a"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>", 0, "a"},
        {"<?xml version = '1.10' standalone='no' ?>\n<a/>", 0, "a"},
        {"<?xml encoding='UTF-8'?><a/>", 1, nullptr},
        {"<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>", 1, nullptr},
        {"<?xml version='2.0'?><a/>", 1, nullptr},
        {"<?xml version='1.'?><a/>", 1, nullptr},
        {"<?xml version='1.0' encoding='8bit'?><a/>", 1, nullptr},
        {"<?xml version='1.0' standalone='maybe'?><a/>", 1, nullptr},
        {"<?xml version='1.0'encoding='UTF-8'?><a/>", 1, nullptr},
        {"<?xml version='1.0' other='x'?><a/>", 1, nullptr},
        {" <?xml version='1.0'?><a/>", 1, nullptr},
        {"<!--c--><?xml version='1.0'?><a/>", 1, nullptr},
        {"<a><?XmL x?></a>", 1, nullptr},
        {"<a/><?xml version='1.0'?>", 1, nullptr},
        {"<?xml-stylesheet href='s'?><a/>", 0, "?xml-stylesheet a"},
        {"<a><?pi?><?pi data?></a>", 0, "a(?pi,?pi)"},
        {"<a><?pi+x?></a>", 1, nullptr},
        {"<a><? pi?></a>", 1, nullptr},
    };
    // Code 10 covers forbidden characters whether they are typed or written as references. The
    // number 0x100000041 would become 0x41, the letter A, if it were kept in 32 bits, so overflow
    // has to be noticed. The last row takes characters at the edges of the permitted ranges, such
    // as U+10FFFF, U+E000 and U+D7FF.
    const Case characters[] = {
        {"<a>&#0;</a>", 10, nullptr},
        {"<a>&#xD800;</a>", 10, nullptr},
        {"<a>&#xFFFF;</a>", 10, nullptr},
        {"<a>&#x110000;</a>", 10, nullptr},
        {"<a>&#x100000041;</a>", 10, nullptr}, // would wrap round to "A"
        {"<a>\f</a>", 10, nullptr},
        {"<a>x\xEF\xBF\xBE</a>", 10, nullptr},
        {"<a x='\f'/>", 10, nullptr},
        {"<a x='&#1;'/>", 10, nullptr},
        {"<a><?p \x01?></a>", 10, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '&#0;'>]><a/>", 10, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '\x02'>]><a/>", 10, nullptr},
        {"<a>&#x10FFFF;&#9;&#xE000;\xEF\xBF\xBD\xED\x9F\xBF</a>", 0,
         "a('\xF4\x8F\xBF\xBF\t\xEE\x80\x80\xEF\xBF\xBD\xED\x9F\xBF')"},
    };
    // The two entity rows differ in when "<" appears. '&#60;' is replaced at the declaration, so
    // the value receives a bare "<" and fails. '&#38;#60;' is stored as the text "&#60;", which is
    // resolved while the value is read and is allowed.
    const Case attributes[] = {
        {"<a x='<'/>", 1, nullptr},
        {"<a x='&'/>", 1, nullptr},
        {"<a x='&amp'/>", 1, nullptr},
        {"<a x='&#38'/>", 1, nullptr},
        {"<a x='1'y='2'/>", 1, nullptr},
        {"<a x='1' x='1'/>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '&#60;'>]><a x='&e;'/>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '&#38;#60;'>]><a x='&e;'/>", 0, "!a a x=<"},
        {"<a x='&lt;&amp;' y = \"'\"/>", 0, "a x=<& y='"},
    };
    // The sequence "]]>" is refused in text when one source contains all of it, be it the document
    // or an entity. When an entity ends in "]]" and the document continues with ">", it is
    // accepted. White space written as a reference survives the trimming that removes typed white
    // space, as in "a(' ',b,'\n ',c,'\t')".
    const Case structure[] = {
        {"", 0, ""},
        {"<!--c--> <?p?>", 0, "{c} ?p"},
        {"<a/>text", 9, nullptr},
        {"<a/><![CDATA[x]]>", 9, nullptr},
        {"<a/><b/>", 0, "a"},
        {"<a/><!--c-->\n<?p?> \n", 0, "a {c} ?p"},
        {"<a>]]></a>", 1, nullptr},
        {"<a>x]]y]>]</a>", 0, "a('x]]y]>]')"},
        {"<!DOCTYPE a [<!ENTITY e 'x]]'>]><a>&e;>]]</a>", 0, "!a a('x]]>]]')"},
        {"<!DOCTYPE a [<!ENTITY e 'y'>]><a>]]&e;</a>", 0, "!a a(']]y')"},
        {"<!DOCTYPE a [<!ENTITY e 'x]]>'>]><a>&e;</a>", 1, nullptr},
        {"< a/>", 1, nullptr},
        {"<a></ a>", 1, nullptr},
        {"<a/><!DOCTYPE a>", 9, nullptr},
        {"<!DOCTYPE a><!DOCTYPE a><a/>", 9, nullptr},
        {"<a>\n  <b>  x\n y </b>\n</a>", 0, "a(b('x y '))"},
        // White space written as a character reference is kept.
        {"<a>&#32;<b/> &#xA; <c/>&#9;</a>", 0, "a(' ',b,'\n ',c,'\t')"},
        {"<a>&#32;&#32; x&#10;\n\ny</a>", 0, "a('   x\n y')"},
    };
    // An element, comment, tag or reference that starts inside an entity must also end inside it.
    // '<c>' in one entity and '</c>' in another fail even though the combined text would be
    // balanced. The last row puts complete constructs of each kind into one entity, with a further
    // reference at its end, and passes.
    const Case entities[] = {
        {"<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</b></a>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '</a><a>'>]><a>&e;</a>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '<c>'><!ENTITY f '</c>'>]><a>&e;&f;</a>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '<!--'>]><a>&e;--></a>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e 'x<'>]><a>&e;b/></a>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '<b'>]><a>&e;/></a>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '&#38;'>]><a>&e;</a>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '&amp'>]><a/>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e 'a & b'>]><a/>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '50%'>]><a/>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY e '<b/>t<!--c--><?p?><![CDATA[x]]>&f;'><!ENTITY f '<c></c>'>]>"
         "<a>&e;</a>",
         0, "!a a(b,'t',{c},?p,[x],c)"},
    };
    // A "]" inside a comment, an instruction or a quoted value does not close the subset; the
    // first row even has an unpaired quote in its comment. The last two rows show that
    // declarations are refused inside an element.
    const Case subsets[] = {
        {"<!DOCTYPE a [<!-- ] ' --><!ENTITY e 'v'>]><a>&e;</a>", 0, "!a a('v')"},
        {"<!DOCTYPE a [<?p ] > ?><!ENTITY e 'v'>]><a>&e;</a>", 0, "!a a('v')"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA 'p]q'>]><a/>", 0, "!a a x=p]q"},
        {"<!DOCTYPE a [<!ATTLIST a>]><a/>", 0, "!a a"},
        {"<!DOCTYPE a [<!ENTITY p SYSTEM 'x' NDATA n>]><a/>", 0, "!a a"},
        {"<!DOCTYPE a [<!DUNNO a>]><a/>", 1, nullptr},
        {"<!DOCTYPE a [<!entity e 'v'>]><a/>", 1, nullptr},
        {"<!DOCTYPE a [ stray ]><a/>", 1, nullptr},
        {"<!DOCTYPE a [<!-- a -- b -->]><a/>", 7, nullptr},
        {"<!DOCTYPE a [<?xml version='1.0'?>]><a/>", 1, nullptr},
        {"<!DOCTYPE a [<!ENTITY % p SYSTEM 'x' NDATA n>]><a/>", 1, nullptr},
        {"<!DOCTYPE a [<!ELEMENT a ()>]><a/>", 1, nullptr},
        {"<!DOCTYPE a [<!ELEMENT a (b|)>]><a/>", 1, nullptr},
        {"<a><!ELEMENT b ANY></a>", 1, nullptr},
        {"<a><!DOCTYPE b></a>", 1, nullptr},
    };
    // The tables are arrays of different lengths and so of different types. Copying each into a
    // vector gives the loop one common type.
    for (const auto& table : {std::vector<Case>(std::begin(declarations), std::end(declarations)),
                              std::vector<Case>(std::begin(characters), std::end(characters)),
                              std::vector<Case>(std::begin(attributes), std::end(attributes)),
                              std::vector<Case>(std::begin(structure), std::end(structure)),
                              std::vector<Case>(std::begin(entities), std::end(entities)),
                              std::vector<Case>(std::begin(subsets), std::end(subsets))}) {
        for (const Case& c : table) {
            Parsed p = ParseText(c.text);
            EXPECT_EQ(p.error.code, c.code) << c.text << ": " << p.error.GetDescription().c_str();
            if (c.shape) {
                EXPECT_EQ(DocShape(p), c.shape) << c.text;
            }
        }
    }

    // A "]" in a quoted value does not end the internal subset's text.
    Parsed quoted = ParseText("<!DOCTYPE a [<!ENTITY e 'x]y'>]><a>&e;</a>");
    ASSERT_EQ(quoted.error.code, 0);
    // The recorded subset must contain the whole declaration. If the "]" in the quotes ended it,
    // the text would stop after "x".
    EXPECT_STREQ(quoted.doc->GetDocType()->GetInternalSubset().c_str(), "<!ENTITY e 'x]y'>");
    EXPECT_EQ(DocShape(quoted), "!a a('x]y')");
}

// Lax mode keeps accepting what hand-written widget files get wrong.
TEST(XMLParser, LaxLeniency) {
    // There is no code column: each of these texts must parse without an error in lax mode. A bad
    // reference or stray character is kept as text where possible, and the second root element is
    // dropped as in strict mode. In the first row the control characters stand between other
    // characters and are kept.
    struct Case {
        const char* text;
        const char* shape;
    } cases[] = {
        {"<a>y&#1;\x02 x</a>", "a('y\x01\x02 x')"},
        {"<a x=1 y=2/>", "a x=1 y=2"},
        {"<a x='1'y='2'/>", "a x=1 y=2"},
        {"<a x='<' y='a&b'/>", "a x=< y=a&b"},
        {"<a>]]></a>", "a(']]>')"},
        {"< a></ A>", "a"},
        {"<?XML version='1.0'?><a/><?xml version='1.0'?>", "?XML a"},
        {"<!DOCTYPE a [ stray <!DUNNO> ]><a/>", "!a a"},
        {"<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</b></a>", "!a a(b)"},
        {"<a><!ELEMENT b ANY></a>", "a('b ANY>')"}, // the keyword is skipped
        {"<a/><b/>", "a"},
        {"", ""},
    };
    for (const Case& c : cases) {
        Parsed p = ParseText(c.text, false);
        EXPECT_EQ(p.error.code, 0) << c.text << ": " << p.error.GetDescription().c_str();
        EXPECT_EQ(DocShape(p), c.shape) << c.text;
    }
    // Text after the root element is still an error, so lax mode does not accept everything.
    EXPECT_EQ(ParseText("<a/>text", false).error.code, ZFXMLError::kIllegalElement);
}

// Attribute defaults and normalisation declared in the internal subset reach
// the tree in both modes.
TEST(XMLParser, DeclaredAttributeValues) {
    // The first declaration of x counts, so its default is "d" and not "second". A later ATTLIST
    // may still add v to the same element. z is #IMPLIED and brings no default, which is why it is
    // missing from elements that do not set it.
    const std::string dtd = "<!DOCTYPE a [<!ATTLIST a x CDATA 'd' y NMTOKENS '  p  q ' z ID "
                            "#IMPLIED w CDATA #FIXED 'f' t (p|q) 'p'>"
                            "<!ATTLIST a x CDATA 'second' v CDATA ' s  s '>]>";
    // A value of a type other than CDATA is trimmed and its inner spaces are reduced to one: '  p
    // q ' becomes "p q" and '  id1 ' becomes "id1", even where the spaces were written as
    // references. CDATA values such as ' mine  ' keep theirs. The third row shows that defaults
    // follow the element name at any depth: the inner a receives them, b does not.
    struct Case {
        const char* element;
        const char* shape;
    } cases[] = {
        {"<a/>", "!a a t=p v= s  s  w=f x=d y=p q"},
        {"<a x=' mine  ' z='  id1 ' t=' q ' y='r&#32;&#32;s'/>",
         "!a a t=q v= s  s  w=f x= mine   y=r s z=id1"},
        {"<a><b x='1'/><a/></a>", "!a a t=p v= s  s  w=f x=d y=p q(b x=1,a t=p v= s  s  w=f x=d "
                                  "y=p q)"},
    };
    for (bool strict : {true, false}) {
        for (const Case& c : cases) {
            Parsed p = ParseText(dtd + c.element, strict);
            EXPECT_EQ(p.error.code, 0) << c.element << ": " << p.error.GetDescription().c_str();
            EXPECT_EQ(DocShape(p), c.shape) << c.element;
        }
    }
    // Defaults are checked like any value, and the number of declarations is bounded.
    EXPECT_EQ(ParseText("<!DOCTYPE a [<!ATTLIST a x CDATA '<'>]><a/>").error.code, 1);
    std::string many = "<!DOCTYPE a [<!ATTLIST a";
    // The loop includes its upper bound, so it declares one attribute more than is permitted.
    for (unsigned k = 0; k <= ZFXMLParser::kMaxAttributeDecls; ++k)
        many += " x" + std::to_string(k) + " CDATA #IMPLIED";
    EXPECT_EQ(ParseText(many + ">]><a/>").error.code, 1);

    // Defaults added to many short elements share the expansion budget, in
    // both modes: a few kilobytes of declarations must not turn a small
    // document into millions of attribute nodes.
    std::string wide = "<!DOCTYPE r [<!ATTLIST e";
    // Exactly the permitted number of declarations, each with a default of 200 characters, so the
    // declarations pass and the cost arises from their use.
    for (unsigned k = 0; k < ZFXMLParser::kMaxAttributeDecls; ++k)
        wide += " a" + std::to_string(k) + " CDATA '" + std::string(200, 'v') + "'";
    wide += ">]><r>";
    // Two documents share these declarations: ten short elements must pass, two thousand must not.
    std::string few = wide, crowded = wide;
    for (int k = 0; k < 10; ++k)
        few += "<e/>";
    for (int k = 0; k < 2000; ++k)
        crowded += "<e/>";
    for (bool strict : {true, false}) {
        Parsed small = ParseText(few + "</r>", strict);
        ASSERT_EQ(small.error.code, 0) << small.error.GetDescription().c_str();
        // Below the limit each element really receives the full set of defaults; none are dropped
        // silently.
        EXPECT_EQ(small.doc->GetRoot()->GetFirstChild()->GetAttributes().Length(),
                  ZFXMLParser::kMaxAttributeDecls);
        Parsed bomb = ParseText(crowded + "</r>", strict);
        EXPECT_EQ(bomb.error.code, 1);
        EXPECT_STREQ(bomb.error.message.c_str(), "Default attribute limit exceeded");
    }
}

// Names are held once per parse and shared by the nodes that carry them; a
// clone must keep its own names once the parsed tree is gone.
TEST(XMLParser, SharedNamesOutliveTheirTree) {
    Parsed p = ParseText("<r><i id='1' n='a'/><i id='2' n='b'><i id='3'/></i></r>");
    ASSERT_EQ(p.error.code, 0);
    EXPECT_EQ(DocShape(p), "r(i id=1 n=a,i id=2 n=b(i id=3))");
    NodePtr second = p.doc->GetRoot()->GetFirstChild()->GetNextSibling();
    NodePtr copy = second->Clone(true);
    // A separate handle on one attribute, held without its element, to see that it too keeps its
    // name.
    ZRK::SmartPtr<ZFXMLAttrNode> id = second->GetAttributeNode(ZFString("id"));
    // Together with the next line this drops the last handles to the parsed tree, leaving just the
    // clone and the single attribute to read names from.
    second = NodePtr();
    p.doc = ZRK::SmartPtr<ZFXMLDoc>();
    EXPECT_EQ(Shape(copy), "i id=2 n=b(i id=3)");
    EXPECT_STREQ(id->GetName().c_str(), "id");
    EXPECT_STREQ(id->GetAsString(0).c_str(), "id=\"2\"");
}

// A subclass of the element hears of every child the parser adds, while the
// base element takes them without the notice.
TEST(XMLParser, ChildrenOfElementSubclasses) {
    // Counts through a pointer because the elements of one document share one counter. The element
    // does not own the int, so the counter must live at least as long as children are being added.
    class Counting : public ZFXMLElementNode {
    public:
        Counting(const ZFString& name, int* added) : ZFXMLElementNode(name), fAdded(added) {}
        void ChildAdded(NodePtr child) override {
            ++*fAdded;
            ZFXMLElementNode::ChildAdded(child);
        }
        int* fAdded;
    };
    class CountingDoc : public ZFXMLDoc {
    public:
        ZRK::SmartPtr<ZFXMLElementNode> CreateElementNode(const ZFString& name) override {
            // The base factory returns an ordinary element for this one name, which places both
            // kinds of element in a single tree.
            if (name == "plain")
                return ZFXMLDoc::CreateElementNode(name);
            ZRK::SmartPtr<ZFXMLElementNode> e(new Counting(name, &added));
            e->SetOwnerDocument(ZRK::SmartPtr<ZFXMLDoc>::make_ref(this));
            return e;
        }
        int added = 0;
    };
    auto* counting = new CountingDoc;
    ZRK::SmartPtr<ZFXMLDoc> doc(counting);
    // The children of r are a text, a comment, a CDATA section, an instruction, the plain element
    // and a final e, so each kind of node passes through the overridden ChildAdded. The text and
    // the element inside plain go to a base element and are not counted.
    ZFString text("<r>t<!--c--><![CDATA[d]]><?p x?><plain>u<e/></plain><e/></r>");
    ZFXMLParser parser;
    ASSERT_EQ(parser.Parse(text, doc).code, 0);
    EXPECT_EQ(counting->added, 6); // five children of r, none of plain's two
    // Put together by hand because DocShape takes a Parsed; it reads just the document, so the
    // other two fields are fillers.
    Parsed shape{doc, ZFXMLError(), true};
    EXPECT_EQ(DocShape(shape), "r('t',{c},[d],?p,plain('u',e),e)");
}

// Declared entities whose text is plain are found by name after their first
// reference: the later references read the same and still count towards the
// expansion limit, and a switch to strict mode reads them afresh.
TEST(XMLParser, RepeatedEntityReferences) {
    Parsed repeated = ParseText("<!DOCTYPE r [<!ENTITY e 'x&#233;'><!ENTITY f '<b/>'>]>"
                                "<r>&e;&e;<s>a&e;&f;&e;</s></r>");
    EXPECT_EQ(repeated.error.code, 0);
    // Text from repeated references joins its neighbours: 'a' and the text of e form one node. The
    // entity f contains an element, so it splits the text in two, and e is read again correctly
    // after it.
    EXPECT_EQ(DocShape(repeated), "!r r('x\xC3\xA9x\xC3\xA9',s('ax\xC3\xA9',b,'x\xC3\xA9'))");

    std::string big = "<!DOCTYPE r [<!ENTITY e '" + std::string(10000, 'z') + "'>]><r>";
    // Five hundred references of 10000 characters make 5 million in total. The limit must trip
    // although the entity itself is short and contains no further references.
    for (int k = 0; k < 500; ++k)
        big += "&e;";
    Parsed limited = ParseText(big + "</r>");
    EXPECT_EQ(limited.error.code, 1);
    EXPECT_STREQ(limited.error.message.c_str(), "Entity expansion limit exceeded");

    // Both references name the same entity, whose "]]>" is fine in lax mode and an error in strict
    // mode. The instruction between them switches the mode, so a result remembered from the first
    // reference would wrongly let the second one pass.
    const char* switching = "<!DOCTYPE r [<!ENTITY e 'a]]>b'>]><r>&e;<?zephyrantine "
                            "xml-strict=\"yes\"?>&e;</r>";
    Parsed lax = ParseText(switching, false);
    EXPECT_EQ(lax.error.code, 1);
    EXPECT_TRUE(lax.strictAfter);
    // The counterpart without a switch: the same entity is accepted twice, which ties the error
    // above to the change of mode.
    Parsed laxOnly = ParseText("<!DOCTYPE r [<!ENTITY e 'a]]>b'>]><r>&e;&e;</r>", false);
    EXPECT_EQ(laxOnly.error.code, 0);
    EXPECT_EQ(DocShape(laxOnly), "!r r('a]]>ba]]>b')");
}

// The fast paths of a start tag and of text: attributes filed in name order
// at once, names looked up through the recent-name slots (the two names of
// one length with the same first, middle and last bytes share a slot), and
// text kept as one run of the input until something else joins it.
TEST(XMLParser, TagsAndTextReadInOnePiece) {
    // The entity m contains an element and breaks up the text around it, while t is plain and
    // merges into it.
    const std::string dtd = "<!DOCTYPE r [<!ENTITY m 'x<b/>y'><!ENTITY t 'in'>]>";
    // In "ab&m;cd" the text before the reference joins the start of the entity, and its end joins
    // what follows: 'abx', b, 'ycd'. The names aXbcd and aYbcd differ in their second letter only,
    // so a lookup that trusted the slot without comparing the names would mix them up. The rows
    // with outer spaces show that strict mode keeps one at the end and lax mode none.
    struct Case {
        std::string text;
        bool strict;
        const char* shape;
    } cases[] = {
        {"<r z='3' a='1' m='2'/>", true, "r a=1 m=2 z=3"},
        {"<r z='3' a='1' z='4'/>", false, "r a=1 z=4"},
        {"<r aXbcd='1' aYbcd='2'><aXbcd/><aYbcd/><aXbcd aYbcd=''/></r>", true,
         "r aXbcd=1 aYbcd=2(aXbcd,aYbcd,aXbcd aYbcd=)"},
        {dtd + "<r>ab&m;cd</r>", true, "!r r('abx',b,'ycd')"},
        {dtd + "<r>  ab&t;cd  </r>", true, "!r r('abincd ')"},
        {dtd + "<r>  ab&t;cd  </r>", false, "!r r('abincd')"},
        {dtd + "<r>&m;</r>", true, "!r r('x',b,'y')"},
        {"<r> \n caf\xC3\xA9 ]x </r>", true, "r('caf\xC3\xA9 ]x ')"},
        {"<r>\n  t\xC3\xA9xt  \n</r>", false, "r('t\xC3\xA9xt')"},
    };
    for (const Case& c : cases) {
        Parsed p = ParseText(c.text, c.strict);
        EXPECT_EQ(p.error.code, 0) << c.text << ": " << p.error.GetDescription().c_str();
        EXPECT_EQ(DocShape(p), c.shape) << c.text;
    }

    // A repeated name is reported where its value ends, in strict mode.
    Parsed repeated = ParseText("<r a='1'\n b='2'\n a='3'/>");
    EXPECT_EQ(repeated.error.code, 1);
    EXPECT_STREQ(repeated.error.message.c_str(), "Duplicate attribute");
    // The repeated a stands on the third line of the tag, and the report names that line rather
    // than the one where the tag began.
    EXPECT_EQ(repeated.error.line, 3u);

    // Filed attributes belong to their element and take later changes in order.
    Parsed p = ParseText("<r>\n<e c='3' a='1'>\nt</e></r>");
    ASSERT_EQ(p.error.code, 0);
    NodePtr e = p.doc->GetRoot()->GetFirstChild();
    ZRK::SmartPtr<ZFXMLAttrNode> c = e->GetAttributeNode(ZFString("c"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetOwnerElement().get(), e.get());
    // The new b has to land between a and c, and d at the end, so attributes filed by the parser
    // and those set later share one order.
    e->SetAttribute(ZFString("b"), ZFString("2"));
    e->SetAttribute(ZFString("d"), ZFString("4"));
    EXPECT_EQ(Shape(e), "e a=1 b=2 c=3 d=4('t')");
    EXPECT_EQ(e->GetLineNumber(), 2u);
    EXPECT_EQ(e->GetFirstChild()->GetLineNumber(), 3u);

    // More distinct names than the slots hold: each still reads back as itself.
    std::string many = "<r>";
    // Makes 600 different element names but just 37 attribute names, v0 to v36, so that some names
    // keep coming back while others push through the slots once.
    for (int k = 0; k < 600; ++k)
        many += "<n" + std::to_string(k) + " v" + std::to_string(k % 37) + "='" +
                std::to_string(k) + "'/>";
    Parsed wide = ParseText(many + "</r>");
    ASSERT_EQ(wide.error.code, 0);
    int k = 0;
    for (NodePtr n = wide.doc->GetRoot()->GetFirstChild(); n; n = n->GetNextSibling(), ++k)
        EXPECT_EQ(Shape(n), "n" + std::to_string(k) + " v" + std::to_string(k % 37) + "=" +
                                std::to_string(k));
    // Confirms that the loop saw all 600 elements; a shorter list would otherwise pass unnoticed.
    EXPECT_EQ(k, 600);
}

// One parser over several documents: names seen in an earlier document, a
// document that failed half way through a start tag, and more distinct names
// than the parser keeps, each read back as written.
TEST(XMLParser, NamesOverManyDocumentsOfOneParser) {
    // Declared once and captured by the lambda below, so that what the parser keeps from one
    // document is still there for the next. ParseText would not do, as it makes a new parser each
    // time.
    ZFXMLParser parser;
    auto parse = [&parser](const std::string& text, bool strict = true) {
        Parsed p;
        p.doc = ZFXMLDoc::Make();
        // The mode is set on each call because it stays with the parser: the lax parse at the end
        // of a round would otherwise carry over into the next one.
        parser.SetStrict(strict);
        p.error = parser.Parse(ZFString(text.data(), text.size()), p.doc);
        return p;
    };
    const std::string first = "<r aXbcd='1' aYbcd='2'><aXbcd/><item aYbcd=''/></r>";
    // The second round repeats the texts when their names are already known and after a failed and
    // a lax parse have gone through the parser.
    for (int round = 0; round < 2; ++round) {
        Parsed p = parse(first);
        ASSERT_EQ(p.error.code, 0);
        EXPECT_EQ(DocShape(p), "r aXbcd=1 aYbcd=2(aXbcd,item aYbcd=)");
        // Given up at the third attribute of a tag, two being gathered.
        Parsed failed = parse("<r>\n<item z='1' aXbcd='2' z='3' b='4'/></r>");
        // The repeated z stops the parse, so b='4' is not reached and z and aXbcd are left over
        // from an unfinished tag.
        EXPECT_EQ(failed.error.code, 1);
        EXPECT_EQ(failed.error.line, 2u);
        Parsed lax = parse("<r><item z='1' aYbcd='2' z='3'/></r>", false);
        ASSERT_EQ(lax.error.code, 0);
        // The attributes left from the failed document must not leak into this one: there is no
        // aXbcd here, and z has its last value from this tag.
        EXPECT_EQ(DocShape(lax), "r(item aYbcd=2 z=3)");
    }

    // Past the number of names the parser keeps, early and late names alike.
    std::string many = "<r>";
    for (int k = 0; k < 5000; ++k)
        many += "<e" + std::to_string(k) + "/>";
    // Uses the earliest and the latest name again, each once as an element and once as an
    // attribute, to show that a name reads the same whichever side of the limit it fell on.
    many += "<e0 e4999='x'/><e4999 e0='y'/></r>";
    Parsed wide = parse(many);
    ASSERT_EQ(wide.error.code, 0);
    int k = 0;
    NodePtr n = wide.doc->GetRoot()->GetFirstChild();
    // Stops after the 5000 numbered elements or earlier if the list ends, and leaves n on the
    // first of the two added ones.
    for (; k < 5000 && n; n = n->GetNextSibling(), ++k)
        ASSERT_EQ(Shape(n), "e" + std::to_string(k));
    // An assertion rather than an expectation, since the next two lines read through n.
    ASSERT_TRUE(n);
    EXPECT_EQ(Shape(n), "e0 e4999=x");
    EXPECT_EQ(Shape(n->GetNextSibling()), "e4999 e0=y");
    // Parsing the first text once more shows that the flood of names did not damage the names from
    // the earlier documents.
    Parsed again = parse(first);
    ASSERT_EQ(again.error.code, 0);
    EXPECT_EQ(DocShape(again), "r aXbcd=1 aYbcd=2(aXbcd,item aYbcd=)");
}

// Values are handed over with the characters the parser counted while reading
// them; each count must be the one the string itself would find.
TEST(XMLParser, ValuesCountTheirCharacters) {
    // The texts mix characters of one to four bytes and place them where values are put together
    // in different ways: quoted values, trimmed text, comments, CDATA, references and entities.
    // The byte count and the character count differ in each of them.
    const char* const texts[] = {
        "<a x='\xC3\xA9t\xC3\xA9' y=\"\xE2\x82\xAC\n\xF0\x9F\x98\x80\">\xC3\xA9 caf\xC3\xA9 </a>",
        "<a>  \xE2\x82\xAC  <b/>\t\xC3\xA9\xC3\xA9</a>",
        "<a><!-- \xC3\xA9-\xE2\x82\xAC --><![CDATA[\xF0\x9F\x98\x80]\xC3\xA9]]></a>",
        "<a>x&amp;\xC3\xA9&#xE9;y<![CDATA[]]>\xC3\xA9</a>",
        "<!DOCTYPE a [<!ENTITY e '\xC3\xA9\xC3\xA9'><!ENTITY m '<b>\xE2\x82\xAC</b>'>]>"
        "<a t='&e;\xC3\xA9'>&e;\xC3\xA9&m;&e;</a>",
        "<a>\xEF\xBC\xA1\xEF\xBF\xBD</a>",
    };
    // A std::function is used because the lambda calls itself: it captures the variable by
    // reference, which a lambda held by auto could not do in its own initialiser.
    std::function<void(const NodePtr&, const char*)> check = [&](const NodePtr& n,
                                                                 const char* text) {
        ZFString value = n->GetValue();
        // The right-hand string is built from the bytes alone, so its length is counted afresh,
        // while the left-hand one carries the parser's count. A value of two characters at two
        // bytes each must give 2 on both sides, not 4.
        EXPECT_EQ(value.length(), ZFString(value.c_str(), value.size()).length())
            << text << " at " << value.c_str();
        const ZFXMLNamedNodeMap& attrs = n->GetAttributes();
        // Attributes are nodes too and go through the same check. They are not among the children,
        // so the walk has to visit them separately.
        for (unsigned long k = 0; k < attrs.Length(); ++k)
            check(attrs.Item(k), text);
        for (NodePtr c = n->GetFirstChild(); c; c = c->GetNextSibling())
            check(c, text);
    };
    for (const char* text : texts) {
        // Both modes are run because they trim white space differently, and a count taken before
        // trimming would be wrong in just one of them.
        for (bool strict : {true, false}) {
            Parsed p = ParseText(text, strict);
            EXPECT_EQ(p.error.code, ZFXMLError::kNoError)
                << text << ": " << p.error.GetDescription().c_str();
            check(NodePtr(p.doc), text);
        }
    }
}
