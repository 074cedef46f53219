// The dock window and its view without a window system: the displays are
// made up (a main display with a panel and a second one beside it), the
// native windows are the engine's headless ones, and the dock is opened the
// way the engine opens it at start-up, from its stored preferences.
#include "DisplayLoop.h"
#include "ScratchFolder.h"

#include "ZFDisplay.h"
#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWidgetDB.h"
#include "ZFWidgetDock.h"
#include "ZFWidgetDockView.h"
#include "ZFWidgetDockWindow.h"
#include "ZepPlatformPaths.h"
#include "ZepWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <algorithm>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using display_loop::StepUntil;

ScratchHome sHome("tessellar-dockwindow");

const std::string kResources = TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources";

ZRK::SmartPtr<ZFPrefs> Prefs() {
    return ZFEngine::Get()->GetPrefs();
}

// The main display 1280 x 1024 with a 24-point panel at its bottom, and a
// 1024 x 768 display to its right.
const ZFRect kMainBounds(0, 0, 1280, 1024);
const ZFRect kMainWorkArea(0, 0, 1280, 1000);
const ZFRect kSecondBounds(1280, 0, 1024, 768);

class DockWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepSetWindowFactory(nullptr);
        ZepSetApplicationResourcesDirectory(ZFPath(ZFString(kResources.c_str())));
        ZFDisplay::SetProvider(std::make_unique<ZFFixedDisplayProvider>(
            std::vector<ZFFixedDisplayProvider::Display>{{7, kMainBounds}, {9, kSecondBounds}},
            kMainWorkArea, 0.0f));
        ZFEngine* engine = ZFEngine::Get();
        engine->ClearOpenWidgets();
        engine->SetFirstRunCallout(0, ZFString());
        for (const char* key : {"DockOpen", "DockAnchor", "DockOrient", "DockAutoHide",
                                "DockAlwaysOnTop", "DockDisplayID"})
            Prefs()->Remove(ZFString(key));
        ZFWidgetDock::SetWindowFactory(&ZFWidgetDockWindow::Factory);
    }
    void TearDown() override {
        ZFWidgetDock::Destroy();
        ZFWindow::ClosePendingWindows();
        ZFWidgetDock::SetWindowFactory(nullptr);
        ZFDisplay::SetProvider(nullptr);
        ZFEngine::Get()->ClearOpenWidgets();
        std::error_code ec;
        fs::remove_all(sHome.Path() + "/Widgets", ec);
    }

    // Opens the dock as the engine does at start-up.
    static ZFWidgetDockWindow* OpenDock(uint32_t anchor, uint32_t orient, int64_t displayID) {
        Prefs()->SetBool(ZFString("DockOpen"), true);
        Prefs()->SetInt(ZFString("DockAnchor"), anchor);
        Prefs()->SetInt(ZFString("DockOrient"), orient);
        Prefs()->SetInt(ZFString("DockDisplayID"), static_cast<uint32_t>(displayID));
        ZFWidgetDock::RestoreOpenState();
        ZFWidgetDock* dock = ZFWidgetDock::Get();
        if (!dock)
            return nullptr;
        return dynamic_cast<ZFWidgetDockWindow*>(dock->GetWindow());
    }

    // Runs the main loop until the view's tiles and size are at rest.
    static bool Settle(ZFWidgetDockView* view) {
        return StepUntil([&] {
            for (const auto& entry : view->GetEntries())
                if (entry->animation || entry->moveAnimation)
                    return false;
            return view->GetSize() == view->GetTargetSize();
        });
    }

    static ZFRect FrameOf(ZFWidgetDockWindow* window) {
        window->GetRootView()->LayoutTree();
        window->ComputeWindowFrame();
        return window->GetComputedFrame();
    }

    // A widget of the dock, as the engine lists it when it is open.
    ZRK::SmartPtr<ZFWidget> AddWidget(int number) {
        std::string name = "Fixture" + std::to_string(number);
        std::string bundle = sHome.Path() + "/Widgets/" + name + ".widget";
        fs::create_directories(bundle + "/Contents");
        std::ofstream(bundle + "/Contents/" + name + ".zep")
            << "<widget><name>" << name << "</name></widget>";
        auto widget = ZFWidget::Make(ZFString(bundle.c_str()));
        ZFWidgetDock::Get()->AddItem(widget);
        return widget;
    }
};

