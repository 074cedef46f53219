// The test host loading the plug-in file, and the plug-in's browser access
// against the host's page objects.
#include "PluginTestHost.h"

#include "Browser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Runs the host program through the shell and returns its two output streams as one text. The
// status is what pclose reports, a wait status and not a bare exit code, so callers only compare
// it with zero; it is -1 when the pipe could not be opened. The program's path is quoted here, but
// the arguments go in as they are, so a caller quotes its own paths.
std::string RunProgram(const std::string& arguments, int& status) {
    std::string command = std::string("'") + PINSTHOST_PROGRAM + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    // Output longer than the buffer arrives in pieces of at most 255 characters, which join up
    // again in the text. Reading to the end comes before pclose, so the program can finish
    // writing.
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    status = pipe ? pclose(pipe) : -1;
    return out;
}

} // namespace

TEST(TestHost, LoadsThePluginFileAndCallsItsExports) {
    PluginTestHost host;
    // A browser without scriptable objects: the instance is accepted at once,
    // without asking the status service.
    host.Funcs()->version = 13;
    host.SetPageURL("http://example.org/page.html");
    std::string error;
    ASSERT_TRUE(host.Load(PINSTMAC_LIBRARY, error)) << error;
    NPPluginFuncs& funcs = host.PluginFuncs();
    // Load fills in only the size beforehand and zeroes the rest, so the version 11 below must
    // have been written by the plug-in.
    EXPECT_EQ(funcs.size, sizeof(NPPluginFuncs));
    EXPECT_EQ(funcs.version, 11);
    EXPECT_EQ(funcs.javaClass, nullptr);
    // The test calls getvalue directly further down, so a null pointer has to end it here.
    ASSERT_NE(funcs.newp, nullptr);
    ASSERT_NE(funcs.getvalue, nullptr);

    EXPECT_EQ(host.NewInstance(), NPERR_NO_ERROR);
    NPObject* object = nullptr;
    EXPECT_EQ(funcs.getvalue(host.Instance(), NPPVpluginScriptableNPObject, &object),
              NPERR_INVALID_URL);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(funcs.getvalue(host.Instance(), NPPVpluginNameString, &object), 1);
    // Starts at 0, which is no stream type, so the value checked below must come from the plug-in.
    uint16_t streamType = 0;
    EXPECT_EQ(funcs.newstream(host.Instance(), nullptr, nullptr, false, &streamType), 0);
    EXPECT_EQ(streamType, NP_ASFILEONLY);
    EXPECT_EQ(funcs.setwindow(host.Instance(), nullptr), 0);
    EXPECT_EQ(funcs.event(host.Instance(), nullptr), 0);
    EXPECT_EQ(host.DestroyInstance(), NPERR_NO_ERROR);

    // An old Safari build is refused before anything else happens.
    host.Funcs()->version = 19;
    host.SetUserAgent("Mozilla/5.0 (Macintosh) AppleWebKit/312.8 Safari/312.6");
    EXPECT_EQ(host.NewInstance(), NPERR_INCOMPATIBLE_VERSION_ERROR);
    // NewInstance marks the instance live before it calls the plug-in, so even a refused instance
    // goes through the plug-in's destroy.
    host.DestroyInstance();
    EXPECT_EQ(host.Unload(), NPERR_NO_ERROR);
    // Counts blocks from the host's memalloc that were not given back. The host's own page objects
    // and stored strings are not part of it.
    EXPECT_EQ(host.OutstandingAllocations(), 0);
}

