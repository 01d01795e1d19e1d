#pragma once
// The application runner: logging, the shell's facilities and hooks, the
// application context, then the event loop until the program exits.

namespace tw::app {

[[noreturn]] void run(int argc, char** argv);

}  // namespace tw::app
