// fetchurl as a process against a libsoup server on 127.0.0.1, run in a
// thread of its own; standard output, standard error and exit status are
// compared exactly.
#include "RefusingPort.h"
#include "SoupLoopback.h"

#include <gtest/gtest.h>

#include <libsoup/soup.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Answers a few fixed paths with canned replies, echoes any other path, and records the path of
// each request. Requests are handled on the server's thread while the tests read the record on
// theirs, so fPaths is only touched under fMutex.
class TestServer {
public:
    std::string URL(const std::string& path) const { return fServer.URL(path); }
    // Returns a copy made under the lock, so the caller's list stays still while further requests
    // are appended.
    std::vector<std::string> Paths() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fPaths;
    }

private:
    // SOUP_MEMORY_COPY makes libsoup take its own copy, needed because the body is a temporary
    // that is gone once the handler returns. The explicit size carries zero bytes through: the
    // /nul body is sent as 7 bytes, not 3.
    static void Reply(SoupServerMessage* msg, int status, const char* type,
                      const std::string& body) {
        soup_server_message_set_status(msg, status, nullptr);
        soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
    }

    static void Handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                       gpointer data) {
        auto* self = static_cast<TestServer*>(data);
        std::string p = path;
        {
            // Recorded before the reply is set, so once a client has its answer the path is
            // already in the list. The lock is dropped before the reply is built.
            std::lock_guard<std::mutex> lock(self->fMutex);
            self->fPaths.push_back(p);
        }
        if (p == "/hello")
            Reply(msg, 200, "text/plain", "hello, world");
        else if (p == "/missing")
            Reply(msg, 404, "text/html", "<h1>not here</h1>");
        else if (p == "/redirect") {
            // The client has to follow this itself, so one fetch of /redirect that succeeds
            // records two paths, /redirect and then /hello.
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location",
                                         "/hello");
            Reply(msg, 302, "text/plain", "moved");
        } else if (p == "/empty")
            Reply(msg, 200, "text/plain", "");
        else if (p == "/nul")
            Reply(msg, 200, "application/octet-stream", std::string("abc\0def", 7));
        else if (p == "/latin1")
            Reply(msg, 200, "text/plain", "caf\xE9 \xA0\xFF");
        else if (p == "/utf8")
            Reply(msg, 200, "text/plain", "caf\xC3\xA9");
        else if (p == "/bom")
            // A byte-order mark the engine would drop stays here.
            Reply(msg, 200, "text/plain", "\xEF\xBB\xBFmarked");
        else
            Reply(msg, 200, "text/plain", "path " + p);
    }

    std::mutex fMutex;
    std::vector<std::string> fPaths;
    // Members are destroyed in reverse order, so the server goes before the mutex and the list its
    // handler uses, and starts only after both exist.
    SoupLoopback fServer{&TestServer::Handle, this}; // last
};

