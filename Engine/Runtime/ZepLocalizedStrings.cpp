/*
 * Looks up texts in strings files and keeps the engine's results in one process-wide state guarded
 * by sLock. Single lookups go through the cache and then one parsed file, while the engine's whole
 * table is loaded apart from them. The two share stringsLocale: the first lookup chooses it when
 * it is empty, and loading the table sets it anew. The functions that are given a folder or path
 * leave this state alone and fill the caller's variables. The lock is not recursive, so code that
 * holds it must not call a function that takes it.
 */
#include "ZepLocalizedStrings.h"

#include "ZFFileUtils.h"
#include "ZFPrefs.h"
#include "ZFWidgetFile.h"
#include "ZepPlatformPaths.h"
#include "ZepTextEncoding.h"
#include "ZepUserDefaults.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

const char kStringsFile[] = "Localizable.strings";

struct EngineStrings {
    bool haveLocale = false;
    ZFString currentLocale;
    // Empty until a language has been chosen, which is how a lookup knows that it is the first.
    ZFString stringsLocale;
    ZepStringTable cache;
    // The strings file of `lookupLocale`, read once for the lookups.
    ZepStringTable lookup;
    ZFString lookupLocale;
    ZepStringTable table;
    bool tableLoaded = false;
};

std::mutex sLock;

EngineStrings& State() {
    // Never deleted, so a reference to the engine table still points to a live object while the
    // process shuts down.
    static EngineStrings* sState = new EngineStrings();
    return *sState;
}

ZFString FileOf(const ZFString& base, const ZFString& locale) {
    return (ZFPath(base) / ZFPath(locale) / ZFPath(ZFString(kStringsFile))).native_string();
}

// The language folders to try for a locale, in order: the locale, its first
// two characters, then "en" (each only when it is a valid name).
std::vector<ZFString> Candidates(const ZFString& locale) {
    // "de_DE" gives "de_DE" and "de", "de" gives only itself, and an invalid name gives an empty
    // list. The callers supply "en" themselves.
    std::vector<ZFString> out;
    if (ZepIsValidLocaleName(locale)) {
        out.push_back(locale);
        if (locale.length() > 2)
            out.push_back(locale.substr(0, 2));
    }
    return out;
}

bool ReadEngineBool(const char* key) {
    bool value = false;
    ZFPrefs::ReadBool(ZepUserDefaults::Standard().ObjectForKey(key), value);
    return value;
}

ZFString CurrentLocaleLocked() {
    EngineStrings& s = State();
    // The caller must hold sLock. The preference is read once, so a later change to it shows only
    // after ZepResetLocalizedStrings.
    if (!s.haveLocale) {
        ZepPlistValue stored = ZepUserDefaults::Standard().ObjectForKey("Locale");
        ZFString locale = stored.GetString();
        if (locale.empty() || !ZepIsValidLocaleName(locale))
            locale = ZepGetSystemLanguage();
        s.currentLocale = locale;
        s.haveLocale = true;
    }
    return s.currentLocale;
}

} // namespace

bool ZepIsValidLocaleName(const ZFString& locale) {
    // The name becomes one folder of a path, so dots and separators must stay out: "de_DE" passes,
    // "../de" does not.
    if (locale.empty() || locale.size() > 64)
        return false;
    for (const char* p = locale.c_str(); *p; ++p) {
        char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    }
    return true;
}

ZFString ZepGetSystemLanguage() {
    std::vector<ZFString> languages;
    ZepGetPreferredLanguages(languages);
    for (const ZFString& language : languages) {
        if (ZepIsValidLocaleName(language))
            return language;
        // Only the first language counts. When its name is not valid the answer is "en", even if a
        // later one would pass.
        break;
    }
    return ZFString("en");
}

ZFString ZepGetCurrentLocale() {
    std::lock_guard<std::mutex> guard(sLock);
    return CurrentLocaleLocked();
}

bool ZepFindInStringsFile(const ZFString& path, const ZFString& key, ZFString& value) {
    ZFPath file(path);
    if (!ZFFileUtils::IsFile(file))
        return false;
    unsigned encoding = kZepEncodingNone;
    ZFString text;
    ZFFileUtils::ReadTextFile(file, encoding, text);
    ZFStringFileParser parser(text);
    parser.FindValue(key, value);
    return true;
}

bool ZepLoadEngineStringsFile(const ZFString& path, ZepStringTable& table) {
    ZFPath file(path);
    if (!ZFFileUtils::IsFile(file))
        return false;
    unsigned encoding = kZepEncodingNone;
    ZFString text;
    ZFFileUtils::ReadTextFile(file, encoding, text);
    ZFStringFileParser parser(text);
    return parser.ParseAll(table);
}

ZFString ZepReplacePlaceholder(const ZFString& text, const char* placeholder,
                               const ZFString& value) {
    std::string out = text.c_str();
    const std::string mark = placeholder;
    const std::string with = value.c_str();
    // The search resumes behind the inserted value, so a value that itself contains the
    // placeholder is not replaced again and the loop ends.
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + with.size()))
        out.replace(at, mark.size(), with);
    return ZFString(out.c_str());
}

ZFString ZepFillArgument(const ZFString& format, const ZFString& value) {
    std::string out = format.c_str();
    // One mark is filled at most: the first "%s", or the first "%@" when there is no "%s". Both
    // are two characters long, hence the 2 below. A format without either comes back unchanged.
    for (const char* mark : {"%s", "%@"}) {
        size_t at = out.find(mark);
        if (at != std::string::npos) {
            out.replace(at, 2, value.c_str());
            break;
        }
    }
    return ZFString(out.c_str());
}

