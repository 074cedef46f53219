// The dock tile on a real X display: its faces (running, stopped, pressed,
// with the update badge, the catalogue's image), the frames of its
// transitions, and clicks on its real window with the modifiers held,
// synthesised with XTest. Every picture is also written as a PNG into the
// build tree's "dock-pictures" folder, for people to look at.
#include "ScratchFolder.h"
#include "LoopbackServer.h"
#include "UITestSupport.h"

#include "ZFAnimator.h"
#include "ZFEngine.h"
#include "ZFEvent.h"
#include "ZFGraphicsContext.h"
#include "ZFWidgetDB.h"
#include "ZFWidgetDockItemView.h"
#include "ZFWindow.h"
#include "ZepEngineRelays.h"
#include "ZepGtkWindow.h"
#include "ZepPlatformPaths.h"
#include "ZepWebServices.h"

#include <arpa/inet.h>
#include <cairo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace display_loop;
using namespace xtest_input;

ScratchHome sHome("tessellar-docktile");

const std::string kResources = TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources";

// Writes the picture for people to look at; the tests judge probe pixels.
void KeepPicture(const ZRK::SmartPtr<ZFBitmap>& bitmap, const std::string& name) {
    std::string folder = DOCK_PICTURES_DIR;
    fs::create_directories(folder);
    bitmap->Flush();
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        bitmap->GetData(), CAIRO_FORMAT_ARGB32, bitmap->GetWidth(), bitmap->GetHeight(),
        static_cast<int>(bitmap->GetRowBytes()));
    cairo_surface_write_to_png(surface, (folder + "/" + name + ".png").c_str());
    cairo_surface_destroy(surface);
}

std::string MakePackage(const std::string& name, bool dockImage) {
    std::string bundle = sHome.Path() + "/Widgets/" + name + ".widget";
    fs::create_directories(bundle + "/Contents");
    std::ofstream(bundle + "/Contents/" + name + ".zep")
        << "<widget><name>" << name << "</name></widget>";
    std::string metadata = "<metadata><name>" + name + "</name><identifier>com.example." + name +
                           "</identifier><version>1.0</version>";
    if (dockImage) {
        // A green 30 x 20 picture of the package's own.
        metadata += "<image usage=\"dock\" src=\"dock.png\"/>";
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 20);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0, 0.8, 0);
        cairo_paint(cr);
        // One see-through pixel: the file keeps its alpha channel.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, 29, 19, 1, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, (bundle + "/Contents/dock.png").c_str());
        cairo_surface_destroy(s);
    }
    std::ofstream(bundle + "/Contents/widget.xml") << metadata << "</metadata>";
    return bundle;
}

bool IsGrey(const Px& p, int tolerance = 3) {
    return std::abs(p.r - p.g) <= tolerance && std::abs(p.g - p.b) <= tolerance;
}

std::vector<std::string> sRelayed;
std::vector<std::string> sLogLines;

// A port that takes connections and never answers them.
class SilentPort {
public:
    SilentPort() {
        fSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fSocket, 8);
        socklen_t length = sizeof address;
        getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length);
        fPort = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fSocket); }
    std::string URL(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(fPort) + path;
    }

