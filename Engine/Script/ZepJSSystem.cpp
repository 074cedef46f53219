/*
 * Builds the global objects system, screen and iTunes, with their child objects, out of tables of
 * native accessors. Most accessors are templates on an id: a read goes from the table to the
 * instance for that id, which asks the host's services, the shell or the current event afresh and
 * converts the answer. Little is kept between reads: a battery's index, the wireless reading of
 * the current second and the offset for event times. Without services the system getters mostly
 * give undefined, while the player has substitute values. InitClasses creates everything once per
 * global, including one object per battery then present.
 */
#include "ZepJSSystem.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <js/Array.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>

#include <glib.h>
#include <js/Date.h>

#include "ZFEvent.h"
#include "ZFFileUtils.h"
#include "ZepJSArgs.h"
#include "ZepScreenGeometry.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"
#include "ZepJSSystemServices.h"
#include "ZepShellServices.h"

namespace {

// No read-only flag is needed for these accessors: a property without a setter ignores assignment
// in sloppy code and throws a TypeError in strict code. Permanent keeps scripts from deleting or
// redefining it.
constexpr unsigned kRead = JSPROP_ENUMERATE | JSPROP_PERMANENT;

const JSClass kSystemClass = {"system", 0, nullptr, nullptr, nullptr, nullptr};
// A battery keeps its index in its one slot.
const JSClass kBatteryClass = {"Battery", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr,
                               nullptr};
const JSClass kCPUClass = {"CPU", 0, nullptr, nullptr, nullptr, nullptr};
const JSClass kMemoryClass = {"Memory", 0, nullptr, nullptr, nullptr, nullptr};
const JSClass kAirportClass = {"Airport", 0, nullptr, nullptr, nullptr, nullptr};

// Walks from the script context to its host and on to the services. Null comes back when a link of
// that chain is absent, so callers must test it before use.
ZepJSSystemServices* Services(JSContext* cx) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    ZepJSHost* host = context ? context->GetOwner() : nullptr;
    return host ? host->GetSystemServices() : nullptr;
}

bool SetText(JSContext* cx, const ZFString& text, JS::MutableHandleValue vp) {
    return ZepJSSetStringResult(cx, text, vp);
}

// system

enum SystemId {
    // These ids only pick template instances and switch cases and are not visible to scripts. The
    // folder entries are translated by FolderId, so their order here need not match the services'
    // folder numbers.
    kAppearance = 100,
    kBatteryCount,
    kVolume,
    kMute,
    kClipboard,
    kLanguages,
    kPlatform,
    kDocuments,
    kPictures,
    kMusic,
    kMovies,
    kApplications,
    kTemporary,
    kTrash,
    kDesktop,
    kWidgetData,
    kWidgets,
};

// Maps to the numbers GetFolderPath expects, where movies are 2 and music is 3, the reverse of the
// enum's order. The default, 9, serves kWidgets; kWidgetData does not get here because SystemRead
// answers it from its own service call.
int FolderId(int id) {
    switch (id) {
    case kDocuments:
        return 0;
    case kPictures:
        return 1;
    case kMovies:
        return 2;
    case kMusic:
        return 3;
    case kApplications:
        return 4;
    case kTemporary:
        return 5;
    case kTrash:
        return 6;
    case kDesktop:
        return 7;
    default:
        return 9;
    }
}

bool SystemRead(JSContext* cx, int id, JS::MutableHandleValue vp) {
    // Set first, so that missing services and the queries that fail below leave undefined for the
    // script without throwing.
    vp.setUndefined();
    ZepJSSystemServices* services = Services(cx);
    if (!services)
        return true;
    switch (id) {
    case kAppearance:
        return SetText(cx, ZFString("Blue"), vp);
    case kBatteryCount:
        vp.setInt32(services->CountPowerSourceRecords());
        return true;
    case kVolume: {
        double volume = 0;
        if (services->GetVolume(volume))
            vp.setNumber(std::floor(volume * 160.0 + 0.5) / 10.0);
        return true;
    }
    case kMute: {
        bool muted = false;
        if (services->IsMuted(muted))
            vp.setBoolean(muted);
        return true;
    }
    case kClipboard: {
        // The result of the query is not consulted: when the service leaves the text untouched,
        // the script reads an empty string.
        ZFString text;
        services->GetClipboardText(text);
        return SetText(cx, text, vp);
    }
    case kLanguages: {
        std::vector<ZFString> languages;
        services->GetPreferredLanguages(languages);
        JS::RootedObject list(cx);
        if (!ZepJSNewStringArray(cx, languages, &list))
            return false;
        vp.setObject(*list);
        return true;
    }
    case kPlatform:
        return SetText(cx, services->GetPlatformName(), vp);
    case kWidgetData:
        return SetText(cx, services->GetWidgetDataFolder(), vp);
    // Every id without a case of its own is taken for a folder, so a new property that is not one
    // needs a case above.
    default:
        return SetText(cx, services->GetFolderPath(FolderId(id)), vp);
    }
}

