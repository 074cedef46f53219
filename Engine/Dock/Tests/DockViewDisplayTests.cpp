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
#include "ZFSearchHUD.h"
#include "ZFWidgetDB.h"
#include "ZFWidgetDock.h"
#include "ZFWidgetDockView.h"
#include "ZFWidgetDockWindow.h"
#include "ZepEngineRelays.h"
#include "ZepContentView.h"
#include "ZepGtkWindow.h"
#include "ZepLocalizedStrings.h"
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
#include "XTestInput.h"

#include <X11/Xutil.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

ScratchHome sHome("tessellar-dockview");

const std::string kResources = TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources";

// Room for four tiles along the bottom: 420 points less both end caps and
// the margin.
const ZFRect kDisplay(100, 100, 420, 600);

std::vector<std::string> sSounds;

using display_loop::Pump;
using xtest_input::XDisplay;

template <class Done> bool PumpUntil(Done done, double seconds = 20) {
    return display_loop::PumpUntil(done, seconds);
}

void PointerTo(const ZFPoint& p) {
    xtest_input::PointerTo(int(p.x), int(p.y));
}
void Click() {
    xtest_input::Button(1, true);
    xtest_input::Button(1, false);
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
        // The engine closes a widget by asking its process to end; here the
        // process is a plain one, which ends on SIGTERM.
        fClosed.clear();
        ZepEngineRelayServices relays;
        relays.closeWidget = [this](const ZRK::SmartPtr<ZFWidget>& widget) {
            fClosed.push_back(widget->GetWidgetName(true).c_str());
            if (widget->GetProcessID() > 0)
                kill(widget->GetProcessID(), SIGTERM);
        };
        relays.setVisibility = [this](const ZRK::SmartPtr<ZFWidget>& widget, bool visible) {
            fClosed.push_back(std::string(visible ? "show " : "hide ") +
                              widget->GetWidgetName(true).c_str());
        };
        ZepSetEngineRelayServices(relays);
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
        ZepSetEngineRelayServices({});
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

    // The dock as the engine restores it at start-up from stored preferences
    // that put it along the bottom of the first display, always shown.
    static ZFWidgetDock* RestoreBottomDock() {
        ZFPrefs* prefs = ZFEngine::Get()->GetPrefs().get();
        prefs->SetInt(ZFString("DockAnchor"), 6);
        prefs->SetInt(ZFString("DockOrient"), 1);
        prefs->SetInt(ZFString("DockDisplayID"), 1);
        prefs->SetBool(ZFString("DockAutoHide"), false);
        ZFWidgetDock::RestoreOpenState();
        return ZFWidgetDock::Get();
    }

    // A bottom dock of six widgets, the first two running, opened as the
    // engine opens it at start-up and shown on the screen.
    ZFWidgetDockWindow* OpenSixWidgetDock() {
        fWidgets.push_back(StartWidget("Clock"));
        fWidgets.push_back(StartWidget("Weather"));
        ZFEngine::Get()->GetPrefs()->SetBool(ZFString("DockOpen"), true);
        ZFWidgetDock* dock = RestoreBottomDock();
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
        if (!PumpUntil([&] { return AtRest(window->GetDockView()); }))
            return nullptr;
        return window;
    }

    // Every tile where it goes, at full size and opacity, and the dock at
    // its size.
    static bool AtRest(ZFWidgetDockView* view) {
        for (const auto& entry : view->GetEntries())
            if (entry->animation || entry->moveAnimation)
                return false;
        return view->GetSize() == view->GetTargetSize();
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

    // Moves the pointer into the dock and waits for the controls.
    static bool ControlsOut(ZFWidgetDockWindow* window) {
        ZFWidgetDockView* view = window->GetDockView();
        ZFRect frame = window->GetFrame();
        PointerTo(ZFPoint(frame.origin.x + frame.size.width / 2, frame.origin.y + 3));
        return PumpUntil([&] {
            return view->AreControlsShown() && view->GetControlsAlpha() == 1.0f &&
                   view->GetLeadingOffset() == 0.0f;
        });
    }

    static ZRK::SmartPtr<ZFWidgetDockView::ViewInfo> EntryNamed(ZFWidgetDockView* view,
                                                                const char* name) {
        for (const auto& entry : view->GetEntries())
            if (entry->item->widget->GetWidgetName(true) == ZFString(name))
                return entry;
        return nullptr;
    }

    // Shows the page that holds the entry's tile, its tiles at rest.
    static bool ShowPageOf(ZFWidgetDockView* view,
                           const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry) {
        const auto& entries = view->GetEntries();
        auto at = std::find(entries.begin(), entries.end(), entry);
        if (at == entries.end() || view->GetItemsPerPage() == 0)
            return false;
        view->SetPage(uint32_t(at - entries.begin()) / view->GetItemsPerPage() + 1, false);
        return PumpUntil([&] { return AtRest(view); });
    }

    // Whether the overlay lies faded in over the tile.
    static bool OverlayShownOver(ZFWidgetDockView* view, ZFWidgetDockItemView* tile) {
        ZFWidgetDockOverlayView* overlay = view->GetOverlayView();
        return overlay && view->GetHoveredTile() == tile && overlay->GetItem() == tile->GetItem() &&
               overlay->GetOpacity() == 255 && view->GetOverlayWindow();
    }

    std::vector<pid_t> fChildren;
    std::vector<ZRK::SmartPtr<ZFWidget>> fWidgets;
    std::vector<std::string> fClosed;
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
    // Resting on the page buttons opens the page indicator 10 points above
    // the dock; it follows the page.
    EXPECT_FALSE(view->GetPager());
    PointerTo(CentreOnScreen(window, down));
    ASSERT_TRUE(PumpUntil([&] { return view->GetPager() != nullptr; }));
    ZFDockPager* pager = view->GetPager();
    ASSERT_TRUE(PumpUntil([&] {
        ZFRect p = pager->GetFrame();
        return p.size.width > 0 && p.origin.y + p.size.height == frame.origin.y - 10;
    }));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return view->GetCurrentPage() == 2u && Settled(view); }));
    EXPECT_EQ(pager->GetView()->GetCurrentPage(), 2);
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

    // Off the page buttons onto a tile: the indicator closes a little later.
    PointerTo(CentreOnScreen(window, entries[1]->tile));
    ASSERT_TRUE(PumpUntil([&] { return !view->GetPager(); }));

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
    ZFPoint clockCentre = CentreOnScreen(window, EntryNamed(view, "Clock")->tile);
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

