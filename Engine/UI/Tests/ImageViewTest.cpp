// Image loaders, the loaded-image registry and the image view: pictures from
// files and resources, the missing-image fallback, colour effects and opacity
// as probe pixels, tiling, clipping and hit tests, GIF frames stepped by the
// main loop's animator, slides and resampling.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "LoopbackSocket.h"
#include "UITestSupport.h"
#include "ZFAnimator.h"
#include "ZFDisplay.h"
#include "ZFGraphicsContext.h"
#include "ZFImageLoader.h"
#include "ZFImageView.h"
#include "ZFWebRequest.h"
#include "ZFWindow.h"

namespace {

// A picture file of w x h whose pixels come from the function (ARGB, premultiplied).
void WritePicture(const std::string& path, int w, int h,
                  const std::function<uint32_t(int, int)>& pixel) {
    auto bitmap = ZFBitmap::Create(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = pixel(x, y);
            std::memcpy(bitmap->GetData() + y * bitmap->GetRowBytes() + 4 * x, &v, 4);
        }
    bitmap->MarkDirty();
    ZRK::SmartPtr<ZFImage> image(new ZFImage(bitmap));
    ASSERT_TRUE(image->SaveToFile(ZFString(path.c_str()), 0));
}

// Runs the main loop until done() or the time is up (milliseconds).
bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
    gint64 end = g_get_monotonic_time() + ms * 1000;
    while (!done() && g_get_monotonic_time() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return done();
}

// The window a view sits in, counting redraw requests.
class CountingWindow : public ZFViewWindow {
public:
    void ForgetView(ZFView*) override {}
    void SetNeedsDisplay() override { ++redraws; }
    int redraws = 0;
};

// The view's drawing into a fresh transparent bitmap of its size.
ZRK::SmartPtr<ZFBitmap> Render(ZFImageView& view, int w, int h) {
    auto bitmap = ZFBitmap::Create(w, h, false);
    {
        ZFGraphicsContext gc(bitmap);
        view.Draw(gc);
    }
    return bitmap;
}

// A loopback HTTP server that answers every request with one picture, one
// connection at a time, counting the requests. While held, it answers only once
// opened (or after ten seconds), so a test acts while a download is waiting.
class HeldPictureServer {
public:
    explicit HeldPictureServer(std::string picture) : fPicture(std::move(picture)) {
        fSocket = BindLoopbackSocket(fPort);
        listen(fSocket, 8);
        fThread = std::thread([this] { Serve(); });
    }
    ~HeldPictureServer() {
        fOpen = true;
        shutdown(fSocket, SHUT_RDWR);
        close(fSocket);
        fThread.join();
    }
    std::string URL() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/pic.png"; }
    int Requests() const { return fRequests; }
    void Hold() { fOpen = false; }
    void Open() { fOpen = true; }

private:
    void Serve() {
        for (;;) {
            int c = accept(fSocket, nullptr, nullptr);
            if (c < 0)
                return;
            std::string request;
            char buf[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
            }
            ++fRequests;
            gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
            while (!fOpen && g_get_monotonic_time() < end)
                g_usleep(1000);
            std::string all = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                              std::to_string(fPicture.size()) + "\r\nConnection: close\r\n\r\n" +
                              fPicture;
            size_t off = 0;
            while (off < all.size()) {
                ssize_t n = write(c, all.data() + off, all.size() - off);
                if (n <= 0)
                    break;
                off += static_cast<size_t>(n);
            }
            close(c);
        }
    }

    std::string fPicture;
    int fSocket = -1;
    int fPort = 0;
    std::atomic<int> fRequests{0};
    std::atomic<bool> fOpen{true};
    std::thread fThread;
};

// Holds the server, then runs the action from the main loop (inside the nested
// loop of a download that is waiting) and lets the server answer.
void DuringDownload(HeldPictureServer& server, std::function<void()> action) {
    struct Pending {
        HeldPictureServer* server;
        std::function<void()> action;
    };
    server.Hold();
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            pending->action();
            pending->server->Open();
            return G_SOURCE_REMOVE;
        },
        new Pending{&server, std::move(action)},
        [](gpointer data) { delete static_cast<Pending*>(data); });
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepSetImageResourcesDirectory(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources"));
        ZFImageLoader::ClearRegistry();
        // Quadrants: red top left, green top right, blue bottom left, a
        // transparent bottom right.
        quadrants = dir.File("quadrants.png");
        WritePicture(quadrants, 4, 4, [](int x, int y) -> uint32_t {
            if (x < 2 && y < 2)
                return 0xFFFF0000;
            if (y < 2)
                return 0xFF00FF00;
            if (x < 2)
                return 0xFF0000FF;
            return 0;
        });
    }
    void TearDown() override { ZFImageLoader::ClearRegistry(); }

    ZRK::SmartPtr<ZFImageView> MakeView(const std::string& src, float w, float h) {
        ZRK::SmartPtr<ZFImageView> view(new ZFImageView(nullptr));
        view->SetSrc(ZFString(src.c_str()));
        view->SetWidth(w);
        view->SetHeight(h);
        return view;
    }

    ScratchDir dir;
    std::string quadrants;
};

