// XPath values, conversions and the evaluation of every expression node.
#include "ZFXPath.h"

#include "ZFScanner.h"
#include "ZFXMLNode.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace ZFXPath {

using NodeRef = ZRK::SmartPtr<ZFXMLNode>;

namespace {

// Evaluates parsed XPath expressions against an XML tree. The free function Evaluate first gives
// the nodes their document-order numbers, because node sets sort and recognise nodes by them, then
// parses the text and evaluates the root of the expression tree. Each expression node evaluates
// its operands with the Context it is given; paths and predicates make new contexts for the nodes
// they pass on. Results travel as Value objects, whose conversions let operators and functions
// take operands of another kind. Errors are thrown as Error and end the whole evaluation.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

enum NodeType {
    kElement = 1,
    kAttribute = 2,
    kText = 3,
    kCDATA = 4,
    kPI = 7,
    kComment = 8,
    kDocument = 9,
};

// Navigation of the document model, in one place.
NodeRef ParentOf(const NodeRef& n) {
    return n->GetParent();
}
NodeRef FirstChildOf(const NodeRef& n) {
    return n->GetFirstChild();
}
NodeRef NextSiblingOf(const NodeRef& n) {
    return n->GetNextSibling();
}
NodeRef PreviousSiblingOf(const NodeRef& n) {
    return n->GetPreviousSibling();
}
NodeRef DocumentOf(const NodeRef& n) {
    if (n->GetNodeType() == kDocument)
        return n;
    return NodeRef(n->GetOwnerDocument());
}

// Every node of the subtree under root in pre-order, root itself included
// when asked; attributes are no part of a subtree.
template <class Visit> void WalkSubtree(const NodeRef& root, bool includeRoot, Visit visit) {
    if (includeRoot)
        visit(root);
    // The walk follows child, sibling and parent links instead of calling itself, so a deep tree
    // costs no stack. It reads those links after each visit, so visit must not relink the tree.
    NodeRef n = FirstChildOf(root);
    while (n) {
        visit(n);
        NodeRef child = FirstChildOf(n);
        if (child) {
            n = child;
            continue;
        }
        // After a leaf, climb to the nearest ancestor with a next sibling. Stopping at root keeps
        // the walk from running on into the siblings of root itself.
        while (n && !(n == root)) {
            NodeRef next = NextSiblingOf(n);
            if (next) {
                n = next;
                break;
            }
            n = ParentOf(n);
        }
        if (!n || n == root)
            break;
    }
}

ZFString FormatNumber(double n) {
    if (std::isnan(n))
        return ZFString("nan");
    if (std::isinf(n))
        return ZFString(n > 0 ? "inf" : "-inf");
    // As printf's "%g" in the C locale, whatever locale the process runs in.
    char buffer[64];
    // Six significant digits are kept and trailing zeros dropped: 3.0 gives "3" and 1234567 gives
    // "1.23457e+06". to_chars writes no terminator, so one byte of the buffer is held back for it.
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer - 1, n, std::chars_format::general, 6);
    *result.ptr = 0;
    return ZFString(buffer);
}

} // namespace

// ---------------------------------------------------------------------------
// Node sets

bool NodeSet::DocumentOrder::operator()(const NodeRef& a, const NodeRef& b) const {
    // The number is the identity of a node here: two nodes with equal numbers count as one, and
    // the second is not inserted. Numbers must therefore be set before a set is filled and must
    // not change while it is in use.
    return a->GetDocumentOrder() < b->GetDocumentOrder();
}

NodeSet::NodeSet() = default;
NodeSet::NodeSet(const NodeSet& other) = default;
NodeSet& NodeSet::operator=(const NodeSet& other) = default;
NodeSet::~NodeSet() = default;

unsigned long NodeSet::size() const {
    return fNodes.size();
}

bool NodeSet::empty() const {
    return fNodes.empty();
}

