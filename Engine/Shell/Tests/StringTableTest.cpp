// The shipped English table and support settings against the code: every key
// the engine's sources look up has an English text, and every support setting
// they ask for has a value, so no alert, title or button shows a raw key.
#include <gtest/gtest.h>

#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepSupport.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = TESSELLAR_SOURCE_DIR;

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The engine's sources (tests and fuzzers aside), with line comments dropped.
std::map<std::string, std::string> EngineSources() {
    std::map<std::string, std::string> sources;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "Engine")) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
            continue;
        if (path.string().find("/Tests/") != std::string::npos)
            continue;
        std::string text = Read(path);
        if (text.find("Localized") == std::string::npos &&
            text.find("FixedItem") == std::string::npos &&
            text.find("SupportString") == std::string::npos)
            continue;
        text = std::regex_replace(text, std::regex(R"(//[^\n]*)"), "");
        sources[fs::relative(path, kSource).string()] = text;
    }
    return sources;
}

// The key a run of adjacent string literals spells ("a" "b" is "ab"), with
// the literals' escapes read (\" is a quote).
std::string Literals(const std::string& run) {
    static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::string key;
    for (std::sregex_iterator it(run.begin(), run.end(), literal), end; it != end; ++it) {
        const std::string text = (*it)[1].str();
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                char c = text[++i];
                key += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                key += text[i];
            }
        }
    }
    return key;
}

// Keys given as literals to the lookup functions and their local wrappers.
std::map<std::string, std::string> LookedUpKeys(const std::map<std::string, std::string>& sources,
                                                const char* functions) {
    std::regex call(
        std::string(R"re(\b(?:)re") + functions +
        R"re()\s*\(\s*(?:services\s*,\s*)?(?:ZFString\s*\(\s*)?((?:"(?:[^"\\]|\\.)*"\s*)+))re");
    std::map<std::string, std::string> keys;
    for (const auto& [file, text] : sources)
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
            keys.emplace(Literals((*it)[1].str()), file);
    return keys;
}

// Keys the code chooses at run time and then looks up, with the file that
// chooses them: each must still be spelled there, or this list is stale.
const std::map<std::string, std::string> kChosenKeys = {
    {"security_first_run", "Engine/Runtime/ZepWidgetSecurity.cpp"},
    {"security_altered", "Engine/Runtime/ZepWidgetSecurity.cpp"},
    {"security_first_run_trust", "Engine/Runtime/ZepWidgetSecurity.cpp"},
    {"security_altered_trust", "Engine/Runtime/ZepWidgetSecurity.cpp"},
    {"widget_revoked", "Engine/Runtime/ZepWidgetSecurity.cpp"},
    {"widget_revoked_fixed", "Engine/Runtime/ZepWidgetSecurity.cpp"},
    {"widget_revoked_pending", "Engine/Runtime/ZepWidgetSecurity.cpp"},
    {"security_verified", "Engine/Runtime/ZFSecurityWindow.cpp"},
    {"security_unverified", "Engine/Runtime/ZFSecurityWindow.cpp"},
    {"security_invalid", "Engine/Runtime/ZFSecurityWindow.cpp"},
    {"alert_duplicate_same", "Engine/Runtime/ZepWidgetInstall.cpp"},
    {"alert_duplicate_newer", "Engine/Runtime/ZepWidgetInstall.cpp"},
    {"alert_duplicate_older", "Engine/Runtime/ZepWidgetInstall.cpp"},
    {"service_mail", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_calendar", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_address", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_notepad", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_briefcase", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_photos", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_finance", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_weather", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_messenger", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_music", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_bookmarks", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"service_search", "Engine/Runtime/ZepLoginPermission.cpp"},
    {"Level of Window:", "Engine/Runtime/ZepObjectBuilder.cpp"},
    {"Ignore Mouse", "Engine/Runtime/ZepObjectBuilder.cpp"},
    {"Lock Window Positions", "Engine/Runtime/ZepObjectBuilder.cpp"},
    {"Opacity:", "Engine/Runtime/ZepObjectBuilder.cpp"},
};

TEST(ShippedStrings, EveryKeyTheCodeLooksUpHasAnEnglishText) {
    const fs::path table = kSource / "Engine/Shell/Resources/en/Localizable.strings";
    ZepStringTable english;
    ASSERT_TRUE(ZepLoadEngineStringsFile(ZFString(table.c_str()), english)) << table;

    std::map<std::string, std::string> sources = EngineSources();
    std::map<std::string, std::string> keys = LookedUpKeys(
        sources, "ZepGetLocalizedString|GetLocalizedString|Localized|LocalizedFormat|L|"
                 "OneTextFormat|FixedItem");
    // The walk finds the lookups it is meant to find.
    for (const char* known : {"Hide Widget", "product_name", "widget_load_xml_error",
                              "This Widget requires a newer version of Zephyrantine (%s) than "
                              "the one you are running (%s)."})
        EXPECT_TRUE(keys.count(known)) << known;
    for (const auto& [key, file] : kChosenKeys) {
        EXPECT_NE(sources[file].find("\"" + key + "\""), std::string::npos)
            << key << " is no longer chosen in " << file;
        keys.emplace(key, file);
    }
    for (const auto& [key, file] : keys) {
        auto found = english.find(ZFString(key.c_str()));
        EXPECT_TRUE(found != english.end() && !found->second.empty())
            << "no English text for \"" << key << "\" (" << file << ")";
    }
    // The product shows under its own name; the old internal name never does.
    EXPECT_EQ(std::string(english[ZFString("product_name")].c_str()), "Pelmo Tessellar");
    EXPECT_EQ(std::string(english[ZFString("Zephyrantine")].c_str()), "Pelmo Tessellar");
    for (const auto& [key, text] : english)
        EXPECT_EQ(std::string(text.c_str()).find("Zephyrantine"), std::string::npos) << key.c_str();
}

TEST(ShippedStrings, EverySupportSettingTheCodeAsksForHasAValue) {
    std::map<std::string, std::string> keys = LookedUpKeys(EngineSources(), "ZepGetSupportString");
    ASSERT_TRUE(keys.count("locale"));
    const ZFPath previous = ZepGetApplicationResourcesDirectory();
    ZepSetApplicationResourcesDirectory(
        ZFPath(ZFString((kSource / "Engine/Shell/Resources").c_str())));
    ZepResetSupportStrings();
    for (const auto& [key, file] : keys)
        EXPECT_FALSE(ZepGetSupportString(ZFString(key.c_str())).empty())
            << "no support setting \"" << key << "\" (" << file << ")";
    for (const char* site : {"main_site_url", "url_help_dock", "url_tour_about", "search_hud_url"})
        EXPECT_FALSE(ZepGetSupportString(ZFString(site)).empty()) << site;
    ZepSetApplicationResourcesDirectory(previous);
    ZepResetSupportStrings();
}

} // namespace
