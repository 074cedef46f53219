// Signing and verifying through the built converter, checked both by its own
// reports and by the core library's verifier with the test root configured as
// built-in.
#include "ConverterTestSupport.h"

#include "ZFCertificate.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace convtest;

namespace {

// A printf format with one %s for the signer, to be filled in by Format(). The converter exits
// with status 1 along with this message, although the signature itself is valid.
const char kUntrusted[] =
    "Signature is valid, however certificate authenticity could not be verified. Signer: '%s'\n";

// The format must take exactly one string. snprintf cuts the result at 511 characters, so a longer
// one would show up as a failed comparison.
std::string Format(const char* format, const std::string& value) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, format, value.c_str());
    return buffer;
}

// The signing material is static, so its keys are generated once for the suite. Everything else is
// fresh: the framework builds a new fixture object for each test, so each gets its own folder with
// an unsigned Hello.wgt.
class ConverterSign : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        material = new SigningMaterial(MakeSigningMaterial(2048, "Test Signer"));
    }
    static void TearDownTestSuite() {
        delete material;
        material = nullptr;
    }
    void SetUp() override {
        WriteFileBytes(dir.path() / "leaf.pem", material->leafCertPem);
        WriteFileBytes(dir.path() / "leaf.key", material->leafKeyPem);
        CopyTree(SampleBundle(), dir.path() / "Hello.widget");
        // The package is made by the converter itself. If that fails, the assertion ends SetUp and
        // the test body doesn't run.
        RunResult r = RunConverter({"-flat", "Hello.widget", "-o", "Hello.wgt"}, Cwd());
        ASSERT_EQ(r.err, "");
        // This changes the root list of the test process only. The converter runs as a separate
        // program and doesn't see it, so VerifyInProcess() and -verify can judge the same file
        // differently.
        ZFCertificateStore::SetRootCerts(
            {ZFBuffer(material->rootCertPem.data(), material->rootCertPem.size())});
    }
    // The root list outlives the fixture, so it is put back for the tests that follow.
    void TearDown() override { ZFCertificateStore::ResetToBuiltIn(); }

    std::string Cwd() const { return dir.path().string(); }
    // File names are relative to the test's folder, where the converter is started. Extra options
    // go in ahead of the file name.
    RunResult Sign(const std::string& file, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-sign", "-key", "leaf.key", "-cert", "leaf.pem"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        return RunConverter(args, Cwd());
    }
    // Returns the verifier's own code: the tests expect 0 for a good signature and -5 for changed
    // content. The signer is handed back in both cases; the trust value is not used.
    int VerifyInProcess(const std::string& file, std::string& signer) {
        ZFString who;
        unsigned long trust = 0;
        int result =
            ZFFileSigner::Verify(ZFString((dir.path() / file).string().c_str()), who, trust);
        signer = who.c_str();
        return result;
    }

    TempDir dir;
    static SigningMaterial* material;
};
SigningMaterial* ConverterSign::material = nullptr;

