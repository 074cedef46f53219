// Signing side of signed files: the private key of a certificate, RSA
// signatures over SHA-1, and the trailer that ZFFileSigner::Sign appends.
#include "ZFCertificate.h"

#include "ZFFile.h"
#include "ZepInterruptCleanup.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

// ---------------------------------------------------------------- certificate

ZRK::SmartPtr<ZFCertificate> ZFCertificate::Make(ZRK::SmartPtr<ZFCertificate> other) {
    ZRK::SmartPtr<ZFCertificate> copy(new ZFCertificate());
    if (other && other->fCertificate) {
        X509* duplicate = X509_dup(other->fCertificate);
        if (duplicate != nullptr)
            copy->Set(duplicate);
    }
    return copy;
}

void ZFCertificate::Set(X509* certificate) {
    FreePlatCert();
    FreeKeys();
    fCertificate = certificate;
    FetchPublicKey();
}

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

bool ZFSignature::SignBase64(ZFBuffer& out) {
    if (!Sign(out))
        return false;
    out.ToBase64();
    return true;
}

// ---------------------------------------------------------------- signer

namespace {

void PutLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes all bytes, going on after short writes; false on any error.
bool WriteAll(int fd, const void* bytes, size_t length) {
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file at `path` with its first `contentLength` bytes + trailer:
// the new bytes go to a temporary file beside it, copied a piece at a time,
// which takes the old file's place only once every write has succeeded.
bool ReplaceFile(const std::string& given, ZFFile& source, unsigned long long contentLength,
                 const std::string& trailer) {
    // A link stays a link: the file it names is the one that gets signed.
    char* resolved = realpath(given.c_str(), nullptr);
    if (!resolved)
        return false;
    const std::string path(resolved);
    free(resolved);
    struct stat original;
    if (stat(path.c_str(), &original) != 0)
        return false;
    std::string temp = path + ".XXXXXX";
    int fd = -1;
    // An interrupted run leaves no half-written copy behind; no signal may
    // come between making the file and registering it.
    std::optional<ZepRemoveOnInterrupt> cleanup;
    {
        ZepDeferInterrupts registering;
        fd = mkstemp(temp.data());
        if (fd >= 0)
            cleanup.emplace(temp, false);
    }
    if (fd < 0)
        return false;
    // Keep the owner too, where we may (signing as root must not hand the
    // package to root); an ordinary user's file is already theirs.
    if (fchown(fd, original.st_uid, original.st_gid) != 0 && geteuid() == 0) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    bool ok = source.SetPosition(0) == kZFNoErr;
    std::vector<char> buffer(
        static_cast<size_t>(std::min<unsigned long long>(contentLength, 256 * 1024)));
    for (unsigned long long done = 0; ok && done < contentLength;) {
        const auto n = static_cast<unsigned long>(
            std::min<unsigned long long>(contentLength - done, buffer.size()));
        ok = source.Read(buffer.data(), n, nullptr) == kZFNoErr && WriteAll(fd, buffer.data(), n);
        done += n;
    }
    ok = ok && WriteAll(fd, trailer.data(), trailer.size()) &&
         fchmod(fd, original.st_mode & 07777) == 0 && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

} // namespace

int ZFFileSigner::Sign(const ZFString& path, const ZFString&,
                       ZRK::SmartPtr<ZFCertificate> certificate) {
    ZFSignature signature(certificate);
    LazyInit();

    // Read through a small buffer: signing a large package must not cost its
    // size in memory.
    ZFFile file(path);
    if (file.Open(ZFFile::kRead) != kZFNoErr)
        return kCannotRead;
    unsigned long long length = 0;
    try {
        length = file.GetLength();
    } catch (...) {
        return kCannotRead;
    }
    if (length == 0)
        return kCannotRead; // as an empty file cannot be mapped

    // An old trailer is replaced, never nested: only the content is signed.
    unsigned long long contentLength = length;
    const unsigned long long total = TrailerLength(file, length);
    if (total != 0 && total <= length)
        contentLength = length - total;

    const ZFBuffer pem = certificate ? certificate->GetAsPEM() : ZFBuffer();
    if (!DigestSignedBytes(signature, file, contentLength, pem))
        return kCannotRead;
    ZFBuffer text;
    signature.SignBase64(text);
    // A fresh signature that does not verify with the certificate's public key
    // (the same digest) was made with a key that does not belong to it.

    if (text.GetLength() == 0 || !signature.VerifyBase64(text))
        return kKeyMismatch;

    std::string trailer;
    PutLe32(trailer, kTrailerMagic);
    PutLe32(trailer, static_cast<uint32_t>(text.GetLength()));
    trailer.append(text.GetBytes(), text.GetLength());
    PutLe32(trailer, static_cast<uint32_t>(pem.GetLength()));
    trailer.append(pem.GetBytes(), pem.GetLength());
    PutLe32(trailer, static_cast<uint32_t>(20 + text.GetLength() + pem.GetLength()));
    PutLe32(trailer, kTrailerMagic);

    if (!ReplaceFile(std::string(path.c_str(), path.size()), file, contentLength, trailer))
        return kCannotWrite;
    return kSigned;
}
