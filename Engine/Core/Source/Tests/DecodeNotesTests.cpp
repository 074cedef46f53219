// The decoder tells a listener about text it had to repair; without one it
// stays silent and decodes the same way.
#include "ZepTextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Joins the calls in the order they arrive, so comparing the log checks the arguments and also
// that no further call was made.
struct Recorder : ZepDecodeNotes {
    std::string log;
    void NulsReplaced(unsigned long length, unsigned long cLength) override {
        log += "nuls " + std::to_string(length) + " " + std::to_string(cLength) + ";";
    }
    void LossyFallback(unsigned encoding) override {
        log += "lossy " + std::to_string(encoding) + ";";
    }
};

TEST(DecodeNotes, NulCharactersAreReported) {
    // The explicit length keeps the bytes behind the NUL: 24 for the declaration, then a, NUL and
    // b make 27. The length up to the first NUL is 25, which is the second number reported.
    const std::string bytes("<?xml encoding=\"utf-8\"?>a\0b", 27);
    Recorder notes;
    unsigned encoding = kZepEncodingNone;
    ZFString text =
        ZepHandleCharacterEncodings(ZFBuffer(bytes.data(), bytes.size()), encoding, &notes);
    EXPECT_STREQ(text.c_str(), "<?xml encoding=\"utf-8\"?>a b");
    EXPECT_EQ(notes.log, "nuls 27 25;");

    // Leaving out the listener must not change the decoded text.
    unsigned again = kZepEncodingNone;
    ZFString silent = ZepHandleCharacterEncodings(ZFBuffer(bytes.data(), bytes.size()), again);
    EXPECT_EQ(silent, text);
}

TEST(DecodeNotes, CleanTextIsNotReported) {
    Recorder notes;
    unsigned encoding = kZepEncodingNone;
    ZepHandleCharacterEncodings(ZFBuffer("<widget/>"), encoding, &notes);
    EXPECT_EQ(notes.log, "");
}

} // namespace