// Resting on a tile brings the buttons over it and the name balloon just
// above the dock; another tile takes them along; the strip's end lets them
// go.
TEST_F(DockViewTest, HoveringATileShowsItsOverlayButtonsAndItsNameBalloon) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 386; }));
    // The clock shows its windows, the weather does not.
    fWidgets[0]->SetVisible(true);
    fWidgets[1]->SetVisible(false);
    ASSERT_TRUE(ControlsOut(window));
    EXPECT_FALSE(view->GetOverlayView());

    auto clock = EntryNamed(view, "Clock");
    ASSERT_TRUE(clock);
    PointerTo(CentreOnScreen(window, clock->tile));
    ASSERT_TRUE(PumpUntil([&] { return OverlayShownOver(view, clock->tile); }));
    ZFWidgetDockOverlayView* overlay = view->GetOverlayView();
    EXPECT_TRUE(overlay->IsVisible());
    EXPECT_FALSE(overlay->IsCloseMode());
    ASSERT_TRUE(overlay->GetHideShowButton() && overlay->GetPrefsButton());
    EXPECT_EQ(uint32_t(overlay->GetHideShowButton()->GetCommand()),
              ZFWidgetDockOverlayView::kHideCode);
    EXPECT_EQ(uint32_t(overlay->GetPrefsButton()->GetCommand()),
              ZFWidgetDockOverlayView::kPreferencesCode);
    EXPECT_FALSE(overlay->GetUpdateButton()->IsVisible());
    EXPECT_EQ(view->GetBalloon()->GetTitle(), ZFString("Clock"));
    // The balloon stands on the dock's top edge, centred on the tile.
    ZFWindow* balloon = view->GetOverlayWindow();
    ZFRect tileOnScreen(CentreOnScreen(window, clock->tile), ZFSize());
    ASSERT_TRUE(PumpUntil([&] {
        ZFRect b = balloon->GetFrame();
        return b.size.width > 20 && b.origin.y + b.size.height == window->GetFrame().origin.y &&
               std::abs(b.origin.x + b.size.width / 2 - tileOnScreen.origin.x) <= 1;
    }));

    // Pressing the hide button, for real, asks the engine to hide the widget.
    ZFImageButton* hide = overlay->GetHideShowButton();
    PointerTo(CentreOnScreen(window, hide));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return !fClosed.empty(); }));
    EXPECT_EQ(fClosed, std::vector<std::string>{"hide Clock"});

    // The next tile, running but hidden, takes the overlay with the show button.
    auto weather = EntryNamed(view, "Weather");
    ASSERT_TRUE(ShowPageOf(view, weather));
    PointerTo(CentreOnScreen(window, weather->tile));
    ASSERT_TRUE(PumpUntil([&] { return OverlayShownOver(view, weather->tile); }));
    EXPECT_EQ(view->GetOverlayView(), overlay) << "moved, not made anew";
    EXPECT_EQ(uint32_t(overlay->GetHideShowButton()->GetCommand()),
              ZFWidgetDockOverlayView::kShowCode);
    EXPECT_EQ(view->GetBalloon()->GetTitle(), ZFString("Weather"));

    // A stopped widget's tile: the balloon names it, the buttons stay away.
    auto notes = EntryNamed(view, "Notes");
    ASSERT_TRUE(ShowPageOf(view, notes));
    PointerTo(CentreOnScreen(window, notes->tile));
    ASSERT_TRUE(PumpUntil([&] { return view->GetHoveredTile() == notes->tile; }));
    EXPECT_FALSE(view->GetOverlayView()->IsVisible());
    EXPECT_EQ(view->GetBalloon()->GetTitle(), ZFString("Notes"));

    // Off the tiles, onto the page buttons' end: the overlay fades away.
    PointerTo(CentreOnScreen(window, view->GetHeadsUpButton()));
    ASSERT_TRUE(PumpUntil([&] { return !view->GetOverlayView(); }));
    EXPECT_FALSE(view->GetOverlayWindow());
    EXPECT_FALSE(view->GetHoveredTile());
}

