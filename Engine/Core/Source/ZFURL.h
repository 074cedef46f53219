// ZFURL: a URL as text together with its parsed form, answering its host
// name, path and scheme. Text that is not a valid absolute URL (for example
// text with blanks) keeps its text but parses to nothing.
#pragma once

#include "ZFString.h"

typedef struct _GUri GUri;

class ZFURL {
public:
    ZFURL() = default;
    explicit ZFURL(const ZFString& text);
    ZFURL(const ZFURL& other);
    ZFURL& operator=(const ZFURL& other);
    ~ZFURL();

    void AssignFrom(const ZFString& text);
    // Takes the other's text and parses it anew.
    void AssignFrom(const ZFURL& other);
    void Clear();

    const ZFString& GetText() const { return fText; }
    bool IsParsed() const { return fParsed != nullptr; }
    bool IsEmpty() const { return fText.empty(); }

    // Each is empty when the text is empty, did not parse, or lacks the part.
    ZFString GetHostName() const;
    // The path as written (escapes kept), without query or fragment.
    ZFString GetURLPath() const;
    ZFString GetScheme() const;

private:
    ZFString fText;
    GUri* fParsed = nullptr;
};
