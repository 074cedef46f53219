// The digest of a file's bytes: it needs nothing of the platform beyond a mapped file.
#include "ZFFileUtils.h"

#include "ZFFile.h"
#include "ZepDigest.h"

ZFString ZFFileUtils::GetMD5ForFile(const ZFPath& path) {
    ZFMappedFile map;
    if (!map.Open(path.native_string()))
        return ZFString();
    MD5Context ctx;
    MD5Init(&ctx);
    const unsigned char* p = map.GetBytes();
    unsigned long remaining = map.GetLength();
    // The digest takes at most an unsigned int of bytes a call.
    while (remaining > 0) {
        const unsigned int chunk =
            remaining > 0x40000000ul ? 0x40000000u : static_cast<unsigned int>(remaining);
        MD5Update(&ctx, p, chunk);
        p += chunk;
        remaining -= chunk;
    }
    char hex[33];
    MD5FinalString(hex, &ctx);
    return ZFString(hex);
}
