#pragma once
// Listing of the game content's files by folder and extension. Game data names folders
// the Windows way ("GameData\\Talent\\") in any mix of case; the listing matches them
// without regard to case and returns paths relative to the content folder, sorted, so
// that "first file found" rules give the same answer on every machine.
#include <string>
#include <vector>

std::vector<std::string> FindContentFiles(const std::string& folder, const char* extension, bool recursive);

// The path under which the file layer opens a content file named relative to the content
// folder: the name itself once the content is mounted, else the name below the content
// folder (tools and tests read content before mounting it).
std::string ContentFilePath(const std::string& path);
