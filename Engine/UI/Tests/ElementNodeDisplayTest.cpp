// The native nodes of plain elements: tool tips gated by opacity and resolved
// to the node under the pointer, drag-only hit tests, scroll bars passing
// drags and wheels on, and image nodes turning with their element.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "UITestSupport.h"
#include "ZFEvent.h"
#include "ZFTextView.h"
#include "ZFView.h"
#include "ZFWindow.h"
#include "ZepContentView.h"
#include "ZepGtkWindow.h"
#include "ZepImageIO.h"
#include "ZepImageView.h"
#include "ZepView.h"

namespace {

// Answers the questions a node puts to its owner. The node gets a pointer to it, so a test can
// change the fields after the node is built and the next hit test or tool tip query sees the new
// values. The tests declare it before the node, so it also outlives the node.
struct Element : ZepElementInfo {
    bool HasDragHandlers() override { return dragHandlers; }
    // The rectangle is written whatever the answer; only the return value says whether a clip
    // applies.
    bool GetClipRect(ZFRect& rect) override {
        rect = clip;
        return hasClip;
    }
    bool dragHandlers = false;
    bool hasClip = false;
    ZFRect clip;
};

// Counts the events that reach a view and keeps where they landed in view coordinates. The
// handlers do not call the base class, so counting is all that happens here.
class Recorder : public ZFView {
public:
    ZFString GetTypeName() const override { return ZFString("Recorder"); }
    int moves = 0, wheels = 0;
    // Shared by both handlers, so it belongs to whichever event came last.
    ZFPoint lastPoint;

protected:
    void MouseMoved(ZFEvent& event) override {
        ++moves;
        lastPoint = event.fViewPt;
    }
    void MouseWheel(ZFEvent& event) override {
        ++wheels;
        lastPoint = event.fViewPt;
    }
};

// A ZFString may hand out a null pointer, from which a std::string must not be built; null reads
// as empty text.
std::string Text(const ZFString& s) {
    return s.c_str() ? s.c_str() : "";
}

// A content view without a window, standing in for the one the nodes live in.
class ContentFixture : public ::testing::Test {
protected:
    // The widget starts with a floating reference. Sinking it gives the fixture a reference of its
    // own, which TearDown gives back.
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        fContent = new ZepContentView(nullptr);
        g_object_ref_sink(fContent->widget());
    }
    // The widget pointer is fetched first because it can only be reached through fContent. The
    // fixture's reference keeps the widget valid through the delete and the destroy, so the unref
    // has to come last.
    void TearDown() override {
        GtkWidget* area = fContent->widget();
        delete fContent;
        gtk_widget_destroy(area);
        g_object_unref(area);
    }
    ZepContentView* fContent = nullptr;
};

// Two readings are compared: keptToolTip() gives the text that was set whatever the opacity, while
// toolTipAt() gives what the pointer would be shown.
TEST(ElementNodes, ToolTipFollowsOpacity) {
    ZepView view;
    view.SetToolTip(ZFString(""));
    EXPECT_EQ(Text(view.keptToolTip()), "");

    view.SetToolTip(ZFString("hello"));
    EXPECT_EQ(Text(view.toolTipAt(ZFPoint(0, 0))), "hello");

    view.setOpacity(0);
    EXPECT_EQ(Text(view.toolTipAt(ZFPoint(0, 0))), "");
    // A tip set while the node is at opacity 0 is stored but not shown. Raising the opacity to 128
    // brings it out without setting it again.
    view.SetToolTip(ZFString("later"));
    EXPECT_EQ(Text(view.keptToolTip()), "later");
    EXPECT_EQ(Text(view.toolTipAt(ZFPoint(0, 0))), "");
    view.setOpacity(128);
    EXPECT_EQ(Text(view.toolTipAt(ZFPoint(0, 0))), "later");

    view.SetToolTip(ZFString(""));
    EXPECT_EQ(Text(view.toolTipAt(ZFPoint(0, 0))), "");
}

