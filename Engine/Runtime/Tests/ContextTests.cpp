// The widget context as the host of a real script context: its life cycle and
// event codes, widget events and timers, preferences, the cookie jar and the
// widget's strings. The widget object is a test gadget that accepts any
// handler property.
#include "RuntimeTestSupport.h"
#include "ScriptTestSupport.h"

#include <cstdlib>
#include <memory>

#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFImageLoader.h"
#include "ZFLoginSession.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZFWidgetDocument.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSFormField.h"
#include "ZepJSHotKey.h"
#include "ZepJSImage.h"
#include "ZepObjectBuilder.h"
#include "ZepPelmoHosts.h"
#include "ZepScriptElements.h"
#include "ZepJSProgramObject.h"
#include "ZepLocalizedStrings.h"
#include "ZepUserDefaults.h"

namespace {

std::vector<std::string> sAlerts;
int sTerminations = 0;

void NoteAlert(const ZFString& title, const ZFString& message) {
    sAlerts.push_back(Text(title) + ": " + Text(message));
}

void NoteTermination() {
    ++sTerminations;
}

class ContextTest : public ::testing::Test, public ZepWidgetScripting {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.Path("secrets").c_str(), 1);
        ZepUserDefaults::SetFolder(dir.Path("config"));
        ZFWidget::SetAlertHook(&NoteAlert);
        ZFWidgetContext::SetTerminateHook(&NoteTermination);
        sAlerts.clear();
        sTerminations = 0;
    }
    void TearDown() override {
        CloseWidget();
        ZFWidget::SetAlertHook(nullptr);
        ZFWidgetContext::SetTerminateHook(nullptr);
        ZepUserDefaults::SetFolder(dir.Path("gone"));
        unsetenv("XDG_CONFIG_HOME");
    }

    void EvaluateScript(const ZFString& text, const ZFString& file, int line) override {
        (void)script->EvaluateScript(text, file.c_str(), static_cast<unsigned>(line));
    }
    JSContext* GetJSContext() override { return script ? script->GetContext() : nullptr; }
    ZRK::SmartPtr<ZepProgramObject> MakeWidgetObject() override {
        widgetGadget = ZepJSGadget::Make(script->GetContext());
        widgetGadget->SetName(ZFString("widget"));
        widgetGadget->PublishName();
        return ZepJSProgramObject::Make(widgetGadget);
    }

    // A package B.widget with the description and files, its context (not
    // started) and a script context owned by the context's host.
    void MakeWidget(const std::string& zep, const std::map<std::string, std::string>& files = {},
                    const ZepJSContext::HeapSettings& heap = {}) {
        std::string bundle = dir.Path("B.widget");
        WriteFile(bundle + "/Contents/B.zep", zep);
        for (const auto& f : files)
            WriteFile(bundle + "/Contents/" + f.first, f.second);
        widget = ZFWidget::Make(ZFString(bundle.c_str()));
        ASSERT_EQ(widget->Open(), 0);
        context = std::make_unique<ZFWidgetContext>(widget, false);
        context->SetAllowCustomObjectAttributes(true);
        context->SetPreferences(ZFPrefs::Make(ZFString("Pelmo Tessellar/B.widget")));
        context->SetEventCallback(&NoteEvent, this);
        script = std::make_unique<ZepJSContext>(context->GetScriptHost(),
                                                ZepJSContext::Role::kEngineProcess, heap);
        JS::RootedObject global(script->GetContext(), script->GetGlobal());
        ASSERT_TRUE(ZepJSGadget::InitClass(script->GetContext(), global));
        ASSERT_TRUE(ZepJSHotKey::InitClass(script->GetContext(), global));
        ASSERT_TRUE(ZepJSFormField::InitClasses(script->GetContext(), global));
        ASSERT_TRUE(ZepJSFormGroup::InitClasses(script->GetContext(), global));
        context->SetScripting(this);
    }
    // The script context lives on the context's host, so it goes first.
    void CloseWidget() {
        if (context)
            context->Unload();
        widgetGadget = nullptr;
        script.reset();
        context.reset();
        widget = nullptr;
    }
    std::string Eval(const char* text) {
        JS::RootedValue v(script->GetContext());
        if (!script->EvaluateScript(ZFString(text), "test.js", 1, &v))
            return "<error>";
        return Text(ZepJSValueToString(script->GetContext(), v));
    }
    static void NoteEvent(ZFWidgetContext*, int code, void* refcon) {
        static_cast<ContextTest*>(refcon)->codes.push_back(code);
    }

    ScratchFolder dir;
    ZRK::SmartPtr<ZFWidget> widget;
    std::unique_ptr<ZFWidgetContext> context;
    std::unique_ptr<ZepJSContext> script;
    ZRK::SmartPtr<ZepJSGadget> widgetGadget;
    std::vector<int> codes;
};

