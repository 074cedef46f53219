/*
 * Runs programs as child processes and builds the files, folders, keys and certificates that the
 * converter's tests feed them. The run helpers funnel into RunProgram, which captures both output
 * streams and the exit status. The certificate helpers build OpenSSL objects in memory and hand
 * them on as PEM or PKCS#12 bytes, so callers hold plain strings and own no OpenSSL handles. Most
 * set-up failures are thrown as std::runtime_error or a filesystem error, while a child's own
 * failure is reported through RunResult.
 */
#include "ConverterTestSupport.h"

#include "ZFDataFile.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

// Passed to posix_spawnp below, so a child sees the variables as they stand in this process at
// that moment.
extern char** environ;

namespace fs = std::filesystem;

namespace convtest {

// Blocks until the child has closed both streams and ended. Throws only when the pipes or the
// process cannot be made; a program that starts and then fails is reported through status.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd) {
    RunResult result;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipe descriptors themselves out of the child. The dup2 actions below
    // make copies on 1 and 2 without that flag, so just those survive the exec.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    // Pointers are taken only after argvStore has its final size: a later push_back could move the
    // strings and leave argv pointing at freed memory.
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    // The exec family finds the end of the arguments by this null entry.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The folder change is carried out in the child, so this process keeps its own working folder.
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the write ends must go before reading starts. While one stays open,
    // read never reports end of file and the loop below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    // posix_spawnp returns an error number rather than setting errno. No child exists on this
    // path, so just the two read ends are left to close.
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + program);
    }

    // Both streams are drained together. Reading one to its end first could hang: a child that
    // fills the other pipe blocks on its write and never closes the first.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // poll skips entries with a negative descriptor, so a finished stream drops out of the
            // wait. Any event counts, not just POLLIN, because a closed pipe may report only
            // POLLHUP and still needs the read that returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real read error ends this stream; an interrupted read is simply
                // tried again on the next round.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // Collects the child so that it does not stay a zombie; a signal arriving during the wait only
    // restarts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that calls exit(3) gives 3; one killed by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult RunConverter(const std::vector<std::string>& args, const std::string& cwd) {
    return RunProgram(CONVERTER_PATH, args, cwd);
}

RunResult RunConverterWithFileLimit(const std::vector<std::string>& args, unsigned long bytes,
                                    const std::string& cwd) {
    // The child inherits the limit and the ignored signal; both are put back
    // before anything else in this process writes.
    struct rlimit old;
    if (getrlimit(RLIMIT_FSIZE, &old) != 0)
        throw std::runtime_error("getrlimit failed");
    // An ignored signal stays ignored across exec, while a handler function would be reset to the
    // default, which for SIGXFSZ ends the process. With it ignored, the write returns an error
    // that the converter can report.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
    // restored without privileges. With bytes at 4096 a file can grow to 4096 bytes and a write
    // starting there fails. A value above the hard limit makes setrlimit fail.
    small.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
        signal(SIGXFSZ, oldHandler);
        throw std::runtime_error("setrlimit failed");
    }
    RunResult result;
    // RunConverter throws when the process cannot be started. The limit and the signal belong to
    // the whole process, so they are restored on this path too, or later tests would run under
    // them.
    try {
        result = RunConverter(args, cwd);
    } catch (...) {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        throw;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "convtest-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own buffer
    // and why pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

// Errors go to ec and are dropped, since a destructor must not throw. The walk visits a folder
// before it descends into it, so the permissions added to an entry take effect before the next
// increment has to open it.
TempDir::~TempDir() {
    std::error_code ec;
    // Folders made unwritable by a test are made writable again first.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::end(it);
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    // Inserting an empty file sets the fail bit on s, but str() still returns an empty string, so
    // only a file that cannot be opened throws.
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
    // Missing folders above the file are made, so tests can write to nested paths directly.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here as well: it sets the stream's fail bit and the write then does
    // nothing.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

fs::path SampleBundle() {
    return fs::path(TESSELLAR_SOURCE_DIR) / "Engine/Converter/Source/Tests/fixtures/Hello.widget";
}

std::vector<std::pair<std::string, std::string>> TreeContents(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> files;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.emplace_back(fs::relative(entry.path(), root).generic_string(),
                               ReadFileBytes(entry.path()));
    }
    // Directory iteration has no fixed order. Sorting by path lets two trees be compared with ==.
    // Empty folders and permissions do not show in the result.
    std::sort(files.begin(), files.end());
    return files;
}

// Copies the contents of from into to. A file already present at the target makes fs::copy throw,
// since no overwrite option is given.
void CopyTree(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
}

void MakePackage(const fs::path& path,
                 const std::vector<std::pair<std::string, std::string>>& records) {
    fs::create_directories(path.parent_path());
    ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, ZFString(path.string().c_str()));
    if (!file.Open(ZFDataFile::kCreate | ZFDataFile::kWrite | ZFDataFile::kRead))
        throw std::runtime_error("cannot create " + path.string());
    // Names are passed on unchecked, so tests can ask for records with backslashes or names that
    // differ only in case. The size is given separately, so the bytes may contain zeros.
    for (const auto& [name, bytes] : records)
        file.AddRecord(ZFString(name.c_str()), bytes.size(), bytes.data());
    file.Close();
}

// ---- keys and certificates -------------------------------------------------

