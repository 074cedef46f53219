/*
 * Runs scripts that create form fields and groups, and checks what reaches the host, the
 * preference store and the secret store; a last test does the same for remembered web passwords.
 * The fixture gives a test its own directory, points XDG_CONFIG_HOME into it and puts a
 * file-backed store in host.prefs. Scripts then attach wrappers through preferences or
 * preferenceGroups, and the test compares three views: what the script reads back, host.fields or
 * host.groups, and the stored entries or bytes on disk. A second field attached under a used name
 * stands in for a later run, since it has to load its value from the store.
 */
#include "LoopbackServer.h"
#include "ScriptTestSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ZFWebRequest.h"
#include "ZepJSFormField.h"
#include "ZepScramble.h"
#include "ZepSecretStore.h"
#include "ZepWebSession.h"

namespace fs = std::filesystem;

namespace {

// A preference store that writes every change to its file at once, so that
// tests can read what reached the disk.
class FilePrefs : public ZFFormPrefs {
public:
    explicit FilePrefs(fs::path file) : fFile(std::move(file)) {}
    // Returns false and leaves out untouched when the key has no string. A key held as data counts
    // as missing here, so a caller can tell the two kinds apart.
    bool GetString(const ZFString& key, ZFString& out) override {
        auto it = fStrings.find(key.c_str());
        if (it == fStrings.end())
            return false;
        out = ZFString(it->second.data(), it->second.size());
        return true;
    }
    bool GetData(const ZFString& key, ZFBuffer& out) override {
        auto it = fData.find(key.c_str());
        if (it == fData.end())
            return false;
        out.Assign(it->second.data(), it->second.size());
        return true;
    }
    // Erasing the data entry first keeps a key in one map at a time. The scrambled "Pref-old"
    // value in the secrets test leaves fData this way once the field stores a string in its place.
    void SetString(const ZFString& key, const ZFString& value) override {
        fData.erase(key.c_str());
        fStrings[key.c_str()] = std::string(value.c_str(), value.size());
        Write();
    }
    // Not part of the overridden interface: tests call it through their FilePrefs pointer to plant
    // a binary value.
    void SetData(const ZFString& key, const ZFBuffer& data) {
        fStrings.erase(key.c_str());
        fData[key.c_str()] = std::string(data.GetBytes(), data.GetLength());
        Write();
    }
    void Remove(const ZFString& key) override {
        fStrings.erase(key.c_str());
        fData.erase(key.c_str());
        Write();
    }
    ZFString GetDomain() override { return ZFString("com.example.widget"); }
    // Public so that tests can check entries directly. Fields store under "Pref-" plus their name.
    std::map<std::string, std::string> fStrings, fData;

private:
    // Opening the stream truncates the file, so it is written anew from both maps and a removed
    // key leaves no trace. Values go out unescaped, which lets a text search find them. The stream
    // closes on return, so a test can read the file straight after a change. Nothing loads it
    // back.
    void Write() {
        std::ofstream out(fFile, std::ios::binary);
        for (auto& [k, v] : fStrings)
            out << k << "\tstring\t" << v << "\n";
        for (auto& [k, v] : fData)
            out << k << "\tdata\t" << v << "\n";
    }
    fs::path fFile;
};

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// True when no file under dir holds the text as it stands.
bool NoFileHolds(const fs::path& dir, const std::string& text) {
    // The walk takes in subdirectories, so it covers the config directory as well as widget.prefs.
    // It matches the exact bytes; an encoded copy of the text does not count.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && ReadAll(entry.path()).find(text) != std::string::npos)
            return false;
    return true;
}

class PrefsTest : public ScriptTest {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("prefs-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "config");
        // Set before the base fixture and before a script runs, so that code looking up the XDG
        // config directory finds the test's own and not the user's.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ScriptTest::SetUp();
        prefs = new FilePrefs(dir / "widget.prefs");
        // host.prefs holds the counted reference; the prefs member is a plain pointer for the
        // tests and does not keep the store alive.
        host.prefs = ZRK::SmartPtr<ZFFormPrefs>(prefs);
    }
    void TearDown() override {
        // The base fixture goes down while the store and the directory still exist; the store is
        // released next and its directory deleted last.
        ScriptTest::TearDown();
        host.prefs = nullptr;
        fs::remove_all(dir);
        unsetenv("XDG_CONFIG_HOME");
    }
    // A missing key reads as an empty string, but the lookup also inserts it. To test that a key
    // is absent, use fStrings.count instead.
    std::string Stored(const char* key) { return prefs->fStrings[key]; }
    fs::path dir;
    FilePrefs* prefs = nullptr;
};

TEST_F(PrefsTest, FieldsAddedSetAndDeletedFromScripts) {
    prefs->SetString(ZFString("Pref-loaded"), ZFString("from disk"));
    // A new field has a generated wrapper name; the field itself is named when attached.
    EXPECT_EQ(EvalToString("var f = new FormField(); '[' + f.name + ']'"), "[]");
    // Constructing a field does not register it; assigning it to a property of preferences does.
    // That step also names it after the property and loads "Pref-loaded".
    EXPECT_TRUE(host.fields.empty());
    EXPECT_EQ(EvalToString("preferences.loaded = f; f.name + ':' + f.value"), "loaded:from disk");
    ASSERT_EQ(host.fields.count("loaded"), 1u);
    EXPECT_EQ(EvalToString("f.value = 'changed'; preferences.loaded.value"), "changed");
    EXPECT_EQ(Stored("Pref-loaded"), "changed");
    // Nothing stored: the default; the empty value: the marker, read back as empty.
    EXPECT_EQ(EvalToString("var g = new FormField(); g.defaultValue = 'dflt';"
                           " preferences.other = g; g.value"),
              "dflt");
    EXPECT_EQ(EvalToString("g.value = ''; g.value"), "");
    // The marker separates a value set to empty from one never stored. Without it, the next field
    // attached as "other" would show 'dflt' and not the empty text the user chose.
    EXPECT_EQ(Stored("Pref-other"), "\x1b;");
    EXPECT_EQ(EvalToString("var h = new FormField(); h.defaultValue = 'dflt';"
                           " preferences.other = h; '[' + h.value + ']'"),
              "[]");
    // notSaved values stay in memory.
    EXPECT_EQ(EvalToString("var n = new FormField(); n.notSaved = true; preferences.mem = n;"
                           " n.value = 'x'; n.notSaved + ':' + n.value"),
              "1:x");
    EXPECT_EQ(prefs->fStrings.count("Pref-mem"), 0u);
    // Deleting removes the field from the form; other values are plain.
    EXPECT_EQ(EvalToString("delete preferences.loaded; typeof preferences.loaded"), "undefined");
    EXPECT_EQ(host.fields.count("loaded"), 0u);
    // A value that is not a form field stays an ordinary property and never enters host.fields.
    EXPECT_EQ(EvalToString("preferences.num = 5; preferences.num"), "5");
    EXPECT_EQ(host.fields.count("num"), 0u);
    // Published by the loader under its name.
    ZRK::SmartPtr<ZepJSFormField> loaderMade = ZepJSFormField::Make(cx);
    // The path without a script assignment: the name is set first, then PublishName registers the
    // field with the host and makes it visible under preferences.
    loaderMade->SetName(ZFString("fromXML"));
    loaderMade->PublishName();
    EXPECT_EQ(host.fields.count("fromXML"), 1u);
    EXPECT_EQ(EvalToString("preferences.fromXML.name"), "fromXML");
}

// A field replaced under its name: when the old object is collected, the
// new field stays in the form (and the old one's name, if reused, too).
TEST_F(PrefsTest, ReplacedFieldCollectedLeavesItsSuccessor) {
    // Leaves two wrappers unreachable: the first field named p, and one that was never attached.
    ASSERT_TRUE(Eval("preferences.p = new FormField(); preferences.p.value = 'old';"
                     " preferences.p = new FormField(); preferences.p.value = 'new';"
                     " var loose = new FormField(); loose = null;"));
    ASSERT_EQ(host.fields.count("p"), 1u);
    // Holding a reference keeps this field's address from being reused, so the comparison after
    // the collections proves it is the same object.
    ZRK::SmartPtr<ZFFormField> current = host.fields["p"];
    context->CollectGarbage();
    context->CollectGarbage();
    // The cleanup of a collected wrapper has to check which object is registered, not just the
    // name. Removing by name would take the successor out of the form here.
    ASSERT_EQ(host.fields.count("p"), 1u);
    EXPECT_EQ(host.fields["p"], current);
    EXPECT_EQ(EvalToString("preferences.p.value"), "new");
    EXPECT_EQ(Stored("Pref-p"), "new");
    // Deleting still removes it.
    EXPECT_EQ(EvalToString("delete preferences.p"), "true");
    EXPECT_EQ(host.fields.count("p"), 0u);
    // Deleted, then a new one under the name: the old object's end leaves it.
    ASSERT_TRUE(Eval("preferences.q = new FormField(); delete preferences.q;"
                     " preferences.q = new FormField();"));
    context->CollectGarbage();
    EXPECT_EQ(host.fields.count("q"), 1u);

    // Groups the same: the second of two groups with one name stays when
    // the first is collected.
    ASSERT_TRUE(
        Eval("preferenceGroups.g = new FormGroup(); preferenceGroups.g = new FormGroup();"));
    ZRK::SmartPtr<ZFFormGroup> group = host.groups["g"];
    context->CollectGarbage();
    ASSERT_EQ(host.groups.count("g"), 1u);
    EXPECT_EQ(host.groups["g"], group);
}

TEST_F(PrefsTest, FieldRowsReadAndWritten) {
    // The rows run in order against one script variable: the first creates f and the later ones
    // change it, so a row cannot be moved or run alone. They cover aliases (selectorKind for
    // kind), spellings ('colour' becomes color), fallbacks (an unknown kind becomes both), flags
    // read back as 0 or 1, and numbers cut toward zero: 12.9 gives 12 and -3.7 gives -3.
    struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"var f = new FormField(); f.type = 'Slider'; f.type", "slider"},
        {"f.type = 'colour'; f.type", "color"},
        {"f.type = 'dial'; f.type", "text"},
        {"f.selectorKind = 'file'; f.kind", "files"},
        {"f.kind = 'folder'; f.selectorKind", "folders"},
        {"f.kind = 'anything'; f.kind", "both"},
        {"f.selectorStyle = 'save'; f.style", "save"},
        {"f.style = 'Save'; f.selectorStyle", "save"},
        {"f.hidden = 'yes'; f.multiple = 0; f.secure + ':' + f.hidden + ':' + f.multiple +"
         " ':' + typeof f.hidden",
         "0:1:0:number"},
        {"f.maxLength = 12.9; f.minLength = -3.7; f.ticks = '4'; f.maxLength + ':' +"
         " f.minLength + ':' + f.ticks",
         "12:-3:4"},
        {"f.group = 'tools'; f.description = 'd'; f.group + f.description", "toolsd"},
        {"f.name = 'renamed'; f.name", "renamed"},
        {"f.option = ['a', 'b', 'c', 'd']; f.optionValue = [1, 2]; f.option.length", "4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
    ASSERT_FALSE(ErrorTexts().empty());
    // rfind with position 0 is a starts-with test; the field's generated name follows, so it is
    // not compared. That this message is still the last one shows that the rows after 'dial'
    // reported nothing.
    EXPECT_EQ(ErrorTexts().back().rfind("'dial' is not a valid type for preference 'pref", 0), 0u);
    EXPECT_NE(ErrorTexts().back().find("'; defaulting to 'text'"), std::string::npos);

    ZRK::SmartPtr<ZepJSFormField> wrapper = ZepJSFormField::Make(cx);
    // Assigning something other than an array is accepted without a script error and leaves no
    // labels, as the join further down shows: it yields just "low".
    ASSERT_TRUE(Eval("f.tickLabel = 'not an array';"));
    JS::RootedValue fv(cx);
    ASSERT_TRUE(context->EvaluateScript(ZFString("f"), "t.js", 1, &fv));
    ZFFormField* field = ZepJSFormField::FromObject(&fv.toObject())->GetField().get();
    auto options = field->GetOptions();
    // Four labels met two values. A pair holds the value first and the label second; where values
    // run out, the label serves as both. So index 1 has value "2", while index 3 is "d" and "d".
    ASSERT_EQ(options.size(), 4u);
    EXPECT_STREQ(options[1].first.c_str(), "2");
    EXPECT_STREQ(options[3].first.c_str(), "d");
    EXPECT_STREQ(options[3].second.c_str(), "d");
    EXPECT_STREQ(field->GetOptionForValue(ZFString("1")).c_str(), "a");
    // From here the native side makes the changes and the script reads them, so the getters must
    // reflect the field's present state and not an array kept from an earlier assignment.
    field->AddTickLabel(ZFString("low"));
    EXPECT_EQ(EvalToString("f.tickLabel.join()"), "low");
    field->SetOptions({ZFString("x")}, {});
    EXPECT_EQ(EvalToString("f.option + '/' + f.optionValue"), "x/x");
    field->SetOptions({}, {});
    EXPECT_EQ(EvalToString("String(f.option)"), "null");
}

TEST_F(PrefsTest, SecureValuesLiveInTheSecretStore) {
    // The checks on the file and its mode below make sense just when secrets go to a file and not
    // to a desktop service.
    ASSERT_FALSE(ZepSecretStore::UsesSecretService());
    EXPECT_EQ(EvalToString("var s = new FormField(); s.secure = true; preferences.pass = s;"
                           " s.value = 'hunter2'; s.value"),
              "hunter2");
    // The preference store gets a marker in place of the password. It tells a later field of this
    // name to ask the secret store.
    EXPECT_EQ(Stored("Pref-pass"), "\x1bsecret");
    EXPECT_TRUE(NoFileHolds(dir, "hunter2"));
    struct stat st;
    ASSERT_EQ(stat(ZepSecretStore::GetFilePath().c_str(), &st), 0);
    // Owner read and write, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(
        EvalToString("var t = new FormField(); t.secure = true; preferences.pass = t; t.value"),
        "hunter2");

