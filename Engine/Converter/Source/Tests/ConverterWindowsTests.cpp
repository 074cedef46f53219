// The Windows build of the converter under wine, next to the Linux build: one
// table of command lines with the texts and statuses each build gives, the
// same packages and signature trailers from both, and each build verifying
// what the other signed. The Windows side runs in a wine prefix of its own,
// made for this test program, whose root store holds the test root.
#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;
using namespace convtest;

namespace {

// Expected from both builds, on the error stream and with status 0, when there are no arguments.
const char kUsage[] =
    "Usage: Converter [-v] [-list] [-flat | -unflat] [-sign -key host.key -cert "
    "certfile [-p foo | -pf passfile]] [-verify] file-or-bundle [-o output-dir]\n";
const char kBanner[] = "Pelmo Widget Converter v1.1e (build 12)\n";
// Expected for a good signature from a build that knows the test root: the Windows build through
// the prefix's root store, the Linux side through TrustingLinux.
const char kVerified[] =
    "File signature is present and verified. Signer: 'Test Signer' Trusted: 0\n";

// The signing material and the wine prefix are made once and shared by the tests through static
// members. Each test gets its own dir with fresh copies of the keys, certificates and sample
// bundle, so one test's changes do not reach another.
class ConverterWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The material comes first because its root certificate is written for the import, and
        // prefixDir must exist before RunWindowsProgram, which builds the prefix path from it.
        material = new SigningMaterial(MakeSigningMaterial(2048, "Test Signer"));
        prefixDir = new TempDir();
        WriteFileBytes(prefixDir->path() / "root.pem", material->rootCertPem);
        RunResult r = RunWindowsProgram(ADD_TEST_ROOT_PATH, {"root.pem"}, prefixDir->path());
        // A failure here would only skip the tests: each test fails with it
        // instead.
        if (r.status != 0)
            *setUpProblem = "the test root could not be added to the wine prefix (status " +
                            std::to_string(r.status) + "): " + r.out + r.err;
    }
    static void TearDownTestSuite() {
        // The wine server of the prefix goes before the prefix does.
        WineServer("-k");
        // The first call tells the server to stop, the second waits until it has. Without the wait
        // it could still be writing files while the folder is being removed.
        WineServer("-w");
        delete prefixDir;
        prefixDir = nullptr;
        delete material;
        material = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so each test reports the
        // set-up problem and not a string of misleading mismatches.
        ASSERT_EQ(*setUpProblem, "");
        WriteFileBytes(dir.path() / "leaf.pem", material->leafCertPem);
        WriteFileBytes(dir.path() / "leaf.key", material->leafKeyPem);
        WriteFileBytes(dir.path() / "root.pem", material->rootCertPem);
        // Holds the leaf with its key and the root under the password "secret", which the signing
        // tests pass with -p.
        const std::string p12 = MakePkcs12(material->leafCertPem, material->leafKeyPem,
                                           material->rootCertPem, "secret");
        WriteFileBytes(dir.path() / "leaf.p12", p12);
        // The same bytes under an upper-case name, for checking that the Windows build accepts the
        // extension in either case. Windows file names ignore case, so it must not matter which of
        // the two files is opened.
        WriteFileBytes(dir.path() / "LEAF.P12", p12);
        CopyTree(SampleBundle(), dir.path() / "Hello.widget");
    }

    // A name below prefixDir rather than prefixDir itself: the ".tmp" folder beside the prefix
    // then also lies inside prefixDir and is removed with it.
    static std::string Prefix() { return (prefixDir->path() / "prefix").string(); }
    // The prefix's wine server, found where the wine runner keeps its
    // temporary folder (beside the prefix).
    static void WineServer(const char* flag) {
        // Going through env sets the two variables for this one process and leaves the test
        // program's own environment alone. The result is dropped, so a failing wineserver does not
        // fail a test here.
        RunProgram("env",
                   {"WINEPREFIX=" + Prefix(), "TMPDIR=" + Prefix() + ".tmp", "wineserver", flag});
    }
    static RunResult RunWindowsProgram(const std::string& program,
                                       const std::vector<std::string>& args, const fs::path& cwd) {
        // The runner takes the prefix first, then the program, then the program's own arguments.
        std::vector<std::string> all = {Prefix(), program};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = RunProgram(WINE_RUN_PATH, all, cwd.string());
        // Both streams are tidied here, so the expected texts can be written once with plain line
        // ends and used for either build.
        r.out = Tidy(r.out);
        r.err = Tidy(r.err);
        return r;
    }
    // The streams of a Windows program are in text mode there: lines end in
    // CR LF. Wine's PKCS#12 import prints the crypto library's own complaint
    // about a wrong password, which Windows does not; it is left out.
    static std::string Tidy(const std::string& text) {
        std::string out;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            std::string line =
                text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
            start = end == std::string::npos ? text.size() : end + 1;
            // rfind with position 0 can match only at the start of the line, so a line that merely
            // mentions the text is kept.
            if (line.rfind("GnuTLS error:", 0) == 0)
                continue;
            // Removes the CR and keeps the LF after it.
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                line.erase(line.size() - 2, 1);
            out += line;
        }
        return out;
    }
    // Runs in the same folder as Linux and TrustingLinux, so the builds can be given the same
    // relative file names.
    RunResult Windows(const std::vector<std::string>& args) {
        return RunWindowsProgram(WINDOWS_CONVERTER_PATH, args, dir.path());
    }
    RunResult Linux(const std::vector<std::string>& args) {
        return RunConverter(args, dir.path().string());
    }
    // The Linux build with the test root as its built-in root.
    RunResult TrustingLinux(const std::vector<std::string>& args) {
        // The two leading arguments are for the trusting program and come before the converter's
        // own. The name root.pem is relative to dir, where SetUp wrote the certificate.
        std::vector<std::string> all = {"root.pem", "-"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(TRUSTING_CONVERTER_PATH, all, dir.path().string());
    }

    static SigningMaterial* material;
    static TempDir* prefixDir;
    static std::string* setUpProblem; // empty when the suite's set-up worked
    TempDir dir;
};