private:
    int fSocket = -1;
    int fPort = 0;
};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DockTileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZepGtkWindow::Install();
        // Nothing answers here: no dock image comes from the service.
        ZepSetWebServiceHost(ZFString("127.0.0.1:9"));
    }
    static void TearDownTestSuite() { ZepSetWindowFactory(nullptr); }

    void SetUp() override {
        ZepSetApplicationResourcesDirectory(ZFPath(ZFString(kResources.c_str())));
        ZepSetImageResourcesDirectory(ZFString(kResources.c_str()));
        sRelayed.clear();
        sLogLines.clear();
        ZFWidgetDockItemView::SetLogReporter(
            [](const ZFString& line) { sLogLines.push_back(line.c_str()); });
        ZepEngineRelayServices relays;
        auto record = [](const char* what) {
            return [what](const ZRK::SmartPtr<ZFWidget>&) { sRelayed.push_back(what); };
        };
        relays.openWidget = record("open");
        relays.showWidget = record("show");
        relays.reloadWidget = record("reload");
        ZepSetEngineRelayServices(relays);
    }
    void TearDown() override {
        ZFWidgetDockItemView::SetLogReporter(nullptr);
        ZepSetEngineRelayServices({});
        ZFEngine::Get()->ClearOpenWidgets();
    }

    // A tile for a package whose catalogue record is current, so that the
    // tile's refresh finds nothing to do.
    static ZRK::SmartPtr<ZFWidgetDockItemView> Tile(const std::string& name, int pid,
                                                    bool dockImage = false) {
        auto widget = ZFWidget::Make(ZFString(MakePackage(name, dockImage).c_str()));
        widget->SetProcessID(pid);
        ZFWidgetDB::Get()->UpdateWidget(widget);
        auto item = ZFWidgetDockItem::Make(widget);
        auto tile = ZRK::SmartPtr<ZFWidgetDockItemView>(new ZFWidgetDockItemView(item));
        tile->LayoutTree();
        return tile;
    }

    // The face at a transition's progress.
    static ZRK::SmartPtr<ZFBitmap> FrameAt(ZFWidgetDockItemView& tile, int32_t kind,
                                           const ZRK::SmartPtr<ZFBitmap>& from,
                                           const ZRK::SmartPtr<ZFBitmap>& to, float progress) {
        auto transition = ZFDockTransition::Make(kind, &tile, from, to, 250);
        transition->DrawFrame(progress);
        ZRK::SmartPtr<ZFBitmap> frame = ZFBitmap::Copy(*tile.GetSnapshot());
        transition->Detach();
        return frame;
    }
};

// Two plain faces, red and blue, to follow in transition frames.
ZRK::SmartPtr<ZFBitmap> Plain(const ZFColor& colour) {
    auto bitmap = ZFBitmap::Create(79, 74, true);
    ZFGraphicsContext context(bitmap);
    context.SetFillColor(colour);
    context.FillRect(ZFRect(0, 0, 79, 74));
    return bitmap;
}

} // namespace

TEST_F(DockTileTest, FacesOfARunningAndAStoppedWidget) {
    EXPECT_EQ(ZFWidgetDockItemView::GetTileSize(), ZFSize(79, 74));
    auto running = Tile("Clock", 4711);
    EXPECT_EQ(running->GetNaturalSize(), ZFSize(79, 74));
    EXPECT_EQ(running->GetTypeName(), "DockItem");
    auto face = running->RenderTile();
    ASSERT_TRUE(face);
    KeepPicture(face, "running");
    // The generic icon's orange disc in the middle, the blue plate below it,
    // the shadow under the plate, nothing in the corner.
    Px disc = PixelAt(*face, 39, 36);
    EXPECT_GT(disc.r, 200);
    EXPECT_LT(disc.b, 90);
    Px plate = PixelAt(*face, 10, 62);
    EXPECT_GT(plate.b, plate.r + 40);
    EXPECT_EQ(plate.a, 255);
    Px shadow = PixelAt(*face, 40, 72);
    EXPECT_GT(shadow.a, 0);
    EXPECT_LT(shadow.a, 255);
    EXPECT_EQ(PixelAt(*face, 0, 0).a, 0);

    auto stopped = Tile("Idle", -1);
    auto grey = stopped->RenderTile();
    KeepPicture(grey, "stopped");
    EXPECT_TRUE(IsGrey(PixelAt(*grey, 39, 36)));
    EXPECT_TRUE(IsGrey(PixelAt(*grey, 10, 62)));
    EXPECT_EQ(PixelAt(*grey, 10, 62).a, 255);

    // The catalogue's image, fitted unscaled in the middle, wins over the
    // generic icon.
    auto own = Tile("Weather", 4712, true);
    auto ownFace = own->RenderTile();
    KeepPicture(ownFace, "catalogue-image");
    Px green = PixelAt(*ownFace, 39, 36); // the 30 x 20 picture at (24, 25)
    EXPECT_GT(green.g, 150);
    EXPECT_LT(green.r, 60);
    EXPECT_GT(PixelAt(*ownFace, 20, 36).b, PixelAt(*ownFace, 20, 36).g); // plate beside it
}

