// The engine's widget object: finding a widget by name in the Widgets folder,
// the process and launch records, extracting files and loading images from
// bundles and flattened packages.
#include "RuntimeTestSupport.h"

#include "ConverterActions.h"
#include "ZFImage.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZepPlatformPaths.h"

#include <gtest/gtest.h>

namespace {

// Checks widget objects against real packages built in a scratch folder, both as bundle folders
// and as flattened files. Before a successful extraction the tests open the widget, attach a
// context and give that context an existing data folder; loading images needs only the open widget
// in the bundle test. Extracted files land in the data folder, so the tests look at the disk as
// well as at the return values. The picture shared by the bundles is read from the source tree
// before the tests run.
const std::string kPng = ReadFile(std::string(TESSELLAR_SOURCE_DIR) +
                                  "/Engine/Converter/Source/Tests/fixtures/Hello.widget/Contents/"
                                  "Resources/hello.png");

class WidgetTest : public ::testing::Test {
protected:
    // Builds name.widget with a description, a text file one folder down and a picture at the top
    // of Contents. Without metadata no widget.xml is written, which leaves the widget with no
    // declared dock image.
    std::string Bundle(const std::string& name, const std::string& metadata = "") {
        std::string bundle = dir.Path(name + ".widget");
        WriteFile(bundle + "/Contents/" + name + ".zep", "<widget/>");
        WriteFile(bundle + "/Contents/Resources/data.txt", "payload");
        WriteFile(bundle + "/Contents/dock.png", kPng);
        if (!metadata.empty())
            WriteFile(bundle + "/Contents/widget.xml", metadata);
        return bundle;
    }
    ScratchFolder dir;
};

} // namespace

TEST_F(WidgetTest, ProcessAndLaunchRecords) {
    auto w = ZFWidget::Make(ZFString(Bundle("Rec").c_str()));
    EXPECT_FALSE(w->IsRunning());
    EXPECT_EQ(w->GetProcessID(), -1);
    // The test starts no process with this number: IsRunning is expected to follow the recorded
    // id, with -1 standing for none.
    w->SetProcessID(4242);
    EXPECT_TRUE(w->IsRunning());
    w->SetProcessID(-1);
    EXPECT_FALSE(w->IsRunning());
    EXPECT_TRUE(w->IsVisible());
    EXPECT_FALSE(w->IsMarkedForLaunch());
    w->SetMarkedForLaunch(true);
    w->SetLaunchPosition(ZFString("left"));
    EXPECT_TRUE(w->IsMarkedForLaunch());
    EXPECT_EQ(Text(w->GetLaunchPosition()), "left");

    // The context attaches itself; the package logs to the context's logger.
    ZFWidgetContext context(w, false);
    EXPECT_EQ(w->GetContext(), &context);
    EXPECT_EQ(w->GetLogger(), context.GetLogger());
}

TEST_F(WidgetTest, MakeFindsWidgetsByNameInTheWidgetsFolder) {
    // The documents folder comes from the user-dirs file of the config folder.
    WriteFile(dir.Path("config/user-dirs.dirs"),
              "XDG_DOCUMENTS_DIR=\"" + dir.Path("Docs") + "\"\n");
    // The last argument replaces a value already set, so the user's own documents folder is not
    // searched. The variable stays changed for the rest of the process.
    setenv("XDG_CONFIG_HOME", dir.Path("config").c_str(), 1);
    std::string widgets = dir.Path("Docs/Widgets");
    WriteFile(widgets + "/Clock.widget/Contents/Clock.zep", "<widget/>");
    // GLib reads the folders once per process; CTest runs each test alone.
    if (Text(ZepGetWidgetsFolderPath()) != widgets)
        GTEST_SKIP() << "the documents folder was read earlier in this process";

    // The bare name gets the extension added for the search, while "Clock.widget" below is not
    // given a second one.
    auto byName = ZFWidget::Make(ZFString("Clock"));
    EXPECT_EQ(Text(byName->GetWidgetPath().native_string()), widgets + "/Clock.widget");
    auto withExtension = ZFWidget::Make(ZFString("Clock.widget"));
    EXPECT_EQ(Text(withExtension->GetWidgetPath().native_string()), widgets + "/Clock.widget");
    // A name that is not found still yields a widget object, with the name itself as its path, so
    // a null check cannot detect the failure.
    auto nowhere = ZFWidget::Make(ZFString("Nothing"));
    EXPECT_EQ(Text(nowhere->GetWidgetPath().native_string()), "Nothing");
}

TEST_F(WidgetTest, ExtractFileFromABundle) {
    auto w = ZFWidget::Make(ZFString(Bundle("Ex").c_str()));
    ZFWidgetContext context(w, false);
    ZFPath out;
    ASSERT_EQ(w->Open(), 0);
    EXPECT_FALSE(w->ExtractFile(ZFPath(ZFString("Resources/data.txt")), out)); // no data folder
    context.SetDataFolder(ZFPath(dir.Z("data")));
    std::filesystem::create_directories(dir.Path("data"));

    ASSERT_TRUE(w->ExtractFile(ZFPath(ZFString("Resources/data.txt")), out));
    // Only the last part of the name is kept: Resources/data.txt becomes data/data.txt, without a
    // Resources folder, and out receives the full path.
    EXPECT_EQ(Text(out.native_string()), dir.Path("data/data.txt"));
    EXPECT_EQ(ReadFile(dir.Path("data/data.txt")), "payload");
    // Two of the names below lead from Ex.widget/Contents to exactly this file. Since it exists,
    // their refusal cannot be put down to a missing file.
    WriteFile(dir.Path("secret.txt"), "secret");
    for (const char* hostile : {"/etc/passwd", "../../secret.txt", "Resources/../../../secret.txt",
                                "..", ".", "", "missing.txt"}) {
        EXPECT_FALSE(w->ExtractFile(ZFPath(ZFString(hostile)), out)) << hostile;
    }
    // A folder of that name in the data folder is not replaced.
    std::filesystem::create_directories(dir.Path("data/dock.png"));
    // dock.png is present in the package, so it is the folder in the way that makes this fail.
    EXPECT_FALSE(w->ExtractFile(ZFPath(ZFString("dock.png")), out));
    w->Close();
}

