// The description loader over small widget bundles of our own, with the
// object builders and the script context played by doubles: result codes, the
// top-level dispatch, the widget element and its settings, scripts, handlers,
// actions, the security block and scroll-bar binding.
#include "ProgramFakes.h"
#include "RuntimeTestSupport.h"

#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZFWidgetDocument.h"
#include "ZepDescriptionLoader.h"
#include "ZepPelmoHosts.h"
#include "ZepPlatformPaths.h"
#include "ZepLocalizedStrings.h"
#include "ZepUserDefaults.h"
#include "ZepScriptElements.h"
#include "ZepWidgetSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <clocale>
#include <cstdlib>
#include <memory>

namespace {

// At namespace scope because the alert hook is a plain function and cannot reach a fixture. SetUp
// empties it for each test.
std::vector<std::string> sAlerts;

// Title and message are joined with '|', so one string comparison covers both.
void RecordAlert(const ZFString& title, const ZFString& message) {
    sAlerts.push_back(std::string(title.c_str()) + "|" + message.c_str());
}

// Each Load writes a fresh bundle, opens it, builds a new context with a fake scripting side and a
// log recorder, and runs the loader over the description. The tests then read the outcome from the
// fakes: builders.calls for elements, scripting->scripts for scripts, the widget object's handlers
// for actions, log for messages. Make does the same without running the loader, for tests that
// call widget->Load themselves or build a document by hand.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The domains, builders and alert hook are set for the whole process, so TearDown has to
        // put them back. The builders in particular are a member of this fixture and must not stay
        // registered after it.
        fSavedDomains = ZepGetPelmoDomains();
        // The one domain whose hosts the security block tests expect to be accepted.
        ZepSetPelmoDomains({ZFString("maker.com")});
        ZepSetDescriptionBuilders(&builders);
        ZFWidget::SetAlertHook(&RecordAlert);
        sAlerts.clear();
    }
    void TearDown() override {
        ZepSetDescriptionBuilders(nullptr);
        ZFWidget::SetAlertHook(nullptr);
        ZepSetPelmoDomains(fSavedDomains);
    }

    // A bundle "W.widget" with the description and further files; opened,
    // with a context in verbose mode (unless the description changes it).
    void Make(const std::string& zep, const std::map<std::string, std::string>& files = {},
              bool forcedDebug = false) {
        // The counter gives a new bundle for each call, so files from an earlier load in the same
        // test cannot be found by a later one. Folder and description share the number: W0.widget
        // holds W0.zep.
        std::string bundle = dir.Path("W" + std::to_string(fCount++) + ".widget");
        std::string name = "W" + std::to_string(fCount - 1);
        WriteFile(bundle + "/Contents/" + name + ".zep", zep);
        for (const auto& f : files)
            WriteFile(bundle + "/Contents/" + f.first, f.second);
        widget = ZFWidget::Make(ZFString(bundle.c_str()));
        ASSERT_EQ(widget->Open(), 0);
        context = std::make_unique<ZFWidgetContext>(widget, forcedDebug);
        scripting = std::make_unique<FakeScripting>(context.get());
        context->SetScripting(scripting.get());
        log = std::make_unique<LogRecorder>(*context);
        context->SetDebugMode(ZFWidgetContext::kDebugVerbose);
        fForced = forcedDebug;
        zepPath = widget->GetZepFilePath().native_string().c_str();
    }
    ZepLoadResult Load(const std::string& zep, const std::map<std::string, std::string>& files = {},
                       bool forcedDebug = false) {
        Make(zep, files, forcedDebug);
        // A fresh loader, so that the error text and version flags of the previous load do not
        // carry over.
        loader = ZepDescriptionLoader();
        ZFString text;
        EXPECT_TRUE(widget->LoadZepFile(text));
        // A marker value: if it is still there after the load, the loader did not write the out
        // text.
        required = ZFString("untouched");
        // "4.5" stands as the running engine's version, so a minimum of 4.5 loads and 4.5.1 is
        // refused. widget->Load does not use this value; its messages carry
        // ZepGetCurrentVersion().
        return ZepLoadWidgetDescription(loader, text, ZFString(zepPath.c_str()), context.get(),
                                        ZFString("4.5"), required, fForced);
    }
    // "[W<n>] <text> (<path>: Line <line>)"
    std::string LineError(const std::string& text, int line) const {
        // The name is the one GetWidgetName(false) gives, and the path is that of the latest
        // bundle, so call this after the Load whose log is checked. Lines count from 1.
        return "[" + std::string(widget->GetWidgetName(false).c_str()) + "] " + text + " (" +
               zepPath + ": Line " + std::to_string(line) + ")";
    }
    // An element parsed on its own, for the helpers.
    ZRK::SmartPtr<ZFXMLNode> Element(const std::string& xml) {
        ZRK::SmartPtr<ZFXMLDoc> doc;
        bool strict = false;
        EXPECT_EQ(ZepParseDescription(ZFString(xml.c_str()), ZFString("x.zep"), doc, strict).code,
                  ZFXMLError::kNoError);
        // The document is kept as long as the fixture, so the element returned does not outlive
        // it.
        fDocs.push_back(doc);
        return doc->GetDocumentElement();
    }

    ScratchFolder dir;
    FakeBuilders builders;
    ZRK::SmartPtr<ZFWidget> widget;
    std::unique_ptr<ZFWidgetContext> context;
    std::unique_ptr<FakeScripting> scripting;
    std::unique_ptr<LogRecorder> log;
    ZepDescriptionLoader loader;
    ZFString required;
    std::string zepPath;

