#pragma once
// Routing of file access between the mounted game content and the local disk.
// Reads go through the mounted content while it is active and reads through it are
// allowed; writes always go to the local disk.

void SetPlatformFileSystemActive(int active);
void SetPlatformFileSystemForReads(int allowed);
bool IsPlatformFileSystemActive();
bool IsPlatformFileSystemForReads();
