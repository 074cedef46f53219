// Signature checks with generated keys: S/MIME lists and scripts, signed
// packages, Base64.
#include "SigningSupport.h"

#include "PluginFiles.h"
#include "PluginLog.h"

#include <functional>

namespace {

class CertVerifyTest : public PluginFolders {
protected:
    void SetUp() override {
        PluginFolders::SetUp();
        TestKeys::Pin();
    }
    // The package check with the log on; `log` receives what it wrote.
    bool VerifyLogged(const fs::path& zip, std::string& log) {
        fs::path switchFile = Root() / "log-switch";
        fs::path folder = Root() / ("log" + std::to_string(++fLogs));
        WriteFile(switchFile, "");
        LogOpenAt(switchFile.string(), folder.string());
        bool ok = CertVerify().VerifyPackage(zip.string());
        LogClose();
        log = ReadFile(folder / kLogFileName);
        return ok;
    }

private:
    int fLogs = 0;
};

TEST(Base64, EncodesAndDecodesByTheStandardAlphabet) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(std::string(plain)), encoded);
        EXPECT_EQ(Base64Decode(encoded), plain);
    }
    EXPECT_EQ(Base64EncodedLength(4), 9u);
    // Decoding stops at the first character outside the alphabet.
    EXPECT_EQ(Base64Decode("Zm9v=Zm9v"), "foo");
    EXPECT_EQ(Base64Decode("Zm9v\nZm9v"), "foo");
    EXPECT_EQ(Base64Decode("Zm9v*"), "foo");
}

