/*
 * Turns XML text into nodes under a document that the caller supplies. Parse loads fScanner and
 * sends each top-level token to a method for that construct; ParseElement calls itself for child
 * elements and ParseText for characters. The DOCTYPE's entities go to the doctype node and its
 * attribute declarations to fAttributeDecls, for use by later content. Entity text with markup is
 * pushed into the scanner, and tags from BeginExpansion show which text a piece of markup came
 * from. fStrict decides how much is refused. Faults are thrown at any depth, and Parse returns
 * them as a ZFXMLError.
 */
#include "ZFXMLParser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

const ZFString kEmpty;

inline bool IsWhitespaceByte(unsigned char b) {
    return b == ' ' || b == '\n' || b == '\t' || b == '\r';
}

// Writes a code point as UTF-8, which takes four bytes at most, hence the size of the array.
void AppendCodePoint(std::string& out, unsigned long code) {
    unsigned char bytes[4];
    unsigned long n = UnicodeCharToUTF8(code, bytes);
    out.append(reinterpret_cast<const char*>(bytes), n);
}

void AppendZF(std::string& out, const ZFString& s) {
    out.append(s.c_str(), s.size());
}

// Builds messages and reference names such as "&name;". The middle part is added by its size, so a
// zero byte inside it does not cut the result short.
ZFString Concat(const char* a, const ZFString& b, const char* c) {
    std::string out = a;
    AppendZF(out, b);
    out += c;
    return ZFString(out.data(), out.size());
}

bool SameBytes(const ZFString& a, const char* b) {
    size_t n = std::strlen(b);
    return a.size() == n && std::memcmp(a.c_str(), b, n) == 0;
}

