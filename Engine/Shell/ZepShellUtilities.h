// The shell's small rules that need no display: the command line of both
// roles, the widget process's argument list, the engine's version checks at
// launch, and the "#rrggbb" colour texts.
#pragma once

#include "ZFString.h"

#include <optional>
#include <string>
#include <vector>

// What the command line says. "--child" and "--dock" count anywhere; any
// other argument beginning with "--" belongs to the widget process; the rest
// are widget paths, in order.
struct ZepLaunchArguments {
    bool child = false;
    bool dock = false;
    std::vector<std::string> paths;
    std::vector<std::string> options;
};
ZepLaunchArguments ZepParseLaunchArguments(const std::vector<std::string>& arguments);

// The text after the last "." of the path's last component; empty when none.
std::string ZepLeafExtension(const std::string& path);

// What the engine hands a widget process besides its path.
struct ZepWidgetLaunch {
    std::string mode; // "startup", "normal" or "organizer"
    int gearX = 0;    // the gear-menu point
    int gearY = 0;
    std::string position; // empty: no "--pos-"
    bool debug = false;
    bool dock = false;
};
// The widget process's arguments after the executable, in their fixed order.
std::vector<std::string> ZepWidgetProcessArguments(const std::string& widgetPath,
                                                   const ZepWidgetLaunch& launch);
// The gear-menu point of a status item's bounds: the middle of left and right
// (integer division, truncating toward zero) and the bottom.
void ZepGearMenuPoint(int top, int left, int bottom, int right, int& x, int& y);

// What a widget process reads of its own arguments.
struct ZepWidgetOptions {
    bool hasGearPoint = false;
    float gearX = 0;
    float gearY = 0;
    std::optional<std::string> position;
    bool debug = false;
    std::string mode;
};
ZepWidgetOptions ZepParseWidgetOptions(const std::vector<std::string>& arguments);

// The system version in its BCD form; every "10.4 or later" branch is taken.
int ZepGetOSVersion();

// Whether the engine "engine" is newer than the stored "lastUpdateWidget";
// `refreshTrust` tells whether the stored major number is 2 or less.
bool ZepUpdateWidgetDecision(const ZFString& engine, const ZFString& stored, bool& refreshTrust);
// The same for the running engine and the engine preferences, with its log line.
bool ZepIsUpdateWidgetNeeded();
// True when the engine's preference file does not exist or the modifier keys
// are held; it then records the engine version under "lastUpdateWidget".
bool ZepIsFirstLaunch();
// Whether the first-launch keys are held now; the shell installs the reader.
using ZepModifierReader = bool (*)();
void ZepSetFirstLaunchKeysReader(ZepModifierReader reader);

// A device RGB colour, components 0 to 1.
struct ZepRGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};
// "#rrggbb"; none for an empty text, unreadable numbers read as 0.
std::optional<ZepRGBColor> ZepColorFromHexString(const ZFString& text);
// Components scaled to 255 with the fraction cut off, lower-case digits.
ZFString ZepHexStringFromColor(const ZepRGBColor& color);