TEST_F(ConverterSign, SignedPackageVerifies) {
    const std::string before = ReadFileBytes(dir.path() / "Hello.wgt");
    RunResult r = Sign("Hello.wgt", {"-verify"}); // a signing run never verifies
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string after = ReadFileBytes(dir.path() / "Hello.wgt");
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the content stays in front";

    std::string signer;
    EXPECT_EQ(VerifyInProcess("Hello.wgt", signer), 0);
    EXPECT_EQ(signer, "Test Signer");

    // The converter's own build knows no test root.
    r = RunConverter({"-verify", "Hello.wgt"}, Cwd());
    EXPECT_EQ(r.out, Format(kUntrusted, "Test Signer"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);

    // A signed package still lists and unflattens.
    r = RunConverter({"-unflat", "Hello.wgt", "-o", "Back.widget"}, Cwd());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(TreeContents(dir.path() / "Back.widget"), TreeContents(SampleBundle()));
}

// A build whose built-in root issued the signer's certificate reports the
// signature verified, and whether the signer is one it trusts implicitly.
TEST_F(ConverterSign, VerifiedSignatureIsReported) {
    ASSERT_EQ(Sign("Hello.wgt").status, 0);
    WriteFileBytes(dir.path() / "root.pem", material->rootCertPem);
    const ZFBuffer fingerprint =
        ZFCertificate::Make(ZFBuffer(material->leafCertPem.data(), material->leafCertPem.size()))
            ->GetFingerprint();
    std::string hex;
    for (unsigned long i = 0; i < fingerprint.GetLength(); ++i) {
        // Room for two hex digits and the closing NUL.
        char digits[3];
        // Without the cast, a byte such as 0x9A could be negative as a char and print as ffffff9a,
        // of which the buffer would keep only "ff".
        snprintf(digits, sizeof digits, "%02x",
                 static_cast<unsigned char>(fingerprint.GetBytes()[i]));
        hex += digits;
    }
    struct Row {
        std::string trusted;
        std::string out;
    };
    // The second argument of the trusting program is a fingerprint in lower-case hex. "-" matches
    // none, so the signer is verified but not trusted; the exit status is 0 either way.
    for (const Row& row : std::vector<Row>{
             {"-", "File signature is present and verified. Signer: 'Test Signer' Trusted: 0\n"},
             {hex, "File signature is present and verified. Signer: 'Test Signer' Trusted: 1\n"},
         }) {
        SCOPED_TRACE(row.trusted);
        RunResult r = RunProgram(TRUSTING_CONVERTER_PATH,
                                 {"root.pem", row.trusted, "-verify", "Hello.wgt"}, Cwd());
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(ConverterSign, OneChangedByteIsReported) {
    ASSERT_EQ(Sign("Hello.wgt").status, 0);
    std::string bytes = ReadFileBytes(dir.path() / "Hello.wgt");
    // Flipping one bit is certain to change the byte. Offset 100 lies in the content and not in
    // the trailer, so the certificate stays readable and the signer can still be named.
    bytes[100] ^= 0x01;
    WriteFileBytes(dir.path() / "Hello.wgt", bytes);
    std::string signer;
    EXPECT_EQ(VerifyInProcess("Hello.wgt", signer), -5);
    EXPECT_EQ(signer, "Test Signer");
    RunResult r = RunConverter({"-verify", "Hello.wgt"}, Cwd());
    EXPECT_EQ(r.out, "Signature not verified! File integrity uncertain. Signer: 'Test Signer'\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(ConverterSign, SigningAgainReplacesTheTrailer) {
    const size_t content = ReadFileBytes(dir.path() / "Hello.wgt").size();
    ASSERT_EQ(Sign("Hello.wgt").status, 0);
    const size_t once = ReadFileBytes(dir.path() / "Hello.wgt").size();
    // The same key and certificate give a trailer of the same size, so equal file sizes mean that
    // the old one was replaced.
    ASSERT_EQ(Sign("Hello.wgt").status, 0);
    EXPECT_EQ(ReadFileBytes(dir.path() / "Hello.wgt").size(), once);

    // A certificate with a shorter PEM text leaves a shorter file that verifies.
    std::string certPem, keyPem;
    MakeSelfSigned(1024, "S", certPem, keyPem);
    WriteFileBytes(dir.path() / "short.pem", certPem);
    WriteFileBytes(dir.path() / "short.key", keyPem);
    RunResult r =
        RunConverter({"-sign", "-key", "short.key", "-cert", "short.pem", "Hello.wgt"}, Cwd());
    ASSERT_EQ(r.status, 0);
    const std::string bytes = ReadFileBytes(dir.path() / "Hello.wgt");
    EXPECT_LT(bytes.size(), once);
    // The trailer has five 4-byte fields (20 bytes), the signature and the certificate text. A
    // 1024-bit key gives a 128-byte signature, which is 172 characters in base64: 43 groups of 4.
    EXPECT_EQ(bytes.size(), content + 20 + 172 + certPem.size()) << "one trailer, not nested";
    r = RunConverter({"-verify", "Hello.wgt"}, Cwd());
    EXPECT_EQ(r.out, Format(kUntrusted, "S"));
}

TEST_F(ConverterSign, PassPhrasesAndLargeKeys) {
    // 4608 bits make a signature of 576 bytes.
    SigningMaterial big = MakeSigningMaterial(4608, "Big Key");
    WriteFileBytes(dir.path() / "big.pem", big.leafCertPem);
    WriteFileBytes(dir.path() / "big.key", EncryptKeyPem(big.leafKeyPem, "long pass phrase"));
    // White space around the phrase has to be stripped, while the spaces between its words have to
    // stay.
    WriteFileBytes(dir.path() / "pass.txt", "\n  long pass phrase\t\n");
    // Copied before any signing, so both ways of giving the pass phrase start from an unsigned
    // package.
    fs::copy_file(dir.path() / "Hello.wgt", dir.path() / "Other.wgt");

    // A key longer than 4104 bits makes a signature longer than 513 bytes.
    RunResult r = RunConverter(
        {"-sign", "-key", "big.key", "-cert", "big.pem", "-pf", "pass.txt", "Hello.wgt"}, Cwd());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = RunConverter(
        {"-sign", "-key", "big.key", "-cert", "big.pem", "-p", "long pass phrase", "Other.wgt"},
        Cwd());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // The root set up by the fixture did not issue this certificate, so the new one has to take
    // its place before verifying.
    ZFCertificateStore::SetRootCerts({ZFBuffer(big.rootCertPem.data(), big.rootCertPem.size())});
    std::string signer;
    EXPECT_EQ(VerifyInProcess("Hello.wgt", signer), 0);
    EXPECT_EQ(signer, "Big Key");
    EXPECT_EQ(VerifyInProcess("Other.wgt", signer), 0);
}

// Writing the signed file fails (here under a file-size limit, which the
// converter inherits): reported, the package unchanged.
TEST_F(ConverterSign, FailedWriteIsReported) {
    const std::string before = ReadFileBytes(dir.path() / "Hello.wgt");
    // The limit below makes the write fail only if the package is larger than it.
    ASSERT_GT(before.size(), 1024u);
    RunResult r = RunConverterWithFileLimit(
        {"-sign", "-key", "leaf.key", "-cert", "leaf.pem", "Hello.wgt"}, 1024, Cwd());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Unable to write file 'Hello.wgt'\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFileBytes(dir.path() / "Hello.wgt"), before);
}

TEST_F(ConverterSign, VerifyReports) {
    WriteFileBytes(dir.path() / "empty.wgt", "");
    // A trailer whose certificate is not PEM: unusable, reported by nothing.
    std::string bytes = ReadFileBytes(dir.path() / "Hello.wgt");
    std::string junk = "AAAA";
    std::string cert = "not a certificate";
    // Writes the lowest byte first: 41 becomes 29 00 00 00.
    auto le32 = [](uint32_t v) {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // Laid out as marker, signature length, signature, certificate length, certificate, total
    // length, marker. The first five parts take 4 + 4 + 4 + 4 + 17 = 33 bytes.
    std::string trailer = le32(0x7369676E) + le32(4) + junk + le32(uint32_t(cert.size())) + cert;
    // The total also counts its own field and the closing marker, hence the 8: 33 + 8 = 41. The
    // size is read before anything is appended.
    trailer += le32(uint32_t(trailer.size() + 8)) + le32(0x7369676E);
    WriteFileBytes(dir.path() / "junk.wgt", bytes + trailer);

    struct Row {
        const char* file;
        std::string out;
        std::string err;
    };
    // All four end with status 1, so only the texts tell them apart. An empty file gets the same
    // message as a missing one.
    for (const Row& row : std::vector<Row>{
             {"Hello.wgt", "File has no signature.\n", ""},
             {"missing.wgt", "", "Error: Unable to read file 'missing.wgt'\n"},
             {"empty.wgt", "", "Error: Unable to read file 'empty.wgt'\n"},
             {"junk.wgt", "", ""},
         }) {
        SCOPED_TRACE(row.file);
        RunResult r = RunConverter({"-verify", row.file}, Cwd());
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, 1);
    }
}

TEST_F(ConverterSign, FlattenSignAndVerifyInOneRun) {
    RunResult r = RunConverter({"-flat", "-sign", "-key", "leaf.key", "-cert", "leaf.pem",
                                "Hello.widget", "-o", "Signed.wgt"},
                               Cwd());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::string signer;
    // Signing was applied to the package named by -o, which the same run had just written.
    EXPECT_EQ(VerifyInProcess("Signed.wgt", signer), 0);

    // Without -sign, -verify does run, and it checks the new package rather than the input folder.
    r = RunConverter({"-flat", "-verify", "Hello.widget", "-o", "Plain.wgt"}, Cwd());
    EXPECT_EQ(r.out, "File has no signature.\n");
}

} // namespace
