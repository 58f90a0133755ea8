#include "Framework/Trace.h"
#include "Main/startup.h"

int main(int argc, char** argv)
{
    const std::string commandLine = tarn::JoinCommandLine(argc, argv);
    const int result = tarn::WinMain(commandLine.c_str());
    // The log closes before any global is destroyed, so no destructor writes to it.
    Trace::Close();
    return result < 0 ? 1 : result;
}
