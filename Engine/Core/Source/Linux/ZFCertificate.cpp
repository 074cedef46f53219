// Certificates and signatures over OpenSSL 3 (EVP and X509 interfaces only).
#include "ZFCertificate.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <mutex>

namespace {

X509* ReadPEMCertificate(const char* bytes, unsigned long length) {
    if (!bytes || length == 0 || length > 0x7FFFFFFF)
        return nullptr;
    BIO* bio = BIO_new_mem_buf(bytes, static_cast<int>(length));
    if (!bio)
        return nullptr;
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert)
        ERR_clear_error();
    return cert;
}

} // namespace

// ---------------------------------------------------------------- certificate

ZRK::SmartPtr<ZFCertificate> ZFCertificate::Make(const ZFBuffer& pem) {
    return ZRK::SmartPtr<ZFCertificate>(new ZFCertificate(pem));
}

ZFCertificate::ZFCertificate(const ZFBuffer& pem) {
    Set(pem);
}

ZFCertificate::~ZFCertificate() {
    FreeKeys();
    FreePlatCert();
}

void ZFCertificate::Set(const ZFBuffer& pem) {
    FreeKeys();
    FreePlatCert();
    fCertificate = ReadPEMCertificate(pem.GetBytes(), pem.GetLength());
    if (!fCertificate)
        throw UnableToSetPEM();
    FetchPublicKey();
}

void ZFCertificate::FetchPublicKey() {
    if (fPublicKey) {
        EVP_PKEY_free(fPublicKey);
        fPublicKey = nullptr;
    }
    if (!fCertificate)
        return;
    EVP_PKEY* key = X509_get_pubkey(fCertificate);
    if (key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA)
        fPublicKey = key;
    else
        EVP_PKEY_free(key);
}

void ZFCertificate::FreeKeys() {
    EVP_PKEY_free(fPublicKey);
    fPublicKey = nullptr;
    EVP_PKEY_free(fPrivateKey);
    fPrivateKey = nullptr;
}

void ZFCertificate::FreePlatCert() {
    X509_free(fCertificate);
    fCertificate = nullptr;
}

ZFString ZFCertificate::GetSigner() const {
    if (!fCertificate)
        return ZFString();
    X509_NAME* subject = X509_get_subject_name(fCertificate);
    if (!subject)
        return ZFString();
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return ZFString();
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    int length = data ? ASN1_STRING_to_UTF8(&utf8, data) : -1;
    if (length < 0) {
        ERR_clear_error();
        throw ZFString::InvalidEncoding();
    }
    // At most 255 bytes, cut where a character begins.
    unsigned long n = static_cast<unsigned long>(length);
    if (n > 255) {
        n = 255;
        while (n > 0 && (utf8[n] & 0xC0) == 0x80)
            --n;
    }
    try {
        ZFString name(reinterpret_cast<const char*>(utf8), n);
        OPENSSL_free(utf8);
        return name;
    } catch (...) {
        OPENSSL_free(utf8);
        throw;
    }
}

ZFBuffer ZFCertificate::GetFingerprint() const {
    if (!fCertificate)
        return ZFBuffer();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (X509_digest(fCertificate, EVP_sha1(), md, &n) != 1 || n != 20) {
        ERR_clear_error();
        return ZFBuffer();
    }
    return ZFBuffer(reinterpret_cast<const char*>(md), n);
}

unsigned long ZFCertificate::GetTrust() const {
    if (!fCertificate)
        return 0;
    ZFBuffer fingerprint = GetFingerprint();
    if (fingerprint.GetLength() != 20)
        return 0;
    for (const auto& entry : ZFCertificateStore::GetImplicitTrust()) {
        if (entry.fingerprint.GetLength() == 20 &&
            memcmp(entry.fingerprint.GetBytes(), fingerprint.GetBytes(), 20) == 0)
            return entry.trust;
    }
    return 0;
}

extern "C" int CertVerifyHook(int ok, X509_STORE_CTX* ctx) {
    if (ok) {
        ERR_clear_error();
        return ok;
    }
    switch (X509_STORE_CTX_get_error(ctx)) {
    // Packages were signed years ago with certificates that have since run
    // out; their signatures still hold.
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
        return 1;
    default:
        // Including unhandled critical extensions: a certificate that asks for
        // a constraint we cannot check is not accepted.
        return 0;
    }
}

bool ZFCertificate::IsValid() const {
    if (!fCertificate)
        return false;
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return false;
    X509_STORE_set_verify_cb(store, CertVerifyHook);
    for (const auto& pem : ZFCertificateStore::GetRootCerts()) {
        X509* root = ReadPEMCertificate(pem.GetBytes(), pem.GetLength());
        if (!root)
            continue;
        X509_STORE_add_cert(store, root);
        X509_free(root);
    }
    bool valid = false;
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (ctx && X509_STORE_CTX_init(ctx, store, fCertificate, nullptr) == 1)
        valid = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    ERR_clear_error();
    return valid;
}

// ---------------------------------------------------------------- signature

ZFSignature::ZFSignature(ZRK::SmartPtr<ZFCertificate> certificate)
    : fCertificate(std::move(certificate)), fContext(EVP_MD_CTX_new()) {
    if (fContext && EVP_DigestInit_ex(fContext, EVP_sha1(), nullptr) != 1) {
        EVP_MD_CTX_free(fContext);
        fContext = nullptr;
    }
}

ZFSignature::~ZFSignature() {
    EVP_MD_CTX_free(fContext);
}

void ZFSignature::UpdateDigest(const unsigned char* bytes, unsigned int length) {
    if (fContext && !fFinished && length > 0)
        EVP_DigestUpdate(fContext, bytes, length);
}

void ZFSignature::FinishDigest() {
    if (fFinished)
        return;
    fFinished = true;
    unsigned int n = 0;
    if (!fContext || EVP_DigestFinal_ex(fContext, fDigest, &n) != 1 || n != sizeof fDigest) {
        // Leave a digest that no signature matches.
        memset(fDigest, 0, sizeof fDigest);
        EVP_MD_CTX_free(fContext);
        fContext = nullptr;
    }
}

bool ZFSignature::Verify(const ZFBuffer& signature) {
    FinishDigest();
    if (!fContext || !fCertificate || !fCertificate->GetPublicKey() || signature.GetLength() == 0)
        return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(fCertificate->GetPublicKey(), nullptr);
    bool ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) == 1 &&
              EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(signature.GetBytes()),
                              signature.GetLength(), fDigest, sizeof fDigest) == 1;
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_error();
    return ok;
}

bool ZFSignature::VerifyBase64(const ZFBuffer& text) {
    ZFBuffer bytes(text);
    if (!bytes.FromBase64())
        return false;
    return Verify(bytes);
}

void ZFFileSigner::LazyInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                                OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                            nullptr);
    });
}