// With every widget shown, the first button over a running tile closes the
// widget, and its process ends.
TEST_F(DockViewTest, InShowAllModeTheOverlaysCloseButtonEndsTheWidgetsProcess) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 386; }));
    ASSERT_TRUE(ControlsOut(window));
    PointerTo(CentreOnScreen(window, view->GetShowAllButton()));
    Click();
    ASSERT_TRUE(PumpUntil(
        [&] { return ZFWidgetDock::Get()->GetDisplayMode() == ZFWidgetDock::kAllWidgets; }));

    auto weather = EntryNamed(view, "Weather");
    ASSERT_TRUE(weather);
    ASSERT_TRUE(ShowPageOf(view, weather));
    PointerTo(CentreOnScreen(window, weather->tile));
    ASSERT_TRUE(PumpUntil([&] { return OverlayShownOver(view, weather->tile); }));
    ZFWidgetDockOverlayView* overlay = view->GetOverlayView();
    EXPECT_TRUE(overlay->IsCloseMode());
    ZFImageButton* close = overlay->GetHideShowButton();
    EXPECT_EQ(uint32_t(close->GetCommand()), ZFWidgetDockOverlayView::kCloseCode);

    pid_t process = weather->item->widget->GetProcessID();
    ASSERT_GT(process, 0);
    PointerTo(CentreOnScreen(window, close));
    Click();
    int status = 0;
    ASSERT_TRUE(PumpUntil([&] { return waitpid(process, &status, WNOHANG) == process; }));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(fClosed, std::vector<std::string>{"Weather"});
    // The other running widget lives on.
    EXPECT_EQ(waitpid(fWidgets[0]->GetProcessID(), &status, WNOHANG), 0);
}

namespace {
std::vector<std::string> sInstalls;
int sInstallResult = 0;
int RecordInstall(const ZFString& id) {
    sInstalls.push_back(id.c_str());
    return sInstallResult;
}
} // namespace

// The update button shows while the tile's item carries an update; pressed,
// it installs the update, and an installed update leaves the item.
TEST_F(DockViewTest, TheUpdateButtonInstallsThePendingUpdate) {
    sInstalls.clear();
    ZFWidgetDockView::SetUpdateInstaller(&RecordInstall);
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 386; }));
    ASSERT_TRUE(ControlsOut(window));
    auto clock = EntryNamed(view, "Clock");
    PointerTo(CentreOnScreen(window, clock->tile));
    ASSERT_TRUE(PumpUntil([&] { return OverlayShownOver(view, clock->tile); }));
    ZFImageButton* update = view->GetOverlayView()->GetUpdateButton();
    EXPECT_FALSE(update->IsVisible());

    // An update arrives while the overlay shows: its button comes at once.
    auto pending = ZFWidgetUpdate::Make(clock->item->widget);
    ZFWidgetDock::Get()->SetItemUpdate(pending);
    EXPECT_TRUE(update->IsVisible());

    // Declined: the update stays.
    sInstallResult = 0;
    PointerTo(CentreOnScreen(window, update));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return sInstalls.size() == 1; }));
    EXPECT_EQ(sInstalls[0], "com.example.Clock");
    EXPECT_EQ(clock->item->update.get(), pending.get());
    EXPECT_TRUE(update->IsVisible());

    // Installed: the item lets go of it, and the button goes.
    sInstallResult = 1;
    Click();
    ASSERT_TRUE(PumpUntil([&] { return sInstalls.size() == 2; }));
    EXPECT_FALSE(clock->item->update);
    EXPECT_FALSE(update->IsVisible());
    ZFWidgetDockView::SetUpdateInstaller(nullptr);

    // Without an overlay the command is not the view's.
    PointerTo(ZFPoint(1200, 20));
    ASSERT_TRUE(PumpUntil([&] { return !view->GetOverlayView(); }));
    EXPECT_FALSE(view->HandleCommand(int32_t(ZFWidgetDockOverlayView::kUpdateCode), 0));
    EXPECT_TRUE(view->HandleCommand(int32_t(ZFWidgetDockOverlayView::kCloseCode), 0));
    EXPECT_TRUE(fClosed.empty());
}

