// The dock window on a real X display: a bottom dock of six fixture widgets,
// two of them running, over two pages of a made-up display small enough for
// four tiles a page. The pointer and the clicks are synthesised with XTest;
// the screenshot of the dock is kept in the build tree's "dock-pictures"
// folder for people to look at, and its probe pixels are checked.
#include "ScratchFolder.h"
#include "UITestSupport.h"

#include "ZFDisplay.h"
#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWidgetDB.h"
#include "ZFWidgetDock.h"
#include "ZFWidgetDockView.h"
#include "ZFWidgetDockWindow.h"
#include "ZepGtkWindow.h"
#include "ZepPlatformPaths.h"
#include "ZepWebServices.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

// The X headers last: their macros clash with engine names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

ScratchHome sHome("tessellar-dockview");

const std::string kResources = TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources";

// Room for four tiles along the bottom: 420 points less both end caps and
// the margin.
const ZFRect kDisplay(100, 100, 420, 600);

std::vector<std::string> sSounds;

void Pump(int ms = 0) {
    gint64 end = g_get_monotonic_time() + ms * 1000;
    int rounds = 0;
    do {
        gdk_display_sync(gdk_display_get_default());
        while (gtk_events_pending())
            gtk_main_iteration();
        if (ms > 0)
            g_usleep(2000);
    } while (++rounds < 3 || g_get_monotonic_time() < end);
}

template <class Done> bool PumpUntil(Done done, double seconds = 20) {
    gint64 end = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
    while (!done()) {
        if (g_get_monotonic_time() >= end)
            return false;
        Pump(10);
    }
    return true;
}

Display* XDisplay() {
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}
void PointerTo(const ZFPoint& p) {
    XTestFakeMotionEvent(XDisplay(), -1, int(p.x), int(p.y), CurrentTime);
    XFlush(XDisplay());
    Pump(20);
}
void Click() {
    for (bool down : {true, false}) {
        XTestFakeButtonEvent(XDisplay(), 1, down, CurrentTime);
        XFlush(XDisplay());
        Pump(20);
    }
}

// What the screen shows in a rectangle, as a bitmap.
ZRK::SmartPtr<ZFBitmap> Screenshot(const ZFRect& r) {
    auto bitmap = ZFBitmap::Create(int(r.size.width), int(r.size.height), true);
    XImage* image =
        XGetImage(XDisplay(), DefaultRootWindow(XDisplay()), int(r.origin.x), int(r.origin.y),
                  unsigned(r.size.width), unsigned(r.size.height), AllPlanes, ZPixmap);
    if (!image)
        return nullptr;
    bitmap->Flush();
    for (int y = 0; y < int(r.size.height); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bitmap->GetData() + y * bitmap->GetRowBytes());
        for (int x = 0; x < int(r.size.width); ++x)
            row[x] = 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFFu);
    }
    XDestroyImage(image);
    bitmap->MarkDirty();
    return bitmap;
}

std::string KeepPicture(const ZRK::SmartPtr<ZFBitmap>& bitmap, const std::string& name) {
    std::string folder = DOCK_PICTURES_DIR;
    fs::create_directories(folder);
    bitmap->Flush();
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        bitmap->GetData(), CAIRO_FORMAT_ARGB32, bitmap->GetWidth(), bitmap->GetHeight(),
        static_cast<int>(bitmap->GetRowBytes()));
    std::string path = folder + "/" + name + ".png";
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    std::cout << "The picture of the dock: " << path << std::endl;
    return path;
}

class DockViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        if (!gtk_init_check(nullptr, nullptr))
            return;
        ZepGtkWindow::Install();
        // Nothing answers here: no dock image comes from the service.
        ZepSetWebServiceHost(ZFString("127.0.0.1:9"));
    }
    static void TearDownTestSuite() { ZepSetWindowFactory(nullptr); }

    void SetUp() override {
        if (!gdk_display_get_default())
            GTEST_SKIP() << "no X display";
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(XDisplay(), &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest";
        ZepSetApplicationResourcesDirectory(ZFPath(ZFString(kResources.c_str())));
        ZepSetImageResourcesDirectory(ZFString(kResources.c_str()));
        ZFDisplay::SetProvider(std::make_unique<ZFFixedDisplayProvider>(
            std::vector<ZFFixedDisplayProvider::Display>{{1, kDisplay}}, kDisplay, 0.0f));
        ZFEngine* engine = ZFEngine::Get();
        engine->ClearOpenWidgets();
        engine->SetFirstRunCallout(0, ZFString());
        sSounds.clear();
        ZepEngineShell shell{};
        shell.playAudioFile = [](const ZFString& path) {
            sSounds.push_back(fs::path(path.c_str()).filename().string());
            return true;
        };
        ZFEngine::SetShell(shell);
        engine->SetSoundsEnabled(true);
        ZFWidgetDock::SetWindowFactory(&ZFWidgetDockWindow::Factory);
        // Away from where the dock comes, so that it opens with its controls
        // hidden.
        PointerTo(ZFPoint(1200, 20));
    }
    void TearDown() override {
        ZFWidgetDock::Destroy();
        ZFWindow::ClosePendingWindows();
        Pump(20);
        ZFWidgetDock::SetWindowFactory(nullptr);
        ZFDisplay::SetProvider(nullptr);
        ZFEngine::Get()->ClearOpenWidgets();
        ZFEngine::SetShell(ZepEngineShell{});
        for (pid_t child : fChildren) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(sHome.Path() + "/Widgets", ec);
    }

    static ZRK::SmartPtr<ZFWidget> MakeWidget(const std::string& name) {
        std::string bundle = sHome.Path() + "/Widgets/" + name + ".widget";
        fs::create_directories(bundle + "/Contents");
        std::ofstream(bundle + "/Contents/" + name + ".zep")
            << "<widget><name>" << name << "</name></widget>";
        std::ofstream(bundle + "/Contents/widget.xml")
            << "<metadata><name>" << name << "</name><identifier>com.example." << name
            << "</identifier><version>1.0</version></metadata>";
        auto widget = ZFWidget::Make(ZFString(bundle.c_str()));
        ZFWidgetDB::Get()->UpdateWidget(widget);
        return widget;
    }

    // A real process stands for a running widget's.
    ZRK::SmartPtr<ZFWidget> StartWidget(const std::string& name) {
        auto widget = MakeWidget(name);
        pid_t child = -1;
        const char* argv[] = {"sleep", "120", nullptr};
        EXPECT_EQ(
            posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        fChildren.push_back(child);
        widget->SetProcessID(child);
        ZFEngine::Get()->AddOpenWidget(widget);
        return widget;
    }

    // A bottom dock of six widgets, the first two running, opened as the
    // engine opens it at start-up and shown on the screen.
    ZFWidgetDockWindow* OpenSixWidgetDock() {
        fWidgets.push_back(StartWidget("Clock"));
        fWidgets.push_back(StartWidget("Weather"));
        ZFPrefs* prefs = ZFEngine::Get()->GetPrefs().get();
        prefs->SetBool(ZFString("DockOpen"), true);
        prefs->SetInt(ZFString("DockAnchor"), 6);
        prefs->SetInt(ZFString("DockOrient"), 1);
        prefs->SetInt(ZFString("DockDisplayID"), 1);
        prefs->SetBool(ZFString("DockAutoHide"), false);
        ZFWidgetDock::RestoreOpenState();
        ZFWidgetDock* dock = ZFWidgetDock::Get();
        if (!dock)
            return nullptr;
        for (const char* name : {"Notes", "Stocks", "Calendar", "Radio"}) {
            fWidgets.push_back(MakeWidget(name));
            dock->AddItem(fWidgets.back());
        }
        auto* window = dynamic_cast<ZFWidgetDockWindow*>(dock->GetWindow());
        if (!window)
            return nullptr;
        window->FitToDisplay(window->GetDisplay());
        Pump(50);
        return window;
    }

    // The screen point of a point of a view of the dock window.
    static ZFPoint OnScreen(ZFWidgetDockWindow* window, ZFView* view, float x, float y) {
        ZFPoint p = view->ConvertPointToWindow(ZFPoint(x, y));
        ZFRect frame = window->GetFrame();
        return ZFPoint(frame.origin.x + p.x, frame.origin.y + p.y);
    }
    static ZFPoint CentreOnScreen(ZFWidgetDockWindow* window, ZFView* view) {
        ZFRect b = view->GetBounds();
        return OnScreen(window, view, b.origin.x + b.size.width / 2,
                        b.origin.y + b.size.height / 2);
    }

    static bool Settled(ZFWidgetDockView* view) {
        for (const auto& entry : view->GetEntries())
            if (entry->moveAnimation && !entry->moveAnimation->IsDone())
                return false;
        return true;
    }

    std::vector<pid_t> fChildren;
    std::vector<ZRK::SmartPtr<ZFWidget>> fWidgets;
};

} // namespace