const char* const kLifeCycleWidget = "<widget minimumVersion=\"3.0\">\n"
                                     "<script>var seen = [];</script>\n"
                                     "<action trigger=\"onLoad\">seen.push('load')</action>\n"
                                     "<action trigger=\"onUnload\">seen.push('unload')</action>\n"
                                     "</widget>";

} // namespace

TEST_F(ContextTest, StartAndUnloadRunTheHandlersAndSendTheirCodesInOrder) {
    MakeWidget(kLifeCycleWidget);
    EXPECT_EQ(context->Reload(), ZFWidgetStartResult::kNeverStarted); // not started yet
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    EXPECT_TRUE(context->IsStarted());
    EXPECT_TRUE(context->IsRunning());
    EXPECT_EQ(Eval("seen.join()"), "load");
    EXPECT_EQ(codes, std::vector<int>({ZFWidgetContext::kEventStarted}));

    // A second start does nothing.
    EXPECT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    EXPECT_EQ(Eval("seen.join()"), "load");
    EXPECT_EQ(codes.size(), 1u);

    context->Unload();
    EXPECT_FALSE(context->IsStarted());
    EXPECT_FALSE(context->GetAutoUpdates());
    EXPECT_EQ(Eval("seen.join()"), "load,unload");
    EXPECT_EQ(codes, std::vector<int>({ZFWidgetContext::kEventStarted,
                                       ZFWidgetContext::kEventDebugModeChanged,
                                       ZFWidgetContext::kEventUnloaded}));
    EXPECT_FALSE(context->GetWidgetObject());
    // Unloading twice sends nothing more.
    context->Unload();
    EXPECT_EQ(codes.size(), 3u);
}

TEST_F(ContextTest, StartFailuresAreReportedWithTheirResults) {
    MakeWidget(kLifeCycleWidget);
    context->SetScripting(nullptr);
    EXPECT_EQ(context->Start(), ZFWidgetStartResult::kNoScriptRuntime);
    ASSERT_EQ(sAlerts.size(), 1u);
    EXPECT_NE(sAlerts[0].find("Unable to start Javascript!"), std::string::npos);
    EXPECT_FALSE(context->IsStarted());
    EXPECT_TRUE(codes.empty());

    // A description that does not parse: the package's own alert, result 2.
    CloseWidget();
    sAlerts.clear();
    MakeWidget("<widget><oops></widget>");
    EXPECT_EQ(context->Start(), ZFWidgetStartResult::kNotLoaded);
    EXPECT_EQ(sAlerts.size(), 1u);
    EXPECT_FALSE(context->IsStarted());
    EXPECT_TRUE(codes.empty());
}

TEST_F(ContextTest, AFailingOnLoadEndsTheProcessOnlyWithDebuggingOff) {
    // A handler that cannot even be read as text fails to run.
    const char* failing = "<widget minimumVersion=\"3.0\"><script>widget.onLoad = {toString: "
                          "function() { throw new Error('no'); }};</script></widget>";
    MakeWidget(failing);
    EXPECT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    EXPECT_EQ(sTerminations, 1);
    ASSERT_EQ(sAlerts.size(), 1u);
    EXPECT_NE(sAlerts[0].find("B was unable to load itself successfully."), std::string::npos)
        << sAlerts[0];
    EXPECT_FALSE(context->IsRunning());

    CloseWidget();
    sAlerts.clear();
    MakeWidget(failing);
    context->SetDebugMode(ZFWidgetContext::kDebugOn);
    EXPECT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    EXPECT_EQ(sTerminations, 1);
    EXPECT_TRUE(sAlerts.empty());
    EXPECT_FALSE(context->IsRunning());
}

TEST_F(ContextTest, TimersAndIdleFireTheirHandlersWithTheirEventKinds) {
    MakeWidget("<widget minimumVersion=\"3.0\"><script>var ticks = 0, idles = 0;</script>"
               "</widget>");
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    ASSERT_EQ(Eval("widget.onTimer = function() { ticks++; }; widget.onIdle = function() { "
                   "idles++; }; 'set'"),
              "set");

    // No interval: no timer.
    context->SetTimerRunning(true);
    EXPECT_FALSE(context->GetWidgetTimer());

    context->SetTimerInterval(0.5f);
    context->SetTimerRunning(true);
    ZRK::SmartPtr<ZFTimer> timer = context->GetWidgetTimer();
    ASSERT_TRUE(timer);
    timer->Fire();
    timer->Fire();
    EXPECT_EQ(Eval("ticks"), "2");
    ASSERT_TRUE(context->GetCurrentEvent());
    EXPECT_EQ(context->GetCurrentEvent()->fKind, ZFWidgetContext::kTimerEventKind);
    // Setting the handler again replaces the timer.
    context->SetTimerRunning(true);
    EXPECT_NE(context->GetWidgetTimer().get(), timer.get());
    context->SetTimerRunning(false);
    EXPECT_FALSE(context->GetWidgetTimer());

    context->SetIdleRunning(true);
    ASSERT_TRUE(context->GetIdleTimer());
    context->GetIdleTimer()->Fire();
    EXPECT_EQ(Eval("idles"), "1");
    // An event record handed in becomes the current event.
    ZFEvent message(7);
    EXPECT_TRUE(context->DispatchEventRecord(ZFString("onIdle"), message));
    EXPECT_EQ(context->GetCurrentEvent()->fKind, 7);
    EXPECT_EQ(Eval("idles"), "2");

    // Unloading stops both timers.
    context->SetTimerRunning(true);
    context->Unload();
    EXPECT_FALSE(context->GetWidgetTimer());
    EXPECT_FALSE(context->GetIdleTimer());
    timer = nullptr;
}

