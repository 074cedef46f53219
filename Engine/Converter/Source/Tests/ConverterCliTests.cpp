// The converter's command line: for a table of command lines, standard output,
// standard error and the exit status must be exactly the expected ones.
#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace convtest;

namespace {

// Compared byte for byte, so a change to the converter's usage text must be repeated here.
const char kUsage[] =
    "Usage: Converter [-v] [-list] [-flat | -unflat] [-sign -key host.key -cert "
    "certfile [-p foo | -pf passfile]] [-verify] file-or-bundle [-o output-dir]\n";
// Rows that pass -v expect this at the start of standard output. ConverterHostileTests.cpp spells
// the same text out, so a new version number has to be entered in both places.
const char kBanner[] = "Pelmo Widget Converter v1.1e (build 12)\n";
// Has no line break at its end, and the rows that expect it depend on that.
const char kNotFlat[] = "That file does not appear to be a flattened Widget.";

// One command line and its complete expected result. `args` leaves out the program's own name, and
// `out` and `err` are compared whole, not searched.
struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

// One working folder with everything the rows need, made once for the table.
class ConverterCli : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite. The tests share these files,
    // so one that changes a package must work on its own copy, and pkg.wgt has to stay unsigned
    // throughout.
    static void SetUpTestSuite() {
        dir = new TempDir();
        const fs::path& d = dir->path();
        CopyTree(SampleBundle(), d / "Hello.widget");
        WriteFileBytes(d / "notes.txt", "just some text\n");
        // The sizes matter: 10 and 300 bytes are the lengths the verbose listing must show, with
        // 310 as their sum.
        MakePackage(d / "pkg.wgt",
                    {{"a.zep", std::string(10, 'z')}, {"Resources/b.txt", std::string(300, 'b')}});

        SigningMaterial m = MakeSigningMaterial();
        WriteFileBytes(d / "leaf.pem", m.leafCertPem);
        // Holds the same bytes as leaf.pem, so when the converter refuses it the cause can only be
        // the file name.
        WriteFileBytes(d / "leaf.crt", m.leafCertPem);
        WriteFileBytes(d / "leaf.key", m.leafKeyPem);
        // The same key as leaf.key, locked with a pass phrase. The wrong pass phrase row therefore
        // fails on the phrase and not on the key.
        WriteFileBytes(d / "locked.key", EncryptKeyPem(m.leafKeyPem, "open sesame"));
        WriteFileBytes(d / "pass.txt", "  open sesame \n");
        // A well-formed key of another kind than RSA, for the row that must refuse it.
        WriteFileBytes(d / "ec.key", MakeEcKeyPem());
        WriteFileBytes(d / "bad.pem", "not a certificate\n");
        std::string otherCert, otherKey;
        // A second key that is valid in itself but does not belong to the leaf certificate, so
        // only the comparison of key and certificate can reject it.
        MakeSelfSigned(1024, "Someone Else", otherCert, otherKey);
        WriteFileBytes(d / "other.key", otherKey);

        // Bundles with a broken description, none, or two.
        CopyTree(SampleBundle(), d / "NoZep.widget");
        // Each bundle from here on is a full copy of the sample with one thing changed, so that a
        // row can fail for that one reason. Here the only description is taken away.
        fs::remove(d / "NoZep.widget/Contents/Hello.zep");
        CopyTree(SampleBundle(), d / "TwoZep.widget");
        // A second description beside the first, which the converter must refuse and not choose
        // between.
        fs::copy_file(d / "TwoZep.widget/Contents/Hello.zep", d / "TwoZep.widget/Contents/B.zep");
        CopyTree(SampleBundle(), d / "Widgets.widget");
        // Well-formed XML with a root that only starts like the right one, so a mere prefix match
        // would wrongly accept it.
        WriteFileBytes(d / "Widgets.widget/Contents/Hello.zep", "<widgets/>\n");
        CopyTree(SampleBundle(), d / "Upper.widget");
        WriteFileBytes(d / "Upper.widget/Contents/Hello.zep", "<Widget></Widget>\n");
        CopyTree(SampleBundle(), d / "Broken.widget");
        // `window` is never closed, so parsing fails before any question about the root arises.
        WriteFileBytes(d / "Broken.widget/Contents/Hello.zep", "<widget><window></widget>\n");
        CopyTree(SampleBundle(), d / "Dangling.widget");
        // The link's target does not exist. The link must still be found and named in a warning,
        // with the rest of the bundle flattened.
        fs::create_symlink("nowhere", d / "Dangling.widget/Contents/Resources/gone.png");
        fs::create_directories(d / "outdir");

        // For the exit statuses: a package whose records clash, one whose
        // list of records loops, and a signed package with a changed copy.
        MakePackage(d / "case.wgt",
                    {{"a.zep", "<widget/>"}, {"Images/a.png", "1"}, {"images/b.png", "2"}});
        std::string loop = ReadFileBytes(d / "pkg.wgt");
        // Writes 72 as eight bytes, lowest first, at 72 + 16 = 88. That is the next link of the
        // record at 72, so the record names itself as its successor and a reader without a loop
        // check would never finish.
        for (int i = 0; i < 8; ++i)
            loop[72 + 16 + i] = static_cast<char>((72ull >> (8 * i)) & 0xFF);
        WriteFileBytes(d / "loop.wgt", loop);
        fs::copy_file(d / "pkg.wgt", d / "signed.wgt");
        // Signs the copy in place. The paths are relative, which works because the run's working
        // folder is `d`.
        RunConverter({"-sign", "-key", "leaf.key", "-cert", "leaf.pem", "signed.wgt"}, d.string());
        std::string tampered = ReadFileBytes(d / "signed.wgt");
        // Flips a single bit and keeps the length, so everything else in the signed file, its
        // signature included, stays as it was. It has to follow the signing, or the signature
        // would cover the changed byte.
        tampered[80] ^= 1;
        WriteFileBytes(d / "tampered.wgt", tampered);
    }
    static void TearDownTestSuite() {
        delete dir;
        // Cleared so that no stale pointer is left once the suite is over.
        dir = nullptr;
    }
    // Runs each row in the shared folder, which is why the expected messages can hold short
    // relative paths. The checks do not stop at a failure, so one run reports every row that
    // differs, and the trace names the row.
    static void Check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            RunResult r = RunConverter(row.args, dir->path().string());
            EXPECT_EQ(r.out, row.out);
            EXPECT_EQ(r.err, row.err);
            EXPECT_EQ(r.status, row.status);
        }
    }
    // Static because GoogleTest builds a new fixture object for each test, while this folder has
    // to outlast them all.
    static TempDir* dir;
};
TempDir* ConverterCli::dir = nullptr;