TEST(ElementNodes, ToolTipsResolveToTheNodeUnderThePoint) {
    ZepFrameView root;
    root.SetFrame(ZFRect(0, 0, 300, 300));
    ZepTextView below, above;
    ZepScrollBarView bar;
    // The first two frames overlap: one covers 10..110 on both axes, the other 50..150. The bar
    // stands apart at x 200..215.
    below.setMyBounds(ZFRect(10, 10, 100, 100));
    above.setMyBounds(ZFRect(50, 50, 100, 100));
    bar.setMyBounds(ZFRect(200, 0, 15, 300));
    below.SetToolTip(ZFString("below"));
    above.SetToolTip(ZFString("above"));
    bar.SetToolTip(ZFString("bar"));
    // Order matters: where frames overlap, the node added later is the one found, so "above" has
    // to follow "below".
    for (ZepNativeNode* node :
         {static_cast<ZepNativeNode*>(&below), static_cast<ZepNativeNode*>(&above),
          static_cast<ZepNativeNode*>(&bar)})
        root.documentView()->addSubview(node);

    // (60, 60) lies in both overlapping frames and goes to the later node, while (140, 140) lies
    // in that node alone. (109, 30) is just inside the right edge at 110, and (180, 5) falls in
    // the gap before the bar.
    struct {
        float x, y;
        const char* want;
    } cases[] = {{20, 20, "below"}, {60, 60, "above"}, {140, 140, "above"},
                 {205, 5, "bar"},   {180, 5, ""},      {109, 30, "below"}};
    for (const auto& c : cases)
        EXPECT_EQ(Text(ZepToolTipAt(&root, ZFPoint(c.x, c.y))), c.want) << c.x << "," << c.y;

    // Hidden nodes and nodes at opacity 0 show nothing; the node beneath does.
    above.SetHidden(true);
    EXPECT_EQ(Text(ZepToolTipAt(&root, ZFPoint(60, 60))), "below");
    above.SetHidden(false);
    EXPECT_EQ(ZepNodeAt(&root, ZFPoint(60, 60), ZepHitPurpose::kToolTip), &above);
    // The nodes are locals, so they are taken out of the tree while all of it still exists.
    above.removeFromSuperview();
    below.removeFromSuperview();
    bar.removeFromSuperview();
}

TEST(ElementNodes, DrawingAreaAsksTheNodesForToolTips) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* area = gtk_drawing_area_new();
    // With this reference the area stays valid after gtk_widget_destroy, until the unref at the
    // end.
    g_object_ref_sink(area);
    ZepNativeNode root;
    ZepTextView text;
    text.setMyBounds(ZFRect(0, 0, 50, 50));
    text.SetToolTip(ZFString("tip"));
    root.addSubview(&text);
    ZepInstallNodeToolTips(area, &root);
    EXPECT_TRUE(gtk_widget_get_has_tooltip(area));
    // Emits the signal directly, so neither a pointer nor a main loop is needed. The handler's
    // answer comes back through the last argument, which starts as FALSE in case no handler sets
    // it.
    auto ask = [&](int x, int y) {
        GtkTooltip* tooltip = GTK_TOOLTIP(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
        gboolean shown = FALSE;
        g_signal_emit_by_name(area, "query-tooltip", x, y, FALSE, tooltip, &shown);
        g_object_unref(tooltip);
        return shown;
    };
    EXPECT_TRUE(ask(10, 10));
    EXPECT_FALSE(ask(60, 10));
    ZepRemoveNodeToolTips(area, &root);
    // The handlers are searched by their user data, which is the root. None may be left, because
    // the root is a local and a later query would call into a destroyed object.
    EXPECT_EQ(g_signal_handler_find(area, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &root), 0u);
    text.removeFromSuperview();
    gtk_widget_destroy(area);
    g_object_unref(area);
}

