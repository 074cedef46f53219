// The window base against the headless native window, window groups, and
// display selection over made-up monitor layouts.
#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>

#include "ViewTestSupport.h"
#include "ZFDisplay.h"
#include "ZFWindow.h"

namespace {

// The cast is unchecked, so it holds only while the tests run on the headless native window. The
// fields read through it (levels, alphas, menu counts) are what that window recorded.
ZepHeadlessWindow* Native(ZFWindow* window) {
    return static_cast<ZepHeadlessWindow*>(window->GetNativeWindow());
}

// Closes a window at the end of a test unless the test closed it.
struct WindowHolder {
    WindowHolder() : window(ZFWindow::Create()) {}
    // A test that closes its window early must also set the pointer to null, since nothing here
    // notices the close and the destructor would close it again.
    ~WindowHolder() {
        if (window)
            window->Close();
    }
    ZFWindow* operator->() const { return window; }
    ZFWindow* window;
};

using Clock = std::chrono::steady_clock;

// The cast drops the fraction, so 239.9 ms reads as 239. The clock is monotonic, so a change of
// system time cannot upset the lower bounds tested below.
long ElapsedMs(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

} // namespace

TEST(Window, CreationLinksRootAndNativeAndGivesTheDefaultTextStyle) {
    WindowHolder w;
    ZepHeadlessWindow* native = Native(w.window);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->fWindow, w.window);
    EXPECT_EQ(native->fRootView, w->GetRootView());
    EXPECT_EQ(w->GetRootView()->GetWindow(), w.window);

    // The style is read back from a child that sets none of its own, after it has joined the
    // window, so these values come from the window's side.
    auto child = MakeView();
    EXPECT_EQ(w->AddView(child.get()), 0);
    EXPECT_EQ(child->GetFontSize(), 12);
    EXPECT_EQ(child->GetColor(), ZFColor(255, 0, 0, 0));
    EXPECT_EQ(child->GetTextAlign(), 1);
    EXPECT_EQ(child->GetFontStyle(), 0u);
    EXPECT_EQ(w->GetLevel(), ZepWindowLevelForKey(kZepNormalWindowLevelKey));
}

TEST(Window, GeometrySettersMarkStaleStateAndLayOutOnHeight) {
    WindowHolder w;
    auto child = MakeView();
    child->SetWidth(10);
    child->SetHeight(10);
    // End alignment puts the child's bottom on the root's bottom: 100 - 10 = 90 for the first
    // height, 50 - 10 = 40 after the second. No layout call is made between setter and check.
    child->SetVAlign(ZFView::kAlignEnd);
    w->AddView(child.get());
    w->SetWidth(200);
    w->SetHeight(100);
    EXPECT_EQ(w->GetWidth(), 200);
    EXPECT_EQ(w->GetHeight(), 100);
    // The height lays the root's children out at once.
    EXPECT_EQ(child->GetFrame(), ZFRect(0, 90, 10, 10));
    w->SetHeight(50);
    EXPECT_EQ(child->GetFrame(), ZFRect(0, 40, 10, 10));

    // Setting an offset turns automatic placement off for that axis only. The vertical axis is
    // then put back on automatic, which leaves the two axes in different modes for the frame check
    // below.
    w->SetHOffset(30);
    w->SetVOffset(40);
    EXPECT_FALSE(w->IsAutoHOffset());
    EXPECT_EQ(w->GetPosition(), ZFPoint(30, 40));
    w->SetAutoVOffset();
    EXPECT_TRUE(w->IsAutoVOffset());
    EXPECT_TRUE(w->IsPositionStale());

    // The frame is the native one; moving it brings the offsets along by alignment.
    w->SetHAlign(ZFView::kAlignCenter);
    // Although the vertical alignment changes as well, that axis is automatic, so moving the frame
    // to y 200 must not rewrite its stored offset of 40.
    w->SetVAlign(ZFView::kAlignEnd);
    w->SetFrame(ZFRect(100, 200, 200, 50));
    EXPECT_EQ(w->GetFrame(), ZFRect(100, 200, 200, 50));
    EXPECT_EQ(w->GetHOffset(), 200); // centre: 100 + 200 / 2
    EXPECT_EQ(w->GetVOffset(), 40);  // auto axis untouched
    // Fractions are dropped, not rounded: 5.7 becomes 5, where rounding would give 6.
    w->SetTopLeft(5.7f, 6.2f);
    EXPECT_EQ(w->GetScreenTopLeft(), ZFPoint(5, 6));
}