TEST_F(CertVerifyTest, OnlyTheMakersOwnSignatureCounts) {
    TestKeys& keys = TestKeys::Get();
    const std::string content = "<plist>signed words</plist>\n";
    std::string out;
    {
        CertVerify verify;
        ASSERT_TRUE(verify.VerifySignedData(keys.SignSMIME(content, Signer::kMaker), out, true));
        EXPECT_EQ(out, TestKeys::Canonical(content));
    }
    // The same message from a file.
    fs::path file = Root() / "message.smime";
    WriteFile(file, keys.SignSMIME(content, Signer::kMaker));
    out.clear();
    EXPECT_TRUE(CertVerify().VerifySignedData(file.string(), out, false));
    EXPECT_EQ(out, TestKeys::Canonical(content));

    struct Case {
        const char* what;
        std::string message;
    } refused[] = {
        {"stranger carrying both pinned certificates", keys.SignSMIME(content, Signer::kStranger)},
        {"maker without the issuer along", keys.SignSMIME(content, Signer::kMaker, false, false)},
        {"opaque message", keys.SignSMIME(content, Signer::kMaker, true)},
        {"not a message", "Content-Type: text/plain\r\n\r\nhello\r\n"},
        {"empty", ""},
    };
    for (const Case& c : refused) {
        out.clear();
        EXPECT_FALSE(CertVerify().VerifySignedData(c.message, out, true)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    // One changed byte of the content.
    std::string altered = keys.SignSMIME(content, Signer::kMaker);
    size_t at = altered.find("signed words");
    ASSERT_NE(at, std::string::npos);
    altered[at] = 'S';
    EXPECT_FALSE(CertVerify().VerifySignedData(altered, out, true));
    EXPECT_FALSE(CertVerify().VerifySignedData((Root() / "missing").string(), out, false));

    // Nothing pinned: nothing verifies.
    CertVerify::SetPinnedCertificates("", "");
    EXPECT_FALSE(CertVerify().VerifySignedData(keys.SignSMIME(content, Signer::kMaker), out, true));
}

TEST(Manifest, SectionsEndAtEmptyLinesAndKeepCarriageReturns) {
    char pattern[] = "/tmp/pinstmac-manifest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path file = fs::path(pattern) / "manifest.mf";
    WriteFile(file, "Manifest-Version: 1.0\n\nName: a.txt\nMD5-Digest: m\nSHA1-Digest: s\n\n"
                    "Name: b.txt\r\nSHA1-Digest: t\r\n");
    std::vector<ManifestEntry> list;
    CertVerify::ParseManifest(file.string(), list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].IsMainSection());
    EXPECT_EQ(list[1].name, "a.txt");
    EXPECT_EQ(list[1].md5Digest, "m");
    EXPECT_EQ(list[1].sectionText, "Name: a.txt\nMD5-Digest: m\nSHA1-Digest: s\n");
    EXPECT_EQ(list[2].name, "b.txt\r");
    EXPECT_EQ(list[2].sha1Digest, "t\r");
    CertVerify::ParseManifest((fs::path(pattern) / "none").string(), list);
    EXPECT_TRUE(list.empty());
    fs::remove_all(pattern);
}

TEST_F(CertVerifyTest, PackagesPassOnlyWhenEveryFileIsSignedByTheMaker) {
    const std::vector<ZipEntry> files = {{"My.widget/Contents/My.zep", "<widget/>"},
                                         {"My.widget/Contents/main.js", "print('hi');\n"},
                                         {"My.widget/empty.txt", ""}};
    fs::path good = Root() / "good.zip";
    MakePackage(good, files, {});
    EXPECT_TRUE(CertVerify().VerifyPackage(good.string()));

    struct Case {
        const char* what;
        std::function<void(PackageOptions&)> set;
        const char* reason; // the log line that names why
    };
    const Case cases[] = {
        {"stranger signs, pinned certificates along",
         [](PackageOptions& o) { o.signer = Signer::kStranger; },
         "SIGNATURE FILE HAS BEEN ALTERED"},
        {"file not in the manifest",
         [](PackageOptions& o) {
             o.extra = {{"My.widget/Contents/extra.js", "evil()"}};
         },
         "FILE NOT IN THE MANIFEST"},
        {"file in META-INF not in the manifest",
         [](PackageOptions& o) {
             o.extra = {{"META-INF/other.txt", "x"}};
         },
         "FILE NOT IN THE MANIFEST"},
        {"manifest name with ..",
         [](PackageOptions& o) { o.manifestOnly = "My.widget/../../outside.txt"; },
         "MANIFEST NAMES A FILE OUTSIDE THE PACKAGE"},
        {"manifest name with .. at the start",
         [](PackageOptions& o) { o.manifestOnly = "../outside.txt"; },
         "MANIFEST NAMES A FILE OUTSIDE THE PACKAGE"},
        {"absolute manifest name", [](PackageOptions& o) { o.manifestOnly = "/etc/outside.txt"; },
         "MANIFEST NAMES A FILE OUTSIDE THE PACKAGE"},
        {"manifest section without MD5", [](PackageOptions& o) { o.dropMD5 = true; },
         "MANIFEST VERIFICATION FAILED"},
        {"manifest with CR LF", [](PackageOptions& o) { o.crlf = true; },
         "MANIFEST VERIFICATION FAILED"},
        {"section the signature file leaves out",
         [](PackageOptions& o) { o.unsignedName = "My.widget/Contents/main.js"; },
         "FILE NOT SIGNED"},
        {"signature-file digest wrong",
         [](PackageOptions& o) { o.wrongSFDigest = "My.widget/Contents/My.zep"; },
         "SIGNATURE FILE VERIFICATION FAILED"},
        {"signature-file SHA-1 wrong, MD5 right",
         [](PackageOptions& o) { o.wrongSFSHA1 = "My.widget/Contents/My.zep"; },
         "SIGNATURE FILE VERIFICATION FAILED"},
        {"manifest SHA-1 wrong, MD5 right",
         [](PackageOptions& o) { o.wrongSHA1 = "My.widget/Contents/main.js"; },
         "MANIFEST VERIFICATION FAILED"},
        {"no manifest", [](PackageOptions& o) { o.noManifest = true; }, "MANIFEST DOES NOT EXIST"},
    };
    // The file that the ".." names reach from the work folder, with the
    // digests their sections carry: only the name itself can refuse them.
    WriteFile(fs::path(GetDownloadsFolder()) / "outside.txt", "outside");
    int index = 0;
    for (const Case& c : cases) {
        fs::path zip = Root() / ("bad" + std::to_string(index++) + ".zip");
        PackageOptions options;
        c.set(options);
        MakePackage(zip, files, options);
        std::string log;
        EXPECT_FALSE(VerifyLogged(zip, log)) << c.what;
        EXPECT_NE(log.find(std::string("*** ") + c.reason), std::string::npos) << c.what << "\n"
                                                                               << log;
    }
    // A byte changed after signing.
    fs::path altered = Root() / "altered.zip";
    MakePackage(altered, files, {});
    std::string bytes = ReadFile(altered);
    size_t at = bytes.find("print('hi')");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 8] = 'I';
    WriteFile(altered, bytes);
    EXPECT_FALSE(CertVerify().VerifyPackage(altered.string()));
    EXPECT_FALSE(CertVerify().VerifyPackage((Root() / "missing.zip").string()));
    fs::path notZip = Root() / "not.zip";
    WriteFile(notZip, "PK but not really");
    EXPECT_FALSE(CertVerify().VerifyPackage(notZip.string()));

    // Every check cleans up its own work folder.
    for (const auto& item : fs::directory_iterator(GetDownloadsFolder()))
        EXPECT_EQ(item.path().filename().string().find("__verify"), std::string::npos)
            << item.path();
}

} // namespace
