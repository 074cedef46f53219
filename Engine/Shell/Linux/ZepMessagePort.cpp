/*
 * Passes small id-and-data packets between processes of one user over named sockets. A sender
 * builds the address, connects, checks the listener's user, sends one packet and closes. On the
 * port's side the main loop calls OnAccept, which checks the peer and adds a source for the
 * connection; OnPacket then reads one packet per call and hands it to the port's handler. fClients
 * ties each open connection to its source, and an entry has to go when its descriptor closes,
 * since the number can be reused.
 */
#include "ZepMessagePort.h"

#include "ZepUtils.h"

#include <glib-unix.h>
#include <glib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

const char* const kZepEnginePortName = "Zephyrantine";

namespace {

// Largest packet a port takes: the id and 64 KB of data.
constexpr size_t kMaxPacket = 4 + 65536;

// Builds the socket's path from the folder and the name. A slash, "." or ".." could lead out of
// the folder, so such names fail.
bool FillAddress(const ZFString& name, sockaddr_un& address, std::string& path) {
    std::string folder = ZepMessagePortFolder().c_str();
    std::string n = name.c_str();
    if (folder.empty() || n.empty() || n.find('/') != std::string::npos || n == "." || n == "..")
        return false;
    path = folder + "/" + n;
    // sun_path holds 108 bytes on Linux with the closing NUL, so a path of 107 characters fits and
    // one of 108 is turned away.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a process listens on the socket at the address: a socket whose
// owner ended refuses the connection.
bool IsListening(const sockaddr_un& address) {
    int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return true;
    // A non-blocking connect gives EAGAIN when the listener's queue is full, so its owner is
    // alive. A probe socket that could not be made also counts as listening, which keeps Create
    // from removing the file.
    bool listening =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
        errno == EAGAIN;
    close(probe);
    return listening;
}

bool PeerOf(int fd, ucred& peer) {
    socklen_t size = sizeof(peer);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer);
}

} // namespace

ZFString ZepWidgetPortName(pid_t pid) {
    return ZFString(("Zephyrantine-" + std::to_string(pid)).c_str());
}

ZFString ZepMessagePortFolder() {
    // The variable is read each time (GLib's answer is fixed at its first call).
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        runtime = g_get_user_runtime_dir();
    std::string folder = std::string(runtime) + "/tessellar";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return ZFString();
    struct stat info;
    // lstat does not follow a symbolic link, so a link in the folder's place fails S_ISDIR.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return ZFString();
    // The umask can cut mkdir's mode, and a folder found here may have another one, so 0700 is set
    // again.
    if ((info.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        return ZFString();
    return ZFString(folder.c_str());
}

// word0 is written only on success; the second word must be there but is not read.
bool ZepParseDockMessage(int32_t id, const std::vector<uint8_t>& data, uint32_t& word0) {
    if (id != kZepPortMessageDockState || data.size() != 8)
        return false;
    std::memcpy(&word0, data.data(), 4);
    return true;
}

std::unique_ptr<ZepMessagePort> ZepMessagePort::Create(const ZFString& name, Handler handler,
                                                       PeerCheck check) {
    sockaddr_un address;
    std::string path;
    if (!FillAddress(name, address, path))
        return nullptr;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    // A socket left by a process that ended is replaced; one that still
    // listens, or anything else, stays.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && !IsListening(address))
        unlink(path.c_str());
    // bind fails while a file is still at the path, so a port that listens keeps its name. The
    // mode is set before listen, as no peer can connect until then.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
        ZepLog("Could not make the message port %s: %s", name.c_str(), std::strerror(errno));
        close(fd);
        return nullptr;
    }
    std::unique_ptr<ZepMessagePort> port(new ZepMessagePort());
    port->fPath = ZFString(path.c_str());
    port->fSocket = fd;
    port->fHandler = std::move(handler);
    port->fCheck = std::move(check);
    // The source holds the bare port pointer, so the destructor has to remove it before the object
    // goes.
    port->fSource =
        g_unix_fd_add(fd, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(OnAccept), port.get());
    return port;
}

ZepMessagePort::~ZepMessagePort() {
    // Drop erases the entry it is given, so the loop takes the first one until the map is empty.
    while (!fClients.empty())
        Drop(fClients.begin()->first);
    if (fSource)
        g_source_remove(fSource);
    if (fSocket >= 0) {
        close(fSocket);
        unlink(fPath.c_str());
    }
}

void ZepMessagePort::Drop(int fd) {
    auto it = fClients.find(fd);
    if (it == fClients.end())
        return;
    g_source_remove(it->second);
    close(fd);
    fClients.erase(it);
}

int ZepMessagePort::OnAccept(int fd, unsigned, void* data) {
    auto* port = static_cast<ZepMessagePort*>(data);
    int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0)
        return G_SOURCE_CONTINUE;
    ucred peer;
    if (!PeerOf(client, peer) || peer.uid != geteuid() ||
        (port->fCheck && !port->fCheck(peer.pid))) {
        ZepLog("Refused a message port peer (process %d)",
               PeerOf(client, peer) ? int(peer.pid) : -1);
        close(client);
        return G_SOURCE_CONTINUE;
    }
    port->fClients[client] = g_unix_fd_add(client, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                           reinterpret_cast<GUnixFDSourceFunc>(OnPacket), port);
    return G_SOURCE_CONTINUE;
}

