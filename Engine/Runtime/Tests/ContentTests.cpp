// Whole widgets built by the widget context with the engine's own builders,
// in real windows: images, texts, text areas, buttons, frames with their
// scroll bars and nested views, canvases drawing Image objects, timers,
// preferences and hot keys. Each widget is read back from its scripts, drawn,
// and unloaded without leaving a window, a view or a picture behind.
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "ZFBitmap.h"
#include "ZFGraphicsContext.h"
#include "ZFImage.h"
#include "ZFImageLoader.h"
#include "ZFPrefs.h"
#include "ZFScrollView.h"
#include "ZFView.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZFWidgetWindow.h"
#include "ZFWindow.h"
#include "ZepGtkWindow.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSFrame.h"
#include "ZepJSWindow.h"
#include "ZepUserDefaults.h"
#include "ZepWidgetScriptRuntime.h"

namespace {

constexpr uint32_t kRed = 0xff0000;

// What a script reads once the widget runs, and what it must read.
struct Read {
    const char* script;
    const char* expected;
};

// A pixel of a window's drawing, in the window's coordinates; want says
// whether it is red.
struct Probe {
    const char* window;
    int x, y;
    bool red;
};

struct WidgetCase {
    const char* name;
    const char* zep;
    std::vector<Read> reads;
    // A script condition that the main loop must make true (timers).
    const char* eventually;
    std::vector<Probe> probes;
};

// A clock: a face picture, a time text with its inner text and a ticking timer.
const char* const kClock =
    "<widget minimumVersion=\"4.0\" version=\"1.0\">\n"
    "<script>var ticks = 0, loaded = false, first = '';</script>\n"
    "<window name=\"main\" title=\"Clock\" width=\"120\" height=\"80\">\n"
    "  <image name=\"face\" id=\"ClockFace\" src=\"Resources/red.png\" hOffset=\"10\""
    " vOffset=\"10\"/>\n"
    "  <text name=\"time\" hOffset=\"40\" vOffset=\"40\" size=\"12\""
    " style=\"color: #00FF00; bogus-thing: 1\">12:00</text>\n"
    "</window>\n"
    "<timer name=\"tick\" interval=\"0.02\" ticking=\"true\">ticks++; time.data = 'T' + ticks;"
    "</timer>\n"
    "<action trigger=\"onLoad\">loaded = true; first = time.data;</action>\n"
    "</widget>";

// Preferences and a hot key beside a window with a button.
const char* const kSettings =
    "<widget minimumVersion=\"4.0\">\n"
    "<script>var presses = 0, seen = '';</script>\n"
    "<preference name=\"city\" type=\"text\" defaultValue=\"Paris\"/>\n"
    "<hotkey name=\"hk\" key=\"F9\" modifier=\"shift\" onKeyDown=\"presses++\"/>\n"
    "<window name=\"main\" width=\"100\" height=\"60\">\n"
    "  <button name=\"go\" title=\"Go\" hOffset=\"5\" vOffset=\"5\" onClick=\"presses++\"/>\n"
    "</window>\n"
    "<action trigger=\"onLoad\">seen = preferences.city.value;</action>\n"
    "</widget>";

// A text area, and a frame holding a text and another frame, scrolled by a
// bar defined after it whose track is a picture of the package.
const char* const kNotes =
    "<widget minimumVersion=\"4.0\">\n"
    "<window name=\"main\" width=\"150\" height=\"120\">\n"
    "  <textarea name=\"notes\" width=\"100\" height=\"30\">Buy milk</textarea>\n"
    "  <frame name=\"f\" id=\"pane\" vOffset=\"40\" width=\"100\" height=\"60\""
    " vScrollBar=\"bar\">\n"
    "    <text name=\"line1\" id=\"first\" vOffset=\"10\" data=\"one\"/>\n"
    "    <frame name=\"inner\" vOffset=\"200\" width=\"50\" height=\"50\">\n"
    "      <image name=\"deep\" id=\"Deepest\" src=\"Resources/red.png\"/>\n"
    "    </frame>\n"
    "  </frame>\n"
    "  <scrollbar name=\"bar\" hOffset=\"110\" vOffset=\"40\" width=\"15\" height=\"60\"/>\n"
    "</window>\n"
    "<action trigger=\"onLoad\">var red = 'Resources/red.png';"
    " bar.setTrackInfo(0, 0, 0, [red, red, red]);</action>\n"
    "</widget>";

// A canvas drawing an Image that is in no window, once as a picture and once
// as a pattern.
const char* const kSketch =
    "<widget minimumVersion=\"4.0\">\n"
    "<script>var drawn = '';</script>\n"
    "<image name=\"pic\" src=\"Resources/red.png\"/>\n"
    "<window name=\"main\" width=\"80\" height=\"80\">\n"
    "  <canvas name=\"c\" width=\"50\" height=\"50\"/>\n"
    "</window>\n"
    "<action trigger=\"onLoad\">var g = c.getContext('2d'); g.drawImage(pic, 0, 0);"
    " g.fillStyle = g.createPattern(pic, 'repeat'); g.fillRect(30, 30, 20, 20);"
    " drawn = 'yes';</action>\n"
    "</widget>";

const std::vector<WidgetCase>& Cases() {
    static const std::vector<WidgetCase> cases = {
        {"Clock",
         kClock,
         {{"loaded", "true"},
          {"face.src", "Resources/red.png"},
          {"face.srcWidth", "16"},
          {"[face.hOffset, face.vOffset].join()", "10,10"},
          {"first", "12:00"},
          {"time.style.color", "#00FF00"},
          {"widget.getElementById('clockface') === face", "true"},
          {"main.getElementById('CLOCKFACE') === face", "true"},
          {"face.superview === main.root", "true"}},
         "ticks > 2 && time.data == 'T' + ticks",
         {{"main", 15, 15, true}, {"main", 5, 5, false}}},
        {"Settings",
         kSettings,
         {{"seen", "Paris"},
          {"[hk.key, hk.modifier].join()", "F9,shift"},
          {"go.title", "Go"},
          {"go.hOffset", "5"},
          {"preferences.city.value = 'Oslo'", "Oslo"}},
         nullptr,
         {}},
        {"Notes",
         kNotes,
         {{"notes.data", "Buy milk"},
          {"f.vScrollBar === bar", "true"},
          {"f.hScrollBar == null", "true"},
          {"f.subviews.length", "2"},
          {"[line1.superview === f, inner.superview === f, deep.superview === inner].join()",
           "true,true,true"},
          {"widget.getElementById('deepest') === deep", "true"},
          {"main.getElementById('FIRST') === line1", "true"},
          {"widget.getElementById('pane') === f", "true"},
          {"f.updateScrollBars(); bar.max", "190"},
          {"bar.value = 30; f.scrollY", "-30"},
          {"bar.value = 0; f.scrollY", "0"}},
         nullptr,
         {{"main", 117, 95, true}, {"main", 140, 95, false}}},
        {"Sketch",
         kSketch,
         {{"drawn", "yes"}, {"[pic.srcWidth, pic.superview].join()", "16,"}},
         nullptr,
         {{"main", 4, 4, true}, {"main", 40, 40, true}, {"main", 20, 40, false}}},
    };
    return cases;
}

// A 16 x 16 red picture, written as a PNG file.
void WriteRedPicture(const std::string& path) {
    ZRK::SmartPtr<ZFBitmap> bitmap = ZFBitmap::Create(16, 16, false);
    ASSERT_TRUE(bitmap);
    {
        ZFGraphicsContext gc(bitmap);
        gc.SetFillColor(ZFColor(255, 255, 0, 0));
        gc.FillRect(ZFRect(0, 0, 16, 16));
    }
    WriteFile(path, "");
    ZRK::SmartPtr<ZFImage> image(new ZFImage(bitmap));
    ASSERT_TRUE(image->SaveToFile(ZFString(path.c_str()), 0));
}

// A pixel of what the window last painted into its backing store on screen.
uint32_t PaintedRgb(ZFWindow* window, int x, int y) {
    cairo_surface_t* backing = window->GetNativeWindow()->backingSurface();
    if (!backing || x >= cairo_image_surface_get_width(backing) ||
        y >= cairo_image_surface_get_height(backing))
        return 0xdeadbeef;
    cairo_surface_flush(backing);
    uint32_t word;
    std::memcpy(&word,
                cairo_image_surface_get_data(backing) +
                    y * cairo_image_surface_get_stride(backing) + 4 * x,
                4);
    return word & 0xffffff;
}

class ContentTest : public ::testing::TestWithParam<WidgetCase> {
protected:
    // Toolkit windows on the test display, as in the widget process.
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZepGtkWindow::Install();
    }
    static void TearDownTestSuite() { ZepSetWindowFactory(nullptr); }
    void SetUp() override {
        ZepUserDefaults::SetFolder(dir.Path("config"));
        ZepSetImageResourcesDirectory(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources"));
        windowsBefore = ZFWindow::GetLiveCount();
        viewsBefore = ZFView::GetLiveCount();
        imagesBefore = ZFImage::GetLiveCount();
    }
    void TearDown() override {
        ZepSetImageResourcesDirectory(ZFString());
        ZepUserDefaults::SetFolder(dir.Path("gone"));
    }

    // Starts the package with the description and its red picture, through the
    // context's own script runtime, logging verbosely.
    ZFWidgetStartResult Start(const char* zep) {
        std::string bundle = dir.Path("W.widget");
        WriteFile(bundle + "/Contents/W.zep", zep);
        WriteRedPicture(bundle + "/Contents/Resources/red.png");
        widget = ZFWidget::Make(ZFString(bundle.c_str()));
        EXPECT_EQ(widget->Open(), 0);
        context = std::make_unique<ZFWidgetContext>(widget, true);
        context->SetPreferences(ZFPrefs::Make(ZFString("Pelmo Tessellar/W.widget")));
        context->SetDebugMode(ZFWidgetContext::kDebugVerbose);
        context->GetLogger()->SetLogReporter(&Note, this);
        EXPECT_TRUE(context->MakeScriptRuntime());
        return context->Start();
    }
    void Unload() {
        context->Unload();
        context.reset();
        widget = nullptr;
        ZFWindow::ClosePendingWindows();
        ZFImageLoader::ClearRegistry();
    }
    std::string Eval(const char* text) {
        auto* runtime = static_cast<ZepWidgetScriptRuntime*>(context->GetScripting());
        ZepJSContext* script = runtime->GetScriptContext();
        JS::RootedValue v(script->GetContext());
        if (!script->EvaluateScript(ZFString(text), "test.js", 1, &v))
            return "<error>";
        return Text(ZepJSValueToString(script->GetContext(), v));
    }
    ZepJSWindow* Window(const char* name) {
        ZRK::SmartPtr<ZepProgramWindow> window;
        if (!context->FindWindow(ZFString(name), window) || !window)
            return nullptr;
        return dynamic_cast<ZepJSWindow*>(window->GetScriptObject());
    }
    std::string Failures() const {
        std::string out;
        for (const auto& line : lines)
            if (line.find("Unable") != std::string::npos ||
                line.find("Error") != std::string::npos ||
                line.find("Warning") != std::string::npos ||
                line.find("rror:") != std::string::npos)
                out += line + "\n";
        return out;
    }
    static void Note(ZFLogger::LogType, const ZFString& text, void* refcon) {
        static_cast<ContentTest*>(refcon)->lines.push_back(Text(text));
    }

    ScratchFolder dir;
    ZRK::SmartPtr<ZFWidget> widget;
    std::unique_ptr<ZFWidgetContext> context;
    std::vector<std::string> lines;
    int32_t windowsBefore = 0;
    int32_t viewsBefore = 0;
    int imagesBefore = 0;
};

} // namespace

