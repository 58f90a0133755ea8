#pragma once
// Translation of the program's text ids into the player's language.
//
// One global dictionary, loaded at start-up from UTF-16 text files with one tab-separated
// column per language:
//   key <tab> (unused) <tab> English <tab> German <tab> French ... <tab> Portuguese
// The column of language L is column L + 2; a line whose own column is missing or empty
// falls back to English. Everything after "//" on a line is a comment. Keys and texts
// are kept in the single-byte code page of the language (1251 for Russian, 1250 for
// Polish, Czech and Hungarian, 1252 for the others), which is what the program draws.
//
// Until a dictionary is loaded, and for any id that it lacks, an id translates to itself,
// so Translate may be called from the constructors of other globals.
//
// Entries are never moved once added, so a tarn::DictString that refers to one stays
// valid across further loads; only Reset frees them. Main thread only.
#include <cstddef>
#include <string>

#include "Framework/SmartString.h"

struct DictionaryEntry {
    KovUtility::SmartString key;
    KovUtility::SmartString text;
};

class Dictionary {
public:
    static constexpr int kLanguageCount = 10;
    // Size of the result buffer and of one converted column: no text is longer than
    // kTextSize - 1 bytes.
    static constexpr int kTextSize = 8192;
    // The entry table grows in steps of this many entries.
    static constexpr int kGrowth = 128;

    // The language whose column is read by later loads: 0 English, 1 German, 2 French,
    // 3 Italian, 4 Spanish, 5 Russian, 6 Polish, 7 Czech, 8 Hungarian, 9 Portuguese.
    // A number outside 0..9 reads the English column.
    static void SetLanguage(int languageIndex);
    static int GetLanguage();
    // The English name of a language number, "" outside 0..9.
    static const char* GetLanguageName(int languageIndex);

    // With a file name: loads folder + fileName (or fileName alone without a folder).
    // Without one: loads the folder's "VoranteDictionary.txt" and every "*.dictionary"
    // file in it. True when any file loaded. The first successful load builds the
    // built-in label table (GetBuiltInLabel).
    static bool Load(const char* folder, const char* fileName);
    static bool Load(const std::string& folder, const char* fileName) { return Load(folder.c_str(), fileName); }
    // Reads one dictionary file and sorts the table; false when it cannot be opened.
    // A malformed file is read as far as it goes.
    static bool LoadFile(const char* path);

    // Adds an entry; 0 on success, -1 when key or text is null or empty. Duplicate keys
    // are kept; a lookup then finds one of them.
    static int Add(const char* key, const char* text);
    // Copies the id's text into destination (size bytes, terminator included) and returns
    // 0; an absent id copies the id itself and returns -1. A text that does not fit is cut
    // to size - 1 bytes. A null destination or a size below 1 writes nothing and gives -1.
    static int Lookup(const char* id, char* destination, size_t size);
    // The id's text (or the id itself) in a buffer that the next call overwrites; the
    // empty text for a null id. Does not allocate.
    static const char* Translate(const char* id);
    // The entry of an id (case-sensitive), or null. O(log n), no allocation.
    static const DictionaryEntry* Find(const char* id);
    static int GetCount();

    // Back to the state at program start: no entries, no labels, language 0, and the
    // character-type locale as it was before a dictionary changed it. Every DictString
    // that refers to an entry must be cleared or destroyed before this.
    static void Reset();
};

// Text of the built-in label table (0 "GOLD", 1 "BRONZE", 2 "NONE", 3 unused, 4..9 the
// tyre compounds, 10 "tires", 11..25 the HUD captions), translated. The empty text for
// an index outside 0..25 or before a dictionary has been loaded.
const char* GetBuiltInLabel(int index);