ZFString ZepGetLocalizedString(const ZFString& key) {
    std::unique_lock<std::mutex> guard(sLock);
    EngineStrings& s = State();
    auto cached = s.cache.find(key);
    if (cached != s.cache.end())
        return cached->second;

    ZFString value;
    bool answered = false;
    try {
        bool first = s.stringsLocale.empty();
        ZFString resources = ZepGetApplicationResourcesDirectory().native_string();
        ZFString chosen = s.stringsLocale;
        if (first) {
            // "en" stands when no candidate has a file, whether or not an "en" file exists.
            chosen = "en";
            for (const ZFString& candidate : Candidates(CurrentLocaleLocked())) {
                if (ZFFileUtils::IsFile(ZFPath(FileOf(resources, candidate)))) {
                    chosen = candidate;
                    break;
                }
            }
        }
        ZFPath file(FileOf(resources, chosen));
        bool exists = ZFFileUtils::IsFile(file);
        // Read again only when the language changed (the engine's table may
        // have chosen another one since).
        if (exists && s.lookupLocale != chosen) {
            unsigned encoding = kZepEncodingNone;
            ZFString text;
            ZFFileUtils::ReadTextFile(file, encoding, text);
            // Parsed into a fresh table and swapped in afterwards, so an exception while reading
            // leaves lookup and lookupLocale matching each other.
            ZepStringTable read;
            ZFStringFileParser(text).ParseLeading(read);
            s.lookup.swap(read);
            s.lookupLocale = chosen;
        }
        // Set even when the file is missing, so the next lookup no longer counts as the first.
        if (first)
            s.stringsLocale = chosen;
        auto found = s.lookup.find(key);
        if (exists && found != s.lookup.end())
            value = found->second;
        // A lookup after the first is answered only while the file is there.
        answered = first || exists;
    } catch (...) {
        // A failed lookup is not cached, so the same key is tried again next time.
        answered = false;
    }
    // An entry with an empty text counts as missing and gives the key.
    if (value.empty())
        value = key;
    if (answered) {
        // Keys without a text are cached as well, and stay answered by the key until the state is
        // reset.
        s.cache.emplace(key, value);
        return value;
    }
    guard.unlock();
    return ReadEngineBool("ShowMissingStrings") ? ZFString("<MISSING>") : key;
}

bool ZepLoadEngineStrings(const ZFString& resources, const ZFString& locale, ZepStringTable& table,
                          ZFString& stringsLocale) {
    stringsLocale.clear();
    bool loaded = false;
    for (const ZFString& candidate : Candidates(locale)) {
        if (ZepLoadEngineStringsFile(FileOf(resources, candidate), table)) {
            stringsLocale = candidate;
            loaded = true;
            break;
        }
    }
    if (!loaded) {
        // The result is not checked: "en" is reported even when its file is absent, and the return
        // value then depends only on what the table holds.
        ZepLoadEngineStringsFile(FileOf(resources, "en"), table);
        stringsLocale = "en";
    }
    return !table.empty();
}

const ZepStringTable& ZepGetEngineStringTable() {
    std::lock_guard<std::mutex> guard(sLock);
    EngineStrings& s = State();
    if (!s.tableLoaded) {
        ZepLoadEngineStrings(ZepGetApplicationResourcesDirectory().native_string(),
                             CurrentLocaleLocked(), s.table, s.stringsLocale);
        // Set whatever the load found, so an empty table is not loaded again before a reset.
        s.tableLoaded = true;
    }
    return s.table;
}

ZFString ZepGetStringsLocale() {
    // Must come before the guard, because it takes the same lock itself. It makes sure that
    // stringsLocale has been set.
    ZepGetEngineStringTable();
    std::lock_guard<std::mutex> guard(sLock);
    return State().stringsLocale;
}

bool ZepLoadWidgetStringsFile(const ZFWidgetFile* widget, const ZFString& path,
                              ZepStringTable& table) {
    if (!widget)
        return false;
    ZFString text;
    if (!widget->LoadTextFile(path, ZFString(), text))
        return false;
    ZFStringFileParser parser(text);
    return parser.ParseAll(table);
}

bool ZepLoadWidgetStrings(const ZFWidgetFile* widget, const ZFString& folder,
                          const ZFString& locale, ZepStringTable& table, ZFString& widgetLocale) {
    widgetLocale.clear();
    std::vector<ZFString> candidates = Candidates(locale);
    // For the locale "en" the list holds "en" twice, so a file that fails to load is tried a
    // second time.
    candidates.push_back("en");
    for (const ZFString& candidate : candidates) {
        ZFString path =
            (ZFPath(folder) / ZFPath(candidate) / ZFPath(ZFString(kStringsFile))).portable_string();
        // A file that is absent or does not parse moves the search on to the next folder. When
        // none loads, widgetLocale stays empty.
        if (ZepLoadWidgetStringsFile(widget, path, table)) {
            widgetLocale = candidate;
            break;
        }
    }
    return !table.empty();
}

void ZepResetLocalizedStrings() {
    std::lock_guard<std::mutex> guard(sLock);
    // Assigns into the existing object, so a reference from ZepGetEngineStringTable stays valid
    // but now sees an empty table.
    State() = EngineStrings();
}
