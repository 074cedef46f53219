// The strings-file parser, the engine's lookups with their fallbacks and
// cache, the session's languages, widget tables and the support settings.
#include "RuntimeTestSupport.h"

#include "ZFLinkTracker.h"
#include "ZFPrefs.h"
#include "ZFWidgetFile.h"
#include "ZepLocalizedStrings.h"
#include "ZepPelmoHosts.h"
#include "ZepPlatformPaths.h"
#include "ZepSupport.h"
#include "ZepUserDefaults.h"

#include <gtest/gtest.h>

namespace {

// The table comes back whether or not the parse succeeded, so a test can check what a failure
// leaves in it. Callers that do not care about the result leave ok out.
ZepStringTable Parse(const char* text, bool* ok = nullptr) {
    ZFString source(text);
    ZFStringFileParser parser(source);
    ZepStringTable table;
    bool result = parser.ParseAll(table);
    if (ok)
        *ok = result;
    return table;
}

// Gives each test its own preferences, resources folder and session language. These and the lookup
// caches belong to the process, so they are set before and put back after each test.
class LocalizedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        ZepSetApplicationResourcesDirectory(ZFPath(fDir.Z("Resources")));
        // Answers cached by an earlier test would otherwise be given in place of this test's
        // files.
        ZepResetLocalizedStrings();
        ZepResetSupportStrings();
        // getenv gives null for an unset variable, and a std::string cannot be made from null.
        fSavedLanguage = getenv("LANGUAGE") ? getenv("LANGUAGE") : "";
        setenv("LANGUAGE", "en", 1);
    }
    void TearDown() override {
        // The preferences are removed while the defaults still point at this test's folder, before
        // the next call moves them away.
        ZepUserDefaults::Standard().RemoveObject("Locale");
        ZepUserDefaults::Standard().RemoveObject("ShowMissingStrings");
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
        ZepSetApplicationResourcesDirectory(ZFPath());
        ZepResetLocalizedStrings();
        ZepResetSupportStrings();
        setenv("LANGUAGE", fSavedLanguage.c_str(), 1);
    }
    // The folder is the language's name, such as "de". Writing again replaces the file but resets
    // nothing, so keys already looked up keep their cached answers until ZepResetLocalizedStrings
    // is called.
    void Strings(const std::string& folder, const std::string& text) {
        WriteFile(fDir.Path("Resources/" + folder + "/Localizable.strings"), text);
    }
    ScratchFolder fDir;
    std::string fSavedLanguage;
};

} // namespace

