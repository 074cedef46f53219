// The page objects a root object hands out, through the test host playing
// the browser: applications in a fake applications root, files, download
// queues against a loopback server, INI files, the installer with the
// helper, the OS and message boxes.
#include "PluginTestHost.h"
#include "SigningSupport.h"
#include "TestServer.h"

#include "ApplicationServices.h"
#include "Comm.h"
#include "HTTP.h"
#include "Installer.h"
#include "PluginEntry.h"
#include "PluginFiles.h"
#include "PluginObject.h"
#include "StatusCheck.h"
#include "ThreadedUnzip.h"
#include "VKSDownloaderObject.h"
#include "VKSFileObject.h"
#include "VKSInstallerObject.h"
#include "VKSOSObject.h"
#include "VKSPlatformObject.h"
#include "VKSUIObject.h"

#include <zlib.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives the digest as Base64 text, the form the manifest and signature sections below carry it in;
// the flag picks MD5, otherwise SHA-1.
std::string Base64Digest(bool md5, const std::string& text) {
    std::string out;
    if (md5)
        CertVerify::MD5Base64(text, out);
    else
        CertVerify::SHA1Base64(text, out);
    return out;
}

// A package whose every file the maker signed.
void MakeSignedPackage(const fs::path& path, const std::vector<ZipEntry>& files) {
    // The main section ends with a blank line, and each file's section follows with a blank line
    // of its own. The signature file grows in the same loop, so both list the files in the same
    // order.
    std::string manifest = "Manifest-Version: 1.0\n\n";
    std::string sf = "Signature-Version: 1.0\n\n";
    for (const ZipEntry& file : files) {
        // Built once because its exact bytes serve twice: they go into the manifest, and their
        // digests go into the signature file. The digests cover the section up to the line end of
        // its last attribute and leave out the blank line added after it in the manifest.
        std::string section = "Name: " + file.name +
                              "\nMD5-Digest: " + Base64Digest(true, file.data) +
                              "\nSHA1-Digest: " + Base64Digest(false, file.data) + "\n";
        manifest += section + "\n";
        sf += "Name: " + file.name + "\nMD5-Digest: " + Base64Digest(true, section) +
              "\nSHA1-Digest: " + Base64Digest(false, section) + "\n\n";
    }
    // The entries form a chain: the signature covers the .sf text, the .sf text covers each
    // manifest section, and each section covers one file's data. Changing a file, a section or the
    // .sf text after this point breaks the chain. The META-INF entries go ahead of the files in
    // the archive.
    std::vector<ZipEntry> entries = {
        {"META-INF/manifest.mf", manifest},
        {"META-INF/SIGNER.sf", sf},
        {"META-INF/SIGNER.rsa", TestKeys::Get().SignDER(sf, Signer::kMaker)}};
    entries.insert(entries.end(), files.begin(), files.end());
    WriteZip(path, entries);
}

// The paths passed to the open hook, in order. The list outlives a single test, so SetUp empties
// it.
std::vector<std::string> sOpened;
// Stands in for opening a document: nothing starts, and the true result lets the plug-in's open
// calls report success.
bool RecordOpen(const std::string& path) {
    sOpened.push_back(path);
    return true;
}

