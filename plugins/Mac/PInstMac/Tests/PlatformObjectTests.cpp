// The instance start with the site lock, the root object and its gate, the
// single entry's hand-out rule, the unload clean-up and signed scripts,
// through the test host playing the browser.
#include "PluginTestHost.h"
#include "SigningSupport.h"
#include "TestServer.h"

#include "PluginEntry.h"
#include "PluginFiles.h"
#include "PluginObject.h"
#include "ScriptRunner.h"
#include "StatusCheck.h"
#include "VKSPlatformObject.h"

#include <set>

namespace {

// The token put into the test script "install('$RND'); confirm('$RND');",
// or empty when the text is not that script with one well-formed token twice.
std::string TokenOfScript(const std::string& text) {
    const std::string head = "install('";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    if (text.rfind(head, 0) != 0)
        return std::string();
    size_t end = text.find('\'', head.size());
    if (end == std::string::npos)
        return std::string();
    std::string token = text.substr(head.size(), end - head.size());
    // The bounds are those of MakeToken(48): 'P' plus 48 to 96 lowercase hex digits. The digit
    // search starts at 1 because 'P' itself is no hex digit.
    bool wellFormed = token.size() >= 49 && token.size() <= 97 && token[0] == 'P' &&
                      token.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
    // Rebuilding the whole text checks in one step that both tokens are equal and nothing follows.
    // The line end is "\r\n" although the tests sign a script ending in "\n", because S/MIME signs
    // text with CRLF line ends.
    if (!wellFormed || text != head + token + "'); confirm('" + token + "');\r\n")
        return std::string();
    return token;
}

// Fixture with one browser host, one local server and one plug-in function table. SetUp loads the
// plug-in but starts no instance: a test first sets fStatus if it needs to, then calls Start. A
// test may start successfully once at most, since a second success would overwrite fObject and
// lose its reference.
class PlatformTest : public PluginFolders {
protected:
    void SetUp() override {
        PluginFolders::SetUp();
        TestKeys::Pin();
        // Drops a status object left by an earlier test, so that the next one is created anew and
        // asks this fixture's server.
        StatusCheck::Destroy();
        // The handler reads fStatus and fFiles at the time of the request, so a test can change
        // both after SetUp. It captures this, so the server must be gone before the fixture is.
        fServer = std::make_unique<TestServer>([this](const ServerRequest& request) {
            ServerResponse response;
            if (request.path.rfind("/status", 0) == 0) {
                // The query is cut off before the lookup: "/forged.js?a=1" finds "/forged.js", and
                // without a '?' substr keeps the whole path. Asking count first keeps operator[]
                // from inserting an empty file for an unknown path.
                response.body = fStatus;
            } else if (fFiles.count(request.path.substr(0, request.path.find('?')))) {
                response.body = fFiles[request.path.substr(0, request.path.find('?'))];
            } else {
                response.status = 404;
                response.body = "none";
            }
            return response;
        });
        StatusCheck::SetStatusURL(fServer->URL("/status"));
        fHost = std::make_unique<PluginTestHost>();
        // Set before NP_Initialize, which is handed this table.
        fHost->Funcs()->version = 19;
        ASSERT_EQ(NP_Initialize(fHost->Funcs()), NPERR_NO_ERROR);
        ASSERT_EQ(NP_GetEntryPoints(&fFuncs), NPERR_NO_ERROR);
    }
    void TearDown() override {
        // Order matters: the test's own reference goes first, then the instance, then the plug-in.
        // Only after that must the count of stored objects be zero, so a leaked object fails the
        // test that leaked it.
        if (fObject)
            fHost->Funcs()->releaseobject(fObject);
        // The result is ignored because some tests have already destroyed the instance themselves.
        fFuncs.destroy(fHost->Instance(), nullptr);
        NP_Shutdown();
        EXPECT_EQ(StoredObjectCount(), 0u);
        fHost.reset();
        fServer.reset();
        PluginFolders::TearDown();
    }

