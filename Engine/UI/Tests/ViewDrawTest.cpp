// Drawing a view tree (rotation through an off-screen bitmap, opacity, debug
// outlines), dirty-area collection, style inheritance and its propagation,
// the typed style getters and the tree dump.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "UITestSupport.h"
#include "ViewTestSupport.h"
#include "ZFBitmap.h"
#include "ZFGraphicsContext.h"
#include "ZFLogger.h"
#include "ZepUtils.h"

namespace {

// The frame is in the parent's coordinates. It is applied as a position and two sizes, so a caller
// that later sets a registration point moves the frame away from the rectangle given here.
ZRK::SmartPtr<ZFView> MakeSwatch(const ZFColor& color, const ZFRect& frame) {
    auto v = ZRK::SmartPtr<ZFView>(new Swatch(color));
    v->SetPosition(frame.origin);
    v->SetWidth(frame.size.width);
    v->SetHeight(frame.size.height);
    return v;
}

ZRK::SmartPtr<ZFView> MakeRoot(float w, float h) {
    auto root = MakeContainer();
    root->SetWidth(w);
    root->SetHeight(h);
    return root;
}

// Alpha comes first, then red, green and blue, the same order as the fields of Px.
const ZFColor kRed(255, 255, 0, 0);

} // namespace

TEST(ViewRender, RotatedChildIsDrawnThroughABitmapAndReachesAClipItsFrameMisses) {
    auto root = MakeRoot(60, 60);
    // 40 x 10 turned a quarter about its centre: it stands at x 25..35, y 10..50.
    auto bar = MakeSwatch(kRed, ZFRect(30, 30, 40, 10));
    // The position is where the registration point lands. With (20, 5), the middle of the 40 x 10
    // bar, position (30, 30) puts the unrotated frame at (30 - 20, 30 - 5) = (10, 25). GetFrame
    // leaves the rotation out, which the assertion below relies on.
    bar->SetRegistrationPoint(ZFPoint(20, 5));
    bar->SetRotation(90);
    root->AddSubview(bar.get());
    root->LayoutTree();
    ASSERT_EQ(bar->GetFrame(), ZFRect(10, 25, 40, 10));

    auto whole = root->CreateSnapshot();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->GetWidth(), 60);
    // The first two probes lie in the turned bar but above and below the unrotated frame, whose y
    // runs from 25 to 35. The next two lie in the unrotated frame but left and right of the turned
    // bar. A bar drawn without its rotation would fail all four.
    EXPECT_PX(whole, 30, 15, Px{255, 255, 0, 0});
    EXPECT_PX(whole, 30, 45, Px{255, 255, 0, 0});
    EXPECT_PX(whole, 15, 30, Px{0, 0, 0, 0});
    EXPECT_PX(whole, 45, 30, Px{0, 0, 0, 0});

    // A clip above the unrotated frame still meets the rotated one.
    auto clipped = ZFBitmap::Create(60, 60, true);
    {
        ZFGraphicsContext gc(clipped);
        // The clip covers y 10..20 and the unrotated frame starts at y 25, so a visibility test
        // against that frame would drop the bar. The probe at (30, 30) is inside the bar but
        // outside the clip and has to stay clear.
        gc.ClipToRect(ZFRect(25, 10, 10, 10));
        root->Render(gc);
    }
    EXPECT_PX(clipped, 30, 15, Px{255, 255, 0, 0});
    EXPECT_PX(clipped, 30, 30, Px{0, 0, 0, 0});
}

