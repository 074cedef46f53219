/*
 * Runs XPath expressions against small parsed documents and checks the outcome as short text. An
 * expression goes through Eval to the evaluator, the resulting Value through Show, and its nodes
 * through Describe, so one string comparison covers the kind of result, its content and the order
 * of its nodes. Errors thrown by the evaluator come back as text on the same path. The fixture
 * parses its document afresh for every test, which lets a test change the tree without disturbing
 * the others. The remaining tests work on Value, number parsing and detached trees directly.
 */
#include "ZFXMLParser.h"
#include "ZFXPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using ZFXPath::Value;
using NodeRef = ZRK::SmartPtr<ZFXMLNode>;

namespace {

// One small document holding every kind of node the evaluator walks.
const char* const kDocument = "<?xml version=\"1.0\"?>"
                              "<!--top-->"
                              "<root id=\"r\" b=\"2\" a=\"1\">"
                              "<item n=\"1\">one</item>"
                              "<item n=\"2\"><item n=\"3\">three</item>two</item>"
                              "<x/><y>10</y><x/><z>9</z>"
                              "<data><![CDATA[cd]]>text<!--c--><?pi target?></data>"
                              "<empty/>"
                              "<nums><v>1</v><v>2</v><v>3.5</v></nums>"
                              "<pfx:item/>"
                              "</root>";

// Parses the text into a new document and hands it to the caller, who shares ownership through the
// smart pointer. The parser itself is needed only during the call.
ZRK::SmartPtr<ZFXMLDoc> ParseDocument(const char* text) {
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    ZFString source(text);
    ZFXMLError error = parser.Parse(source, doc);
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only stand in a function
    // returning void. After a parse error the test therefore goes on with whatever the document
    // holds.
    EXPECT_EQ(error.code, ZFXMLError::kNoError) << error.GetDescription().c_str();
    return doc;
}

// Gives each kind of node its own shape, so that an expected string tells an attribute from an
// element or a text of the same name. The node must not be null, since it is dereferenced at once.
std::string Describe(const NodeRef& n) {
    switch (n->GetNodeType()) {
    case ZFXMLNode::kElementNode: {
        std::string s = n->GetName().c_str();
        ZFString number;
        // The n attribute tells equally named elements apart: the item with n="3" shows as
        // item[3]. The bracket holds the attribute's value and not a position. Elements without n
        // keep their bare name, so the three children of nums read v v v.
        if (n->GetAttribute("n", number))
            s += "[" + std::string(number.c_str()) + "]";
        return s;
    }
    case ZFXMLNode::kAttributeNode:
        return "@" + std::string(n->GetName().c_str()) + "=" + n->GetValue().c_str();
    case ZFXMLNode::kTextNode:
        return std::string("text:") + n->GetValue().c_str();
    case ZFXMLNode::kCDATANode:
        return std::string("cdata:") + n->GetValue().c_str();
    case ZFXMLNode::kCommentNode:
        return std::string("comment:") + n->GetValue().c_str();
    case ZFXMLNode::kPINode:
        // Only the name of the instruction is shown, so <?pi target?> becomes pi:pi and its data
        // does not appear.
        return std::string("pi:") + n->GetName().c_str();
    default:
        // The document node ends up here and shows as #document, the result expected for the
        // expression "/".
        return n->GetName().c_str();
    }
}

// The result as a short text: {nodes...}, n:number, s:string, b:boolean, void.
std::string Show(const Value& v) {
    switch (v.kind) {
    case Value::kXPathNodeSet: {
        std::string s = "{";
        // Nodes are written in the order the Value holds them, so a comparison fails on a wrong
        // order as well as on a wrong member. An empty set gives {}.
        for (unsigned long i = 0; i < v.nodes.size(); ++i)
            s += (i ? " " : "") + Describe(v.GetNode(i));
        return s + "}";
    }
    case Value::kXPathNumber:
        // Numbers pass through the Value's own conversion, so the expected strings also fix the
        // number format: 100000 stays as it is, while 1234567 reads 1.23457e+06.
        return std::string("n:") + v.GetAsString().c_str();
    case Value::kXPathString:
        return std::string("s:") + v.string.c_str();
    case Value::kXPathBoolean:
        return v.boolean ? "b:true" : "b:false";
    default:
        return "void";
    }
}

// Turns an evaluation into one comparable string, whether it succeeds or fails. Only
// ZFXPath::Error is caught; another exception would leave this function and fail the test through
// gtest.
std::string Eval(const NodeRef& context, const char* expression) {
    try {
        return Show(ZFXPath::Evaluate(context, expression));
    } catch (const ZFXPath::Error& e) {
        return std::string("error:") + e.GetMessage().c_str();
    }
}

class XPathEval : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so nodes inserted by one test are never seen
    // by the next.
    void SetUp() override { fDoc = ParseDocument(kDocument); }
    NodeRef Doc() const { return NodeRef(fDoc); }
    // Fetches the single node an expression stands for. With several matches the test is marked as
    // failed and the first is returned; with none the caller gets a null reference, which Describe
    // could not handle.
    NodeRef Select(const char* expression) const {
        Value v = ZFXPath::Evaluate(Doc(), expression);
        EXPECT_EQ(v.nodes.size(), 1u) << expression;
        return v.GetNode(0);
    }

