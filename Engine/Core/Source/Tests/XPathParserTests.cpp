/*
 * Checks how XPath text becomes tokens and an expression tree, and which message a malformed
 * expression produces. ParseDump parses a string and has Dump write the tree in prefix form, so
 * grouping and default axes can be compared as text; ParseError returns the message of the
 * exception instead. The later tests drive the tokenizer by hand, follow the reference counts of
 * tree nodes and try the nesting limit. Trees come from the parser as raw pointers holding one
 * reference, which the caller has to release.
 */
#include "ZFXPath.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZFXPath;

namespace {

// Declared ahead because Binary and Dump call each other.
std::string Dump(ExprNode* n);

// Writes the operator before its two operands inside parentheses, so the grouping is explicit: 1 +
// 2 * 3 becomes (+ 1 (* 2 3)).
std::string Binary(const char* op, ExprNode* n) {
    return std::string("(") + op + " " + Dump(n->GetLeft()) + " " + Dump(n->GetRight()) + ")";
}

// Finds the node's class by trying dynamic_cast for one class after another, then recurses into
// the children. It borrows the node and changes no reference count. A null pointer, which stands
// for an expression with nothing in it, gives the text null.
std::string Dump(ExprNode* n) {
    if (!n)
        return "null";
    if (auto* e = dynamic_cast<NumberExpr*>(n)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", e->fValue);
        return buffer;
    }
    if (auto* e = dynamic_cast<LiteralExpr*>(n))
        return "'" + std::string(e->fValue.c_str()) + "'";
    if (auto* e = dynamic_cast<FunctionExpr*>(n)) {
        std::string s = std::string(e->fName.c_str()) + "(";
        for (unsigned long i = 0; i < e->fArguments.size(); ++i)
            s += (i ? ", " : "") + Dump(e->fArguments[i]);
        return s + ")";
    }
    if (auto* e = dynamic_cast<MathExpr*>(n)) {
        // Indexed directly by fOperator, so the strings must stay in the order of the operator's
        // enum values. A new operator needs an entry here, or the index runs past the array.
        const char* ops[] = {"+", "-", "*", "div", "mod"};
        return Binary(ops[e->fOperator], n);
    }
    if (auto* e = dynamic_cast<RelationExpr*>(n)) {
        // Bound to the order of the relation operators in the same way as the table above.
        const char* ops[] = {"=", "!=", ">", "<", ">=", "<="};
        return Binary(ops[e->fOperator], n);
    }
    if (auto* e = dynamic_cast<BooleanExpr*>(n))
        return Binary(e->fOperator == BooleanExpr::kAnd ? "and" : "or", n);
    if (dynamic_cast<UnionExpr*>(n))
        return Binary("|", n);
    if (dynamic_cast<NegateExpr*>(n))
        return "(neg " + Dump(n->GetRight()) + ")";
    // The left side is what gets filtered and the right side is the condition. Repeated predicates
    // nest on the left, so a[1][2] is the predicate 2 applied to a[1].
    if (dynamic_cast<PredicateExpr*>(n))
        return Dump(n->GetLeft()) + "[" + Dump(n->GetRight()) + "]";
    if (auto* e = dynamic_cast<StepExpr*>(n)) {
        std::string s = std::string(e->fAxis.c_str()) + "::" + e->fNodeTest.c_str();
        // The target shows only when there is one, as in processing-instruction()<t>, which keeps
        // it apart from the plain node test.
        if (!e->fTarget.empty())
            s += "<" + std::string(e->fTarget.c_str()) + ">";
        return s;
    }
    if (auto* e = dynamic_cast<PathExpr*>(n)) {
        // The slash marks an absolute path. Without steps it is the expression "/" and prints as
        // /{}.
        std::string s = e->fAbsolute ? "/{" : "{";
        for (unsigned long i = 0; i < e->fSteps.size(); ++i)
            s += (i ? ", " : "") + Dump(e->fSteps[i]);
        return s + "}";
    }
    // Reached by a node class that has no branch above. No expected tree contains a question mark,
    // so such a node makes the comparison fail.
    return "?";
}

std::string ParseDump(const char* expression) {
    ZFXPathParser parser;
    ExprNode* tree = parser.Parse(expression);
    std::string s = Dump(tree);
    if (tree) {
        // The parser is still alive here, so a count of 1 shows that neither it nor the tree keeps
        // a further reference to the root. The Release below then frees it.
        EXPECT_EQ(tree->GetRetainCount(), 1u) << expression;
        tree->Release();
    }
    return s;
}

// Returns the message of the error, or "no error" if parsing succeeds. A tree that was built
// against expectation is released, so a failing row does not leak.
std::string ParseError(const char* expression) {
    try {
        ZFXPathParser parser;
        ExprNode* tree = parser.Parse(expression);
        if (tree)
            tree->Release();
    } catch (const Error& e) {
        return e.GetMessage().c_str();
    }
    return "no error";
}

} // namespace

