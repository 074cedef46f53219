// Widget packages in their three forms, the open codes, hostile archives and
// paths, digests and the per-package description encoding.
#include "RuntimeTestSupport.h"

#include "ConverterActions.h"
#include "ZFFileUtils.h"
#include "ZFWidgetFile.h"
#include "ZepTextEncoding.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <thread>
#include <tuple>
#include <sys/stat.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace {

const char kZep[] =
    "<?xml version=\"1.0\"?>\n<widget name=\"Hello\"><script>x=1;</script></widget>\n";

// A bundle "<name>.widget" with a description, a script and an image.
std::string MakeBundle(const ScratchFolder& dir, const std::string& name) {
    std::string bundle = dir.Path(name + ".widget");
    WriteFile(bundle + "/Contents/" + name + ".zep", kZep);
    WriteFile(bundle + "/Contents/main.js", "var a = 1;\n");
    WriteFile(bundle + "/Contents/Resources/pic.png", std::string(100, '\x89'));
    return bundle;
}

std::string Load(ZFWidgetFile& w, const char* path) {
    ZFString text;
    return w.LoadTextFile(path, ZFString(), text) ? Text(text) : std::string("<none>");
}

// The package digest computed here from its definition: for each (name, kind,
// bytes) in the given order, the name, the kind byte, the length as 8 bytes
// big-endian and the bytes.
std::string ExpectedDigest(const std::vector<std::tuple<std::string, int, std::string>>& items) {
    std::string input;
    for (const auto& [name, kind, bytes] : items) {
        input += name;
        input += static_cast<char>(kind);
        for (int i = 7; i >= 0; --i)
            input += static_cast<char>((bytes.size() >> (8 * i)) & 0xFF);
        input += bytes;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        static const char kHex[] = "0123456789abcdef";
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

class WidgetFileTest : public ::testing::Test {
protected:
    void SetUp() override { ZFWidgetFile::SetUnzipDirectory(ZFPath(fDir.Z("unzip"))); }
    void TearDown() override { ZFWidgetFile::SetUnzipDirectory(ZFPath()); }
    ScratchFolder fDir;
};

} // namespace

TEST_F(WidgetFileTest, BundleFolderOpensReadsAndNests) {
    std::string bundle = MakeBundle(fDir, "Hello");
    // Quotes are dropped and the .zep inside Contents names the bundle.
    auto w = ZFWidgetFile::Make(ZFString(("\"" + bundle + "/Contents/Hello.zep\"").c_str()));
    EXPECT_EQ(Text(w->GetWidgetPath().native_string()), bundle);
    EXPECT_EQ(w->GetFileType(), ZFWidgetFile::kFileTypeUnknown);

    ASSERT_EQ(w->Open(), ZFWidgetFile::kOpenOK);
    EXPECT_EQ(w->GetFileType(), ZFWidgetFile::kFileTypeFolder);
    EXPECT_FALSE(w->WasUnzipped());
    ZFString text;
    ASSERT_TRUE(w->LoadZepFile(text));
    EXPECT_EQ(Text(text), kZep);
    EXPECT_EQ(Load(*w, "main.js"), "var a = 1;\n");
    EXPECT_EQ(Load(*w, "./main.js"), "var a = 1;\n");
    ZFBuffer bytes;
    ASSERT_TRUE(w->LoadBinaryFile("Resources/pic.png", bytes));
    EXPECT_EQ(bytes.GetLength(), 100u);
    EXPECT_EQ(Text(w->FullPathFor(ZFPath(ZFString("./main.js"))).native_string()),
              bundle + "/Contents/main.js");

    EXPECT_EQ(w->Open(), ZFWidgetFile::kOpenOK);
    w->Close();
    EXPECT_TRUE(w->IsOpen());
    w->Close();
    EXPECT_FALSE(w->IsOpen());
    w->Close(); // closing a closed package does nothing
    EXPECT_FALSE(w->IsOpen());
}

TEST_F(WidgetFileTest, OpenCodes) {
    // Two descriptions; one spelt in capitals only; a folder without the extension.
    WriteFile(fDir.Path("Two.widget/Contents/a.zep"), kZep);
    WriteFile(fDir.Path("Two.widget/Contents/b.zep"), kZep);
    WriteFile(fDir.Path("Upper.widget/Contents/a.ZEP"), kZep);
    WriteFile(fDir.Path("Plain/Contents/a.zep"), kZep);
    WriteFile(fDir.Path("junk.widget"), "this is neither a record file nor a zip archive");
    ASSERT_TRUE(WriteZip(fDir.Path("contents-only.widget"), {{"Contents/a.zep", kZep}}));
    ASSERT_TRUE(WriteZip(fDir.Path("dotwidget-file.widget"), {{"x.widget", "not a folder"}}));
    // FIFOs named like a package and like a description: opening one would
    // wait for a writer.
    ASSERT_EQ(mkfifo(fDir.Path("pipe.widget").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fDir.Path("pipe.zep").c_str(), 0600), 0);

    struct Case {
        std::string path;
        int code;
        const char* log;
    } cases[] = {
        {fDir.Path("missing.widget"), ZFWidgetFile::kOpenNotFound, nullptr},
        {fDir.Path("Two.widget"), ZFWidgetFile::kOpenNoDescription,
         "Found more than one .zep file at path: "},
        {fDir.Path("Upper.widget"), ZFWidgetFile::kOpenNoDescription,
         "Couldn't find a .zep file at path: "},
        {fDir.Path("Plain"), ZFWidgetFile::kOpenNoDescription, nullptr},
        {fDir.Path("junk.widget"), ZFWidgetFile::kOpenBadArchive, nullptr},
        {fDir.Path("contents-only.widget"), ZFWidgetFile::kOpenEmptyArchive, nullptr},
        {fDir.Path("dotwidget-file.widget"), ZFWidgetFile::kOpenNoDescription, nullptr},
        {fDir.Path("pipe.widget"), ZFWidgetFile::kOpenNotFound, nullptr},
        {fDir.Path("pipe.zep"), ZFWidgetFile::kOpenNotFound, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto w = ZFWidgetFile::Make(ZFString(c.path.c_str()));
        auto logger = ZFLogger::Make();
        std::vector<std::string> lines;
        logger->fLevel = 1;
        logger->SetLogReporter(
            [](ZFLogger::LogType, const ZFString& text, void* refcon) {
                static_cast<std::vector<std::string>*>(refcon)->push_back(Text(text));
            },
            &lines);
        w->SetLogger(logger);
        EXPECT_EQ(w->Open(), c.code);
        EXPECT_FALSE(w->IsOpen());
        if (c.log) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), std::string(c.log) + c.path);
        }
    }

    // A .zep beside a Contents folder of a folder that is no bundle opens as a description.
    auto loose = ZFWidgetFile::Make(fDir.Z("Plain/Contents/a.zep"));
    EXPECT_EQ(Text(loose->GetWidgetPath().native_string()), fDir.Path("Plain/Contents/a.zep"));
    ASSERT_EQ(loose->Open(), ZFWidgetFile::kOpenOK);
    EXPECT_EQ(loose->GetFileType(), ZFWidgetFile::kFileTypeDescription);

    // Without an unzip folder a zip package cannot open.
    ZFWidgetFile::SetUnzipDirectory(ZFPath());
    auto zip = ZFWidgetFile::Make(fDir.Z("contents-only.widget"));
    EXPECT_EQ(zip->Open(), ZFWidgetFile::kOpenNoUnzipFolder);
}

