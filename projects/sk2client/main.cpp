/*
 * Passes the command line to ProcessMain and returns its exit code.
 */
#include "sk2client/entry/ProcessEntry.h"

int main(int argc, char** argv) { return kor::ProcessMain(argc, argv); }
