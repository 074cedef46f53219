// The widget catalogue: records written from real packages into a real SQLite
// file under a scratch home folder, dock images from the package or from a
// loopback dock-image service, the job queue with its worker thread, and the
// listeners told on the main loop.
#include "ScratchFolder.h"
#include "LoopbackServer.h"

#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFWebRequest.h"
#include "ZFWidgetDB.h"
#include "ZepWebServices.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

ScratchHome sHome("tessellar-dock");

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Text(const ZFString& s) {
    return std::string(s.c_str(), s.size());
}

const std::string kPng = ReadFile(std::string(TESSELLAR_SOURCE_DIR) +
                                  "/Engine/Converter/Source/Tests/fixtures/Hello.widget/Contents/"
                                  "Resources/hello.png");

std::string DBFolder() {
    return sHome.Path() + "/data/Pelmo Tessellar/Widgets DB";
}
std::string IconCache() {
    return DBFolder() + "/IconCache";
}

// The folder this process downloads into.
std::string TempFolder() {
    return Text(ZFPath(ZepGetNewTempFilePath()).branch_path().native_string());
}
size_t CountEntries(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// Runs the main loop for a while, for what must not come.
void SpinBriefly() {
    gint64 end = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
    while (g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

struct Told {
    uint32_t event;
    ZFWidget* widget;
    void* context;
    pthread_t thread;
};
std::vector<Told> sTold;
const pthread_t sMainThread = pthread_self();
void Listen(uint32_t event, const ZRK::SmartPtr<ZFWidget>& widget, void* context) {
    sTold.push_back({event, widget.get(), context, pthread_self()});
}

class WidgetDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepSetWebServiceHost(ZFString(("127.0.0.1:" + std::to_string(fServer.Port())).c_str()));
        sTold.clear();
        // Every case starts with an empty icon cache, as it does in a process
        // of its own.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(IconCache(), error))
            std::filesystem::remove_all(entry.path(), error);
    }

    // A bundle with its metadata; a dock image when asked.
    ZRK::SmartPtr<ZFWidget> Bundle(const std::string& name, bool dockImage,
                                   const std::string& identifier = "com.example.w",
                                   const std::string& displayName = "") {
        std::string bundle = sHome.Path() + "/Widgets/" + name + ".widget";
        WriteFile(bundle + "/Contents/" + name + ".zep",
                  "<widget><name>" + name + "</name></widget>");
        std::string metadata = "<metadata><name><![CDATA[" +
                               (displayName.empty() ? name : displayName) +
                               "]]></name><identifier><![CDATA[" + identifier +
                               "]]></identifier><version>1.5</version>"
                               "<author name=\"Ann\" organization=\"Org\"/>"
                               "<copyright>(c) Ann</copyright><platform minVersion=\"4.0\"/>";
        if (dockImage) {
            metadata += "<image usage=\"dock\" src=\"dock.png\"/>";
            WriteFile(bundle + "/Contents/dock.png", kPng);
        }
        metadata += "</metadata>";
        WriteFile(bundle + "/Contents/widget.xml", metadata);
        return ZFWidget::Make(ZFString(bundle.c_str()));
    }

    static void SetStoredMD5(const ZRK::SmartPtr<ZFWidget>& widget, const std::string& md5) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((DBFolder() + "/widgets.db").c_str(), &db), SQLITE_OK);
        char* sql = sqlite3_mprintf("UPDATE widgets SET md5 = '%q' WHERE path = '%q'", md5.c_str(),
                                    widget->GetWidgetPath().native_string().c_str());
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_free(sql);
        sqlite3_close(db);
    }

    static int32_t IdOf(const ZRK::SmartPtr<ZFWidget>& widget) {
        ZFWidgetDBRecord record;
        return ZFWidgetDB::Get()->FindRecordByPath(widget, record) ? record.id : -1;
    }

    LoopbackServer fServer;
};

} // namespace

