/*
 * Builds XML trees by hand or with ZFXMLParser, writes them with GetAsString and compares the
 * exact text, including spaces and line feeds. Nodes are created by a document and join the tree
 * only through AppendChild. Further tests change trees by joining and splitting text, expand
 * references in raw attribute values, and copy or import whole trees, often using the written text
 * to judge the result. The last test turns ZFXMLError values into messages and needs no tree.
 */
#include <gtest/gtest.h>

#include "ZFXMLNode.h"
#include "ZFXMLParser.h"
#include "ZFXPath.h"

#include <string>

using NodePtr = ZRK::SmartPtr<ZFXMLNode>;

// Children are written one level deeper than their parent, at two spaces a level. An element
// starts on a new line, text goes where the output stands, and a comment gets its indentation but
// no line break, hence "<e/>t  <!--c-->". Attributes come out as x, y although y was set first.
TEST(XMLWriter, WorkedExample) {
    auto doc = ZFXMLDoc::Make();
    auto r = doc->CreateElementNode(ZFString("r"));
    doc->AppendChild(r);
    r->SetAttribute(ZFString("y"), ZFString("2"));
    r->SetAttribute(ZFString("x"), ZFString("1"));
    r->AppendChild(doc->CreateElementNode(ZFString("e")));
    r->AppendChild(doc->CreateTextNode(ZFString("t")));
    r->AppendChild(doc->CreateCommentNode(ZFString("c")));
    EXPECT_STREQ(doc->GetAsString(0).c_str(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                              "<r x=\"1\" y=\"2\">\n"
                                              "  <e/>t  <!--c-->\n"
                                              "</r>");
    // An indent of -1 removes the indentation at every depth but keeps the line feeds.
    EXPECT_STREQ(doc->GetAsString(-1).c_str(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                               "<r x=\"1\" y=\"2\">\n"
                                               "<e/>t<!--c-->\n"
                                               "</r>");
}

TEST(XMLWriter, NodeForms) {
    auto doc = ZFXMLDoc::Make();
    auto n = doc->CreateElementNode(ZFString("n"));
    // The line feed before an element belongs to the element's own text, so it appears even when
    // the node is written alone.
    EXPECT_STREQ(n->GetAsString(0).c_str(), "\n<n/>");
    EXPECT_STREQ(n->GetAsString(2).c_str(), "\n    <n/>");
    n->AppendChild(doc->CreateTextNode(ZFString("hi")));
    // With only text inside, the end tag stays on the same line; a line feed there would become
    // part of the content when read back.
    EXPECT_STREQ(n->GetAsString(1).c_str(), "\n  <n>hi</n>");

    // Text and attributes ignore the indent, as the values 3 and 4 show. An attribute writes tab,
    // carriage return and line feed as character references because a parser turns the raw
    // characters into spaces; text keeps its tab as it is.
    struct Case {
        NodePtr node;
        int indent;
        const char* text;
    } cases[] = {
        {doc->CreateTextNode(ZFString("a<b&c'\"\t>")), 3, "a&lt;b&amp;c&apos;&quot;\t&gt;"},
        {doc->CreateTextNode(ZFString("\xC3\xA9")), 0, "\xC3\xA9"},
        {doc->CreateAttrNode(ZFString("a"), ZFString("\t\r\n\xC3\xA9<")), 4,
         "a=\"&#9;&#13;&#10;\xC3\xA9&lt;\""},
        {doc->CreateCDATANode(ZFString("x")), 1, "\n  <![CDATA[\nx  ]]>\n"},
        {doc->CreateCommentNode(ZFString("a--b")), 1, "  <!--a--b-->"},
        {doc->CreatePINode(ZFString("p"), ZFString()), 0, "<?p ?>\n"},
        {doc->CreatePINode(ZFString("p"), ZFString("d ?>")), 2, "    <?p d ?>?>\n"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.node->GetAsString(c.indent).c_str(), c.text);

    auto dt = doc->CreateDocTypeNode(ZFString("r"));
    EXPECT_STREQ(dt->GetAsString(0).c_str(), "<!DOCTYPE r>");
    // The public form carries both identifiers. SetLocalPath later replaces it with the SYSTEM
    // form, and an empty internal subset removes the brackets as well.
    dt->SetPublicPath(ZFString("-//X"), ZFString("x.dtd"));
    dt->SetInternalSubset(ZFString("<!ENTITY e \"v\">"));
    EXPECT_STREQ(dt->GetAsString(1).c_str(),
                 "  <!DOCTYPE r PUBLIC \"-//X\" \"x.dtd\" [<!ENTITY e \"v\">]>");
    dt->SetLocalPath(ZFString("s.dtd"));
    dt->SetInternalSubset(ZFString());
    EXPECT_STREQ(dt->GetAsString(0).c_str(), "<!DOCTYPE r SYSTEM \"s.dtd\">");

    // A negative level adds no spaces, which is what writing with an indent of -1 relies on.
    EXPECT_STREQ(IndentString(-3, ZFString("x")).c_str(), "x");
    EXPECT_STREQ(IndentString(2, ZFString("x")).c_str(), "    x");
    EXPECT_STREQ(CharToHexString(1).c_str(), "0x1");
    // 171 is 10 * 16 + 11, giving the uppercase digits A and B. There is no padding, so 1 becomes
    // 0x1 and zero still has one digit.
    EXPECT_STREQ(CharToHexString(171).c_str(), "0xAB");
    EXPECT_STREQ(CharToHexString(0).c_str(), "0x0");
}

TEST(XMLWriter, DeclarationIsAlwaysUTF8AndOutputParsesAgain) {
    ZFString text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"x&amp;y\tz\">"
                  "<b>1 &lt; 2</b><![CDATA[x]]><!--c--><?p d?></r>");
    auto doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    // Parsing has to succeed before the tree is used, so a failure ends the test here.
    ASSERT_EQ(parser.Parse(text, doc).code, ZFXMLError::kNoError);
    // The tab in the attribute became a space during parsing, so the writer sees "y z". The empty
    // line before the end tag comes from two line feeds: one closing the processing instruction,
    // one opening the line of the end tag.
    ZFString out = doc->GetAsString(0);
    EXPECT_STREQ(out.c_str(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                              "<r a=\"x&amp;y z\">\n"
                              "  <b>1 &lt; 2</b>\n"
                              "  <![CDATA[\n"
                              "x  ]]>\n"
                              "  <!--c-->  <?p d?>\n"
                              "\n"
                              "</r>");
    auto again = ZFXMLDoc::Make();
    ASSERT_EQ(parser.Parse(out, again).code, ZFXMLError::kNoError);
    EXPECT_STREQ(again->GetRoot()->GetAttribute(ZFString("a")).c_str(), "x&y z");
    // The CDATA section gains the line feeds and the indentation.
    auto cdata = again->GetRoot()->GetFirstChild()->GetNextSibling();
    // One line feed follows the opening marker and two spaces precede the closing one, and inside
    // CDATA both count as content. Each round of writing and parsing therefore makes the section
    // longer. The layout between the elements adds no text nodes, so the section is still the
    // second child.
    EXPECT_STREQ(cdata->GetValue().c_str(), "\nx  ");
}

TEST(XMLWriter, Normalize) {
    auto doc = ZFXMLDoc::Make();
    auto r = doc->CreateElementNode(ZFString("r"));
    for (const char* t : {"a", "b", "", "c"})
        r->AppendChild(doc->CreateTextNode(ZFString(t)));
    r->AppendChild(doc->CreateCDATANode(ZFString("d")));
    r->AppendChild(doc->CreateTextNode(ZFString("e")));
    auto inner = doc->CreateElementNode(ZFString("i"));
    inner->AppendChild(doc->CreateTextNode(ZFString("x")));
    inner->AppendChild(doc->CreateTextNode(ZFString("y")));
    r->AppendChild(inner);
    r->SetAttribute(ZFString("k"), ZFString("v"));
    ZRK::SmartPtr<ZFXMLElementNode> re(r);
    // Adjacent texts "a", "b", "" and "c" become one node. The CDATA section is not merged and
    // keeps "e" apart from them, which leaves four children: "abc", the section, "e" and the
    // element i. The call also reaches into i and joins "x" and "y".
    re->Normalize();
    ZFXMLNodeList kids;
    r->GetChildren(kids);
    ASSERT_EQ(kids.Length(), 4u);
    EXPECT_STREQ(kids.Item(0)->GetValue().c_str(), "abc");
    EXPECT_EQ(kids.Item(1)->GetNodeType(), 4);
    EXPECT_STREQ(kids.Item(2)->GetValue().c_str(), "e");
    EXPECT_STREQ(inner->GetFirstChild()->GetValue().c_str(), "xy");
    // The same node being first and last proves that a single child is left, not just that the
    // first one holds the joined text.
    EXPECT_EQ(inner->GetFirstChild().get(), inner->GetLastChild().get());
}

TEST(XMLWriter, SplitText) {
    auto doc = ZFXMLDoc::Make();
    auto r = doc->CreateElementNode(ZFString("r"));
    auto t = doc->CreateTextNode(ZFString("abc"));
    r->AppendChild(t);
    // The node keeps the characters before the offset, and the returned node takes the rest and
    // becomes its next sibling. Offset 0 therefore leaves an empty node in the tree.
    auto tail = t->SplitText(0);
    EXPECT_TRUE(t->GetValue().empty());
    EXPECT_STREQ(tail->GetValue().c_str(), "abc");
    EXPECT_EQ(t->GetNextSibling().get(), tail.get());
    EXPECT_EQ(tail->GetOwnerDocument().get(), doc.get());
    auto mid = tail->SplitText(1);
    EXPECT_STREQ(tail->GetValue().c_str(), "a");
    EXPECT_STREQ(mid->GetValue().c_str(), "bc");
    EXPECT_EQ(r->GetLastChild().get(), mid.get());
    // An offset equal to the length is valid and gives an empty second part. mid still holds "bc",
    // so 4 is beyond its end and throws, as does a negative offset.
    EXPECT_TRUE(mid->SplitText(2)->GetValue().empty());
    EXPECT_THROW(mid->SplitText(4), ZFXMLDOMException);
    EXPECT_THROW(mid->SplitText(-1), ZFXMLDOMException);

    auto cdata = doc->CreateCDATANode(ZFString("xy"));
    auto split = cdata->SplitText(1);
    // Splitting a CDATA section returns a plain text node, type 3. The section was never attached,
    // so the new node has no parent either.
    EXPECT_EQ(split->GetNodeType(), 3);
    EXPECT_FALSE(split->GetParent());
}

TEST(XMLWriter, UnparsedAttributeValues) {
    auto doc = ZFXMLDoc::Make();
    auto dt = doc->CreateDocTypeNode(ZFString("r"));
    // The replacement text itself looks like a reference, which shows whether expanded text is
    // scanned again.
    dt->SetEntity(ZFString("e"), ZFString("&amp;"));
    doc->AppendChild(dt);
    // Expansion makes a single pass: "&amp;lt;" gives "&lt;" and "&e;" gives "&amp;", with no
    // second round. An unknown but complete reference such as "&foo;" is kept as written. A name
    // cut off before its semicolon is dropped with its '&', so "a&b c" becomes "a c". 1114112 is
    // 0x110000, one past the last code point, and gives U+FFFD.
    struct Case {
        const char* raw;
        const char* value;
    } cases[] = {
        {"&amp;lt;", "&lt;"},
        {"&foo;", "&foo;"},
        {"&#65;&#x41;", "AA"},
        {"&#X41;", "&#X41;"},
        {"a&b c", "a c"},
        {"x&yz", "x"},
        {"&e;", "&amp;"},
        {"&;", "&;"},
        {"&#;&#x;", "&#;"},
        {"&a&lt;", "<"},
        {"&#1114112;", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // The value given at creation must be replaced by the expanded raw text.
        auto attr = doc->CreateAttrNode(ZFString("a"), ZFString("ignored"));
        attr->SetUnparsedValue(ZFString(c.raw));
        EXPECT_STREQ(attr->GetValue().c_str(), c.value) << c.raw;
    }
    // Without a document only character references and predefined entities.
    auto loose = ZFXMLAttrNode::Make(ZFString("a"), ZFString());
    loose->SetUnparsedValue(ZFString("&e;&lt;&#66;"));
    EXPECT_STREQ(loose->GetValue().c_str(), "&e;<B");
    // Setting a value drops the unparsed text; notifications are not sent for it.
    loose->SetValue(ZFString("plain"));
    EXPECT_FALSE(loose->HasChildNodes());
    EXPECT_STREQ(loose->GetValue().c_str(), "plain");

    ZFString out;
    // Names are passed without the '&' and ';', and the result tells whether a replacement exists.
    // An empty name and an undeclared one both give false.
    EXPECT_TRUE(doc->GetEntityReplacementText(ZFString("#x"), out));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_FALSE(doc->GetEntityReplacementText(ZFString("#"), out));
    EXPECT_FALSE(doc->GetEntityReplacementText(ZFString(""), out));
    EXPECT_FALSE(doc->GetEntityReplacementText(ZFString("nope"), out));
}

// The writer, copies and normalisation walk a tree without a call per level:
// a document of every kind of node is written exactly as always, and a tree
// built by code far deeper than any parsed one is written, copied, imported,
// normalised and searched without running out of stack.
TEST(XMLWriter, DeepTreesAndUnchangedText) {
    // The mix covers each way nodes can follow one another: text beside elements, comments before
    // and after the root, and an empty element written as a pair of tags, which comes out as
    // "<e/>".
    ZFString text("<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><!--head--><?go now?>"
                  "<r a=\"1\" b=\"x&quot;y\"><s><t>text</t><u/><![CDATA[c]]></s>mixed"
                  "<v w=\"&lt;\"><!--in--><x>1<y/>2</x></v><e></e></r><!--tail-->");
    auto doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    ASSERT_EQ(parser.Parse(text, doc).code, ZFXMLError::kNoError);
    struct Case {
        int indent;
        const char* text;
    } cases[] = {
        {0, "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE r SYSTEM \"r.dtd\"><!--head-->"
            "<?go now?>\n\n<r a=\"1\" b=\"x&quot;y\">\n  <s>\n    <t>text</t>\n    <u/>\n"
            "    <![CDATA[\nc    ]]>\n\n  </s>mixed\n  <v w=\"&lt;\">    <!--in-->\n    <x>1\n"
            "      <y/>2\n    </x>\n  </v>\n  <e/>\n</r><!--tail-->"},
        {1,
         "  <?xml version=\"1.0\" encoding=\"utf-8\"?>  <!DOCTYPE r SYSTEM \"r.dtd\">  <!--head-->"
         "  <?go now?>\n\n  <r a=\"1\" b=\"x&quot;y\">\n    <s>\n      <t>text</t>\n      <u/>\n"
         "      <![CDATA[\nc      ]]>\n\n    </s>mixed\n    <v w=\"&lt;\">      <!--in-->\n"
         "      <x>1\n        <y/>2\n      </x>\n    </v>\n    <e/>\n  </r>  <!--tail-->"},
        {-1,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE r SYSTEM \"r.dtd\"><!--head-->"
         "<?go now?>\n\n<r a=\"1\" b=\"x&quot;y\">\n<s>\n<t>text</t>\n<u/>\n<![CDATA[\nc]]>\n"
         "\n</s>mixed\n<v w=\"&lt;\"><!--in-->\n<x>1\n<y/>2\n</x>\n</v>\n<e/>\n</r><!--tail-->"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indent);
        EXPECT_STREQ(doc->GetAsString(c.indent).c_str(), c.text);
        // A deep copy has to give the same text at each indent, so a node kind or attribute missed
        // by Clone shows up here.
        EXPECT_STREQ(doc->Clone(true)->GetAsString(c.indent).c_str(), c.text);
    }

    // With one function call per level, this many nested elements could exhaust the stack.
    const int kDepth = 200000;
    doc = ZFXMLDoc::Make();
    auto top = doc->CreateElementNode(ZFString("top"));
    doc->AppendChild(top);
    // Built from the bottom up, so that no append walks a long ancestor chain;
    // the innermost element holds two texts for normalisation to join.
    auto deepest = doc->CreateElementNode(ZFString("d"));
    deepest->AppendChild(doc->CreateTextNode(ZFString("a")));
    deepest->AppendChild(doc->CreateTextNode(ZFString("b")));
    NodePtr chain = deepest;
    for (int k = 1; k < kDepth; ++k) {
        NodePtr e = doc->CreateElementNode(ZFString("d"));
        e->AppendChild(chain);
        chain = e;
    }
    top->AppendChild(chain);
    // Drops this local reference to the outermost d, which is now held by the tree under top.
    chain = NodePtr();

    // Each start tag opens a new line. The innermost element holds only text, so its end tag
    // follows "ab" directly, and the other 199999 end tags get lines of their own.
    std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<top>";
    for (int k = 0; k < kDepth; ++k)
        expected += "\n<d>";
    expected += "ab</d>";
    for (int k = 1; k < kDepth; ++k)
        expected += "\n</d>";
    expected += "\n</top>";
    auto written = [](const NodePtr& n) {
        ZFString s = n->GetAsString(-1);
        return std::string(s.c_str(), s.size());
    };
    // Compared as a plain condition because the text is about 1.8 million characters long;
    // EXPECT_EQ would print both strings on a failure.
    EXPECT_TRUE(written(doc) == expected);

    NodePtr copy = doc->Clone(true);
    EXPECT_TRUE(written(copy) == expected);
    // Clone returns a general node pointer, so it is converted before document methods are called.
    // The assertion stops the test if the conversion or the root element is missing.
    auto copyDoc = ZRK::SmartPtr<ZFXMLDoc>(copy);
    ASSERT_TRUE(copyDoc && copyDoc->GetDocumentElement());
    // Equal text alone would not reveal a copy that shares its root element with the source.
    EXPECT_NE(copyDoc->GetDocumentElement().get(), top.get());
    auto other = ZFXMLDoc::Make();
    NodePtr imported;
    // ImportNode reports success as 0 and hands the copy back through the pointer. The copy is not
    // part of the other document until AppendChild places it there.
    ASSERT_EQ(other->ImportNode(top, true, &imported), 0);
    EXPECT_EQ(other->AppendChild(imported), 0);
    EXPECT_TRUE(written(other) == expected);

    // Two neighbouring texts are written with nothing between them, so the output is "ab" before
    // and after joining. Only the checks on deepest show that the nodes were really merged.
    top->Normalize();
    EXPECT_TRUE(written(doc) == expected);
    EXPECT_STREQ(deepest->GetFirstChild()->GetValue().c_str(), "ab");
    EXPECT_EQ(deepest->GetFirstChild().get(), deepest->GetLastChild().get());

    ZFXMLNodeList found;
    doc->GetElementsByTagName(ZFString("d"), found);
    // The element top has another name and is not counted, so the result equals the number of d
    // elements exactly.
    EXPECT_EQ(found.Length(), static_cast<unsigned long>(kDepth));
    EXPECT_EQ(ZFXPath::Evaluate(NodePtr(doc), ZFString("count(//d)")).GetAsNumber(), kDepth);
    // The string value of an element is all the text beneath it, which here has to be collected
    // from the very bottom of the tree.
    EXPECT_STREQ(ZFXPath::Evaluate(NodePtr(doc), ZFString("string(/top)")).GetAsString().c_str(),
                 "ab");
}

TEST(XMLError, Descriptions) {
    // An error is built from a code and a line, with an optional text between them. The code
    // decides which of these appear: the double hyphen message shows the line but not the text,
    // and the DOM message shows the text but not the line. A text such as "%s%d%n" must come out
    // unchanged, so it cannot be used as a format string. Codes without a message of their own
    // give "Unknown error".
    struct Case {
        ZFXMLError error;
        const char* text;
    } cases[] = {
        {ZFXMLError(), "No error"},
        {ZFXMLError(ZFXMLError::kNoError, 9), "No error"},
        {ZFXMLError(ZFXMLError::kMismatchedEndTag, ZFString("Expected 'a', got 'A'"), 1),
         "Mismatched end tag: Expected 'a', got 'A' at line 1."},
        {ZFXMLError(ZFXMLError::kSyntaxError, ZFString("%s%d%n"), 3),
         "Syntax Error (%s%d%n) on line 3."},
        {ZFXMLError(ZFXMLError::kDoubleHyphenInComment, ZFString("ignored"), 5),
         "Double hyphens are illegal in comments except as part of the end tag \"-->\" (line 5)"},
        {ZFXMLError(ZFXMLError::kInvalidPubIDLiteral, 5), "Invalid PubID Literal"},
        {ZFXMLError(ZFXMLError::kPERefInMarkup, ZFString("p"), 2),
         "The parameter entity '%p;' cannot appear in markup in the internal DTD subset."},
        {ZFXMLError(ZFXMLError::kIllegalCharacter, ZFString("0x1"), 4),
         "Illegal character encountered (0x1) at line 4"},
        {ZFXMLError(ZFXMLError::kDOMException, ZFString(3UL), 4), "DOM Exception: (3)"},
        {ZFXMLError(static_cast<ZFXMLError::Error>(40), 4), "Unknown error"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.error.GetDescription().c_str(), c.text);
    // Copies the mismatched end tag case and checks that code and line come across.
    ZFXMLError copy(cases[2].error);
    EXPECT_EQ(copy.code, ZFXMLError::kMismatchedEndTag);
    EXPECT_EQ(copy.line, 1u);
}