TEST_F(DockWindowTest, DisplayNumbersOutOfRangeChooseTheFirstDisplay) {
    const std::vector<std::pair<int64_t, ZFRect>> cases = {
        {0, kMainBounds},   {-1, kMainBounds}, {1, kMainBounds},
        {2, kSecondBounds}, {3, kMainBounds},  {1000, kMainBounds},
    };
    for (const auto& [number, bounds] : cases) {
        ZRK::SmartPtr<ZFDisplay> display = ZFWidgetDockWindow::ChooseDisplay(number);
        ASSERT_TRUE(display) << number;
        EXPECT_EQ(display->GetBounds(), bounds) << number;
    }
    ZFDisplay::SetProvider(std::make_unique<ZFFixedDisplayProvider>(
        std::vector<ZFFixedDisplayProvider::Display>{}, ZFRect(), 0.0f));
    EXPECT_FALSE(ZFWidgetDockWindow::ChooseDisplay(1));
}

// The window sits by its anchor on the chosen display, within the part of
// it that windows may use, and takes the dock type.
TEST_F(DockWindowTest, TheWindowSitsByItsAnchorWithinTheChosenDisplaysWorkArea) {
    struct Case {
        uint32_t anchor, orient;
        int64_t display;
        ZFRect area;
        const char* where; // the edges the window touches
    };
    const std::vector<Case> cases = {
        {6, 1, 1, kMainWorkArea, "bottom centre"}, {6, 1, 2, kSecondBounds, "bottom centre"},
        {1, 1, 2, kSecondBounds, "top centre"},    {4, 0, 1, kMainWorkArea, "right middle"},
        {3, 0, 2, kSecondBounds, "left middle"},   {0, 0, 5, kMainWorkArea, "left top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where + std::string(" on display ") + std::to_string(c.display));
        ZFWidgetDockWindow* window = OpenDock(c.anchor, c.orient, c.display);
        ASSERT_TRUE(window);
        ZepWindow* native = window->GetNativeWindow();
        ASSERT_TRUE(native);
        ZFRect f = FrameOf(window);
        ASSERT_GT(f.size.width, 0);
        ASSERT_GT(f.size.height, 0);
        // Wholly within the area.
        EXPECT_GE(f.origin.x, c.area.origin.x);
        EXPECT_GE(f.origin.y, c.area.origin.y);
        EXPECT_LE(f.origin.x + f.size.width, c.area.origin.x + c.area.size.width);
        EXPECT_LE(f.origin.y + f.size.height, c.area.origin.y + c.area.size.height);
        std::string where = c.where;
        float right = c.area.origin.x + c.area.size.width;
        float bottom = c.area.origin.y + c.area.size.height;
        if (where.find("bottom") != std::string::npos) {
            EXPECT_EQ(f.origin.y + f.size.height, bottom);
        }
        if (where.find("top") != std::string::npos) {
            EXPECT_EQ(f.origin.y, c.area.origin.y);
        }
        if (where.find("left") != std::string::npos) {
            EXPECT_EQ(f.origin.x, c.area.origin.x);
        }
        if (where.find("right") != std::string::npos) {
            EXPECT_EQ(f.origin.x + f.size.width, right);
        }
        if (where.find("centre") != std::string::npos) {
            EXPECT_NEAR(f.origin.x + f.size.width / 2, c.area.origin.x + c.area.size.width / 2, 1);
        }
        if (where.find("middle") != std::string::npos) {
            EXPECT_NEAR(f.origin.y + f.size.height / 2, c.area.origin.y + c.area.size.height / 2,
                        1);
        }
        ZFWidgetDock::Destroy();
        ZFWindow::ClosePendingWindows();
    }
}

// Tiles fill pages as far as the display allows; every tile stays placed,
// the earlier pages' before the strip's start.
TEST_F(DockWindowTest, TilesFillPagesAsTheDisplayAllows) {
    // A bottom dock on the 1024-point display: two caps of 30 points and
    // 10 points of margin leave room for 12 tiles of 79.
    ZFWidgetDockWindow* window = OpenDock(6, 1, 2);
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    ASSERT_TRUE(view);
    const float caps = view->GetLeadingCapSize() + view->GetTrailingCapSize() + 10;
    EXPECT_EQ(caps, 70);

    // Empty: one page, the glyph, the natural length both caps and margin.
    EXPECT_EQ(view->GetPageCount(), 1u);
    ASSERT_TRUE(view->GetEmptyGlyph());
    EXPECT_EQ(view->GetEmptyGlyph()->GetCommand(), 6);
    EXPECT_EQ(view->GetNaturalSize().width, caps);
    // One tile always fits.
    EXPECT_EQ(view->GetMinSize().width, 79 + caps);
    EXPECT_EQ(view->GetItemsPerPage(), 12u);
    EXPECT_EQ(view->GetMaxSize().width, 12 * 79 + caps);

    std::vector<ZRK::SmartPtr<ZFWidget>> widgets;
    for (int i = 0; i < 12; ++i)
        widgets.push_back(AddWidget(i));
    EXPECT_FALSE(view->GetEmptyGlyph());
    ASSERT_TRUE(Settle(view));
    EXPECT_EQ(view->GetPageCount(), 1u);
    EXPECT_EQ(view->GetWidth(), 12 * 79 + caps);

    widgets.push_back(AddWidget(12));
    ASSERT_EQ(view->GetEntries().size(), 13u);
    ASSERT_TRUE(Settle(view));
    EXPECT_EQ(view->GetPageCount(), 2u);
    EXPECT_EQ(view->GetCurrentPage(), 1u);
    // Clamped to the largest the display allows.
    EXPECT_EQ(view->GetWidth(), 12 * 79 + caps);
    auto positionOf = [&](size_t index) { return view->GetEntries()[index]->tile->GetPosition(); };
    EXPECT_EQ(positionOf(0), ZFPoint(0, 37));
    EXPECT_EQ(positionOf(11), ZFPoint(11 * 79, 37));
    EXPECT_EQ(positionOf(12), ZFPoint(12 * 79, 37));
    view->SetCurrentPage(2, false);
    EXPECT_EQ(positionOf(12), ZFPoint(0, 37));
    EXPECT_EQ(positionOf(0), ZFPoint(-12 * 79, 37));
    // The window stays within the display, at its bottom.
    ZFRect f = FrameOf(window);
    EXPECT_EQ(f.size.width, 12 * 79 + caps);
    EXPECT_EQ(f.origin.y + f.size.height, 768);
    EXPECT_GE(f.origin.x, 1280);

    // The last page goes: the dock shows the page before it.
    ZFWidgetDock::Get()->RemoveItem(widgets.back());
    ASSERT_TRUE(Settle(view));
    EXPECT_EQ(view->GetPageCount(), 1u);
    EXPECT_EQ(view->GetCurrentPage(), 1u);
    EXPECT_EQ(positionOf(0), ZFPoint(0, 37));
    for (const auto& widget : widgets)
        ZFWidgetDock::Get()->RemoveItem(widget);
    EXPECT_TRUE(view->GetEmptyGlyph());
    ASSERT_TRUE(Settle(view));
    EXPECT_TRUE(view->GetEntries().empty());
    EXPECT_EQ(view->GetWidth(), 79 + caps);
}

TEST_F(DockWindowTest, AVerticalDockStacksItsTilesDownTheDisplay) {
    // A right dock on the main display: 1000 points of work area, caps of
    // 24 points: floor((1000 - 58) / 74) = 12 tiles.
    ZFWidgetDockWindow* window = OpenDock(4, 0, 1);
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    EXPECT_FALSE(view->IsHorizontal());
    EXPECT_EQ(view->GetLeadingCapSize(), 24);
    EXPECT_EQ(view->GetItemsPerPage(), 12u);
    for (int i = 0; i < 3; ++i)
        AddWidget(i);
    ASSERT_TRUE(Settle(view));
    EXPECT_EQ(view->GetEntries()[2]->tile->GetPosition(), ZFPoint(39, 2 * 74));
    EXPECT_EQ(view->GetHeight(), 3 * 74 + 58);
    // A right dock sets its strip 5 points from its left.
    EXPECT_EQ(view->GetScrollView()->GetPosition(), ZFPoint(5, 7 + 24));
}

TEST_F(DockWindowTest, AutoHideAtStartOpensCollapsed) {
    Prefs()->SetBool(ZFString("DockAutoHide"), true);
    ZFWidgetDockWindow* window = OpenDock(6, 1, 1);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->IsAutoHidden());
    EXPECT_EQ(FrameOf(window).size.height, 5);
    EXPECT_EQ(FrameOf(window).origin.y + 5, 1000);
    window->AutoShow(false);
    EXPECT_FALSE(window->IsAutoHidden());
    EXPECT_GT(FrameOf(window).size.height, 5);
}