TEST(ElementNodes, WidgetWindowsShowTheToolTipsOfTheirElements) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ZepGtkWindow::Install();
    ZFWindow* window = ZFWindow::Create();
    window->SetWidth(200);
    window->SetHeight(100);
    // This reference keeps the text alive after RemoveFromSuperview below.
    auto text = ZRK::SmartPtr<ZFTextView>(new ZFTextView());
    text->SetText(ZFString("label"));
    text->SetPosition(ZFPoint(20, 30));
    text->SetWidth(60);
    text->SetHeight(20);
    text->SetToolTip(ZFString("about the label"));
    window->GetRootView()->AddSubview(text.get());
    window->UpdateIfNeeded(true);
    GtkWidget* area = ZepGtkWindow::From(window->GetNativeWindow())->contentView()->widget();
    EXPECT_TRUE(gtk_widget_get_has_tooltip(area));
    auto ask = [&](int x, int y) {
        GtkTooltip* tooltip = GTK_TOOLTIP(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
        gboolean shown = FALSE;
        g_signal_emit_by_name(area, "query-tooltip", x, y, FALSE, tooltip, &shown);
        g_object_unref(tooltip);
        return shown == TRUE;
    };
    // The label covers x 20..80 and y 30..50, so (30, 30) sits on its top edge, which counts as
    // inside, and (150, 80) is clear of it.
    EXPECT_TRUE(ask(30, 30));
    EXPECT_FALSE(ask(150, 80));
    // A transparent element keeps its tip to itself.
    text->SetOpacity(0);
    EXPECT_FALSE(ask(30, 30));
    // Opacity is restored before the removal, so the last refusal can only come from the label
    // having left the window.
    text->SetOpacity(255);
    text->RemoveFromSuperview();
    EXPECT_FALSE(ask(30, 30));
    window->Close();
}

// A drag hit needs three things at once: an owner with drag handlers, a drag in progress on the
// content view, and an opacity above 0. Each is missing once while the other two hold.
TEST_F(ContentFixture, TextNodesTakeOnlyDragsTheirOwnerHandles) {
    Element element;
    ZepTextView text(nullptr, &element);
    // The parent view is where the node learns that a drag is in progress. The root below only
    // serves as the tree to search.
    text.setParentView(fContent);
    text.setMyBounds(ZFRect(0, 0, 40, 40));
    ZepNativeNode root;
    root.addSubview(&text);
    auto dragHit = [&] { return ZepNodeAt(&root, ZFPoint(5, 5), ZepHitPurpose::kDrag); };

    element.dragHandlers = true;
    EXPECT_EQ(dragHit(), nullptr); // nothing is being dragged
    fContent->setDraggingInProgress(true);
    EXPECT_EQ(dragHit(), &text);
    text.setOpacity(0);
    EXPECT_EQ(dragHit(), nullptr);
    text.setOpacity(255);
    element.dragHandlers = false;
    EXPECT_EQ(dragHit(), nullptr);
    text.removeFromSuperview();
}

TEST(ElementNodes, ScrollBarPassesDragsAndWheelsOn) {
    auto parent = ZRK::SmartPtr<Recorder>(new Recorder);
    parent->SetAcceptsSubviews(true);
    auto barView = ZRK::SmartPtr<Recorder>(new Recorder);
    ZepScrollBarView bar(barView.get());
    bar.setMyBounds(ZFRect(0, 0, 15, 100));

    ZFEvent drag(ZFEvent::kMouseDragged);
    // A drag arrives at the view as a mouse move. Its point is cut to whole numbers, not rounded:
    // (7.8, 40.6) becomes (7, 40), where rounding would give (8, 41).
    bar.mouseDragged(drag, ZFPoint(7.8f, 40.6f));
    EXPECT_EQ(barView->moves, 1);
    EXPECT_EQ(barView->lastPoint, ZFPoint(7, 40));

    // Without a parent the wheel goes nowhere.
    ZFEvent wheel(ZFEvent::kScrollWheel);
    EXPECT_FALSE(bar.scrollWheel(wheel, ZFPoint(3, 3)));
    ASSERT_EQ(parent->AddSubview(barView.get()), ZFView::kTreeOK);
    // The wheel goes to the superview of the bar's view, with the point cut the same way, and the
    // result tells whether anyone took it.
    EXPECT_TRUE(bar.scrollWheel(wheel, ZFPoint(3.9f, 9.2f)));
    EXPECT_EQ(parent->wheels, 1);
    EXPECT_EQ(parent->lastPoint, ZFPoint(3, 9));

    // The view the bar scrolls takes the wheel when there is one.
    auto scrolled = ZRK::SmartPtr<Recorder>(new Recorder);
    bar.setScrolledView(scrolled.get());
    EXPECT_TRUE(bar.scrollWheel(wheel, ZFPoint(1, 1)));
    EXPECT_EQ(scrolled->wheels, 1);
    // Still 1: the scrolled view replaces the parent as the receiver, it does not come in addition
    // to it.
    EXPECT_EQ(parent->wheels, 1);
    parent->RemoveSubview(barView.get());
}