namespace {

// What a pop-up menu of the dock window showed, and the row chosen in it.
struct MenuWatch {
    GtkWidget* attach = nullptr;
    std::string pick; // a row of a submenu; empty: the menu is only dismissed
    bool mapped = false;
    std::vector<std::string> labels;
};

std::vector<std::string> MenuLabels(GtkWidget* menu) {
    std::vector<std::string> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = children; l; l = l->next)
        if (!GTK_IS_SEPARATOR_MENU_ITEM(l->data))
            out.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    g_list_free(children);
    return out;
}

GtkWidget* SubmenuRow(GtkWidget* menu, const std::string& label) {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = children; l && !found; l = l->next) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(l->data))
            continue;
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data)))
            found = SubmenuRow(sub, label);
        else if (gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)) == label)
            found = GTK_WIDGET(l->data);
    }
    g_list_free(children);
    return found;
}

// Runs inside the menu's own loop: waits for the menu to map, notes its
// rows, chooses one and takes the menu down.
gboolean WatchMenu(gpointer data) {
    auto* watch = static_cast<MenuWatch*>(data);
    GList* menus = gtk_menu_get_for_attach_widget(watch->attach);
    if (!menus)
        return G_SOURCE_CONTINUE;
    GtkWidget* menu = GTK_WIDGET(menus->data);
    GtkWidget* top = gtk_widget_get_toplevel(menu);
    if (!gtk_widget_get_mapped(top))
        return G_SOURCE_CONTINUE;
    watch->mapped = true;
    watch->labels = MenuLabels(menu);
    if (GtkWidget* row = watch->pick.empty() ? nullptr : SubmenuRow(menu, watch->pick))
        gtk_menu_item_activate(GTK_MENU_ITEM(row));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    return G_SOURCE_REMOVE;
}

bool Contains(const std::vector<std::string>& labels, const char* key) {
    std::string label = ZepGetLocalizedString(ZFString(key)).c_str();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

} // namespace

// The search button opens the search box, in the dock window's group.
TEST_F(DockViewTest, TheSearchButtonOpensTheSearchBox) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 386; }));
    ASSERT_TRUE(ControlsOut(window));
    ASSERT_EQ(ZFSearchHUD::GetOpen(), nullptr);
    PointerTo(CentreOnScreen(window, view->GetSearchButton()));
    Click();
    ASSERT_TRUE(PumpUntil([&] {
        ZFSearchHUD* box = ZFSearchHUD::GetOpen();
        return box && box->IsVisible();
    }));
    ZFSearchHUD* box = ZFSearchHUD::GetOpen();
    EXPECT_EQ(box->GetWindowGroup(), window->GetWindowGroup());
    box->Close();
    ASSERT_TRUE(PumpUntil([&] { return ZFSearchHUD::GetOpen() == nullptr; }));
}

// The menu button pops up the dock menu; its anchor row moves the dock to
// the middle of the left edge.
TEST_F(DockViewTest, TheMenuButtonOpensTheDockMenuAndItsAnchorRowMovesTheDock) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 386; }));
    ASSERT_TRUE(ControlsOut(window));
    auto* native = dynamic_cast<ZepGtkWindow*>(window->GetNativeWindow());
    ASSERT_TRUE(native);
    MenuWatch watch;
    watch.attach = native->contentView()->widget();
    watch.pick = ZepGetLocalizedString(ZFString("dock_menu_anchor_center_left")).c_str();
    guint source = g_timeout_add(20, WatchMenu, &watch);
    PointerTo(CentreOnScreen(window, view->GetMenuButton()));
    Click();
    bool seen = PumpUntil([&] { return watch.mapped; });
    if (!seen)
        g_source_remove(source);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(Contains(watch.labels, "menu_close_dock"));
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_TRUE(PumpUntil([&] { return dock->GetSide() == uint32_t(ZFWidgetDock::kLeft); }));
    EXPECT_EQ(dock->GetAnchor(), 3u);
    EXPECT_FALSE(dock->IsHorizontal());
}

// A context click over a tile pops up the widget menu of its widget, whose
// rows act on that widget.
TEST_F(DockViewTest, AContextClickOverATileOpensItsWidgetMenu) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 386; }));
    auto* native = dynamic_cast<ZepGtkWindow*>(window->GetNativeWindow());
    ASSERT_TRUE(native);
    MenuWatch watch;
    watch.attach = native->contentView()->widget();
    watch.pick = ZepGetLocalizedString(ZFString("Close Widget")).c_str();
    guint source = g_timeout_add(20, WatchMenu, &watch);
    PointerTo(CentreOnScreen(window, EntryNamed(view, "Clock")->tile));
    xtest_input::Button(3, true);
    xtest_input::Button(3, false);
    bool seen = PumpUntil([&] { return watch.mapped; });
    if (!seen)
        g_source_remove(source);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(Contains(watch.labels, "Close Widget"));
    EXPECT_FALSE(Contains(watch.labels, "menu_close_dock"));
    // The row acts on the tile's own widget.
    ASSERT_TRUE(PumpUntil([&] { return !fClosed.empty(); }));
    EXPECT_EQ(fClosed, std::vector<std::string>{"Clock"});
}

