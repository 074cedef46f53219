// Input routing: which view of a window's tree each pointer, wheel and drag
// event reaches, and which script handlers run for it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "ZFView.h"
#include "ZFWindow.h"

namespace {

std::string gLog;

// A script owner with a set of handlers; running one logs "name:owner".
struct ScriptOwner : ZFViewOwner {
    ScriptOwner(const char* name, std::set<std::string> handlers, uint32_t flags = 0x800)
        : fName(name), fHandlers(std::move(handlers)), fFlags(flags) {}
    uint32_t GetCompatibilityFlags() const override { return fFlags; }
    ZFString GetOwnerName() const override { return ZFString(fName.c_str()); }
    bool HasHandler(const char* name) override { return fHandlers.count(name) != 0; }
    void RunHandlerWithEvent(const char* name, ZFEvent& event, bool) override {
        if (!HasHandler(name))
            return;
        gLog += std::string(name) + ":" + fName + " ";
        lastPoint = event.fViewPt;
        if (onRun)
            onRun(name);
    }
    void RunHandler(const char* name, bool) override {
        if (HasHandler(name))
            gLog += std::string(name) + ":" + fName + " ";
    }

    std::string fName;
    std::set<std::string> fHandlers;
    uint32_t fFlags;
    ZFPoint lastPoint;
    // What the handler does besides logging.
    std::function<void(const std::string&)> onRun;
};

// A view hit anywhere in its bounds.
class RectView : public ZFView {
public:
    explicit RectView(ZFViewOwner* owner) : ZFView(owner) { SetAcceptsSubviews(true); }
    bool HitTest(float x, float y) override {
        ZFRect b = GetBounds();
        return x >= b.origin.x && y >= b.origin.y && x <= b.origin.x + b.size.width &&
               y <= b.origin.y + b.size.height;
    }
};

class RoutingWindow : public ZFWindow {
public:
    static RoutingWindow* Make() {
        auto* w = new RoutingWindow;
        w->CreateNativeWindow();
        w->SetWidth(200);
        w->SetHeight(200);
        return w;
    }
    bool multiClickHandler = false;

protected:
    bool HasMultiClickHandler() override { return multiClickHandler; }
    bool HandleMouseDown(ZFEvent&) override {
        gLog += "window-down ";
        return false;
    }
    bool HandleMouseUp(ZFEvent&) override {
        gLog += "window-up ";
        return true;
    }
    bool HandleMultiClick(ZFEvent&) override {
        gLog += "window-multi ";
        return true;
    }
    void HandleMouseEnter(ZFEvent&) override { gLog += "window-enter "; }
    void HandleMouseExit(ZFEvent&) override { gLog += "window-exit "; }
};

struct WindowRouting : ::testing::Test {
    // A: 10,10 80x80, press and click handlers; A1 inside it at A's 10,10
    // 20x20 with a release handler. B above A at 50,50 80x80, hit but no
    // handlers. H hidden, T transparent. R rotated by 90 degrees about its
    // registration point, its 80x20 frame at 100,10 turned on end.
    // M at 10,150 40x40 takes multi-clicks; X and Y track hover; D takes
    // drags; W takes the wheel; C has a command code and a tool tip.
    // R is rotated about its registration point: it covers 90..111 x -30..50.
    ScriptOwner a{"A", {"onMouseDown", "onClick", "onMouseDrag", "onMouseMove"}};
    ScriptOwner a1{"A1", {"onMouseUp"}};
    ScriptOwner b{"B", {}};
    ScriptOwner h{"H", {"onMouseDown"}};
    ScriptOwner t{"T", {"onMouseDown"}};
    ScriptOwner r{"R", {"onMouseDown"}};
    ScriptOwner m{"M", {"onMouseDown", "onMouseUp", "onMultiClick"}};
    ScriptOwner x{"X", {"onMouseEnter", "onMouseExit"}};
    ScriptOwner y{"Y", {"onMouseEnter", "onMouseExit", "onMouseMove"}};
    ScriptOwner d{"D", {"onDragEnter", "onDragExit", "onDragDrop"}};
    ScriptOwner w{"W", {"onMouseWheel"}};

