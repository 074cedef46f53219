// ZFWebRequest: HTTP requests of the engine.
#pragma once

#include "ZFString.h"

class ZFWebRequest {
public:
    // One row of the MIME type table: a type and its file extensions, separated
    // by "," without blanks.
    struct MIMEType {
        const char* type;
        const char* extensions;
    };
    static const MIMEType MIMETypes[];
    static const unsigned long kMIMETypeCount;

    // The content type of a file by its extension (the text after the last
    // "."), compared without case; "application/octet-stream" when unknown.
    static ZFString GetMIMEType(const ZFString& path);
};