TEST_F(ImageViewTest, RegistrySharesLocalPicturesAndReadsChangedFilesAgain) {
    auto a = ZFFileImageLoader::Create(ZFPath(quadrants.c_str()));
    auto b = ZFFileImageLoader::Create(ZFPath(quadrants.c_str()));
    auto first = ZFImageLoader::LoadCached(a);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), ZFImageLoader::LoadCached(b).get());
    EXPECT_TRUE(ZFImageLoader::IsPurgePending());

    // A newer file is read again and replaces the entry.
    struct timeval later[2] = {{time(nullptr) + 100, 0}, {time(nullptr) + 100, 0}};
    ASSERT_EQ(utimes(quadrants.c_str(), later), 0);
    auto again = ZFImageLoader::LoadCached(a);
    ASSERT_TRUE(again);
    EXPECT_NE(first.get(), again.get());
    EXPECT_EQ(again.get(), ZFImageLoader::LoadCached(b).get());

    // Resources are keyed apart from paths; web pictures stay out of it.
    auto resource = ZFResourceImageLoader::Create(ZFString("Missing Image"));
    EXPECT_STREQ(resource->GetKey().c_str(), "resource:Missing Image");
    ASSERT_TRUE(ZFImageLoader::LoadCached(resource));
    EXPECT_EQ(ZFImageLoader::LoadCached(resource)->GetWidth(), 32);
    auto web = ZFWebImageLoader::Create(ZFString("http://127.0.0.1:9/x.png"));
    EXPECT_TRUE(web->IsAsynchronous());
    EXPECT_FALSE(web->IsCacheable());
    EXPECT_TRUE(web->ModifiedSince(0));
}

TEST_F(ImageViewTest, RegistryDropsUnusedPicturesFiveSecondsAfterTheLastLookup) {
    auto loader = ZFFileImageLoader::Create(ZFPath(quadrants.c_str()));
    auto shown = ZFImageLoader::LoadCached(loader);
    ZFImageLoader::LoadCached(ZFResourceImageLoader::Create(ZFString("vScrollTrackFill")));
    EXPECT_EQ(ZFImageLoader::RegistrySize(), 2u);
    // Nothing goes before the timer fires.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(ZFImageLoader::RegistrySize(), 2u);
    // The picture still held survives the purge; the other goes.
    ASSERT_TRUE(PumpUntil([] { return !ZFImageLoader::IsPurgePending(); }, 7000));
    EXPECT_EQ(ZFImageLoader::RegistrySize(), 1u);
    long stamp = 0;
    EXPECT_EQ(ZFImageLoader::FindImage(loader->GetKey(), stamp).get(), shown.get());
    shown = nullptr;
    ZFImageLoader::PurgeImages();
    EXPECT_EQ(ZFImageLoader::RegistrySize(), 0u);
}

TEST_F(ImageViewTest, MissingPicturesFallBackToTheMissingSourceOrTheEnginePicture) {
    auto view = MakeView(dir.File("nothing.png"), 10, 10);
    ASSERT_TRUE(view->GetImage());
    EXPECT_EQ(view->GetNaturalSize(), ZFSize(32, 32));
    EXPECT_STREQ(view->GetDebugText().c_str(), "src: nothing.png");

    auto other = MakeView(dir.File("nothing.png"), 10, 10);
    other->SetMissingSrc(ZFString(quadrants.c_str()));
    EXPECT_EQ(other->GetNaturalSize(), ZFSize(4, 4));

    ZRK::SmartPtr<ZFImageView> empty(new ZFImageView(nullptr));
    EXPECT_FALSE(empty->GetImage());
    EXPECT_STREQ(empty->GetDebugText().c_str(), "src: <empty>");
}

