// Program entry: hands the command line to the shell's start-up.
#include "app/startup.h"

int main(int argc, char** argv) { return kelvara::kelvara_main(argc, argv); }