int ZepMessagePort::OnPacket(int fd, unsigned, void* data) {
    auto* port = static_cast<ZepMessagePort*>(data);
    std::vector<uint8_t> packet(kMaxPacket);
    // MSG_TRUNC makes recv return the packet's full length even when the buffer is smaller: 70000
    // bytes give 70000, which is over the limit of 65540, and the packet is ignored while the
    // connection stays open.
    ssize_t n = recv(fd, packet.data(), packet.size(), MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return G_SOURCE_CONTINUE;
    if (n <= 0) {
        // The source is removed by returning; Drop must not remove it again.
        port->fClients.erase(fd);
        close(fd);
        return G_SOURCE_REMOVE;
    }
    if (size_t(n) < 4 || size_t(n) > kMaxPacket)
        return G_SOURCE_CONTINUE; // too short or cut off: ignored
    int32_t id;
    std::memcpy(&id, packet.data(), 4);
    std::vector<uint8_t> body(packet.begin() + 4, packet.begin() + n);
    if (port->fHandler)
        port->fHandler(id, body);
    return G_SOURCE_CONTINUE;
}

bool ZepSendPortMessage(const ZFString& name, int32_t id, const std::vector<uint8_t>& data) {
    sockaddr_un address;
    std::string path;
    if (data.size() + 4 > kMaxPacket || !FillAddress(name, address, path))
        return false;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // This socket is left blocking, unlike the port's, so that a full receiver is waited for up to
    // this limit.
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    bool ok = false;
    ucred peer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        PeerOf(fd, peer) && peer.uid == geteuid()) {
        // Id and data share one buffer because each send makes a packet of its own.
        std::vector<uint8_t> packet(4 + data.size());
        std::memcpy(packet.data(), &id, 4);
        if (!data.empty())
            std::memcpy(packet.data() + 4, data.data(), data.size());
        // MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE. True means
        // the packet was queued, not that a handler ran.
        ok = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == ssize_t(packet.size());
    }
    close(fd);
    return ok;
}

bool ZepAppControllerSendPortMessage(int32_t id, pid_t pid, uint32_t word0, uint32_t word1) {
    std::vector<uint8_t> data(8);
    std::memcpy(data.data(), &word0, 4);
    std::memcpy(data.data() + 4, &word1, 4);
    return ZepSendPortMessage(pid ? ZepWidgetPortName(pid) : ZFString(kZepEnginePortName), id,
                              data);
}