TEST_F(WidgetDBTest, RecordFromAPackageWithItsOwnDockImage) {
    ZFWidgetDB* db = ZFWidgetDB::Get();
    EXPECT_TRUE(fs::exists(DBFolder() + "/widgets.db")); // made on first use
    auto w = Bundle("Clock", true, "com.example.clock");
    ZFString md5 = w->GetMD5();
    ASSERT_EQ(md5.size(), 32u);
    ASSERT_TRUE(db->UpdateWidget(w));
    EXPECT_EQ(fServer.Hits(), 0); // the package's own image: no request

    ZFWidgetDBRecord byMD5, byID, byPath;
    ASSERT_TRUE(db->FindRecord(md5, byMD5));
    ASSERT_TRUE(db->FindRecord(ZFString("com.example.clock"), byID));
    ASSERT_TRUE(db->FindRecordByPath(w, byPath));
    for (const ZFWidgetDBRecord* r : {&byMD5, &byID, &byPath}) {
        EXPECT_GT(r->id, 0);
        EXPECT_EQ(r->id, byPath.id);
        EXPECT_EQ(Text(r->path), Text(w->GetWidgetPath().native_string()));
        EXPECT_EQ(Text(r->name), "Clock");
        EXPECT_EQ(Text(r->widget_id), "com.example.clock");
        EXPECT_EQ(Text(r->version), "1.5");
        EXPECT_EQ(Text(r->minVersion), "4.0");
        EXPECT_EQ(Text(r->author), "Ann");
        EXPECT_EQ(Text(r->organization), "Org");
        EXPECT_EQ(Text(r->copyright), "(c) Ann");
        EXPECT_EQ(Text(r->md5), Text(md5));
        EXPECT_EQ(Text(r->icon), Text(md5) + ".png");
    }
    ZFPath icon;
    bool noRecord = true;
    ASSERT_TRUE(db->GetIconPath(w, icon, noRecord));
    EXPECT_FALSE(noRecord);
    EXPECT_EQ(Text(icon.native_string()), IconCache() + "/" + Text(md5) + ".png");
    EXPECT_EQ(ReadFile(Text(icon.native_string())).substr(0, 4), "\x89PNG");
    ZFPath found;
    ASSERT_TRUE(db->GetPathForWidgetID(ZFString("com.example.clock"), found));
    EXPECT_TRUE(found == w->GetWidgetPath());
    EXPECT_TRUE(db->IsRecordCurrent(w));

    // A rewrite replaces the row, under a new id.
    int32_t first = byPath.id;
    ASSERT_TRUE(db->UpdateWidget(w));
    EXPECT_GT(IdOf(w), first);
    EXPECT_TRUE(fs::exists(Text(icon.native_string())));

    // Unknown keys and packages.
    ZFWidgetDBRecord none;
    EXPECT_FALSE(db->FindRecord(ZFString("com.example.none"), none));
    auto other = Bundle("Other", true, "com.example.other");
    EXPECT_FALSE(db->GetIconPath(other, icon, noRecord));
    EXPECT_TRUE(noRecord);
    EXPECT_TRUE(icon.native_string().empty());
    EXPECT_FALSE(db->IsRecordCurrent(other));
    EXPECT_FALSE(db->GetPathForWidgetID(ZFString("com.example.none"), found));

    // A file that is no package still gets a record (named after the file),
    // and neither the caller nor a queued job falls over it.
    std::string brokenPath = sHome.Path() + "/Widgets/Broken.widget";
    WriteFile(brokenPath, "PK\x03\x04 not really a zip");
    auto broken = ZFWidget::Make(ZFString(brokenPath.c_str()));
    EXPECT_TRUE(db->UpdateWidget(broken));
    EXPECT_TRUE(db->FindRecordByPath(broken, none));
    EXPECT_TRUE(none.icon.empty());

    // A package that is gone changes nothing.
    fs::remove_all(Text(other->GetWidgetPath().native_string()));
    EXPECT_FALSE(db->UpdateWidget(other));
    EXPECT_FALSE(db->FindRecordByPath(other, none));
}