// The id is a template argument because a property getter receives no id of its own; each table
// row therefore names a separate instance.
template <int Id> bool SystemGet(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    return SystemRead(cx, Id, args.rval());
}

// Serves the volume, mute and clipboard rows. The last branch takes whatever id is neither volume
// nor mute, so a further writable property needs a branch of its own or its values would land on
// the clipboard.
template <int Id> bool SystemSet(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSystemServices* services = Services(cx);
    if (!services)
        return true;
    if constexpr (Id == kVolume) {
        double value = ZepJSValueToDouble(cx, args.get(0));
        // Scripts use a scale of 0 to 16 and the service 0 to 1: 8 is passed on as 0.5, and 20 is
        // first limited to 16 and passed on as 1.
        services->SetVolume(std::clamp(value, 0.0, 16.0) / 16.0);
    } else if constexpr (Id == kMute) {
        services->SetMuted(ZepJSValueToBool(cx, args.get(0)));
    } else {
        services->SetClipboardText(ZepJSValueToString(cx, args.get(0)));
    }
    return true;
}

// The rows desktopFolder and userDesktopFolder share one getter and so read the same path. Only
// rows made with JS_PSGS can be assigned.
const JSPropertySpec kSystemProperties[] = {
    JS_PSG("appearance", SystemGet<kAppearance>, kRead),
    JS_PSG("batteryCount", SystemGet<kBatteryCount>, kRead),
    JS_PSGS("volume", SystemGet<kVolume>, SystemSet<kVolume>, kRead),
    JS_PSGS("mute", SystemGet<kMute>, SystemSet<kMute>, kRead),
    JS_PSGS("clipboard", SystemGet<kClipboard>, SystemSet<kClipboard>, kRead),
    JS_PSG("languages", SystemGet<kLanguages>, kRead),
    JS_PSG("platform", SystemGet<kPlatform>, kRead),
    JS_PSG("userDocumentsFolder", SystemGet<kDocuments>, kRead),
    JS_PSG("userPicturesFolder", SystemGet<kPictures>, kRead),
    JS_PSG("userMusicFolder", SystemGet<kMusic>, kRead),
    JS_PSG("userMoviesFolder", SystemGet<kMovies>, kRead),
    JS_PSG("applicationsFolder", SystemGet<kApplications>, kRead),
    JS_PSG("temporaryFolder", SystemGet<kTemporary>, kRead),
    JS_PSG("trashFolder", SystemGet<kTrash>, kRead),
    JS_PSG("desktopFolder", SystemGet<kDesktop>, kRead),
    JS_PSG("userDesktopFolder", SystemGet<kDesktop>, kRead),
    JS_PSG("widgetDataFolder", SystemGet<kWidgetData>, kRead),
    JS_PSG("userWidgetsFolder", SystemGet<kWidgets>, kRead),
    JS_PS_END,
};

// Battery

enum BatteryId {
    // The last id, kTimeToFull, has no case in BatteryGet and is answered by the default there.
    kName = 100,
    kState,
    kTransport,
    kPresent,
    kCharging,
    kCapacity,
    kMaxCapacity,
    kTimeToEmpty,
    kTimeToFull,
};

// Looks the battery up again at each read: the object holds just an index, and the list of power
// sources is fetched anew. The object therefore stands for a position and not for a particular
// device; if the list changes order, the same object reports another source.
template <int Id> bool BatteryGet(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    // A script can run the getter on another object, for instance one that inherits from a
    // battery. Such an object may have no reserved slot, so its class is checked before slot 0 is
    // read.
    if (!args.thisv().isObject() || JS::GetClass(&args.thisv().toObject()) != &kBatteryClass)
        return true;
    ZepJSSystemServices* services = Services(cx);
    std::vector<ZepJSPowerSource> sources;
    // Unreadable power sources abandon the script quietly.
    if (!services || !services->GetPowerSources(sources))
        return false;
    JS::Value slot = JS::GetReservedSlot(&args.thisv().toObject(), 0);
    // A slot without an integer gives an index equal to the list's size, which the range test
    // below turns into undefined. A negative integer becomes a huge size_t and ends the same way.
    size_t index = slot.isInt32() ? size_t(slot.toInt32()) : sources.size();
    // A power source gone since the object was made reads as undefined.
    if (index >= sources.size())
        return true;
    const ZepJSPowerSource& s = sources[index];
    switch (Id) {
    case kName:
        return SetText(cx, s.name, args.rval());
    case kState:
        return SetText(cx, s.powerSourceState, args.rval());
    case kTransport:
        return SetText(cx, s.transportType, args.rval());
    case kPresent:
        // Scripts get the numbers 1 and 0 for the two flags, not booleans.
        args.rval().setInt32(s.isPresent ? 1 : 0);
        return true;
    case kCharging:
        args.rval().setInt32(s.isCharging ? 1 : 0);
        return true;
    case kCapacity:
        args.rval().setInt32(s.currentCapacity);
        return true;
    case kMaxCapacity:
        args.rval().setInt32(s.maxCapacity);
        return true;
    case kTimeToEmpty:
        args.rval().setInt32(s.timeToEmpty);
        return true;
    default:
        args.rval().setInt32(s.timeToFullCharge);
        return true;
    }
}