TEST_F(DockTileTest, UpdateBadgeComesOnceAndGoes) {
    auto tile = Tile("Clock", 4711);
    auto item = tile->GetItem();
    item->SetUpdate(ZFWidgetUpdate::Make(item->widget));
    item->SetUpdate(ZFWidgetUpdate::Make(item->widget));
    ASSERT_NE(tile->GetUpdateBadge(), nullptr);
    int children = 0;
    for (ZFView* child = tile->GetFirstChild(); child; child = child->GetNextSibling())
        ++children;
    EXPECT_EQ(children, 1);
    tile->LayoutTree();
    auto picture = tile->CreateSnapshot();
    KeepPicture(picture, "update-badge");
    Px badge = PixelAt(*picture, 3, 56); // the badge's red disc, bottom left
    EXPECT_GT(badge.r, 180);
    EXPECT_LT(badge.g, 80);
    EXPECT_GT(PixelAt(*picture, 60, 62).b, 100); // the plate elsewhere
    item->SetUpdate(nullptr);
    EXPECT_EQ(tile->GetUpdateBadge(), nullptr);
    EXPECT_EQ(tile->GetFirstChild(), nullptr);
}

TEST_F(DockTileTest, TransitionFramesComposeTheTwoFaces) {
    auto tile = Tile("Clock", 4711);
    auto red = Plain(ZFColor(255, 255, 0, 0));
    auto blue = Plain(ZFColor(255, 0, 0, 255));

    auto fade = FrameAt(*tile, ZFDockTransition::kFade, red, blue, 0.5f);
    KeepPicture(fade, "fade-half");
    EXPECT_PX(fade, 40, 37, Px{255, 128, 0, 128}, 3);

    // Half of a 79-point wipe toward the left: the rightmost 40 columns new.
    auto wipe = FrameAt(*tile, ZFDockTransition::kWipeLeft, red, blue, 0.5f);
    KeepPicture(wipe, "wipe-left-half");
    EXPECT_PX(wipe, 38, 37, Px{255, 255, 0, 0});
    EXPECT_PX(wipe, 39, 37, Px{255, 0, 0, 255});
    auto wipeRight = FrameAt(*tile, ZFDockTransition::kWipeRight, red, blue, 0.5f);
    KeepPicture(wipeRight, "wipe-right-half");
    EXPECT_PX(wipeRight, 39, 37, Px{255, 0, 0, 255});
    EXPECT_PX(wipeRight, 40, 37, Px{255, 255, 0, 0});

    // A push toward the left at a quarter: d = 20; the old face's column 20
    // at 0, the new face from column 59. Faces with a stripe show the shift.
    auto striped = Plain(ZFColor(255, 255, 0, 0));
    {
        ZFGraphicsContext context(striped);
        context.SetFillColor(ZFColor(255, 0, 255, 0));
        context.FillRect(ZFRect(20, 0, 1, 74));
    }
    auto push = FrameAt(*tile, ZFDockTransition::kPushLeft, striped, blue, 0.25f);
    KeepPicture(push, "push-left-quarter");
    EXPECT_PX(push, 0, 37, Px{255, 0, 255, 0});
    EXPECT_PX(push, 58, 37, Px{255, 255, 0, 0});
    EXPECT_PX(push, 59, 37, Px{255, 0, 0, 255});
    auto pushRight = FrameAt(*tile, ZFDockTransition::kPushRight, striped, blue, 0.25f);
    KeepPicture(pushRight, "push-right-quarter");
    EXPECT_PX(pushRight, 19, 37, Px{255, 0, 0, 255});
    EXPECT_PX(pushRight, 40, 37, Px{255, 0, 255, 0}); // the old column 20 at 40

    // Names map to kinds without regard to case; others give none.
    EXPECT_EQ(ZFDockTransition::KindForName("Push-Left"), ZFDockTransition::kPushLeft);
    EXPECT_EQ(ZFDockTransition::KindForName("fade"), ZFDockTransition::kFade);
    EXPECT_EQ(ZFDockTransition::KindForName("spin"), ZFDockTransition::kNone);
    EXPECT_EQ(ZFDockTransition::KindForName(""), ZFDockTransition::kNone);
}