namespace {

// Lets KeyPtr free the key on every way out, including when a later step throws.
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

KeyPtr MakeRsaKey(int bits) {
    KeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (!key)
        throw std::runtime_error("RSA key generation failed");
    return key;
}

// Takes ownership of bio. The data pointer refers to memory inside it, so the text is copied
// before the BIO is freed.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(n));
    BIO_free(bio);
    return text;
}

std::string KeyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return BioText(bio);
}

std::string CertPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    return BioText(bio);
}

// Without an issuer the certificate names itself as issuer and is signed with its own key. With
// one, issuer and issuerKey must belong together, or the signature will not verify against the
// issuer's certificate.
CertPtr MakeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                 long serial, bool ca) {
    CertPtr cert(X509_new());
    // Version numbers count from zero: 2 means X.509 v3, the version that allows the extensions
    // added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Validity starts an hour in the past, which tolerates a small clock difference, and ends 365
    // days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Tessellar Tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // Must follow the subject entries: a self-signed certificate copies its own name here, and it
    // would be incomplete earlier.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    if (ca) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
        X509_EXTENSION* ext =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        // X509_add_ext stores a copy, so the extension made here is still ours to free.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    } else {
        // What a signing certificate on Windows must carry: basic constraints
        // of an end entity as the first extension, and the digital-signature
        // key usage.
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
        for (const auto& [nid, value] :
             {std::pair<int, const char*>{NID_basic_constraints, "CA:FALSE"},
              std::pair<int, const char*>{NID_key_usage, "critical,digitalSignature"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(cert.get(), ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    // Signing comes last because the signature covers the names, dates, key and extensions; a
    // change after it would invalidate the certificate.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        throw std::runtime_error("certificate signing failed");
    return cert;
}

} // namespace

SigningMaterial MakeSigningMaterial(int bits, const std::string& commonName) {
    SigningMaterial m;
    // The root key is 2048 bits whatever the caller asks for; bits applies to the leaf alone. The
    // root must exist first, as the leaf takes its issuer name and signature from it.
    KeyPtr rootKey = MakeRsaKey(2048);
    CertPtr root = MakeCert(rootKey.get(), "Tessellar Test Root", nullptr, nullptr, 1, true);
    KeyPtr leafKey = MakeRsaKey(bits);
    CertPtr leaf = MakeCert(leafKey.get(), commonName, root.get(), rootKey.get(), 2, false);
    m.rootCertPem = CertPem(root.get());
    m.rootKeyPem = KeyPem(rootKey.get());
    m.leafCertPem = CertPem(leaf.get());
    m.leafKeyPem = KeyPem(leafKey.get());
    return m;
}

void MakeSelfSigned(int bits, const std::string& commonName, std::string& certPem,
                    std::string& keyPem) {
    KeyPtr key = MakeRsaKey(bits);
    // The certificate is an end entity (ca is false) even though it signs itself.
    CertPtr cert = MakeCert(key.get(), commonName, nullptr, nullptr, 7, false);
    certPem = CertPem(cert.get());
    keyPem = KeyPem(key.get());
}

std::string EncryptKeyPem(const std::string& keyPem, const std::string& passPhrase) {
    BIO* in = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    KeyPtr key(PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr));
    BIO_free(in);
    if (!key)
        throw std::runtime_error("bad key");
    BIO* out = BIO_new(BIO_s_mem());
    // The pass phrase is given by pointer and length, so no prompt callback is needed.
    PEM_write_bio_PrivateKey(out, key.get(), EVP_aes_256_cbc(),
                             reinterpret_cast<const unsigned char*>(passPhrase.data()),
                             static_cast<int>(passPhrase.size()), nullptr, nullptr);
    return BioText(out);
}

std::string MakePkcs12(const std::string& certPem, const std::string& keyPem,
                       const std::string& caPem, const std::string& password) {
    BIO* in = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
    CertPtr cert(PEM_read_bio_X509(in, nullptr, nullptr, nullptr));
    BIO_free(in);
    in = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    KeyPtr key(PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr));
    BIO_free(in);
    // The chain owns the certificates pushed onto it. It stays empty when caPem is empty, and the
    // file then holds just the certificate and its key.
    STACK_OF(X509)* chain = sk_X509_new_null();
    if (!caPem.empty()) {
        in = BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size()));
        sk_X509_push(chain, PEM_read_bio_X509(in, nullptr, nullptr, nullptr));
        BIO_free(in);
    }
    // A certificate or key that did not parse skips the export and ends in the exception below.
    // The five zeros select OpenSSL's defaults for algorithms, iteration counts and key type.
    PKCS12* p12 = cert && key ? PKCS12_create(password.c_str(), "Test", key.get(), cert.get(),
                                              chain, 0, 0, 0, 0, 0)
                              : nullptr;
    // Frees the stack with its certificates before the check, so the failing path does not leak
    // them; PKCS12_create does not take them over.
    sk_X509_pop_free(chain, X509_free);
    if (!p12)
        throw std::runtime_error("PKCS#12 export failed");
    BIO* out = BIO_new(BIO_s_mem());
    i2d_PKCS12_bio(out, p12);
    PKCS12_free(p12);
    return BioText(out);
}

std::string MakeEcKeyPem() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        throw std::runtime_error("EC key generation failed");
    return KeyPem(key.get());
}

} // namespace convtest
