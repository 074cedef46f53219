// Certificates and signatures over CryptoAPI. Every certificate call uses the
// X.509 and PKCS #7 encodings together.
#include "ZFCertificate.h"

#include "ZFGuid.h"
#include "ZepWide.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <string>

namespace {

const DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

const char kBeginLine[] = "-----BEGIN CERTIFICATE-----";
const char kEndLine[] = "-----END CERTIFICATE-----";

// Removes every occurrence of `what` from `text`.
void RemoveAll(std::string& text, const std::string& what) {
    // The search resumes at the place of the cut, because the text behind it has moved up to
    // there. The text to remove must not be empty, or the loop would find it at the same place
    // forever.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

// Deletes the key container that holds the context's private key.
void DeleteKeyContainer(PCCERT_CONTEXT context) {
    DWORD size = 0;
    // The first call asks only for the size. A certificate without this property has no private
    // key recorded, so there is nothing to delete.
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
        size == 0)
        return;
    // The structure and the strings it points to share this one block, so it has to live until the
    // last use of info.
    std::string bytes(size, '\0');
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, bytes.data(),
                                           &size))
        return;
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(bytes.data());
    // A null name would mean the provider's default container, which is not this certificate's to
    // delete.
    if (info->pwszContainerName == nullptr)
        return;
    HCRYPTPROV provider = 0;
    // With the delete flag the call removes the container and gives back no usable handle, so
    // nothing is released afterwards. The machine flag is carried over because machine and user
    // containers are kept apart.
    CryptAcquireContextW(&provider, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                         CRYPT_DELETEKEYSET | (info->dwFlags & CRYPT_MACHINE_KEYSET));
}

} // namespace

// ---------------------------------------------------------------- certificate

ZRK::SmartPtr<ZFCertificate> ZFCertificate::Make(const ZFBuffer& pem) {
    // Text that does not hold a decodable certificate makes the constructor throw UnableToSetPEM,
    // so no object comes back in that case.
    return ZRK::SmartPtr<ZFCertificate>(new ZFCertificate(pem));
}

ZRK::SmartPtr<ZFCertificate> ZFCertificate::Make(ZRK::SmartPtr<ZFCertificate> other) {
    // A null or empty source gives an object without a context, not a null pointer.
    ZRK::SmartPtr<ZFCertificate> copy(new ZFCertificate());
    if (other && other->fContext) {
        // A new context from the encoded bytes: no key properties come along.
        copy->fContext = CertCreateCertificateContext(kEncoding, other->fContext->pbCertEncoded,
                                                      other->fContext->cbCertEncoded);
    }
    return copy;
}

ZRK::SmartPtr<ZFCertificate> ZFCertificate::Make(ZFPlatCertHandle context) {
    ZRK::SmartPtr<ZFCertificate> certificate(new ZFCertificate());
    // The object takes over the handle and frees it in FreePlatCert, so the caller must not free
    // it as well.
    certificate->fContext = context;
    return certificate;
}

ZFCertificate::ZFCertificate(const ZFBuffer& pem) {
    Set(pem);
}

ZFCertificate::~ZFCertificate() {
    FreePlatCert();
}

void ZFCertificate::FreePlatCert() {
    if (fContext == nullptr)
        return;
    // The container has to go first, as its name is read from the context that is freed next.
    if (fDeleteKey)
        DeleteKeyContainer(fContext);
    CertFreeCertificateContext(fContext);
    fContext = nullptr;
    // The flag belongs to the certificate just freed. Left set, it would delete the key of a
    // certificate set later.
    fDeleteKey = false;
}

void ZFCertificate::Set(const ZFBuffer& pem) {
    // The old certificate goes before the new text is looked at, so the object is empty whenever
    // this method throws.
    FreePlatCert();
    std::string text(pem.GetBytes(), pem.GetLength());
    // For text of nothing but white space both searches find nothing, and the empty string made
    // from it fails the begin line test below.
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (text.find(kBeginLine) == std::string::npos)
        throw UnableToSetPEM();
    // Carriage returns stay, so text with CR LF line ends does not decode.
    RemoveAll(text, kBeginLine);
    RemoveAll(text, kEndLine);
    RemoveAll(text, "\n");
    ZFBuffer der(text.data(), static_cast<unsigned long>(text.size()));
    // Decoding happens in place: from here on the buffer holds the binary certificate. A begin
    // line with nothing after it ends up here with length zero.
    if (!der.FromBase64() || der.GetLength() == 0)
        throw UnableToSetPEM();
    // The new context keeps its own copy of the encoded bytes, so the local buffer may go away.
    fContext = CertCreateCertificateContext(
        kEncoding, reinterpret_cast<const BYTE*>(der.GetBytes()), der.GetLength());
    if (fContext == nullptr)
        throw UnableToSetPEM();
}