void NodeSet::Insert(const NodeRef& node) {
    // The ordering dereferences both nodes, so a null must never enter the set. Callers can pass a
    // missing node without a check.
    if (node)
        fNodes.insert(node);
}

void NodeSet::Merge(const NodeSet& other) {
    for (const NodeRef& n : other.fNodes)
        fNodes.insert(n);
}

void NodeSet::Clear() {
    fNodes.clear();
}

NodeSet::Set::const_iterator NodeSet::begin() const {
    return fNodes.begin();
}

NodeSet::Set::const_iterator NodeSet::end() const {
    return fNodes.end();
}

NodeRef NodeSet::GetNode(unsigned long index) const {
    if (index >= fNodes.size())
        return NodeRef();
    auto it = fNodes.begin();
    // Set iterators move one node at a time, so a loop over GetNode costs quadratic time; begin
    // and end visit the nodes in one pass.
    std::advance(it, index);
    return *it;
}

// ---------------------------------------------------------------------------
// Values

Value::Value() : kind(kXPathVoid), number(0), boolean(false) {}

Value::Value(const ZFString& s) : kind(kXPathString), number(0), boolean(false), string(s) {}

Value::Value(const NodeRef& node) : kind(kXPathNodeSet), number(0), boolean(false) {
    nodes.Insert(node);
}

Value::Value(const Value& other) = default;

Value& Value::operator=(const Value& other) {
    if (this == &other)
        return *this;
    kind = other.kind;
    number = other.number;
    boolean = other.boolean;
    string = other.string;
    nodes = other.nodes;
    return *this;
}

Value::~Value() = default;

Value Value::Number(double n) {
    Value v;
    v.kind = kXPathNumber;
    v.number = n;
    return v;
}

Value Value::Boolean(bool b) {
    Value v;
    v.kind = kXPathBoolean;
    v.boolean = b;
    return v;
}

Value Value::Nodes(const NodeSet& set) {
    Value v;
    v.kind = kXPathNodeSet;
    v.nodes = set;
    return v;
}

NodeRef Value::GetNode(unsigned long index) const {
    return nodes.GetNode(index);
}

ZFString Value::GetAsString() const {
    switch (kind) {
    case kXPathNumber:
        return FormatNumber(number);
    case kXPathBoolean:
        return ZFString(boolean ? "true" : "false");
    case kXPathString:
        return string;
    case kXPathNodeSet:
        // A node set is represented by its first node in document order, whichever axis found it.
        // An empty set gives an empty string, not "void".
        if (nodes.empty())
            return ZFString();
        return GetStringValue(*nodes.begin());
    case kXPathVoid:
    default:
        return ZFString("void");
    }
}

double Value::GetAsNumber() const {
    switch (kind) {
    case kXPathNumber:
        return number;
    case kXPathBoolean:
        return boolean ? 1 : 0;
    case kXPathString:
        return StringToNumber(string);
    case kXPathNodeSet:
        // Goes through the text of the first node, so an empty set becomes an empty string and
        // then NaN.
        return StringToNumber(GetAsString());
    case kXPathVoid:
    default:
        return kNaN;
    }
}

bool Value::GetAsBoolean() const {
    switch (kind) {
    case kXPathNumber:
        // NaN compares unequal to 0, so it needs its own test to count as false.
        return number != 0 && !std::isnan(number);
    case kXPathBoolean:
        return boolean;
    case kXPathString:
        // Only the length matters: the string "false" counts as true.
        return !string.empty();
    case kXPathNodeSet:
        return !nodes.empty();
    case kXPathVoid:
    default:
        return false;
    }
}

bool Value::IsNaN() const {
    return kind == kXPathNumber && std::isnan(number);
}