TEST(Window, LevelOpacityShadowAndMenus) {
    WindowHolder w;
    ZepHeadlessWindow* native = Native(w.window);
    // The repeated call must not reach the native window, so three calls leave two recorded
    // levels: 3 for floating, 0 for normal.
    w->SetFloating(true);
    w->SetFloating(true);
    w->SetFloating(false);
    EXPECT_EQ(native->fLevels, (std::vector<int32_t>{3, 0}));

    // Opacity runs from 0 to 255 here and from 0 to 1 natively, so 128 arrives as about 0.502.
    // Setting the same value again sends nothing.
    w->SetOpacity(128);
    ASSERT_EQ(native->fAlphas.size(), 1u);
    EXPECT_FLOAT_EQ(native->fAlphas[0], 128 / 255.0f);
    w->SetOpacity(128);
    EXPECT_EQ(native->fAlphas.size(), 1u);

    // Without a shadow the request is dropped, not saved up: after the shadow is turned on, the
    // count is 1 and not 2.
    w->InvalidateShadow();
    EXPECT_EQ(native->fShadowInvalidations, 0);
    w->SetHasShadow(true);
    w->InvalidateShadow();
    EXPECT_TRUE(native->fHasShadow);
    EXPECT_EQ(native->fShadowInvalidations, 1);

    // One setter changes two native flags: a dock window also becomes sticky.
    w->SetDockWindow(true);
    EXPECT_TRUE(native->fDock);
    EXPECT_TRUE(native->fSticky);

    w->SetWidth(100);
    w->SetHeight(100);
    w->SetFrame(ZFRect(0, 0, 100, 100));
    // The item is a made-up address, used only to make the list non-empty. Any code on this path
    // that dereferenced it would crash the test.
    std::vector<ZFMenuItem*> items{reinterpret_cast<ZFMenuItem*>(0x10)};
    // 20.5 plus five gives 25.5, and the menu lands at 26, which is a whole 74 points above the
    // bottom of the 100-point window.
    w->PopUpMenu(items, 10, 20.5f);
    EXPECT_EQ(native->fMenusShown, 1);
    // Five points below, on a whole number of points from the bottom edge.
    EXPECT_EQ(native->fLastMenuPoint, ZFPoint(10, 26));
    // A context menu with no items shows nothing.
    w->ContextMenuAt(ZFPoint(1, 1));
    EXPECT_EQ(native->fMenusShown, 1);
}