TEST_F(WidgetTest, ExtractFileAndImagesFromFlattenedPackages) {
    // The metadata names dock.png as the dock image, which GetIconImage needs further down.
    std::string bundle = Bundle("Flat", "<metadata><image usage=\"dock\" src=\"dock.png\"/>"
                                        "</metadata>");
    // The same bundle is packed in both forms, with a package file and data folder for each, so
    // the second pass cannot pick up results of the first.
    for (bool protect : {false, true}) {
        SCOPED_TRACE(protect);
        std::string flat = dir.Path(protect ? "p.wgt" : "u.wgt");
        ASSERT_TRUE(FlattenBundle(ZFPath(ZFString(bundle.c_str())), ZFPath(ZFString(flat.c_str())),
                                  protect, false));
        auto w = ZFWidget::Make(ZFString(flat.c_str()));
        ZFWidgetContext context(w, false);
        std::string data = dir.Path(protect ? "pdata" : "udata");
        std::filesystem::create_directories(data);
        context.SetDataFolder(ZFPath(ZFString(data.c_str())));
        ZFPath out;
        EXPECT_FALSE(w->LoadImage(ZFString("dock.png"), false)); // not open
        ASSERT_EQ(w->Open(), 0);

        // Protected packages never hand out their files.
        WriteFile(data + "/data.txt", "old");
        // A leading "./" is accepted for extraction. The unprotected package overwrites "old" with
        // "payload"; the protected one refuses and leaves the earlier file as it was.
        EXPECT_EQ(w->ExtractFile(ZFPath(ZFString("./Resources/data.txt")), out), !protect);
        EXPECT_EQ(ReadFile(data + "/data.txt"), protect ? "old" : "payload");
        EXPECT_FALSE(w->ExtractFile(ZFPath(ZFString("../Resources/data.txt")), out));

        // Images: the record name as given, "./" not removed.
        ZRK::SmartPtr<ZFImage> image = w->LoadImage(ZFString("dock.png"), true);
        // This holds for both passes: protection stops files from being extracted, not images from
        // being loaded.
        ASSERT_TRUE(image);
        // Unlike extraction, the image lookup compares the name as it stands, so "./dock.png"
        // matches no record.
        EXPECT_FALSE(w->LoadImage(ZFString("./dock.png"), false));
        EXPECT_FALSE(w->LoadImage(ZFString("Resources/data.txt"), false)); // not an image
        EXPECT_TRUE(w->GetIconImage());
        w->Close();
    }
}

TEST_F(WidgetTest, ImagesAndIconFromABundle) {
    auto w = ZFWidget::Make(ZFString(Bundle("Img").c_str()));
    ASSERT_EQ(w->Open(), 0);
    EXPECT_TRUE(w->LoadImage(ZFString("dock.png"), false));
    // In a bundle the same spelling works, in contrast to the flattened package, where it finds
    // nothing.
    EXPECT_TRUE(w->LoadImage(ZFString("./dock.png"), false));
    EXPECT_FALSE(w->LoadImage(ZFString("missing.png"), false));
    EXPECT_FALSE(w->GetIconImage()); // no widget.xml dock image
    w->Close();
}

TEST_F(WidgetTest, ExtractFileNeitherReadsNorWritesThroughLinks) {
    std::string bundle = Bundle("Lk");
    WriteFile(dir.Path("secret.txt"), "secret");
    // The link sits inside the package and its target exists, so following it would succeed in
    // copying "secret".
    std::filesystem::create_symlink(dir.Path("secret.txt"), bundle + "/Contents/leak.txt");
    auto w = ZFWidget::Make(ZFString(bundle.c_str()));
    ZFWidgetContext context(w, false);
    context.SetDataFolder(ZFPath(dir.Z("data")));
    std::filesystem::create_directories(dir.Path("data"));
    ASSERT_EQ(w->Open(), 0);
    ZFPath out;
    // A link of the package that leads out of it is not copied.
    EXPECT_FALSE(w->ExtractFile(ZFPath(ZFString("leak.txt")), out));
    // The refusal must also leave nothing behind under that name in the data folder.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("data/leak.txt")));
    // A link in the data folder is replaced, its target left alone.
    WriteFile(dir.Path("victim.txt"), "victim");
    // The link occupies the very name that Resources/data.txt is extracted to. Writing through it
    // would put "payload" into victim.txt.
    std::filesystem::create_symlink(dir.Path("victim.txt"), dir.Path("data/data.txt"));
    ASSERT_TRUE(w->ExtractFile(ZFPath(ZFString("Resources/data.txt")), out));
    EXPECT_EQ(ReadFile(dir.Path("victim.txt")), "victim");
    // Together with the content check below, this shows that a regular file took the link's place.
    EXPECT_FALSE(std::filesystem::is_symlink(dir.Path("data/data.txt")));
    EXPECT_EQ(ReadFile(dir.Path("data/data.txt")), "payload");
    w->Close();
}
