// The picture of a text area inside a real widget window: the window draws
// the editor among its other views, so a view above the area covers it, a
// turned or fading frame turns or fades it, a snapshot holds its text, and
// the spelling checker's marks show in it.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "ZFBitmap.h"
#include "ZFContainerView.h"
#include "ZFImage.h"
#include "ZFImageView.h"
#include "ZFTextArea.h"
#include "ZFWindow.h"
#include "ZepGtkWindow.h"
#include "ZepImageIO.h"
#include "ZepTextAreaView.h"

#include "ScreenWindow.h"

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

namespace {

using namespace display_loop;
using namespace xtest_input;

// Pixels read back as straight (not premultiplied) RGBA.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgba;
    uint32_t At(int x, int y) const { return rgba[static_cast<size_t>(y) * width + x]; }
    static int Red(uint32_t p) { return (p >> 24) & 0xFF; }
    static int Green(uint32_t p) { return (p >> 16) & 0xFF; }
    static int Blue(uint32_t p) { return (p >> 8) & 0xFF; }
    static int Alpha(uint32_t p) { return p & 0xFF; }
    // Text ink: opaque and dark.
    static bool Dark(uint32_t p) {
        return Alpha(p) > 200 && Red(p) < 100 && Green(p) < 100 && Blue(p) < 100;
    }

    static Pixels FromSurface(cairo_surface_t* surface) {
        cairo_surface_flush(surface);
        Pixels out;
        out.width = cairo_image_surface_get_width(surface);
        out.height = cairo_image_surface_get_height(surface);
        int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                uint32_t argb = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
                uint32_t a = argb >> 24;
                auto un = [a](uint32_t c) { return a ? std::min<uint32_t>(255, c * 255 / a) : 0; };
                out.rgba.push_back(un((argb >> 16) & 0xFF) << 24 | un((argb >> 8) & 0xFF) << 16 |
                                   un(argb & 0xFF) << 8 | a);
            }
        }
        return out;
    }

    static Pixels FromPixbuf(GdkPixbuf* pixbuf) {
        Pixels out;
        out.width = gdk_pixbuf_get_width(pixbuf);
        out.height = gdk_pixbuf_get_height(pixbuf);
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                const guchar* p = data + y * stride + x * channels;
                out.rgba.push_back(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 |
                                   uint32_t(p[2]) << 8 | (channels == 4 ? p[3] : 255u));
            }
        }
        return out;
    }

    // The box of the dark pixels inside a rectangle (empty when none).
    ZFRect DarkBox(const ZFRect& within) const {
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int y = std::max(0, int(within.origin.y));
             y < std::min(height, int(within.origin.y + within.size.height)); ++y)
            for (int x = std::max(0, int(within.origin.x));
                 x < std::min(width, int(within.origin.x + within.size.width)); ++x)
                if (Dark(At(x, y))) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y);
                    x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        if (x1 < 0)
            return ZFRect();
        return ZFRect(float(x0), float(y0), float(x1 - x0 + 1), float(y1 - y0 + 1));
    }
    int CountDark(const ZFRect& within) const {
        int n = 0;
        for (int y = int(within.origin.y); y < int(within.origin.y + within.size.height); ++y)
            for (int x = int(within.origin.x); x < int(within.origin.x + within.size.width); ++x)
                n += x >= 0 && y >= 0 && x < width && y < height && Dark(At(x, y));
        return n;
    }
};

// A view that takes the pointer and counts the presses it gets.
class Catcher : public ZFView {
public:
    ZFString GetTypeName() const override { return ZFString("Catcher"); }
    bool WantsMouse() override { return true; }
    bool HitTest(float x, float y) override {
        return x >= 0 && y >= 0 && x <= GetWidth() && y <= GetHeight();
    }
    void MouseDown(ZFEvent& event) override {
        ++downs;
        ZFView::MouseDown(event);
    }
    int downs = 0;
};

