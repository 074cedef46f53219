// The first-run callout on a real X display: the dock model opens it through
// its callout hook when a callout is due, beside the dock window's frame;
// Continue turns the page and the close box ends it, both pressed with XTest.
#include "ScratchFolder.h"

#include "ZFDockCallout.h"
#include "ZFEngine.h"
#include "ZFImageButton.h"
#include "ZFPrefs.h"
#include "ZFTextLink.h"
#include "ZFTextView.h"
#include "ZFWidgetDock.h"
#include "ZepEngineRelays.h"
#include "ZepGtkWindow.h"
#include "ZepPlatformPaths.h"
#include "ZepSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

namespace {

using namespace display_loop;
using namespace xtest_input;

ScratchHome sHome("tessellar-callout");

const std::string kResources = TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources";

// Where the dock window would be: along the bottom of the 1280 x 1024 screen.
const ZFRect kDockFrame(240, 924, 800, 100);

// The dock window as the model sees it; the callout only asks for its frame.
class DockWindowStandIn : public ZFWidgetDockWindowHost {
public:
    static ZFWidgetDockWindowHost* Make(ZFWidgetDock*) { return new DockWindowStandIn; }
    void Show() override {}
    ZFRect GetFrame() const override { return kDockFrame; }
    void SetDockWindow(bool) override {}
    void SetGroupLevel(int32_t) override {}
    void BringIntoView() override {}
    void RefreshOverlay() override {}
    void Close() override { delete this; }
};

int sGalleryOpens = 0;

// Clicks the middle of a view of the callout.
void ClickView(ZFDockCallout* callout, ZFView* view) {
    ZFRect r = view->ConvertRectToWindow(view->GetBounds());
    ZFPoint origin = callout->GetScreenTopLeft();
    ClickAt(int(origin.x + r.origin.x + r.size.width / 2),
            int(origin.y + r.origin.y + r.size.height / 2));
}

bool Mapped(ZFDockCallout* callout) {
    return gtk_widget_get_mapped(
        GTK_WIDGET(ZepGtkWindow::From(callout->GetNativeWindow())->gtkWindow()));
}

class DockCalloutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZepGtkWindow::Install();
    }
    static void TearDownTestSuite() { ZepSetWindowFactory(nullptr); }

    void SetUp() override {
        ZepSetApplicationResourcesDirectory(ZFPath(ZFString(kResources.c_str())));
        ZepResetSupportStrings();
        ZFWidgetDock::SetWindowFactory(&DockWindowStandIn::Make);
        ZFWidgetDock::SetCalloutHook(&ZFDockCallout::ShowForDock);
        // A dock along the bottom edge.
        auto prefs = ZFEngine::Get()->GetPrefs();
        prefs->SetObject(ZFString("DockAnchor"), ZepPlistValue::Integer(6));
        prefs->SetObject(ZFString("DockOrient"), ZepPlistValue::Integer(1));
        sGalleryOpens = 0;
        ZepEngineRelayServices relays;
        relays.openURL = [](const ZFString&) { ++sGalleryOpens; };
        ZepSetEngineRelayServices(relays);
    }
    void TearDown() override {
        if (ZFDockCallout* callout = ZFDockCallout::GetCurrent())
            callout->Close();
        Pump(50);
        ZFWidgetDock::CloseDock();
        ZFWidgetDock::SetCalloutHook(nullptr);
        ZFWidgetDock::SetWindowFactory(nullptr);
        ZepSetEngineRelayServices({});
        ZFEngine::Get()->SetFirstRunCallout(0, ZFString());
    }

    // Opens the dock with a callout due; the callout it shows, mapped.
    ZFDockCallout* OpenDockWithCallout(int kind, const char* name) {
        ZFEngine::Get()->SetFirstRunCallout(kind, ZFString(name));
        ZFWidgetDock::OpenDock();
        ZFDockCallout* callout = ZFDockCallout::GetCurrent();
        if (!callout || !PumpUntil([&] { return Mapped(callout); }))
            return nullptr;
        Pump(100);
        return callout;
    }
};

} // namespace

