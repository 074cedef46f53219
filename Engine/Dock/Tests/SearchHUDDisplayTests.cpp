// The dock's search box on a real X display: typing and Return synthesised
// with XTest open the search address, with the text escaped, through the
// desktop's default web browser, here a small program of the test's own
// registered as the handler of web addresses in the scratch home. The
// search button and the close box are pressed for real.
#include "ScratchFolder.h"

#include "ZFDisplay.h"
#include "ZFEngine.h"
#include "ZFImageView.h"
#include "ZFSearchHUD.h"
#include "ZepGtkWindow.h"
#include "ZepPlatformPaths.h"
#include "ZepShellServices.h"
#include "ZepSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

namespace fs = std::filesystem;

namespace {

using namespace display_loop;
using namespace xtest_input;

const std::string kResources = TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources";

// The scratch home with a browser of its own: it writes the address it was
// given into "opened.txt". Made before GLib first asks for applications.
class BrowserHome : public ScratchHome {
public:
    BrowserHome() : ScratchHome("tessellar-searchhud") {
        fs::create_directories(Path() + "/data/applications");
        fs::create_directories(Path() + "/config");
        std::string program = Path() + "/stub-browser";
        std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << Opened()
                               << ".part\"\nmv \"" << Opened() << ".part\" \"" << Opened()
                               << "\"\n";
        chmod(program.c_str(), 0755);
        std::ofstream(Path() + "/data/applications/stub-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Stub Browser\nExec=" << program
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        std::ofstream(Path() + "/config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=stub-browser.desktop\n"
            << "x-scheme-handler/https=stub-browser.desktop\n";
    }
    std::string Opened() const { return Path() + "/opened.txt"; }
};

BrowserHome sHome;

// Counts the beeps; everything else is the desktop's.
class BeepCounter : public ZepShellServices {
public:
    void Beep() override { ++beeps; }
    int beeps = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Grey ink in the field's place of the box's picture: the prompt's black at
// half strength over the white text box.
int GreyInkInField(ZFSearchHUD* box) {
    cairo_surface_t* surface = ZepGtkWindow::From(box->GetNativeWindow())->backingSurface();
    if (!surface)
        return -1;
    cairo_surface_flush(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int count = 0;
    for (int y = 41; y < 58; ++y) {
        for (int x = 89; x < 301; ++x) {
            uint32_t argb = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            int a = int(argb >> 24), r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF),
                b = int(argb & 0xFF);
            if (a > 200 && r < 215 && r > 60 && std::abs(r - g) < 8 && std::abs(g - b) < 8)
                ++count;
        }
    }
    return count;
}

class SearchHUDTest : public ::testing::Test {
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
        fPrevious = ZepSetShellServices(&fServices);
        fs::remove(sHome.Opened());
    }
    void TearDown() override {
        if (ZFSearchHUD* box = ZFSearchHUD::GetOpen())
            box->Close();
        // The closed box is deleted on the next turn of the loop.
        Pump(50);
        ZepSetShellServices(fPrevious);
        ZepResetSupportStrings();
    }

    // Opens the box and gives its window the keyboard, as a window manager
    // would on a click (none runs here).
    ZFSearchHUD* Open() {
        ZFSearchHUD::Show(nullptr, nullptr);
        ZFSearchHUD* box = ZFSearchHUD::GetOpen();
        if (!box)
            return nullptr;
        auto* native = ZepGtkWindow::From(box->GetNativeWindow());
        GtkWidget* widget = GTK_WIDGET(native->gtkWindow());
        if (!PumpUntil([&] { return gtk_widget_get_mapped(widget); }))
            return nullptr;
        Pump(100);
        XSetInputFocus(XDisplay(), GDK_WINDOW_XID(gtk_widget_get_window(widget)), RevertToParent,
                       CurrentTime);
        XFlush(XDisplay());
        return box;
    }
    // A screen point of the box, from its top-left corner.
    static void ClickIn(ZFSearchHUD* box, int x, int y) {
        ZFPoint origin = box->GetScreenTopLeft();
        ClickAt(int(origin.x) + x, int(origin.y) + y);
    }

    BeepCounter fServices;
    ZepShellServices* fPrevious = nullptr;
};

} // namespace

TEST_F(SearchHUDTest, TypedTextAndReturnOpenTheEscapedSearchInTheBrowser) {
    ZFSearchHUD* box = Open();
    ASSERT_NE(box, nullptr);
    ZFSearchField* field = box->GetField();
    // The field has the keyboard: the prompt has gone and the frame shows.
    ASSERT_TRUE(PumpUntil([&] { return field->HasFocus(); }));
    EXPECT_FALSE(field->IsShowingPrompt());
    EXPECT_TRUE(box->GetFocusImage()->IsVisible());

    for (KeySym key : {XK_h, XK_i, XK_space, XK_1, XK_slash})
        TypeKey(key);
    ASSERT_TRUE(PumpUntil([&] { return field->GetText() == "hi 1/"; })) << field->GetText().c_str();

    // Opening it again keeps the one box and its text.
    ZFSearchHUD::Show(nullptr, nullptr);
    EXPECT_EQ(ZFSearchHUD::GetOpen(), box);
    EXPECT_EQ(field->GetText(), "hi 1/");

    TypeKey(XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(sHome.Opened()); }));
    // The support settings' address, then every byte but letters and digits escaped.
    EXPECT_EQ(ReadFile(sHome.Opened()), "https://search.pelmo.com/search?p=hi%201%2F");
    EXPECT_EQ(ZFSearchHUD::GetOpen(), nullptr);
    EXPECT_EQ(fServices.beeps, 0);

