// The signature trailer that ZFFileSigner::Sign appends.
#include "ZFCertificate.h"

#include "ZFFile.h"
#include "ZepReplaceFile.h"

#include <string>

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

} // namespace

int ZFFileSigner::Sign(const ZFString& path, const ZFString&,
                       ZRK::SmartPtr<ZFCertificate> certificate) {
    ZFSignature signature(certificate);
    LazyInit();

    // Read through a small buffer: signing a large package must not cost its
    // size in memory.
    ZFFile file(path);
    unsigned long long length = 0;
    if (!OpenWithLength(file, length))
        return kCannotRead;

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

    if (!ZepReplaceFileWith(std::string(path.c_str(), path.size()), file, contentLength, trailer))
        return kCannotWrite;
    return kSigned;
}
