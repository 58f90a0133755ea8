#pragma once
// Keeps Mesa's GL driver loaded until the test process ends. Mesa unloads the driver
// when a display is terminated, and the memory the driver still holds through its own
// globals (the software rasteriser's compiled draw state, say) then looks lost to the
// sanitizer build's leak check, though nothing lost it. Marked never to be unloaded, the
// driver keeps that memory reachable, and a leak of ours is still reported as one.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace testing_support {

// Call with a GL context made, so that the driver is among the loaded objects.
inline void KeepGlDriverResident()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            const size_t length = name ? std::strlen(name) : 0;
            const char suffix[] = "_dri.so";
            const size_t suffixLength = sizeof suffix - 1;
            if (length > suffixLength && std::strcmp(name + length - suffixLength, suffix) == 0)
                dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE); // a reference never given back
            return 0;
        },
        nullptr);
}

} // namespace testing_support