// A text area that counts how often the window draws it.
class CountingArea : public ZFTextArea {
public:
    CountingArea() : ZFTextArea(nullptr) {}
    int draws = 0;

protected:
    void Draw(ZFGraphicsContext& context) override {
        ++draws;
        ZFTextArea::Draw(context);
    }
};

class PictureWindow : public ScreenWindow<PictureWindow> {};

class TextAreaPicture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no X display";
        ZepGtkWindow::Install();
        fScratch = g_dir_make_tmp("textarea-picture-XXXXXX", nullptr);
        ASSERT_NE(fScratch, nullptr);
        fWindow = PictureWindow::Make(ZFRect(200, 200, 260, 160));
    }
    void TearDown() override {
        if (fArea)
            fArea->RemoveFromSuperview();
        fArea = nullptr;
        if (fWindow)
            fWindow->Close();
        Pump(30);
        if (fScratch) {
            for (const std::string& file : fFiles)
                g_remove(file.c_str());
            g_rmdir(fScratch);
            g_free(fScratch);
        }
    }

    // A black-on-white area with large text, shown in the window.
    ZFTextArea* AddArea(ZFView* parent, const ZFRect& frame, const char* text) {
        fArea = ZRK::SmartPtr<ZFTextArea>(new CountingArea);
        fArea->SetPosition(frame.origin);
        fArea->SetWidth(static_cast<int32_t>(frame.size.width));
        fArea->SetHeight(static_cast<int32_t>(frame.size.height));
        fArea->SetScrollbar(false);
        fArea->SetFontSize(22);
        fArea->SetColor(ZFColor(255, 0, 0, 0));
        fArea->SetBackgroundColor(ZFColor(255, 255, 255, 255));
        fArea->SetText(ZFString(text));
        parent->AddSubview(fArea.get());
        return fArea.get();
    }

    void Show() {
        fWindow->UpdateIfNeeded(true);
        fWindow->Native()->makeKeyAndOrderFront();
        ASSERT_TRUE(PumpUntil(
            [&] { return gtk_widget_get_mapped(fArea->GetNativeTextArea()->textView()); }));
        Redraw();
    }

    // A whole drawing pass of the window, after the editor has settled.
    void Redraw() {
        Pump(50);
        fWindow->GetRootView()->SetNeedsDisplay(true);
        fWindow->UpdateIfNeeded(true);
        Pump(20);
    }

    Pixels Screen() { return Pixels::FromSurface(fWindow->Native()->backingSurface()); }

    std::string Scratch(const char* name) {
        std::string path = std::string(fScratch) + "/" + name;
        fFiles.push_back(path);
        return path;
    }

    // An opaque red picture of the given size, loaded as widgets load theirs.
    ZRK::SmartPtr<ZFImage> RedImage(int width, int height) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
        gdk_pixbuf_fill(pixbuf, 0xFF0000FF);
        std::string path = Scratch("red.png");
        EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
        g_object_unref(pixbuf);
        return ZFImage::LoadFile(ZFString(path.c_str()));
    }

    PictureWindow* fWindow = nullptr;
    ZRK::SmartPtr<ZFTextArea> fArea;
    gchar* fScratch = nullptr;
    std::vector<std::string> fFiles;
};

} // namespace