// Plays the browser for one plug-in instance per test. SetUp starts a loopback server, initializes
// the plug-in and fetches its root object; tests then reach further objects from fRoot through
// Get, Set and Call. Object results stay referenced in fHeld until TearDown, so tests may pass raw
// NPObject pointers around freely. TearDown gives everything back and then checks that no plug-in
// object or installer is left, which makes every test here a leak test as well.
class PageObjects : public PluginFolders {
protected:
    void SetUp() override {
        PluginFolders::SetUp();
        // With the default action, a write to a pipe or socket whose reader has gone ends the
        // process. Plug-in code that writes to the helper therefore has to guard itself, or the
        // test run dies here. TearDown puts the former handler back.
        fOldPipe = signal(SIGPIPE, SIG_DFL);
        TestKeys::Pin();
        // Drops the state an earlier test may have left in this process before a new status
        // address is set below.
        StatusCheck::Destroy();
        // The handler looks into fFiles at each request, so a test can add files after SetUp as
        // long as they are there before the download starts. A path that is not in the map gets a
        // 404, which tests use to make a download fail.
        fServer = std::make_unique<TestServer>([this](const ServerRequest& request) {
            ServerResponse response;
            // The query is cut off before the lookup: "/a?b=1" is served as "/a". Without a
            // question mark find gives npos, and substr then keeps the whole path.
            std::string path = request.path.substr(0, request.path.find('?'));
            if (path == "/status")
                response.body = "1";
            else if (fFiles.count(path))
                response.body = fFiles[path];
            else
                response.status = 404;
            return response;
        });
        StatusCheck::SetStatusURL(fServer->URL("/status"));
        fHost = std::make_unique<PluginTestHost>();
        // Has to be set before NP_Initialize, which is handed this table; a version below 14 would
        // offer no scriptable objects.
        fHost->Funcs()->version = 19;
        ASSERT_EQ(NP_Initialize(fHost->Funcs()), NPERR_NO_ERROR);
        ASSERT_EQ(NP_GetEntryPoints(&fFuncs), NPERR_NO_ERROR);
        // Set before the instance is created. Relative addresses in the tests resolve against this
        // page's folder, so "Pkg.widget" becomes ".../dir/Pkg.widget".
        fHost->SetPageURL("http://www.pelmo.com/dir/index.html");
        ASSERT_EQ(fFuncs.newp(nullptr, fHost->Instance(), 1, 0, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(fFuncs.getvalue(fHost->Instance(), NPPVpluginScriptableNPObject, &fRoot), 0);
        // Takes a reference of the fixture's own, which TearDown gives back. fRoot stays null if
        // an assertion above ended SetUp early, hence the check there.
        fHost->Funcs()->retainobject(fRoot);
        SetOpenDocumentHook(&RecordOpen);
        sOpened.clear();
    }
    void TearDown() override {
        // References go back before the instance is destroyed and the plug-in shut down, because
        // releasing an object may run plug-in code. An object that was read several times is in
        // the list several times, and is released once for each entry.
        for (NPObject* object : fHeld)
            fHost->Funcs()->releaseobject(object);
        if (fRoot)
            fHost->Funcs()->releaseobject(fRoot);
        fFuncs.destroy(fHost->Instance(), nullptr);
        NP_Shutdown();
        // Counted only after the page's references, the instance and the plug-in are gone, so
        // anything still counted here was leaked by the test's path through the plug-in.
        EXPECT_EQ(StoredObjectCount(), 0u);
        EXPECT_EQ(Installer::LiveCount(), 0u);
        // The hooks, the applications root and the helper path belong to the process and not to
        // the instance; left in place, they would carry over into the next test.
        SetOpenDocumentHook(nullptr);
        SetApplicationsRoot(std::string());
        Installer::SetHelperPath(std::string());
        VKSUIObject::SetMessageBoxHook(nullptr);
        fHost.reset();
        // The server's handler reads fFiles, which is declared after fServer and so would be
        // destroyed before it. Ending the server here keeps the handler from meeting a destroyed
        // map.
        fServer.reset();
        signal(SIGPIPE, fOldPipe);
        PluginFolders::TearDown();
    }

    // Reads and calls keep object results alive until the test ends.
    HostValue Keep(NPVariant& result) {
        // Read before the variant is released below, since a string result's bytes go with the
        // variant.
        HostValue value = HostValue::From(result);
        // The reference that came with the result moves into fHeld instead of being released.
        // Releasing the variant here could free the object while the test still uses its pointer.
        if (result.type == NPVariantType_Object)
            fHeld.push_back(result.value.objectValue);
        else
            fHost->Funcs()->releasevariantvalue(&result);
        return value;
    }
    // The result starts as void and the getter's return value is ignored, so a property that the
    // object does not fill in reads as NPVariantType_Void. Tests compare against that type to tell
    // "no value" from an empty string.
    HostValue Get(NPObject* object, const char* name) {
        NPVariant result;
        Browser::SetVoid(result);
        object->_class->getProperty(object, fHost->Identifier(name), &result);
        return Keep(result);
    }
    // Tests of read-only properties ignore the returned flag and read the property back instead,
    // which shows what a page would see.
    bool Set(NPObject* object, const char* name, NPVariant value) {
        return object->_class->setProperty(object, fHost->Identifier(name), &value);
    }
    // A call the object does not accept at all fails the test here. Refusals that a page can meet,
    // such as a wrong argument, therefore have to show in the result's type or value, which starts
    // as void.
    HostValue Call(NPObject* object, const char* name, std::vector<NPVariant> args = {}) {
        NPVariant result;
        Browser::SetVoid(result);
        EXPECT_TRUE(object->_class->invoke(object, fHost->Identifier(name), args.data(),
                                           static_cast<uint32_t>(args.size()), &result));
        return Keep(result);
    }
    // The C++ object behind a plug-in object, without a reference of its own, or null when it is
    // of another class. The value must hold an object, since its type is not checked.
    template <class T> static T* Native(const HostValue& value) {
        return dynamic_cast<T*>(PluginObject::FromNPObject(value.objectValue));
    }
    // The variant points into the given string and copies nothing. A temporary is fine inside a
    // single Call or Set expression, because it lives until that expression ends; a variant stored
    // from a temporary would dangle.
    static NPVariant Text(const std::string& text) {
        NPVariant v;
        v.type = NPVariantType_String;
        v.value.stringValue = {text.data(), static_cast<uint32_t>(text.size())};
        return v;
    }
    static NPVariant Int(int32_t value) {
        NPVariant v;
        v.type = NPVariantType_Int32;
        v.value.intValue = value;
        return v;
    }
    static NPVariant Double(double value) {
        NPVariant v;
        v.type = NPVariantType_Double;
        v.value.doubleValue = value;
        return v;
    }
    static NPVariant Bool(bool value) {
        NPVariant v;
        v.type = NPVariantType_Bool;
        v.value.boolValue = value;
        return v;
    }
    // Lends the object without adding a reference, so something else must keep it alive during the
    // call. For callbacks that is fHeld, where Function puts them.
    static NPVariant Object(HostObject* object) {
        NPVariant v;
        v.type = NPVariantType_Object;
        v.value.objectValue = &object->header;
        return v;
    }
    // A callable page function, released with the test.
    HostObject* Function(const std::string& name) {
        // The name is how CallsOf later finds the calls made to this function, so each callback in
        // a test needs its own name.
        HostObject* function = fHost->NewObject(name, true);
        fHeld.push_back(&function->header);
        return function;
    }
    // Copies of the recorded calls to one function, in the order they came. In each record,
    // arguments[0] is the function itself, so the first argument a page function would receive is
    // arguments[1]. ClearRecords starts the list, and with it the counts that tests wait for,
    // afresh.
    std::vector<PluginTestHost::Invocation> CallsOf(const std::string& name) const {
        std::vector<PluginTestHost::Invocation> calls;
        for (const auto& call : fHost->Invocations()) {
            if (call.object == name)
                calls.push_back(call);
        }
        return calls;
    }
    // The one-time token of a verified signed script.
    std::string Token() {
        // Runs a freshly signed script so that the root object accepts it and has a token; the
        // token is then taken from the native object, past the page's interface.
        Call(fRoot, "runSignedScriptString",
             {Text(TestKeys::Get().SignSMIME("go('$RND');\n", Signer::kMaker))});
        return dynamic_cast<VKSPlatformObject*>(PluginObject::FromNPObject(fRoot))->GetToken();
    }

    std::unique_ptr<TestServer> fServer;
    std::unique_ptr<PluginTestHost> fHost;
    NPPluginFuncs fFuncs{};
    NPObject* fRoot = nullptr;
    // One reference for each entry, given back in TearDown.
    std::vector<NPObject*> fHeld;
    // What the server hands out: the path without its query, mapped to the body.
    std::map<std::string, std::string> fFiles;
    void (*fOldPipe)(int) = SIG_DFL;
};

// --- OS and UI ---

TEST_F(PageObjects, OSObjectTellsTheSystemAndIgnoresWrites) {
    HostValue os = Get(fRoot, "OS");
    ASSERT_EQ(os.type, NPVariantType_Object);
    EXPECT_EQ(Get(os.objectValue, "platform").stringValue, "linux");
    std::string version;
    // Compared only when this machine's file names a version, so that the test also passes on
    // systems without one. The fixed cases below cover the reading itself.
    if (VKSOSObject::ReadVersion("/etc/os-release", version)) {
        EXPECT_EQ(Get(os.objectValue, "version").stringValue, version);
    }
    // The write must leave the value as it was; the next read shows that.
    Set(os.objectValue, "platform", Text("macintosh"));
    EXPECT_EQ(Get(os.objectValue, "platform").stringValue, "linux");
    EXPECT_FALSE(Get(os.objectValue, "architecture").stringValue.empty());

    // Both x86 names become "Intel" and ppc64le becomes "PowerPC". A name without a word of its
    // own, such as aarch64, is passed on unchanged, and only an empty name gives "unknown".
    const struct {
        const char* machine;
        const char* word;
    } arches[] = {{"x86_64", "Intel"}, {"i686", "Intel"},      {"ppc64le", "PowerPC"},
                  {"m68k", "68k"},     {"aarch64", "aarch64"}, {"", "unknown"}};
    for (const auto& a : arches)
        EXPECT_EQ(VKSOSObject::ArchitectureFor(a.machine), a.word) << a.machine;

    // Quotes around the value are optional and are stripped: both "12" in quotes and a bare 24.04
    // are read. A missing line and an empty value both count as no version, so the function
    // returns false.
    const struct {
        const char* file;
        const char* version; // null: none
    } releases[] = {{"NAME=x\nVERSION_ID=\"12\"\n", "12"},
                    {"VERSION_ID=24.04\n", "24.04"},
                    {"NAME=rolling\n", nullptr},
                    {"VERSION_ID=\"\"\n", nullptr}};
    for (const auto& r : releases) {
        WriteFile(Root() / "os-release", r.file);
        std::string found;
        EXPECT_EQ(VKSOSObject::ReadVersion((Root() / "os-release").string(), found),
                  r.version != nullptr);
        if (r.version) {
            EXPECT_EQ(found, r.version);
        }
    }
}

// The arguments of one box shown, in the order the hook receives them.
struct BoxCall {
    std::string title, message, defaultButton, alternateButton, otherButton;
};
std::vector<BoxCall> sBoxes;
// The button code the hook returns in place of a user's click.
int sBoxAnswer = 1;
// Takes the place of the real box, so that no test waits for a person; the length of sBoxes tells
// whether a box would have been shown.
int RecordBox(const std::string& t, const std::string& m, const std::string& d,
              const std::string& a, const std::string& o) {
    sBoxes.push_back({t, m, d, a, o});
    return sBoxAnswer;
}

TEST_F(PageObjects, MessageBoxAnswersTheLabelOfThePressedButton) {
    VKSUIObject::SetMessageBoxHook(&RecordBox);
    sBoxes.clear();
    HostValue ui = Get(fRoot, "UI");
    ASSERT_EQ(ui.type, NPVariantType_Object);
    NPObject* box = ui.objectValue;
    // Code 1 answers the default button's label, 0 the alternate's and -1 the third button's. The
    // calls pass only two labels, so -1 gives an empty string, which is still a string. A code of
    // no button, here 7, gives void.
    const struct {
        int answer;
        NPVariantType type;
        const char* label;
    } answers[] = {{1, NPVariantType_String, "Yes"},
                   {0, NPVariantType_String, "No"},
                   {-1, NPVariantType_String, ""},
                   {7, NPVariantType_Void, ""}};
    for (const auto& a : answers) {
        sBoxAnswer = a.answer;
        HostValue result =
            Call(box, "messageBox", {Text("Install"), Text(""), Text("Yes"), Text("No")});
        EXPECT_EQ(result.type, a.type) << a.answer;
        EXPECT_EQ(result.stringValue, a.label) << a.answer;
    }
    EXPECT_EQ(sBoxes.size(), 4u);
    // Nothing to say or no button: nothing shown.
    EXPECT_EQ(Call(box, "messageBox", {Text(""), Text(""), Text("OK")}).type, NPVariantType_Void);
    // A number in place of the label does not count as a button, so this call is refused as well;
    // the count of four below proves that neither call reached the hook.
    EXPECT_EQ(Call(box, "messageBox", {Text("T"), Text("M"), Int(3)}).type, NPVariantType_Void);
    EXPECT_EQ(sBoxes.size(), 4u);
    // The message goes as it stands.
    sBoxAnswer = 1;
    // The percent sequences would be changed or would read stray arguments if the message were
    // ever used as a format string.
    Call(box, "messageBox", {Text("T"), Text("%d %@ %s"), Text("OK")});
    ASSERT_EQ(sBoxes.size(), 5u);
    EXPECT_EQ(sBoxes.back().message, "%d %@ %s");
}

// --- applications ---

void MakeBundle(const fs::path& bundle, const std::map<std::string, std::string>& info) {
    // Keys and values go into the XML unescaped, so callers must keep characters such as & and <
    // out of them.
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : info)
        plist += "<key>" + key + "</key><string>" + value + "</string>\n";
    plist += "</dict>\n</plist>\n";
    WriteFile(bundle / "Contents/Info.plist", plist);
    // Only a bundle that names an executable gets a program. The copy throws when the target
    // exists, so a test that rewrites a bundle's information must leave CFBundleExecutable out the
    // second time, as the version change of Alpha does.
    if (info.count("CFBundleExecutable")) {
        // The name is joined as it stands, so one with ".." steps puts the program outside the
        // bundle; the launch test relies on that.
        fs::path program = bundle / "Contents/MacOS" / info.at("CFBundleExecutable");
        fs::create_directories(program.parent_path());
        fs::copy_file(FAKE_APP_PROGRAM, program);
    }
}

TEST_F(PageObjects, ApplicationsAreFoundInTheApplicationsRootByExactIdentifier) {
    fs::path apps = Root() / "Applications";
    MakeBundle(apps / "Alpha.app", {{"CFBundleIdentifier", "com.example.alpha"},
                                    {"CFBundleName", "Alpha"},
                                    {"CFBundleShortVersionString", "1.0"},
                                    {"CFBundleExecutable", "alpha"}});
    // Lies one folder deeper and has a display name but no CFBundleName and no version, so it
    // tests the search in subfolders, the name taken from the display name, and a version that
    // reads as void.
    MakeBundle(apps / "Utilities/Beta.app",
               {{"CFBundleIdentifier", "com.example.beta"}, {"CFBundleDisplayName", "Beta Shown"}});
    // Has an identifier only; its appName falls back to the folder's name, "Gamma.app".
    MakeBundle(apps / "Gamma.app", {{"CFBundleIdentifier", "com.example.gamma"}});
    SetApplicationsRoot(apps.string());

    HostValue alpha = Call(fRoot, "getApplicationByName", {Text("Alpha")});
    ASSERT_EQ(alpha.type, NPVariantType_Object);
    EXPECT_EQ(Get(alpha.objectValue, "bundleId").stringValue, "com.example.alpha");
    EXPECT_EQ(Get(alpha.objectValue, "path").stringValue, (apps / "Alpha.app").string());
    EXPECT_EQ(Get(alpha.objectValue, "version").stringValue, "1.0");
    // Ignored like the other writes to properties that describe the application.
    Set(alpha.objectValue, "appName", Text("Other"));
    EXPECT_EQ(Get(alpha.objectValue, "appName").stringValue, "Alpha");
    // The version is read afresh.
    MakeBundle(apps / "Alpha.app", {{"CFBundleIdentifier", "com.example.alpha"},
                                    {"CFBundleName", "Alpha"},
                                    {"CFBundleShortVersionString", "2.0"}});
    // The same object is asked again, without a new lookup, so a version remembered from the first
    // read would show here as 1.0.
    EXPECT_EQ(Get(alpha.objectValue, "version").stringValue, "2.0");

    // Identifiers match whole, without case; deeper folders are searched too.
    EXPECT_EQ(Get(Call(fRoot, "getApplicationByBundleId", {Text("COM.example.Alpha")}).objectValue,
                  "appName")
                  .stringValue,
              "Alpha");
    // A longer identifier, a mere beginning, a pattern and an empty text: a prefix or wildcard
    // comparison would let one of them through.
    for (const char* wrong : {"com.example.alpha.extra", "com.example", "com.example.*", ""})
        EXPECT_EQ(Call(fRoot, "getApplicationByBundleId", {Text(wrong)}).type, NPVariantType_Void)
            << wrong;
    HostValue beta = Call(fRoot, "findApplicationByBundleId", {Text("com.example.beta")});
    ASSERT_EQ(beta.type, NPVariantType_Object);
    EXPECT_EQ(Get(beta.objectValue, "appName").stringValue, "Beta Shown");
    EXPECT_EQ(Get(beta.objectValue, "version").type, NPVariantType_Void);
    HostValue gamma = Call(fRoot, "getApplicationByBundleId", {Text("com.example.gamma")});
    EXPECT_EQ(Get(gamma.objectValue, "appName").stringValue, "Gamma.app");
    EXPECT_EQ(Call(fRoot, "getApplicationByName", {Text("Nothing")}).type, NPVariantType_Void);
    // A folder where the bundle's information file should be reads as no
    // information, never as a fault.
    fs::create_directories(apps / "Broken.app/Contents/Info.plist");
    HostValue broken = Call(fRoot, "getApplicationByName", {Text("Broken")});
    // Both outcomes are accepted, that the bundle is not found or that it is found without an
    // identifier; what counts is that reading a directory as a file does no harm.
    if (broken.type == NPVariantType_Object) {
        EXPECT_EQ(Get(broken.objectValue, "bundleId").type, NPVariantType_Void);
    }

    // An application inside the downloads folder does not count.
    fs::path downloaded = fs::path(GetDownloadsFolder()) / "Delta.app";
    MakeBundle(downloaded, {{"CFBundleIdentifier", "com.example.delta"}});
    // With the downloads folder itself as the root, the search does reach Delta, so its place is
    // the only reason left for a refusal. getApplicationByBundleId refuses it while
    // findApplicationByBundleId still returns it, and a change must keep the two apart.
    SetApplicationsRoot(GetDownloadsFolder());
    EXPECT_EQ(Call(fRoot, "getApplicationByBundleId", {Text("com.example.delta")}).type,
              NPVariantType_Void);
    EXPECT_EQ(Call(fRoot, "findApplicationByBundleId", {Text("com.example.delta")}).type,
              NPVariantType_Object);
}

TEST_F(PageObjects, ApplicationsLaunchRunAndQuit) {
    fs::path apps = Root() / "Applications";
    MakeBundle(apps / "Runner.app", {{"CFBundleIdentifier", "com.example.runner"},
                                     {"CFBundleName", "Runner"},
                                     {"CFBundleExecutable", "runner"}});
    // From Contents/MacOS the three ".." steps lead through Contents and Broken.app to the
    // applications folder, so the program lands in its bin/true. The file exists and can be run;
    // only its place outside the bundle can make the launch fail.
    MakeBundle(apps / "Broken.app", {{"CFBundleIdentifier", "com.example.broken"},
                                     {"CFBundleExecutable", "../../../bin/true"}});
    SetApplicationsRoot(apps.string());
    NPObject* runner = Call(fRoot, "getApplicationByName", {Text("Runner")}).objectValue;
    ASSERT_NE(runner, nullptr);
    EXPECT_FALSE(Call(runner, "isRunning").boolValue);
    // Quitting what does not run: by name true, by identifier false.
    EXPECT_TRUE(Call(runner, "quitByName").boolValue);
    EXPECT_FALSE(Call(runner, "quitById").boolValue);

    EXPECT_TRUE(Call(runner, "launch").boolValue);
    // Launching returns before the new process is sure to show up, so the test turns the main loop
    // until it does. The upper-case identifier checks that the match ignores case here too.
    EXPECT_TRUE(
        PluginTestHost::RunUntil([] { return IsApplicationRunning("COM.EXAMPLE.RUNNER"); }));
    EXPECT_TRUE(Call(runner, "isRunning").boolValue);
    EXPECT_TRUE(Call(runner, "quitById").boolValue);
    // Waits until the program has really gone. The second launch below would otherwise meet the
    // old process, and its check could pass without a new one.
    EXPECT_TRUE(
        PluginTestHost::RunUntil([] { return !IsApplicationRunning("com.example.runner"); }));

    // Started a second time to take the other way out, quitting by name while the program does
    // run.
    EXPECT_TRUE(Call(runner, "launch").boolValue);
    EXPECT_TRUE(
        PluginTestHost::RunUntil([] { return IsApplicationRunning("com.example.runner"); }));
    EXPECT_TRUE(Call(runner, "quitByName").boolValue);
    EXPECT_TRUE(
        PluginTestHost::RunUntil([] { return !IsApplicationRunning("com.example.runner"); }));

    // A program outside its bundle is not started.
    NPObject* broken =
        Call(fRoot, "getApplicationByBundleId", {Text("com.example.broken")}).objectValue;
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(Call(broken, "launch").boolValue);
}

TEST_F(PageObjects, ApplicationsOfOtherUsersAreNeitherSeenNorQuit) {
    if (geteuid() != 0)
        GTEST_SKIP() << "starting a program as another user needs root";
    // A folder the other user can enter, unlike the test's private one.
    std::string pattern = (fs::temp_directory_path() / "pinst-apps-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so the string must be
    // writable and is the real path afterwards. The folder it makes is open to its owner only.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path apps = pattern;
    // Gives 0755, so that the other user can enter the folder and run the program but cannot
    // change it.
    fs::permissions(apps, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    MakeBundle(apps / "Shared.app", {{"CFBundleIdentifier", "com.example.shared"},
                                     {"CFBundleName", "Shared"},
                                     {"CFBundleExecutable", "shared"}});
    SetApplicationsRoot(apps.string());
    std::string program = (apps / "Shared.app/Contents/MacOS/shared").string();
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const uid_t nobody = 65534;
        // The group has to change first: once the user is no longer root, setgid would be refused.
        // The program starts only if both succeed, so it never runs as root by mistake.
        if (setgid(nobody) == 0 && setuid(nobody) == 0)
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached when a switch of user or the exec failed. _exit leaves without running the exit
        // handlers and buffers copied from the test process, which a plain exit would run a second
        // time.
        _exit(127);
    }
    // Started once /proc shows the bundle's program as its executable.
    fs::path exe = fs::path("/proc") / std::to_string(other) / "exe";
    // Until the exec has happened, the link names the test's own program, so the checks below
    // would say nothing about Shared. The overload with an error code keeps a link that cannot be
    // read from throwing out of the loop.
    EXPECT_TRUE(PluginTestHost::RunUntil([&] {
        std::error_code error;
        return fs::read_symlink(exe, error) == program;
    }));

    NPObject* shared = Call(fRoot, "getApplicationByName", {Text("Shared")}).objectValue;
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(Call(shared, "isRunning").boolValue);
    EXPECT_FALSE(Call(shared, "quitById").boolValue);
    EXPECT_TRUE(Call(shared, "quitByName").boolValue); // nothing of the user's runs
    // Gives a signal sent by mistake time to end the program before the next check.
    usleep(200 * 1000);
    int status = 0;
    // With WNOHANG, 0 means that the child exists and has not ended; its process id here would
    // mean that one of the quit calls reached it.
    EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "the other user's program still runs";

    kill(other, SIGKILL);
    // Collects the child so that no zombie stays behind. The folder lies outside the fixture's
    // root, so the test removes it itself and ignores errors in doing so.
    waitpid(other, &status, 0);
    std::error_code ignored;
    fs::remove_all(apps, ignored);
}

// --- files ---

TEST_F(PageObjects, FilePathsAreComparedAsRealPathsWithCase) {
    fs::path downloads = GetDownloadsFolder();
    fs::create_directories(downloads / "sub");
    // A neighbour whose name begins with the whole name of the downloads folder; comparing the
    // paths as plain text prefixes would accept files in it.
    fs::create_directories(downloads.string() + "Old");
    // A link inside the downloads folder that leads out of it, so that a path can look right and
    // still end elsewhere.
    fs::create_directory_symlink(Root(), downloads / "out");
    // No a.widget exists, so a path to a file still to be written has to be judged too.
    // "sub/../a.widget" resolves back into the folder and is allowed, as is the folder itself. The
    // paths through "..", through the link and into the neighbour resolve outside it and are
    // refused, as are the lower-case spelling, a relative path and an empty one.
    const struct {
        std::string path;
        bool allowed;
    } cases[] = {
        {(downloads / "a.widget").string(), true},
        {(downloads / "sub/../a.widget").string(), true},
        {downloads.string(), true},
        {"", false},
        {(downloads / "../a.widget").string(), false},
        {downloads.string() + "Old/a.widget", false},
        {(downloads / "out/a.widget").string(), false},
        {(downloads.parent_path() / "pelmo installer downloads/a.widget").string(), false},
        {"relative.widget", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VKSFileObject::IsPathAllowed(c.path), c.allowed) << c.path;
}

TEST_F(PageObjects, LocalFileObjectsOfTheWidgetsFolder) {
    std::string widgets = FindWidgetsFolder();
    ASSERT_FALSE(widgets.empty());
    fs::create_directories(widgets);
    // The process id keeps test runs that share the widgets folder from touching each other's
    // file.
    std::string name = "pinst-test-" + std::to_string(getpid()) + ".widget";
    fs::path file = fs::path(widgets) / name;
    WriteFile(file, "widget bytes");

    // Refused for the first argument, which must be an identifier the plug-in knows; the next call
    // has a good identifier but a name with a slash, which could lead out of the folder.
    EXPECT_EQ(Call(fRoot, "getLocalFileObject", {Text("com.other"), Text(name)}).type,
              NPVariantType_Void);
    EXPECT_EQ(
        Call(fRoot, "getLocalFileObject", {Text("com.pelmo.tessellar"), Text("a/" + name)}).type,
        NPVariantType_Void);
    NPObject* local =
        Call(fRoot, "getLocalFileObject", {Text("com.pelmo.tessellar"), Text(name)}).objectValue;
    ASSERT_NE(local, nullptr);
    // For a local file the url is just the name the page gave; the full path shows only in what
    // the open hook receives.
    EXPECT_EQ(Get(local, "url").stringValue, name);
    EXPECT_EQ(Get(local, "fileTitle").stringValue, name);
    EXPECT_TRUE(Call(local, "exists").boolValue);
    std::string bytes = "widget bytes";
    // The inner call with a null buffer returns zlib's starting value, and the outer one adds the
    // bytes. The page gets the number as decimal text, so an unsigned value above the int32 range
    // comes through whole.
    uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                      static_cast<uInt>(bytes.size()));
    EXPECT_EQ(Call(local, "getCRC").stringValue, std::to_string(crc));
    EXPECT_TRUE(Call(local, "open").boolValue);
    ASSERT_EQ(sOpened.size(), 1u);
    EXPECT_EQ(sOpened[0], file.string());
    EXPECT_FALSE(Call(local, "verifySignature").boolValue);
    EXPECT_EQ(Call(local, "getVersion").type, NPVariantType_Void); // not a package
    // Only downloads can be removed.
    EXPECT_FALSE(Call(local, "remove").boolValue);
    EXPECT_TRUE(fs::exists(file));
    // The url is fixed, while context is a slot for the page's own use that keeps what is written
    // to it.
    Set(local, "url", Text("x"));
    EXPECT_EQ(Get(local, "url").stringValue, name);
    Set(local, "context", Text("mine"));
    EXPECT_EQ(Get(local, "context").stringValue, "mine");

    // A file of no bytes has the checksum 0 and answers "0". The missing file below answers void,
    // so a page can tell the two apart.
    WriteFile(file, "");
    EXPECT_EQ(Call(local, "getCRC").stringValue, "0");
    fs::remove(file);
    EXPECT_FALSE(Call(local, "exists").boolValue);
    EXPECT_EQ(Call(local, "getCRC").type, NPVariantType_Void);
}

// --- downloads, INI files, the installer and the helper, together ---

TEST_F(PageObjects, APageDownloadsVerifiesUnpacksAndHasTheHelperInstall) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the helper serves without asking only as root";
    fs::path package = Root() / "package.zip";
    // Holds a folder bundle for the installer to copy and a single file for extractAndOpen, both
    // covered by the signature.
    MakeSignedPackage(package, {{"My.widget/Contents/Info.plist", "<plist/>"},
                                {"My.widget/Contents/main.js", "go();\n"},
                                {"readme.widget", "read me"}});
    fFiles["/dir/Pkg.widget"] = ReadFile(package);
    fFiles["/setup.ini"] = "[Main]\nVersion = 2.5\n[Files]\ncount=3\n";
    fFiles["/plain.zip"] = "not a zip";

    NPObject* queue = Call(fRoot, "getNewDownloadQueue").objectValue;
    ASSERT_NE(queue, nullptr);
    HostObject* complete = Function("complete");
    HostObject* failed = Function("failed");
    // The callbacks are set before the queue starts, so none of the reports is missed.
    Set(queue, "onDownloadComplete", Object(complete));
    Set(queue, "onDownloadFailed", Object(failed));
    // An address that is not text is refused and takes no place in the queue, as the length of 3
    // below shows.
    EXPECT_FALSE(Call(queue, "addToQueue", {Int(3)}).boolValue);
    // The third argument is the expected length, which pages pass loosely: from "2048kb" the
    // leading digits give 2048, the 1.9 of the next entry is cut to 1, and the boolean of the
    // third counts as 0, an unknown length.
    EXPECT_TRUE(
        Call(queue, "addToQueue", {Text("Pkg.widget"), Text("ctx"), Text("2048kb")}).boolValue);
    std::string iniURL = fServer->URL("/setup.ini");
    EXPECT_TRUE(
        Call(queue, "addToQueue", {Text(iniURL), Int(0), Double(1.9), Text("../x")}).boolValue);
    EXPECT_TRUE(
        Call(queue, "addToQueue", {Text(fServer->URL("/missing")), Int(0), Bool(true)}).boolValue);
    EXPECT_EQ(Get(queue, "length").intValue, 3);
    NPObject* first = Call(queue, "getQueueEntry", {Int(0)}).objectValue;
    ASSERT_NE(first, nullptr);
    auto* firstFile = Native<VKSFileObject>(HostValue::Object(first));
    // Relative to the page's folder.
    EXPECT_EQ(firstFile->GetURL(), "http://www.pelmo.com/dir/Pkg.widget");
    EXPECT_EQ(firstFile->GetExpectedLength(), 2048);
    EXPECT_EQ(Native<VKSFileObject>(Call(queue, "getQueueEntry", {Int(1)}))->GetExpectedLength(),
              1);
    EXPECT_EQ(Native<VKSFileObject>(Call(queue, "getQueueEntry", {Int(2)}))->GetExpectedLength(),
              0);
    // One past the last entry gives void instead of an error.
    EXPECT_EQ(Call(queue, "getQueueEntry", {Int(3)}).type, NPVariantType_Void);
    EXPECT_EQ(Get(queue, "percentage").type, NPVariantType_Void);
    // The first entry goes to the loopback server instead.
    EXPECT_TRUE(
        Call(queue, "removeFromQueue", {Text("http://www.pelmo.com/dir/Pkg.widget")}).boolValue);
    EXPECT_FALSE(Call(queue, "removeFromQueue", {Text("nothing")}).boolValue);
    std::string packageURL = fServer->URL("/dir/Pkg.widget");
    // Removing the first entry moved the others up, and the new one goes to the end: the INI file
    // is now at 0, the missing file at 1 and the package at 2.
    Call(queue, "addToQueue", {Text(packageURL)});
    // The page keeps the entry's file object beyond the queue's run.
    NPObject* packageFile = Call(queue, "getQueueEntry", {Int(2)}).objectValue;
    ASSERT_EQ(Native<VKSFileObject>(HostValue::Object(packageFile))->GetURL(), packageURL);

    Call(queue, "startQueue");
    Call(queue, "startQueue"); // a second start starts nothing beside the first
    // Three entries must end in three reports, two complete and one failed. The failure in the
    // middle does not stop the queue, since the package comes after it.
    ASSERT_TRUE(PluginTestHost::RunUntil(
        [&] { return CallsOf("complete").size() + CallsOf("failed").size() == 3; }, 20));
    ASSERT_EQ(CallsOf("complete").size(), 2u);
    ASSERT_EQ(CallsOf("failed").size(), 1u);
    // The failure report carries a message at index 3 and the server's HTTP status at index 4.
    EXPECT_EQ(CallsOf("failed")[0].arguments[3].stringValue.empty(), false);
    EXPECT_EQ(CallsOf("failed")[0].arguments[4].intValue, 404);
    EXPECT_EQ(Get(queue, "currentDownload").type, NPVariantType_Void);
    // Callbacks get the queue, then the entry's file object.
    EXPECT_EQ(CallsOf("complete")[1].arguments[1].objectValue, queue);
    EXPECT_EQ(CallsOf("complete")[1].arguments[2].objectValue, packageFile);
    // The file object is still usable after its entry left the queue, because the reference in
    // fHeld keeps it; its current length is then the whole size served.
    EXPECT_EQ(Native<VKSFileObject>(HostValue::Object(packageFile))->GetCurrentLength(),
              static_cast<int32_t>(fFiles["/dir/Pkg.widget"].size()));

    // The INI file, by its URL.
    NPObject* ini = Get(fRoot, "IniReader").objectValue;
    ASSERT_NE(ini, nullptr);
    // Before a file is open, the reader answers void.
    EXPECT_EQ(Call(ini, "getValue", {Text("main"), Text("version")}).type, NPVariantType_Void);
    // Only an address that was downloaded can be opened; the reader does not fetch one itself.
    EXPECT_FALSE(Call(ini, "openFile", {Text(fServer->URL("/never"))}).boolValue);
    EXPECT_TRUE(Call(ini, "openFile", {Text(iniURL)}).boolValue);
    EXPECT_EQ(Call(ini, "getValue", {Text("Main"), Text("Version")}).stringValue, "2.5");
    // With a file open, null means that there is no such value, while the missing argument on the
    // next line gives void. Pages can tell "not there" from "asked wrongly" by this, so the two
    // must not be merged.
    EXPECT_EQ(Call(ini, "getValue", {Text("Main"), Text("none")}).type, NPVariantType_Null);
    EXPECT_EQ(Call(ini, "getValue", {Text("Main")}).type, NPVariantType_Void);
    // Section names come back in lower case whatever the file's spelling, in the order of the
    // file. The end of the list is null, and after closeFile the answer is void again.
    EXPECT_EQ(Call(ini, "getNextSection").stringValue, "main");
    EXPECT_EQ(Call(ini, "getNextSection").stringValue, "files");
    EXPECT_EQ(Call(ini, "getNextSection").type, NPVariantType_Null);
    Call(ini, "resetSectionEnumerator");
    EXPECT_EQ(Call(ini, "getNextSection").stringValue, "main");
    Call(ini, "closeFile");
    EXPECT_EQ(Call(ini, "getNextSection").type, NPVariantType_Void);

    // The package file: signed, with companions of approved names only.
    EXPECT_TRUE(Call(packageFile, "verifySignature").boolValue);
    EXPECT_FALSE(Get(packageFile, "fileTitle").stringValue.empty());
    EXPECT_EQ(Call(packageFile, "writeBuddyFile", {Text(".txt"), Text("x")}).type,
              NPVariantType_Void);
    // Ends in an approved extension but contains path steps, so checking the ending alone would
    // write outside the package's place.
    EXPECT_EQ(Call(packageFile, "writeBuddyFile", {Text("/../x.zrkmanifest"), Text("x")}).type,
              NPVariantType_Void);
    NPObject* manifest =
        Call(packageFile, "writeBuddyFile", {Text(".zrkmanifest"), Text("install me")}).objectValue;
    ASSERT_NE(manifest, nullptr);
    std::string downloaded = GetDownloadedFilePath(packageURL);
    // The companion's name is the downloaded file's full path with the given ending added, so it
    // lies beside the package.
    EXPECT_EQ(ReadFile(downloaded + ".zrkmanifest"), "install me");
    EXPECT_TRUE(Call(manifest, "exists").boolValue);
    // The name must be an entry of the package. The good name below is unpacked into a folder
    // called like the download plus ".extracted", and the path there goes to the open hook.
    EXPECT_FALSE(Call(packageFile, "extractAndOpen", {Text("nothing.widget")}).boolValue);
    EXPECT_TRUE(Call(packageFile, "extractAndOpen", {Text("readme.widget")}).boolValue);
    ASSERT_EQ(sOpened.size(), 1u);
    EXPECT_EQ(sOpened[0], downloaded + ".extracted/readme.widget");

    // The installer: only with the token of a verified signed script.
    EXPECT_EQ(Call(fRoot, "getInstaller", {Text("wrong")}).type, NPVariantType_Void);
    std::string token = Token();
    ASSERT_FALSE(token.empty());
    NPObject* installer = Call(fRoot, "getInstaller", {Text(token)}).objectValue;
    ASSERT_NE(installer, nullptr);
    // Kept to look at the driver behind the page object. It holds no reference, so it is good only
    // while fHeld keeps the installer object.
    auto* native = Native<VKSInstallerObject>(HostValue::Object(installer));
    HostObject* results = Function("results");
    Set(installer, "onFileResult", Object(results));
    // Set before the first command that starts a helper. The refused commands that follow start
    // none, which IsRunning confirms.
    Installer::SetHelperPath(AGENT_PROGRAM);

    // A missing argument is refused through onFileResult, and starts nothing.
    Call(installer, "copyFile", {Text("/a")});
    // The call itself answers void even when refused; the verdict comes later through
    // onFileResult, so the test has to turn the main loop for it.
    EXPECT_EQ(Call(installer, "deleteFile", {Int(3), Text("refused")}).type, NPVariantType_Void);
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return CallsOf("results").size() == 2; }, 20));
    EXPECT_FALSE(native->GetInstaller()->IsRunning());
    for (const auto& call : CallsOf("results")) {
        EXPECT_FALSE(call.arguments[2].boolValue);
        EXPECT_EQ(call.arguments[3].stringValue,
                  "One or more parameters is missing or not a string");
    }
    // Index 1 is the command word, 2 success, 3 a message or path and 4 the page's own callback
    // text. The text comes back as given even for a refused command, and is void when the page
    // passed none, as in this copyFile.
    EXPECT_EQ(CallsOf("results")[0].arguments[1].stringValue, "COPY");
    EXPECT_EQ(CallsOf("results")[0].arguments[4].type, NPVariantType_Void);
    EXPECT_EQ(CallsOf("results")[1].arguments[1].stringValue, "DELETE");
    EXPECT_EQ(CallsOf("results")[1].arguments[4].stringValue, "refused");
    fHost->ClearRecords();
    // So is a request longer than the helper takes in: it would drop the line.
    Call(installer, "exists", {Text("/" + std::string(Comm::kMaxLineLength, 'x')), Text("long")});
    // The path is a slash plus kMaxLineLength characters, so it is over the limit by itself,
    // before the command word and separators are added.
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return CallsOf("results").size() == 1; }, 20));
    EXPECT_FALSE(native->GetInstaller()->IsRunning());
    EXPECT_EQ(CallsOf("results")[0].arguments[1].stringValue, "EXISTS");
    EXPECT_FALSE(CallsOf("results")[0].arguments[2].boolValue);
    EXPECT_EQ(CallsOf("results")[0].arguments[3].stringValue,
              "The request is too long for the installer helper");
    EXPECT_EQ(CallsOf("results")[0].arguments[4].stringValue, "long");
    fHost->ClearRecords();

    Call(installer, "extract", {Text(downloaded), Text("unpacked")});
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return CallsOf("results").size() == 1; }, 20));
    auto extracted = CallsOf("results")[0].arguments;
    ASSERT_EQ(extracted.size(), 5u); // the function itself, then the four
    EXPECT_EQ(extracted[1].stringValue, "EXTRACT");
    EXPECT_TRUE(extracted[2].boolValue);
    // On success the message slot carries the folder the package was unpacked into, so a page can
    // build the paths for its next commands from it.
    EXPECT_EQ(extracted[3].stringValue, downloaded + ".extracted");
    EXPECT_EQ(extracted[4].stringValue, "unpacked");
    EXPECT_EQ(ReadFile(downloaded + ".extracted/My.widget/Contents/main.js"), "go();\n");

    std::string widgets = FindWidgetsFolder();
    fs::create_directories(widgets);
    // This name lies in the widgets folder and not in the test's own root, hence the process id in
    // it and the removal once the copy is checked.
    fs::path installed = fs::path(widgets) / ("pinst-e2e-" + std::to_string(getpid()) + ".widget");
    Call(installer, "copyFile",
         {Text(downloaded + ".extracted/My.widget"), Text(installed.string()), Text("copied")});
    Call(installer, "exists", {Text(installed.string())});
    // Separators and line ends travel escaped and come back whole.
    Call(installer, "exists", {Text("/no:such\nfile"), Text("odd")});
    // The three commands were given without waiting in between. Results come in the order of the
    // commands, so with the extraction at 0 the copy is at 1 and the two existence checks at 2 and
    // 3.
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return CallsOf("results").size() == 4; }, 20));
    // The colon separates fields and the line feed ends a request on the way to the helper. Sent
    // unescaped, this path would be split or cut short, and the message would not show it whole.
    EXPECT_EQ(CallsOf("results")[3].arguments[3].stringValue,
              "File or directory '/no:such\nfile' does not exist");
    EXPECT_EQ(CallsOf("results")[3].arguments[4].stringValue, "odd");
    auto copied = CallsOf("results")[1].arguments;
    EXPECT_EQ(copied[1].stringValue, "COPY");
    EXPECT_TRUE(copied[2].boolValue) << copied[3].stringValue;
    EXPECT_EQ(copied[4].stringValue, "copied");
    EXPECT_EQ(CallsOf("results")[2].arguments[1].stringValue, "EXISTS");
    EXPECT_EQ(CallsOf("results")[2].arguments[4].type, NPVariantType_Void);
    EXPECT_EQ(ReadFile(installed / "Contents/main.js"), "go();\n");
    fs::remove_all(installed);

    // A package that does not verify is not unpacked.
    Call(installer, "extract", {Text((Root() / "none.zip").string())});
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return CallsOf("results").size() == 5; }, 20));
    EXPECT_FALSE(CallsOf("results")[4].arguments[2].boolValue);

    // Released: the driver ends with its helper; later calls do nothing.
    Call(fRoot, "releaseInstaller");
    // The page's installer object outlives its driver: the page still holds a reference, but the
    // link to the driver is null. Its methods must therefore check the link before use, and report
    // failure through the callback as the late deleteFile does.
    EXPECT_EQ(native->GetInstaller(), nullptr);
    Call(installer, "deleteFile", {Text(installed.string()), Text("late")});
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return CallsOf("results").size() == 6; }, 20));
    EXPECT_FALSE(CallsOf("results")[5].arguments[2].boolValue);
    EXPECT_EQ(CallsOf("results")[5].arguments[3].stringValue, "The installer has been released");
    // The driver may need turns of the main loop to finish, so its end is awaited and not expected
    // at once.
    EXPECT_TRUE(PluginTestHost::RunUntil([] { return Installer::LiveCount() == 0; }));
    // The token opened one installer already and opens no second one after the release.
    EXPECT_EQ(Call(fRoot, "getInstaller", {Text(token)}).type, NPVariantType_Void);
    EXPECT_TRUE(Call(packageFile, "remove").boolValue);
    EXPECT_FALSE(fs::exists(downloaded));
}

