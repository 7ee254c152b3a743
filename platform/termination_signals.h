#pragma once
// SIGTERM (the system's shutdown), SIGINT and SIGHUP (the terminal's) as requests to close the
// program the orderly way. The handler does only what is safe in a signal handler: it counts the
// signal and writes one byte into a pipe that the program's event loop watches. Any later signal
// ends the process at once, as the signal's default action would, so a program stuck before its
// event loop or in its close can still be stopped.

namespace platform {

// Installs the handlers; false when the pipe or a handler cannot be made.
bool install_termination_signals();

// The read end of the pipe: readable while a request waits. -1 before installation.
int termination_request_fd();

// Empties the pipe; returns the number of the last signal that asked (0 when none did).
int take_termination_request();

}  // namespace platform
