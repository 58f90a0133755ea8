#include "App/Source/Menu/optionserror.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Framework/Trace.h"
#include "Platform/System/System.h"

namespace tarn {

void OptionsError(const char* format, ...)
{
    char text[kOptionsErrorMaxText + 1] = {};
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    TRACE(1, "Options Error: %s", text);
    plat::ShowMessageBox("Options Error", text, plat::MessageBoxIcon::Error);
    std::fflush(stderr);
    // Not exit(): its handlers would save the settings of a program that is failing.
    std::_Exit(1);
}

} // namespace tarn
