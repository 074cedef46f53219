// The site lock: whether the page that embeds a plug-in instance may use it
// at all. Its rules come from a list the maker signs ("PSiteLock.signed.plist":
// Base64 text of an S/MIME message whose signed content is a property list),
// kept in the machine's and the user's preferences folders and in the
// plug-in's resources; when no list can be read, from a built-in table whose
// hosts are settings of the build. The first rule whose scheme and host
// pattern match the page decides; a page no rule matches is refused.
//
// A newer list named by the status service is downloaded, verified and only
// then installed, into the user's folder (the machine's copy belongs to the
// administrator); a verified user copy newer than the machine's is preferred,
// so an update takes effect.
#pragma once

#include <string>
#include <vector>

class Browser;
class ZepPlistValue;

struct SiteLockEntry {
    int allow = 0;      // 1 allows matching pages, 0 refuses them
    std::string scheme; // "http" or "https"
    std::string host;   // "*.domain" (subdomains at any depth) or an exact host
};

class SiteLock {
public:
    // Loads the list, or the built-in table when the list yields no entries.
    explicit SiteLock(Browser* browser);

    // Reads the page's address through the browser; no address: refused.
    bool IsPageAllowed();
    // The rule check of one address.
    bool SiteIsAllowed(const std::string& address) const;

    const std::vector<SiteLockEntry>& GetEntries() const { return fEntries; }
    std::vector<SiteLockEntry>& GetEntries() { return fEntries; }
    // The 30 entries used when no list can be read.
    static std::vector<SiteLockEntry> BuiltInEntries();

private:
    std::vector<SiteLockEntry> fEntries;
    Browser* fBrowser;
};

class SiteLockParser {
public:
    static constexpr const char* kListFileName = "PSiteLock.signed.plist";

    // Finds, installs, updates, verifies and reads the list into `entries`.
    static void Load(std::vector<SiteLockEntry>& entries);
    // Downloads the list the status service names when its version differs
    // from `version`; true when a verified new list was installed.
    static bool UpdateIfStale(const std::string& version);
    // Verifies `source` (the resources copy when empty) and installs it as
    // the user's copy; false, leaving the installed list as it was, when it
    // does not verify or cannot be written.
    static bool InstallList(const std::string& source);
    // Reads and verifies a list file; `list` receives the property list.
    static bool ReadList(const std::string& path, ZepPlistValue& list);
    // The rules of a verified property list, in order.
    static void AppendRules(const ZepPlistValue& list, std::vector<SiteLockEntry>& entries);

    // The candidate places: machine, user, resources.
    static std::string LocalListPath();
    static std::string UserListPath();
    static std::string ResourcesListPath();
};

// Removes every LF and CR, then Base64-decodes.
std::string DecodeSignedFileText(const std::string& text);