TEST(TestHost, ProgramRunsAPageAgainstThePlugin) {
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array, and it
    // is copied only afterwards.
    char pattern[] = "/tmp/pinsthost-page-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    std::string page = folder + "/page.html";
    {
        FILE* file = std::fopen(page.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(
            "<html><body onload=\"console.log('loaded'); setTimeout('window.close()', 10)\">\n"
            "<embed id='plugin' type='application/x-pelmo-installer'>\n"
            "<script>console.log(typeof plugin.getStatus, typeof nothing);\n"
            "document.write('<p>', 6 * 7, '</p>'); alert('hi');</script>\n"
            "<script>undefinedFunction();</script></body></html>\n",
            file);
        // Closing writes the buffered text out, so the program finds the whole page.
        std::fclose(file);
    }
    int status = 0;
    // A browser without scriptable objects: the element has no interface,
    // and no status service is asked.
    std::string out = RunProgram(
        std::string("--table-version 13 '") + PINSTMAC_LIBRARY + "' '" + page + "'", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("plug-in: loaded, table version 11"), std::string::npos) << out;
    EXPECT_NE(out.find("<embed id=plugin>: instance 0, script interface none"), std::string::npos)
        << out;
    // Both names give "undefined": the element has no script interface to take getStatus from, and
    // typeof accepts a name that was never declared.
    EXPECT_NE(out.find("log: undefined undefined"), std::string::npos) << out;
    EXPECT_NE(out.find("write: <p>42</p>"), std::string::npos) << out;
    EXPECT_NE(out.find("alert: hi"), std::string::npos) << out;
    EXPECT_NE(out.find("error: file://" + page + ":5: ReferenceError"), std::string::npos) << out;
    // The load handler still runs after the script error, and its timer then closes the page.
    EXPECT_NE(out.find("log: loaded"), std::string::npos) << out;
    EXPECT_NE(out.find("page: closed"), std::string::npos) << out;
    EXPECT_NE(out.find("shutdown: 0"), std::string::npos) << out;

    // A page that never closes runs out of time.
    out =
        RunProgram("--seconds 0.2 '" + std::string(PINSTMAC_LIBRARY) + "' '" + page + "x'", status);
    EXPECT_NE(status, 0);
    out = RunProgram("/nonexistent/plugin.so '" + page + "'", status);
    EXPECT_NE(status, 0);
    out = RunProgram("", status);
    EXPECT_NE(out.find("usage:"), std::string::npos);
    // rmdir removes only an empty folder, so the page goes first.
    std::remove(page.c_str());
    rmdir(folder.c_str());
}

// --- browser access ---

class BrowserAccess : public testing::Test {
protected:
    // Joins the two sides: the browser access works on the host's function table, and its record
    // is given the host's instance. A failed assertion here keeps the test body from running.
    void SetUp() override {
        fBrowser.SetFuncs(fHost.Funcs());
        ASSERT_NE(fBrowser.GetRecord(), nullptr);
        fBrowser.GetRecord()->instance = fHost.Instance();
    }
    // Turns the address into a string that is easy to compare and frees the C string from GetURL.
    // A null address reads as "(null)", which keeps it apart from an empty one.
    std::string PageURL() {
        char* url = nullptr;
        fBrowser.GetURL(url);
        std::string text = url ? url : "(null)";
        std::free(url);
        return text;
    }

    // Must stay declared before fBrowser: members are destroyed in reverse order, so the browser
    // access can return its record while the host still exists.
    PluginTestHost fHost;
    Browser fBrowser;
};

TEST_F(BrowserAccess, PageAddressComesFromTheLocation) {
    // A page can set document.URL itself; the location wins over it.
    fHost.SetPageURL("http://two.example/");
    // SetPageURL wrote the same address to the document and the location; this replaces the
    // document's alone.
    fHost.SetProperty(fHost.Document(), "URL", HostValue::String("http://one.example/"));
    EXPECT_EQ(PageURL(), "http://two.example/");
    // A location whose address is no string gives no address, whatever the
    // document claims.
    fHost.SetProperty(fHost.Location(), "href", HostValue::Int(3));
    EXPECT_EQ(PageURL(), "(null)");
    // An empty value removes the property, so the location object remains but its address reads as
    // undefined.
    fHost.SetProperty(fHost.Location(), "href", HostValue());
    EXPECT_EQ(PageURL(), "(null)");
    // No location object at all: document.URL.
    fHost.SetProperty(fHost.Window(), "location", HostValue());
    EXPECT_EQ(PageURL(), "http://one.example/");
    // A location that is no object counts as absent, unlike a location object with a bad address.
    fHost.SetProperty(fHost.Window(), "location", HostValue::Int(1));
    EXPECT_EQ(PageURL(), "http://one.example/");
    // Neither: no address.
    fHost.SetProperty(fHost.Document(), "URL", HostValue::Int(3));
    EXPECT_EQ(PageURL(), "(null)");
    // The window starts with one reference, and each request for it adds another.
    EXPECT_EQ(fHost.Window()->header.referenceCount, 1u) << "every reference handed out is back";
    EXPECT_EQ(fHost.OutstandingAllocations(), 1) << "only the browser-access record";
}

TEST_F(BrowserAccess, ElementsAndVariants) {
    NPVariant window = fBrowser.GetWindowObject();
    ASSERT_EQ(window.type, NPVariantType_Object);
    EXPECT_EQ(window.value.objectValue, &fHost.Window()->header);
    NPVariant document = fBrowser.GetElement(window, "document");
    EXPECT_EQ(document.value.objectValue, &fHost.Document()->header);
    NPVariant missing = fBrowser.GetElement(window, "nothing");
    EXPECT_EQ(missing.type, NPVariantType_Void);
    NPVariant notObject;
    Browser::SetVoid(notObject);
    EXPECT_EQ(fBrowser.GetElement(notObject, "document").type, NPVariantType_Void);
    fBrowser.ReleaseVariant(document);
    fBrowser.ReleaseVariant(window);
    // One reference from the object's creation and one from the window's property; the one handed
    // out by GetElement is gone.
    EXPECT_EQ(fHost.Document()->header.referenceCount, 2u);

    NPVariant number;
    number.type = NPVariantType_Int32;
    number.value.intValue = 7;
    // A marker that is never read through: a variant that is no string must leave the pointer
    // alone.
    char* untouched = reinterpret_cast<char*>(0x1);
    Browser::VariantToString(number, untouched);
    EXPECT_EQ(untouched, reinterpret_cast<char*>(0x1));

    // Taken now because the browser-access record already counts as one block.
    long before = fHost.OutstandingAllocations();
    NPVariant text;
    // The length counts bytes: the accented letter takes two in UTF-8, so five characters give 6.
    fBrowser.StringToVariant("h\xC3\xA9llo", text);
    ASSERT_EQ(text.type, NPVariantType_String);
    EXPECT_EQ(text.value.stringValue.UTF8Length, 6u);
    char* copy = nullptr;
    Browser::VariantToString(text, copy);
    EXPECT_STREQ(copy, "h\xC3\xA9llo");
    // The copy is freed with free and the variant through the browser, since they come from
    // different allocators.
    std::free(copy);
    fBrowser.ReleaseVariant(text);
    EXPECT_EQ(fHost.OutstandingAllocations(), before);
}

TEST_F(BrowserAccess, PageFunctionsAreCalledWithThemselvesAsThis) {
    HostObject* function = fHost.NewObject("onDone", true);
    NPVariant callback;
    callback.type = NPVariantType_Object;
    // The variant borrows the function's only reference, so it is not released; the test returns
    // that reference at its end.
    callback.value.objectValue = &function->header;

    NPVariant result;
    ASSERT_TRUE(fBrowser.CallFunction(callback, nullptr, 0, result));
    ASSERT_EQ(fHost.Invocations().size(), 1u);
    // Refers into the host's list, which can move when the next call is recorded, so it is not
    // used after that.
    const auto& call = fHost.Invocations()[0];
    EXPECT_EQ(call.object, "onDone");
    EXPECT_EQ(call.method, "call");
    ASSERT_EQ(call.arguments.size(), 1u) << "exactly one variant: the function itself";
    EXPECT_EQ(call.arguments[0].objectValue, &function->header);

    NPVariant args[2];
    fBrowser.StringToVariant("done", args[0]);
    args[1].type = NPVariantType_Int32;
    args[1].value.intValue = 42;
    function->callResult = HostValue::Int(5);
    ASSERT_TRUE(fBrowser.InvokeCallback(callback, args, 2, result));
    ASSERT_EQ(fHost.Invocations().size(), 2u);
    const auto& second = fHost.Invocations()[1];
    // The function itself, then "done" and 42.
    ASSERT_EQ(second.arguments.size(), 3u);
    EXPECT_EQ(second.arguments[1].stringValue, "done");
    EXPECT_EQ(second.arguments[2].intValue, 42);
    EXPECT_EQ(result.type, NPVariantType_Int32);
    fBrowser.ReleaseVariant(args[0]);

    // Not a function object: skipped, result untouched.
    NPVariant notCallable;
    fBrowser.StringToVariant("f", notCallable);
    // A type the earlier call did not leave behind, so that any write to the result would show.
    result.type = NPVariantType_Bool;
    EXPECT_FALSE(fBrowser.InvokeCallback(notCallable, nullptr, 0, result));
    EXPECT_EQ(result.type, NPVariantType_Bool);
    EXPECT_EQ(fHost.Invocations().size(), 2u);
    fBrowser.ReleaseVariant(notCallable);
    fHost.Release(function);
}

TEST_F(BrowserAccess, RecordIsFreedThroughTheBrowser) {
    long before = fHost.OutstandingAllocations();
    {
        // The inner block ends this object's life before the last count is taken.
        Browser other;
        EXPECT_EQ(other.GetInstance(), nullptr);
        other.SetFuncs(fHost.Funcs());
        EXPECT_EQ(fHost.OutstandingAllocations(), before + 1);
        EXPECT_EQ(other.GetFuncs(), fHost.Funcs());
    }
    EXPECT_EQ(fHost.OutstandingAllocations(), before);
}