TEST_F(ImageViewTest, EffectsRecolourAPrivateCopyAndOpacityScalesTheDrawing) {
    auto view = MakeView(quadrants, 4, 4);
    auto shared = ZFImageLoader::LoadCached(ZFFileImageLoader::Create(ZFPath(quadrants.c_str())));
    struct Case {
        const char* name;
        std::function<void(ZFImageView&)> apply;
        Px topLeft;
    } cases[] = {
        {"none", [](ZFImageView&) {}, Px{255, 255, 0, 0}},
        // Hue turned by 120 degrees: red becomes green.
        {"hsl", [](ZFImageView& v) { v.SetHSLAdjustment(ZFHSLValue(120, 0, 0)); },
         Px{255, 0, 255, 0}},
        // Lightness all the way down: black.
        {"dark", [](ZFImageView& v) { v.SetHSLAdjustment(ZFHSLValue(0, 0, -100)); },
         Px{255, 0, 0, 0}},
        {"opacity", [](ZFImageView& v) { v.SetOpacity(128); }, Px{128, 128, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = MakeView(quadrants, 4, 4);
        c.apply(*v);
        auto bitmap = Render(*v, 4, 4);
        EXPECT_PX(bitmap, 0, 0, c.topLeft, 3);
        EXPECT_PX(bitmap, 3, 3, (Px{0, 0, 0, 0}), 0);
    }
    // Colorize: every opaque pixel takes the colour's hue; the shared picture stays.
    view->SetColorize(ZFColor(255, 0, 0, 255));
    auto bitmap = Render(*view, 4, 4);
    Px px = PixelAt(*bitmap, 2, 0);
    EXPECT_EQ(px.a, 255);
    EXPECT_TRUE(px.b > px.r && px.b > px.g) << px.r << "," << px.g << "," << px.b;
    EXPECT_NE(view->GetImage().get(), shared.get());
    EXPECT_PX(shared->GetNativeImage(), 2, 0, (Px{255, 0, 255, 0}), 0);
    ZFColor color;
    EXPECT_TRUE(view->GetColorize(color));
    view->SetColorize(ZFColor(0, 0, 0, 0));
    EXPECT_FALSE(view->GetColorize(color));
    EXPECT_EQ(view->GetImage().get(), shared.get());
}

TEST_F(ImageViewTest, StretchingUsesAResizedCopyAndTilingStartsAtItsCorner) {
    auto view = MakeView(quadrants, 8, 8);
    auto stretched = Render(*view, 8, 8);
    EXPECT_TRUE(view->HasScaledCopy());
    EXPECT_PX(stretched, 0, 0, (Px{255, 255, 0, 0}), 3);
    EXPECT_PX(stretched, 7, 0, (Px{255, 0, 255, 0}), 3);
    EXPECT_PX(stretched, 0, 7, (Px{255, 0, 0, 255}), 3);

    view->SetFillMode(ZFImageView::kFillTile);
    view->SetWidth(10);
    view->SetHeight(10);
    auto tiled = Render(*view, 10, 10);
    EXPECT_PX(tiled, 4, 0, (Px{255, 255, 0, 0}), 0);
    EXPECT_PX(tiled, 6, 0, (Px{255, 0, 255, 0}), 0);
    EXPECT_PX(tiled, 6, 6, (Px{0, 0, 0, 0}), 0);
    EXPECT_PX(tiled, 1, 6, (Px{255, 0, 0, 255}), 0);
    EXPECT_PX(tiled, 9, 9, (Px{255, 255, 0, 0}), 0);
    // From the bottom-right corner the corner pixel is the picture's corner.
    view->SetTileOrigin(ZFImageView::kTileBottomRight);
    tiled = Render(*view, 10, 10);
    EXPECT_PX(tiled, 9, 9, (Px{0, 0, 0, 0}), 0);
    EXPECT_PX(tiled, 6, 6, (Px{255, 255, 0, 0}), 0);
    EXPECT_PX(tiled, 0, 0, (Px{0, 0, 0, 0}), 0); // (2, 2) of a tile: the clear quadrant
    EXPECT_PX(tiled, 1, 2, (Px{255, 0, 255, 0}), 0);
}

TEST_F(ImageViewTest, ClipRectLimitsDrawingAndHitTestsWhichFollowPixelAlpha) {
    auto view = MakeView(quadrants, 8, 8);
    EXPECT_FALSE(view->HitTest(1, 1)); // nothing loaded yet
    view->GetImage();
    EXPECT_TRUE(view->HitTest(1, 1));
    EXPECT_FALSE(view->HitTest(6.5f, 6.5f)); // the transparent quadrant
    EXPECT_FALSE(view->HitTest(9, 1));
    view->SetTrackingMode(0);
    EXPECT_TRUE(view->HitTest(6.5f, 6.5f));
    view->SetTrackingMode(1);

    view->SetClipRect(ZFRect(0, 0, 3, 3));
    ZFRect clip;
    EXPECT_TRUE(view->GetClipRect(clip));
    auto bitmap = Render(*view, 8, 8);
    EXPECT_PX(bitmap, 1, 1, (Px{255, 255, 0, 0}), 3);
    EXPECT_PX(bitmap, 5, 1, (Px{0, 0, 0, 0}), 0);
    EXPECT_TRUE(view->HitTest(2, 2));
    EXPECT_FALSE(view->HitTest(5, 1));
    view->ClearClipRect();
    EXPECT_FALSE(view->GetClipRect(clip));
    EXPECT_TRUE(view->HitTest(5, 1));
    view->SetOpacity(0);
    EXPECT_FALSE(view->HitTest(1, 1));
}

TEST_F(ImageViewTest, SlidesMoveThePictureAndResamplingReplacesIt) {
    auto view = MakeView(quadrants, 8, 8);
    view->GetImage();
    view->SetOpacity(0); // hidden slides jump to their end
    view->Slide(ZFImageView::kSlideRight | ZFImageView::kSlideDown, 50, 1);
    EXPECT_EQ(view->GetSlideOffset(), ZFPoint(4, 4));
    // Up alone also brings the horizontal offset back to 0.
    view->Slide(ZFImageView::kSlideUp, 25, 1);
    EXPECT_EQ(view->GetSlideOffset(), ZFPoint(0, 2));
    view->SetOpacity(255);
    gint64 before = g_get_monotonic_time();
    view->Slide(ZFImageView::kSlideLeft, 50, 1);
    EXPECT_GE(g_get_monotonic_time() - before, 90000);
    EXPECT_EQ(view->GetSlideOffset(), ZFPoint(-4, 0));
    auto bitmap = Render(*view, 8, 8);
    EXPECT_PX(bitmap, 1, 1, (Px{255, 0, 255, 0}), 3); // the green half moved left
    EXPECT_PX(bitmap, 6, 1, (Px{0, 0, 0, 0}), 0);
    view->Slide(ZFImageView::kSlideReset, 0, 1);
    EXPECT_EQ(view->GetSlideOffset(), ZFPoint(0, 0));

    view->ResampleImage(10.9f, 20.2f);
    EXPECT_EQ(view->GetNaturalSize(), ZFSize(10, 20));
    // Resampling to the size it has drops the picture; it comes back from the loader.
    view->ResampleImage(10, 20);
    EXPECT_EQ(view->GetNaturalSize(), ZFSize(4, 4));
}

TEST_F(ImageViewTest, GifFramesAdvanceOnTheMainLoopOnlyWhileShown) {
    std::string gif = dir.File("frames.gif");
    ASSERT_TRUE(WriteFile(gif, MakeGif(4, 4, {1, 2, 3}, 2, 0)));
    auto view = MakeView(gif, 4, 4);
    ASSERT_TRUE(view->GetImage());
    EXPECT_FALSE(view->GetGIFAnimation()); // not in a window
    CountingWindow window;
    view->SetWindow(&window);
    ASSERT_TRUE(view->GetGIFAnimation());
    EXPECT_EQ(view->GetGIFAnimation()->GetInterval(), 20);
    EXPECT_PX(Render(*view, 4, 4), 0, 0, (Px{255, 255, 0, 0}), 0);
    ASSERT_TRUE(PumpUntil([&] { return view->GetImage()->GetCurrentFrame() == 2; }));
    EXPECT_PX(Render(*view, 4, 4), 0, 0, (Px{255, 0, 0, 255}), 0);
    // The registry's picture does not step with the view's.
    auto shared = ZFImageLoader::LoadCached(ZFFileImageLoader::Create(ZFPath(gif.c_str())));
    EXPECT_NE(shared.get(), view->GetImage().get());

    view->SetVisible(false);
    EXPECT_FALSE(view->GetGIFAnimation());
    view->SetVisible(true);
    EXPECT_TRUE(view->GetGIFAnimation());
    view->SetOpacity(0);
    EXPECT_FALSE(view->GetGIFAnimation());
    view->SetOpacity(255);
    EXPECT_TRUE(view->GetGIFAnimation());
    view->SetWindow(nullptr);
    EXPECT_FALSE(view->GetGIFAnimation());
    PumpUntil([] { return ZFAnimator::GetCurrent()->GetAnimations().empty(); });
}

TEST_F(ImageViewTest, SettingTheSameSourceKeepsThePicture) {
    auto view = MakeView(quadrants, 4, 4);
    auto image = view->GetImage();
    view->SetSrc(ZFString(quadrants.c_str()));
    EXPECT_EQ(view->GetImage().get(), image.get());
    view->Reload(true);
    EXPECT_TRUE(view->GetImage());
    view->SetSrc(ZFString());
    EXPECT_FALSE(view->GetImage());
    EXPECT_STREQ(view->GetSrc().c_str(), "");
}

// A web picture loaded without remoteAsync waits in a nested main loop. Its
// handlers may ask for the picture again, change the source or drop the view.
TEST_F(ImageViewTest, SynchronousWebLoadsSurviveWhatTheirNestedLoopRuns) {
    ZFWebRequest::Initialize();
    HeldPictureServer server(ReadBytes(quadrants));

    // Asking again during the wait starts no second download.
    auto view = MakeView(server.URL(), 4, 4);
    ZFSize during(-1, -1);
    DuringDownload(server, [&] { during = view->GetNaturalSize(); });
    EXPECT_EQ(view->GetNaturalSize(), ZFSize(4, 4));
    EXPECT_EQ(during, ZFSize(0, 0));
    EXPECT_EQ(server.Requests(), 1);

    // A source set during the wait wins over the picture that was loading.
    auto changed = MakeView(server.URL(), 2, 2);
    std::string none = dir.File("none.png");
    DuringDownload(server, [&] { changed->SetSrc(ZFString(none.c_str())); });
    changed->GetNaturalSize();
    EXPECT_STREQ(changed->GetSrc().c_str(), none.c_str());
    // The missing file falls back to the engine's picture, not the download.
    EXPECT_EQ(changed->GetNaturalSize(), ZFSize(32, 32));

    // So does one set while a web replacement of a missing picture loads.
    auto replaced = MakeView(none, 2, 2);
    replaced->SetMissingSrc(ZFString(server.URL().c_str()));
    std::string engine = TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources/Missing Image.png";
    DuringDownload(server, [&] { replaced->SetSrc(ZFString(engine.c_str())); });
    replaced->GetNaturalSize();
    EXPECT_EQ(replaced->GetNaturalSize(), ZFSize(32, 32));

    // The last reference goes during the wait: the load ends on a live view.
    auto dropped = MakeView(server.URL(), 4, 4);
    ZFImageView* raw = dropped.get();
    DuringDownload(server, [&] { dropped = nullptr; });
    EXPECT_EQ(raw->GetNaturalSize(), ZFSize(4, 4));
    EXPECT_FALSE(dropped);
}

// A window pass that draws a view loading a web picture runs the main loop
// inside the pass; what its handlers do to the views or the window must not
// pull them from under the pass.
TEST_F(ImageViewTest, AWindowPassSurvivesWhatAWebPictureDrawnInItRuns) {
    ZFWebRequest::Initialize();
    ZFDisplay::SetProvider(std::make_unique<ZFFixedDisplayProvider>(
        std::vector<ZFFixedDisplayProvider::Display>{{1, ZFRect(0, 0, 400, 300)}},
        ZFRect(0, 0, 400, 300), 20.0f));
    HeldPictureServer server(ReadBytes(quadrants));
    auto makeWindow = [&](ZRK::SmartPtr<ZFImageView>& web) {
        ZFWindow* window = ZFWindow::Create();
        window->SetWidth(40);
        window->SetHeight(20);
        web = MakeView(server.URL(), 4, 4);
        auto after = MakeView(quadrants, 4, 4);
        after->SetPosition(ZFPoint(10, 0));
        window->AddView(web.get());
        window->AddView(after.get());
        return window;
    };

    // The view drawn goes away during its drawing; the pass goes on.
    ZRK::SmartPtr<ZFImageView> web;
    ZFWindow* window = makeWindow(web);
    DuringDownload(server, [&] {
        web->RemoveFromSuperview();
        web = nullptr;
    });
    window->UpdateIfNeeded(true);
    EXPECT_FALSE(web);
    window->Close();

    // The window is closed during the pass: it closes when the pass ends.
    window = makeWindow(web);
    DuringDownload(server, [&] { window->Close(); });
    window->UpdateIfNeeded(true);
    EXPECT_EQ(web->GetWindow(), nullptr);
    ZFDisplay::SetProvider(nullptr);
}

} // namespace
