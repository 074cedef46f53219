// The sample widgets: every description loads without a warning over the
// real script core, every script compiles, and the scripts' own logic (time
// formatting, colours, sampling, feed parsing) gives the expected results.
#include "LoopbackServer.h"
#include "ProgramFakes.h"
#include "RuntimeTestSupport.h"
#include "ScriptTestSupport.h"

#include "ZFImage.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZepDescriptionLoader.h"
#include "ZepJSProgramObject.h"
#include "ZepObjectBuilder.h"

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include <cstdlib>
#include <filesystem>
#include <gtk/gtk.h>
#include <set>

// fontconfig keeps its configuration and font caches until the process ends;
// the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by its fixed name and reads one rule per line from the
    // text. A leak whose stack passes through the named library is then not reported, while leaks
    // elsewhere still are.
    return "leak:libfontconfig.so\n";
}

namespace {

const char* const kSamples[] = {"Clock", "Notes", "Monitor", "Feed"};

std::string SamplePath(const std::string& name) {
    return std::string(TESSELLAR_SOURCE_DIR) + "/Samples/" + name + ".widget";
}

// The real builders of preferences, groups and hot keys; windows and timers
// are recorded by their elements, with the kinds of content each window holds.
class SampleBuilders : public ZepDescriptionBuilders {
public:
    // Notes the window's name and the element names of its direct children, then hands the same
    // node to the real builder, so that the views are truly built and their warnings can show up.
    // Text and comment nodes are skipped, and elements nested deeper are not noted here.
    void AddWindow(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        windows.push_back(node->GetAttribute(ZFString("name")).c_str());
        for (auto child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
            if (child->GetNodeType() == ZFXMLNode::kElementNode)
                content.insert(child->GetName().c_str());
        }
        fReal->AddWindow(loader, node);
    }
    void AddHotKey(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        fReal->AddHotKey(loader, node);
    }
    void AddPreference(ZepDescriptionLoader& loader,
                       const ZRK::SmartPtr<ZFXMLNode>& node) override {
        fReal->AddPreference(loader, node);
    }
    void AddAboutBox(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        fReal->AddAboutBox(loader, node);
    }
    void AddPrefGroup(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        fReal->AddPrefGroup(loader, node);
    }
    void AddTimer(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        // Joined as the raw attribute texts with a space between, so a timer named clockTimer with
        // interval 1 is kept as "clockTimer 1". The interval is compared as text, not as a number.
        timers.push_back(std::string(node->GetAttribute(ZFString("name")).c_str()) + " " +
                         node->GetAttribute(ZFString("interval")).c_str());
        fReal->AddTimer(loader, node);
    }
    ZRK::SmartPtr<ZepProgramView> AddWindowContent(ZepDescriptionLoader& loader,
                                                   const ZRK::SmartPtr<ZFXMLNode>& node) override {
        return fReal->AddWindowContent(loader, node);
    }
    void AddSystemPrefGroup(ZepDescriptionLoader& loader) override {
        fReal->AddSystemPrefGroup(loader);
    }
    bool NeedsGeneralPrefGroup(ZepDescriptionLoader& loader) override {
        return fReal->NeedsGeneralPrefGroup(loader);
    }
    void AddGeneralPrefGroup(ZepDescriptionLoader& loader, const ZFString& title,
                             int order) override {
        fReal->AddGeneralPrefGroup(loader, title, order);
    }
    void SetScrollBar(const ZRK::SmartPtr<ZepProgramObject>& frame, bool vertical,
                      const ZRK::SmartPtr<ZepProgramObject>& bar) override {
        fReal->SetScrollBar(frame, vertical, bar);
    }