TEST_F(ContextTest, VisibilityIsSentFiredAndRemembered) {
    MakeWidget("<widget minimumVersion=\"3.0\"><script>var changes = 0;</script>"
               "<action trigger=\"onVisibilityChanged\">changes++</action></widget>");
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    context->SetVisible(true); // no change
    context->SetVisible(false);
    EXPECT_EQ(Eval("changes"), "1");
    EXPECT_EQ(codes.back(), ZFWidgetContext::kEventVisibilityChanged);
    context->Focus();
    EXPECT_EQ(codes.back(), ZFWidgetContext::kEventFocused);
    context->Unload();

    // The widget starts hidden next time.
    CloseWidget();
    MakeWidget("<widget minimumVersion=\"3.0\"/>");
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    EXPECT_FALSE(context->IsVisible());
}

TEST_F(ContextTest, PreferencesSurviveAnUnloadButCookiesAreNeverStored) {
    MakeWidget(kLifeCycleWidget);
    ZepJSHost* host = context->GetScriptHost();
    EXPECT_EQ(ZFWidgetContext::FromScriptHost(host), context.get());
    ZRK::SmartPtr<ZFFormField> city = ZFFormField::Make(nullptr);
    city->SetName(ZFString("city"));
    city->SetDefaultValue(ZFString("Paris"));
    ZRK::SmartPtr<ZFFormField> secret = ZFFormField::Make(nullptr);
    secret->SetName(ZFString("password"));
    secret->SetSecure(true);
    host->AddFormField(city);
    host->AddFormField(secret);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    EXPECT_EQ(Text(city->GetValue()), "Paris");
    city->SetValue(ZFString("Oslo"));
    secret->SetValue(ZFString("s3cret"));
    // A widget for an engine before 4.0 keeps no cookie of other sites.
    ZFCookieJar* first = host->GetCookieJar();
    ASSERT_NE(first, nullptr);
    first->SetCookieFromHeader(ZFString("session=abc; expires=Fri, 01 Jan 2100 00:00:00 GMT"),
                               ZFString("example.com"), ZFString("/"));
    EXPECT_EQ(Text(first->GetCookieHeader(ZFString("example.com"), ZFString("/"), false)), "");
    context->Unload();
    EXPECT_EQ(context->GetCookieJar(false), first);
    CloseWidget();

    // Neither the secret nor a cookie list reaches the preference file.
    std::string file = ReadFile(dir.Path("config/Pelmo Tessellar/B.widget.plist"));
    EXPECT_NE(file.find("Oslo"), std::string::npos) << file;
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_EQ(file.find("cookie"), std::string::npos) << file;

    MakeWidget(kLifeCycleWidget);
    city = ZFFormField::Make(nullptr);
    city->SetName(ZFString("city"));
    secret = ZFFormField::Make(nullptr);
    secret->SetName(ZFString("password"));
    secret->SetSecure(true);
    context->GetScriptHost()->AddFormField(city);
    context->GetScriptHost()->AddFormField(secret);
    EXPECT_EQ(context->GetCookieJar(false), nullptr);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    EXPECT_EQ(Text(city->GetValue()), "Oslo");
    EXPECT_EQ(Text(secret->GetValue()), "s3cret");
}

