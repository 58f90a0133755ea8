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
// True while the child has not ended.
bool IsProcessRunning(Process* process);
// Ends the child (SIGKILL) and waits until it is gone; true when it was still running.
bool TerminateProcess(Process* process);
// The child's process id; 0 for null.
int GetProcessId(const Process* process);
// Frees the handle. A child still running runs on; it is reaped when it ends.
void CloseProcess(Process* process);

} // namespace plat
