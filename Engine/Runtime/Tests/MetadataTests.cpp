// Package metadata from "widget.xml" or the description, the name fall-backs,
// and loading from a worker thread while the main thread reads and flushes.
#include "RuntimeTestSupport.h"

#include "ConverterActions.h"
#include "ZFWidgetFile.h"
#include "ZFWidgetRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The tests write small packages into a scratch folder, load them through ZFWidgetFile and compare
// what its getters return. kMetadata and kZep disagree on facts such as the name and the version
// (1.2 against 0.9), so an expected text also shows which source was read. Getters load the
// package on demand and keep the result until FlushMetadata. The later tests rely on that by
// changing a package after it was loaded, and by letting two threads share one object.
const char kMetadata[] =
    "<metadata><name>Meta</name><identifier>com.example.meta</identifier>"
    "<version>1.2</version><author name=\"\" organization=\"Org\"/>"
    "<copyright>(c) us</copyright><image usage=\"Dock\" src=\"dock.png\"/>"
    "<image src=\"none.png\"/><image usage=\"security\" src=\"sec.png\"/>"
    "<platform minVersion=\"4.0\" os=\"linux\"/><description>ignored</description>"
    "<security><api name=\"weather\">api.pelmo.com</api><api name=\"empty\"/>"
    "<api><![CDATA[cdata.pelmo.com]]></api></security></metadata>";

// The name is given twice, as an upper-case NAME attribute and as a child element, so that a test
// can tell which one wins. There is no dock image.
const char kZep[] = "<widget NAME=\"attr\" version=\"0.9\" author=\"Me\" company=\"Co\" id=\"zid\" "
                    "image=\"sec.png\" minimumVersion=\"3.1\" requiredPlatform=\"linux\">"
                    "<name>child</name></widget>";

class MetadataTest : public ::testing::Test {
protected:
    // A null metadata writes no widget.xml, but does not remove one left by an earlier call with
    // the same name.
    std::string Bundle(const std::string& name, const char* zep, const char* metadata) {
        std::string bundle = fDir.Path(name + ".widget");
        WriteFile(bundle + "/Contents/" + name + ".zep", zep);
        if (metadata)
            WriteFile(bundle + "/Contents/widget.xml", metadata);
        return bundle;
    }
    ScratchFolder fDir;
};

} // namespace

TEST_F(MetadataTest, WidgetXMLIsTheOnlySourceWhenUsable) {
    auto w = ZFWidgetFile::Make(ZFString(Bundle("M", kZep, kMetadata).c_str()));
    EXPECT_EQ(Text(w->GetWidgetName(true)), "Meta");
    EXPECT_TRUE(w->HasMetadataFile());
    EXPECT_EQ(Text(w->GetID()), "com.example.meta");
    EXPECT_EQ(Text(w->GetVersion()), "1.2");
    // The author is empty in widget.xml, and "Me" from the description must not fill the gap: the
    // two sources are not merged field by field.
    EXPECT_EQ(Text(w->GetAuthor()), "");
    EXPECT_EQ(Text(w->GetCompany()), "Org");
    EXPECT_EQ(Text(w->GetCopyright()), "(c) us");
    // The image without a usage, none.png, ends up in neither of the two paths.
    EXPECT_EQ(Text(w->GetDockImagePath()), "dock.png");
    EXPECT_EQ(Text(w->GetSecurityImagePath()), "sec.png");
    EXPECT_EQ(Text(w->GetMinVersion()), "4.0");
    EXPECT_EQ(Text(w->GetPlatformOS()), "linux");
    auto apis = w->GetUnfilteredPelmoAPIs();
    // Three api elements give two entries, in document order: the one named "empty" holds no host
    // and is dropped. CDATA counts as text, and a missing name leaves the name empty.
    ASSERT_EQ(apis.size(), 2u);
    EXPECT_EQ(Text(apis[0].host), "api.pelmo.com");
    EXPECT_EQ(Text(apis[0].name), "weather");
    EXPECT_EQ(Text(apis[1].host), "cdata.pelmo.com");
    EXPECT_EQ(Text(apis[1].name), "");
    EXPECT_FALSE(w->IsOpen()); // loading opened and closed the package

    // A flattened copy reads the same record.
    std::string flat = fDir.Path("m.wgt");
    ASSERT_TRUE(
        FlattenBundle(ZFPath(fDir.Z("M.widget")), ZFPath(ZFString(flat.c_str())), true, false));
    auto f = ZFWidgetFile::Make(ZFString(flat.c_str()));
    EXPECT_EQ(Text(f->GetVersion()), "1.2");
    EXPECT_TRUE(f->HasMetadataFile());

    // The record renames some fields: the company becomes organization and the package's own ID
    // becomes widget_id. A record fresh from a package has id 0 and no icon.
    ZFWidgetRecord record = ZFWidgetRecord::FromWidgetFile(*w);
    EXPECT_EQ(record.id, 0);
    EXPECT_EQ(Text(record.name), "Meta");
    EXPECT_EQ(Text(record.organization), "Org");
    EXPECT_EQ(Text(record.widget_id), "com.example.meta");
    EXPECT_EQ(Text(record.md5), Text(w->GetMD5()));
    EXPECT_TRUE(record.icon.empty());
}

