// A certificate authority and a server certificate for 127.0.0.1 made for
// the run, for the tests of HTTPS services on the loopback: the client trusts
// the root, the server presents the certificate.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

namespace loopback_tls {

// Builds a short-lived chain of two certificates in memory and hands it out as PEM text.
// MakeCredentials makes a key for each, has NewCert sign the root with its own key and the
// server's certificate with the root's, and converts both through ToPEM. The root's private key is
// dropped at the end, so no more certificates can be issued under that root.
struct Credentials {
    std::string rootPEM;
    std::string serverPEM; // certificate and key
};

// A null issuer makes the certificate self-signed. The caller frees the result.
inline X509* NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    static long serial = 1;
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from an hour ago to an hour ahead, which tolerates small clock differences but limits
    // how long a run can use it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(issuer ? issuer : cert));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
        if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
            // Adds a copy, hence the free that follows.
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
    };
    if (ca) {
        add(NID_basic_constraints, "critical,CA:TRUE");
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add(NID_basic_constraints, "CA:FALSE");
        // Clients match the address they connect to against this list, where an IP address needs
        // an "IP:" entry.
        add(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add(NID_ext_key_usage, "serverAuth");
    }
    // The signature covers everything set above, so it has to come last.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

inline std::string ToPEM(X509* cert, EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    if (key)
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own buffer, so the text is copied before the BIO is freed.
    std::string pem(data, length);
    BIO_free(bio);
    return pem;
}

inline Credentials MakeCredentials() {
    EVP_PKEY* rootKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    X509* root = NewCert(rootKey, "Update Test Root", nullptr, nullptr, true);
    X509* server = NewCert(serverKey, "127.0.0.1", root, rootKey, false);
    Credentials c{ToPEM(root, nullptr), ToPEM(server, serverKey)};
    X509_free(server);
    X509_free(root);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(rootKey);
    return c;
}

} // namespace loopback_tls