    // A new instance on the page; the root object (one reference of the
    // test's own) when the page gets one.
    NPError Start(const std::string& page) {
        // The address must be in place before newp, which decides on it whether the page may start
        // an instance.
        fHost->SetPageURL(page);
        NPError error = fFuncs.newp(nullptr, fHost->Instance(), 1, 0, nullptr, nullptr, nullptr);
        NPObject* object = nullptr;
        // Asked even when newp has failed, so that a refused page which still got an object would
        // show up as a non-null fObject.
        if (fFuncs.getvalue(fHost->Instance(), NPPVpluginScriptableNPObject, &object) == 0) {
            // This extra reference lets the root object outlive its instance; TearDown gives it
            // back.
            fHost->Funcs()->retainobject(object);
            fObject = object;
        }
        return error;
    }
    VKSPlatformObject* Root() const {
        return dynamic_cast<VKSPlatformObject*>(PluginObject::FromNPObject(fObject));
    }
    HostValue Get(const char* name) {
        NPVariant result;
        // Preset to Void because the return value of getProperty is not looked at: a refused read
        // shows up as a Void value.
        Browser::SetVoid(result);
        fObject->_class->getProperty(fObject, fHost->Identifier(name), &result);
        HostValue value = HostValue::From(result);
        Release(result);
        return value;
    }
    HostValue Call(const char* name, std::vector<NPVariant> args = {}) {
        NPVariant result;
        Browser::SetVoid(result);
        // invoke must return true even for an unknown or refused method; the caller recognises
        // those by the Void result.
        EXPECT_TRUE(fObject->_class->invoke(fObject, fHost->Identifier(name), args.data(),
                                            static_cast<uint32_t>(args.size()), &result));
        HostValue value = HostValue::From(result);
        Release(result);
        return value;
    }
    void Release(NPVariant& variant) {
        if (variant.type == NPVariantType_Object)
            fHost->Funcs()->releaseobject(variant.value.objectValue);
        else
            fHost->Funcs()->releasevariantvalue(&variant);
    }
    // The variant only points at the characters. A temporary string inside a Call expression lives
    // until that call ends, but a variant kept from a temporary would dangle. The length travels
    // separately, so embedded zero bytes survive.
    static NPVariant Text(const std::string& text) {
        NPVariant v;
        v.type = NPVariantType_String;
        v.value.stringValue = {text.data(), static_cast<uint32_t>(text.size())};
        return v;
    }
    static NPVariant Bool(bool value) {
        NPVariant v;
        v.type = NPVariantType_Bool;
        v.value.boolValue = value;
        return v;
    }
    // Kept apart from Bool because the variant type matters to the plug-in: Int(1) is not accepted
    // in place of Bool(true).
    static NPVariant Int(int32_t value) {
        NPVariant v;
        v.type = NPVariantType_Int32;
        v.value.intValue = value;
        return v;
    }

