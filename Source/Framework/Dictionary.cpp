#include "Framework/Dictionary.h"

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Framework/DictString.h"
#include "Framework/FileList.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace {

constexpr int kLabelCount = 26;
// Index 3 is deliberately unused and reads as the empty text.
constexpr const char* kLabelIds[kLabelCount] = {
    "GOLD", "BRONZE", "NONE", nullptr, "Hard Compound", "Medium Compound", "Soft Compound",
    "Intermediate Compound", "Wet Compound", "Monsoon Compound", "tires", "HUD_Position",
    "HUD_Car_ahead", "HUD_Car_behind", "HUD_HC_Split_leader", "HUD_Lap", "HUD_Outlap",
    "HUD_Hotlap", "HUD_Inlap", "HUD_Best_lap", "HUD_Current_lap", "HUD_Split_lap",
    "HUD_Lap_time", "HUD_PIT_IN", "HUD_PLEASE_YIELD", "HUD_SECTOR",
};

constexpr const char* kLanguageNames[Dictionary::kLanguageCount] = {
    "English", "German", "French", "Italian", "Spanish", "Russian", "Polish", "Czech", "Hungarian", "Portuguese",
};

constexpr const char* kLocaleKey = "__OSC_LOCALE_STRING";
// glibc refuses longer locale names anyway.
constexpr size_t kMaxLocaleName = 255;

// The whole dictionary. Constant-initialised (all empty), so Translate works from the
// constructors of other globals before any dynamic initialisation has run.
struct State {
    // Entries live in blocks of kGrowth that never move, so pointers to them (held by
    // DictStrings) survive any later load.
    std::vector<std::unique_ptr<DictionaryEntry[]>> blocks;
    // The table proper: every entry, ordered by key after each load.
    std::vector<DictionaryEntry*> sorted;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t language = 0;
    std::unique_ptr<tarn::DictString[]> labels; // built once a load succeeded
    bool localeChanged = false;
    char savedLocale[kMaxLocaleName + 1] = {};
    char result[Dictionary::kTextSize] = {};

    void Free()
    {
        // Labels first: they refer to entries.
        labels.reset();
        std::vector<DictionaryEntry*>().swap(sorted);
        std::vector<std::unique_ptr<DictionaryEntry[]>>().swap(blocks);
        capacity = 0;
        count = 0;
    }

    ~State() { Free(); }
};

constinit State gState;

bool KeyLess(const DictionaryEntry* a, const DictionaryEntry* b)
{
    // strcmp compares as unsigned bytes.
    return std::strcmp(a->key.CStr(), b->key.CStr()) < 0;
}

// Copies at most size - 1 bytes and terminates. The source may lie in the destination
// (Translate of a previous result).
void CopyBounded(char* destination, size_t size, const char* source)
{
    const size_t n = strnlen(source, size - 1);
    std::memmove(destination, source, n);
    destination[n] = '\0';
}

DictionaryEntry* AppendEntry(const char* key, const char* text)
{
    if (gState.count == gState.capacity) {
        gState.blocks.push_back(std::make_unique<DictionaryEntry[]>(Dictionary::kGrowth));
        gState.capacity += Dictionary::kGrowth;
        gState.sorted.reserve(static_cast<size_t>(gState.capacity));
    }
    DictionaryEntry& entry = gState.blocks[gState.count / Dictionary::kGrowth][gState.count % Dictionary::kGrowth];
    entry.key.Assign(key);
    entry.text.Assign(text);
    gState.sorted.push_back(&entry);
    ++gState.count;
    return &entry;
}

bool Usable(const char* s) { return s && s[0] != '\0'; }

