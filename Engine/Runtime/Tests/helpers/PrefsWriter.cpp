// Writes keys into a preference domain, saving after each one, so that two
// such processes running at once exercise the per-key merge of the store.
// Usage: runtime_prefs_writer <config folder> <domain or ""> <key prefix> <count>
#include "ZFPrefs.h"
#include "ZepUserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s folder domain prefix count\n", argv[0]);
        return 2;
    }
    ZepUserDefaults::SetFolder(argv[1]);
    int count = atoi(argv[4]);
    {
        auto prefs = ZFPrefs::Make(ZFString(argv[2]));
        for (int i = 0; i < count; ++i) {
            std::string key = std::string(argv[3]) + std::to_string(i);
            prefs->SetString(ZFString(key.c_str()), ZFString(argv[3]));
            prefs->Synchronize();
        }
    }
    return 0;
}