    // Holds the document for the length of the test, while nodes taken from it are in use.
    ZRK::SmartPtr<ZFXMLDoc> fDoc;
};

} // namespace

// Positions count along the axis and start again for each context node. For
// /root/x/following-sibling::*[1] the first x yields y and the second yields z, hence {y z}. On a
// reverse axis position 1 is the nearest node: preceding::*[1] from z is the x just before it, and
// last() is item[1]. Parentheses change this, as (/root/item)[2] counts over the finished set.
// Attributes sort by name, so id, b, a in the source come out as a, b, id.
TEST_F(XPathEval, ExpressionTable) {
    // Several rows rest on conversions. 3 > 2 > 1 is false because 3 > 2 gives true, true counts
    // as 1, and 1 > 1 fails. substring(12345, 1.5, 2.6) rounds to start 2 and length 3, giving
    // 234; a start of 0 with length 3 covers positions 0 to 2, of which only 1 and 2 hold
    // characters, giving 12. The string value of data joins CDATA, text, comment and instruction
    // data into cdtextctarget.
    struct Case {
        // Evaluated with the document node as context, so the relative path root and the absolute
        // /root find the same element.
        const char* expression;
        // Node sets are listed in document order and without duplicates, whatever the axis or the
        // order of a union: /root/z | /root/item gives the two items before z. An error row holds
        // the message after "error:". The unknown foo() is reported even behind true() or, but not
        // in a predicate on an empty set, where there is no node to test.
        const char* result;
    } cases[] = {
        // Node sets: paths, axes, node tests.
        {"/", "{#document}"},
        {"/root", "{root}"},
        {"root", "{root}"},
        {"//item", "{item[1] item[2] item[3]}"},
        {"/root/item/item", "{item[3]}"},
        {"//item/@n", "{@n=1 @n=2 @n=3}"},
        {"/root/@*", "{@a=1 @b=2 @id=r}"},
        {"/root/@id", "{@id=r}"},
        {"/root/@id/..", "{}"},
        {"/root/item/text()", "{text:one text:two}"},
        {"/root/data/text()", "{cdata:cd text:text}"},
        {"/root/data/comment()", "{comment:c}"},
        {"/comment()", "{comment:top}"},
        {"/root/data/processing-instruction()", "{pi:pi}"},
        {"/root/data/processing-instruction('pi')", "{pi:pi}"},
        {"/root/data/processing-instruction('other')", "{}"},
        {"/root/data/node()", "{cdata:cd text:text comment:c pi:pi}"},
        {"/root/nums/*", "{v v v}"},
        {"/root/pfx:item", "{pfx:item}"},
        {"/root/pfx:*", "{}"},
        {"/root/namespace::x", "{}"},
        {"//item/..", "{root item[2]}"},
        {"/root/item[1] | /root/item[1]", "{item[1]}"},
        {"/root/z | /root/item", "{item[1] item[2] z}"},
        {"/root/x/following-sibling::*[1]", "{y z}"},
        {"/root/x/preceding-sibling::*[1]", "{item[2] y}"},
        {"/root/z/preceding::*", "{item[1] item[2] item[3] x y x}"},
        {"/root/z/preceding::*[1]", "{x}"},
        {"/root/z/preceding::*[last()]", "{item[1]}"},
        {"//item[@n='3']/following::*[1]", "{x}"},
        {"//item[@n='3']/ancestor::*", "{root item[2]}"},
        {"//item[@n='3']/ancestor::*[1]", "{item[2]}"},
        {"//item[@n='3']/ancestor::*[2]", "{root}"},
        {"//item[@n='3']/ancestor::*[2][1]", "{root}"},
        {"//item[@n='3']/ancestor::node()[last()]", "{#document}"},
        {"//item[@n='3']/ancestor-or-self::item[1]", "{item[3]}"},
        {"/root/item[2]/descendant::node()", "{item[3] text:three text:two}"},
        {"/root/item[2]/descendant-or-self::item", "{item[2] item[3]}"},
        {"/root/item[2]/self::item", "{item[2]}"},
        {"/root/item[2]/self::x", "{}"},
        {"//*[@id]", "{root}"},
        // Predicates and positions.
        {"/root/item[2]", "{item[2]}"},
        {"/root/item[last()]", "{item[2]}"},
        {"/root/item[position() = last()]", "{item[2]}"},
        {"/root/item[0]", "{}"},
        {"/root/item[1.5]", "{}"},
        {"/root/item['x']", "{item[1] item[2]}"},
        {"/root/item[''] ", "{}"},
        {"/root/nums/v[. > 1]", "{v v}"},
        {"/root/*[1]", "{item[1]}"},
        {"(/root/item)[2]", "{item[2]}"},
        {"/root/missing[foo()]", "{}"},
        // Numbers.
        {"count(/root/*)", "n:10"},
        {"count(//text())", "n:10"},
        {"count(//item[@n='3']/following::*)", "n:11"},
        {"sum(/root/nums/v)", "n:6.5"},
        {"sum(/root/y | /root/z)", "n:19"},
        {"sum(/root/item)", "n:nan"},
        {"number(/root/y)", "n:10"},
        {"number(' 12 ')", "n:12"},
        {"number('12abc')", "n:nan"},
        {"number(true())", "n:1"},
        {"string-length('h\xC3\xA9llo')", "n:5"},
        {"string-length(/root/empty)", "n:0"},
        {"1 + 2 * 3", "n:7"},
        {"(1 + 2) * 3", "n:9"},
        {"1 - 2 - 3", "n:-4"},
        {"10 div 4", "n:2.5"},
        {"8 div 4 div 2", "n:1"},
        {"1 div 0", "n:inf"},
        {"-1 div 0", "n:-inf"},
        {"0 div 0", "n:nan"},
        {"'x' div 0", "n:-inf"},
        {"7 mod 3", "n:1"},
        {"-7 mod 3", "n:-1"},
        {"5 mod -2", "n:1"},
        {"5 mod 0", "n:nan"},
        {"-0", "n:-0"},
        {"-/root/y", "n:-10"},
        {"1000000", "n:1e+06"},
        {"100000", "n:100000"},
        {"1234567", "n:1.23457e+06"},
        {"0.00001", "n:1e-05"},
        {"1 div 3", "n:0.333333"},
        {"15000000", "n:1.5e+07"},
        {"floor(2.5)", "n:2"},
        {"ceiling(2.1)", "n:3"},
        {"round(2.5)", "n:3"},
        {"round(-2.5)", "n:-2"},
        {"position()", "n:0"},
        {"last()", "n:0"},
        // Booleans.
        {"3 > 2 > 1", "b:false"},
        {"1 < 2 < 3", "b:true"},
        {"/root/y > /root/z", "b:false"},
        {"/root/y < /root/z", "b:true"},
        {"'10' < '9'", "b:false"},
        {"/root/y < 'x'", "b:false"},
        {"/root/y < 11", "b:true"},
        {"/root/y >= true()", "b:true"},
        {"/root/y = 10", "b:true"},
        {"/root/y = '10'", "b:true"},
        {"'a' = 'a'", "b:true"},
        {"'a' != 'a'", "b:false"},
        {"/root/y = true()", "b:true"},
        {"/root/missing = false()", "b:true"},
        {"0 div 0 = 0 div 0", "b:false"},
        {"0 div 0 != 0 div 0", "b:true"},
        {"boolean(0)", "b:false"},
        {"boolean(0 div 0)", "b:false"},
        {"boolean('')", "b:false"},
        {"boolean('false')", "b:true"},
        {"boolean(/root/empty)", "b:true"},
        {"not(/root/missing)", "b:true"},
        {"true() and false()", "b:false"},
        {"false() or 1", "b:true"},
        {"starts-with('abc', 'ab')", "b:true"},
        {"starts-with('abc', '')", "b:false"},
        {"contains('abc', 'bc')", "b:true"},
        {"contains('abc', '')", "b:false"},
        // Strings.
        {"'lit'", "s:lit"},
        {"string(/root/y)", "s:10"},
        {"string(/root/missing)", "s:"},
        {"string(/root/item[2])", "s:threetwo"},
        {"string(/root/data)", "s:cdtextctarget"},
        {"string(/root/@id)", "s:r"},
        {"string(1 div 0)", "s:inf"},
        {"string(true())", "s:true"},
        {"concat('a', 1, true())", "s:a1true"},
        {"substring-before('a/b/c', '/')", "s:a"},
        {"substring-after('a/b/c', '/')", "s:b/c"},
        {"substring-before('abc', '')", "s:"},
        {"substring-after('abc', '')", "s:"},
        {"substring-after('abc', 'x')", "s:"},
        {"substring(12345, 2, 3)", "s:234"},
        {"substring(12345, 2)", "s:2345"},
        {"substring(12345, 0, 3)", "s:12"},
        {"substring(12345, 2, -1)", "s:"},
        {"substring(12345, 0, 0)", "s:"},
        {"substring(12345, 1.5, 2.6)", "s:234"},
        {"substring(12345, 9)", "s:"},
        {"substring(12345, 0 div 0)", "s:"},
        {"substring(12345, -1 div 0, 1 div 0)", "s:"},
        {"substring(12345, 2, 1 div 0)", "s:2345"},
        {"substring('h\xC3\xA9llo', 2, 2)", "s:\xC3\xA9l"},
        {"normalize-space('  a \t\n b  ')", "s:a b"},
        // Nothing to evaluate.
        {"", "void"},
        {"$v", "void"},
        // Evaluation errors.
        {"count(1)", "error:Parameter passed to count() must be a node set"},
        {"sum('a')", "error:Parameter passed to sum() must be a node set"},
        {"foo()", "error:Unknown function foo()."},
        {"item()", "error:Unknown function item()."},
        {"concat('a')", "error:Too few parameters to concat()."},
        {"true(1)", "error:Too many parameters to true()."},
        {"true() or foo()", "error:Unknown function foo()."},
        {"1[1]", "error:Predicates can only be applied to node sets"},
        {"1 | /root", "error:Both sides of a union operator must evaluate to a node set"},
        // Parse errors reach the caller too.
        {"a b", "error:Invalid operator 'b'"},
    };
    // A failing row prints its expression and the loop carries on, so one run shows every row that
    // differs.
    for (const Case& c : cases)
        EXPECT_EQ(Eval(Doc(), c.expression), c.result) << c.expression;
}

