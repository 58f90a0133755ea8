#include "Framework/Vfs.h"

namespace {
bool gPlatformActive = false;
bool gPlatformForReads = true;
}

void SetPlatformFileSystemActive(int active)
{
    gPlatformActive = active != 0;
}

void SetPlatformFileSystemForReads(int allowed)
{
    gPlatformForReads = allowed != 0;
}

bool IsPlatformFileSystemActive()
{
    return gPlatformActive;
}

bool IsPlatformFileSystemForReads()
{
    return gPlatformForReads;
}
