// Message ports between the engine and its widget processes: named local
// sockets (AF_UNIX, SOCK_SEQPACKET, one packet per message) in the user's
// runtime folder, "tessellar" (mode 0700). The engine's port is "Zephyrantine",
// a widget process's "Zephyrantine-<pid>". A packet is the message id (32-bit,
// host order) followed by the data. Both ends check the peer's credentials:
// only processes of the same user, and on the receiving end only the peers the
// port's owner accepts.
#pragma once

#include "ZFString.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

extern const char* const kZepEnginePortName;
// "Zephyrantine-<pid>".
ZFString ZepWidgetPortName(pid_t pid);
// The ports' folder, made with mode 0700 when missing; empty when it cannot be
// made or belongs to another user.
ZFString ZepMessagePortFolder();

// The one message: id 1, the dock state.
enum : int32_t { kZepPortMessageDockState = 1 };
enum : uint32_t { kZepDockOpen = 0, kZepDockClosed = 1 };
// True for id 1 with exactly 8 bytes; `word0` receives the first word.
bool ZepParseDockMessage(int32_t id, const std::vector<uint8_t>& data, uint32_t& word0);

class ZepMessagePort {
public:
    using Handler = std::function<void(int32_t id, const std::vector<uint8_t>& data)>;
    // Whether a peer process (same user already checked) may send; none: any.
    using PeerCheck = std::function<bool(pid_t pid)>;

    // Listens on the default main context; null when the socket cannot be made.
    static std::unique_ptr<ZepMessagePort> Create(const ZFString& name, Handler handler,
                                                  PeerCheck check = {});
    ~ZepMessagePort();
    ZepMessagePort(const ZepMessagePort&) = delete;
    ZepMessagePort& operator=(const ZepMessagePort&) = delete;

    const ZFString& GetPath() const { return fPath; }

private:
    ZepMessagePort() = default;
    static int OnAccept(int fd, unsigned condition, void* data);
    static int OnPacket(int fd, unsigned condition, void* data);
    void Drop(int fd);

    ZFString fPath;
    int fSocket = -1;
    unsigned fSource = 0;
    std::map<int, unsigned> fClients; // connection -> its main-loop source
    Handler fHandler;
    PeerCheck fCheck;
};

// Sends one message to the named port with a send time-out of 1 second and no
// reply; false when the port does not exist, is not this user's, or the send failed.
bool ZepSendPortMessage(const ZFString& name, int32_t id, const std::vector<uint8_t>& data);
// The engine's send: the 8 bytes word0, word1 to the widget process `pid`, or
// to the engine's own port when pid is 0.
bool ZepAppControllerSendPortMessage(int32_t id, pid_t pid, uint32_t word0, uint32_t word1);