TEST(Window, VisibilityFadesAndKeepsTheOpacity) {
    WindowHolder w;
    ZepHeadlessWindow* native = Native(w.window);

    // Transparent: shown at once, no fade.
    w->SetOpacity(0);
    // Setting the opacity records an alpha itself, so the list is emptied to leave only what
    // showing the window adds.
    native->fAlphas.clear();
    w->SetVisibility(ZFWindow::kShow);
    EXPECT_TRUE(w->IsVisible());
    EXPECT_TRUE(native->fAlphas.empty());
    w->SetVisibility(ZFWindow::kHide);
    EXPECT_FALSE(w->IsVisible());

    w->SetOpacity(200);
    native->fAlphas.clear();
    auto start = Clock::now();
    // The call blocks for the whole fade, so the window is already at its final alpha when it
    // returns. At least three alphas means there is a step between the 0 at the start and 200 /
    // 255 at the end.
    w->SetVisibility(ZFWindow::kShow);
    EXPECT_GE(ElapsedMs(start), 240);
    EXPECT_TRUE(w->IsVisible());
    ASSERT_GE(native->fAlphas.size(), 3u);
    EXPECT_FLOAT_EQ(native->fAlphas.front(), 0.0f);
    EXPECT_FLOAT_EQ(native->fAlphas.back(), 200 / 255.0f);
    EXPECT_EQ(w->GetOpacity(), 200);

    // Showing a visible window does nothing.
    size_t steps = native->fAlphas.size();
    w->SetVisibility(ZFWindow::kShow);
    EXPECT_EQ(native->fAlphas.size(), steps);

    // Hiding fades to 0 but keeps 200 for the next show.
    w->SetVisibility(ZFWindow::kHide);
    EXPECT_FALSE(w->IsVisible());
    EXPECT_FLOAT_EQ(native->fAlphas.back(), 0.0f);
    EXPECT_EQ(w->GetOpacity(), 200);
    w->SetVisibility(ZFWindow::kShow);
    EXPECT_FLOAT_EQ(native->fAlphas.back(), 200 / 255.0f);
}

namespace {

// A subclass needs its own factory, because the base one builds a plain window. The native window
// is made in a second step, once the object is fully constructed.
class RefusingWindow : public ZFWindow {
public:
    static RefusingWindow* Create() {
        auto* w = new RefusingWindow();
        w->CreateNativeWindow();
        return w;
    }
    bool CanShow() override { return false; }
};

} // namespace

TEST(Window, CanShowFalseKeepsItHidden) {
    RefusingWindow* w = RefusingWindow::Create();
    w->SetVisibility(ZFWindow::kShow);
    EXPECT_FALSE(w->IsVisible());
    w->Close();
}

namespace {

// Counts the focus callbacks, so that a repeated notification shows up as an extra call.
class FocusCountingWindow : public ZFWindow {
public:
    static FocusCountingWindow* Create() {
        auto* w = new FocusCountingWindow();
        w->CreateNativeWindow();
        return w;
    }
    int gains = 0;
    int losses = 0;

protected:
    void HandleGainFocus() override { ++gains; }
    void HandleLoseFocus() override { ++losses; }
};

} // namespace

TEST(Window, FocusHandlersRunOnlyWhenMainStatusChanges) {
    FocusCountingWindow* w = FocusCountingWindow::Create();
    // A new window is not main, so resigning first is no change and must not count as a loss.
    w->ResignedMain();
    EXPECT_EQ(w->losses, 0);
    w->BecameMain();
    w->BecameMain();
    EXPECT_TRUE(w->IsMain());
    EXPECT_EQ(w->gains, 1);
    w->ResignedMain();
    w->ResignedMain();
    EXPECT_FALSE(w->IsMain());
    EXPECT_EQ(w->losses, 1);
    w->Close();
}

TEST(Window, MoveToTakesTenthsOfASecond) {
    WindowHolder w;
    w->SetFrame(ZFRect(0, 0, 50, 50));
    auto start = Clock::now();
    // A duration of 0 does not jump: the move still takes about a tenth of a second. The call
    // blocks, so the final position can be read straight after it.
    w->MoveTo(100, 60, 0);
    long zero = ElapsedMs(start);
    EXPECT_GE(zero, 95);
    EXPECT_EQ(w->GetScreenTopLeft(), ZFPoint(100, 60));
    start = Clock::now();
    // 3 means 300 ms; the bound is 5 ms lower to allow for timer granularity.
    w->MoveTo(0, 0, 3);
    EXPECT_GE(ElapsedMs(start), 295);
    EXPECT_EQ(w->GetScreenTopLeft(), ZFPoint(0, 0));
}