private:
    std::vector<ZFString> fSavedDomains;
    std::vector<ZRK::SmartPtr<ZFXMLDoc>> fDocs;
    int fCount = 0;
    // Set by Make from its argument and passed on to the loader by Load.
    bool fForced = false;
};

} // namespace

TEST_F(LoaderTest, ResultCodes) {
    // The root tag matches in any case, as <Widget/> loads, and so do platform names. The minimum
    // version may come from an attribute or a child element. The out text changes just for the
    // version refusal, where it holds the version asked for.
    struct Case {
        const char* zep;
        ZepLoadResult result;
        const char* error;    // the loader's error text; "*" any non-empty text
        const char* required; // the out text
    } cases[] = {
        {"<widget><window>", kZepLoadParseError, "*", "untouched"},
        {"<gadget/>", kZepLoadBadRoot, "Error: <widget> must be the top level tag in a Widget",
         "untouched"},
        {"<?xml version=\"1.0\"?><!-- nothing -->", kZepLoadBadRoot,
         "Widget is not a valid Pelmo Tessellar XML file. No root element found.", "untouched"},
        {"<Widget/>", kZepLoadOK, "", "untouched"},
        {"<widget minimumVersion=\"4.5\"/>", kZepLoadOK, "", "untouched"},
        {"<widget minimumVersion=\"4.5.1\"/>", kZepLoadNeedsNewerEngine, "", "4.5.1"},
        {"<widget><minimumVersion>9.0</minimumVersion></widget>", kZepLoadNeedsNewerEngine, "",
         "9.0"},
        {"<widget requiredPlatform=\"Linux\"/>", kZepLoadOK, "", "untouched"},
        {"<widget requiredPlatform=\"macintosh\"/>", kZepLoadWrongPlatform, "", "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zep);
        EXPECT_EQ(Load(c.zep), c.result);
        // A parse error's wording comes from the parser, so the test asks just for some text.
        if (std::string(c.error) == "*") {
            EXPECT_FALSE(loader.errorText.empty());
        } else {
            EXPECT_EQ(Text(loader.errorText), c.error);
        }
        EXPECT_EQ(Text(required), c.required);
        // The context counts as loaded after success alone; each refusal leaves it unloaded.
        EXPECT_EQ(context->IsLoaded(), c.result == kZepLoadOK);
    }

    // Results 2 and 4 come after the widget element: its settings stand.
    for (const char* zep :
         {"<widget minimumVersion=\"9.0\" option=\"dontRememberWindowPosition\"/>",
          "<widget requiredPlatform=\"beos\" option=\"dontRememberWindowPosition\"/>"}) {
        SCOPED_TRACE(zep);
        // The option sits on the same element as the failing requirement, so it shows that the
        // settings are applied before the refusal is returned.
        EXPECT_NE(Load(zep), kZepLoadOK);
        EXPECT_TRUE(context->DontRememberWindowPosition());
    }

    // The lines an accepted version and platform leave in verbose mode.
    Load("<widget minimumVersion=\"3.0\" requiredPlatform=\"LINUX\"/>");
    EXPECT_TRUE(log->Has("Widget requires a minimum of Pelmo Tessellar version 3.0"));
    EXPECT_TRUE(log->Has("Widget requires the 'LINUX' platform to run"));
    // The value follows the minimum version: 3.0 gives 0x201F here, and 4.0 gives 0x1FFF in
    // WidgetElementWarningsAndDeprecations.
    EXPECT_EQ(context->GetCompatibility(), 0x201Fu);
    EXPECT_FALSE(loader.version40);

    // A parse error is reported at its line.
    Load("<widget>\n<window>\n</widget>");
    // A fatal check, because back() on an empty vector is undefined.
    ASSERT_FALSE(log->lines.empty());
    EXPECT_EQ(log->lines.back().type, ZFLogger::kError);
    EXPECT_NE(log->lines.back().text.find("XML Parse Error: "), std::string::npos);
}

TEST_F(LoaderTest, TopLevelDispatch) {
    ASSERT_EQ(Load("<widget>\n"
                   "<script>var a;</script>\n"
                   "<window name=\"main\"/>\n"
                   "<hotkey/><hotKey/>\n"
                   "<preference/><about-box/><prefGroup/><preferenceGroup/><timer/>\n"
                   "<OPTION>x</OPTION><DefaultTracking>opacity</DefaultTracking>"
                   "<version>1</version><requiredPlatform>linux</requiredPlatform>"
                   "<Debug>verbose</Debug><settings/>\n"
                   "<image name=\"loose\"/>\n"
                   "<Script>var b;</Script>\n"
                   "<author>Me</author>\n"
                   "text <!-- comment --> <?pi x?>\n"
                   "</widget>"),
              kZepLoadOK);
    // Builders get the tag as written, so "hotkey" and "hotKey" are two entries. OPTION,
    // DefaultTracking, version, requiredPlatform, Debug and settings are handled without a
    // builder. "system-group" matches no element of the description; the load adds it after the
    // last one.
    std::vector<std::string> expected = {
        "window",    "hotkey",          "hotKey", "preference", "about-box",
        "prefGroup", "preferenceGroup", "timer",  "image",      "system-group"};
    EXPECT_EQ(builders.calls, expected);
    // Script tags are matched with case: <Script> does not run and is warned about below, although
    // <OPTION> is accepted in capitals.
    ASSERT_EQ(scripting->scripts.size(), 1u);
    EXPECT_EQ(scripting->scripts[0].text, "var a;");
    EXPECT_EQ(scripting->scripts[0].line, 2);
    EXPECT_EQ(scripting->scripts[0].file, zepPath);
    EXPECT_TRUE(log->Has(LineError("Warning: Unrecognized element 'Script'", 8)));
    EXPECT_TRUE(log->Has(LineError("Warning: Unrecognized element 'author'", 9)));
    EXPECT_EQ(log->Count("Unrecognized"), 2u);
    EXPECT_EQ(log->Count("Unrecognized element 'OPTION'"), 0u);

    // The widget object exists before the first child, and the context is named.
    ASSERT_TRUE(scripting->widget);
    // The context holds the same object that the scripting side made, not a copy.
    EXPECT_EQ(context->GetWidgetObject(), scripting->widget);
    EXPECT_EQ(Text(context->GetWidgetName()), Text(widget->GetWidgetName(true)));
    // The loose image of a pre-3.0 widget was given to the main window.
    ASSERT_EQ(builders.views.size(), 1u);
    ZRK::SmartPtr<ZepProgramWindow> main = context->GetMainWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(builders.views[0]->window, main.get());
}

TEST_F(LoaderTest, ScriptsRunInDocumentOrder) {
    ASSERT_EQ(Load("<widget>\n"
                   "<script>first()</script>\n"
                   "<window name=\"w\"/>\n"
                   "<script><![CDATA[second(a < b)]]></script>\n"
                   "<script src=\"lib/code.js\">ignored()</script>\n"
                   "<script src=\"missing.js\">notRun()</script>\n"
                   "<script><!-- commented() --></script>\n"
                   "<script src=\" lib/latin.js \" charset=\"ISO-8859-1\"/>\n"
                   "</widget>",
                   {{"lib/code.js", "fromFile()"}, {"lib/latin.js", "caf\xE9"}}),
              kZepLoadOK);
    // Four of the six run. A src that cannot be read does not fall back to the element's own text,
    // so notRun() is absent, and a script holding just a comment gives nothing.
    ASSERT_EQ(scripting->scripts.size(), 4u);
    EXPECT_EQ(scripting->scripts[0].text, "first()");
    // windowsSeen tells how many windows existed when the script ran: none before <window>, one
    // after it. This shows that scripts run as they are reached and are not collected for the end.
    EXPECT_EQ(scripting->scripts[0].windowsSeen, 0u);
    EXPECT_EQ(scripting->scripts[1].text, "second(a < b)");
    EXPECT_EQ(scripting->scripts[1].windowsSeen, 1u);
    EXPECT_EQ(scripting->scripts[1].line, 4);
    EXPECT_EQ(scripting->scripts[2].text, "fromFile()");
    EXPECT_EQ(scripting->scripts[2].file, "lib/code.js");
    EXPECT_EQ(scripting->scripts[2].line, 1);
    // The src had blanks around it and the file was Latin-1, so the path is trimmed and the byte
    // E9 becomes the UTF-8 pair C3 A9.
    EXPECT_EQ(scripting->scripts[3].text, "caf\xC3\xA9");

    // Script files of old lenient widgets get one pass per entity; strict
    // descriptions and 3.0 widgets take the file as it stands.
    const std::string file = "a &amp;lt; b &gt; c &quot;&apos;";
    struct Case {
        const char* zep;
        const char* ran;
    } cases[] = {
        {"<widget><script src=\"s.js\"/></widget>", "a &lt; b > c \"'"},
        {"<?zephyrantine xml-strict=\"yes\"?><widget><script src=\"s.js\"/></widget>",
         "a &amp;lt; b &gt; c &quot;&apos;"},
        {"<widget minimumVersion=\"3.0\"><script src=\"s.js\"/></widget>",
         "a &amp;lt; b &gt; c &quot;&apos;"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Load(c.zep, {{"s.js", file}}), kZepLoadOK) << c.zep;
        ASSERT_EQ(scripting->scripts.size(), 1u);
        EXPECT_EQ(scripting->scripts[0].text, c.ran) << c.zep;
    }
    // A path that leaves the package reads nothing.
    ASSERT_EQ(Load("<widget><script src=\"../outside.js\"/></widget>"), kZepLoadOK);
    // The list belongs to this load's own scripting fake, so empty means that nothing ran, not
    // even an empty script.
    EXPECT_TRUE(scripting->scripts.empty());
}

TEST_F(LoaderTest, WidgetElementWarningsAndDeprecations) {
    const std::string metadata = "<metadata><name>Meta</name><platform minVersion=\"4.0\"/>"
                                 "</metadata>";
    // 4.0 (from widget.xml): deprecation notices, precedence warnings.
    ASSERT_EQ(Load("<widget debug=\"on\" name=\"x\" foo=\"1\" defaultTracking=\"rectangle\" "
                   "option=\"allowcustomobjectattributes\">\n"
                   "<minimumVersion>3.0</minimumVersion>\n"
                   "<option>dontRememberWindowPosition</option>\n"
                   "<option>allowCustomAttributes</option>\n"
                   "</widget>",
                   {{"widget.xml", metadata}}),
              kZepLoadOK);
    // The metadata's 4.0 decides this flag; the description's own 3.0 is ignored.
    EXPECT_TRUE(loader.version40);
    EXPECT_EQ(context->GetDebugMode(), ZFWidgetContext::kDebugOn);
    EXPECT_EQ(context->GetDefaultTracking(), 0);
    // The option was written in lower case and is still accepted; the notice below uses the
    // regular spelling. The attribute and the <option> elements add up, since both options end up
    // set.
    EXPECT_TRUE(context->AllowCustomObjectAttributes());
    EXPECT_TRUE(context->DontRememberWindowPosition());
    EXPECT_TRUE(log->Has("Deprecation Notice: 'debug' is deprecated in version 4.0 and later. Use "
                         "<settings> instead."));
    EXPECT_TRUE(log->Has("Deprecation Notice: 'defaultTracking' is deprecated in version 4.0 "
                         "and later. Use <settings> instead."));
    EXPECT_TRUE(log->Has("Deprecation Notice: 'allowCustomObjectAttributes' is deprecated in "
                         "version 4.0 and later. Use <settings> instead."));
    EXPECT_TRUE(log->Has("Deprecation Notice: 'dontRememberWindowPosition' is deprecated in "
                         "version 4.0 and later. Use <settings> instead."));
    EXPECT_TRUE(log->Has("Warning: 'name' attribute in widget definition ignored as there is a "
                         "widget.xml file present."));
    EXPECT_TRUE(log->Has("Warning: 'minimumVersion' element in widget definition ignored as "
                         "there is a widget.xml file present."));
    EXPECT_TRUE(log->Has(LineError("Warning: Unrecognized attribute 'foo'", 1)));
    ASSERT_TRUE(log->Has("Warning: 'allowCustomAttributes' is not a valid Widget option"));
    // The message must be logged as debug output, not as a warning or an error, so its type is
    // checked on the line itself.
    for (const LogLine& l : log->lines) {
        if (l.text.find("not a valid Widget option") != std::string::npos) {
            EXPECT_EQ(l.type, ZFLogger::kDebug);
        }
    }
    // The version check took the metadata's minimum version (4.0), not 3.0.
    EXPECT_EQ(context->GetCompatibility(), 0x1FFFu);

    // 3.1 without widget.xml: no notice, no precedence warning.
    ASSERT_EQ(Load("<widget debug=\"on\" name=\"x\" minimumVersion=\"3.1\"/>"), kZepLoadOK);
    EXPECT_EQ(context->GetDebugMode(), ZFWidgetContext::kDebugOn);
    // Each load has its own recorder, so these counts cover just this load and not the notices
    // above.
    EXPECT_EQ(log->Count("Deprecation"), 0u);
    EXPECT_EQ(log->Count("widget.xml"), 0u);

    // "errors" is a valid debug attribute; forced debug keeps "on".
    ASSERT_EQ(Load("<widget debug=\"errors\"/>"), kZepLoadOK);
    EXPECT_EQ(context->GetDebugMode(), ZFWidgetContext::kDebugErrors);
    // With forced debug, neither the attribute nor the setting can turn debugging off.
    ASSERT_EQ(Load("<widget debug=\"off\"><settings><setting name=\"debug\" value=\"off\"/>"
                   "</settings></widget>",
                   {}, true),
              kZepLoadOK);
    EXPECT_EQ(context->GetDebugMode(), ZFWidgetContext::kDebugOn);
}

TEST_F(LoaderTest, Settings) {
    ASSERT_EQ(Load("<widget minimumVersion=\"4.0\"><settings>\n"
                   "<setting name=\"defaultAntiAlias\" value=\"system\"/>\n"
                   "<setting name=\"defaultAntiAlias\" value=\"blurry\"/>\n"
                   "<setting name=\"allowCustomObjectAttributes\" value=\"yes\"/>\n"
                   "<setting name=\"dontRememberWindowPosition\" value=\"true\"/>\n"
                   "<setting name=\"dontRememberWindowPosition\" value=\"no\"/>\n"
                   "<setting name=\"defaultTracking\" value=\"rectangle\"/>\n"
                   "<setting name=\"defaultTracking\" value=\"Opacity\"/>\n"
                   "<setting name=\"DefaultTracking\" value=\"opacity\"/>\n"
                   "<setting name=\"debug\" value=\"errors\"/>\n"
                   "<setting name=\"debug\" value=\"on\"/>\n"
                   "<!-- a comment -->\n"
                   "<other/>\n"
                   "</settings></widget>"),
              kZepLoadOK);
    // The invalid "blurry" comes after "system" and is reported, but the earlier valid value
    // stands.
    EXPECT_EQ(context->GetAntiAliasMode(), ZFWidgetContext::kAntiAliasSystem);
    EXPECT_TRUE(context->AllowCustomObjectAttributes());
    // Of two valid settings with the same name the later wins: "true", then "no".
    EXPECT_FALSE(context->DontRememberWindowPosition());
    // Setting names and values are matched with case. "Opacity" is refused as a value and
    // "DefaultTracking" as a name, so the 0 from "rectangle" remains.
    EXPECT_EQ(context->GetDefaultTracking(), 0);
    // "errors" is refused here, unlike in the debug attribute of the widget element; the "on"
    // after it is what counts.
    EXPECT_EQ(context->GetDebugMode(), ZFWidgetContext::kDebugOn);
    EXPECT_TRUE(log->Has(
        "Error: Invalid value for defaultAntiAlias setting. Must be 'system' or 'smooth'."));
    EXPECT_TRUE(log->Has(
        "Error: Invalid value for defaultTracking setting. Must be 'opacity' or 'rectangle'."));
    EXPECT_TRUE(log->Has("Error: unknown setting name 'DefaultTracking'."));
    EXPECT_TRUE(
        log->Has("Error: Invalid value for debug setting. Must be 'on', 'off' or 'verbose'."));
    // Inside <settings> a comment draws a warning under the name '#comment', whereas at the top
    // level it is passed over.
    EXPECT_TRUE(log->Has(LineError("Warning: Unrecognized element '#comment'", 12)));
    EXPECT_TRUE(log->Has(LineError("Warning: Unrecognized element 'other'", 13)));
    // The same names that draw notices as attributes or options of a 4.0 widget are accepted
    // quietly as settings.
    EXPECT_EQ(log->Count("Deprecation"), 0u);
}

TEST_F(LoaderTest, HandlersByTextByReferenceAndFromFiles) {
    struct Case {
        const char* minimum;
        const char* node; // an element, or "@" + attribute value
        const char* text; // handler text set; null: none
        const char* file; // "*" the description
        int line;
        bool result;
    } cases[] = {
        {"4.0", "<h function=\"onTick\">ignored()</h>", nullptr, "", 0, true},
        {"4.0", "<h>  run()\n</h>", "run()", "*", 1, true},
        {"4.0", "<h><!-- inComment() --></h>", nullptr, "", 0, false},
        {"3.1", "<h><!-- inComment() --></h>", "inComment()", "*", 1, true},
        {"3.1", "<h><!-- first() -->\n<!-- last() --></h>", "last()", "*", 2, true},
        {"3.1", "<h>code.js</h>", "code.js", "*", 1, true},
        // The file of an old lenient widget is decoded as a script file is.
        {"2.0", "<h>code.js</h>", "fromFile(1 & 2)", "code.js", 1, true},
        {"2.0", "<h><![CDATA[a &lt; b]]></h>", "a < b", "*", 1, true},
        {"", "<h/>", nullptr, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // An empty minimum leaves the attribute out altogether, which is not the same as giving an
        // empty version.
        std::string zep = "<widget" +
                          (std::string(c.minimum).empty()
                               ? std::string()
                               : std::string(" minimumVersion=\"") + c.minimum + "\"") +
                          "/>";
        ASSERT_EQ(Load(zep, {{"code.js", "fromFile(1 &amp; 2)"}}), kZepLoadOK);
        ZRK::SmartPtr<FakeObject> object(new FakeObject);
        bool result = ZepReadHandlerText(loader, object.get(), ZFString("onTick"), Element(c.node));
        // A true result does not mean that text was set: the function case succeeds with no
        // handler text. The result and the handlers are therefore checked separately.
        EXPECT_EQ(result, c.result);
        if (!c.text) {
            EXPECT_TRUE(object->handlers.empty());
            continue;
        }
        // Checked first, because operator[] below would create an empty entry for a missing
        // handler.
        ASSERT_EQ(object->handlers.count("onTick"), 1u);
        const FakeHandler& h = object->handlers["onTick"];
        EXPECT_EQ(h.text, c.text);
        EXPECT_EQ(h.file, std::string(c.file) == "*" ? zepPath : std::string(c.file));
        EXPECT_EQ(h.line, c.line);
    }
    // A reference by function name.
    ASSERT_EQ(Load("<widget/>"), kZepLoadOK);
    ZRK::SmartPtr<FakeObject> object(new FakeObject);
    EXPECT_TRUE(ZepReadHandlerText(loader, object.get(), ZFString("onTick"),
                                   Element("<h function=\"tick\">x()</h>")));
    // The function's name is stored for later lookup, and the element's text x() is dropped.
    EXPECT_EQ(object->lazy["onTick"], "tick");
    EXPECT_TRUE(object->handlers.empty());
    // An attribute gives its value and line.
    ZRK::SmartPtr<FakeObject> viaAttribute(new FakeObject);
    auto element = Element("<image\n onMouseUp=\" up() \"/>");
    auto attribute = element->GetAttributes().GetNamedItem(ZFString("onMouseUp"));
    ASSERT_TRUE(attribute);
    EXPECT_TRUE(ZepReadHandlerText(loader, viaAttribute.get(), ZFString("onMouseUp"), attribute));
    // An attribute's value is trimmed as an element's text is: " up() " becomes "up()".
    EXPECT_EQ(viaAttribute->handlers["onMouseUp"].text, "up()");
}

TEST_F(LoaderTest, ActionsAndTheirTriggers) {
    ASSERT_EQ(Load("<widget minimumVersion=\"3.1\">\n"
                   "<action trigger=\"onTimer\" interval=\"5\">tick()</action>\n"
                   "<action trigger=\"onload\"><!-- loaded() --></action>\n"
                   "<action trigger=\"onKeyPress\">key()</action>\n"
                   "<action trigger=\"onFirstDisplay\" javascript=\"x()\"/>\n"
                   "<action trigger=\"onUnload\" javascript=\"bye()\" colour=\"red\">\n"
                   "  <file>lib/unload.js</file></action>\n"
                   "<action><trigger>onIdle</trigger><javascript>idle()</javascript></action>\n"
                   "</widget>",
                   {{"lib/unload.js", "fromFile()"}}),
              kZepLoadOK);
    ZRK::SmartPtr<FakeObject> w = scripting->widget;
    ASSERT_TRUE(w);
    EXPECT_EQ(w->handlers["onTimer"].text, "tick()");
    EXPECT_EQ(w->handlers["onTimer"].line, 2);
    // The trigger was written "onload". It is matched without case and stored under its regular
    // name, while the comment's text keeps its blanks, unlike text read by ZepReadHandlerText.
    EXPECT_EQ(w->handlers["onLoad"].text, " loaded() ");
    EXPECT_EQ(w->handlers["onUnload"].text, "fromFile()");
    EXPECT_EQ(w->handlers["onUnload"].file, "unload.js");
    EXPECT_EQ(w->handlers["onUnload"].line, 1);
    EXPECT_EQ(w->handlers["onIdle"].text, "idle()");
    EXPECT_EQ(w->handlers["onIdle"].file, zepPath);
    EXPECT_EQ(w->handlers["onIdle"].line, 0);
    // An action with an unknown trigger is reported and leaves no handler; the load still succeeds
    // and goes on with the next action.
    EXPECT_EQ(w->handlers.count("onKeyPress"), 0u);
    EXPECT_EQ(w->handlers.count("onFirstDisplay"), 0u);
    EXPECT_TRUE(log->Has("Adding global action: onLoad\n"));
    EXPECT_TRUE(log->Has(LineError("Error: invalid action trigger name 'onKeyPress'", 4)));
    EXPECT_TRUE(log->Has(LineError("Error: invalid action trigger name 'onFirstDisplay'", 5)));
    EXPECT_TRUE(log->Has(LineError("Warning: Unrecognized attribute 'colour'", 6)));
    // The last accepted action set the interval, to 0 as it gave none.
    EXPECT_EQ(context->GetTimerInterval(), 0.0f);

    // 4.0 widgets keep no text in comments; an old widget's text may name a file.
    ASSERT_EQ(Load("<widget minimumVersion=\"4.0\">"
                   "<action trigger=\"onLoad\"><!-- loaded() --></action>"
                   "<action trigger=\"onTimer\" interval=\"2.5\"/></widget>"),
              kZepLoadOK);
    // The onTimer action has no code and so sets no handler, yet its interval of 2.5 is still
    // taken.
    EXPECT_TRUE(scripting->widget->handlers.empty());
    EXPECT_EQ(context->GetTimerInterval(), 2.5f);
    ASSERT_EQ(Load("<widget><action trigger=\"onLoad\">start.js</action></widget>",
                   {{"start.js", "started()"}}),
              kZepLoadOK);
    EXPECT_EQ(scripting->widget->handlers["onLoad"].text, "started()");
    ASSERT_EQ(Load("<widget minimumVersion=\"3.0\"><action trigger=\"onLoad\">start.js</action>"
                   "</widget>",
                   {{"start.js", "started()"}}),
              kZepLoadOK);
    // From 3.0 on the text is code as it stands, even if a file of that name is in the bundle.
    EXPECT_EQ(scripting->widget->handlers["onLoad"].text, "start.js");
}

TEST_F(LoaderTest, TheLoadEndsByMovingWidgetHandlersToTheMainWindow) {
    ASSERT_EQ(Load("<widget minimumVersion=\"3.0\">"
                   "<action trigger=\"onMouseUp\">up()</action>"
                   "<action trigger=\"onLoad\">load()</action>"
                   "<window name=\"main\"/></widget>"),
              kZepLoadOK);
    ZRK::SmartPtr<ZepProgramWindow> main = context->GetMainWindow();
    ASSERT_TRUE(main);
    // The window comes after both actions in the description, so the move cannot happen while an
    // action is being read. onMouseUp leaves the widget for the window; onLoad stays with the
    // widget.
    EXPECT_TRUE(main->HasHandler(ZFString("onMouseUp")));
    EXPECT_EQ(scripting->widget->handlers.count("onMouseUp"), 0u);
    EXPECT_EQ(scripting->widget->handlers["onLoad"].text, "load()");
}

TEST_F(LoaderTest, SecurityBlockAndMetadataHosts) {
    ASSERT_EQ(Load("<widget minimumVersion=\"3.1\"><security>\n"
                   "<api name=\"weather\">api.maker.com</api>\n"
                   "<api>evilmaker.com</api>\n"
                   "<api>api.maker.com.evil.net</api>\n"
                   "<api/>\n"
                   "<host>x.maker.com</host>\n"
                   "</security></widget>"),
              kZepLoadOK);
    // Use this reference before the next Load, which replaces the context; the later checks fetch
    // the list again.
    const auto& hosts = context->GetAllowedAPIHosts();
    // A host must lie under the domain at a dot. "api.maker.com" ends in ".maker.com",
    // "evilmaker.com" ends in the same letters without the dot, and "api.maker.com.evil.net" has
    // the domain just in the middle. The empty <api/> adds nothing.
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(Text(hosts[0].host), "api.maker.com");
    EXPECT_EQ(Text(hosts[0].name), "weather");
    EXPECT_TRUE(log->Has("Error: security block: API host 'evilmaker.com' is not allowed."));
    EXPECT_TRUE(
        log->Has("Error: security block: API host 'api.maker.com.evil.net' is not allowed."));
    EXPECT_TRUE(log->Has(LineError("Warning: Unrecognized element 'host'", 6)));
    // The lookup ignores case but compares the whole host. "evilapi.maker.com" is refused although
    // it ends with the listed "api.maker.com".
    EXPECT_TRUE(context->IsAllowedAPIHost(ZFString("API.MAKER.COM")));
    EXPECT_FALSE(context->IsAllowedAPIHost(ZFString("evilapi.maker.com")));

    // 4.0: the block is ignored; the metadata's hosts are taken at the end.
    const std::string metadata = "<metadata><platform minVersion=\"4.0\"/><security>"
                                 "<api name=\"m\">svc.maker.com</api><api>other.org</api>"
                                 "</security></metadata>";
    ASSERT_EQ(Load("<widget><security><api>api.maker.com</api></security></widget>",
                   {{"widget.xml", metadata}}),
              kZepLoadOK);
    EXPECT_TRUE(
        log->Has("Error: Security block should be in metadata file in 4.0 or later. Ignored!"));
    // One entry shows that the description's api.maker.com was dropped and did not join the
    // metadata's host. The metadata's hosts pass the same domain test.
    ASSERT_EQ(context->GetAllowedAPIHosts().size(), 1u);
    EXPECT_EQ(Text(context->GetAllowedAPIHosts()[0].host), "svc.maker.com");
    EXPECT_TRUE(log->Has("Error: security block: API host 'other.org' is not allowed."));

    // Below 4.0 the metadata's hosts are not taken.
    const std::string older = "<metadata><platform minVersion=\"3.1\"/><security>"
                              "<api name=\"m\">svc.maker.com</api></security></metadata>";
    ASSERT_EQ(Load("<widget/>", {{"widget.xml", older}}), kZepLoadOK);
    EXPECT_TRUE(context->GetAllowedAPIHosts().empty());
}

TEST_F(LoaderTest, ScrollBarsGeneralGroupAndBooleans) {
    builders.needsGeneral = true;
    ASSERT_EQ(Load("<widget minimumVersion=\"3.0\">"
                   "<frame name=\"f\" vScrollBar=\"bar\"/>"
                   "<frame name=\"g\" vScrollBar=\"nothing\"/>"
                   "<scrollbar name=\"bar\"/>"
                   "<image name=\"alone\"/></widget>"),
              kZepLoadOK);
    // Frame "f" stands before the scroll bar it names, so the name can be resolved only after
    // later elements have been read. Binding at the frame itself would report "bar" as missing.
    EXPECT_EQ(builders.bound, std::vector<std::string>{"f v bar"});
    EXPECT_TRUE(log->Has("Unable to set the vertical scroll bar for g to nothing. nothing was "
                         "not found."));
    EXPECT_EQ(builders.generalTitle, "General");
    EXPECT_EQ(builders.generalOrder, -999999999);
    EXPECT_EQ(context->GetUnattachedViewCount(), 0u); // 3.0 keeps none

    // Booleans warn at the current top-level element's line.
    loader.currentElement = Element("<window/>");
    struct Case {
        const char* value;
        bool result;
    } cases[] = {{"YES", true},  {"on", true}, {"1", true},
                 {"Off", false}, {"0", false}, {"maybe", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ZepParseBoolValue(loader, ZFString(c.value), ZFString("visible")), c.result);
    // Exactly one warning: "Off" and "0" are proper ways to say false, while "maybe" falls back to
    // false and says so.
    EXPECT_EQ(log->Count("Warning: invalid value for attribute/element 'visible': 'maybe', "
                         "setting to false."),
              1u);
    // A percentage is taken of the last argument: 50% of 30 is 15. A leading minus keeps the plain
    // number, so "-5%" gives -5. "True" counts as 1, and trailing letters as in "12px" are
    // dropped.
    EXPECT_EQ(ZepParseIntText(loader, ZFString("50%"), 30), 15);
    EXPECT_EQ(ZepParseIntText(loader, ZFString("True"), 30), 1);
    EXPECT_EQ(ZepParseIntText(loader, ZFString("-5%"), 30), -5);
    EXPECT_EQ(ZepParseIntText(loader, ZFString("12px"), 30), 12);
    EXPECT_FLOAT_EQ(ZepParseFloat(loader, ZFString("2.5s")), 2.5f);
}

TEST_F(LoaderTest, RegisteringObjectNames) {
    ASSERT_EQ(Load("<widget/>"), kZepLoadOK);
    auto node = Element("<image name=\"x\"/>");
    ZRK::SmartPtr<FakeObject> a(new FakeObject), b(new FakeObject), bad(new FakeObject);
    a->SetObjectName(ZFString("clock"));
    b->SetObjectName(ZFString("clock"));
    bad->SetObjectName(ZFString("9lives"));
    // The order of these calls matters: the first object takes "clock", so the second is refused
    // as a duplicate. "9lives" is refused for its form, not for a clash.
    EXPECT_TRUE(ZepRegisterObjectName(loader, a.get(), node));
    EXPECT_FALSE(ZepRegisterObjectName(loader, b.get(), node));
    EXPECT_FALSE(ZepRegisterObjectName(loader, bad.get(), node));
    EXPECT_EQ(log->Count("already used by another object"), 1u);
    EXPECT_EQ(log->Count("'9lives' is not a valid name"), 1u);
}

TEST_F(LoaderTest, WidgetLoadShowsAlertsForRefusals) {
    // Make, not Load, because widget->Load runs the loader itself and turns its result into an
    // alert.
    Make("<widget><window>");
    EXPECT_FALSE(widget->Load(context.get(), false));
    ASSERT_EQ(sAlerts.size(), 1u);
    std::string name = widget->GetWidgetName(false).c_str();
    // Only the fixed part is compared. What stands between the last parentheses is the parser's
    // message, so just the closing one is checked.
    std::string prefix = "Zephyrantine Error|Unable to load Widget '" + name +
                         "'.\n\nThis Widget has syntax errors.\n\n(";
    EXPECT_EQ(sAlerts[0].substr(0, prefix.size()), prefix);
    EXPECT_EQ(sAlerts[0].back(), ')');

    sAlerts.clear();
    Make("<widget minimumVersion=\"99.1\"/>");
    EXPECT_FALSE(widget->Load(context.get(), false));
    ASSERT_EQ(sAlerts.size(), 1u);
    EXPECT_NE(sAlerts[0].find("This Widget requires a newer version of Zephyrantine (99.1) than "
                              "the one you are running (" +
                              std::string(ZepGetCurrentVersion().c_str()) + ")."),
              std::string::npos);

    sAlerts.clear();
    Make("<widget requiredPlatform=\"macintosh\"/>");
    EXPECT_FALSE(widget->Load(context.get(), false));
    ASSERT_EQ(sAlerts.size(), 1u);
    EXPECT_NE(sAlerts[0].find("This Widget will not run on this platform"), std::string::npos);

    sAlerts.clear();
    Make("<widget><script>ok()</script></widget>");
    // The second argument asks for debugging: the mode ends as "on", although Make had set
    // verbose.
    EXPECT_TRUE(widget->Load(context.get(), true));
    EXPECT_TRUE(sAlerts.empty());
    EXPECT_EQ(context->GetDebugMode(), ZFWidgetContext::kDebugOn);
    EXPECT_EQ(scripting->scripts.size(), 1u);
    widget->Close();
    // Loading a closed widget or passing a null context fails quietly; alerts are for descriptions
    // that were read and refused.
    EXPECT_FALSE(widget->Load(context.get(), false)); // not open: no alert
    EXPECT_FALSE(widget->Load(nullptr, false));
    EXPECT_TRUE(sAlerts.empty());
}

TEST_F(LoaderTest, AlertSentencesAreTranslatedButNeverTakenAsFormats) {
    ZepUserDefaults::SetFolder(dir.Path("config"));
    ZepSetApplicationResourcesDirectory(ZFPath(dir.Z("Resources")));
    // The strings are reset after the folder and the language have to change, so a table loaded by
    // an earlier test is not used for this one.
    ZepResetLocalizedStrings();
    // An unset variable is saved as an empty string and is set to that again at the end.
    std::string savedLanguage = getenv("LANGUAGE") ? getenv("LANGUAGE") : "";
    setenv("LANGUAGE", "en", 1);
    // The first translation has the same conversion as its key and can be used. The second has "%n
    // %s" where the key has two "%s", so it does not fit the arguments.
    WriteFile(dir.Path("Resources/en/Localizable.strings"),
              "\"Unable to load Widget '%s'.\" = \"Cannot load '%s'.\";\n"
              "\"This Widget requires a newer version of Zephyrantine (%s) than the one you are "
              "running (%s).\" = \"Needs %n %s\";\n"
              "\"Zephyrantine Error\" = \"Widget Error\";\n");

    // A widget name with conversions in it is shown as it stands.
    Make("<widget minimumVersion=\"99.0\"/>",
         {{"widget.xml", "<metadata><name>100%n%s</name><platform minVersion=\"99.0\"/>"
                         "</metadata>"}});
    EXPECT_FALSE(widget->Load(context.get(), false));
    ASSERT_EQ(sAlerts.size(), 1u);
    // The title and first sentence are translated, while the version sentence stays in English
    // because its translation did not fit. The name "100%n%s" goes in as plain text; if the joined
    // message were used as a format again, its conversions would be carried out.
    EXPECT_EQ(sAlerts[0], "Widget Error|Cannot load '100%n%s'.\n\nThis Widget requires a newer "
                          "version of Zephyrantine (99.0) than the one you are running (" +
                              std::string(ZepGetCurrentVersion().c_str()) + ").");

    ZepUserDefaults::SetFolder(dir.Path("gone"));
    ZepSetApplicationResourcesDirectory(ZFPath());
    // Resetting again drops this test's strings, so later tests see the untranslated sentences.
    ZepResetLocalizedStrings();
    setenv("LANGUAGE", savedLanguage.c_str(), 1);
}

TEST_F(LoaderTest, ScriptElementsOfWidgetDocumentsRunInTheContext) {
    Make("<widget/>", {{"lib/code.js", "fromFile()"}});
    // No load runs here. The document is built node by node, and the scripts have run by the time
    // the tree is complete.
    auto doc = ZFWidgetDocument::Make(context.get());
    doc->SetPath(ZFString(zepPath.c_str()));
    auto root = doc->CreateElementNode(ZFString("widget"));
    ASSERT_EQ(doc->AppendChild(root), 0);
    auto script = doc->CreateElementNode(ZFString("script"));
    // The src is set before the element joins the tree, so the script already has its file when it
    // is appended.
    script->SetAttribute(ZFString("src"), ZFString("lib/code.js"));
    root->AppendChild(script);
    auto missing = doc->CreateElementNode(ZFString("script"));
    missing->SetAttribute(ZFString("src"), ZFString("../code.js"));
    root->AppendChild(missing);
    // Just the first script ran: "../code.js" leads out of the package and gives nothing to run.
    ASSERT_EQ(scripting->scripts.size(), 1u);
    EXPECT_EQ(scripting->scripts[0].text, "fromFile()");
    EXPECT_EQ(scripting->scripts[0].file, "lib/code.js");
}

// Widget processes call setlocale (GTK does); an interval of "2.5" seconds
// must still read as two and a half under a locale with a decimal comma.
TEST_F(LoaderTest, ActionIntervalsIgnoreTheLocale) {
    const std::string locales = dir.Path("locales");
    std::filesystem::create_directories(locales);
    // The locale is built in the scratch folder, so the test does not depend on which locales the
    // machine has installed.
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build a German locale here";
    // LOCPATH must be set before setlocale, which looks for the locale there.
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    // The result is kept and checked after the locale is back to "C"; a fatal check in between
    // would leave the decimal comma to the tests that follow. A parser that follows the locale
    // would stop at the point and read "2.5" as 2.
    ZepLoadResult result =
        Load("<widget><action trigger=\"onTimer\" interval=\"2.5\">tick()</action></widget>");
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    ASSERT_EQ(result, kZepLoadOK);
    EXPECT_EQ(context->GetTimerInterval(), 2.5f);
}
