// Loaders of widget pictures: which loader a picture reference gets, what the
// package loader reads, when it reports a change, and that it never reaches
// outside its package.
#include "RuntimeTestSupport.h"

#include "ConverterActions.h"
#include "ZFImageLoader.h"
#include "ZFWidgetImageLoader.h"

#include <gtest/gtest.h>

#include <sys/time.h>

namespace {

// Read during static initialisation, before a test body runs, through an absolute path, so the
// working directory does not matter. The tests write these bytes into scratch bundles and leave
// the fixture itself untouched.
const std::string kPng = ReadFile(std::string(TESSELLAR_SOURCE_DIR) +
                                  "/Engine/Converter/Source/Tests/fixtures/Hello.widget/Contents/"
                                  "Resources/hello.png");

void SetModificationTime(const std::string& path, long seconds) {
    // Access and modification time are both set, in whole seconds with zero microseconds, so the
    // value read back can be compared exactly.
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    // A failed ASSERT here returns from this helper only; the calling test records the failure and
    // runs on.
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

class WidgetImageLoaderTest : public ::testing::Test {
protected:
    // Builds the bundle and puts outside.png next to it rather than in it. That file is a real
    // picture, so a package loader that refuses it cannot owe the result to a missing file.
    std::string Bundle() {
        std::string bundle = dir.Path("Pic.widget");
        WriteFile(bundle + "/Contents/Pic.zep", "<widget/>");
        WriteFile(bundle + "/Contents/Resources/face.png", kPng);
        WriteFile(dir.Path("outside.png"), kPng);
        return bundle;
    }
    ScratchFolder dir;
};

} // namespace

TEST_F(WidgetImageLoaderTest, ReferenceKindsChooseTheirLoader) {
    // The widget is not opened in this test: choosing a loader, its source and its key need only
    // the package path.
    auto widget = ZFWidget::Make(ZFString(Bundle().c_str()));
    ZFImageSource relative{ZFString("Resources/face.png"), 0};
    auto inPackage = ZepLoadWidgetImage(relative, widget);
    ASSERT_TRUE(inPackage);
    EXPECT_TRUE(dynamic_cast<ZFWidgetImageLoader*>(inPackage.get()));
    // The source is the path; the registry key names the package too.
    EXPECT_EQ(Text(inPackage->GetSource()), "Resources/face.png");
    EXPECT_EQ(Text(inPackage->GetKey()),
              "widget:" + Text(widget->GetWidgetPath().native_string()) + "//Resources/face.png");
    EXPECT_TRUE(inPackage->IsSynchronous());

    ZFImageSource absolute{dir.Z("outside.png"), 0};
    auto file = ZepLoadWidgetImage(absolute, widget);
    EXPECT_TRUE(dynamic_cast<ZFFileImageLoader*>(file.get()));
    EXPECT_EQ(Text(file->GetKey()), dir.Path("outside.png"));
    EXPECT_TRUE(file->Load());

    // The same path text as the relative case; only the second field differs, 1 instead of 0, and
    // that alone selects the resource loader.
    ZFImageSource resource{ZFString("Resources/face.png"), 1};
    EXPECT_TRUE(dynamic_cast<ZFResourceImageLoader*>(ZepLoadWidgetImage(resource, widget).get()));
}

TEST_F(WidgetImageLoaderTest, FolderPackageReportsChangesOfItsFiles) {
    std::string bundle = Bundle();
    auto widget = ZFWidget::Make(ZFString(bundle.c_str()));
    ASSERT_EQ(widget->Open(), 0);
    std::string face = bundle + "/Contents/Resources/face.png";
    SetModificationTime(face, 1000000);

    auto loader = ZepMakeWidgetImageLoader(ZFPath(ZFString("./Resources/face.png")), widget);
    EXPECT_TRUE(loader->Load());
    EXPECT_EQ(loader->GetModificationTime(), 1000000);
    // The comparison is strict: a file dated 1000000 has not changed since 1000000, but once dated
    // 2000000 it has.
    EXPECT_FALSE(loader->ModifiedSince(1000000));
    SetModificationTime(face, 2000000); // the file replaced
    EXPECT_TRUE(loader->ModifiedSince(1000000));

    auto missing = ZepMakeWidgetImageLoader(ZFPath(ZFString("Resources/none.png")), widget);
    EXPECT_FALSE(missing->Load());
    EXPECT_EQ(missing->GetModificationTime(), 0);
    // A missing file has time 0 and does not count as modified since 0, so a caller that stored
    // this 0 sees no change.
    EXPECT_FALSE(missing->ModifiedSince(0));
    widget->Close();
}

TEST_F(WidgetImageLoaderTest, FlattenedPackageNeverChanges) {
    std::string flat = dir.Path("Pic.wgt");
    ASSERT_TRUE(FlattenBundle(ZFPath(ZFString(Bundle().c_str())), ZFPath(ZFString(flat.c_str())),
                              false, false));
    auto widget = ZFWidget::Make(ZFString(flat.c_str()));
    ASSERT_EQ(widget->Open(), 0);
    auto loader = ZepMakeWidgetImageLoader(ZFPath(ZFString("Resources/face.png")), widget);
    EXPECT_TRUE(loader->Load());
    // The picture loads, yet its time is 0, the same answer a missing file gives. The time alone
    // therefore cannot tell whether a picture exists.
    EXPECT_EQ(loader->GetModificationTime(), 0);
    EXPECT_FALSE(loader->ModifiedSince(0));
    widget->Close();
}

TEST_F(WidgetImageLoaderTest, PathsOutsideThePackageAreRefused) {
    std::string bundle = Bundle();
    WriteFile(bundle + "/sibling.png", kPng); // beside the description's folder
    auto widget = ZFWidget::Make(ZFString(bundle.c_str()));
    ASSERT_EQ(widget->Open(), 0);
    // The first two paths both lead from Contents up to the sibling.png written above, and the
    // last names an existing picture, so a loader that merely joined paths would succeed.
    for (const std::string& path :
         {std::string("../sibling.png"), std::string("Resources/../../sibling.png"),
          std::string("..\\sibling.png"), dir.Path("outside.png")}) {
        SCOPED_TRACE(path);
        auto loader = ZepMakeWidgetImageLoader(ZFPath(ZFString(path.c_str())), widget);
        EXPECT_FALSE(loader->Load());
        EXPECT_EQ(loader->GetModificationTime(), 0);
        EXPECT_FALSE(loader->ModifiedSince(0));
    }
    widget->Close();
}
