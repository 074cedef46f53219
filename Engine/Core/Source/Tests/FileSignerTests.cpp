// Signed-file verification against a certificate authority generated here.
#include "FileTestSupport.h"
#include "ZFCertificate.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewKey() {
    return Key(EVP_RSA_gen(1024));
}

struct CertOptions {
    long notBeforeDays = -1;
    long notAfterDays = 365;
    bool criticalUnknownExtension = false;
};

// A certificate for `key` named `cn`, issued by `issuer` (self-signed when null).
Cert MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey,
              const CertOptions& options = CertOptions()) {
    static long serial = 1;
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), options.notBeforeDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), options.notAfterDays * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints,
                                              issuer ? "critical,CA:FALSE" : "critical,CA:TRUE");
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
    if (options.criticalUnknownExtension) {
        ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1);
        ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>("\x05\x00"), 2);
        X509_EXTENSION* unknown = X509_EXTENSION_create_by_OBJ(nullptr, oid, 1, value);
        X509_add_ext(cert.get(), unknown, -1);
        X509_EXTENSION_free(unknown);
        ASN1_OCTET_STRING_free(value);
        ASN1_OBJECT_free(oid);
    }
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string PEM(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

ZFBuffer Buffer(const std::string& s) {
    return ZFBuffer(s.data(), s.size());
}

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// The trailer a signing tool appends: RSA (PKCS #1, SHA-1) over the content
// followed by the certificate's PEM text.
std::string Sign(const std::string& content, X509* cert, EVP_PKEY* key) {
    std::string pem = PEM(cert);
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
    signature.resize(length);
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                            reinterpret_cast<const unsigned char*>(signature.data()),
                            static_cast<int>(length));
    base64.resize(static_cast<size_t>(n));
    return content + "ngis" + Le32(static_cast<uint32_t>(base64.size())) + base64 +
           Le32(static_cast<uint32_t>(pem.size())) + pem +
           Le32(static_cast<uint32_t>(20 + base64.size() + pem.size())) + "ngis";
}

const std::string kContent = std::string("wdgt") + std::string(200, 'x') + "package bytes";

class FileSignerTest : public ::testing::Test {
protected:
    void SetUp() override {
        rootKey = NewKey();
        root = MakeCert(rootKey.get(), "Test Root", nullptr, nullptr);
        signerKey = NewKey();
        signer = MakeCert(signerKey.get(), "Widget Maker \xC3\x89", root.get(), rootKey.get());
        ZFCertificateStore::SetRootCerts({Buffer(PEM(root.get()))});
        ZFCertificateStore::SetImplicitTrust({});
    }
    void TearDown() override { ZFCertificateStore::ResetToBuiltIn(); }

    int Verify(const std::string& bytes) {
        WriteBytes(dir.Path("p.widget"), bytes);
        name = ZFString("unchanged");
        trust = 12345;
        return ZFFileSigner::Verify(dir.Z("p.widget"), name, trust);
    }

    ScratchFolder dir;
    Key rootKey, signerKey;
    Cert root, signer;
    ZFString name;
    unsigned long trust = 0;
};

} // namespace

TEST_F(FileSignerTest, SignedPackageVerifies) {
    EXPECT_EQ(Verify(Sign(kContent, signer.get(), signerKey.get())), 0);
    EXPECT_EQ(Text(name), "Widget Maker \xC3\x89");
    EXPECT_EQ(trust, 0u);
}

TEST_F(FileSignerTest, ImplicitTrustComesFromTheFingerprintTable) {
    ZFBuffer fingerprint = ZFCertificate::Make(Buffer(PEM(signer.get())))->GetFingerprint();
    ASSERT_EQ(fingerprint.GetLength(), 20u);
    ZFCertificateStore::SetImplicitTrust({{fingerprint, 0xFFFFFFFFul}});
    EXPECT_EQ(Verify(Sign(kContent, signer.get(), signerKey.get())), 0);
    EXPECT_EQ(trust, 0xFFFFFFFFul);

    // A trusted signer still needs a good signature: no trust without result 0.
    std::string changed = Sign(kContent, signer.get(), signerKey.get());
    changed[10] ^= 1;
    EXPECT_EQ(Verify(changed), -5);
    EXPECT_EQ(trust, 0u);
}

TEST_F(FileSignerTest, ChangedByteGivesBadSignatureWithTheClaimedSigner) {
    std::string bytes = Sign(kContent, signer.get(), signerKey.get());
    bytes[100] = 'y';
    EXPECT_EQ(Verify(bytes), -5);
    EXPECT_EQ(Text(name), "Widget Maker \xC3\x89");
    EXPECT_EQ(trust, 0u);
}

TEST_F(FileSignerTest, ForeignRootGivesUntrustedCertificate) {
    Key otherKey = NewKey();
    Cert otherRoot = MakeCert(otherKey.get(), "Other Root", nullptr, nullptr);
    Key key = NewKey();
    Cert cert = MakeCert(key.get(), "Impostor", otherRoot.get(), otherKey.get());
    EXPECT_EQ(Verify(Sign(kContent, cert.get(), key.get())), -6);
    EXPECT_EQ(Text(name), "Impostor");
    EXPECT_EQ(trust, 0u);

    // Once that root is built in, the same file verifies.
    ZFCertificateStore::SetRootCerts({Buffer(PEM(root.get())), Buffer(PEM(otherRoot.get()))});
    EXPECT_EQ(Verify(Sign(kContent, cert.get(), key.get())), 0);
}

