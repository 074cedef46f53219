/*
 * Hands the command line to ConverterMain and returns its result as the exit status.
 */
#include "ConverterMain.h"

int main(int argc, char** argv) {
    return ConverterMain(argc, argv);
}
