/*
 * Reads input as a linked chain of text segments, so that inserted text can be met in the middle
 * of the original without copying or rebuilding it. SetData starts the chain, PushData splices a
 * segment in at the current position, and PassSegmentEnd carries reading from one segment to the
 * next. The Match methods test the input at the position, consume what fits and, when a longer
 * item fails part-way, go back through a saved Pos. Such a Pos points into the chain, so it is
 * valid only while its segment exists. The XML part scans whitespace and names over raw bytes and
 * builds references from the general matchers.
 */
#include "ZFScanner.h"

#include <cstring>

// fRefs counts the segments that read this text. It starts at 1 for the segment PushData creates
// and rises with each cut; whichever segment is freed last deletes the text.
struct ZFScanner::SharedText {
    explicit SharedText(const ZFString& t) : fText(t) {}
    uint32_t fRefs = 1;
    ZFString fText;
};

namespace {

// Length in bytes of a UTF-8 sequence, judged from its lead byte: 0xC2 gives 2 and 0xE2 gives 3.
// The caller must stand on a lead byte, since whatever fits no earlier pattern counts as 4.
inline unsigned SeqLen(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    return 4;
}

inline bool IsWhitespaceByte(unsigned char b) {
    return b == ' ' || b == '\n' || b == '\t' || b == '\r';
}

// Name characters by byte, for the ASCII range: 1 = may start a name, 2 = may
// continue one.
struct NameTable {
    unsigned char fClass[128];
    NameTable() {
        std::memset(fClass, 0, sizeof fClass);
        for (int c = 0; c < 128; ++c) {
            if (IsNameStart(c))
                fClass[c] |= 1;
            if (IsNameChar(c))
                fClass[c] |= 2;
        }
    }
};
const NameTable sNames;

} // namespace

bool IsPubIDChar(unsigned long c) {
    if (IsLetter(c) || IsDigit(c))
        return true;
    if (c == 0x20 || c == 0xD || c == 0xA)
        return true;
    // Zero is excluded because strchr would find the string's terminator, and values from 128 up
    // because strchr narrows its argument to a char and could match a wrong character.
    return c < 128 && c != 0 && std::strchr("-'()+,./:=?;!*#@$_%", static_cast<int>(c)) != nullptr;
}

