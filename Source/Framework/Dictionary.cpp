#include "Framework/Dictionary.h"

#include "Framework/Trace.h"

namespace {
int gLanguage = 0;
}

const char* Dictionary::Translate(const char* id)
{
    return id ? id : "";
}

void Dictionary::SetLanguage(int languageIndex)
{
    gLanguage = languageIndex;
}

int Dictionary::GetLanguage()
{
    return gLanguage;
}

bool Dictionary::Load(const std::string& folder, const char* fileName)
{
    // The multi-language files are not read yet: every id stands for itself.
    TRACE(2, "Dictionary not loaded from %s%s", folder.c_str(), fileName ? fileName : "");
    return false;
}

void Dictionary::Reset()
{
    gLanguage = 0;
}