TEST(Window, UseCountAndPendingClose) {
    // Counts are compared with this starting value, so windows left open by other tests do not
    // matter.
    int32_t before = ZFWindow::GetLiveCount();
    ZFWindow* w = ZFWindow::Create();
    auto child = MakeView();
    w->AddView(child.get());
    // The window starts with one use and this makes two. The first release leaves one and the
    // window stays open; the second reaches zero and marks it closed, yet it still counts as live
    // until the pending windows are closed.
    w->RetainUse();
    w->ReleaseRef();
    EXPECT_FALSE(w->IsClosed());
    w->ReleaseRef();
    // Waits for the runtime to close it.
    EXPECT_TRUE(w->IsClosed());
    EXPECT_EQ(ZFWindow::GetLiveCount(), before + 1);
    ZFWindow::ClosePendingWindows();
    EXPECT_EQ(ZFWindow::GetLiveCount(), before);
    // The views it held lost their window.
    EXPECT_EQ(child->GetWindow(), nullptr);
    // With nothing pending, a second pass must do nothing, and in particular not close the same
    // window twice.
    ZFWindow::ClosePendingWindows();
}

TEST(Window, ForgetViewClearsItsReferences) {
    WindowHolder w;
    auto child = MakeView();
    w->AddView(child.get());
    // Updating first clears the flag, so that finding it set afterwards can only be due to the
    // removal.
    w->Update();
    EXPECT_FALSE(w->NeedsDisplay());
    child->RemoveFromSuperview();
    EXPECT_TRUE(w->NeedsDisplay());
}

TEST(Window, RunModalKeepsTimersRunningUntilStopped) {
    WindowHolder w;
    // GLib callbacks are plain functions and cannot capture, so the results travel through this
    // struct. It lives on the stack, so the timer has to be removed before the test returns.
    struct State {
        int ticks = 0;
        bool modal = false;
        ZepHeadlessWindow* native;
    } state;
    state.native = Native(w.window);
    guint id = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<State*>(data);
            // Sampled inside the run, because the native flag is cleared again by the time
            // RunModal returns.
            s->modal = s->native->fModal;
            if (++s->ticks == 5) {
                ZFWindow::StopModal();
                // Stopping only ends the run once this callback returns, and removing the timer
                // here keeps the count at exactly five.
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        &state);
    (void)id;
    EXPECT_TRUE(w->RunModal());
    EXPECT_EQ(state.ticks, 5);
    EXPECT_TRUE(state.modal);
    EXPECT_FALSE(Native(w.window)->fModal);
}

TEST(Window, ClosingFromAModalHandlerEndsTheRunFirst) {
    int32_t before = ZFWindow::GetLiveCount();
    ZFWindow* w = ZFWindow::Create();
    g_idle_add(
        [](gpointer data) -> gboolean {
            // This closes the window while its own RunModal is still on the stack. The object has
            // to outlive that call, so it goes only as the run ends, and w must not be used after
            // RunModal returns.
            static_cast<ZFWindow*>(data)->HideAndClose();
            return G_SOURCE_REMOVE;
        },
        w);
    EXPECT_TRUE(w->RunModal());
    EXPECT_EQ(ZFWindow::GetLiveCount(), before);
}

TEST(Window, ClosingAnOuterModalWindowLeavesANestedRunGoing) {
    int32_t before = ZFWindow::GetLiveCount();
    struct State {
        ZFWindow* outer;
        ZFWindow* inner;
        bool outerClosed = false;
        bool innerStoppedByItsHandler = false;
        bool innerReturnedBeforeItsStop = false;
    } state{ZFWindow::Create(), ZFWindow::Create()};
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* s = static_cast<State*>(data);
            // The timer must be added before the inner run starts, as that call blocks. It then
            // fires inside the inner loop, which is itself nested in a callback of the outer one.
            g_timeout_add(
                5,
                [](gpointer data) -> gboolean {
                    auto* s = static_cast<State*>(data);
                    // Closing the outer window must not stop the innermost run. The 20 ms timer
                    // gives the inner loop time to return early if it wrongly does.
                    s->outer->Close();
                    s->outerClosed = true;
                    g_timeout_add(
                        20,
                        [](gpointer data) -> gboolean {
                            static_cast<State*>(data)->innerStoppedByItsHandler = true;
                            ZFWindow::StopModal();
                            return G_SOURCE_REMOVE;
                        },
                        data);
                    return G_SOURCE_REMOVE;
                },
                s);
            s->inner->RunModal();
            // Evaluated as soon as the inner run returns: if its stop timer has not fired by then,
            // something else ended it.
            s->innerReturnedBeforeItsStop = !s->innerStoppedByItsHandler;
            return G_SOURCE_REMOVE;
        },
        &state);
    EXPECT_TRUE(state.outer->RunModal());
    EXPECT_TRUE(state.outerClosed);
    EXPECT_FALSE(state.innerReturnedBeforeItsStop);
    // The outer window went as its run returned; the inner one is still open.
    EXPECT_EQ(ZFWindow::GetLiveCount(), before + 1);
    state.inner->Close();
}

