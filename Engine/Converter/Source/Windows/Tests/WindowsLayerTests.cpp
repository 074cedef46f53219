// The Windows layer under wine: the certificate selection of "-certui"
// through a replaceable chooser, and the file, text and identifier services.
#include "ConverterSigning.h"
#include "ConverterUtilities.h"
#include "ZFBuffer.h"
#include "ZFFile.h"
#include "ZFFileUtils.h"
#include "ZFGuid.h"
#include "ZepTextEncoding.h"
#include "ZepWide.h"

#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

// A certificate without a private key anywhere.
const char kCertificatePem[] = "-----BEGIN CERTIFICATE-----\n"
                               "MIIDFTCCAf2gAwIBAgIUJ6c4T5MWuvSSs67h2hEfVXxbJJAwDQYJKoZIhvcNAQEL\n"
                               "BQAwFDESMBAGA1UEAwwJVGVzdCBSb290MB4XDTI2MTIxNzIzMzIzNFoXDTM2MTIx\n"
                               "NDIzMzIzNFowFjEUMBIGA1UEAwwLVGVzdCBTaWduZXIwggEiMA0GCSqGSIb3DQEB\n"
                               "AQUAA4IBDwAwggEKAoIBAQDiUm4GfacGaVqLkRVgg9RBZ/eD4wa2It9IFKEZdQbN\n"
                               "1aCYV3gRq4odzBc5OClrvN4nqfUYYMjQCzEE3XP8+YnuzD7PnpRvM3qgo8qgQy08\n"
                               "Umt/Qg2Li6b7QMGMPEkpyZ0RL1tL0YlL+oFSsldTOY817/ACbqN9G6jjxzWsn4TA\n"
                               "OohMuEGBKQpugj49/3R6GjppIyp1I7rRrZGqGyoNsrCQ3TUcACt/fOBbxVqoq6Kr\n"
                               "aJqgkQscEIcWeEmAJ+vK3NXY4G+DCViSgWImC1q4l0AJvbJLqSvb6MUD410xJuUm\n"
                               "IfNM9QCT4O+2CDUtXpC7Jr14eofJxFt4DWxreGa105KJAgMBAAGjXTBbMAkGA1Ud\n"
                               "EwQCMAAwDgYDVR0PAQH/BAQDAgeAMB0GA1UdDgQWBBSnKugsixXaDWkjNgFWvDja\n"
                               "EpXXtTAfBgNVHSMEGDAWgBQ8jBHRxNzPGFGf88lq1oC9g1bFbzANBgkqhkiG9w0B\n"
                               "AQsFAAOCAQEAscnIVUKkwHywLF16SdGxOlDiuiIN3efN5TnlBZxrtSIzsscB3mQK\n"
                               "0z5F187bLAWtRaA7MzhJG8CZ7+A734wU2RnSO55KUvUm96CnnyD+avzAoh0P8nLl\n"
                               "mFkGrO2pujhA1lzkX4alaXYHrhb9OZ8Lz1WrYeoDbXO2P4bhI5LpY95YH//0AY8T\n"
                               "OcRatRp/8Yezzj5Ng6F4r6nCV2dILgmD+kALoaan8h1Dt27DDNLP+hK0V1c7jbKE\n"
                               "RHU8OujnWE9flttkClDixbi7UEAjGu89peVIHDVOkky+bwKo9wIjIR+3F29lNc75\n"
                               "US0OBlAuSOH1G0TCC46wsD0fhg66HPfNxQ==\n"
                               "-----END CERTIFICATE-----\n";

// A chooser is a plain function without a context argument, so the stubs below report through
// these two variables. The dialog test resets both before its first call.
void* sSeenStore = nullptr;
int sCalls = 0;

// Plays the user who closes the dialog without a choice: null is the answer that
// GetCertificateFromUI has to turn into its "no certificate" error.
PCCERT_CONTEXT ChooseNothing(void* store) {
    sSeenStore = store;
    ++sCalls;
    return nullptr;
}

// Plays the user who picks a certificate that cannot sign, which takes GetCertificateFromUI past
// the null test and on to its search for a private key.
PCCERT_CONTEXT ChooseKeylessCertificate(void* store) {
    sSeenStore = store;
    ++sCalls;
    ZRK::SmartPtr<ZFCertificate> certificate = ZFCertificate::Make(ZFBuffer(kCertificatePem));
    // The SmartPtr gives up its certificate when this function returns. The duplicate holds a
    // reference of its own, so the context handed back stays valid for the caller.
    return CertDuplicateCertificateContext(certificate->GetPlatCert());
}

