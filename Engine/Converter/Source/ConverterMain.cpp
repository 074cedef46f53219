// The converter's driver: parses the command line, prepares the signing
// material and runs the requested actions in a fixed order (list; or flatten,
// unflatten, sign, verify).
#include "ConverterMain.h"

#include "ConverterActions.h"
#include "ConverterPlatform.h"
#include "ConverterSigning.h"
#include "ConverterText.h"

#include "ZFCertificate.h"
#include "ZFFile.h"
#include "ZFFileUtils.h"
#include "ZFPath.h"
#include "ZFString.h"
#include "ZepInterruptCleanup.h"

#include <cstdio>
#include <cstring>
#include <new>

const char* sConverterVersion = "1.1";
static const int kConverterBuild = 12;

// A leading "~" names the effective user's home folder ("~name" is never
// another user's home: it becomes home + "/name"). Without a known home folder
// the path is returned unchanged.
ZFPath ExpandPath(const ZFPath& path) {
    ZFString text = path.native_string();
    if (text.empty() || text.c_str()[0] != '~')
        return path;
    const std::string folder = ConverterHomeFolder();
    if (folder.empty())
        return path;
    ZFString home(folder.c_str());
    const char* rest = text.c_str() + 1;
    if (*rest == '\0')
        return ZFPath(home);
    if (*rest == '/')
        return ZFPath(home + ZFString(rest));
    return ZFPath(home + ZFString("/") + ZFString(rest));
}

namespace {

// The pass phrase lives from parsing to the end of the certificate preparation
// at the latest; every exit path after it was set wipes it.
struct PassPhrase {
    ZFString text;
    ~PassPhrase() { text.secure_clear(); }
    void Wipe() { text.secure_clear(); }
};

const char kUsage[] =
    "Usage: Converter [-v] [-list] [-flat | -unflat] [-sign -key host.key -cert "
    "certfile [-p foo | -pf passfile]] [-verify] file-or-bundle [-o output-dir]\n";

// Whether two paths name the same file: the same text (Linux file systems
// tell letter case apart, so case counts), or two spellings of one existing
// file ("x.wgt" and "./x.wgt"), which would otherwise have the output replace
// its own input.
bool SameFile(const ZFPath& a, const ZFPath& b) {
    if (a.same_path(b))
        return true;
    return ConverterSameFile(a.native_string().c_str(), b.native_string().c_str());
}

// Whether the file ends with the trailer magic after a total length larger
// than the file. The trailer check counts that as an unusable trailer; for
// the converter such a file carries no signature at all.
bool TrailerRunsPastEnd(const ZFString& path) {
    ZFFile file(path);
    if (file.Open(ZFFile::kRead) != kZFNoErr)
        return false;
    unsigned long long length = 0;
    try {
        length = file.GetLength();
    } catch (...) {
        return false;
    }
    unsigned char tail[8];
    if (length <= 8 || file.SetPosition(length - 8) != kZFNoErr ||
        file.Read(tail, sizeof tail, nullptr) != kZFNoErr)
        return false;
    auto le32 = [](const unsigned char* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    };
    return le32(tail + 4) == ZFFileSigner::kTrailerMagic && le32(tail) > length;
}

} // namespace

static int RunConverter(int argc, char** argv);

int ConverterMain(int argc, char** argv) {
    // Paths are UTF-8 text throughout; a command line that is not ends the run
    // with a message instead of an abort.
    try {
        return RunConverter(argc, argv);
    } catch (const ZFString::InvalidEncoding&) {
        fputs("Error: a path is not valid UTF-8 text\n", stderr);
    } catch (const std::bad_alloc&) {
        fputs("Error: out of memory\n", stderr);
    } catch (const ZFSignature::CantMakeHash&) {
        // No key or hash could be set up for the signing certificate.
        fputs("Error: Unable to prepare the signature\n", stderr);
    }
    return 1;
}