    std::unique_ptr<TestServer> fServer;
    std::unique_ptr<PluginTestHost> fHost;
    NPPluginFuncs fFuncs{};
    // Stays null until a page is given the root object; TearDown releases it only when set.
    NPObject* fObject = nullptr;
    // "1" makes getStatus answer "ok", "0" makes it answer "fail".
    std::string fStatus = "1";
    // Maps a path without its query to the body served for it; other paths get a 404, except those
    // starting with "/status".
    std::map<std::string, std::string> fFiles;
};

// Each refused start is followed by destroy, so the same host instance can be started again with
// the next address. The count of stored objects must not have moved after a refusal.
TEST_F(PlatformTest, AllowedPageGetsTheRootObjectAndRefusedPageTheErrorCode) {
    size_t before = StoredObjectCount();
    EXPECT_EQ(Start("http://people.pelmo.com/mine.html"), NPERR_INVALID_URL);
    EXPECT_EQ(fObject, nullptr);
    EXPECT_EQ(StoredObjectCount(), before);
    EXPECT_EQ(fFuncs.destroy(fHost->Instance(), nullptr), NPERR_NO_ERROR);
    // As C text this address would end after an allowed host.
    const char nul[] = "http://www.pelmo.com\0.evil.example/";
    // sizeof minus 1 drops just the literal's closing zero, so all 35 characters are passed, the
    // embedded zero included. Built from the bare pointer, the string would stop after 20
    // characters, at an allowed host.
    EXPECT_EQ(Start(std::string(nul, sizeof nul - 1)), NPERR_INVALID_URL);
    EXPECT_EQ(fObject, nullptr);
    EXPECT_EQ(fFuncs.destroy(fHost->Instance(), nullptr), NPERR_NO_ERROR);

    // A page elsewhere that sets its own document.URL to an allowed site.
    fHost->SetPageURL("http://evil.example/page.html");
    fHost->SetProperty(fHost->Document(), "URL",
                       HostValue::String("http://www.pelmo.com/install.html"));
    // Called directly because Start would set the page address again. The refusal shows that the
    // document's own URL property does not decide.
    EXPECT_EQ(fFuncs.newp(nullptr, fHost->Instance(), 1, 0, nullptr, nullptr, nullptr),
              NPERR_INVALID_URL);
    NPObject* refused = nullptr;
    EXPECT_NE(fFuncs.getvalue(fHost->Instance(), NPPVpluginScriptableNPObject, &refused), 0);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(StoredObjectCount(), before);
    EXPECT_EQ(fFuncs.destroy(fHost->Instance(), nullptr), NPERR_NO_ERROR);

    EXPECT_EQ(Start("http://www.pelmo.com/install.html"), NPERR_NO_ERROR);
    ASSERT_NE(fObject, nullptr);
    // Entered through NP_Initialize: the instance's own reference is handed
    // out, and the test added one.
    EXPECT_EQ(fObject->referenceCount, 2u);
    EXPECT_EQ(Get("objectName").stringValue, "VKSPlatformObject");
    EXPECT_EQ(Call("getPropertyNames").stringValue, "objectName,version,OS,IniReader,UI");
    EXPECT_EQ(Call("getMethodNames").stringValue,
              "getPropertyNames,getMethodNames,getStatus,getApplicationByName,"
              "getApplicationByBundleId,findApplicationByBundleId,getNewDownloadQueue,"
              "getLocalFileObject,getInstaller,releaseInstaller,runSignedScript,"
              "runSignedScriptString");
    EXPECT_EQ(Call("getStatus").stringValue, "ok");
    // Call has also checked that invoke returned true, so an unknown method is an empty answer and
    // not an error.
    EXPECT_EQ(Call("noSuchMethod").type, NPVariantType_Void);
    // Child objects come with references of their own for the page.
    HostValue os = Get("OS");
    EXPECT_EQ(os.type, NPVariantType_Object);
    HostValue queue = Call("getNewDownloadQueue");
    EXPECT_EQ(queue.type, NPVariantType_Object);
}

// A failed status does not stop the start: newp succeeds and the root object is handed out. What
// is refused afterwards comes back as Void.
TEST_F(PlatformTest, BeforeStatusOkOnlyVersionAndStatusAnswer) {
    fStatus = "0";
    ASSERT_EQ(Start("https://www.pelmo.com/"), NPERR_NO_ERROR);
    ASSERT_NE(fObject, nullptr);
    EXPECT_EQ(Get("version").stringValue, VKSPlatformObject::GetVersionText());
    EXPECT_EQ(Call("getStatus").stringValue, "fail");
    EXPECT_EQ(Get("objectName").type, NPVariantType_Void);
    EXPECT_EQ(Call("getPropertyNames").type, NPVariantType_Void);
    // Name lookups are never gated.
    EXPECT_TRUE(fObject->_class->hasProperty(fObject, fHost->Identifier("objectName")));
    EXPECT_FALSE(fObject->_class->hasProperty(fObject, fHost->Identifier("nothing")));
}

// Uses a function table and pointers of its own and leaves fObject null, so TearDown has no
// reference to release.
TEST_F(PlatformTest, SingleEntryRetainsEveryHandOutAndShutdownCleansUp) {
    PNPP_ShutdownProcPtr shutdown = nullptr;
    NPPluginFuncs funcs{};
    ASSERT_EQ(PInstMac_SingleEntry(fHost->Funcs(), &funcs, &shutdown), NPERR_NO_ERROR);
    EXPECT_EQ(funcs.version, 11);
    ASSERT_NE(shutdown, nullptr);
    fHost->SetPageURL("http://www.pelmo.com/");
    ASSERT_EQ(funcs.newp(nullptr, fHost->Instance(), 1, 0, nullptr, nullptr, nullptr), 0);
    NPObject* first = nullptr;
    NPObject* second = nullptr;
    ASSERT_EQ(funcs.getvalue(fHost->Instance(), NPPVpluginScriptableNPObject, &first), 0);
    ASSERT_EQ(funcs.getvalue(fHost->Instance(), NPPVpluginScriptableNPObject, &second), 0);
    EXPECT_EQ(first, second);
    // One reference of the instance and one for each getvalue. After NP_Initialize getvalue adds
    // none, which is why the first test counts 2 with its own.
    EXPECT_EQ(first->referenceCount, 3u);
    // The root and its OS, INI-reader and installer objects.
    EXPECT_EQ(StoredObjectCount(), 4u);
    // The page's references are dropped, the instance's stays: the unload
    // clean-up deletes the object, once.
    fHost->Funcs()->releaseobject(first);
    fHost->Funcs()->releaseobject(second);
    // No destroy has been called, so the instance's data is still attached. It is detached here
    // because TearDown calls destroy on this instance later and must not meet an object that
    // shutdown has deleted.
    fHost->Instance()->pdata = nullptr;
    shutdown();
    EXPECT_EQ(StoredObjectCount(), 0u);
    // Loads the plug-in again so that destroy and NP_Shutdown in TearDown have something to close.
    NP_Initialize(fHost->Funcs());
}

TEST_F(PlatformTest, SignedScriptsGetATokenAndForgedOnesReportTheirFailure) {
    ASSERT_EQ(Start("http://www.pelmo.com/"), NPERR_NO_ERROR);
    ASSERT_NE(fObject, nullptr);
    TestKeys& keys = TestKeys::Get();
    const std::string script = "install('$RND'); confirm('$RND');\n";
    const std::string message = keys.SignSMIME(script, Signer::kMaker);

    // Inline, raw and as Base64 with line breaks.
    for (int base64 = 0; base64 < 2; ++base64) {
        fHost->ClearRecords();
        std::string text = base64 ? TestKeys::SignedFileText(message) : message;
        Call("runSignedScriptString", {Text(text), Bool(base64 == 1)});
        // Inline scripts have run by the time the call returns, so no waiting is needed here,
        // unlike for the downloads below.
        ASSERT_EQ(fHost->Evaluations().size(), 1u);
        std::string token = TokenOfScript(fHost->Evaluations()[0]);
        ASSERT_FALSE(token.empty()) << fHost->Evaluations()[0];
        EXPECT_EQ(Root()->GetToken(), token);
    }
    // This is the token of the second round; every accepted script replaces the one before.
    std::string token = Root()->GetToken();
    // A number is no Base64 flag; a stranger's script runs nothing and keeps
    // the token.
    fHost->ClearRecords();
    Call("runSignedScriptString", {Text(TestKeys::SignedFileText(message)), Int(1)});
    // Without a second argument the text is taken as raw. An inline script that fails is silent:
    // the failure function is called just for downloads.
    Call("runSignedScriptString", {Text(keys.SignSMIME(script, Signer::kStranger))});
    EXPECT_TRUE(fHost->Evaluations().empty());
    EXPECT_EQ(Root()->GetToken(), token);
    Call("releaseInstaller");
    EXPECT_EQ(Root()->GetToken(), "");

    // Downloaded: a good script runs; a forged one and a failed download
    // call the failure function, the address escaped.
    fFiles["/good.js"] = message;
    fFiles["/forged.js"] = keys.SignSMIME(script, Signer::kStranger);
    fHost->ClearRecords();
    Call("runSignedScript", {Text(fServer->URL("/good.js"))});
    // The quote in the query would end the string literal of the failure call if it were pasted in
    // unescaped.
    Call("runSignedScript", {Text(fServer->URL("/forged.js?a=\");alert(1);//"))});
    Call("runSignedScript", {Text(fServer->URL("/missing.js"))});
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return fHost->Evaluations().size() == 3; }));
    std::vector<std::string> runs = fHost->Evaluations();
    // Downloads may finish in any order. Sorting puts the two failure calls first, as '_' sorts
    // before 'i', and "/forged.js" before "/missing.js", which leaves the good script last.
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs[0], "__SignedScriptFailure(\"" + fServer->URL("/forged.js?a=") +
                           "\\u0022);alert(1);//\", \"Script signature invalid\", -8000);");
    // The message between address and code is left open; the code at the end is the server's HTTP
    // status.
    EXPECT_EQ(runs[1].rfind("__SignedScriptFailure(\"" + fServer->URL("/missing.js") + "\", \"", 0),
              0u)
        << runs[1];
    EXPECT_NE(runs[1].find("\", 404);"), std::string::npos) << runs[1];
    EXPECT_FALSE(TokenOfScript(runs[2]).empty()) << runs[2];
    EXPECT_EQ(TokenOfScript(runs[2]), Root()->GetToken());
}