TEST_F(DockTileTest, TransitionsRunOnTheAnimatorAndANewOneStopsTheOld) {
    auto tile = Tile("Clock", 4711);
    auto red = Plain(ZFColor(255, 255, 0, 0));
    auto blue = Plain(ZFColor(255, 0, 0, 255));
    auto green = Plain(ZFColor(255, 0, 255, 0));
    tile->StartTransition(red, ZFDockTransition::kNone);
    EXPECT_EQ(tile->GetSnapshot().get(), red.get()); // at once
    tile->StartTransition(blue, ZFDockTransition::kPushLeft);
    auto first = tile->GetTransition();
    ASSERT_TRUE(first);
    // The next one stops the push, showing blue, and starts from there.
    tile->StartTransition(green, ZFDockTransition::kFade);
    EXPECT_FALSE(first->IsActive());
    auto second = tile->GetTransition();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetFrom().get(), blue.get());
    EXPECT_TRUE(PumpUntil([&] { return tile->GetSnapshot().get() == green.get(); }, 10));
    EXPECT_FALSE(second->IsActive() && !second->IsDone());
}

TEST_F(DockTileTest, StartingWidgetCrossfadesToColour) {
    auto tile = Tile("Idle", -1);
    tile->LayoutTree();
    auto before = tile->CreateSnapshot();
    EXPECT_TRUE(IsGrey(PixelAt(*before, 39, 36)));
    tile->GetItem()->widget->SetProcessID(4713);
    tile->SetRunning(true);
    ASSERT_TRUE(tile->GetTransition());
    EXPECT_TRUE(PumpUntil([&] { return tile->GetTransition()->IsDone(); }, 10));
    auto after = tile->CreateSnapshot();
    KeepPicture(after, "started");
    EXPECT_GT(PixelAt(*after, 39, 36).r, 200);
    EXPECT_FALSE(IsGrey(PixelAt(*after, 39, 36)));
}

TEST_F(DockTileTest, ClicksOnTheWindowOpenShowReloadAndKill) {
    // A real process stands for the running widget's.
    pid_t child = -1;
    const char* argv[] = {"sleep", "60", nullptr};
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    auto tile = Tile("Clock", child);
    ZFEngine::Get()->AddOpenWidget(tile->GetItem()->widget);
    ZFWindow* window = ZFWindow::Create();
    window->SetWidth(79);
    window->SetHeight(74);
    window->SetHOffset(200);
    window->SetVOffset(200);
    window->AddView(tile.get());
    window->SetVisibilityImmediately(ZFWindow::kShow);
    Pump(150);
    ASSERT_TRUE(PumpUntil([&] { return window->GetFrame() == ZFRect(200, 200, 79, 74); }, 10));

    // Pressed: the tile draws darker until the button comes up.
    auto plain = tile->CreateSnapshot();
    PointerTo(202, 202); // the transparent corner still counts
    Button(1, true);
    ASSERT_TRUE(PumpUntil([&] { return tile->IsShowingPressed(); }, 10));
    auto pressed = tile->CreateSnapshot();
    KeepPicture(pressed, "pressed");
    EXPECT_LT(PixelAt(*pressed, 10, 62).b, PixelAt(*plain, 10, 62).b - 10);
    Button(1, false);
    ASSERT_TRUE(PumpUntil([&] { return sRelayed.size() == 1; }, 10));
    EXPECT_FALSE(tile->IsShowingPressed());
    EXPECT_EQ(sRelayed.back(), "show");

    PointerTo(240, 236);
    Key(XK_Super_L, true);
    Button(1, true);
    Button(1, false);
    Key(XK_Super_L, false);
    ASSERT_TRUE(PumpUntil([&] { return sRelayed.size() == 2; }, 10));
    EXPECT_EQ(sRelayed.back(), "reload");

    Key(XK_Super_L, true);
    Key(XK_Alt_L, true);
    Button(1, true);
    Button(1, false);
    Key(XK_Alt_L, false);
    Key(XK_Super_L, false);
    int status = 0;
    ASSERT_TRUE(PumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 10));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(tile->GetItem()->widget->IsRunning());
    EXPECT_EQ(sRelayed.size(), 2u);

    // Not running: a click opens it.
    Button(1, true);
    Button(1, false);
    ASSERT_TRUE(PumpUntil([&] { return sRelayed.size() == 3; }, 10));
    EXPECT_EQ(sRelayed.back(), "open");
    window->Close();
    Pump(20);
}