const JSPropertySpec kBatteryProperties[] = {
    JS_PSG("name", BatteryGet<kName>, kRead),
    JS_PSG("powerSourceState", BatteryGet<kState>, kRead),
    JS_PSG("transportType", BatteryGet<kTransport>, kRead),
    JS_PSG("isPresent", BatteryGet<kPresent>, kRead),
    JS_PSG("isCharging", BatteryGet<kCharging>, kRead),
    JS_PSG("currentCapacity", BatteryGet<kCapacity>, kRead),
    JS_PSG("maximumCapacity", BatteryGet<kMaxCapacity>, kRead),
    JS_PSG("timeToEmpty", BatteryGet<kTimeToEmpty>, kRead),
    JS_PSG("timeToFullCharge", BatteryGet<kTimeToFull>, kRead),
    JS_PS_END,
};

// CPU

template <int Id> bool CPUGet(JSContext* cx, unsigned argc, JS::Value* vp) {
    // Ids 0 to 4 come from one GetCPULoad call and id 5 from the processor count. Each read of a
    // load figure makes its own call, so user and idle read one after the other need not belong to
    // the same sample.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSystemServices* services = Services(cx);
    if (!services)
        return true;
    if (Id == 5) {
        args.rval().setInt32(services->GetNumberOfCPUs());
        return true;
    }
    // The four figures follow the ids 1 to 4 shifted down by one, so nice, with id 4, is
    // figures[3]. Id 0 is the call's return value and not part of the array.
    double figures[4] = {};
    int activity = services->GetCPULoad(figures[0], figures[1], figures[2], figures[3]);
    if (Id == 0)
        args.rval().setInt32(activity);
    else
        args.rval().setNumber(figures[Id - 1]);
    return true;
}

const JSPropertySpec kCPUProperties[] = {
    JS_PSG("activity", CPUGet<0>, kRead),
    JS_PSG("user", CPUGet<1>, kRead),
    JS_PSG("sys", CPUGet<2>, kRead),
    JS_PSG("idle", CPUGet<3>, kRead),
    JS_PSG("nice", CPUGet<4>, kRead),
    JS_PSG("numProcessors", CPUGet<5>, kRead),
    JS_PS_END,
};

// Memory

template <int Id> bool MemoryGet(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSystemServices* services = Services(cx);
    ZepJSMemory memory;
    // Unavailable figures read as undefined and not as 0, so a script can tell the two apart.
    if (!services || !services->GetMemoryStatus(memory))
        return true;
    // The order must match the ids in kMemoryProperties, since Id is used as the index unchecked.
    // The load is widened to double to fit in the same array.
    const double figures[] = {memory.totalPhysical, memory.availPhysical, memory.totalVirtual,
                              memory.availVirtual, double(memory.load)};
    args.rval().setNumber(figures[Id]);
    return true;
}

const JSPropertySpec kMemoryProperties[] = {
    JS_PSG("totalPhysical", MemoryGet<0>, kRead), JS_PSG("availPhysical", MemoryGet<1>, kRead),
    JS_PSG("totalVirtual", MemoryGet<2>, kRead),  JS_PSG("availVirtual", MemoryGet<3>, kRead),
    JS_PSG("load", MemoryGet<4>, kRead),          JS_PS_END,
};

// Airport: one reading per clock second, shared by airport and wireless.

const ZepJSWireless& WirelessReading(ZepJSSystemServices* services) {
    // Static, so the reading is shared by all contexts of the process. Callers get a reference to
    // it, whose contents change with the next call made in a later second.
    static ZepJSWireless reading;
    // The starting value -1 matches no present time, so the first call takes a reading.
    static time_t second = -1;
    time_t now = time(nullptr);
    if (now != second) {
        // Reset before the query, so that fields the service does not fill in return to their
        // defaults and do not keep the previous second's values.
        reading = ZepJSWireless();
        services->GetWireless(reading);
        second = now;
    }
    return reading;
}