TEST_F(ConverterCli, ArgumentsAndBanner) {
    // Taken from the password database for the effective user, the same source ConverterHomeFolder
    // uses, so a different HOME in the environment does not upset the tilde rows.
    std::string home = getpwuid(geteuid())->pw_dir;
    // Unknown options only warn: -LIST leaves the run with no action, yet it ends with 0. An
    // option that needs a value takes the next argument as it is, so in "-o -list -list" the first
    // -list is the output path and the second is the action. In "caf\xE9.wgt" the byte E9
    // announces a three-byte UTF-8 character, but the full stop after it cannot continue one, so
    // the path is refused. "~root" becomes the folder "root" inside the user's own home.
    Check({
        {"no arguments", {}, "", kUsage, 0},
        {"banner only", {"-v"}, kBanner, "", 1},
        {"no input", {"-flat", "-o", "x.wgt"}, "", "", 1},
        {"invalid option warns and goes on",
         {"-x", "-list", "pkg.wgt"},
         "a.zep\nResources/b.txt\n",
         "warning: invalid option '-x'\n",
         0},
        {"two inputs: the second wins",
         {"-list", "notes.txt", "pkg.wgt"},
         "a.zep\nResources/b.txt\n",
         "",
         0},
        {"list wins over flat",
         {"-list", "-flat", "pkg.wgt", "-o", "never.wgt"},
         "a.zep\nResources/b.txt\n",
         "",
         0},
        {"an option value is taken whatever it looks like",
         {"-o", "-list", "-list", "pkg.wgt"},
         "a.zep\nResources/b.txt\n",
         "",
         0},
        {"options are case-sensitive",
         {"-LIST", "pkg.wgt"},
         "",
         "warning: invalid option '-LIST'\n",
         0},
        {"a path that is not UTF-8",
         {"-list", "caf\xE9.wgt"},
         "",
         "Error: a path is not valid UTF-8 text\n",
         1},
        {"tilde is the home folder",
         {"-v", "-list", "~/no-such-package-here.wgt"},
         std::string(kBanner) + "Archive: " + home + "/no-such-package-here.wgt\n Length   Name\n" +
             " ------   ----\n" + kNotFlat,
         "",
         1},
        {"tilde alone",
         {"-v", "-list", "~"},
         std::string(kBanner) + "Archive: " + home + "\n Length   Name\n ------   ----\n" +
             kNotFlat,
         "",
         1},
        {"tilde and a name never names another user's home",
         {"-v", "-list", "~root"},
         std::string(kBanner) + "Archive: " + home + "/root\n Length   Name\n ------   ----\n" +
             kNotFlat,
         "",
         1},
    });
}

