// pinsthost: a browser for the installer plug-in, without a window. It loads
// the plug-in file, then one page from a file or an http(s) address, runs
// the page's scripts and embeds the plug-in where the page asks for it, and
// prints what the page writes. It ends when the page calls window.close() or
// the time runs out.
//   pinsthost [--user-agent TEXT] [--table-version N] [--address URL]
//             [--seconds S] <plug-in file> <page file or address>
#include "PageHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--user-agent TEXT] [--table-version N] [--address URL] "
                 "[--seconds S] <plug-in file> <page file or address>\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    PageHostOptions options;
    int at = 1;
    for (; at + 1 < argc && argv[at][0] == '-' && argv[at][1] == '-'; at += 2) {
        std::string option = argv[at];
        const char* value = argv[at + 1];
        char* end = nullptr;
        if (option == "--user-agent") {
            options.userAgent = value;
        } else if (option == "--table-version") {
            long version = std::strtol(value, &end, 10);
            if (*end || version < 0 || version > 65535)
                return Usage(argv[0]);
            options.tableVersion = static_cast<int>(version);
        } else if (option == "--address") {
            options.address = value;
        } else if (option == "--seconds") {
            options.seconds = std::strtod(value, &end);
            if (*end || !(options.seconds >= 0))
                return Usage(argv[0]);
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], option.c_str());
            return Usage(argv[0]);
        }
    }
    if (argc - at != 2)
        return Usage(argv[0]);
    options.pluginFile = argv[at];
    return RunPage(options, argv[at + 1]);
}
