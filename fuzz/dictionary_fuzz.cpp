// Arbitrary bytes as the dictionary file of a folder, loaded in languages of each code
// page, then looked up through Translate, bounded Lookup, DictString and the label table.
// Every text handed out must fit the result buffer, and in English every line with a
// plain ASCII key and an English text must be found again by its key.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Framework/DictString.h"
#include "Framework/Dictionary.h"

namespace {

// Plain arrays: the exit handler that removes the folder may run after the destructors
// of other globals.
char gFolder[64];
char gFile[96];

void RemoveFolder()
{
    std::remove(gFile);
    rmdir(gFolder);
}

bool WriteInput(const uint8_t* data, size_t size)
{
    if (!gFolder[0]) {
        char name[] = "/tmp/vorante-dictionary-fuzz-XXXXXX";
        if (!mkdtemp(name))
            return false;
        std::snprintf(gFolder, sizeof(gFolder), "%s/", name);
        std::snprintf(gFile, sizeof(gFile), "%sVoranteDictionary.txt", gFolder);
        std::atexit(RemoveFolder);
    }
    FILE* out = std::fopen(gFile, "wb");
    if (!out)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckText(const char* text)
{
    Check(text && std::strlen(text) < static_cast<size_t>(Dictionary::kTextSize));
}

// The ASCII keys of the lines that give an English entry, found by a plain reading of the
// file: lines of at most kTextSize - 1 little-endian units, each ending at its first zero,
// line feed, carriage return or "//", columns at tabs.
void CheckEnglishKeysAreFound(const uint8_t* data, size_t size)
{
    const size_t units = size / 2;
    auto unitAt = [data](size_t i) { return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
    size_t i = 0;
    while (i < units) {
        // One line as the reader gets it.
        const size_t begin = i;
        size_t end = begin;
        while (end < units && end - begin < static_cast<size_t>(Dictionary::kTextSize - 1)) {
            if (unitAt(end++) == u'\n')
                break;
        }
        i = end;
        size_t stop = begin;
        while (stop < end) {
            const char16_t u = unitAt(stop);
            if (u == 0 || u == u'\n' || u == u'\r' || (u == u'/' && stop + 1 < end && unitAt(stop + 1) == u'/'))
                break;
            ++stop;
        }
        std::string key;
        bool ascii = true;
        int column = 0;
        size_t englishLength = 0;
        for (size_t j = begin; j < stop; ++j) {
            const char16_t u = unitAt(j);
            if (u == u'\t') {
                ++column;
                continue;
            }
            if (column == 0) {
                ascii = ascii && u < 0x80;
                key += static_cast<char>(u);
            } else if (column == 2) {
                ++englishLength;
            }
        }
        if (ascii && !key.empty() && englishLength > 0)
            Check(Dictionary::Find(key.c_str()) != nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteInput(data, size))
        return 0;
    // Ids taken from the input itself (as bytes) and a few fixed ones.
    std::string fromInput(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    fromInput = fromInput.c_str();
    const char* probes[] = {"", "key", "__OSC_LOCALE_STRING", "?", fromInput.c_str()};

    for (int language : {0, 1, 5, 6, 11}) {
        Dictionary::Reset();
        Dictionary::SetLanguage(language);
        Check(Dictionary::Load(gFolder, nullptr));
        Check(Dictionary::GetCount() >= 0);
        for (int i = -1; i <= 26; ++i)
            CheckText(GetBuiltInLabel(i));
        for (const char* id : probes) {
            const DictionaryEntry* entry = Dictionary::Find(id);
            if (entry) {
                Check(entry->key.CStr()[0] != '\0' && entry->text.CStr()[0] != '\0');
                Check(std::strcmp(entry->key.CStr(), id) == 0);
            }
            CheckText(Dictionary::Translate(id));
            std::unique_ptr<char[]> small(new char[7]);
            Check(Dictionary::Lookup(id, small.get(), 7) == (entry ? 0 : -1));
            Check(std::strlen(small.get()) < 7);
            tarn::DictString string(id);
            CheckText(string.GetText());
            CheckText(string.GetKey());
            Check((string.GetMode() == tarn::DictString::kEntry) == (entry != nullptr));
        }
        if (language == 0)
            CheckEnglishKeysAreFound(data, size);
        // An entry added between loads is found at once.
        Check(Dictionary::Add("\xff\xff", "end") == 0);
        Check(Dictionary::Find("\xff\xff") != nullptr);
    }
    Dictionary::Reset();
    return 0;
}