// A status of -1 means the process did not exit by itself, for example because a signal such as
// that of abort() ended it.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `libraryPath`, when given, is searched for shared libraries first.
Outcome Fetch(const std::vector<std::string>& arguments, const char* libraryPath = nullptr) {
    // The process id keeps parallel test processes apart and the counter keeps the calls within
    // one process apart.
    static int runs = 0;
    fs::path base = fs::temp_directory_path() /
                    ("fetchurl-test-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
    fs::path outFile = base.string() + ".out", errFile = base.string() + ".err";
    std::vector<std::string> argv = {FETCHURL_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argv, which must not change or go away before
    // execve. The closing null pointer ends the array, as execve requires.
    std::vector<char*> av;
    for (std::string& s : argv)
        av.push_back(s.data());
    av.push_back(nullptr);
    // The child's environment is made before the fork: only exec follows it.
    std::vector<std::string> environment;
    // An inherited LD_LIBRARY_PATH is left out when a path is given, so the child sees one entry
    // rather than two with the same name. The 16 is the length of the name with its equals sign.
    for (char** e = environ; *e; ++e)
        if (!libraryPath || strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)
            environment.push_back(*e);
    if (libraryPath)
        environment.push_back(std::string("LD_LIBRARY_PATH=") + libraryPath);
    std::vector<char*> ev;
    for (std::string& s : environment)
        ev.push_back(s.data());
    ev.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Output goes to files, not pipes, so the parent can wait for the end first and read
        // afterwards without the child ever blocking on a full pipe.
        int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execve(av[0], av.data(), ev.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers
        // inherited from the test process, and 99 is no status of the tool, so the failure shows.
        _exit(99);
    }
    Outcome r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(outFile);
    r.err = ReadAll(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
}

} // namespace

class FetchUrlTool : public ::testing::Test {
protected:
    // One server serves the whole suite, so its recorded paths pile up across tests; tests compare
    // counts before and after, or look at the last entry.
    static void SetUpTestSuite() { gServer = new TestServer(); }
    static void TearDownTestSuite() {
        delete gServer;
        gServer = nullptr;
    }
    static TestServer* gServer;
};

TestServer* FetchUrlTool::gServer = nullptr;

TEST_F(FetchUrlTool, WithoutAURLSaysSo) {
    Outcome r = Fetch({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "You must specify a URL\n");
}

// In /latin1 the byte E9 is followed by a blank, which is no UTF-8 continuation, so the whole body
// is read as ISO-8859-1 and E9 becomes C3 A9. The extra argument shows that only the first one is
// used.
TEST_F(FetchUrlTool, PrintsBodiesWhateverTheStatus) {
    struct Case {
        const char* path;
        std::string out;
        int status;
    } cases[] = {
        {"/hello", "hello, world", 0},
        {"/missing", "<h1>not here</h1>", 0},
        {"/redirect", "hello, world", 0},
        {"/empty", "", 2},
        // Printed as a C string: up to the zero byte.
        {"/nul", "abc", 0},
        {"/latin1", "caf\xC3\xA9 \xC2\xA0\xC3\xBF", 0},
        {"/utf8", "caf\xC3\xA9", 0},
        {"/bom", "\xEF\xBB\xBFmarked", 0},
    };
    for (const Case& c : cases) {
        Outcome r = Fetch({gServer->URL(c.path), "ignored"});
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.out, c.out) << c.path;
        EXPECT_EQ(r.err, "") << c.path;
    }
}

TEST_F(FetchUrlTool, LongURLsAndUnreachableHosts) {
    std::string prefix = gServer->URL("/long/");
    // The padding is worked out from the prefix because the port's digits vary its length; the URL
    // is exactly at the limit, which is still fetched.
    std::string url1024 = prefix + std::string(1024 - prefix.size(), 'a');
    ASSERT_EQ(url1024.size(), 1024u);
    Outcome r = Fetch({url1024});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "path /long/" + std::string(1024 - prefix.size(), 'a'));

    // Status 2 alone would also fit a request that failed, so the unchanged count is what proves
    // nothing was sent.
    size_t before = gServer->Paths().size();
    r = Fetch({url1024 + "a"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(gServer->Paths().size(), before) << "no request for a URL past 1024 bytes";

    RefusingPort refusing;
    r = Fetch({"http://127.0.0.1:" + std::to_string(refusing.Port()) + "/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");

    // Not an absolute URL, and a scheme the tool does not speak.
    EXPECT_EQ(Fetch({"127.0.0.1/hello"}).status, 2);
    // This one contains "://" and so passes the check in GetUrl; it is the web request that has to
    // fail. The address above is turned away by that check.
    EXPECT_EQ(Fetch({"ftp://127.0.0.1/hello"}).status, 2);
}

TEST_F(FetchUrlTool, EscapesWhatCannotStandInAURL) {
    // The blank and the quote are sent as %20 and %22, while %41 stays as it is because a percent
    // sign is not escaped; the server decodes it to A.
    Outcome r = Fetch({gServer->URL("/a b\"c%41")});
    EXPECT_EQ(r.status, 0);
    // The server decodes the path it is sent.
    EXPECT_EQ(r.out, "path /a b\"cA");
    EXPECT_EQ(gServer->Paths().back(), "/a b\"cA");
}

TEST_F(FetchUrlTool, WithABrokenHTTPLibraryFailsWithoutSending) {
    size_t before = gServer->Paths().size();
    // The functions in that library abort, which would give -1 here, so status 2 shows that the
    // tool ended normally without calling them.
    Outcome r = Fetch({gServer->URL("/hello")}, BROKEN_SOUP_DIR);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(gServer->Paths().size(), before);
    // The same run with the real library reaches the server.
    EXPECT_EQ(Fetch({gServer->URL("/hello")}).out, "hello, world");
}