TEST_P(ContentTest, TheWidgetRunsInItsWindowsAndLeavesNothingBehind) {
    const WidgetCase& c = GetParam();
    ASSERT_EQ(Start(c.zep), ZFWidgetStartResult::kStarted);
    ASSERT_TRUE(context->IsStarted());

    for (const Read& read : c.reads)
        EXPECT_EQ(Eval(read.script), read.expected) << read.script;
    if (c.eventually) {
        for (int i = 0; i < 500 && Eval(c.eventually) != "true"; ++i)
            g_main_context_iteration(nullptr, TRUE);
        EXPECT_EQ(Eval(c.eventually), "true") << c.eventually;
    }

    // Every window is on screen and paints what its views hold.
    ASSERT_TRUE(context->GetMainWindow());
    auto* main = dynamic_cast<ZepJSWindow*>(context->GetMainWindow()->GetScriptObject());
    ASSERT_TRUE(main);
    EXPECT_TRUE(dynamic_cast<ZepGtkWindow*>(main->GetWindow()->GetNativeWindow()));
    EXPECT_TRUE(main->GetWindow()->GetNativeWindow()->isVisible());
    for (int i = 0; i < 20; ++i)
        g_main_context_iteration(nullptr, FALSE);
    context->UpdateNow(true);
    for (const Probe& probe : c.probes) {
        ZepJSWindow* window = Window(probe.window);
        ASSERT_TRUE(window) << probe.window;
        uint32_t rgb = PaintedRgb(window->GetWindow(), probe.x, probe.y);
        EXPECT_EQ(rgb == kRed, probe.red)
            << std::hex << rgb << " at " << std::dec << probe.x << "," << probe.y;
    }
    // Nothing failed to load or build, scroll-bar parts included.
    EXPECT_EQ(Failures(), "");

    Unload();
    EXPECT_EQ(ZFWindow::GetLiveCount(), windowsBefore);
    EXPECT_EQ(ZFView::GetLiveCount(), viewsBefore);
    EXPECT_EQ(ZFImage::GetLiveCount(), imagesBefore);
}