TEST_F(PageObjects, APageCancelsAndRestartsTheQueueFromItsProgressCallback) {
    // 4 << 20 is 4,194,304 bytes, large enough to arrive in many pieces, so the first progress
    // report comes while most of the file is still on its way.
    fFiles["/big"] = std::string(4 << 20, 'b');
    fFiles["/small"] = "small";
    NPObject* queue = Call(fRoot, "getNewDownloadQueue").objectValue;
    ASSERT_NE(queue, nullptr);
    Set(queue, "onDownloadBegin", Object(Function("begin")));
    Set(queue, "onDownloadProgress", Object(Function("progress")));
    Set(queue, "onDownloadComplete", Object(Function("complete")));
    Set(queue, "onDownloadFailed", Object(Function("failed")));
    Call(queue, "addToQueue", {Text(fServer->URL("/big"))});
    Call(queue, "addToQueue", {Text(fServer->URL("/small"))});
    NPObject* big = Call(queue, "getQueueEntry", {Int(0)}).objectValue;
    // The page gives up on the first file at its first bytes and goes on.
    bool cancelled = false;
    // The handler runs inside the plug-in's own progress callback, so cancelling and starting here
    // re-enter the queue while it is still reporting. The queue must not go on using the download
    // it reported for once the callback returns.
    fHost->SetCallHandler([&](const PluginTestHost::Invocation& call) {
        if (call.object != "progress" || cancelled)
            return;
        // Set before the calls below, so that reports they cause, and those of the second file, do
        // not cancel again.
        cancelled = true;
        Call(queue, "cancelDownload");
        Call(queue, "startQueue");
    });
    Call(queue, "startQueue");
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return !CallsOf("complete").empty(); }, 20));
    // Turns the loop a little longer, so that a late report for the cancelled file would still be
    // recorded and fail the counts below.
    PluginTestHost::RunFor(0.3);
    // The handler refers to locals of this test, so it is removed before they go out of scope.
    fHost->SetCallHandler(nullptr);
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(CallsOf("complete").size(), 1u);
    EXPECT_EQ(CallsOf("complete")[0].arguments[1].objectValue, queue);
    EXPECT_NE(CallsOf("complete")[0].arguments[2].objectValue, big) << "the second file";
    EXPECT_TRUE(CallsOf("failed").empty());
    // One begin for each file: the cancelled one did start, and the restart went on with the
    // second instead of repeating the first.
    EXPECT_EQ(CallsOf("begin").size(), 2u);
    // Adds one for each progress report whose file object is the first file; the only one allowed
    // is the report that cancelled it.
    size_t ofBig = 0;
    for (const auto& call : CallsOf("progress"))
        ofBig += call.arguments[2].objectValue == big;
    EXPECT_EQ(ofBig, 1u) << "nothing reports for the cancelled download";
}