TEST_F(DockViewTest, TheControlsComeWithThePointerAndThePageButtonsPage) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    // Four tiles, both end caps and the margin, at the bottom of the display.
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 386; }));
    ZFRect dockFrame = window->GetFrame();
    EXPECT_EQ(dockFrame.origin.y + dockFrame.size.height, kDisplay.origin.y + kDisplay.size.height);
    EXPECT_EQ(dockFrame.origin.x, kDisplay.origin.x + std::floor((420 - 386) / 2.0f));
    EXPECT_EQ(view->GetItemsPerPage(), 4u);
    EXPECT_EQ(view->GetPageCount(), 2u);
    EXPECT_EQ(view->GetCurrentPage(), 1u);
    EXPECT_FALSE(view->AreControlsShown());
    EXPECT_FALSE(view->GetPageDownButton());
    EXPECT_TRUE(sSounds.empty());

    // In: the controls slide out with their sound, the paging pair
    // included, page-up disabled on page 1.
    ZFRect frame = window->GetFrame();
    PointerTo(ZFPoint(frame.origin.x + frame.size.width / 2, frame.origin.y + 40));
    ASSERT_TRUE(PumpUntil([&] {
        return view->AreControlsShown() && view->GetControlsAlpha() == 1.0f &&
               view->GetTrailingOffset() == 0.0f;
    }));
    EXPECT_EQ(sSounds, std::vector<std::string>{"showcontrols.wav"});
    ZFImageButton* down = view->GetPageDownButton();
    ZFImageButton* up = view->GetPageUpButton();
    ASSERT_TRUE(down && up);
    EXPECT_TRUE(down->IsEnabled());
    EXPECT_FALSE(up->IsEnabled());
    EXPECT_TRUE(view->GetLeadingOverlay());
    EXPECT_TRUE(view->GetTrailingOverlay());

    const auto& entries = view->GetEntries();
    ASSERT_EQ(entries.size(), 6u);
    ZFWidgetDockItemView* fifth = entries[4]->tile;
    float firstX = entries[0]->tile->GetPosition().x;
    EXPECT_GE(fifth->GetPosition().x, firstX + 4 * ZFWidgetDockView::kSlotWidth)
        << "the fifth tile waits past the end of page 1";

    // Page down, pressed for real: the fifth tile moves to where the first was.
    PointerTo(CentreOnScreen(window, down));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return view->GetCurrentPage() == 2u && Settled(view); }));
    EXPECT_EQ(fifth->GetPosition().x, firstX);
    EXPECT_EQ(sSounds.back(), "page_down.wav");
    EXPECT_FALSE(down->IsEnabled());
    EXPECT_TRUE(up->IsEnabled());

    // A press of the disabled page-down button does nothing.
    size_t sounds = sSounds.size();
    Click();
    Pump(100);
    EXPECT_EQ(view->GetCurrentPage(), 2u);
    EXPECT_EQ(sSounds.size(), sounds);

    PointerTo(CentreOnScreen(window, up));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return view->GetCurrentPage() == 1u && Settled(view); }));
    EXPECT_EQ(entries[0]->tile->GetPosition().x, firstX);
    EXPECT_EQ(sSounds.back(), "page_up.wav");

    // Out: the controls go with their sound, and with them both end pieces.
    PointerTo(ZFPoint(1200, 20));
    ASSERT_TRUE(PumpUntil([&] { return !view->GetTrailingControls(); }));
    EXPECT_EQ(sSounds.back(), "hidecontrols.wav");
    EXPECT_FALSE(view->AreControlsShown());
    EXPECT_FALSE(view->GetPageDownButton());
    EXPECT_FALSE(view->GetTrailingOverlay());
    EXPECT_EQ(view->GetLeadingOffset(), view->GetLeadingCapSize());
}

