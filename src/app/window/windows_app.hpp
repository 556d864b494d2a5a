#pragma once
// The program's entry as the one source of program/ calls it: start-up, the
// message loop and the return code of the process.

namespace vl {

// Runs the tracker: parses the command line, reads the configuration, opens
// the main window and runs the message loop. Returns the exit code.
int run_windows_app(void* instance, int show_command);

}  // namespace vl
