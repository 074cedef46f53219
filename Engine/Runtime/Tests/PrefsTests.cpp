// The property-list files, the typed preference store, its per-key merge
// between processes, the scrambled forms and the migrations.
#include "RuntimeTestSupport.h"

#include "ZFDisplay.h"
#include "ZFPrefs.h"
#include "ZFWidgetWindow.h"
#include "ZepPlatformPaths.h"
#include "ZepSupport.h"
#include "ZepUserDefaults.h"
#include "ZepUtils.h"
#include "ZepWindowPrefsStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Works through real files in a scratch folder wherever stores are involved, while the plain
// property-list tests stay in memory. The fixture points the user-defaults layer at that folder,
// so a store from ZFPrefs::Make and a read through PersistentDomain meet in the same plist. A
// change reaches the disk on Synchronize or when the store is destroyed, so the tests that check
// the file do one of these first. Other processes come in twice: spawned writers that save at the
// same moment, and a forked child that runs out of file descriptors.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// The defaults folder, the resources folder and the support strings are process-wide state. The
// fixture sets them before each test and undoes them afterwards, so tests must not rely on what an
// earlier one stored.
class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        ZepSetApplicationResourcesDirectory(ZFPath(fDir.Z("resources")));
        ZepResetSupportStrings();
    }
    void TearDown() override {
        // The scratch folder still exists here, because the fixture's members are destroyed after
        // TearDown. A save that comes late is aimed at "gone" and no longer at the config folder
        // the test looked at.
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
        ZepSetApplicationResourcesDirectory(ZFPath());
        ZepResetSupportStrings();
    }
    ScratchFolder fDir;
};

ZepPlistValue SampleDictionary() {
    ZepPlistValue::Dictionary nested = {{"flag", ZepPlistValue::Boolean(false)}};
    // Each entry holds something that is easily lost in XML: outer blanks, CR LF, a tab, markup
    // characters in text and in a key, an empty string, an empty array. The big integer is -(2^53
    // + 1), which a double would round to -9007199254740992, so it shows that integers do not pass
    // through floating point. The data entry gives its length because its first byte is zero.
    ZepPlistValue::Dictionary d = {
        {"text", ZepPlistValue::String("  a & <b> \"c\" caf\xc3\xa9\r\n\ttab  ")},
        {"empty", ZepPlistValue::String("")},
        {"big", ZepPlistValue::Integer(-9007199254740993LL)},
        {"real", ZepPlistValue::Real(0.1)},
        {"yes", ZepPlistValue::Boolean(true)},
        {"when", ZepPlistValue::Date(1136214245)},
        {"bytes", ZepPlistValue::Data("\0\1\2\xff", 4)},
        {"list", ZepPlistValue::MakeArray({ZepPlistValue::String("x"),
                                           ZepPlistValue::MakeDictionary(nested),
                                           ZepPlistValue::MakeArray({})})},
        {"key & <odd>", ZepPlistValue::Integer(7)},
    };
    return ZepPlistValue::MakeDictionary(d);
}

// Returns how many writers failed, or -1 when one could not be started at all. All of them are
// started before the first is waited for, since waiting inside the first loop would run them one
// after another and they would never compete for the file.
int RunWriters(const std::vector<std::vector<std::string>>& argLists) {
    std::vector<pid_t> pids;
    for (const auto& args : argLists) {
        std::vector<char*> argv;
        // argv holds pointers into program and copies, so both must live until posix_spawn has
        // returned. The copies are also needed because argv wants writable characters and args is
        // const.
        std::string program = PREFS_WRITER;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(a.data());
        // The argument list carries no count; the null pointer is what ends it.
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns the error number itself, so any value but zero means that no child
        // was made and pid must not be waited for.
        if (posix_spawn(&pid, PREFS_WRITER, nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        pids.push_back(pid);
    }
    int failures = 0;
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A writer killed by a signal has no exit code, so WIFEXITED is tested first and such a
        // child counts as a failure too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failures;
    }
    return failures;
}

} // namespace

