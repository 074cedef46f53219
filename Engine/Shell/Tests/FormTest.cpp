// The form's lists and naming rules, and the widget sounds of the desktop
// services on a machine without a sound output.
#include <gtest/gtest.h>

#include "ZFBuffer.h"
#include "ZepDesktopServices.h"
#include "ZepForm.h"
#include "ZepJSNullHost.h"
#include "ZepSystemServices.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

ZRK::SmartPtr<ZFFormField> Field(const char* name) {
    ZRK::SmartPtr<ZFFormField> field = ZFFormField::Make(nullptr);
    field->SetName(ZFString(name));
    return field;
}

ZRK::SmartPtr<ZFFormGroup> Group(const char* id, int order, const char* title = "") {
    ZRK::SmartPtr<ZFFormGroup> group = ZFFormGroup::Make();
    group->SetID(ZFString(id));
    group->SetOrder(order);
    group->SetTitle(ZFString(title));
    return group;
}

int Counter(const ZFString& name) {
    return atoi(name.c_str() + strlen("field"));
}

TEST(FormTest, FieldNamesAreKeptOrMadeUnique) {
    ZepForm first, second;
    first.AddField(Field(""));
    first.AddField(Field("size"));
    first.AddField(Field("size"));
    second.AddField(Field(""));
    ASSERT_EQ(first.GetFields().size(), 3u);
    // One counter for every form of the process, each name the next number.
    int a = Counter(first.GetFields()[0]->GetName());
    EXPECT_EQ(std::string(first.GetFields()[1]->GetName().c_str()), "size");
    EXPECT_EQ(Counter(first.GetFields()[2]->GetName()), a + 1);
    EXPECT_EQ(Counter(second.GetFields()[0]->GetName()), a + 2);
    char expected[16];
    snprintf(expected, sizeof expected, "field%03d", a);
    EXPECT_EQ(std::string(first.GetFields()[0]->GetName().c_str()), expected);

    first.GetFields()[1]->SetHidden(true);
    EXPECT_EQ(first.CountVisibleFields(), 2);
    EXPECT_TRUE(first.FindField(ZFString("size")));
    first.RemoveField(ZFString("size"));
    first.RemoveField(ZFString("none"));
    EXPECT_EQ(first.GetFields().size(), 2u);
    EXPECT_FALSE(first.FindField(ZFString("size")));
    first.Clear();
    EXPECT_TRUE(first.GetFields().empty());
}

TEST(FormTest, GroupsFollowTheirOrderAndReplaceByID) {
    ZepForm form;
    form.AddGroup(Group("a", 2));
    form.AddGroup(Group("b", 1));
    form.AddGroup(Group("c", 2));
    auto ids = [&] {
        std::string text;
        for (const auto& group : form.GetGroups())
            text += std::string(group->GetID().c_str()) + group->GetTitle().c_str() + " ";
        return text;
    };
    EXPECT_EQ(ids(), "b a c ");
    form.AddGroup(Group("b", 3, "!"));
    EXPECT_EQ(ids(), "a c b! ");
    form.RemoveGroup(ZFString("c"));
    EXPECT_EQ(ids(), "a b! ");
    EXPECT_TRUE(form.FindGroup(ZFString("a")));
    EXPECT_FALSE(form.FindGroup(ZFString("c")));
}

class PackageHost : public ZepJSNullHost {
public:
    bool LoadPackageFile(const ZFString& path, ZFBuffer& data) override {
        asked.push_back(path.c_str());
        if (std::string(path.c_str()) != "Sounds/not-a-sound.wav")
            return false;
        static const char kText[] = "plain text, no sound";
        data.SetLength(sizeof kText - 1);
        memcpy(data.GetBytes(), kText, sizeof kText - 1);
        return true;
    }
    std::vector<std::string> asked;
};

// Counts the extracted sound files left in the temporary folder.
int TemporarySounds() {
    int count = 0;
    GDir* dir = g_dir_open(g_get_tmp_dir(), 0, nullptr);
    while (const char* name = dir ? g_dir_read_name(dir) : nullptr)
        count += g_str_has_prefix(name, "tessellar-sound-") ? 1 : 0;
    if (dir)
        g_dir_close(dir);
    return count;
}

