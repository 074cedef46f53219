// accept_widgets CONFIG_HOME PACKAGE...: records each widget package as one
// the user accepted, and the move into the Widgets folder as declined, in the
// engine preferences under CONFIG_HOME (what the engine's XDG_CONFIG_HOME
// will be). A run that nobody watches has nobody to answer the security
// prompt; the packages are checked and recorded exactly as the prompt's
// answer would record them.
#include "EngineTrustFixture.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: accept_widgets /absolute/config/home package...\n");
        return 1;
    }
    std::vector<std::string> packages(argv + 2, argv + argc);
    return AcceptWidgetsForEngine(argv[1], packages) ? 0 : 1;
}
