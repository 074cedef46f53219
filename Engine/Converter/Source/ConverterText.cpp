#include "ConverterText.h"

#include "ZFFileUtils.h"
#include "ZepTextEncoding.h"

#include <cstdio>

namespace {

// The converter tells on standard output when a text needed repair; the
// messages have no line end of their own.
class StdoutNotes : public ZepDecodeNotes {
public:
    void NulsReplaced(unsigned long length, unsigned long cLength) override {
        printf("Encoded string needs fixing (length %lu, strlen %lu)", length, cLength);
    }
    void LossyFallback(unsigned encoding) override {
        const char* name = ZepGetEncodingConverterName(encoding);
        printf("Could not load using encoding '%s'; falling back to lossy ASCII",
               name ? name : "unknown");
    }
};

} // namespace

bool ConverterReadTextFile(const ZFString& path, unsigned& encoding, ZFString& text) {
    ZFBuffer bytes;
    if (!ZepReadBinaryFile(path, bytes))
        return false;
    StdoutNotes notes;
    text = ZepHandleCharacterEncodings(bytes, encoding, &notes);
    bytes.SecureClear(); // a pass-phrase file's bytes are a secret
    return true;
}