// The animated collapse and expand, with their sounds, on the main loop's
// animator; an expand that starts while a collapse runs takes over from it,
// so that the shown dock never ends up collapsed.
std::vector<std::string> sSounds;

TEST_F(DockWindowTest, AutoHideAnimatesAndANewAnimationTakesOver) {
    sSounds.clear();
    ZepEngineShell shell{};
    shell.playAudioFile = [](const ZFString& path) {
        sSounds.push_back(fs::path(path.c_str()).filename().string());
        return true;
    };
    ZFEngine::SetShell(shell);
    ZFEngine::Get()->SetSoundsEnabled(true);
    ZFWidgetDockWindow* window = OpenDock(6, 1, 1);
    ASSERT_TRUE(window);
    const int32_t natural = window->GetCollapsingSize();
    ASSERT_GT(natural, 5);

    window->AutoHide(true);
    EXPECT_TRUE(window->IsAutoHidden()) << "set at the call, before the end";
    ASSERT_TRUE(window->GetAutoHideAnimation());
    std::vector<int32_t> seen;
    ASSERT_TRUE(StepUntil([&] {
        seen.push_back(window->GetCollapsingSize());
        return !window->GetAutoHideAnimation();
    }));
    EXPECT_EQ(window->GetCollapsingSize(), 5);
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << "shrinks only";
    window->AutoHide(true); // already collapsed: nothing, no sound
    EXPECT_EQ(sSounds, std::vector<std::string>{"autohide.wav"});

    window->AutoShow(true);
    EXPECT_FALSE(window->IsAutoHidden());
    ASSERT_TRUE(StepUntil([&] { return !window->GetAutoHideAnimation(); }));
    EXPECT_EQ(window->GetCollapsingSize(), natural);
    EXPECT_EQ(sSounds.back(), "autoshow.wav");

    // A collapse cut short by an expand: the expand has the last word.
    window->AutoHide(true);
    ZRK::SmartPtr<ZFAnimation> collapse = window->GetAutoHideAnimation();
    StepUntil([&] { return window->GetCollapsingSize() < natural; });
    window->AutoShow(true);
    EXPECT_FALSE(collapse->IsActive());
    ASSERT_TRUE(StepUntil([&] { return !window->GetAutoHideAnimation(); }));
    // Longer than the collapse would have run.
    gint64 until = g_get_monotonic_time() + 300 * 1000;
    StepUntil([&] { return g_get_monotonic_time() >= until; });
    EXPECT_EQ(window->GetCollapsingSize(), natural);
    EXPECT_FALSE(window->IsAutoHidden());
    ZFEngine::SetShell(ZepEngineShell{});
}