// A temporary folder of the test's own, so that the sounds other test
// processes are extracting at the same moment are not counted. GLib reads
// the folder once per process: when an earlier test of the same process
// asked for it, the shared one stays in use.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder() {
        const char* saved = g_getenv("TMPDIR");
        fHadSaved = saved != nullptr;
        fSaved = saved ? saved : "";
        std::string pattern =
            (std::filesystem::temp_directory_path() / "form-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            fPath = name.data();
        if (!fPath.empty())
            g_setenv("TMPDIR", fPath.c_str(), TRUE);
    }
    ~PrivateTemporaryFolder() {
        if (fPath.empty())
            return;
        // Later tests of this process must not be left a folder that is gone.
        if (fHadSaved)
            g_setenv("TMPDIR", fSaved.c_str(), TRUE);
        else
            g_unsetenv("TMPDIR");
        std::filesystem::remove_all(fPath);
    }

private:
    std::string fPath;
    std::string fSaved;
    bool fHadSaved = false;
};

TEST(FormTest, WidgetSoundsFailQuietly) {
    PrivateTemporaryFolder temporary;
    PackageHost host;
    ZepDesktopServices services;
    int before = TemporarySounds();
    EXPECT_EQ(services.PlaySound(&host, ZFString("Sounds/missing.wav"), false),
              ZepShellServices::kSoundNotFound);
    // Read from the package, then refused: no sound, and no file left behind.
    EXPECT_EQ(services.PlaySound(&host, ZFString("Sounds/not-a-sound.wav"), false),
              ZepShellServices::kSoundNotPlayable);
    EXPECT_EQ(TemporarySounds(), before);
    EXPECT_EQ(services.PlaySound(&host, ZFString("/no/such/file.wav"), false),
              ZepShellServices::kSoundNotPlayable);
    EXPECT_EQ(services.PlaySound(&host, ZFString(), true), ZepShellServices::kSoundPlaying);
    EXPECT_EQ(ZepCountWidgetSounds(), 0u);
    std::vector<std::string> asked = {"Sounds/missing.wav", "Sounds/not-a-sound.wav"};
    EXPECT_EQ(host.asked, asked);
    // Without a speech service the text goes nowhere, and the call returns.
    services.Speak(ZFString("hello"));
}

TEST(FormTest, GearMenuAndColonPaths) {
    ZepDesktopServices services;
    ZepSetGearMenuPosition(640.9f, 22.0f);
    EXPECT_EQ(services.GetLocationOfGearMenu(), 640);
    int x = 0, y = 0;
    ZepGetLocationOfGearMenu(x, y);
    EXPECT_EQ(y, 22);
    // The engine's notification and the launch argument move the point.
    ZepHandleGearMenuPosNotification({{"9kZC7", std::vector<double>{100.5, 22.0}}});
    EXPECT_EQ(services.GetLocationOfGearMenu(), 100);
    ZepHandleGearMenuPosNotification({{"9kZC7", std::vector<double>{7.0}}});
    ZepHandleGearMenuPosNotification({{"9kZC7", std::string("8,9")}});
    EXPECT_EQ(services.GetLocationOfGearMenu(), 100);
    EXPECT_TRUE(ZepSetGearMenuPositionFromArgument("--zo{300,22}"));
    EXPECT_EQ(services.GetLocationOfGearMenu(), 300);
    EXPECT_FALSE(ZepSetGearMenuPositionFromArgument("--zo{1,2}x"));
    EXPECT_FALSE(ZepSetGearMenuPositionFromArgument("--debug"));
    EXPECT_EQ(services.GetLocationOfGearMenu(), 300);
    EXPECT_EQ(std::string(services.ConvertPathToHFS(ZFString("/a/b"), false).c_str()),
              std::string(kZepHFSVolumeName) + ":a:b");
}

} // namespace
