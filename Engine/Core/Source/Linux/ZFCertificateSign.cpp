// The OpenSSL side of signing: copies of certificates, their private keys,
// PEM output and RSA signatures over the SHA-1 digest.
#include "ZFCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

// ---------------------------------------------------------------- certificate

ZRK::SmartPtr<ZFCertificate> ZFCertificate::Make(ZRK::SmartPtr<ZFCertificate> other) {
    // The result is an empty certificate, not null, when there is nothing to copy or the copy
    // fails. Only the certificate is duplicated: Set derives the public key again, and the private
    // key is not carried over.
    ZRK::SmartPtr<ZFCertificate> copy(new ZFCertificate());
    if (other && other->fCertificate) {
        X509* duplicate = X509_dup(other->fCertificate);
        if (duplicate != nullptr)
            copy->Set(duplicate);
    }
    return copy;
}

// Takes ownership of the pointer and frees it later, so the caller must not. Null is accepted and
// leaves the object empty. A private key set earlier is dropped here, so SetPrivateKey has to come
// after this call.
void ZFCertificate::Set(X509* certificate) {
    FreePlatCert();
    FreeKeys();
    fCertificate = certificate;
    FetchPublicKey();
}

// Takes ownership of the key as well; null just removes the old one.
void ZFCertificate::SetPrivateKey(EVP_PKEY* key) {
    if (fPrivateKey != nullptr)
        EVP_PKEY_free(fPrivateKey);
    fPrivateKey = key;
}

ZFBuffer ZFCertificate::GetAsPEM() const {
    ZFBuffer pem;
    if (fCertificate == nullptr)
        return pem;
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return pem;
    if (PEM_write_bio_X509(bio, fCertificate) == 1) {
        char* bytes = nullptr;
        // bytes points into memory owned by the BIO, so pem has to be filled before BIO_free.
        long length = BIO_get_mem_data(bio, &bytes);
        if (length > 0)
            pem.Assign(bytes, static_cast<unsigned long>(length));
    }
    BIO_free(bio);
    return pem;
}

// ---------------------------------------------------------------- signature

bool ZFSignature::Sign(ZFBuffer& out) {
    out.Clear();
    FinishDigest();
    EVP_PKEY* key = fCertificate ? fCertificate->GetPrivateKey() : nullptr;
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return false;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    if (context == nullptr)
        return false;
    bool ok = false;
    size_t length = 0;
    // PKCS #1 v1.5 over the SHA-1 digest wrapped in its DigestInfo. The
    // signature is as long as the key's modulus, whatever its size.
    if (EVP_PKEY_sign_init(context) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context, EVP_sha1()) == 1 &&
        EVP_PKEY_sign(context, nullptr, &length, fDigest, sizeof fDigest) == 1) {
        // The first EVP_PKEY_sign call, without a buffer, only reports the largest size, 256 bytes
        // for a 2048-bit key. The second one signs and sets length to the bytes it wrote, to which
        // the buffer is then cut.
        out.SetLength(length);
        if (EVP_PKEY_sign(context, reinterpret_cast<unsigned char*>(out.GetBytes()), &length,
                          fDigest, sizeof fDigest) == 1) {
            out.SetLength(length);
            ok = true;
        }
    }
    EVP_PKEY_CTX_free(context);
    if (!ok)
        out.Clear();
    return ok;
}