static int RunConverter(int argc, char** argv) {
    // An interrupted run removes the temporary files and folders it made.
    ZepInstallInterruptCleanup();
    if (argc < 2) {
        fputs(kUsage, stderr);
        return 0;
    }

    ZFPath input, output, certPath;
    ZFString keyPath, passFile;
    PassPhrase pass;
    bool verify = false, flat = false, unflat = false, sign = false, verbose = false, list = false;

#ifndef _WIN32
    auto value = [&](int& i) -> ZFString {
        // An option that takes a value consumes the next argument, whatever it
        // looks like; as the last argument it takes the empty text.
        if (i + 1 < argc)
            return ZFString(argv[++i]);
        return ZFString();
    };
#endif

#ifdef _WIN32
    // Here an option that takes a value cannot be the last argument.
    auto required = [&](int& i, const char* missing, ZFString& text) {
        if (i + 1 >= argc) {
            fputs(missing, stderr);
            return false;
        }
        text = ZFString(argv[++i]);
        return true;
    };
    bool certUI = false;
#endif

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
#ifdef _WIN32
        ZFString text;
        if (strcmp(arg, "-o") == 0) {
            if (!required(i, "Error: No output dir specified\n", text))
                return 1;
            output = ZFPath(text);
        } else if (strcmp(arg, "-p") == 0) {
            if (!required(i, "Error: No passphrase was specified for -p.\n", pass.text))
                return 1;
        } else if (strcmp(arg, "-pf") == 0) {
            if (!required(i, "Error: No password file was specified for -pf.\n", passFile)) {
                pass.Wipe();
                return 1;
            }
        } else if (strcmp(arg, "-certui") == 0) {
            certUI = true;
        } else if (strcmp(arg, "-cert") == 0) {
            if (!required(i, "Error: No certificate file was specified for -cert.\n", text)) {
                pass.Wipe();
                return 1;
            }
            certPath = ZFPath(text);
        } else if (strcmp(arg, "-verify") == 0)
#else
        if (strcmp(arg, "-o") == 0)
            output = ZFPath(value(i));
        else if (strcmp(arg, "-key") == 0)
            keyPath = value(i);
        else if (strcmp(arg, "-p") == 0)
            pass.text = value(i);
        else if (strcmp(arg, "-pf") == 0)
            passFile = value(i);
        else if (strcmp(arg, "-cert") == 0)
            certPath = ZFPath(value(i));
        else if (strcmp(arg, "-verify") == 0)
#endif
            verify = true;
        else if (strcmp(arg, "-flat") == 0)
            flat = true;
        else if (strcmp(arg, "-unflat") == 0)
            unflat = true;
        else if (strcmp(arg, "-sign") == 0)
            sign = true;
        else if (strcmp(arg, "-v") == 0)
            verbose = true;
        else if (strcmp(arg, "-list") == 0)
            list = true;
        else if (arg[0] == '-')
            fprintf(stderr, "warning: invalid option '%s'\n", arg);
        else
            input = ZFPath(ZFString(arg));
    }

    if (verbose) {
        ZFString version;
        version.format("%se (build %d)", sConverterVersion, kConverterBuild);
        printf("Pelmo Widget Converter v%s\n", version.c_str());
    }

    if (input.native_string().empty()) {
        pass.Wipe();
        return 1;
    }
#ifndef _WIN32
    input = ExpandPath(input);