double StringToNumber(const ZFString& text) {
    ZFString copy(text);
    copy.trim();
    // The digits are gathered into a plain decimal text that is converted
    // once, rounded exactly and independent of the locale; too many digits
    // give infinity, as adding them up one by one would.
    std::string digits;
    // Characters before the first sign, digit or point are passed over. From then on only digits
    // and a single point are accepted, so "12px" and "1.2.3" give NaN. The sign is kept out of
    // digits and applied at the end: "-.5" gathers ".5", becomes "0.5" and returns -0.5.
    bool started = false, point = false, negative = false, anyDigit = false;
    for (auto it = copy.begin(); it < copy.end(); ++it) {
        unsigned long c = *it;
        bool digit = c >= '0' && c <= '9';
        if (!started) {
            if (c == '-') {
                started = negative = true;
            } else if (c == '+') {
                started = true;
            } else if (digit) {
                started = anyDigit = true;
                digits += static_cast<char>(c);
            } else if (c == '.') {
                started = point = true;
                digits += '.';
            }
            continue;
        }
        if (digit) {
            anyDigit = true;
            digits += static_cast<char>(c);
        } else if (c == '.' && !point) {
            point = true;
            digits += '.';
        } else {
            return kNaN;
        }
    }
    // A sign or a point alone is not a number. This test also guarantees that digits is not empty
    // when its first character is read below.
    if (!anyDigit)
        return kNaN;
    if (digits[0] == '.')
        digits.insert(digits.begin(), '0');
    double value = ZFString(digits.c_str()).to_double();
    return negative ? -value : value;
}

ZFString GetStringValue(const NodeRef& node) {
    if (!node)
        return ZFString();
    switch (node->GetNodeType()) {
    case kText:
    case kCDATA:
    case kComment:
    case kAttribute:
    case kPI:
        return node->GetValue();
    default:
        break;
    }
    // Elements and documents take the joined values of the nodes below them, in document order:
    // <a>x<b>y</b>z</a> gives "xyz".
    ZFString result;
    WalkSubtree(node, false, [&](const NodeRef& n) {
        switch (n->GetNodeType()) {
        case kText:
        case kCDATA:
        case kComment:
        case kAttribute:
        case kPI:
            result += n->GetValue();
            break;
        default:
            break;
        }
    });
    return result;
}

// ---------------------------------------------------------------------------
// Expression nodes

Value NumberExpr::Evaluate(const Context&) {
    return Value::Number(fValue);
}

Value LiteralExpr::Evaluate(const Context&) {
    return Value(fValue);
}

Value PathExpr::Evaluate(const Context& context) {
    Context c = context;
    NodeSet result;
    if (fAbsolute) {
        // An absolute path starts again at the document, whatever the context node. The path "/"
        // has no steps and returns this one node; a relative path without steps returns an empty
        // set.
        c.node = c.node ? DocumentOf(c.node) : NodeRef();
        c.position = 1;
        c.size = 1;
        result.Insert(c.node);
    }
    if (fSteps.size() == 0 || !c.node)
        return Value::Nodes(result);
    result = fSteps[0]->Evaluate(c).nodes;
    for (unsigned long i = 1; i < fSteps.size() && !result.empty(); ++i) {
        // Each step runs once for every node found so far. A predicate within a step thus sees
        // only what that step found from one node, and its positions start again at the next. The
        // results go into a separate set, since nodes added to result during the loop could be
        // visited as well. Nodes reached twice merge into one.
        NodeSet next;
        for (const NodeRef& n : result) {
            c.node = n;
            next.Merge(fSteps[i]->Evaluate(c).nodes);
        }
        result = next;
    }
    return Value::Nodes(result);
}

namespace {

bool MatchesTest(const StepExpr& step, const NodeRef& node, bool attributeAxis) {
    int type = node->GetNodeType();
    const ZFString& test = step.fNodeTest;
    if (test == "node()")
        return true;
    if (test == "text()")
        return type == kText || type == kCDATA;
    if (test == "comment()")
        return type == kComment;
    if (test == "processing-instruction()")
        return type == kPI && (step.fTarget.empty() || node->GetName() == step.fTarget);
    // On the attribute axis a star or a plain name selects attributes, on the others elements. The
    // document node, which the ancestor axes also reach, thus matches only node().
    if (test == "*")
        return type == kElement || (attributeAxis && type == kAttribute);
    if (attributeAxis)
        return type == kAttribute && node->GetName() == test;
    return type == kElement && node->GetName() == test;
}

} // namespace

