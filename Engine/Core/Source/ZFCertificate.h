// Certificates, signatures and signed-file verification.
//
// A flattened package may end in a signature trailer: an RSA signature (PKCS #1,
// SHA-1) over the package's bytes and the signer's certificate, followed by the
// certificate as PEM text. ZFFileSigner::Verify checks the signature, that the
// certificate was issued by one of the built-in roots, and whether the signer
// is one the system trusts implicitly.
#pragma once

#include "ZFBuffer.h"
#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <vector>

#ifdef _WIN32
// The CryptoAPI certificate context, as the system's headers declare it.
typedef const struct _CERT_CONTEXT* ZFPlatCertHandle;
#else
#include <openssl/types.h>
#endif

class ZFCertificate : public ZRK::Retainable {
public:
    class UnableToSetPEM {};

    // Reads the first PEM certificate in the bytes; UnableToSetPEM when there is none.
    static ZRK::SmartPtr<ZFCertificate> Make(const ZFBuffer& pem);
    // A copy holding a duplicate of the other's certificate and its public key,
    // never its private key; an empty certificate gives an empty copy.
    static ZRK::SmartPtr<ZFCertificate> Make(ZRK::SmartPtr<ZFCertificate> other);

    explicit ZFCertificate(const ZFBuffer& pem);
    ~ZFCertificate() override;

    void Set(const ZFBuffer& pem);
#ifdef _WIN32
    // Takes over a certificate context; its private key, when it has one, is
    // reached through the context.
    static ZRK::SmartPtr<ZFCertificate> Make(ZFPlatCertHandle context);
#else
    // Takes ownership of an X.509 object, freeing what was held before.
    void Set(X509* certificate);
    // Takes ownership of the private key used for signing, freeing an old one.
    void SetPrivateKey(EVP_PKEY* key);
#endif
    // The certificate in PEM form: the lines of 64 Base64 characters between
    // the begin and end lines, each line ending in a line feed.
    ZFBuffer GetAsPEM() const;

    // The subject's common name (at most 255 bytes); empty when there is none.
    // Throws ZFString::InvalidEncoding for a name that is not valid text.
    ZFString GetSigner() const;
    // SHA-1 of the certificate's DER bytes (20 bytes); empty on failure.
    ZFBuffer GetFingerprint() const;
    // The implicit-trust level of this certificate, 0 when it has none.
    unsigned long GetTrust() const;
    // Whether the certificate is a built-in root or was issued directly by one.
    // Expired certificates pass (stored packages were signed long ago).
    bool IsValid() const;

#ifdef _WIN32
    ZFPlatCertHandle GetPlatCert() const {
        return fContext;
    }
    void FreePlatCert();
    // The key container of the context's private key (one a key import made)
    // is deleted when this object goes, so imported keys do not pile up in
    // the user's profile.
    void DeleteKeyWhenReleased() {
        fDeleteKey = true;
    }

private:
    ZFCertificate() = default;

    ZFPlatCertHandle fContext = nullptr;
    bool fDeleteKey = false;
#else
    // The RSA public key, null when the certificate's key is not RSA.
    EVP_PKEY* GetPublicKey() const {
        return fPublicKey;
    }
    EVP_PKEY* GetPrivateKey() const {
        return fPrivateKey;
    }
    X509* GetPlatCert() const {
        return fCertificate;
    }

    void FetchPublicKey();
    void FreeKeys();
    void FreePlatCert();

private:
    ZFCertificate() = default;

    X509* fCertificate = nullptr;
    EVP_PKEY* fPublicKey = nullptr;
    EVP_PKEY* fPrivateKey = nullptr;
#endif
};

// The deployment's trust data: the root certificates that signatures must chain
// to, and the fingerprints of certificates trusted implicitly. The build fills
// them in (TESSELLAR_TRUST_ROOTS, TESSELLAR_TRUST_FINGERPRINTS); a deployment or
// a test may replace them before verifying.
class ZFCertificateStore {
public:
    struct TrustEntry {
        ZFBuffer fingerprint; // SHA-1 of the certificate's DER bytes, 20 bytes
        unsigned long trust;
    };

    // The built-in root certificates as PEM texts, in their fixed order.
    static std::vector<ZFBuffer> GetRootCerts();
    static std::vector<TrustEntry> GetImplicitTrust();