// ---------------------------------------------------------------- descriptions

TEST_F(DockTileTest, DescriptionWithTextAndAnImageBecomesTheFace) {
    auto tile = Tile("Weather", 4711, true); // the package holds a green dock.png
    tile->ApplyDescription(
        ZFString("<dock-item><IMAGE src=\"dock.png\" hOffset=\"5.7\" vOffset=\"5\"/>"
                 "<text data=\"21\" hOffset=\"10\" vOffset=\"40\" style=\"color: #ffff00; "
                 "font-size: 24px; font-weight: bold\">ignored</text>"
                 "<frame hOffset=\"40\" vOffset=\"40\"><frame><image src=\"dock.png\"/>"
                 "</frame></frame></dock-item>"),
        ZFString());
    EXPECT_TRUE(tile->IsShowingDescription());
    auto face = tile->GetSnapshot();
    ASSERT_TRUE(face);
    KeepPicture(face, "description");
    // The image at (5, 5) of the picture area, which starts at (2, 0).
    Px green = PixelAt(*face, 2 + 5 + 15, 5 + 10);
    EXPECT_GT(green.g, 150);
    EXPECT_LT(green.r, 60);
    EXPECT_PX(face, 2 + 5 + 31, 5 + 10, PixelAt(*tile->RenderTile(), 2 + 5 + 31, 5 + 10), 3);
    // Yellow text somewhere above its baseline, the default plate under it.
    bool yellow = false;
    for (int x = 12; x < 60 && !yellow; ++x)
        for (int y = 16; y < 40 && !yellow; ++y) {
            Px p = PixelAt(*face, x, y);
            yellow = p.r > 200 && p.g > 200 && p.b < 80;
        }
    EXPECT_TRUE(yellow);
    EXPECT_GT(PixelAt(*face, 70, 10).b, 100); // the plate
    // A frame inside a frame is not built: nothing green at (42, 40).
    EXPECT_LT(PixelAt(*face, 2 + 40 + 5, 40 + 5).g, 150);
    EXPECT_TRUE(sLogLines.empty()) << sLogLines.front();

    // Transparent: no plate under the description.
    tile->ApplyDescription(ZFString("<dock-item transparent=\"YES\"><image src=\""
                                    "dock.png\"/></dock-item>"),
                           ZFString("bogus"));
    face = tile->GetSnapshot();
    KeepPicture(face, "description-transparent");
    EXPECT_GT(PixelAt(*face, 2 + 15, 10).g, 150);
    EXPECT_EQ(PixelAt(*face, 60, 50).a, 0);

    // Another root is ignored; an empty description crossfades back to the
    // default face whatever transition is named.
    tile->ApplyDescription(ZFString("<Dock-Item><image src=\"x.png\"/></Dock-Item>"), ZFString());
    EXPECT_EQ(tile->GetSnapshot().get(), face.get());
    tile->ApplyDescription(ZFString(), ZFString("push-left"));
    ASSERT_TRUE(tile->GetTransition());
    EXPECT_TRUE(PumpUntil([&] { return tile->GetTransition()->IsDone(); }, 10));
    EXPECT_GT(PixelAt(*tile->GetSnapshot(), 60, 50).b, 100); // the plate again
    EXPECT_TRUE(sLogLines.empty());
}