// The short forms come out as full steps: // becomes descendant-or-self::node(), .. becomes
// parent::node(), and a bare name gets the child axis. A star, and likewise div, is an operator
// only after an operand, so div div div divides one child element by another. In 1 = 1 and 2 != 3
// or 0 the or binds loosest and becomes the root.
TEST(XPathParser, Trees) {
    struct Case {
        const char* expression;
        const char* tree;
    } cases[] = {
        {"/", "/{}"},
        {"//a", "/{descendant-or-self::node(), child::a}"},
        {"a//b", "{child::a, descendant-or-self::node(), child::b}"},
        {"/a/b", "/{child::a, child::b}"},
        {"../x", "{parent::node(), child::x}"},
        {".", "{self::node()}"},
        {"@id", "{attribute::id}"},
        {"@*", "{attribute::*}"},
        {"pfx:item", "{child::pfx:item}"},
        {"pfx:*", "{child::pfx:*}"},
        {"a-b/x.y", "{child::a-b, child::x.y}"},
        {"parent::x", "{parent::x}"},
        {"preceding::x", "{preceding::x}"},
        {"namespace::x", "{namespace::x}"},
        {"text()", "{child::text()}"},
        {"child::comment()", "{child::comment()}"},
        {"node()", "{child::node()}"},
        {"processing-instruction('t')", "{child::processing-instruction()<t>}"},
        {"item()", "item()"},
        {"item[1][@a]", "{child::item[1][{attribute::a}]}"},
        {"count(a)[1][2]", "count({child::a})[1]"},
        {"a[1][2]", "{child::a[1][2]}"},
        {"f(,)", "f()"},
        {"f(1,)", "f(1)"},
        {"concat('a', \"b\", 3)", "concat('a', 'b', 3)"},
        // XPath 1.0 precedence, binary operators grouped to the left.
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"1 * 2 + 3", "(+ (* 1 2) 3)"},
        {"1 - 2 - 3", "(- (- 1 2) 3)"},
        {"8 div 4 div 2", "(div (div 8 4) 2)"},
        {"7 mod 3 * 2", "(* (mod 7 3) 2)"},
        {"3 > 2 > 1", "(> (> 3 2) 1)"},
        {"1 < 2 = 2 > 1", "(= (< 1 2) (> 2 1))"},
        {"1 = 1 and 2 != 3 or 0", "(or (and (= 1 1) (!= 2 3)) 0)"},
        {"a | b | c", "(| (| {child::a} {child::b}) {child::c})"},
        {"-1 + 2", "(+ (neg 1) 2)"},
        {"-a | b", "(neg {child::a})"},
        {"2*3", "(* 2 3)"},
        {"*", "{child::*}"},
        {"*/*", "{child::*, child::*}"},
        {"@*|*", "(| {attribute::*} {child::*})"},
        // div is a name where no operand precedes it.
        {"div", "{child::div}"},
        {"div div div", "(div {child::div} {child::div})"},
        {"/div", "/{child::div}"},
        {"@div", "{attribute::div}"},
        {"child::div", "{child::div}"},
        {"f(div)", "f({child::div})"},
        {"a[div]", "{child::a[{child::div}]}"},
        {"(1) div 2", "(div 1 2)"},
        {"a[1] div 2", "(div {child::a[1]} 2)"},
        {"'x' div 2", "(div 'x' 2)"},
        // Leftovers after a complete expression are ignored.
        {"(a)/b", "{child::a}"},
        {"a)", "{child::a}"},
        {"a ! b", "{child::a}"},
        {"'it''s'", "'it'"},
        {".5", "{self::node()}"},
        {"1.5", "1.5"},
        // No expression at all.
        {"", "null"},
        {"   ", "null"},
        {"$v", "null"},
        {"$", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDump(c.expression), c.tree) << c.expression;
}

