// Certificates and signatures over OpenSSL 3 (EVP and X509 interfaces only).
// The library is loaded the first time a certificate or a signature is read:
// most processes check none, and loading it alone costs more than a
// megabyte of relocated tables. Without it nothing verifies.
#include "ZFCertificate.h"

#include "ZepOptionalLibrary.h"
#include "ZepUtils.h"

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

// Pointers to the OpenSSL functions used here, each under the function's own name, so that a call
// reads like a direct one: C.X509_free(cert). decltype takes the signatures from the headers,
// which lets the compiler check the arguments. A new function needs a field here and a Bind line
// in Crypto(); a field without its Bind line would stay null.
struct CryptoFunctions {
    decltype(&::BIO_new_mem_buf) BIO_new_mem_buf;
    decltype(&::PEM_read_bio_X509) PEM_read_bio_X509;
    decltype(&::BIO_free) BIO_free;
    decltype(&::ERR_clear_error) ERR_clear_error;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free;
    decltype(&::X509_get_pubkey) X509_get_pubkey;
    decltype(&::EVP_PKEY_get_base_id) EVP_PKEY_get_base_id;
    decltype(&::X509_free) X509_free;
    decltype(&::X509_get_subject_name) X509_get_subject_name;
    decltype(&::X509_NAME_get_index_by_NID) X509_NAME_get_index_by_NID;
    decltype(&::X509_NAME_ENTRY_get_data) X509_NAME_ENTRY_get_data;
    decltype(&::X509_NAME_get_entry) X509_NAME_get_entry;
    decltype(&::ASN1_STRING_to_UTF8) ASN1_STRING_to_UTF8;
    decltype(&::CRYPTO_free) CRYPTO_free;
    decltype(&::X509_digest) X509_digest;
    decltype(&::EVP_sha1) EVP_sha1;
    decltype(&::X509_STORE_CTX_get_error) X509_STORE_CTX_get_error;
    decltype(&::X509_STORE_new) X509_STORE_new;
    decltype(&::X509_STORE_set_verify_cb) X509_STORE_set_verify_cb;
    decltype(&::X509_STORE_add_cert) X509_STORE_add_cert;
    decltype(&::X509_STORE_CTX_new) X509_STORE_CTX_new;
    decltype(&::X509_STORE_CTX_init) X509_STORE_CTX_init;
    decltype(&::X509_verify_cert) X509_verify_cert;
    decltype(&::X509_STORE_CTX_free) X509_STORE_CTX_free;
    decltype(&::X509_STORE_free) X509_STORE_free;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
    decltype(&::EVP_PKEY_CTX_new) EVP_PKEY_CTX_new;
    decltype(&::EVP_PKEY_verify_init) EVP_PKEY_verify_init;
    decltype(&::EVP_PKEY_CTX_set_rsa_padding) EVP_PKEY_CTX_set_rsa_padding;
    decltype(&::EVP_PKEY_CTX_set_signature_md) EVP_PKEY_CTX_set_signature_md;
    decltype(&::EVP_PKEY_verify) EVP_PKEY_verify;
    decltype(&::EVP_PKEY_CTX_free) EVP_PKEY_CTX_free;
    decltype(&::OPENSSL_init_crypto) OPENSSL_init_crypto;
};