TEST_F(ConverterCli, Listing) {
    // Lengths are right-aligned in seven columns with three spaces before the name. With -v the
    // banner, archive line and column heads come out before the file is opened as a package, so
    // they precede the refusal. That refusal is expected on standard output.
    Check({
        {"plain", {"-list", "pkg.wgt"}, "a.zep\nResources/b.txt\n", "", 0},
        {"verbose",
         {"-v", "-list", "pkg.wgt"},
         std::string(kBanner) +
             "Archive: pkg.wgt\n Length   Name\n ------   ----\n     10   a.zep\n"
             "    300   Resources/b.txt\n ------   ----\n    310   2 files\n",
         "",
         0},
        {"a text file", {"-list", "notes.txt"}, kNotFlat, "", 1},
        {"a folder, verbose",
         {"-v", "-list", "Hello.widget"},
         std::string(kBanner) + "Archive: Hello.widget\n Length   Name\n ------   ----\n" +
             kNotFlat,
         "",
         1},
        {"missing file", {"-list", "missing.wgt"}, kNotFlat, "", 1},
    });
}

TEST_F(ConverterCli, FlattenAndUnflattenErrors) {
    // Where flattening itself fails, the cause comes first and "FlattenBundle failed" last.
    // Identity is judged after the input's name is joined to an output folder: "-o ." turns
    // pkg.wgt into ./pkg.wgt, another spelling of the same file. In "notes.txt/x.wgt" the parent
    // exists but is a text file, so the missing folder message does not apply and the failure
    // comes from the writing.
    Check({
        {"no output path", {"-flat", "Hello.widget"}, "", "Error: no output path specified\n", 1},
        {"-o as last argument",
         {"-flat", "Hello.widget", "-o"},
         "",
         "Error: no output path specified\n",
         1},
        {"output folder missing",
         {"-flat", "Hello.widget", "-o", "missing/sub/x.wgt"},
         "",
         "Error: Output directory 'missing/sub' does not exist\n",
         1},
        {"identical paths",
         {"-unflat", "pkg.wgt", "-o", "pkg.wgt"},
         "",
         "Error: output and input paths are identical\n",
         1},
        {"identical after joining the folder",
         {"-unflat", "outdir/../pkg.wgt", "-o", "outdir/.."},
         "",
         "Error: output and input paths are identical\n",
         1},
        {"the output is the input by another name",
         {"-unflat", "pkg.wgt", "-o", "."},
         "",
         "Error: output and input paths are identical\n",
         1},
        {"the bundle is its own output",
         {"-flat", "Hello.widget", "-o", "Hello.widget/.."},
         "",
         "Error: output and input paths are identical\n",
         1},
        {"input missing",
         {"-flat", "Missing.widget", "-o", "x.wgt"},
         "",
         "Error: 'Missing.widget' does not exist\nError: FlattenBundle failed\n",
         1},
        {"input not a bundle",
         {"-flat", "notes.txt", "-o", "x.wgt"},
         "",
         "Error: Unable to convert notes.txt\nError: FlattenBundle failed\n",
         1},
        {"no description",
         {"-flat", "NoZep.widget", "-o", "x.wgt"},
         "",
         "Error: No .zep file found in .widget bundle\nError: FlattenBundle failed\n",
         1},
        {"two descriptions",
         {"-flat", "TwoZep.widget", "-o", "x.wgt"},
         "",
         "Error: More than one .zep file encountered\nError: FlattenBundle failed\n",
         1},
        {"root is not widget",
         {"-flat", "Widgets.widget", "-o", "x.wgt"},
         "",
         "Error: no <widget> tag in .zep file\nError: Unable to read or parse .zep file\n"
         "Error: FlattenBundle failed\n",
         1},
        {"description does not parse",
         {"-flat", "Broken.widget", "-o", "x.wgt"},
         "",
         "Error: Unable to read or parse .zep file\nError: FlattenBundle failed\n",
         1},
        {"link in the bundle",
         {"-flat", "Dangling.widget", "-o", "dangling.wgt"},
         "",
         "Warning: skipped 'Dangling.widget/Contents/Resources/gone.png': it is a symbolic "
         "link\n",
         0},
        {"output cannot be written",
         {"-flat", "Hello.widget", "-o", "notes.txt/x.wgt"},
         "",
         "Error: ConvertWidgetBundle: Caught exception!\nError: FlattenBundle failed\n",
         1},
        {"unflatten a text file",
         {"-unflat", "notes.txt", "-o", "never.widget"},
         "Unable to open 'notes.txt'\n",
         "",
         1},
    });
    // The failing flatten rows share this output name, so one check covers them all: none may
    // leave a package behind.
    EXPECT_FALSE(fs::exists(dir->path() / "x.wgt"));
    EXPECT_FALSE(fs::exists(dir->path() / "never.widget"));
    // Named as output by the ArgumentsAndBanner row in which -list wins over -flat. That test is
    // declared earlier and by default runs earlier.
    EXPECT_FALSE(fs::exists(dir->path() / "never.wgt"));
}

