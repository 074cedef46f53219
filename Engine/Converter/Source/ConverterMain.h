// The converter's whole run: what `main` does, kept apart from it so that a
// test host can run the same driver with trust material of its own.
#pragma once

// The exit status of one run over the command line (argv[0] is the program).
int ConverterMain(int argc, char** argv);