ZFBuffer ZFCertificate::GetAsPEM() const {
    ZFBuffer pem;
    // Without a certificate the result is an empty buffer, not a pair of marker lines with nothing
    // between them.
    if (fContext == nullptr)
        return pem;
    ZFBuffer base64(reinterpret_cast<const char*>(fContext->pbCertEncoded),
                    fContext->cbCertEncoded);
    base64.ToBase64();
    pem.Append(kBeginLine);
    pem.Append('\n');
    // The text is cut into lines of 64 characters, the last one taking what remains: 100
    // characters give lines of 64 and 36.
    for (unsigned long at = 0; at < base64.GetLength(); at += 64) {
        const unsigned long n = base64.GetLength() - at < 64 ? base64.GetLength() - at : 64;
        pem.Append(base64.GetBytes() + at, n);
        pem.Append('\n');
    }
    pem.Append(kEndLine);
    pem.Append('\n');
    return pem;
}

ZFString ZFCertificate::GetSigner() const {
    if (fContext == nullptr)
        return ZFString();
    wchar_t name[512];
    // The zero flag asks for the subject's name, not the issuer's. The returned length counts the
    // terminating null, so 1 means that no name was found.
    const DWORD length =
        CertGetNameStringW(fContext, CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, nullptr, name, 512);
    if (length <= 1)
        return ZFString();
    return ZFString(ZepNarrow(name, wcslen(name)).c_str());
}

ZFBuffer ZFCertificate::GetFingerprint() const {
    ZFBuffer fingerprint;
    if (fContext == nullptr)
        return fingerprint;
    BYTE hash[20];
    DWORD size = sizeof hash;
    // The system computes the SHA-1 hash over the whole encoded certificate if it is not stored
    // yet. Any failure leaves the result empty, which GetTrust recognizes by its length.
    if (CertGetCertificateContextProperty(fContext, CERT_SHA1_HASH_PROP_ID, hash, &size) &&
        size == sizeof hash)
        fingerprint.Assign(reinterpret_cast<const char*>(hash), size);
    return fingerprint;
}

unsigned long ZFCertificate::GetTrust() const {
    const ZFBuffer fingerprint = GetFingerprint();
    if (fingerprint.GetLength() != 20)
        return 0;
    // The first entry with the same fingerprint decides. Zero comes back for a certificate that is
    // not listed and also for one without a fingerprint.
    for (const auto& entry : ZFCertificateStore::GetImplicitTrust()) {
        if (entry.fingerprint.GetLength() == 20 &&
            memcmp(entry.fingerprint.GetBytes(), fingerprint.GetBytes(), 20) == 0)
            return entry.trust;
    }
    return 0;
}

bool ZFCertificate::IsValid() const {
    if (fContext == nullptr)
        return false;
    // The chain ends in the system's root store; a certificate that has
    // expired still counts (stored packages were signed long ago).
    CERT_CHAIN_PARA parameters;
    memset(&parameters, 0, sizeof parameters);
    parameters.cbSize = sizeof parameters;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The null time means now, and no extra store is given for intermediate certificates. The zero
    // flags leave out revocation checks.
    if (!CertGetCertificateChain(nullptr, fContext, nullptr, nullptr, &parameters, 0, nullptr,
                                 &chain))
        return false;
    // The status has to be copied out before the chain that holds it is freed.
    const DWORD status = chain->TrustStatus.dwErrorStatus;
    CertFreeCertificateChain(chain);
    // The status is a set of bits and is compared as a whole, so a time error is accepted only on
    // its own. An untrusted root (0x20) together with a time error (0x01) gives 0x21 and fails.
    return status == CERT_TRUST_NO_ERROR || status == CERT_TRUST_IS_NOT_TIME_VALID;
}

void ZFFileSigner::LazyInit() {}

// ---------------------------------------------------------------- signature