// The library's functions, or null when it cannot be loaded.
const CryptoFunctions* Crypto() {
    // Both statics are set up once, on the first call, and C++ makes other threads wait for that.
    // A failure is remembered too: the library is not tried again and the message is logged once.
    static CryptoFunctions table;
    static const bool loaded = [] {
        ZepOptionalLibrary library("libcrypto.so.3");
        // The chain stops at the first name that cannot be bound. The table may then be partly
        // filled, but loaded is false and Crypto() hands out null instead of it, so callers see
        // either a full table or none.
        bool ok =
            library.Bind(table.BIO_new_mem_buf, "BIO_new_mem_buf") &&
            library.Bind(table.PEM_read_bio_X509, "PEM_read_bio_X509") &&
            library.Bind(table.BIO_free, "BIO_free") &&
            library.Bind(table.ERR_clear_error, "ERR_clear_error") &&
            library.Bind(table.EVP_PKEY_free, "EVP_PKEY_free") &&
            library.Bind(table.X509_get_pubkey, "X509_get_pubkey") &&
            library.Bind(table.EVP_PKEY_get_base_id, "EVP_PKEY_get_base_id") &&
            library.Bind(table.X509_free, "X509_free") &&
            library.Bind(table.X509_get_subject_name, "X509_get_subject_name") &&
            library.Bind(table.X509_NAME_get_index_by_NID, "X509_NAME_get_index_by_NID") &&
            library.Bind(table.X509_NAME_ENTRY_get_data, "X509_NAME_ENTRY_get_data") &&
            library.Bind(table.X509_NAME_get_entry, "X509_NAME_get_entry") &&
            library.Bind(table.ASN1_STRING_to_UTF8, "ASN1_STRING_to_UTF8") &&
            library.Bind(table.CRYPTO_free, "CRYPTO_free") &&
            library.Bind(table.X509_digest, "X509_digest") &&
            library.Bind(table.EVP_sha1, "EVP_sha1") &&
            library.Bind(table.X509_STORE_CTX_get_error, "X509_STORE_CTX_get_error") &&
            library.Bind(table.X509_STORE_new, "X509_STORE_new") &&
            library.Bind(table.X509_STORE_set_verify_cb, "X509_STORE_set_verify_cb") &&
            library.Bind(table.X509_STORE_add_cert, "X509_STORE_add_cert") &&
            library.Bind(table.X509_STORE_CTX_new, "X509_STORE_CTX_new") &&
            library.Bind(table.X509_STORE_CTX_init, "X509_STORE_CTX_init") &&
            library.Bind(table.X509_verify_cert, "X509_verify_cert") &&
            library.Bind(table.X509_STORE_CTX_free, "X509_STORE_CTX_free") &&
            library.Bind(table.X509_STORE_free, "X509_STORE_free") &&
            library.Bind(table.EVP_MD_CTX_new, "EVP_MD_CTX_new") &&
            library.Bind(table.EVP_DigestInit_ex, "EVP_DigestInit_ex") &&
            library.Bind(table.EVP_MD_CTX_free, "EVP_MD_CTX_free") &&
            library.Bind(table.EVP_DigestUpdate, "EVP_DigestUpdate") &&
            library.Bind(table.EVP_DigestFinal_ex, "EVP_DigestFinal_ex") &&
            library.Bind(table.EVP_PKEY_CTX_new, "EVP_PKEY_CTX_new") &&
            library.Bind(table.EVP_PKEY_verify_init, "EVP_PKEY_verify_init") &&
            library.Bind(table.EVP_PKEY_CTX_set_rsa_padding, "EVP_PKEY_CTX_set_rsa_padding") &&
            library.Bind(table.EVP_PKEY_CTX_set_signature_md, "EVP_PKEY_CTX_set_signature_md") &&
            library.Bind(table.EVP_PKEY_verify, "EVP_PKEY_verify") &&
            library.Bind(table.EVP_PKEY_CTX_free, "EVP_PKEY_CTX_free") &&
            library.Bind(table.OPENSSL_init_crypto, "OPENSSL_init_crypto");
        if (!ok)
            ZepLog("Certificates cannot be checked: %s", library.Error().c_str());
        return ok;
    }();
    return loaded ? &table : nullptr;
}

// The functions, where an object exists that only they could have made.
const CryptoFunctions& Loaded() {
    // Does no null check: call it only while holding an object made through the table, such as a
    // certificate, key or digest context. Code that may run first has to call Crypto() and test
    // the result.
    return *Crypto();
}