// The commands of the two end buttons and of the page buttons at their
// limits, sent as a button sends them.
TEST_F(DockViewTest, PagingCommandsAtTheLimitsStayAndStillSound) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_EQ(view->GetPageCount(), 2u);
    ZFPoint first = view->GetEntries()[0]->tile->GetPosition();
    EXPECT_FALSE(view->HandleCommand(ZFWidgetDockView::kPageUpCommand, 0));
    EXPECT_EQ(view->GetCurrentPage(), 1u);
    EXPECT_EQ(view->GetEntries()[0]->tile->GetPosition(), first);
    EXPECT_FALSE(view->GetEntries()[0]->moveAnimation);
    EXPECT_EQ(sSounds, std::vector<std::string>{"page_up.wav"});
    view->HandleCommand(ZFWidgetDockView::kPageDownCommand, 0);
    view->HandleCommand(ZFWidgetDockView::kPageDownCommand, 0);
    EXPECT_EQ(view->GetCurrentPage(), 2u);
    EXPECT_EQ(sSounds.size(), 3u);

    // The show-all toggle twice: every widget, then the running ones again.
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    view->HandleCommand(ZFWidgetDockView::kShowAllCommand, 0);
    EXPECT_EQ(dock->GetDisplayMode(), uint32_t(ZFWidgetDock::kAllWidgets));
    view->HandleCommand(ZFWidgetDockView::kShowAllCommand, 0);
    EXPECT_EQ(dock->GetDisplayMode(), uint32_t(ZFWidgetDock::kRunningWidgets));
    EXPECT_EQ(view->GetEntries().size(), 2u);
    EXPECT_EQ(view->GetPageCount(), 1u);
    EXPECT_FALSE(view->GetPageDownButton());
}

// The picture of the dock with its controls out: the end pieces and the
// buttons at both ends, the running tiles in colour and the stopped ones
// grey on the dark strip.
TEST_F(DockViewTest, ScreenshotOfSixWidgetsOverTwoPages) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ZFRect frame = window->GetFrame();
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width > 300; }));
    frame = window->GetFrame();
    PointerTo(ZFPoint(frame.origin.x + frame.size.width / 2, frame.origin.y + 78));
    ASSERT_TRUE(PumpUntil([&] {
        return view->AreControlsShown() && view->GetControlsAlpha() == 1.0f &&
               view->GetLeadingOffset() == 0.0f;
    }));
    // The tiles draw their faces in the background; give them a moment to
    // settle and then wait for the colour of the first.
    ZFPoint clockCentre = CentreOnScreen(window, view->GetEntries()[0]->tile);
    ZRK::SmartPtr<ZFBitmap> shot;
    ASSERT_TRUE(PumpUntil([&] {
        window->SetNeedsDisplay();
        Pump(30);
        shot = Screenshot(frame);
        ZFPoint p(clockCentre.x - frame.origin.x, clockCentre.y - frame.origin.y);
        Px c = PixelAt(*shot, int(p.x), int(p.y) + 25);
        return shot && c.b > c.r + 40;
    }));
    KeepPicture(shot, "dock-six-widgets");

    auto probe = [&](ZFView* v, float x, float y) {
        ZFPoint p = OnScreen(window, v, x, y);
        return PixelAt(*shot, int(p.x - frame.origin.x), int(p.y - frame.origin.y));
    };
    // A running tile's plate is blue, a stopped one grey.
    Px running = probe(view->GetEntries()[1]->tile, 10, 62);
    Px stopped = probe(view->GetEntries()[2]->tile, 10, 62);
    EXPECT_GT(running.b, running.r + 40);
    EXPECT_LE(std::abs(stopped.r - stopped.b), 12);
    // The buttons at both ends: their white glyphs on their grey plates.
    for (ZFImageButton* button :
         {view->GetMenuButton(), view->GetHeadsUpButton(), view->GetPageDownButton()}) {
        ASSERT_TRUE(button);
        Px plate = probe(button, 3, 3);
        EXPECT_LT(plate.r, 140);
        EXPECT_GT(plate.b, plate.r);
        // The glyphs have holes: the brightest pixel near the centre.
        ZFRect b = button->GetBounds();
        int brightest = 0;
        for (float dy = -4; dy <= 4; ++dy)
            for (float dx = -4; dx <= 4; ++dx)
                brightest = std::max(
                    brightest, probe(button, b.size.width / 2 + dx, b.size.height / 2 + dy).r);
        EXPECT_GT(brightest, 200) << button->GetToolTip().c_str();
    }
    // The strip between the tiles: the dark plate.
    Px strip = probe(view, view->GetBounds().size.width / 2, 3);
    EXPECT_LT(strip.r, 90);
}
