/*
 * Reads text one character at a time, with fCurrent holding the character last read and fPosition
 * already pointing at the next one. SetData borrows the caller's string, which must outlive the
 * parsing, and the first Advance loads its first character. SubParse puts another text in front of
 * the rest, and Step returns to the outer text when that one runs out.
 */
#include "ZFParser.h"

ZFParser::ZFParser() : fData(nullptr), fPosition(), fCurrent(0), fLine(1), fAtEnd(true) {}

ZFParser::~ZFParser() = default;

void ZFParser::SetData(const ZFString& text) {
    fData = &text;
    fPosition = text.begin();
    fAtEnd = false;
}

bool ZFParser::Step() {
    if (fAtEnd)
        return false;
    if (fData == nullptr || fPosition >= fData->end()) {
        if (fSubStates.empty()) {
            fAtEnd = true;
            return false;
        }
        // Going back to the outer text counts as a successful step and makes its saved character
        // current again: with "ab" inserted while "x" is current, the steps yield "a", "b", "x".
        // The saved line returns too, so line breaks in inserted text do not count.
        std::unique_ptr<SubState> top = std::move(fSubStates.back());
        fSubStates.pop_back();
        fData = top->data;
        fPosition = top->position;
        fCurrent = top->current;
        fLine = top->line;
        fAtEnd = top->atEnd;
        return true;
    }
    fCurrent = *fPosition;
    ++fPosition;
    if (fCurrent == 13) {
        // fPosition has already moved on, so PeekAhead(1) is the character after the carriage
        // return; CR LF thus becomes one line feed and one line.
        if (PeekAhead(1) == 10)
            ++fPosition;
        fCurrent = 10;
    }
    if (fCurrent == 10)
        ++fLine;
    return true;
}

bool ZFParser::Advance(unsigned long n) {
    for (unsigned long i = 0; i < n; ++i) {
        if (!Step())
            return false;
    }
    return true;
}

void ZFParser::AdvanceUntil(unsigned long c) {
    while (fCurrent != c) {
        if (!Advance(1))
            return;
    }
}

unsigned long ZFParser::PeekAhead(unsigned long n) {
    if (fData == nullptr || n == 0)
        return 0;
    // n = 1 means the character at fPosition, so with index 3 and length 5, n = 2 reads the last
    // character and n = 3 answers 0.
    unsigned long index = fPosition.index() + (n - 1);
    if (index >= fData->length())
        return 0;
    return *(fPosition + (n - 1));
}

bool ZFParser::PeekAhead(const ZFString& text) {
    if (fData == nullptr)
        return false;
    if (fPosition.index() + text.length() > fData->length())
        return false;
    ZFString::const_iterator mine = fPosition;
    for (ZFString::const_iterator it = text.begin(); it < text.end(); ++it, ++mine) {
        if (*mine != *it)
            return false;
    }
    return true;
}

bool ZFParser::IsWhitespace(unsigned long c) {
    return c == 32 || c == 9 || c == 13 || c == 10;
}

void ZFParser::SkipWhitespace() {
    while (IsWhitespace(fCurrent)) {
        if (!Advance(1))
            return;
    }
}

ZFParser::State ZFParser::GetState() {
    State s;
    s.position = fPosition;
    s.current = fCurrent;
    s.line = fLine;
    s.atEnd = fAtEnd;
    return s;
}

void ZFParser::SetState(const State& state) {
    // A State does not record which text it belongs to, so restore it only while that same text is
    // being read.
    fPosition = state.position;
    fCurrent = state.current;
    fLine = state.line;
    fAtEnd = state.atEnd;
}

void ZFParser::PushState() {
    fStates.push_back(GetState());
}

void ZFParser::PopState() {
    if (fStates.empty())
        return;
    SetState(fStates.back());
    fStates.pop_back();
}

void ZFParser::SubParse(const ZFString& text) {
    auto record = std::make_unique<SubState>();
    record->data = fData;
    record->position = fPosition;
    record->current = fCurrent;
    record->line = fLine;
    record->atEnd = fAtEnd;
    record->text = text;
    // Each record stays at its own heap address when the container grows, so fData may point at
    // the text inside it.
    fSubStates.push_back(std::move(record));
    fData = &fSubStates.back()->text;
    fPosition = fData->begin();
}
