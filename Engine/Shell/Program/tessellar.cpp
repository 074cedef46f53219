// The `tessellar` program: the engine of the session when started without
// "--child", or one widget's process when the engine starts it with "--child".
#include "ZepController.h"

// fontconfig keeps its configuration and font caches until the process ends;
// the leak checker of sanitizer builds is told so. Other builds never call it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    return ZepController::Main(argc, argv);
}