TEST(ViewRender, HiddenAndTransparentChildrenAreSkippedAndRotatedContainersCarryOpacity) {
    auto root = MakeRoot(40, 40);
    auto hidden = MakeSwatch(kRed, ZFRect(0, 0, 10, 10));
    hidden->SetVisible(false);
    auto clear = MakeSwatch(kRed, ZFRect(10, 0, 10, 10));
    clear->SetOpacity(0);
    root->AddSubview(hidden.get());
    root->AddSubview(clear.get());

    // A half-transparent container turned a full half-turn about its centre:
    // its composite carries its opacity.
    auto box = MakeContainer();
    // With the registration point in the middle, the box covers 20..40 on both axes, and a
    // half-turn maps that square onto itself. The probe at (30, 30) is therefore well inside, away
    // from any softened edge.
    box->SetPosition(ZFPoint(30, 30));
    box->SetWidth(20);
    box->SetHeight(20);
    box->SetRegistrationPoint(ZFPoint(10, 10));
    box->SetRotation(180);
    box->SetOpacity(128);
    auto inner = MakeSwatch(ZFColor(255, 0, 0, 255), ZFRect(0, 0, 20, 20));
    box->AddSubview(inner.get());
    root->AddSubview(box.get());
    root->LayoutTree();

    auto bitmap = root->CreateSnapshot();
    ASSERT_TRUE(bitmap);
    EXPECT_PX(bitmap, 5, 5, Px{0, 0, 0, 0});
    EXPECT_PX(bitmap, 15, 5, Px{0, 0, 0, 0});
    // Pixels are premultiplied: opaque blue at opacity 128 gives alpha 128 and blue 255 * 128 /
    // 255 = 128. A blue of 255 would mean the colour was not scaled, and an alpha of 255 that the
    // opacity was lost.
    EXPECT_PX(bitmap, 30, 30, Px{128, 0, 0, 128});
}

TEST(ViewRender, SizesNoBitmapCanHoldDrawNothingInsteadOfFailing) {
    auto root = MakeRoot(40, 40);
    // The rotation sends this view through an off-screen bitmap of a size that cannot be made. It
    // is added before the plain swatch, so the probe at (25, 25) shows that giving up on one child
    // does not end the drawing of its later siblings.
    auto huge = MakeSwatch(kRed, ZFRect(0, 0, 1e12f, 10));
    huge->SetRotation(30);
    auto plain = MakeSwatch(ZFColor(255, 0, 0, 255), ZFRect(20, 20, 10, 10));
    root->AddSubview(huge.get());
    root->AddSubview(plain.get());
    root->LayoutTree();
    auto bitmap = root->CreateSnapshot();
    ASSERT_TRUE(bitmap);
    EXPECT_PX(bitmap, 25, 25, Px{255, 0, 0, 255});

    // Each side needs its own guard. NaN fails every ordered comparison, so a plain "too large"
    // test lets it pass; 1e12 does not fit a 32-bit int; 40000 does fit and needs only 400,000
    // pixels, yet the length of the side alone must refuse it.
    for (float side : {std::numeric_limits<float>::quiet_NaN(), 1e12f, 40000.0f}) {
        auto view = MakeSwatch(kRed, ZFRect(0, 0, side, 10));
        view->LayoutTree();
        EXPECT_FALSE(view->CreateSnapshot()) << side;
    }
}

namespace {

// Kept at namespace scope because the reader is a plain function that gets only the key, with no
// context pointer to carry test state.
bool sOutlinesPreference = false;
// Any other key reads as false, so the test switches on nothing but the outlines.
bool ReadPreference(const char* key) {
    return std::string(key) == "DebugViewOutlines" && sOutlinesPreference;
}

} // namespace

TEST(ViewRender, DebugOutlinesAreReadOnceFromThePreferences) {
    ZepSetUserDefaultBoolReader(&ReadPreference);
    // Drops a value that an earlier drawing in this process may have cached. The preference can
    // still be set after this call, since it is read at the next drawing.
    ZFView::ForgetDebugOutlineSetting();
    sOutlinesPreference = true;
    auto root = MakeRoot(20, 20);
    auto outlined = root->CreateSnapshot();
    // A one-point red outline one point inside the bounds; nothing in the middle.
    Px edge = PixelAt(*outlined, 1, 10);
    // Red need only be present, which leaves the strength of the outline open; green at zero rules
    // out a white or grey line.
    EXPECT_GT(edge.r, 0);
    EXPECT_EQ(edge.g, 0);
    EXPECT_PX(outlined, 10, 10, Px{0, 0, 0, 0});

    // Kept for the life of the process.
    sOutlinesPreference = false;
    // The preference is now false but the outline remains, so the cached value was used. Only the
    // forgetting below makes the next snapshot read it again.
    EXPECT_GT(PixelAt(*root->CreateSnapshot(), 1, 10).r, 0);

    ZFView::ForgetDebugOutlineSetting();
    EXPECT_PX(root->CreateSnapshot(), 1, 10, Px{0, 0, 0, 0});
    // The reader and the cached setting are shared by the whole process. Both are reset, the
    // reader first, so that later tests neither call this function nor see its answer.
    ZepSetUserDefaultBoolReader(nullptr);
    ZFView::ForgetDebugOutlineSetting();
}

