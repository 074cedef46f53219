// Notifications between the engine and its widget processes: one D-Bus signal
// Notify(s name, a{sv} info, b immediate) on a fixed path and interface of the
// session bus, broadcast to every process. The names ("9kZC1", ...) travel as
// the first argument since they are not valid member names.
//
// A receiver takes a signal only from a sender process it accepts (the engine:
// its own widget processes; a widget process: its engine), asked of the bus by
// the sender's unique name. It delivers at once when the sender asked for it,
// when the name was registered for immediate delivery, or while the receiver
// is active; otherwise it keeps the last notification of each name and
// delivers them when it becomes active.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

// One user-info value: a number ("i"), a flag ("b"), a text ("s"), data
// ("ay") or a list of numbers ("ad").
using ZepNotifyValue =
    std::variant<int32_t, bool, std::string, std::vector<uint8_t>, std::vector<double>>;
using ZepNotifyInfo = std::map<std::string, ZepNotifyValue>;

// The user-info keys.
inline constexpr const char* kZepKeyProcessID = "processID";
inline constexpr const char* kZepKeyVisible = "visible";
inline constexpr const char* kZepKeyTellWidgetMessage = "twMessage";
inline constexpr const char* kZepKeyCookie = "cookie";
inline constexpr const char* kZepKeyWidgetPath = "widgetPath";
inline constexpr const char* kZepKeyLoginDB = "plidDB";
inline constexpr const char* kZepKeyVitality = "msg";

// Missing or mistyped values read as 0, false or empty.
int32_t ZepNotifyInt(const ZepNotifyInfo& info, const char* key);
bool ZepNotifyBool(const ZepNotifyInfo& info, const char* key);
std::string ZepNotifyText(const ZepNotifyInfo& info, const char* key);

// The target filter of a widget process: "processID" is this process or -1.
bool ZepNotifyIsForProcess(const ZepNotifyInfo& info, pid_t self);

// a{sv} and back; values of other types are skipped.
GVariant* ZepNotifyInfoToVariant(const ZepNotifyInfo& info);
ZepNotifyInfo ZepNotifyInfoFromVariant(GVariant* dictionary);

// Broadcasts one notification, or sends it to that one connection of the
// bus (a unique name) when given; false when the bus refused it.
bool ZepPostNotification(GDBusConnection* bus, const std::string& name, const ZepNotifyInfo& info,
                         bool immediate, const char* destination = nullptr);

class ZepNotificationReceiver {
public:
    using Handler = std::function<void(const ZepNotifyInfo& info)>;
    // A handler that also hears which process sent the notification, as the
    // bus reports it (never what the payload claims).
    using SenderHandler = std::function<void(const ZepNotifyInfo& info, pid_t sender)>;
    // Whether a sender process may be heard.
    using SenderCheck = std::function<bool(pid_t pid)>;

    ZepNotificationReceiver(GDBusConnection* bus, SenderCheck check);
    ~ZepNotificationReceiver();
    ZepNotificationReceiver(const ZepNotificationReceiver&) = delete;
    ZepNotificationReceiver& operator=(const ZepNotificationReceiver&) = delete;

    // One handler per name; `immediate` registers the name for immediate delivery.
    void Observe(const std::string& name, Handler handler, bool immediate = false);
    void ObserveWithSender(const std::string& name, SenderHandler handler, bool immediate = false);
    // Becoming active delivers what was kept, oldest name first.
    void SetActive(bool active);
    bool IsActive() const { return fActive; }
    size_t PendingCount() const { return fPending.size(); }

    // Handles one signal as if it came from that sender (the bus path ends here).
    void Receive(pid_t sender, const std::string& name, const ZepNotifyInfo& info, bool immediate);

private:
    static void OnSignal(GDBusConnection* bus, const char* sender, const char* path,
                         const char* interface, const char* signal, GVariant* parameters,
                         void* data);
    pid_t SenderProcess(const char* uniqueName);

    GDBusConnection* fBus = nullptr;
    unsigned fSubscription = 0;
    SenderCheck fCheck;
    bool fActive = true;
    struct Pending {
        std::string name;
        ZepNotifyInfo info;
        pid_t sender;
    };
    std::map<std::string, std::pair<SenderHandler, bool>> fObservers;
    std::vector<Pending> fPending;
    std::map<std::string, pid_t> fSenderPids; // unique names are never reused
};
