/*
 * Keeps secrets named by kind and key in one of two places, chosen anew at each store, lookup or
 * removal by asking the session bus whether a Secret Service is running. Without the service or
 * its client library, the secrets live in a text file that is read whole, changed in memory and
 * put back by a rename, under a lock that covers the whole sequence. The two places are separate:
 * an operation touches only the one chosen for it.
 */
#include "ZepSecretStore.h"

#include "ZepOptionalLibrary.h"
#include "ZepUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <gio/gio.h>
// Types only: the library is loaded the first time the Secret Service is
// used, so processes that keep no secret do not map it.
#include <libsecret/secret.h>

namespace {

const SecretSchema* Schema() {
    // The attribute names must match the pairs that the calls below pass; the null name ends the
    // list.
    static const SecretSchema schema = {
        "org.tessellar.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct SecretFunctions {
    // decltype takes each signature from the header without using the symbol, so the program need
    // not link the library.
    decltype(&secret_password_store_sync) store;
    decltype(&secret_password_lookup_sync) lookup;
    decltype(&secret_password_clear_sync) clear;
    decltype(&secret_password_free) free;
};

// The library's functions, or null when it cannot be loaded (logged once).
const SecretFunctions* Secret() {
    static SecretFunctions table;
    // A static initializer runs once even when several threads arrive together, so a failed load
    // is remembered and not tried again. The table stays valid after `library` goes out of scope,
    // because ZepOptionalLibrary does not close its handle.
    static const bool loaded = [] {
        ZepOptionalLibrary library("libsecret-1.so.0");
        bool ok = library.Bind(table.store, "secret_password_store_sync") &&
                  library.Bind(table.lookup, "secret_password_lookup_sync") &&
                  library.Bind(table.clear, "secret_password_clear_sync") &&
                  library.Bind(table.free, "secret_password_free");
        if (!ok)
            ZepLog("The Secret Service runs but its client library is missing (%s): secrets go "
                   "to the file store",
                   library.Error().c_str());
        return ok;
    }();
    return loaded ? &table : nullptr;
}

// Whether a Secret Service owns its name on the session bus right now, and
// its client library can be loaded. No activation is attempted: a keyring
// that would prompt is not started on our behalf.
bool SecretServiceRuns() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // The wait for the bus is limited to 2000 milliseconds, and the call takes over the floating
    // argument variant, so there is nothing to release for it here.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    // The name is tested first, so the library is not loaded when no service runs. A true result
    // also means that Secret() is not null, which the callers rely on when they use it unchecked.
    return owned && Secret();
}

// ---- the file store ----

using Entries = std::map<std::pair<std::string, std::string>, std::string>;
// Keeps the threads of this process apart even when the lock file cannot be opened.
std::mutex sFileMutex;

// Base64 text holds neither blanks nor line ends, so a name or secret with such characters cannot
// break the line format.
std::string Encode(const std::string& s) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
    std::string out = text;
    g_free(text);
    return out;
}

std::string Decode(const std::string& s) {
    gsize n = 0;
    guchar* bytes = g_base64_decode(s.c_str(), &n);
    std::string out(reinterpret_cast<const char*>(bytes), n);
    g_free(bytes);
    return out;
}

std::string ConfigFolder() {
    // GLib remembers its first answer for the life of the process, so a variable changed during
    // the run is seen only by reading it here. An unset, empty or relative value falls through to
    // GLib's folder.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base = config && *config == '/' ? config : g_get_user_config_dir();
    return base + "/tessellar";
}

// One line per secret: kind, key and secret, each in base64, separated by
// one blank (an empty secret is an empty third field). Damaged lines are
// skipped.
Entries ReadEntries(const std::string& path) {
    Entries entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // In "YQ== Yg== " the blanks are at 4 and 9, which gives kind "a", key "b" and an empty
        // secret. An empty first or second field, or a third blank, marks the line as damaged.
        size_t first = line.find(' ');
        size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (first == 0 || second == std::string::npos || second == first + 1 ||
            line.find(' ', second + 1) != std::string::npos)
            continue;
        // When two lines carry the same name, the later one wins.
        entries[{Decode(line.substr(0, first)),
                 Decode(line.substr(first + 1, second - first - 1))}] =
            Decode(line.substr(second + 1));
    }
    return entries;
}

