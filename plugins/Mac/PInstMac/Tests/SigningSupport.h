// Keys and signatures of the plug-in tests, made at test time with the
// openssl tool: an issuing certificate, the maker's certificate it issued,
// and another certificate of the same issuer that plays a stranger. The
// tests pin the issuer and the maker; the stranger carries both pinned
// certificates along when it signs.
#pragma once

#include "PluginTestSupport.h"

#include "CertVerify.h"

#include <zip.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

enum class Signer { kMaker, kStranger };

class TestKeys {
public:
    static TestKeys& Get() {
        static TestKeys keys;
        return keys;
    }
    // Pins the generated issuer and maker.
    static void Pin() {
        CertVerify::SetPinnedCertificates(ReadFile(Get().fDir / "maker.pem"),
                                          ReadFile(Get().fDir / "issuer.pem"));
    }

    // A multipart/signed S/MIME message over the text (detached, unless
    // `opaque`). The content is signed in its canonical form, with CR LF line
    // ends, which is also what verification hands back.
    std::string SignSMIME(const std::string& content, Signer signer, bool opaque = false,
                          bool withPinned = true) {
        fs::path in = Temp("content"), out = Temp("message");
        WriteFile(in, content);
        Run("smime -sign -in '" + in.string() + "' -out '" + out.string() + "'" +
            SignerArguments(signer, withPinned) + (opaque ? " -nodetach" : ""));
        return ReadFile(out);
    }
    // A detached DER PKCS#7 signature over the bytes.
    std::string SignDER(const std::string& content, Signer signer) {
        fs::path in = Temp("content"), out = Temp("signature");
        WriteFile(in, content);
        Run("smime -sign -binary -noattr -outform DER -in '" + in.string() + "' -out '" +
            out.string() + "'" + SignerArguments(signer, true));
        return ReadFile(out);
    }
    // The file form of a signed list or script: Base64 in lines of 64.
    static std::string Canonical(const std::string& text) {
        std::string out;
        for (char c : text)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    }
    static std::string SignedFileText(const std::string& message) {
        std::string base64 = Base64Encode(message), text;
        for (size_t at = 0; at < base64.size(); at += 64)
            text += base64.substr(at, 64) + "\n";
        return text;
    }

    // A file of the keys: "maker.pem", "issuer.pem", "stranger.key", ...
    std::string Path(const std::string& name) const { return (fDir / name).string(); }

private:
    TestKeys() {
        std::string pattern = (fs::temp_directory_path() / "pinstmac-keys-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        fDir = pattern;
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        Run("req -x509" + ec + " -keyout '" + Path("issuer.key") + "' -out '" + Path("issuer.pem") +
            "' -subj /CN=Test-Issuer -days 30");
        for (const char* name : {"maker", "stranger"}) {
            std::string base = name;
            Run("req" + ec + " -keyout '" + Path(base + ".key") + "' -out '" + Path(base + ".csr") +
                "' -subj /CN=Test-" + base);
            Run("x509 -req -in '" + Path(base + ".csr") + "' -CA '" + Path("issuer.pem") +
                "' -CAkey '" + Path("issuer.key") + "' -set_serial " +
                (base == "maker" ? "2" : "3") + " -out '" + Path(base + ".pem") + "' -days 30");
        }
        WriteFile(fDir / "pinned.pem",
                  ReadFile(fDir / "issuer.pem") + ReadFile(fDir / "maker.pem"));
    }
    // Removed when the test process ends. A handler registered with atexit
    // from the constructor would run after this object is destroyed and find
    // its path gone; a forked child that exits leaves the keys to its parent.
    ~TestKeys() {
        if (getpid() != fOwner)
            return;
        std::error_code ignored;
        fs::remove_all(fDir, ignored);
    }
    fs::path Temp(const std::string& name) { return fDir / (name + std::to_string(++fCount)); }
    std::string SignerArguments(Signer signer, bool withPinned) const {
        std::string name = signer == Signer::kMaker ? "maker" : "stranger";
        std::string extra = signer == Signer::kMaker ? Path("issuer.pem") : Path("pinned.pem");
        return " -signer '" + Path(name + ".pem") + "' -inkey '" + Path(name + ".key") + "'" +
               (withPinned ? " -certfile '" + extra + "'" : std::string());
    }
    static void Run(const std::string& arguments) {
        std::string command = "openssl " + arguments + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "failed: " << command;
        }
    }

    fs::path fDir;
    pid_t fOwner = getpid();
    int fCount = 0;
};

struct ZipEntry {
    std::string name;
    std::string data;
};

// A stored archive of the entries, in order.
inline void WriteZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const ZipEntry& e : entries) {
        zip_fileinfo info = {};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        0, 0, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

// A signed package: the files, a manifest naming them, a signature file over
// the manifest's sections and its signature block.
struct PackageOptions {
    Signer signer = Signer::kMaker;
    bool dropMD5 = false;        // the sections carry only SHA-1
    bool crlf = false;           // the manifest is written with CR LF
    std::string unsignedName;    // a manifest section the signature file leaves out
    std::string wrongSFDigest;   // a section whose signature-file digest is wrong
    std::string wrongSFSHA1;     // a section whose signature-file SHA-1 alone is wrong
    std::string wrongSHA1;       // a file whose manifest SHA-1 alone is wrong
    std::string manifestOnly;    // a name the manifest lists besides the files
    std::vector<ZipEntry> extra; // entries added to the zip after signing
    bool noManifest = false;
};

inline std::string MD5(const std::string& text) {
    std::string out;
    CertVerify::MD5Base64(text, out);
    return out;
}

inline std::string SHA1(const std::string& text) {
    std::string out;
    CertVerify::SHA1Base64(text, out);
    return out;
}

inline void MakePackage(const fs::path& path, const std::vector<ZipEntry>& files,
                        const PackageOptions& options) {
    std::vector<ZipEntry> sections = files;
    if (!options.manifestOnly.empty())
        sections.push_back({options.manifestOnly, "outside"});
    std::string manifest = "Manifest-Version: 1.0\n\n";
    std::string sf = "Signature-Version: 1.0\n\n";
    for (const ZipEntry& file : sections) {
        std::string section = "Name: " + file.name + "\n";
        if (!options.dropMD5)
            section += "MD5-Digest: " + MD5(file.data) + "\n";
        section +=
            "SHA1-Digest: " + SHA1(file.name == options.wrongSHA1 ? "other" : file.data) + "\n";
        manifest += section + "\n";
        if (file.name == options.unsignedName)
            continue;
        std::string md5 = file.name == options.wrongSFDigest ? MD5("other") : MD5(section);
        std::string sha1 = file.name == options.wrongSFSHA1 ? SHA1("other") : SHA1(section);
        sf += "Name: " + file.name + "\nMD5-Digest: " + md5 + "\nSHA1-Digest: " + sha1 + "\n\n";
    }
    if (options.crlf) {
        std::string crlf;
        for (char c : manifest)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        manifest = crlf;
    }
    std::vector<ZipEntry> entries;
    if (!options.noManifest)
        entries.push_back({"META-INF/manifest.mf", manifest});
    entries.push_back({"META-INF/SIGNER.sf", sf});
    entries.push_back({"META-INF/SIGNER.rsa", TestKeys::Get().SignDER(sf, options.signer)});
    entries.insert(entries.end(), files.begin(), files.end());
    entries.insert(entries.end(), options.extra.begin(), options.extra.end());
    WriteZip(path, entries);
}