Value StepExpr::Evaluate(const Context& context) {
    NodeSet result;
    const NodeRef& self = context.node;
    if (!self)
        return Value::Nodes(result);
    bool attributeAxis = fAxis == "attribute";
    // Every axis offers its candidates through this filter. The set sorts them, so the reverse
    // axes also deliver document order; PredicateExpr makes up for that when it counts positions.
    auto consider = [&](const NodeRef& n) {
        if (MatchesTest(*this, n, attributeAxis))
            result.Insert(n);
    };

    if (fAxis == "child") {
        for (NodeRef n = FirstChildOf(self); n; n = NextSiblingOf(n))
            consider(n);
    } else if (fAxis == "self") {
        consider(self);
    } else if (fAxis == "parent") {
        NodeRef parent = ParentOf(self);
        if (parent)
            consider(parent);
    } else if (attributeAxis) {
        const ZFXMLNamedNodeMap& map = self->GetAttributes();
        for (unsigned long i = 0; i < map.Length(); ++i)
            consider(map.Item(i));
    } else if (fAxis == "ancestor" || fAxis == "ancestor-or-self") {
        if (fAxis == "ancestor-or-self")
            consider(self);
        for (NodeRef n = ParentOf(self); n; n = ParentOf(n))
            consider(n);
    } else if (fAxis == "descendant") {
        WalkSubtree(self, false, consider);
    } else if (fAxis == "descendant-or-self") {
        WalkSubtree(self, true, consider);
    } else if (fAxis == "following-sibling") {
        for (NodeRef n = NextSiblingOf(self); n; n = NextSiblingOf(n))
            consider(n);
    } else if (fAxis == "preceding-sibling") {
        for (NodeRef n = PreviousSiblingOf(self); n; n = PreviousSiblingOf(n))
            consider(n);
    } else if (fAxis == "following") {
        // Taking the later siblings of the node and of each ancestor, with their subtrees, leaves
        // out the node's own descendants and its ancestors. In <r><a><b/></a><c/></r>, b has no
        // later sibling, but its parent a has c, so c is selected. The preceding axis mirrors this
        // with earlier siblings.
        for (NodeRef n = self; n; n = ParentOf(n)) {
            for (NodeRef s = NextSiblingOf(n); s; s = NextSiblingOf(s))
                WalkSubtree(s, true, consider);
        }
    } else if (fAxis == "preceding") {
        for (NodeRef n = self; n; n = ParentOf(n)) {
            for (NodeRef s = PreviousSiblingOf(n); s; s = PreviousSiblingOf(s))
                WalkSubtree(s, true, consider);
        }
    }
    // "namespace" selects nothing: the model has no namespace nodes.
    return Value::Nodes(result);
}

Value PredicateExpr::Evaluate(const Context& context) {
    Value filtered = fLeft->Evaluate(context);
    if (filtered.kind != Value::kXPathNodeSet)
        throw Error("Predicates can only be applied to node sets");
    // The nodes arrive in document order, but on a reverse axis position 1 is the nearest one.
    // With three ancestors n is 3: the outermost has i = 0 and position 3, the parent has i = 2
    // and position 1.
    auto* step = dynamic_cast<StepExpr*>(fLeft);
    bool reverse = step != nullptr && step->IsReverseAxis();
    int32_t n = static_cast<int32_t>(filtered.nodes.size());
    int32_t i = 0;
    NodeSet selected;
    for (const NodeRef& node : filtered.nodes) {
        Context c;
        c.node = node;
        c.position = reverse ? n - i : i + 1;
        c.size = n;
        Value v = fRight->Evaluate(c);
        // A number is a test of position: [2] keeps the second node and [1.5] keeps none. A result
        // of another kind is converted to a boolean, so a path as predicate keeps the nodes for
        // which it finds something.
        bool keep = v.kind == Value::kXPathNumber ? v.number == c.position : v.GetAsBoolean();
        if (keep)
            selected.Insert(node);
        ++i;
    }
    return Value::Nodes(selected);
}

