// The XPath front half: a token pass, then recursive descent into a tree of
// expression nodes. Precedence follows XPath 1.0: or, and, equality,
// relational, additive, multiplicative, unary minus, union; binary operators
// group to the left.
#include "ZFXPath.h"

#include "ZFScanner.h"

#include <cstdarg>

namespace ZFXPath {

// Call sites pass a fixed format string and hand expression text over through %s, so a percent
// sign in that text is not taken as a format directive.
Error::Error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    message.format_v(fmt, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// Expression node base

ExprNode::ExprNode() : fLeft(nullptr), fRight(nullptr), fRefCount(1) {}

// A node holds one reference on each child and drops it here. When that was the last reference the
// child runs this same destructor, so freeing a tree recurses as deep as the tree is high; this is
// one reason CheckHeight limits the height.
ExprNode::~ExprNode() {
    if (fLeft)
        fLeft->Release();
    if (fRight)
        fRight->Release();
}

// The new child is retained before the old one is released. The new child may be reachable only
// through the old one, as when a subtree replaces its own parent, and releasing first could
// destroy it. Null is accepted and clears the slot; setting the same pointer again changes
// nothing, including the reference count.
void ExprNode::SetLeft(ExprNode* node) {
    if (node == fLeft)
        return;
    if (node)
        node->Retain();
    if (fLeft)
        fLeft->Release();
    fLeft = node;
    NoteChild(node);
}

// Follows the same retain-then-release order as SetLeft, for the same reason.
void ExprNode::SetRight(ExprNode* node) {
    if (node == fRight)
        return;
    if (node)
        node->Retain();
    if (fRight)
        fRight->Release();
    fRight = node;
    NoteChild(node);
}

StepExpr::StepExpr(const ZFString& axis, const ZFString& nodeTest)
    : fAxis(axis), fNodeTest(nodeTest) {}

// On these axes XPath counts positions backwards from the context node, so preceding-sibling::a[1]
// is the nearest earlier sibling, not the first in document order.
bool StepExpr::IsReverseAxis() const {
    return fAxis == "ancestor" || fAxis == "ancestor-or-self" || fAxis == "preceding" ||
           fAxis == "preceding-sibling";
}

// ---------------------------------------------------------------------------
// Tokens

ZFXPathParser::ZFXPathParser() : fTokenIndex(0), fDepth(0) {}

ZFXPathParser::~ZFXPathParser() = default;

bool ZFXPathParser::IsOperatorToken(TokenKind kind) {
    switch (kind) {
    case kXPathTokenPlus:
    case kXPathTokenMinus:
    case kXPathTokenMultiply:
    case kXPathTokenDiv:
    case kXPathTokenMod:
    case kXPathTokenEquals:
    case kXPathTokenNotEquals:
    case kXPathTokenGreater:
    case kXPathTokenGreaterEquals:
    case kXPathTokenLess:
    case kXPathTokenLessEquals:
    case kXPathTokenOr:
    case kXPathTokenAnd:
    case kXPathTokenBar:
    case kXPathTokenSlash:
    case kXPathTokenDoubleSlash:
        return true;
    default:
        return false;
    }
}

// Compares against the thirteen axis names of XPath 1.0. ParseStep calls this before building a
// step, so an unknown word in front of "::" raises an error there.
bool ZFXPathParser::IsAxisName(const ZFString& text) {
    static const char* const kAxes[] = {
        "ancestor",  "ancestor-or-self",  "attribute", "child",  "descendant", "descendant-or-self",
        "following", "following-sibling", "namespace", "parent", "preceding",  "preceding-sibling",
        "self"};
    for (const char* axis : kAxes) {
        if (text == axis)
            return true;
    }
    return false;
}

// These names keep their meaning when followed by "(": ParseFilterExpr sends them to the path
// parser instead of treating them as function calls, and ParseStep accepts parentheses after no
// other name.
bool ZFXPathParser::IsNodeType(const ZFString& text) {
    return text == "node" || text == "comment" || text == "text" ||
           text == "processing-instruction";
}

// Takes the current character without testing it, so the caller must already have checked it with
// IsNCNameStart. On return fCurrent is the first character after the name, unless the input ended.
ZFString ZFXPathParser::ReadName() {
    ZFString name(fCurrent);
    while (Advance(1) && IsNCNameChar(fCurrent))
        name += fCurrent;
    return name;
}

// Joins a prefix and local part into one token: "p:item" gives one name with the text "p:item",
// and "p:*" gives a prefix-star token. A double colon is left unread, so "child::item" yields the
// name "child" and ReadToken then sees the axis separator.
void ZFXPathParser::ReadNameToken(Token& token) {
    token.kind = kXPathTokenName;
    token.text = ReadName();
    if (fAtEnd || fCurrent != ':' || PeekAhead(1) == ':')
        return;
    unsigned long next = PeekAhead(1);
    if (IsNCNameStart(next)) {
        Advance(1);
        token.text += ZFString(":");
        token.text += ReadName();
    } else if (next == '*') {
        // Steps over both the colon and the star, since the star's text is added by hand below
        // rather than read by ReadName.
        Advance(2);
        token.text += ZFString(":*");
        token.kind = kXPathTokenPrefixStar;
    } else {
        throw Error("Invalid name token starting with %s", token.text.c_str());
    }
}

// Entered on a digit. A sign is not part of the number: "-3" becomes a minus token and then the
// number 3. One decimal point is allowed, so "1.5" and "3." are accepted, while "1.2.3" throws at
// the second point.
void ZFXPathParser::ReadNumber(Token& token) {
    token.kind = kXPathTokenNumber;
    token.text = ZFString(fCurrent);
    bool point = false;
    while (Advance(1) && (IsDigit(fCurrent) || fCurrent == '.')) {
        if (fCurrent == '.') {
            if (point)
                throw Error("Invalid number format");
            point = true;
        }
        token.text += fCurrent;
    }
}

// The literal ends at the same kind of quote that opened it, so the other kind may appear inside:
// "it's" in double quotes keeps its apostrophe. There is no escape character. The stored text
// leaves out both quotes, and an empty literal gives empty text.
void ZFXPathParser::ReadLiteral(Token& token) {
    unsigned long quote = fCurrent;
    token.kind = kXPathTokenLiteral;
    token.text.clear();
    for (;;) {
        if (!Advance(1))
            throw Error("Unterminated string");
        if (fCurrent == quote)
            break;
        token.text += fCurrent;
    }
    // Moves past the closing quote; otherwise the next ReadToken would take it as the start of
    // another literal.
    Advance(1);
}

// Reads one token starting at fCurrent and leaves fCurrent just past it, which is where the next
// call picks up. The caller reuses the same Token object, so kind and text are reset first. A star
// comes out as kXPathTokenStar and words such as "and" as plain names; Tokenize settles their
// meaning from the token before.
bool ZFXPathParser::ReadToken(Token& token) {
    SkipWhitespace();
    token.kind = kXPathTokenNone;
    token.text.clear();
    if (fAtEnd)
        return false;

    unsigned long c = fCurrent;
    // Uses c, the copy made before Advance, because fCurrent changes once the character is
    // consumed.
    auto single = [&](TokenKind kind) {
        token.kind = kind;
        token.text = ZFString(c);
        Advance(1);
    };
    auto twoChars = [&](TokenKind kind, const char* text) {
        token.kind = kind;
        token.text = text;
        Advance(2);
    };

    if (IsNCNameStart(c)) {
        ReadNameToken(token);
        return true;
    }
    if (IsDigit(c)) {
        ReadNumber(token);
        return true;
    }
    switch (c) {
    case '$':
        if (!IsNCNameStart(PeekAhead(1)))
            return false;
        // Skips the dollar sign so that the token text is the bare name, with its prefix if it has
        // one.
        Advance(1);
        ReadNameToken(token);
        if (token.kind == kXPathTokenPrefixStar)
            throw Error("Illegal variable name '%s'", token.text.c_str());
        // Replaces the name kind set by ReadNameToken. The prefix-star test has to come before
        // this, as the assignment wipes out the evidence.
        token.kind = kXPathTokenVariable;
        return true;
    case '/':
        if (PeekAhead(1) == '/')
            twoChars(kXPathTokenDoubleSlash, "//");
        else
            single(kXPathTokenSlash);
        return true;
    case '@':
        single(kXPathTokenAt);
        return true;
    case '*':
        single(kXPathTokenStar);
        return true;
    case '[':
        single(kXPathTokenOpenBracket);
        return true;
    case ']':
        single(kXPathTokenCloseBracket);
        return true;
    case '(':
        single(kXPathTokenOpenParen);
        return true;
    case ')':
        single(kXPathTokenCloseParen);
        return true;
    case '=':
        single(kXPathTokenEquals);
        return true;
    case ',':
        single(kXPathTokenComma);
        return true;
    case '+':
        single(kXPathTokenPlus);
        return true;
    // Reached when a token begins with the hyphen. Inside a name the hyphen is a name character,
    // so "a-b" is one name and subtraction has to be written "a - b".
    case '-':
        single(kXPathTokenMinus);
        return true;
    case '|':
        single(kXPathTokenBar);
        return true;
    case '>':
        if (PeekAhead(1) == '=')
            twoChars(kXPathTokenGreaterEquals, ">=");
        else
            single(kXPathTokenGreater);
        return true;
    case '<':
        if (PeekAhead(1) == '=')
            twoChars(kXPathTokenLessEquals, "<=");
        else
            single(kXPathTokenLess);
        return true;
    case '!':
        if (PeekAhead(1) != '=')
            return false;
        twoChars(kXPathTokenNotEquals, "!=");
        return true;
    case '.':
        if (PeekAhead(1) == '.')
            twoChars(kXPathTokenDotDot, "..");
        else
            single(kXPathTokenDot);
        return true;
    case ':':
        if (PeekAhead(1) == ':')
            twoChars(kXPathTokenAxisSeparator, "::");
        else
            single(kXPathTokenColon);
        return true;
    case '"':
    case '\'':
        ReadLiteral(token);
        return true;
    default:
        throw Error("Invalid Token");
    }
}

// Reads the tokens ahead of the grammar, so a lexical error is thrown before any node exists. This
// pass also resolves words and stars that may be either names or operators, which the grammar
// methods rely on: they compare token kinds and do not look at the spelling again.
void ZFXPathParser::Tokenize() {
    fTokens.clear();
    Token token;
    while (ReadToken(token)) {
        // A name or star is an operand at the very start, or after "@", "::", "(", "[", "," or an
        // operator. Anywhere else an operand has just ended, so it must be an operator. "div div
        // div" becomes name, operator, name, and "* * *" becomes wildcard, multiply, wildcard. In
        // "a b" the second name is none of the four operator words and throws.
        if (!fTokens.empty() && (token.kind == kXPathTokenName || token.kind == kXPathTokenStar)) {
            TokenKind previous = fTokens.back().kind;
            if (previous != kXPathTokenAt && previous != kXPathTokenAxisSeparator &&
                previous != kXPathTokenOpenParen && previous != kXPathTokenOpenBracket &&
                previous != kXPathTokenComma && !IsOperatorToken(previous)) {
                if (token.kind == kXPathTokenStar)
                    token.kind = kXPathTokenMultiply;
                else if (token.text == "and")
                    token.kind = kXPathTokenAnd;
                else if (token.text == "or")
                    token.kind = kXPathTokenOr;
                else if (token.text == "mod")
                    token.kind = kXPathTokenMod;
                else if (token.text == "div")
                    token.kind = kXPathTokenDiv;
                else
                    throw Error("Invalid operator '%s'", token.text.c_str());
            }
        }
        fTokens.push_back(token);
    }
    // Sets up the two-token window: fToken is the token being parsed and fLookahead the one after
    // it. An empty Token fills any place the list does not reach.
    fTokenIndex = 0;
    fToken = fTokens.size() > 0 ? fTokens[0] : Token();
    fLookahead = fTokens.size() > 1 ? fTokens[1] : Token();
}

// Slides the window along by one. Once the lookahead is kXPathTokenNone the index stops moving, so
// further calls at the end of the input are harmless and keep returning that end token.
ZFXPathParser::Token& ZFXPathParser::NextToken() {
    fToken = fLookahead;
    if (fToken.kind != kXPathTokenNone) {
        ++fTokenIndex;
        fLookahead = fTokenIndex + 1 < fTokens.size() ? fTokens[fTokenIndex + 1] : Token();
    }
    return fToken;
}

// ---------------------------------------------------------------------------
// Grammar

ExprNode* ZFXPathParser::Parse(const ZFString& expression) {
    // The order matters: SetData installs the text, the first Advance loads fCurrent, which the
    // token readers examine before they move on, and Tokenize fills the window that ParseOrExpr
    // starts from.
    SetData(expression);
    Advance(1);
    Tokenize();
    // The result is empty when the text does not begin with an operand, as with an empty
    // expression, and Parse then returns null. Otherwise the extra Retain keeps the node alive
    // after this local reference goes, and the caller must release it.
    ExprRef result = ParseOrExpr();
    ExprNode* node = result.get();
    if (node)
        node->Retain();
    return node;
}

namespace {

// The nesting count in ParseOrExpr does not see long operator chains, because loops build them:
// "1+1+1+1" stays at one nesting level, yet each Link pushes the earlier tree one level further
// down. This check bounds that growth, and with it the recursion of code that walks or frees the
// tree.
void CheckHeight(const ExprNode* node) {
    if (node->GetHeight() > ExprNode::kMaxHeight)
        throw Error("Expression nested too deeply");
}

// Completes a freshly allocated binary node. It is put into a reference before anything else so
// that it is released if CheckHeight throws. The node retains its children itself, which lets
// callers overwrite their own left reference with the result.
ExprRef Link(ExprNode* node, const ExprRef& left, const ExprRef& right) {
    ExprRef held(node);
    node->SetLeft(left.get());
    node->SetRight(right.get());
    CheckHeight(node);
    return held;
}

} // namespace

// Each grammar level parses an operand through the next tighter level and then loops over its own
// operators. An empty result means that no operand starts here, which is left to the caller to
// judge; after an operator has been consumed, a missing operand is an error.
ExprRef ZFXPathParser::ParseOrExpr() {
    // Parentheses, predicates and arguments nest by coming back here; the
    // nesting is bounded so that no text can exhaust the stack.
    struct Nesting {
        explicit Nesting(uint32_t& depth) : fDepth(depth) {
            if (++fDepth > kMaxNesting)
                throw Error("Expression nested too deeply");
        }
        ~Nesting() { --fDepth; }
        uint32_t& fDepth;
    } nesting(fDepth);

    ExprRef left = ParseAndExpr();
    if (!left)
        return left;
    while (fToken.kind == kXPathTokenOr) {
        // Copied because NextToken overwrites fToken, and the error message below needs the
        // operator's own text.
        ZFString op = fToken.text;
        NextToken();
        ExprRef right = ParseAndExpr();
        if (!right)
            throw Error("Missing factor after %s", op.c_str());
        // The tree so far becomes the left child, so "a or b or c" is built as (a or b) or c.
        left = Link(new BooleanExpr(BooleanExpr::kOr), left, right);
    }
    return left;
}

// Because this level supplies the operands of "or", the expression "a or b and c" groups as a or
// (b and c).
ExprRef ZFXPathParser::ParseAndExpr() {
    ExprRef left = ParseEqualityExpr();
    if (!left)
        return left;
    while (fToken.kind == kXPathTokenAnd) {
        ZFString op = fToken.text;
        NextToken();
        ExprRef right = ParseEqualityExpr();
        if (!right)
            throw Error("Missing factor after %s", op.c_str());
        left = Link(new BooleanExpr(BooleanExpr::kAnd), left, right);
    }
    return left;
}

// Relational operators bind tighter, so "a < b = c" compares the result of a < b with c.
ExprRef ZFXPathParser::ParseEqualityExpr() {
    ExprRef left = ParseRelationalExpr();
    if (!left)
        return left;
    while (fToken.kind == kXPathTokenEquals || fToken.kind == kXPathTokenNotEquals) {
        int32_t op =
            fToken.kind == kXPathTokenEquals ? RelationExpr::kEquals : RelationExpr::kNotEquals;
        ZFString text = fToken.text;
        NextToken();
        ExprRef right = ParseRelationalExpr();
        if (!right)
            throw Error("Missing factor after %s", text.c_str());
        left = Link(new RelationExpr(op), left, right);
    }
    return left;
}

ExprRef ZFXPathParser::ParseRelationalExpr() {
    ExprRef left = ParseArithmeticExpr();
    if (!left)
        return left;
    // The default case is the way out of this loop: the first token that is not a relational
    // operator ends the level and stays current for the caller.
    for (;;) {
        int32_t op;
        switch (fToken.kind) {
        case kXPathTokenGreater:
            op = RelationExpr::kGreater;
            break;
        case kXPathTokenLess:
            op = RelationExpr::kLess;
            break;
        case kXPathTokenGreaterEquals:
            op = RelationExpr::kGreaterEquals;
            break;
        case kXPathTokenLessEquals:
            op = RelationExpr::kLessEquals;
            break;
        default:
            return left;
        }
        ZFString text = fToken.text;
        NextToken();
        ExprRef right = ParseArithmeticExpr();
        if (!right)
            throw Error("Missing factor after %s", text.c_str());
        left = Link(new RelationExpr(op), left, right);
    }
}

// Grouping to the left matters for minus: "5 - 2 - 1" is (5 - 2) - 1 = 2, where grouping to the
// right would give 4. Operands come from the multiplicative level, so "1 + 2 * 3" adds 1 to 6.
ExprRef ZFXPathParser::ParseArithmeticExpr() {
    ExprRef left = ParseMultiplicativeExpr();
    if (!left)
        return left;
    while (fToken.kind == kXPathTokenPlus || fToken.kind == kXPathTokenMinus) {
        int32_t op = fToken.kind == kXPathTokenPlus ? MathExpr::kPlus : MathExpr::kMinus;
        ZFString text = fToken.text;
        NextToken();
        ExprRef right = ParseMultiplicativeExpr();
        if (!right)
            throw Error("Missing factor after %s", text.c_str());
        left = Link(new MathExpr(op), left, right);
    }
    return left;
}

// "8 div 4 div 2" is (8 div 4) div 2 = 1. The star seen here is kXPathTokenMultiply, which
// Tokenize assigns after a finished operand; a wildcard star has a different kind and does not
// match.
ExprRef ZFXPathParser::ParseMultiplicativeExpr() {
    ExprRef left = ParseUnaryExpr();
    if (!left)
        return left;
    for (;;) {
        int32_t op;
        switch (fToken.kind) {
        case kXPathTokenMultiply:
            op = MathExpr::kMultiply;
            break;
        case kXPathTokenDiv:
            op = MathExpr::kDiv;
            break;
        case kXPathTokenMod:
            op = MathExpr::kMod;
            break;
        default:
            return left;
        }
        ZFString text = fToken.text;
        NextToken();
        ExprRef right = ParseUnaryExpr();
        if (!right)
            throw Error("Missing factor after %s", text.c_str());
        left = Link(new MathExpr(op), left, right);
    }
}

ExprRef ZFXPathParser::ParseUnaryExpr() {
    if (fToken.kind != kXPathTokenMinus)
        return ParseUnionExpr();
    NextToken();
    ExprRef operand = ParseFilterExpr();
    if (!operand)
        throw Error("No factor for unary minus sign");
    // Negation has a single operand, kept on the right with the left child null. Link is not
    // involved, so the height check is made here.
    ExprRef negate(new NegateExpr);
    negate->SetRight(operand.get());
    CheckHeight(negate.get());
    return negate;
}

// Both sides come straight from ParseFilterExpr, and "a | b | c" groups as (a | b) | c.
ExprRef ZFXPathParser::ParseUnionExpr() {
    ExprRef left = ParseFilterExpr();
    if (!left)
        return left;
    while (fToken.kind == kXPathTokenBar) {
        NextToken();
        ExprRef right = ParseFilterExpr();
        if (!right)
            throw Error("Missing path after |");
        left = Link(new UnionExpr, left, right);
    }
    return left;
}

// "[" expression "]", with the current token on the "[".
ExprRef ZFXPathParser::ParseBracketPredicate() {
    // Going back to ParseOrExpr restarts at the loosest operator, so a predicate can hold any
    // expression, including ones with predicates of their own.
    NextToken();
    ExprRef predicate = ParseOrExpr();
    // The bracket is tested before the empty result so that the message fits: "[]" reaches the
    // second check and is reported as empty, while "[)" fails here and names the token found.
    if (fToken.kind != kXPathTokenCloseBracket)
        throw Error("Invalid token. Expected ']', got %s", fToken.text.c_str());
    if (!predicate)
        throw Error("Empty predicate specified.");
    NextToken();
    return predicate;
}

// Wraps the node once per predicate, with the filtered expression on the left and the condition on
// the right. For a[1][2] the inner node applies [1] to a, and the outer node applies [2] to that
// result.
ExprRef ZFXPathParser::ParsePredicates(ExprRef node) {
    while (fToken.kind == kXPathTokenOpenBracket) {
        ExprRef predicate = ParseBracketPredicate();
        node = Link(new PredicateExpr, node, predicate);
    }
    return node;
}

ExprRef ZFXPathParser::ParseFilterExpr() {
    ExprRef primary;
    switch (fToken.kind) {
    case kXPathTokenName:
        // A name before "(" is a function call unless it is a node type: "count(a)" goes to
        // ParseFunctionCall, "text()" to the path parser. Paths return directly from this switch,
        // since ParseStep has already consumed their predicates.
        if (fLookahead.kind == kXPathTokenOpenParen && !IsNodeType(fToken.text)) {
            primary = ParseFunctionCall();
            break;
        }
        return ParseLocationPath();
    case kXPathTokenNumber:
        // The value is taken from fToken before NextToken replaces it.
        primary = ExprRef(new NumberExpr(fToken.text.to_double()));
        NextToken();
        break;
    case kXPathTokenLiteral:
        primary = ExprRef(new LiteralExpr(fToken.text));
        NextToken();
        break;
    case kXPathTokenOpenParen:
        NextToken();
        primary = ParseOrExpr();
        if (!primary)
            throw Error("Empty expression: ()");
        if (fToken.kind != kXPathTokenCloseParen)
            throw Error("Invalid token. Expected ')', got %s", fToken.text.c_str());
        NextToken();
        break;
    case kXPathTokenDoubleSlash:
    case kXPathTokenSlash:
    case kXPathTokenAt:
    case kXPathTokenStar:
    case kXPathTokenPrefixStar:
    case kXPathTokenDotDot:
    case kXPathTokenDot:
        return ParseLocationPath();
    default:
        // Reports that no operand starts here without consuming the token, so a caller can still
        // test it, for instance as a closing bracket.
        return ExprRef();
    }
    // A filter expression takes at most one predicate.
    if (fToken.kind == kXPathTokenOpenBracket) {
        ExprRef predicate = ParseBracketPredicate();
        primary = Link(new PredicateExpr, primary, predicate);
    }
    return primary;
}

// Relies on ParseFilterExpr having seen a name followed by "(", which is why two tokens are
// skipped unchecked. The raw pointer gives access to FunctionExpr's own fields while the reference
// owns the node, releasing it if an argument throws.
ExprRef ZFXPathParser::ParseFunctionCall() {
    auto* call = new FunctionExpr(fToken.text);
    ExprRef held(call);
    NextToken(); // the name
    NextToken(); // "("
    for (;;) {
        if (fToken.kind == kXPathTokenCloseParen) {
            NextToken();
            return held;
        }
        ExprRef argument = ParseOrExpr();
        if (argument)
            call->fArguments.Append(argument.get(), call);
        // Repeated after each argument, so an argument that makes the call too high is caught
        // before more are parsed.
        CheckHeight(call);
        if (fToken.kind == kXPathTokenComma) {
            NextToken();
        } else if (fToken.kind != kXPathTokenCloseParen) {
            throw Error("Expected ',' or ')' while parsing %s", call->fName.c_str());
        }
    }
}

// Builds a flat list of steps. "a//b" gives three, child::a, descendant-or-self::node() and
// child::b, and is relative; "//b" gives the last two and is absolute.
ExprRef ZFXPathParser::ParseLocationPath() {
    auto* path = new PathExpr;
    ExprRef held(path);
    // A slash with nothing after it selects the root: an absolute path with no steps. It is
    // handled first because the loop below demands a step after a slash.
    if (fToken.kind == kXPathTokenSlash && fLookahead.kind == kXPathTokenNone) {
        path->fAbsolute = true;
        NextToken();
        return held;
    }
    path->fAbsolute = fToken.kind == kXPathTokenSlash || fToken.kind == kXPathTokenDoubleSlash;
    // The body runs before the test because the first step of a relative path has no slash in
    // front of it. ParseStep throws rather than returning an empty result, so a trailing slash as
    // in "a/" is an error.
    do {
        if (fToken.kind == kXPathTokenDoubleSlash) {
            ExprRef step(new StepExpr("descendant-or-self", "node()"));
            path->fSteps.Append(step.get(), path);
            NextToken();
        } else if (fToken.kind == kXPathTokenSlash) {
            NextToken();
        }
        ExprRef step = ParseStep();
        path->fSteps.Append(step.get(), path);
    } while (fToken.kind == kXPathTokenSlash || fToken.kind == kXPathTokenDoubleSlash);
    CheckHeight(path);
    return held;
}

ExprRef ZFXPathParser::ParseStep() {
    // The abbreviations ".." and "." are complete steps and return before the predicate parsing at
    // the end.
    if (fToken.kind == kXPathTokenDotDot) {
        NextToken();
        return ExprRef(new StepExpr("parent", "node()"));
    }
    if (fToken.kind == kXPathTokenDot) {
        NextToken();
        return ExprRef(new StepExpr("self", "node()"));
    }
    ZFString axis("child");
    if (fToken.kind == kXPathTokenAt) {
        axis = "attribute";
        NextToken();
    } else if (fToken.kind == kXPathTokenName && fLookahead.kind == kXPathTokenAxisSeparator) {
        // Takes two tokens, the axis name and the "::". Without the lookahead test a plain name
        // such as "parent" would be mistaken for an axis instead of an element name.
        axis = fToken.text;
        NextToken();
        NextToken();
    }
    if (!IsAxisName(axis))
        throw Error("Invalid axis '%s'", axis.c_str());

    ZFString test;
    bool fromName = false;
    if (fToken.kind == kXPathTokenName || fToken.kind == kXPathTokenPrefixStar) {
        test = fToken.text;
        fromName = fToken.kind == kXPathTokenName;
    } else if (fToken.kind == kXPathTokenStar) {
        test = "*";
    } else {
        throw Error("Expected name or node test. Got '%s'", fToken.text.c_str());
    }
    NextToken();

    auto* step = new StepExpr(axis, test);
    ExprRef held(step);
    // Parentheses are valid only after a node type written as a name, so "a/foo()" and "*()" both
    // throw.
    if (fToken.kind == kXPathTokenOpenParen) {
        if (!fromName || !IsNodeType(test))
            throw Error("Invalid node test %s()", test.c_str());
        NextToken();
        if (fToken.kind == kXPathTokenCloseParen) {
            NextToken();
        } else if (test == "processing-instruction") {
            if (fToken.kind != kXPathTokenLiteral)
                throw Error("Parameter to processing-instruction must be in quotes");
            // The quoted argument is kept apart from the node test, which still ends up as
            // "processing-instruction()".
            step->fTarget = fToken.text;
            NextToken();
            if (fToken.kind != kXPathTokenCloseParen)
                throw Error("Unexpected token '%s'. Expected ')'", fToken.text.c_str());
            NextToken();
        } else {
            throw Error("Unexpected parameter to %s()", test.c_str());
        }
        // The suffix separates a node type from an element of the same name: "text" matches
        // elements called text, "text()" matches text nodes. It is added last because the
        // comparisons above use the bare name.
        step->fNodeTest += ZFString("()");
    }
    return ParsePredicates(held);
}

} // namespace ZFXPath