TEST(ViewDirty, RectanglesUniteAndTheSubtreeIsCollectedInParentCoordinates) {
    FakeWindow window;
    auto root = MakeRoot(100, 100);
    auto child = MakeSwatch(kRed, ZFRect(50, 40, 30, 30));
    root->AddSubview(child.get());
    root->SetWindow(&window);
    root->LayoutTree();
    // Building and laying out the tree leaves marks of its own. Collecting clears them, so the
    // checks below see only what the test marks.
    root->CollectDirtyRect();
    EXPECT_FALSE(root->IsDirty());
    EXPECT_FALSE(child->IsDirty());

    int marks = window.needsDisplay;
    // Rectangles are in the child's own coordinates and grow outward to whole points: 0.5 becomes
    // 0. United with (20, 20, 5, 5), whose far corner is (25, 25), this gives (0, 0, 25, 25),
    // including the gap between the two.
    child->SetNeedsDisplayInRect(ZFRect(0.5f, 0.5f, 10, 10));
    child->SetNeedsDisplayInRect(ZFRect(20, 20, 5, 5));
    EXPECT_GT(window.needsDisplay, marks);
    EXPECT_EQ(child->GetDirtyRect(), ZFRect(0, 0, 25, 25));
    // Empty rectangles mark nothing.
    child->SetNeedsDisplayInRect(ZFRect(5, 5, 0, 0));
    EXPECT_EQ(child->GetDirtyRect(), ZFRect(0, 0, 25, 25));
    // The child's rectangle is shifted by its origin (50, 40). The call also clears the marks,
    // which is why a second one returns an empty rectangle.
    EXPECT_EQ(root->CollectDirtyRect(), ZFRect(50, 40, 25, 25));
    EXPECT_FALSE(child->IsDirty());
    EXPECT_EQ(root->CollectDirtyRect(), ZFRect());

    // Whole, then a part: still whole.
    child->SetNeedsDisplay(true);
    child->SetNeedsDisplayInRect(ZFRect(1, 1, 2, 2));
    EXPECT_EQ(child->GetDirtyRect(), ZFRect(0, 0, 30, 30));
    // A part, then whole: whole.
    root->CollectDirtyRect();
    child->SetNeedsDisplayInRect(ZFRect(1, 1, 2, 2));
    child->SetNeedsDisplay(true);
    EXPECT_EQ(child->GetDirtyRect(), ZFRect(0, 0, 30, 30));

    // A view hidden while dirty still gives its area.
    root->CollectDirtyRect();
    child->SetVisible(false);
    // The area must be repainted to remove what the view drew there, so the walk may not skip a
    // view merely because it is hidden.
    EXPECT_EQ(root->CollectDirtyRect(), ZFRect(50, 40, 30, 30));
    root->SetWindow(nullptr);
}

namespace {

// Records the window's dirty-state lock around the marks views make.
struct LockRecordingWindow : FakeWindow {
    // Only a flag, with no real exclusion: a second lock is reported as a test failure where a
    // real non-recursive lock would hang.
    void LockDirtyState() override {
        ++locks;
        EXPECT_FALSE(locked) << "the window lock is not recursive";
        locked = true;
    }
    void UnlockDirtyState() override {
        EXPECT_TRUE(locked);
        locked = false;
    }
    // The base call keeps the needsDisplay count going; the flag is sampled at this very moment to
    // tell whether the caller holds the lock.
    void SetNeedsDisplay() override {
        FakeWindow::SetNeedsDisplay();
        marksUnderLock += locked ? 1 : 0;
    }
    bool locked = false;
    // Counts calls to LockDirtyState only. Tests that set the flag directly to play the drawing
    // pass do not change it.
    int locks = 0;
    int marksUnderLock = 0;
};

} // namespace