TEST_F(WidgetFileTest, FlattenedPackagesPlainAndProtected) {
    std::string bundle = MakeBundle(fDir, "Flat");
    for (bool protect : {false, true}) {
        SCOPED_TRACE(protect);
        std::string out = fDir.Path(protect ? "p.wgt" : "u.wgt");
        ASSERT_TRUE(FlattenBundle(ZFPath(ZFString(bundle.c_str())), ZFPath(ZFString(out.c_str())),
                                  protect, false));
        auto w = ZFWidgetFile::Make(ZFString(out.c_str()));
        ZFString text;
        EXPECT_FALSE(w->LoadZepFile(text)); // not open: nothing to find
        ASSERT_EQ(w->Open(), ZFWidgetFile::kOpenOK);
        EXPECT_EQ(w->GetFileType(), ZFWidgetFile::kFileTypeFlat);
        ASSERT_TRUE(w->LoadZepFile(text));
        EXPECT_EQ(Text(text), kZep);
        EXPECT_EQ(Load(*w, "main.js"), "var a = 1;\n");
        EXPECT_EQ(Load(*w, "./main.js"), "var a = 1;\n");
        EXPECT_EQ(Load(*w, "missing.js"), "<none>");
        EXPECT_TRUE(w->FullPathFor(ZFPath(ZFString("main.js"))).native_string().empty());
        EXPECT_EQ(w->GetZepFileEncoding(),
                  protect ? unsigned(kZepEncodingUTF8) : unsigned(kZepEncodingNone));
        w->Close();
        EXPECT_EQ(Load(*w, "main.js"), "<none>");
        EXPECT_EQ(w->GetMD5().size(), 32u);
        EXPECT_FALSE(w->IsPelmoSigned());
    }
}

