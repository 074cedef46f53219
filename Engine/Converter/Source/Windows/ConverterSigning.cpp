// The signing certificate of the Windows build: from a PKCS#12 file or from
// the user's personal store through the system's selection dialog.
#include "ConverterSigning.h"

#include "ZFFileUtils.h"
#include "ZepWide.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <string>

namespace {

const DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The dialog's entry point, looked up by name: the library is loaded only
// for a run that asks for it.
typedef PCCERT_CONTEXT(WINAPI* SelectFromStore)(HCERTSTORE store, HWND parent, LPCWSTR title,
                                                LPCWSTR text, DWORD hiddenColumns, DWORD flags,
                                                void* reserved);

// The default chooser. Null stands for a missing library, a missing function and a cancelled
// dialog alike; the first two also print their own message.
PCCERT_CONTEXT SelectCertificateUI(void* store) {
    HMODULE library = LoadLibraryW(L"cryptui.dll");
    if (library == nullptr) {
        fputs("Error: unable to load the crypui.dll library.\n", stderr);
        return nullptr;
    }
    auto select = reinterpret_cast<SelectFromStore>(
        reinterpret_cast<void*>(GetProcAddress(library, "CryptUIDlgSelectCertificateFromStore")));
    PCCERT_CONTEXT chosen = nullptr;
    if (select == nullptr)
        fputs("Error: unable to call CryptUIDlgSelectCertificateFromStore.\n", stderr);
    else
        chosen = select(static_cast<HCERTSTORE>(store), nullptr, nullptr, nullptr, 0, 0, nullptr);
    // The library can go before the result is used: the chosen certificate context is managed by
    // the system's crypt32 library, not by the dialog's.
    FreeLibrary(library);
    return chosen;
}

// The chooser that GetCertificateFromUI calls. It is never null, since SetCertificateChooser puts
// the dialog back when given null.
ConverterCertificateChooser sChooser = SelectCertificateUI;

bool IsWindowsXPOrLater() {
    // Worked out on the first call and kept, including a false result from a failed query.
    static const bool result = [] {
        OSVERSIONINFOW version = {};
        version.dwOSVersionInfoSize = sizeof version;
        if (!GetVersionExW(&version))
            return false;
        // Windows XP is 5.1 and Windows 2000 is 5.0, so a major version of 5 needs a nonzero minor
        // one, while 6.0 passes on its major version alone.
        return version.dwMajorVersion > 5 ||
               (version.dwMajorVersion == 5 && version.dwMinorVersion != 0);
    }();
    return result;
}

} // namespace

// Whether the certificate's first extension marks an end entity. Only the
// first extension is looked at.
bool IsEndEntityCertificate(PCCERT_CONTEXT context) {
    const CERT_INFO* info = context->pCertInfo;
    if (info->cExtension == 0 || info->rgExtension[0].pszObjId == nullptr)
        return false;
    const CERT_EXTENSION& first = info->rgExtension[0];
    // As a std::string the identifier is compared by its characters; two plain pointers would be
    // compared by address.
    const std::string id = first.pszObjId;
    // The older form of the extension names the subject's type in a bit string. That string may be
    // empty, so its length is checked before its first byte is read.
    if (id == szOID_BASIC_CONSTRAINTS) {
        CERT_BASIC_CONSTRAINTS_INFO* decoded = nullptr;
        DWORD size = 0;
        // With the allocation flag the call reserves the structure itself and stores its address
        // in the pointer, so each successful decode needs one LocalFree.
        if (!CryptDecodeObjectEx(kEncoding, X509_BASIC_CONSTRAINTS, first.Value.pbData,
                                 first.Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                                 &size))
            return false;
        const bool endEntity = decoded->SubjectType.cbData > 0 &&
                               (decoded->SubjectType.pbData[0] & CERT_END_ENTITY_SUBJECT_FLAG);
        LocalFree(decoded);
        return endEntity;
    }
    // The current form has a single flag for an authority, and whatever is not an authority counts
    // as an end entity.
    if (id == szOID_BASIC_CONSTRAINTS2) {
        CERT_BASIC_CONSTRAINTS2_INFO* decoded = nullptr;
        DWORD size = 0;
        if (!CryptDecodeObjectEx(kEncoding, X509_BASIC_CONSTRAINTS2, first.Value.pbData,
                                 first.Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                                 &size))
            return false;
        const bool endEntity = !decoded->fCA;
        LocalFree(decoded);
        return endEntity;
    }
    return false;
}

// Finds out by acquiring the key and letting it go again. Flags of 0 ask for a CryptoAPI provider
// only, which is the kind of handle CryptReleaseContext takes.
bool HasPrivateKey(PCCERT_CONTEXT context) {
    HCRYPTPROV provider = 0;
    DWORD keySpec = 0;
    BOOL release = FALSE;
    if (!CryptAcquireCertificatePrivateKey(context, 0, nullptr, &provider, &keySpec, &release))
        return false;
    // The system may hand out a provider it keeps cached with the certificate; only when it sets
    // this flag does the handle belong to the caller.
    if (release)
        CryptReleaseContext(provider, 0);
    return true;
}

