// What a widget process installs for its widget: the script functions'
// dialogs go through the shell's hooks (so the modal flag holds while they
// run), addresses from widgets open only as web or mail addresses, and the
// widget's visibility changes reach the reporter towards the engine.
#include <gtest/gtest.h>

#include "ZFEngine.h"
#include "ZFWidgetContext.h"
#include "ZepAlerts.h"
#include "ZepObjAboutBox.h"
#include "ZepDesktopServices.h"
#include "ZepITunes.h"
#include "ZepShellServices.h"
#include "ZepSystemServices.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Runs the services of a widget process against hooks that record what reaches them, so no real
// dialog or browser is needed for those calls. Each test starts with the services freshly
// installed, sets the hooks it needs, then calls through the shell services or a widget context
// and compares the recorded calls and returned values. The hooks and services are shared by the
// whole process, so the fixture clears them and puts the earlier services back after each test.
// The visibility test also changes the engine object and resets that itself.
class WidgetServicesTest : public ::testing::Test {
protected:
    // The setter hands back the services it replaces, so the old pointer must be taken before the
    // install; afterwards it would be the new services that were saved.
    void SetUp() override {
        fPrevious = ZepSetShellServices(nullptr);
        ZepInstallWidgetProcessServices();
    }
    // The hooks set by the tests capture locals by reference, and those are gone once the test
    // body returns. A hook left in place would write to dead objects when a later test triggered
    // it.
    void TearDown() override {
        ZepSetAlertHook({});
        ZepSetPanelHook({});
        ZepSetColorHook({});
        ZepSetURLOpenHook({});
        ZepResetAlertState();
        ZFWidgetContext::SetAlertRunner(nullptr);
        ZFWidgetContext::SetAboutBoxPresenter({});
        ZFWidgetContext::SetPreferencesDialog({});
        ZepSetITunesHooks(nullptr);
        ZepSetShellServices(fPrevious);
    }
    ZepShellServices* fPrevious = nullptr;
};

TEST_F(WidgetServicesTest, ScriptDialogsGoThroughTheShellsHooks) {
    std::vector<std::string> asked;
    // The modal flag is read inside the hook, while the alert counts as showing; read after the
    // call it would already be down. The answer 2 must come back to the caller unchanged.
    ZepSetAlertHook([&](const ZepAlertRequest& request) {
        asked.push_back(std::string(request.title.c_str()) + "|" + request.message.c_str() + "|" +
                        request.alternateButton.c_str() +
                        (ZepAppControllerIsAlertShowing() ? "|modal" : "|not modal"));
        return 2;
    });
    ZepShellServices* services = ZepGetShellServices();
    // The percent sign in the message must arrive as it is, so the text may not be used as a
    // format string on the way.
    EXPECT_EQ(services->RunAlert(ZFString("Clock"), ZFString("50% done"), ZFString("OK"),
                                 ZFString("Later"), ZFString()),
              2);
    // The widget's own alerts (the load failure's, for one) take the same way.
    ZFWidgetContext context(nullptr, false);
    EXPECT_EQ(
        context.RunAlert(ZFString("W"), ZFString("M"), ZFString("OK"), ZFString("No"), ZFString()),
        2);
    EXPECT_EQ(asked, (std::vector<std::string>{"Clock|50% done|Later|modal", "W|M|No|modal"}));
    EXPECT_FALSE(ZepAppControllerIsAlertShowing());

    std::vector<ZepPanelKind> panels;
    // Answers a folder request with a directory and the other kinds with a file, so the results
    // show which kind was asked for.
    ZepSetPanelHook([&](const ZepPanelRequest& request, std::vector<ZFString>& paths) {
        panels.push_back(request.kind);
        paths.push_back(ZFString(request.kind == ZepPanelKind::kFolder ? "/tmp" : "/tmp/a.txt"));
        return true;
    });
    std::vector<ZFString> chosen;
    // The third argument selects folders: true asks for kFolder, false for kOpen. Both calls share
    // one vector, and results are added to it rather than replacing it, which is why it ends with
    // two entries, "/tmp" first.
    EXPECT_TRUE(services->ChooseFiles({ZFString(".txt")}, false, true, chosen));
    EXPECT_TRUE(services->ChooseFiles({ZFString(".txt")}, false, false, chosen));
    ZFString saved;
    EXPECT_TRUE(services->ChooseSaveAs({}, saved));
    EXPECT_EQ(panels, (std::vector<ZepPanelKind>{ZepPanelKind::kFolder, ZepPanelKind::kOpen,
                                                 ZepPanelKind::kSave}));
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_STREQ(chosen[0].c_str(), "/tmp");
    EXPECT_STREQ(saved.c_str(), "/tmp/a.txt");

    // The hook works with 16-bit channels and the picked colour with 8-bit ones, keeping the high
    // byte: 0xFF00 / 256 is 255 and 0x8000 / 256 is 128.
    ZepSetColorHook([](int& red, int& green, int& blue) {
        red = 0xFF00;
        green = 0x8000;
        blue = 0;
        return true;
    });
    ZFColor picked;
    EXPECT_TRUE(services->ChooseColor(ZFColor(255, 1, 2, 3), picked));
    EXPECT_EQ(picked.red, 255);
    EXPECT_EQ(picked.green, 128);
    EXPECT_EQ(picked.blue, 0);
}

