// Test tool: adds a PEM certificate to the machine's root store, so that
// signatures chaining to a test root verify in a test prefix.
#include "ZFBuffer.h"
#include "ZFCertificate.h"
#include "ZFFileUtils.h"
#include "ZepWide.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>

// Exit status tells a script what happened: 2 for a wrong argument count, 1 for a failure while
// reading, parsing or storing, 0 once the certificate is in the store.
int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fputs("usage: add_test_root root.pem\n", stderr);
        return 2;
    }
    ZFBuffer pem;
    if (!ZepReadBinaryFile(ZFString(ZepNarrow(argv[1], wcslen(argv[1])).c_str()), pem)) {
        fputs("cannot read the certificate\n", stderr);
        return 1;
    }
    // Make throws UnableToSetPEM for text that holds no certificate, before the store is opened,
    // so bad input leaves the store untouched.
    try {
        ZRK::SmartPtr<ZFCertificate> root = ZFCertificate::Make(pem);
        HCERTSTORE store =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
        if (store == nullptr) {
            fputs("cannot open the root store\n", stderr);
            return 1;
        }
        // The result is kept so that the store is closed on success and failure alike. Replacing
        // an existing entry lets the tool run again with the same certificate.
        const BOOL added = CertAddCertificateContextToStore(
            store, root->GetPlatCert(), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        CertCloseStore(store, 0);
        if (!added) {
            fputs("cannot add the certificate\n", stderr);
            return 1;
        }
    } catch (const ZFCertificate::UnableToSetPEM&) {
        fputs("not a PEM certificate\n", stderr);
        return 1;
    }
    return 0;
}