TEST_F(PlatformTest, ScriptDownloadsOfAGoneInstanceReportNothing) {
    ASSERT_EQ(Start("http://www.pelmo.com/"), NPERR_NO_ERROR);
    ASSERT_NE(fObject, nullptr);
    fFiles["/good.js"] = TestKeys::Get().SignSMIME("install('$RND');\n", Signer::kMaker);
    fHost->ClearRecords();
    Call("runSignedScript", {Text(fServer->URL("/good.js"))});
    // One download succeeds and one fails, because either outcome would otherwise run something in
    // the page.
    Call("runSignedScript", {Text(fServer->URL("/missing.js"))});
    // The page still holds the root object, but its instance is gone: nothing
    // may be run in it any more.
    EXPECT_EQ(fFuncs.destroy(fHost->Instance(), nullptr), NPERR_NO_ERROR);
    // Here the wait must run out: a single evaluation would end it early with true.
    EXPECT_FALSE(PluginTestHost::RunUntil([&] { return !fHost->Evaluations().empty(); }, 2));
    EXPECT_EQ(Root()->GetToken(), "");
}

TEST(ScriptRunnerText, TokensReplacementAndLiterals) {
    std::set<std::string> tokens;
    for (int i = 0; i < 20; ++i) {
        std::string token = ScriptRunner::MakeToken(48);
        EXPECT_EQ(token[0], 'P');
        EXPECT_GE(token.size(), 49u);
        EXPECT_LE(token.size(), 97u);
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 20u); // never the same token twice
    // The replacement contains the pattern itself. The search has to go on behind the inserted
    // text, or it would find "$RND" there again and never end.
    std::string text = "a$RNDb$RND";
    ReplaceAll(text, "$RND", "x$RNDx");
    EXPECT_EQ(text, "ax$RNDxbx$RNDx");
    // Angle brackets are escaped so that "</script>" cannot close a script element. The last three
    // bytes are U+2028 in UTF-8, which older JavaScript treats as a line end inside a literal.
    EXPECT_EQ(ScriptStringLiteral("a\"b\\c\n</script>\xE2\x80\xA8"),
              "\"a\\u0022b\\u005cc\\u000a\\u003c/script\\u003e\\u2028\"");
    EXPECT_EQ(ScriptRunner::FailureCall("http://x/", "Script signature invalid", -8000),
              "__SignedScriptFailure(\"http://x/\", \"Script signature invalid\", -8000);");
}

} // namespace