TEST(ViewDirty, MarksTellTheWindowUnderItsLockAndCollectingTakesItNot) {
    LockRecordingWindow window;
    auto root = MakeRoot(100, 100);
    auto child = MakeSwatch(kRed, ZFRect(10, 10, 30, 30));
    root->AddSubview(child.get());
    root->SetWindow(&window);
    root->LayoutTree();
    // The drawing pass holds the window lock while it collects.
    window.locked = true;
    // If collecting took the lock itself, LockDirtyState would find the flag already set and fail
    // the test.
    root->CollectDirtyRect();
    window.locked = false;

    // Taken after the setup, whose own marks would otherwise be counted. The collection between
    // the two marks makes the second start from a clean view.
    int locks = window.locks;
    int marks = window.needsDisplay;
    int marksUnderLock = window.marksUnderLock;
    child->SetNeedsDisplayInRect(ZFRect(1, 1, 2, 2));
    window.locked = true;
    root->CollectDirtyRect();
    window.locked = false;
    child->SetNeedsDisplay(true);
    // Two marks, two locks and two notices, each given while the lock was held; the collection in
    // between adds to none of the counts.
    EXPECT_EQ(window.locks, locks + 2);
    EXPECT_EQ(window.needsDisplay, marks + 2);
    EXPECT_EQ(window.marksUnderLock, marksUnderLock + 2);
    EXPECT_FALSE(window.locked);

    window.locked = true;
    locks = window.locks;
    EXPECT_EQ(root->CollectDirtyRect(), ZFRect(10, 10, 30, 30));
    EXPECT_EQ(window.locks, locks);
    window.locked = false;
    root->SetWindow(nullptr);
}

namespace {

class DeferredView : public ZFView {
public:
    int runs = 0;
    bool leaveOnUpdate = false;

protected:
    // Leaving here changes the parent's list of children while the parent is walking it, the case
    // the second half of the test is about.
    void DeferredUpdate() override {
        ++runs;
        if (leaveOnUpdate)
            RemoveFromSuperview();
    }
};

} // namespace

TEST(ViewDirty, DeferredUpdatesRunOncePerRequest) {
    auto root = MakeRoot(10, 10);
    auto view = ZRK::SmartPtr<DeferredView>(new DeferredView);
    root->AddSubview(view.get());
    view->RequestDeferredUpdate();
    EXPECT_TRUE(view->IsDirty());
    // The first run uses up the request, so the second finds nothing to do.
    root->RunDeferredUpdates();
    root->RunDeferredUpdates();
    EXPECT_EQ(view->runs, 1);

    // A view that leaves its parent in its update does not cost its later
    // siblings theirs.
    auto leaving = ZRK::SmartPtr<DeferredView>(new DeferredView);
    leaving->leaveOnUpdate = true;
    auto last = ZRK::SmartPtr<DeferredView>(new DeferredView);
    // The order matters: the leaver stands just before the last view, which a walk by index over
    // the live list would skip once the leaver is gone.
    root->AddSubview(leaving.get());
    root->AddSubview(last.get());
    leaving->RequestDeferredUpdate();
    last->RequestDeferredUpdate();
    view->RequestDeferredUpdate();
    root->RunDeferredUpdates();
    EXPECT_EQ(leaving->runs, 1);
    EXPECT_EQ(leaving->GetParent(), nullptr);
    EXPECT_EQ(last->runs, 1);
    // One run from the first half and one from this request.
    EXPECT_EQ(view->runs, 2);
}

namespace {

class StyleRecorder : public ZFView {
public:
    // Names in the order they were applied; a property applied twice appears twice, so comparing
    // whole vectors also catches repeats.
    std::vector<std::string> applied;

protected:
    void ApplyStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                            const ZFStyleValue& newValue) override {
        applied.emplace_back(name.c_str());
        // The view must still act on the property, or the recorder would change the behaviour it
        // observes.
        ZFView::ApplyStyleProperty(name, oldValue, newValue);
    }
};

