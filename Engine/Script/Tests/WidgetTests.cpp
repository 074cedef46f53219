/*
 * Runs scripts against the global widget object and checks what they read back and what reaches
 * the services behind it. The fixture passes a fake service object to ZepJSWidget::Make; the fake
 * answers with fixed texts and keeps a record of calls made to it. A test evaluates a script,
 * compares the result as text, then looks at that record or changes the fake's state for the next
 * script. The widget is made after the base setup and released before the base teardown.
 */
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "ZepJSWidget.h"

namespace {

class FakeWidgetServices : public ZepJSWidgetServices {
public:
    ZFString GetInfo(Info which) override {
        ++infoReads;
        // Indexed by the enum's value, so the order of the texts must follow Info, and a new entry
        // there needs one here.
        static const char* const kTexts[] = {"1.2",  "4.0",     "linux",         "Ann",
                                             "Acme", "(c) Ann", "/pkg/icon.png", "Clock"};
        return ZFString(kTexts[which]);
    }
    ZFString GetDebugModeName() override { return ZFString("verbose"); }
    ZFString GetLocale() override { return ZFString("fr"); }
    bool DontRememberWindowPosition() override { return dontRemember; }
    bool IsVisible() override { return visible; }
    void SetVisible(bool v) override { visible = v; }
    bool IsDockOpen() override { return false; }
    void SetIdleRunning(bool run) override { idle.push_back(run); }
    void SetTimerRunning(bool run) override { timer.push_back(run); }
    ZFString GetLocalizedString(const ZFString& key) override {
        return std::string(key.c_str()) == "hello" ? ZFString("bonjour") : key;
    }
    // Succeeds for any path, so when a test sees an extraction refused, the refusal came before
    // this call.
    bool ExtractFile(const ZFString& path, ZFString& out) override {
        extracted.push_back(path.c_str());
        out = ZFString((std::string("/tmp/extracted/") + path.c_str()).c_str());
        return true;
    }
    JSObject* FindElementById(const ZFString& id) override {
        return std::string(id.c_str()) == "T1" ? found : nullptr;
    }
    void SetDockItem(const ZFString& item, const ZFString& transition) override {
        dock.push_back(std::string(item.c_str()) + "|" + transition.c_str());
    }
    int infoReads = 0;
    bool dontRemember = true;
    bool visible = true;
    std::vector<bool> idle, timer;
    std::vector<std::string> extracted, dock;
    JSObject* found = nullptr;
};

class WidgetTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        widget = ZepJSWidget::Make(cx, &services);
        ASSERT_TRUE(widget);
    }
    void TearDown() override {
        widget = nullptr;
        ScriptTest::TearDown();
    }
    // Gives the text of what the call throws, or 'no error' when it throws nothing, so a missing
    // exception shows up as a plain mismatch.
    std::string Caught(const char* call) {
        std::string text = std::string("try { ") + call + "; 'no error' } catch (e) { String(e) }";
        return EvalToString(text.c_str());
    }
    FakeWidgetServices services;
    ZRK::SmartPtr<ZepJSWidget> widget;
};

TEST_F(WidgetTest, RowsAreReadOnceExceptState) {
    EXPECT_EQ(EvalToString("[widget.version, widget.requiredEngineVersion, widget.requiredPlatform,"
                           " widget.author, widget.company, widget.copyright, widget.image,"
                           " widget.name, widget.debug, widget.locale].join('|')"),
              "1.2|4.0|linux|Ann|Acme|(c) Ann|/pkg/icon.png|Clock|verbose|fr");
    // The script above has already read the info rows; reading two of them again must leave the
    // counter where it is.
    int reads = services.infoReads;
    EXPECT_EQ(EvalToString("widget.version + widget.name"), "1.2Clock");
    EXPECT_EQ(services.infoReads, reads);
    EXPECT_EQ(EvalToString("widget.options.join()"), "dontRememberWindowPosition");
    EXPECT_EQ(EvalToString("widget.version = 'x'; widget.version"), "1.2");
    EXPECT_EQ(EvalToString("widget.visible"), "true");
    // Changed without a script write: the row must show it at once, unlike the texts above, which
    // are kept after the first read.
    services.visible = false;
    EXPECT_EQ(EvalToString("widget.visible"), "false");
    ASSERT_TRUE(Eval("widget.visible = 1;"));
    EXPECT_TRUE(services.visible);
    EXPECT_EQ(EvalToString("widget.dockOpen"), "false");
    EXPECT_EQ(EvalToString("widget = null; typeof widget"), "object");
}