TEST_F(PageObjects, QueueProgressCoversTheWholeQueue) {
    // Static so that the lambda below can read it without a capture. The test moves this clock by
    // hand, which makes the time estimates exact.
    static uint32_t ticks = 0;
    VKSDownloaderObject::SetTickSource([] { return ticks; });
    NPObject* queue = Call(fRoot, "getNewDownloadQueue").objectValue;
    ASSERT_NE(queue, nullptr);
    auto* native = Native<VKSDownloaderObject>(HostValue::Object(queue));
    // A server that never answers keeps the first download running.
    ticks = 600;
    // Expected lengths of 100, 200 and 300 bytes, 600 in all; the percentages and times below are
    // shares of this total.
    for (int i = 1; i <= 3; ++i)
        Call(queue, "addToQueue",
             {Text("http://127.0.0.1:9/f" + std::to_string(i)), Int(0), Int(i * 100)});
    Call(queue, "startQueue");
    // The transfer's callbacks are called directly, so that the bytes and the moment of each
    // report are the test's choice. With no bytes and no time gone there is no speed to reckon
    // with, and the time left must be 0.
    native->HTTPBegin("http://127.0.0.1:9/f1", 0);
    EXPECT_EQ(Get(queue, "timeRemaining").intValue, 0);
    // 600 ticks after the start; at ten seconds, that is 60 ticks a second.
    ticks = 1200; // ten seconds after the queue began, 50 bytes in
    native->HTTPProgress("http://127.0.0.1:9/f1", 0, 50, 50, 100, 0.5);
    // 50 of the whole queue's 600 bytes, not of the current file's 100. The value is a fraction
    // between 0 and 1.
    EXPECT_DOUBLE_EQ(Get(queue, "percentage").doubleValue, 50.0 / 600.0);
    // 550 bytes left at 5 bytes a second.
    EXPECT_EQ(Get(queue, "timeRemaining").intValue, 111);
    NPObject* current = Get(queue, "currentDownload").objectValue;
    // The current file has 50 bytes left, which is 10 seconds at 5 bytes a second, and the
    // expected value is 11. The queue's 550 bytes likewise make 110 seconds, and 111 is expected:
    // both estimates lie one second above the plain quotient.
    EXPECT_EQ(Get(current, "timeRemaining").intValue, 11);
    Call(queue, "cancelDownload");
    // The clock source is shared by the whole process, so it is put back for the tests that
    // follow.
    VKSDownloaderObject::SetTickSource(nullptr);
}

} // namespace

