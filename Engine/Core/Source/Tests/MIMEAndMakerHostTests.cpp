/*
 * Two lookups are checked here: a path's extension to a MIME type, and a host name to membership
 * in a list of domains. Neither regards letter case, and an extension without a row gives
 * application/octet-stream. The domain list is shared by the whole process and can be replaced, so
 * the tests that change it run in a fixture that saves it first and restores it at the end.
 */
#include "ZFWebRequest.h"
#include "ZepPelmoHosts.h"

#include <gtest/gtest.h>

TEST(MIMETypes, TableHasEveryRow) {
    EXPECT_EQ(ZFWebRequest::kMIMETypeCount, 114u);
}

// The extension has to match as a whole: "x.ic" gets the default although "ice" has a row. The
// last extension decides, so "archive.tar" is a tar file while "archive.tar.gz" gets the default.
TEST(MIMETypes, ByWholeExtensionWithoutCase) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"photo.jpg", "image/jpeg"},
        {"PHOTO.JPG", "image/jpeg"},
        {"dir/Photo.JpEg", "image/jpeg"},
        {"page.htm", "text/html"},
        {"page.html", "text/html"},
        {"page.xhtml", "application/xhtml+xml"},
        {"clip.mov", "video/quicktime"},
        {"clip.movie", "video/x-sgi-movie"},
        {"archive.tar.gz", "application/octet-stream"},
        {"archive.tar", "application/x-tar"},
        {"script.js", "application/x-javascript"},
        {"manual.t", "application/x-troff"},
        {"noextension", "application/octet-stream"},
        {"trailingdot.", "application/octet-stream"},
        {"my.folder/file", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"x.ic", "application/octet-stream"},
        {"x.ice", "x-conference/x-cooltalk"},
        {"x.ez", "application/andrew-inset"},
        {"x.bin", "application/octet-stream"},
        {"x.dmg", "application/octet-stream"},
        {"x.png", "image/png"},
        {"x.txt", "text/plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZFWebRequest::GetMIMEType(c.path), ZFString(c.type)) << c.path;
}

namespace {

// Each test uses its own domains and puts the deployment's back afterwards.
class MakerHosts : public ::testing::Test {
protected:
    // The list is saved before it is replaced. The third domain has capitals, so the tests show
    // that entries as well as hosts are compared without case.
    void SetUp() override {
        fSaved = ZepGetPelmoDomains();
        ZepSetPelmoDomains(
            {ZFString("maker.test"), ZFString("maker.co.test"), ZFString("Maker.Region.Test")});
    }
    void TearDown() override { ZepSetPelmoDomains(fSaved); }

private:
    std::vector<ZFString> fSaved;
};

} // namespace

// This runs without the fixture to see the default list, so it relies on the other tests having
// restored it.
TEST(MakerHostDefaults, MainDomainAndTwoRegionalOnes) {
    std::vector<ZFString> domains = ZepGetPelmoDomains();
    ASSERT_EQ(domains.size(), 3u);
    EXPECT_TRUE(ZepIsPelmoDomain(domains[0]));
    EXPECT_TRUE(ZepIsPelmoServiceHost(ZFString("www.") + domains[2]));
}

TEST_F(MakerHosts, DomainAndServiceHost) {
    struct Case {
        const char* host;
        bool domain;
        bool service;
    } cases[] = {
        {"maker.test", true, false},
        {"MAKER.TEST", true, false},
        {"www.maker.test", true, true},
        {"WWW.Maker.Test", true, true},
        {"a.b.maker.test", true, true},
        {"evilmaker.test", false, false},
        {"maker.test.evil", false, false},
        {"api.maker.co.test", true, true},
        {"maker.co.test", true, false},
        {"x.maker.region.test", true, true},
        {"maker.region.test", true, false},
        {"othermaker.region.test", false, false},
        {"", false, false},
        {"test", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZepIsPelmoDomain(c.host), c.domain) << c.host;
        EXPECT_EQ(ZepIsPelmoServiceHost(c.host), c.service) << c.host;
    }
}

TEST_F(MakerHosts, SettingTheListTakesEffect) {
    EXPECT_FALSE(ZepIsPelmoDomain("www.other.test"));
    // Setting the list replaces it and adds nothing to the old one: hosts under maker.test stop
    // matching at once.
    ZepSetPelmoDomains({ZFString("other.test")});
    EXPECT_TRUE(ZepIsPelmoDomain("www.other.test"));
    EXPECT_FALSE(ZepIsPelmoDomain("www.maker.test"));
}
