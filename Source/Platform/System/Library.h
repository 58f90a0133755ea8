#pragma once
// Shared libraries that the program loads at run time, and the test of whether a file
// or folder is the user's own to load code from.
#include <string>
#include <vector>

namespace plat {

// Loads the library at an absolute path with every symbol bound now and kept local to
// it; null when it cannot be loaded.
void* OpenLibrary(const std::string& absolutePath);
void* FindLibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

// Empty when only the user (or root) could have put the file or folder there, or put
// another in its place: it and every folder on the way to it (links resolved) belong to
// the user or root, and neither its group nor others may write any of them. A folder
// with the sticky bit (as /tmp) passes, since others may add names to it but never
// rename or remove this user's. Otherwise the reason it is refused, naming the folder
// when one on the way is the cause.
std::string WhyNotOwnCode(const std::string& path);

// The names of the regular files in a folder (symbolic links excluded), in byte order
// of their names; empty when the folder cannot be read.
std::vector<std::string> ListRegularFiles(const std::string& folder);

} // namespace plat
