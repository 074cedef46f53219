// Signature checks over OpenSSL libcrypto. Nothing here trusts a chain: the
// pinned certificates decide, and the signer itself must be the maker's.
#include "CertVerify.h"
#include "PluginFiles.h"
#include "PluginLog.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include "PinnedCertificates.inc"

namespace {

// Decides whether signed messages and zip packages come from the holder of a pinned certificate,
// and supplies the Base64 and digest helpers this needs. A signed message passes two tests:
// CheckSignerCertificates looks for both pinned certificates in it, then VerifySignedContent
// checks the signature and who made it. A package is unpacked into a work folder and checked link
// by link: file digests against the manifest, manifest sections against the signature files, and
// each signature file against its PKCS#7 block. The pinned certificates are shared by all checks
// behind a lock, and the manifest entries must be loaded before signature file sections can be
// compared with them.
struct BIODeleter {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct PKCS7Deleter {
    void operator()(PKCS7* p7) const { PKCS7_free(p7); }
};
struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using BIOPtr = std::unique_ptr<BIO, BIODeleter>;
using PKCS7Ptr = std::unique_ptr<PKCS7, PKCS7Deleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// The pinned certificates, parsed once. Package checks run on worker threads,
// so reads and the tests' replacement go through one lock.
struct Pinned {
    std::mutex lock;
    std::string makerPEM = kPinnedMakerPEM;
    std::string issuerPEM = kPinnedIssuerPEM;
    std::shared_ptr<X509> maker;
    std::shared_ptr<X509> issuer;
    // Set after the first attempt even if parsing failed, so an unreadable PEM is not parsed again
    // on each check. SetPinnedCertificates clears it.
    bool parsed = false;
};

// The local static is built on first use, and the language makes that safe when several threads
// arrive at once.
Pinned& GetPinned() {
    static Pinned pinned;
    return pinned;
}

// Reads the first certificate in the text. Empty or unreadable text gives null, which
// SameCertificate matches with nothing, so a missing pin makes the checks fail. The memory BIO
// reads `pem` in place without copying it.
std::shared_ptr<X509> ParsePEM(const std::string& pem) {
    if (pem.empty())
        return nullptr;
    BIOPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!cert)
        return nullptr;
    return std::shared_ptr<X509>(cert, X509_free);
}

// Parses on first need, inside the lock. Callers receive shared pointers, so a certificate still
// in use by one thread survives a replacement made by another.
void GetPinnedCertificates(std::shared_ptr<X509>& maker, std::shared_ptr<X509>& issuer) {
    Pinned& pinned = GetPinned();
    std::lock_guard<std::mutex> guard(pinned.lock);
    if (!pinned.parsed) {
        pinned.maker = ParsePEM(pinned.makerPEM);
        pinned.issuer = ParsePEM(pinned.issuerPEM);
        pinned.parsed = true;
    }
    maker = pinned.maker;
    issuer = pinned.issuer;
}

bool SameCertificate(X509* a, const std::shared_ptr<X509>& b) {
    return a && b && X509_cmp(a, b.get()) == 0;
}

// The digest of `length` bytes, Base64-encoded.
std::string DigestBase64(const EVP_MD* type, const void* bytes, size_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(bytes, length, digest, &size, type, nullptr))
        return std::string();
    return Base64Encode(digest, size);
}