// The show-all toggle shows the display mode however it was changed, and its
// tool tip names what the next press does.
TEST_F(DockViewTest, TheShowAllToggleFollowsTheDisplayMode) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 386; }));
    ASSERT_TRUE(ControlsOut(window));
    ZFImageButton* toggle = view->GetShowAllButton();
    ASSERT_TRUE(toggle);
    ZFString showAll = ZepGetLocalizedString(ZFString("show_all_tooltip"));
    ZFString showRunning = ZepGetLocalizedString(ZFString("show_running_tooltip"));
    ASSERT_NE(showAll, showRunning);
    EXPECT_FALSE(toggle->IsChecked());
    EXPECT_EQ(toggle->GetToolTip(), showAll);

    // Pressed: checked with every widget shown, unchecked again after. The
    // switch blocks while its tiles move and the dock shrinks away from
    // under the pointer, which takes the controls with it: the toggle is
    // looked at again once the pointer brings them back.
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    PointerTo(CentreOnScreen(window, toggle));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return dock->GetDisplayMode() == ZFWidgetDock::kAllWidgets; }));
    ASSERT_TRUE(ControlsOut(window));
    toggle = view->GetShowAllButton();
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->IsChecked());
    EXPECT_EQ(toggle->GetToolTip(), showRunning);
    PointerTo(CentreOnScreen(window, toggle));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return dock->GetDisplayMode() == ZFWidgetDock::kRunningWidgets; }));
    // The dock shrank from under the pointer, which left it and took the
    // controls away: built again, the toggle shows the mode all the same.
    ASSERT_TRUE(ControlsOut(window));
    toggle = view->GetShowAllButton();
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->IsChecked());
    EXPECT_EQ(toggle->GetToolTip(), showAll);

    // Changed by the model, not by the toggle.
    dock->SetDisplayMode(ZFWidgetDock::kAllWidgets);
    EXPECT_TRUE(toggle->IsChecked());
    EXPECT_EQ(toggle->GetToolTip(), showRunning);
    dock->SetDisplayMode(ZFWidgetDock::kRunningWidgets);
    EXPECT_FALSE(toggle->IsChecked());
    EXPECT_EQ(toggle->GetToolTip(), showAll);

    // A press right after those two changes acts on the mode they left.
    ASSERT_TRUE(ControlsOut(window));
    toggle = view->GetShowAllButton();
    ASSERT_TRUE(toggle);
    PointerTo(CentreOnScreen(window, toggle));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return dock->GetDisplayMode() == ZFWidgetDock::kAllWidgets; }));
}

namespace {

// A widget of another folder, named by its package's leaf.
ZRK::SmartPtr<ZFWidget> MakeWidgetIn(const std::string& folder, const std::string& name) {
    std::string bundle = folder + "/" + name + ".widget";
    fs::create_directories(bundle + "/Contents");
    std::ofstream(bundle + "/Contents/" + name + ".zep")
        << "<widget><name>" << name << "</name></widget>";
    return ZFWidget::Make(ZFString(bundle.c_str()));
}

using display_loop::StepUntil;

std::string PathOf(const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry) {
    return entry->item->widget->GetWidgetPath().native_string().c_str();
}

} // namespace