TEST_F(ContextTest, CookieJarFollowsTheWidgetsEngineVersionAndDeclaredHosts) {
    std::vector<ZFString> savedDomains = ZepGetPelmoDomains();
    ZepSetPelmoDomains({ZFString("maker.test")});
    struct Case {
        const char* minimumVersion;
        const char* sessionSent; // the other site's cookie on its next request
    } const cases[] = {{"3.0", ""}, {"4.0", "sid=42"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimumVersion);
        MakeWidget(std::string("<widget minimumVersion=\"") + c.minimumVersion + "\"/>");
        ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
        context->AddAllowedAPIHost(ZFString("api.maker.test"), ZFString("api"));
        ZFCookieJar* jar = context->GetScriptHost()->GetCookieJar();
        ASSERT_NE(jar, nullptr);
        jar->SetCookieFromHeader(ZFString("sid=42"), ZFString("example.com"), ZFString("/"));
        EXPECT_EQ(Text(jar->GetCookieHeader(ZFString("example.com"), ZFString("/"), false)),
                  c.sessionSent);
        // The login cookie goes only to the maker hosts the widget declared;
        // the browser cookie to every maker host.
        jar->SetCookieFromHeader(ZFString("P=login; domain=maker.test"), ZFString("maker.test"),
                                 ZFString("/"));
        jar->SetCookieFromHeader(ZFString("B=browser; domain=maker.test"), ZFString("maker.test"),
                                 ZFString("/"));
        EXPECT_EQ(Text(jar->GetCookieHeader(ZFString("api.maker.test"), ZFString("/"), false)),
                  "P=login; B=browser");
        EXPECT_EQ(Text(jar->GetCookieHeader(ZFString("www.maker.test"), ZFString("/"), false)),
                  "B=browser");
        CloseWidget();
    }
    ZepSetPelmoDomains(savedDomains);
    ZFEngine::Destroy();
}

TEST_F(ContextTest, FormAndNamesGoThroughTheHost) {
    MakeWidget(kLifeCycleWidget);
    ZepJSHost* host = context->GetScriptHost();
    ZRK::SmartPtr<ZFFormField> a = ZFFormField::Make(nullptr);
    a->SetName(ZFString("a"));
    ZRK::SmartPtr<ZFFormField> again = ZFFormField::Make(nullptr);
    again->SetName(ZFString("a"));
    host->AddFormField(a);
    host->AddFormField(again); // replaces, keeping its place
    ASSERT_EQ(context->GetFormFields().size(), 1u);
    EXPECT_EQ(host->GetFormField(ZFString("a")).get(), again.get());
    host->RemoveFormField(ZFString("a"));
    EXPECT_FALSE(host->GetFormField(ZFString("a")));

    ZRK::SmartPtr<ZFFormGroup> group = ZFFormGroup::Make();
    group->SetID(ZFString("g"));
    host->AddFormGroup(group);
    EXPECT_TRUE(host->HasFormGroup(ZFString("g")));
    host->RemoveFormGroup(ZFString("g"));
    EXPECT_FALSE(host->HasFormGroup(ZFString("g")));

    // Names made by scripts share the program's counters.
    EXPECT_EQ(Text(context->NextPrefName()), "pref001");
    EXPECT_EQ(Text(host->NextObjectName("pref%03d")), "pref002");
    EXPECT_EQ(Text(host->NextObjectName("hotKey%03d")), "hotKey001");
    EXPECT_EQ(Text(context->NextHotKeyName()), "hotKey002");
    // No hot key has that registration.
    EXPECT_FALSE(context->DispatchHotKey(12, 5));
}

TEST_F(ContextTest, StringsComeFromTheWidgetsResources) {
    MakeWidget(kLifeCycleWidget, {{"Resources/en/Localizable.strings", "\"hi\" = \"hello\";"}});
    EXPECT_EQ(Text(context->GetLocalizedString(ZFString("hi"))), "hello");
    EXPECT_EQ(Text(context->GetLocalizedString(ZFString("other"))), "other");
    EXPECT_EQ(context->GetStringTable().size(), 1u);
    EXPECT_FALSE(context->GetLocale().empty());
}

namespace {

void RecordLine(ZFLogger::LogType, const ZFString& text, void* refcon) {
    static_cast<std::vector<std::string>*>(refcon)->push_back(Text(text));
}

} // namespace