// The messages are compared in full, so rewording one in the parser means changing it here. Where
// the input ends too early, the part after "got" is empty, as for (1. An unknown name with
// parentheses is a function call on its own, but after an explicit axis it must be a node test,
// hence the error for child::item().
TEST(XPathParser, Errors) {
    struct Case {
        const char* expression;
        const char* message;
    } cases[] = {
        {"'abc", "Unterminated string"},
        {"1.2.3", "Invalid number format"},
        {"a:1", "Invalid name token starting with a"},
        {"$p:*", "Illegal variable name 'p:*'"},
        {"#", "Invalid Token"},
        {"a b", "Invalid operator 'b'"},
        {"1 + $v", "Missing factor after +"},
        {"1 and", "Missing factor after and"},
        {"1 or )", "Missing factor after or"},
        {"2 *", "Missing factor after *"},
        {"2 div", "Missing factor after div"},
        {"2 <", "Missing factor after <"},
        {"- -1", "No factor for unary minus sign"},
        {"a |", "Missing path after |"},
        {"()", "Empty expression: ()"},
        {"(1", "Invalid token. Expected ')', got "},
        {"(1 2)", "Invalid token. Expected ')', got 2"},
        {"(1 ]", "Invalid token. Expected ')', got ]"},
        {"a[1", "Invalid token. Expected ']', got "},
        {"a[]", "Empty predicate specified."},
        {"'x'[]", "Empty predicate specified."},
        {"f(a", "Expected ',' or ')' while parsing f"},
        {"foo::x", "Invalid axis 'foo'"},
        {"a/", "Expected name or node test. Got ''"},
        {"/[1]", "Expected name or node test. Got '['"},
        {"child::item()", "Invalid node test item()"},
        {"child::*()", "Invalid node test *()"},
        {"processing-instruction(x)", "Parameter to processing-instruction must be in quotes"},
        {"processing-instruction('x' 'y')", "Unexpected token 'y'. Expected ')'"},
        {"text('x')", "Unexpected parameter to text()"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(c.expression), c.message) << c.expression;
}

TEST(XPathParser, Tokens) {
    ZFXPathParser parser;
    ZFString text("//a[@b >= 2.5 and c != 'x\r\ny'] | $v");
    parser.SetData(text);
    // Parse is bypassed here: the text is set, the position advanced once, and Tokenize then fills
    // the list that GetTokens returns.
    parser.Advance(1);
    parser.Tokenize();
    // Token text comes without its marks: the literal has no quotes and the variable no dollar
    // sign. A carriage return with line feed inside the literal becomes a single line feed. The
    // word and gets its own kind because it follows the operand 2.5.
    struct Expected {
        TokenKind kind;
        const char* text;
    } expected[] = {
        {kXPathTokenDoubleSlash, "//"}, {kXPathTokenName, "a"},
        {kXPathTokenOpenBracket, "["},  {kXPathTokenAt, "@"},
        {kXPathTokenName, "b"},         {kXPathTokenGreaterEquals, ">="},
        {kXPathTokenNumber, "2.5"},     {kXPathTokenAnd, "and"},
        {kXPathTokenName, "c"},         {kXPathTokenNotEquals, "!="},
        {kXPathTokenLiteral, "x\ny"},   {kXPathTokenCloseBracket, "]"},
        {kXPathTokenBar, "|"},          {kXPathTokenVariable, "v"},
    };
    const auto& tokens = parser.GetTokens();
    // Must be fatal, because the loop below uses the index of a token for expected as well, and
    // extra tokens would read past that array.
    ASSERT_EQ(tokens.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].kind, expected[i].kind) << i;
        EXPECT_EQ(tokens[i].text, ZFString(expected[i].text)) << i;
    }
}

// A node starts with one reference, which ExprRef takes over from new. Parents and lists add their
// own and give them back when they go.
TEST(XPathParser, NodesAreReferenceCounted) {
    ExprRef child(new NumberExpr(1));
    {
        ExprRef parent(new NegateExpr);
        parent->SetRight(child.get());
        EXPECT_EQ(child->GetRetainCount(), 2u);
        // Setting the child that is already there must leave the count at 2, without an extra
        // reference and without dropping the one the parent holds.
        parent->SetRight(child.get());
        EXPECT_EQ(child->GetRetainCount(), 2u);
    }
    // The parent is gone with its scope and has returned its reference, leaving the one in child.
    EXPECT_EQ(child->GetRetainCount(), 1u);

    ExprList list;
    list.Append(child.get());
    ExprList copy = list;
    // One reference in child, one in the list and one in the copy make 3. A copied list must hold
    // its own, as both lists release their nodes.
    EXPECT_EQ(child->GetRetainCount(), 3u);
}

// Nesting is limited because trees are walked by recursion, as Dump does, and an endless depth
// would exhaust the stack. Parentheses, predicates and function arguments nest visibly. A long sum
// nests as well: grouped to the left, each further + 1 puts the tree so far one level deeper.
TEST(XPathParser, DeepNestingIsRefused) {
    auto repeat = [](const char* piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += piece;
        return s;
    };
    std::string parens = repeat("(", 100000) + "1" + repeat(")", 100000);
    EXPECT_EQ(ParseError(parens.c_str()), "Expression nested too deeply");
    std::string sum = "1" + repeat(" + 1", 100000);
    EXPECT_EQ(ParseError(sum.c_str()), "Expression nested too deeply");
    std::string predicates = "a" + repeat("[1]", 5000);
    EXPECT_EQ(ParseError(predicates.c_str()), "Expression nested too deeply");
    std::string args = repeat("f(", 5000) + repeat(")", 5000);
    EXPECT_EQ(ParseError(args.c_str()), "Expression nested too deeply");

    // Ordinary depths parse.
    std::string fine = repeat("(", 50) + "1" + repeat(")", 50) + repeat(" + 1", 500);
    // The first characters suffice to show that the outermost node is an addition with another
    // expression nested on its left. Fifty parentheses and five hundred additions must stay within
    // the limit.
    EXPECT_EQ(ParseDump(fine.c_str()).substr(0, 4), "(+ (");
    std::string alternatives = "a" + repeat(" | a", 900);
    EXPECT_NE(ParseDump(alternatives.c_str()), "null");
}