int GetHexCharValue(unsigned long c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

// ---------------------------------------------------------------------------
// ZFScanner

ZFScanner::ZFScanner()
    : fLine(1), fCaseSensitive(0), fFirst(nullptr), fLast(nullptr), fCurrent(nullptr) {}

ZFScanner::~ZFScanner() {
    FreeSegments();
}

// Every Pos taken earlier dangles after this, because the segments it may point to are gone.
void ZFScanner::FreeSegments() {
    Segment* s = fFirst;
    while (s) {
        Segment* next = s->fNext;
        if (s->fShared && --s->fShared->fRefs == 0)
            delete s->fShared;
        delete s;
        s = next;
    }
    fFirst = fLast = fCurrent = nullptr;
    fPos = ZFString::const_iterator();
}

unsigned long ZFScanner::DecodeMultiByte(const unsigned char* p) {
    unsigned short n = 0;
    return UTF8CharToUnicode(p, n);
}

namespace {
const char* EndBytesOf(const ZFScanner::Segment* s) {
    // An end iterator at the very end of a text can carry a null byte pointer, as the ones built
    // in AdvancePtr do. The end is then computed from the string's size.
    if (s->fEnd.pos())
        return s->fEnd.pos();
    return s->fText->c_str() + s->fText->size();
}
} // namespace

void ZFScanner::SetData(const ZFString& text, int firstLine) {
    FreeSegments();
    Segment* s = new Segment;
    s->fBegin = text.begin();
    s->fEnd = text.end();
    s->fText = &text;
    s->fCountsLines = 1;
    s->fEndBytes = EndBytesOf(s);
    fFirst = fLast = fCurrent = s;
    fPos = s->fBegin;
    fLine = static_cast<uint32_t>(firstLine);
}

// Places the new segment before the unread input without changing fLine. An empty text adds
// nothing and leaves the current tag in force.
void ZFScanner::PushData(const ZFString& text, long tag) {
    if (text.empty())
        return;
    Segment* seg = new Segment;
    seg->fShared = new SharedText(text);
    seg->fText = &seg->fShared->fText;
    seg->fBegin = seg->fText->begin();
    seg->fEnd = seg->fText->end();
    seg->fOwnsText = 1;
    seg->fCountsLines = 0;
    seg->fTag = tag;
    seg->fEndBytes = EndBytesOf(seg);

    if (!fCurrent) {
        fFirst = fLast = seg;
    } else if (fCurrent == fFirst && fPos.index() == fFirst->fBegin.index()) {
        seg->fNext = fFirst;
        fFirst = seg;
    } else if (fCurrent == fLast && fPos.index() >= fLast->fEnd.index()) {
        fLast->fNext = seg;
        fLast = seg;
    } else {
        // Cut the current segment at the position; both pieces share its text.
        Segment* rest = new Segment;
        // With "abcd" read up to index 2, inserting "X" yields "ab", "X" and "cd". The rest must
        // take over the old end and successor before fCurrent is shortened and relinked below, or
        // the unread tail would be lost.
        rest->fBegin = fPos;
        rest->fEnd = fCurrent->fEnd;
        rest->fText = fCurrent->fText;
        rest->fOwnsText = fCurrent->fOwnsText;
        rest->fShared = fCurrent->fShared;
        if (rest->fShared)
            ++rest->fShared->fRefs;
        rest->fCountsLines = fCurrent->fCountsLines;
        rest->fTag = fCurrent->fTag;
        rest->fNext = fCurrent->fNext;
        rest->fEndBytes = fCurrent->fEndBytes;
        fCurrent->fEnd = fPos;
        fCurrent->fEndBytes = fPos.pos();
        fCurrent->fNext = seg;
        seg->fNext = rest;
        if (fLast == fCurrent)
            fLast = rest;
    }
    fCurrent = seg;
    fPos = seg->fBegin;
}

ZFScanner::Pos ZFScanner::GetPos() const {
    Pos p;
    p.fPos = fPos;
    p.fSegment = fCurrent;
    p.fLine = fLine;
    return p;
}

// The Pos must come from this scanner, and its segment must not have been freed since by SetData
// or DiscardConsumed. Case sensitivity is not part of the saved state.
void ZFScanner::SetPos(const Pos& pos) {
    fPos = pos.fPos;
    fCurrent = pos.fSegment;
    fLine = pos.fLine;
}

bool ZFScanner::PassSegmentEnd() {
    // A loop, because a cut made at the start of a segment leaves an empty piece that has to be
    // passed over.
    while (fPos.index() >= fCurrent->fEnd.index() && fCurrent->fNext) {
        fCurrent = fCurrent->fNext;
        fPos = fCurrent->fBegin;
    }
    return !IsEOF();
}

// Moves one character without counting lines. False means that no character is left to read, which
// is also the result when this very step consumed the last one.
bool ZFScanner::AdvancePtr() {
    if (IsEOF())
        return false;
    const char* p = fPos.pos();
    const char* next = p + SeqLen(static_cast<unsigned char>(*p));
    const ZFString* text = fCurrent->fText;
    unsigned long index = fPos.index() + 1;
    // The byte pointer becomes null only at the end of the whole text. At a cut the text goes on,
    // so the pointer stays usable there.
    fPos = ZFString::const_iterator(text, index < text->length() ? next : nullptr, index);
    if (index >= fCurrent->fEnd.index())
        return PassSegmentEnd();
    return true;
}

void ZFScanner::DiscardConsumed() {
    while (fFirst && fFirst != fCurrent) {
        Segment* s = fFirst;
        fFirst = s->fNext;
        if (s->fShared && --s->fShared->fRefs == 0)
            delete s->fShared;
        delete s;
    }
}

unsigned long ZFScanner::PeekAhead(unsigned long n) {
    if (n <= 1)
        return Current();
    Pos saved = GetPos();
    unsigned long c = 0;
    unsigned long k = 1;
    // PeekAhead(2) is the character after the current one and needs one step. The walk crosses
    // segment ends, and running out early leaves c at 0.
    for (; k < n; ++k) {
        if (!AdvancePtr())
            break;
    }
    if (k == n)
        c = Current();
    SetPos(saved);
    return c;
}

bool ZFScanner::Advance(unsigned long n) {
    for (unsigned long k = 0; k < n; ++k) {
        if (IsEOF())
            return false;
        // The line rises when the line feed is left, not when it is reached, so a line feed still
        // belongs to the line it ends.
        if (*fPos.pos() == '\n' && fCurrent->fCountsLines)
            ++fLine;
        // Consuming the last character also returns false, so callers that have already checked
        // the current character ignore the result.
        if (!AdvancePtr())
            return false;
    }
    return true;
}

// Leaves the current character behind and reads the one after it. At the end c keeps its old
// value.
bool ZFScanner::GetNextChar(unsigned long& c) {
    if (!Advance(1))
        return false;
    c = Current();
    return true;
}

// The literal may span several segments, and an empty one matches even at the end of the data.
// While fCaseSensitive is 0, its initial value, ASCII letters are compared in upper case; other
// characters must be equal. The steps use AdvancePtr, which leaves fLine alone, so this suits
// literals without line feeds.
bool ZFScanner::Match(const ZFString& literal) {
    Pos saved = GetPos();
    const char* p = literal.c_str();
    const char* end = p + literal.size();
    while (p < end) {
        if (IsEOF()) {
            SetPos(saved);
            return false;
        }
        unsigned short len = 1;
        unsigned long want = static_cast<unsigned char>(*p);
        if (want >= 0x80)
            want = UTF8CharToUnicode(reinterpret_cast<const unsigned char*>(p), len);
        unsigned long have = Current();
        if (fCaseSensitive == 0 && want <= 127 && have <= 127) {
            if (want >= 'a' && want <= 'z')
                want -= 32;
            if (have >= 'a' && have <= 'z')
                have -= 32;
        }
        if (want != have) {
            SetPos(saved);
            return false;
        }
        AdvancePtr();
        p += len;
    }
    return true;
}

bool ZFScanner::MatchASCII(const char* literal) {
    Pos saved = GetPos();
    for (const char* p = literal; *p; ++p) {
        if (IsEOF()) {
            SetPos(saved);
            return false;
        }
        // Each byte of the literal is compared with a whole code point, so the literal has to be
        // plain ASCII.
        unsigned long want = static_cast<unsigned char>(*p);
        unsigned long have = Current();
        if (fCaseSensitive == 0 && have < 128) {
            if (want >= 'a' && want <= 'z')
                want -= 32;
            if (have >= 'a' && have <= 'z')
                have -= 32;
        }
        if (want != have) {
            SetPos(saved);
            return false;
        }
        AdvancePtr();
    }
    return true;
}

// Compares exactly, whatever fCaseSensitive says, and counts a line when c is a line feed.
bool ZFScanner::Match(unsigned long c) {
    if (IsEOF() || Current() != c)
        return false;
    Advance(1);
    return true;
}

bool ZFScanner::Match(bool (*matcher)(ZFScanner*, ZFString&), MatchKind kind, ZFString& out) {
    out.clear();
    if (IsEOF())
        return false;
    bool any = false;
    ZFString scratch;
    // The loop relies on the matcher to consume something whenever it returns true and to return
    // false at the end of the data; otherwise it would not finish.
    while (matcher(this, scratch)) {
        any = true;
        out += scratch;
        scratch.clear();
        if (kind == kMatchZeroOrOne)
            return true;
    }
    // Finding nothing is a success for the two kinds that allow zero, but at the end of the data
    // the check above has already returned false for every kind.
    return any || kind < kMatchOneOrMore;
}

bool ZFScanner::Match(bool (ZFScanner::*matcher)(ZFString&), MatchKind kind, ZFString& out) {
    out.clear();
    if (IsEOF())
        return false;
    bool any = false;
    ZFString scratch;
    while ((this->*matcher)(scratch)) {
        any = true;
        out += scratch;
        scratch.clear();
        if (kind == kMatchZeroOrOne)
            return true;
    }
    return any || kind < kMatchOneOrMore;
}

bool ZFScanner::MatchDigits(MatchKind kind, ZFString& out) {
    // The call through the member pointer is virtual, so a subclass that overrides MatchDigitChar
    // changes which digits are taken here.
    return Match(&ZFScanner::MatchDigitChar, kind, out);
}

bool ZFScanner::MatchDigitChar(ZFString& out) {
    unsigned long c = Current();
    if (IsEOF() || !IsDigit(c))
        return false;
    out = c;
    Advance(1);
    return true;
}

bool ZFScanner::MatchOneChoiceChar(const ZFString& choices, ZFString& out) {
    out.clear();
    if (IsEOF())
        return false;
    unsigned long c = Current();
    if (choices.find(c, 0) == -1)
        return false;
    out = c;
    Advance(1);
    return true;
}

bool ZFScanner::MatchChoice(const ZFString& choices, MatchKind kind, ZFString& out) {
    out.clear();
    if (IsEOF())
        return false;
    bool any = false;
    ZFString one;
    while (MatchOneChoiceChar(choices, one)) {
        any = true;
        out += one;
        if (kind == kMatchZeroOrOne)
            return true;
    }
    return any || kind < kMatchOneOrMore;
}

// ---------------------------------------------------------------------------
// ZFXMLScanner

ZFXMLScanner::ZFXMLScanner() = default;
ZFXMLScanner::~ZFXMLScanner() = default;

// Leaves the output string alone, so a repeated match through this hook collects no text.
bool ZFXMLScanner::MatchWhitespaceHook(ZFScanner* scanner, ZFString&) {
    if (scanner->IsEOF() || !IsWhitespace(scanner->Current()))
        return false;
    scanner->Advance(1);
    return true;
}

bool ZFXMLScanner::MatchWhitespace(MatchKind kind) {
    if (IsEOF())
        return false;
    if (kind == kMatchZeroOrOne) {
        ZFString scratch;
        // The result is ignored because finding no whitespace also satisfies this kind.
        MatchWhitespaceHook(this, scratch);
        return true;
    }
    bool any = false;
    for (;;) {
        const char* end;
        const char* p = SegmentBytes(&end);
        if (!p)
            break;
        const char* q = p;
        unsigned long lineFeeds = 0;
        while (q < end && IsWhitespaceByte(static_cast<unsigned char>(*q))) {
            lineFeeds += *q == '\n';
            ++q;
        }
        if (q == p)
            break;
        any = true;
        // SkipBytes does not look at the bytes it passes, so the line feeds are counted here. For
        // "  \n<" it receives 3 characters and 1 line feed.
        SkipBytes(q, static_cast<unsigned long>(q - p), lineFeeds);
        // Stopping before the segment's end means a character that is not whitespace was met.
        // Otherwise the run may continue in the segment SkipBytes has moved to.
        if (q < end)
            break;
    }
    return any || kind < kMatchOneOrMore;
}

// The caller's test decides the first character only; the rest follow IsNameChar. On failure
// neither the position nor out changes.
bool ZFXMLScanner::MatchNameWith(bool (*first)(unsigned long), ZFString& out) {
    if (IsEOF() || !first(Current()))
        return false;
    // Names are ASCII apart from U+00B7, so the common case is one run of
    // bytes inside the current segment.
    const char* end;
    const char* p = SegmentBytes(&end);
    // The first character was checked above.
    const char* q = p + SeqLen(static_cast<unsigned char>(*p));
    unsigned long chars = 1;
    for (;;) {
        if (q >= end)
            break;
        unsigned char b = static_cast<unsigned char>(*q);
        if (b < 0x80 && (sNames.fClass[b] & 2))
            q += 1;
        else if (b == 0xC2 && q + 1 < end && static_cast<unsigned char>(q[1]) == 0xB7)
            q += 2;
        else
            break;
        // Positions are indexed by character, so a two-byte U+00B7 adds one here although q moved
        // by two.
        ++chars;
    }
    ZFString name(p, static_cast<unsigned long>(q - p));
    SkipBytes(q, chars, 0);
    if (q == end) {
        // The name may go on in the next segment.
        while (!IsEOF() && IsNameChar(Current())) {
            name += Current();
            Advance(1);
        }
    }
    out = name;
    return true;
}

bool ZFXMLScanner::MatchName(ZFString& out) {
    return MatchNameWith(IsNameStart, out);
}

bool ZFXMLScanner::MatchNameToken(ZFString& out) {
    return MatchNameWith(IsNameChar, out);
}

bool ZFXMLScanner::MatchRef(unsigned long lead, ZFString& name) {
    if (IsEOF() || Current() != lead)
        return false;
    Pos saved = GetPos();
    Advance(1);
    ZFString n;
    // The name goes into a local first, so a failure leaves the caller's string untouched. "&#65;"
    // fails here because "#" cannot start a name, and the position returns to the "&".
    if (!MatchName(n) || !Match(static_cast<unsigned long>(';'))) {
        SetPos(saved);
        return false;
    }
    name = n;
    return true;
}

bool ZFXMLScanner::MatchEntityRef(ZFString& name) {
    return MatchRef('&', name);
}

bool ZFXMLScanner::MatchPERef(ZFString& name) {
    return MatchRef('%', name);
}

bool ZFXMLScanner::MatchCharRefCode(unsigned long& code) {
    if (IsEOF() || Current() != '&')
        return false;
    Pos saved = GetPos();
    unsigned long c;
    if (!GetNextChar(c) || c != '#' || !GetNextChar(c)) {
        SetPos(saved);
        return false;
    }
    bool hex = false;
    if (c == 'x') {
        hex = true;
        if (!GetNextChar(c)) {
            SetPos(saved);
            return false;
        }
    }
    // "&#x41;" gives 4, then 4 * 16 + 1 = 65. Testing for a digit before looking for ";" makes
    // "&#;" fail, and data that ends before the ";" restores the position. The code is not tested
    // with IsChar, so "&#0;" succeeds with 0.
    uint32_t value = 0;
    for (;;) {
        if (hex ? !IsHexDigit(c) : !IsDigit(c)) {
            SetPos(saved);
            return false;
        }
        value = hex ? value * 16 + static_cast<uint32_t>(GetHexCharValue(c))
                    : value * 10 + static_cast<uint32_t>(c - '0');
        // Long references stay beyond the Unicode range instead of wrapping
        // round into it.
        if (value > 0x10FFFF)
            value = 0x110000;
        if (!GetNextChar(c)) {
            SetPos(saved);
            return false;
        }
        if (c == ';') {
            Advance(1);
            code = value;
            return true;
        }
    }
}

bool ZFXMLScanner::MatchCharRef(ZFString& ch) {
    unsigned long code;
    if (!MatchCharRefCode(code))
        return false;
    ch = code;
    return true;
}