TEST_F(WidgetFileTest, ZipPackagesUnpackAfreshIntoTheirOwnFolders) {
    ASSERT_TRUE(
        WriteZip(fDir.Path("Zipped.widget"), {{"Zipped.widget/Contents/Zipped.zep", kZep},
                                              {"Zipped.widget/Contents/main.js", "zip one"}}));
    auto w = ZFWidgetFile::Make(fDir.Z("Zipped.widget"));
    ASSERT_EQ(w->Open(), ZFWidgetFile::kOpenOK);
    EXPECT_TRUE(w->WasUnzipped());
    EXPECT_EQ(w->GetFileType(), ZFWidgetFile::kFileTypeFolder);
    EXPECT_EQ(Load(*w, "main.js"), "zip one");
    std::string base = Text(w->FullPathFor(ZFPath(ZFString("x"))).native_string());
    EXPECT_EQ(base.rfind(fDir.Path("unzip/"), 0), 0u) << base;
    w->Close();

    // A stray file in the unpacked copy is gone after the next open.
    std::string stray = Text(w->FullPathFor(ZFPath(ZFString("stray"))).native_string());
    WriteFile(stray, "x");
    ASSERT_EQ(w->Open(), ZFWidgetFile::kOpenOK);
    EXPECT_FALSE(fs::exists(stray));
    w->Close();

    // Another archive of the same leaf name from another folder keeps its own copy.
    fs::create_directories(fDir.Path("other"));
    ASSERT_TRUE(
        WriteZip(fDir.Path("other/Zipped.widget"), {{"Zipped.zep", kZep}, {"main.js", "zip two"}}));
    auto w2 = ZFWidgetFile::Make(fDir.Z("other/Zipped.widget"));
    ASSERT_EQ(w2->Open(), ZFWidgetFile::kOpenOK);
    EXPECT_EQ(w2->GetFileType(), ZFWidgetFile::kFileTypeDescription);
    ASSERT_EQ(w->Open(), ZFWidgetFile::kOpenOK);
    EXPECT_EQ(Load(*w, "main.js"), "zip one");
    EXPECT_EQ(Load(*w2, "main.js"), "zip two");
    EXPECT_NE(Text(w->GetZepFilePath().native_string()),
              Text(w2->GetZepFilePath().native_string()));
}