TEST_F(DockCalloutTest, AppearsOnFirstRunAboveTheDockAndGoesWithItsCloseBox) {
    ZFDockCallout* callout = OpenDockWithCallout(3, "Sports");
    ASSERT_NE(callout, nullptr);
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->GetDisplayMode(), ZFWidgetDock::kAllWidgets);
    EXPECT_FALSE(dock->IsCalloutClear());
    // Shown once: the engine forgets the callout.
    int kind = -1;
    ZFString name;
    EXPECT_FALSE(ZFEngine::Get()->GetFirstRunCallout(kind, name));

    // The bundle's name in place of every placeholder.
    std::string text = callout->GetMessageText()->GetText().c_str();
    EXPECT_NE(text.find("Sports"), std::string::npos) << text;
    EXPECT_EQ(text.find("{bundle-name}"), std::string::npos) << text;

    // Above the dock, its arrow over the dock's middle.
    ZFRect frame = callout->GetFrame();
    EXPECT_FLOAT_EQ(frame.origin.y + frame.size.height, kDockFrame.origin.y);
    ZFRect arrow = callout->GetCalloutView()->GetArrowRect();
    float arrowMiddle = frame.origin.x + arrow.origin.x + arrow.size.width / 2;
    EXPECT_NEAR(arrowMiddle, kDockFrame.origin.x + kDockFrame.size.width / 2, 12);
    EXPECT_GT(arrow.size.width, 0);

    // The close box, pressed for real.
    ZFContainerView* content = callout->GetCalloutView()->GetContent();
    ZFView* closeBox = nullptr;
    for (ZFView* child = content->GetFirstChild(); child; child = child->GetNextSibling())
        if (child->GetCommand() == ZFDockCallout::kCloseCommand)
            closeBox = child;
    ASSERT_NE(closeBox, nullptr);
    ClickView(callout, closeBox);
    ASSERT_TRUE(PumpUntil([] { return ZFDockCallout::GetCurrent() == nullptr; }));
    EXPECT_TRUE(dock->IsCalloutClear());
    EXPECT_EQ(dock->GetDisplayMode(), ZFWidgetDock::kRunningWidgets);
    Pump(100);
}

TEST_F(DockCalloutTest, ContinueTurnsThePageAndGetMoreOpensTheGallery) {
    ZFDockCallout* callout = OpenDockWithCallout(1, "Clock");
    ASSERT_NE(callout, nullptr);
    ZFTextLink* link = callout->GetMoreInfoLink();
    ASSERT_NE(link, nullptr); // the support settings give a tour address
    EXPECT_FALSE(link->IsVisible());

    ZFImageButton* button = callout->GetContinueButton();
    EXPECT_EQ(button->GetTitle(), "Continue");
    ClickView(callout, button);
    ASSERT_TRUE(PumpUntil([&] { return button->GetCommand() == ZFDockCallout::kMoreCommand; }));
    EXPECT_EQ(ZFWidgetDock::Get()->GetDisplayMode(), ZFWidgetDock::kRunningWidgets);
    EXPECT_EQ(button->GetTitle(), "Get More Widgets");
    EXPECT_EQ(callout->GetMessageText()->GetText(),
              "There are thousands more Widgets to choose from in the Gallery.");
    EXPECT_TRUE(link->IsVisible());
    // The link stays under the message.
    ZFRect message = callout->GetMessageText()->GetFrame();
    EXPECT_FLOAT_EQ(link->GetPosition().y, message.origin.y + message.size.height + 18);

    Pump(100);
    ClickView(callout, button);
    ASSERT_TRUE(PumpUntil([] { return ZFDockCallout::GetCurrent() == nullptr; }));
    EXPECT_TRUE(ZFWidgetDock::Get()->IsCalloutClear());
    EXPECT_EQ(sGalleryOpens, 1);
}

TEST_F(DockCalloutTest, MessagesByKind) {
    struct Case {
        int kind;
        const char* name;
        const char* expected;
    } cases[] = {
        {2, "Clock", "Clock has been brought up to date"},
        {4, "Sports", "The Widgets of Sports have been brought up to date"},
        {5, "ignored", "Welcome to Tessellar"},
        {0, "none", ""},
        {6, "none", ""},
    };
    for (const Case& c : cases) {
        std::string text = ZFDockCallout::MessageFor(c.kind, ZFString(c.name)).c_str();
        if (*c.expected)
            EXPECT_EQ(text.rfind(c.expected, 0), 0u) << c.kind << ": " << text;
        else
            EXPECT_EQ(text, "") << c.kind;
    }
}