TEST_F(MetadataTest, TheDescriptionServesWhenWidgetXMLDoesNot) {
    // Three ways for widget.xml to be unusable: absent, a root element with a capital M (XML names
    // are case-sensitive), and a name element that is never closed. The cast gives the braced list
    // a single element type, which a bare nullptr would prevent.
    for (const char* metadata : {(const char*)nullptr, "<Metadata><name>x</name></Metadata>",
                                 "<metadata><name>broken</metadata>"}) {
        auto w = ZFWidgetFile::Make(ZFString(Bundle("Z", kZep, metadata).c_str()));
        EXPECT_FALSE(w->HasMetadataFile());
        EXPECT_EQ(Text(w->GetWidgetName(false)), "child"); // the child overrides the attribute
        EXPECT_EQ(Text(w->GetVersion()), "0.9");
        EXPECT_EQ(Text(w->GetAuthor()), "Me");
        EXPECT_EQ(Text(w->GetCompany()), "Co");
        EXPECT_EQ(Text(w->GetID()), "zid");
        EXPECT_EQ(Text(w->GetSecurityImagePath()), "sec.png");
        EXPECT_TRUE(w->GetDockImagePath().empty());
        EXPECT_EQ(Text(w->GetMinVersion()), "3.1");
        EXPECT_EQ(Text(w->GetPlatformOS()), "linux");
        std::filesystem::remove_all(fDir.Path("Z.widget"));
    }
}

TEST_F(MetadataTest, NamesFromThePathAndReloading) {
    std::string bundle = Bundle("Named", "<widget/>", nullptr);
    auto w = ZFWidgetFile::Make(ZFString(bundle.c_str()));
    // Not loaded, not opened: the name from the path alone.
    EXPECT_EQ(Text(w->GetWidgetName(false)), "Named");
    EXPECT_FALSE(w->IsOpen());
    // This loads the package and keeps the result, which the flush below depends on.
    EXPECT_TRUE(w->GetVersion().empty());

    // A package that cannot open gives empty texts and tries again next time.
    auto missing = ZFWidgetFile::Make(fDir.Z("Late.widget"));
    // The failed load is not remembered, so once the package is written the same object answers
    // "2".
    EXPECT_TRUE(missing->GetVersion().empty());
    EXPECT_EQ(Text(missing->GetWidgetName(true)), "Late");
    Bundle("Late", "<widget version=\"2\"/>", nullptr);
    EXPECT_EQ(Text(missing->GetVersion()), "2");

    // A flush reads the package again.
    WriteFile(bundle + "/Contents/widget.xml", "<metadata><version>3</version></metadata>");
    // Still the result of the first load; the new widget.xml goes unnoticed until the flush.
    EXPECT_TRUE(w->GetVersion().empty());
    w->FlushMetadata();
    EXPECT_EQ(Text(w->GetVersion()), "3");
    // The new widget.xml has no name and neither has the description, so the path serves again,
    // even with metadata loaded.
    EXPECT_EQ(Text(w->GetWidgetName(false)), "Named");
}

TEST_F(MetadataTest, AWorkerLoadsWhileTheMainThreadReadsAndFlushes) {
    std::string bundle = Bundle("Busy", kZep, kMetadata);
    auto w = ZFWidgetFile::Make(ZFString(bundle.c_str()));
    std::atomic<bool> stop{false};
    std::atomic<int> workerReads{0};
    std::thread worker([&] {
        while (!stop) {
            // What the catalogue's worker does with a package.
            if (w->Open() == ZFWidgetFile::kOpenOK) {
                ZFString text;
                w->LoadZepFile(text);
                // Closes only what was opened, so that the opens balance and IsOpen is false at
                // the end.
                w->Close();
            }
            // Runs whether or not the open succeeded. A flush may have come just before, in which
            // case this call loads the package again on the worker.
            if (Text(w->GetVersion()) == "1.2")
                ++workerReads;
            w->GetMD5();
        }
    });
    int mainReads = 0;
    int i = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // At least 300 rounds, then more until the worker has 100 good reads or 20 seconds have
    // passed, so a slow machine gets time and a stuck worker cannot hold the loop for ever.
    for (; i < 300 || (workerReads < 100 && std::chrono::steady_clock::now() < until); ++i) {
        if (Text(w->GetWidgetName(true)) == "Meta")
            ++mainReads;
        w->GetSHA256();
        // Flushes in rounds 0, 10, 20 and so on: 30 times in the first 300.
        if (i % 10 == 0)
            w->FlushMetadata();
    }
    // The worker looks at this once per round, so the join waits for its current round to end.
    stop = true;
    worker.join();
    // Every single main-thread read must give "Meta", never "Busy" from the path or "child" from
    // the description, however the flushes and loads interleave.
    EXPECT_EQ(mainReads, i);
    EXPECT_GE(workerReads.load(), 100);
    EXPECT_FALSE(w->IsOpen());
}
