// ZFScanner: the character-level reader under the hand-written parsers. It walks
// a ZFString one code point at a time, counts lines, saves and restores its
// position for backtracking, and lets a parser insert replacement text at the
// current position so that it is read as if it stood in the input.
//
// ZFXMLScanner adds the XML lexical items, and the XML character classes below
// are shared by the XML parser, the document model and XPath.
#pragma once

#include <cstdint>

#include "ZFString.h"

// XML character classes. Names are ASCII only.
inline bool IsChar(unsigned long c) {
    if (c < 0x20)
        return c == 0x9 || c == 0xA || c == 0xD;
    if (c <= 0xD7FF)
        return true;
    if (c < 0xE000)
        return false;
    if (c <= 0xFFFD)
        return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}
inline bool IsWhitespace(unsigned long c) {
    return c == 0x20 || c == 0x9 || c == 0xD || c == 0xA;
}
// For 32-bit code points, which would otherwise be ambiguous between the above
// and the string type's IsWhitespace(int).
inline bool IsWhitespace(unsigned int c) {
    return IsWhitespace(static_cast<unsigned long>(c));
}
inline bool IsDigit(unsigned long c) {
    return c >= '0' && c <= '9';
}
inline bool IsHexDigit(unsigned long c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
inline bool IsLetter(unsigned long c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsNameStart(unsigned long c) {
    return IsLetter(c) || c == '_' || c == ':';
}
inline bool IsNameChar(unsigned long c) {
    return IsLetter(c) || IsDigit(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == 0xB7;
}
inline bool IsNCNameStart(unsigned long c) {
    return IsLetter(c) || c == '_';
}
inline bool IsNCNameChar(unsigned long c) {
    return IsLetter(c) || IsDigit(c) || c == '.' || c == '-' || c == '_' || c == 0xB7;
}
bool IsPubIDChar(unsigned long c);
// The XML 1.0 name classes, narrowed as names are: base characters are the
// ASCII letters, the only extender is U+00B7, and neither combining nor
// ideographic characters are accepted.
inline bool IsBaseChar(unsigned long c) {
    return IsLetter(c);
}
inline bool IsIdeographic(unsigned long) {
    return false;
}
inline bool IsCombiningChar(unsigned long) {
    return false;
}
inline bool IsExtender(unsigned long c) {
    return c == 0xB7;
}
int GetHexCharValue(unsigned long c);

class ZFScanner {
public:
    enum MatchKind : int32_t { kMatchZeroOrOne = 0, kMatchZeroOrMore = 1, kMatchOneOrMore = 2 };

    // The text of an inserted segment, shared by the pieces a later insertion
    // cuts the segment into.
    struct SharedText;

    // One piece of input: the half-open range [fBegin, fEnd) of fText.
    struct Segment {
        ZFString::const_iterator fBegin;
        ZFString::const_iterator fEnd;
        const ZFString* fText = nullptr;
        uint8_t fOwnsText = 0;
        uint8_t fCountsLines = 0;
        Segment* fNext = nullptr;
        SharedText* fShared = nullptr;   // set exactly when fOwnsText is 1
        long fTag = 0;                   // caller's mark for inserted text (see PushData)
        const char* fEndBytes = nullptr; // the byte at fEnd
    };

    // A saved state; restoring it also undoes line counting.
    struct Pos {
        ZFString::const_iterator fPos;
        Segment* fSegment = nullptr;
        uint32_t fLine = 1;
    };

    ZFScanner();
    virtual ~ZFScanner();
    ZFScanner(const ZFScanner&) = delete;
    ZFScanner& operator=(const ZFScanner&) = delete;

    // Makes text the only input, not copied: the caller keeps it alive and
    // unchanged while the scanner reads it.
    void SetData(const ZFString& text, int firstLine);
    // Inserts a copy of text at the current position; the next character read is
    // its first. Inserted text does not count lines. The tag marks the new
    // segment (GetTag); the pieces of a segment cut by the insertion keep theirs.
    void PushData(const ZFString& text) { PushData(text, 0); }
    void PushData(const ZFString& text, long tag);

    bool IsEOF() const { return !fCurrent || fPos.index() >= fCurrent->fEnd.index(); }
    Pos GetPos() const;
    void SetPos(const Pos& pos);

    bool AdvancePtr();
    unsigned long PeekAhead(unsigned long n);
    bool Advance(unsigned long n);
    bool GetNextChar(unsigned long& c);

    bool Match(const ZFString& literal);
    bool MatchASCII(const char* literal);
    bool Match(unsigned long c);
    bool Match(bool (*matcher)(ZFScanner*, ZFString&), MatchKind kind, ZFString& out);
    bool Match(bool (ZFScanner::*matcher)(ZFString&), MatchKind kind, ZFString& out);
    bool MatchDigits(MatchKind kind, ZFString& out);
    virtual bool MatchDigitChar(ZFString& out);
    bool MatchOneChoiceChar(const ZFString& choices, ZFString& out);
    bool MatchChoice(const ZFString& choices, MatchKind kind, ZFString& out);

    uint32_t GetLine() const { return fLine; }
    void SetLine(uint32_t line) { fLine = line; }
    int32_t GetCaseSensitive() const { return fCaseSensitive; }
    void SetCaseSensitive(int32_t flag) { fCaseSensitive = flag; }
    // The tag of the segment being read (0 for the text given to SetData).
    long GetTag() const { return fCurrent ? fCurrent->fTag : 0; }

    // The current character, or 0 at the end of the data.
    unsigned long Current() const {
        if (IsEOF())
            return 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(fPos.pos());
        if (*p < 0x80)
            return *p;
        return DecodeMultiByte(p);
    }

    // Raw access for tight scanning loops: the bytes from the current position
    // to the end of the current segment ([*begin, end) is empty at the end of
    // the data). SkipBytes moves the position within the current segment to
    // `to`, which lies `chars` characters and `lineFeeds` line feeds further on
    // (line feeds count only where the segment counts lines), and passes on to
    // the next segment when the current one is used up.
    const char* SegmentBytes(const char** end) const {
        if (IsEOF()) {
            *end = nullptr;
            return nullptr;
        }
        *end = fCurrent->fEndBytes;
        return fPos.pos();
    }
    void SkipBytes(const char* to, unsigned long chars, unsigned long lineFeeds) {
        if (chars == 0)
            return;
        if (fCurrent->fCountsLines)
            fLine += static_cast<uint32_t>(lineFeeds);
        const ZFString* text = fCurrent->fText;
        unsigned long index = fPos.index() + chars;
        fPos = ZFString::const_iterator(text, index < text->length() ? to : nullptr, index);
        if (index >= fCurrent->fEnd.index())
            PassSegmentEnd();
    }
    // Frees the segments before the current one. Only for a caller that holds
    // no saved position before the current segment: it can no longer go back.
    void DiscardConsumed();

    // The current position; parsers read the current character through it.
    ZFString::const_iterator fPos;

protected:
    static unsigned long DecodeMultiByte(const unsigned char* p);
    void FreeSegments();
    // After the position reached the end of the current segment: move on to the
    // next segment that has characters, or stay at the end of the last one.
    bool PassSegmentEnd();

    uint32_t fLine;
    int32_t fCaseSensitive;
    Segment* fFirst;
    Segment* fLast;
    Segment* fCurrent;
};

class ZFXMLScanner : public ZFScanner {
public:
    ZFXMLScanner();
    ~ZFXMLScanner() override;

    // Line feed, carriage return or form feed.
    static bool IsNewline(unsigned long c) { return c == 0x0A || c == 0x0D || c == 0x0C; }
    // Tab, space, "!", "#" to "&", and 0x2A to 0x7E.
    static bool IsAsciiStringChar(unsigned long c) {
        return c == 0x09 || c == 0x20 || c == '!' || (c >= '#' && c <= '&') ||
               (c >= 0x2A && c <= 0x7E);
    }
    static bool IsNonAsciiChar(unsigned long c) { return c >= 0x80 && c <= 0x10FFFF; }

    static bool MatchWhitespaceHook(ZFScanner* scanner, ZFString& out);
    bool MatchWhitespace(MatchKind kind);
    // MatchWhitespace(kMatchZeroOrMore), quick when there is none.
    void SkipWhitespace() {
        if (IsEOF())
            return;
        char b = *fPos.pos();
        if (b == ' ' || b == '\n' || b == '\t' || b == '\r')
            MatchWhitespace(kMatchZeroOrMore);
    }
    bool MatchName(ZFString& out);
    bool MatchNameToken(ZFString& out);
    bool MatchEntityRef(ZFString& name);
    bool MatchPERef(ZFString& name);
    bool MatchCharRef(ZFString& ch);
    // As MatchCharRef, giving the code instead of the one-character string.
    bool MatchCharRefCode(unsigned long& code);

private:
    bool MatchNameWith(bool (*first)(unsigned long), ZFString& out);
    bool MatchRef(unsigned long lead, ZFString& name);
};
