#pragma once
// Small helpers the whole game shares: text search, file names and their escapes,
// unique names, file copies, the web-link opener, lap-time text, checksums, rectangle
// anchoring and the ray/triangle test.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

// First case-insensitive occurrence of pattern in text, or null; an empty pattern never
// matches.
const char* FindTextNoCase(const char* text, const char* pattern);
// '+', '~' and two hexadecimal digits.
bool IsEscapeAt(const char* text);
// Makes user text a safe file-name part: '.', '/' and '\' become '_', and the '+' of
// every escape becomes '-', so the result never decodes differently.
void SanitizeFileName(char* text);
// Decodes "+~HH" escapes into a buffer of size bytes; false (keeping what was decoded)
// when it does not fit.
bool UnescapeFileName(const char* text, char* destination, size_t size);
constexpr size_t kPathBufferSize = 1024;
// Copies a name into a path buffer of kPathBufferSize, cut to fit.
void FileNameCopy(const char* name, char* buffer);
// The folder part of path (through its last separator) followed by name, into a buffer
// of size bytes; false when it does not fit.
bool SiblingPath(const char* path, const char* name, char* destination, size_t size);
// A name in folder that no file has yet: folder, prefix, milliseconds and a counter,
// suffix. The text stays valid until the next call.
const char* MakeUniqueFileName(const char* folder, const char* prefix, const char* suffix);

bool DeleteFileForced(const char* name);
// Copies a file read through the file access layer to a local file; false when either
// cannot be opened or any read, write or close fails.
bool CopyDataFile(const char* source, const char* destination);
bool CopyFileFromVfs(const char* source, const char* destination, bool keepExisting);

// Opens a web link with the desktop's browser. Only a well-formed "http://" or
// "https://" address is opened; anything else gives false.
bool OpenUrlIfUrl(const char* text);
// Opens an existing folder with the desktop's file manager; false for anything else.
bool OpenFolder(const char* path);
// True for a text the opener would accept.
bool IsWebLink(const char* text);
// Opens a link from outside (a server's message or page) in the browser: an "http://" or
// "https://" address, or one beginning "www." or "www2." (then "http://" is put before
// it), without blanks or control bytes. Anything else does nothing and gives false. The
// address goes to the desktop's opener as one argument, never through a shell.
bool OpenWebLink(const char* text);
// The address OpenWebLink would open; "" for a text it refuses.
std::string WebLinkAddress(const char* text);

// "%02d:%06.3f" of minutes and seconds; the buffer holds at least 16 bytes.
void FormatLapTime(char* buffer, size_t size, double seconds);
// A non-negative time as "m:ss.sss" and "h:mm:ss.sss". The time is rounded to the
// millisecond before it is split, so the seconds never read 60.000.
std::string FormatMinutesAndSeconds(double seconds);
std::string FormatHoursMinutesAndSeconds(double seconds);
// Fletcher checksum of at most 511 bytes as decimal text; null for longer input.
const char* ChecksumText(const void* bytes, size_t length);
// Weighted sum of a data file's (deciphered) content; false when it cannot be read.
bool ComputeDataFileChecksum(const char* fileName, int cycleParameter, int startWeight, int32_t* sum);

// The top-left corner of a rectangle whose anchor point (0..8) is at (x, y); other
// anchors leave the outputs unwritten.
void AlignRect(float x, float y, float width, float height, int anchor, float* left, float* top);

bool RayTriangleIntersect(const float origin[3], const float direction[3], const float a[3], const float b[3],
                          const float c[3], float* t, float* u, float* v, bool oneSided);

} // namespace tarn
