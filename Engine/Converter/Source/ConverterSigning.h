// Reading the signing material named on the command line: a PEM certificate
// and a PEM RSA private key, optionally protected by a pass phrase.
#pragma once

#include "ZFCertificate.h"
#include "ZFPath.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"

#include <openssl/types.h>

// The RSA private key in a PEM key file, null when the file cannot be read,
// holds no key that the pass phrase opens, or holds a key that is not RSA.
// An empty pass phrase leaves an encrypted key to OpenSSL's terminal prompt.
EVP_PKEY* ReadPrivateKey(const ZFString& keyFile, const ZFString& passPhrase);

// The certificate in a PEM file (extension "pem" in any letter case, or none);
// empty otherwise. The password is not used by PEM files.
ZRK::SmartPtr<ZFCertificate> ReadCertificateFromFile(const ZFPath& file, const ZFString& password);