// A fresh folder under the temporary folder, removed afterwards.
class Scratch {
public:
    // The path comes from a service that names temporary files, so a file at that path has to go
    // before a folder can take the same name.
    Scratch() {
        fPath = ZepGetNewTempFilePath();
        ZepDeleteFile(fPath);
        ZepCreateDirectory(fPath);
    }
    // Runs as well when a failed ASSERT returns early from a test, so the folder does not pile up
    // after failures. Handles and the current directory must have left the folder by then, or
    // Windows refuses to remove it.
    ~Scratch() { ZepDeleteDirectory(fPath); }
    // Joins with a forward slash and leaves the name unchecked. Tests can therefore pass nested
    // names such as "into/a.txt" and also names that are meant to be refused.
    ZFString operator/(const char* name) const { return fPath + ZFString("/") + ZFString(name); }
    const ZFString& path() const { return fPath; }

private:
    ZFString fPath;
};

TEST(WindowsLayer, CertificateDialogGoesThroughTheChooser) {
    // The chooser is process-wide state. It is replaced before the first call so that no real
    // dialog opens and waits for a user.
    SetCertificateChooser(ChooseNothing);
    sCalls = 0;
    sSeenStore = nullptr;
    // Capturing starts just before the call and ends in the comparison, so the text must match in
    // full, including the line end, with nothing else printed.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GetCertificateFromUI());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: no certificate was selected.\n");
    EXPECT_EQ(sCalls, 1);
    EXPECT_NE(sSeenStore, nullptr) << "the personal store is handed to the chooser";

    SetCertificateChooser(ChooseKeylessCertificate);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GetCertificateFromUI());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: certificate does not have a corresponding private key.\n");
    // The counter was not reset between the two halves, so 2 means one further call: the chooser
    // is asked once per attempt, without a retry after the refusal.
    EXPECT_EQ(sCalls, 2);
    // Takes the stub out again, since later tests in the same process would otherwise still get
    // the keyless certificate.
    SetCertificateChooser(nullptr);
}

TEST(WindowsLayer, CertificatesReadAndWritePem) {
    ZRK::SmartPtr<ZFCertificate> certificate = ZFCertificate::Make(ZFBuffer(kCertificatePem));
    const ZFBuffer pem = certificate->GetAsPEM();
    // The round trip is exact to the byte: same line width, bare line feeds and a final line end.
    // The length is passed along because a buffer is not taken to end in a zero byte.
    EXPECT_EQ(std::string(pem.GetBytes(), pem.GetLength()), kCertificatePem);
    EXPECT_EQ(std::string(certificate->GetSigner().c_str()), "Test Signer");
    // 20 bytes is the size of a SHA-1 digest; the fingerprint is raw bytes, not hexadecimal text,
    // which would be 40 characters long.
    EXPECT_EQ(certificate->GetFingerprint().GetLength(), 20u);
    // Carriage returns are not taken out: such text does not load.
    std::string crlf;
    // Rebuilds the same PEM with each line feed turned into a carriage return and line feed, so
    // the line ends are the sole difference from the text that loaded above.
    for (const char* p = kCertificatePem; *p; ++p)
        crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    EXPECT_THROW(ZFCertificate::Make(ZFBuffer(crlf.c_str())), ZFCertificate::UnableToSetPEM);
    EXPECT_THROW(ZFCertificate::Make(ZFBuffer("no certificate")), ZFCertificate::UnableToSetPEM);
}

TEST(WindowsLayer, BuffersReverse) {
    // Covers both parities and the smallest sizes. With "abc" the middle byte stays in place, with
    // "abcd" two full pairs swap, and the empty buffer must not be read or written at all.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"abcd", "dcba"}};
    for (const auto& c : cases) {
        ZFBuffer b(c.in);
        b.MakeReversed();
        EXPECT_EQ(std::string(b.GetBytes(), b.GetLength()), c.out) << c.in;
    }
}

TEST(WindowsLayer, GuidsHaveTheirTextForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        // The characters are copied into a std::string within this statement, because the
        // temporary ZFString behind c_str() is gone at its end.
        const std::string text = ZFGuid().GetText().c_str();
        // 38 is 32 hexadecimal digits, 4 hyphens and 2 braces. It is an ASSERT since the positions
        // checked below only make sense for that length.
        ASSERT_EQ(text.size(), 38u) << text;
        for (size_t k = 0; k < text.size(); ++k) {
            // The groups are 8, 4, 4, 4 and 12 digits long. After the brace at 0 the first group
            // fills 1 to 8, which puts hyphens at 9, 14, 19 and 24; the last group fills 25 to 36
            // and the closing brace is at 37. Letters have to be upper case.
            if (k == 0)
                EXPECT_EQ(text[k], '{');
            else if (k == 37)
                EXPECT_EQ(text[k], '}');
            else if (k == 9 || k == 14 || k == 19 || k == 24)
                EXPECT_EQ(text[k], '-');
            else
                EXPECT_TRUE(isxdigit(text[k]) && !islower(text[k])) << text;
        }
        seen.insert(text);
    }
    // A set drops duplicates, so eight entries mean that the eight identifiers all differed.
    EXPECT_EQ(seen.size(), 8u);
}

