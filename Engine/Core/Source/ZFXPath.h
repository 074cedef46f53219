// ZFXPath: the XPath 1.0 subset with which the system queries XML documents.
//
//   ZFXPath::Value v = ZFXPath::Evaluate(doc, "/cookie-list/cookie");
//   for (unsigned long i = 0; i < v.nodes.size(); ++i) use(v.GetNode(i));
//
// Parse and evaluation errors are thrown as ZFXPath::Error.
#pragma once

#include "ZFParser.h"
#include "ZFString.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <set>
#include <vector>

namespace ZFXPath {

// Every parse and evaluation error. The message is formatted from a constant
// format of our own; the values filled in may come from the expression.
class Error {
public:
    Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    const ZFString& GetMessage() const { return message; }

    ZFString message;
};

enum TokenKind : int32_t {
    kXPathTokenNone = 0,
    kXPathTokenAxisSeparator = 2,
    kXPathTokenDoubleSlash = 3,
    kXPathTokenSlash = 4,
    kXPathTokenAt = 5,
    kXPathTokenDot = 6,
    kXPathTokenDotDot = 7,
    kXPathTokenLiteral = 9,
    kXPathTokenOpenParen = 10,
    kXPathTokenCloseParen = 11,
    kXPathTokenColon = 12,
    kXPathTokenStar = 13,
    kXPathTokenOpenBracket = 14,
    kXPathTokenCloseBracket = 15,
    kXPathTokenEquals = 16,
    kXPathTokenPlus = 17,
    kXPathTokenMinus = 18,
    kXPathTokenNotEquals = 19,
    kXPathTokenLess = 20,
    kXPathTokenLessEquals = 21,
    kXPathTokenGreater = 22,
    kXPathTokenGreaterEquals = 23,
    kXPathTokenVariable = 24,
    kXPathTokenComma = 25,
    kXPathTokenNumber = 26,
    kXPathTokenName = 27,
    kXPathTokenPrefixStar = 28,
    kXPathTokenBar = 29,
    kXPathTokenDiv = 30,
    kXPathTokenMod = 31,
    kXPathTokenMultiply = 32,
    kXPathTokenAnd = 33,
    kXPathTokenOr = 34,
};

// Nodes ordered by their document-order number (ZFXMLDoc::Index); a node whose
// number is already present is the same element of the set.
class NodeSet {
public:
    struct DocumentOrder {
        bool operator()(const ZRK::SmartPtr<ZFXMLNode>& a, const ZRK::SmartPtr<ZFXMLNode>& b) const;
    };
    using Set = std::set<ZRK::SmartPtr<ZFXMLNode>, DocumentOrder>;

    NodeSet();
    NodeSet(const NodeSet& other);
    NodeSet& operator=(const NodeSet& other);
    ~NodeSet();

    unsigned long size() const;
    bool empty() const;
    void Insert(const ZRK::SmartPtr<ZFXMLNode>& node);
    void Merge(const NodeSet& other);
    void Clear();
    Set::const_iterator begin() const;
    Set::const_iterator end() const;
    // The node at a 0-based index in document order, or null past the end.
    ZRK::SmartPtr<ZFXMLNode> GetNode(unsigned long index) const;

private:
    Set fNodes;
};

class Value {
public:
    enum Kind : int32_t {
        kXPathVoid = 0,
        kXPathNumber = 1,
        kXPathBoolean = 2,
        kXPathString = 3,
        kXPathNodeSet = 4,
    };

    Value();
    explicit Value(const ZFString& s);
    explicit Value(const ZRK::SmartPtr<ZFXMLNode>& node);
    Value(const Value& other);
    Value& operator=(const Value& other);
    ~Value();

    static Value Number(double n);
    static Value Boolean(bool b);
    static Value Nodes(const NodeSet& nodes);

    ZRK::SmartPtr<ZFXMLNode> GetNode(unsigned long index) const;
    ZFString GetAsString() const;
    double GetAsNumber() const;
    bool GetAsBoolean() const;
    // True for a number result that is not a number.
    bool IsNaN() const;

    Kind kind;
    double number;
    bool boolean;
    ZFString string;
    NodeSet nodes;
};

struct Context {
    ZRK::SmartPtr<ZFXMLNode> node;
    int32_t position = 0;
    int32_t size = 0;
};

// The base of the expression tree, reference counted without a lock: a tree
// belongs to the thread that evaluates it.
class ExprNode {
public:
    ExprNode();
    virtual ~ExprNode();
    ExprNode(const ExprNode&) = delete;
    ExprNode& operator=(const ExprNode&) = delete;

    virtual Value Evaluate(const Context& context) = 0;

    void Retain() { ++fRefCount; }
    void Release() {
        if (--fRefCount == 0)
            delete this;
    }
    uint32_t GetRetainCount() const { return fRefCount; }

    void SetLeft(ExprNode* node);
    void SetRight(ExprNode* node);
    ExprNode* GetLeft() const { return fLeft; }
    ExprNode* GetRight() const { return fRight; }