Value UnionExpr::Evaluate(const Context& context) {
    Value left = fLeft->Evaluate(context);
    Value right = fRight->Evaluate(context);
    if (left.kind != Value::kXPathNodeSet || right.kind != Value::kXPathNodeSet)
        throw Error("Both sides of a union operator must evaluate to a node set");
    left.nodes.Merge(right.nodes);
    return left;
}

Value BooleanExpr::Evaluate(const Context& context) {
    // Both sides are always evaluated, so an error on the right is never hidden.
    bool left = fLeft->Evaluate(context).GetAsBoolean();
    bool right = fRight->Evaluate(context).GetAsBoolean();
    return Value::Boolean(fOperator == kAnd ? (left && right) : (left || right));
}

namespace {

bool Equal(const Value& a, const Value& b) {
    // The order of these tests sets the rule: a boolean on either side makes the comparison
    // boolean, otherwise a number makes it numeric, and only then is text compared. So "1.0"
    // equals the number 1 but not the string "1". A node set takes part through its first node,
    // except against a boolean, where being non-empty counts.
    if (a.kind == Value::kXPathBoolean || b.kind == Value::kXPathBoolean)
        return a.GetAsBoolean() == b.GetAsBoolean();
    if (a.kind != Value::kXPathNumber && b.kind != Value::kXPathNumber)
        return a.GetAsString() == b.GetAsString();
    return a.GetAsNumber() == b.GetAsNumber();
}

bool Compare(double a, double b, int32_t op) {
    switch (op) {
    case RelationExpr::kGreater:
        return a > b;
    case RelationExpr::kLess:
        return a < b;
    case RelationExpr::kGreaterEquals:
        return a >= b;
    case RelationExpr::kLessEquals:
        return a <= b;
    default:
        return false;
    }
}

} // namespace

Value RelationExpr::Evaluate(const Context& context) {
    Value a = fLeft->Evaluate(context);
    Value b = fRight->Evaluate(context);
    if (fOperator == kEquals)
        return Value::Boolean(Equal(a, b));
    // Defined as the negation of Equal, so a NaN operand, which equals no number, makes this true.
    if (fOperator == kNotEquals)
        return Value::Boolean(!Equal(a, b));

    bool aNodes = a.kind == Value::kXPathNodeSet;
    bool bNodes = b.kind == Value::kXPathNodeSet;
    if (aNodes && bNodes) {
        // Two node sets are ordered by the text of their first nodes; the sign of the comparison
        // is then tested against 0 with the operator.
        int sign = a.GetAsString().compare(b.GetAsString(), ZFString::kCaseSensitive);
        return Value::Boolean(Compare(sign, 0, fOperator));
    }
    // Without a node set both sides become numbers, even two strings: "10" > "9" is true. If
    // either is not a number, every ordering is false.
    if (!aNodes && !bNodes)
        return Value::Boolean(Compare(a.GetAsNumber(), b.GetAsNumber(), fOperator));
    const Value& other = aNodes ? b : a;
    if (other.kind == Value::kXPathBoolean)
        return Value::Boolean(
            Compare(a.GetAsBoolean() ? 1 : 0, b.GetAsBoolean() ? 1 : 0, fOperator));
    if (other.kind == Value::kXPathNumber)
        return Value::Boolean(Compare(a.GetAsNumber(), b.GetAsNumber(), fOperator));
    return Value::Boolean(false);
}

