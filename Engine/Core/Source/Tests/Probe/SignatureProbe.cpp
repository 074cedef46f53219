// Checks a signed package in a process that, like the engine program, does not
// link libcrypto: prints whether the library was mapped before the first
// check, then the result of checks that several threads start at once.
//   signature_probe PACKAGE ROOT_PEM
#include "ZFCertificate.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: signature_probe PACKAGE ROOT_PEM\n");
        return 2;
    }
    gchar* root = nullptr;
    gsize rootLength = 0;
    if (!g_file_get_contents(argv[2], &root, &rootLength, nullptr))
        return 2;
    ZFCertificateStore::SetRootCerts({ZFBuffer(root, static_cast<unsigned long>(rootLength))});
    ZFCertificateStore::SetImplicitTrust({});
    g_free(root);

    void* early = dlopen("libcrypto.so.3", RTLD_LAZY | RTLD_NOLOAD);
    std::printf("mapped before the first check: %s\n", early ? "yes" : "no");
    if (early)
        dlclose(early);

    constexpr int kThreads = 4;
    std::vector<int> results(kThreads);
    std::vector<std::string> signers(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // All threads reach the first check together.
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            ZFString signer;
            unsigned long trust = 0;
            results[i] = ZFFileSigner::Verify(ZFString(argv[1]), signer, trust);
            signers[i] = std::string(signer.c_str(), signer.size());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        std::printf("result %d, signer '%s'\n", results[i], signers[i].c_str());
    return 0;
}
