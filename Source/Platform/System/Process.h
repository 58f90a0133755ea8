#pragma once
// Child processes: started from an argument vector (no shell, so no argument can become
// a command), asked whether they still run, and terminated. Every child is reaped: by
// TerminateProcess, or, for one that is left running, when it ends.
#include <string>
#include <vector>

namespace plat {

struct Process;

// Starts argv[0] (looked up in PATH when it has no '/') with the arguments argv[1..].
// Null when argv is empty or the program cannot be started.
Process* StartProcess(const std::vector<std::string>& argv);
// The same, with the child working in the given folder (argv[0] is then best given whole).
Process* StartProcess(const std::vector<std::string>& argv, const std::string& folder);
// The same, for a program started for the player: the child inherits no descriptor but
// the standard three, and when the start fails the system's error text goes to error.
Process* StartProcess(const std::vector<std::string>& argv, const std::string& folder, std::string* error);
// Waits until the child has ended; its exit status (-1 when a signal ended it) goes to
// exitStatus. False, with the system's error text, when the wait fails.
bool WaitForProcess(Process* process, int* exitStatus, std::string* error);
// True while the child has not ended.
bool IsProcessRunning(Process* process);
// Ends the child (SIGKILL) and waits until it is gone; true when it was still running.
bool TerminateProcess(Process* process);
// Asks the child to end (SIGTERM) and gives it at most waitSeconds to do so before it is
// killed; either way it is reaped before this returns. True when it was still running.
bool StopProcess(Process* process, float waitSeconds);
// The child's process id; 0 for null.
int GetProcessId(const Process* process);
// Frees the handle. A child still running runs on; it is reaped when it ends.
void CloseProcess(Process* process);

} // namespace plat
