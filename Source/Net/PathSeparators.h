#pragma once
// The search pattern handed to the content file system's file search, which names
// folders with backslashes whatever separator the caller used.
#include <cstddef>

// The file access layer keeps its search pattern in a buffer of the Windows path limit.
constexpr std::size_t kSearchPathCapacity = 260;

// Copies source with its terminating zero into destination and turns every '/' of the
// copy into '\'; no other character changes. Returns destination, to be passed straight
// on as the search pattern. A source of kSearchPathCapacity characters or more would not
// fit with its zero: it is refused before anything is copied, destination keeps what it
// held and the result is null. A null source is refused the same way.
char* CopyPathWithBackslashes(char (&destination)[kSearchPathCapacity], const char* source);