TEST(ElementNodes, ImageNodeTurnsAboutTheRegistrationPoint) {
    auto image = ZRK::SmartPtr<Recorder>(new Recorder);
    ZepImageView node(image.get());
    image->SetRegistrationPoint(ZFPoint(10, 0));
    image->SetRotation(90);
    node.setMyBounds(ZFRect(100, 100, 40, 20));
    // The pivot is the bounds origin plus the registration point, (110, 100). The unturned origin
    // lies 10 to its left; a turn of 90 degrees puts it 10 above, at (110, 90).
    EXPECT_NEAR(node.frame().origin.x, 110, 1e-4);
    EXPECT_NEAR(node.frame().origin.y, 90, 1e-4);
    EXPECT_EQ(node.frameRotation(), 90);
    EXPECT_TRUE(node.needsRefresh());

    // The registration point stays where the element has it.
    ZFPoint local = node.toLocal(ZFPoint(110, 100));
    EXPECT_NEAR(local.x, 10, 1e-4);
    EXPECT_NEAR(local.y, 0, 1e-4);

    image->SetRotation(0);
    node.setMyBounds(ZFRect(100, 100, 40, 20));
    // Without rotation the origin has to match exactly, with no tolerance as for the turned frame.
    EXPECT_EQ(node.frame().origin, ZFPoint(100, 100));
    EXPECT_EQ(node.frameRotation(), 0);

    // Unrotated elements never turn the node.
    ZepImageView plain(image.get());
    plain.setMyBounds(ZFRect(5, 5, 10, 10));
    EXPECT_EQ(plain.frame().origin, ZFPoint(5, 5));
    EXPECT_EQ(plain.frameRotation(), 0);
}

TEST(ElementNodes, RotatedImageNodeResolvesToolTipsInItsTurnedFrame) {
    auto image = ZRK::SmartPtr<Recorder>(new Recorder);
    ZepImageView node(image.get());
    image->SetRegistrationPoint(ZFPoint(0, 0));
    image->SetRotation(90);
    node.setMyBounds(ZFRect(100, 100, 40, 10));
    node.SetToolTip(ZFString("turned"));
    ZepNativeNode root;
    root.addSubview(&node);
    // Turned by 90 degrees about (100, 100), the 40 x 10 frame covers x 90..100
    // and y 100..140.
    EXPECT_EQ(Text(ZepToolTipAt(&root, ZFPoint(95, 130))), "turned");
    // This point is inside the unturned frame, x 100..140 and y 100..110, so a hit test that
    // ignored the rotation would fail here.
    EXPECT_EQ(Text(ZepToolTipAt(&root, ZFPoint(130, 105))), "");
    node.removeFromSuperview();
}