// Status 1 after any failed action, the later actions of the run still
// running; 0 when every action did its work (warnings are no failure).
TEST_F(ConverterCli, ExitStatus) {
    const fs::path& d = dir->path();
    // Signing changes a file in place, so the two signing rows get copies of their own and pkg.wgt
    // stays as the unsigned example.
    fs::copy_file(d / "pkg.wgt", d / "later.wgt");
    fs::copy_file(d / "pkg.wgt", d / "tosign.wgt");
    const std::string sign[] = {"-sign", "-key", "leaf.key", "-cert", "leaf.pem"};
    // Puts the signing options in front of a row's own arguments: with({"missing.wgt"}) becomes
    // -sign -key leaf.key -cert leaf.pem missing.wgt. The list is taken by value, so the insertion
    // changes only this copy.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), std::begin(sign), std::end(sign));
        return args;
    };
    // Unlike the Row tables, these look for a piece of standard error and leave standard output
    // unchecked. The outputs are numbered s1 to s7 so that no row meets the result of another.
    // signed.wgt fails although it is unchanged, because its signer's certificates were made for
    // the test and lead to no trusted root.
    const struct {
        const char* kind;
        std::vector<std::string> args;
        int status;
        const char* err; // a line standard error must hold
    } rows[] = {
        {"flattening fails",
         {"-flat", "Missing.widget", "-o", "s1.wgt"},
         1,
         "FlattenBundle failed"},
        {"listing a missing file", {"-list", "missing.wgt"}, 1, ""},
        {"listing a file that is no package", {"-list", "notes.txt"}, 1, ""},
        {"listing a damaged package", {"-list", "loop.wgt"}, 1, "loops back on itself"},
        {"unflattening a file that is no package",
         {"-unflat", "notes.txt", "-o", "s2.widget"},
         1,
         ""},
        {"unflattening a hostile package",
         {"-unflat", "case.wgt", "-o", "s3.widget"},
         1,
         "differ only in letter case"},
        {"a changed signed package", {"-verify", "tampered.wgt"}, 1, ""},
        {"an unsigned package", {"-verify", "pkg.wgt"}, 1, ""},
        {"a signer no root vouches for", {"-verify", "signed.wgt"}, 1, ""},
        {"verifying a missing file", {"-verify", "missing.wgt"}, 1, "Unable to read file"},
        {"signing a missing file", with({"missing.wgt"}), 1, "Unable to read file"},
        {"a failed action, then one that works", with({"-flat", "NoZep.widget", "-o", "later.wgt"}),
         1, "FlattenBundle failed"},
        {"listing", {"-list", "pkg.wgt"}, 0, ""},
        {"flattening", {"-flat", "Hello.widget", "-o", "s4.wgt"}, 0, ""},
        {"flattening with a warning",
         {"-flat", "Dangling.widget", "-o", "s5.wgt"},
         0,
         "Warning: skipped"},
        {"unflattening", {"-unflat", "pkg.wgt", "-o", "s6.widget"}, 0, ""},
        {"flattening and unflattening",
         {"-flat", "-unflat", "Hello.widget", "-o", "s7.wgt"},
         0,
         ""},
        {"signing", with({"tosign.wgt"}), 0, ""},
        {"an unknown option", {"-x", "-list", "pkg.wgt"}, 0, "warning: invalid option"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        RunResult r = RunConverter(row.args, d.string());
        // Standard error is added to the failure message, since a wrong status alone does not show
        // which action failed.
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    }
    // The signing after the failed flattening did its work.
    EXPECT_GT(ReadFileBytes(d / "later.wgt").size(), ReadFileBytes(d / "pkg.wgt").size());
    // A signature adds bytes, so a signed copy must be larger than the package it was copied from.
    // This holds only while pkg.wgt itself is not signed.
    EXPECT_GT(ReadFileBytes(d / "tosign.wgt").size(), ReadFileBytes(d / "pkg.wgt").size());
}