TEST_F(TextAreaPicture, AnImageAboveTheAreaHidesItsText) {
    AddArea(fWindow->GetRootView(), ZFRect(20, 20, 200, 40), "MMMMMMMMMMMM");
    Show();
    ZFRect left(20, 20, 100, 40), right(120, 20, 100, 40);
    Pixels before = Screen();
    ASSERT_GT(before.CountDark(left), 20) << "the window draws the area's text";
    ASSERT_GT(before.CountDark(right), 20);

    // An image added after the area lies above it and covers its left half.
    auto image = ZRK::SmartPtr<ZFImageView>(new ZFImageView(nullptr));
    image->SetImage(RedImage(100, 40), false);
    image->SetPosition(ZFPoint(20, 20));
    image->SetWidth(100);
    image->SetHeight(40);
    fWindow->GetRootView()->AddSubview(image.get());
    Redraw();
    Pixels after = Screen();
    EXPECT_EQ(after.CountDark(left), 0) << "covered text does not show through";
    uint32_t p = after.At(70, 40);
    EXPECT_GT(Pixels::Red(p), 200);
    EXPECT_LT(Pixels::Green(p), 60);
    EXPECT_GT(after.CountDark(right), 20) << "the rest of the area still shows";

    // Drawing the editor's picture is no change of the editor: an idle area
    // is not drawn again and again.
    fArea->Blur();
    Redraw();
    Pump(200);
    int draws = static_cast<CountingArea*>(fArea.get())->draws;
    Pump(300);
    EXPECT_EQ(static_cast<CountingArea*>(fArea.get())->draws, draws);

    // Typing into the editor shows in the window's drawing at once.
    fArea->SetText(ZFString(""));
    Redraw();
    EXPECT_EQ(Screen().CountDark(right), 0);
    GtkTextBuffer* buffer =
        gtk_text_view_get_buffer(GTK_TEXT_VIEW(fArea->GetNativeTextArea()->textView()));
    gtk_text_buffer_insert_at_cursor(buffer, "WWWWWWWWWWWW", -1);
    ASSERT_TRUE(PumpUntil([&] {
        fWindow->UpdateIfNeeded(true);
        return Screen().CountDark(right) > 20;
    })) << "an edit made in the editor reaches the window without a script's redraw";
    image->RemoveFromSuperview();
}

TEST_F(TextAreaPicture, ARotatedFrameTurnsItsTextArea) {
    auto frame = ZRK::SmartPtr<ZFContainerView>(new ZFContainerView());
    frame->SetPosition(ZFPoint(30, 50));
    frame->SetWidth(200);
    frame->SetHeight(40);
    fWindow->GetRootView()->AddSubview(frame.get());
    AddArea(frame.get(), ZFRect(0, 0, 200, 40), "MMMMMMMMMMMM");
    Show();
    ZFRect all(0, 0, 260, 160);
    ZFRect flat = Screen().DarkBox(all);
    ASSERT_GT(flat.size.width, 2 * flat.size.height) << "a line of text lies flat";

    // Turned a quarter, the frame stands upright, and the text with it.
    frame->SetRotation(90);
    Redraw();
    ZFRect upright = Screen().DarkBox(all);
    EXPECT_GT(upright.size.height, 2 * upright.size.width)
        << upright.origin.x << "," << upright.origin.y << " " << upright.size.width << "x"
        << upright.size.height;
    frame->SetRotation(0);

    // A fading frame fades its text area with it, text and background
    // alike.
    frame->SetOpacity(128);
    // A background colour given while the frame is faded fades once.
    fArea->SetBackgroundColor(ZFColor(255, 250, 250, 250));
    Redraw();
    Pixels faded = Screen();
    EXPECT_EQ(faded.CountDark(all), 0);
    uint32_t background = faded.At(30 + 195, 50 + 35);
    EXPECT_NEAR(Pixels::Alpha(background), 128, 4);
    EXPECT_GT(Pixels::Red(background), 240);
    frame->SetOpacity(255);
    Redraw();
    EXPECT_GT(Screen().CountDark(all), 20);
    fArea->RemoveFromSuperview();
    fArea = nullptr;
    frame->RemoveFromSuperview();
}

