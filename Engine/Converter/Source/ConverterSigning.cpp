/*
 * Reads a PEM private key and a PEM certificate whole into memory and parses them there. Both
 * functions signal failure by an empty result, which the driver takes as the end of the run.
 */
#include "ConverterSigning.h"

#include "ZFFileUtils.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

EVP_PKEY* ReadPrivateKey(const ZFString& keyFile, const ZFString& passPhrase) {
    ZFBuffer bytes;
    if (keyFile.empty() || !ZepReadBinaryFile(keyFile, bytes)) {
        fputs("Error: Can't read private key file\n", stderr);
        return nullptr;
    }
    // The BIO reads the buffer in place and makes no copy, so the bytes may be cleared only after
    // BIO_free.
    BIO* bio = BIO_new_mem_buf(bytes.GetBytes(), static_cast<int>(bytes.GetLength()));
    if (bio == nullptr) {
        bytes.SecureClear();
        return nullptr;
    }
    // With no callback given, OpenSSL takes this pointer as the zero-terminated pass phrase; null
    // selects its default callback instead.
    void* pass = passPhrase.empty() ? nullptr : const_cast<char*>(passPhrase.c_str());
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, pass);
    BIO_free(bio);
    bytes.SecureClear(); // the key file's bytes may hold the key in the clear
    // A key of another type is freed here; an RSA key passes to the caller, who then owns it.
    if (key != nullptr && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return key;
}

ZRK::SmartPtr<ZFCertificate> ReadCertificateFromFile(const ZFPath& file, const ZFString&) {
    ZFBuffer bytes;
    const ZFString path = file.native_string();
    if (!ZepReadBinaryFile(path, bytes)) {
        fprintf(stderr, "Error: Unable to read certificate file '%s'.", path.c_str());
        return ZRK::SmartPtr<ZFCertificate>();
    }
    // The extension of the file's own name: a dot in a folder name is no
    // extension.
    const ZFString extension = ZFPath(file.leaf()).extension();
    // "host.PEM" and plain "host" go on to parsing, while "host.crt" gives an empty result.
    if (!extension.empty() && extension.compare(ZFString("pem"), ZFString::kCaseInsensitive) != 0)
        return ZRK::SmartPtr<ZFCertificate>();
    try {
        return ZFCertificate::Make(bytes);
    } catch (const ZFCertificate::UnableToSetPEM&) {
        fprintf(stderr, "Error: '%s' was not a valid PEM file.", path.c_str());
        return ZRK::SmartPtr<ZFCertificate>();
    }
}