TEST_F(WidgetDBTest, DockImageFromTheService) {
    struct Case {
        const char* name;
        const char* type; // null: the service has no answer (404)
        const char* icon; // the record's icon after the suffix of the md5, "" for none
    } cases[] = {
        {"Png", "image/png", ".png"},  {"Jpeg", "image/jpeg", ".jpg"},
        {"Caps", "IMAGE/PNG", ".png"}, {"Params", "image/png; charset=x", ""},
        {"Text", "text/html", ""},     {"Missing", nullptr, ""},
    };
    ZFWidgetDB* db = ZFWidgetDB::Get();
    std::string temp = TempFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        if (c.type)
            server.Serve("/engine/get_dock_images.php", c.type, kPng);
        ZepSetWebServiceHost(ZFString(("127.0.0.1:" + std::to_string(server.Port())).c_str()));
        auto w = Bundle(c.name, false, std::string("com.example.") + c.name);
        sTold.clear();
        db->AddListener(&Listen, w, this);
        ASSERT_TRUE(db->UpdateWidget(w));
        EXPECT_EQ(server.Hits(), 1);

        std::string md5 = Text(w->GetMD5());
        std::string icon = *c.icon ? md5 + c.icon : "";
        ZFWidgetDBRecord record;
        ASSERT_TRUE(db->FindRecordByPath(w, record));
        EXPECT_EQ(Text(record.icon), icon);
        if (!icon.empty()) {
            EXPECT_EQ(ReadFile(IconCache() + "/" + icon), kPng);
            // Listeners hear of the new image on the main loop only.
            EXPECT_TRUE(sTold.empty());
            EXPECT_TRUE(SpinUntil([] { return !sTold.empty(); }));
            ASSERT_EQ(sTold.size(), 1u);
            EXPECT_EQ(sTold[0].widget, w.get());
            EXPECT_EQ(sTold[0].event, 0u);
        }
        // Nothing downloaded stays behind, and nothing else reaches the cache.
        EXPECT_EQ(CountEntries(temp), 0u);
        EXPECT_EQ(CountEntries(IconCache()), icon.empty() ? 0u : 1u);
        db->RemoveListener(&Listen, w, this);
        db->DeleteRecord(w);
    }

    // A service that cannot be reached leaves nothing behind either.
    ZepSetWebServiceHost(ZFString("127.0.0.1:1"));
    auto w = Bundle("Offline", false, "com.example.offline");
    ASSERT_TRUE(db->UpdateWidget(w));
    ZFWidgetDBRecord record;
    ASSERT_TRUE(db->FindRecordByPath(w, record));
    EXPECT_TRUE(record.icon.empty());
    EXPECT_EQ(CountEntries(temp), 0u);
}

TEST_F(WidgetDBTest, CurrentOnlyWithTheSameMD5) {
    ZFWidgetDB* db = ZFWidgetDB::Get();
    auto w = Bundle("Current", true);
    EXPECT_FALSE(db->IsRecordCurrent(w));
    db->RefreshWidget(w, false); // no record: written at once
    ASSERT_TRUE(db->IsRecordCurrent(w));
    int32_t id = IdOf(w);
    db->RefreshWidget(w, false); // current: left alone
    EXPECT_EQ(IdOf(w), id);

    std::string md5 = Text(w->GetMD5());
    std::string upper = md5;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_NE(upper, md5);
    SetStoredMD5(w, upper);
    EXPECT_FALSE(db->IsRecordCurrent(w));
    db->RefreshWidget(w, false);
    EXPECT_TRUE(db->IsRecordCurrent(w));
    EXPECT_GT(IdOf(w), id);
}