TEST_F(TextAreaPicture, ASavedImageOfTheWindowShowsTheText) {
    AddArea(fWindow->GetRootView(), ZFRect(40, 60, 180, 40), "HHHHHHHHHH");
    Show();
    ZRK::SmartPtr<ZFBitmap> snapshot = fWindow->GetRootView()->CreateSnapshot();
    ASSERT_TRUE(snapshot);
    std::string path = Scratch("window.png");
    ASSERT_TRUE(ZepSaveBitmapToFile(snapshot, ZFString(path.c_str()), 0));
    GdkPixbuf* saved = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    ASSERT_NE(saved, nullptr);
    Pixels pixels = Pixels::FromPixbuf(saved);
    g_object_unref(saved);
    ZFRect box = pixels.DarkBox(ZFRect(0, 0, 260, 160));
    ASSERT_GT(box.size.width, 60) << "the text is in the saved picture";
    EXPECT_GE(box.origin.x, 40);
    EXPECT_GE(box.origin.y, 60);
    EXPECT_LE(box.origin.x + box.size.width, 220);
    EXPECT_LE(box.origin.y + box.size.height, 100);
    // The white background of the area is there too, and nothing beyond it.
    EXPECT_EQ(pixels.At(210, 95), 0xFFFFFFFFu);
    EXPECT_EQ(Pixels::Alpha(pixels.At(10, 10)), 0);
}

TEST_F(TextAreaPicture, AMisspeltWordIsUnderlined) {
    ZFTextArea* area = AddArea(fWindow->GetRootView(), ZFRect(20, 20, 220, 40), "");
    ZepTextAreaView* native = area->GetNativeTextArea();
    area->SetSpellcheck(true);
    if (!native->setSpellcheckLanguage("en_US"))
        GTEST_SKIP() << "no en_US dictionary installed";
    area->SetText(ZFString("good wrod"));
    Show();
    ASSERT_TRUE(PumpUntil([&] { return !native->misspeltWords().empty(); }));
    EXPECT_EQ(native->misspeltWords(), std::vector<std::string>{"wrod"});
    Redraw();
    Pixels marked = Screen();

    // The same picture without checking differs only under the misspelt word.
    area->SetSpellcheck(false);
    ASSERT_TRUE(PumpUntil([&] { return native->misspeltWords().empty(); }));
    Redraw();
    Pixels plain = Screen();
    GtkTextView* view = GTK_TEXT_VIEW(native->textView());
    GtkTextIter at;
    GdkRectangle word;
    gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(view), &at, 5);
    gtk_text_view_get_iter_location(view, &at, &word);
    int wordX = 0, wordY = 0;
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, word.x, word.y, &wordX,
                                          &wordY);
    int differing = 0, left = 260, top = 160;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 260; ++x)
            if (marked.At(x, y) != plain.At(x, y)) {
                ++differing;
                left = std::min(left, x);
                top = std::min(top, y);
            }
    EXPECT_GT(differing, 5) << "the mark is drawn";
    EXPECT_GE(left, 20 + wordX - 1) << "nothing marks the correct word before it";
    EXPECT_GT(top, 20 + wordY + word.height / 2) << "the mark lies under the word";
}

TEST_F(TextAreaPicture, AViewAboveTheAreaTakesThePressesOnIt) {
    ZFTextArea* area = AddArea(fWindow->GetRootView(), ZFRect(20, 20, 200, 40), "text");
    auto cover = ZRK::SmartPtr<Catcher>(new Catcher);
    cover->SetPosition(ZFPoint(20, 20));
    cover->SetWidth(100);
    cover->SetHeight(40);
    fWindow->GetRootView()->AddSubview(cover.get());
    Show();
    // No window manager runs: the window is given the keyboard as one would.
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(fWindow->Native()->gtkWindow()));
    XSetInputFocus(XDisplay(), GDK_WINDOW_XID(gdkWindow), RevertToParent, CurrentTime);
    XFlush(XDisplay());
    Pump(50);
    // The window may hand its first editor the keyboard as it shows.
    area->Blur();
    ASSERT_TRUE(PumpUntil([&] { return !area->HasFocus(); }));

    ClickAt(200 + 60, 200 + 40);
    ASSERT_TRUE(PumpUntil([&] { return cover->downs == 1; }));
    EXPECT_FALSE(area->HasFocus()) << "the covered editor took the press too";

    // Where nothing covers it, the area takes the press and the focus.
    ClickAt(200 + 180, 200 + 40);
    ASSERT_TRUE(PumpUntil([&] { return area->HasFocus(); }));
    EXPECT_EQ(cover->downs, 1);
    cover->RemoveFromSuperview();
}