TEST(StringFileParser, StatementsEscapesAndComments) {
    bool ok = false;
    ZepStringTable t = Parse("/* head */ \"a\" /* x */ = \"1\";\n\"b\"=\"tab\\t \\\"q\\\" \\\\ "
                             "nl\\n line\nbreak\"; \"a\" = \"second\"; /** stars **/",
                             &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(Text(t[ZFString("a")]), "1"); // a repeated key keeps its first value
    // Of the escapes, \n becomes a line break, while \t loses its backslash and leaves a plain t.
    // A raw line break inside the quotes turns into a space, hence "line break".
    EXPECT_EQ(Text(t[ZFString("b")]), "tabt \"q\" \\ nl\n line break");
    // Blank space and comments alone are a valid file with no entries, not an error.
    EXPECT_TRUE(Parse("  \t\r\n /* only */ \n", &ok).empty());
    EXPECT_TRUE(ok);
    // Characters of two and three UTF-8 bytes come through unchanged.
    EXPECT_EQ(Text(Parse("\"k\" = \"caf\xc3\xa9 \xe2\x82\xac\";")[ZFString("k")]),
              "caf\xc3\xa9 \xe2\x82\xac");
}

TEST(StringFileParser, SyntaxErrorsEmptyTheTable) {
    // Each text breaks the grammar in one place. Several start with a complete statement, which
    // must be dropped too, and the fifth shows that even the last statement needs its semicolon.
    const char* bad[] = {
        "\"a\" = \"1\"; // line comment",
        "\"a\" = \"1\"; / \"b\" = \"2\";",
        "\"a\" = \"1\"; /* open",
        "\"a\" = \"unterminated;",
        "\"a\" = \"1\"",
        "\"a\";",
        "a = \"1\";",
        "\"a\" \"1\";",
        "\"a\" = ;",
    };
    for (const char* text : bad) {
        // Starts as true so that the false below can only have come from Parse.
        bool ok = true;
        EXPECT_TRUE(Parse(text, &ok).empty()) << text;
        EXPECT_FALSE(ok) << text;
    }
    // A search finds the statements before the error, and fails after them.
    ZFString text("\"a\" = \"1\"; \"a\" = \"2\"; \"b\" = \"3\"; oops");
    ZFString value;
    // The search stops at the first match, so it returns "1" rather than "2" and does not get as
    // far as the broken end.
    EXPECT_TRUE(ZFStringFileParser(text).FindValue("a", value));
    EXPECT_EQ(Text(value), "1");
    // No statement has this key, so the search runs into the error. The value still holds "1" from
    // the search before and has to be emptied by the failure.
    EXPECT_FALSE(ZFStringFileParser(text).FindValue("c", value));
    EXPECT_TRUE(value.empty());
}

TEST_F(LocalizedTest, SessionLanguagesAndLocales) {
    // LANGUAGE is a colon-separated list in order of preference. The first entry loses its
    // ".UTF-8" and becomes "de_DE", and the "C" entry, which names no language, is left out.
    setenv("LANGUAGE", "de_DE.UTF-8:fr_FR@euro:C", 1);
    std::vector<ZFString> languages;
    ZepGetPreferredLanguages(languages);
    ASSERT_FALSE(languages.empty());
    EXPECT_EQ(Text(languages[0]), "de_DE");
    for (const ZFString& l : languages)
        EXPECT_NE(Text(l), "C");
    EXPECT_EQ(Text(ZepGetSystemLanguage()), "de_DE");
    setenv("LANGUAGE", "C", 1);
    // LC_ALL outranks the other locale variables, so setting it too keeps the machine's own locale
    // from supplying a language. With nothing but "C" left, the answer is "en".
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(Text(ZepGetSystemLanguage()), "en");
    unsetenv("LC_ALL");

    // A "Locale" preference that could name another folder is not used.
    setenv("LANGUAGE", "fr", 1);
    // The name would become part of a folder path, so one with dots and slashes is turned down and
    // the session's "fr" is used.
    ZepUserDefaults::Standard().SetObject("Locale", ZepPlistValue::String("../../etc"));
    EXPECT_EQ(Text(ZepGetCurrentLocale()), "fr");
    // Makes sure that the next answer comes from the new preference and not from a remembered
    // "fr".
    ZepResetLocalizedStrings();
    ZepUserDefaults::Standard().SetObject("Locale", ZepPlistValue::String("pt_BR"));
    EXPECT_EQ(Text(ZepGetCurrentLocale()), "pt_BR");
    EXPECT_FALSE(ZepIsValidLocaleName("de/DE"));
    EXPECT_FALSE(ZepIsValidLocaleName(""));
    // Hyphens and underscores are allowed; a slash or an empty name is not.
    EXPECT_TRUE(ZepIsValidLocaleName("zh-Hant_TW"));
}

TEST_F(LocalizedTest, EngineLookupsFallBackAndCache) {
    // The literal is split because a hex escape reads on through all the hex digits that follow,
    // and the two f's would be taken into it.
    Strings("de", "\"Open\" = \"\xc3\x96"
                  "ffnen\"; \"Blank\" = \"\";");
    Strings("en", "\"Open\" = \"Open it\"; \"Close\" = \"Close it\";");
    // There is no "de_AT" folder, so the lookups go to "de". The fallback picks a file, not a key:
    // "Close" is missing there and is not taken from the English file.
    ZepUserDefaults::Standard().SetObject("Locale", ZepPlistValue::String("de_AT"));
    EXPECT_EQ(Text(ZepGetLocalizedString("Open")), "\xc3\x96"
                                                   "ffnen");  // "de_AT" then "de"
    EXPECT_EQ(Text(ZepGetLocalizedString("Close")), "Close"); // not in "de": the key
    // An empty value counts as no translation and gives the key, yet the entry stays in the table,
    // which is why the table holds two.
    EXPECT_EQ(Text(ZepGetLocalizedString("Blank")), "Blank");
    EXPECT_EQ(Text(ZepGetStringsLocale()), "de");
    EXPECT_EQ(ZepGetEngineStringTable().size(), 2u);
    // Answers are cached: a changed file changes nothing for known keys.
    Strings("de", "\"Open\" = \"changed\";");
    EXPECT_EQ(Text(ZepGetLocalizedString("Open")), "\xc3\x96"
                                                   "ffnen");

    // A table with a syntax error answers the keys before it, and the keys
    // themselves from there on, also with missing strings shown.
    ZepResetLocalizedStrings();
    Strings("de", "\"Open\" = \"x\"; \"Close\" = \"y\" broken; \"Quit\" = \"z\";");
    ZepUserDefaults::Standard().SetObject("ShowMissingStrings", ZepPlistValue::Boolean(true));
    EXPECT_EQ(Text(ZepGetLocalizedString("Open")), "x");
    // The statement is not closed by a semicolon after its value, so "y" is not taken. The key
    // comes back rather than the missing mark, because the file did exist.
    EXPECT_EQ(Text(ZepGetLocalizedString("Close")), "Close");
    EXPECT_EQ(Text(ZepGetLocalizedString("Quit")), "Quit");
    // Once the file is gone, keys not yet looked up are missing.
    std::filesystem::remove_all(fDir.Path("Resources/de"));
    // Still answered from the cache, although its file has been deleted.
    EXPECT_EQ(Text(ZepGetLocalizedString("Open")), "x");
    EXPECT_EQ(Text(ZepGetLocalizedString("Other")), "<MISSING>");
}

// The engine's table takes only a file that reads whole; once it has chosen
// another language, the lookups answer from that language's file.
TEST_F(LocalizedTest, LookupsFollowTheLanguageTheTableChose) {
    Strings("de", "\"Open\" = \"x\"; broken");
    Strings("en", "\"Open\" = \"Open it\"; \"Close\" = \"Close it\";");
    ZepUserDefaults::Standard().SetObject("Locale", ZepPlistValue::String("de"));
    // A single lookup reads the file statement by statement, so it finds this key before the
    // error.
    EXPECT_EQ(Text(ZepGetLocalizedString("Open")), "x");
    // This call loads the whole table, which refuses the broken German file and settles on
    // English. The order matters: asked before it, "Close" would have given its own key, as in the
    // test above.
    EXPECT_EQ(Text(ZepGetStringsLocale()), "en");
    EXPECT_EQ(Text(ZepGetLocalizedString("Close")), "Close it");
}

TEST_F(LocalizedTest, WithoutFilesTheFirstLookupAnswersAndLaterOnesAreMissing) {
    // The preference also counts as set when it is stored as the text "yes" instead of a boolean.
    ZepUserDefaults::Standard().SetObject("ShowMissingStrings", ZepPlistValue::String("yes"));
    EXPECT_EQ(Text(ZepGetLocalizedString("First")), "First");
    EXPECT_EQ(Text(ZepGetLocalizedString("First")), "First"); // cached
    // The first lookup has already found that there is no file, so from here on new keys are
    // reported as missing.
    EXPECT_EQ(Text(ZepGetLocalizedString("Second")), "<MISSING>");
    ZepUserDefaults::Standard().RemoveObject("ShowMissingStrings");
    // The preference takes effect again at the next key not yet cached: once it is removed, the
    // key itself is the answer.
    EXPECT_EQ(Text(ZepGetLocalizedString("Third")), "Third");
    EXPECT_TRUE(ZepGetEngineStringTable().empty());
    EXPECT_EQ(Text(ZepGetStringsLocale()), "en");
}

TEST_F(LocalizedTest, WidgetTablesFallBackInsideThePackage) {
    std::string bundle = fDir.Path("W.widget/Contents/");
    WriteFile(bundle + "W.zep", "<widget/>");
    WriteFile(bundle + "Resources/en/Localizable.strings", "\"hi\" = \"hello\";");
    WriteFile(bundle + "Resources/fr_CA/Localizable.strings", "\"hi\" = \"allo\";");
    // The syntax error makes this table unusable, so "es" has to fall back to English just like
    // "de", which has no folder.
    WriteFile(bundle + "Resources/es/Localizable.strings", "\"hi\" = broken");
    auto w = ZFWidgetFile::Make(fDir.Z("W.widget"));
    ASSERT_EQ(w->Open(), 0);
    struct Case {
        const char* locale;
        const char* value;
        // The folder that was really read, which differs from the locale asked for after a
        // fallback. The last case would step out of its folder by its name, so it gets English as
        // well.
        const char* used;
    } cases[] = {{"fr_CA", "allo", "fr_CA"},
                 {"de", "hello", "en"},
                 {"es", "hello", "en"},
                 {"../fr_CA", "hello", "en"}};
    for (const Case& c : cases) {
        ZepStringTable table;
        ZFString used;
        // A fallback still counts as success; the used locale is what tells the two apart.
        EXPECT_TRUE(ZepLoadWidgetStrings(w.get(), "Resources", c.locale, table, used));
        EXPECT_EQ(Text(table[ZFString("hi")]), c.value) << c.locale;
        EXPECT_EQ(Text(used), c.used) << c.locale;
    }
    ZepStringTable table;
    // Filled beforehand to show that a failed load empties it. A null widget is accepted and
    // simply fails.
    ZFString used = "x";
    EXPECT_FALSE(ZepLoadWidgetStrings(nullptr, "Resources", "en", table, used));
    EXPECT_TRUE(used.empty());
}

TEST_F(LocalizedTest, SupportSettings) {
    EXPECT_TRUE(ZepGetSupportString("locale").empty()); // no file: everything is empty
    // The missing file has been remembered by the call above, so without the reset the new file
    // would not be read.
    ZepResetSupportStrings();
    WriteFile(fDir.Path("Resources/support.xml"),
              "<support><main_site_url>http://www.pelmo.com/home</main_site_url>"
              "<gallery_url>http://evilpelmo.com/</gallery_url>"
              "<url_help>http://help.pelmo.com/h</url_help><spaceid_dock></spaceid_dock>"
              "<spaceid_gear_menu>123</spaceid_gear_menu><heads_up_key>F9</heads_up_key>"
              "<gallery_widget_name></gallery_widget_name></support>");
    EXPECT_EQ(Text(ZepGetSupportString("main_site_url")), "http://www.pelmo.com/home");
    // The host merely ends in the same letters as the accepted one. A match needs the whole name
    // or a dot before it, so the address is dropped.
    EXPECT_TRUE(ZepGetSupportString("gallery_url").empty());
    // The help links are put together from url_help and the space id of the place that asks. The
    // dock's id is empty, so it gets no link, while the gear menu's 123 gives a tracked one.
    EXPECT_TRUE(ZepGetSupportString("url_help_dock").empty());
    std::string help = Text(ZepGetSupportString("url_help_gear_menu"));
    EXPECT_EQ(help.rfind(std::string(ZFLinkTracker::GetRedirectBase()) + ";_plc=", 0), 0u) << help;
    EXPECT_NE(help.find("/*http://help.pelmo.com/h"), std::string::npos) << help;
    EXPECT_TRUE(ZepGetSupportString("locale").empty()); // no element: empty, not "US"
    EXPECT_EQ(Text(ZepGetSupportString("heads_up_key")), "F9");
    // An empty widget name is replaced by a default, unlike the other empty elements.
    EXPECT_FALSE(ZepGetSupportString("gallery_widget_name").empty());
    // The raw parts of the help links are not handed out under their own names.
    EXPECT_TRUE(ZepGetSupportString("url_help").empty());
    EXPECT_TRUE(ZepGetSupportString("spaceid_gear_menu").empty());
    // The file is read once per process.
    WriteFile(fDir.Path("Resources/support.xml"),
              "<support><heads_up_key>F1</heads_up_key></support>");
    EXPECT_EQ(Text(ZepGetSupportString("heads_up_key")), "F9");
    // The preferences get the key through the same cached settings, so they too give the first
    // file's value.
    EXPECT_EQ(Text(ZFPrefs::Make("")->GetHeadsUpKey()), "F9");
}

TEST(LinkTracker, EncodesPairsIntoMakerLinksOnly) {
    // "_S" 0x03 "abc" 0x00: seven bytes, twelve characters with two of padding.
    char out[32];
    // The literal is split because a, b and c are hex digits and would be read into the escape.
    // The seventh byte is the zero that ends the literal.
    ASSERT_EQ(ZepEncodeTrackingBlock(reinterpret_cast<const unsigned char*>("_S\x03"
                                                                            "abc"),
                                     out, 7),
              0);
    EXPECT_EQ(strlen(out), 12u);
    EXPECT_EQ(std::string(out).substr(10), "--");
    EXPECT_EQ(ZepEncodeTrackingBlock(nullptr, out, 3), -1);

    ZFLinkTracker outside;
    outside.SetTargetURL("http://example.org/x");
    // Adding a pair succeeds whatever the target is. The host is checked when the URL is asked
    // for, so the same pair is left out for one address and used for the next.
    EXPECT_TRUE(outside.AddSpaceID("42"));
    EXPECT_EQ(Text(outside.GetURL()), "http://example.org/x");
    outside.SetTargetURL("http://www.pelmo.com/x");
    std::string tracked = Text(outside.GetURL()); // the pair was kept for this call
    EXPECT_NE(tracked.find(";_plc="), std::string::npos);
    EXPECT_NE(tracked.find("/*http://www.pelmo.com/x"), std::string::npos);

    // A key that is empty, has nine characters or contains a hyphen. Adding the pair still
    // succeeds; the fault is reported as -2 when the block is inserted into a link.
    for (const char* bad : {"", "nine_long", "a-b"}) {
        char block[64] = {0};
        uint32_t room = 64;
        ASSERT_TRUE(ZepAddTrackingPair(block, room, bad, "v"));
        char result[256];
        EXPECT_EQ(ZepInsertTrackingBlock(result, sizeof result, "http://a/", block), -2) << bad;
    }
    char block[64] = {0};
    uint32_t room = 64;
    ZepAddTrackingPair(block, room, "_S", "1");
    struct Case {
        const char* url;
        const char* head;
        const char* tail;
    } cases[] = {{"http://a/b?q", "http://a/b;_plc=", "?q"},
                 {"http://a/b/?q", "http://a/b;_plc=", "/?q"},
                 {"http://a/b/*c", "http://a/b;_plc=", "/*c"},
                 {"http://a/b", "http://a/b;_plc=", ""}};
    for (const Case& c : cases) {
        char result[256];
        ASSERT_EQ(ZepInsertTrackingBlock(result, sizeof result, c.url, block), 0);
        std::string r(result);
        // Only the start and the end are compared, since the encoded block stands between them. An
        // empty tail matches trivially.
        EXPECT_EQ(r.rfind(c.head, 0), 0u) << r;
        EXPECT_EQ(r.substr(r.size() - strlen(c.tail)), c.tail) << r;
    }
    // The id depends on the machine, so only its form is checked: none at all, or 32 characters
    // with "12" after the first 26.
    std::string id = Text(ZepGetMachineID());
    EXPECT_TRUE(id.empty() || (id.size() == 32 && id.substr(26, 2) == "12")) << id;
}