TEST_F(WidgetDBTest, QueuedJobsRunInOrderAndTellTheirOwnWidgetObject) {
    ZFWidgetDB* db = ZFWidgetDB::Get();
    auto a = Bundle("Alpha", true, "com.example.alpha");
    auto b = Bundle("Beta", true, "com.example.beta");
    // Another object for Alpha's package.
    ZRK::SmartPtr<ZFWidget> a2 = ZFWidget::Make(a->GetWidgetPath().native_string());
    int one = 0, two = 0;
    db->AddListener(&Listen, a, &one);
    db->AddListener(&Listen, b, &one);
    db->AddListener(&Listen, a2, &two);

    db->QueueJob(0, a);
    db->RefreshWidget(a, true); // current by then: not rewritten, nobody told
    db->QueueUpdate(b);
    db->QueueJob(0, nullptr); // skipped
    db->QueueUpdate(a2);
    // The database is not read while the worker writes: SQLite's locking
    // would make a write meet a reader and fail, as the catalogue allows.
    EXPECT_TRUE(SpinUntil([] { return sTold.size() >= 3; }));
    SpinBriefly(); // nothing more comes
    ASSERT_EQ(sTold.size(), 3u);
    for (const Told& told : sTold)
        EXPECT_TRUE(pthread_equal(told.thread, sMainThread)); // on the main loop only
    // Alpha written, Beta written, Alpha written again: ids in turn, whatever
    // earlier cases of this process left in the catalogue.
    EXPECT_EQ(IdOf(a), IdOf(b) + 1);
    EXPECT_EQ(sTold[0].widget, a.get());
    EXPECT_EQ(sTold[0].context, &one);
    EXPECT_EQ(sTold[1].widget, b.get());
    EXPECT_EQ(sTold[1].context, &one);
    EXPECT_EQ(sTold[2].widget, a2.get());
    EXPECT_EQ(sTold[2].context, &two);

    // Removing goes by callback, context and package path: another object for
    // Alpha's package removes the entry made for `a`.
    ZRK::SmartPtr<ZFWidget> a3 = ZFWidget::Make(a->GetWidgetPath().native_string());
    db->RemoveListener(&Listen, a3, &one);
    db->RemoveListener(&Listen, b, &two); // no entry for Beta with that context
    sTold.clear();
    db->QueueUpdate(a);
    db->QueueUpdate(a2);
    EXPECT_TRUE(SpinUntil([] { return !sTold.empty(); }));
    SpinBriefly();
    ASSERT_EQ(sTold.size(), 1u);
    EXPECT_EQ(sTold[0].widget, a2.get());
}

TEST_F(WidgetDBTest, DeleteRecordDropsRowAndImage) {
    ZFWidgetDB* db = ZFWidgetDB::Get();
    auto w = Bundle("Gone", true);
    auto keep = Bundle("Kept", true, "com.example.kept");
    ASSERT_TRUE(db->UpdateWidget(w));
    ASSERT_TRUE(db->UpdateWidget(keep));
    std::string icon = IconCache() + "/" + Text(w->GetMD5()) + ".png";
    ASSERT_TRUE(fs::exists(icon));
    db->DeleteRecord(w);
    ZFWidgetDBRecord record;
    EXPECT_FALSE(db->FindRecordByPath(w, record));
    EXPECT_FALSE(fs::exists(icon));
    EXPECT_TRUE(db->FindRecordByPath(keep, record));
    EXPECT_TRUE(fs::exists(IconCache() + "/" + Text(keep->GetMD5()) + ".png"));
    db->DeleteRecord(w); // nothing left to delete
}

TEST_F(WidgetDBTest, AMissingOrDamagedFileIsMadeAgain) {
    ZFWidgetDB* db = ZFWidgetDB::Get();
    auto w = Bundle("Again", true, "com.example.again");
    std::string file = DBFolder() + "/widgets.db";
    ZFWidgetDBRecord record;

    ASSERT_TRUE(db->UpdateWidget(w));
    fs::remove(file);
    EXPECT_FALSE(db->FindRecord(ZFString("com.example.again"), record));
    EXPECT_TRUE(fs::exists(file)); // a new, empty table
    ASSERT_TRUE(db->UpdateWidget(w));
    EXPECT_TRUE(db->FindRecord(ZFString("com.example.again"), record));

    // The whole folder gone, then a file that is no database, then an empty one.
    for (const char* damage : {"folder", "garbage", "empty"}) {
        SCOPED_TRACE(damage);
        if (std::string(damage) == "folder")
            fs::remove_all(DBFolder());
        else
            WriteFile(file, std::string(damage) == "garbage" ? std::string(4096, 'x') : "");
        EXPECT_FALSE(db->FindRecord(ZFString("com.example.again"), record));
        EXPECT_FALSE(db->IsRecordCurrent(w));
        ASSERT_TRUE(db->UpdateWidget(w));
        EXPECT_TRUE(db->FindRecord(ZFString("com.example.again"), record));
        EXPECT_TRUE(db->IsRecordCurrent(w));
    }
}

