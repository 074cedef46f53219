// Image views of a widget: pictures of the widget's package through the
// package loader and the loaded-image registry, and the fallback with its
// log line for a picture the package does not have.
#include "RuntimeTestSupport.h"

#include "ZFImageLoader.h"
#include "ZFImageView.h"
#include "ZFWidgetImageLoader.h"
#include "ZepUserDefaults.h"

#include <gtest/gtest.h>

namespace {

// The script object of a widget's image, as far as the view asks of it.
class WidgetImageOwner : public ZFViewOwner, public ZFImageViewOwner {
public:
    // Shares ownership of the widget, so the package outlives the views' requests. The views take
    // a plain pointer to this owner, which is why the tests declare it before them and it is
    // destroyed after them.
    explicit WidgetImageOwner(const ZRK::SmartPtr<ZFWidget>& widget) : fWidget(widget) {}
    uint32_t GetCompatibilityFlags() const override { return 0; }
    ZFString GetOwnerName() const override { return ZFString("image001"); }
    // Each source a view asks for is resolved against this owner's widget, so equal relative paths
    // under two owners lead to two packages.
    ZRK::SmartPtr<ZFImageLoader> MakeImageLoader(const ZFImageSource& source) override {
        return ZepLoadWidgetImage(source, fWidget);
    }
    ZRK::SmartPtr<ZFImage> LoadWidgetImage(const ZFString& path) override {
        return fWidget->LoadImage(path, true);
    }
    void LogImageError(const ZFString& text) override { errors.push_back(text.c_str()); }
    std::vector<std::string> errors;

private:
    ZRK::SmartPtr<ZFWidget> fWidget;
};

const std::string kPng = ReadFile(std::string(TESSELLAR_SOURCE_DIR) +
                                  "/Engine/Converter/Source/Tests/fixtures/Hello.widget/Contents/"
                                  "Resources/hello.png");

// The first bytes of a PNG, its header and the start of its pixel data:
// enough to announce the size, too little to decode.
uint32_t Crc(const std::string& bytes) {
    // The CRC-32 that PNG chunks carry: the register starts with all bits set, takes bytes low bit
    // first and is inverted at the end.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        c ^= byte;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch. For c = 1 the shift leaves 0 and the result is
        // 0xEDB88320.
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
}

std::string PngHeader(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // PNG integers are big-endian: 20000 is 0x4E20 and is appended as 00 00 4E 20.
    auto put32 = [](std::string& to, uint32_t x) {
        for (int shift = 24; shift >= 0; shift -= 8)
            to += static_cast<char>(x >> shift);
    };
    // The length counts the data alone, while the checksum covers the type and the data. IHDR thus
    // states 13, which is 4 + 4 + 5, but its checksum runs over 17 bytes.
    auto chunk = [&](const char* type, const std::string& data) {
        put32(png, static_cast<uint32_t>(data.size()));
        std::string body = type + data;
        png += body;
        put32(png, Crc(body));
    };
    std::string header;
    put32(header, width);
    put32(header, height);
    // Eight bits per channel, RGBA, then the standard compression and filter methods and no
    // interlacing. The explicit length 5 is needed because a string built from the bare literal
    // would stop at the first zero byte.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    chunk("IHDR", header);
    // Just the two-byte zlib header, with no compressed rows and no IEND chunk after it.
    chunk("IDAT", std::string("\x78\x01", 2));
    return png;
}

} // namespace