// Called without an argument, string(), number(), string-length() and normalize-space() take the
// context node: y holds 10, so its length is 2. A leading slash still starts from the document,
// whatever the context is.
TEST_F(XPathEval, RelativeToAContextNode) {
    NodeRef y = Select("/root/y");
    EXPECT_EQ(Eval(y, "string()"), "s:10");
    EXPECT_EQ(Eval(y, "number()"), "n:10");
    EXPECT_EQ(Eval(y, "string-length()"), "n:2");
    EXPECT_EQ(Eval(y, "normalize-space()"), "s:10");
    EXPECT_EQ(Eval(y, "."), "{y}");
    EXPECT_EQ(Eval(y, ".."), "{root}");
    EXPECT_EQ(Eval(y, "../item[1]"), "{item[1]}");
    EXPECT_EQ(Eval(y, "/root/@a"), "{@a=1}");
    EXPECT_EQ(Eval(y, "following-sibling::*"), "{x z data empty nums pfx:item}");

    // An attribute can be the context as well. It supplies its value to string(), and an absolute
    // path still reaches the root from it.
    NodeRef attr = Select("/root/@b");
    EXPECT_EQ(Eval(attr, "string()"), "s:2");
    EXPECT_EQ(Eval(attr, "/root"), "{root}");
}

