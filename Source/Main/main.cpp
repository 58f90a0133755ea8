#include "Main/startup.h"

int main(int argc, char** argv)
{
    const std::string commandLine = tarn::JoinCommandLine(argc, argv);
    return tarn::WinMain(commandLine.c_str()) == 0 ? 0 : 1;
}