TEST_F(WidgetServicesTest, WidgetsOpenOnlyWebAndMailAddresses) {
    std::vector<std::string> opened;
    // This hook accepts whatever it gets, so a false from OpenURL can come only from the check
    // made before it. The list compared at the end shows that refused addresses never got here.
    ZepSetURLOpenHook([&](const ZFString& url) {
        opened.push_back(url.c_str());
        return true;
    });
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {{"https://example.com/", true},
                 {"mailto:someone@example.com", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ZepGetShellServices()->OpenURL(ZFString(c.url)), c.opens) << c.url;
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://example.com/", "mailto:someone@example.com"}));
}

TEST_F(WidgetServicesTest, TheAboutBoxOpensOnceComesForwardAndCloses) {
    gchar* picture = nullptr;
    int fd = g_file_open_tmp("about-XXXXXX.png", &picture, nullptr);
    ASSERT_GE(fd, 0);
    // Only the name is needed from here on, as the picture is saved by path.
    close(fd);
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 20, 10);
    // A new pixbuf's memory is not initialised, so it is filled before being saved.
    gdk_pixbuf_fill(pixels, 0x336699ff);
    ASSERT_TRUE(gdk_pixbuf_save(pixels, picture, "png", nullptr, nullptr));
    g_object_unref(pixels);

    ZFWidgetContext context(nullptr, false);
    // A box whose picture cannot be loaded must leave the context closed, so that the next box can
    // still be set and shown.
    ZRK::SmartPtr<ZepObjAboutBox> missing(new ZepObjAboutBox());
    missing->AddImage(ZFString("/nonexistent/about.png"));
    context.SetAboutBox(missing);
    context.ShowAboutBox();
    EXPECT_FALSE(context.IsAboutBoxOpen()) << "a box without a picture opened";

    ZRK::SmartPtr<ZepObjAboutBox> box(new ZepObjAboutBox());
    box->AddImage(ZFString(picture));
    context.SetAboutBox(box);
    context.ShowAboutBox();
    EXPECT_TRUE(context.IsAboutBoxOpen());
    context.ShowAboutBox(); // only brought forward
    EXPECT_TRUE(context.IsAboutBoxOpen());
    context.CloseAboutBox();
    EXPECT_FALSE(context.IsAboutBoxOpen());
    // Closed, it opens again.
    context.ShowAboutBox();
    EXPECT_TRUE(context.IsAboutBoxOpen());
    context.CloseAboutBox();

    // The file stays until the last showing is over. GLib allocated the name, so it is released
    // with g_free after the unlink has used it.
    g_unlink(picture);
    g_free(picture);
}

// Kept outside the test because Report is a plain function and cannot capture a local; each pass
// has to clear it first.
std::vector<bool> gReports;
void Report(bool visible) {
    gReports.push_back(visible);
}

TEST_F(WidgetServicesTest, VisibilityChangesOfAWidgetProcessAreReported) {
    ZFEngine::SetVisibilityReporter(&Report);
    ZFEngine* engine = ZFEngine::Get();
    for (bool widgetProcess : {true, false}) {
        gReports.clear();
        engine->SetWidgetProcess(widgetProcess);
        // A fresh context for each pass starts out visible, so the first SetVisible(false) counts
        // as a change. Three calls thus give two reports, false then true.
        ZFWidgetContext context(nullptr, false);
        // Links the context to the engine: a visibility change goes to this callback, and the
        // engine passes it to the reporter only while it is marked as a widget process.
        context.SetEventCallback(&ZFEngine::OnWidgetContextEvent, engine);
        context.SetVisible(false);
        context.SetVisible(false); // no change, no report
        context.SetVisible(true);
        if (widgetProcess)
            EXPECT_EQ(gReports, (std::vector<bool>{false, true}));
        else
            EXPECT_TRUE(gReports.empty()) << "the engine reports to nobody";
    }
    // The fixture does not undo these two settings, so they are reset here before the next test
    // uses the same engine.
    engine->SetWidgetProcess(false);
    ZFEngine::SetVisibilityReporter(nullptr);
}

// The script object iTunes reaches the player through the shell's functions.
TEST_F(WidgetServicesTest, TheITunesObjectCallsTheShellsPlayerFunctions) {
    const ZepITunesHooks* hooks = ZepGetITunesHooks();
    ASSERT_NE(hooks, nullptr);
    // Compares function addresses without calling them, so no player has to be running.
    EXPECT_EQ(hooks->isRunning, &ZepITunesIsRunning);
    EXPECT_EQ(hooks->playPause, &ZepITunesPlayPause);
    EXPECT_EQ(hooks->setRepeatMode, &ZepITunesSetRepeatMode);
    EXPECT_EQ(hooks->getPlayerStatus, &ZepITunesGetPlayerStatus);
}

} // namespace