TEST_F(XPathEval, NewNodesTakeTheirPlaceInDocumentOrder) {
    // Queried once before the change, so that an order worked out for the old tree would be out of
    // date after the insertion and show up below.
    EXPECT_EQ(Eval(Doc(), "/root/*[1]"), "{item[1]}");
    NodeRef root = Select("/root");
    NodeRef first = Select("/root/item[1]");
    ZRK::SmartPtr<ZFXMLElementNode> added = fDoc->CreateElementNode("added");
    // InsertChildBefore returns 0 on success. ASSERT stops the test here, as the following
    // expectations make sense only with the node in place.
    ASSERT_EQ(root->InsertChildBefore(NodeRef(added), first), 0);
    EXPECT_EQ(Eval(Doc(), "/root/*[1]"), "{added}");
    // The union names added first, but its place in the result comes from the tree. Joining
    // existing nodes with a new one shows that both are ordered on the same scale.
    EXPECT_EQ(Eval(Doc(), "/root/added | /root/item[1]"), "{added item[1]}");
    // The root starts with ten element children, so the insertion makes eleven.
    EXPECT_EQ(Eval(Doc(), "count(/root/*)"), "n:11");

    // So do attributes, new ones and replaced ones.
    root->SetAttribute("c", "3");
    added->SetAttribute("n", "0");
    EXPECT_EQ(Eval(Doc(), "/root/@*"), "{@a=1 @b=2 @c=3 @id=r}");
    // The second predicate counts only what the first one let through. Among the children with an
    // n, the added element comes first and shows its value 0.
    EXPECT_EQ(Eval(Doc(), "/root/*[@n][1]"), "{added[0]}");
    // Replaces the n set just before. The result must list 5 once, without the old 0, and ahead of
    // the items because its element precedes them.
    added->SetAttributeNode(fDoc->CreateAttrNode("n", "5"));
    EXPECT_EQ(Eval(Doc(), "//@n"), "{@n=5 @n=1 @n=2 @n=3}");
}