INSTANTIATE_TEST_SUITE_P(Widgets, ContentTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<WidgetCase>& info) {
                             return std::string(info.param.name);
                         });

// The frame's scroll view moves with the bar's own model, and a frame that
// names a bar no element defines is reported and keeps none.
TEST_F(ContentTest, FramesTakeTheModelOfTheBarTheyName) {
    ASSERT_EQ(Start("<widget minimumVersion=\"4.0\">\n"
                    "<window name=\"main\" width=\"80\" height=\"80\">\n"
                    "  <frame name=\"f\" vScrollBar=\"bar\"><hScrollBar>nothing</hScrollBar>"
                    "</frame>\n"
                    "</window>\n"
                    "<window name=\"other\"><scrollbar name=\"bar\"/></window>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    {
        auto* runtime = static_cast<ZepWidgetScriptRuntime*>(context->GetScripting());
        JSContext* cx = runtime->GetJSContext();
        JS::RootedObject global(cx, runtime->GetScriptContext()->GetGlobal());
        JS::RootedValue f(cx), bar(cx);
        ASSERT_TRUE(JS_GetProperty(cx, global, "f", &f) && f.isObject());
        ASSERT_TRUE(JS_GetProperty(cx, global, "bar", &bar) && bar.isObject());
        ZepJSFrame* frame = ZepJSFrame::FromObject(&f.toObject());
        ZepJSScrollBar* scrollBar = ZepJSScrollBar::FromValue(bar);
        ASSERT_TRUE(frame && scrollBar);
        EXPECT_EQ(frame->GetScrollView()->GetVScrollBar(), scrollBar->GetModel());
        EXPECT_EQ(frame->GetScrollView()->GetHScrollBar(), nullptr);
    }
    EXPECT_NE(Failures().find("Unable to set the horizontal scroll bar for f to nothing. nothing "
                              "was not found."),
              std::string::npos)
        << Failures();
    Unload();
    EXPECT_EQ(ZFView::GetLiveCount(), viewsBefore);
}

// A hostile description: frames nested about as deep as the reader allows,
// one bar named by two frames, a frame naming itself and a bar that does not
// exist, numbers far outside every range. It loads with its errors reported,
// runs, survives its pieces going in any order, and leaves nothing behind.
TEST_F(ContentTest, AHostileDescriptionIsReportedAndLeavesNothingBehind) {
    constexpr int kDepth = 400;
    std::string zep = "<widget minimumVersion=\"4.0\">\n<window name=\"main\" width=\"200\""
                      " height=\"200\">\n";
    for (int i = 0; i < kDepth; ++i)
        zep += "<frame width=\"100\" height=\"100\" vOffset=\"1\">";
    zep += "<image name=\"bottom\" src=\"Resources/red.png\"/>";
    for (int i = 0; i < kDepth; ++i)
        zep += "</frame>";
    zep += "\n"
           "  <frame name=\"f1\" width=\"50\" height=\"50\" vScrollBar=\"shared\"/>\n"
           "  <frame name=\"f2\" width=\"50\" height=\"50\" vScrollBar=\"shared\""
           " hScrollBar=\"shared\"><text data=\"x\" vOffset=\"300\"/></frame>\n"
           "  <frame name=\"self\" vScrollBar=\"self\" hScrollBar=\"nowhere\"/>\n"
           "  <frame name=\"holder\" width=\"40\" height=\"40\" vScrollBar=\"held\">"
           "<scrollbar name=\"held\" height=\"40\"/><text data=\"x\" vOffset=\"90\"/></frame>\n"
           "  <scrollbar name=\"host\"><frame name=\"guest\" hScrollBar=\"host\"/></scrollbar>\n"
           "  <scrollbar name=\"shared\" min=\"-2147483648\" max=\"99999999999\""
           " pageSize=\"99999999999\" value=\"-99999999999\"/>\n"
           "  <image name=\"big\" src=\"Resources/red.png\" hOffset=\"99999999999\""
           " vOffset=\"-99999999999\" width=\"99999999999%\" height=\"2147483647\""
           " opacity=\"300\"/>\n"
           "  <text name=\"bigText\" data=\"x\" size=\"99999999999\" hOffset=\"1e39\""
           " width=\"-99999999999\"/>\n"
           "  <textarea name=\"bigArea\" width=\"99999999999\" height=\"99999999999\""
           " size=\"99999999999\">y</textarea>\n"
           "  <canvas name=\"bigCanvas\" width=\"2147483647\" height=\"2147483647\"/>\n"
           "  <button name=\"bigButton\" title=\"B\" width=\"99999999999\""
           " hOffset=\"-99999999999\"/>\n"
           "</window>\n</widget>";
    // The toolkit and the text layout must not be handed sizes they refuse.
    int complaints = 0;
    auto count = [](const gchar*, GLogLevelFlags, const gchar*, gpointer n) {
        ++*static_cast<int*>(n);
    };
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
    guint pango = g_log_set_handler("Pango", levels, count, &complaints);
    guint gtk = g_log_set_handler("Gtk", levels, count, &complaints);
    ASSERT_EQ(Start(zep.c_str()), ZFWidgetStartResult::kStarted);
    EXPECT_EQ(Eval("bottom.superview.superview.superview instanceof Frame"), "true");
    EXPECT_EQ(Eval("f1.vScrollBar === shared && f2.vScrollBar === shared"), "true");
    const std::string failures = Failures();
    for (const char* expected :
         {"Unable to set the vertical scroll bar for self to self. self was not found.",
          "Unable to set the horizontal scroll bar for self to nowhere. nowhere was not found."})
        EXPECT_NE(failures.find(expected), std::string::npos) << failures;

    for (int i = 0; i < 20; ++i)
        g_main_context_iteration(nullptr, FALSE);
    context->UpdateNow(true);
    EXPECT_EQ(Eval("shared.value = 20; f2.scrollY = -5; f2.updateScrollBars(); 'ok'"), "ok");
    // Part pictures that a script names reach nothing outside the package:
    // not by climbing out, nor through a link that leads out.
    WriteRedPicture(dir.Path("outside.png"));
    WriteRedPicture(dir.Path("W.widget/outside.png"));
    ASSERT_EQ(symlink(dir.Path("outside.png").c_str(),
                      dir.Path("W.widget/Contents/Resources/link.png").c_str()),
              0);
    EXPECT_EQ(Eval("shared.setTrackInfo(0, 0, 0, ['../outside.png', '../../outside.png',"
                   " 'Resources/link.png']); shared.setThumbInfo(0, 'Resources/red.png'); 'ok'"),
              "ok");
    context->UpdateNow(true);
    for (const char* path : {"../outside.png", "../../outside.png", "Resources/link.png"})
        EXPECT_NE(Failures().find(std::string("Unable to load track image ") + path),
                  std::string::npos)
            << path << "\n"
            << Failures();
    EXPECT_EQ(Failures().find("Resources/red.png"), std::string::npos);
    // A frame scrolled by a bar among its own children, and one inside the bar
    // that scrolls it.
    EXPECT_EQ(Eval("holder.updateScrollBars(); held.value = 10; guest.scrollX = -3;"
                   " host.value = 1; [holder.vScrollBar === held, holder.scrollY].join()"),
              "true,-10");
    EXPECT_EQ(Eval("var g = bigCanvas.getContext('2d'); g && g.fillRect(0, 0, 5, 5); 'ok'"), "ok");
    // The first frame goes while the bar it shares still moves the second;
    // then the bar leaves its window while both frames still name it.
    EXPECT_EQ(Eval("f1.removeFromSuperview(); shared.value = 3; f2.scrollY = -1;"
                   " shared.removeFromSuperview(); shared.value = 0; 'ok'"),
              "ok");
    // Once nothing refers to the first frame it is collected; the bar and the
    // second frame go on without it.
    EXPECT_EQ(Eval("var keep = f2, kept = shared; f1 = null; f1 === null"), "true");
    {
        const int32_t views = ZFView::GetLiveCount();
        auto* runtime = static_cast<ZepWidgetScriptRuntime*>(context->GetScripting());
        JS_GC(runtime->GetJSContext());
        EXPECT_EQ(ZFView::GetLiveCount(), views - 1);
    }
    EXPECT_EQ(Eval("kept.value = 4; keep.scrollY = -2; keep.vScrollBar === kept"), "true");
    context->UpdateNow(true);
    g_log_remove_handler("Pango", pango);
    g_log_remove_handler("Gtk", gtk);
    EXPECT_EQ(complaints, 0);

    Unload();
    EXPECT_EQ(ZFWindow::GetLiveCount(), windowsBefore);
    EXPECT_EQ(ZFView::GetLiveCount(), viewsBefore);
    EXPECT_EQ(ZFImage::GetLiveCount(), imagesBefore);
}

// Inner text is taken by version-4 widgets only, as written, and only when no
// attribute or child element set the text; comments are no text.
TEST_F(ContentTest, InnerTextBelongsToVersionFourWidgetsOnly) {
    struct Case {
        const char* version;
        const char* expected;
    };
    for (const Case& c : {Case{"4.0", "Hello,Note,Given,Kept,"}, Case{"3.0", ",,Given,Kept,"}}) {
        std::string zep = std::string("<widget minimumVersion=\"") + c.version + "\">\n" +
                          "<window name=\"main\">\n"
                          "  <text name=\"t1\">Hello</text>\n"
                          "  <textArea name=\"t2\"><![CDATA[Note]]></textArea>\n"
                          "  <text name=\"t3\" data=\"Given\">Inner</text>\n"
                          "  <textarea name=\"t4\"><data>Kept</data>Inner</textarea>\n"
                          "  <text name=\"t5\"><!--no--></text>\n"
                          "  <image name=\"pic\" style=\"opacity: 0.5; bogus-thing: 1\"/>\n"
                          "</window>\n</widget>";
        ASSERT_EQ(Start(zep.c_str()), ZFWidgetStartResult::kStarted) << c.version;
        EXPECT_EQ(Eval("[t1.data, t2.data, t3.data, t4.data, t5.data].join()"), c.expected)
            << c.version;
        // A style attribute is a declaration list of 4.0 widgets: the good
        // declarations apply, a bad one is reported with its line.
        const bool version4 = std::string(c.version) == "4.0";
        EXPECT_EQ(Eval("typeof pic.style"), version4 ? "object" : "undefined") << c.version;
        bool reported = false;
        for (const std::string& line : lines)
            reported |= line.find("CSS: Unknown property 'bogus-thing', skipping. Line: 8") !=
                        std::string::npos;
        EXPECT_EQ(reported, version4) << c.version;
        if (version4) {
            EXPECT_EQ(Eval("pic.style.opacity"), "0.5");
        }
        Unload();
        lines.clear();
    }
    EXPECT_EQ(ZFView::GetLiveCount(), viewsBefore);
}

namespace {

// A small widget written by the documentation of what it uses, the files it
// brings beside its description, and the lines its run must write to the
// widget's log, in this order (other lines may come between them).
struct AuthorCase {
    const char* name;
    const char* zep;
    std::vector<std::pair<const char*, const char*>> files;
    std::vector<const char*> transcript;
    // Lines that must not be written at all.
    std::vector<const char*> absent = {};
};

const std::vector<AuthorCase>& AuthorCases() {
    static const std::vector<AuthorCase> cases = {
        // Loader messages name the description file as the author knows it.
        {"LoaderMessagesNameTheDescriptionFile",
         "<widget minimumVersion=\"4.0\">\n"
         "<window name=\"main\" width=\"40\" height=\"40\">\n"
         "  <image name=\"a b\"/>\n"
         "</window>\n"
         "<action trigger=\"onNothing\">x();</action>\n"
         "</widget>",
         {},
         {"[W] Error: 'a b' is not a valid name for an object.  Names must start with a letter "
          "and only letters, numbers and underscores are allowed (W.zep: Line 3)",
          "[W] Error: invalid action trigger name 'onNothing' (W.zep: Line 5)"}},
        // Timer and idle actions of the description run their handlers.
        {"TimerAndIdleActionsRun",
         "<widget minimumVersion=\"4.0\">\n"
         "<script>var ticks = 0, idles = 0;\n"
         "function tick() { if (++ticks == 2) print('ticked twice'); }\n"
         "function idle() { if (++idles == 1) print('idled'); }</script>\n"
         "<action trigger=\"onTimer\" interval=\"0.2\">tick();</action>\n"
         "<action trigger=\"onIdle\">idle();</action>\n"
         "</widget>",
         {},
         {"idled", "ticked twice"}},
        // A property the widget object does not define is written without
        // error; reading it back ends the handler at the reading line.
        {"CustomWidgetAttributesFailWhenRead",
         "<widget minimumVersion=\"4.0\">\n"
         "<action trigger=\"onLoad\">\n"
         "widget.myData = 1; widget.myData = 2; print('written');\n"
         "print(widget.myData);\n"
         "print('not reached');\n"
         "</action>\n"
         "</widget>",
         {},
         {"written",
          "'myData' is not a Widget object attribute (check spelling and case) (W.zep: Line 4)"},
         {"not reached"}},
        // Views of a widget older than 4.0 are stacked in the order they
        // are made, images of the description and of scripts alike.
        {"ImagesTakeTheAutomaticStackingOrder",
         "<widget minimumVersion=\"3.1\">\n"
         "<window name=\"main\" width=\"40\" height=\"40\">\n"
         "  <image name=\"a\"/>\n"
         "  <image name=\"b\"/>\n"
         "  <image name=\"c\"/>\n"
         "</window>\n"
         "<action trigger=\"onLoad\">\n"
         "print('zOrder ' + [a.zOrder, b.zOrder, c.zOrder, new Image(main).zOrder].join());\n"
         "</action>\n"
         "</widget>",
         {},
         {"zOrder 1,2,3,4"}},
        // Script objects take the next names of the widget's counters, one
        // counter per kind: a name of the description is not given again.
        {"ScriptObjectsContinueTheAutomaticNames",
         "<widget minimumVersion=\"4.0\">\n"
         "<window width=\"40\" height=\"40\"><frame/></window>\n"
         "<action trigger=\"onLoad\">\n"
         "print('names ' + [new Window().name, new Frame().name, new ScrollBar().name,"
         " new Frame().name, new ScrollBar().name].join());\n"
         "</action>\n"
         "</widget>",
         {},
         {"names window002,frame002,scrollbar001,frame003,scrollbar002"}},
        // Errors of include and of the Window constructor are the widget's
        // line errors, and an include is a message of the including file.
        {"IncludeAndWindowNameErrorsAreTheWidgetsLines",
         "<widget minimumVersion=\"4.0\">\n"
         "<script>include('lib.js');\n"
         "include('nothere.js');\n"
         "try { include('bad.js'); } catch (e) { print('caught'); }\n"
         "new Window('a b');\n"
         "print('not reached');\n"
         "</script>\n"
         "</widget>",
         {{"lib.js", "var fromLib = 1;\n"}, {"bad.js", "var = ;\n"}},
         {"[W] W.zep (Included file 'lib.js')",
          "[W] Could not include file 'nothere.js' (W.zep: Line 3)",
          "[W] Error while including file 'bad.js' (W.zep: Line 4)", "caught",
          "[W] Error: 'a b' is not a valid name for an object.  Names must start with a letter "
          "and only letters, numbers and underscores are allowed (W.zep: Line 5)"},
         {"not reached"}},
        // Reordering a view changes its parent's list of subviews as it
        // changes the parent's first and last child.
        {"ReorderedViewsAreListedInTheirNewOrder",
         "<widget minimumVersion=\"4.0\">\n"
         "<window name=\"main\" width=\"40\" height=\"40\">\n"
         "  <frame name=\"f\"><image name=\"a\"/><image name=\"b\"/>"
         "<image name=\"c\"/></frame>\n"
         "  <image name=\"x\"/><image name=\"y\"/>\n"
         "</window>\n"
         "<action trigger=\"onLoad\">\n"
         "function names(list) { var n = []; for (var i = 0; list.length > i; ++i)"
         " n.push(list[i].name); return n.join(); }\n"
         "print('before ' + names(f.subviews));\n"
         "a.orderAbove(); print('above ' + f.lastChild.name + ' ' + names(f.subviews));\n"
         "a.orderBelow(); print('below ' + f.firstChild.name + ' ' + names(f.subviews));\n"
         "c.orderBelow(b); print('between ' + names(f.subviews));\n"
         "var r = main.root; print('root ' + names(r.subviews));\n"
         "f.orderAbove(); print('root ' + names(r.subviews));\n"
         "</action>\n"
         "</widget>",
         {},
         {"before a,b,c", "above a b,c,a", "below a a,b,c", "between a,c,b", "root f,x,y",
          "root x,y,f"}},
        // Strict XML: the first element is the root and a second is left
        // out, a document needs no root, and text starts at its first
        // character with each run of white space one space.
        {"StrictXMLTextAndRoots",
         "<widget minimumVersion=\"4.0\">\n"
         "<action trigger=\"onLoad\"><![CDATA[\n"
         "var d = XMLDOM.parse('<x/><y/>');\n"
         "print('root ' + d.documentElement.tagName + ' ' + d.childNodes.length);\n"
         "print('empty ' + (XMLDOM.parse('').documentElement == null));\n"
         "var t = XMLDOM.parse('<p>  p   q  </p>').documentElement.firstChild.data;\n"
         "print('text [' + t + ']');\n"
         "]]></action>\n"
         "</widget>",
         {},
         {"root x 1", "empty true", "text [p q ]"}},
    };
    return cases;
}

// Whether the lines hold the expected ones in their order.
bool HoldsInOrder(const std::vector<std::string>& lines, const std::vector<const char*>& expected) {
    size_t next = 0;
    for (const std::string& line : lines)
        if (next < expected.size() && line == expected[next])
            ++next;
    return next == expected.size();
}

} // namespace

// Each widget runs through the engine until its log holds its transcript
// (timers and idle handlers run on the main loop meanwhile).
TEST_F(ContentTest, WidgetsRunAsTheirAuthorsWereToldTheyWould) {
    for (const AuthorCase& c : AuthorCases()) {
        SCOPED_TRACE(c.name);
        for (const auto& [path, bytes] : c.files)
            WriteFile(dir.Path("W.widget") + "/Contents/" + path, bytes);
        ASSERT_EQ(Start(c.zep), ZFWidgetStartResult::kStarted);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!HoldsInOrder(lines, c.transcript) && std::chrono::steady_clock::now() < deadline)
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        EXPECT_TRUE(HoldsInOrder(lines, c.transcript)) << all;
        for (const char* line : c.absent)
            EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(line)), 0) << all;
        Unload();
        lines.clear();
        std::filesystem::remove_all(dir.Path("W.widget"));
    }
    EXPECT_EQ(ZFView::GetLiveCount(), viewsBefore);
}
