/*
 * Loads pictures over HTTP from a small server thread in this process, through both the blocking
 * and the callback form of ZFImage. A test starts a PictureServer, asks for a path it knows or
 * does not know, and compares the picture or its absence. The callback form finishes only while
 * PumpUntil delivers completions and turns the GLib main loop.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <dirent.h>
#include <thread>

#include "LoopbackSocket.h"
#include "UITestSupport.h"
#include "ZFFileUtils.h"
#include "ZFImage.h"
#include "ZFWebRequest.h"

namespace {

// A one-connection-at-a-time HTTP server on 127.0.0.1: "/pic.gif" answers a
// picture, anything else 404.
class PictureServer {
public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns.
    explicit PictureServer(std::vector<uint8_t> picture) : fPicture(std::move(picture)) {
        fSocket = BindLoopbackSocket(fPort);
        listen(fSocket, 8);
        fThread = std::thread([this] { Serve(); });
    }
    ~PictureServer() {
        // The flag goes first, then shutdown wakes the thread blocked in accept, whose failure
        // ends the loop. The join is needed because destroying a running std::thread ends the
        // program.
        fStop = true;
        shutdown(fSocket, SHUT_RDWR);
        close(fSocket);
        fThread.join();
    }
    std::string URL(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(fPort) + path;
    }

private:
    void Serve() {
        while (!fStop) {
            int c = accept(fSocket, nullptr, nullptr);
            if (c < 0)
                return;
            std::string request;
            char buf[1024];
            // A request may arrive in pieces, so it is gathered up to the blank line that ends its
            // headers. A closed or failed connection stops the wait.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
            }
            // rfind at position 0 tests only the start, and the space after the path rules out
            // longer names such as /pic.gif2.
            bool found = request.rfind("GET /pic.gif ", 0) == 0;
            std::string head = found ? "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\n"
                                     : "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
            std::string body = found ? std::string(fPicture.begin(), fPicture.end()) : "missing";
            head +=
                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            std::string all = head + body;
            size_t off = 0;
            // write may take fewer bytes than offered, so the rest is sent from where it stopped.
            while (off < all.size()) {
                ssize_t n = write(c, all.data() + off, all.size() - off);
                if (n <= 0)
                    break;
                off += static_cast<size_t>(n);
            }
            close(c);
        }
    }

    std::vector<uint8_t> fPicture;
    int fSocket = -1;
    int fPort = 0;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

// Files in this process's own temporary folder (where downloads go).
size_t CountTempFiles() {
    // Only the folder part of the path is used. Names starting with a dot are skipped, and a
    // folder that cannot be opened counts as 0.
    std::string folder = ZepGetNewTempFilePath().c_str();
    folder = folder.substr(0, folder.rfind('/'));
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

struct Received {
    bool called = false;
    ZRK::SmartPtr<ZFImage> image;
};

// The context is the caller's Received, which must outlive the request.
void OnImage(ZRK::SmartPtr<ZFImage> image, void* context) {
    auto* r = static_cast<Received*>(context);
    r->called = true;
    r->image = image;
}

// The flag is a reference because the callback changes it during the loop. An idle round sleeps 1
// ms, so 2000 of them wait at least two seconds before giving up.
bool PumpUntil(const bool& flag) {
    for (int i = 0; i < 2000 && !flag; i++) {
        ZFWebRequest::DeliverCompletions();
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return flag;
}

} // namespace

class WebImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZFWebRequest::Initialize(); }
};

TEST_F(WebImage, SynchronousLoadAndMissingPicture) {
    PictureServer server(MakeGif(5, 3, {2}, 0, 0));
    size_t before = CountTempFiles();
    auto image = ZFImage::LoadFromLocation(ZFString(server.URL("/pic.gif").c_str()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 5);
    EXPECT_PX(image->GetNativeImage(), 1, 1, (Px{255, 0, 255, 0}), 0);
    EXPECT_FALSE(ZFImage::LoadFromLocation(ZFString(server.URL("/nothing.png").c_str())));
    EXPECT_EQ(CountTempFiles(), before); // no temporary file left behind
}

TEST_F(WebImage, AsynchronousLoad) {
    PictureServer server(MakeGif(4, 4, {3}, 0, 0));
    // A file URL is refused at once with null, and no request is started.
    EXPECT_EQ(ZFImage::LoadFromURLAsync(ZFString("file:///etc/hosts"), OnImage, nullptr), nullptr);

    Received got;
    ZFWebRequest* request =
        ZFImage::LoadFromURLAsync(ZFString(server.URL("/pic.gif").c_str()), OnImage, &got);
    ASSERT_TRUE(request);
    ASSERT_TRUE(PumpUntil(got.called));
    ASSERT_TRUE(got.image);
    EXPECT_PX(got.image->GetNativeImage(), 2, 2, (Px{255, 0, 0, 255}), 0);
    // The download's file is gone once the callback has run. The request is released only after
    // this check, since it holds the path.
    EXPECT_FALSE(ZepIsReadableFile(request->GetOutputFile()));
    request->Release();

    Received missing;
    request =
        ZFImage::LoadFromURLAsync(ZFString(server.URL("/gone.gif").c_str()), OnImage, &missing);
    ASSERT_TRUE(request);
    // A 404 still calls back, with no image.
    ASSERT_TRUE(PumpUntil(missing.called));
    EXPECT_FALSE(missing.image);
    request->Release();
}