Value MathExpr::Evaluate(const Context& context) {
    double a = fLeft->Evaluate(context).GetAsNumber();
    double b = fRight->Evaluate(context).GetAsNumber();
    switch (fOperator) {
    case kPlus:
        return Value::Number(a + b);
    case kMinus:
        return Value::Number(a - b);
    case kMultiply:
        return Value::Number(a * b);
    case kDiv:
        // C++ leaves division by zero undefined, so the results are chosen here: 5 div 0 is
        // infinity, -5 div 0 is negative infinity and 0 div 0 is NaN.
        if (b == 0) {
            if (a == 0)
                return Value::Number(kNaN);
            return Value::Number(a > 0 ? std::numeric_limits<double>::infinity()
                                       : -std::numeric_limits<double>::infinity());
        }
        return Value::Number(a / b);
    // fmod keeps the sign of the dividend, so -5 mod 2 is -1, and a divisor of zero gives NaN.
    case kMod:
    default:
        return Value::Number(std::fmod(a, b));
    }
}

Value NegateExpr::Evaluate(const Context& context) {
    return Value::Number(-fRight->Evaluate(context).GetAsNumber());
}

// ---------------------------------------------------------------------------
// Functions

namespace {

using Arguments = std::vector<Value>;
using Function = void (*)(Value& result, const Context& context, const Arguments& args);

double Round(double x) {
    // Halves go up, towards positive infinity: 2.5 becomes 3 and -2.5 becomes -2. std::round would
    // give -3 for the latter.
    return std::floor(x + 0.5);
}

// The argument, or a node set of the context node when there is none.
Value ArgumentOrContext(const Context& context, const Arguments& args) {
    if (!args.empty())
        return args[0];
    return Value(context.node);
}

void FnBoolean(Value& r, const Context&, const Arguments& a) {
    r = Value::Boolean(a[0].GetAsBoolean());
}
void FnTrue(Value& r, const Context&, const Arguments&) {
    r = Value::Boolean(true);
}
void FnFalse(Value& r, const Context&, const Arguments&) {
    r = Value::Boolean(false);
}
void FnNot(Value& r, const Context&, const Arguments& a) {
    r = Value::Boolean(!a[0].GetAsBoolean());
}
void FnPosition(Value& r, const Context& c, const Arguments&) {
    r = Value::Number(c.position);
}
void FnLast(Value& r, const Context& c, const Arguments&) {
    r = Value::Number(c.size);
}
void FnCount(Value& r, const Context&, const Arguments& a) {
    if (a[0].kind != Value::kXPathNodeSet)
        throw Error("Parameter passed to count() must be a node set");
    r = Value::Number(static_cast<double>(a[0].nodes.size()));
}
void FnNumber(Value& r, const Context& c, const Arguments& a) {
    r = Value::Number(ArgumentOrContext(c, a).GetAsNumber());
}
void FnSum(Value& r, const Context&, const Arguments& a) {
    if (a[0].kind != Value::kXPathNodeSet)
        throw Error("Parameter passed to sum() must be a node set");
    // An empty set sums to 0, while a single node whose text is not a number makes the whole sum
    // NaN.
    double sum = 0;
    for (const NodeRef& n : a[0].nodes)
        sum += StringToNumber(GetStringValue(n));
    r = Value::Number(sum);
}
void FnFloor(Value& r, const Context&, const Arguments& a) {
    r = Value::Number(std::floor(a[0].GetAsNumber()));
}
void FnCeiling(Value& r, const Context&, const Arguments& a) {
    r = Value::Number(std::ceil(a[0].GetAsNumber()));
}
void FnRound(Value& r, const Context&, const Arguments& a) {
    r = Value::Number(Round(a[0].GetAsNumber()));
}
void FnString(Value& r, const Context& c, const Arguments& a) {
    r = Value(ArgumentOrContext(c, a).GetAsString());
}
void FnConcat(Value& r, const Context&, const Arguments& a) {
    ZFString s;
    for (const Value& v : a)
        s += v.GetAsString();
    r = Value(s);
}
void FnStartsWith(Value& r, const Context&, const Arguments& a) {
    r = Value::Boolean(a[0].GetAsString().find(a[1].GetAsString(), 0) == 0);
}
void FnContains(Value& r, const Context&, const Arguments& a) {
    r = Value::Boolean(a[0].GetAsString().find(a[1].GetAsString(), 0) != -1);
}
void FnSubstringBefore(Value& r, const Context&, const Arguments& a) {
    ZFString s = a[0].GetAsString();
    int at = s.find(a[1].GetAsString(), 0);
    r = Value(at < 0 ? ZFString() : s.substr(0, at));
}
void FnSubstringAfter(Value& r, const Context&, const Arguments& a) {
    // The text is cut at the first match: for "a=b=c" and "=" this gives "b=c", and
    // substring-before gives "a". A length of -1 takes the rest of the string.
    ZFString s = a[0].GetAsString();
    ZFString t = a[1].GetAsString();
    int at = s.find(t, 0);
    r = Value(at < 0 ? ZFString() : s.substr(at + t.length(), -1));
}
void FnSubstring(Value& r, const Context&, const Arguments& a) {
    ZFString s = a[0].GetAsString();
    double start = Round(a[1].GetAsNumber());
    double count = std::numeric_limits<double>::infinity();
    if (a.size() > 2) {
        // The end is fixed before start is raised to 1, so positions before the string use up part
        // of the length. For "abcdef", 0, 3 the end is 3, start becomes 1 and count 2, which gives
        // "ab".
        double end = start + Round(a[2].GetAsNumber());
        if (start < 1)
            start = 1;
        count = end - start;
    } else if (start < 1) {
        start = 1;
    }
    // Set first so that the early returns below give an empty string rather than a void value.
    r = Value(ZFString());
    if (std::isnan(start) || start > static_cast<double>(s.length()))
        return;
    if (std::isnan(count) || count <= 0)
        return;
    // The tests above leave start between 1 and the length, so the conversion cannot go out of
    // range. A count that is infinite or at least the length takes the rest of the string instead
    // of being cast to int.
    unsigned long from = static_cast<unsigned long>(start) - 1;
    if (std::isinf(count) || count >= static_cast<double>(s.length()))
        r = Value(s.substr(from, -1));
    else
        r = Value(s.substr(from, static_cast<int>(count)));
}
void FnStringLength(Value& r, const Context& c, const Arguments& a) {
    r = Value::Number(static_cast<double>(ArgumentOrContext(c, a).GetAsString().length()));
}
void FnNormalizeSpace(Value& r, const Context& c, const Arguments& a) {
    ZFString s = ArgumentOrContext(c, a).GetAsString();
    s.trim();
    ZFString out;
    bool inSpace = false;
    for (auto it = s.begin(); it < s.end(); ++it) {
        unsigned long ch = *it;
        if (IsWhitespace(ch)) {
            inSpace = true;
            continue;
        }
        // A run of whitespace is only remembered until another character follows, and then written
        // as one space: "a \n b" becomes "a b".
        if (inSpace)
            out += static_cast<unsigned long>(' ');
        inSpace = false;
        out += ch;
    }
    r = Value(out);
}

// least and greatest are inclusive bounds, checked before the call. The functions index their
// arguments without a test of their own, so least must cover every argument a function reads
// unconditionally.
struct FunctionInfo {
    const char* name;
    unsigned long least;
    unsigned long greatest;
    Function function;
};

const FunctionInfo kFunctions[] = {
    {"boolean", 1, 1, FnBoolean},
    {"true", 0, 0, FnTrue},
    {"false", 0, 0, FnFalse},
    {"not", 1, 1, FnNot},
    {"position", 0, 0, FnPosition},
    {"last", 0, 0, FnLast},
    {"count", 1, 1, FnCount},
    {"number", 0, 1, FnNumber},
    {"sum", 1, 1, FnSum},
    {"floor", 1, 1, FnFloor},
    {"ceiling", 1, 1, FnCeiling},
    {"round", 1, 1, FnRound},
    {"string", 0, 1, FnString},
    {"concat", 2, 999, FnConcat},
    {"starts-with", 2, 2, FnStartsWith},
    {"contains", 2, 2, FnContains},
    {"substring-before", 2, 2, FnSubstringBefore},
    {"substring-after", 2, 2, FnSubstringAfter},
    {"substring", 2, 3, FnSubstring},
    {"string-length", 0, 1, FnStringLength},
    {"normalize-space", 0, 1, FnNormalizeSpace},
};

} // namespace

