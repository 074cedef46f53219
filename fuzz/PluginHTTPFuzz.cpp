// Feeds arbitrary bytes to the plug-in's HTTP reader. The first line of the
// input is the path of the URL to download; the rest is sent, exactly as it
// stands, as the answer of a loopback server to every request, so the status
// line, headers (Content-Length, Content-Range, Location) and body are all
// the fuzzer's. The download runs on the main loop as in the plug-in, over a
// target file left by an earlier attempt for odd-sized inputs (so partial
// answers are joined into it). Every download must end with one notice, and
// every path it writes must stay inside the downloads folder.
#include "FuzzScratch.h"
#include "HTTP.h"
#include "PluginFiles.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex sAnswerLock;
std::string sAnswer;
int sPort = 0;

// Reads what is readable within the time; false at the end or on a failure.
bool ReadSome(int fd, std::string& into, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
}

void Serve(int fd) {
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
        if (!ReadSome(fd, request, 2000))
            break;
    std::string answer;
    {
        std::lock_guard<std::mutex> guard(sAnswerLock);
        answer = sAnswer;
    }
    size_t at = 0;
    while (at < answer.size()) {
        ssize_t n = send(fd, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        at += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    std::string rest;
    while (ReadSome(fd, rest, 200) && rest.size() < 65536) {
    }
    close(fd);
}

void StartServer() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 16) != 0)
        abort();
    socklen_t length = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    sPort = ntohs(addr.sin_port);
    std::thread([listener] {
        for (;;) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                std::thread(Serve, fd).detach();
        }
    }).detach();
}

class Sink : public HTTPNotification {
public:
    void HTTPBegin(const std::string&, uint32_t) override {}
    void HTTPProgress(const std::string&, uint32_t, uint32_t, int64_t, int64_t, double) override {}
    void HTTPFailed(const std::string&, uint32_t, const std::string&, int32_t) override { Note(); }
    void HTTPComplete(const std::string&, uint32_t) override { Note(); }
    void HTTPRedirect(const std::string&, uint32_t) override {}
    int ends = 0;

private:
    void Note() {
        if (++ends > 1)
            __builtin_trap(); // a second final notice
    }
};

bool Inside(const std::string& path, const std::string& folder) {
    return path.empty() || (path.size() > folder.size() + 1 &&
                            path.compare(0, folder.size() + 1, folder + "/") == 0 &&
                            path.find("/../") == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchHome();
    StartServer();
    HTTP::SetTimeout(3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string input(reinterpret_cast<const char*>(bytes), size);
    size_t newline = input.find('\n');
    std::string path = input.substr(0, newline);
    if (path.find('\0') != std::string::npos || path.size() > 512)
        return 0;
    {
        std::lock_guard<std::mutex> guard(sAnswerLock);
        sAnswer = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    }
    const std::string folder = GetDownloadsFolder();
    if (folder.empty())
        abort();
    fuzz::Empty(folder);

    std::string url = "http://127.0.0.1:" + std::to_string(sPort) + "/" + path;
    std::string target = GetDownloadPathForURL(url, "");
    if (!Inside(target, folder))
        __builtin_trap();
    if (!target.empty() && size % 2 == 1) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
        static const std::string kEarlier(100, 'E');
        if (std::filesystem::is_directory(std::filesystem::path(target).parent_path()))
            fuzz::WriteBytes(target, reinterpret_cast<const uint8_t*>(kEarlier.data()),
                             kEarlier.size());
    }

    Sink sink;
    new HTTP(url, "", "", 0, &sink, 0); // frees itself after its last notice
    gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!sink.ends && g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(200);
    }
    if (!sink.ends)
        __builtin_trap(); // the download never ended
    // The web layer lets a finished request's connection go on later turns
    // of the loop: those run now, so that the leak check after each input
    // sees them gone.
    gint64 settle = g_get_monotonic_time() + G_USEC_PER_SEC / 100;
    while (g_get_monotonic_time() < settle)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(200);
    if (!Inside(GetDownloadedFilePath(url), folder))
        __builtin_trap();
    return 0;
}