namespace {

using DownloadsFolderPaths = PluginFolders;

TEST_F(DownloadsFolderPaths, RealPathsAreComparedWithCase) {
    fs::path downloads = GetDownloadsFolder();
    ASSERT_FALSE(downloads.empty());
    WriteFile(downloads / "Tool.app" / "run", "x");
    WriteFile(Root() / "apps" / "Tool.app" / "run", "x");
    fs::create_directory_symlink(downloads / "Tool.app", Root() / "apps" / "Linked.app");
    EXPECT_TRUE(IsInDownloadsFolder((downloads / "Tool.app").string()));
    // The link lies outside the folder but leads into it, so the resolved path counts.
    EXPECT_TRUE(IsInDownloadsFolder((Root() / "apps" / "Linked.app").string()));
    EXPECT_TRUE(IsInDownloadsFolder(
        (Root() / "apps" / ".." / "cache" / "Pelmo Installer Downloads" / "Tool.app").string()));
    EXPECT_FALSE(IsInDownloadsFolder((Root() / "apps" / "Tool.app").string()));
    // Another case is another folder here.
    std::string upper = downloads.string();
    upper.replace(upper.find("Pelmo Installer Downloads"), 5, "PELMO");
    // The folder is really created, so the refusal comes from the comparison and not from a
    // missing path.
    fs::create_directories(fs::path(upper) / "Tool.app");
    EXPECT_FALSE(IsInDownloadsFolder((fs::path(upper) / "Tool.app").string()));
    // A plain prefix comparison would accept this neighbour, whose name merely begins with the
    // folder's path.
    EXPECT_FALSE(IsInDownloadsFolder((downloads.string() + "-other")));
}

} // namespace