Value FunctionExpr::Evaluate(const Context& context) {
    const FunctionInfo* info = nullptr;
    // Names are looked up at evaluation, not while parsing. An unknown function in a predicate
    // therefore goes unnoticed as long as the predicate has no nodes to filter.
    for (const FunctionInfo& f : kFunctions) {
        if (fName == f.name) {
            info = &f;
            break;
        }
    }
    if (!info)
        throw Error("Unknown function %s().", fName.c_str());
    if (fArguments.size() < info->least)
        throw Error("Too few parameters to %s().", fName.c_str());
    if (fArguments.size() > info->greatest)
        throw Error("Too many parameters to %s().", fName.c_str());
    Arguments args;
    args.reserve(fArguments.size());
    for (unsigned long i = 0; i < fArguments.size(); ++i)
        args.push_back(fArguments[i]->Evaluate(context));
    Value result;
    info->function(result, context, args);
    return result;
}

// ---------------------------------------------------------------------------
// Entry

namespace {

// A context node in a tree that is not (yet) part of its document, as a script
// builds one, has no current document-order numbers, and node sets over it
// would collapse. Such a tree is numbered on its own, above every number the
// document can use, so that it never mixes with the document's nodes.
void NumberDetachedTree(const NodeRef& contextNode) {
    NodeRef top = contextNode;
    // An attribute hangs on its owner element, so the climb starts from there; numbering then
    // covers the tree around the attribute and not just the attribute.
    if (top->GetNodeType() == kAttribute) {
        ZRK::SmartPtr<ZFXMLAttrNode> attr = top.dynamic_cast_to<ZFXMLAttrNode>();
        NodeRef owner = attr ? attr->GetOwnerElement() : NodeRef();
        if (owner)
            top = owner;
    }
    for (NodeRef parent = ParentOf(top); parent; parent = ParentOf(top))
        top = parent;
    if (top->GetNodeType() == kDocument)
        return;
    unsigned long next = 0x80000000UL;
    top->IndexSubtree(next);
}

} // namespace

Value Evaluate(const NodeRef& contextNode, const ZFString& expression) {
    if (!contextNode)
        throw Error("No context node to evaluate %s", expression.c_str());
    NodeRef document = DocumentOf(contextNode);
    if (!document)
        throw Error("The context node belongs to no document");
    ZRK::SmartPtr<ZFXMLDoc> doc = document.dynamic_cast_to<ZFXMLDoc>();
    // Numbering must come before the evaluation, which creates the first node sets. Trees outside
    // the document are not covered by it and get their numbers in the next step.
    if (doc)
        doc->Index();
    NumberDetachedTree(contextNode);

    ZFXPathParser parser;
    ExprNode* parsed = parser.Parse(expression);
    if (!parsed)
        return Value();
    // The reference from Parse belongs to this call. Holding it in tree releases the expression on
    // return and also when the evaluation throws.
    ExprRef tree(parsed);
    Context context;
    context.node = contextNode;
    // The outermost expression is not filtering a list, so position() and last() give 0 there;
    // each predicate sets its own values.
    context.position = 0;
    context.size = 0;
    return tree->Evaluate(context);
}

} // namespace ZFXPath