template <int Id> bool AirportGet(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSystemServices* services = Services(cx);
    if (!services)
        return true;
    // Reading signal and noise within the same clock second gives two figures from one reading;
    // across a second's boundary they may differ in age.
    const ZepJSWireless& w = WirelessReading(services);
    switch (Id) {
    case 0:
        args.rval().setInt32(w.signal);
        return true;
    case 1:
        args.rval().setInt32(w.noise);
        return true;
    case 2:
        // A script sees the word none when there is no network name, so it need not test for an
        // empty string.
        return SetText(cx, w.network.empty() ? ZFString("none") : w.network, args.rval());
    case 3:
        return SetText(cx, w.status, args.rval());
    case 4:
        args.rval().setInt32(w.available ? 1 : 0);
        return true;
    default:
        args.rval().setInt32(w.powered ? 1 : 0);
        return true;
    }
}

const JSPropertySpec kAirportProperties[] = {
    JS_PSG("signal", AirportGet<0>, kRead),
    JS_PSG("noise", AirportGet<1>, kRead),
    JS_PSG("network", AirportGet<2>, kRead),
    JS_PSG("info", AirportGet<3>, kRead),
    JS_PSG("available", AirportGet<4>, kRead),
    JS_PSG("powered", AirportGet<5>, kRead),
    JS_PS_END,
};

// Event: fields of the widget's current event at every read.

const JSClass kEventClass = {"Event", 0, nullptr, nullptr, nullptr, nullptr};

// Here kKeyCode and kCharCode have no case in EventGet: its default computes both, since they
// depend on the same key lookup.
enum EventId {
    kScreenX = 100,
    kScreenY,
    kHOffset,
    kVOffset,
    kX,
    kY,
    kModifiers,
    kKey,
    kKeyString,
    kEventType,
    kData,
    kTimestamp,
    kClickCount,
    kScrollDelta,
    kShiftKey,
    kCtrlKey,
    kAltKey,
    kIsChar,
    kKeyCode,
    kCharCode,
};

// Returns a counted reference, which EventGet holds for the length of a read so that the event
// stays alive while its fields are converted.
ZRK::SmartPtr<ZFEvent> CurrentEvent(JSContext* cx) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    ZepJSHost* host = context ? context->GetOwner() : nullptr;
    return host ? host->GetCurrentEvent() : nullptr;
}

bool EventData(JSContext* cx, const ZFEvent& e, JS::MutableHandleValue vp) {
    // For these three kinds the data is the event's own text. Any other kind is answered from the
    // process-wide drag data, whether or not the event itself is a drop.
    if (e.fKind == ZFEvent::kTextInput || e.fKind == ZFEvent::kRunCommandInBgComplete ||
        e.fKind == ZFEvent::kMessage)
        return SetText(cx, e.fData, vp);
    const ZFDragData& drag = ZFDragData::Get();
    static const char* const kKinds[] = {nullptr, "filenames", "urls", "string"};
    // With nothing being dragged, vp keeps the undefined that EventGet stored before the call.
    if (drag.kind == ZFDragData::kNone)
        return true;
    // Must come before the lookup below: a kind outside this range would index past the ends of
    // kKinds. Returning false with no exception set ends the script without an error it could
    // catch.
    if (drag.kind < 0 || drag.kind > ZFDragData::kText)
        return false;
    // The array starts with the name of the kind and the items follow, so two dragged files give
    // three elements. File names are converted to script paths, the other kinds are passed on as
    // they are.
    std::vector<ZFString> items{ZFString(kKinds[drag.kind])};
    for (const ZFString& item : drag.items)
        items.push_back(drag.kind == ZFDragData::kFileNames ? ZepPlatformToJSPath(item) : item);
    JS::RootedObject list(cx);
    if (!ZepJSNewStringArray(cx, items, &list))
        return false;
    vp.setObject(*list);
    return true;
}

// Gives the event's time in seconds since the Unix epoch, which the timestamp getter then scales
// to milliseconds.
double EventTime(const ZFEvent& e) {
    double now = g_get_real_time() / 1e6;
    // The value 1.0 is not treated as a time; such an event is reported as happening now.
    if (e.fWhen == 1.0)
        return now;
    // Event times count from the system's start: one offset, fixed once.
    static double offset = now - e.fWhen - 0.01;
    // The first event to get here is placed 10 ms before the present: with the clock at 2000 and
    // fWhen 500 the offset is 1499.99 and the result 1999.99. A later event with fWhen 530 gives
    // 2029.99, so the spacing between events is kept even if the wall clock is changed in between.
    return e.fWhen + offset;
}