TEST_F(WidgetDBTest, QuotesAreStoredAsText) {
    ZFWidgetDB* db = ZFWidgetDB::Get();
    auto w = Bundle("Bob's O'Clock", true, "it's'; DROP TABLE widgets; --", "O'Reilly's \"name\"");
    ASSERT_TRUE(db->UpdateWidget(w));
    ZFWidgetDBRecord record;
    ASSERT_TRUE(db->FindRecord(ZFString("it's'; DROP TABLE widgets; --"), record));
    EXPECT_EQ(Text(record.name), "O'Reilly's \"name\"");
    EXPECT_EQ(Text(record.path), Text(w->GetWidgetPath().native_string()));
    EXPECT_NE(Text(record.path).find("Bob's O'Clock.widget"), std::string::npos);
    ZFPath found;
    ASSERT_TRUE(db->GetPathForWidgetID(ZFString("it's'; DROP TABLE widgets; --"), found));
    EXPECT_TRUE(found == w->GetWidgetPath());
    EXPECT_TRUE(db->IsRecordCurrent(w));
    // A key that would widen the query as SQL finds nothing.
    EXPECT_FALSE(db->FindRecord(ZFString("x' OR '1'='1"), record));
    db->DeleteRecord(w);
    EXPECT_FALSE(db->FindRecordByPath(w, record));
}

TEST_F(WidgetDBTest, NoDockImageWithoutADigest) {
    // Packages whose digest cannot be taken (an empty file, a bundle without
    // its description file) have no name in the icon cache and nothing to ask
    // the service for: they must not share one unnamed image.
    ZFWidgetDB* db = ZFWidgetDB::Get();
    fServer.Serve("/engine/get_dock_images.php", "image/png", kPng);
    std::string empty = sHome.Path() + "/Widgets/Empty.widget";
    WriteFile(empty, "");
    std::string bare = sHome.Path() + "/Widgets/Bare.widget";
    WriteFile(bare + "/Contents/widget.xml",
              "<metadata><name>Bare</name><image usage=\"dock\" src=\"dock.png\"/></metadata>");
    WriteFile(bare + "/Contents/dock.png", kPng);
    for (const std::string& path : {empty, bare}) {
        SCOPED_TRACE(path);
        auto w = ZFWidget::Make(ZFString(path.c_str()));
        ASSERT_TRUE(w->GetMD5().empty());
        ASSERT_TRUE(db->UpdateWidget(w));
        ZFWidgetDBRecord record;
        ASSERT_TRUE(db->FindRecordByPath(w, record));
        EXPECT_TRUE(record.icon.empty());
    }
    EXPECT_EQ(fServer.Hits(), 0);
    EXPECT_EQ(CountEntries(IconCache()), 0u);
}