// Returns a certificate the caller must free, or null for empty or unreadable input and when the
// library is absent. The length is capped at 0x7FFFFFFF because OpenSSL takes it as an int, where
// a negative value would mean text that ends in a zero byte.
X509* ReadPEMCertificate(const char* bytes, unsigned long length) {
    const CryptoFunctions* crypto = Crypto();
    if (!crypto || !bytes || length == 0 || length > 0x7FFFFFFF)
        return nullptr;
    const CryptoFunctions& C = *crypto;
    // The BIO reads the caller's bytes in place instead of copying them, so they must outlive it;
    // it is freed before this function returns.
    BIO* bio = C.BIO_new_mem_buf(bytes, static_cast<int>(length));
    if (!bio)
        return nullptr;
    // Reads the first certificate in the text; further ones after it are ignored.
    X509* cert = C.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    C.BIO_free(bio);
    if (!cert)
        C.ERR_clear_error();
    return cert;
}

} // namespace

// ---------------------------------------------------------------- certificate

ZRK::SmartPtr<ZFCertificate> ZFCertificate::Make(const ZFBuffer& pem) {
    return ZRK::SmartPtr<ZFCertificate>(new ZFCertificate(pem));
}

// If Set throws, no object comes into being and the destructor does not run. Nothing leaks, since
// Set throws only while no certificate or key is held.
ZFCertificate::ZFCertificate(const ZFBuffer& pem) {
    Set(pem);
}

ZFCertificate::~ZFCertificate() {
    FreeKeys();
    FreePlatCert();
}

// The old certificate and both keys go before the new text is parsed. After UnableToSetPEM the
// object is therefore empty and does not fall back to what it held.
void ZFCertificate::Set(const ZFBuffer& pem) {
    FreeKeys();
    FreePlatCert();
    fCertificate = ReadPEMCertificate(pem.GetBytes(), pem.GetLength());
    if (!fCertificate)
        throw UnableToSetPEM();
    FetchPublicKey();
}

// Derives fPublicKey from the current certificate, so it has to run after each change of
// fCertificate. With no certificate it just leaves the key null.
void ZFCertificate::FetchPublicKey() {
    if (fPublicKey) {
        Loaded().EVP_PKEY_free(fPublicKey);
        fPublicKey = nullptr;
    }
    if (!fCertificate)
        return;
    const CryptoFunctions& C = Loaded();
    // X509_get_pubkey returns a reference that must be released. An RSA key is kept in fPublicKey;
    // other kinds are freed, which leaves the field null and makes Verify refuse. Freeing null,
    // when no key could be read, does nothing.
    EVP_PKEY* key = C.X509_get_pubkey(fCertificate);
    if (key && C.EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA)
        fPublicKey = key;
    else
        C.EVP_PKEY_free(key);
}

// The null tests come before Loaded(), because an empty certificate may exist in a process where
// the library could not be loaded. Resetting the fields makes a second call harmless.
void ZFCertificate::FreeKeys() {
    if (fPublicKey)
        Loaded().EVP_PKEY_free(fPublicKey);
    fPublicKey = nullptr;
    if (fPrivateKey)
        Loaded().EVP_PKEY_free(fPrivateKey);
    fPrivateKey = nullptr;
}

void ZFCertificate::FreePlatCert() {
    if (fCertificate)
        Loaded().X509_free(fCertificate);
    fCertificate = nullptr;
}