// Reads in blocks so that a large file need not fit in memory. `out` is written only on success,
// and callers depend on that: a string that was empty before and is still empty afterwards means
// the file could not be digested. An empty file is no failure and gives the digest of zero bytes.
bool DigestFileBase64(const EVP_MD* type, const std::string& path, std::string& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context && EVP_DigestInit_ex(context, type, nullptr);
    char block[4096];
    size_t got;
    while (ok && (got = std::fread(block, 1, sizeof block, file)) > 0)
        ok = EVP_DigestUpdate(context, block, got);
    // fread returns 0 both at the end of the file and on a read error; without this test a partly
    // read file would get a digest.
    ok = ok && !std::ferror(file);
    std::fclose(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ok = ok && EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
    if (ok)
        out = Base64Encode(digest, size);
    return ok;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A name that stays inside the folder it is joined to: relative, without
// empty, "." or ".." components.
bool IsContainedName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    size_t start = 0;
    // The `<=` lets the loop look once more after a trailing separator: for "dir/" the start
    // reaches 4, the size, and the empty last part is refused. For "a/b" the parts are "a" and
    // "b", then the start becomes 4, past the size of 3, and the name is accepted. Backslashes
    // count as separators too.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// lstat judges the entry itself and does not follow it, so a symbolic link is not a regular file
// even when it points to one.
bool IsRegularFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

// --- Base64 ---

size_t Base64EncodedLength(size_t length) {
    // Counts a terminating zero as well: 4 bytes make two groups, so (4 + 2) / 3 * 4 + 1 = 9,
    // eight characters and the zero.
    return (length + 2) / 3 * 4 + 1;
}

// An upper bound, as padding is not taken into account: the four characters "TWE=" give 3 here but
// decode to 2 bytes.
size_t Base64DecodedLength(size_t length) {
    return (length + 3) / 4 * 3;
}

std::string Base64Encode(const void* bytes, size_t length) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(Base64EncodedLength(length));
    size_t i = 0;
    // Three bytes become one 24-bit number, cut into four 6-bit digits: "Man" is 0x4D616E, giving
    // 19, 22, 5 and 46, or "TWFu". Comparing `i + 2` with the length avoids subtracting from an
    // unsigned length that may be 0.
    for (; i + 2 < length; i += 3) {
        unsigned value = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kBase64Alphabet[(value >> 18) & 63];
        out += kBase64Alphabet[(value >> 12) & 63];
        out += kBase64Alphabet[(value >> 6) & 63];
        out += kBase64Alphabet[value & 63];
    }
    // One or two bytes are left over. The missing ones count as zero bits and "=" fills the group:
    // "M" alone gives the digits 19 and 16, so "TQ==".
    if (i < length) {
        unsigned value = in[i] << 16;
        if (i + 1 < length)
            value |= in[i + 1] << 8;
        out += kBase64Alphabet[(value >> 18) & 63];
        out += kBase64Alphabet[(value >> 12) & 63];
        out += i + 1 < length ? kBase64Alphabet[(value >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Stops at the first character outside the alphabet, be it "=", a space or a line break, and
// returns what was decoded so far. There is no error result, so damaged text shows up as a shorter
// output.
std::string Base64Decode(const std::string& text) {
    std::string out;
    out.reserve(Base64DecodedLength(text.size()));
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int digit = Base64Value(c);
        if (digit < 0)
            break;
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        // A byte is taken as soon as 8 bits are waiting. For "TQ" the value is 19 * 64 + 16 = 1232
        // with 12 bits; shifting by the remaining 4 gives 77, "M", and those 4 bits are dropped at
        // the end. Old high bits in `value` do no harm, since the mask keeps the lowest 8 after
        // the shift.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// --- pinned certificates ---

void CertVerify::SetPinnedCertificates(const std::string& makerPEM, const std::string& issuerPEM) {
    Pinned& pinned = GetPinned();
    std::lock_guard<std::mutex> guard(pinned.lock);
    pinned.makerPEM = makerPEM;
    pinned.issuerPEM = issuerPEM;
    pinned.parsed = false;
}

std::string CertVerify::GetMakerCertificatePEM() {
    Pinned& pinned = GetPinned();
    std::lock_guard<std::mutex> guard(pinned.lock);
    return pinned.makerPEM;
}

std::string CertVerify::GetIssuerCertificatePEM() {
    Pinned& pinned = GetPinned();
    std::lock_guard<std::mutex> guard(pinned.lock);
    return pinned.issuerPEM;
}

// --- S/MIME ---

bool CertVerify::VerifySignedData(const std::string& data, std::string& out, bool inMemory) {
    return VerifySMIMEData(data, out, inMemory);
}

// With `inMemory` the data is the message itself, otherwise it is the path of a file holding it.
// The memory BIO refers to the string's bytes, which is fine because the string outlives the call.
bool CertVerify::VerifySMIMEData(const std::string& data, std::string& out, bool inMemory) {
    BIOPtr source(inMemory ? BIO_new_mem_buf(data.data(), static_cast<int>(data.size()))
                           : BIO_new_file(data.c_str(), "rb"));
    if (!source) {
        PLOG("Cannot read the signed data\n");
        return false;
    }
    return VerifySMIME(source.get(), out);
}

// Accepted text is appended to `out`, so a caller wanting just the message must pass an empty
// string.
bool CertVerify::VerifySMIME(BIO* messageSource, std::string& out) {
    BIO* detached = nullptr;
    PKCS7Ptr p7(SMIME_read_PKCS7(messageSource, &detached));
    // The reader sets `detached` for a message whose content is a separate part, and the caller
    // then owns it. For a message with the content inside the PKCS#7 structure it stays null, and
    // the message is refused below.
    BIOPtr content(detached);
    if (!p7) {
        PLOG("Not an S/MIME message\n");
        return false;
    }
    if (!CheckSignerCertificates(p7.get()))
        return false;
    if (!content) {
        PLOG("The message has no detached content\n");
        return false;
    }
    return VerifySignedContent(p7.get(), content.get(), &out);
}

// Tests only that both pinned certificates are carried along, in whatever order and among whatever
// others. That says nothing about who signed, since certificates are public and can be put into a
// message by anyone; VerifySignedContent has to settle the signature.
bool CertVerify::CheckSignerCertificates(PKCS7* p7) {
    if (!p7 || !(PKCS7_type_is_signed(p7) || PKCS7_type_is_signedAndEnveloped(p7)))
        return false;
    // `d` is a union, so the type must be known before a member is read. The list belongs to `p7`
    // and is not freed here.
    STACK_OF(X509)* certs =
        PKCS7_type_is_signed(p7) ? p7->d.sign->cert : p7->d.signed_and_enveloped->cert;
    if (!certs)
        return false;
    std::shared_ptr<X509> maker, issuer;
    GetPinnedCertificates(maker, issuer);
    bool makerFound = false, issuerFound = false;
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        X509* cert = sk_X509_value(certs, i);
        // A certificate that matches the maker is not compared with the issuer. If both pins were
        // the same certificate, the issuer would not be found and the check would fail.
        if (SameCertificate(cert, maker)) {
            PLOG("maker certificate found\n");
            makerFound = true;
        } else if (SameCertificate(cert, issuer)) {
            PLOG("issuer certificate found\n");
            issuerFound = true;
        } else {
            PLOG("pinned certificate not found\n");
        }
    }
    return makerFound && issuerFound;
}

// Checks the signature over `content` and then that the pinned maker made it. The issuer plays no
// part here. A null `out` asks for the verdict alone.
bool CertVerify::VerifySignedContent(PKCS7* p7, BIO* content, std::string* out) {
    if (!p7 || !content)
        return false;
    std::shared_ptr<X509> maker, issuer;
    GetPinnedCertificates(maker, issuer);
    if (!maker) {
        PLOG("No pinned maker certificate\n");
        return false;
    }
    // The chain is not what decides (the signer must be the pinned certificate
    // itself), so the store stays empty.
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  X509_STORE_free);
    BIOPtr buffer(BIO_new(BIO_s_mem()));
    if (!store || !buffer)
        return false;
    // PKCS7_NOVERIFY skips the chain check but not the check of the signature or of the content's
    // digest. The content is copied to `buffer` while it is read, which lets it be handed out
    // after the verdict.
    if (PKCS7_verify(p7, nullptr, store.get(), content, buffer.get(), PKCS7_NOVERIFY) != 1) {
        PLOG("The signature does not match the content\n");
        return false;
    }
    STACK_OF(X509)* signers = PKCS7_get0_signers(p7, nullptr, 0);
    bool byMaker = signers && sk_X509_num(signers) > 0;
    // All signers must be the pinned maker, so a message also signed by someone else is refused,
    // and an empty list fails from the start.
    for (int i = 0; byMaker && i < sk_X509_num(signers); ++i)
        byMaker = SameCertificate(sk_X509_value(signers, i), maker);
    // Frees the list alone. The certificates in it still belong to `p7`, and freeing them here
    // would release them twice.
    sk_X509_free(signers);
    if (!byMaker) {
        PLOG("The signer is not the pinned certificate\n");
        return false;
    }
    if (out) {
        char block[4096];
        int got;
        while ((got = BIO_read(buffer.get(), block, sizeof block)) > 0)
            out->append(block, static_cast<size_t>(got));
    }
    return true;
}

// Looks at the certificates in the block and not at its signature, for which VerifyDetachedFile is
// needed. CheckPackage calls both on the same block.
bool CertVerify::VerifyDERFile(const std::string& path) {
    BIOPtr file(BIO_new_file(path.c_str(), "rb"));
    if (!file)
        return false;
    PKCS7Ptr p7(d2i_PKCS7_bio(file.get(), nullptr));
    return p7 && CheckSignerCertificates(p7.get());
}

bool CertVerify::VerifyDetachedFile(const std::string& contentPath,
                                    const std::string& signaturePath) {
    BIOPtr signature(BIO_new_file(signaturePath.c_str(), "rb"));
    BIOPtr content(BIO_new_file(contentPath.c_str(), "rb"));
    if (!signature || !content)
        return false;
    PKCS7Ptr p7(d2i_PKCS7_bio(signature.get(), nullptr));
    if (!p7)
        return false;
    return VerifySignedContent(p7.get(), content.get(), nullptr);
}

// --- digests ---

void CertVerify::MD5FileBase64(const std::string& path, std::string& out) {
    DigestFileBase64(EVP_md5(), path, out);
}

void CertVerify::SHA1FileBase64(const std::string& path, std::string& out) {
    DigestFileBase64(EVP_sha1(), path, out);
}

void CertVerify::MD5Base64(const std::string& text, std::string& out) {
    out = DigestBase64(EVP_md5(), text.data(), text.size());
}

void CertVerify::SHA1Base64(const std::string& text, std::string& out) {
    out = DigestBase64(EVP_sha1(), text.data(), text.size());
}

// --- manifests ---

void CertVerify::ParseManifest(const std::string& path, std::vector<ManifestEntry>& list) {
    list.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    static const std::string kName = "Name: ", kMD5 = "MD5-Digest: ", kSHA1 = "SHA1-Digest: ";
    ManifestEntry current;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            list.push_back(current);
            current = ManifestEntry();
            continue;
        }
        // Each line gets its newline back, because the section's digest is taken over this text.
        // The empty line that ends the section is not part of it.
        current.sectionText += line + "\n";
        if (line.compare(0, kName.size(), kName) == 0)
            current.name = line.substr(kName.size());
        else if (line.compare(0, kMD5.size(), kMD5) == 0)
            current.md5Digest = line.substr(kMD5.size());
        else if (line.compare(0, kSHA1.size(), kSHA1) == 0)
            current.sha1Digest = line.substr(kSHA1.size());
    }
    // The last section need not be followed by an empty line, so it is added here. If the file
    // does end with one, this adds an entry without text.
    list.push_back(current);
}

// Compares one file with its manifest entry. `entry.path` must be set before, and the computed
// digests must still be empty.
void CertVerify::VerifyManifestEntries(ManifestEntry& entry) {
    PLOG("%s\n", entry.path.c_str());
    if (entry.IsMainSection()) {
        entry.verified = true;
    } else {
        MD5FileBase64(entry.path, entry.computedMD5);
        SHA1FileBase64(entry.path, entry.computedSHA1);
        PLOG("Expected MD5: %s\n", entry.md5Digest.c_str());
        PLOG("Calculated MD5: %s\n", entry.computedMD5.c_str());
        PLOG("Expected SHA1: %s\n", entry.sha1Digest.c_str());
        PLOG("Calculated SHA1: %s\n", entry.computedSHA1.c_str());
        // Without the emptiness test, an unreadable file whose entry lists no digests would pass,
        // as empty would equal empty. Both digests have to match.
        entry.verified = !entry.computedMD5.empty() && entry.computedMD5 == entry.md5Digest &&
                         entry.computedSHA1 == entry.sha1Digest;
    }
    PLOG("Block Verification: %d\n", entry.verified ? 1 : 0);
}

// Here the digests cover the text of the manifest section with the same name, not the file it
// describes. The file itself is tied in by VerifyManifestEntries, so the two checks together link
// the signature file to the file's bytes.
void CertVerify::VerifySignatureFileSections(ManifestEntry& section) {
    PLOG("%s\n", section.name.c_str());
    if (section.IsMainSection()) {
        section.verified = true;
    } else {
        for (const ManifestEntry& entry : fManifestEntries) {
            if (!entry.name.empty() && entry.name == section.name) {
                MD5Base64(entry.sectionText, section.computedMD5);
                SHA1Base64(entry.sectionText, section.computedSHA1);
                break;
            }
        }
        PLOG("Expected MD5: %s\n", section.md5Digest.c_str());
        PLOG("Calculated MD5: %s\n", section.computedMD5.c_str());
        PLOG("Expected SHA1: %s\n", section.sha1Digest.c_str());
        PLOG("Calculated SHA1: %s\n", section.computedSHA1.c_str());
        // A name without a manifest section computes nothing and fails.
        section.verified = !section.computedMD5.empty() &&
                           section.computedMD5 == section.md5Digest &&
                           section.computedSHA1 == section.sha1Digest;
    }
    PLOG("Block Verification: %d\n", section.verified ? 1 : 0);
}

// --- packages ---

namespace {

// Whether the package's signature files cover every file it holds.
bool CheckPackage(CertVerify& verify, const std::string& work,
                  const std::vector<std::string>& names, std::vector<ManifestEntry>& manifest,
                  std::vector<SignatureFile>& signatureFiles);

} // namespace

// Starts by clearing the results of an earlier call. The entries kept afterwards hold paths into
// the work folder, which is given up for removal before the return, so those paths are of no use
// to a caller.
bool CertVerify::VerifyPackage(const std::string& zipPath) {
    fManifestEntries.clear();
    fSignatureFiles.clear();
    std::string downloads = GetDownloadsFolder();
    if (downloads.empty())
        return false;
    std::string pattern = AppendPathComponent(downloads, "__verify-XXXXXX");
    // mkdtemp replaces the six X characters in place and creates a new folder under that name, so
    // checks running side by side do not share one.
    if (!mkdtemp(pattern.data())) {
        PLOG("Cannot make a work folder\n");
        return false;
    }
    const std::string work = pattern;

    ZipHandle zip;
    ZipInit(zip);
    std::vector<std::string> names;
    bool extracted = false;
    if (ZipOpen(zip, zipPath)) {
        extracted = ZipExtractAll(zip, work, &names, false);
        ZipClose(zip);
    }
    ZipDestroy(zip);

    bool ok = false;
    if (!extracted)
        PLOG("*** PACKAGE CANNOT BE UNPACKED ***\n");
    else
        ok = CheckPackage(*this, work, names, fManifestEntries, fSignatureFiles);
    RemoveFileIfExists(work);
    return ok;
}

namespace {

// `manifest` must be the very list that `verify` keeps, as VerifyPackage passes it:
// VerifySignatureFileSections looks up its sections there. The first failed step ends the check,
// and the lists keep what was gathered until then.
bool CheckPackage(CertVerify& verify, const std::string& work,
                  const std::vector<std::string>& names, std::vector<ManifestEntry>& manifest,
                  std::vector<SignatureFile>& signatureFiles) {
    static const std::string kManifest = "META-INF/manifest.mf";
    CertVerify::ParseManifest(AppendPathComponent(work, kManifest), manifest);
    if (manifest.empty() || !IsRegularFile(AppendPathComponent(work, kManifest))) {
        PLOG("*** MANIFEST DOES NOT EXIST ***\n");
        return false;
    }

    PLOG("Verifying Manifest File\n");
    std::set<std::string> named;
    for (ManifestEntry& entry : manifest) {
        if (!entry.name.empty()) {
            // Tested before the name is joined to the work folder; a name such as "../x" would
            // otherwise have a file outside it read and digested.
            if (!IsContainedName(entry.name)) {
                PLOG("*** MANIFEST NAMES A FILE OUTSIDE THE PACKAGE ***\n");
                return false;
            }
            entry.path = AppendPathComponent(work, entry.name);
            named.insert(entry.name);
        }
        // A section that has no name yet is not the main one still has an empty path, and fails
        // here.
        if (!entry.IsMainSection() && !IsRegularFile(entry.path)) {
            PLOG("*** MANIFEST VERIFICATION FAILED ***\n");
            return false;
        }
        verify.VerifyManifestEntries(entry);
        if (!entry.verified) {
            PLOG("*** MANIFEST VERIFICATION FAILED ***\n");
            return false;
        }
    }

    std::set<std::string> blocks;
    for (const std::string& name : names) {
        if (name.size() > 10 && name.compare(0, 9, "META-INF/") == 0 && EndsWith(name, ".sf")) {
            SignatureFile file;
            file.name = name;
            // The block shares the signature file's name up to the ending: "META-INF/a.sf" loses
            // its last 3 characters and becomes "META-INF/a.rsa".
            file.blockName = name.substr(0, name.size() - 3) + ".rsa";
            CertVerify::ParseManifest(AppendPathComponent(work, name), file.sections);
            PLOG("Identified Signature File: %s\n", file.blockName.c_str());
            blocks.insert(file.blockName);
            signatureFiles.push_back(file);
        }
    }
    if (signatureFiles.empty()) {
        PLOG("*** NO SIGNATURE FILE FOUND ***\n");
        return false;
    }

    // Every file the package holds must be named by the manifest: a file
    // nobody signed could otherwise ride along into the installation.
    for (const std::string& name : names) {
        // Folder entries hold no data. The manifest, the signature files and their blocks cannot
        // be required to appear in the manifest, as they are what proves it; a ".rsa" file without
        // a matching ".sf" gets no such exception.
        if (name.empty() || name.back() == '/' || name == kManifest || blocks.count(name))
            continue;
        bool isSignatureFile = false;
        for (const SignatureFile& file : signatureFiles)
            isSignatureFile = isSignatureFile || file.name == name;
        if (!isSignatureFile && !named.count(name)) {
            PLOG("*** FILE NOT IN THE MANIFEST: %s ***\n", name.c_str());
            return false;
        }
    }

    std::set<std::string> signedNames;
    for (SignatureFile& file : signatureFiles) {
        PLOG("Verifying Signature File: %s\n", file.name.c_str());
        bool hasContent = false;
        // An empty signature file still parses to one section without text, so counting sections
        // would not reveal it.
        for (const ManifestEntry& section : file.sections)
            hasContent = hasContent || !section.sectionText.empty();
        if (!hasContent) {
            PLOG("*** SIGNATURE FILE IS EMPTY ***\n");
            return false;
        }
        std::string content = AppendPathComponent(work, file.name);
        std::string block = AppendPathComponent(work, file.blockName);
        // The signature over the whole file is checked before the digests inside it are used,
        // since those mean something only once the file is known to be unaltered.
        if (!IsRegularFile(content) || !IsRegularFile(block) ||
            !verify.VerifyDetachedFile(content, block)) {
            PLOG("*** SIGNATURE FILE HAS BEEN ALTERED ***\n");
            return false;
        }
        if (!verify.VerifyDERFile(block)) {
            PLOG("*** CERTIFICATES IN THE SIGNATURE FILE ARE INVALID ***\n");
            return false;
        }
        for (ManifestEntry& section : file.sections) {
            verify.VerifySignatureFileSections(section);
            if (!section.verified) {
                PLOG("*** SIGNATURE FILE VERIFICATION FAILED ***\n");
                return false;
            }
            // Names are gathered over all signature files, so each file may cover a part of the
            // manifest. Every signature file must still pass; one bad one fails the package.
            if (!section.name.empty())
                signedNames.insert(section.name);
        }
    }
    // A manifest section that no signature file covers was never signed.
    for (const std::string& name : named) {
        if (!signedNames.count(name)) {
            PLOG("*** FILE NOT SIGNED: %s ***\n", name.c_str());
            return false;
        }
    }
    return true;
}

} // namespace