TEST_F(WidgetFileTest, HostileArchivesAreRefusedWhole) {
    std::vector<std::vector<ZipEntry>> archives = {
        {{"a.zep", kZep}, {"../escaped.txt", "slip"}},
        {{"a.zep", kZep}, {"sub/..\\..\\escaped.txt", "slip"}},
        {{"a.zep", kZep}, {fDir.Path("escaped.txt"), "absolute"}},
        {{"a.zep", kZep}, {"link", fDir.Path(), true}},
    };
    int n = 0;
    for (const auto& entries : archives) {
        std::string path = fDir.Path("hostile" + std::to_string(n++) + ".widget");
        ASSERT_TRUE(WriteZip(path, entries));
        auto w = ZFWidgetFile::Make(ZFString(path.c_str()));
        EXPECT_EQ(w->Open(), ZFWidgetFile::kOpenBadArchive) << path;
    }
    EXPECT_FALSE(fs::exists(fDir.Path("escaped.txt")));
    EXPECT_FALSE(fs::exists(fDir.Path("unzip/escaped.txt")));
}

TEST_F(WidgetFileTest, PackagePathsStayInsideThePackage) {
    std::string bundle = MakeBundle(fDir, "Inside");
    WriteFile(fDir.Path("secret.txt"), "secret");
    fs::create_symlink(fDir.Path("secret.txt"), bundle + "/Contents/out-link");
    fs::create_symlink("main.js", bundle + "/Contents/in-link");
    auto w = ZFWidgetFile::Make(ZFString(bundle.c_str()));
    ASSERT_EQ(w->Open(), ZFWidgetFile::kOpenOK);
    for (const char* path : {"../../secret.txt", "Resources/../../../secret.txt", "..\\secret.txt",
                             "/etc/hostname", "out-link", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Load(*w, path), "<none>");
        ZFBuffer data;
        EXPECT_FALSE(w->LoadBinaryFile(path, data));
    }
    EXPECT_EQ(Load(*w, "in-link"), "var a = 1;\n");

    // A pipe where a file or the description should be is refused, not waited on.
    ASSERT_EQ(mkfifo((bundle + "/Contents/pipe.js").c_str(), 0600), 0);
    EXPECT_EQ(Load(*w, "pipe.js"), "<none>");
    EXPECT_EQ(Load(*w, "Resources"), "<none>");
    ASSERT_EQ(mkfifo(fDir.Path("Piped.zep").c_str(), 0600), 0);
    auto piped = ZFWidgetFile::Make(fDir.Z("Piped.zep"));
    // Refused at the open already: nothing of it is read.
    EXPECT_EQ(piped->Open(), ZFWidgetFile::kOpenNotFound);
    ZFString text;
    EXPECT_FALSE(piped->LoadZepFile(text));
}

TEST_F(WidgetFileTest, DescriptionEncodingBelongsToItsPackage) {
    // A Latin-1 package: its description declares the encoding, its script does not.
    std::string latin = fDir.Path("Latin.widget/Contents/");
    WriteFile(latin + "Latin.zep",
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><widget name=\"caf\xe9\"/>");
    WriteFile(latin + "s.js", "caf\xe9");
    std::string utf = MakeBundle(fDir, "Utf");
    WriteFile(utf + "/Contents/s.js", "caf\xc3\xa9");

    auto a = ZFWidgetFile::Make(fDir.Z("Latin.widget"));
    auto b = ZFWidgetFile::Make(ZFString(utf.c_str()));
    ZFString text;
    ASSERT_EQ(a->Open(), 0);
    ASSERT_EQ(b->Open(), 0);
    ASSERT_TRUE(a->LoadZepFile(text));
    ASSERT_TRUE(b->LoadZepFile(text));
    EXPECT_EQ(Load(*a, "s.js"), "caf\xc3\xa9");
    EXPECT_EQ(Load(*b, "s.js"), "caf\xc3\xa9");
    // A named character set overrides the hint.
    ASSERT_TRUE(b->LoadTextFile("s.js", "iso-8859-1", text));
    EXPECT_EQ(Text(text), "caf\xc3\x83\xc2\xa9");
}