TEST(WindowGroup, LevelsFollowTheGroupInJoinOrder) {
    WindowHolder a, b, c;
    auto group = ZFWindowGroup::Create(0);
    auto other = ZFWindowGroup::Create(0);
    other->SetLevel(7);
    a->SetWindowGroup(group);
    b->SetWindowGroup(group);
    EXPECT_EQ(group->GetWindows(), (std::vector<ZFWindow*>{a.window, b.window}));

    // Setting the level the group already has is no change, so neither this call nor joining has
    // sent a level to the window.
    group->SetLevel(group->GetLevel());
    EXPECT_TRUE(Native(a.window)->fLevels.empty());
    group->SetLevel(20);
    EXPECT_EQ(Native(a.window)->fLevels, std::vector<int32_t>{20});
    EXPECT_EQ(Native(b.window)->fLevels, std::vector<int32_t>{20});

    // Joining takes the group's level at once; leaving keeps it.
    c->SetWindowGroup(other);
    EXPECT_EQ(c->GetLevel(), 7);
    // A window belongs to one group at a time, so joining the second removes it from the first,
    // and the first group's later state no longer concerns it.
    b->SetWindowGroup(other);
    EXPECT_EQ(b->GetLevel(), 7);
    EXPECT_EQ(group->GetWindows(), std::vector<ZFWindow*>{a.window});
    EXPECT_EQ(a->GetLevel(), 20);
    // An empty pointer means no group. The window keeps the 7 it last received instead of going
    // back to an earlier level.
    b->SetWindowGroup(ZRK::SmartPtr<ZFWindowGroup>());
    EXPECT_EQ(b->GetLevel(), 7);
    // Closing leaves the group.
    c->Close();
    // Cleared so that the holder does not close it a second time. The other group is now empty, as
    // b had already left it.
    c.window = nullptr;
    EXPECT_TRUE(other->GetWindows().empty());
}

namespace {

// The order of the displays matters: between equal sizes, the one listed first is chosen.
struct DisplayLayout {
    std::vector<ZFFixedDisplayProvider::Display> displays;
    ZFRect workArea;
    float menuBar;
};

class Displays : public ::testing::Test {
protected:
    void Use(const DisplayLayout& layout) {
        ZFDisplay::SetProvider(std::make_unique<ZFFixedDisplayProvider>(
            layout.displays, layout.workArea, layout.menuBar));
    }
    // The provider is shared by the whole process, so the made-up layout is dropped here before it
    // can leak into other tests.
    void TearDown() override { ZFDisplay::SetProvider(nullptr); }
};

// 0 stands for no display, so a test layout must not use it as an id.
uint32_t IdOf(const ZRK::SmartPtr<ZFDisplay>& d) {
    return d ? d->GetDisplayID() : 0;
}

} // namespace

