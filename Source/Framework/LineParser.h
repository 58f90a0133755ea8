#pragma once
// Reader of the line-oriented data files (vehicle and track data, menu scripts,
// settings, championship and season files). The caller reads one line at a time into
// the parser, has it normalised and classified, and then asks for the values of named
// keys: KEY=VALUE pairs, several per line, lists such as KEY=(1.0,2.0).
//
// "#ifdef" / "#else" / "#endif" lines are only reported: the caller keeps the stack of
// conditions. One parser serves one file at a time and allocates nothing.
#include <cstddef>

class LineParser {
public:
    // Size of the held line buffer; a line keeps at most kLineSize - 1 characters.
    static constexpr int kLineSize = 512;

    // Line kinds returned by ClassifyLine.
    enum LineKind {
        kLineContent = 0,  // read keys from it, or test it for a section header
        kLineBlank = 1,    // nothing after normalisation
        kLineBlockEnd = 2, // ends with '}'
        kLineComment = 3,  // "//" with nothing before it
        kLineNoToken = 4,  // no word
        kLineIfdef = 5,    // "#ifdef SYMBOL"
        kLineElse = 6,     // "#else"
        kLineEndif = 7,    // "#endif"
    };

    LineParser();

    // Takes the next line of the file; text past kLineSize - 1 characters is dropped.
    // A null line holds the empty text.
    void SetLine(const char* line);
    // The held line, for readers that fill it straight from the file (kLineSize bytes)
    // and for callers that search it for section headers after ClassifyLine.
    char* GetLineBuffer() { return heldLine; }
    // With keep-case on, ClassifyLine leaves every letter in its own case (keys are
    // still found, as they compare without regard to case). For files whose values are
    // names the program writes back, such as folder names on a case-sensitive disk.
    void SetKeepCase(bool keep) { keepCase = keep; }
    const char* GetLine() const { return heldLine; }

    // Normalises the held line in place: leading white space and a "//" comment outside
    // double quotes are cut, text outside quotes is upper-cased, white space inside
    // parentheses and line breaks are dropped, trailing white space is trimmed. Returns
    // the line's LineKind.
    int ClassifyLine();

    // Positions the token cursor on the value of KEY=VALUE in the held line. The line
    // may hold several pairs separated by blanks; a value ends at the first blank (a
    // quoted value at the first blank after its closing quote).
    // False when the key is absent or has no value.
    bool FindKey(const char* key);
    // The value FindKey found last (null before any successful FindKey).
    const char* GetValueToken() const { return tokenCursor; }

    // Text destinations take their size in bytes; longer texts are cut to size - 1
    // characters and always terminated. A size of 0 writes nothing.

    // KEY="text": the text between the double quotes, in its own letter case. Only the
    // line's first key is considered.
    bool ReadQuoted(const char* key, char* destination, size_t destinationSize);
    // The symbol of a "#ifdef SYMBOL" line (upper case after ClassifyLine).
    bool ReadIfdefSymbol(char* destination, size_t destinationSize);

    // Numeric readers: the number of values wanted is the number of leading non-null
    // destinations. One value may stand with or without parentheses, two or more need
    // them: KEY=(a,b,c). True when every wanted value was converted. ReadInts,
    // ReadFloats and ReadDoubles store the values converted before a failure, which
    // callers use to take what a short list gives; ReadBools changes nothing unless
    // every flag was read.
    bool ReadInts(const char* key, int* v0, int* v1 = nullptr, int* v2 = nullptr, int* v3 = nullptr);
    bool ReadBools(const char* key, bool* v0, bool* v1 = nullptr, bool* v2 = nullptr, bool* v3 = nullptr);
    bool ReadFloats(const char* key, float* v0, float* v1 = nullptr, float* v2 = nullptr, float* v3 = nullptr,
                    float* v4 = nullptr, float* v5 = nullptr, float* v6 = nullptr, float* v7 = nullptr);
    bool ReadDoubles(const char* key, double* v0, double* v1 = nullptr, double* v2 = nullptr,
                     double* v3 = nullptr);

    // KEY=A,B: up to two comma-separated words, upper-cased, not trimmed. True whenever
    // the key is present, also when a word or a destination is missing.
    bool ReadStrings(const char* key, char* first, size_t firstSize, char* second = nullptr,
                     size_t secondSize = 0);

private:
    // Copies the held line into the work copy and starts a new token walk over it.
    void BeginWalk();
    // strtok over the work copy, without hidden global state: the next token delimited
    // by any of delimiters, starting at start or, when null, where the last one ended.
    char* NextToken(char* start, const char* delimiters);
    // The value token after a key: up to the next blank, or for a value that starts with
    // a double quote, up to the next blank after its closing quote.
    char* NextValueToken();

    bool keepCase = false;
    char workCopy[kLineSize];
    char* tokenCursor = nullptr;
    char heldLine[kLineSize];
    char* tokenNext = nullptr;
};