// The tile animations: a new tile grows to its size, then fades in, and is
// clickable again at the end; a fade-out ends with the tile out of the strip.
TEST_F(DockWindowTest, ATileGrowsThenFadesInAndAFadeOutRemovesIt) {
    ZFWidgetDockWindow* window = OpenDock(6, 1, 1);
    ASSERT_TRUE(window);
    ZFWidgetDockView* view = window->GetDockView();
    AddWidget(1);
    AddWidget(2);
    ASSERT_EQ(view->GetEntries().size(), 2u);
    ASSERT_TRUE(Settle(view));
    auto entry = view->GetEntries()[0];
    ZFWidgetDockItemView* tile = entry->tile;
    const ZFSize natural = tile->GetNaturalSize();
    tile->SetHeight(0);
    tile->SetOpacity(0);
    tile->SetAcceptsMouse(false);
    auto grow = HideShowAnimation::Make(view, entry, 500);
    entry->animation = grow;
    view->StartAnimation(grow);
    struct Frame {
        float height;
        int opacity;
        bool sizing;
    };
    std::vector<Frame> frames;
    ASSERT_TRUE(StepUntil([&] {
        frames.push_back({tile->GetSize().height, tile->GetOpacity(), grow->InSizePhase()});
        return !entry->animation;
    }));
    EXPECT_EQ(tile->GetSize().height, natural.height);
    EXPECT_EQ(tile->GetOpacity(), 255);
    EXPECT_TRUE(tile->WantsMouse());
    // Height first, at full height before any opacity.
    for (const Frame& f : frames) {
        if (f.sizing)
            EXPECT_EQ(f.opacity, 0);
        else
            EXPECT_EQ(f.height, natural.height);
    }
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const Frame& f) {
        return f.height > 0 && f.height < natural.height;
    }));

    auto second = view->GetEntries()[1];
    auto fade = FadeAnimation::Make(view, second, 250, false);
    second->animation = fade;
    view->StartAnimation(fade);
    ASSERT_TRUE(StepUntil([&] { return view->GetEntries().size() == 1; }));
    EXPECT_EQ(second->tile->GetOpacity(), 0);
    EXPECT_FALSE(second->animation);
    EXPECT_FALSE(view->FindEntry(second->item->widget));
}

