// Helpers shared by the converter's tests: running the built converter as a
// process, scratch folders, file bytes, and generated keys and certificates.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace convtest {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when the process did not exit normally
};

// Runs the converter with the arguments, in the given working folder (the
// current one when empty), with standard input from /dev/null.
RunResult RunConverter(const std::vector<std::string>& args, const std::string& cwd = "");

// Runs the converter under a file-size limit of `bytes`: a write beyond it
// fails as on a full disk (the signal it would raise is ignored).
RunResult RunConverterWithFileLimit(const std::vector<std::string>& args, unsigned long bytes,
                                    const std::string& cwd = "");

// Runs any program found on PATH the same way.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd = "");

// A fresh folder under the temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// The sample widget bundle kept with the tests.
std::filesystem::path SampleBundle();

// Every regular file below root, as relative path -> bytes.
std::vector<std::pair<std::string, std::string>> TreeContents(const std::filesystem::path& root);

// Copies a folder tree.
void CopyTree(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes a flattened package holding the records in the given order, through
// the core library's record-file writer.
void MakePackage(const std::filesystem::path& path,
                 const std::vector<std::pair<std::string, std::string>>& records);

// Signing material made at test time: a root certificate authority and a leaf
// certificate issued by it, each with its RSA key, as PEM texts.
struct SigningMaterial {
    std::string rootCertPem;
    std::string rootKeyPem;
    std::string leafCertPem;
    std::string leafKeyPem;
};

// bits: RSA key size of the leaf; commonName: the leaf subject's common name.
SigningMaterial MakeSigningMaterial(int bits = 2048, const std::string& commonName = "Test Signer");

// A self-signed certificate with its key.
void MakeSelfSigned(int bits, const std::string& commonName, std::string& certPem,
                    std::string& keyPem);

// The key in PEM, encrypted with AES-256-CBC under the pass phrase.
std::string EncryptKeyPem(const std::string& keyPem, const std::string& passPhrase);

// A PKCS#12 file's bytes holding the certificate with its key (and the CA
// certificate, when given), protected by the password.
std::string MakePkcs12(const std::string& certPem, const std::string& keyPem,
                       const std::string& caPem, const std::string& password);

// A PEM private key that is not RSA (an EC key).
std::string MakeEcKeyPem();

} // namespace convtest
