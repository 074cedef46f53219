/*
 * Gives the engine its Linux desktop services: speech, sound playback, a beep, a check for running
 * programs, opening addresses, a sleep, and conversion between POSIX paths and colon-separated
 * ones. Speech and GStreamer are reached through function tables that may be absent, in which case
 * the reason is logged and the call gives up. Most calls stand alone; what lasts between them is
 * the speech connection, the process table root and the address hook, all plain globals without a
 * lock. A playing sound also outlives its call, and its bus watch then cleans it up from the main
 * loop.
 */
#include "ZepSystemServices.h"

#include "ZepGStreamer.h"
#include "ZepSpeech.h"
#include "ZepUtils.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef TESSELLAR_BUNDLE_VERSION
// A fallback for builds that don't define the version. The text before the "x" is the version, so
// ZepVersionBeforeBuild gives "0" for it.
#define TESSELLAR_BUNDLE_VERSION "0x0"
#endif

// Both path conversions use this name for the root "/", so a path made by one is understood by the
// other.
const char* const kZepHFSVolumeName = "Tessellar HD";

namespace {

// The speech connection stands for the one speech view of the process: made on
// first use and kept until the process ends.
SPDConnection* gSpeech = nullptr;
std::string gProcRoot = "/proc";
std::function<bool(const ZFString&)> gURLOpenHook;

// Longest colon-separated path the conversions give, in bytes.
constexpr size_t kMaxHFSPathBytes = 1023;

// Ends a playback that ZepPlayAudioFile started. The watch holds the one playbin reference left by
// that call, so on an error or the end of the stream the element is set to the null state, as
// GStreamer requires before the last unref, and then released. Returning G_SOURCE_REMOVE keeps
// this from running again with a dead pointer; other messages leave the watch in place.
gboolean OnPlaybackMessage(GstBus*, GstMessage* message, gpointer data) {
    GstElement* playbin = static_cast<GstElement*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        ZepGStreamer()->message_parse_error(message, &error, nullptr);
        ZepLog("Sound playback stopped: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
    } else if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_EOS) {
        return G_SOURCE_CONTINUE;
    }
    ZepGStreamer()->element_set_state(playbin, GST_STATE_NULL);
    ZepGStreamer()->object_unref(playbin);
    return G_SOURCE_REMOVE;
}

// A leading separator gives an empty first part, but a trailing one gives none: "/a/b/" splits
// into "", "a", "b". The conversions therefore skip empty parts and test for a trailing separator
// themselves.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// ":" cannot stand in a colon-separated name, "/" cannot stand in a POSIX one:
// each is written as the other.
std::string SwapSeparators(std::string name) {
    for (char& c : name) {
        if (c == ':')
            c = '/';
        else if (c == '/')
            c = ':';
    }
    return name;
}

// Takes both separators, as it is used on POSIX and on colon-separated paths. A dot before the
// last separator belongs to a folder, so "a.b/c" has no extension, nor has "name." with nothing
// after the dot.
std::string ExtensionOf(const std::string& path) {
    size_t slash = path.find_last_of("/:");
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot + 1 == path.size())
        return std::string();
    return path.substr(dot + 1);
}

} // namespace

