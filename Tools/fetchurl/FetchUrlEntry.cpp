/*
 * Hands the command line to FetchUrlMain and exits with its status.
 */
#include "FetchUrl.h"

int main(int argc, char** argv) {
    return FetchUrlMain(argc, argv);
}