TEST_F(ContextTest, HotKeyElementsBecomeNamedPublishedHotKeys) {
    MakeWidget(kLifeCycleWidget);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    std::vector<std::string> lines;
    context->SetDebugMode(ZFWidgetContext::kDebugVerbose);
    context->GetLogger()->SetLogReporter(&RecordLine, &lines);

    ZepDescriptionLoader loader;
    loader.context = context.get();
    loader.path = ZFString("B.zep");
    ZRK::SmartPtr<ZFXMLDoc> doc;
    bool strict = false;
    ASSERT_EQ(ZepParseDescription(ZFString("<keys>\n"
                                           "<hotkey name=\"reload\" key=\"F5\" MODIFIER=\"shift\" "
                                           "colour=\"red\"><onKeyDown>pressed()</onKeyDown>"
                                           "<key>F6</key></hotkey>\n"
                                           "<hotkey name=\"reload\" key=\"F7\"/>\n"
                                           "<hotkey modifier=\"shift\" onKeyUp=\"up()\"/>\n"
                                           "</keys>"),
                                  ZFString("B.zep"), doc, strict)
                  .code,
              ZFXMLError::kNoError);
    for (ZRK::SmartPtr<ZFXMLNode> child = doc->GetDocumentElement()->GetFirstChild(); child;
         child = child->GetNextSibling())
        if (child->GetNodeType() == ZFXMLNode::kElementNode)
            ZepAddHotKey(loader, child);

    // Attributes by row, case aside; before 4.0 the attribute beats the element.
    EXPECT_EQ(Eval("reload.key"), "F5");
    EXPECT_EQ(Eval("reload.modifier"), "shift");
    EXPECT_EQ(Eval("String(reload.onKeyDown)"), "pressed()");
    // The second's name is taken: it gets the next automatic one.
    EXPECT_EQ(Eval("hotKey001.key"), "F7");
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    EXPECT_NE(all.find("Warning: Unrecognized attribute 'colour'"), std::string::npos) << all;
    EXPECT_NE(all.find("Warning: Unrecognized element 'key'"), std::string::npos) << all;
    EXPECT_NE(all.find("Adding HotKey item: reload"), std::string::npos) << all;
    EXPECT_NE(all.find("Warning: hotkey 'hotKey001' has no 'onKeyDown' or 'onKeyUp' action (at "
                       "line 3)"),
              std::string::npos)
        << all;
    // The modifier defaults to "command"; a missing key is an error.
    EXPECT_EQ(all.find("Error: hotkey 'hotKey001' must"), std::string::npos) << all;
    EXPECT_NE(all.find("Error: hotkey 'hotKey002' must specify both a 'key' and a 'modifier' "
                       "(B.zep: Line 4)"),
              std::string::npos)
        << all;
    EXPECT_EQ(Text(ZepGetAttributeText(doc->GetDocumentElement()->GetFirstChild()->GetNextSibling(),
                                       ZFString("name"))),
              "reload");
    EXPECT_TRUE(ZepGetAttributeText(doc->GetDocumentElement(), ZFString("name")).empty());
    context->GetLogger()->SetLogReporter(nullptr, nullptr);
}

namespace {

// Builds every element child of the text's root with the builder.
void BuildChildren(ZepDescriptionLoader& loader, const char* text,
                   void (*builder)(ZepDescriptionLoader&, const ZRK::SmartPtr<ZFXMLNode>&)) {
    ZRK::SmartPtr<ZFXMLDoc> doc;
    bool strict = false;
    ASSERT_EQ(ZepParseDescription(ZFString(text), ZFString("B.zep"), doc, strict).code,
              ZFXMLError::kNoError);
    for (ZRK::SmartPtr<ZFXMLNode> child = doc->GetDocumentElement()->GetFirstChild(); child;
         child = child->GetNextSibling())
        if (child->GetNodeType() == ZFXMLNode::kElementNode)
            builder(loader, child);
}

std::vector<std::string> FieldNames(const ZFWidgetContext& context) {
    std::vector<std::string> names;
    for (const auto& field : context.GetFormFields())
        names.push_back(Text(field->GetName()));
    return names;
}

} // namespace