TEST_F(ConverterCli, SigningMaterialErrors) {
    // All rows but the last name pkg.wgt, and each must be refused before it is written to. A key
    // that is not RSA and a wrong pass phrase give the same message, while a key that loads but
    // belongs to another certificate gets one of its own. Some certificate messages end without a
    // line break, and the comparison includes that.
    Check({
        {"no key",
         {"-sign", "-cert", "leaf.pem", "pkg.wgt"},
         "",
         "Error: No private key specified with -sign option\nError: Can't read private key file\n"
         "Error: Unable to read or extract private key.\n",
         1},
        {"no certificate",
         {"-sign", "-key", "leaf.key", "pkg.wgt"},
         "",
         "Error: No certificate file specified with -sign option\n",
         1},
        {"pass phrase and pass file",
         {"-sign", "-key", "leaf.key", "-cert", "leaf.pem", "-p", "x", "-pf", "pass.txt",
          "pkg.wgt"},
         "",
         "Error: Can't specify a password and a passfile at the same time.\n",
         1},
        {"pass file missing",
         {"-sign", "-key", "leaf.key", "-cert", "leaf.pem", "-pf", "nope.txt", "pkg.wgt"},
         "",
         "Error: Unable to read password from 'nope.txt'\n",
         1},
        {"certificate missing",
         {"-sign", "-key", "leaf.key", "-cert", "nope.pem", "pkg.wgt"},
         "",
         "Error: Unable to read certificate file 'nope.pem'.",
         1},
        {"certificate not PEM",
         {"-sign", "-key", "leaf.key", "-cert", "bad.pem", "pkg.wgt"},
         "",
         "Error: 'bad.pem' was not a valid PEM file.",
         1},
        {"certificate with another extension",
         {"-sign", "-key", "leaf.key", "-cert", "leaf.crt", "pkg.wgt"},
         "",
         "",
         1},
        {"key file missing",
         {"-sign", "-key", "nope.key", "-cert", "leaf.pem", "pkg.wgt"},
         "",
         "Error: Can't read private key file\nError: Unable to read or extract private key.\n",
         1},
        {"key not RSA",
         {"-sign", "-key", "ec.key", "-cert", "leaf.pem", "pkg.wgt"},
         "",
         "Error: Unable to read or extract private key.\n",
         1},
        {"wrong pass phrase",
         {"-sign", "-key", "locked.key", "-cert", "leaf.pem", "-p", "wrong", "pkg.wgt"},
         "",
         "Error: Unable to read or extract private key.\n",
         1},
        {"key of another certificate",
         {"-sign", "-key", "other.key", "-cert", "leaf.pem", "pkg.wgt"},
         "",
         "Error: Private key and certificate public key do not match.\n",
         1},
        {"file to sign missing",
         {"-sign", "-key", "leaf.key", "-cert", "leaf.pem", "nope.wgt"},
         "",
         "Error: Unable to read file 'nope.wgt'\n",
         1},
    });
    // None of these runs touched the package.
    RunResult r = RunConverter({"-verify", "pkg.wgt"}, dir->path().string());
    // Had any row signed the package before failing, the converter would find a signature here.
    EXPECT_EQ(r.out, "File has no signature.\n");
}

} // namespace
