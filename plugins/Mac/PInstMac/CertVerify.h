// Signature checks of everything the plug-in takes from the web as trusted:
// S/MIME messages with a detached signature (the site-lock list, signed
// scripts), whose signed content is handed back, and signed packages, zip
// files that carry a manifest of per-file digests, signature files of
// per-section digests and a PKCS#7 signature over each signature file.
//
// Trust does not come from a certificate chain but from two certificates that
// are settings of the build: the maker's own signing certificate and the
// certificate that issued it. A signature counts only when its signer is the
// maker's certificate itself; carrying the two pinned certificates along, as
// any message can, proves nothing on its own.
#pragma once

#include <openssl/pkcs7.h>

#include <cstddef>
#include <string>
#include <vector>

// One section of a manifest or signature file.
struct ManifestEntry {
    bool verified = false;
    std::string sectionText; // every line of the section, each followed by "\n"
    std::string name;
    std::string md5Digest;  // Base64, as written in the file
    std::string sha1Digest; // Base64
    std::string path;       // the extracted file the section speaks of
    std::string computedMD5;
    std::string computedSHA1;

    bool IsMainSection() const { return name.empty() && md5Digest.empty() && sha1Digest.empty(); }
};

struct SignatureFile {
    std::string name;      // "META-INF/<base>.sf"
    std::string blockName; // "META-INF/<base>.rsa"
    std::vector<ManifestEntry> sections;
};

class CertVerify {
public:
    CertVerify() = default;
    ~CertVerify() = default;
    CertVerify(const CertVerify&) = delete;
    CertVerify& operator=(const CertVerify&) = delete;

    // The S/MIME check of the text `data` (inMemory) or of the file at the
    // path `data`; on success `out` receives the signed content.
    bool VerifySignedData(const std::string& data, std::string& out, bool inMemory);
    bool VerifySMIMEData(const std::string& data, std::string& out, bool inMemory);
    // Reads a multipart/signed message from the source; an opaque message
    // (no detached content) fails.
    bool VerifySMIME(BIO* messageSource, std::string& out);
    // Both pinned certificates are among the message's certificates.
    bool CheckSignerCertificates(PKCS7* p7);
    // The signature over the detached content is good and every signer is the
    // pinned maker certificate; the content goes to `out` (when given).
    bool VerifySignedContent(PKCS7* p7, BIO* content, std::string* out);
    // DER PKCS#7 in the file carries both pinned certificates.
    bool VerifyDERFile(const std::string& path);
    // DER PKCS#7 in `signaturePath` signs the file at `contentPath`.
    bool VerifyDetachedFile(const std::string& contentPath, const std::string& signaturePath);

    // Digests, Base64-encoded; a file that cannot be opened leaves `out` as it was.
    static void MD5FileBase64(const std::string& path, std::string& out);
    static void SHA1FileBase64(const std::string& path, std::string& out);
    static void MD5Base64(const std::string& text, std::string& out);
    static void SHA1Base64(const std::string& text, std::string& out);

    // Clears `list` and fills it with the sections of the file (LF line ends;
    // an empty line ends a section).
    static void ParseManifest(const std::string& path, std::vector<ManifestEntry>& list);
    // Digest check of one manifest section against its extracted file.
    void VerifyManifestEntries(ManifestEntry& entry);
    // Digest check of one signature-file section against its manifest section.
    void VerifySignatureFileSections(ManifestEntry& section);

    // The package check: every file of the zip is named by the manifest, its
    // digests match, and every named manifest section is covered by a
    // signature file that the maker signed. Each check unpacks into a fresh
    // folder of its own, removed before returning.
    bool VerifyPackage(const std::string& zipPath);

    // The pinned certificates as PEM text. They start as the build's
    // settings; tests pin certificates of their own.
    static void SetPinnedCertificates(const std::string& makerPEM, const std::string& issuerPEM);
    static std::string GetMakerCertificatePEM();
    static std::string GetIssuerCertificatePEM();

private:
    std::vector<ManifestEntry> fManifestEntries;
    std::vector<SignatureFile> fSignatureFiles;
};

// Base64 of RFC 4648 with "=" padding and no line breaks.
std::string Base64Encode(const void* bytes, size_t length);
inline std::string Base64Encode(const std::string& bytes) {
    return Base64Encode(bytes.data(), bytes.size());
}
// Decodes the characters of the alphabet up to the first other one ("="
// included); never fails.
std::string Base64Decode(const std::string& text);
// The encoder's buffer size, its terminating zero included.
size_t Base64EncodedLength(size_t length);
// The most bytes that `length` characters decode to.
size_t Base64DecodedLength(size_t length);
