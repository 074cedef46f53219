// ZFParser: base of the hand-written text parsers. It reads a ZFString one code
// point at a time, folds CR and CR LF into LF, counts lines, offers lookahead,
// saved states for backtracking and inserted texts read before the rest.
#pragma once

#include "ZFString.h"

#include <memory>
#include <vector>

class ZFParser {
public:
    // A saved reading state. It does not hold the data pointer, so it must be
    // restored before any text inserted after it was saved has been left.
    struct State {
        ZFString::const_iterator position;
        unsigned long current = 0;
        unsigned long line = 1;
        bool atEnd = true;
    };

    // One inserted text with the reading state it interrupted.
    struct SubState {
        const ZFString* data = nullptr;
        ZFString::const_iterator position;
        unsigned long current = 0;
        unsigned long line = 1;
        bool atEnd = true;
        ZFString text;
    };

    ZFParser();
    virtual ~ZFParser();
    ZFParser(const ZFParser&) = delete;
    ZFParser& operator=(const ZFParser&) = delete;

    // The text belongs to the caller, who keeps it alive and unchanged while it
    // is read. Call Advance(1) next to load the first character.
    void SetData(const ZFString& text);

    bool Advance(unsigned long n);
    void AdvanceUntil(unsigned long c);

    // PeekAhead(1) is the next character to be consumed; 0 past the end of the
    // current data (an inserted text's end counts as an end).
    unsigned long PeekAhead(unsigned long n);
    bool PeekAhead(const ZFString& text);

    bool IsWhitespace(unsigned long c);
    void SkipWhitespace();

    State GetState();
    void SetState(const State& state);
    void PushState();
    void PopState();

    void SubParse(const ZFString& text);

protected:
    const ZFString* fData;
    ZFString::const_iterator fPosition;
    unsigned long fCurrent;
    unsigned long fLine;
    bool fAtEnd;
    std::vector<State> fStates;
    // Each record is allocated on its own so that its text stays at one address
    // while fData points into it, whatever is pushed on top.
    std::vector<std::unique_ptr<SubState>> fSubStates;

private:
    bool Step();
};
