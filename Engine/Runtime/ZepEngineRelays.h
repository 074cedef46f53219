// The engine object's relays: widget commands of the runtime, the dock and
// the menus handed to the application controller of the engine process
// (open, close, show, preferences, visibility, reload, reveal mode), the
// quit and update-check questions, and the special widgets (the gallery
// widget, a widget file the user chooses). In a widget process the relays do
// nothing.
//
// What the controller, the catalogue and the later services offer comes in
// through ZepEngineRelayServices; an empty member does nothing (or answers
// the plain default its comment names).
//
// Main thread only.
#pragma once

#include "ZFString.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <functional>
#include <vector>

class ZFWidget;

struct ZepEngineRelayServices {
    using WidgetCall = std::function<void(const ZRK::SmartPtr<ZFWidget>& widget)>;
    WidgetCall openWidget, closeWidget, showWidget, showPreferences, reloadWidget;
    std::function<void(const ZRK::SmartPtr<ZFWidget>& widget, bool visible)> setVisibility;
    std::function<void()> toggleHeadsUp;
    std::function<bool()> isInHeadsUp; // default: off
    std::function<void()> terminate;
    // A modal alert; 1 for the default button. Default: 2 (nothing happens).
    std::function<int(const ZFString& title, const ZFString& message, const ZFString& yes,
                      const ZFString& no)>
        showAlert;
    // The engine update check the user asked for (the shell's update checks).
    std::function<void(bool automatic)> checkForEngineUpdate;
    // Closes the engine's about box when it is open; none until the engine's
    // menu opens one.
    std::function<void()> closeAboutBox;
    // The open panel for one file of the types; empty when cancelled.
    std::function<ZFString(const std::vector<ZFString>& types)> chooseFile;
    std::function<void(const ZFString& url)> openURL;
    // The catalogue's package path for a widget identifier.
    std::function<bool(const ZFString& identifier, ZFString& path)> pathForWidgetID;
    // Whether the Control key is held down. Default: the event layer's.
    std::function<bool()> isControlDown;
    // Sends a message with two data words to the process of a widget.
    std::function<void(int processID, int32_t message, uint32_t word0, uint32_t word1)>
        sendPortMessage;
};
void ZepSetEngineRelayServices(const ZepEngineRelayServices& services);

// The identifier of the maker's gallery widget.
extern const char kZepGalleryWidgetID[];