#endif

    if (list) {
        bool failed = false;
        ListFileContents(input, verbose, failed);
        pass.Wipe();
        return failed ? 1 : 0;
    }

    if (flat || unflat) {
        if (output.native_string().empty()) {
            fputs("Error: no output path specified\n", stderr);
            return 1;
        }
#ifndef _WIN32
        output = ExpandPath(output);
#endif
        ZFPath parent = output.branch_path();
        // A bare file name lies in the current folder.
        ZFPath parentToTest = parent.native_string().empty() ? ZFPath(ZFString(".")) : parent;
        if (!ZFFileUtils::Exists(output) && !ZFFileUtils::Exists(parentToTest)) {
            fprintf(stderr, "Error: Output directory '%s' does not exist\n",
                    parent.native_string().c_str());
            return 1;
        }
        if (ZFFileUtils::Exists(output) && ZFFileUtils::IsDirectory(output))
            output = output / ZFPath(input.leaf());
        if (SameFile(input, output)) {
            fputs("Error: output and input paths are identical\n", stderr);
            return 1;
        }
    }

    ZRK::SmartPtr<ZFCertificate> certificate;
    if (sign) {
        ZFFileSigner::LazyInit();
#ifdef _WIN32
        if (certPath.native_string().empty() && !certUI) {
#else
        if (keyPath.empty())
            fputs("Error: No private key specified with -sign option\n", stderr);
        if (certPath.native_string().empty()) {
#endif
            fputs("Error: No certificate file specified with -sign option\n", stderr);
            return 1;
        }
        if (!pass.text.empty() && !passFile.empty()) {
            fputs("Error: Can't specify a password and a passfile at the same time.\n", stderr);
            return 1;
        }
        if (!passFile.empty()) {
            unsigned int encoding = 0xFFFFFFFF;
            ZFString text;
            if (!ConverterReadTextFile(passFile, encoding, text)) {
                text.secure_clear();
                fprintf(stderr, "Error: Unable to read password from '%s'\n", passFile.c_str());
                return 1;
            }
            text.trim();
            pass.text = text;
            text.secure_clear();
        }
        verify = false; // a signing run never verifies

#ifdef _WIN32
        certificate =
            certUI ? GetCertificateFromUI() : ReadCertificateFromFile(certPath, pass.text);
        pass.Wipe();
        if (!certificate)
            return 1;
#else
        certificate = ReadCertificateFromFile(certPath, ZFString());
        if (!certificate) {
            pass.Wipe();
            return 1;
        }
        EVP_PKEY* key = ReadPrivateKey(keyPath, pass.text);
        pass.Wipe();
        if (key == nullptr) {
            fputs("Error: Unable to read or extract private key.\n", stderr);
            return 1;
        }
        certificate->SetPrivateKey(key);
#endif
    }
    pass.Wipe();

    // A failed action does not stop the ones after it, but the run then ends
    // with status 1, so that a script can tell.
    bool failed = false;
    if (flat) {
        if (!FlattenBundle(input, output, false, verbose)) {
            fputs("Error: FlattenBundle failed\n", stderr);
            failed = true;
        }
        input = output;
    }
    if (unflat) {
        bool unflattenFailed = false;
        if (!UnflattenFile(input, output, verbose, unflattenFailed))
            fputs("Error: UnflattenBundle failed\n", stderr);
        failed = failed || unflattenFailed;
        input = output;
    }

    if (sign) {
        int result = ZFFileSigner::Sign(input.native_string(), ZFString(), certificate);
        if (result == -7) {
            fputs("Error: Private key and certificate public key do not match.\n", stderr);
            return 1;
        }
        if (result == -1)
            fprintf(stderr, "Error: Unable to read file '%s'\n", input.native_string().c_str());
        else if (result == -2)
            fprintf(stderr, "Error: Unable to write file '%s'\n", input.native_string().c_str());
        failed = failed || result != 0;
    }

    if (verify) {
        ZFString signer;
        unsigned long trust = 0;
        int result = ZFFileSigner::Verify(input.native_string(), signer, trust);
        if (result == ZFFileSigner::kBadTrailer && TrailerRunsPastEnd(input.native_string()))
            result = ZFFileSigner::kNoSignature;
        switch (result) {
        case 0:
            printf("File signature is present and verified. Signer: '%s' Trusted: %d\n",
                   signer.c_str(), trust != 0 ? 1 : 0);
            break;
        case -6:
            printf("Signature is valid, however certificate authenticity could not be verified. "
                   "Signer: '%s'\n",
                   signer.c_str());
            break;
        case -5:
            printf("Signature not verified! File integrity uncertain. Signer: '%s'\n",
                   signer.c_str());
            break;
        case -3:
            printf("File has no signature.\n");
            break;
        case -1:
            fprintf(stderr, "Error: Unable to read file '%s'\n", input.native_string().c_str());
            break;
        default:
            break;
        }
        // Only a signature that is present, matches and chains to a trusted
        // root counts as verified.
        failed = failed || result != 0;
    }
    return failed ? 1 : 0;
}