TEST_F(WidgetTest, HandlersStartTheWidgetTimers) {
    ASSERT_TRUE(Eval("widget.onIdle = function() {}; widget.onIdle = null;"
                     "widget.onTimer = 'x()'; widget.onLoad = function() { return 3; };"));
    // Setting a handler starts the timer and null stops it again. onTimer, given as source text,
    // is started and not stopped.
    EXPECT_EQ(services.idle, (std::vector<bool>{true, false}));
    EXPECT_EQ(services.timer, (std::vector<bool>{true}));
    EXPECT_EQ(EvalToString("widget.onLoad() + typeof widget.onUnload"), "3undefined");
    // Other own properties are refused on read unless custom attributes are allowed.
    EXPECT_FALSE(Eval("widget.myData = 1; widget.myData;"));
    std::vector<std::string> errors = ErrorTexts();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("is not a Widget object attribute"), std::string::npos);
}

TEST_F(WidgetTest, Functions) {
    EXPECT_EQ(EvalToString("widget.getLocalizedString('hello') + widget.getLocalizedString('x')"),
              "bonjourx");
    EXPECT_EQ(EvalToString("widget.getLocalizedString('')"), "");
    EXPECT_EQ(Caught("widget.getElementById()"),
              "getElementByID(): Wrong number of parameters. Got 0, expected 1");
    EXPECT_EQ(Caught("widget.getLocalizedString(null)"),
              "getLocalizedString(): Expected string for parameter 1, got null");
    EXPECT_EQ(EvalToString("String(widget.getElementById('nothing'))"), "null");
    JS::RootedValue v(cx);
    ASSERT_TRUE(context->EvaluateScript(ZFString("({tag: 'found'})"), "t.js", 1, &v));
    services.found = &v.toObject();
    EXPECT_EQ(EvalToString("widget.getElementById('T1').tag"), "found");
    services.found = nullptr;
    ASSERT_TRUE(Eval("widget.setDockItem(null); widget.setDockItem('<dock/>', 'fade');"));
    // A null item and a left-out transition both arrive as empty strings, which the fake joins to
    // a lone '|'.
    EXPECT_EQ(services.dock, (std::vector<std::string>{"|", "<dock/>|fade"}));
    EXPECT_EQ(Caught("widget.setDockItem()"),
              "setDockItem(): Wrong number of parameters. Got 0, expected between 1 and 2 "
              "parameters.");
    // The method is run on a plain object, and here the thrown value prints with an 'Error: '
    // prefix, unlike the parameter errors above.
    EXPECT_EQ(Caught("widget.getLocalizedString.call({}, 'a')"),
              "Error: this is not a Widget object");
}

TEST_F(WidgetTest, ExtractFileStaysInsideThePackage) {
    EXPECT_EQ(EvalToString("widget.extractFile('Resources/a.png')"),
              "/tmp/extracted/Resources/a.png");
    // Absolute paths and paths with a '..' part are refused, even 'a/..', which leads back to
    // where it started.
    for (const char* path : {"/etc/passwd", "../secret", "a/../../b", "a/..", ".."}) {
        std::string call = std::string("String(widget.extractFile('") + path + "'))";
        EXPECT_EQ(EvalToString(call.c_str()), "false") << path;
    }
    // Two dots inside a longer name are no step to the parent folder, so this path passes.
    EXPECT_EQ(EvalToString("widget.extractFile('a..b/c')"), "/tmp/extracted/a..b/c");
    // The fake records each path it gets, so this list of two shows that the refused ones did not
    // reach it.
    EXPECT_EQ(services.extracted, (std::vector<std::string>{"Resources/a.png", "a..b/c"}));
}

} // namespace