// Tiles go in by display name, a name equal to one present behind it, and
// grow and fade in; a leaving tile fades out before the tiles behind it
// slide back; the last one gone leaves the empty-dock glyph.
TEST_F(DockViewTest, TilesGoInByNameAndLeaveByFadingOut) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ZFWidgetDockView* view = window->GetDockView();
    for (const auto& widget : fWidgets)
        dock->RemoveItem(widget);
    ASSERT_TRUE(PumpUntil([&] { return view->GetEntries().empty() && AtRest(view); }));
    ASSERT_TRUE(view->GetEmptyGlyph());

    std::string other = sHome.Path() + "/Elsewhere";
    auto bravo = MakeWidgetIn(other, "Bravo");
    auto delta = MakeWidgetIn(other, "Delta");
    auto charlie = MakeWidget("Charlie");
    auto charlieToo = MakeWidgetIn(other, "Charlie");
    dock->AddItem(delta);
    EXPECT_FALSE(view->GetEmptyGlyph()) << "gone before the first tile shows";
    dock->AddItem(bravo);
    dock->AddItem(charlie);
    dock->AddItem(charlieToo);
    ASSERT_EQ(view->GetEntries().size(), 4u);
    // The newest shows nothing yet and takes no clicks while it grows.
    auto newest = view->GetEntries()[2];
    EXPECT_EQ(PathOf(newest), charlieToo->GetWidgetPath().native_string().c_str());
    EXPECT_FALSE(newest->tile->WantsMouse());
    EXPECT_LT(newest->tile->GetOpacity(), 255);
    EXPECT_LT(newest->tile->GetSize().width, newest->tile->GetNaturalSize().width);

    ASSERT_TRUE(PumpUntil([&] { return AtRest(view); }));
    std::vector<std::string> order;
    for (const auto& entry : view->GetEntries())
        order.push_back(PathOf(entry));
    EXPECT_EQ(order, (std::vector<std::string>{bravo->GetWidgetPath().native_string().c_str(),
                                               charlie->GetWidgetPath().native_string().c_str(),
                                               charlieToo->GetWidgetPath().native_string().c_str(),
                                               delta->GetWidgetPath().native_string().c_str()}));
    for (size_t i = 0; i < view->GetEntries().size(); ++i) {
        ZFWidgetDockItemView* tile = view->GetEntries()[i]->tile;
        EXPECT_EQ(tile->GetPosition(), ZFPoint(float(i) * 79, 37)) << i;
        EXPECT_EQ(tile->GetSize(), tile->GetNaturalSize()) << i;
        EXPECT_EQ(tile->GetOpacity(), 255) << i;
        EXPECT_TRUE(tile->WantsMouse()) << i;
    }
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 4 * 79 + 70; }));

    // Out by its package: the tile fades where it stands, the ones behind
    // wait, then slide back over the gap.
    auto leaving = view->GetEntries()[1];
    dock->RemoveItem(charlie);
    EXPECT_TRUE(leaving->removing);
    EXPECT_TRUE(leaving->hidden);
    EXPECT_FALSE(leaving->tile->WantsMouse());
    std::vector<int> opacities;
    ASSERT_TRUE(StepUntil([&] {
        if (view->FindEntry(charlie)) {
            opacities.push_back(leaving->tile->GetOpacity());
            EXPECT_EQ(view->GetEntries()[2]->tile->GetPosition(), ZFPoint(2 * 79, 37));
        }
        return !view->FindEntry(charlie) && AtRest(view);
    }));
    EXPECT_TRUE(
        std::any_of(opacities.begin(), opacities.end(), [](int o) { return o > 0 && o < 255; }));
    ASSERT_EQ(view->GetEntries().size(), 3u);
    EXPECT_FALSE(leaving->tile->GetParent());
    EXPECT_EQ(view->GetEntries()[1]->tile->GetPosition(), ZFPoint(79, 37));
    EXPECT_EQ(view->GetEntries()[2]->tile->GetPosition(), ZFPoint(2 * 79, 37));
    EXPECT_EQ(view->GetWidth(), 3 * 79 + 70);

    // The last one: the glyph shows at once, while the tile fades.
    dock->RemoveItem(bravo);
    dock->RemoveItem(charlieToo);
    EXPECT_FALSE(view->GetEmptyGlyph());
    dock->RemoveItem(delta);
    EXPECT_TRUE(view->GetEmptyGlyph());
    ASSERT_TRUE(PumpUntil([&] { return view->GetEntries().empty() && AtRest(view); }));
    EXPECT_TRUE(view->GetEmptyGlyph());
    std::error_code ec;
    fs::remove_all(other, ec);
}

// The dock closed while a tile grows in: its view, held here past the
// window as a running animation would hold it, stops where it stands and no
// longer hears the model that is gone.
TEST_F(DockViewTest, ClosingTheDockMidAnimationStopsItsViewAndLeavesTheModel) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    auto view = ZRK::SmartPtr<ZFWidgetDockView>::make_ref(window->GetDockView());
    ASSERT_TRUE(PumpUntil([&] { return AtRest(view.get()); }));
    ZFWidgetDock::Get()->AddItem(MakeWidget("Alpha"));
    auto moving = [&] {
        for (const auto& entry : view->GetEntries())
            if (entry->animation || entry->moveAnimation)
                return true;
        return false;
    };
    ASSERT_TRUE(moving());
    ZFWidgetDock::CloseDock();
    EXPECT_EQ(ZFWidgetDock::Get(), nullptr);
    EXPECT_FALSE(moving()) << "the tiles still animate after the dock closed";
    Pump(30);
    // The last reference: the view ends without calling into the gone model.
    view = nullptr;
    Pump(5);
}

// A widget back while its tile still fades out gets that tile again, from
// where it stands: no second tile, and no other tile moves.
TEST_F(DockViewTest, AWidgetBackWhileItsTileFadesOutRevivesIt) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ZFWidgetDockView* view = window->GetDockView();
    std::vector<ZFPoint> places;
    for (const auto& entry : view->GetEntries())
        places.push_back(entry->tile->GetPosition());
    auto notes = EntryNamed(view, "Notes");
    ASSERT_TRUE(notes);
    ZRK::SmartPtr<ZFWidget> widget = notes->item->widget;
    ZFSize before = view->GetSize();

    dock->RemoveItem(widget);
    ASSERT_TRUE(notes->removing);
    ASSERT_TRUE(StepUntil([&] { return notes->tile->GetOpacity() < 200; }));
    ASSERT_TRUE(view->FindEntry(widget)) << "too late: the fade ended";
    dock->AddItem(widget);
    EXPECT_FALSE(notes->removing);
    EXPECT_FALSE(notes->hidden);
    EXPECT_EQ(view->FindEntry(widget), notes);
    ASSERT_TRUE(PumpUntil([&] { return AtRest(view); }));
    ASSERT_EQ(view->GetEntries().size(), 6u);
    for (size_t i = 0; i < places.size(); ++i)
        EXPECT_EQ(view->GetEntries()[i]->tile->GetPosition(), places[i]) << i;
    EXPECT_EQ(notes->tile->GetOpacity(), 255);
    EXPECT_TRUE(notes->tile->WantsMouse());
    EXPECT_EQ(view->GetSize(), before);
}