TEST_F(ContentFixture, ImageNodeToolTipAndDropsStayInTheClipRectangle) {
    Element element;
    element.hasClip = true;
    // The clip is smaller than the 50 x 50 node: (30, 5) is beyond its width and (5, 40) beyond
    // its height, though both are inside the node.
    element.clip = ZFRect(0, 0, 20, 10);
    auto image = ZRK::SmartPtr<Recorder>(new Recorder);
    ZepImageView node(image.get(), &element);
    node.setParentView(fContent);
    node.setMyBounds(ZFRect(0, 0, 50, 50));
    node.SetToolTip(ZFString("clipped"));
    EXPECT_EQ(Text(node.toolTipAt(ZFPoint(5, 5))), "clipped");
    EXPECT_EQ(Text(node.toolTipAt(ZFPoint(30, 5))), "");
    EXPECT_EQ(Text(node.toolTipAt(ZFPoint(5, 40))), "");

    // Ordinary clicks never stop at the node; drops do, inside the clip.
    EXPECT_FALSE(node.hitTest(ZFPoint(5, 5), ZepHitPurpose::kDrag));
    element.dragHandlers = true;
    fContent->setDraggingInProgress(true);
    EXPECT_TRUE(node.hitTest(ZFPoint(5, 5), ZepHitPurpose::kDrag));
    // The handlers and the drag are both in place, so only the clip can refuse this point.
    EXPECT_FALSE(node.hitTest(ZFPoint(30, 5), ZepHitPurpose::kDrag));

    // An empty clip rectangle shows no tool tip at all.
    element.clip = ZFRect(0, 0, 0, 10);
    EXPECT_EQ(Text(node.toolTipAt(ZFPoint(0, 0))), "");
}

// A new node already has mode 0, so setting 0 again asks for nothing; only a different value does.
TEST(ElementNodes, FillModeChangeAsksForARefresh) {
    ZepImageView node;
    EXPECT_FALSE(node.needsRefresh());
    node.setFillMode(0);
    EXPECT_FALSE(node.needsRefresh());
    node.setFillMode(1);
    EXPECT_TRUE(node.needsRefresh());
    EXPECT_EQ(node.fillMode(), 1);
}

TEST(ElementNodes, AnimatedImageFramesCycleForever) {
    // GIF delays are in hundredths of a second, so 5, 0 and 20 become 0.05, 0 and 0.2 seconds. The
    // zero delay is passed on as it is, not raised to a minimum.
    std::vector<uint8_t> gif = MakeGif(4, 4, {1, 2, 3}, 5, 0, {5, 0, 20});
    ZepDecodedImage decoded;
    ASSERT_TRUE(ZepDecodeImage(gif.data(), gif.size(), decoded));
    ASSERT_TRUE(decoded.animation);
    ZepAnimatedImageFrames frames(decoded.animation);
    ASSERT_EQ(frames.frameCount(), 3u);
    std::vector<unsigned> seen;
    std::vector<float> durations;
    // Frame and duration are read before advancing. Five steps over three frames go past the end
    // once and show the wrap to frame 0.
    for (int i = 0; i < 5; ++i) {
        seen.push_back(frames.currentFrame());
        durations.push_back(frames.frameDuration());
        frames.advance();
    }
    EXPECT_EQ(seen, (std::vector<unsigned>{0, 1, 2, 0, 1}));
    EXPECT_FLOAT_EQ(durations[0], 0.05f);
    EXPECT_FLOAT_EQ(durations[1], 0.0f);
    EXPECT_FLOAT_EQ(durations[2], 0.2f);

    frames.setCurrentFrame(7); // out of range: ignored
    // Five advances from frame 0 leave 5 mod 3 = 2. Wrapping 7 would have given 1, so a 2 shows
    // that the call changed nothing.
    EXPECT_EQ(frames.currentFrame(), 2u);
    frames.setCurrentFrame(1);
    EXPECT_EQ(frames.currentFrame(), 1u);

    ZepAnimatedImageFrames still(nullptr);
    EXPECT_EQ(still.frameCount(), 0u);
    EXPECT_EQ(still.frameDuration(), 0.0f);
    // With no frames there is nothing to wrap around, and the index has to stay at 0.
    still.advance();
    EXPECT_EQ(still.currentFrame(), 0u);
}

} // namespace