TEST(PropertyList, RoundTripsEveryKind) {
    ZepPlistValue value = SampleDictionary();
    std::string text = ZepWritePropertyList(value);
    ZepPlistValue back;
    ASSERT_TRUE(ZepReadPropertyList(text.data(), text.size(), back)) << text;
    // The comparison covers the whole tree, nested containers included. It can only report true or
    // false, so the written text is printed with it.
    EXPECT_TRUE(back == value) << text;
    // The text entry is compared once more by itself so that a failure prints both strings. Its CR
    // is the likely loss: a conforming XML parser turns a raw CR LF into LF, so the CR has to be
    // written in escaped form.
    EXPECT_EQ(back.GetDictionary().at("text").GetString(),
              value.GetDictionary().at("text").GetString());
}

TEST(PropertyList, RefusesDamagedFiles) {
    // Each entry breaks one rule: a key with no value, two top-level values, a value where a key
    // belongs, digits followed by a letter, an unknown element, a wrong root, bytes that are not
    // UTF-8. The integer of twenty nines is well formed but lies beyond the 64-bit maximum of
    // about 9.2e18, so it must be refused and not clamped.
    const char* bad[] = {
        "",
        "not xml",
        "<plist version=\"1.0\"><dict><key>a</key></dict></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><dict><string>a</string><string>b</string></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><real>zero</real></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><data>@@@@</data></plist>",
        "<plist><thing/></plist>",
        "<plist><string><b/></string></plist>",
        "<root><string>a</string></root>",
        "<plist><string>\xff\xfe</string></plist>",
    };
    for (const char* text : bad) {
        // The result is filled beforehand to show that a failed read leaves it alone. A caller can
        // therefore keep its old value when reading fails.
        ZepPlistValue value = ZepPlistValue::String("untouched");
        std::string error;
        EXPECT_FALSE(ZepReadPropertyList(text, strlen(text), value, &error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(Text(value.GetString()), "untouched");
    }
    // Control characters cannot be written back, so they are not read either.
    std::string nul = std::string("<plist><string>a") + '\0' + "b</string></plist>";
    ZepPlistValue value;
    // The size is passed from the string because strlen would stop at the zero byte. The text
    // would then end early and be refused for its missing end tags, which proves nothing about the
    // zero.
    EXPECT_FALSE(ZepReadPropertyList(nul.data(), nul.size(), value));
}

TEST_F(PrefsTest, TypedValuesRoundTripThroughTheFile) {
    {
        // The store lives only in this block. Its destructor writes the file, so everything
        // checked below has been through the disk.
        auto prefs = ZFPrefs::Make("Pelmo Tessellar/Typed");
        prefs->SetString("s", "caf\xc3\xa9");
        prefs->SetBool("b", true);
        // The value is above 2147483647, so it would come back negative or clamped if it were kept
        // as a signed 32-bit number.
        prefs->SetInt("i", 4000000000u);
        prefs->SetData("d", "\0\1\2", 3);
        prefs->SetStringArray("a", {"one", "two"});
        prefs->SetString("r", ZFPrefs::RectString(10, -20.5f, 300, 40));
        prefs->SetScrambledString("sa", "n\xc3\xa4me \xe2\x82\xac");
        prefs->SetScrambledData("sb", "l\xc3\xafst \xe2\x82\xac");
        prefs->SetString("gone", "x");
        prefs->Remove("gone");
    }
    // The mask leaves only the nine read, write and execute bits. What remains must be exactly
    // read and write for the owner, so group and others get nothing.
    EXPECT_EQ(fs::status(fDir.Path("config/Pelmo Tessellar/Typed.plist")).permissions() &
                  fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The stored forms of bool and scrambled text are fixed.
    ZepUserDefaults::Dictionary stored = ZepUserDefaults::PersistentDomain("Pelmo Tessellar/Typed");
    EXPECT_EQ(Text(stored["b"].GetString()), "true");
    EXPECT_EQ(stored["sa"].GetKind(), ZepPlistValue::kData);
    // The text has six characters, and each takes one 16-bit unit, hence 12 bytes. In UTF-8 it
    // would be 9, so the size shows which encoding is scrambled and that nothing is added around
    // it.
    EXPECT_EQ(stored["sa"].GetBytes().size(), 2u * 6);
    EXPECT_EQ(stored["sb"].GetKind(), ZepPlistValue::kString);
    EXPECT_EQ(stored.count("gone"), 0u);

    auto prefs = ZFPrefs::Make("Pelmo Tessellar/Typed");
    ZFString s;
    bool b = false;
    uint32_t i = 0;
    ZFBuffer d;
    // The list starts with one entry to show that GetStringArray appends. After the read it holds
    // "kept", "one" and "two", which is why three entries are expected and "two" is at index 2. A
    // caller who wants only the stored strings must pass an empty list.
    std::vector<ZFString> a = {"kept"};
    EXPECT_TRUE(prefs->GetString("s", s, ""));
    EXPECT_EQ(Text(s), "caf\xc3\xa9");
    EXPECT_TRUE(prefs->GetBool("b", b, false));
    EXPECT_TRUE(b);
    EXPECT_TRUE(prefs->GetInt("i", i, 0));
    EXPECT_EQ(i, 4000000000u);
    EXPECT_TRUE(prefs->GetData("d", d));
    EXPECT_EQ(std::string(d.GetBytes(), d.GetLength()), std::string("\0\1\2", 3));
    EXPECT_TRUE(prefs->GetStringArray("a", a));
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(Text(a[2]), "two");
    float x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(prefs->GetRect("r", x, y, w, h));
    // Exact comparison is fine for these floats: 10, -20.5, 300 and 40 all have an exact binary
    // form, so the way through text must not change them.
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -20.5f);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 40);
    EXPECT_TRUE(prefs->GetScrambledString("sa", s));
    EXPECT_EQ(Text(s), "n\xc3\xa4me \xe2\x82\xac");
    EXPECT_TRUE(prefs->GetScrambledData("sb", s));
    EXPECT_EQ(Text(s), "l\xc3\xafst \xe2\x82\xac");
    // A missing key returns false but still writes the default to the output, so the earlier
    // content of s is gone.
    EXPECT_FALSE(prefs->GetString("gone", s, "default"));
    EXPECT_EQ(Text(s), "default");
}

TEST_F(PrefsTest, ReadsFollowTheirRules) {
    auto prefs = ZFPrefs::Make("Pelmo Tessellar/Rules");
    // Found and value are separate answers. "maybe" is found, yet it is no boolean word, so the
    // caller's default comes back: false with false, true with true. Data and the empty value
    // count as not found and give the default as well.
    struct BoolCase {
        ZepPlistValue stored;
        bool found;
        bool value; // with the default false
        bool valueWithTrue;
    } cases[] = {
        {ZepPlistValue::String("YeS"), true, true, true},
        {ZepPlistValue::String("tRUE"), true, true, true},
        {ZepPlistValue::String("1"), true, true, true},
        {ZepPlistValue::String("No"), true, false, false},
        {ZepPlistValue::String("FALSE"), true, false, false},
        {ZepPlistValue::String("0"), true, false, false},
        {ZepPlistValue::String("maybe"), true, false, true},
        {ZepPlistValue::Integer(0), true, false, false},
        {ZepPlistValue::Integer(7), true, true, true},
        {ZepPlistValue::Data("x", 1), false, false, true},
        {ZepPlistValue(), false, false, true},
    };
    for (const BoolCase& c : cases) {
        prefs->SetObject("k", c.stored);
        // Starting from the opposite of the expected value makes a getter that never writes its
        // output fail.
        bool value = !c.value;
        EXPECT_EQ(prefs->GetBool("k", value, false), c.found);
        EXPECT_EQ(value, c.value);
        prefs->GetBool("k", value, true);
        EXPECT_EQ(value, c.valueWithTrue);
    }
    // An integer key holding a string keeps the default and reports found.
    prefs->SetString("n", "12");
    // The default differs from call to call, 5 and then 6, so each expected number can only come
    // from its own call and not from what n held before.
    uint32_t n = 0;
    EXPECT_TRUE(prefs->GetInt("n", n, 5));
    EXPECT_EQ(n, 5u);
    EXPECT_FALSE(prefs->GetInt("absent", n, 6));
    EXPECT_EQ(n, 6u);
    // A form B text that is not Base64 reads as empty, and found.
    prefs->SetString("sb", "***");
    // The text starts as "x", so finding it empty proves that the getter cleared it.
    ZFString text = "x";
    EXPECT_TRUE(prefs->GetScrambledData("sb", text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(prefs->GetScrambledString("absent", text));
}

TEST_F(PrefsTest, TwoProcessesWritingAtOnceKeepEachOthersKeys) {
    for (const char* domain : {"Pelmo Tessellar/Shared", ""}) {
        SCOPED_TRACE(domain);
        // Both writers save forty keys to the same domain under their own prefix. A save that
        // wrote back only what its process knew would wipe out keys of the other, so all eighty
        // survive only if each save merges with the file as it is at that moment. Zero means that
        // both writers ended normally.
        ASSERT_EQ(RunWriters({{fDir.Path("config"), domain, "first", "40"},
                              {fDir.Path("config"), domain, "second", "40"}}),
                  0);
        ZepUserDefaults::Dictionary result = ZepUserDefaults::PersistentDomain(
            *domain ? domain : ZepUserDefaults::kApplicationDomain);
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(Text(result["first" + std::to_string(i)].GetString()), "first");
            EXPECT_EQ(Text(result["second" + std::to_string(i)].GetString()), "second");
        }
    }
    // No temporary file is left behind.
    for (const auto& entry : fs::recursive_directory_iterator(fDir.Path("config")))
        EXPECT_TRUE(entry.is_directory() || entry.path().extension() == ".plist" ||
                    entry.path().extension() == ".lock")
            << entry.path();
}

TEST_F(PrefsTest, SavingMergesAndKeepsDamagedFiles) {
    // Two stores on one domain act like two processes. Each saves just its own changes: theirs
    // writes "theirs" and "both", then mine adds "mine" and takes "both" away. A removal must be
    // merged like any other change, even for a key that another store wrote.
    auto mine = ZFPrefs::Make("W");
    auto theirs = ZFPrefs::Make("W");
    mine->SetString("mine", "1");
    theirs->SetString("theirs", "2");
    theirs->SetString("both", "theirs");
    theirs->Synchronize();
    mine->Remove("both");
    mine->Synchronize();
    auto domain = ZepUserDefaults::PersistentDomain("W");
    EXPECT_EQ(domain.count("mine"), 1u);
    EXPECT_EQ(domain.count("theirs"), 1u);
    EXPECT_EQ(domain.count("both"), 0u);

    // A file that cannot be read is kept aside, never written over.
    std::string file = ZepUserDefaults::FileForDomain("W");
    // The file is spoiled behind the store's back. The next save reads it in order to merge, finds
    // it unreadable, keeps its bytes under another name and still writes the new key.
    WriteFile(file, "<plist><dict><key>lost?</key>");
    mine->SetString("after", "x");
    mine->Synchronize();
    EXPECT_EQ(ReadFile(file + ".damaged"), "<plist><dict><key>lost?</key>");
    EXPECT_EQ(ZepUserDefaults::PersistentDomain("W").count("after"), 1u);
    // A second damaged file is kept too, beside the first.
    WriteFile(file, "second damage");
    mine->SetString("again", "y");
    mine->Synchronize();
    EXPECT_EQ(ReadFile(file + ".damaged"), "<plist><dict><key>lost?</key>");
    // The plain ".damaged" name is taken by now, so the next copy gets a number. Reusing the name
    // would destroy the first damaged file.
    EXPECT_EQ(ReadFile(file + ".damaged-1"), "second damage");
    // What a save killed halfway left is removed by the next save; the kept
    // files and names that only look alike stay.
    WriteFile(file + ".a1B2c3", "<plist><dict><key>cut");
    // The two names differ by one character: a suffix of six is taken for a leftover temporary
    // file, one of five is not. The tidying has to stay this narrow, because it deletes files.
    WriteFile(file + ".a1B2c", "not ours");
    mine->SetString("tidy", "t");
    mine->Synchronize();
    EXPECT_FALSE(fs::exists(file + ".a1B2c3"));
    EXPECT_TRUE(fs::exists(file + ".a1B2c"));
    EXPECT_TRUE(fs::exists(file + ".damaged-1"));

    // A file that merely cannot be opened this time (no descriptor left) is
    // neither set aside nor replaced: the save fails and the keys stay.
    std::string before = ReadFile(file);
    // The descriptor limit belongs to the whole process, and a lowered hard limit cannot be raised
    // again without privileges. The child takes it on so that the remaining tests keep their
    // descriptors.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // open returns the lowest free number, so probe names the first gap. If it is 5, the limit
        // becomes 6, numbers 0 to 5 are allowed, and only 5 is still free.
        int probe = open("/dev/null", O_RDONLY);
        close(probe);
        // One descriptor left: the lock file takes it, reading the domain finds none.
        struct rlimit limit = {static_cast<rlim_t>(probe + 1), static_cast<rlim_t>(probe + 1)};
        setrlimit(RLIMIT_NOFILE, &limit);
        bool saved = ZepUserDefaults::SaveDomainChanges("W", {{"late", ZepPlistValue::String("z")}},
                                                        {}, nullptr);
        // _exit ends the child without running destructors or exit handlers. The stores copied by
        // fork could otherwise save from the child as well. The code is turned round: 0 says that
        // the save failed, as it should.
        _exit(saved ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(file), before);
    // An unreadable file and an unopened one must be told apart: had the child treated this as
    // damage, a third copy would be here.
    EXPECT_FALSE(fs::exists(file + ".damaged-2"));

    // Domain names cannot leave the configuration folder.
    EXPECT_EQ(ZepUserDefaults::FileForDomain("../../x/./y/"),
              fDir.Path("config/_/_/x/_/y/_.plist"));
}

TEST_F(PrefsTest, EngineStoreSeesTheSearchListAndFeedsTheLogSwitch) {
    ZepUserDefaults::Standard().RegisterDefaults(
        {{"registeredOnly", ZepPlistValue::String("yes")}});
    auto engine = ZFPrefs::Make("");
    auto named = ZFPrefs::Make("Named");
    bool value = false;
    // The engine's store falls back to registered defaults, while a named store looks only at its
    // own domain and returns the caller's default.
    EXPECT_TRUE(engine->GetBool("registeredOnly", value, false));
    EXPECT_TRUE(value);
    EXPECT_FALSE(named->GetBool("registeredOnly", value, false));

    EXPECT_FALSE(ZepReadUserDefaultBool("disableLogging"));
    // The switch is read back with no Synchronize between, so a change must be visible to the
    // engine at once and not only after the delayed save.
    engine->SetBool("disableLogging", true);
    EXPECT_TRUE(ZepReadUserDefaultBool("disableLogging"));
    engine->Remove("disableLogging");
    EXPECT_FALSE(ZepReadUserDefaultBool("disableLogging"));
}

TEST_F(PrefsTest, EngineStoreFeedsTheNumberSettings) {
    // 77 is stored in none of the rows, so reading it always means the fallback. A string counts
    // only if all of it is a number: "12x" does not read as 12, and twenty nines are not clamped
    // to the largest value.
    struct Case {
        ZepPlistValue stored;
        long long read;
    };
    const Case cases[] = {
        {ZepPlistValue::Integer(4096), 4096},
        {ZepPlistValue::String(ZFString("123")), 123},
        {ZepPlistValue::String(ZFString("-5")), -5},
        {ZepPlistValue::String(ZFString("12x")), 77}, // not a number: the fallback
        {ZepPlistValue::String(ZFString("")), 77},
        {ZepPlistValue::String(ZFString("99999999999999999999")), 77}, // out of range
        {ZepPlistValue::Boolean(true), 1},
        {ZepPlistValue::MakeArray({}), 77},
    };
    EXPECT_EQ(ZepReadUserDefaultInteger("MaxImagePixels", 77), 77);
    for (const Case& c : cases) {
        ZepUserDefaults::Standard().SetObject("MaxImagePixels", c.stored);
        EXPECT_EQ(ZepReadUserDefaultInteger("MaxImagePixels", 77), c.read) << c.read;
    }
    ZepUserDefaults::Standard().RemoveObject("MaxImagePixels");
    EXPECT_EQ(ZepReadUserDefaultInteger("MaxImagePixels", 77), 77);
}

TEST_F(PrefsTest, ChangesScheduleOneDelayedSave) {
    auto prefs = ZFPrefs::Make("Delayed");
    EXPECT_FALSE(prefs->IsSavePending());
    prefs->SetString("a", "1");
    // This pointer keeps the first timer alive after the store drops it. Without it the timer
    // could not be asked whether it is still scheduled, and a new one might reuse its address and
    // spoil the comparison.
    ZRK::SmartPtr<ZFTimer> first = prefs->GetSaveTimer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetInterval(), ZFPrefs::kSaveDelay);
    prefs->SetString("b", "2");
    // The second change restarts the delay with a new timer; the first no longer runs.
    EXPECT_NE(prefs->GetSaveTimer().get(), first.get());
    EXPECT_FALSE(first->IsScheduled());
    // Neither change is on disk yet, since both wait for the timer.
    EXPECT_TRUE(ZepUserDefaults::PersistentDomain("Delayed").empty());
    prefs = nullptr; // destroying the store writes it
    EXPECT_EQ(ZepUserDefaults::PersistentDomain("Delayed").size(), 2u);
}

TEST_F(PrefsTest, HeadsUpKeyAndMigrations) {
    auto engine = ZFPrefs::Make("");
    EXPECT_EQ(Text(engine->GetHeadsUpKey()), "F8");
    engine->SetString("organizerKey", "cmd-shift-F9");
    // The stored key may use hyphens between its parts, and the getter gives it back with plus
    // signs.
    EXPECT_EQ(Text(engine->GetHeadsUpKey()), "cmd+shift+F9");
    engine->Remove("organizerKey");

    auto widget = ZFPrefs::Make("Pelmo Tessellar/Levels");
    // Two old level names are replaced, each with a side effect: "floating" also turns on ignoring
    // the mouse, and "zepspose" becomes a normal window that is hidden. "desktop" keeps its name
    // but ignores the mouse as well. "Floating" is left alone, so the match depends on letter
    // case.
    struct Case {
        const char* level;
        const char* newLevel;
        const char* ignoreMouse;
        bool hidden;
    } cases[] = {
        {"floating", "topmost", "1", false},
        {"zepspose", "normal", "", true},
        {"desktop", "desktop", "1", false},
        {"Floating", "Floating", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The same store serves every row, so the results of the row before are removed. Otherwise
        // the "1" from "floating" would still be there when "zepspose" expects none.
        widget->Remove("Pref-zephyrantineIgnoreMouse");
        widget->Remove("zephyrantineHidden");
        widget->SetString("Pref-zephyrantineWindowLevel", c.level);
        ZepMigrateWindowLevelPrefs(*widget);
        ZFString text;
        widget->GetString("Pref-zephyrantineWindowLevel", text, "");
        EXPECT_EQ(Text(text), c.newLevel);
        widget->GetString("Pref-zephyrantineIgnoreMouse", text, "");
        EXPECT_EQ(Text(text), c.ignoreMouse);
        bool hidden = false;
        widget->GetBool("zephyrantineHidden", hidden, false);
        EXPECT_EQ(hidden, c.hidden);
    }

    ZFString folder = ZepGetWidgetsFolderPath();
    // An entry is renamed only if it lies in the widgets folder, so the second path stays although
    // its file name matches. The first matches in spite of its capitals, so here letter case is
    // ignored.
    engine->SetStringArray("RecentWidgets", {folder + "/OLD.widget", "/elsewhere/Old.widget"});
    ZFPrefs::MigrateOpenWidgetList(*engine, "RecentWidgets", {{"Old.widget", "New.widget"}});
    std::vector<ZFString> list;
    engine->GetStringArray("RecentWidgets", list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Text(list[0]), Text(folder) + "/New.widget");
    EXPECT_EQ(Text(list[1]), "/elsewhere/Old.widget");
    engine->Remove("RecentWidgets");
}

namespace {

// A script window whose widget keeps its store in a real preference file.
struct StoreHost : ZFWidgetWindowHost {
    explicit StoreHost(const ZRK::SmartPtr<ZFPrefs>& prefs) : store(prefs) {}
    bool HasWindowHandler(const char*) override { return false; }
    bool RunWindowHandler(const char*, ZFEvent*, bool) override { return false; }
    bool HasWidgetHandler(const char*) override { return false; }
    void FireWidgetEvent(const char*) override {}
    bool IsScriptWindowVisible() override { return true; }
    bool IsWidgetVisible() override { return true; }
    bool GetPreferenceField(const char*, ZFString&) override { return false; }
    bool RemembersWindowPosition() override { return true; }
    // With no launch position offered, a restored position can only come from the preference
    // store.
    bool GetLaunchPosition(ZFString&) override { return false; }
    bool HasDisplayHistory() override { return true; }
    // The window gets a pointer to a member of the host, so the host must outlive it. The test
    // closes each window before its host goes out of scope.
    ZFWindowPrefs* GetWindowPrefs() override { return &store; }
    uint32_t GetCompatibilityFlags() override { return 0; }
    ZepWindowPrefsStore store;
};

} // namespace

TEST_F(PrefsTest, WindowGeometryLivesInTheWidgetsStore) {
    // The second display begins at x = 1280, right of the first. The frame saved below at x = 1400
    // therefore lies 120 to the right of its left edge, which tests a position off the main
    // display.
    ZFDisplay::SetProvider(std::make_unique<ZFFixedDisplayProvider>(
        std::vector<ZFFixedDisplayProvider::Display>{{1, ZFRect(0, 0, 1280, 800)},
                                                     {2, ZFRect(1280, 0, 1024, 768)}},
        ZFRect(0, 20, 1280, 780), 20.0f));
    {
        auto prefs = ZFPrefs::Make("Pelmo Tessellar/Geometry");
        StoreHost host(prefs);
        ZFWidgetWindow* w = ZFWidgetWindow::Create(&host);
        w->SetName("clock");
        w->SetIsMainWindow(true);
        w->SetWidth(100);
        w->SetHeight(50);
        w->RestoreGeometry();
        w->SetFrame(ZFRect(1400, 120, 100, 50));
        w->SaveGeometry();
        w->Close();
    }
    ZepUserDefaults::Dictionary stored =
        ZepUserDefaults::PersistentDomain("Pelmo Tessellar/Geometry");
    // The key is built from the window's name, so the second window must also be called "clock" to
    // find the record.
    EXPECT_EQ(stored["WindowPositions-clock"].GetKind(), ZepPlistValue::kData);
    EXPECT_EQ(stored["WindowPositions-clock"].GetBytes().size(), 64u);
    EXPECT_EQ(Text(stored["FirstDisplay"].GetString()), "true");

    auto prefs = ZFPrefs::Make("Pelmo Tessellar/Geometry");
    StoreHost host(prefs);
    ZFWidgetWindow* w = ZFWidgetWindow::Create(&host);
    w->SetName("clock");
    w->SetIsMainWindow(true);
    w->SetWidth(100);
    w->SetHeight(50);
    w->RestorePosition();
    // Only the origin is compared, since the size was set by hand just above and would prove
    // nothing.
    EXPECT_EQ(w->GetFrame().origin, ZFPoint(1400, 120));
    w->Close();
    // The provider is process-wide, so it is taken away again before other tests ask for displays.
    ZFDisplay::SetProvider(nullptr);
}