    RoutingWindow* window = nullptr;
    std::map<std::string, ZFView*> views;

    ZFView* Add(ZFView* parent, ScriptOwner* owner, const ZFRect& frame) {
        auto* v = new RectView(owner);
        v->SetPosition(frame.origin);
        v->SetWidth(frame.size.width);
        v->SetHeight(frame.size.height);
        parent->AddSubview(v);
        v->Release();
        views[owner ? owner->fName : "C"] = v;
        return v;
    }

    void SetUp() override {
        gLog.clear();
        window = RoutingWindow::Make();
        ZFView* root = window->GetRootView();
        ZFView* av = Add(root, &a, ZFRect(10, 10, 80, 80));
        Add(av, &a1, ZFRect(10, 10, 20, 20));
        Add(root, &b, ZFRect(50, 50, 80, 80));
        Add(root, &h, ZFRect(150, 150, 40, 40))->SetVisible(false);
        Add(root, &t, ZFRect(150, 100, 40, 40))->SetOpacity(0);
        Add(root, &r, ZFRect(100, 10, 80, 20))->SetRotation(90);
        Add(root, &m, ZFRect(10, 150, 40, 40));
        Add(root, &x, ZFRect(60, 150, 20, 20));
        Add(root, &y, ZFRect(80, 150, 20, 20));
        Add(root, &d, ZFRect(110, 150, 30, 30));
        Add(root, &w, ZFRect(150, 60, 30, 30));
        ZFView* c = Add(root, nullptr, ZFRect(180, 0, 20, 20));
        c->SetCommand(7);
        c->SetToolTip(ZFString("tip"));
        root->LayoutTree();
    }
    void TearDown() override {
        window->Close();
        ZFDragData::Get().Clear();
    }