void ZepSpeakString(const ZFString& text) {
    std::string missing;
    const ZepSpeechFunctions* speech = ZepSpeech(&missing);
    if (!speech) {
        ZepLog("Speech is not available: %s", missing.c_str());
        return;
    }
    if (!gSpeech) {
        char* error = nullptr;
        gSpeech = speech->open2("tessellar", "main", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
        // On failure gSpeech stays null, so the next call tries to connect again.
        if (!gSpeech) {
            ZepLog("Speech is not available: %s", error ? error : "no speech service");
            free(error);
            return;
        }
    }
    // Stops what this connection is still saying, so new text replaces the old instead of queueing
    // behind it.
    speech->cancel(gSpeech);
    if (speech->say(gSpeech, SPD_TEXT, text.c_str()) < 0)
        ZepLog("Speech is not available: the speech service refused the text");
}

bool ZepPlayAudioFile(const ZFPath& path) {
    std::string file = path.native_string().c_str();
    if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR) || access(file.c_str(), R_OK) != 0)
        return false;
    std::string missing;
    const ZepGStreamerFunctions* gst = ZepGStreamer(&missing);
    if (!gst) {
        ZepLog("Sound playback is not available: %s", missing.c_str());
        return false;
    }
    GError* error = nullptr;
    if (!gst->init_check(nullptr, nullptr, &error)) {
        ZepLog("Sound playback is not available: %s", error ? error->message : "no GStreamer");
        g_clear_error(&error);
        return false;
    }
    GstElement* playbin = gst->element_factory_make("playbin", nullptr);
    if (!playbin) {
        ZepLog("Sound playback is not available: no playbin element");
        return false;
    }
    // A new element has a floating reference; sinking it makes it ours, to be given back by one
    // unref, either on the failure path below or in OnPlaybackMessage.
    gst->object_ref_sink(playbin);
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    g_object_set(playbin, "uri", uri, nullptr);
    g_free(uri);
    // The file is loaded (prerolled) before playing, so a file that is not a
    // sound, or a desktop without an audio output, answers false at once.
    gst->element_set_state(playbin, GST_STATE_PAUSED);
    // Blocks the caller for up to five seconds. An ASYNC answer means the file was still not
    // loaded when the time ran out, and counts as failure.
    GstStateChangeReturn loaded = gst->element_get_state(playbin, nullptr, nullptr, 5 * GST_SECOND);
    if (loaded == GST_STATE_CHANGE_FAILURE || loaded == GST_STATE_CHANGE_ASYNC) {
        ZepLog("Sound playback is not available for this file or this desktop");
        gst->element_set_state(playbin, GST_STATE_NULL);
        gst->object_unref(playbin);
        return false;
    }
    GstBus* bus = gst->element_get_bus(playbin);
    // From here the watch answers for the playbin reference, so this function must not unref it.
    // The watch needs a running main loop to deliver the messages.
    gst->bus_add_watch(bus, OnPlaybackMessage, playbin);
    gst->object_unref(bus);
    gst->element_set_state(playbin, GST_STATE_PLAYING);
    return true;
}

void ZepBeep() {
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_beep(display);
}

ZFString ZepGetAppearance() {
    return ZFString("other");
}

void ZepSetProcessTableRoot(const ZFString& root) {
    gProcRoot = root.empty() ? "/proc" : root.c_str();
}

// Scans the numeric folders of the process table for a process of this user whose name matches
// exactly, case included. An empty name or an unreadable table gives false.
bool ZepIsApplicationRunning(const ZFString& name) {
    std::string wanted = name.c_str();
    if (wanted.empty())
        return false;
    DIR* dir = opendir(gProcRoot.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::string pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit))
            continue;
        std::string base = gProcRoot + "/" + pid;
        struct stat info;
        // A process may end between the listing and this call; stat then fails and the entry is
        // passed over.
        if (stat(base.c_str(), &info) != 0 || info.st_uid != getuid())
            continue;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        std::string argv0;
        // The kernel cuts comm to 15 characters, so longer names can match only through the first
        // argument, which ends at a zero byte. Its folder is dropped next: "/usr/bin/gedit" gives
        // "gedit", and without a slash npos + 1 wraps to 0 and keeps the whole text.
        std::getline(std::ifstream(base + "/cmdline"), argv0, '\0');
        std::string program = argv0.substr(argv0.find_last_of('/') + 1);
        if (comm == wanted || program == wanted) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

ZFString ZepVersionBeforeBuild(const ZFString& versionAndBuild) {
    std::string text = versionAndBuild.c_str();
    // Without an "x", find gives npos and the whole text is returned; "2.1x45" gives "2.1".
    return ZFString(text.substr(0, text.find('x')).c_str());
}

ZFString ZepGetCurrentVersionAndBuild() {
    return ZFString(TESSELLAR_BUNDLE_VERSION);
}

void ZepSetURLOpenHook(std::function<bool(const ZFString& url)> hook) {
    gURLOpenHook = std::move(hook);
}

bool ZepOpenURLInBrowser(const ZFString& url, ZepURLOrigin origin) {
    std::string text = url.c_str();
    if (text.empty())
        return false;
    char* scheme = g_uri_parse_scheme(text.c_str());
    // Text without a scheme, or not valid as it stands, gets one more try as an http address.
    if (!scheme || !g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        g_free(scheme);
        text = "http://" + text;
        scheme = g_strdup("http");
    }
    if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        g_free(scheme);
        return false;
    }
    std::string lower = scheme;
    g_free(scheme);
    for (char& c : lower)
        c = char(g_ascii_tolower(c));
    // Compared in lower case, since schemes ignore case. This comes before the hook and the
    // launch, so a refused address reaches neither.
    if (origin == ZepURLOrigin::kOutside && lower != "http" && lower != "https" &&
        lower != "mailto") {
        ZepLog("Refused to open an address with the scheme \"%s\"", lower.c_str());
        return false;
    }
    if (gURLOpenHook)
        return gURLOpenHook(ZFString(text.c_str()));
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error);
    if (!ok) {
        ZepLog("Could not open the address: %s", error ? error->message : "no handler");
        g_clear_error(&error);
    }
    return ok;
}

