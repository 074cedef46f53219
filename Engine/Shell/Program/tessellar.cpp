// The `tessellar` program: the engine of the session when started without
// "--child", or one widget's process when the engine starts it with "--child".
#include "ZepController.h"

int main(int argc, char** argv) {
    return ZepController::Main(argc, argv);
}
