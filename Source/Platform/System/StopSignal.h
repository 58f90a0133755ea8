#pragma once
// Ctrl+C (SIGINT) and SIGTERM as a request to stop. The first one only sets a flag, which
// the program's loops read at their next frame and then leave through the normal
// shut-down (settings saved, the instance lock released, status 0); a second one, of
// either kind, ends the process at once, as the signal's default action does. A signal
// that the process was started with ignored (nohup, or "&" in a non-interactive shell)
// stays ignored.
namespace plat {

// Puts the handler on SIGINT and SIGTERM. Called once at start-up, before any library
// (SDL) is started, and with SDL told to install none of its own.
void InstallStopSignalHandler();
// Asks for a stop as a signal does; async-signal-safe, callable from any thread.
void RequestStop();
// True once a stop was asked, by a signal or by RequestStop.
bool IsStopRequested();
// Forgets the request (tests, and a dedicated server reset for another run).
void ClearStopRequest();

} // namespace plat