// The window group's level follows auto-hide and always-on-top, and stays
// as it is while the reveal mode is on.
bool sHeadsUp = false;

TEST_F(DockWindowTest, TheLevelFollowsAutoHideAndAlwaysOnTop) {
    const int32_t raised = ZepWindowLevelForKey(kZepFloatingWindowLevelKey);
    const int32_t normal = ZepWindowLevelForKey(kZepNormalWindowLevelKey);
    ZFWidgetDockWindow::SetHeadsUpQuery([] { return sHeadsUp; });
    ZFWidgetDockWindow* window = OpenDock(6, 1, 1);
    ASSERT_TRUE(window);
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    auto level = [&] { return window->GetWindowGroup()->GetLevel(); };
    EXPECT_EQ(level(), 0);
    EXPECT_EQ(window->GetLevel(), 0);

    dock->SetAutoHide(true);
    EXPECT_EQ(level(), raised);
    EXPECT_EQ(window->GetLevel(), raised);
    // Always on top switched off while auto-hide is on: still raised.
    dock->SetAlwaysOnTop(true);
    dock->SetAlwaysOnTop(false);
    EXPECT_EQ(level(), raised);
    // Auto-hide switched off while always on top is on: still raised.
    dock->SetAlwaysOnTop(true);
    dock->SetAutoHide(false);
    EXPECT_EQ(level(), raised);
    dock->SetAlwaysOnTop(false);
    EXPECT_EQ(level(), normal);

    // In the reveal mode neither setting moves the window.
    sHeadsUp = true;
    dock->SetAutoHide(true);
    dock->SetAlwaysOnTop(true);
    EXPECT_EQ(level(), normal);
    sHeadsUp = false;
    ZFWidgetDock::Destroy();
    ZFWindow::ClosePendingWindows();

    // Opened in the reveal mode, the dock takes the reveal level.
    sHeadsUp = true;
    window = OpenDock(6, 1, 1);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->GetWindowGroup()->GetLevel(), ZFWidgetDock::kHeadsUpLevel);
    sHeadsUp = false;
    ZFWidgetDockWindow::SetHeadsUpQuery(nullptr);
}

} // namespace