// The show-all toggle, pressed for real: the switch plays its sound, runs
// to its end before the press returns, and checks the toggle; leaving
// show-all fades the stopped widgets' tiles out together and returns to
// page 1. Started and stopped widgets switch their tile's look meanwhile.
TEST_F(DockViewTest, ShowAllModeComesAndGoesWithItsSoundsAndTiles) {
    // Running: the clock; in the user's widgets folder besides: five more,
    // taken away again however the test ends.
    fWidgets.push_back(StartWidget("Clock"));
    struct Bundles {
        std::vector<std::string> paths;
        ~Bundles() {
            std::error_code ec;
            for (const auto& path : paths)
                fs::remove_all(path, ec);
        }
    } bundles;
    std::string folder = ZepGetWidgetsFolderPath().c_str();
    for (const char* name : {"Notes", "Stocks", "Calendar", "Radio", "Atlas"}) {
        bundles.paths.push_back(folder + "/" + name + ".widget");
        fWidgets.push_back(MakeWidgetIn(folder, name));
    }
    ZFWidgetDock* dock = RestoreBottomDock();
    ASSERT_TRUE(dock);
    auto* window = dynamic_cast<ZFWidgetDockWindow*>(dock->GetWindow());
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_EQ(dock->GetDisplayMode(), uint32_t(ZFWidgetDock::kRunningWidgets));
    ASSERT_TRUE(PumpUntil([&] { return AtRest(view) && view->GetEntries().size() == 1; }));
    ASSERT_TRUE(ControlsOut(window));
    sSounds.clear();

    PointerTo(CentreOnScreen(window, view->GetShowAllButton()));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return dock->GetDisplayMode() == ZFWidgetDock::kAllWidgets; }));
    EXPECT_EQ(sSounds.front(), "enterconfigmode.wav");
    ASSERT_EQ(view->GetEntries().size(), 6u);
    EXPECT_FALSE(view->IsBatching());
    EXPECT_EQ(view->GetPageCount(), 2u);
    ASSERT_TRUE(ControlsOut(window));
    EXPECT_TRUE(view->GetShowAllButton()->IsChecked());

    // The clock stops and starts again: its tile greys and lights up.
    auto clock = EntryNamed(view, "Clock");
    ASSERT_TRUE(clock && clock->tile->IsRunning());
    ZFEngine::Get()->WidgetTerminated(fWidgets[0]);
    EXPECT_FALSE(clock->tile->IsRunning());
    EXPECT_EQ(view->GetEntries().size(), 6u) << "the tile stays in show-all";
    fWidgets[0]->SetProcessID(fChildren[0]);
    ZFEngine::Get()->AddOpenWidget(fWidgets[0]);
    EXPECT_TRUE(clock->tile->IsRunning());

    // Out again from page 2 by the model: every stopped widget's tile goes
    // at once, together, before the call returns.
    view->SetPage(2, false);
    sSounds.clear();
    dock->SetDisplayMode(ZFWidgetDock::kRunningWidgets);
    EXPECT_EQ(sSounds, std::vector<std::string>{"exitconfigmode.wav"});
    ASSERT_EQ(view->GetEntries().size(), 1u);
    EXPECT_EQ(view->GetEntries()[0], clock);
    EXPECT_TRUE(view->GetPendingRemovals().empty());
    EXPECT_EQ(view->GetCurrentPage(), 1u);
    EXPECT_EQ(view->GetPageCount(), 1u);
    EXPECT_TRUE(AtRest(view));
    EXPECT_EQ(clock->tile->GetPosition(), ZFPoint(0, 37));
    EXPECT_FALSE(view->GetEmptyGlyph());
    if (ZFImageButton* toggle = view->GetShowAllButton()) {
        EXPECT_FALSE(toggle->IsChecked());
    }

    // With nothing running, leaving show-all leaves the glyph.
    ZFEngine::Get()->WidgetTerminated(fWidgets[0]);
    ASSERT_TRUE(PumpUntil([&] { return view->GetEntries().empty() && AtRest(view); }));
    dock->SetDisplayMode(ZFWidgetDock::kAllWidgets);
    EXPECT_FALSE(view->GetEmptyGlyph());
    dock->SetDisplayMode(ZFWidgetDock::kRunningWidgets);
    EXPECT_TRUE(view->GetEntries().empty());
    EXPECT_TRUE(view->GetEmptyGlyph());
}