TEST_F(WidgetFileTest, DigestsAndDates) {
    std::string bundle = MakeBundle(fDir, "Dig");
    auto w = ZFWidgetFile::Make(ZFString(bundle.c_str()));
    // The MD5 of a bundle is that of its description alone.
    std::string md5 = Text(w->GetMD5());
    EXPECT_EQ(md5, Text(ZFFileUtils::GetMD5ForFile(
                       ZFPath(ZFString((bundle + "/Contents/Dig.zep").c_str())))));
    ASSERT_EQ(md5.size(), 32u);
    std::string sha = Text(w->GetSHA256());
    ASSERT_EQ(sha.size(), 64u);

    // Changing an image moves the date and the SHA-256 but not the MD5.
    std::string pic = bundle + "/Contents/Resources/pic.png";
    struct utimbuf old = {1000000000, 1000000000};
    for (const auto& entry : fs::recursive_directory_iterator(bundle))
        utime(entry.path().c_str(), &old);
    EXPECT_EQ(w->GetModDate(), 1000000000);
    WriteFile(pic, "changed");
    struct utimbuf newer = {1100000000, 1100000000};
    utime(pic.c_str(), &newer);
    EXPECT_EQ(w->GetModDate(), 1100000000);
    auto fresh = ZFWidgetFile::Make(ZFString(bundle.c_str()));
    EXPECT_EQ(Text(fresh->GetMD5()), md5);
    EXPECT_NE(Text(fresh->GetSHA256()), sha);
    EXPECT_EQ(Text(w->GetSHA256()), sha); // cached

    EXPECT_EQ(ZFWidgetFile::Make(fDir.Z("missing"))->GetModDate(), 0);
    EXPECT_TRUE(ZFWidgetFile::Make(fDir.Z("missing"))->GetMD5().empty());
    EXPECT_FALSE(w->IsPelmoSigned());
}

TEST_F(WidgetFileTest, PackageDigestCoversEveryFileAndLinkInNameOrder) {
    // A folder: files and an in-package link, whose target the reader follows.
    std::string bundle = fDir.Path("Link.widget");
    WriteFile(bundle + "/Contents/Link.zep", kZep);
    WriteFile(bundle + "/Contents/good.js", "good");
    WriteFile(bundle + "/Contents/evil.js", "evil");
    fs::create_symlink("good.js", bundle + "/Contents/main.js");
    std::string before = Text(ZFWidgetFile::Make(ZFString(bundle.c_str()))->GetSHA256());
    EXPECT_EQ(before, ExpectedDigest({{"Link.zep", 0, kZep},
                                      {"evil.js", 0, "evil"},
                                      {"good.js", 0, "good"},
                                      {"main.js", 1, "good.js"}}));
    fs::remove(bundle + "/Contents/main.js");
    fs::create_symlink("evil.js", bundle + "/Contents/main.js");
    auto retargeted = ZFWidgetFile::Make(ZFString(bundle.c_str()));
    ASSERT_EQ(retargeted->Open(), ZFWidgetFile::kOpenOK);
    EXPECT_EQ(Load(*retargeted, "main.js"), "evil");
    EXPECT_NE(Text(retargeted->GetSHA256()), before);

    // A zip archive: entries in name order whatever their order in the file, a
    // repeated name counted once with its last entry, folders not at all.
    ASSERT_TRUE(WriteZip(fDir.Path("order.widget"),
                         {{"b.js", "first b"}, {"dir/", ""}, {"a.zep", kZep}, {"b.js", "B"}}));
    EXPECT_EQ(Text(ZFWidgetFile::Make(fDir.Z("order.widget"))->GetSHA256()),
              ExpectedDigest({{"a.zep", 0, kZep}, {"b.js", 0, "B"}}));

    // An entry whose data does not match its checksum gives no digest.
    std::string big(4096, 'x');
    ASSERT_TRUE(WriteZip(fDir.Path("bad.widget"), {{"a.zep", kZep}, {"s.js", big}}));
    std::string bytes = ReadFile(fDir.Path("bad.widget"));
    size_t at = bytes.find("s.js");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 4 + 2] ^= 0x55; // inside the compressed data after the local header
    WriteFile(fDir.Path("bad.widget"), bytes);
    EXPECT_TRUE(ZFWidgetFile::Make(fDir.Z("bad.widget"))->GetSHA256().empty());
}