    // The next box starts empty, with its prompt.
    ZFSearchHUD::Show(nullptr, nullptr);
    ASSERT_NE(ZFSearchHUD::GetOpen(), nullptr);
    EXPECT_TRUE(ZFSearchHUD::GetOpen()->GetField()->IsShowingPrompt());
    EXPECT_EQ(ZFSearchHUD::GetOpen()->GetField()->GetText(), "");
}

TEST_F(SearchHUDTest, ThePromptShowsOverTheEmptyFieldWhileItHasNotTheKeyboard) {
    ZFSearchHUD* box = Open();
    ASSERT_NE(box, nullptr);
    ZFSearchField* field = box->GetField();
    EXPECT_EQ(field->GetPromptText(), "Search the Web");
    ASSERT_TRUE(PumpUntil([&] { return field->HasFocus(); }));
    EXPECT_FALSE(field->IsShowingPrompt());

    // Empty and without the keyboard, the field shows its prompt, drawn over
    // the editor's picture; its text stays empty.
    field->Blur();
    ASSERT_TRUE(PumpUntil([&] { return !field->HasFocus(); }));
    EXPECT_TRUE(field->IsShowingPrompt());
    EXPECT_EQ(field->GetText(), "");
    box->UpdateIfNeeded(true);
    Pump(50);
    int prompt = GreyInkInField(box);
    EXPECT_GT(prompt, 30);

    // Given the keyboard again, the prompt goes.
    field->Focus();
    ASSERT_TRUE(PumpUntil([&] { return field->HasFocus(); }));
    EXPECT_FALSE(field->IsShowingPrompt());
    box->UpdateIfNeeded(true);
    Pump(50);
    EXPECT_LT(GreyInkInField(box), prompt / 4);
}

TEST_F(SearchHUDTest, AnEmptySearchBeepsAndTheCloseBoxCloses) {
    ZFSearchHUD* box = Open();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return box->GetField()->HasFocus(); }));

    // Return in the empty field, then the search button: a beep each, the box stays.
    TypeKey(XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return fServices.beeps == 1; }));
    ClickIn(box, 310 + 24, 36 + 13);
    ASSERT_TRUE(PumpUntil([&] { return fServices.beeps == 2; }));
    EXPECT_EQ(ZFSearchHUD::GetOpen(), box);
    EXPECT_EQ(box->GetField()->GetText(), "");

    ClickIn(box, 369 + 10, 4 + 10);
    ASSERT_TRUE(PumpUntil([&] { return ZFSearchHUD::GetOpen() == nullptr; }));
    Pump(200);
    EXPECT_FALSE(fs::exists(sHome.Opened()));
}

TEST_F(SearchHUDTest, TheAddressComesFromTheSettingOrTheDefault) {
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {{"a b", "a%20b"}, {"caf\xC3\xA9", "caf%C3%A9"}, {"x&y=1", "x%26y%3D1"}};
    for (const Case& c : cases)
        EXPECT_EQ(ZFSearchHUD::MakeSearchURL(ZFString(c.text)),
                  ZFString("https://search.pelmo.com/search?p=") + ZFString(c.escaped))
            << c.text;
    // Without the setting: the built-in address, a web address ending in its
    // search parameter.
    ScratchFolder empty("tessellar-searchhud-res");
    ZepSetApplicationResourcesDirectory(ZFPath(ZFString(empty.Path().c_str())));
    ZepResetSupportStrings();
    ZFString fallback = ZFSearchHUD::GetDefaultSearchURL();
    EXPECT_EQ(ZFSearchHUD::MakeSearchURL(ZFString("a b")), fallback + ZFString("a%20b"));
    std::string text = fallback.c_str();
    EXPECT_EQ(text.rfind("http://", 0), 0u);
    EXPECT_NE(text.find("/search?"), std::string::npos);
    EXPECT_NE(text.find("UTF-8"), std::string::npos);
    EXPECT_EQ(text.back(), '=');
}
