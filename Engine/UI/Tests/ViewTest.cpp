/*
 * Checks views on their own, without a native window or script engine: tree links and reference
 * counts, stacking, layout, styles, drawing and event dispatch. FakeOwner and FakeWindow feed a
 * view its compatibility flags and count what it reports back, so a test can read both the view's
 * state and its notifications. Behaviour that depends on those flags is run with the flags set and
 * with none. Where a result is rounded, clamped or truncated, the expected number holds that rule,
 * so changing one means changing what a view answers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UITestSupport.h"
#include "ViewTestSupport.h"
#include "ZFGraphicsContext.h"
#include "ZFTransform.h"

namespace {

// The two settings under which stacking and registration differ. A test that loops over both must
// expect each answer separately, because a view reads these bits from its owner.
constexpr uint32_t kModern = kCompatScriptLinks | kCompatRegistration | kCompatZOrder;
constexpr uint32_t kLegacy = 0;

} // namespace

TEST(ViewTree, OperationsAnswerTheirCodes) {
    // Sampled before any view exists and compared again after the inner scope has dropped its
    // smart pointers, so a leaked view or one released too often shows up as a different count.
    int32_t before = ZFView::GetLiveCount();
    {
        // Declared ahead of the views, so it is destroyed after them; root still points at it when
        // the scope ends.
        FakeWindow window;
        auto root = MakeContainer();
        auto a = MakeContainer();
        auto b = MakeView();
        root->SetWindow(&window);
        EXPECT_EQ(root->AddSubview(a.get()), ZFView::kTreeOK);
        EXPECT_EQ(a->AddSubview(b.get()), ZFView::kTreeOK);
        EXPECT_EQ(b->GetWindow(), &window);
        // One reference is the test's smart pointer, the other belongs to the parent. Removal
        // below brings the count back to 1.
        EXPECT_EQ(b->GetRetainCount(), 2u);

        // Refusals cover a view added to itself, an ancestor added below its own descendant, which
        // would close a loop, a parent that takes no subviews, and null.
        EXPECT_EQ(a->AddSubview(a.get()), ZFView::kTreeRefused);
        EXPECT_EQ(a->AddSubview(root.get()), ZFView::kTreeRefused);
        EXPECT_EQ(b->AddSubview(MakeView().get()), ZFView::kTreeRefused); // no subviews
        EXPECT_EQ(a->AddSubview(nullptr), ZFView::kTreeRefused);
        // Only a direct child can be removed. b is a grandchild of root, so the call is turned
        // down and the links stay as they were.
        EXPECT_EQ(root->RemoveSubview(b.get()), ZFView::kTreeNotAChild);
        EXPECT_EQ(b->GetParent(), a.get());
        EXPECT_TRUE(b->IsDescendantOf(root.get()));
        EXPECT_FALSE(root->IsDescendantOf(b.get()));

        // Adding a child elsewhere moves it.
        EXPECT_EQ(root->AddSubview(b.get()), ZFView::kTreeOK);
        EXPECT_EQ(a->GetFirstChild(), nullptr);
        EXPECT_EQ(root->GetLastChild(), b.get());
        EXPECT_EQ(b->GetRetainCount(), 2u);

        // Removal must also clear the parent's hover pointer and tell the window to forget the
        // view; either would otherwise go on naming a view that has left the tree.
        root->SetHoverChild(b.get());
        EXPECT_EQ(b->RemoveFromSuperview(), ZFView::kTreeOK);
        EXPECT_EQ(root->GetHoverChild(), nullptr);
        EXPECT_EQ(b->GetWindow(), nullptr);
        EXPECT_EQ(window.forgotten.back(), b.get());
        EXPECT_EQ(b->GetRetainCount(), 1u);
        // Removing a view that has no parent also answers OK, so callers need not check first.
        EXPECT_EQ(b->RemoveFromSuperview(), ZFView::kTreeOK);
        // Three are left: root, a and b. The temporary view from the refused add has already gone,
        // so a refusal keeps no reference.
        EXPECT_EQ(ZFView::GetLiveCount(), before + 3);
    }
    EXPECT_EQ(ZFView::GetLiveCount(), before);
}

TEST(ViewTree, NaturalSizeFollowsChildren) {
    auto parent = MakeContainer();
    auto child = MakeView();
    child->SetWidth(40);
    child->SetHeight(30);
    child->SetPosition(ZFPoint(10, 5));
    EXPECT_EQ(parent->GetSize(), ZFSize(0, 0));
    parent->AddSubview(child.get());
    // A parent with no size of its own reaches to the far edge of its child: 10 + 40 = 50 across
    // and 5 + 30 = 35 down. Widening the child to 60 gives 70 without any explicit layout call.
    EXPECT_EQ(parent->GetSize(), ZFSize(50, 35));
    child->SetWidth(60);
    EXPECT_EQ(parent->GetSize(), ZFSize(70, 35));
    parent->RemoveSubview(child.get());
    EXPECT_EQ(parent->GetSize(), ZFSize(0, 0));
}

TEST(ViewTree, ZOrderBandsUnderBothSettings) {
    for (uint32_t flags : {kModern, kLegacy}) {
        SCOPED_TRACE(flags);
        FakeOwner owner(flags);
        auto parent = MakeContainer(&owner);
        std::vector<ZRK::SmartPtr<ZFView>> v;
        for (int i = 0; i < 5; ++i)
            v.push_back(MakeView(&owner));
        // The starting order differs between the settings, 0 against -1, so the views below get
        // explicit orders before the shared expectations are checked.
        EXPECT_EQ(v[0]->GetZOrder(), flags == kModern ? 0 : -1);
        v[0]->SetZOrder(0);
        v[1]->SetZOrder(0);
        v[2]->SetZOrder(-1);
        for (int i = 0; i < 3; ++i)
            parent->AddSubview(v[i].get());
        // Bottom to top: v[2] at -1 lies under the band at 0, where v[0] and v[1] keep the order
        // in which they were added.
        EXPECT_EQ(ChildOrder(parent.get(), v), (std::vector<int>{2, 0, 1}));
        v[3]->SetZOrder(5);
        parent->AddSubview(v[3].get());
        v[4]->SetZOrder(0);
        parent->AddSubview(v[4].get()); // above its band, below the higher one
        EXPECT_EQ(ChildOrder(parent.get(), v), (std::vector<int>{2, 0, 1, 4, 3}));
        v[2]->SetZOrder(7); // re-inserted in its new band
        EXPECT_EQ(ChildOrder(parent.get(), v), (std::vector<int>{0, 1, 4, 3, 2}));

        // Under the legacy setting the ordering calls do nothing and answer false, so the
        // remaining steps apply to the modern setting alone.
        if (flags == kLegacy) {
            EXPECT_FALSE(v[0]->OrderAbove(v[1].get()));
            EXPECT_FALSE(v[1]->OrderBelow(nullptr));
            continue;
        }
        // The ordering calls answer true only when something moved. They work inside one band:
        // here v[0] passes v[1], while v[4], v[3] and v[2] keep their places.
        EXPECT_TRUE(v[0]->OrderAbove(v[1].get()));
        EXPECT_EQ(ChildOrder(parent.get(), v), (std::vector<int>{1, 0, 4, 3, 2}));
        EXPECT_FALSE(v[0]->OrderAbove(v[1].get())); // already directly above
        EXPECT_FALSE(v[0]->OrderAbove(v[3].get())); // another band
        // With no reference view the target is the end of the view's own band: v[1] rises over
        // v[0] and v[4], all at 0, but stays under v[3] at 5.
        EXPECT_TRUE(v[1]->OrderAbove(nullptr));     // top of its band
        EXPECT_EQ(ChildOrder(parent.get(), v), (std::vector<int>{0, 4, 1, 3, 2}));
        EXPECT_FALSE(v[1]->OrderAbove(nullptr));
        EXPECT_FALSE(v[2]->OrderAbove(nullptr)); // top-most
        EXPECT_TRUE(v[1]->OrderBelow(nullptr));  // bottom of its band
        EXPECT_EQ(ChildOrder(parent.get(), v), (std::vector<int>{1, 0, 4, 3, 2}));
        EXPECT_FALSE(v[1]->OrderBelow(nullptr));
        EXPECT_TRUE(v[1]->OrderBelow(v[4].get()));
        EXPECT_EQ(ChildOrder(parent.get(), v), (std::vector<int>{0, 1, 4, 3, 2}));
        EXPECT_FALSE(v[1]->OrderBelow(v[4].get()));
        EXPECT_FALSE(MakeView(&owner)->OrderAbove(nullptr)); // no parent
        EXPECT_GT(owner.childLinks, 0);
        EXPECT_GT(owner.siblingLinks, 0);
    }
}

TEST(ViewTree, RootViewTakesLegacyZOrderFromItsWidgetWindow) {
    FakeWindow window;
    // The fake window now answers for its flags, which are 0, so the z-order bit is missing and
    // the root counts as legacy. Changing the flags afterwards changes the answer, so it is not
    // remembered from the first call.
    window.fIsWidgetWindow = true;
    auto root = MakeContainer();
    auto child = MakeView();
    root->SetWindow(&window);
    EXPECT_TRUE(root->UsesLegacyZOrder());
    window.fFlags = kCompatZOrder;
    EXPECT_FALSE(root->UsesLegacyZOrder());
    root->AddSubview(child.get());
    EXPECT_FALSE(child->UsesLegacyZOrder()); // neither owner nor root
}

TEST(ViewLayout, AlignmentAndAutoPosition) {
    auto parent = MakeContainer();
    parent->SetWidth(200);
    parent->SetHeight(100);
    auto explicitView = MakeView();
    explicitView->SetHAlign(ZFView::kAlignCenter);
    // With centre alignment an explicit offset names the point the view is centred on. The other
    // view has no offset and takes its place from the parent's size instead.
    explicitView->SetHOffset(100);
    explicitView->SetWidth(51);
    explicitView->SetHeight(10);
    auto centred = MakeView();
    centred->SetHAlign(ZFView::kAlignCenter);
    centred->SetVAlign(ZFView::kAlignEnd);
    centred->SetWidth(51);
    centred->SetHeight(10);
    parent->AddSubview(explicitView.get());
    parent->AddSubview(centred.get());
    // Half of 51 is 25.5, cut to 25, so x = 100 - 25 = 75. Both views agree here because half the
    // parent's width is 100 too; the second one's y is 100 - 10 = 90 from its end alignment.
    EXPECT_EQ(explicitView->GetFrame(), ZFRect(75, 0, 51, 10));
    EXPECT_EQ(centred->GetFrame(), ZFRect(75, 90, 51, 10)); // floor(100) - trunc(25.5)
    // Placing after the parent's first layout does not make the position whole.
    parent->LayoutTree();
    // The half point is kept this time: 100 - 25.5 = 74.5.
    EXPECT_EQ(centred->GetFrame(), ZFRect(74.5f, 90, 51, 10));

    // A resized parent re-places its auto-positioned children, not made whole.
    parent->SetWidth(201);
    EXPECT_TRUE(parent->LayoutTree());
    EXPECT_EQ(centred->GetFrame().origin, ZFPoint(75, 90));
    EXPECT_EQ(explicitView->GetFrame().origin.x, 75);
    parent->SetHeight(50);
    parent->LayoutTree();
    EXPECT_EQ(centred->GetFrame().origin, ZFPoint(75, 40));
    EXPECT_FALSE(parent->LayoutTree());

    // Min and max sizes: only a violated bound re-lays the view out.
    centred->SetMinSize(ZFSize(80, 10));
    EXPECT_EQ(centred->GetFrame().size, ZFSize(80, 10));
    // A maximum of 500 is not exceeded by 80 x 10, so no layout becomes pending. The next maximum
    // of 70 falls below the minimum width of 80, and the two then conflict.
    centred->SetMaxSize(ZFSize(500, 500));
    EXPECT_FALSE(centred->LayoutTree());
    centred->SetMaxSize(ZFSize(70, 500));
    EXPECT_EQ(centred->GetSize(), ZFSize(80, 10)); // the minimum wins
}

TEST(ViewLayout, LegacyRegistrationOfRotatedViews) {
    FakeOwner legacy(kLegacy);
    auto v = MakeView(&legacy);
    // (-1, -1) is the starting registration point under the legacy setting, where the modern one
    // starts at (0, 0).
    EXPECT_EQ(v->GetRegistrationPoint(), ZFPoint(-1, -1));
    EXPECT_EQ(v->GetTrackingMode(), 0);
    v->SetWidth(40);
    v->SetHeight(20);
    v->SetPosition(ZFPoint(100, 100));
    v->SetRotation(90);
    // Asking for the frame lays the view out and puts the registration point at its middle, (20,
    // 10), so the position (100, 100) gives an origin of (80, 90). The frame keeps the unrotated
    // 40 x 20 size.
    EXPECT_EQ(v->GetFrame(), ZFRect(80, 90, 40, 20));
    EXPECT_EQ(v->GetRegistrationPoint(), ZFPoint(20, 10));

    auto w = MakeView(&legacy);
    w->SetWidth(40);
    w->SetHeight(20);
    // A negative angle does not trigger the centring. GetFrame is called only to force the layout
    // in which the change would happen.
    w->SetRotation(-90);
    w->GetFrame();
    EXPECT_EQ(w->GetRegistrationPoint(), ZFPoint(-1, -1));

    FakeOwner modern(kModern);
    auto m = MakeView(&modern);
    EXPECT_EQ(m->GetRegistrationPoint(), ZFPoint(0, 0));
    m->SetRegistrationPoint(ZFPoint(5, 5));
    m->SetPosition(ZFPoint(10, 10));
    // The registration point lands on the position, so the origin is 10 - 5 = 5 on both axes.
    EXPECT_EQ(m->GetFrame().origin, ZFPoint(5, 5));
}

TEST(ViewLayout, TransformRotatesAboutACentre) {
    ZFTransform t;
    // A quarter turn about (10, 10) carries the point 10 to its right to the point 10 below it.
    // The tolerances absorb float error in the sine and cosine.
    t.RotateAbout(static_cast<float>(M_PI / 2), 10, 10);
    ZFPoint p = t.TransformPoint(ZFPoint(20, 10));
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.y, 20, 1e-4);
    // The result is the box around the turned corners: 10 x 4 becomes 4 x 10, and the 4 now
    // extends left of the centre, from 6 to 10.
    ZFRect r = t.TransformRect(ZFRect(10, 10, 10, 4));
    EXPECT_NEAR(r.origin.x, 6, 1e-4);
    EXPECT_NEAR(r.size.width, 4, 1e-4);
    EXPECT_NEAR(r.size.height, 10, 1e-4);
    t.Invert();
    p = t.TransformPoint(ZFPoint(10, 20));
    EXPECT_NEAR(p.x, 20, 1e-4);
    EXPECT_NEAR(p.y, 10, 1e-4);
    // Two full turns leave the rectangle exactly as it was, fraction included. The quarter turn
    // about the middle (20, 10) swaps the half sizes 20 and 10, giving x from 10 to 30 and y from
    // -10 to 30.
    EXPECT_EQ(ZFView::RotatedBounds(ZFRect(1.5f, 2, 3, 4), ZFPoint(), 720), ZFRect(1.5f, 2, 3, 4));
    EXPECT_EQ(ZFView::RotatedBounds(ZFRect(0, 0, 40, 20), ZFPoint(20, 10), -90),
              ZFRect(10, -10, 20, 40));
}

TEST(ViewLayout, ConversionsThroughRotatedAndNestedViews) {
    struct Case {
        float rotation;
        ZFPoint local;
        ZFPoint inWindow;
    };
    // A 40 x 20 view at (100, 50) in a container at (10, 20), rotated about
    // its position (its registration point is (0, 0)).
    const Case cases[] = {
        {0, ZFPoint(10, 0), ZFPoint(120, 70)},    {90, ZFPoint(10, 0), ZFPoint(110, 80)},
        {180, ZFPoint(10, 0), ZFPoint(100, 70)},  {-90, ZFPoint(10, 0), ZFPoint(110, 60)},
        {45, ZFPoint(10, 0), ZFPoint(117, 77)},   {90, ZFPoint(0, 0), ZFPoint(110, 70)},
        {30, ZFPoint(40, 20), ZFPoint(135, 107)},
    };
    // Window points come out rounded to whole numbers. For 30 degrees, (40, 20) turns to about
    // (24.64, 37.32); adding the offsets 110 and 70 gives (134.64, 107.32), hence (135, 107).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        auto root = MakeContainer();
        auto box = MakeContainer();
        auto v = MakeView();
        box->SetPosition(ZFPoint(10, 20));
        v->SetPosition(ZFPoint(100, 50));
        v->SetWidth(40);
        v->SetHeight(20);
        v->SetRotation(c.rotation);
        root->AddSubview(box.get());
        box->AddSubview(v.get());
        root->LayoutTree();
        EXPECT_EQ(v->ConvertPointToWindow(c.local), c.inWindow);
        // Because the window point was rounded, the way back can only be held to within one point.
        ZFPoint back = v->ConvertPointFromWindow(c.inWindow);
        EXPECT_LE(std::fabs(back.x - c.local.x), 1);
        EXPECT_LE(std::fabs(back.y - c.local.y), 1);
        // The converted rectangle encloses the turned view, so the tested point lies between its
        // left and right edges, and its left edge is whole.
        ZFRect r = v->ConvertRectToWindow(ZFRect(0, 0, 40, 20));
        EXPECT_LE(r.origin.x, c.inWindow.x);
        EXPECT_GE(r.GetMaxX(), c.inWindow.x);
        EXPECT_EQ(r.origin.x, std::floor(r.origin.x));
    }
    // A scrolled container shifts its content.
    auto box = MakeContainer();
    // The scroll offset enters the bounds with its sign reversed, so local (5, 7) is the point
    // shown at the container's corner.
    box->SetScrollOffset(-5, -7);
    EXPECT_EQ(box->GetBounds().origin, ZFPoint(5, 7));
    EXPECT_EQ(box->ConvertPointToParent(ZFPoint(5, 7)), ZFPoint(0, 0));
    EXPECT_EQ(box->ConvertPointFromParent(ZFPoint(0, 0)), ZFPoint(5, 7));
}

TEST(ViewStyle, OpacityThroughStyleAndInheritance) {
    auto parent = MakeContainer();
    auto child = MakeView();
    parent->AddSubview(child.get());
    EXPECT_EQ(child->GetOpacity(), 255);
    parent->SetOpacity(128);
    // The setter clamps 300 to 255. The effective value multiplies down the tree: 128 for the
    // parent times a fully opaque child leaves 128.
    child->SetOpacity(300);
    EXPECT_EQ(child->GetOpacity(), 255);
    EXPECT_EQ(child->GetEffectiveOpacity(), 128);
    // A style opacity is a fraction of 255: 0.5 gives 127.5, cut to 127. Clearing the property
    // makes the view opaque again.
    child->GetStyle()->SetProperty(ZFString("opacity"), ZFStyleValue(0.5, 1));
    EXPECT_EQ(child->GetOpacity(), 127);
    child->GetStyle()->ClearProperty(ZFString("opacity"));
    EXPECT_EQ(child->GetOpacity(), 255);
    // Style opacities are not range-checked; huge ones multiply without wrapping.
    parent->GetStyle()->SetProperty(ZFString("opacity"), ZFStyleValue(1e7, 1));
    child->GetStyle()->SetProperty(ZFString("opacity"), ZFStyleValue(1e7, 1));
    // 1e7 times 255 is 2.55e9, already past the 32-bit limit, so the product must stop at
    // INT32_MAX.
    EXPECT_EQ(child->GetEffectiveOpacity(), INT32_MAX);
    parent->SetOpacity(128);
    child->GetStyle()->ClearProperty(ZFString("opacity"));

    // Inherited properties come from the nearest declaring ancestor; others do not.
    ZFStyleValue value;
    parent->GetStyle()->SetProperty(ZFString("color"), ZFStyleValue(ZFColor(255, 1, 2, 3)));
    ASSERT_TRUE(child->GetComputedProperty(ZFString("color"), value));
    EXPECT_EQ(value.GetColor(), ZFColor(255, 1, 2, 3));
    EXPECT_FALSE(child->GetComputedProperty(ZFString("background-color"), value));
    parent->GetStyle()->SetProperty(ZFString("background-color"), value);
    EXPECT_FALSE(child->GetComputedProperty(ZFString("background-color"), value));

    // A replaced style carries the listener with it.
    auto style = ZFStyle::Make();
    style->SetProperty(ZFString("opacity"), ZFStyleValue(0.0, 1));
    // The opacity already in the new style applies as soon as the style is set, and later changes
    // to that same style still reach the view.
    child->SetStyle(style);
    EXPECT_EQ(child->GetOpacity(), 0);
    style->SetProperty(ZFString("opacity"), ZFStyleValue(1.0, 1));
    EXPECT_EQ(child->GetOpacity(), 255);
}

TEST(ViewStyle, VisibilityToolTipAndDirtyMarking) {
    std::vector<std::string> log;
    FakeWindow window;
    auto parent = MakeContainer();
    auto child = MakeView();
    parent->AddSubview(child.get());
    parent->SetWindow(&window);
    parent->SetNativeView(std::make_unique<FakeNativeView>(&log));
    // Start clean: a view already dirty as a whole tells its window nothing new.
    parent->CollectDirtyRect();
    int marks = window.needsDisplay;
    parent->SetVisible(false);
    parent->SetVisible(false);
    parent->SetToolTip(ZFString("hello"));
    parent->SetToolTip(ZFString("hello"));
    parent->SetVisible(true);
    // Five setter calls leave three entries, because setting a value that is already in place is
    // not passed to the native view.
    EXPECT_EQ(log, (std::vector<std::string>{"hide", "tip:hello", "show"}));
    EXPECT_GT(window.needsDisplay, marks);
    EXPECT_TRUE(parent->IsDirty());
    // Without an owner a view is described by its type name and address; with one, by the owner's
    // name.
    EXPECT_EQ(parent->Describe().starts_with("ZFView 0x"), true);
    FakeOwner owner(kModern, "text001");
    EXPECT_EQ(MakeView(&owner)->Describe(), "text001");
}

TEST(ViewDrawing, ChildrenDrawInTheirOwnCoordinates) {
    auto bitmap = ZFBitmap::Create(40, 40, true);
    auto root = MakeContainer();
    root->SetWidth(40);
    root->SetHeight(40);
    auto red = ZRK::SmartPtr<ZFView>(new Swatch(ZFColor(255, 255, 0, 0)));
    red->SetPosition(ZFPoint(10, 10));
    red->SetWidth(10);
    red->SetHeight(10);
    root->AddSubview(red.get());
    // Covers the whole root and lies above the red view, so if hidden views were drawn it would
    // spoil all three pixels below.
    auto hidden = ZRK::SmartPtr<ZFView>(new Swatch(ZFColor(255, 0, 0, 255)));
    hidden->SetWidth(40);
    hidden->SetHeight(40);
    hidden->SetVisible(false);
    root->AddSubview(hidden.get());
    root->LayoutTree();
    {
        ZFGraphicsContext gc(bitmap);
        root->DrawTree(gc);
    }
    // The red view fills 10 to 20 on both axes. Pixel (5, 5) would be red if the child were drawn
    // without being shifted to its position, and (25, 15) lies past its right edge.
    EXPECT_PX(bitmap, 15, 15, Px{255, 255, 0, 0});
    EXPECT_PX(bitmap, 5, 5, Px{0, 0, 0, 0});
    EXPECT_PX(bitmap, 25, 15, Px{0, 0, 0, 0});
}

namespace {

// Records which handler each event reached.
class RecordingView : public ZFView {
public:
    std::string log;

protected:
    void MouseDown(ZFEvent&) override { log += "down "; }
    void MouseDragged(ZFEvent&) override { log += "drag "; }
    void MouseUp(ZFEvent&) override { log += "up "; }
    void MouseEntered(ZFEvent&) override { log += "enter "; }
    void MouseMoved(ZFEvent&) override { log += "move "; }
    void MouseExited(ZFEvent&) override { log += "exit "; }
    void MouseWheel(ZFEvent&) override { log += "wheel "; }
    void KeyDown(ZFEvent&) override { log += "keydown "; }
    void KeyUp(ZFEvent&) override { log += "keyup "; }
    void KeyPress(ZFEvent&) override { log += "keypress "; }
    void DragEnter(ZFEvent&) override { log += "dragenter "; }
    void DragOver(ZFEvent&) override { log += "dragover "; }
    void DragExit(ZFEvent&) override { log += "dragexit "; }
    void DragDrop(ZFEvent&) override { log += "dragdrop "; }
};

} // namespace

TEST(ViewInput, OneSwitchRoutesEveryKindToItsHandler) {
    auto view = ZRK::SmartPtr<RecordingView>(new RecordingView);
    // Kinds no view handles come last and reach nothing.
    for (int kind : std::initializer_list<int>{
             ZFEvent::kMouseDown, ZFEvent::kMouseDragged, ZFEvent::kMouseUp, ZFEvent::kKeyPress,
             ZFEvent::kKeyDown, ZFEvent::kKeyUp, ZFEvent::kMouseEntered, ZFEvent::kMouseMoved,
             ZFEvent::kMouseExited, ZFEvent::kScrollWheel, ZFEvent::kDragEntered,
             ZFEvent::kDragMoved, ZFEvent::kDragExited, ZFEvent::kDragDropped,
             ZFEvent::kRunCommandInBgComplete, ZFEvent::kMessage, ZFEvent::kTimer, 99}) {
        ZFEvent event(kind, ZFPoint(1, 2), ZFPoint(3, 4));
        view->DispatchEvent(event);
    }
    // Eighteen events go in and fourteen words come out, in the order sent; the last four add
    // nothing.
    EXPECT_EQ(view->log, "down drag up keypress keydown keyup enter move exit wheel dragenter "
                         "dragover dragexit dragdrop ");
}

TEST(ViewTree, ScriptLinksFollowMovesWhenTheWidgetAsksForThem) {
    // Both settings carry the z-order bit, so OrderAbove works in both, and only the script-link
    // bit tells them apart.
    for (uint32_t flags : {kModern, uint32_t(kCompatZOrder)}) {
        SCOPED_TRACE(flags);
        FakeOwner parentOwner(flags), ownerA(flags), ownerB(flags), ownerC(flags);
        auto parent = MakeContainer(&parentOwner);
        auto a = MakeView(&ownerA);
        auto plain = MakeView();
        auto b = MakeView(&ownerB);
        auto c = MakeView(&ownerC);
        for (auto* v : {a.get(), plain.get(), b.get(), c.get()})
            parent->AddSubview(v);
        EXPECT_EQ(parentOwner.subviewsChanged, 3); // the unowned view does not count
        // Adding the views may already have raised these counters, so they start again from zero
        // to measure the reorder alone.
        for (FakeOwner* o : {&parentOwner, &ownerA, &ownerB, &ownerC})
            o->siblingLinks = o->childLinks = 0;
        ASSERT_TRUE(b->OrderAbove(c.get()));
        bool links = flags & kCompatScriptLinks;
        // b left a (past the unowned view) and c, and now sits above c.
        EXPECT_EQ(ownerA.siblingLinks, links ? 1 : 0);
        EXPECT_EQ(ownerB.siblingLinks, links ? 1 : 0);
        EXPECT_EQ(ownerC.siblingLinks, links ? 1 : 0);
        EXPECT_EQ(parentOwner.childLinks, links ? 1 : 0);
    }
}

namespace {

// Drops another view's last reference when its opacity changes.
class DroppingView : public ZFView {
public:
    ZRK::SmartPtr<ZFView>* victim = nullptr;

protected:
    // Runs while the shared style is still notifying its views, so the victim is destroyed in the
    // middle of that pass.
    void OpacityChanged(int32_t) override {
        if (victim)
            *victim = nullptr;
    }
};

} // namespace

TEST(ViewStyle, ViewDroppedByAnotherListenerOfItsStyleIsNotCalled) {
    auto style = ZFStyle::Make();
    auto first = ZRK::SmartPtr<DroppingView>(new DroppingView);
    ZRK::SmartPtr<ZFView> second = MakeView();
    first->SetStyle(style);
    second->SetStyle(style);
    // Set only after both views share the style, so second is still alive when its own SetStyle is
    // called.
    first->victim = &second;
    // The style must notice that second has died during the pass and not call it. The first view
    // still finishes its own update, to 127.
    style->SetProperty(ZFString("opacity"), ZFStyleValue(0.5, 1));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(first->GetOpacity(), 127);
}
