// The site lock's rules, its signed list and the list's updates.
#include "SiteLock.h"
#include "Browser.h"
#include "CertVerify.h"
#include "HTTP.h"
#include "PluginFiles.h"
#include "PluginLog.h"
#include "StatusCheck.h"

#include "ZepPropertyList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <strings.h>

#ifndef PINSTMAC_USER_CONTENT_HOSTS
#error                                                                                             \
    "PINSTMAC_USER_CONTENT_HOSTS, PINSTMAC_MAIN_DOMAIN and PINSTMAC_IMAGE_DOMAIN must be set by the build"
#endif

namespace {

// Decides whether a page's address passes an ordered list of rules, and keeps that list current.
// The SiteLock constructor has SiteLockParser::Load fill the entries and falls back on
// BuiltInEntries when none came; SiteIsAllowed then tests addresses against them. Load picks a
// copy of the list, verifies it through ReadList and, at most once per call, lets UpdateIfStale
// fetch a replacement, which InstallList verifies and puts in the user's folder before Load starts
// over. UpdateIfStale relies on the version and URL that StatusCheck holds; while either is empty,
// no update is tried.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Appends to `out`, so callers pass an empty string. After a false return `out` may hold part of
// the file.
bool ReadWholeFile(const std::string& path, std::string& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        out.append(block, got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Writes `bytes` beside `path` and renames it into place, so a reader never
// sees half a list.
bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than offered, so the loop goes on from where it stopped. An
        // error leaves `written` short, which fails the size test below.
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // mkstemp creates the file with mode 0600; 0644 lets other accounts read the list.
    bool ok = written == bytes.size() && fchmod(fd, 0644) == 0;
    // close stands first in the expression so that it runs even after a failed write. Its own
    // result counts too, since a delayed write error can surface there.
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

// Compares modification times, down to nanoseconds when the seconds are equal. Equal times or an
// unreadable file give false, so Load then stays with the machine's copy.
bool IsNewer(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec)
        return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec;
    return sa.st_mtim.tv_nsec > sb.st_mtim.tv_nsec;
}

// The result points into `dictionary` and is valid only while that value lives unchanged. A value
// of another kind is treated as having no keys.
const ZepPlistValue* Find(const ZepPlistValue& dictionary, const std::string& key) {
    if (dictionary.GetKind() != ZepPlistValue::kDictionary)
        return nullptr;
    auto it = dictionary.GetDictionary().find(key);
    return it == dictionary.GetDictionary().end() ? nullptr : &it->second;
}

void AppendScheme(const ZepPlistValue* rules, const char* scheme,
                  std::vector<SiteLockEntry>& entries) {
    if (!rules)
        return;
    const ZepPlistValue* order = Find(*rules, "Order");
    if (!order || order->GetKind() != ZepPlistValue::kArray)
        return;
    // "Order" fixes the sequence of the entries, and the first match decides. With Order {"deny",
    // "allow"}, the sites of "deny" are added first and win over an overlapping "allow" pattern.
    // Names without a "Sites" array are skipped.
    for (const ZepPlistValue& name : order->GetArray()) {
        if (name.GetKind() != ZepPlistValue::kString)
            continue;
        const std::string& listName = name.GetBytes();
        const ZepPlistValue* list = Find(*rules, listName);
        const ZepPlistValue* sites = list ? Find(*list, "Sites") : nullptr;
        if (!sites || sites->GetKind() != ZepPlistValue::kArray)
            continue;
        // A list name other than "allow", in whatever case, makes refusing entries.
        int allow = strcasecmp(listName.c_str(), "allow") == 0 ? 1 : 0;
        for (const ZepPlistValue& site : sites->GetArray()) {
            if (site.GetKind() == ZepPlistValue::kString)
                entries.push_back({allow, scheme, site.GetBytes()});
        }
    }
}

} // namespace

std::string DecodeSignedFileText(const std::string& text) {
    std::string joined;
    joined.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r')
            joined += c;
    return Base64Decode(joined);
}

// --- the rules ---

SiteLock::SiteLock(Browser* browser) : fBrowser(browser) {
    SiteLockParser::Load(fEntries);
    if (fEntries.empty())
        fEntries = BuiltInEntries();
}

std::vector<SiteLockEntry> SiteLock::BuiltInEntries() {
    std::vector<std::string> userHosts;
    std::string list = PINSTMAC_USER_CONTENT_HOSTS;
    size_t start = 0;
    while (start < list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        // Skips empty items: "a,,b" yields just "a" and "b".
        if (comma > start)
            userHosts.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    std::vector<SiteLockEntry> entries;
    for (const char* scheme : {"http", "https"}) {
        // The refused hosts must come before the "*." pattern. A user content host under the main
        // domain would otherwise match the allowing rule first.
        for (const std::string& host : userHosts)
            entries.push_back({0, scheme, host});
        entries.push_back({1, scheme, std::string("*.") + PINSTMAC_MAIN_DOMAIN});
        entries.push_back({1, scheme, PINSTMAC_IMAGE_DOMAIN});
    }
    return entries;
}

bool SiteLock::IsPageAllowed() {
    PLOG("Getting browser URL\n");
    char* address = nullptr;
    if (fBrowser)
        fBrowser->GetURL(address);
    PLOG("Got URL: %s\n", address ? address : "(null)");
    if (!address)
        return false;
    // Copied so that the browser's buffer can be freed before the check.
    std::string text = address;
    std::free(address);
    return SiteIsAllowed(text);
}

bool SiteLock::SiteIsAllowed(const std::string& address) const {
    PLOG("In SiteIsAllowed\n");
    size_t separator = address.find("://");
    if (separator == std::string::npos)
        return false;
    std::string scheme = Lower(address.substr(0, separator));
    // The authority ends where a browser ends it: at "/", "\", "?" or "#".
    std::string authority = address.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/\\?#"));
    // User information is not the host: "trusted.example@other.example" is
    // a page of other.example.
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string host;
    // A bracketed IPv6 host contains colons, so it is cut after "]" and not at the first ":".
    // Without a closing "]", find returns npos, npos + 1 wraps to 0, and the empty host is
    // refused.
    if (!authority.empty() && authority[0] == '[')
        host = authority.substr(0, authority.find(']') + 1);
    else
        host = authority.substr(0, authority.find(':'));
    host = Lower(host);
    if (host.empty())
        return false;

    for (const SiteLockEntry& entry : fEntries) {
        if (Lower(entry.scheme) != scheme)
            continue;
        std::string pattern = Lower(entry.host);
        bool match;
        if (pattern.compare(0, 2, "*.") == 0) {
            // The tail keeps its dot, and the host must be longer than it. For "*.example.com" the
            // tail is ".example.com": "a.b.example.com" matches, while "example.com" and
            // "badexample.com" do not.
            std::string tail = pattern.substr(1); // ".domain"
            match = host.size() > tail.size() &&
                    host.compare(host.size() - tail.size(), tail.size(), tail) == 0;
        } else {
            match = host == pattern;
        }
        if (match)
            return entry.allow == 1;
    }
    return false;
}

// --- the list ---

std::string SiteLockParser::LocalListPath() {
    return AppendPathComponent(GetPreferencesFolder(true), kListFileName);
}

std::string SiteLockParser::UserListPath() {
    return AppendPathComponent(GetPreferencesFolder(false), kListFileName);
}

std::string SiteLockParser::ResourcesListPath() {
    return AppendPathComponent(GetPluginResourcesFolder(), kListFileName);
}

bool SiteLockParser::ReadList(const std::string& path, ZepPlistValue& list) {
    std::string text;
    if (!ReadWholeFile(path, text) || text.empty())
        return false;
    std::string content;
    CertVerify verify;
    // The last argument says that the data is the message itself; ScriptRunner passes false with a
    // file path.
    if (!verify.VerifySignedData(DecodeSignedFileText(text), content, true)) {
        PLOG("Site lock list %s does not verify\n", path.c_str());
        return false;
    }
    ZepPlistValue value;
    if (!ZepReadPropertyList(content.data(), content.size(), value) ||
        value.GetKind() != ZepPlistValue::kDictionary) {
        PLOG("Site lock list %s is not a property list\n", path.c_str());
        return false;
    }
    // Assigned only after every check has passed, so a failed read leaves the caller's value
    // alone. Load depends on this when it tries the user's copy and then turns to the machine's.
    list = value;
    return true;
}

// A missing "Http" or "Https" key adds nothing. The order of the two calls does not affect a
// decision, because an entry is only compared with pages of its own scheme.
void SiteLockParser::AppendRules(const ZepPlistValue& list, std::vector<SiteLockEntry>& entries) {
    AppendScheme(Find(list, "Http"), "http", entries);
    AppendScheme(Find(list, "Https"), "https", entries);
}

void SiteLockParser::Load(std::vector<SiteLockEntry>& entries) {
    bool updated = false;
    for (;;) {
        // Worked out afresh on each pass, since an update may just have created the user's copy.
        std::string local = LocalListPath(), user = UserListPath(), resources = ResourcesListPath();
        std::string pick = FileExists(local) ? local : FileExists(user) ? user : resources;
        ZepPlistValue list;
        bool read = false;
        // A verified user copy newer than the machine's is an installed update.
        if (pick == local && FileExists(user) && IsNewer(user, local) && ReadList(user, list)) {
            pick = user;
            read = true;
        }
        if (!read) {
            if (pick.empty() || !FileExists(pick))
                return;
            // Gives the user a copy that later loads will pick before the resources. The list is
            // still read from the resources below, so a failed install does no harm to this load.
            if (pick == resources)
                InstallList(resources);
            if (!ReadList(pick, list))
                return;
        }
        const ZepPlistValue* versionValue = Find(list, "Version");
        std::string version = versionValue && versionValue->GetKind() == ZepPlistValue::kString
                                  ? versionValue->GetBytes()
                                  : std::string();
        // One update per call, or a new list whose version still differs from the service's would
        // be fetched forever. Example: the machine's copy is "3" and the service names "4". The
        // first pass installs "4" for the user, and the second finds it newer than the machine's
        // and loads it.
        if (!updated) {
            updated = true;
            if (UpdateIfStale(version))
                continue;
        }
        AppendRules(list, entries);
        PLOG("Loaded %d servers from %s [%s]\n", static_cast<int>(entries.size()), pick.c_str(),
             version.c_str());
        return;
    }
}

bool SiteLockParser::UpdateIfStale(const std::string& version) {
    StatusCheck* status = StatusCheck::Instance();
    const std::string& newVersion = status->GetSiteLockVersion();
    const std::string& url = status->GetSiteLockURL();
    if (newVersion.empty() || newVersion == version || url.empty())
        return false;
    std::string lowered = Lower(url);
    if (lowered.compare(0, 7, "http://") != 0 && lowered.compare(0, 8, "https://") != 0)
        return false;
    std::string reply = HTTPGetSync(url);
    if (reply.empty())
        return false;
    std::string downloads = GetDownloadsFolder();
    if (downloads.empty())
        return false;
    // InstallList takes a path, so the reply goes through a file, which is removed whether or not
    // the install succeeds.
    std::string file = AppendPathComponent(downloads, ".sitelock.plist");
    if (!WriteFileAtomically(file, reply))
        return false;
    bool installed = InstallList(file);
    RemoveFileIfExists(file);
    return installed;
}

bool SiteLockParser::InstallList(const std::string& source) {
    std::string from = source.empty() ? ResourcesListPath() : source;
    std::string bytes;
    ZepPlistValue list;
    // Nothing replaces the installed list before it has been verified.
    if (!ReadWholeFile(from, bytes) || !ReadList(from, list)) {
        PLOG("Site lock list %s not installed\n", from.c_str());
        return false;
    }
    std::string folder = GetPreferencesFolder(false);
    if (!CreateDirectories(folder, 0))
        return false;
    // Writes the signed text as it was read, not the decoded list, because each later load
    // verifies the signature again.
    return WriteFileAtomically(AppendPathComponent(folder, kListFileName), bytes);
}