    // A value scrambled by an older version is read, then moved over.
    ZFBuffer plain("legacy");
    prefs->SetData(ZFString("Pref-old"), ZepScrambleData(plain, true));
    EXPECT_EQ(
        EvalToString("var o = new FormField(); o.secure = true; preferences.old = o; o.value"),
        "legacy");
    // Storing moves the value: the secret goes to the secret store and the marker replaces the
    // scrambled data. The field p below then has to find "legacy" by way of the marker.
    host.fields["old"]->StoreValue();
    EXPECT_EQ(prefs->fData.count("Pref-old"), 0u);
    EXPECT_EQ(Stored("Pref-old"), "\x1bsecret");
    EXPECT_TRUE(NoFileHolds(dir, "legacy"));
    EXPECT_EQ(
        EvalToString("var p = new FormField(); p.secure = true; preferences.old = p; p.value"),
        "legacy");
}

// The secret store cannot give the secret back (its keyring is not running
// now): the field shows its default, and neither saving nor confirming that
// stand-in unchanged replaces the secret; a new value does.
TEST_F(PrefsTest, AnUnreadableSecretIsNotOverwrittenBySaving) {
    // The secrets' file is what becomes unreadable here.
    ASSERT_FALSE(ZepSecretStore::UsesSecretService());
    ASSERT_EQ(EvalToString("var s = new FormField(); s.secure = true; s.defaultValue = 'none';"
                           " preferences.pass = s; s.value = 'hunter2'; s.value"),
              "hunter2");
    const fs::path file = ZepSecretStore::GetFilePath().c_str();
    const fs::path away = dir / "secrets.away";
    // The marker stays in the preferences while the file behind it is gone, so the field can tell
    // an unreadable secret from one never set.
    fs::rename(file, away);

    EXPECT_EQ(EvalToString("var t = new FormField(); t.secure = true; t.defaultValue = 'none';"
                           " preferences.pass = t; t.value"),
              "none");
    ZRK::SmartPtr<ZFFormField> field = host.fields["pass"];
    EXPECT_TRUE(field->IsSecretUnread());
    field->StoreValue();                // what saving the preferences does
    // Here the field's value is the default 'none'. Setting that same value must not count as a
    // new one, or 'none' would replace "hunter2".
    field->SetValue(field->GetValue()); // the dialog confirmed unchanged
    EXPECT_EQ(Stored("Pref-pass"), "\x1bsecret");
    EXPECT_FALSE(fs::exists(file));

    fs::rename(away, file);
    EXPECT_EQ(EvalToString("var u = new FormField(); u.secure = true; preferences.pass = u;"
                           " u.value"),
              "hunter2");

    // A value the user or the script gives replaces the secret.
    fs::rename(file, away);
    // An explicit new value clears the unread state and is stored at once, in a new secrets file,
    // since the old one is still moved away. The field w then reads "fresh" from it.
    EXPECT_EQ(EvalToString("var v = new FormField(); v.secure = true; preferences.pass = v;"
                           " v.value = 'fresh'; v.value"),
              "fresh");
    EXPECT_FALSE(host.fields["pass"]->IsSecretUnread());
    EXPECT_EQ(EvalToString("var w = new FormField(); w.secure = true; preferences.pass = w;"
                           " w.value"),
              "fresh");
}