namespace {

// Collects what the extractions report. The context number tells them apart, since the reports may
// come in any order. It has to outlive every extraction that is still attached to it.
class UnzipSink : public UnzipResult {
public:
    void result(bool success, const std::string& target, int32_t context) override {
        results.push_back({success, target, context});
    }
    struct Entry {
        bool success;
        std::string target;
        int32_t context;
    };
    std::vector<Entry> results;
};

TEST_F(PageObjects, ExtractionsReportOnTheMainLoopUnlessDetached) {
    fs::path good = Root() / "good.zip";
    MakeSignedPackage(good, {{"a.txt", "a"}});
    fs::path bad = Root() / "bad.zip";
    WriteZip(bad, {{"a.txt", "a"}});
    UnzipSink sink;
    // The test keeps raw pointers and deletes none of them. Once the loop has run, an extraction
    // may be gone, so the last check only passes its pointer to IsLive and does not look inside
    // the object.
    auto* first = new ThreadedUnzip(&sink);
    auto* second = new ThreadedUnzip(&sink);
    auto* detached = new ThreadedUnzip(&sink);
    StartThreadedUnzip(first, good.string(), (Root() / "out1").string(), 5);
    StartThreadedUnzip(second, bad.string(), (Root() / "out2").string(), 6);
    StartThreadedUnzip(detached, good.string(), (Root() / "out3").string(), 7);
    // Detached after it was started, so its worker may be running or even done by now; in either
    // case no result may reach the sink.
    ThreadedUnzip::Detach(detached);
    EXPECT_TRUE(sink.results.empty()); // never from the worker
    // Only the two attached extractions count. The extra 1.2 seconds below give the detached one
    // time to report by mistake.
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return sink.results.size() == 2; }));
    PluginTestHost::RunFor(1.2);
    ASSERT_EQ(sink.results.size(), 2u);
    // The two workers may finish in either order; sorted by context, 5 is the good package and 6
    // the bad one.
    std::sort(sink.results.begin(), sink.results.end(),
              [](const auto& a, const auto& b) { return a.context < b.context; });
    EXPECT_TRUE(sink.results[0].success);
    EXPECT_EQ(sink.results[0].target, (Root() / "out1").string());
    EXPECT_EQ(ReadFile(Root() / "out1/a.txt"), "a");
    EXPECT_FALSE(sink.results[1].success);
    // The unsigned package is refused before anything is written, so not even its target folder
    // exists.
    EXPECT_FALSE(fs::exists(Root() / "out2"));
    EXPECT_FALSE(ThreadedUnzip::IsLive(detached));
}