void SetCertificateChooser(ConverterCertificateChooser chooser) {
    sChooser = chooser ? chooser : SelectCertificateUI;
}

// Imports the file into a temporary store, picks the first certificate that can sign, has a
// private key and is an end entity, and removes the keys of the others. A failure prints a message
// and returns a null pointer.
ZRK::SmartPtr<ZFCertificate> ReadCertificateFromFile(const ZFPath& file, const ZFString& password) {
    ZFBuffer bytes;
    const ZFString path = file.native_string();
    if (!ZepReadBinaryFile(path, bytes)) {
        fprintf(stderr, "Error: Unable to read certificate file '%s'.", path.c_str());
        return ZRK::SmartPtr<ZFCertificate>();
    }
    // The extension of the file's own name: a dot in a folder name is no
    // extension.
    const ZFString extension = ZFPath(file.leaf()).extension();
    // The comparison ignores case, so "key.PFX" is accepted.
    if (extension.compare(ZFString("p12"), ZFString::kCaseInsensitive) != 0 &&
        extension.compare(ZFString("pfx"), ZFString::kCaseInsensitive) != 0) {
        fputs("Error: certificate file must have .p12 or .pfx extension.", stderr);
        return ZRK::SmartPtr<ZFCertificate>();
    }
    CRYPT_DATA_BLOB blob;
    // The blob points into the buffer without copying it, so the buffer may be cleared only after
    // the import has returned.
    blob.pbData = reinterpret_cast<BYTE*>(bytes.GetBytes());
    blob.cbData = bytes.GetLength();
    std::wstring secret = ZepWide(password);
    HCERTSTORE store = PFXImportCertStore(&blob, secret.c_str(), 0);
    // Password and file bytes are wiped before the result is tested, so a failed import clears
    // them as well.
    ZepWipeBytes(secret.data(), secret.size() * sizeof(wchar_t));
    bytes.SecureClear(); // the file holds the private key
    if (store == nullptr) {
        fputs("Error: Unable to import certificate. Check password.", stderr);
        return ZRK::SmartPtr<ZFCertificate>();
    }
    // Every imported certificate with a key got a key container; those not
    // chosen are deleted at once, the chosen one with its certificate.
    PCCERT_CONTEXT chosen = nullptr;
    PCCERT_CONTEXT context = nullptr;
    // Each call frees the context passed in, so a certificate that outlives its turn needs a
    // duplicate. The final null leaves nothing to free.
    while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
        BYTE usage = 0;
        // A certificate without a key usage extension makes this call return false and so is not
        // chosen.
        const bool signs = CertGetIntendedKeyUsage(kEncoding, context->pCertInfo, &usage, 1) &&
                           (usage & CERT_DIGITAL_SIGNATURE_KEY_USAGE);
        if (chosen == nullptr && signs && HasPrivateKey(context) &&
            IsEndEntityCertificate(context)) {
            chosen = CertDuplicateCertificateContext(context);
            continue;
        }
        // Also reached by a second suitable certificate, since the first one found is kept. A
        // certificate without a key, such as an authority's, is passed over.
        if (HasPrivateKey(context)) {
            ZRK::SmartPtr<ZFCertificate> other =
                ZFCertificate::Make(CertDuplicateCertificateContext(context));
            other->DeleteKeyWhenReleased();
        }
    }
    // The chosen duplicate stays valid: with flags of 0 the store's memory lasts until its last
    // context is freed.
    CertCloseStore(store, 0);
    if (chosen == nullptr) {
        fputs("Error: Unable to locate a suitable signing certificate in the certificate file.",
              stderr);
        return ZRK::SmartPtr<ZFCertificate>();
    }
    ZRK::SmartPtr<ZFCertificate> certificate = ZFCertificate::Make(chosen);
    certificate->DeleteKeyWhenReleased();
    return certificate;
}

// Opens the current user's personal store and lets the chooser pick from it. The result stays null
// unless a certificate with a private key was chosen, and each path after the opening closes the
// store.
ZRK::SmartPtr<ZFCertificate> GetCertificateFromUI() {
    if (!IsWindowsXPOrLater()) {
        fputs("Error: certui only available on Windows XP or later.\n", stderr);
        return ZRK::SmartPtr<ZFCertificate>();
    }
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"MY");
    if (store == nullptr) {
        fputs("Error: Unable to open certificate store.\n", stderr);
        return ZRK::SmartPtr<ZFCertificate>();
    }
    ZRK::SmartPtr<ZFCertificate> certificate;
    PCCERT_CONTEXT chosen = sChooser(store);
    if (chosen == nullptr) {
        fputs("Error: no certificate was selected.\n", stderr);
    } else if (!HasPrivateKey(chosen)) {
        fputs("Error: certificate does not have a corresponding private key.\n", stderr);
        // A rejected context is freed here; an accepted one is handed to the certificate object
        // instead.
        CertFreeCertificateContext(chosen);
    } else {
        // Unlike in ReadCertificateFromFile, the key is not marked for deletion: it belongs to the
        // user's own store and must outlast this run.
        certificate = ZFCertificate::Make(chosen);
    }
    CertCloseStore(store, 0);
    return certificate;
}
