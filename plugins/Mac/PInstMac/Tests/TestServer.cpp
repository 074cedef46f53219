#include "TestServer.h"

#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

void WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

} // namespace

TestServer::TestServer(Handler handler) : fHandler(std::move(handler)) {
    fListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fListener, 16);
    socklen_t len = sizeof addr;
    getsockname(fListener, reinterpret_cast<sockaddr*>(&addr), &len);
    fPort = ntohs(addr.sin_port);
    fThread = std::thread([this] { Run(); });
}

TestServer::~TestServer() {
    fStop = true;
    fThread.join();
    close(fListener);
    for (int fd : fSilent)
        close(fd);
}

std::string TestServer::URL(const std::string& path, const char* host) const {
    return std::string("http://") + host + ":" + std::to_string(fPort) + path;
}

std::vector<ServerRequest> TestServer::Requests() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fSeen;
}

void TestServer::Clear() {
    std::lock_guard<std::mutex> lock(fMutex);
    fSeen.clear();
}

void TestServer::Run() {
    while (!fStop) {
        pollfd p = {fListener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        int fd = accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            Serve(fd);
    }
}

void TestServer::Serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) {
            close(fd);
            return;
        }
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            close(fd);
            return;
        }
        head.append(buffer, static_cast<size_t>(n));
        if (head.size() > 65536)
            break;
    }
    ServerRequest request;
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t sp1 = line.find(' ');
    size_t sp2 = line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
        // Not HTTP (a TLS greeting, say): nothing to answer.
        close(fd);
        return;
    }
    request.method = line.substr(0, sp1);
    request.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t at = lineEnd + 2;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos || end == at)
            break;
        std::string field = head.substr(at, end - at);
        size_t colon = field.find(':');
        if (colon != std::string::npos) {
            std::string name = field.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t v = colon + 1;
            while (v < field.size() && field[v] == ' ')
                ++v;
            request.headers[name] = field.substr(v);
        }
        at = end + 2;
    }
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fSeen.push_back(request);
    }
    ServerResponse response = fHandler(request);
    if (response.silent) {
        fSilent.push_back(fd);
        return;
    }
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    size_t bodyBytes =
        response.cutAfter >= 0 ? static_cast<size_t>(response.cutAfter) : response.body.size();
    out += response.body.substr(0, bodyBytes);
    WriteAll(fd, out.data(), out.size());
    shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket goes.
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 500) > 0 && recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    close(fd);
}
