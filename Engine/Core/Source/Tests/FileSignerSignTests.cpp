// Signing files: the trailer is exactly the one a reference signer built from
// OpenSSL makes, it verifies, signing again replaces it, and a key that does
// not belong to the certificate changes nothing.
#include "FileTestSupport.h"
#include "ZFCertificate.h"
#include "ZFDataFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string PEMOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

X509* NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), issuer ? 2 : 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    if (!issuer) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

// The trailer as the format defines it, made straight with OpenSSL.
std::string ReferenceTrailer(const std::string& content, const std::string& pem, EVP_PKEY* key) {
    std::string signedBytes = content + pem;
    unsigned char digest[20];
    EVP_Digest(signedBytes.data(), signedBytes.size(), digest, nullptr, EVP_sha1(), nullptr);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    size_t length = 0;
    EVP_PKEY_sign(ctx, nullptr, &length, digest, sizeof digest);
    std::string signature(length, '\0');
    EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length, digest,
                  sizeof digest);
    EVP_PKEY_CTX_free(ctx);
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                            reinterpret_cast<const unsigned char*>(signature.data()),
                            static_cast<int>(length));
    base64.resize(static_cast<size_t>(n));
    return "ngis" + Le32(static_cast<uint32_t>(base64.size())) + base64 +
           Le32(static_cast<uint32_t>(pem.size())) + pem +
           Le32(static_cast<uint32_t>(20 + base64.size() + pem.size())) + "ngis";
}

class FileSignerSignTest : public ::testing::Test {
protected:
    void SetUp() override {
        rootKey = EVP_RSA_gen(1024);
        root = NewCert(rootKey, "Sign Test Root", nullptr, nullptr);
        signerKey = EVP_RSA_gen(1024);
        signerCert = NewCert(signerKey, "Sign Test Signer", root, rootKey);
        pem = PEMOf(signerCert);
        ZFCertificateStore::SetRootCerts({ZFBuffer(PEMOf(root).data(), PEMOf(root).size())});
    }
    void TearDown() override {
        ZFCertificateStore::ResetToBuiltIn();
        X509_free(root);
        X509_free(signerCert);
        EVP_PKEY_free(rootKey);
        EVP_PKEY_free(signerKey);
    }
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
    EVP_PKEY* rootKey = nullptr;
    EVP_PKEY* signerKey = nullptr;
    X509* root = nullptr;
    X509* signerCert = nullptr;
    std::string pem;
};

TEST_F(FileSignerSignTest, TrailerMatchesTheFormatAndVerifies) {
    const std::string content = "wdgt" + std::string(5000, '\x01') + "end";
    WriteBytes(dir.Path("p.wgt"), content);
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), Certificate(signerKey)), 0);
    const std::string expected = content + ReferenceTrailer(content, pem, signerKey);
    EXPECT_EQ(ReadBytes(dir.Path("p.wgt")), expected);

    ZFString signer;
    unsigned long trust = 1;
    EXPECT_EQ(ZFFileSigner::Verify(dir.Z("p.wgt"), signer, trust), 0);
    EXPECT_EQ(Text(signer), "Sign Test Signer");

    // Signing again replaces the trailer instead of nesting it.
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), Certificate(signerKey)), 0);
    EXPECT_EQ(ReadBytes(dir.Path("p.wgt")), expected);
}

TEST_F(FileSignerSignTest, WrongOrMissingKeyChangesNothing) {
    WriteBytes(dir.Path("p.wgt"), "content");
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), Certificate(rootKey)), -7);
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), Certificate(nullptr)), -7);
    EXPECT_EQ(ReadBytes(dir.Path("p.wgt")), "content");
    // A copy of a certificate never carries its private key.
    ZRK::SmartPtr<ZFCertificate> copy = ZFCertificate::Make(Certificate(signerKey));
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
    ASSERT_EQ(ZFFileSigner::Sign(path, ZFString(), Certificate(signerKey)), 0);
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
    ZRK::SmartPtr<ZFCertificate> cert = Certificate(signerKey);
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
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("empty.wgt"), ZFString(), Certificate(signerKey)), -1);
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("missing.wgt"), ZFString(), Certificate(signerKey)), -1);
}

TEST_F(FileSignerSignTest, SignedFileKeepsItsPermissions) {
    WriteBytes(dir.Path("p.wgt"), "content");
    std::filesystem::permissions(dir.Path("p.wgt"), std::filesystem::perms(0640));
    EXPECT_EQ(ZFFileSigner::Sign(dir.Z("p.wgt"), ZFString(), Certificate(signerKey)), 0);
    EXPECT_EQ(std::filesystem::status(dir.Path("p.wgt")).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms(0640));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file left behind";
}

} // namespace