TEST_F(WidgetDBTest, ARewriteThatCannotBeWrittenIsNoSuccess) {
    // Another connection holding the file (SQLite's own locking decides, no
    // retry): the rewrite fails, so nobody may hear of a new record and no
    // image is fetched for a row that was not written.
    ZFWidgetDB* db = ZFWidgetDB::Get();
    fServer.Serve("/engine/get_dock_images.php", "image/png", kPng);
    auto w = Bundle("Locked", false, "com.example.locked");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((DBFolder() + "/widgets.db").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(db->UpdateWidget(w));
    auto own = Bundle("LockedOwn", true, "com.example.lockedown");
    EXPECT_FALSE(db->UpdateWidget(own));
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(fServer.Hits(), 0);
    ZFWidgetDBRecord record;
    EXPECT_FALSE(db->FindRecordByPath(w, record));
    EXPECT_FALSE(db->FindRecordByPath(own, record));
    EXPECT_EQ(CountEntries(IconCache()), 0u);
    EXPECT_TRUE(db->UpdateWidget(w));
    EXPECT_TRUE(db->FindRecordByPath(w, record));
}

namespace {

// A dock tile that goes away on the first news of its widget.
void ListenOnce(uint32_t event, const ZRK::SmartPtr<ZFWidget>& widget, void* context) {
    Listen(event, widget, context);
    ZFWidgetDB::Get()->RemoveListener(&ListenOnce, widget, context);
}

} // namespace

TEST_F(WidgetDBTest, AListenerThatRemovesItselfCostsNoOtherItsNews) {
    ZFWidgetDB* db = ZFWidgetDB::Get();
    auto w = Bundle("Tile", true, "com.example.tile");
    int first = 0, second = 0, third = 0;
    db->AddListener(&ListenOnce, w, &first);
    db->AddListener(&Listen, w, &second);
    db->AddListener(&ListenOnce, w, &third);

    db->QueueUpdate(w);
    EXPECT_TRUE(SpinUntil([] { return sTold.size() >= 3; }));
    SpinBriefly();
    ASSERT_EQ(sTold.size(), 3u);
    EXPECT_EQ(sTold[0].context, &first);
    EXPECT_EQ(sTold[1].context, &second);
    EXPECT_EQ(sTold[2].context, &third);

    // The two that went away hear nothing more.
    sTold.clear();
    db->QueueUpdate(w);
    EXPECT_TRUE(SpinUntil([] { return !sTold.empty(); }));
    SpinBriefly();
    ASSERT_EQ(sTold.size(), 1u);
    EXPECT_EQ(sTold[0].context, &second);
    db->RemoveListener(&Listen, w, &second);
}

TEST_F(WidgetDBTest, ADockImageThatCannotBeStoredLeavesTheCacheAsItWas) {
    // The service answers with a picture, but the widget has no row, or its row
    // cannot be read or written (another connection holds the file): nothing
    // of the answer stays in the cache, the row's own picture stays as it was,
    // and nobody hears of a new image.
    ZFWidgetDB* db = ZFWidgetDB::Get();
    const std::string answer = kPng + "another picture";
    fServer.Serve("/engine/get_dock_images.php", "image/png", answer);
    const std::string temp = TempFolder();
    struct Case {
        const char* name;
        const char* holder; // what the other connection runs; null: no row at all
    } cases[] = {
        {"Held", "BEGIN EXCLUSIVE"},
        {"Read", "BEGIN; SELECT count(*) FROM widgets"},
        {"NoRow", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = Bundle(c.name, true, std::string("com.example.") + c.name);
        std::string own, ownBytes; // the row's picture, from the package
        ZFWidgetDBRecord record;
        if (c.holder) {
            ASSERT_TRUE(db->UpdateWidget(w));
            ASSERT_TRUE(db->FindRecordByPath(w, record));
            own = Text(record.icon);
            ASSERT_FALSE(own.empty());
            ownBytes = ReadFile(IconCache() + "/" + own);
            ASSERT_FALSE(ownBytes.empty());
        }
        sTold.clear();
        db->AddListener(&Listen, w, this);
        sqlite3* holder = nullptr;
        if (c.holder) {
            ASSERT_EQ(sqlite3_open((DBFolder() + "/widgets.db").c_str(), &holder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder, c.holder, nullptr, nullptr, nullptr), SQLITE_OK);
        }
        ZFString md5 = c.holder ? w->GetMD5() : ZFString("0123456789abcdef0123456789abcdef");
        auto* request = new ZFChitRequest(w, md5);
        request->SetURL(ZepDockImageURL(md5));
        request->SetOutputFile(ZepGetNewTempFilePath());
        request->Send();
        ZFWidgetDB::OnDockImageResponse(request);
        if (holder) {
            sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        }

        SpinBriefly();
        EXPECT_TRUE(sTold.empty());
        EXPECT_EQ(CountEntries(temp), 0u);
        EXPECT_EQ(CountEntries(IconCache()), own.empty() ? 0u : 1u);
        if (!own.empty()) {
            EXPECT_TRUE(ReadFile(IconCache() + "/" + own) == ownBytes);
            ASSERT_TRUE(db->FindRecordByPath(w, record));
            EXPECT_EQ(Text(record.icon), own);
        }
        db->RemoveListener(&Listen, w, this);
        db->DeleteRecord(w);
    }

    // Once the file is free again the same answer is stored and told of.
    auto w = Bundle("Free", false, "com.example.free");
    db->AddListener(&Listen, w, this);
    sTold.clear();
    ASSERT_TRUE(db->UpdateWidget(w));
    EXPECT_TRUE(SpinUntil([] { return !sTold.empty(); }));
    std::string icon = Text(w->GetMD5()) + ".png";
    EXPECT_TRUE(ReadFile(IconCache() + "/" + icon) == answer);
    EXPECT_EQ(CountEntries(IconCache()), 1u);
    db->RemoveListener(&Listen, w, this);
}