TEST(WindowsLayer, FilesAndFolders) {
    Scratch dir;
    ASSERT_TRUE(ZepWriteBinaryFile(dir / "a.txt", ZFBuffer("hello")));
    ZFBuffer read;
    ASSERT_TRUE(ZepReadBinaryFile(dir / "a.txt", read));
    EXPECT_EQ(std::string(read.GetBytes(), read.GetLength()), "hello");
    // Characters no Windows path may hold fail the path test before any call.
    for (const char* bad : {"a|b", "a<b", "a>b", "a\"b", "a\tb"})
        EXPECT_FALSE(ZepReadBinaryFile(dir / bad, read)) << bad;

    // Hidden items stay out of folder listings.
    ASSERT_TRUE(ZepWriteBinaryFile(dir / "hidden.txt", ZFBuffer("h")));
    // Set through the system directly, as the file was written as an ordinary one; its name still
    // matches the pattern used next.
    SetFileAttributesW(ZepWide(dir / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    std::vector<ZFPath> items;
    // Two files match the pattern, "a.txt" and "hidden.txt", and one is counted, so the hidden one
    // was left out. The upper-case "*.TXT" also shows that matching ignores case.
    EXPECT_EQ(ZFFileUtils::GetFolderContents(ZFPath(dir.path()), ZFString("*.TXT"), items), 1u);

    // Keeping both names the moved file "base n.ext".
    ASSERT_TRUE(ZepCreateDirectory(dir / "into"));
    ASSERT_TRUE(ZepWriteBinaryFile(dir / "into/a.txt", ZFBuffer("old")));
    // The target folder already has an "a.txt", so the moved file becomes "a 1.txt" and the old
    // one stays. Both are then inside "into" when it is deleted below.
    EXPECT_TRUE(ZepMoveFile(dir / "a.txt", dir / "into", kFileConflictKeepBoth));
    EXPECT_TRUE(ZFFileUtils::Exists(ZFPath(dir / "into/a 1.txt")));

    // A folder with a read-only file inside goes as a whole.
    SetFileAttributesW(ZepWide(dir / "into/a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // Windows does not delete a file while its read-only attribute is set, so a plain delete of
    // each item would leave the folder behind.
    EXPECT_TRUE(ZepDeleteDirectory(dir / "into"));
    EXPECT_FALSE(ZFFileUtils::Exists(ZFPath(dir / "into")));
}

TEST(WindowsLayer, TextDecoding) {
    // The UTF-16 cases give their size, 6, because they contain zero bytes. Built from the bare
    // literal, the big-endian string would end after its two mark bytes and the test would decode
    // nothing.
    const struct {
        const char* name;
        std::string bytes;
        const char* text;
    } cases[] = {
        {"UTF-16 big-endian with its mark", std::string("\xFE\xFF\0h\0i", 6), "hi"},
        {"UTF-16 little-endian with its mark", std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFh\xC3\xA9", "h\xC3\xA9"},
        {"plain UTF-8", "h\xC3\xA9", "h\xC3\xA9"},
    };
    for (const auto& c : cases) {
        // No encoding is suggested by the caller, so the result has to come from the bytes
        // themselves. The expected texts also show that the mark is not part of the decoded text.
        unsigned encoding = kZepEncodingNone;
        ZFBuffer bytes(c.bytes.data(), static_cast<unsigned long>(c.bytes.size()));
        EXPECT_EQ(std::string(ZepHandleCharacterEncodings(bytes, encoding).c_str()), c.text)
            << c.name;
    }
}

TEST(WindowsLayer, FileExistenceDeletionTextAndDigests) {
    Scratch dir;
    ASSERT_TRUE(ZepCreateDirectory(dir / "folder"));
    EXPECT_TRUE(ZFFile::Exists(dir / "folder"));
    EXPECT_FALSE(ZFFile::Exists(dir / "missing"));
    // An empty path counts as missing; it must not be taken for the current directory.
    EXPECT_FALSE(ZFFile::Exists(ZFString()));

    ZFFile file(dir / "file.txt");
    EXPECT_FALSE(file.Exists());
    ASSERT_EQ(file.Open(ZFFile::kWrite | ZFFile::kCreate), kZFNoErr);
    // Open with kCreate makes the file at once, before anything is written to it.
    EXPECT_TRUE(file.Exists());
    EXPECT_TRUE(file.Delete()); // closes first, or the system would refuse
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(ZFFile::Exists(dir / "file.txt"));
    // Deleting what is already gone reports failure, so a true result means that this call removed
    // something.
    EXPECT_FALSE(file.Delete());
    // Delete also takes folders; this one is empty.
    ZFFile folder(dir / "folder");
    EXPECT_TRUE(folder.Delete());
    EXPECT_FALSE(ZFFile::Exists(dir / "folder"));

    // The longer text is written first so that a write without truncation would show: the file
    // would then read "abconger text than the next" instead of "abc".
    ASSERT_TRUE(ZepWriteBinaryFile(dir / "t.txt", ZFBuffer("a longer text than the next")));
    ASSERT_TRUE(ZepWriteTextFile(dir / "t.txt", ZFString("abc")));
    ZFBuffer read;
    ASSERT_TRUE(ZepReadBinaryFile(dir / "t.txt", read));
    EXPECT_EQ(std::string(read.GetBytes(), read.GetLength()), "abc");
    EXPECT_TRUE(ZFFileUtils::WriteTextFile(ZFPath(dir / "t.txt"), ZFString("de"),
                                           ZFFileUtils::kWriteAppend));
    // This is the MD5 of "abcde", so it checks the append as well: "de" went after "abc" and no
    // line end or mark came between or before them.
    EXPECT_STREQ(ZepGetMD5ForFile(dir / "t.txt").c_str(), "ab56b4d92b40713acc5af89985d4b786");
    // A file that cannot be read gives an empty string, not the digest of empty input.
    EXPECT_TRUE(ZepGetMD5ForFile(dir / "missing").empty());
    EXPECT_FALSE(ZepWriteTextFile(dir / "a|b", ZFString("x")));

    // The current directory belongs to the whole process. It is put back before the test ends,
    // both for later tests and because Windows will not remove a folder that is the current
    // directory, which would defeat the destructor of dir.
    const ZFString before = ZepGetCurrentDirectory();
    ZepSetCurrentDirectory(dir.path());
    EXPECT_TRUE(ZFFileUtils::Exists(ZFPath(ZepGetCurrentDirectory() + ZFString("/t.txt"))));
    ZepSetCurrentDirectory(before);
    EXPECT_STREQ(ZepGetCurrentDirectory().c_str(), before.c_str());
}

TEST(WindowsLayer, PlatformFactsAndUserFolders) {
    // The values start as "junk" so that a call which leaves an argument alone is told apart from
    // one that sets it.
    ZFString value("junk"), extra("junk");
    ZepGetPlatformInfo(kZepPlatformName, value, extra);
    EXPECT_STREQ(value.c_str(), "windows");
    OSVERSIONINFOW version = {};
    // GetVersionExW reads the size field to learn which structure it was given and fails when it
    // is not set.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExW(&version));
    // The version is one decimal number, major times 256 plus minor: 6.1 gives 6 * 256 + 1 = 1537
    // and 10.0 gives 2560.
    EXPECT_EQ(std::string(extra.c_str()),
              std::to_string(version.dwMajorVersion * 256 + version.dwMinorVersion));

    // Each of these folders must yield a path, and the second value must be cleared, not left at
    // "junk". The number streamed on failure tells which folder it was.
    for (ZEP_PLATFORM_INFO which :
         {kZepDocumentsFolder, kZepPicturesFolder, kZepMoviesFolder, kZepMusicFolder,
          kZepApplicationsFolder, kZepTemporaryFolder, kZepDesktopFolder, kZepUserDesktopFolder}) {
        value = "junk";
        extra = "junk";
        ZepGetPlatformInfo(which, value, extra);
        EXPECT_FALSE(value.empty()) << which;
        EXPECT_TRUE(extra.empty()) << which;
    }
    // value still holds the last folder's path here, so an empty result means that the call
    // cleared it: there is no path to give for the trash.
    ZepGetPlatformInfo(kZepTrashFolder, value, extra);
    EXPECT_TRUE(value.empty());
    ZepGetPlatformInfo(static_cast<ZEP_PLATFORM_INFO>(11), value, extra);
    EXPECT_TRUE(value.empty());
    EXPECT_TRUE(extra.empty());

    ZFPath support;
    ASSERT_TRUE(
        ZFFileUtils::GetStandardDirectoryPath(ZFFileUtils::kApplicationSupportDirectory, support));
    // The widgets folder is expected below the application support folder, and it must exist after
    // the query, not just be named.
    ZepGetPlatformInfo(kZepWidgetsFolder, value, extra);
    EXPECT_STREQ(value.c_str(),
                 (support.native_string() + ZFString("/Pelmo Tessellar/Widgets")).c_str());
    EXPECT_TRUE(ZFFileUtils::IsDirectory(ZFPath(value)));
}

} // namespace