ZFStyleValue Keyword(const char* k) {
    return ZFStyleValue(ZFStyleValue::kIdentifier, ZFString(k));
}

} // namespace

TEST(ViewStyleAccess, InheritanceAndPropagationFollowTheInheritedFlagAndTheInheritKeyword) {
    auto root = MakeContainer();
    auto middle = ZRK::SmartPtr<StyleRecorder>(new StyleRecorder);
    middle->SetAcceptsSubviews(true);
    auto plain = ZRK::SmartPtr<StyleRecorder>(new StyleRecorder);
    auto own = ZRK::SmartPtr<StyleRecorder>(new StyleRecorder);
    auto inherits = ZRK::SmartPtr<StyleRecorder>(new StyleRecorder);
    root->AddSubview(middle.get());
    middle->AddSubview(plain.get());
    middle->AddSubview(own.get());
    middle->AddSubview(inherits.get());
    // These two are set before the records are cleared, so the records hold only what the changes
    // to the ancestors cause.
    own->GetStyle()->SetProperty(ZFString("color"), ZFStyleValue(ZFColor(255, 0, 255, 0)));
    inherits->GetStyle()->SetProperty(ZFString("background-color"), Keyword("inherit"));
    for (auto* v : {middle.get(), plain.get(), own.get(), inherits.get()})
        static_cast<StyleRecorder*>(v)->applied.clear();

    root->GetStyle()->SetProperty(ZFString("color"), ZFStyleValue(ZFColor(255, 0, 0, 255)));
    EXPECT_EQ(middle->applied, std::vector<std::string>{"color"});
    EXPECT_EQ(plain->applied, std::vector<std::string>{"color"});
    // The child's own colour stops the change coming from the root, while its sibling gets it
    // through the middle view, which sets no colour itself.
    EXPECT_TRUE(own->applied.empty());
    EXPECT_EQ(plain->GetColor(), ZFColor(255, 0, 0, 255));
    EXPECT_EQ(own->GetColor(), ZFColor(255, 0, 255, 0));

    // Not inherited: only a child that asks with the keyword follows.
    middle->applied.clear();
    plain->applied.clear();
    inherits->applied.clear();
    middle->GetStyle()->SetProperty(ZFString("background-color"),
                                    ZFStyleValue(ZFColor(255, 1, 2, 3)));
    EXPECT_TRUE(plain->applied.empty());
    EXPECT_EQ(inherits->applied, std::vector<std::string>{"background-color"});
    EXPECT_EQ(plain->GetBackgroundColor(), ZFColor(0, 0, 0, 0));
    EXPECT_EQ(inherits->GetBackgroundColor(), ZFColor(255, 1, 2, 3));
    ZFStyleValue value;
    // Values travel down only: the background set on the middle view is not found from its parent.
    EXPECT_FALSE(root->FindStyleValue(ZFString("background-color"), value));

    // Opacity set through the style reaches the view.
    plain->GetStyle()->SetProperty(ZFString("opacity"), ZFStyleValue(0.5, 1));
    // 0.5 * 255 is 127.5, and the fraction is dropped rather than rounded up.
    EXPECT_EQ(plain->GetOpacity(), 127);
}