SigningMaterial* ConverterWindows::material = nullptr;
TempDir* ConverterWindows::prefixDir = nullptr;
// Allocated at program start and not by SetUpTestSuite, so there is a string to write a problem
// into and for SetUp to read.
std::string* ConverterWindows::setUpProblem = new std::string;

struct Expected {
    std::string out;
    std::string err;
    int status;
};

// One command line with the result expected from each build. The name appears in failure messages
// through SCOPED_TRACE.
struct CliCase {
    const char* name;
    std::vector<std::string> args;
    Expected linux;
    std::optional<Expected> windows; // none: as the Linux build
};

// Both builds run each command line in the same folder, Linux first, so no case may change a file
// that a later run relies on.
TEST_F(ConverterWindows, CommandLinesGiveEachBuildsTexts) {
    ASSERT_EQ(Linux({"-flat", "Hello.widget", "-o", "pkg.wgt"}).status, 0);
    // The PEM case really signs its package on Linux. It gets this copy so that pkg.wgt stays
    // unsigned for the "verify unsigned" case further down.
    fs::copy_file(dir.path() / "pkg.wgt", dir.path() / "copy.wgt");
    const std::string listing = "Hello.zep\nHello.js\nResources/hello.png\n";
    // Linux needs a separate key file and reports its absence first, then the missing certificate.
    // Windows takes the key from the PKCS#12 file, so it can only complain about the certificate.
    const std::string noKey = "Error: No private key specified with -sign option\n";
    const std::string noCert = "Error: No certificate file specified with -sign option\n";
    // In the cases that end in a bare option, Linux still lists the package while Windows stops
    // with an error and status 1. Some error texts have no line end, and the comparison is exact,
    // so the expected strings leave it out too.
    const std::vector<CliCase> cases = {
        {"no arguments", {}, {"", kUsage, 0}, {}},
        {"banner without input", {"-v"}, {kBanner, "", 1}, {}},
        {"unknown option",
         {"-x", "-list", "pkg.wgt"},
         {listing, "warning: invalid option '-x'\n", 0},
         {}},
        {"list", {"-list", "pkg.wgt"}, {listing, "", 0}, {}},
        {"-key is no option on Windows",
         {"-key", "leaf.key", "-list", "pkg.wgt"},
         {listing, "", 0},
         Expected{listing, "warning: invalid option '-key'\n", 0}},
        {"-o last",
         {"-list", "pkg.wgt", "-o"},
         {listing, "", 0},
         Expected{"", "Error: No output dir specified\n", 1}},
        {"-p last",
         {"-list", "pkg.wgt", "-p"},
         {listing, "", 0},
         Expected{"", "Error: No passphrase was specified for -p.\n", 1}},
        {"-pf last",
         {"-list", "pkg.wgt", "-pf"},
         {listing, "", 0},
         Expected{"", "Error: No password file was specified for -pf.\n", 1}},
        {"-cert last",
         {"-list", "pkg.wgt", "-cert"},
         {listing, "", 0},
         Expected{"", "Error: No certificate file was specified for -cert.\n", 1}},
        {"sign without material",
         {"-sign", "pkg.wgt"},
         {"", noKey + noCert, 1},
         Expected{"", noCert, 1}},
        {"PEM certificate on Windows",
         {"-sign", "-key", "leaf.key", "-cert", "leaf.pem", "copy.wgt"},
         {"", "", 0},
         Expected{"",
                  "warning: invalid option '-key'\nError: certificate file must have .p12 or .pfx "
                  "extension.",
                  1}},
        {"wrong password",
         {"-sign", "-cert", "leaf.p12", "-p", "wrong", "pkg.wgt"},
         {"", noKey, 1},
         Expected{"", "Error: Unable to import certificate. Check password.", 1}},
        {"missing certificate file",
         {"-sign", "-cert", "none.p12", "pkg.wgt"},
         {"", noKey + "Error: Unable to read certificate file 'none.p12'.", 1},
         Expected{"", "Error: Unable to read certificate file 'none.p12'.", 1}},
        {"verify unsigned", {"-verify", "pkg.wgt"}, {"File has no signature.\n", "", 1}, {}},
        {"verify missing",
         {"-verify", "none.wgt"},
         {"", "Error: Unable to read file 'none.wgt'\n", 1},
         {}},
        {"flatten into a missing folder",
         {"-flat", "Hello.widget", "-o", "nowhere/x.wgt"},
         {"", "Error: Output directory 'nowhere' does not exist\n", 1},
         {}},
        {"no output path",
         {"-flat", "Hello.widget"},
         {"", "Error: no output path specified\n", 1},
         {}},
        {"both paths the same",
         {"-flat", "pkg.wgt", "-o", "pkg.wgt"},
         {"", "Error: output and input paths are identical\n", 1},
         {}},
    };
    for (const CliCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult linux = Linux(c.args);
        EXPECT_EQ(linux.out, c.linux.out);
        EXPECT_EQ(linux.err, c.linux.err);
        EXPECT_EQ(linux.status, c.linux.status);
        // A case without a Windows entry demands the same texts and status from both builds.
        const Expected& expected = c.windows ? *c.windows : c.linux;
        const RunResult windows = Windows(c.args);
        EXPECT_EQ(windows.out, expected.out);
        EXPECT_EQ(windows.err, expected.err);
        EXPECT_EQ(windows.status, expected.status);
    }
}

