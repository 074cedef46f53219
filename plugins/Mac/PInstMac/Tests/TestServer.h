// A small HTTP server on 127.0.0.1 for the plug-in's download tests, written
// on raw sockets so that a test can cut an answer short, keep silent, or send
// exactly the headers it wants. It serves one connection at a time on a
// thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ServerRequest {
    std::string method;
    std::string path;                           // with the query
    std::map<std::string, std::string> headers; // lower-case names
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool HasHeader(const std::string& name) const { return headers.count(name) != 0; }
};

struct ServerResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Content-Length announces the whole body, but only this many bytes are
    // sent before the connection closes (-1: all).
    long cutAfter = -1;
    // No answer at all: the connection stays open and silent.
    bool silent = false;
};

class TestServer {
public:
    using Handler = std::function<ServerResponse(const ServerRequest&)>;

    explicit TestServer(Handler handler);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return fPort; }
    std::string URL(const std::string& path, const char* host = "127.0.0.1") const;
    std::vector<ServerRequest> Requests();
    void Clear();

private:
    void Run();
    void Serve(int fd);

    Handler fHandler;
    int fListener = -1;
    int fPort = 0;
    std::atomic<bool> fStop{false};
    std::thread fThread;
    std::mutex fMutex;
    std::vector<ServerRequest> fSeen;
    std::vector<int> fSilent; // connections kept open without an answer
};