template <int Id> bool EventGet(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Without a current event the properties read as undefined; the drag and key branches below
    // also count on this value when they return early.
    args.rval().setUndefined();
    ZRK::SmartPtr<ZFEvent> event = CurrentEvent(cx);
    if (!event)
        return true;
    const ZFEvent& e = *event;
    // Cuts the fraction off, so 12.9 reads as 12 and -12.9 as -12. It returns true so that a case
    // can return its call directly.
    auto setInt = [&](double v) {
        args.rval().setInt32(int32_t(v));
        return true;
    };
    switch (Id) {
    case kScreenX:
        return setInt(e.fGlobalPt.x);
    case kScreenY:
        return setInt(e.fGlobalPt.y);
    case kHOffset:
        return setInt(e.fWindowPt.x);
    case kVOffset:
        return setInt(e.fWindowPt.y);
    case kX:
        return setInt(e.fViewPt.x);
    case kY:
        return setInt(e.fViewPt.y);
    case kModifiers: {
        // The order of this table sets the order of the names, not the size of the bits: modifiers
        // 9, which is 8 and 1, reads as shift+command, and 12 reads as shift+control.
        static const std::pair<unsigned long, const char*> kNames[] = {
            {16, "capslock"}, {8, "shift"},    {4, "control"}, {2, "option"},
            {1, "command"},   {32, "numlock"}, {64, "help"},   {128, "fkey"}};
        std::string joined;
        for (const auto& [bit, name] : kNames)
            if (e.fModifiers & bit)
                joined += (joined.empty() ? "" : "+") + std::string(name);
        return SetText(cx, ZFString(joined.c_str()), args.rval());
    }
    case kKey: {
        // Keeps just the low byte of the character: 0x41 gives A, and so does 0x141. A zero byte
        // gives a string of length 0 and not one holding a NUL.
        char byte[2] = {char(e.fChar & 0xFF), 0};
        return SetText(cx, ZFString(byte, byte[0] ? 1 : 0), args.rval());
    }
    case kKeyString: {
        ZFString name = e.GetKeyName();
        // Keys without a name are shown by their character code in hexadecimal, so 65 reads as
        // 0X41.
        if (name.empty())
            name.format("%#0X", unsigned(e.fChar));
        return SetText(cx, name, args.rval());
    }
    case kEventType:
        return SetText(cx, e.GetKindName(), args.rval());
    case kData:
        return EventData(cx, e, args.rval());
    case kTimestamp: {
        // Script dates count milliseconds, hence the factor of 1000. The value is rounded because
        // TimeClip would otherwise cut the fraction off.
        JSObject* date = JS::NewDateObject(cx, JS::TimeClip(std::round(EventTime(e) * 1000.0)));
        if (!date)
            return false;
        args.rval().setObject(*date);
        return true;
    }
    case kClickCount:
        return setInt(e.fClickCount);
    case kScrollDelta:
        return setInt(e.fScrollDelta);
    case kShiftKey:
        args.rval().setBoolean((e.fModifiers & ZFEvent::kShiftKey) != 0);
        return true;
    case kCtrlKey:
        args.rval().setBoolean((e.fModifiers & ZFEvent::kControlKey) != 0);
        return true;
    case kAltKey:
        args.rval().setBoolean((e.fModifiers & ZFEvent::kOptionKey) != 0);
        return true;
    case kIsChar:
        args.rval().setBoolean(e.fChar != 0);
        return true;
    default: {
        // A key code missing from the lookup leaves both keyCode and charCode undefined.
        ZFKeyRow row;
        if (!ZFEvent::LookupKey(uint16_t(e.fCode), row))
            return true;
        bool charKey = e.fKind == ZFEvent::kKeyPress && row.reportsChar;
        // One of the two codes is 0 for a known key. A key press that reports the character 97 has
        // keyCode 0 and charCode 97; other events for that key have the row's code as keyCode and
        // charCode 0. A reporting key press whose character is 0 still gives the row's code.
        if (Id == kKeyCode)
            return setInt(charKey && e.fChar ? 0 : row.code);
        return setInt(charKey ? e.fChar : 0);
    }
    }
}