TEST_F(FileSignerTest, CertificateValidityRules) {
    // Expired, but issued by the root: stored packages keep verifying.
    CertOptions expired;
    expired.notBeforeDays = -800;
    expired.notAfterDays = -400;
    Cert old = MakeCert(signerKey.get(), "Old", root.get(), rootKey.get(), expired);
    EXPECT_EQ(Verify(Sign(kContent, old.get(), signerKey.get())), 0);

    CertOptions future;
    future.notBeforeDays = 30;
    Cert early = MakeCert(signerKey.get(), "Early", root.get(), rootKey.get(), future);
    EXPECT_EQ(Verify(Sign(kContent, early.get(), signerKey.get())), -6);

    CertOptions critical;
    critical.criticalUnknownExtension = true;
    Cert strange = MakeCert(signerKey.get(), "Strange", root.get(), rootKey.get(), critical);
    EXPECT_EQ(Verify(Sign(kContent, strange.get(), signerKey.get())), -6);

    // The root itself may sign.
    EXPECT_EQ(Verify(Sign(kContent, root.get(), rootKey.get())), 0);
    EXPECT_EQ(Text(name), "Test Root");
}

TEST_F(FileSignerTest, FilesWithoutUsableTrailers) {
    const std::string good = Sign(kContent, signer.get(), signerKey.get());
    EXPECT_EQ(Verify(kContent), -3);
    EXPECT_EQ(Text(name), "unchanged");
    EXPECT_EQ(Verify("12ngis"), -3);
    EXPECT_EQ(Verify(kContent + Le32(0) + "ngis"), -3);
    EXPECT_EQ(Verify(kContent + Le32(1) + "ngis"), -3);
    EXPECT_EQ(Verify(kContent + Le32(100000) + "ngis"), -4);
    EXPECT_EQ(Verify(kContent + "ngis" + Le32(5000) + "abc" + Le32(27) + "ngis"), -4);
    EXPECT_EQ(Text(name), "unchanged");
    EXPECT_EQ(Verify(kContent + "ngis" + Le32(4) + "abcd" + Le32(3) + "xyz" + Le32(31) + "ngis"),
              -4);

    // A trailer length that starts inside the last eight bytes.
    EXPECT_EQ(Verify(kContent + Le32(6) + "ngis"), -4);

    WriteBytes(dir.Path("empty"), "");
    EXPECT_EQ(ZFFileSigner::Verify(dir.Z("empty"), name, trust), -1);
    EXPECT_EQ(ZFFileSigner::Verify(dir.Z("missing"), name, trust), -1);
    EXPECT_EQ(trust, 0u);
    EXPECT_EQ(Verify(good), 0);
}

TEST(ZFCertificate, ReadsPEMAndReportsItsParts) {
    EXPECT_THROW(ZFCertificate::Make(ZFBuffer("not a certificate")), ZFCertificate::UnableToSetPEM);
    EXPECT_THROW(ZFCertificate::Make(ZFBuffer()), ZFCertificate::UnableToSetPEM);

    Key key = NewKey();
    Cert cert = MakeCert(key.get(), "Someone", nullptr, nullptr);
    auto certificate = ZFCertificate::Make(Buffer("junk before\n" + PEM(cert.get())));
    EXPECT_EQ(Text(certificate->GetSigner()), "Someone");
    EXPECT_NE(certificate->GetPublicKey(), nullptr);
    unsigned char md[20];
    unsigned int n = 0;
    X509_digest(cert.get(), EVP_sha1(), md, &n);
    ZFBuffer fingerprint = certificate->GetFingerprint();
    ASSERT_EQ(fingerprint.GetLength(), 20u);
    EXPECT_EQ(memcmp(fingerprint.GetBytes(), md, 20), 0);
    EXPECT_EQ(certificate->GetTrust(), 0u);

    // Without built-in roots nothing is valid.
    ZFCertificateStore::SetRootCerts({});
    EXPECT_FALSE(certificate->IsValid());
    ZFCertificateStore::SetRootCerts({Buffer("broken root"), Buffer(PEM(cert.get()))});
    EXPECT_TRUE(certificate->IsValid());
    ZFCertificateStore::ResetToBuiltIn();

    // A certificate without a common name has an empty signer; an EC key has no RSA key.
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    Cert unnamed(X509_new());
    X509_set_pubkey(unnamed.get(), ec);
    X509_gmtime_adj(X509_getm_notBefore(unnamed.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(unnamed.get()), 86400);
    X509_sign(unnamed.get(), ec, EVP_sha256());
    auto other = ZFCertificate::Make(Buffer(PEM(unnamed.get())));
    EXPECT_TRUE(other->GetSigner().empty());
    EXPECT_EQ(other->GetPublicKey(), nullptr);
    ZFSignature signature(other);
    EXPECT_FALSE(signature.VerifyBase64(ZFBuffer("AAAA")));
    EVP_PKEY_free(ec);
}
