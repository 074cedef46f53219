// The user-defaults store of this platform: one XML property-list file per
// domain, "<config>/tessellar/<domain>.plist" ("<config>" is $XDG_CONFIG_HOME,
// else ~/.config; a domain name with a slash makes a subfolder). Several
// processes share the engine's domain, so a save never writes what it read
// earlier: under an exclusive flock on a companion lock file it re-reads the
// file, applies only this process's changed and removed keys, and replaces the
// file atomically (temporary file, then rename, mode 0600).
//
// The standard defaults are the application's own domain plus the registration
// domain (values registered in memory), searched in that order. Safe to use
// from any thread.
#pragma once

#include "ZepPropertyList.h"

#include <mutex>
#include <set>
#include <string>

class ZepUserDefaults {
public:
    using Dictionary = ZepPlistValue::Dictionary;

    // The application's own domain.
    static const char kApplicationDomain[];

    // The process's defaults, created on first use; creating them also makes
    // them the reader behind ZepReadUserDefaultBool.
    static ZepUserDefaults& Standard();

    // The folder holding the domain files: set for tests; empty restores the
    // XDG location. The application domain is read again from there.
    static void SetFolder(const std::string& folder);
    static std::string GetFolder();
    // The file of a domain. Components "." and ".." and empty ones of the name
    // are replaced by "_", so no domain name reaches outside the folder.
    static std::string FileForDomain(const std::string& domain);

    // The value of the key in the search list; none when no domain holds it.
    ZepPlistValue ObjectForKey(const std::string& key);
    void SetObject(const std::string& key, const ZepPlistValue& value);
    void RemoveObject(const std::string& key);
    void RegisterDefaults(const Dictionary& defaults);

    // Writes this process's changes of the application domain (merged with
    // what other processes wrote) and reads the domain back. False when the
    // file could not be written; the changes are then kept for the next try.
    bool Synchronize();

    // A whole domain as it is on disk (empty when missing or unreadable).
    static Dictionary PersistentDomain(const std::string& name);
    // Applies changed and removed keys to the domain on disk as described
    // above; `merged` receives the result. False when it could not be written.
    static bool SaveDomainChanges(const std::string& name, const Dictionary& changed,
                                  const std::set<std::string>& removed, Dictionary* merged);

private:
    ZepUserDefaults();
    void LoadLocked();

    std::mutex fLock;
    // Held for a whole Synchronize: two threads saving at once would otherwise
    // let the older changes reach the file (and the memory) last.
    std::mutex fSyncLock;
    bool fLoaded = false;
    Dictionary fDomain;
    Dictionary fRegistered;
    Dictionary fChanged;
    std::set<std::string> fRemoved;
};