const JSPropertySpec kEventProperties[] = {
    JS_PSG("screenX", EventGet<kScreenX>, kRead),
    JS_PSG("screenY", EventGet<kScreenY>, kRead),
    JS_PSG("hOffset", EventGet<kHOffset>, kRead),
    JS_PSG("vOffset", EventGet<kVOffset>, kRead),
    JS_PSG("x", EventGet<kX>, kRead),
    JS_PSG("y", EventGet<kY>, kRead),
    JS_PSG("modifiers", EventGet<kModifiers>, kRead),
    JS_PSG("key", EventGet<kKey>, kRead),
    JS_PSG("keyString", EventGet<kKeyString>, kRead),
    JS_PSG("type", EventGet<kEventType>, kRead),
    JS_PSG("data", EventGet<kData>, kRead),
    JS_PSG("timestamp", EventGet<kTimestamp>, kRead),
    JS_PSG("clickCount", EventGet<kClickCount>, kRead),
    JS_PSG("scrollDelta", EventGet<kScrollDelta>, kRead),
    JS_PSG("shiftKey", EventGet<kShiftKey>, kRead),
    JS_PSG("ctrlKey", EventGet<kCtrlKey>, kRead),
    JS_PSG("altKey", EventGet<kAltKey>, kRead),
    JS_PSG("isChar", EventGet<kIsChar>, kRead),
    JS_PSG("keyCode", EventGet<kKeyCode>, kRead),
    JS_PSG("charCode", EventGet<kCharCode>, kRead),
    JS_PS_END,
};

// screen: the monitor showing the widget's main window, else the display's
// primary one (else its first).

const JSClass kScreenClass = {"screen", 0, nullptr, nullptr, nullptr, nullptr};

// Asks for the monitor again at each read, so the figures follow the main window when it moves to
// another one. No host means a null window, and a failed query reads as undefined.
template <int Id> bool ScreenGet(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    ZepJSHost* host = context ? context->GetOwner() : nullptr;
    ZepPlatform::ScreenInfo screen;
    if (!ZepPlatform::GetScreenInfo(host ? host->GetMainWindowView() : nullptr, screen))
        return true;
    // Id indexes this array directly, so its order has to match the numbers in kScreenProperties.
    // Position 6, the depth, serves three rows there: colorDepth, colourDepth and pixelDepth.
    const int figures[] = {screen.width,     screen.height,   screen.availWidth, screen.availHeight,
                           screen.availLeft, screen.availTop, screen.depth,      screen.resolution};
    int value = figures[Id];
    args.rval().setInt32(value);
    return true;
}

const JSPropertySpec kScreenProperties[] = {
    JS_PSG("width", ScreenGet<0>, kRead),
    JS_PSG("height", ScreenGet<1>, kRead),
    JS_PSG("availWidth", ScreenGet<2>, kRead),
    JS_PSG("availHeight", ScreenGet<3>, kRead),
    JS_PSG("availLeft", ScreenGet<4>, kRead),
    JS_PSG("availTop", ScreenGet<5>, kRead),
    JS_PSG("colorDepth", ScreenGet<6>, kRead),
    JS_PSG("colourDepth", ScreenGet<6>, kRead),
    JS_PSG("pixelDepth", ScreenGet<6>, kRead),
    JS_PSG("resolution", ScreenGet<7>, kRead),
    JS_PS_END,
};

// iTunes: the music player, through the shell's bridge to it.

const JSClass kITunesClass = {"iTunes", 0, nullptr, nullptr, nullptr, nullptr};

// Command points to a data member of the hooks that is itself a plain function pointer. The call
// below fetches that pointer and invokes it without an object. Without hooks the command does
// nothing, and scripts get undefined either way.
template <void (*ZepITunesHooks::*Command)()>
bool PlayerCommand(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (const ZepITunesHooks* hooks = ZepGetITunesHooks())
        (hooks->*Command)();
    return true;
}

const JSFunctionSpec kITunesMethods[] = {
    JS_FN("play", PlayerCommand<&ZepITunesHooks::play>, 0, 0),
    JS_FN("pause", PlayerCommand<&ZepITunesHooks::pause>, 0, 0),
    JS_FN("playPause", PlayerCommand<&ZepITunesHooks::playPause>, 0, 0),
    JS_FN("backTrack", PlayerCommand<&ZepITunesHooks::backTrack>, 0, 0),
    JS_FN("nextTrack", PlayerCommand<&ZepITunesHooks::nextTrack>, 0, 0),
    JS_FN("fastForward", PlayerCommand<&ZepITunesHooks::fastForward>, 0, 0),
    JS_FN("rewind", PlayerCommand<&ZepITunesHooks::rewind>, 0, 0),
    JS_FN("resume", PlayerCommand<&ZepITunesHooks::resume>, 0, 0),
    JS_FN("stop", PlayerCommand<&ZepITunesHooks::stop>, 0, 0),
    JS_FS_END,
};

enum PlayerId {
    // The ids run from 100 to 111 and go on at 113 for kRepeat. They need only be distinct, as
    // they serve as template arguments and case labels; kVersion is answered by PlayerGet's
    // default.
    kRunning = 100,
    kRating,
    kLength,
    kArtist,
    kAlbum,
    kTitle,
    kType,
    kStream,
    kPosition,
    kStatus,
    kPlayerVolume,
    kShuffle,
    kRepeat = 113,
    kVersion,
};