bool WriteEntries(const std::string& path, const Entries& entries) {
    std::string text;
    for (const auto& [name, secret] : entries)
        text += Encode(name.first) + " " + Encode(name.second) + " " + Encode(secret) + "\n";
    // The temporary file lies in the same folder because rename replaces a file in one step only
    // within one file system.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0;
    // A short write goes on from `done`; a result of zero or less ends the attempt, and the old
    // file stays as it was.
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the store's name on
    // an incomplete file.
    ok = fsync(fd) == 0 && ok;
    close(fd);
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// Holds the store's lock (between processes too) while it lives.
class FileLock {
public:
    FileLock() : fLock(sFileMutex) {
        std::string folder = ConfigFolder();
        g_mkdir_with_parents(folder.c_str(), 0700);
        // The lock needs a file of its own: each write replaces the store by a rename, and a lock
        // on the store would stay with the replaced file. O_CLOEXEC keeps a program started
        // meanwhile from inheriting the descriptor and, with it, the lock.
        fFd = open((folder + "/secrets.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fFd >= 0)
            flock(fFd, LOCK_EX);
    }
    // Closing the descriptor drops the lock between processes. The mutex follows, since members
    // are destroyed after this body has run.
    ~FileLock() {
        if (fFd >= 0)
            close(fFd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::lock_guard<std::mutex> fLock;
    int fFd = -1;
};

} // namespace

bool ZepSecretStore::UsesSecretService() {
    return SecretServiceRuns();
}

ZFString ZepSecretStore::GetFilePath() {
    return ZFString((ConfigFolder() + "/secrets").c_str());
}

bool ZepSecretStore::Store(const ZFString& kind, const ZFString& key, const ZFString& secret) {
    if (SecretServiceRuns()) {
        std::string label = std::string("Tessellar ") + kind.c_str() + " " + key.c_str();
        GError* error = nullptr;
        gboolean ok =
            Secret()->store(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                            nullptr, &error, "kind", kind.c_str(), "key", key.c_str(), nullptr);
        g_clear_error(&error);
        return ok;
    }
    // Held from the read to the write: otherwise two writers could start from the same entries,
    // and the later rename would lose the other's secret.
    FileLock lock;
    std::string path = GetFilePath().c_str();
    Entries entries = ReadEntries(path);
    entries[{kind.c_str(), key.c_str()}] = std::string(secret.c_str(), secret.size());
    return WriteEntries(path, entries);
}

bool ZepSecretStore::Lookup(const ZFString& kind, const ZFString& key, ZFString& out) {
    if (SecretServiceRuns()) {
        GError* error = nullptr;
        gchar* secret = Secret()->lookup(Schema(), nullptr, &error, "kind", kind.c_str(), "key",
                                         key.c_str(), nullptr);
        g_clear_error(&error);
        // Null stands for a failed call as well as for no match, so both are reported as not
        // found.
        if (!secret)
            return false;
        out = ZFString(secret, strlen(secret));
        // The library's own function clears the memory before releasing it, which a plain g_free
        // would not do.
        Secret()->free(secret);
        return true;
    }
    std::string path = GetFilePath().c_str();
    if (access(path.c_str(), F_OK) != 0)
        return false; // nothing stored yet: nothing is created either
    FileLock lock;
    Entries entries = ReadEntries(path);
    auto it = entries.find({kind.c_str(), key.c_str()});
    if (it == entries.end())
        return false;
    out = ZFString(it->second.data(), it->second.size());
    return true;
}

void ZepSecretStore::Remove(const ZFString& kind, const ZFString& key) {
    if (SecretServiceRuns()) {
        GError* error = nullptr;
        Secret()->clear(Schema(), nullptr, &error, "kind", kind.c_str(), "key", key.c_str(),
                        nullptr);
        g_clear_error(&error);
        return;
    }
    std::string path = GetFilePath().c_str();
    if (access(path.c_str(), F_OK) != 0)
        return;
    FileLock lock;
    Entries entries = ReadEntries(path);
    // The file is rewritten only when an entry was really removed.
    if (entries.erase({kind.c_str(), key.c_str()}))
        WriteEntries(path, entries);
}
