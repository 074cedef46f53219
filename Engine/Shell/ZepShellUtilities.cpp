/*
 * Turns command lines, version texts and colour texts into plain values and back, and answers two
 * launch questions from the engine's preferences. ZepWidgetProcessArguments writes the options
 * that ZepParseWidgetOptions reads in the widget process, so their spellings must change together.
 * The launch questions share the "lastUpdateWidget" preference: ZepIsFirstLaunch writes it, while
 * ZepIsUpdateWidgetNeeded only compares it with the running version.
 */
#include "ZepShellUtilities.h"
#include "ZepTrustStore.h"

#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZepUserDefaults.h"
#include "ZepUtils.h"

#include <cstdio>
#include <filesystem>

namespace {

const char kLastUpdateWidgetKey[] = "lastUpdateWidget";

ZepModifierReader sFirstLaunchKeys = nullptr;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Up to three numbers of "%d.%d.%d" before the first "x"; the count read.
int ReadVersion(const ZFString& text, int (&parts)[3]) {
    std::string s = text.c_str();
    size_t x = s.find('x');
    // Whatever follows an "x" is no part of the version: "2.1.3x5" is read as 2, 1, 3.
    if (x != std::string::npos)
        s.resize(x);
    parts[0] = parts[1] = parts[2] = 0;
    // Numbers that are not there stay 0, so "2.1" equals "2.1.0". An empty text makes sscanf
    // return EOF, which is negative and becomes a count of 0.
    int count = std::sscanf(s.c_str(), "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
    return count < 0 ? 0 : count;
}

} // namespace

ZepLaunchArguments ZepParseLaunchArguments(const std::vector<std::string>& arguments) {
    ZepLaunchArguments result;
    for (const std::string& argument : arguments) {
        // The two exact names must be tested before the general "--" prefix, or they would end up
        // among the options. An argument with a single dash counts as a path.
        if (argument == "--child")
            result.child = true;
        else if (argument == "--dock")
            result.dock = true;
        else if (StartsWith(argument, "--"))
            result.options.push_back(argument);
        else if (!argument.empty())
            result.paths.push_back(argument);
    }
    return result;
}

std::string ZepLeafExtension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/clock" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return path.substr(dot + 1);
}

std::vector<std::string> ZepWidgetProcessArguments(const std::string& widgetPath,
                                                   const ZepWidgetLaunch& launch) {
    std::vector<std::string> arguments;
    arguments.push_back(widgetPath);
    arguments.push_back("--mode=" + launch.mode);
    arguments.push_back("--zo{" + std::to_string(launch.gearX) + "," +
                        std::to_string(launch.gearY) + "}");
    if (!launch.position.empty())
        arguments.push_back("--pos-" + launch.position);
    if (launch.debug)
        arguments.push_back("--debug");
    arguments.push_back("--child");
    if (launch.dock)
        arguments.push_back("--dock");
    return arguments;
}

void ZepGearMenuPoint(int, int left, int bottom, int right, int& x, int& y) {
    x = left + (right - left) / 2;
    y = bottom;
}

ZepWidgetOptions ZepParseWidgetOptions(const std::vector<std::string>& arguments) {
    ZepWidgetOptions options;
    for (const std::string& argument : arguments) {
        if (StartsWith(argument, "--zo")) {
            float x = 0, y = 0;
            // Skips the four characters of "--zo". The blanks in the format match any run of white
            // space or none, so both "{12,34}" and "{ 12 , 34 }" are read; the point is set only
            // when both numbers are.
            if (std::sscanf(argument.c_str() + 4, " { %f , %f }", &x, &y) == 2) {
                options.hasGearPoint = true;
                options.gearX = x;
                options.gearY = y;
            }
        } else if (StartsWith(argument, "--pos")) {
            // "--pos-" is six characters long; with nothing after it the position stays unset
            // rather than empty.
            if (argument.size() > 6)
                options.position = argument.substr(6);
        } else if (StartsWith(argument, "--debug")) {
            options.debug = true;
        } else if (StartsWith(argument, "--mode=")) {
            options.mode = argument.substr(7);
        }
    }
    return options;
}