// Compares whole files, so nothing that depends on the platform, the time or the file's own name
// may enter a package or its trailer.
TEST_F(ConverterWindows, BothBuildsMakeTheSameBytes) {
    RunResult r = Linux({"-flat", "Hello.widget", "-o", "linux.wgt"});
    ASSERT_EQ(r.err, "");
    r = Windows({"-flat", "Hello.widget", "-o", "windows.wgt"});
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    // Checked before signing as well, so that a difference in the package is not mistaken for one
    // in the signature.
    EXPECT_EQ(ReadFileBytes(dir.path() / "windows.wgt"), ReadFileBytes(dir.path() / "linux.wgt"));

    // The same key and certificate: the same signature trailer.
    r = Linux({"-sign", "-key", "leaf.key", "-cert", "leaf.pem", "linux.wgt"});
    ASSERT_EQ(r.err, "");
    // Linux signs with the PEM pair and Windows with the PKCS#12 file made from that same pair.
    // Equal bytes therefore also require that signing the same content twice gives the same
    // signature.
    r = Windows({"-sign", "-cert", "LEAF.P12", "-p", "secret", "windows.wgt"});
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(ReadFileBytes(dir.path() / "windows.wgt"), ReadFileBytes(dir.path() / "linux.wgt"));

    // Each verifies what the other signed.
    r = Windows({"-verify", "linux.wgt"});
    EXPECT_EQ(r.out, kVerified);
    EXPECT_EQ(r.err, "");
    // The certificate chains to the test root, so the Linux side uses the program that has it
    // built in.
    r = TrustingLinux({"-verify", "windows.wgt"});
    EXPECT_EQ(r.out, kVerified);
    EXPECT_EQ(r.err, "");

    // A changed byte is caught by both.
    std::string bytes = ReadFileBytes(dir.path() / "linux.wgt");
    // Flips the lowest bit of one byte and leaves the length unchanged, so the damage can be
    // noticed only through the signature check.
    bytes[100] ^= 1;
    WriteFileBytes(dir.path() / "bad.wgt", bytes);
    const std::string bad =
        "Signature not verified! File integrity uncertain. Signer: 'Test Signer'\n";
    EXPECT_EQ(Windows({"-verify", "bad.wgt"}).out, bad);
    // The plain Linux build will do here: the expected text for a damaged file is the same without
    // the test root.
    EXPECT_EQ(Linux({"-verify", "bad.wgt"}).out, bad);
}

