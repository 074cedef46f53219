// The launch's manifest steps: the startup manifest the installer leaves,
// the first-run callout chosen from the pending manifest, and the widgets it
// marked joining the launch queue; a manifest opened before the launch ended
// waits as the pending one and keeps the startup manifest for later.
#include <gtest/gtest.h>

#include "DocumentsFolderOverride.h"
#include "RuntimeTestSupport.h"
#include "ZFEngine.h"
#include "ZFManifest.h"
#include "ZepAlerts.h"
#include "ZepManifestLaunch.h"
#include "ZepPlatformPaths.h"
#include "ZepUserDefaults.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ManifestLaunchTest : public ::testing::Test {
protected:
    // The engine's support folder, where the startup manifest lies, follows
    // the data folder: one of this process's own, so that test processes
    // running side by side do not take each other's manifest. GLib reads the
    // folder once per process; when an earlier test of the same process
    // asked for it, the shared one stays in use, one test at a time.
    static void SetUpTestSuite() {
        sData = new ScratchFolder();
        const char* saved = std::getenv("XDG_DATA_HOME");
        sHadData = saved != nullptr;
        sSavedData = saved ? saved : "";
        setenv("XDG_DATA_HOME", sData->Path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (sHadData)
            setenv("XDG_DATA_HOME", sSavedData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        delete sData;
        sData = nullptr;
    }

    void SetUp() override {
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        fDocuments.emplace(fDir.Path("xdg"), fDir.Path("Docs"));
        fWidgets = Text(ZepGetWidgetsFolderPath());
        ASSERT_EQ(fWidgets, fDir.Path("Docs/Widgets"));
        fStartup = Text(ZFManifest::GetManifestPath().native_string());
        ZepManifestServices services;
        services.openWidgetPath = [](const ZFString&, bool) {};
        services.openWidget = [](const ZRK::SmartPtr<ZFWidget>&) {};
        services.updateRecord = [](const ZRK::SmartPtr<ZFWidget>&) {};
        services.isDesktop = [] { return true; };
        ZepSetManifestServices(services);
        // A refused manifest is told in an alert: none is expected here, and
        // one must not wait for a click.
        fAlerts.clear();
        ZepSetAlertHook([this](const ZepAlertRequest& request) {
            fAlerts.push_back(Text(request.message));
            return 1;
        });
    }
    void TearDown() override {
        ZepSetAlertHook(nullptr);
        EXPECT_EQ(fAlerts, std::vector<std::string>());
        ZepForgetPendingManifest();
        ZepSetManifestServices(ZepManifestServices());
        std::error_code error;
        fs::remove_all(fs::path(fStartup).parent_path(), error);
        ZFEngine::Destroy();
        fDocuments.reset();
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
    }

    // A manifest in `folder` beside bundles of the given names; `launched`
    // names the ones its launch list marks.
    static void WriteManifest(const std::string& path, const std::vector<std::string>& names,
                              const std::vector<std::string>& launched,
                              const std::string& bundleName) {
        const std::string folder = fs::path(path).parent_path().string();
        std::string body = "<manifest" +
                           (bundleName.empty() ? "" : " bundle-name=\"" + bundleName + "\"") +
                           "><install-list>";
        for (const std::string& name : names) {
            WriteFile(folder + "/" + name + ".widget/Contents/" + name + ".zep", "<widget/>");
            body += "<widget file=\"" + name + ".widget\"/>";
        }
        body += "</install-list><launch-list>";
        for (const std::string& name : launched)
            body += "<launch name=\"" + name + ".widget\"/>";
        WriteFile(path, body + "</launch-list></manifest>");
    }
    static std::vector<std::string> Paths(const std::vector<ZRK::SmartPtr<ZFWidget>>& widgets) {
        std::vector<std::string> paths;
        for (const ZRK::SmartPtr<ZFWidget>& widget : widgets)
            paths.push_back(Text(widget->GetWidgetPath().native_string()));
        return paths;
    }

    static inline ScratchFolder* sData = nullptr;
    static inline bool sHadData = false;
    static inline std::string sSavedData;

    ScratchFolder fDir;
    std::string fWidgets, fStartup;
    std::vector<std::string> fAlerts;
    std::optional<DocumentsFolderOverride> fDocuments;
};

TEST_F(ManifestLaunchTest, TheStartupManifestChoosesTheCalloutAndQueuesItsMarkedWidgets) {
    struct Case {
        const char* what;
        bool manifest;
        std::vector<std::string> names, launched;
        std::string bundleName;
        bool firstRun;
        int kind;
        std::string calloutName;
    };
    const Case cases[] = {
        {"no manifest", false, {}, {}, "", true, 5, ""},
        {"one installer widget, first run", true, {"Clock"}, {"Clock"}, "Pack", true, 1, "Clock"},
        {"one installer widget, upgrade", true, {"Clock"}, {"Clock"}, "Pack", false, 2, "Clock"},
        {"a bundle, first run", true, {"Clock", "Notes"}, {"Notes"}, "Pack", true, 3, "Pack"},
        {"a bundle, upgrade", true, {"Clock", "Notes"}, {}, "Pack", false, 4, "Pack"},
        {"one widget none launched", true, {"Clock"}, {}, "Pack", true, 3, "Pack"},
        {"no bundle name", true, {"Clock", "Notes"}, {"Clock", "Notes"}, "", true, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(fWidgets);
        fs::create_directories(fWidgets);
        if (c.manifest)
            WriteManifest(fStartup, c.names, c.launched, c.bundleName);
        ZepProcessStartupManifest();
        // The folder the installer left goes; its widgets are installed.
        EXPECT_FALSE(fs::exists(fs::path(fStartup).parent_path()));
        for (const std::string& name : c.names)
            EXPECT_TRUE(fs::exists(fWidgets + "/" + name + ".widget/Contents/" + name + ".zep"))
                << name;

        ZepChooseFirstRunCallout(c.firstRun);
        int kind = 0;
        ZFString name;
        EXPECT_TRUE(ZFEngine::Get()->GetFirstRunCallout(kind, name));
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(Text(name), c.calloutName);

        std::vector<std::string> expected;
        for (const std::string& launched : c.launched)
            expected.push_back(fWidgets + "/" + launched + ".widget");
        std::vector<ZRK::SmartPtr<ZFWidget>> queue;
        ZepTakePendingManifestLaunches(queue);
        EXPECT_EQ(Paths(queue), expected);
        // Taken once: the pending manifest is gone.
        queue.clear();
        ZepTakePendingManifestLaunches(queue);
        EXPECT_TRUE(queue.empty());
        ZepChooseFirstRunCallout(true);
        EXPECT_TRUE(ZFEngine::Get()->GetFirstRunCallout(kind, name));
        EXPECT_EQ(kind, 5);
    }
}

TEST_F(ManifestLaunchTest, AManifestOpenedDuringTheLaunchIsThePendingOneAndTheStartupOneWaits) {
    WriteManifest(fStartup, {"Setup"}, {"Setup"}, "");
    const std::string opened = fDir.Path("Downloads/pair.zrkmanifest");
    WriteManifest(opened, {"One", "Two"}, {"Two"}, "Pair");
    ASSERT_TRUE(ZepOpenManifestFile(ZFString(opened.c_str()), false));
    EXPECT_TRUE(fs::exists(fWidgets + "/One.widget"));

    ZepProcessStartupManifest();
    EXPECT_TRUE(fs::exists(fStartup));
    EXPECT_FALSE(fs::exists(fWidgets + "/Setup.widget"));
    ZepChooseFirstRunCallout(false);
    int kind = 0;
    ZFString name;
    ASSERT_TRUE(ZFEngine::Get()->GetFirstRunCallout(kind, name));
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(Text(name), "Pair");
    std::vector<ZRK::SmartPtr<ZFWidget>> queue;
    ZepTakePendingManifestLaunches(queue);
    EXPECT_EQ(Paths(queue), std::vector<std::string>{fWidgets + "/Two.widget"});

    // The next launch takes the startup manifest.
    ZepProcessStartupManifest();
    EXPECT_FALSE(fs::exists(fStartup));
    EXPECT_TRUE(fs::exists(fWidgets + "/Setup.widget"));
    queue.clear();
    ZepTakePendingManifestLaunches(queue);
    EXPECT_EQ(Paths(queue), std::vector<std::string>{fWidgets + "/Setup.widget"});
}

} // namespace
