// Image views of a widget: pictures of the widget's package through the
// package loader and the loaded-image registry, and the fallback with its
// log line for a picture the package does not have.
#include "RuntimeTestSupport.h"

#include "ZFImageLoader.h"
#include "ZFImageView.h"
#include "ZFWidgetImageLoader.h"

#include <gtest/gtest.h>

namespace {

// The script object of a widget's image, as far as the view asks of it.
class WidgetImageOwner : public ZFViewOwner, public ZFImageViewOwner {
public:
    explicit WidgetImageOwner(const ZRK::SmartPtr<ZFWidget>& widget) : fWidget(widget) {}
    uint32_t GetCompatibilityFlags() const override { return 0; }
    ZFString GetOwnerName() const override { return ZFString("image001"); }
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

} // namespace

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
    EXPECT_EQ(owner.errors[0], "ZFImageView: Can't load image \"Resources/none.png\"");
    // The loading picture of a widget comes from its package.
    missing->SetRemoteAsync(true);
    missing->SetLoadingSrc(ZFString("Resources/face.png"));
    missing->SetSrc(ZFString("http://127.0.0.1:9/never.png"));
    EXPECT_EQ(missing->GetNaturalSize(), image->GetSize());
    EXPECT_TRUE(missing->IsLoadPending());
    missing->Unload();
    EXPECT_FALSE(missing->IsLoadPending());

    // Another widget naming its own picture alike gets that picture.
    std::string other = dir.Path("Other.widget");
    WriteFile(other + "/Contents/Other.zep", "<widget/>");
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