TEST_F(ContextTest, PreferenceElementsAndTheWindowGroup) {
    MakeWidget(kLifeCycleWidget);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    std::vector<std::string> lines;
    context->SetDebugMode(ZFWidgetContext::kDebugVerbose);
    context->GetLogger()->SetLogReporter(&RecordLine, &lines);
    ZepDescriptionLoader loader;
    loader.context = context.get();
    loader.path = ZFString("B.zep");
    loader.version40 = true; // attributes and children of one name both count
    // The load built the Window group already; start from an empty form.
    for (const std::string& name : FieldNames(*context))
        context->GetScriptHost()->RemoveFormField(ZFString(name.c_str()));
    BuildChildren(loader,
                  "<p>"
                  "<preference name=\"color\" type=\"popup\" option=\"Red\" defaultValue=\"r\">"
                  "<option>Green</option><option>Blue</option>"
                  "<optionValue>r</optionValue><optionValue>g</optionValue></preference>"
                  "<preference type=\"slider\" tickLabel=\"low\"><tickLabel>mid</tickLabel>"
                  "<tickLabel>high</tickLabel></preference>"
                  "<preference name=\"windowOpacity\" type=\"slider\"/>"
                  "<preference name=\"WindowLevel\"/>"
                  "</p>",
                  &ZepAddPreference);
    BuildChildren(loader,
                  "<p><prefGroup title=\"Looks\" name=\"looks\" "
                  "icon=\"Images/looks.png\"/><preferenceGroup/></p>",
                  &ZepAddPrefGroup);
    ZepAddSystemPrefGroup(loader);

    // windowOpacity takes the engine's opacity away; WindowLevel (case) does not.
    EXPECT_EQ(FieldNames(*context),
              std::vector<std::string>({"color", "pref001", "windowOpacity", "WindowLevel",
                                        "zephyrantineWindowLevel", "zephyrantineIgnoreMouse",
                                        "zephyrantineLockWindowPosition"}));
    ZRK::SmartPtr<ZFFormField> color = context->FindFormField(ZFString("color"));
    ASSERT_TRUE(color);
    std::vector<ZFFormField::Option> options = color->GetOptions();
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(Text(options[0].second), "Red"); // the attribute first
    EXPECT_EQ(Text(options[0].first), "r");
    EXPECT_EQ(Text(options[2].first), "Blue"); // no value: its own label
    std::vector<ZFString> ticks = context->FindFormField(ZFString("pref001"))->GetTickLabels();
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(Text(ticks[0]), "low");

    ZRK::SmartPtr<ZFFormField> level = context->FindFormField(ZFString("zephyrantineWindowLevel"));
    ASSERT_TRUE(level);
    EXPECT_EQ(level->GetType(), ZFFormField::kPopup);
    EXPECT_EQ(Text(level->GetDefaultValue()), "normal");
    EXPECT_EQ(Text(level->GetGroup()), "_systemPrefGroup");
    ASSERT_EQ(level->GetOptions().size(), 5u);
    EXPECT_EQ(Text(level->GetOptions()[3].first), "-");
    EXPECT_EQ(Text(level->GetOptions()[3].second), "(-");
    EXPECT_EQ(
        Text(context->FindFormField(ZFString("zephyrantineLockWindowPosition"))->GetDescription()),
        "lock_positions_desc");
    ZRK::SmartPtr<ZFFormGroup> system = context->FindFormGroup(ZFString("_systemPrefGroup"));
    ASSERT_TRUE(system);
    EXPECT_EQ(system->GetOrder(), 999999999);
    ZRK::SmartPtr<ZFFormGroup> looks = context->FindFormGroup(ZFString("looks"));
    ASSERT_TRUE(looks);
    EXPECT_EQ(Text(looks->GetIcon()), Text(ZepJSToPlatformPath(ZFString("Images/looks.png"))));
    EXPECT_TRUE(context->FindFormGroup(ZFString("prefGroup001"))); // automatic name
    EXPECT_EQ(Eval("typeof preferences.color"), "object");

    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    EXPECT_NE(all.find("Warning: preference color has a different number of values than options!"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("Adding preference: zephyrantineIgnoreMouse"), std::string::npos);
    EXPECT_NE(all.find("Adding preference group: _systemPrefGroup"), std::string::npos);
    context->GetLogger()->SetLogReporter(nullptr, nullptr);

    // Nothing left to supply: no Window group.
    ZepDescriptionLoader none;
    none.context = context.get();
    none.systemWindowPrefMask = 0;
    context->GetScriptHost()->RemoveFormGroup(ZFString("_systemPrefGroup"));
    ZepAddSystemPrefGroup(none);
    EXPECT_FALSE(context->FindFormGroup(ZFString("_systemPrefGroup")));
}

TEST_F(ContextTest, AWidgetWithPreferencesAndAHotKeyRunsThroughTheWholeRuntime) {
    const char* zep = "<widget minimumVersion=\"4.0\">\n"
                      "<script>var seen = '';</script>\n"
                      "<preference name=\"city\" type=\"text\" defaultValue=\"Paris\"/>\n"
                      "<preference name=\"mood\" type=\"popup\" group=\"_generalPrefGroup\">"
                      "<option>calm</option></preference>\n"
                      "<prefGroup name=\"places\" title=\"Places\"/>\n"
                      "<hotkey name=\"hk\" key=\"F9\" modifier=\"shift\" onKeyDown=\"1\"/>\n"
                      "<action trigger=\"onLoad\">seen = preferences.city.value</action>\n"
                      "</widget>";
    MakeWidget(zep);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    EXPECT_EQ(Eval("seen"), "Paris");
    EXPECT_EQ(Eval("hk.modifier"), "shift");
    EXPECT_TRUE(context->FindFormGroup(ZFString("_systemPrefGroup")));
    EXPECT_TRUE(context->FindFormGroup(ZFString("_generalPrefGroup")));
    EXPECT_EQ(context->GetFormFields().size(), 6u); // two of its own, four of the engine
    EXPECT_EQ(Eval("preferences.city.value = 'Oslo'"), "Oslo");
    CloseWidget();

    MakeWidget(zep);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    EXPECT_EQ(Eval("seen"), "Oslo");
}

TEST_F(ContextTest, TheLastGroupShownReachesTheStoreAtProcessEndWithoutLosingKeys) {
    MakeWidget(kLifeCycleWidget);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    context->SetLastGroupShown(ZFString("looks"));
    context->SavePreferences();
    // A change after the save, still waiting in the widget's store.
    context->GetPreferences()->SetString(ZFString("late"), ZFString("kept"));
    ZFWidgetContext::SaveEngineDebugPrefs();
    std::string file = ReadFile(dir.Path("config/Pelmo Tessellar/B.widget.plist"));
    EXPECT_NE(file.find("<string>looks</string>"), std::string::npos) << file;
    EXPECT_NE(file.find("<string>kept</string>"), std::string::npos) << file;

    // After the next load the group comes back.
    CloseWidget();
    MakeWidget(kLifeCycleWidget);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    EXPECT_EQ(Text(context->GetLastGroupShown()), "looks");
}

TEST_F(ContextTest, APreferencesFolderThatCannotBeUsedIsReportedAndLosesNothing) {
    const char* zep = "<widget minimumVersion=\"4.0\">\n"
                      "<preference name=\"city\" type=\"text\" defaultValue=\"Paris\"/>\n"
                      "</widget>";
    struct Case {
        const char* blocker; // a plain file put here
        const char* folder;  // the preferences' root folder
        const char* alert;
    };
    const Case cases[] = {
        {"config/Pelmo Tessellar", "config",
         "Cannot save Widget preferences because {folder} is not a directory."},
        {"blocked", "blocked/config",
         "Failed to create directory '{folder}' (Not a directory).  Cannot save Widget "
         "preferences."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocker);
        ZepUserDefaults::SetFolder(dir.Path(c.folder));
        WriteFile(dir.Path(c.blocker), "not a folder");
        MakeWidget(zep);
        ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
        ZRK::SmartPtr<ZFFormField> city = context->FindFormField(ZFString("city"));
        ASSERT_TRUE(city);
        city->SetValue(ZFString("Oslo"));
        sAlerts.clear();
        context->SavePreferences();
        std::string folder = dir.Path(c.folder) + "/Pelmo Tessellar";
        std::string alert = c.alert;
        alert.replace(alert.find("{folder}"), 8, folder);
        ASSERT_EQ(sAlerts.size(), 1u);
        EXPECT_EQ(sAlerts[0], "Zephyrantine Error: " + alert);
        EXPECT_EQ(Text(city->GetValue()), "Oslo");

        // Once the folder can be made, the same value is saved.
        std::remove(dir.Path(c.blocker).c_str());
        sAlerts.clear();
        context->SavePreferences();
        EXPECT_TRUE(sAlerts.empty());
        std::string file = ReadFile(folder + "/B.widget.plist");
        EXPECT_NE(file.find("<string>Oslo</string>"), std::string::npos) << file;
        CloseWidget();
    }
}

TEST_F(ContextTest, RevealingAllWidgetsShowsAHiddenOneForTheDuration) {
    MakeWidget("<widget minimumVersion=\"3.0\"><script>var log = [];</script>"
               "<action trigger=\"onVisibilityChanged\">log.push('vis')</action>"
               "<action trigger=\"onZepsposeActivated\">log.push('on')</action>"
               "<action trigger=\"onZepsposeDeactivated\">log.push('off')</action>"
               "<action trigger=\"onScreenChanged\">log.push('screen')</action></widget>");
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    context->SetZepsposeActive(true);
    context->SetZepsposeActive(false);
    EXPECT_TRUE(context->IsVisible());
    EXPECT_EQ(Eval("log.join()"), "on,off"); // a visible widget stays visible

    context->SetVisible(false);
    context->SetZepsposeActive(true);
    EXPECT_TRUE(context->IsVisible());
    context->SetZepsposeActive(false);
    EXPECT_FALSE(context->IsVisible());
    context->OnScreenChanged();
    EXPECT_EQ(Eval("log.join()"), "on,off,vis,on,vis,vis,off,screen");
}

TEST_F(ContextTest, ImagesOfScriptsComeFromTheWidgetsPackage) {
    std::string png = ReadFile(std::string(TESSELLAR_SOURCE_DIR) +
                               "/Engine/Converter/Source/Tests/fixtures/Hello.widget/Contents/"
                               "Resources/hello.png");
    MakeWidget(kLifeCycleWidget, {{"Resources/face.png", png}});
    {
        JS::RootedObject global(script->GetContext(), script->GetGlobal());
        ASSERT_TRUE(ZepJSImage::InitClass(script->GetContext(), global));
    }
    EXPECT_EQ(Eval("var i = new Image(); i.src = 'Resources/face.png'; i.srcWidth"), "64");
    EXPECT_EQ(Eval("i.src"), "Resources/face.png");
    // A loading picture named out of the package is refused like a source
    // is: the view falls back to the engine's missing picture.
    ZepSetImageResourcesDirectory(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources"));
    WriteFile(dir.Path("outside.png"), png);
    EXPECT_EQ(Eval("var p = new Image(); p.remoteAsync = true; p.loadingSrc = '../../outside.png';"
                   "p.src = 'http://127.0.0.1:9/never.png'; p.srcWidth"),
              "32");
    EXPECT_EQ(Eval("p.loadingSrc = 'Resources/face.png'; p.reload(); p.srcWidth"), "64");
    EXPECT_EQ(Eval("p.src = null; 0"), "0");
    CloseWidget();
    ZFImageLoader::ClearRegistry();
}

namespace {

// The trust store as a widget that may use the login sees it.
const ZepLoginTrust kPermittedTrust = {
    [](const ZFString&) {},
    [](bool) {},
    [](const ZRK::SmartPtr<ZFWidget>&) { return true; },
    [](const ZRK::SmartPtr<ZFWidget>&, ZFString& token) {
        token = ZFString("tok");
        return true;
    },
};

} // namespace

TEST_F(ContextTest, LoginNativesWorkOnTheWidgetsOwnSession) {
    ZFEngine::Get()->SetWidgetProcess(true);
    ZFLoginSession::SetTrustForTesting(&kPermittedTrust);
    MakeWidget(kLifeCycleWidget);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    ASSERT_EQ(
        Eval("var changes = 0; widget.onPelmoLoginChanged = function() { changes++; }; 'set'"),
        "set");
    // The session cookies of the login service are in the widget's jar.
    ZFLoginSession* session = context->GetLoginSession();
    EXPECT_EQ(session->GetCookieJar(), context->GetCookieJar(false));
    ZFString host = ZFLoginSession::GetCurrentHost();
    for (const char* cookie : {"P=pp; path=/config", "T=tt; path=/config"})
        session->GetCookieJar()->SetCookieFromHeader(ZFString(cookie), host, ZFString("/config"));
    EXPECT_EQ(Eval("pelmoCheckLogin()"), "true");

    // The engine's broadcast: the widget takes the permitted token and hears
    // of the change.
    session->OnLoginChanged();
    EXPECT_EQ(Text(session->GetToken()), "tok");
    EXPECT_EQ(Eval("changes"), "1");

    // Signing out answers whether the cookies were there.
    EXPECT_EQ(Eval("pelmoLogout()"), "true");
    EXPECT_FALSE(session->HasSessionCookies());
    EXPECT_FALSE(session->IsSignedIn());
    EXPECT_EQ(Eval("pelmoLogout()"), "false");
    // The region is the engine's to tell.
    EXPECT_EQ(Eval("typeof _plidDB()"), "undefined");
    ZFLoginSession::SetTrustForTesting(nullptr);
}

TEST_F(ContextTest, RunningOutOfScriptMemoryIsLoggedAndEndsAWidgetThatStaysFull) {
    // Handlers that allocate without end: one only while it runs, one keeping
    // all it makes. The heap is the smallest a context takes.
    ZepJSContext::HeapSettings heap;
    heap.maxBytes = ZepJSContext::kMinHeapBytes;
    MakeWidget("<widget minimumVersion=\"3.0\"><script>var kept = [], runs = 0;\n"
               "widget.onSpend = function() { var t = []; for (;;) t.push({n: t.length}); };\n"
               "widget.onKeep = function() { for (;;) kept.push({n: kept.length}); };\n"
               "widget.onCount = function() { runs++; };</script></widget>",
               {}, heap);
    ASSERT_EQ(context->Start(), ZFWidgetStartResult::kStarted);
    std::vector<std::string> lines;
    context->GetLogger()->SetLogReporter(&RecordLine, &lines);
    auto logged = [&] {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    };

    // Memory needed only while the handler ran: an error line that names the
    // widget, even with debugging off, and the widget goes on.
    context->FireEvent(ZFString("onSpend"));
    EXPECT_NE(logged().find("[B] Error: out of memory"), std::string::npos) << logged();
    EXPECT_EQ(logged().find("the widget is closed"), std::string::npos) << logged();
    EXPECT_TRUE(sAlerts.empty());
    EXPECT_EQ(sTerminations, 0);
    EXPECT_TRUE(context->FireEvent(ZFString("onCount")));
    EXPECT_EQ(Eval("runs"), "1");

    // A heap that stays full: the alert names the widget, and it ends.
    lines.clear();
    context->FireEvent(ZFString("onKeep"));
    EXPECT_NE(logged().find("[B] Error: out of memory"), std::string::npos) << logged();
    EXPECT_NE(logged().find("the widget is closed"), std::string::npos) << logged();
    std::string expected =
        Text(ZepGetLocalizedString(ZFString("%s ran out of memory and was closed.")));
    expected.replace(expected.find("%s"), 2, "B");
    ASSERT_EQ(sAlerts.size(), 1u);
    EXPECT_NE(sAlerts[0].find(expected), std::string::npos) << sAlerts[0];
    EXPECT_EQ(sTerminations, 1);
    // Later failures while it ends tell the user nothing more.
    context->FireEvent(ZFString("onKeep"));
    EXPECT_EQ(sAlerts.size(), 1u);
    EXPECT_EQ(sTerminations, 1);
    context->GetLogger()->SetLogReporter(nullptr, nullptr);
}