    // Windows and timers keep their order and any duplicates. The kinds of content are a set
    // shared by all windows of the description, so two images count once and their order does not
    // matter.
    std::vector<std::string> windows;
    std::set<std::string> content;
    std::vector<std::string> timers;

private:
    // Taken when the fixture is constructed, before SetUp installs this recording object in front
    // of it. The pointer is only borrowed and is not deleted here.
    ZepDescriptionBuilders* fReal = ZepGetObjectBuilders();
};

// The fixture is itself the scripting side of the widget context: Load passes `this` to
// SetScripting, and through this interface scripts are evaluated in the test's own script context
// and the widget object is made. The loader reaches the recording builders through the global hook
// that SetUp sets and TearDown clears.
class SampleTest : public ScriptTest, public ZepWidgetScripting {
protected:
    void SetUp() override {
        // The descriptions build real views: text areas are toolkit widgets.
        setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus outliving the test
        // Unlike gtk_init, the checking call returns false without a display, so the test fails
        // with a message and the process lives on.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "the test needs an X display";
        // The engine's own pictures (scroll-bar parts), as the engine finds them.
        ZepSetImageResourcesDirectory(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources"));
        ScriptTest::SetUp();
        host.allowCustom = true; // the stand-in widget object has no rows of its own
        // The same fixture object can be set up more than once within a test, so what an earlier
        // load recorded must go first.
        builders.windows.clear();
        builders.content.clear();
        builders.timers.clear();
        ZepSetDescriptionBuilders(&builders);
    }
    // Takes things down in the reverse of their dependence. The global hook is cleared first
    // because it points into this fixture; the recorder goes before the widget context it was made
    // on; the widget object and the context go before the base class ends the script side.
    void TearDown() override {
        ZepSetDescriptionBuilders(nullptr);
        recorder.reset();
        fWidgetGadget = nullptr;
        widgetContext.reset();
        ScriptTest::TearDown();
    }
    // The result is dropped, so a failing script does not stop the load. The file and line are
    // passed on so that messages point at the place in the description.
    void EvaluateScript(const ZFString& text, const ZFString& file, int line) override {
        (void)context->EvaluateScript(text, file.c_str(), static_cast<unsigned>(line));
    }
    // The host gets the bare pointer, while the fixture's own reference in fWidgetGadget lasts
    // until TearDown or until the next call replaces it.
    ZRK::SmartPtr<ZepProgramObject> MakeWidgetObject() override {
        fWidgetGadget = PublishedGadget("widget");
        host.widget = fWidgetGadget.get();
        return ZepJSProgramObject::Make(fWidgetGadget);
    }
    JSContext* GetJSContext() override { return cx; }

    // Opens the package, builds its context and runs the description through the loader. The steps
    // use EXPECT because googletest's ASSERT macros cannot be used in a function that returns a
    // value; callers assert on the returned load result instead.
    ZepLoadResult Load(const std::string& name) {
        widget = ZFWidget::Make(ZFString(SamplePath(name).c_str()));
        EXPECT_EQ(widget->Open(), 0) << name;
        widgetContext = std::make_unique<ZFWidgetContext>(widget, false);
        widgetContext->SetScripting(this);
        // Attached before the description is loaded, so that lines logged during the load are
        // caught too. It takes the context by reference and therefore must not outlive it.
        recorder = std::make_unique<LogRecorder>(*widgetContext);
        widgetContext->SetDebugMode(ZFWidgetContext::kDebugVerbose);
        ZFString text, required;
        EXPECT_TRUE(widget->LoadZepFile(text)) << name;
        return ZepLoadWidgetDescription(loader, text, widget->GetZepFilePath().native_string(),
                                        widgetContext.get(), ZFString("4.5"), required, false);
    }
    // Log lines that complain: warnings, errors and deprecation notices. That
    // a hot key cannot be grabbed without a display is the test's setting.
    std::vector<std::string> Complaints() const {
        // Starts with the script errors and adds the log lines that contain one of three words,
        // matched with their capital letter. A script error needs none of these words to count.
        std::vector<std::string> lines = ErrorTexts(), out;
        for (const LogLine& l : recorder->lines) {
            if (l.text.find("Warning") != std::string::npos ||
                l.text.find("Error") != std::string::npos ||
                l.text.find("Deprecation") != std::string::npos)
                lines.push_back(l.text);
        }
        // The exception for hot keys is applied after both sources are joined, so it drops the
        // message whether it came as a script error or as a log line.
        for (const std::string& line : lines) {
            if (line.find("need an X11 display") == std::string::npos)
                out.push_back(line);
        }
        return out;
    }

    SampleBuilders builders;
    ZRK::SmartPtr<ZFWidget> widget;
    std::unique_ptr<ZFWidgetContext> widgetContext;
    std::unique_ptr<LogRecorder> recorder;
    ZepDescriptionLoader loader;
    ZRK::SmartPtr<ZepJSGadget> fWidgetGadget;
};

// The scripts' drawing and view calls, against stand-ins of the view classes.
class SampleViewTest : public SampleTest {
protected:
    void LoadWithDoubles(const std::string& name) {
        ASSERT_EQ(Load(name), kZepLoadOK);
        std::string doubles =
            ReadFile(std::string(TESSELLAR_SOURCE_DIR) + "/Samples/Tests/view-doubles.js");
        ASSERT_TRUE(Eval(doubles.c_str(), "view-doubles.js"));
    }
};

} // namespace

TEST_F(SampleTest, EveryDescriptionLoadsWithoutComplaint) {
    // The expected results use the formats of SampleBuilders: content as a set, and the timer as
    // its name and interval in one string.
    struct Case {
        const char* name;
        const char* window;
        std::set<std::string> content;
        const char* timer;
        std::vector<const char*> preferences;
    } cases[] = {
        {"Clock",
         "clockWindow",
         {"image", "canvas", "text"},
         "clockTimer 1",
         {"use24Hour", "showSeconds"}},
        {"Notes",
         "notesWindow",
         {"canvas", "textarea", "image"},
         "saveTimer 2",
         {"paperColor", "noteFont"}},
        {"Monitor", "monitorWindow", {"image", "canvas", "text"}, "sampleTimer 1", {}},
        {"Feed",
         "feedWindow",
         {"image", "text", "frame", "scrollbar"},
         "refreshTimer 1800",
         {"feedURL", "refreshMinutes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Googletest has already run SetUp before the body and runs TearDown after it. Tearing
        // down first keeps the calls paired, and each sample starts with fresh script globals and
        // empty recordings. The last pass leaves the fixture set up for the final TearDown.
        TearDown();
        SetUp();
        ASSERT_EQ(Load(c.name), kZepLoadOK) << Text(loader.errorText);
        // Compared with an empty list instead of testing for emptiness, so that a failure prints
        // the complaints themselves.
        EXPECT_EQ(Complaints(), std::vector<std::string>());
        EXPECT_EQ(builders.windows, std::vector<std::string>{c.window});
        EXPECT_EQ(builders.content, c.content);
        EXPECT_EQ(builders.timers, std::vector<std::string>{c.timer});
        for (const char* pref : c.preferences)
            EXPECT_EQ(EvalToString((std::string("typeof preferences.") + pref).c_str()), "object")
                << pref;
        // The script defined its entry points; the load's actions call them.
        EXPECT_NE(EvalToString("typeof widget.onLoad"), "undefined");
    }
}

// Compiles the scripts without running them, which finds syntax errors even in functions that no
// other test calls.
TEST_F(SampleTest, EveryScriptCompiles) {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::string(TESSELLAR_SOURCE_DIR) + "/Samples")) {
        // Keeps only scripts inside a widget package. The walk also passes helper scripts such as
        // Samples/Tests/view-doubles.js, which must not be counted.
        if (entry.path().extension() != ".js" ||
            entry.path().string().find(".widget/Contents/") == std::string::npos)
            continue;
        ++count;
        std::string text = ReadFile(entry.path());
        JS::CompileOptions options(cx);
        options.setFileAndLine(entry.path().c_str(), 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        // Borrowed means that the source text does not own the characters, so `text` must live
        // until the compilation is done.
        ASSERT_TRUE(source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed));
        // A failed compilation gives a null script and leaves an exception pending on the context.
        // The rooted handle keeps a compiled script from being collected while it is in use.
        JS::RootedScript script(cx, JS::Compile(cx, options, source));
        EXPECT_TRUE(script) << entry.path();
        if (!script)
            context->ReportPendingException();
    }
    // If the walk found no file, the checks in the loop would pass without testing anything, so
    // the number is fixed. It must change when a sample gains or loses a script file.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>());
}

// The hand angles are in radians, where a full turn is two pi, so the test scales them back to
// clock units. At 15:30:15 the minute hand stands at 30 + 15/60 = 30.250, and the hour hand at 3 +
// 30.25/60 = 3.504: each hand moves on with the smaller units.
TEST_F(SampleTest, ClockFormatsTimeAndPlacesHands) {
    ASSERT_EQ(Load("Clock"), kZepLoadOK);
    // The two switches are strings because they are pasted into the script call as source text.
    // The cases cover the borders of the 12-hour form: half past midnight is 12:30 AM and noon is
    // 12:00 PM. Only the 24-hour form pads the hour, as in 09:07 against 2:05:09 PM. Months count
    // from 0 in a script date.
    struct Case {
        const char* date;
        const char* use24;
        const char* seconds;
        const char* text;
    } cases[] = {
        {"new Date(2026, 0, 2, 14, 5, 9)", "true", "true", "14:05:09"},
        {"new Date(2026, 0, 2, 14, 5, 9)", "false", "true", "2:05:09 PM"},
        {"new Date(2026, 0, 2, 0, 30, 0)", "false", "false", "12:30 AM"},
        {"new Date(2026, 0, 2, 9, 7, 0)", "true", "false", "09:07"},
        {"new Date(2026, 0, 2, 12, 0, 0)", "false", "false", "12:00 PM"},
    };
    for (const Case& c : cases) {
        std::string call =
            std::string("formatTime(") + c.date + ", " + c.use24 + ", " + c.seconds + ")";
        EXPECT_EQ(EvalToString(call.c_str()), c.text) << call;
    }
    // Half past three: the hour hand halfway between three and four.
    EXPECT_EQ(EvalToString("var a = handAngles(new Date(2026, 0, 2, 15, 30, 15));"
                           "[a.hour / Math.PI * 6, a.minute / Math.PI * 30, "
                           "a.second / Math.PI * 30].map(function (x) { "
                           "return x.toFixed(3); }).join(' ')"),
              "3.504 30.250 15.000");
}

TEST_F(SampleTest, NotesShadesItsPaperColour) {
    ASSERT_EQ(Load("Notes"), kZepLoadOK);
    // Each channel is scaled on its own: FF is 255 and gives 204, or CC; F3 is 243 and gives
    // 194.4, cut to C2; A0 is 160 and gives 128, or 80.
    EXPECT_EQ(EvalToString("shadeOf('#FFF3A0', 0.8)"), "#CCC280");
    EXPECT_EQ(EvalToString("shadeOf('#102030', 2)"), "#204060");
    // Doubling 255 would leave the range of a channel, so the result is held at FF.
    EXPECT_EQ(EvalToString("shadeOf('#FFFFFF', 2)"), "#FFFFFF");
    // Text that is no colour gives a fixed shade. It is not the default paper's shade at this
    // factor, which would be #CCC280.
    EXPECT_EQ(EvalToString("shadeOf('not a colour', 0.8)"), "#C8B860");
}

TEST_F(SampleTest, MonitorKeepsFortySamplesAndReadsTheBattery) {
    ASSERT_EQ(Load("Monitor"), kZepLoadOK);
    // After 45 values, 0 to 44, the five oldest have been dropped from the front, so the list
    // starts at 5 and ends at 44.
    EXPECT_EQ(EvalToString("var h = []; for (var i = 0; i < 45; i++) remember(h, i);"
                           "h.length + ' ' + h[0] + ' ' + h[39]"),
              "40 5 44");
    // Samples are held between 0 and 100, and one that is not a number is stored as 0, so the list
    // still grows by one entry per call.
    EXPECT_EQ(EvalToString("var h = []; remember(h, 150); remember(h, -3); remember(h, 'x');"
                           "h.join(',')"),
              "100,0,0");
    // Null stands for "no battery to show", both for an empty list and for no list at all. A
    // maximum capacity of 0 also gives null, since no percentage can be formed from it; 50 of 200
    // gives 25.
    EXPECT_EQ(EvalToString("String(batteryPercent([]))"), "null");
    EXPECT_EQ(EvalToString("String(batteryPercent(undefined))"), "null");
    EXPECT_EQ(EvalToString("String(batteryPercent([{currentCapacity: 50, maximumCapacity: 200}]))"),
              "25");
    EXPECT_EQ(EvalToString("String(batteryPercent([{currentCapacity: 50, maximumCapacity: 0}]))"),
              "null");
}

TEST_F(SampleTest, FeedListsTitlesAsPlainText) {
    ASSERT_EQ(Load("Feed"), kZepLoadOK);
    // Passed in as a global string, not pasted into the script source, so the quotes and line
    // breaks of the feed need no escaping.
    context->SetGlobalString("fixture", ZFString(ReadFile(std::string(TESSELLAR_SOURCE_DIR) +
                                                          "/Samples/Tests/fixtures/feed.xml")
                                                     .c_str()));
    EXPECT_EQ(EvalToString("var f = parseFeed(XMLDOM.parse(fixture));"
                           "f.title + '|' + f.items.map(function (i) { return i.title; })"
                           ".join('|')"),
              "Loopback News|First light over the harbour|Spaces and a line break|"
              "<b>Not bold</b> & not a tag|Kept <as> written|Fifth item, fourth title");
    // `f` is still the global that the previous evaluation set. The fourth item's link has length
    // 0, so an item can be listed with an empty link, which callers must expect.
    EXPECT_EQ(EvalToString("f.items[0].link + ' ' + f.items[3].link.length"),
              "http://127.0.0.1/items/1 0");
    // XML that parses but is not laid out as this reader expects gives null, and so does a null
    // document; the caller can treat both alike.
    EXPECT_EQ(EvalToString("String(parseFeed(XMLDOM.parse('<feed><title>x</title></feed>')))"),
              "null");
    EXPECT_EQ(EvalToString("String(parseFeed(null))"), "null");
}

TEST_F(SampleViewTest, ClockDrawsItsHandsAndTogglesSeconds) {
    LoadWithDoubles("Clock");
    ASSERT_TRUE(Eval("var hands = new CanvasDouble(); var digits = new ViewDouble();"
                     "preferences.use24Hour.value = '1'; preferences.showSeconds.value = '1';"
                     "tick();"));
    EXPECT_EQ(Complaints(), std::vector<std::string>());
    // Three hands (a stroke each) and the centre cap over a cleared canvas.
    EXPECT_EQ(EvalToString("calls.filter(function (c) { return c === 'stroke/0'; }).length"), "3");
    EXPECT_EQ(EvalToString("calls[0] + ' ' + calls[calls.length - 1]"),
              "clearRect/4 fillEllipse/4");
    // The time shown depends on when the test runs, so only the shape of the text is checked.
    EXPECT_EQ(EvalToString("/^\\d\\d:\\d\\d:\\d\\d$/.test(digits.data)"), "true");

    // The hot key's handler: seconds off, saved, redrawn with two hands.
    ASSERT_TRUE(Eval("calls = []; toggleSeconds();"));
    EXPECT_EQ(EvalToString("preferences.showSeconds.value"), "0");
    // The whole list is compared, so the handler must ask for a save exactly once and for nothing
    // else.
    EXPECT_EQ(host.control, std::vector<std::string>{"save"});
    EXPECT_EQ(EvalToString("calls.filter(function (c) { return c === 'stroke/0'; }).length"), "2");
    EXPECT_EQ(EvalToString("/^\\d\\d:\\d\\d$/.test(digits.data)"), "true");
    EXPECT_EQ(Complaints(), std::vector<std::string>());
}

TEST_F(SampleViewTest, NotesAndMonitorDrawWithTheDocumentedCalls) {
    LoadWithDoubles("Notes");
    ASSERT_TRUE(Eval("var paper = new CanvasDouble(); preferences.paperColor.value = '#A0E0FF';"
                     "drawPaper(); calls.join(' ')"));
    // The colour has to be set before the rectangle is filled, since a fill uses the style in
    // force at that moment.
    EXPECT_EQ(EvalToString("calls.slice(0, 3).join(' ')"),
              "clearRect/4 fillStyle=#A0E0FF fillRect/4");
    // A colour the preference cannot have falls back to the default paper.
    ASSERT_TRUE(Eval("calls = []; preferences.paperColor.value = 'url(x)'; drawPaper();"));
    EXPECT_EQ(EvalToString("calls[1]"), "fillStyle=#FFF3A0");
    EXPECT_EQ(Complaints(), std::vector<std::string>());

    // A second sample in the same test needs fresh script globals, or the names and recorded calls
    // of the first would remain.
    TearDown();
    SetUp();
    LoadWithDoubles("Monitor");
    // Fifty values per history, more than the forty kept, push out any sample taken during the
    // load. A line of 40 points starts with a move and needs 39 lineTo calls, so two histories and
    // three grid lines give 2 * 39 + 3 = 81.
    ASSERT_TRUE(Eval("var graph = new CanvasDouble();"
                     "for (var i = 0; i < 50; i++) { remember(cpuHistory, i * 2);"
                     "  remember(memoryHistory, 60); }"
                     "drawGraph();"));
    // Background, three grid lines, then one line of 40 points per figure.
    EXPECT_EQ(EvalToString("calls.filter(function (c) { return c === 'lineTo/2'; }).length"), "81");
    // One stroke for each of the three grid lines and one for each of the two histories.
    EXPECT_EQ(EvalToString("calls.filter(function (c) { return c === 'stroke/0'; }).length"), "5");
    EXPECT_EQ(Complaints(), std::vector<std::string>());
}

TEST_F(SampleViewTest, FeedFetchesFromTheLoopbackServerAndListsTitles) {
    LoopbackServer server;
    server.Serve("/feed.xml", "application/rss+xml",
                 ReadFile(std::string(TESSELLAR_SOURCE_DIR) + "/Samples/Tests/fixtures/feed.xml"));
    server.Serve("/page.html", "text/html", "<html><body>no feed</body></html>");
    LoadWithDoubles("Feed");
    ASSERT_TRUE(Eval("var itemFrame = new FrameDouble(); var feedTitle = new ViewDouble();"
                     "var refreshTimer = {interval: 0};"));
    // The server's address is known only at run time, so it is handed to the script as a global.
    context->SetGlobalString("feedAddress", ZFString(server.URL("/feed.xml").c_str()));
    ASSERT_TRUE(Eval("preferences.feedURL.value = feedAddress;"
                     "preferences.refreshMinutes.value = '15'; startFeed();"));
    // The preference is in minutes and the timer's interval in seconds: 15 * 60 = 900.
    EXPECT_EQ(EvalToString("refreshTimer.interval"), "900");
    // The fetch completes later, so the test waits until the script has filled the list.
    ASSERT_TRUE(SpinUntil([&] { return EvalToString("itemFrame.children.length") == "5"; }));
    EXPECT_EQ(EvalToString("feedTitle.data"), "Loopback News");
    EXPECT_EQ(EvalToString("itemFrame.children.map(function (t) { return t.data; })"
                           ".slice(2, 4).join('|')"),
              "<b>Not bold</b> & not a tag|Kept <as> written");
    EXPECT_EQ(EvalToString("itemFrame.children[4].vOffset"), "86");

    // A page that is not a feed, and an address that answers 404.
    ASSERT_TRUE(Eval("itemFrame.children.length = 0;"));
    context->SetGlobalString("feedAddress", ZFString(server.URL("/page.html").c_str()));
    ASSERT_TRUE(Eval("preferences.feedURL.value = feedAddress; refresh();"));
    ASSERT_TRUE(SpinUntil([&] { return EvalToString("itemFrame.children.length") == "1"; }));
    EXPECT_EQ(EvalToString("itemFrame.children[0].data"), "This address does not give a feed.");
    context->SetGlobalString("feedAddress", ZFString(server.URL("/gone").c_str()));
    ASSERT_TRUE(Eval("itemFrame.children.length = 0;"
                     "preferences.feedURL.value = feedAddress; refresh();"));
    // The list was emptied just before. Otherwise the single message left by the previous address
    // would end this wait at once, and the next check would read the old text.
    ASSERT_TRUE(SpinUntil([&] { return EvalToString("itemFrame.children.length") == "1"; }));
    EXPECT_EQ(EvalToString("itemFrame.children[0].data"), "The feed could not be fetched (404).");
    // Only web addresses are fetched.
    ASSERT_TRUE(Eval("itemFrame.children.length = 0;"
                     "preferences.feedURL.value = 'file:///etc/passwd'; refresh();"));
    // Read without waiting: an address that is not a web address is turned down before refresh()
    // returns, so the message is already in the list.
    EXPECT_EQ(EvalToString("itemFrame.children[0].data"), "Set a feed address in the preferences.");
    EXPECT_EQ(Complaints(), std::vector<std::string>());
}