TEST_F(Displays, FindForRectPicksTheLargestTouchedDisplay) {
    struct Case {
        const char* name;
        DisplayLayout layout;
        ZFRect rect;
        uint32_t expected;
    };
    // The rectangle at x 1000 to 1500 has 440 points on display 1 and 60 on display 2, yet 2 is
    // expected: the size of the display decides, not the size of the overlap.
    DisplayLayout twoSizes{{{1, ZFRect(0, 0, 1440, 900)}, {2, ZFRect(1440, 0, 1920, 1200)}},
                           ZFRect(0, 22, 1440, 800),
                           22};
    // The rectangle at x 1000 to 1100 has 24 points on the first twin and 76 on the second. Their
    // areas tie, so the first still wins.
    DisplayLayout twins{{{1, ZFRect(0, 0, 1024, 768)}, {2, ZFRect(1024, 0, 1024, 768)}},
                        ZFRect(0, 0, 1024, 768),
                        0};
    // The second display is 5000 wide but 0 high, so its area of 0 never beats the starting value,
    // even with the rectangle lying along it.
    DisplayLayout flat{
        {{1, ZFRect(0, 0, 1024, 768)}, {2, ZFRect(1024, 0, 5000, 0)}}, ZFRect(0, 0, 1024, 768), 0};
    const Case cases[] = {
        {"mostly on the small one", twoSizes, ZFRect(1000, 100, 500, 300), 2},
        {"only the small one", twoSizes, ZFRect(10, 10, 100, 100), 1},
        {"equal sizes: first listed", twins, ZFRect(1000, 0, 100, 100), 1},
        {"touches none", twins, ZFRect(5000, 5000, 10, 10), 0},
        {"area 0 never chosen", flat, ZFRect(2000, 0, 10, 10), 0},
    };
    for (const Case& c : cases) {
        Use(c.layout);
        EXPECT_EQ(IdOf(ZFDisplay::FindForRect(c.rect)), c.expected) << c.name;
    }
}

TEST_F(Displays, BoundsVisibleBoundsAndDesktop) {
    Use({{{1, ZFRect(0, 0, 1440, 900)}, {2, ZFRect(1440, -100, 1024, 768)}},
         ZFRect(0, 22, 1440, 800),
         22});
    auto main = ZFDisplay::GetMain();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->GetDisplayID(), 1u);
    // True takes off only the menu bar: 900 - 22 = 878. False gives the work area, which also
    // leaves out the 78 points below y 822.
    EXPECT_EQ(main->GetVisibleBounds(true), ZFRect(0, 22, 1440, 878));
    EXPECT_EQ(main->GetVisibleBounds(false), ZFRect(0, 22, 1440, 800));
    auto second = ZFDisplay::Create(2);
    // The menu bar and work area belong to the main display, so the second one gives its full
    // bounds either way.
    EXPECT_EQ(second->GetVisibleBounds(true), ZFRect(1440, -100, 1024, 768));
    EXPECT_EQ(second->GetVisibleBounds(false), ZFRect(1440, -100, 1024, 768));
    // The union of both displays: x from 0 to 1440 + 1024 = 2464, y from -100 to 900, hence a
    // height of 1000.
    EXPECT_EQ(ZFDisplay::GetDesktopBounds(), ZFRect(0, -100, 2464, 1000));
    EXPECT_EQ(ZFDisplay::GetActiveDisplays().size(), 2u);
    // Lookups make new objects each time.
    EXPECT_NE(ZFDisplay::GetMain().get(), main.get());

    EXPECT_EQ(IdOf(ZFDisplay::FindByBounds(ZFRect(1440, -100, 1024, 768))), 2u);
    // The match is exact: half a point of extra width finds nothing.
    EXPECT_EQ(IdOf(ZFDisplay::FindByBounds(ZFRect(1440, -100, 1024.5f, 768))), 0u);

    // With no displays attached, the lookups give a null pointer, an empty list and an empty
    // rectangle, so callers must check the main display before using it.
    Use({{}, ZFRect(), 0});
    EXPECT_FALSE(ZFDisplay::GetMain());
    EXPECT_TRUE(ZFDisplay::GetActiveDisplays().empty());
    EXPECT_EQ(ZFDisplay::GetDesktopBounds(), ZFRect());
}
