// The trust data and the signature-trailer check.
#include "ZFBinaryData.h"
#include "ZFCertificate.h"
#include "ZFFile.h"
#include "ZepHexDigit.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "ZFTrustData.inc"

namespace {

std::mutex sTrustLock;
bool sTrustLoaded = false;
std::vector<ZFBuffer> sRoots;
std::vector<ZFCertificateStore::TrustEntry> sTrust;

// Splits a PEM bundle into its certificates.
std::vector<ZFBuffer> SplitPEM(const std::string& bundle) {
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    std::vector<ZFBuffer> out;
    size_t pos = 0;
    while ((pos = bundle.find(kBegin, pos)) != std::string::npos) {
        size_t end = bundle.find(kEnd, pos);
        if (end == std::string::npos)
            break;
        end += kEnd.size();
        std::string pem = bundle.substr(pos, end - pos) + "\n";
        out.emplace_back(pem.data(), pem.size());
        pos = end;
    }
    return out;
}

// "ab:cd:..." or "abcd..." fingerprints separated by ";", each trusted fully.
std::vector<ZFCertificateStore::TrustEntry> ParseFingerprints(const std::string& list) {
    std::vector<ZFCertificateStore::TrustEntry> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string digits;
        for (size_t i = start; i < end; ++i) {
            if (ZepHexDigitValue(list[i]) >= 0)
                digits += list[i];
        }
        if (digits.size() == 40) {
            char bytes[20];
            for (int i = 0; i < 20; ++i)
                bytes[i] = static_cast<char>(ZepHexDigitValue(digits[2 * i]) * 16 +
                                             ZepHexDigitValue(digits[2 * i + 1]));
            out.push_back({ZFBuffer(bytes, 20), 0xFFFFFFFFul});
        }
        start = end + 1;
    }
    return out;
}

void LoadBuiltInLocked() {
    sRoots = SplitPEM(kBuiltInRootsPEM);
    sTrust = ParseFingerprints(kBuiltInFingerprints);
    sTrustLoaded = true;
}

uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

std::vector<ZFBuffer> ZFCertificateStore::GetRootCerts() {
    std::lock_guard<std::mutex> lock(sTrustLock);
    if (!sTrustLoaded)
        LoadBuiltInLocked();
    return sRoots;
}

std::vector<ZFCertificateStore::TrustEntry> ZFCertificateStore::GetImplicitTrust() {
    std::lock_guard<std::mutex> lock(sTrustLock);
    if (!sTrustLoaded)
        LoadBuiltInLocked();
    return sTrust;
}

void ZFCertificateStore::SetRootCerts(const std::vector<ZFBuffer>& roots) {
    std::lock_guard<std::mutex> lock(sTrustLock);
    if (!sTrustLoaded)
        LoadBuiltInLocked();
    sRoots = roots;
}

void ZFCertificateStore::SetImplicitTrust(const std::vector<TrustEntry>& entries) {
    std::lock_guard<std::mutex> lock(sTrustLock);
    if (!sTrustLoaded)
        LoadBuiltInLocked();
    sTrust = entries;
}

void ZFCertificateStore::ResetToBuiltIn() {
    std::lock_guard<std::mutex> lock(sTrustLock);
    LoadBuiltInLocked();
}

bool ZFFileSigner::OpenWithLength(ZFFile& file, unsigned long long& length) {
    length = 0;
    if (file.Open(ZFFile::kRead) != kZFNoErr)
        return false;
    try {
        length = file.GetLength();
    } catch (...) {
        return false;
    }
    return length != 0; // as an empty file cannot be mapped
}

unsigned long long ZFFileSigner::TrailerLength(ZFFile& file, unsigned long long length) {
    unsigned char tail[8];
    if (length <= 8 || file.SetPosition(length - 8) != kZFNoErr ||
        file.Read(tail, sizeof tail, nullptr) != kZFNoErr || Le32(tail + 4) != kTrailerMagic)
        return 0;
    const unsigned long trailerLength = Le32(tail);
    return trailerLength > 1 ? trailerLength : 0;
}

bool ZFFileSigner::DigestSignedBytes(ZFSignature& signature, ZFFile& file,
                                     unsigned long long contentLength, const ZFBuffer& pem) {
    // Blocks into a page-aligned buffer: the kernel copies into such a buffer
    // several times faster than into one with only malloc's alignment, and a
    // block this size is still in the processor's cache when it is digested.
    // Plain reads, not a mapping: a package cut short while it is read gives
    // a failed read, where a mapping would fault on the lost pages.
    static constexpr unsigned long kChunk = 256 * 1024;
    static constexpr std::align_val_t kPage{4096};
    const auto size = static_cast<size_t>(std::min<unsigned long long>(contentLength, kChunk));
    struct Aligned {
        unsigned char* bytes;
        ~Aligned() { ::operator delete[](bytes, kPage); }
    } buffer{static_cast<unsigned char*>(::operator new[](std::max<size_t>(size, 1), kPage))};
    if (file.SetPosition(0) != kZFNoErr)
        return false;
    for (unsigned long long done = 0; done < contentLength;) {
        const auto n =
            static_cast<unsigned long>(std::min<unsigned long long>(contentLength - done, kChunk));
        if (file.Read(buffer.bytes, n, nullptr) != kZFNoErr)
            return false;
        signature.UpdateDigest(buffer.bytes, static_cast<unsigned int>(n));
        done += n;
    }
    signature.UpdateDigest(reinterpret_cast<const unsigned char*>(pem.GetBytes()),
                           static_cast<unsigned int>(pem.GetLength()));
    return true;
}

int ZFFileSigner::Verify(const ZFString& path, ZFString& signer, unsigned long& trust) {
    trust = 0;
    LazyInit();
    // The file is read through a small buffer, never mapped or read whole:
    // checking a large package must not cost its size in memory.
    ZFFile file(path);
    unsigned long long length = 0;
    if (!OpenWithLength(file, length))
        return kCannotRead;

    const unsigned long long trailerLength = TrailerLength(file, length);
    if (trailerLength == 0)
        return kNoSignature;
    if (trailerLength > length)
        return kBadTrailer;

    try {
        ZFBuffer bytes(static_cast<unsigned long>(trailerLength));
        if (file.SetPosition(length - trailerLength) != kZFNoErr ||
            file.Read(bytes.GetBytes(), bytes.GetLength(), nullptr) != kZFNoErr)
            return kCannotRead;
        ZFBinaryData trailer;
        trailer.Assign(bytes.GetBytes(), bytes.GetLength());
        trailer.Skip(4);
        uint32_t signatureLength = trailer.GetUInt32(ZFBinaryData::kLittleEndian);
        ZFBuffer signature = trailer.GetBytes(signatureLength);
        uint32_t certificateLength = trailer.GetUInt32(ZFBinaryData::kLittleEndian);
        ZFBuffer pem = trailer.GetBytes(certificateLength);
        ZRK::SmartPtr<ZFCertificate> certificate = ZFCertificate::Make(pem);

        ZFSignature check(certificate);
        if (!DigestSignedBytes(check, file, length - trailerLength, pem))
            return kCannotRead;

        signer = certificate->GetSigner();
        if (!check.VerifyBase64(signature))
            return kBadSignature;
        if (!certificate->IsValid())
            return kUntrustedCertificate;
        trust = certificate->GetTrust();
        return kSigned;
    } catch (...) {
        // A length that runs past the trailer, a certificate text that holds
        // no certificate, or any failure while checking.
        return kBadTrailer;
    }
}