TEST(ViewStyleAccess, TypedGettersAndTheirDefaults) {
    auto parent = MakeContainer();
    auto view = MakeView();
    parent->AddSubview(view.get());
    EXPECT_EQ(view->GetFontSize(), 12);
    EXPECT_EQ(view->GetTextAlign(), 0);
    EXPECT_EQ(view->GetTextTruncation(), 0);
    EXPECT_EQ(view->GetColor(), ZFColor(255, 0, 0, 0));
    EXPECT_EQ(view->GetShadow().kind, 0);
    ZFStyleValue family = view->GetFontFamily();
    ASSERT_EQ(family.GetType(), ZFStyleValue::kList);
    EXPECT_FALSE(family.GetList().empty());
    EXPECT_NE(family.GetList()[0].GetString(), "sans-serif");

    // Set on the parent, so the getters of the view below have to find these values by
    // inheritance.
    ZFStyle* style = parent->GetStyle();
    style->SetProperty(ZFString("font-size"), ZFStyleValue(18.0, 1));
    style->SetProperty(ZFString("font-style"), Keyword("oblique"));
    style->SetProperty(ZFString("font-weight"), ZFStyleValue(700.0, 1));
    // Not inherited: the view's own.
    view->GetStyle()->SetProperty(
        ZFString("text-decoration"),
        ZFStyleValue(std::vector<ZFStyleValue>{Keyword("underline"), Keyword("line-through")}));
    style->SetProperty(ZFString("text-align"), Keyword("justify"));
    EXPECT_EQ(view->GetFontSize(), 18);
    // Four sources meet in one mask: weight 700 gives bold, "oblique" counts as italic, and the
    // view's own list gives both line flags.
    EXPECT_EQ(view->GetFontStyle(), uint32_t(ZFView::kFontBold | ZFView::kFontItalic |
                                             ZFView::kFontUnderline | ZFView::kFontLineThrough));
    EXPECT_EQ(view->GetTextAlign(), 4);
    view->GetStyle()->SetProperty(ZFString("font-size"), Keyword("large"));
    // A keyword is no usable size. The view's own value still hides the parent's 18, so the result
    // is the default 12.
    EXPECT_EQ(view->GetFontSize(), 12);

    ZFStyle* own = view->GetStyle();
    own->SetProperty(ZFString("-zep-shadow-color"), ZFStyleValue(ZFColor(100, 10, 20, 30)));
    own->SetProperty(
        ZFString("-zep-shadow-offset"),
        ZFStyleValue(std::vector<ZFStyleValue>{ZFStyleValue(2.7, 5), ZFStyleValue(-3.0, 5)}));
    own->SetProperty(ZFString("-zep-text-truncation"), Keyword("middle"));
    ZFShadow shadow = view->GetShadow();
    EXPECT_EQ(shadow.kind, 1);
    // The alpha of the shadow colour moves into the opacity, 100 here, and the colour comes back
    // opaque. The offset loses its fraction: 2.7 becomes 2.
    EXPECT_EQ(shadow.color, ZFColor(255, 10, 20, 30));
    EXPECT_EQ(shadow.opacity, 100u);
    EXPECT_EQ(shadow.offset, ZFPoint(2, -3));
    EXPECT_EQ(view->GetTextTruncation(), 2);
}

TEST(ViewDump, OneLinePerViewIndentedByDepth) {
    auto logger = ZFLogger::Make();
    logger->fLevel = 1;
    std::vector<std::string> lines;
    // The lambda captures nothing, so it can serve as a plain callback; the vector reaches it
    // through the refcon pointer.
    logger->SetLogReporter(
        [](ZFLogger::LogType, const ZFString& text, void* refcon) {
            static_cast<std::vector<std::string>*>(refcon)->emplace_back(text.c_str());
        },
        &lines);
    auto root = MakeRoot(10, 20);
    FakeOwner owner(kCompatZOrder | kCompatRegistration, "text001");
    auto child = ZRK::SmartPtr<ZFView>(new Swatch(kRed));
    auto named = MakeView(&owner);
    root->AddSubview(child.get());
    child->SetAcceptsSubviews(true);
    child->AddSubview(named.get());
    root->LayoutTree();
    root->Dump(logger.get(), 0);
    ASSERT_EQ(lines.size(), 3u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The address differs on each run, hence the separate search for the text after it.
    EXPECT_EQ(lines[0].rfind("View (0x", 0), 0u) << lines[0];
    // The height is printed before the width: this root is 10 wide and 20 high but reads "20 10".
    EXPECT_NE(lines[0].find("): (0 0 20 10) d:1 z:0 v:1 o:255 "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("  Swatch (", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("    View (", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" text001 "), std::string::npos) << lines[2];
    // No logger: nothing, and no crash.
    root->Dump(nullptr, 0);
}