// UTF-16 columns to the single-byte code page of the language.
class CodePageConverter {
public:
    explicit CodePageConverter(int language)
    {
        const char* codePage = "CP1252";
        if (language == 5)
            codePage = "CP1251";
        else if (language >= 6 && language <= 8)
            codePage = "CP1250";
        const char* unicode = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
        handle = iconv_open(codePage, unicode);
        if (handle == reinterpret_cast<iconv_t>(-1))
            TRACE(1, "No converter from UTF-16 to %s: dictionary texts keep only their ASCII characters", codePage);
    }
    ~CodePageConverter()
    {
        if (handle != reinterpret_cast<iconv_t>(-1))
            iconv_close(handle);
    }
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    // Converts [begin, end) into out (Dictionary::kTextSize bytes) and terminates it. A
    // character the code page lacks, or a broken surrogate, becomes '?'. A result that
    // does not fit gives the empty text. Returns the length.
    size_t Convert(const char16_t* begin, const char16_t* end, char* out) const
    {
        out[0] = '\0';
        if (begin == end)
            return 0;
        if (handle == reinterpret_cast<iconv_t>(-1))
            return ConvertAscii(begin, end, out);
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(begin));
        size_t inLeft = static_cast<size_t>(end - begin) * sizeof(char16_t);
        char* put = out;
        size_t outLeft = Dictionary::kTextSize - 1;
        while (inLeft > 0) {
            if (iconv(handle, &in, &inLeft, &put, &outLeft) != static_cast<size_t>(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL) {
                out[0] = '\0';
                return 0;
            }
            if (outLeft == 0) {
                out[0] = '\0';
                return 0;
            }
            *put++ = '?';
            --outLeft;
            const auto* unit = reinterpret_cast<const char16_t*>(in);
            const bool pair = inLeft >= 4 && unit[0] >= 0xD800 && unit[0] <= 0xDBFF && unit[1] >= 0xDC00 &&
                              unit[1] <= 0xDFFF;
            const size_t skip = pair ? 4 : 2;
            in += std::min(skip, inLeft);
            inLeft -= std::min(skip, inLeft);
        }
        *put = '\0';
        return static_cast<size_t>(put - out);
    }

private:
    static size_t ConvertAscii(const char16_t* begin, const char16_t* end, char* out)
    {
        size_t n = 0;
        for (const char16_t* p = begin; p != end && n < Dictionary::kTextSize - 1; ++p)
            out[n++] = *p < 0x80 ? static_cast<char>(*p) : '?';
        out[n] = '\0';
        return n;
    }

    iconv_t handle;
};

// Buffers of one file load: a line of UTF-16 units and the converted key and text.
struct LineBuffers {
    char16_t line[Dictionary::kTextSize];
    char key[Dictionary::kTextSize];
    char text[Dictionary::kTextSize];
};

// Parses one line and appends its entry, if it gives one. The table is sorted afterwards.
void ParseDictionaryLine(const char16_t* line, int column, const CodePageConverter& converter, LineBuffers& buffers)
{
    // The line ends at its first "//", line feed or carriage return.
    const char16_t* end = line;
    while (*end && *end != u'\n' && *end != u'\r' && !(end[0] == u'/' && end[1] == u'/'))
        ++end;
    if (end == line)
        return;

    // Columns at tabs; a column past the end of the line is empty.
    const char16_t* keyBegin = line;
    const char16_t* keyEnd = line;
    const char16_t* englishBegin = nullptr;
    const char16_t* englishEnd = nullptr;
    const char16_t* ownBegin = nullptr;
    const char16_t* ownEnd = nullptr;
    int index = 0;
    const char16_t* start = line;
    for (const char16_t* p = line;; ++p) {
        if (p != end && *p != u'\t')
            continue;
        if (index == 0)
            keyEnd = p;
        if (index == 2) {
            englishBegin = start;
            englishEnd = p;
        }
        if (index == column) {
            ownBegin = start;
            ownEnd = p;
        }
        if (p == end || index == column)
            break;
        ++index;
        start = p + 1;
    }

    if (converter.Convert(keyBegin, keyEnd, buffers.key) == 0)
        return;
    if (converter.Convert(ownBegin, ownEnd, buffers.text) == 0) {
        if (column == 2 || converter.Convert(englishBegin, englishEnd, buffers.text) == 0)
            return;
    }
    AppendEntry(buffers.key, buffers.text);
}

bool IsPlainLocaleName(const char* name)
{
    // A locale name containing '/' makes the C library load locale files from that path:
    // a dictionary may name a locale, not a folder.
    size_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '/' || c >= 0x7F || n >= kMaxLocaleName)
            return false;
    }
    return n > 0;
}

// Sets the character-type locale named by the dictionary, when this system has it.
void ApplyLocale()
{
    const DictionaryEntry* entry = Dictionary::Find(kLocaleKey);
    if (!entry || entry->text.CStr()[0] == '\0')
        return;
    const char* name = entry->text.CStr();
    if (!IsPlainLocaleName(name)) {
        TRACE(1, "The dictionary's locale is not a locale name; keeping the current one");
        return;
    }
    locale_t probe = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (!probe) {
        TRACE(1, "Locale %s is not installed; keeping the current one", name);
        return;
    }
    freelocale(probe);
    if (!gState.localeChanged) {
        const char* current = setlocale(LC_CTYPE, nullptr);
        if (current && std::strlen(current) <= kMaxLocaleName)
            std::strcpy(gState.savedLocale, current);
        else
            std::strcpy(gState.savedLocale, "C");
        gState.localeChanged = true;
    }
    setlocale(LC_CTYPE, name);
    TRACE(2, "Character-type locale set to %s", name);
}