// Evaluation needs a node that belongs to a document. A null context throws, and so does an
// element made without a document, even for "." which would need nothing beyond the node itself.
TEST_F(XPathEval, ContextWithoutDocumentIsRefused) {
    EXPECT_THROW(ZFXPath::Evaluate(NodeRef(), "/"), ZFXPath::Error);
    NodeRef loose(ZFXMLElementNode::Make("loose"));
    EXPECT_THROW(ZFXPath::Evaluate(loose, "."), ZFXPath::Error);
}

// A default Value is void and converts without throwing: to the text void, to NaN and to false.
// IsNaN is still false for it, so that test tells an actual NaN number from a value that merely
// has no number.
TEST(XPathValue, Conversions) {
    Value v;
    EXPECT_EQ(v.kind, Value::kXPathVoid);
    EXPECT_EQ(v.GetAsString(), ZFString("void"));
    EXPECT_TRUE(std::isnan(v.GetAsNumber()));
    EXPECT_FALSE(v.GetAsBoolean());
    EXPECT_FALSE(v.IsNaN());
    EXPECT_EQ(v.GetNode(0), NodeRef());

    Value nan = Value::Number(std::nan(""));
    EXPECT_TRUE(nan.IsNaN());
    EXPECT_FALSE(nan.GetAsBoolean());
    EXPECT_EQ(nan.GetAsString(), ZFString("nan"));
    // C libraries may print a NaN with its sign set as -nan, so the text has to come out the same
    // for either sign.
    EXPECT_EQ(Value::Number(-std::nan("")).GetAsString(), ZFString("nan"));
    EXPECT_FALSE(Value::Number(1).IsNaN());
    EXPECT_FALSE(Value::Number(0).GetAsBoolean());
    // Only zero and NaN are false among numbers, so a negative fraction is true. For strings the
    // length decides, which makes the text false a true value.
    EXPECT_TRUE(Value::Number(-0.5).GetAsBoolean());
    EXPECT_FALSE(Value(ZFString("")).GetAsBoolean());
    EXPECT_TRUE(Value(ZFString("false")).GetAsBoolean());
    EXPECT_EQ(Value::Boolean(true).GetAsNumber(), 1);
    // A null node makes an empty node set, not a set with a null member, so code that walks the
    // nodes need not look for null.
    EXPECT_EQ(Value(NodeRef()).kind, Value::kXPathNodeSet);
    EXPECT_EQ(Value(NodeRef()).nodes.size(), 0u);
    EXPECT_EQ(Value(NodeRef()).GetAsString(), ZFString());

    Value copy = nan;
    // Assigning a value to itself must leave its kind and number as they were.
    copy = copy;
    EXPECT_TRUE(copy.IsNaN());
}

