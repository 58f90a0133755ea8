#pragma once
// Translation of the program's text ids into the player's language. Until a dictionary
// is loaded every id translates to itself, which is also the fallback for an id that a
// loaded dictionary does not hold.
#include <string>

class Dictionary {
public:
    static const char* Translate(const char* id);
    static void SetLanguage(int languageIndex);
    static int GetLanguage();
    // Loads the dictionary file from the folder; false when there is none.
    static bool Load(const std::string& folder, const char* fileName);
    static void Reset();
};