void BuildLabels()
{
    gState.labels = std::make_unique<tarn::DictString[]>(kLabelCount);
    for (int i = 0; i < kLabelCount; ++i)
        if (kLabelIds[i])
            gState.labels[i].SetKey(kLabelIds[i]);
}

} // namespace

void Dictionary::SetLanguage(int languageIndex) { gState.language = languageIndex; }

int Dictionary::GetLanguage() { return gState.language; }

const char* Dictionary::GetLanguageName(int languageIndex)
{
    return languageIndex >= 0 && languageIndex < kLanguageCount ? kLanguageNames[languageIndex] : "";
}

bool Dictionary::Load(const char* folder, const char* fileName)
{
    bool loaded = false;
    if (fileName) {
        std::string path = folder ? folder : "";
        path += fileName;
        loaded = LoadFile(path.c_str());
    } else {
        FileList list;
        list.Scan("VoranteDictionary.txt", false, folder);
        list.Scan("*.dictionary", false, folder);
        if (list.First()) {
            do {
                if (LoadFile(list.GetPath()))
                    loaded = true;
            } while (list.Next());
        }
    }
    if (loaded && !gState.labels)
        BuildLabels();
    return loaded;
}

bool Dictionary::LoadFile(const char* path)
{
    VfsFile* file = VfsOpen(path, "rb");
    if (!file) {
        TRACE(2, "No dictionary %s", path ? path : "(null)");
        return false;
    }
    // A language outside the table reads the English column.
    const int language = gState.language >= 0 && gState.language < kLanguageCount ? gState.language : 0;
    const CodePageConverter converter(language);
    auto buffers = std::make_unique<LineBuffers>();
    const int before = gState.count;
    // A line longer than the buffer continues as the next line.
    while (VfsGetws(buffers->line, kTextSize, file))
        ParseDictionaryLine(buffers->line, language + 2, converter, *buffers);
    VfsClose(file);
    std::sort(gState.sorted.begin(), gState.sorted.end(), KeyLess);
    TRACE(2, "Dictionary %s: %d entries", path, gState.count - before);
    ApplyLocale();
    return true;
}

int Dictionary::Add(const char* key, const char* text)
{
    if (!Usable(key) || !Usable(text))
        return -1;
    DictionaryEntry* entry = AppendEntry(key, text);
    // Keep the table ordered so that lookups stay right between loads.
    const auto last = gState.sorted.end() - 1;
    const auto place = std::upper_bound(gState.sorted.begin(), last, entry, KeyLess);
    std::rotate(place, last, gState.sorted.end());
    return 0;
}

const DictionaryEntry* Dictionary::Find(const char* id)
{
    if (!id)
        return nullptr;
    int low = 0;
    int high = gState.count;
    while (low < high) {
        const int middle = (low + high) / 2;
        const DictionaryEntry* entry = gState.sorted[static_cast<size_t>(middle)];
        const int order = std::strcmp(id, entry->key.CStr());
        if (order == 0)
            return entry;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

int Dictionary::Lookup(const char* id, char* destination, size_t size)
{
    if (!destination || size < 1)
        return -1;
    const DictionaryEntry* entry = Find(id);
    CopyBounded(destination, size, entry ? entry->text.CStr() : (id ? id : ""));
    return entry ? 0 : -1;
}

const char* Dictionary::Translate(const char* id)
{
    Lookup(id, gState.result, sizeof(gState.result));
    return gState.result;
}

int Dictionary::GetCount() { return gState.count; }

void Dictionary::Reset()
{
    gState.Free();
    gState.language = 0;
    gState.result[0] = '\0';
    if (gState.localeChanged) {
        setlocale(LC_CTYPE, gState.savedLocale);
        gState.localeChanged = false;
    }
}

const char* GetBuiltInLabel(int index)
{
    if (!gState.labels || index < 0 || index >= kLabelCount)
        return "";
    return gState.labels[index].GetText();
}