    static void SetRootCerts(const std::vector<ZFBuffer>& roots);
    static void SetImplicitTrust(const std::vector<TrustEntry>& entries);
    // Back to the values the build supplied.
    static void ResetToBuiltIn();
};

#ifndef _WIN32
// The verification callback of ZFCertificate::IsValid: accepts expired
// certificates and revocation lists, refuses everything else that failed.
extern "C" int CertVerifyHook(int ok, X509_STORE_CTX* ctx);
#endif

class ZFSignature {
public:
    // Thrown when no key or hash can be set up for the certificate.
    class CantMakeHash {};

    explicit ZFSignature(ZRK::SmartPtr<ZFCertificate> certificate);
    ~ZFSignature();
    ZFSignature(const ZFSignature&) = delete;
    ZFSignature& operator=(const ZFSignature&) = delete;

    void UpdateDigest(const unsigned char* bytes, unsigned int length);
    // Checks a raw PKCS #1 RSA signature of the SHA-1 digest under the
    // certificate's public key. The digest is finished on the first check.
    bool Verify(const ZFBuffer& signature);
    bool VerifyBase64(const ZFBuffer& text);
    // Signs the digest with the certificate's private key (RSA, PKCS #1 v1.5,
    // SHA-1); `out` receives the raw signature, as long as the key's modulus.
    // False, with `out` empty, when there is no RSA private key or signing fails.
    bool Sign(ZFBuffer& out);
    // The same, `out` then turned into Base64 text.
    bool SignBase64(ZFBuffer& out);

protected:
    ZRK::SmartPtr<ZFCertificate> fCertificate;
#ifdef _WIN32
    void Release();

    // CryptoAPI handles: the provider (owned when fOwnsProvider), the key and
    // the SHA-1 hash; the key container this object made, deleted with it.
    uintptr_t fProvider = 0;
    unsigned long fKeySpec = 0;
    uintptr_t fKey = 0;
    uintptr_t fHash = 0;
    bool fOwnsProvider = false;
    std::vector<wchar_t> fContainer;
#else
    void FinishDigest();

    EVP_MD_CTX* fContext = nullptr;
    unsigned char fDigest[20] = {};
    bool fFinished = false;
#endif
};

class ZFFile;

class ZFFileSigner {
public:
    enum Result {
        kSigned = 0,
        kCannotRead = -1,
        kNoSignature = -3,
        kBadTrailer = -4,
        kBadSignature = -5,
        kUntrustedCertificate = -6,
        kCannotWrite = -2,
        kKeyMismatch = -7,
    };

    static void LazyInit();

    // Checks the signature trailer of a file; one of the results above.
    // `signer` receives the certificate's common name as soon as the
    // certificate has been read, also when a later check fails: it is only
    // who the file claims to come from, to be trusted when the result is 0.
    // `trust` is the implicit-trust level on success and 0 otherwise.
    static int Verify(const ZFString& path, ZFString& signer, unsigned long& trust);

    // Appends a signature trailer made with the certificate's private key,
    // replacing an old trailer: 0, -1 when the file cannot be read, -2 when the
    // signed file cannot be written (the file is then unchanged), -7 when the
    // key does not belong to the certificate (the file is unchanged). The text
    // argument is not used.
    static int Sign(const ZFString& path, const ZFString& unused,
                    ZRK::SmartPtr<ZFCertificate> certificate);

    static const uint32_t kTrailerMagic = 0x7369676E; // the bytes "ngis"

private:
    // Opens the file for reading and reads its length; false when it cannot
    // be read or is empty.
    static bool OpenWithLength(ZFFile& file, unsigned long long& length);
    // The length the signature trailer at the end of the file's `length`
    // bytes gives itself, or 0 when they do not end with a trailer (no magic,
    // or a length too small to be one). A damaged file may give more than
    // `length`; a file that cannot be read gives 0.
    static unsigned long long TrailerLength(ZFFile& file, unsigned long long length);
    // Feeds the signed bytes to the digest: the file's first `contentLength`
    // bytes, read a piece at a time so that a large file is never held in
    // memory, then the certificate's PEM text. False when a read fails.
    static bool DigestSignedBytes(ZFSignature& signature, ZFFile& file,
                                  unsigned long long contentLength, const ZFBuffer& pem);
};
