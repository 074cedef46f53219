// Signing files: the trailer is exactly the one a reference signer built from
// OpenSSL makes, it verifies, signing again replaces it, and a key that does
// not belong to the certificate changes nothing.
#include "CertificateTestSupport.h"
#include "FileTestSupport.h"
#include "ZFCertificate.h"
#include "ZFDataFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

class FileSignerSignTest : public ::testing::Test {
protected:
    void SetUp() override {
        rootKey = NewKey();
        root = MakeCert(rootKey.get(), "Sign Test Root", nullptr, nullptr);
        signerKey = NewKey();
        signerCert = MakeCert(signerKey.get(), "Sign Test Signer", root.get(), rootKey.get());
        pem = PEM(signerCert.get());
        const std::string rootPEM = PEM(root.get());
        ZFCertificateStore::SetRootCerts({ZFBuffer(rootPEM.data(), rootPEM.size())});
    }
    void TearDown() override { ZFCertificateStore::ResetToBuiltIn(); }
    // The signer's certificate, holding a private key of its own.
    ZRK::SmartPtr<ZFCertificate> Certificate(EVP_PKEY* key) {
        ZRK::SmartPtr<ZFCertificate> cert = ZFCertificate::Make(ZFBuffer(pem.data(), pem.size()));
        if (key) {
            EVP_PKEY_up_ref(key);
            cert->SetPrivateKey(key);
        }
        return cert;
    }

    ScratchFolder dir;
    Key rootKey, signerKey;
    Cert root, signerCert;
    std::string pem;
};

TEST_F(FileSignerSignTest, TrailerMatchesTheFormatAndVerifies) {
    const std::string content = "wdgt" + std::string(5000, '\x01') + "end";
    WriteBytes(dir.Path("p.wgt"), content);
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), Certificate(signerKey.get())), 0);
    const std::string expected = content + ReferenceTrailer(content, pem, signerKey.get());
    EXPECT_EQ(ReadBytes(dir.Path("p.wgt")), expected);

    ZFString signer;
    unsigned long trust = 1;
    EXPECT_EQ(ZFFileSigner::Verify(dir.Z("p.wgt"), signer, trust), 0);
    EXPECT_EQ(Text(signer), "Sign Test Signer");

    // Signing again replaces the trailer instead of nesting it.
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), Certificate(signerKey.get())), 0);
    EXPECT_EQ(ReadBytes(dir.Path("p.wgt")), expected);
}

TEST_F(FileSignerSignTest, WrongOrMissingKeyChangesNothing) {
    WriteBytes(dir.Path("p.wgt"), "content");
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), Certificate(rootKey.get())), -7);
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), Certificate(nullptr)), -7);
    EXPECT_EQ(ReadBytes(dir.Path("p.wgt")), "content");
    // A copy of a certificate never carries its private key.
    ZRK::SmartPtr<ZFCertificate> copy = ZFCertificate::Make(Certificate(signerKey.get()));
    EXPECT_EQ(copy->GetPrivateKey(), nullptr);
    EXPECT_NE(copy->GetPublicKey(), nullptr);
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), copy), -7);
    EXPECT_EQ(std::string(copy->GetAsPEM().GetBytes(), copy->GetAsPEM().GetLength()), pem);
}

// The record file never looks past its blocks: a record added to a signed
// package goes after the trailer, and the package then counts as unsigned.
TEST_F(FileSignerSignTest, AddingToASignedPackageUnsignsIt) {
    const ZFString path = dir.Z("p.wgt");
    {
        ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, path);
        ASSERT_TRUE(file.Open(ZFDataFile::kCreate | ZFDataFile::kWrite | ZFDataFile::kRead));
        file.AddRecord(ZFString("a.zep"), ZFBuffer("<widget/>"));
    }
    ASSERT_EQ(ZFFileSigner::Sign(path, ZFString(), Certificate(signerKey.get())), 0);
    const std::string signedBytes = ReadBytes(dir.Path("p.wgt"));
    {
        ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, path);
        ASSERT_TRUE(file.Open(ZFDataFile::kRead | ZFDataFile::kWrite));
        file.AddRecord(ZFString("b.txt"), ZFBuffer("late"));
    }
    ZFString signer;
    unsigned long trust = 0;
    EXPECT_EQ(ZFFileSigner::Verify(path, signer, trust), -3);
    ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, path);
    ASSERT_TRUE(file.Open(ZFDataFile::kMapped));
    ZFBuffer data;
    ASSERT_TRUE(file.GetRecord(ZFString("b.txt"), data));
    EXPECT_EQ(std::string(data.GetBytes(), data.GetLength()), "late");
    EXPECT_GE(file.FindRecord(ZFString("b.txt")), signedBytes.size()) << "after the trailer";
}

// A signed file that cannot be written completely is reported, and the file
// stays as it was. Here a file-size limit makes the writes fail.
TEST_F(FileSignerSignTest, FailedWriteLeavesTheFileAlone) {
    const std::string content(64 * 1024, 'c');
    WriteBytes(dir.Path("p.wgt"), content);
    ZRK::SmartPtr<ZFCertificate> cert = Certificate(signerKey.get());
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), cert);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, -2);
    EXPECT_EQ(ReadBytes(dir.Path("p.wgt")), content);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1)
        << "the temporary file is removed";
}

TEST_F(FileSignerSignTest, UnreadableFiles) {
    WriteBytes(dir.Path("empty.wgt"), "");
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("empty.wgt"), ZFString(), Certificate(signerKey.get())), -1);
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("missing.wgt"), ZFString(), Certificate(signerKey.get())),
              -1);
}

TEST_F(FileSignerSignTest, SignedFileKeepsItsPermissions) {
    WriteBytes(dir.Path("p.wgt"), "content");
    std::filesystem::permissions(dir.Path("p.wgt"), std::filesystem::perms(0640));
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), Certificate(signerKey.get())), 0);
    EXPECT_EQ(std::filesystem::status(dir.Path("p.wgt")).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms(0640));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file left behind";
}

// Signing through a link signs the file it names and leaves the link in place;
// the signed file keeps its owner even when root signs it.
TEST_F(FileSignerSignTest, SigningThroughALinkSignsItsTarget) {
    WriteBytes(dir.Path("p.wgt"), "content");
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.Path("p.wgt").c_str(), 12345, 12345), 0);
    }
    std::filesystem::create_symlink("p.wgt", dir.Path("link.wgt"));
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("link.wgt"), ZFString(), Certificate(signerKey.get())), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.wgt")));
    ZFString signer;
    unsigned long trust = 0;
    EXPECT_EQ(ZFFileSigner::Verify(dir.Z("p.wgt"), signer, trust), 0);
    if (geteuid() == 0) {
        struct stat st;
        ASSERT_EQ(stat(dir.Path("p.wgt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 12345u);
    }
}

} // namespace