// Gives the common name of the certificate's subject. A missing certificate, subject or common
// name yields an empty string, while a name that cannot be converted to UTF-8 throws
// InvalidEncoding.
ZFString ZFCertificate::GetSigner() const {
    if (!fCertificate)
        return ZFString();
    const CryptoFunctions& C = Loaded();
    X509_NAME* subject = C.X509_get_subject_name(fCertificate);
    if (!subject)
        return ZFString();
    // -1 starts the search before the first entry, so the first common name is taken if there are
    // several.
    int index = C.X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return ZFString();
    ASN1_STRING* data = C.X509_NAME_ENTRY_get_data(C.X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    // On success OpenSSL allocates utf8 and the code below must free it; a negative length means
    // there is nothing to free.
    int length = data ? C.ASN1_STRING_to_UTF8(&utf8, data) : -1;
    if (length < 0) {
        C.ERR_clear_error();
        throw ZFString::InvalidEncoding();
    }
    // At most 255 bytes, cut where a character begins.
    unsigned long n = static_cast<unsigned long>(length);
    if (n > 255) {
        n = 255;
        // utf8[n] is the first byte to be dropped. While it is a continuation byte (binary
        // 10xxxxxx), the cut lies inside a character and moves back. If a three-byte character
        // starts at 253, n goes from 255 to 254 to 253 and the whole character is left out.
        while (n > 0 && (utf8[n] & 0xC0) == 0x80)
            --n;
    }
    // The ZFString constructor may throw, so the buffer is freed on both ways out. OPENSSL_free is
    // a macro over CRYPTO_free, which is why the table holds the latter and the file and line are
    // passed by hand.
    try {
        ZFString name(reinterpret_cast<const char*>(utf8), n);
        Loaded().CRYPTO_free(utf8, OPENSSL_FILE, OPENSSL_LINE);
        return name;
    } catch (...) {
        Loaded().CRYPTO_free(utf8, OPENSSL_FILE, OPENSSL_LINE);
        throw;
    }
}

// The SHA-1 digest of the encoded certificate as 20 raw bytes, or an empty buffer on failure.
// Callers test the length, as GetTrust does.
ZFBuffer ZFCertificate::GetFingerprint() const {
    if (!fCertificate)
        return ZFBuffer();
    const CryptoFunctions& C = Loaded();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (C.X509_digest(fCertificate, C.EVP_sha1(), md, &n) != 1 || n != 20) {
        C.ERR_clear_error();
        return ZFBuffer();
    }
    return ZFBuffer(reinterpret_cast<const char*>(md), n);
}

// Looks the fingerprint up in the store's implicit trust list and returns the value of the first
// match, or 0 when there is none. It does not check the chain; that is the work of IsValid.
unsigned long ZFCertificate::GetTrust() const {
    if (!fCertificate)
        return 0;
    ZFBuffer fingerprint = GetFingerprint();
    if (fingerprint.GetLength() != 20)
        return 0;
    for (const auto& entry : ZFCertificateStore::GetImplicitTrust()) {
        // The length is tested first so that memcmp does not read past an entry of another size.
        if (entry.fingerprint.GetLength() == 20 &&
            memcmp(entry.fingerprint.GetBytes(), fingerprint.GetBytes(), 20) == 0)
            return entry.trust;
    }
    return 0;
}

// OpenSSL calls this during X509_verify_cert, with ok set to 1 for a passed check and 0 for a
// failed one. Returning 1 lets the verification go on, and returning 0 ends it with failure. It
// has C linkage because a C library calls it.
extern "C" int CertVerifyHook(int ok, X509_STORE_CTX* ctx) {
    const CryptoFunctions& C = Loaded();
    if (ok) {
        C.ERR_clear_error();
        return ok;
    }
    switch (C.X509_STORE_CTX_get_error(ctx)) {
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

// Builds a new store from the root certificates on each call and verifies against it, so changes
// to the root list count at once. No intermediate certificates are supplied: the chain must be
// completed from the store alone.
bool ZFCertificate::IsValid() const {
    if (!fCertificate)
        return false;
    const CryptoFunctions& C = Loaded();
    X509_STORE* store = C.X509_STORE_new();
    if (!store)
        return false;
    C.X509_STORE_set_verify_cb(store, CertVerifyHook);
    for (const auto& pem : ZFCertificateStore::GetRootCerts()) {
        X509* root = ReadPEMCertificate(pem.GetBytes(), pem.GetLength());
        // A root that cannot be read is skipped, so one bad entry does not disable the others.
        if (!root)
            continue;
        // The store takes a reference of its own, so ours is released right away.
        C.X509_STORE_add_cert(store, root);
        C.X509_free(root);
    }
    bool valid = false;
    X509_STORE_CTX* ctx = C.X509_STORE_CTX_new();
    // Only 1 counts as verified; X509_verify_cert can also return 0 or a negative value.
    if (ctx && C.X509_STORE_CTX_init(ctx, store, fCertificate, nullptr) == 1)
        valid = C.X509_verify_cert(ctx) == 1;
    // The context refers to the store, so it goes first. Freeing a null context is allowed.
    C.X509_STORE_CTX_free(ctx);
    C.X509_STORE_free(store);
    C.ERR_clear_error();
    return valid;
}

// ---------------------------------------------------------------- signature

ZFSignature::ZFSignature(ZRK::SmartPtr<ZFCertificate> certificate)
    : fCertificate(std::move(certificate)),
      fContext(Crypto() ? Crypto()->EVP_MD_CTX_new() : nullptr) {
    // A context that cannot be prepared is dropped. From then on a null fContext means that no
    // digest can be made, and UpdateDigest and Verify test for it instead of reporting an error
    // here.
    if (fContext && Loaded().EVP_DigestInit_ex(fContext, Loaded().EVP_sha1(), nullptr) != 1) {
        Loaded().EVP_MD_CTX_free(fContext);
        fContext = nullptr;
    }
}

ZFSignature::~ZFSignature() {
    if (fContext)
        Loaded().EVP_MD_CTX_free(fContext);
}

// Bytes that arrive after FinishDigest are ignored, since an OpenSSL context cannot be updated
// once it has been finalized.
void ZFSignature::UpdateDigest(const unsigned char* bytes, unsigned int length) {
    if (fContext && !fFinished && length > 0)
        Loaded().EVP_DigestUpdate(fContext, bytes, length);
}

// Moves the digest into fDigest once; later calls return at the start, so several signatures can
// be tried against the same digest.
void ZFSignature::FinishDigest() {
    if (fFinished)
        return;
    fFinished = true;
    unsigned int n = 0;
    if (!fContext || Loaded().EVP_DigestFinal_ex(fContext, fDigest, &n) != 1 ||
        n != sizeof fDigest) {
        // Leave a digest that no signature matches.
        memset(fDigest, 0, sizeof fDigest);
        if (fContext)
            Loaded().EVP_MD_CTX_free(fContext);
        fContext = nullptr;
    }
}

// Ends the digest, so all data must have gone through UpdateDigest before. It returns false when
// the digest, the certificate, its RSA key or the signature is missing.
bool ZFSignature::Verify(const ZFBuffer& signature) {
    FinishDigest();
    if (!fContext || !fCertificate || !fCertificate->GetPublicKey() || signature.GetLength() == 0)
        return false;
    const CryptoFunctions& C = Loaded();
    EVP_PKEY_CTX* ctx = C.EVP_PKEY_CTX_new(fCertificate->GetPublicKey(), nullptr);
    // Each step needs the one before: padding and digest type can be set only after verify_init,
    // and the key operation relies on both. Comparing with 1 matters because OpenSSL also reports
    // errors as negative values, which would count as true.
    bool ok = ctx && C.EVP_PKEY_verify_init(ctx) == 1 &&
              C.EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              C.EVP_PKEY_CTX_set_signature_md(ctx, C.EVP_sha1()) == 1 &&
              C.EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(signature.GetBytes()),
                                signature.GetLength(), fDigest, sizeof fDigest) == 1;
    C.EVP_PKEY_CTX_free(ctx);
    C.ERR_clear_error();
    return ok;
}

bool ZFSignature::VerifyBase64(const ZFBuffer& text) {
    // Decoding happens inside the buffer, so it works on a copy and leaves the caller's text as it
    // was.
    ZFBuffer bytes(text);
    if (!bytes.FromBase64())
        return false;
    return Verify(bytes);
}

void ZFFileSigner::LazyInit() {
    static std::once_flag once;
    // Threads that arrive together wait until the one initialization is done. Without the library
    // there is nothing to set up and the call returns quietly.
    std::call_once(once, [] {
        if (const CryptoFunctions* crypto = Crypto())
            crypto->OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS |
                                            OPENSSL_INIT_ADD_ALL_DIGESTS |
                                            OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                                        nullptr);
    });
}