int ZepGetOSVersion() {
    // A constant, not asked of the system, so version branches go the same way on every machine.
    return 0x1049;
}

bool ZepUpdateWidgetDecision(const ZFString& engine, const ZFString& stored, bool& refreshTrust) {
    refreshTrust = false;
    int mine[3], theirs[3];
    int mineCount = ReadVersion(engine, mine);
    int theirCount = ReadVersion(stored, theirs);
    bool needed = false;
    // A version with fewer than two readable numbers on either side cannot be compared and counts
    // as needing the update.
    if (stored.empty() || mineCount < 2 || theirCount < 2) {
        needed = true;
    } else {
        // The first differing number decides. For engine 4.4.9 and stored 4.5.0 that is the
        // second, 4 against 5, so no update is needed although 9 is greater than 0.
        for (int i = 0; i < 3; ++i) {
            if (mine[i] != theirs[i]) {
                needed = mine[i] > theirs[i];
                break;
            }
        }
    }
    // A missing or unreadable stored version has the major number 0 and so asks for the refresh as
    // well.
    if (needed)
        refreshTrust = theirs[0] <= 2;
    return needed;
}

bool ZepIsUpdateWidgetNeeded() {
    ZFString stored;
    ZFEngine::Get()->GetPrefs()->GetString(kLastUpdateWidgetKey, stored, ZFString());
    ZFString engine = ZepGetCurrentVersion();
    bool refreshTrust = false;
    if (!ZepUpdateWidgetDecision(engine, stored, refreshTrust))
        return false;
    ZepLog("ZepIsUpdateWidgetNeeded: updateNeeded: %s (%s -> %s), update will run: %s", "YES",
           stored.c_str(), engine.c_str(), "YES");
    // After an engine of major version 2 or older, the open widgets are
    // trusted as they are (a changed one without the login permission).
    if (refreshTrust)
        ZepTrustLoadedWidgets();
    return true;
}

void ZepSetFirstLaunchKeysReader(ZepModifierReader reader) {
    sFirstLaunchKeys = reader;
}

bool ZepIsFirstLaunch() {
    std::error_code error;
    std::string file = ZepUserDefaults::FileForDomain(ZepUserDefaults::kApplicationDomain);
    // With an error code, exists() does not throw but returns false on failure, so a file that
    // cannot be examined also counts as a first launch.
    bool first = (sFirstLaunchKeys && sFirstLaunchKeys()) || !std::filesystem::exists(file, error);
    if (!first)
        return false;
    ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
    prefs->SetString(kLastUpdateWidgetKey, ZepGetCurrentVersion());
    prefs->Synchronize();
    return true;
}

std::optional<ZepRGBColor> ZepColorFromHexString(const ZFString& text) {
    if (text.empty())
        return std::nullopt;
    unsigned parts[3] = {0, 0, 0};
    // The count read is ignored: a non-empty text without the leading "#" gives black. "#ff8000"
    // gives 255, 128 and 0, thus 1.0, about 0.502 and 0.
    std::sscanf(text.c_str(), "#%2x%2x%2x", &parts[0], &parts[1], &parts[2]);
    ZepRGBColor color;
    color.red = parts[0] / 255.0;
    color.green = parts[1] / 255.0;
    color.blue = parts[2] / 255.0;
    return color;
}

ZFString ZepHexStringFromColor(const ZepRGBColor& color) {
    auto part = [](double v) {
        // Clamping keeps each part within two digits, which the eight-byte buffer relies on: seven
        // characters and the final zero. A component of 0.5 becomes 127, written "7f".
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        return static_cast<unsigned>(v * 255);
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", part(color.red), part(color.green),
                  part(color.blue));
    return ZFString(text);
}