// Reads straight from the shell's hooks. When there are none, the script still gets a value of the
// usual type, so code that compares or prints it needs no special case.
template <int Id> bool PlayerGet(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    constexpr bool kNumber =
        Id == kRating || Id == kLength || Id == kPosition || Id == kPlayerVolume;
    const ZepITunesHooks* h = ZepGetITunesHooks();
    if (!h) {
        // Decided at compile time for each instance: flags give false, the four numeric ids give 0
        // and the rest give text, where the status has its own wording for a player that is not
        // running.
        if constexpr (Id == kRunning || Id == kShuffle)
            args.rval().setBoolean(false);
        else if constexpr (kNumber)
            args.rval().setInt32(0);
        else
            return SetText(cx, ZFString(Id == kStatus ? kZepITunesNotRunning : ""), args.rval());
        return true;
    }
    auto number = [&](long value) {
        // Goes through double because long can be wider than the 32 bits an integer value holds.
        args.rval().set(JS::NumberValue(double(value)));
        return true;
    };
    switch (Id) {
    case kRunning:
        args.rval().setBoolean(h->isRunning());
        return true;
    case kRating:
        return number(h->getTrackRating());
    case kLength:
        return number(h->getTrackLength());
    case kArtist:
        return SetText(cx, h->getTrackArtist(), args.rval());
    case kAlbum:
        return SetText(cx, h->getTrackAlbum(), args.rval());
    case kTitle:
        return SetText(cx, h->getTrackTitle(), args.rval());
    case kType:
        return SetText(cx, h->getTrackType(), args.rval());
    case kStream:
        return SetText(cx, h->getStreamURL(), args.rval());
    case kPosition:
        return number(h->getPlayerPosition());
    case kStatus:
        return SetText(cx, h->getPlayerStatus(), args.rval());
    case kPlayerVolume:
        return number(h->getVolume());
    case kShuffle:
        args.rval().setBoolean(h->getShuffle());
        return true;
    case kRepeat:
        return SetText(cx, h->getRepeatMode(), args.rval());
    default:
        return SetText(cx, h->getVersion(), args.rval());
    }
}

// Arguments are converted before the hooks are tested, so a value that fails the numeric
// conversion stops the script whether or not a player is there. The numbers are handed on as
// converted, with no range applied here.
template <int Id> bool PlayerSet(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    int32_t number = 0;
    if constexpr (Id == kRating || Id == kPosition || Id == kPlayerVolume) {
        if (!ZepJSValueToInt32(cx, args.get(0), number))
            return false;
    }
    const ZepITunesHooks* h = ZepGetITunesHooks();
    // Each instance compiles just one of these branches. The innermost else stands for the volume,
    // so another numeric property must get its own test before it and a place in the conversion
    // condition above.
    if constexpr (Id == kShuffle) {
        bool shuffle = ZepJSValueToBool(cx, args.get(0));
        if (h)
            h->setShuffle(shuffle);
    } else if constexpr (Id == kRepeat) {
        ZFString mode = ZepJSValueToString(cx, args.get(0));
        if (h)
            h->setRepeatMode(mode);
    } else if (h) {
        if constexpr (Id == kRating)
            h->setTrackRating(number);
        else if constexpr (Id == kPosition)
            h->setPlayerPosition(number);
        else
            h->setVolume(number);
    }
    return true;
}

// The rows shuffle and random use the same getter and setter, so writing one changes what the
// other reads.
const JSPropertySpec kITunesProperties[] = {
    JS_PSG("running", PlayerGet<kRunning>, kRead),
    JS_PSGS("trackRating", PlayerGet<kRating>, PlayerSet<kRating>, kRead),
    JS_PSG("trackLength", PlayerGet<kLength>, kRead),
    JS_PSG("trackArtist", PlayerGet<kArtist>, kRead),
    JS_PSG("trackAlbum", PlayerGet<kAlbum>, kRead),
    JS_PSG("trackTitle", PlayerGet<kTitle>, kRead),
    JS_PSG("trackType", PlayerGet<kType>, kRead),
    JS_PSG("streamURL", PlayerGet<kStream>, kRead),
    JS_PSGS("playerPosition", PlayerGet<kPosition>, PlayerSet<kPosition>, kRead),
    JS_PSG("playerStatus", PlayerGet<kStatus>, kRead),
    JS_PSGS("volume", PlayerGet<kPlayerVolume>, PlayerSet<kPlayerVolume>, kRead),
    JS_PSGS("shuffle", PlayerGet<kShuffle>, PlayerSet<kShuffle>, kRead),
    JS_PSGS("random", PlayerGet<kShuffle>, PlayerSet<kShuffle>, kRead),
    JS_PSGS("repeatMode", PlayerGet<kRepeat>, PlayerSet<kRepeat>, kRead),
    JS_PSG("version", PlayerGet<kVersion>, kRead),
    JS_PS_END,
};