TEST_F(DockTileTest, BadDescriptionsGiveTheDefaultFaceAndOneLogLine) {
    auto tile = Tile("Clock", 4711);
    const std::string description = "<dock-item><text data=\"x\"/></dock-item>";
    struct Case {
        std::string name, text;
    };
    const std::vector<Case> cases = {
        {"malformed", "<dock-item><text data=\"x\"></dock-item"},
        {"huge", "<dock-item>" + std::string(ZFWidgetDockItemView::kMaxDescriptionBytes, ' ') +
                     "</dock-item>"},
    };
    for (const Case& c : cases) {
        tile->ApplyDescription(ZFString(description.c_str()), ZFString());
        ASSERT_TRUE(tile->IsShowingDescription()) << c.name;
        sLogLines.clear();
        tile->ApplyDescription(ZFString(c.text.c_str()), ZFString());
        EXPECT_EQ(sLogLines.size(), 1u) << c.name;
        ASSERT_TRUE(tile->GetTransition()) << c.name;
        EXPECT_TRUE(PumpUntil([&] { return tile->GetTransition()->IsDone(); }, 10)) << c.name;
        EXPECT_GT(PixelAt(*tile->GetSnapshot(), 39, 36).r, 200) << c.name; // the generic icon
    }

    // A file: address and a device are no pictures: the missing-image
    // picture takes their place, one log line each.
    sLogLines.clear();
    tile->ApplyDescription(ZFString("<dock-item><image src=\"file:///etc/passwd\"/>"
                                    "<image src=\"/dev/zero\" hOffset=\"30\"/></dock-item>"),
                           ZFString());
    EXPECT_EQ(sLogLines.size(), 2u);
    EXPECT_TRUE(tile->IsShowingDescription());
    KeepPicture(tile->GetSnapshot(), "description-missing-images");
}

TEST_F(DockTileTest, WebPicturesArriveInTheBackground) {
    LoopbackServer server;
    std::string png = ReadBytes(TESSELLAR_SOURCE_DIR
                                "/Engine/Converter/Source/Tests/fixtures/Hello.widget/Contents/"
                                "Resources/hello.png");
    ASSERT_FALSE(png.empty());
    server.Serve("/face.png", "image/png", png);
    server.Serve("/huge.png", "image/png",
                 std::string(ZFWidgetDockItemView::kMaxImageBytes + 1024, 'x'));
    auto tile = Tile("Clock", 4711);
    auto before = tile->RenderTile();
    tile->StartTransition(before, ZFDockTransition::kNone);
    std::string text = "<dock-item><image src=\"" + server.URL("/face.png") + "\"/></dock-item>";
    tile->ApplyDescription(ZFString(text.c_str()), ZFString());
    EXPECT_TRUE(tile->IsFetchingImages());
    EXPECT_EQ(tile->GetSnapshot().get(), before.get()); // the old face until it is in
    ASSERT_TRUE(PumpUntil([&] { return !tile->IsFetchingImages(); }, 30));
    EXPECT_TRUE(tile->IsShowingDescription());
    EXPECT_TRUE(sLogLines.empty());
    KeepPicture(tile->GetSnapshot(), "description-web-picture");

    // Too large a picture is refused, with one line.
    text = "<dock-item><image src=\"" + server.URL("/huge.png") + "\"/></dock-item>";
    tile->ApplyDescription(ZFString(text.c_str()), ZFString());
    ASSERT_TRUE(PumpUntil([&] { return !tile->IsFetchingImages(); }, 30));
    EXPECT_EQ(sLogLines.size(), 1u);
}

TEST_F(DockTileTest, AHangingPictureServerNeverHoldsTheEngineUp) {
    SilentPort silent;
    auto tile = Tile("Clock", 4711);
    auto other = Tile("Idle", -1);
    std::string text = "<dock-item><image src=\"" + silent.URL("/never.png") +
                       "\"/><text data=\"1\"/></dock-item>";
    auto started = std::chrono::steady_clock::now();
    tile->ApplyDescription(ZFString(text.c_str()), ZFString());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(tile->IsFetchingImages());
    // Meanwhile the main loop runs and other tiles change their faces.
    Pump(200);
    other->GetItem()->widget->SetProcessID(4714);
    other->SetRunning(true);
    EXPECT_TRUE(PumpUntil([&] { return other->GetTransition()->IsDone(); }, 10));
    EXPECT_TRUE(tile->IsFetchingImages());
    // The fetch gives up after its 20 seconds: the face comes with the
    // missing picture and one line.
    ASSERT_TRUE(PumpUntil([&] { return !tile->IsFetchingImages(); }, 60));
    EXPECT_TRUE(tile->IsShowingDescription());
    EXPECT_EQ(sLogLines.size(), 1u);
}
