/*
 * Holds three rules that need no display: a backdrop plan built from the list of screens, the
 * reveal key read from the preferences, and a small state machine for presses and releases.
 * Reading the key can also write, since an old text setting is converted to two numbers and
 * stored. The state machine expects Press, then Toggled once the mode has changed, then Release.
 */
#include "ZepRevealMode.h"

#include "ZFPrefs.h"
#include "ZepHotKeys.h"

#include <string>

std::vector<ZepBackdropSpec> ZepPlanBackdrops(const std::vector<ZepScreenFrame>& screens,
                                              bool composited, bool simple) {
    std::vector<ZepBackdropSpec> plan;
    for (size_t i = 0; i < screens.size(); ++i) {
        ZepBackdropSpec spec;
        spec.frame = screens[i];
        spec.menuBarScreen = i == 0;
        spec.fades = composited;
        spec.exitControl = composited;
        spec.shading = composited && !simple;
        spec.simple = simple;
        plan.push_back(spec);
    }
    return plan;
}

ZepRevealKey ZepReadRevealKey(ZFPrefs& prefs) {
    uint32_t key = 0, mask = 0;
    bool hasKey = prefs.GetInt(ZFString("ZepsposeKey"), key, 0);
    bool hasMask = prefs.GetInt(ZFString("ZepsposeModifiers"), mask, 0);
    if (!hasKey && !hasMask) {
        ZFString old = prefs.GetHeadsUpKey();
        std::string text = old.c_str();
        if (!text.empty()) {
            // The key is what follows the last "+", or the last "-" when there is no "+"; a text
            // with neither is the key itself. "Control+Shift+F8" gives the part "F8" here and the
            // mask 0x1000 | 0x0200 = 0x1200 below.
            size_t cut = text.rfind('+');
            if (cut == std::string::npos)
                cut = text.rfind('-');
            std::string part = cut == std::string::npos ? text : text.substr(cut + 1);
            bool special = false;
            key = uint32_t(
                ZepCharCodeToVirtualKey(ZepKeyNameToCharCode(ZFString(part.c_str())), special));
            std::string lower = text;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            mask = 0;
            if (lower.find("control") != std::string::npos)
                mask |= 0x1000;
            if (lower.find("option") != std::string::npos)
                mask |= 0x0800;
            if (lower.find("command") != std::string::npos)
                mask |= 0x0100;
            if (lower.find("shift") != std::string::npos)
                mask |= 0x0200;
            // Zero cannot stand for "no modifiers": it is turned into -1 below, which has every
            // bit set and so matches all four words.
            if (!mask)
                mask = 0x8000;
            prefs.SetInt(ZFString("ZepsposeKey"), key);
            prefs.SetInt(ZFString("ZepsposeModifiers"), mask);
            prefs.Remove(ZFString("organizerKey"));
        }
    }
    ZepRevealKey result;
    result.keyCode = key == 0 ? -1 : int(key);
    result.modifiers = mask == 0 ? -1 : int(mask);
    std::string words;
    const std::pair<int, const char*> kWords[] = {
        {0x0100, "Command"}, {0x0800, "Option"}, {0x1000, "Control"}, {0x0200, "Shift"}};
    for (const auto& [bit, word] : kWords) {
        if (result.modifiers & bit) {
            if (!words.empty())
                words += "+";
            words += word;
        }
    }
    ZFString text;
    text.format("%s+%d", words.c_str(), result.keyCode);
    result.text = text;
    return result;
}

bool ZepRevealKeyTimer::Press() {
    if (fHeld)
        return false;
    fHeld = true;
    // Forgets the last toggle, so a press that is not followed by Toggled cannot make its release
    // toggle back.
    fHasPressTime = false;
    return true;
}

void ZepRevealKeyTimer::Toggled(double now) {
    fHasPressTime = true;
    fPressTime = now;
}

bool ZepRevealKeyTimer::Release(double now) {
    fHeld = false;
    // Exactly 0.55 s still counts as short. After Toggled(10.0), Release(10.5) leaves the mode up
    // and Release(10.75) ends it.
    if (!fHasPressTime || now - fPressTime <= kHoldSeconds)
        return false;
    fHasPressTime = false;
    return true;
}
