// The converter's driver with trust material named on its own command line, so
// that tests can see what a build whose built-in root signed a package reports:
//
//   trusting_converter roots.pem fingerprint|- converter-arguments...
//
// The fingerprint is the SHA-1 of a certificate trusted implicitly, as 40
// hexadecimal digits; "-" trusts none.
#include "ConverterMain.h"

#include "ZFCertificate.h"
#include "ZFFileUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// 40 hexadecimal digits as 20 bytes; empty when the text is anything else.
ZFBuffer FromHex(const char* text) {
    std::string bytes;
    for (size_t i = 0; text[i] != '\0' && text[i + 1] != '\0'; i += 2) {
        char pair[3] = {text[i], text[i + 1], '\0'};
        char* end = nullptr;
        unsigned long value = strtoul(pair, &end, 16);
        if (end != pair + 2)
            return ZFBuffer();
        bytes += static_cast<char>(value);
    }
    if (bytes.size() != 20 || strlen(text) != 40)
        return ZFBuffer();
    return ZFBuffer(bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: trusting_converter roots.pem fingerprint|- arguments...\n", stderr);
        return 2;
    }
    ZFBuffer roots;
    if (!ZepReadBinaryFile(ZFString(argv[1]), roots)) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    ZFCertificateStore::SetRootCerts({roots});
    std::vector<ZFCertificateStore::TrustEntry> trusted;
    if (strcmp(argv[2], "-") != 0) {
        ZFBuffer fingerprint = FromHex(argv[2]);
        if (fingerprint.GetLength() != 20) {
            fprintf(stderr, "bad fingerprint %s\n", argv[2]);
            return 2;
        }
        trusted.push_back({fingerprint, 0xFFFFFFFFul});
    }
    ZFCertificateStore::SetImplicitTrust(trusted);
    // The converter sees its usual command line, program name first.
    argv[2] = argv[0];
    return ConverterMain(argc - 2, argv + 2);
}