ZFSignature::ZFSignature(ZRK::SmartPtr<ZFCertificate> certificate) : fCertificate(certificate) {
    PCCERT_CONTEXT context = fCertificate ? fCertificate->GetPlatCert() : nullptr;
    if (context == nullptr)
        throw CantMakeHash();
    HCRYPTPROV provider = 0;
    DWORD keySpec = 0;
    BOOL mustRelease = FALSE;
    // With a private key at hand the object can sign. Without one the else branch sets it up with
    // the public key alone, which is enough for Verify.
    if (CryptAcquireCertificatePrivateKey(context, 0, nullptr, &provider, &keySpec, &mustRelease)) {
        fProvider = provider;
        fKeySpec = keySpec;
        // The system may hand out a handle that still belongs to the certificate. Release must
        // leave that one open.
        fOwnsProvider = mustRelease != FALSE;
        // Which key of the container (exchange or signature) comes from the
        // certificate's key properties; an importer may have recorded one that
        // names no key of the container, so the two usual ones are tried after it.
        const DWORD specs[] = {keySpec, AT_KEYEXCHANGE, AT_SIGNATURE};
        // The first key that exists wins and its kind is kept, since Sign names the key by its
        // kind and not by its handle. If none is found, the recorded kind stays.
        for (DWORD spec : specs) {
            HCRYPTKEY key = 0;
            if (CryptGetUserKey(provider, spec, &key)) {
                fKey = key;
                fKeySpec = spec;
                break;
            }
        }
    } else {
        // Verification only: the public key goes into a key container of this
        // object's own, deleted again with it.
        const ZFGuid guid;
        // A fresh identifier keeps objects from sharing a container. ZFGuid leaves its text empty
        // when it cannot make one, and the test for an empty name catches that.
        const std::wstring name = ZepWide(guid.GetText());
        if (name.empty() || !CryptAcquireContextW(&provider, name.c_str(), MS_ENHANCED_PROV_W,
                                                  PROV_RSA_FULL, CRYPT_NEWKEYSET))
            throw CantMakeHash();
        fProvider = provider;
        fOwnsProvider = true;
        // The name is kept with its terminating null because Release passes the raw data as a C
        // string. It is stored only once the container exists, so Release never tries to delete
        // one that was not made.
        fContainer.assign(name.begin(), name.end());
        fContainer.push_back(L'\0');
        fKeySpec = AT_KEYEXCHANGE;
        HCRYPTKEY key = 0;
        if (!CryptImportPublicKeyInfo(provider, kEncoding,
                                      &context->pCertInfo->SubjectPublicKeyInfo, &key)) {
            // The destructor does not run when a constructor throws, so the handles and the
            // container are given back here by hand.
            Release();
            throw CantMakeHash();
        }
        fKey = key;
    }
    HCRYPTHASH hash = 0;
    // The hash is made in the same provider as the key, because signing and verifying need both
    // from one provider.
    if (!CryptCreateHash(fProvider, CALG_SHA1, 0, 0, &hash)) {
        Release();
        throw CantMakeHash();
    }
    fHash = hash;
}

ZFSignature::~ZFSignature() {
    Release();
}

void ZFSignature::Release() {
    // Keys and hashes belong to the provider and must be destroyed before it is released.
    if (fKey)
        CryptDestroyKey(fKey);
    if (fHash)
        CryptDestroyHash(fHash);
    if (fProvider && fOwnsProvider)
        CryptReleaseContext(fProvider, 0);
    // Zeroed handles and the cleared name make a second call do nothing.
    fKey = fHash = fProvider = 0;
    if (!fContainer.empty()) {
        // Only the temporary container for verification is deleted, after its own handle has been
        // released. The private key container of a signing certificate is never recorded in
        // fContainer.
        HCRYPTPROV provider = 0;
        CryptAcquireContextW(&provider, fContainer.data(), MS_ENHANCED_PROV_W, PROV_RSA_FULL,
                             CRYPT_DELETEKEYSET);
        fContainer.clear();
    }
}

// May be called repeatedly, and the pieces count as one message. All of them have to come before
// Sign or Verify, since those finish the hash and it takes no more data.
void ZFSignature::UpdateDigest(const unsigned char* bytes, unsigned int length) {
    if (length > 0)
        CryptHashData(fHash, bytes, length, 0);
}

bool ZFSignature::Sign(ZFBuffer& out) {
    out.Clear();
    DWORD size = 0;
    // The first call only asks how much room the signature needs; the second one below writes it.
    if (!CryptSignHashW(fHash, fKeySpec, nullptr, 0, nullptr, &size) || size == 0)
        return false;
    out.SetLength(size);
    if (!CryptSignHashW(fHash, fKeySpec, nullptr, 0, reinterpret_cast<BYTE*>(out.GetBytes()),
                        &size)) {
        out.Clear();
        return false;
    }
    // The first size may be an upper bound, so the buffer is cut to what was written. This must
    // come before the reversal, or unused bytes would end up in front.
    out.SetLength(size);
    // CryptoAPI gives the signature little-endian; the trailer holds it
    // big-endian, as PKCS #1 writes it.
    out.MakeReversed();
    return out.GetLength() != 0;
}

bool ZFSignature::Verify(const ZFBuffer& signature) {
    // The caller's signature is constant, so a copy is turned back to CryptoAPI's little-endian
    // order, undoing what Sign did: 01 02 03 becomes 03 02 01.
    ZFBuffer reversed(signature);
    reversed.MakeReversed();
    return CryptVerifySignatureW(fHash, reinterpret_cast<const BYTE*>(reversed.GetBytes()),
                                 reversed.GetLength(), fKey, nullptr, 0) != FALSE;
}

bool ZFSignature::VerifyBase64(const ZFBuffer& text) {
    ZFBuffer signature(text);
    // Text that does not decode counts as a signature that does not match, not as an error of its
    // own.
    if (!signature.FromBase64())
        return false;
    return Verify(signature);
}
