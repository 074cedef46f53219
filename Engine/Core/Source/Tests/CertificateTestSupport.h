// Keys, certificates and reference signature trailers made with OpenSSL, for
// the tests of signing and verifying files.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <memory>
#include <string>

// Builds RSA keys, X.509 certificates and a signed trailer directly with OpenSSL, so that tests
// have expected data to compare with. A key goes into MakeCert, the certificate becomes text
// through PEM, and ReferenceTrailer signs the content plus that text with the key it is given.
// Keys and certificates are held by owning pointers whose deleters call OpenSSL's free functions,
// while functions take raw pointers that they only borrow. OpenSSL results are not checked.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

inline Key NewKey() {
    return Key(EVP_RSA_gen(1024));
}

struct CertOptions {
    // Both offsets count days from the moment of creation; a negative notAfterDays gives a
    // certificate that has already expired.
    long notBeforeDays = -1;
    long notAfterDays = 365;
    bool criticalUnknownExtension = false;
};

// A certificate for `key` named `cn`, issued by `issuer` (self-signed when null).
inline Cert MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey,
                     const CertOptions& options = CertOptions()) {
    // Shared by all calls in the process, so successive certificates get different serial numbers.
    static long serial = 1;
    Cert cert(X509_new());
    // The field is zero-based: 2 means X.509 v3, the version that allows the extensions added
    // below.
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
    // Only a self-signed certificate is marked as a CA; one made with an issuer cannot validly
    // issue others.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints,
                                              issuer ? "critical,CA:FALSE" : "critical,CA:TRUE");
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
    // A verifier must reject a critical extension it does not recognise, so this yields a
    // certificate that fails for that reason alone.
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
    // Signing comes last because the signature covers every field set above. Pass issuerKey along
    // with issuer, otherwise the certificate's own key signs.
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

inline std::string PEM(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

inline std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    // Lowest byte first on any host: 300 (0x12C) becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// The trailer as the format defines it, made straight with OpenSSL: RSA
// (PKCS #1, SHA-1) over the content followed by the certificate's PEM text.
inline std::string ReferenceTrailer(const std::string& content, const std::string& pem,
                                    EVP_PKEY* key) {
    std::string signedBytes = content + pem;
    unsigned char digest[20];
    EVP_Digest(signedBytes.data(), signedBytes.size(), digest, nullptr, EVP_sha1(), nullptr);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    size_t length = 0;
    // With a null buffer this only reports the size needed; the second call signs.
    EVP_PKEY_sign(ctx, nullptr, &length, digest, sizeof digest);
    std::string signature(length, '\0');
    EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length, digest,
                  sizeof digest);
    EVP_PKEY_CTX_free(ctx);
    signature.resize(length);
    // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte: a 128-byte signature
    // needs 172 + 1. The returned count leaves the NUL out.
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                            reinterpret_cast<const unsigned char*>(signature.data()),
                            static_cast<int>(length));
    base64.resize(static_cast<size_t>(n));
    // The 20 covers two 4-byte markers and three 4-byte lengths, so the last length is that of the
    // whole trailer, itself included: 172 base64 and 800 PEM bytes give 992.
    return "ngis" + Le32(static_cast<uint32_t>(base64.size())) + base64 +
           Le32(static_cast<uint32_t>(pem.size())) + pem +
           Le32(static_cast<uint32_t>(20 + base64.size() + pem.size())) + "ngis";
}