// A new object of the class carrying the properties on itself.
[[nodiscard]] JSObject* NewWithProperties(JSContext* cx, const JSClass* clasp,
                                          const JSPropertySpec* specs) {
    // The accessors are defined on the object itself and not on a prototype, so they show up as
    // its own properties. The object is rooted because defining them can trigger garbage
    // collection; the pointer returned is bare, and a caller must root it at once.
    JS::RootedObject obj(cx, JS_NewObject(cx, clasp));
    if (!obj || !JS_DefineProperties(cx, obj, specs))
        return nullptr;
    return obj;
}

} // namespace

namespace ZepJSSystem {

// Fills the global step by step and stops with false at the first failure it tests for, leaving
// what was already defined in place. The host's services should be reachable by now, because
// battery objects are made here and at no later time.
bool InitClasses(JSContext* cx, JS::HandleObject global) {
    // Without the permanent flag, a child cannot be overwritten by assignment but can still be
    // deleted or redefined by a script.
    const unsigned kChild = JSPROP_ENUMERATE | JSPROP_READONLY;
    JS::RootedObject system(cx, NewWithProperties(cx, &kSystemClass, kSystemProperties));
    if (!system ||
        !JS_DefineProperty(cx, global, "system", system, JSPROP_ENUMERATE | JSPROP_READONLY))
        return false;

    ZepJSSystemServices* services = Services(cx);
    JS::RootedObject batteries(cx, JS::NewArrayObject(cx, 0));
    if (!batteries)
        return false;
    std::vector<ZepJSPowerSource> sources;
    // Missing services or unreadable power sources leave an empty array, so system.battery exists
    // in either case. The array is not updated afterwards, whereas batteryCount asks the services
    // at each read and may come to differ from its length.
    if (services && services->GetPowerSources(sources)) {
        for (size_t i = 0; i < sources.size(); ++i) {
            JS::RootedObject battery(cx, NewWithProperties(cx, &kBatteryClass, kBatteryProperties));
            if (!battery)
                return false;
            // The position in the list is the battery's only state; BatteryGet uses it to find the
            // matching record at each read.
            JS::SetReservedSlot(battery, 0, JS::Int32Value(int32_t(i)));
            if (!JS_SetElement(cx, batteries, uint32_t(i), battery))
                return false;
        }
    }
    JS::RootedObject cpu(cx, NewWithProperties(cx, &kCPUClass, kCPUProperties));
    JS::RootedObject memory(cx, NewWithProperties(cx, &kMemoryClass, kMemoryProperties));
    JS::RootedObject airport(cx, NewWithProperties(cx, &kAirportClass, kAirportProperties));
    // A second object of the same class and table as airport: the two are distinct to a script but
    // report the same shared reading.
    JS::RootedObject wireless(cx, NewWithProperties(cx, &kAirportClass, kAirportProperties));
    // The memory child is defined without the read-only flag, unlike its siblings, so a script may
    // assign something else to system.memory.
    if (!cpu || !memory || !airport || !wireless ||
        !JS_DefineProperty(cx, system, "battery", batteries, kChild) ||
        !JS_DefineProperty(cx, system, "cpu", cpu, kChild) ||
        !JS_DefineProperty(cx, system, "memory", memory, JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, system, "airport", airport, kChild) ||
        !JS_DefineProperty(cx, system, "wireless", wireless, kChild))
        return false;
    JS::RootedObject event(cx, NewWithProperties(cx, &kEventClass, kEventProperties));
    JS::RootedObject screen(cx, NewWithProperties(cx, &kScreenClass, kScreenProperties));
    if (!event || !screen || !JS_DefineProperty(cx, system, "event", event, kChild) ||
        !JS_DefineProperty(cx, global, "screen", screen, JSPROP_ENUMERATE | JSPROP_READONLY))
        return false;
    // The player is the one object here that has methods as well as properties, hence the
    // additional define step before it is put on the global.
    JS::RootedObject player(cx, NewWithProperties(cx, &kITunesClass, kITunesProperties));
    if (!player || !JS_DefineFunctions(cx, player, kITunesMethods) ||
        !JS_DefineProperty(cx, global, "iTunes", player, JSPROP_ENUMERATE | JSPROP_READONLY))
        return false;
    // The first load sample, so that the first read covers a real interval.
    if (services) {
        double user, sys, idle, nice;
        // The four results are thrown away; the call matters for the sample it takes. It comes
        // last, after the objects have been set up.
        services->GetCPULoad(user, sys, idle, nice);
    }
    return true;
}

} // namespace ZepJSSystem