    // The levels of nested evaluation below and including this node. The parser
    // refuses trees deeper than kMaxHeight, since evaluating and destroying a
    // tree recurse along its height.
    static constexpr uint32_t kMaxHeight = 1000;
    uint32_t GetHeight() const { return fHeight; }
    void NoteChild(const ExprNode* child) {
        if (child && child->fHeight + 1 > fHeight)
            fHeight = child->fHeight + 1;
    }

protected:
    ExprNode* fLeft;
    ExprNode* fRight;

private:
    uint32_t fRefCount;
    uint32_t fHeight = 1;
};

using ExprRef = ZRK::SmartPtr<ExprNode>;

// Expression nodes in order, each element holding one reference.
class ExprList {
public:
    void Append(ExprNode* node) { fItems.push_back(ExprRef::make_ref(node)); }
    // Appends and counts the node as a child of owner for its height.
    void Append(ExprNode* node, ExprNode* owner) {
        Append(node);
        owner->NoteChild(node);
    }
    unsigned long size() const { return fItems.size(); }
    ExprNode* operator[](unsigned long i) const { return fItems[i].get(); }

private:
    std::vector<ExprRef> fItems;
};

class NumberExpr : public ExprNode {
public:
    explicit NumberExpr(double value) : fValue(value) {}
    Value Evaluate(const Context& context) override;
    double fValue;
};

class LiteralExpr : public ExprNode {
public:
    explicit LiteralExpr(const ZFString& value) : fValue(value) {}
    Value Evaluate(const Context& context) override;
    ZFString fValue;
};

class FunctionExpr : public ExprNode {
public:
    explicit FunctionExpr(const ZFString& name) : fName(name) {}
    Value Evaluate(const Context& context) override;
    ZFString fName;
    ExprList fArguments;
};

class MathExpr : public ExprNode {
public:
    enum Op : int32_t { kPlus = 0, kMinus = 1, kMultiply = 2, kDiv = 3, kMod = 4 };
    explicit MathExpr(int32_t op) : fOperator(op) {}
    Value Evaluate(const Context& context) override;
    int32_t fOperator;
};

class RelationExpr : public ExprNode {
public:
    enum Op : int32_t {
        kEquals = 0,
        kNotEquals = 1,
        kGreater = 2,
        kLess = 3,
        kGreaterEquals = 4,
        kLessEquals = 5
    };
    explicit RelationExpr(int32_t op) : fOperator(op) {}
    Value Evaluate(const Context& context) override;
    int32_t fOperator;
};

class BooleanExpr : public ExprNode {
public:
    enum Op : int32_t { kAnd = 0, kOr = 1 };
    explicit BooleanExpr(int32_t op) : fOperator(op) {}
    Value Evaluate(const Context& context) override;
    int32_t fOperator;
};

class UnionExpr : public ExprNode {
public:
    Value Evaluate(const Context& context) override;
};

// The operand is the right child.
class NegateExpr : public ExprNode {
public:
    Value Evaluate(const Context& context) override;
};

class PathExpr : public ExprNode {
public:
    Value Evaluate(const Context& context) override;
    bool fAbsolute = false;
    ExprList fSteps;
};

class StepExpr : public ExprNode {
public:
    StepExpr(const ZFString& axis, const ZFString& nodeTest);
    Value Evaluate(const Context& context) override;
    // Whether predicates over this step count positions in reverse.
    bool IsReverseAxis() const;

    ZFString fAxis;
    ZFString fNodeTest;
    ZFString fTarget;
};

// Left: the expression filtered; right: the predicate.
class PredicateExpr : public ExprNode {
public:
    Value Evaluate(const Context& context) override;
};

class ZFXPathParser : public ZFParser {
public:
    struct Token {
        TokenKind kind = kXPathTokenNone;
        ZFString text;
    };

    ZFXPathParser();
    ~ZFXPathParser() override;

    // A new reference owned by the caller, or null when the text does not begin
    // an expression. Throws Error; a failed parse leaves nothing allocated.
    ExprNode* Parse(const ZFString& expression);

    void Tokenize();
    bool ReadToken(Token& token);
    Token& NextToken();

    ExprRef ParseOrExpr();
    ExprRef ParseAndExpr();
    ExprRef ParseEqualityExpr();
    ExprRef ParseRelationalExpr();
    ExprRef ParseArithmeticExpr();
    ExprRef ParseMultiplicativeExpr();
    ExprRef ParseUnaryExpr();
    ExprRef ParseUnionExpr();
    ExprRef ParseFilterExpr();
    ExprRef ParseFunctionCall();
    ExprRef ParseLocationPath();
    ExprRef ParseStep();

    void ReadLiteral(Token& token);
    void ReadNumber(Token& token);
    void ReadNameToken(Token& token);
    ZFString ReadName();

    static bool IsOperatorToken(TokenKind kind);
    static bool IsAxisName(const ZFString& text);
    static bool IsNodeType(const ZFString& text);

    const std::vector<Token>& GetTokens() const { return fTokens; }

private:
    ExprRef ParsePredicates(ExprRef node);
    ExprRef ParseBracketPredicate();

    std::vector<Token> fTokens;
    Token fToken;
    Token fLookahead;
    uint32_t fTokenIndex;
    uint32_t fDepth;
    static constexpr uint32_t kMaxNesting = 200;
};

Value Evaluate(const ZRK::SmartPtr<ZFXMLNode>& contextNode, const ZFString& expression);
double StringToNumber(const ZFString& text);
ZFString GetStringValue(const ZRK::SmartPtr<ZFXMLNode>& node);

} // namespace ZFXPath