bool SameBytes(const ZFString& a, const ZFString& b) {
    return a.size() == b.size() && std::memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Names are ASCII apart from U+00B7, so folding ASCII letters is enough.
bool SameIgnoringCase(const ZFString& a, const ZFString& b) {
    // Folding changes no lengths, so names of different size cannot match and the loop can index
    // both strings with one counter.
    if (a.size() != b.size())
        return false;
    const char* p = a.c_str();
    const char* q = b.c_str();
    for (unsigned long k = 0; k < a.size(); ++k) {
        char x = p[k], y = q[k];
        // Upper-case ASCII letters lie 32 below their lower-case forms: 'A' is 65 and 'a' is 97.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

struct ByteTable {
    bool stops[256];
};

// Bytes that strict mode reads one character at a time: control characters
// and the lead bytes of code points that may lie outside the XML character
// range (surrogates, U+FFFE and U+FFFF, beyond U+10FFFF), with the bytes that
// start markup or a reference.
constexpr ByteTable MakeStops(bool text, bool strict) {
    // The table starts out all false and the branches switch bytes on. It is computed at compile
    // time, once for each mix of text or value and strict or lax, so the scanning loops pay one
    // array look-up per byte.
    ByteTable t{};
    if (strict) {
        for (int b = 0; b < 0x20; ++b)
            t.stops[b] = b != 0x9 && b != 0xA && b != 0xD;
        t.stops[0xED] = true;
        for (int b = 0xEF; b < 0x100; ++b)
            t.stops[b] = true;
        t.stops[static_cast<unsigned char>('<')] = true;
    }
    // An ampersand stops the scan in all four tables. In lax text the one other stop is the
    // opening angle bracket.
    t.stops[static_cast<unsigned char>('&')] = true;
    if (text) {
        t.stops[static_cast<unsigned char>('<')] = true;
        if (strict)
            t.stops[static_cast<unsigned char>(']')] = true; // "]]>"
    } else {
        // Attribute values: white space becomes spaces.
        t.stops[static_cast<unsigned char>('\t')] = true;
        t.stops[static_cast<unsigned char>('\n')] = true;
        t.stops[static_cast<unsigned char>('\r')] = true;
    }
    return t;
}
constexpr ByteTable kStrictTextStops = MakeStops(true, true);
constexpr ByteTable kLaxTextStops = MakeStops(true, false);
constexpr ByteTable kStrictValueStops = MakeStops(false, true);
constexpr ByteTable kLaxValueStops = MakeStops(false, false);

// Eight bytes at a time: true when every one of them is printable ASCII other
// than '<', '&' and ']', a byte at which character data never stops (in either
// mode) and which is one character and no line feed.
constexpr uint64_t kEachByte = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Tests eight bytes in one step. A byte below n borrows when n is subtracted, which sets its high
// bit, while ~w drops bytes whose high bit was set before. With n = 0x20, the byte 0x0A gives 0xEA
// and is caught, and 0x41 gives 0x21 and is not.
inline bool HasByteBelow(uint64_t w, unsigned char n) {
    return ((w - kEachByte * n) & ~w & kHighBits) != 0;
}

// The exclusive-or turns each byte equal to b into zero, and zero is the one value below 1.
inline bool HasByte(uint64_t w, unsigned char b) {
    return HasByteBelow(w ^ (kEachByte * b), 1);
}

inline bool IsPlainWord(const char* p) {
    uint64_t w;
    // memcpy reads the word from an address of any alignment. The caller must make sure that eight
    // bytes are left.
    std::memcpy(&w, p, sizeof w);
    // The high bits are tested first: the other tests hold for ASCII only.
    return !(w & kHighBits) && !HasByteBelow(w, 0x20) && !HasByte(w, '<') && !HasByte(w, '&') &&
           !HasByte(w, ']');
}

// Tells whether an attribute value holds a byte from the stop table. Without one, its normalised
// form is the value itself, and the caller can keep the string as it is.
bool NeedsNormalizing(const ZFString& raw, bool strict) {
    const bool* stops = strict ? kStrictValueStops.stops : kLaxValueStops.stops;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.c_str());
    const unsigned char* end = p + raw.size();
    for (; p < end; ++p) {
        if (stops[*p])
            return true;
    }
    return false;
}

// Replacement text in which character data would stop at no byte (no markup,
// no reference, nothing to check) reads as the characters it holds.
bool IsPlainText(const ZFString& text, bool strict) {
    const bool* stops = strict ? kStrictTextStops.stops : kLaxTextStops.stops;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    const unsigned char* end = p + text.size();
    for (; p < end; ++p) {
        if (stops[*p])
            return false;
    }
    return true;
}

bool IsSpaces(const char* p, const char* end) {
    for (; p < end; ++p) {
        if (!IsWhitespaceByte(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
}

// Attribute values of a declared type other than CDATA: no leading or trailing
// spaces, and single spaces between tokens.
void CollapseSpaces(ZFString& value) {
    // Only the space character is looked at, because normalising has already turned written tabs
    // and line ends into spaces. A tab given as a character reference is kept. For " a   b " the
    // result is "a b".
    const char* p = value.c_str();
    const char* end = p + value.size();
    std::string out;
    out.reserve(value.size());
    for (; p < end; ++p) {
        if (*p == ' ') {
            // A space is added only behind a token, which drops leading spaces and shortens runs.
            // One trailing space can remain and is taken off after the loop.
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += *p;
        }
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    // The loop can only leave bytes out, so equal sizes mean an unchanged value and the write is
    // skipped.
    if (out.size() != value.size())
        value.set(out.data(), out.size());
}

// Appends the bytes of the scanner's current character.
void AppendCurrent(std::string& out, const ZFScanner& s) {
    const char* p = s.fPos.pos();
    // A byte that starts no valid sequence gives length 0. It is then copied as one byte, so the
    // output does not lose it.
    unsigned short n = GetUTF8SequenceLength(static_cast<unsigned char>(*p));
    out.append(p, n ? n : 1);
}

const char* PredefinedText(std::string_view name) {
    static const struct {
        std::string_view name;
        const char* text;
    } kPredefined[] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
    for (const auto& e : kPredefined) {
        if (e.name == name)
            return e.text;
    }
    return nullptr;
}

const char* PredefinedText(const ZFString& name) {
    // Sorting by length first means that most other names are rejected after one switch, without
    // comparing bytes.
    switch (name.size()) {
    case 2:
        if (SameBytes(name, "lt"))
            return "<";
        if (SameBytes(name, "gt"))
            return ">";
        break;
    case 3:
        if (SameBytes(name, "amp"))
            return "&";
        break;
    case 4:
        if (SameBytes(name, "quot"))
            return "\"";
        if (SameBytes(name, "apos"))
            return "'";
        break;
    }
    return nullptr;
}

} // namespace

// Counts how deep ParseElement and ParseChoiceOrSequence have called themselves and gives the
// level back when the scope ends, also when an exception passes through. Without the limit, deeply
// nested input could use up the call stack.
class ZFXMLParser::DepthGuard {
public:
    explicit DepthGuard(ZFXMLParser* parser) : fParser(parser) {
        // When this throws, the destructor does not run, since the object was never completed, and
        // the count stays one too high. Parse sets fDepth to 0 at its start, which puts that
        // right.
        if (++fParser->fDepth > kMaxNestingDepth)
            fParser->FailSyntax("Nesting too deep");
    }
    ~DepthGuard() { --fParser->fDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    ZFXMLParser* fParser;
};

ZFXMLParser::ZFXMLParser() : fStrict(1) {
    fScanner.SetCaseSensitive(1);
}

ZFXMLParser::~ZFXMLParser() = default;

// Reports the fault at the scanner's present line. FailAt takes the line from the caller, for
// faults found after the scanner has moved on or inside a separate scanner. Both throw, so code
// behind a call to them does not run.
void ZFXMLParser::Fail(ZFXMLError::Error code, const ZFString& message) {
    throw ZFXMLError(code, message, fScanner.GetLine());
}

void ZFXMLParser::FailAt(ZFXMLError::Error code, const ZFString& message, unsigned long line) {
    throw ZFXMLError(code, message, line);
}

void ZFXMLParser::FailSyntax(const char* message) {
    Fail(ZFXMLError::kSyntaxError, ZFString(message));
}

// ---------------------------------------------------------------------------
// Parse

ZFXMLError ZFXMLParser::Parse(const ZFString& text, ZRK::SmartPtr<ZFXMLDoc> doc) {
    fDoc = doc;
    fDepth = 0;
    fExpandedChars = 0;
    // The budget for replacement text grows with the input: a fixed amount plus a multiple of the
    // text's length. CountExpansion draws on it, which bounds entities that refer to other
    // entities many times over.
    fExpansionLimit = kMaxExpandedChars + kExpansionFactor * text.length();
    fExpansions.clear();
    fAttributeEntities.clear();
    fAttributeDecls.clear();
    fPlainEntities.clear();
    fScanner.SetData(text, 1);
    // The XML declaration may stand only at the very start of the text.
    fDeclAllowed = text.size() >= 6 && std::memcmp(text.c_str(), "<?xml", 5) == 0 &&
                   IsWhitespaceByte(static_cast<unsigned char>(text.c_str()[5]));
    fSawRoot = false;
    fSawDocType = false;
    if (doc) {
        // The exact type counts, not the family: a subclass of ZFXMLDoc may override the
        // factories, so the shortcuts that bypass them are taken for the base class alone.
        const ZFXMLDoc& made = *doc;
        fPlainDoc = typeid(made) == typeid(ZFXMLDoc);
    }
    ZFXMLError result;
    try {
        if (!fDoc)
            FailSyntax("Unknown error");
        // The loop works on fToken itself, because ParsePI, ParseComment and ParseDOCTYPE read the
        // line of their opening token from there.
        Token& t = fToken;
        while (GetToken(t)) {
            switch (t.kind) {
            case kTokenPIStart:
                ParsePI(fDoc);
                break;
            case kTokenLess:
                // A well-formed document has exactly one root element.
                // A second root element is parsed; the document refuses it.
                fMarkupTag = 0;
                // ParseElement expects its opening bracket to be consumed already and that
                // bracket's tag to be in fMarkupTag. The value 0 stands for the document's own
                // text.
                ParseElement(fDoc);
                fSawRoot = true;
                break;
            case kTokenDoctype:
                if (fStrict && (fSawRoot || fSawDocType))
                    Fail(ZFXMLError::kIllegalElement, kEmpty);
                ParseDOCTYPE(fDoc);
                fSawDocType = true;
                break;
            case kTokenCommentStart:
                ParseComment(fDoc);
                break;
            default:
                Fail(ZFXMLError::kIllegalElement, kEmpty);
            }
            // After the first construct, whatever it was, an XML declaration is no longer
            // accepted.
            fDeclAllowed = false;
        }
    } catch (const ZFXMLError& e) {
        // The specific types must come before the catch-all. A DOM exception, such as the document
        // refusing a second root, is turned into an ordinary parse error with the scanner's line.
        result = e;
    } catch (const ZFXMLDOMException& e) {
        result = ZFXMLError(ZFXMLError::kDOMException, ZFString(static_cast<unsigned long>(e.code)),
                            fScanner.GetLine());
    } catch (...) {
        result =
            ZFXMLError(ZFXMLError::kSyntaxError, ZFString("Unknown error"), fScanner.GetLine());
    }
    // Let go of the text and of inserted replacement texts.
    fScanner.SetData(kEmpty, 1);
    fExpansions.clear();
    fAttributeEntities.clear();
    fNames.clear();
    fGathered.clear();
    // The slots point at entries of fNames, so they must be cleared together with that table or
    // they would dangle in the next parse.
    std::fill(std::begin(fRecentNames), std::end(fRecentNames), nullptr);
    fPlainEntities.clear();
    fAttributeDecls.clear();
    fSubsetEndFound = false;
    fSubsetEnd = ZFScanner::Pos();
    return result;
}

// ---------------------------------------------------------------------------
// Tokens

unsigned long ZFXMLParser::PeekSecond() {
    const char* end;
    const char* p = fScanner.SegmentBytes(&end);
    if (p && p + 1 < end && static_cast<unsigned char>(p[0]) < 0x80 &&
        static_cast<unsigned char>(p[1]) < 0x80)
        return static_cast<unsigned char>(p[1]);
    return fScanner.PeekAhead(2);
}

// Skips white space and reads one token into the caller's Token. False means the end of the data,
// with kind left at kTokenNone, so callers may skip the result check and test the kind. True with
// kTokenNone means a character that starts no token; it is not consumed.
bool ZFXMLParser::GetToken(Token& token) {
    fScanner.SkipWhitespace();
    token.kind = kTokenNone;
    token.line = fScanner.GetLine();
    if (!token.text.empty())
        token.text.clear();
    // The tag says which expansion the token starts in. It is shared state that the next GetToken
    // or MatchToken overwrites, so a method that needs it later must copy it first.
    fTokenTag = fScanner.GetTag();
    if (fScanner.IsEOF())
        return false;

    unsigned long c = fScanner.Current();
    TokenKind kind = kTokenNone;
    unsigned length = 1;
    switch (c) {
    case '<': {
        unsigned long c2 = PeekSecond();
        if (c2 == '?') {
            kind = kTokenPIStart;
            length = 2;
        } else if (c2 == '/') {
            kind = kTokenEndTagStart;
            length = 2;
        } else if (c2 == '!') {
            static const struct {
                const char* literal;
                TokenKind kind;
            } kDecls[] = {{"<![CDATA[", kTokenCDATAStart},  {"<!DOCTYPE", kTokenDoctype},
                          {"<!ELEMENT", kTokenElementDecl}, {"<!ENTITY", kTokenEntityDecl},
                          {"<!ATTLIST", kTokenAttListDecl}, {"<!NOTATION", kTokenNotationDecl},
                          {"<!--", kTokenCommentStart}};
            // No literal in the table is the beginning of another, so their order does not affect
            // the result. MatchASCII consumes the literal on success, which is why this path
            // returns without the advance at the end.
            for (const auto& d : kDecls) {
                if (fScanner.MatchASCII(d.literal)) {
                    token.kind = d.kind;
                    return true;
                }
            }
            // An unknown "<!" construct yields the bare bracket. The exclamation mark is left in
            // the input and fails as an element name later.
            kind = kTokenLess;
        } else if (c2 == '-' && !fStrict && fScanner.MatchASCII("<--")) {
            token.kind = kTokenCommentStart;
            return true;
        } else {
            kind = kTokenLess;
        }
        break;
    }
    case '?':
        if (PeekSecond() == '>') {
            kind = kTokenPIEnd;
            length = 2;
        } else {
            kind = kTokenQuestion;
        }
        break;
    case '>':
        kind = kTokenGreater;
        break;
    case '[':
        kind = kTokenOpenBracket;
        break;
    case ']':
        kind = kTokenCloseBracket;
        break;
    case '/':
        if (PeekSecond() != '>')
            return true; // a stray character: kTokenNone, not consumed
        kind = kTokenEmptyTagEnd;
        length = 2;
        break;
    case '=':
        kind = kTokenEquals;
        break;
    case '(':
        kind = kTokenOpenParen;
        break;
    case ')':
        kind = kTokenCloseParen;
        break;
    case '*':
        kind = kTokenStar;
        break;
    case '+':
        kind = kTokenPlus;
        break;
    case ',':
        kind = kTokenComma;
        break;
    case '|':
        kind = kTokenBar;
        break;
    case '%':
        // A complete parameter reference such as "%name;" is tried first. The lone percent sign,
        // as in an entity declaration, is what remains.
        if (fScanner.MatchPERef(token.text)) {
            token.kind = kTokenPERef;
            return true;
        }
        kind = kTokenPercent;
        break;
    case '"':
    case '\'':
        // An unterminated string throws from MatchString, so this case never returns a half-read
        // token.
        MatchString(token.text);
        token.kind = kTokenString;
        return true;
    case '#':
        if (fScanner.MatchASCII("#PCDATA")) {
            token.kind = kTokenPCDATA;
            return true;
        }
        // A number sign that does not begin "#PCDATA" stays in the input. Keywords such as
        // "#REQUIRED" are matched directly on the scanner by the attribute declarations.
        return true;
    default:
        if (IsNameStart(c)) {
            fScanner.MatchName(token.text);
            token.kind = kTokenName;
            return true;
        }
        if (!IsChar(c))
            Fail(ZFXMLError::kIllegalCharacter, CharToHexString(c));
        return true; // kTokenNone: the character is left for the caller
    }
    // The single and double character tokens recorded above are consumed here in one place. The
    // cases that returned earlier either consumed their text already or mean to leave it.
    for (unsigned k = 0; k < length; ++k)
        fScanner.AdvancePtr();
    token.kind = kind;
    return true;
}

bool ZFXMLParser::MatchToken(TokenKind kind) {
    Token token;
    return MatchToken(kind, token);
}

// Reads a token and keeps it only if it is of the wanted kind; otherwise the scanner goes back to
// where it was. The token still holds what was read, and callers use it in their messages. Only
// the position is restored: fTokenTag stays changed, and an illegal character or an open string
// still throws.
bool ZFXMLParser::MatchToken(TokenKind kind, Token& token) {
    ZFScanner::Pos saved = fScanner.GetPos();
    if (!GetToken(token) || token.kind != kind) {
        fScanner.SetPos(saved);
        return false;
    }
    return true;
}

void ZFXMLParser::MatchExpectedToken(TokenKind kind, Token& token, const ZFString& what) {
    if (!MatchToken(kind, token))
        Fail(ZFXMLError::kSyntaxError, Concat("Expected ", what, ""));
}

void ZFXMLParser::MatchExpectedWhitespace(const ZFString& what) {
    if (!fScanner.MatchWhitespace(ZFScanner::kMatchOneOrMore))
        Fail(ZFXMLError::kSyntaxError, Concat("Expected whitespace after ", what, ""));
}

// Reads a quoted string without its quotes. False means that no string starts here and nothing was
// consumed; an opening quote without a partner throws. References are left as written. The
// optional plainValue reports that no byte needs normalising, which saves a second scan.
bool ZFXMLParser::MatchString(ZFString& out, bool* plainValue) {
    if (plainValue)
        *plainValue = false; // unless the one-segment reading below finds out
    if (fScanner.IsEOF())
        return false;
    unsigned long quote = fScanner.Current();
    if (quote != '"' && quote != '\'')
        return false;
    const char* end;
    const char* p = fScanner.SegmentBytes(&end);
    const char* close = static_cast<const char*>(
        std::memchr(p + 1, static_cast<int>(quote), static_cast<size_t>(end - p - 1)));
    if (close) {
        // One pass over the bytes: characters, line feeds and, for an
        // attribute value, whether any byte asks for normalising.
        const bool* stops = fStrict ? kStrictValueStops.stops : kLaxValueStops.stops;
        unsigned long chars = 0;
        unsigned long lineFeeds = 0;
        bool stop = false;
        for (const char* q = p + 1; q < close; ++q) {
            unsigned char b = static_cast<unsigned char>(*q);
            // In UTF-8 the bytes that continue a character have the form 10xxxxxx. Counting the
            // others counts characters.
            chars += (b & 0xC0) != 0x80;
            lineFeeds += b == '\n';
            stop |= stops[b];
        }
        // Between two quotes of the input: whole characters, checked already.
        out.AssignValid(p + 1, static_cast<unsigned long>(close - p - 1), chars);
        if (plainValue)
            *plainValue = !stop;
        // The two quotes are added to the character count. For a quoted "ab" plus a line feed,
        // chars is 3 and lineFeeds 1, so the scanner moves on by 5 characters and one line.
        fScanner.SkipBytes(close + 1, chars + 2, lineFeeds);
        return true;
    }
    // The string runs on into following segments.
    ZFScanner::Pos start = fScanner.GetPos();
    fScanner.Advance(1);
    std::string buffer;
    while (!fScanner.IsEOF()) {
        if (fScanner.Current() == quote) {
            fScanner.Advance(1);
            out.set(buffer.data(), buffer.size());
            return true;
        }
        AppendCurrent(buffer, fScanner);
        fScanner.Advance(1);
    }
    // Going back to the opening quote makes the error name the line where the string began, not
    // the last line of the text.
    fScanner.SetPos(start);
    Fail(ZFXMLError::kUnterminatedString, kEmpty);
}

bool ZFXMLParser::MatchAttributeString(ZFString& out) {
    uint32_t line = fScanner.GetLine();
    bool plain = false;
    if (!MatchString(out, &plain))
        return false;
    // A value put together from several segments never has plain set, so it is scanned here. A
    // plain value skips both the scan and the normaliser.
    if (!plain && NeedsNormalizing(out, fStrict != 0))
        out = NormalizeAttributeString(out, static_cast<int>(line));
    return true;
}

// Gives the value an attribute has after references are resolved and white space is turned into
// spaces. Values without special bytes return at once, common ones go to NormalizeSimpleValue, and
// the rest are read by a scanner of their own. Replacement texts are normalised by a recursive
// call.
ZFString ZFXMLParser::NormalizeAttributeString(const ZFString& raw, int line) {
    const bool strict = fStrict != 0;
    if (!NeedsNormalizing(raw, strict))
        return raw;
    // The simple reader may stop halfway with partial output. It writes to its own string, which
    // is dropped when it gives up, and the general reader starts again from raw.
    std::string simple;
    if (NormalizeSimpleValue(raw, simple))
        return ZFString(simple.data(), simple.size());
    ZFXMLScanner s;
    s.SetData(raw, line);
    std::string out;
    while (!s.IsEOF()) {
        unsigned long code;
        // A referenced character is added directly, past the white space rule further down. So a
        // line feed written as "&#10;" stays a line feed, while one typed into the value becomes a
        // space.
        if (s.MatchCharRefCode(code)) {
            if (strict && !IsChar(code))
                FailAt(ZFXMLError::kIllegalCharacter, CharToHexString(code), s.GetLine());
            AppendCodePoint(out, code);
            continue;
        }
        // The line is noted before the reference is consumed. It serves both the error messages
        // and the line numbers inside the replacement text.
        uint32_t refLine = s.GetLine();
        ZFString name;
        if (s.MatchEntityRef(name)) {
            bool predefined;
            ZFString text = GetEntityReplacementText(name, refLine, predefined);
            if (predefined) {
                // A predefined entity's text reads the same after normalising.
                AppendZF(out, text);
                continue;
            }
            ZFString reference = Concat("&", name, ";");
            for (const ZFString& active : fAttributeEntities) {
                if (SameBytes(active, reference))
                    FailAt(ZFXMLError::kSyntaxError,
                           Concat("Recursive entity reference ", reference, ""), refLine);
            }
            // Recursion is caught by name above; this limit also stops long chains of different
            // entities, each of which takes another call.
            if (fAttributeEntities.size() >= kMaxEntityDepth)
                FailAt(ZFXMLError::kSyntaxError, ZFString("Entity references nested too deeply"),
                       refLine);
            CountExpansion(text.length());
            // The list holds the references being expanded right now, innermost last. It is popped
            // straight after the call, so that "&a;&a;" is not taken for recursion. When a fault
            // is thrown the entry stays, and Parse clears the list.
            fAttributeEntities.push_back(reference);
            ZFString expanded = NormalizeAttributeString(text, static_cast<int>(refLine));
            fAttributeEntities.pop_back();
            AppendZF(out, expanded);
            continue;
        }
        unsigned long c = s.Current();
        if (strict) {
            // Also in replacement text: a "<" there would be markup in a value.
            if (c == '<')
                FailAt(ZFXMLError::kSyntaxError, ZFString("'<' in attribute value"), s.GetLine());
            if (c == '&')
                FailAt(ZFXMLError::kSyntaxError, ZFString("Malformed entity"), s.GetLine());
            if (!IsChar(c))
                FailAt(ZFXMLError::kIllegalCharacter, CharToHexString(c), s.GetLine());
        }
        if (IsWhitespace(c))
            out += ' ';
        else
            AppendCurrent(out, s);
        s.Advance(1);
    }
    return ZFString(out.data(), out.size());
}

// The common values: white space, and references to predefined entities or
// to characters, written in ASCII. False, with nothing to say, for anything
// else (a declared entity, a fault to report), which the general reader takes.
bool ZFXMLParser::NormalizeSimpleValue(const ZFString& raw, std::string& out) {
    // Bytes outside the stop table are copied unchanged, so non-ASCII text mostly passes through
    // as it is. In strict mode the lead bytes that need a check end in the false return below.
    const bool* stops = fStrict ? kStrictValueStops.stops : kLaxValueStops.stops;
    const char* p = raw.c_str();
    const char* end = p + raw.size();
    out.reserve(raw.size());
    while (p < end) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (!stops[b]) {
            out += static_cast<char>(b);
            ++p;
            continue;
        }
        if (IsWhitespaceByte(b)) {
            out += ' ';
            ++p;
            continue;
        }
        if (b != '&')
            return false;
        const char* q = p + 1;
        unsigned long code = 0;
        if (q < end && *q == '#') {
            bool hex = ++q < end && *q == 'x';
            // hex counts as 1 or 0, so q steps over the "x" only if there is one.
            q += hex;
            const char* digits = q;
            for (; q < end; ++q) {
                int v = hex ? GetHexCharValue(static_cast<unsigned char>(*q))
                            : (IsDigit(static_cast<unsigned char>(*q)) ? *q - '0' : -1);
                if (v < 0)
                    break;
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(v);
                // Once the number passes the last code point it is held at 0x110000, one beyond
                // it. Further digits cannot make it overflow or wrap back into the valid range.
                if (code > 0x10FFFF)
                    code = 0x110000;
            }
            // No digits, no semicolon, or a character that strict mode forbids: the general reader
            // gets the value and words the error.
            if (q == digits || q == end || *q != ';' || (fStrict && !IsChar(code)))
                return false;
            AppendCodePoint(out, code);
        } else {
            const char* name = q;
            while (q < end && IsNameChar(static_cast<unsigned char>(*q)))
                ++q;
            if (q == end || *q != ';' || q == name)
                return false;
            const char* text =
                PredefinedText(std::string_view(name, static_cast<size_t>(q - name)));
            if (!text)
                return false;
            out += text;
        }
        // q stands on the semicolon in both branches, and reading goes on behind it.
        p = q + 1;
    }
    return true;
}

// Reads the value behind the equals sign into out. ParseElement passes the attribute's own fValue,
// so the text lands in the node without another copy.
void ZFXMLParser::ReadAttributeValue(ZFString& out) {
    fScanner.SkipWhitespace();
    if (fScanner.IsEOF())
        Fail(ZFXMLError::kUnexpectedEOF, kEmpty);
    if (MatchAttributeString(out))
        return;
    if (fStrict)
        Fail(ZFXMLError::kIllegalAttribute, kEmpty);
    // Lax mode: an unquoted value runs up to white space, "/" or ">".
    std::string buffer;
    while (!fScanner.IsEOF()) {
        unsigned long c = fScanner.Current();
        // The stopping character is not consumed: the attribute loop needs to see the slash or
        // bracket that ends the tag.
        if (IsWhitespace(c) || c == '/' || c == '>')
            break;
        if (!IsChar(c))
            Fail(ZFXMLError::kIllegalCharacter, CharToHexString(c));
        AppendCurrent(buffer, fScanner);
        fScanner.Advance(1);
    }
    if (buffer.empty())
        FailSyntax("Missing attribute value");
    out.set(buffer.data(), buffer.size());
}

ZFString ZFXMLParser::GetAttribute() {
    ZFString value;
    ReadAttributeValue(value);
    return value;
}

// The predefined names win over declarations. The flag tells the caller that the text is finished
// character data, which must not be read again as markup. False means the name is unknown, or
// there is no document type.
bool ZFXMLParser::LookupEntity(const ZFString& name, ZFString& out, bool& isPredefined) const {
    if (const char* p = PredefinedText(name)) {
        out = p;
        isPredefined = true;
        return true;
    }
    isPredefined = false;
    ZRK::SmartPtr<ZFXMLDocTypeNode> docType = fDoc->GetDocType();
    return docType && docType->GetEntity(name, out);
}

ZFString ZFXMLParser::GetEntityReplacementText(const ZFString& name, unsigned long line,
                                               bool& isPredefined) {
    ZFString text;
    if (!LookupEntity(name, text, isPredefined))
        FailAt(ZFXMLError::kUnknownEntity, Concat("&", name, ";"), line);
    return text;
}

void ZFXMLParser::CountExpansion(unsigned long length, const char* what) {
    // Every expansion costs at least one, so that empty texts are bounded too.
    fExpandedChars += length + 1;
    if (fExpandedChars > fExpansionLimit)
        FailSyntax(what);
}

// Registers a reference that is about to be read in place and returns the tag for its text. A tag
// holds two numbers: the remainder by kTagIndexes is the entry's place in fExpansions counted from
// 1, and the quotient is a serial number. Tag 0 has no entry. The caller must have consumed the
// reference and taken its tag beforehand.
long ZFXMLParser::BeginExpansion(const ZFString& reference, long tag, unsigned long length) {
    // The reference stands in the text of the expansion at `index`; everything
    // pushed after that one has been read completely.
    const long index = tag % kTagIndexes;
    if (static_cast<size_t>(index) < fExpansions.size())
        fExpansions.resize(static_cast<size_t>(index));
    // Follows the parents from the expansion holding the reference out to the document. Only open
    // expansions are compared, so using an entity twice in a row is allowed, while a text that
    // leads back to itself is refused.
    for (long t = index; t > 0; t = fExpansions[static_cast<size_t>(t - 1)].parent) {
        if (SameBytes(fExpansions[static_cast<size_t>(t - 1)].name, reference))
            Fail(ZFXMLError::kSyntaxError, Concat("Recursive entity reference ", reference, ""));
    }
    unsigned depth = index > 0 ? fExpansions[static_cast<size_t>(index - 1)].depth + 1 : 1;
    if (depth > kMaxEntityDepth)
        FailSyntax("Entity references nested too deeply");
    CountExpansion(length);
    // The parent is stored as a place, not as a full tag. If the third expansion of a parse
    // becomes the second entry, its tag is 3 * kTagIndexes + 2, and the remainder leads back to
    // entry 2.
    fExpansions.push_back(Expansion{reference, index, depth});
    // Each expansion's tag is its own, so that markup cannot begin in one
    // expansion and end in a later one that took the same place.
    return ++fExpansionSerial * kTagIndexes + static_cast<long>(fExpansions.size());
}

// ---------------------------------------------------------------------------
// Content

void ZFXMLParser::CheckCharRef(unsigned long code) {
    if (fStrict && !IsChar(code))
        Fail(ZFXMLError::kIllegalCharacter, CharToHexString(code));
}

// Strict mode wants markup to start and end in the same text. If an entity opens an element and
// the document closes it, the two tags differ and this throws. Lax mode accepts it.
void ZFXMLParser::CheckSameEntity(long startTag, long tag) {
    if (fStrict && startTag != tag)
        FailSyntax("Markup not balanced within an entity");
}

// Handles a reference that lies whole in the present segment. False means nothing was consumed and
// nothing added to buffer, so the caller can try the general path from the same place. The current
// character must be the ampersand.
bool ZFXMLParser::HandleSimpleReference(std::string& buffer) {
    const char* end;
    const char* p = fScanner.SegmentBytes(&end);
    const char* q = p + 1;
    if (q < end && *q == '#') {
        bool hex = ++q < end && *q == 'x';
        q += hex;
        const char* digits = q;
        unsigned long code = 0;
        for (; q < end; ++q) {
            int v = hex ? GetHexCharValue(static_cast<unsigned char>(*q))
                        : (IsDigit(static_cast<unsigned char>(*q)) ? *q - '0' : -1);
            if (v < 0)
                break;
            // For "&#x41;" the digits give 4, then 4 * 16 + 1 = 65, the letter A.
            code = code * (hex ? 16 : 10) + static_cast<unsigned long>(v);
            if (code > 0x10FFFF)
                code = 0x110000;
        }
        // Here a number without digits or semicolon goes to the general path. A well-formed number
        // with a forbidden code is reported at once by the next call.
        if (q == digits || q == end || *q != ';')
            return false;
        CheckCharRef(code);
        AppendCodePoint(buffer, code);
    } else {
        if (q == end || !IsNameStart(static_cast<unsigned char>(*q)))
            return false;
        const char* name = q;
        while (q < end && IsNameChar(static_cast<unsigned char>(*q)))
            ++q;
        if (q == end || *q != ';')
            return false;
        static const struct {
            const char* name;
            char text;
        } kPredefined[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        const size_t length = static_cast<size_t>(q - name);
        bool found = false;
        for (const auto& e : kPredefined) {
            if (std::strlen(e.name) == length && std::memcmp(e.name, name, length) == 0) {
                buffer += e.text;
                found = true;
                break;
            }
        }
        if (!found) {
            // A declared entity whose text the general path found plain.
            auto it = fPlainEntities.find(std::string_view(name, length));
            // The table holds entities that were already found plain in the present mode. A miss
            // does not mean the name is unknown, only that it has to be looked up.
            if (it == fPlainEntities.end())
                return false; // the general path
            // The cached text is charged like any other expansion, so the table saves time but
            // does not widen the budget.
            CountExpansion(it->second.length());
            AppendZF(buffer, it->second);
        }
    }
    ++q;
    // What was read is ASCII without line feeds, so the byte count is also the character count: 6
    // for "&#x41;".
    fScanner.SkipBytes(q, static_cast<unsigned long>(q - p), 0);
    return true;
}

// Resolves one reference in character data. The result either goes into buffer or, if the text
// holds something that needs parsing, is pushed into the scanner so that ParseText and
// ParseElement read it as input.
void ZFXMLParser::HandleTextReference(std::string& buffer) {
    // The common references, written in ASCII within one piece of input.
    if (HandleSimpleReference(buffer))
        return;
    unsigned long code;
    if (fScanner.MatchCharRefCode(code)) {
        CheckCharRef(code);
        AppendCodePoint(buffer, code);
        return;
    }
    uint32_t line = fScanner.GetLine();
    // The tag is taken before the reference is consumed, since afterwards the scanner may stand in
    // another segment. BeginExpansion needs the tag of the text in which the reference was
    // written.
    long tag = fScanner.GetTag();
    ZFString name;
    if (fScanner.MatchEntityRef(name)) {
        ZFString text;
        bool predefined;
        if (LookupEntity(name, text, predefined)) {
            if (predefined) {
                AppendZF(buffer, text);
            } else if (IsPlainText(text, fStrict != 0)) {
                // Read in place it would give the same characters: no need to
                // insert it into the input.
                CountExpansion(text.length());
                AppendZF(buffer, text);
                if (fPlainEntities.size() < kMaxPlainEntities)
                    fPlainEntities.emplace(std::string(name.c_str(), name.size()), text);
            } else {
                // The expansion is checked and charged before the text is inserted, so a recursive
                // or oversized one never gets into the input.
                long expansion = BeginExpansion(Concat("&", name, ";"), tag, text.length());
                // Content is read forward only: what lies behind is not needed again.
                fScanner.DiscardConsumed();
                fScanner.PushData(text, expansion);
            }
            return;
        }
        if (fStrict)
            FailAt(ZFXMLError::kUnknownEntity, Concat("&", name, ";"), line);
        // Lax mode keeps an unknown reference as the characters it was written with.
        buffer += '&';
        AppendZF(buffer, name);
        buffer += ';';
        return;
    }
    if (fStrict)
        FailSyntax("Malformed entity");
    // Only the ampersand is consumed; what follows it is read as ordinary text.
    buffer += '&';
    fScanner.Advance(1);
}

void ZFXMLParser::ParseText(NodePtr parent) {
    // The member buffer keeps its memory from one text to the next. This works because ParseText
    // is never entered again while it is running.
    std::string& buffer = fText;
    buffer.clear();
    const bool strict = fStrict != 0;
    // Most text is one run of the input's bytes: it is kept as that range and
    // copied once, into its node. The run goes into the buffer as soon as
    // anything else is added, and before its segment is left (a segment of
    // inserted text may be freed then).
    const char* runBegin = nullptr;
    const char* runEnd = nullptr;
    unsigned long runChars = 0;
    bool inRun = true;
    // Ends the direct run by moving its bytes into the buffer. It must be called before anything
    // else is added to the buffer, or the pieces would end up in the wrong order. A second call
    // does nothing.
    auto leaveRun = [&] {
        if (inRun && runBegin)
            buffer.append(runBegin, static_cast<size_t>(runEnd - runBegin));
        inRun = false;
    };
    // [from, to) holds chars characters.
    auto take = [&](const char* from, const char* to, unsigned long chars, bool segmentEnds) {
        // The run may grow only by bytes that follow it directly, and not when the segment is used
        // up. In the other cases the bytes are copied now, while the pointers are still good.
        if (inRun && !segmentEnds && (!runBegin || runEnd == from)) {
            if (!runBegin)
                runBegin = from;
            runEnd = to;
            runChars += chars;
            return;
        }
        leaveRun();
        buffer.append(from, static_cast<size_t>(to - from));
    };
    // Leading white space is dropped in both modes; the text's line is where
    // its first other character stands.
    for (;;) {
        const char* end;
        const char* p = fScanner.SegmentBytes(&end);
        if (!p)
            break;
        const char* q = p;
        unsigned long lineFeeds = 0;
        while (q < end && IsWhitespaceByte(static_cast<unsigned char>(*q))) {
            // Line feeds are counted because SkipBytes moves over raw bytes and has to be told how
            // many lines and characters they hold.
            lineFeeds += *q == '\n';
            ++q;
        }
        fScanner.SkipBytes(q, static_cast<unsigned long>(q - p), lineFeeds);
        if (q < end)
            break;
    }
    uint32_t line = fScanner.GetLine();
    const bool* stops = strict ? kStrictTextStops.stops : kLaxTextStops.stops;
    // White space written as a character reference is data, not layout:
    // strict mode keeps it where it collapses the white space of the input.
    bool written = false;
    std::vector<std::pair<size_t, size_t>> referenced;
    for (;;) {
        const char* end;
        const char* p = fScanner.SegmentBytes(&end);
        if (!p)
            break;
        const char* q = p;
        unsigned long chars = 0;
        unsigned long lineFeeds = 0;
        for (;;) {
            // Runs of ordinary ASCII pass in steps of eight. A word with anything else in it is
            // read by the byte loop, after which the word test is tried again. So one accented
            // letter slows down at most eight bytes.
            while (end - q >= 8 && IsPlainWord(q)) {
                q += 8;
                chars += 8;
            }
            // Then byte by byte, up to the next word.
            const char* until = end - q >= 8 ? q + 8 : end;
            while (q < until) {
                unsigned char b = static_cast<unsigned char>(*q);
                if (stops[b])
                    break;
                chars += (b & 0xC0) != 0x80;
                lineFeeds += b == '\n';
                ++q;
            }
            if (q == end || q < until)
                break;
        }
        // take must run before SkipBytes: when the segment ends here, moving the scanner on may
        // free the bytes that p and q point to.
        take(p, q, chars, q == end);
        fScanner.SkipBytes(q, chars, lineFeeds);
        if (q == end)
            continue; // next segment, or the end of the data
        unsigned char b = static_cast<unsigned char>(*q);
        // Markup ends the text. The bracket stays in the input for ParseElement to judge.
        if (b == '<')
            break;
        leaveRun();
        if (b == '&') {
            // Decided from the bytes before the reference is consumed, as they may be gone
            // afterwards.
            const bool charRef = end - q >= 2 && q[1] == '#';
            const size_t before = buffer.size();
            HandleTextReference(buffer);
            if (charRef && buffer.size() != before) {
                written = true;
                // Records which bytes of the buffer came from a character reference, as a
                // half-open range. The ranges are in ascending order, which lets the collapsing
                // loop below walk them once.
                referenced.emplace_back(before, buffer.size());
            }
            continue;
        }
        // Strict mode: a character that needs a closer look.
        if (b == ']') {
            // Only within one piece of input: "]]" that ends an entity's
            // replacement text and the ">" that follows the reference are
            // character data of two entities, which XML allows.
            if (end - q >= 3 && q[1] == ']' && q[2] == '>')
                FailSyntax("']]>' in character data");
            buffer += ']';
            fScanner.AdvancePtr();
            continue;
        }
        unsigned long c = fScanner.Current();
        // The strict stop table holds lead bytes that might begin a forbidden character. Most such
        // characters are allowed, so the decoded value decides.
        if (!IsChar(c))
            Fail(ZFXMLError::kIllegalCharacter, CharToHexString(c));
        AppendCurrent(buffer, fScanner);
        fScanner.AdvancePtr();
    }
    const char* data = buffer.data();
    size_t last = buffer.size();
    // If the direct run was never left, the text still lies in the scanner's segment and the
    // buffer is empty. runBegin is null when there was no text at all.
    if (inRun) {
        data = runBegin;
        last = runBegin ? static_cast<size_t>(runEnd - runBegin) : 0;
    }
    size_t first = 0;
    if (!strict) {
        // Lax mode trims control characters and 0x7F along with white space. Bytes of 0x80 and
        // above are kept, so no multi-byte character is cut.
        auto trimmed = [](unsigned char b) { return b < 0x80 && (b <= 0x20 || b == 0x7F); };
        while (first < last && trimmed(static_cast<unsigned char>(data[first])))
            ++first;
        while (last > first && trimmed(static_cast<unsigned char>(data[last - 1])))
            --last;
    } else if (!written && IsSpaces(data, data + last)) {
        return; // white space alone never becomes a node
    }
    if (first == last)
        return;
    // Strict mode: each run of white space of the input becomes one space.
    std::string collapsed;
    bool collapses = false;
    if (strict) {
        size_t next = 0; // the next range written by a reference
        bool space = false;
        for (size_t i = 0; i < last; ++i) {
            // Steps past the ranges that end at or before i. With ranges [2,3) and [5,6) and i =
            // 4, next moves on to the second, and the byte at 4 still counts as layout.
            while (next < referenced.size() && referenced[next].second <= i)
                ++next;
            const bool literal = next < referenced.size() && referenced[next].first <= i;
            const unsigned char b = static_cast<unsigned char>(data[i]);
            if (!literal && IsWhitespaceByte(b)) {
                // A run is reduced to one space, whatever it was made of: "a", a line feed, two
                // spaces and "b" become "a b". A space from a reference does not count as part of
                // a run.
                if (!space)
                    collapsed += ' ';
                space = true;
                continue;
            }
            collapsed += static_cast<char>(b);
            space = false;
        }
        // The size alone is not enough: a single tab turned into a space changes the text but not
        // its length.
        collapses = collapsed.size() != last || collapsed.compare(0, last, data, last) != 0;
    }
    ZRK::SmartPtr<ZFXMLTextNode> node = fDoc->CreateTextNode(kEmpty);
    if (collapses) {
        // The value is written straight into the new node. It has no parent yet, so there is
        // nobody to notify of a change.
        node->fValue.set(collapsed.data(), static_cast<unsigned long>(collapsed.size()));
    } else if (inRun) {
        // A run of the input, whole characters: the scan above counted them.
        // Trimmed bytes are ASCII, a character each.
        const size_t trimmed = first + (static_cast<size_t>(runEnd - runBegin) - last);
        // The number of characters is the counted total less the bytes trimmed. A run of "hello",
        // a space and a line feed has 7 characters; lax trimming leaves last at 5, trimmed is 2,
        // and the node is told 5.
        node->fValue.AssignValid(data + first, static_cast<unsigned long>(last - first),
                                 runChars - trimmed);
    } else {
        node->fValue.set(data + first, static_cast<unsigned long>(last - first));
    }
    node->fLineNumber = line;
    AppendParsed(parent.get(), node);
}

// Collects text up to the terminator, consumes the terminator without adding it, and returns the
// number of characters added. Comments and CDATA sections share it. Both terminators are three
// characters long, and the look-ahead below relies on that. References are not resolved here.
unsigned long ZFXMLParser::ReadDelimited(const char* terminator, bool checkHyphens,
                                         std::string& out) {
    // The reader looks at the first character before checking for the end.
    if (fScanner.IsEOF())
        FailSyntax("Unknown error");
    // The section must end in the text in which it began, so the tag of its opening token is
    // copied before anything else is read.
    const long startTag = fTokenTag;
    const size_t terminatorLength = std::strlen(terminator);
    const unsigned char lead = static_cast<unsigned char>(terminator[0]);
    unsigned long total = 0;
    for (;;) {
        const char* end;
        const char* p = fScanner.SegmentBytes(&end);
        if (!p)
            return total; // the end of the data ends the section
        const char* q = p;
        unsigned long chars = 0;
        unsigned long lineFeeds = 0;
        while (q < end) {
            unsigned char b = static_cast<unsigned char>(*q);
            if (b == lead)
                break;
            if (b < 0x80) {
                // Tab, line feed and carriage return are the only control characters allowed. The
                // loop stops at any other, and the code behind it reports the fault with its
                // position.
                if (b < 0x20 && b != 0x9 && b != 0xA && b != 0xD)
                    break;
                lineFeeds += b == '\n';
                ++q;
            } else {
                unsigned short n = 1;
                unsigned long c = UTF8CharToUnicode(reinterpret_cast<const unsigned char*>(q), n);
                if (!IsChar(c))
                    break;
                q += n;
            }
            ++chars;
        }
        out.append(p, static_cast<size_t>(q - p));
        total += chars;
        fScanner.SkipBytes(q, chars, lineFeeds);
        // The segment is used up but the section may go on in the next one, so the outer loop
        // fetches fresh pointers.
        if (q == end)
            continue;
        unsigned long c = fScanner.Current();
        if (c == lead) {
            // Catches a terminator whose first characters close an entity's text and whose rest
            // follows outside it. It is tested before MatchASCII, which would read across the
            // border.
            if (fStrict && static_cast<size_t>(end - q) < terminatorLength &&
                fScanner.PeekAhead(2) == static_cast<unsigned char>(terminator[1]) &&
                fScanner.PeekAhead(3) == static_cast<unsigned char>(terminator[2]))
                FailSyntax("Markup not balanced within an entity"); // split by an entity's end
            long tag = fScanner.GetTag();
            if (fScanner.MatchASCII(terminator)) {
                CheckSameEntity(startTag, tag);
                return total;
            }
            // In a strict comment two hyphens may stand only as part of the terminator. "a--b"
            // fails at its first hyphen, and so does a comment that ends in three hyphens and a
            // bracket.
            if (checkHyphens && fStrict && fScanner.PeekAhead(2) == '-')
                Fail(ZFXMLError::kDoubleHyphenInComment, kEmpty);
            // The terminator's first character was only data. One character is taken, so that in
            // "]]]>" the match succeeds at the second bracket and the first is kept.
            out += static_cast<char>(lead);
            ++total;
            fScanner.Advance(1);
            continue;
        }
        Fail(ZFXMLError::kIllegalCharacter, CharToHexString(c));
    }
}

// The caller has consumed the opening and left its line in fToken and its tag in fTokenTag. The
// node is made empty and filled with a character count that ReadDelimited already knows, so the
// text is not counted twice.
void ZFXMLParser::ParseCDATA(NodePtr parent) {
    uint32_t line = fToken.line;
    std::string text;
    const unsigned long chars = ReadDelimited("]]>", false, text);
    ZRK::SmartPtr<ZFXMLCDATANode> node = fDoc->CreateCDATANode(kEmpty);
    node->fValue.AssignValid(text.data(), text.size(), chars);
    node->fLineNumber = line;
    AppendParsed(parent.get(), node);
}

void ZFXMLParser::ParseComment(NodePtr parent) {
    uint32_t line = fToken.line;
    std::string text;
    const unsigned long chars = ReadDelimited("-->", true, text);
    ZRK::SmartPtr<ZFXMLCommentNode> node = fDoc->CreateCommentNode(kEmpty);
    node->fValue.AssignValid(text.data(), text.size(), chars);
    node->fLineNumber = line;
    AppendParsed(parent.get(), node);
}

// Reads an instruction whose opening is already consumed. The data is first taken as raw text for
// the node. For the two targets known here it is then read again as name and value pairs. A null
// parent means the instruction is read for its effect and not attached.
void ZFXMLParser::ParsePI(NodePtr parent) {
    uint32_t line = fToken.line;
    const long startTag = fTokenTag;
    const bool strict = fStrict != 0;
    Token t;
    // GetToken would skip white space before the target, so strict mode looks for it first.
    if ((strict && !fScanner.IsEOF() && IsWhitespace(fScanner.Current())) || !GetToken(t) ||
        t.kind != kTokenName)
        FailSyntax("Malformed Processing Instruction");
    const ZFString target = t.text;
    bool isXML = SameIgnoringCase(target, ZFString("xml"));
    bool isOwn = SameIgnoringCase(target, ZFString("zephyrantine"));
    // The declaration is the one instruction named "xml", and only at the very
    // start; every other target spelled so is reserved.
    const bool isDeclaration =
        isXML && fDeclAllowed && parent.get() == fDoc.get() && SameBytes(target, "xml");
    // Other spellings such as "XML", and "xml" anywhere but at the very start of the document, end
    // here in strict mode.
    if (strict && isXML && !isDeclaration)
        FailSyntax("Reserved processing instruction target");
    ZRK::SmartPtr<ZFXMLPINode> pi = fDoc->CreatePINode(target, kEmpty);
    pi->fLineNumber = line;

    // This position is kept for the second reading further down, so it is taken before the white
    // space is skipped.
    ZFScanner::Pos afterTarget = fScanner.GetPos();
    // The target must be followed by white space or directly by the closing mark.
    if (strict && !fScanner.IsEOF() && !IsWhitespace(fScanner.Current()) &&
        !(fScanner.Current() == '?' && fScanner.PeekAhead(2) == '>'))
        FailSyntax("Expected whitespace after processing instruction target");
    fScanner.SkipWhitespace();
    std::string data;
    for (;;) {
        if (fScanner.IsEOF())
            Fail(ZFXMLError::kUnexpectedEOF, kEmpty);
        unsigned long c = fScanner.Current();
        if (c == '?') {
            long tag = fScanner.GetTag();
            if (fScanner.MatchASCII("?>")) {
                CheckSameEntity(startTag, tag);
                break;
            }
        }
        if (strict && !IsChar(c))
            Fail(ZFXMLError::kIllegalCharacter, CharToHexString(c));
        AppendCurrent(data, fScanner);
        fScanner.Advance(1);
    }
    pi->SetValue(ZFString(data.data(), data.size()));
    // The check works on the raw data, before the values are read as attributes and handed to the
    // document.
    if (strict && isDeclaration)
        CheckXMLDeclaration(data);

    if (isXML || isOwn) {
        // Read the data again as pseudo-attributes.
        fScanner.SetPos(afterTarget);
        for (;;) {
            if (!GetToken(t))
                Fail(ZFXMLError::kUnexpectedEOF, kEmpty);
            if (t.kind == kTokenPIEnd)
                break;
            if (t.kind != kTokenName)
                FailSyntax("Unexpected token");
            ZFString name = t.text;
            if (!MatchToken(kTokenEquals))
                FailSyntax("Expected '='");
            ZFString value = GetAttribute();
            pi->SetAttribute(name, value);
            // The pseudo-attributes of the declaration are also kept on the document, because the
            // declaration's node is not put into the tree.
            if (isXML)
                fDoc->AddAttribute(name, value);
            if (isOwn && SameBytes(name, "xml-strict") &&
                (SameBytes(value, "yes") || SameBytes(value, "1") || SameBytes(value, "true"))) {
                // Strict mode can be switched on by the document but not off. Methods that copied
                // fStrict on entry finish in their old mode, and Parse does not reset the setting.
                fStrict = 1;
                fPlainEntities.clear(); // plain in lax mode is not always plain in strict
            }
        }
    }
    // The XML declaration is left out of the tree, and so is an instruction read without a parent,
    // as in the internal subset.
    if (!SameBytes(target, "xml") && parent)
        parent->AppendChild(pi);
}

// The declaration's pseudo-attributes: version, then optionally encoding,
// then optionally standalone, each after white space.
void ZFXMLParser::CheckXMLDeclaration(const std::string& data) {
    const char* p = data.data();
    const char* end = p + data.size();
    // Moves p over white space and tells whether there was any. The answer matters, since the next
    // pseudo-attribute may only follow white space.
    auto skipSpace = [&] {
        const char* from = p;
        while (p < end && IsWhitespaceByte(static_cast<unsigned char>(*p)))
            ++p;
        return p > from;
    };
    // If the name does not stand at p, returns false with p unchanged, so an optional part can be
    // skipped. Once the name matches, a missing equals sign, quote or closing quote is an error.
    auto value = [&](const char* name, std::string& out) {
        size_t n = std::strlen(name);
        if (static_cast<size_t>(end - p) < n || std::memcmp(p, name, n) != 0)
            return false;
        p += n;
        skipSpace();
        if (p == end || *p != '=')
            FailSyntax("Malformed XML declaration");
        ++p;
        skipSpace();
        if (p == end || (*p != '"' && *p != '\''))
            FailSyntax("Malformed XML declaration");
        const char* close =
            static_cast<const char*>(std::memchr(p + 1, *p, static_cast<size_t>(end - p - 1)));
        if (!close)
            FailSyntax("Malformed XML declaration");
        out.assign(p + 1, close);
        p = close + 1;
        return true;
    };
    std::string v;
    if (!value("version", v))
        FailSyntax("Malformed XML declaration");
    // The version must be "1." with at least one digit behind it: "1.0" and "1.10" pass, "1." and
    // "2.0" do not.
    bool versionOK = v.size() > 2 && v[0] == '1' && v[1] == '.';
    for (size_t k = 2; versionOK && k < v.size(); ++k)
        versionOK = IsDigit(static_cast<unsigned char>(v[k]));
    if (!versionOK)
        FailSyntax("Malformed XML declaration");
    // If no encoding follows, p does not move and space stays true, so standalone can come
    // directly after the version. After an encoding, the space is measured afresh.
    bool space = skipSpace();
    if (space && value("encoding", v)) {
        // An encoding name starts with a letter and goes on with letters, digits, dots,
        // underscores and hyphens. Only its form is checked here; the text is not converted.
        bool encodingOK = !v.empty() && IsLetter(static_cast<unsigned char>(v[0]));
        for (size_t k = 1; encodingOK && k < v.size(); ++k) {
            unsigned char b = static_cast<unsigned char>(v[k]);
            encodingOK = IsLetter(b) || IsDigit(b) || b == '.' || b == '_' || b == '-';
        }
        if (!encodingOK)
            FailSyntax("Malformed XML declaration");
        space = skipSpace();
    }
    if (space && value("standalone", v)) {
        if (v != "yes" && v != "no")
            FailSyntax("Malformed XML declaration");
        skipSpace();
    }
    // Anything left over, such as an unknown name or parts in the wrong order, makes the
    // declaration malformed.
    if (p != end)
        FailSyntax("Malformed XML declaration");
}

namespace {

// IsNameChar by byte, for the bytes of ASCII (U+00B7 takes the general path).
constexpr ByteTable MakeNameBytes() {
    ByteTable t{};
    for (int b = 0; b < 0x80; ++b)
        t.stops[b] = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                     b == '.' || b == '-' || b == '_' || b == ':';
    return t;
}
constexpr ByteTable kNameBytes = MakeNameBytes();

} // namespace

// Returns a pointer to the name at the scanner's position and sets length, without consuming it;
// the caller skips the bytes. Null means the general path has to read the name, or that there is
// none. The pointer is good only until the scanner moves out of the segment.
const char* ZFXMLParser::PeekSimpleName(size_t& length) {
    const char* end;
    const char* p = fScanner.SegmentBytes(&end);
    if (!p || !IsNameStart(static_cast<unsigned char>(*p)))
        return nullptr;
    const char* q = p + 1;
    while (q < end && kNameBytes.stops[static_cast<unsigned char>(*q)])
        ++q;
    // A name that may go on in the next segment, or that holds U+00B7, takes
    // the general path.
    if (q == end || static_cast<unsigned char>(*q) >= 0x80)
        return nullptr;
    length = static_cast<size_t>(q - p);
    return p;
}

ZFXMLNodeName ZFXMLParser::NameFor(const char* bytes, size_t length) {
    // A document uses a handful of names over and over: the entry last seen
    // in a slot picked by the length and three of the bytes answers most
    // look-ups without hashing the whole name.
    auto byte = [bytes](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    // Needs at least one byte, which PeekSimpleName grants. For "item" the mix takes the length 4
    // and the letters "i", "m" and "e"; the product's top bits then choose the slot.
    const uint32_t mix = static_cast<uint32_t>(length) ^ (byte(0) << 8) ^ (byte(length - 1) << 16) ^
                         (byte(length / 2) << 24);
    const NameEntry*& slot = fRecentNames[(mix * 0x9E3779B1u) >> (32 - kRecentNameBits)];
    // Different names can fall into the same slot, so the bytes are compared in full before the
    // entry is used.
    if (slot && slot->first.size() == length && std::memcmp(slot->first.data(), bytes, length) == 0)
        return slot->second;
    std::string_view key(bytes, length);
    auto it = fNames.find(key);
    if (it != fNames.end()) {
        // The slot now points to this name, so the next use is answered without the table.
        slot = &*it;
        return it->second;
    }
    ZFXMLNodeName name(bytes, static_cast<unsigned long>(length));
    // A document with endless different names gets no more table entries.
    if (fNames.size() < 4096)
        slot = &*fNames.emplace(std::string(key), name).first;
    // Past the limit the name is still correct; it is just not shared with later uses, and the
    // slot keeps its old entry.
    return name;
}

// Reads an element from behind its opening bracket to its end: name, attributes, defaults, content
// and end tag. The steps must keep this order, as defaults depend on the written attributes and
// children need a finished start tag. The element joins its parent only when complete, so a fault
// inside never leaves half an element in the tree.
void ZFXMLParser::ParseElement(NodePtr parent) {
    DepthGuard guard(this);
    Token& t = fToken;
    // Copied at once, because child elements read through the calls below overwrite fMarkupTag.
    const long startTag = fMarkupTag;
    const bool strict = fStrict != 0;
    if (strict && !fScanner.IsEOF() && IsWhitespace(fScanner.Current()))
        FailSyntax("Expected element tag name");
    fScanner.SkipWhitespace();
    size_t length;
    ZRK::SmartPtr<ZFXMLElementNode> element;
    if (const char* bytes = PeekSimpleName(length)) {
        ZFXMLNodeName name = NameFor(bytes, length);
        fScanner.SkipBytes(bytes + length, length, 0);
        // The base document makes base elements: those share the name. A
        // subclass chooses its element classes by name.
        if (fPlainDoc) {
            element = ZRK::SmartPtr<ZFXMLElementNode>(new ZFXMLElementNode(name));
            element->SetOwnerDoc(fDoc.get());
        } else {
            element = fDoc->CreateElementNode(name.Get());
        }
    } else {
        // This path takes names that cross a segment border or hold a non-ASCII character, and it
        // reports a missing name.
        if (!GetToken(t) || t.kind != kTokenName)
            FailSyntax("Expected element tag name");
        element = fDoc->CreateElementNode(t.text);
    }
    if (!element)
        FailSyntax("Unknown error");
    // Taken after the name has been read, so it is the line on which the name ends.
    element->fLineNumber = fScanner.GetLine();
    NodePtr elementNode(element);

    TokenKind end = kTokenNone;
    // The attribute map keeps its entries sorted by name. Past the first few,
    // attributes are set in name order once the start tag has been read (a
    // repeated name still ends with its last value), so that a tag with a huge
    // number of attributes in an order of the text's choosing costs no more
    // than sorting them.
    constexpr unsigned kAttributesSetAtOnce = 64;
    unsigned attributeCount = 0;
    std::vector<ZRK::SmartPtr<ZFXMLAttrNode>> later;
    // The base element class hears of no attribute change: its attributes go
    // straight into the map, without the copies of name and value a change
    // notice takes.
    const ZFXMLElementNode& made = *element;
    const bool plainElement = typeid(made) == typeid(ZFXMLElementNode);
    // Those of a fresh base element are gathered first and filed in name
    // order at once, without a search and an insertion each.
    const bool gather =
        plainElement && element->fAttributes.fEntries.empty() && element->OwnerDoc() == fDoc.get();
    // The list is a member so that its memory is reused. Nested elements share it, which works
    // because it is emptied again before the first child is read.
    std::vector<ZRK::SmartPtr<ZFXMLAttrNode>>& gathered = fGathered;
    gathered.clear();
    const AttributeDecls* decls = nullptr;
    if (!fAttributeDecls.empty()) {
        // The declarations are looked up once per element. An element whose name has none leaves
        // decls null and skips the work below.
        const ZFString& name = element->NameRef();
        auto it = fAttributeDecls.find(std::string(name.c_str(), name.size()));
        if (it != fAttributeDecls.end())
            decls = &it->second;
    }
    for (;;) {
        // From the second attribute on, strict mode wants white space before the next name, so two
        // pairs written without a gap are refused.
        if (strict && attributeCount > 0 && !fScanner.IsEOF()) {
            unsigned long c = fScanner.Current();
            if (!IsWhitespace(c) && c != '>' && c != '/')
                FailSyntax("Expected whitespace between attributes");
        }
        fScanner.SkipWhitespace();
        // The end of the tag, without the token reader.
        const char* stop;
        const char* p = fScanner.SegmentBytes(&stop);
        if (p && (*p == '>' || (*p == '/' && p + 1 < stop && p[1] == '>'))) {
            // The shortcut sets fTokenTag as GetToken would, since the balance check after the
            // attributes reads it.
            fTokenTag = fScanner.GetTag();
            end = *p == '>' ? kTokenGreater : kTokenEmptyTagEnd;
            unsigned long n = end == kTokenGreater ? 1 : 2;
            fScanner.SkipBytes(p + n, n, 0);
            break;
        }
        ZRK::SmartPtr<ZFXMLAttrNode> attr;
        const char* bytes = PeekSimpleName(length);
        if (bytes) {
            attr = ZRK::SmartPtr<ZFXMLAttrNode>(new ZFXMLAttrNode(NameFor(bytes, length)));
            fScanner.SkipBytes(bytes + length, length, 0);
        } else {
            // At the end of the data, end is still kTokenNone, and the test behind the attributes
            // reports the unfinished tag.
            if (!GetToken(t))
                break;
            if (t.kind != kTokenName) {
                end = t.kind;
                break;
            }
            attr = ZRK::SmartPtr<ZFXMLAttrNode>(new ZFXMLAttrNode(ZFXMLNodeName(t.text)));
        }
        attr->SetOwnerDoc(fDoc.get());
        fScanner.SkipWhitespace();
        // The plain equals sign is taken directly. MatchToken is kept for the remaining case,
        // where it fails or raises the fault that belongs to the character found.
        if (fScanner.Current() == '=')
            fScanner.AdvancePtr();
        else if (!MatchToken(kTokenEquals))
            FailSyntax("Expected '='");
        ReadAttributeValue(attr->fValue);
        attr->fLineNumber = fScanner.GetLine();
        if (decls) {
            for (const AttributeDecl& d : *decls) {
                // Reading the value cannot tell its declared type, so spaces are collapsed
                // afterwards, and only for types other than CDATA. An NMTOKENS value " a   b "
                // becomes "a b".
                if (!d.isCDATA && SameBytes(d.name, attr->NameRef()))
                    CollapseSpaces(attr->fValue);
            }
        }
        // The increment stands first in the condition so that it happens for each attribute,
        // whether or not gather is set. A linear search for repeats is affordable because no more
        // than 64 names are ever gathered.
        if (++attributeCount <= kAttributesSetAtOnce && gather) {
            bool repeated = false;
            for (auto& seen : gathered) {
                if (SameBytes(seen->NameRef(), attr->NameRef())) {
                    if (strict)
                        FailSyntax("Duplicate attribute");
                    seen = attr; // the last value of a name counts
                    repeated = true;
                    break;
                }
            }
            if (!repeated)
                gathered.push_back(attr);
        } else if (attributeCount <= kAttributesSetAtOnce) {
            // The map does not report a repeat itself. If its length has not grown, the new
            // attribute replaced one of the same name.
            unsigned long before = element->GetAttributes().Length();
            SetParsedAttribute(element.get(), attr, plainElement);
            if (strict && element->GetAttributes().Length() == before)
                FailSyntax("Duplicate attribute");
        } else {
            later.push_back(attr);
        }
    }
    if (!gathered.empty()) {
        // Repeated names were dealt with while gathering, so no two names here are equal and a
        // stable sort is not needed. The order must be the one the map searches by.
        std::sort(gathered.begin(), gathered.end(), [](const auto& a, const auto& b) {
            return a->NameRef().compare(b->NameRef(), ZFString::kCaseSensitive) < 0;
        });
        ZFXMLNamedNodeMap& map = element->fAttributes;
        map.fEntries.reserve(gathered.size());
        for (auto& attr : gathered) {
            // Filing the entries directly bypasses SetNamedItem, so the owner has to be set here,
            // and the document's index is marked stale once for the whole group.
            attr->fOwnerElement = map.fOwnerNode;
            map.fEntries.push_back(std::move(attr));
        }
        gathered.clear();
        fDoc->MarkIndexStale();
    }
    if (!later.empty()) {
        // This sort has to be stable: attributes of equal name stay in the order of the text, so
        // in lax mode the last one written is set last and wins.
        std::stable_sort(later.begin(), later.end(), [](const auto& a, const auto& b) {
            return a->NameRef().compare(b->NameRef(), ZFString::kCaseSensitive) < 0;
        });
        for (const auto& attr : later) {
            unsigned long before = element->GetAttributes().Length();
            SetParsedAttribute(element.get(), attr, plainElement);
            if (strict && element->GetAttributes().Length() == before)
                FailSyntax("Duplicate attribute");
        }
    }
    // Defaults come after both groups of written attributes, so that a written value is never
    // replaced by a declared one.
    if (decls)
        ApplyAttributeDecls(element.get(), *decls);
    // The whole start tag must lie in one text. For other endings the check is left out, since
    // they fail just below.
    if (end == kTokenEmptyTagEnd || end == kTokenGreater)
        CheckSameEntity(startTag, fTokenTag);
    if (end == kTokenEmptyTagEnd) {
        AppendParsed(parent.get(), elementNode);
        return;
    }
    if (end != kTokenGreater)
        FailSyntax("Unexpected token parsing element");

    long endTag = 0;
    for (;;) {
        const char* stop;
        const char* p = fScanner.SegmentBytes(&stop);
        // Markup that follows markup has no text between them to read.
        if (p && *p != '<') {
            // ParseText stops in front of markup or at the end of the data, and may have pushed an
            // entity's text into the scanner, so the pointers are fetched again.
            ParseText(elementNode);
            p = fScanner.SegmentBytes(&stop);
        }
        // The common cases, a start tag or an end tag, without the token reader.
        if (p && p + 1 < stop && *p == '<') {
            unsigned char next = static_cast<unsigned char>(p[1]);
            if (next == '/') {
                // The tag is taken before the two bytes are skipped, while the scanner still
                // stands in the text that holds the end tag.
                endTag = fScanner.GetTag();
                fScanner.SkipBytes(p + 2, 2, 0);
                break;
            }
            if (IsNameStart(next)) {
                // The child finds its opening bracket's tag here, as if GetToken had read it.
                fMarkupTag = fScanner.GetTag();
                fScanner.SkipBytes(p + 1, 1, 0);
                ParseElement(elementNode);
                continue;
            }
            if (next == '!') {
                const size_t left = static_cast<size_t>(stop - p);
                const bool comment = left >= 4 && std::memcmp(p, "<!--", 4) == 0;
                // The longer literal is compared only if nine bytes are left in the segment. One
                // that is split between segments goes to GetToken below.
                if (comment || (left >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0)) {
                    const unsigned long n = comment ? 4 : 9;
                    // ParseComment and ParseCDATA take the line from fToken and the tag from
                    // fTokenTag, so the shortcut has to fill in both.
                    t.line = fScanner.GetLine();
                    fTokenTag = fScanner.GetTag();
                    fScanner.SkipBytes(p + n, n, 0);
                    if (comment)
                        ParseComment(elementNode);
                    else
                        ParseCDATA(elementNode);
                    continue;
                }
            }
        }
        // The data may run out here, but an element needs its end tag in either mode.
        if (!GetToken(t))
            Fail(ZFXMLError::kUnexpectedEOF, kEmpty);
        if (t.kind == kTokenEndTagStart) {
            endTag = fTokenTag;
            break;
        }
        switch (t.kind) {
        case kTokenLess:
            fMarkupTag = fTokenTag;
            ParseElement(elementNode);
            break;
        case kTokenCDATAStart:
            ParseCDATA(elementNode);
            break;
        case kTokenCommentStart:
            ParseComment(elementNode);
            break;
        case kTokenPIStart:
            ParsePI(elementNode);
            break;
        default:
            // Markup declarations belong in the document type declaration.
            if (strict)
                FailSyntax("Unexpected token in element content");
            break;
        }
    }
    // Start and end tag must come from the same text. An entity that holds only the start of an
    // element is refused in strict mode.
    CheckSameEntity(startTag, endTag);
    ParseEndTag(element.get(), startTag);
    AppendParsed(parent.get(), elementNode);
}

// Puts a finished node at the end of its parent's children. The quick way needs a parent of
// exactly the base element class, a child without a parent, and the same owner document; the rest
// goes through AppendChild with its checks and notices. A document as parent takes that way too,
// which is how a second root is refused.
void ZFXMLParser::AppendParsed(ZFXMLNode* parent, const NodePtr& child) {
    // A base element hears of no new child, and a node this parser has just
    // made in the parent's document cannot be one of its ancestors: it is
    // linked without the checks of AppendChild. An element from a subclass's
    // factory takes them all.
    if (parent->fKind == ZFXMLNode::kKindElement && !child->fParent &&
        child->OwnerDoc() == parent->OwnerDoc() &&
        (fPlainDoc || child->fKind != ZFXMLNode::kKindElement)) {
        const ZFXMLNode& made = *parent;
        if (typeid(made) == typeid(ZFXMLElementNode)) {
            // LinkLast is used in place of AppendChild, so the index is marked stale by hand.
            parent->LinkLast(child.get());
            if (ZFXMLDoc* doc = child->OwnerDoc())
                doc->MarkIndexStale();
            return;
        }
    }
    parent->AppendChild(child);
}

// A subclass of the element may want to hear of its attributes and gets them through
// SetAttributeNode. The base class is served by the map directly.
void ZFXMLParser::SetParsedAttribute(ZFXMLElementNode* element,
                                     const ZRK::SmartPtr<ZFXMLAttrNode>& attr, bool plainElement) {
    if (plainElement)
        element->fAttributes.SetNamedItem(attr);
    else
        element->SetAttributeNode(attr);
}

// Adds the declared defaults that the start tag did not give. A declaration without a default is
// skipped here; its type has already been used when the value was read.
void ZFXMLParser::ApplyAttributeDecls(ZFXMLElementNode* element, const AttributeDecls& decls) {
    for (const AttributeDecl& d : decls) {
        if (!d.hasDefault || element->GetAttributeNode(d.name))
            continue;
        // A default stands for the text ` name="value"` written out, and
        // shares the budget of entity replacement text: a few declared
        // defaults on many short elements would otherwise turn a small
        // document into an unbounded number of nodes.
        CountExpansion(d.name.length() + d.defaultValue.length() + 3,
                       "Default attribute limit exceeded");
        ZRK::SmartPtr<ZFXMLAttrNode> attr = fDoc->CreateAttrNode(d.name, d.defaultValue);
        // The default stands nowhere in the start tag, so it takes the line of its element.
        attr->fLineNumber = element->fLineNumber;
        element->SetAttributeNode(attr);
    }
}

// Reads the name and closing bracket of an end tag whose opening is already consumed, and compares
// the name with the open element.
void ZFXMLParser::ParseEndTag(ZFXMLElementNode* element, long startTag) {
    const ZFString& name = element->NameRef();
    if (fStrict && !fScanner.IsEOF() && IsWhitespace(fScanner.Current()))
        FailSyntax("Unexpected token");
    fScanner.SkipWhitespace();
    size_t length;
    const char* bytes = PeekSimpleName(length);
    bool same;
    // The quick comparison is for strict mode, where names must be equal byte for byte. If they
    // differ, the general path reads the name again and builds the message with both.
    if (bytes && fStrict && length == name.size() &&
        std::memcmp(bytes, name.c_str(), length) == 0) {
        fScanner.SkipBytes(bytes + length, length, 0);
        same = true;
    } else {
        Token& t = fToken;
        if (!GetToken(t) || t.kind != kTokenName)
            FailSyntax("Unexpected token");
        // In lax mode the case of ASCII letters is ignored, so an end tag "B" closes an element
        // "b".
        same = fStrict ? SameBytes(t.text, name) : SameIgnoringCase(t.text, name);
        if (!same) {
            std::string message = "Expected '";
            AppendZF(message, name);
            message += "', got '";
            AppendZF(message, t.text);
            message += '\'';
            Fail(ZFXMLError::kMismatchedEndTag, ZFString(message.data(), message.size()));
        }
    }
    fScanner.SkipWhitespace();
    // The closing bracket is checked as well, since an entity's text could end between the name
    // and the bracket.
    CheckSameEntity(startTag, fScanner.GetTag());
    if (fScanner.Current() == '>')
        fScanner.AdvancePtr();
    else if (!MatchToken(kTokenGreater))
        FailSyntax("Expected '>'");
}

// ---------------------------------------------------------------------------
// Document type declaration

bool ZFXMLParser::MatchLiteral(LiteralType type, ZFString& out) {
    // The first character is read before the end of the data is checked.
    if (fScanner.IsEOF())
        FailSyntax("Unknown error");
    // White space is not skipped, so the caller must have consumed it. When no quote stands here,
    // the result is false, nothing is consumed and out is unchanged.
    unsigned long quote = fScanner.Current();
    if (quote != '"' && quote != '\'')
        return false;
    // The line of the opening quote is kept for the error messages, because the literal may run
    // over several lines.
    uint32_t line = fScanner.GetLine();
    fScanner.Advance(1);
    std::string buffer;
    for (;;) {
        if (fScanner.IsEOF())
            FailAt(ZFXMLError::kUnterminatedString, kEmpty, line);
        unsigned long c = fScanner.Current();
        if (c == quote) {
            fScanner.Advance(1);
            break;
        }
        // Public identifiers are limited to a small set of characters. A system literal is taken
        // as it stands, with references and white space unchanged.
        if (type == kPubIDLiteral && !IsPubIDChar(c))
            FailAt(ZFXMLError::kInvalidPubIDLiteral, kEmpty, line);
        AppendCurrent(buffer, fScanner);
        fScanner.Advance(1);
    }
    out.set(buffer.data(), buffer.size());
    return true;
}

// Reads the root name, the optional external identifier and the optional internal subset. External
// files are named in the node but not loaded here. The subset is read twice: once for its
// declarations and once to keep its text.
void ZFXMLParser::ParseDOCTYPE(NodePtr parent) {
    uint32_t line = fToken.line;
    fPlainEntities.clear(); // another declaration may define other entities
    MatchExpectedWhitespace(ZFString("'!DOCTYPE'"));
    Token t;
    MatchExpectedToken(kTokenName, t, ZFString("root element name"));
    DocTypePtr docType = fDoc->CreateDocTypeNode(t.text);
    docType->fLineNumber = line;
    // The node is attached before its declarations are read, because LookupEntity finds entities
    // through the document. Attribute defaults in the subset can thus refer to entities declared
    // above them.
    parent->AppendChild(docType);
    try {
        // The result can be ignored: at the end of the data the kind is kTokenNone, which passes
        // both branches and fails at the closing bracket.
        GetToken(t);
        if (t.kind == kTokenName) {
            bool system = SameBytes(t.text, "SYSTEM");
            if (!system && !SameBytes(t.text, "PUBLIC"))
                Fail(ZFXMLError::kSyntaxError,
                     Concat("Expected SYSTEM or PUBLIC. Found \"", t.text, "\""));
            MatchExpectedWhitespace(ZFString(system ? "'SYSTEM'" : "'PUBLIC'"));
            if (system) {
                ZFString literal;
                if (!MatchLiteral(kSystemLiteral, literal))
                    FailSyntax("Expected string");
                docType->SetLocalPath(literal);
            } else {
                ZFString publicId, literal;
                if (!MatchLiteral(kPubIDLiteral, publicId))
                    FailSyntax("Expected string");
                // The public form needs both literals with white space between them. A notation
                // may leave out the second, a document type may not.
                MatchExpectedWhitespace(ZFString("public id literal"));
                if (!MatchLiteral(kSystemLiteral, literal))
                    FailSyntax("Expected string");
                docType->SetPublicPath(publicId, literal);
            }
            GetToken(t);
        }
        if (t.kind == kTokenOpenBracket) {
            ZFScanner::Pos subsetStart = fScanner.GetPos();
            // The flag tells a closing bracket from the end of the data, since ParseEntities
            // returns in both cases.
            fSubsetEndFound = false;
            ParseEntities(docType);
            if (!fSubsetEndFound)
                Fail(ZFXMLError::kUnexpectedEOF, kEmpty);
            // Keep the subset as written, up to the "]" that closed it (not
            // one inside a quoted value or a comment), with the texts of
            // parameter entities inserted where they were referenced.
            const ZFScanner::Pos subsetEnd = fSubsetEnd;
            // Going back needs the consumed input to be there still, which is why ParseEntityRef
            // does not discard any. No declaration is processed a second time, as only characters
            // are copied here.
            fScanner.SetPos(subsetStart);
            std::string raw;
            for (;;) {
                if (fScanner.IsEOF())
                    Fail(ZFXMLError::kUnexpectedEOF, kEmpty);
                ZFScanner::Pos at = fScanner.GetPos();
                // A position is a segment and an index within it. Both must agree, since inserted
                // texts have indexes of their own.
                if (at.fSegment == subsetEnd.fSegment &&
                    at.fPos.index() == subsetEnd.fPos.index()) {
                    fScanner.Advance(1);
                    break;
                }
                AppendCurrent(raw, fScanner);
                fScanner.Advance(1);
            }
            ZFString subset(raw.data(), raw.size());
            subset.trim();
            docType->SetInternalSubset(subset);
            GetToken(t);
        }
        if (t.kind != kTokenGreater)
            FailSyntax("Expected '>'");
    } catch (...) {
        // A document type that failed halfway does not stay in the document. The fault is thrown
        // on for Parse to report.
        parent->RemoveChild(docType);
        throw;
    }
}

// Reads declarations until the bracket that closes the subset, which it consumes. Entities are
// stored in docType and attribute declarations in fAttributeDecls; comments are read and dropped,
// and element and notation declarations are checked but not kept.
void ZFXMLParser::ParseEntities(DocTypePtr docType) {
    Token t;
    for (;;) {
        fScanner.SkipWhitespace();
        // Taken after the white space, so if the token turns out to be the closing bracket, this
        // is the position of the bracket itself.
        ZFScanner::Pos before = fScanner.GetPos();
        if (!GetToken(t))
            return;
        switch (t.kind) {
        case kTokenCommentStart: {
            std::string ignored;
            ReadDelimited("-->", true, ignored);
            break;
        }
        case kTokenPIStart:
            // ParsePI reads its line from fToken, while this loop uses a token of its own. The
            // null parent keeps the instruction out of the tree.
            fToken = t;
            ParsePI(NodePtr());
            break;
        case kTokenEntityDecl:
            ParseEntityDecl(docType, true);
            break;
        case kTokenPERef:
            ParseEntityRef(docType, t);
            break;
        case kTokenElementDecl:
            ParseElementDecl(docType);
            break;
        case kTokenAttListDecl:
            ParseAttListDecl(docType);
            break;
        case kTokenNotationDecl:
            ParseNotationDecl(docType);
            break;
        case kTokenCloseBracket:
            fSubsetEnd = before;
            fSubsetEndFound = true;
            return;
        case kTokenNone:
            if (fStrict)
                FailSyntax("Unexpected token in the internal subset");
            // A character that begins no token (stray text) is passed over, so
            // that the scan always moves on.
            fScanner.Advance(1);
            break;
        default:
            if (fStrict)
                FailSyntax("Unexpected token in the internal subset");
            break;
        }
    }
}

// Inserts the text of a parameter entity into the subset, where ParseEntities reads it like
// written declarations. The entity must have been declared earlier, since there is no second look.
void ZFXMLParser::ParseEntityRef(DocTypePtr docType, Token& token) {
    ZFString value;
    ZFString reference = Concat("%", token.text, ";");
    if (!docType->GetParameterEntity(token.text, value))
        FailAt(ZFXMLError::kUnknownEntity, reference, token.line);
    // The cost covers the text, the two spaces added below and a fixed charge per insertion,
    // because inserted text stays in memory until the subset has been read again.
    long expansion = BeginExpansion(reference, fTokenTag, value.length() + 2 + kKeptInsertionCost);
    // The spaces on both sides keep the inserted text from joining with what stands next to the
    // reference.
    std::string text = " ";
    AppendZF(text, value);
    text += ' ';
    fScanner.PushData(ZFString(text.data(), text.size()), expansion);
}

// Prepares the quoted text of an entity declaration for storage. Character references are resolved
// now, general references are kept to be resolved at each use, and parameter references are
// refused. For example "&#38;lt;" is stored as "&lt;".
ZFString ZFXMLParser::NormalizeEntityValue(const ZFString& value, int line, bool) {
    ZFXMLScanner s;
    s.SetData(value, line);
    std::string out;
    const bool strict = fStrict != 0;
    while (!s.IsEOF()) {
        unsigned long code;
        // Tried first, so that a referenced character goes to the output unexamined and is not
        // taken for the start of a reference.
        if (s.MatchCharRefCode(code)) {
            if (strict && !IsChar(code))
                FailAt(ZFXMLError::kIllegalCharacter, CharToHexString(code), s.GetLine());
            AppendCodePoint(out, code);
            continue;
        }
        ZFString name;
        if (s.MatchPERef(name))
            Fail(ZFXMLError::kPERefInMarkup, name);
        if (strict) {
            // General references are kept for later, but must be complete.
            unsigned long c = s.Current();
            if (c == '&') {
                // MatchEntityRef consumes the reference, so it is written back from its name.
                // Whether the entity exists is not asked here, as it may be declared later.
                if (!s.MatchEntityRef(name))
                    FailAt(ZFXMLError::kSyntaxError, ZFString("Malformed entity"), s.GetLine());
                out += '&';
                AppendZF(out, name);
                out += ';';
                continue;
            }
            if (c == '%')
                FailAt(ZFXMLError::kSyntaxError, ZFString("Malformed entity"), s.GetLine());
            if (!IsChar(c))
                FailAt(ZFXMLError::kIllegalCharacter, CharToHexString(c), s.GetLine());
        }
        if (IsWhitespace(s.Current()))
            out += ' ';
        else
            AppendCurrent(out, s);
        s.Advance(1);
    }
    return ZFString(out.data(), out.size());
}

// Reads one entity declaration behind its keyword. Quoted values are stored under the name, in
// separate tables for general and parameter entities, so the same name can be used in both.
void ZFXMLParser::ParseEntityDecl(DocTypePtr docType, bool inInternalSubset) {
    MatchExpectedWhitespace(ZFString("'!ENTITY'"));
    // A percent sign followed by white space marks a parameter entity. Written directly against a
    // name and semicolon it would have been read as a reference.
    bool parameter = MatchToken(kTokenPercent);
    Token t;
    MatchExpectedToken(kTokenName, t, ZFString("entity name"));
    const ZFString name = t.text;
    // GetToken would also accept the value without a gap, so the white space is demanded
    // explicitly before it.
    MatchExpectedWhitespace(ZFString("entity name"));
    GetToken(t);
    if (t.kind == kTokenString) {
        ZFString value = NormalizeEntityValue(t.text, static_cast<int>(t.line), inInternalSubset);
        if (parameter)
            docType->SetParameterEntity(name, value);
        else
            docType->SetEntity(name, value);
    } else if (t.kind == kTokenName &&
               (SameBytes(t.text, "SYSTEM") || SameBytes(t.text, "PUBLIC"))) {
        // An external entity: read for its syntax, never fetched, not stored.
        bool system = SameBytes(t.text, "SYSTEM");
        MatchExpectedWhitespace(ZFString(system ? "'SYSTEM'" : "'PUBLIC'"));
        // The identifiers are read into a local object that is dropped at the end, so a later
        // reference to such an entity is treated as unknown.
        ExternalID id;
        if (!system) {
            if (!MatchLiteral(kPubIDLiteral, id.publicID))
                FailSyntax("Expected string");
            MatchExpectedWhitespace(ZFString("public id literal"));
        }
        if (!MatchLiteral(kSystemLiteral, id.systemID))
            FailSyntax("Expected string");
        // White space is optional before the closing bracket but needed before NDATA. Without it
        // the NDATA part is not looked for, and the closing test fails if one stands there.
        if (fScanner.MatchWhitespace(ZFScanner::kMatchOneOrMore)) {
            Token n;
            if (MatchToken(kTokenName, n)) {
                if (!SameBytes(n.text, "NDATA"))
                    FailAt(ZFXMLError::kSyntaxError, ZFString("Expected NDATA or '>'"), n.line);
                // Only general entities may be unparsed.
                if (parameter && fStrict)
                    FailAt(ZFXMLError::kSyntaxError, ZFString("NDATA on a parameter entity"),
                           n.line);
                MatchExpectedWhitespace(ZFString("NDATA"));
                MatchExpectedToken(kTokenName, n, ZFString("name after NDATA"));
            }
        }
    } else {
        FailAt(ZFXMLError::kUnexpectedToken, t.text, t.line);
    }
    Token close;
    // MatchToken leaves the token it found in close even when it fails, and the message quotes
    // that token's text.
    if (!MatchToken(kTokenGreater, close))
        FailAt(ZFXMLError::kSyntaxError, Concat("Expected '>'. Got '", close.text, "'"),
               close.line);
}

// Checks the syntax of an element declaration and keeps nothing of it, so documents are not
// compared with their content models.
void ZFXMLParser::ParseElementDecl(DocTypePtr) {
    MatchExpectedWhitespace(ZFString("'!ELEMENT'"));
    Token t;
    MatchExpectedToken(kTokenName, t, ZFString("element name"));
    MatchExpectedWhitespace(ZFString("element name"));
    GetToken(t);
    if (t.kind == kTokenName) {
        if (!SameBytes(t.text, "EMPTY") && !SameBytes(t.text, "ANY"))
            FailAt(ZFXMLError::kSyntaxError, Concat("Unexpected token. Got '", t.text, "'"),
                   t.line);
    } else if (t.kind == kTokenOpenParen) {
        // The opening parenthesis is consumed. "#PCDATA" selects mixed content, a list of names;
        // anything else is a content model with nested groups.
        fScanner.SkipWhitespace();
        if (fScanner.MatchASCII("#PCDATA")) {
            fScanner.SkipWhitespace();
            // The form with the star is tried first; matching the parenthesis alone would leave
            // the star behind. With neither, a bar begins the list of names, and such a list must
            // end in ")*".
            if (!fScanner.MatchASCII(")*") && !fScanner.Match(static_cast<unsigned long>(')')) &&
                MatchToken(kTokenBar))
                ParseNameChoices(ZFString(")*"));
        } else {
            ParseChoiceOrSequence();
            ZFString modifier;
            if (!fScanner.MatchChoice(ZFString("?*+"), ZFScanner::kMatchZeroOrOne, modifier))
                FailSyntax("Expected '?', '*', or '+'");
        }
    } else {
        FailSyntax("Expected EMPTY, ANY, or children");
    }
    if (!MatchToken(kTokenGreater))
        FailSyntax("Expected '>'");
}

// A particle is a name or a group in parentheses, with an optional "?", "*" or "+" behind it.
// Groups go through ParseChoiceOrSequence, which calls back here.
void ZFXMLParser::ParseContentParticle() {
    Token t;
    if (MatchToken(kTokenName, t)) {
    } else if (MatchToken(kTokenOpenParen, t)) {
        ParseChoiceOrSequence();
    } else {
        if (fStrict)
            FailSyntax("Expected a name or '(' in the content model");
        return; // an empty particle
    }
    ZFString modifier;
    if (!fScanner.MatchChoice(ZFString("?*+"), ZFScanner::kMatchZeroOrOne, modifier))
        FailSyntax("Expected '?', '*', or '+'");
}

// Reads a group whose opening parenthesis is already consumed, up to and including the closing
// one.
void ZFXMLParser::ParseChoiceOrSequence() {
    // The nesting shares its limit with elements, since each inner group costs two more calls.
    DepthGuard guard(this);
    const auto skip = [this] { fScanner.MatchWhitespace(ZFScanner::kMatchZeroOrMore); };
    skip();
    ParseContentParticle();
    skip();
    // A group of one particle needs no separator and ends here.
    if (fScanner.Match(static_cast<unsigned long>(')')))
        return;
    // The first separator fixes the kind of the whole group, and the message is chosen with it. In
    // "(a,b|c)" the comma is set, the bar after b does not match it, and the missing parenthesis
    // raises "Expected ',' or ')'".
    unsigned long separator = 0;
    const char* message = nullptr;
    if (fScanner.Match(static_cast<unsigned long>(','))) {
        separator = ',';
        message = "Expected ',' or ')'";
    } else if (fScanner.Match(static_cast<unsigned long>('|'))) {
        separator = '|';
        message = "Expected '|' or ')'";
    } else {
        FailSyntax("Expected ',' or '|' or ')'");
    }
    for (;;) {
        skip();
        ParseContentParticle();
        skip();
        if (!fScanner.Match(separator))
            break;
    }
    skip();
    if (!fScanner.Match(static_cast<unsigned long>(')')))
        FailSyntax(message);
}

// Reads names separated by bars and then the closing text, which is ")*" for mixed content and ")"
// for notations. At least one name must be present. The names are not kept.
void ZFXMLParser::ParseNameChoices(const ZFString& closing) {
    Token t;
    for (;;) {
        if (!MatchToken(kTokenName, t))
            FailAt(ZFXMLError::kSyntaxError, Concat("Expected name. Got '", t.text, "'"), t.line);
        if (!MatchToken(kTokenBar))
            break;
    }
    fScanner.SkipWhitespace();
    if (!fScanner.Match(closing))
        Fail(ZFXMLError::kSyntaxError, Concat("Expected '", closing, "'"));
}

// Reads the permitted values of an enumerated attribute. They are name tokens, which unlike names
// may begin with a digit, so the scanner is asked directly and GetToken is not used. The values
// are checked for form and dropped.
void ZFXMLParser::ParseNameTokenChoices() {
    for (;;) {
        fScanner.SkipWhitespace();
        ZFString name;
        if (!fScanner.MatchNameToken(name))
            FailSyntax("Expected name token");
        fScanner.SkipWhitespace();
        if (!MatchToken(kTokenBar))
            break;
    }
    Token t;
    if (!MatchToken(kTokenCloseParen, t))
        FailAt(ZFXMLError::kSyntaxError, Concat("Expected ')'. Got '", t.text, "'"), t.line);
}

// Reads the attribute declarations for one element name. What is kept is the name, whether the
// type is CDATA and the default, for use in ParseElement and ApplyAttributeDecls. Several
// declarations for the same element add to one list.
void ZFXMLParser::ParseAttListDecl(DocTypePtr) {
    static const char* const kTypes[] = {"CDATA",  "ID",       "IDREF",   "IDREFS",
                                         "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS"};
    MatchExpectedWhitespace(ZFString("'!ATTLIST'"));
    Token t;
    MatchExpectedToken(kTokenName, t, ZFString("element name"));
    const std::string element(t.text.c_str(), t.text.size());
    // A declaration without attribute definitions declares nothing.
    if (MatchToken(kTokenGreater))
        return;
    // The test above puts the scanner back when it fails, so the white space it passed over is
    // still there to be matched.
    MatchExpectedWhitespace(ZFString("element name"));
    MatchExpectedToken(kTokenName, t, ZFString("attribute name"));
    for (;;) {
        AttributeDecl decl;
        decl.name = t.text;
        MatchExpectedWhitespace(ZFString("attribute name"));
        GetToken(t);
        if (t.kind == kTokenName) {
            // The kind of type matters later only as CDATA or not, because the other types have
            // their spaces collapsed.
            decl.isCDATA = SameBytes(t.text, "CDATA");
            bool known = false;
            for (const char* type : kTypes)
                known = known || SameBytes(t.text, type);
            if (!known) {
                // NOTATION is the one type name that takes a list in parentheses, so it is not in
                // the table.
                if (!SameBytes(t.text, "NOTATION"))
                    FailAt(ZFXMLError::kSyntaxError, ZFString("Invalid attribute type"), t.line);
                MatchExpectedWhitespace(ZFString("'NOTATION'"));
                Token p;
                if (!MatchToken(kTokenOpenParen, p))
                    FailAt(ZFXMLError::kSyntaxError, Concat("Expected '('. Got '", p.text, "'"),
                           p.line);
                ParseNameChoices(ZFString(")"));
            }
        } else if (t.kind == kTokenOpenParen) {
            decl.isCDATA = false;
            ParseNameTokenChoices();
        } else {
            FailAt(ZFXMLError::kSyntaxError, Concat("Expected name or list. Got '", t.text, "'"),
                   t.line);
        }
        MatchExpectedWhitespace(ZFString("attribute type"));
        // Neither keyword gives a default, so hasDefault is not set and there is no value to read.
        // A required attribute that is missing is not reported by the parser.
        if (fScanner.MatchASCII("#REQUIRED") || fScanner.MatchASCII("#IMPLIED")) {
        } else {
            if (fScanner.MatchASCII("#FIXED") &&
                !fScanner.MatchWhitespace(ZFScanner::kMatchOneOrMore))
                FailSyntax("Whitespace expected after #FIXED");
            // The default is normalised right away like a written value, so an entity used in it
            // must already be declared. ApplyAttributeDecls can then copy it as it is.
            if (fScanner.IsEOF() || !MatchAttributeString(decl.defaultValue))
                FailSyntax("Invalid attribute value");
            decl.hasDefault = true;
            if (!decl.isCDATA)
                CollapseSpaces(decl.defaultValue);
        }
        // The first declaration of an attribute is the one that counts.
        AttributeDecls& decls = fAttributeDecls[element];
        bool known = false;
        for (const AttributeDecl& d : decls)
            known = known || SameBytes(d.name, decl.name);
        // A repeated declaration is read to its end but not stored. The limit keeps this linear
        // search, and the loops over the list in ParseElement, short.
        if (!known) {
            if (decls.size() >= kMaxAttributeDecls)
                FailSyntax("Too many attribute declarations");
            decls.push_back(std::move(decl));
        }
        if (MatchToken(kTokenGreater))
            return;
        if (!fScanner.MatchWhitespace(ZFScanner::kMatchOneOrMore))
            FailSyntax("Expected whitespace after attribute definition");
        // Loads the next attribute name into t, which the top of the loop takes over.
        MatchExpectedToken(kTokenName, t, ZFString("attribute name"));
    }
}

// Checks the syntax of a notation declaration and stores nothing, so notation names used elsewhere
// are not compared with it.
void ZFXMLParser::ParseNotationDecl(DocTypePtr) {
    MatchExpectedWhitespace(ZFString("'!NOTATION'"));
    Token t;
    MatchExpectedToken(kTokenName, t, ZFString("name"));
    MatchExpectedWhitespace(ZFString("name"));
    if (!MatchToken(kTokenName, t) ||
        (!SameBytes(t.text, "SYSTEM") && !SameBytes(t.text, "PUBLIC")))
        FailSyntax("Expected 'SYSTEM' or 'PUBLIC'");
    ZFString literal;
    if (SameBytes(t.text, "SYSTEM")) {
        MatchExpectedWhitespace(ZFString("'SYSTEM'"));
        if (!MatchLiteral(kSystemLiteral, literal))
            FailSyntax("Expected system literal");
    } else {
        MatchExpectedWhitespace(ZFString("'PUBLIC'"));
        if (!MatchLiteral(kPubIDLiteral, literal))
            FailSyntax("Expected public ID literal");
        // Behind a public identifier the system literal is optional. The result is ignored on
        // purpose: without a quote nothing is consumed, and the closing bracket is expected next.
        if (fScanner.MatchWhitespace(ZFScanner::kMatchOneOrMore))
            MatchLiteral(kSystemLiteral, literal);
    }
    Token close;
    if (!MatchToken(kTokenGreater, close))
        FailAt(ZFXMLError::kSyntaxError, Concat("Expected '>'. Got '", close.text, "'"),
               close.line);
}