TEST_F(PageObjects, AQueueWithoutCallbacksStillAdvances) {
    // Two files, because the step from one to the next is what must not depend on a callback being
    // set.
    fFiles["/one"] = "1";
    fFiles["/two"] = "22";
    NPObject* queue = Call(fRoot, "getNewDownloadQueue").objectValue;
    ASSERT_NE(queue, nullptr);
    Call(queue, "addToQueue", {Text(fServer->URL("/one"))});
    Call(queue, "addToQueue", {Text(fServer->URL("/two"))});
    Call(queue, "startQueue");
    // There is no callback to wait for, so the test watches the queue itself. Finished entries
    // leave it, so it is done when nothing is current and the length is 0.
    ASSERT_TRUE(PluginTestHost::RunUntil([&] {
        return Get(queue, "currentDownload").type == NPVariantType_Void &&
               Get(queue, "length").intValue == 0;
    }));
    EXPECT_EQ(ReadFile(GetDownloadedFilePath(fServer->URL("/two"))), "22");
}

} // namespace

namespace {

TEST_F(PageObjects, ARefusedPromptReachesThePageAsCancel) {
    fs::path received = Root() / "received";
    fs::path script = Root() / "helper.sh";
    WriteFile(script, "#!/bin/sh\nread line\necho \"$line\" > '" + received.string() +
                          "'\necho '+CANCEL::0'\n");
    // A newly written file cannot be executed; the driver starts the script as a program, so it
    // needs the owner's execute right.
    fs::permissions(script, fs::perms::owner_all);
    Installer::SetHelperPath(script.string());

    NPObject* installer = Call(fRoot, "getInstaller", {Text(Token())}).objectValue;
    ASSERT_NE(installer, nullptr);
    HostObject* results = Function("results");
    Set(installer, "onFileResult", Object(results));
    // Reading the property back gives the page its own function, the same object and no wrapper.
    EXPECT_EQ(Get(installer, "onFileResult").objectValue, &results->header);
    Call(installer, "executeProcess",
         {Text("/bin/echo"), Text("callback"), Text("a"), Int(5), Text("b")});
    // One request leads to two reports: first the refusal itself, then the failure of the command
    // that was waiting.
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return CallsOf("results").size() == 2; }));
    // The callback text stays on the plug-in's side and is not in the line. The number 5 is not
    // text, but it keeps its place as an empty field, so "b" remains the third argument: a,
    // nothing, b.
    EXPECT_EQ(ReadFile(received), "+EXECUTE:/bin/echo:a::b:1\n");
    // The command the refusal stopped fails as well, with its own callback.
    auto stopped = CallsOf("results")[1].arguments;
    EXPECT_EQ(stopped[1].stringValue, "EXECUTE");
    EXPECT_FALSE(stopped[2].boolValue);
    EXPECT_EQ(stopped[3].stringValue, "The administrator's permission was refused");
    EXPECT_EQ(stopped[4].stringValue, "callback");
    auto cancel = CallsOf("results")[0].arguments;
    ASSERT_EQ(cancel.size(), 5u);
    EXPECT_EQ(cancel[1].stringValue, "CANCEL");
    EXPECT_FALSE(cancel[2].boolValue);
    // The refusal belongs to no single command, so it carries an empty message and a void
    // callback; the explanation in words comes with the stopped command.
    EXPECT_EQ(cancel[3].stringValue, "");
    EXPECT_EQ(cancel[4].type, NPVariantType_Void);
    Call(fRoot, "releaseInstaller");
    // Checked straight after the release, with no turn of the main loop between, so the driver
    // must be gone by the time releaseInstaller returns here.
    EXPECT_EQ(Installer::LiveCount(), 0u);
}

} // namespace