// Attaching as y sets the group's name but leaves the id 'x' that the script gave it; the order
// 2.8 is cut to 2.
TEST_F(PrefsTest, GroupsAndTheDuplicateWarning) {
    EXPECT_EQ(EvalToString("var g = new FormGroup(); g.id = 'x'; g.title = 'Tools'; g.order = 2.8;"
                           " preferenceGroups.y = g; g.id + ':' + g.order + ':' + g.name"),
              "x:2:y");
    ASSERT_EQ(host.groups.count("y"), 1u);
    EXPECT_STREQ(host.groups["y"]->GetTitle().c_str(), "Tools");
    // The tilde is replaced when the icon is set, so indexOf gives -1, while the last eight
    // characters are still "/pic.png".
    EXPECT_EQ(EvalToString("g.icon = '~/pic.png'; g.icon.indexOf('~')"), "-1");
    EXPECT_EQ(EvalToString("g.icon.slice(-8)"), "/pic.png");
    // Deleting takes the group out of the host, yet the script's variable g keeps the object
    // usable.
    EXPECT_EQ(EvalToString("delete preferenceGroups.y; g.title"), "Tools");
    EXPECT_EQ(host.groups.count("y"), 0u);
    EXPECT_EQ(EvalToString("preferenceGroups.z = 'str'; preferenceGroups.z"), "str");
    EXPECT_TRUE(host.groups.empty());

    ZRK::SmartPtr<ZepJSFormGroup> first = ZepJSFormGroup::Make(cx);
    ZRK::SmartPtr<ZepJSFormGroup> second = ZepJSFormGroup::Make(cx);
    first->SetName(ZFString("tools"));
    second->SetName(ZFString("tools"));
    // The first publication finds the name free and is silent. The second finds it taken, warns
    // once and still takes the name over.
    first->PublishName();
    EXPECT_TRUE(ErrorTexts().empty());
    second->PublishName();
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_EQ(ErrorTexts()[0],
              "Warning: You have multiple preference groups defined with the name 'tools'.");
    EXPECT_EQ(host.groups["tools"], second->GetGroup());
    // The script's own catch does not stop this error: the evaluation ends there and 'after' is
    // never returned.
    EXPECT_EQ(EvalToString("try { new FormGroup().bogus = 1; } catch (e) {} 'after'"), "<error>");
    EXPECT_NE(ErrorTexts().back().find("is not a PrefGroup object attribute"), std::string::npos);
}

