// Reading the signing material named on the command line: a PEM certificate
// and a PEM RSA private key, optionally protected by a pass phrase.
#pragma once

#include "ZFCertificate.h"
#include "ZFPath.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"

#ifdef _WIN32
// Signing material from CryptoAPI: a PKCS#12 file, or the user's certificate
// store through the system's selection dialog.

// The signing certificate in a PKCS#12 file (extension "p12" or "pfx" in any
// letter case) opened with the password: the first of its certificates that
// may sign, has a private key and is an end entity. Empty, after a message on
// standard error, when there is none.
ZRK::SmartPtr<ZFCertificate> ReadCertificateFromFile(const ZFPath& file, const ZFString& password);

// The signing certificate the user picks from the personal store; empty,
// after a message on standard error, when none with a private key is picked.
ZRK::SmartPtr<ZFCertificate> GetCertificateFromUI();

// Shows the selection for a certificate store and gives the chosen context
// (null for none). The store and the result are CryptoAPI handles.
using ConverterCertificateChooser = const struct _CERT_CONTEXT* (*)(void* store);
// The chooser GetCertificateFromUI calls: by default the one that loads the
// system's dialog; a test replaces it. Null restores the default.
void SetCertificateChooser(ConverterCertificateChooser chooser);
#else
#include <openssl/types.h>

// The RSA private key in a PEM key file, null when the file cannot be read,
// holds no key that the pass phrase opens, or holds a key that is not RSA.
// An empty pass phrase leaves an encrypted key to OpenSSL's terminal prompt.
EVP_PKEY* ReadPrivateKey(const ZFString& keyFile, const ZFString& passPhrase);

// The certificate in a PEM file (extension "pem" in any letter case, or none);
// empty otherwise. The password is not used by PEM files.
ZRK::SmartPtr<ZFCertificate> ReadCertificateFromFile(const ZFPath& file, const ZFString& password);
#endif