TEST_F(ConverterWindows, PackagesMoveBetweenBuilds) {
    // A folder listing in another order, and hidden items, change nothing.
    WriteFileBytes(dir.path() / "Hello.widget/Contents/.hidden", "h");
    // Written in reverse name order, so a build that took files in the order of creation could
    // give a different package.
    WriteFileBytes(dir.path() / "Hello.widget/Contents/Resources/zz.txt", "z");
    WriteFileBytes(dir.path() / "Hello.widget/Contents/Resources/aa.txt", "a");
    RunResult r = Windows({"-v", "-flat", "Hello.widget", "-o", "w.wgt"});
    EXPECT_EQ(r.out, std::string(kBanner) + "Adding Hello.zep\n");
    ASSERT_EQ(r.status, 0);
    r = Linux({"-flat", "Hello.widget", "-o", "l.wgt"});
    EXPECT_EQ(ReadFileBytes(dir.path() / "w.wgt"), ReadFileBytes(dir.path() / "l.wgt"));
    // The .zep file comes first although "Hello.js" sorts before it; the rest follow by name, and
    // .hidden is absent.
    EXPECT_EQ(Windows({"-list", "w.wgt"}).out,
              "Hello.zep\nHello.js\nResources/aa.txt\nResources/hello.png\nResources/zz.txt\n");

    // Unflattened by the other build, each gives back the bundle.
    r = Windows({"-unflat", "l.wgt", "-o", "FromLinux.widget"});
    EXPECT_EQ(r.err, "");
    r = Linux({"-unflat", "w.wgt", "-o", "FromWindows.widget"});
    EXPECT_EQ(r.err, "");
    // Neither package contains the hidden file, so it is taken out of the source bundle before the
    // trees are compared. The two added text files stay, as both packages hold them.
    fs::remove(dir.path() / "Hello.widget/Contents/.hidden");
    EXPECT_EQ(TreeContents(dir.path() / "FromLinux.widget"),
              TreeContents(dir.path() / "Hello.widget"));
    EXPECT_EQ(TreeContents(dir.path() / "FromWindows.widget"),
              TreeContents(dir.path() / "Hello.widget"));
}

