#pragma once
// Helpers over zero-terminated texts and paths. Paths from game data use backslashes,
// paths built on this system use slashes, so the path helpers accept both.
#include <string>
#include <vector>

// Cuts the file name off a path in place, keeping the last separator: "a\b\c.txt"
// becomes "a\b\"; a path without a separator becomes empty.
void StripFileName(char* path);

// Points at the character after the last separator, looking no further left than the
// second character; the whole path when there is none.
const char* GetFileNamePart(const char* path);
char* GetFileNamePart(char* path);

// Cuts the text at its last '.', looking no further left than the second character
// (a leading dot is never cut). Folder separators do not stop the search, so a dot in
// a folder name is cut when the file name has none.
void StripExtension(char* path);

// The file name of a path without its folder and its extension: "a\b\c.svm" gives "c". A
// dot that starts the name is no extension (".svm" stays ".svm").
std::string FileStem(const char* path);

// A text made fit to be one part of a file name: letters, digits, blanks, '_' and '-'
// stay, every other byte becomes '_', the part is cut to maxBytes, and an empty part is
// "_". Names built from content and translations go through it, so none of them can
// carry a separator, a drive prefix or a control byte into a path.
std::string FileNamePart(const char* text, size_t maxBytes);

// Copies at most n characters and always terminates at position n: dest holds n + 1
// bytes.
void StrCopyN(char* dest, const char* source, int n);

// Formats at most n characters into dest and always terminates at position n (dest
// holds n + 1 bytes). Returns the number of characters written, or a negative value
// when the output was cut.
int FormatTextBounded(char* dest, int n, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Upper case of a..z only: game data names compare this way whatever the locale.
inline char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
void AsciiUpperInPlace(char* text);
void AsciiUpperInPlace(std::string& text);

// The first place in text where word occurs, letters a..z compared without regard to
// case; null when it does not occur or either is null. An empty word occurs at the start.
const char* FindTextNoCase(const char* text, const char* word);

// Upper-case copy through the C library's conversion for the current locale.
std::string StringToUpper(const std::string& text);

// Splits at every character that is in separators. Empty pieces are kept, and the
// rest after the last separator is always the last piece, so "" gives one empty piece
// and a trailing separator gives a final empty piece.
std::vector<std::string> SplitString(const std::string& text, const std::string& separators);

// The value of a hexadecimal digit (either case), -1 for any other character.
int HexDigitValue(char c);