void ZepSleep(ZFWidgetContext*, int milliseconds) {
    // Waits in a nested main loop, so timers, bus messages and other sources of this context go on
    // running meanwhile. Callers must expect their state to change during the call. Zero or less
    // returns at once.
    GMainContext* context = g_main_context_ref_thread_default();
    if (milliseconds > 0) {
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        GSource* timeout = g_timeout_source_new(guint(milliseconds));
        g_source_set_callback(
            timeout,
            [](gpointer data) {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop, nullptr);
        g_source_attach(timeout, context);
        g_main_loop_run(loop);
        g_source_destroy(timeout);
        g_source_unref(timeout);
        g_main_loop_unref(loop);
    }
    g_main_context_unref(context);
}

// Example: "/Users/a:b/" becomes "Tessellar HD:Users:a/b:", and the relative "docs/x" becomes
// ":docs:x", where the leading colon marks it as relative. With displayNames the path must exist,
// otherwise the result is empty.
ZFString ZepConvertUNIXPathToHFS(const ZFString& path, bool displayNames) {
    std::string posix = path.c_str();
    if (posix.empty())
        return ZFString();
    if (posix == "~" || posix.rfind("~/", 0) == 0)
        posix = std::string(g_get_home_dir()) + posix.substr(1);
    if (displayNames && !g_file_test(posix.c_str(), G_FILE_TEST_EXISTS))
        return ZFString();
    bool absolute = posix[0] == '/';
    bool folder = posix.size() > 1 && posix.back() == '/';
    std::string hfs = absolute ? kZepHFSVolumeName : "";
    for (const std::string& part : Split(posix, '/')) {
        if (part.empty())
            continue;
        std::string name = part;
        if (displayNames) {
            char* shown = g_filename_display_name(part.c_str());
            name = shown;
            g_free(shown);
        }
        hfs += ":" + SwapSeparators(name);
    }
    // A lone "/" has no parts and isn't counted as a folder above, so its closing colon is added
    // here.
    if (absolute && hfs == kZepHFSVolumeName)
        hfs += ":";
    if (folder)
        hfs += ":";
    if (displayNames) {
        // Puts the extension back if the display name changed or lost it. A path ending in "/" has
        // none by ExtensionOf, so nothing follows the folder's closing colon.
        std::string ext = ExtensionOf(posix);
        if (!ext.empty() && ExtensionOf(hfs) != ext)
            hfs += "." + ext;
    }
    if (hfs.size() > kMaxHFSPathBytes)
        return ZFString();
    return ZFString(hfs.c_str());
}

// The reverse conversion: "Tessellar HD:Users:a/b:" gives "/Users/a:b/", ":docs:x" gives "docs/x",
// and "Other:x" gives "/Other/x". Text without a colon comes back unchanged.
ZFString ZepConvertHFSPathToUNIX(const ZFString& path) {
    std::string hfs = path.c_str();
    if (hfs.empty() || hfs.find(':') == std::string::npos)
        return path;
    bool relative = hfs[0] == ':';
    bool folder = hfs.size() > 1 && hfs.back() == ':';
    std::vector<std::string> parts = Split(relative ? hfs.substr(1) : hfs, ':');
    std::string posix;
    size_t first = 0;
    if (!relative) {
        // The root volume is "/"; another volume name is taken as a folder of the root.
        posix = "/";
        if (!parts.empty() && parts[0] == kZepHFSVolumeName)
            first = 1;
    }
    bool any = false;
    for (size_t i = first; i < parts.size(); ++i) {
        if (parts[i].empty())
            continue;
        if (any)
            posix += "/";
        posix += SwapSeparators(parts[i]);
        any = true;
    }
    // Without a named part the path is already "/" or empty, so "Tessellar HD:" stays "/" and
    // doesn't become "//".
    if (folder && any)
        posix += "/";
    if (posix.size() > kMaxHFSPathBytes)
        return ZFString();
    return ZFString(posix.c_str());
}