    ZFEvent Event(int kind, float px, float py, unsigned clicks = 1) {
        ZFEvent e(kind, ZFPoint(px, py), ZFPoint(px, py));
        e.fClickCount = clicks;
        e.fModifiers = 0;
        return e;
    }
    void Press(float px, float py, unsigned clicks = 1) {
        ZFEvent e = Event(ZFEvent::kMouseDown, px, py, clicks);
        window->RouteMouse(e, ZFWindow::kRoutePress);
    }
    void Release(float px, float py, unsigned clicks = 1) {
        ZFEvent e = Event(ZFEvent::kMouseUp, px, py, clicks);
        window->RouteMouse(e, ZFWindow::kRouteRelease);
    }
    void Move(float px, float py) { window->MouseMoved(ZFPoint(px, py), ZFPoint(px, py)); }
    std::string NameOf(ZFView* v) {
        for (auto& [name, view] : views) {
            if (view == v)
                return name;
        }
        return v ? "?" : "-";
    }
};

TEST_F(WindowRouting, TargetsAreTheDeepestInterestedViewUnderThePoint) {
    struct Case {
        float px, py;
        int32_t kind;
        const char* expected;
    } cases[] = {
        {15, 15, ZFView::kTargetMouse, "A"},
        {25, 25, ZFView::kTargetMouse, "A1"}, // child wins over its parent
        {40, 40, ZFView::kTargetMouse, "A1"}, // edges count as inside
        {41, 41, ZFView::kTargetMouse, "A"},
        {70, 70, ZFView::kTargetMouse, "A"},   // B covers it but takes no presses
        {120, 120, ZFView::kTargetMouse, "-"}, // only B there
        {160, 160, ZFView::kTargetMouse, "-"}, // hidden
        {160, 110, ZFView::kTargetMouse, "-"}, // transparent
        {100, 40, ZFView::kTargetMouse, "R"},  // inside the rotated shape only
        {170, 15, ZFView::kTargetMouse, "-"},  // inside the unrotated frame only
        {190, 10, ZFView::kTargetMouse, "C"},  // a command code takes the mouse
        {190, 10, ZFView::kTargetToolTip, "C"},
        {20, 160, ZFView::kTargetMultiClick, "M"},
        {20, 20, ZFView::kTargetMultiClick, "-"},
        {65, 155, ZFView::kTargetHover, "X"},
        {15, 15, ZFView::kTargetHover, "A"}, // onMouseMove tracks in 4.0 widgets
        {120, 160, ZFView::kTargetDrag, "D"},
        {160, 70, ZFView::kTargetWheel, "W"},
        {120, 120, 99, "B"},                  // any other kind: the hit view
        {250, 20, ZFView::kTargetMouse, "-"}, // outside the window
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameOf(window->FindTargetAt(c.px, c.py, c.kind)), c.expected)
            << c.px << "," << c.py << " kind " << c.kind;
    // FindViewAt: the top-most direct child, or the deepest hit when deep.
    ZFView* root = window->GetRootView();
    EXPECT_EQ(NameOf(root->FindViewAt(70, 70, false)), "B");
    EXPECT_EQ(NameOf(root->FindViewAt(25, 25, false)), "A");
    EXPECT_EQ(NameOf(root->FindViewAt(25, 25, true)), "A1");
    EXPECT_EQ(NameOf(root->FindViewAt(160, 160, true)), "-");
}

TEST_F(WindowRouting, ClickRunsAfterTheReleaseOnlyInsideThePressedView) {
    Press(15, 15);
    Release(16, 16);
    EXPECT_EQ(gLog, "onMouseDown:A onClick:A ");
    EXPECT_EQ(a.lastPoint, ZFPoint(6, 6)); // in A's coordinates
    gLog.clear();
    // Released outside the window: the pressed view still gets it, no click.
    Press(15, 15);
    Move(300, 300);
    Release(300, 300);
    EXPECT_EQ(gLog, "onMouseDown:A window-enter onMouseDrag:A ");
    EXPECT_FALSE(views["A"]->IsPressed());
    gLog.clear();
    // A press no view takes goes to the window's handler.
    Press(120, 120);
    Release(120, 120);
    EXPECT_EQ(gLog, "window-down window-up ");
}

TEST_F(WindowRouting, DraggingOutOfThePressedViewReachesOnlyThatView) {
    Press(15, 15);
    Move(70, 155); // over X, a tracking view
    Move(95, 155);
    Release(95, 155);
    EXPECT_EQ(gLog, "onMouseDown:A window-enter onMouseEnter:X onMouseDrag:A onMouseExit:X "
                    "onMouseEnter:Y onMouseDrag:A ");
    // Older widgets: "onMouseMove" runs while the button is down and makes
    // presses go to the view; there are no hover moves.
    a.fFlags = 0;
    a.fHandlers = {"onMouseMove"};
    gLog.clear();
    EXPECT_EQ(NameOf(window->FindTargetAt(15, 15, ZFView::kTargetMouse)), "A");
    EXPECT_EQ(NameOf(window->FindTargetAt(15, 15, ZFView::kTargetHover)), "-");
    Press(15, 15);
    Move(20, 20);
    Release(20, 20);
    EXPECT_EQ(gLog, "onMouseExit:Y onMouseMove:A ");
}

TEST_F(WindowRouting, MultiClicksAreConsumedOnPressAndRunOnRelease) {
    Press(20, 160, 1);
    Release(20, 160, 1);
    Press(20, 160, 2);
    Release(20, 160, 2);
    EXPECT_EQ(gLog, "onMouseDown:M onMouseUp:M onMultiClick:M ");
    // No view takes it but the window does: its own multi-click handler.
    gLog.clear();
    window->multiClickHandler = true;
    Press(15, 15, 1);
    Release(15, 15, 1);
    Press(15, 15, 2);
    Release(15, 15, 2);
    EXPECT_EQ(gLog, "onMouseDown:A onClick:A window-multi ");
}

TEST_F(WindowRouting, HoverExitsBeforeItEntersAndLeavesWithThePointer) {
    Move(65, 155);
    Move(85, 155);
    Move(88, 158);
    Move(120, 120);
    window->MouseExited(ZFPoint(-1, -1), ZFPoint(-1, -1));
    EXPECT_EQ(gLog, "window-enter onMouseEnter:X onMouseExit:X onMouseEnter:Y onMouseMove:Y "
                    "onMouseMove:Y onMouseExit:Y window-exit ");
}

TEST_F(WindowRouting, HoverThroughTheRootWalksDownTheTree) {
    window->SetRouteHoverThroughRoot(true);
    Move(65, 155);
    Move(85, 155);
    Move(120, 120); // over B only: Y exits, no further moves
    Move(121, 121);
    window->MouseExited(ZFPoint(-1, -1), ZFPoint(-1, -1));
    EXPECT_EQ(gLog, "window-enter onMouseEnter:X onMouseExit:X onMouseEnter:Y onMouseMove:Y "
                    "onMouseExit:Y window-exit ");
}

// An exit handler that removes the view the pointer or drag moves on to: that
// view gets no enter, and nothing keeps pointing at it once it is gone.
TEST_F(WindowRouting, ExitHandlerRemovingTheNextViewStopsItsEnter) {
    auto removeOnExit = [&](ScriptOwner& from, const char* next) {
        ZFView* gone = views[next];
        from.onRun = [this, gone](const std::string& name) {
            if (name == "onMouseExit" || name == "onDragExit")
                window->GetRootView()->RemoveSubview(gone);
        };
    };
    struct Case {
        bool throughRoot;
        bool drag;
        std::string expected;
    };
    ScriptOwner e{"E", {"onDragEnter", "onDragExit", "onDragDrop"}};
    for (const Case& c : {
             Case{false, false, "window-enter onMouseEnter:X onMouseExit:X window-exit "},
             Case{true, false, "window-enter onMouseEnter:X onMouseExit:X window-exit "},
             Case{false, true, "onDragEnter:D onDragExit:D "},
         }) {
        SCOPED_TRACE(c.throughRoot ? "through the root" : c.drag ? "drag" : "hover");
        TearDown();
        SetUp();
        Add(window->GetRootView(), &e, ZFRect(141, 150, 20, 20));
        window->GetRootView()->LayoutTree();
        window->SetRouteHoverThroughRoot(c.throughRoot);
        if (c.drag) {
            removeOnExit(d, "E");
            ZFDragData::Get().kind = ZFDragData::kText;
            for (float px : {120.f, 150.f, 151.f}) {
                ZFEvent moved = Event(ZFEvent::kDragMoved, px, 160);
                window->DragUpdated(moved);
            }
            ZFEvent drop = Event(ZFEvent::kDragMoved, 151, 160);
            EXPECT_FALSE(window->DragPerformed(drop));
        } else {
            removeOnExit(x, "Y");
            Move(65, 155);
            Move(85, 155);
            Move(88, 158);
            window->MouseExited(ZFPoint(-1, -1), ZFPoint(-1, -1));
        }
        EXPECT_EQ(gLog, c.expected);
        x.onRun = nullptr;
        d.onRun = nullptr;
    }
}

TEST_F(WindowRouting, WheelGoesToTheDeepestWheelViewOrNowhere) {
    EXPECT_TRUE(window->ScrollWheel(-3, ZFPoint(160, 70), ZFPoint(160, 70)));
    EXPECT_EQ(gLog, "onMouseWheel:W ");
    EXPECT_EQ(w.lastPoint, ZFPoint(10, 10));
    gLog.clear();
    EXPECT_TRUE(window->ScrollWheel(3, ZFPoint(15, 15), ZFPoint(15, 15)));
    EXPECT_EQ(gLog, "");
}

TEST_F(WindowRouting, DragsEnterLeaveAndDrop) {
    auto update = [&](float px, float py) {
        ZFEvent e = Event(ZFEvent::kDragMoved, px, py);
        return window->DragUpdated(e);
    };
    // No drag in progress: nothing happens.
    EXPECT_FALSE(update(120, 160));
    EXPECT_EQ(gLog, "");
    ZFDragData::Get().kind = ZFDragData::kFileNames;
    ZFDragData::Get().items = {ZFString("/x")};
    EXPECT_TRUE(update(120, 160));
    EXPECT_TRUE(update(121, 161));
    EXPECT_FALSE(update(15, 15));
    EXPECT_TRUE(update(120, 160));
    ZFEvent drop = Event(ZFEvent::kDragMoved, 120, 160);
    EXPECT_TRUE(window->DragPerformed(drop));
    EXPECT_EQ(gLog, "onDragEnter:D onDragExit:D onDragEnter:D onDragDrop:D onDragExit:D ");
    EXPECT_EQ(ZFDragData::Get().kind, ZFDragData::kNone);
    EXPECT_TRUE(ZFDragData::Get().items.empty());
    // A drag that leaves the window ends with an exit.
    gLog.clear();
    ZFDragData::Get().kind = ZFDragData::kText;
    update(120, 160);
    ZFEvent gone = Event(ZFEvent::kDragMoved, 0, 0);
    window->DragExited(gone);
    EXPECT_EQ(gLog, "onDragEnter:D onDragExit:D ");
    EXPECT_EQ(ZFDragData::Get().kind, ZFDragData::kNone);
}

TEST_F(WindowRouting, ForcedTargetTakesTheNextPressWhateverThePoint) {
    EXPECT_EQ(NameOf(window->TargetNextMouseDown(20, 160)), "M");
    window->MouseDown(ZFPoint(15, 15), ZFPoint(15, 15));
    EXPECT_EQ(gLog, "onMouseDown:M ");
    gLog.clear();
    // Only the next one.
    window->MouseUp(ZFPoint(15, 15), ZFPoint(15, 15));
    Press(15, 15);
    EXPECT_EQ(gLog, "onMouseUp:M onMouseDown:A ");
}

// A view that answers a command code.
class CommandView : public RectView {
public:
    CommandView() : RectView(nullptr) {}
    bool HandleCommand(int32_t command, uint32_t) override {
        gLog += "command:" + std::to_string(command) + " ";
        return answer;
    }
    bool answer = false;
};

class CommandWindow : public RoutingWindow {
public:
    void HandleCommand(int32_t command, uint32_t) override {
        gLog += "window-command:" + std::to_string(command) + " ";
    }
};

TEST(WindowRoutingCommands, CommandGoesUpTheTreeThenToTheWindow) {
    gLog.clear();
    auto* window = new CommandWindow;
    window->CreateNativeWindow();
    window->SetWidth(100);
    window->SetHeight(100);
    auto* parent = new CommandView;
    parent->SetWidth(100);
    parent->SetHeight(100);
    window->AddView(parent);
    auto* child = new CommandView;
    child->SetWidth(20);
    child->SetHeight(20);
    child->SetCommand(42);
    parent->AddSubview(child);
    window->GetRootView()->LayoutTree();
    window->MouseDown(ZFPoint(5, 5), ZFPoint(5, 5));
    window->MouseUp(ZFPoint(5, 5), ZFPoint(5, 5));
    EXPECT_EQ(gLog, "command:42 command:42 window-command:42 ");
    gLog.clear();
    parent->answer = true;
    window->MouseDown(ZFPoint(5, 5), ZFPoint(5, 5));
    window->MouseUp(ZFPoint(5, 5), ZFPoint(5, 5));
    EXPECT_EQ(gLog, "command:42 command:42 ");
    child->Release();
    parent->Release();
    window->Close();
}

} // namespace