// ---- remembered web passwords ----

int gAsks = 0;
bool AnswerAndRemember(const ZepWebCredentialsRequest&, ZepWebCredentials& out) {
    ++gAsks;
    out.name = "ann";
    out.password = "secret";
    out.remember = true;
    return true;
}
// Returning false supplies no credentials, so the request ends with the server's 401.
bool Refuse(const ZepWebCredentialsRequest&, ZepWebCredentials&) {
    ++gAsks;
    return false;
}

TEST_F(PrefsTest, RememberedWebPasswordsAreStoredAndReused) {
    ZFWebRequest::Initialize();
    LoopbackServer server;
    gAsks = 0;
    ZepSetWebCredentialsAsker(&AnswerAndRemember);
    {
        // Only asynchronous sends ask.
        ZFWebRequest request;
        request.SetURL(ZFString(server.URL("/auth").c_str()));
        request.SendAsync();
        ASSERT_TRUE(SpinUntil([&] { return !request.IsActive(); }));
        EXPECT_EQ(request.GetStatus(), 200);
    }
    EXPECT_EQ(gAsks, 1);
    EXPECT_TRUE(NoFileHolds(dir, "secret"));
    // Another thread has a session of its own: the stored password answers
    // its challenge; nobody is asked.
    ZepSetWebCredentialsAsker(&Refuse);
    // Written by the other thread and read after join, so it needs no lock.
    int status = 0;
    std::thread other([&] {
        ZFWebRequest request;
        request.SetURL(ZFString(server.URL("/auth").c_str()));
        request.Send();
        status = request.GetStatus();
    });
    other.join();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(gAsks, 1);
    // One hit from the first request and one from the thread.
    EXPECT_EQ(server.AuthorisedHits(), 2);
    // A stored password the server refuses is forgotten and the user asked.
    // (Another host name, which this thread's session has no password for.)
    ZFString key;
    // Must match the key the web session uses for this server, host and port followed by
    // "Loopback", or the planted entry would be neither tried nor removed. With port 8080 it reads
    // "localhost:8080 Loopback".
    key.format("localhost:%d Loopback", server.Port());
    // The secret is the user name and the password joined by a newline: here "ann" with the
    // password "wrong".
    ASSERT_TRUE(ZepSecretStore::Store(ZFString("web"), key, ZFString("ann\nwrong")));
    {
        ZFWebRequest request;
        std::string url = "http://localhost:" + std::to_string(server.Port()) + "/auth";
        request.SetURL(ZFString(url.c_str()));
        request.SendAsync();
        ASSERT_TRUE(SpinUntil([&] { return !request.IsActive(); }));
        status = request.GetStatus();
    }
    EXPECT_EQ(status, 401);
    // One prompt from the first request plus this one: the refused password led to the asker,
    // which declined.
    EXPECT_EQ(gAsks, 2);
    ZFString left;
    EXPECT_FALSE(ZepSecretStore::Lookup(ZFString("web"), key, left));
    // The asker outlives the test, so it is cleared to keep later requests from reaching Refuse.
    ZepSetWebCredentialsAsker(nullptr);
}

} // namespace