// A package made where a backslash is an ordinary character in a name: both
// builds leave that record out with the same warning and give the same tree;
// records whose names differ only in case are refused by both alike.
TEST_F(ConverterWindows, HostilePackagesGiveTheSameTrees) {
    // The doubled backslash is C++ escaping; the record names hold a single one. It is tried in a
    // plain name and in the folder part of a path.
    MakePackage(dir.path() / "back.wgt", {{"B.zep", "<widget/>"},
                                          {"a\\b.txt", "1"},
                                          {"d\\e/f.txt", "2"},
                                          {"c.txt", "3"},
                                          {"g/h.txt", "4"}});
    const std::string warnings =
        "Warning: skipped 'a\\b.txt': a backslash separates folders on some systems\n"
        "Warning: skipped 'd\\e/f.txt': a backslash separates folders on some systems\n";
    RunResult r = Linux({"-unflat", "back.wgt", "-o", "L.widget"});
    EXPECT_EQ(r.err, warnings);
    // Skipping a record is only a warning: the remaining records are unpacked and the status stays
    // 0.
    EXPECT_EQ(r.status, 0);
    r = Windows({"-unflat", "back.wgt", "-o", "W.widget"});
    EXPECT_EQ(r.err, warnings);
    EXPECT_EQ(r.status, 0);
    const auto tree = TreeContents(dir.path() / "L.widget");
    // The Linux tree is checked against fixed contents and the Windows tree against the Linux one,
    // so the two cannot agree on a wrong result. Records land below "Contents", and capitals sort
    // before small letters.
    EXPECT_EQ(tree,
              (std::vector<std::pair<std::string, std::string>>{{"Contents/B.zep", "<widget/>"},
                                                                {"Contents/c.txt", "3"},
                                                                {"Contents/g/h.txt", "4"}}));
    EXPECT_EQ(TreeContents(dir.path() / "W.widget"), tree);

    // The file names differ; the clash is in the folders "Images" and "images", which would become
    // one where case is ignored. Linux could keep them apart but must refuse all the same.
    MakePackage(dir.path() / "case.wgt",
                {{"B.zep", "<widget/>"}, {"Images/a.png", "1"}, {"images/b.png", "2"}});
    const std::string refused =
        "Error: 'case.wgt' holds records named 'Images/a.png' and 'images/b.png', which differ "
        "only in letter case\nError: UnflattenBundle failed\n";
    r = Linux({"-unflat", "case.wgt", "-o", "LC.widget"});
    EXPECT_EQ(r.err, refused);
    EXPECT_EQ(r.status, 1);
    r = Windows({"-unflat", "case.wgt", "-o", "WC.widget"});
    EXPECT_EQ(r.err, refused);
    EXPECT_EQ(r.status, 1);
    // A refused package must not leave a partly filled output folder behind.
    EXPECT_FALSE(fs::exists(dir.path() / "LC.widget"));
    EXPECT_FALSE(fs::exists(dir.path() / "WC.widget"));
}

// Signs and verifies under Windows, then looks in the saved registry for a key container that the
// import of the PKCS#12 file might have left.
TEST_F(ConverterWindows, SigningLeavesNoKeyContainers) {
    ASSERT_EQ(Linux({"-flat", "Hello.widget", "-o", "pkg.wgt"}).status, 0);
    RunResult r = Windows({"-sign", "-cert", "leaf.p12", "-p", "secret", "pkg.wgt"});
    ASSERT_EQ(r.err, "");
    r = Windows({"-verify", "pkg.wgt"});
    EXPECT_EQ(r.out, kVerified);
    // Wait for the prefix's registry to reach its files.
    WineServer("-w");
    const std::string user = ReadFileBytes(fs::path(Prefix()) / "user.reg");
    // The registry file doubles its backslashes and C++ doubles them again, hence four. The
    // separator at the end makes the search match only something below the RSA key, so the bare
    // key alone is no failure.
    EXPECT_EQ(user.find("Software\\\\Wine\\\\Crypto\\\\RSA\\\\"), std::string::npos)
        << "a key container was left in the user's profile";
}

} // namespace