// A side change while tiles grow, fade and move ends them all at once and
// lays the open window out along its new edge.
TEST_F(DockViewTest, ASideChangeEndsTheAnimationsAndMovesTheOpenWindow) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 386; }));
    // One tile fading out, one growing in, the ones between moving.
    dock->RemoveItem(fWidgets[2]); // Notes
    auto apple = MakeWidget("Apple");
    dock->AddItem(apple);
    auto growing = view->FindEntry(apple);
    ASSERT_TRUE(growing && growing->animation);
    ASSERT_TRUE(view->FindEntry(fWidgets[2])->removing);

    // To the middle of the right edge, standing.
    dock->SetAnchor(4, 0);
    EXPECT_FALSE(view->IsHorizontal());
    EXPECT_FALSE(view->FindEntry(fWidgets[2]));
    ASSERT_EQ(view->GetEntries().size(), 6u);
    EXPECT_EQ(view->GetEntries()[0], growing);
    EXPECT_EQ(growing->tile->GetSize(), growing->tile->GetNaturalSize());
    EXPECT_EQ(growing->tile->GetOpacity(), 255);
    EXPECT_TRUE(growing->tile->WantsMouse());
    for (size_t i = 0; i < view->GetEntries().size(); ++i) {
        const auto& entry = view->GetEntries()[i];
        EXPECT_FALSE(entry->animation) << i;
        EXPECT_FALSE(entry->moveAnimation) << i;
        EXPECT_EQ(entry->tile->GetPosition(), ZFPoint(39, float(i) * 74)) << i;
    }
    EXPECT_EQ(view->GetCurrentPage(), 1u);
    // The open window stands at the display's right edge, as tall as its
    // tiles allow.
    ASSERT_TRUE(PumpUntil([&] {
        ZFRect f = window->GetFrame();
        return f.size.height > f.size.width &&
               f.origin.x + f.size.width == kDisplay.origin.x + kDisplay.size.width;
    }));
    ZFRect f = window->GetFrame();
    EXPECT_NEAR(f.origin.y + f.size.height / 2, kDisplay.origin.y + kDisplay.size.height / 2, 1);
    // And back to the bottom.
    dock->SetAnchor(6, 1);
    EXPECT_TRUE(view->IsHorizontal());
    EXPECT_EQ(view->GetEntries()[1]->tile->GetPosition(), ZFPoint(79, 37));
    ASSERT_TRUE(PumpUntil([&] {
        ZFRect g = window->GetFrame();
        return g.size.width == 386 &&
               g.origin.y + g.size.height == kDisplay.origin.y + kDisplay.size.height;
    }));
}

// In show-all mode a widget that stops keeps its tile, greyed; the overlay
// goes only when it lay over that widget's tile.
TEST_F(DockViewTest, AStoppedWidgetKeepsItsTileAndTakesOnlyItsOwnOverlay) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ZFWidgetDockView* view = window->GetDockView();
    dock->SetDisplayMode(ZFWidgetDock::kAllWidgets);
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.width == 386; }));
    ASSERT_TRUE(ControlsOut(window));
    auto clock = EntryNamed(view, "Clock");
    auto weather = EntryNamed(view, "Weather");
    ASSERT_TRUE(clock && weather);
    ASSERT_TRUE(ShowPageOf(view, clock));
    PointerTo(CentreOnScreen(window, clock->tile));
    ASSERT_TRUE(PumpUntil([&] { return OverlayShownOver(view, clock->tile); }));

    ZFEngine::Get()->WidgetTerminated(fWidgets[1]); // Weather
    EXPECT_FALSE(weather->tile->IsRunning());
    EXPECT_EQ(view->FindEntry(fWidgets[1]), weather);
    Pump(100);
    EXPECT_TRUE(OverlayShownOver(view, clock->tile)) << "another widget's overlay stays";

    ZFEngine::Get()->WidgetTerminated(fWidgets[0]); // Clock
    EXPECT_FALSE(clock->tile->IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return !view->GetOverlayView(); }));
    EXPECT_EQ(view->GetEntries().size(), 6u);
}

// Auto-hide switched on while the pointer is away hides the dock at once.
TEST_F(DockViewTest, AutoHideOnWithThePointerAwayHidesTheDockAtOnce) {
    ZFWidgetDockWindow* window = OpenSixWidgetDock();
    ASSERT_TRUE(window);
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_FALSE(window->IsAutoHidden());
    dock->SetAutoHide(true);
    EXPECT_TRUE(window->IsAutoHidden());
    EXPECT_TRUE(window->GetAutoHideAnimation());
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.height == 5; }));
    // Off again: the dock comes back.
    dock->SetAutoHide(false);
    EXPECT_FALSE(window->IsAutoHidden());
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame().size.height > 5; }));
}
