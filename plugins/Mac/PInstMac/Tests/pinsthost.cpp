// pinsthost: loads a plug-in file as a browser would, embeds it in a page at
// the given address, asks for its script interface, turns the main loop for a
// while and unloads it, printing what each step answered.
//   pinsthost [--table-version N] [--user-agent TEXT] <plug-in file> <page address> [seconds]
#include "PluginTestHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    PluginTestHost host;
    int at = 1;
    for (; at + 1 < argc && argv[at][0] == '-' && argv[at][1] == '-'; at += 2) {
        std::string option = argv[at];
        if (option == "--table-version") {
            host.Funcs()->version = static_cast<uint16_t>(std::atoi(argv[at + 1]));
        } else if (option == "--user-agent") {
            host.SetUserAgent(argv[at + 1]);
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], option.c_str());
            return 2;
        }
    }
    int left = argc - at;
    if (left < 2 || left > 3) {
        std::fprintf(stderr,
                     "usage: %s [--table-version N] [--user-agent TEXT] <plug-in file> "
                     "<page address> [seconds]\n",
                     argv[0]);
        return 2;
    }
    const char* library = argv[at];
    double seconds = left == 3 ? std::strtod(argv[at + 2], nullptr) : 0;
    host.SetPageURL(argv[at + 1]);
    std::string error;
    if (!host.Load(library, error)) {
        std::fprintf(stderr, "%s: %s\n", library, error.c_str());
        return 1;
    }
    std::printf("loaded: table version %d, size %d\n", host.PluginFuncs().version,
                host.PluginFuncs().size);
    std::printf("new instance: %d\n", host.NewInstance());
    NPObject* object = nullptr;
    NPError result =
        host.PluginFuncs().getvalue
            ? host.PluginFuncs().getvalue(host.Instance(), NPPVpluginScriptableNPObject, &object)
            : static_cast<NPError>(NPERR_INVALID_FUNCTABLE_ERROR);
    if (result == NPERR_NO_ERROR && object)
        std::printf("script interface: yes\n");
    else
        std::printf("script interface: none (%d)\n", result);
    if (seconds > 0)
        PluginTestHost::RunFor(seconds);
    std::printf("destroy instance: %d\n", host.DestroyInstance());
    std::printf("shutdown: %d\n", host.Unload());
    return 0;
}
