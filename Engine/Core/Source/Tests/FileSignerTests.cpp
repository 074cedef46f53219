// Signed-file verification against a certificate authority generated here.
#include "CertificateTestSupport.h"
#include "FileTestSupport.h"
#include "ZFCertificate.h"

#include <gtest/gtest.h>

#include <glib.h>

namespace {

ZFBuffer Buffer(const std::string& s) {
    return ZFBuffer(s.data(), s.size());
}

// A package as a signing tool leaves it: the content, then its trailer.
std::string Sign(const std::string& content, X509* cert, EVP_PKEY* key) {
    return content + ReferenceTrailer(content, PEM(cert), key);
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

    // Content that is read in several blocks, the last one short: every byte
    // is digested once, in order, as an independent signer digests it.
    std::string large(3 * 1024 * 1024 + 77, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 2654435761u >> 13);
    const std::string signedLarge = Sign(large, signer.get(), signerKey.get());
    EXPECT_EQ(Verify(signedLarge), 0);
    for (size_t at :
         {size_t{0}, size_t{256 * 1024}, size_t{2 * 1024 * 1024 + 1}, large.size() - 1}) {
        SCOPED_TRACE(at);
        std::string changed = signedLarge;
        changed[at] ^= 0x40;
        EXPECT_EQ(Verify(changed), -5);
    }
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

// The engine program loads libcrypto when it first checks a signature. In a
// process that does not link it, a package verifies, also when several
// threads make the first check at once; a libcrypto that lacks one of the
// functions verifies nothing and is never called.
TEST_F(FileSignerTest, CheckedByAProgramThatLoadsLibcryptoOnFirstUse) {
    WriteBytes(dir.Path("p.widget"), Sign(kContent, signer.get(), signerKey.get()));
    WriteBytes(dir.Path("root.pem"), PEM(root.get()));
    auto run = [&](const char* libraryPath) {
        std::string package = dir.Path("p.widget"), rootPEM = dir.Path("root.pem");
        char* argv[] = {const_cast<char*>(TESSELLAR_SIGNATURE_PROBE), package.data(),
                        rootPEM.data(), nullptr};
        char** env = g_get_environ();
        if (libraryPath)
            env = g_environ_setenv(env, "LD_LIBRARY_PATH", libraryPath, TRUE);
        gchar* out = nullptr;
        gint status = -1;
        GError* error = nullptr;
        bool ran = g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                nullptr, &status, &error);
        g_strfreev(env);
        EXPECT_TRUE(ran) << (error ? error->message : "");
        g_clear_error(&error);
        EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr)) << "status " << status;
        std::string text = out ? out : "";
        g_free(out);
        return text;
    };

    std::string fourTimes;
    for (int i = 0; i < 4; ++i)
        fourTimes += "result 0, signer 'Widget Maker \xC3\x89'\n";
    EXPECT_EQ(run(nullptr), "mapped before the first check: no\n" + fourTimes);

    // The certificate cannot even be read: the trailer counts as unusable.
    std::string refused;
    for (int i = 0; i < 4; ++i)
        refused += "result -4, signer ''\n";
    EXPECT_EQ(run(TESSELLAR_BROKEN_CRYPTO_DIR), "mapped before the first check: no\n" + refused);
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
