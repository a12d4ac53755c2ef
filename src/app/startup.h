// Start-up, command line, main loop, redraw and exit of the program.
#pragma once

namespace kelvara {

int kelvara_main(int argc, char** argv);

}  // namespace kelvara
