// A libcrypto that has every function the certificate code binds but one
// (EVP_PKEY_verify), each of which aborts when called: a process that finds
// it must check nothing with it.
#include <cstdlib>

#define UNUSABLE(name)                                                                             \
    extern "C" void name() {                                                                       \
        std::abort();                                                                              \
    }

UNUSABLE(BIO_new_mem_buf)
UNUSABLE(PEM_read_bio_X509)
UNUSABLE(BIO_free)
UNUSABLE(ERR_clear_error)
UNUSABLE(EVP_PKEY_free)
UNUSABLE(X509_get_pubkey)
UNUSABLE(EVP_PKEY_get_base_id)
UNUSABLE(X509_free)
UNUSABLE(X509_get_subject_name)
UNUSABLE(X509_NAME_get_index_by_NID)
UNUSABLE(X509_NAME_ENTRY_get_data)
UNUSABLE(X509_NAME_get_entry)
UNUSABLE(ASN1_STRING_to_UTF8)
UNUSABLE(CRYPTO_free)
UNUSABLE(X509_digest)
UNUSABLE(EVP_sha1)
UNUSABLE(X509_STORE_CTX_get_error)
UNUSABLE(X509_STORE_new)
UNUSABLE(X509_STORE_set_verify_cb)
UNUSABLE(X509_STORE_add_cert)
UNUSABLE(X509_STORE_CTX_new)
UNUSABLE(X509_STORE_CTX_init)
UNUSABLE(X509_verify_cert)
UNUSABLE(X509_STORE_CTX_free)
UNUSABLE(X509_STORE_free)
UNUSABLE(EVP_MD_CTX_new)
UNUSABLE(EVP_DigestInit_ex)
UNUSABLE(EVP_MD_CTX_free)
UNUSABLE(EVP_DigestUpdate)
UNUSABLE(EVP_DigestFinal_ex)
UNUSABLE(EVP_PKEY_CTX_new)
UNUSABLE(EVP_PKEY_verify_init)
UNUSABLE(EVP_PKEY_CTX_set_rsa_padding)
UNUSABLE(EVP_PKEY_CTX_set_signature_md)
UNUSABLE(EVP_PKEY_CTX_free)
UNUSABLE(OPENSSL_init_crypto)