// Surrounding blanks, a sign and a missing digit on either side of the point are accepted, while a
// second point, a lone sign or an exponent gives NaN. Letters after the digits make 12abc NaN,
// whereas abc12 gives 12.
TEST(XPathValue, StringToNumber) {
    struct Case {
        const char* text;
        double value; // NaN where none
    } cases[] = {
        {" 12 ", 12},         {"-.5", -0.5}, {"+5", 5},      {"abc12", 12},  {"0.1", 0.1},
        {"3.14159", 3.14159}, {"12.", 12},   {"12abc", NAN}, {"1.2.3", NAN}, {".", NAN},
        {"--1", NAN},         {"", NAN},     {"   ", NAN},   {"-", NAN},     {"1e5", NAN},
    };
    for (const Case& c : cases) {
        double got = ZFXPath::StringToNumber(c.text);
        // NaN compares unequal to itself, so an expected NaN needs its own check instead of
        // EXPECT_EQ.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(got)) << c.text;
        else
            EXPECT_EQ(got, c.value) << c.text;
    }
}

// A one followed by 400 zeros is 10 to the 400th, far above the largest double of about 1.8 times
// 10 to the 308th. It has to become infinity and keep its sign.
TEST(XPathValue, NumbersBeyondADoubleAreInfinite) {
    std::string big = "1" + std::string(400, '0');
    EXPECT_EQ(ZFXPath::StringToNumber(big.c_str()), HUGE_VAL);
    EXPECT_EQ(ZFXPath::StringToNumber(("-" + big).c_str()), -HUGE_VAL);
    // The opposite end: 10 to the power of -401 is below the smallest double and becomes 0.
    EXPECT_EQ(ZFXPath::StringToNumber(("0." + std::string(400, '0') + "1").c_str()), 0);
    NodeRef doc(ParseDocument("<r/>"));
    // The same digits now arrive as a number inside an expression, where the minus sign is a unary
    // operator. The document serves only as the context that evaluation requires.
    EXPECT_EQ(Eval(doc, big.c_str()), "n:inf");
    EXPECT_EQ(Eval(doc, ("-" + big).c_str()), "n:-inf");
}

// A tree created by a document but not yet inserted can be evaluated, and the order of its nodes
// must be right before it has a place among the document's own.
TEST(XPathDetached, TreesOutsideTheDocumentKeepTheirOrder) {
    ZRK::SmartPtr<ZFXMLDoc> doc = ParseDocument("<root><k/></root>");
    NodeRef loose(doc->CreateElementNode("loose"));
    for (const char* name : {"a", "b", "c"}) {
        NodeRef child(doc->CreateElementNode(name));
        ASSERT_EQ(loose->AppendChild(child), 0);
    }
    // Set as z, then y, yet expected as y, then z: the order by name holds in a detached tree too.
    loose->SetAttribute("z", "1");
    loose->SetAttribute("y", "2");
    EXPECT_EQ(Eval(loose, "*"), "{a b c}");
    EXPECT_EQ(Eval(loose, "count(node())"), "n:3");
    EXPECT_EQ(Eval(loose, "b/preceding-sibling::*"), "{a}");
    EXPECT_EQ(Eval(loose, "@*"), "{@y=2 @z=1}");
    // An absolute path leads to the owning document even from a detached node. In the combined set
    // the document's k comes before c from the detached tree.
    EXPECT_EQ(Eval(loose, "/root/k | c"), "{k c}");
    NodeRef attr(loose->GetAttributeNode("z"));
    EXPECT_EQ(Eval(attr, "string()"), "s:1");

    // Once placed in the document it is numbered with it.
    NodeRef root = ZFXPath::Evaluate(NodeRef(doc), "/root").GetNode(0);
    // Inserting the tree makes loose the second child of root, after k, and its child c follows it
    // in document order.
    ASSERT_EQ(root->AppendChild(loose), 0);
    EXPECT_EQ(Eval(NodeRef(doc), "/root/* | //c"), "{k loose c}");
}