TEST(WidgetImageView, PicturesAboveThePixelLimitShowTheMissingPictureAndSayWhy) {
    ZepSetImageResourcesDirectory(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources"));
    // The registry is shared by the whole process, so pictures left by earlier tests are dropped
    // before this one counts its loads and log lines.
    ZFImageLoader::ClearRegistry();
    ScratchFolder dir;
    // Set before the limit is changed below, so that the change goes to the scratch folder's
    // settings.
    ZepUserDefaults::SetFolder(dir.Path("config"));
    std::string bundle = dir.Path("Big.widget");
    WriteFile(bundle + "/Contents/Big.zep", "<widget/>");
    // 20000 x 20000 is 400000000 pixels, above the default limit of 67108864, which equals 8192 x
    // 8192. The size in the header must be enough for the refusal, since there are no pixels to
    // decode.
    WriteFile(bundle + "/Contents/Resources/big.png", PngHeader(20000, 20000));
    WriteFile(bundle + "/Contents/Resources/face.png", kPng); // 64 x 64
    auto widget = ZFWidget::Make(ZFString(bundle.c_str()));
    ASSERT_EQ(widget->Open(), 0);
    WidgetImageOwner owner(widget);

    ZRK::SmartPtr<ZFImageView> big(new ZFImageView(&owner));
    big->SetSrc(ZFString("Resources/big.png"));
    EXPECT_EQ(big->GetNaturalSize(), ZFSize(32, 32)); // the missing picture
    ASSERT_EQ(owner.errors.size(), 1u);
    EXPECT_EQ(owner.errors[0],
              "ZFImageView: Can't load image \"Resources/big.png\": Image refused: "
              "20000 x 20000 pixels are more than the limit of 67108864 pixels");

    // The bound is the user default "MaxImagePixels".
    ZRK::SmartPtr<ZFImageView> face(new ZFImageView(&owner));
    face->SetSrc(ZFString("Resources/face.png"));
    EXPECT_EQ(face->GetNaturalSize(), ZFSize(64, 64));
    // The picture was loaded under the old limit just above. Without this the next view could be
    // handed that decoded copy and the new limit would not be tried.
    ZFImageLoader::ClearRegistry();
    // 64 x 64 is 4096 pixels, so 4095 is the largest limit that still refuses this picture.
    ZepUserDefaults::Standard().SetObject("MaxImagePixels", ZepPlistValue::Integer(4095));
    ZRK::SmartPtr<ZFImageView> limited(new ZFImageView(&owner));
    limited->SetSrc(ZFString("Resources/face.png"));
    EXPECT_EQ(limited->GetNaturalSize(), ZFSize(32, 32));
    ASSERT_EQ(owner.errors.size(), 2u);
    EXPECT_EQ(owner.errors[1],
              "ZFImageView: Can't load image \"Resources/face.png\": Image refused: "
              "64 x 64 pixels are more than the limit of 4095 pixels");
    // The defaults, the registry and the resources directory all outlive the test, so each is put
    // back or moved off this test's data before the scratch folder goes.
    ZepUserDefaults::Standard().RemoveObject("MaxImagePixels");
    ZFImageLoader::ClearRegistry();
    ZepSetImageResourcesDirectory(ZFString());
    ZepUserDefaults::SetFolder(dir.Path("gone"));
}

TEST(WidgetImageView, PackagePicturesLoadThroughTheRegistryAndMissingOnesAreLogged) {
    ZepSetImageResourcesDirectory(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources"));
    ZFImageLoader::ClearRegistry();
    ScratchFolder dir;
    std::string bundle = dir.Path("Pic.widget");
    WriteFile(bundle + "/Contents/Pic.zep", "<widget/>");
    WriteFile(bundle + "/Contents/Resources/face.png", kPng);
    auto widget = ZFWidget::Make(ZFString(bundle.c_str()));
    ASSERT_EQ(widget->Open(), 0);
    WidgetImageOwner owner(widget);

    ZRK::SmartPtr<ZFImageView> first(new ZFImageView(&owner));
    ZRK::SmartPtr<ZFImageView> second(new ZFImageView(&owner));
    first->SetSrc(ZFString("Resources/face.png"));
    second->SetSrc(ZFString("Resources/face.png"));
    EXPECT_TRUE(dynamic_cast<ZFWidgetImageLoader*>(first->GetLoader().get()));
    // Holding the image here keeps its address in use, so the pointer comparisons further down
    // cannot match a new image placed at a reused address.
    auto image = first->GetImage();
    ASSERT_TRUE(image);
    EXPECT_GT(image->GetWidth(), 0);
    // One decoded picture for both views.
    EXPECT_EQ(second->GetImage().get(), image.get());
    EXPECT_TRUE(owner.errors.empty());

    ZRK::SmartPtr<ZFImageView> missing(new ZFImageView(&owner));
    missing->SetSrc(ZFString("Resources/none.png"));
    EXPECT_EQ(missing->GetNaturalSize(), ZFSize(32, 32));
    ASSERT_EQ(owner.errors.size(), 1u);
    // A missing file is logged without a reason after the path, unlike a refused size, which adds
    // its explanation after a colon.
    EXPECT_EQ(owner.errors[0], "ZFImageView: Can't load image \"Resources/none.png\"");
    // The loading picture of a widget comes from its package.
    missing->SetRemoteAsync(true);
    missing->SetLoadingSrc(ZFString("Resources/face.png"));
    // The loopback address keeps the request on this machine. The outcome of the load does not
    // matter: the checks look at the view while it is still pending.
    missing->SetSrc(ZFString("http://127.0.0.1:9/never.png"));
    // The size is that of face.png, 64 x 64, not the 32 x 32 of the missing picture this view
    // showed before.
    EXPECT_EQ(missing->GetNaturalSize(), image->GetSize());
    EXPECT_TRUE(missing->IsLoadPending());
    // Ends the pending load inside the test, so the view does not go on waiting for an answer.
    missing->Unload();
    EXPECT_FALSE(missing->IsLoadPending());

    // Another widget naming its own picture alike gets that picture.
    std::string other = dir.Path("Other.widget");
    WriteFile(other + "/Contents/Other.zep", "<widget/>");
    // Same relative path, different picture: 32 x 32 here against 64 x 64 in the first package.
    // The registry key contains the package path, which keeps the two entries apart.
    WriteFile(other + "/Contents/Resources/face.png",
              ReadFile(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources/Missing Image.png"));
    auto otherWidget = ZFWidget::Make(ZFString(other.c_str()));
    ASSERT_EQ(otherWidget->Open(), 0);
    WidgetImageOwner otherOwner(otherWidget);
    ZRK::SmartPtr<ZFImageView> third(new ZFImageView(&otherOwner));
    third->SetSrc(ZFString("Resources/face.png"));
    ASSERT_TRUE(third->GetImage());
    EXPECT_NE(third->GetImage().get(), image.get());
    EXPECT_EQ(third->GetNaturalSize(), ZFSize(32, 32));
    ZFImageLoader::ClearRegistry();
}
