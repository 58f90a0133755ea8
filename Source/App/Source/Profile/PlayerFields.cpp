#include "App/Source/Profile/PlayerFields.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace tarn {

namespace {

PFFieldList* gRegisteringList = nullptr;

// The C run-time's atol as the profile format was written against it: a 32-bit long, so
// numbers beyond its range saturate instead of wrapping.
int64_t ParseInteger(const char* text)
{
    const long long number = std::strtoll(text, nullptr, 10);
    return number;
}

int32_t SaturateInt32(int64_t number)
{
    return static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
}

// Case-insensitive (ASCII) hash of a key of the given length.
uint32_t HashKey(const char* key, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

bool KeyEqualsName(const char* key, size_t length, const char* name)
{
    return std::strlen(name) == length && strncasecmp(key, name, length) == 0;
}

// One field line: name="value", then " // comment" when there is one, and the line feed.
// Written piece by piece rather than through a format: a profile is a thousand such
// lines, and parsing a printf format for each was most of what a save cost.
bool WriteFieldLine(KovUtility::SmartFile* out, const char* name, const char* value, const char* comment = "")
{
    bool ok = out->WriteString(name);
    ok = out->WriteString("=\"") && ok;
    ok = out->WriteString(value) && ok;
    if (comment[0] != '\0') {
        ok = out->WriteString("\" // ") && ok;
        ok = out->WriteString(comment) && ok;
        return out->WriteString("\n") && ok;
    }
    return out->WriteString("\"\n") && ok;
}

// The decimal text of a number, terminated, in a buffer of at least 12 characters.
void FormatInt(int32_t number, char* buffer, size_t size)
{
    *std::to_chars(buffer, buffer + size - 1, number).ptr = '\0';
}

} // namespace

// ---- BasePF ----

void BasePF::Register()
{
    if (gRegisteringList && gRegisteringList->IsRegistering())
        gRegisteringList->Append(this);
}

char* CutFieldValue(char* value)
{
    if (char* comment = std::strstr(value, "//"))
        *comment = '\0';
    if (*value == '"')
        ++value;
    if (char* quote = std::strrchr(value, '"'))
        *quote = '\0';
    return value;
}

bool BasePF::MatchKey(char* line)
{
    char* equals = std::strchr(line, '=');
    if (!equals)
        return false;
    if (!KeyEqualsName(line, static_cast<size_t>(equals - line), GetName()))
        return false;
    Parse(CutFieldValue(equals + 1));
    return true;
}

// ---- PFDataSeparator ----

void PFDataSeparator::Register(const char* section)
{
    std::string line = "[ ";
    line += section ? section : "";
    line += " ]";
    SetName(line.c_str());
    BasePF::Register();
}

bool PFDataSeparator::Write(KovUtility::SmartFile* out)
{
    bool ok = out->WriteString("\n");
    ok = out->WriteString(GetName()) && ok;
    ok = out->WriteString("\n") && ok;
    return ok;
}

// ---- PFString ----

void PFString::Init(const char* fieldName, const char* initialValue, const char* fieldComment)
{
    SetName(fieldName);
    comment.Assign(fieldComment ? fieldComment : "");
    Set(initialValue);
    Register();
}

size_t PFString::MaxValueLength() const
{
    // name, '=', two quotes and the line feed must fit one read of the reader.
    const size_t overhead = std::strlen(GetName()) + 4;
    const size_t line = kPFLineBufferSize - 1;
    return overhead < line ? line - overhead : 0;
}

void PFString::Set(const char* text)
{
    if (!text)
        text = "";
    const size_t length = std::min(std::strcspn(text, "\r\n"), MaxValueLength());
    if (text[length] == '\0') {
        value.Assign(text);
        return;
    }
    const std::string cut(text, length);
    value.Assign(cut.c_str());
}

bool PFString::Write(KovUtility::SmartFile* out)
{
    if (secret)
        return true;
    return WriteFieldLine(out, GetName(), Get());
}

bool PFString::Parse(const char* text)
{
    Set(text);
    return true;
}

// ---- PFController ----

void PFController::Init(const char* fieldName, int32_t initialDevice, int32_t initialCode)
{
    SetName(fieldName);
    defaultDevice = device = initialDevice;
    defaultCode = code = initialCode;
    Register();
}

bool PFController::Write(KovUtility::SmartFile* out)
{
    char text[32] = "(";
    FormatInt(device, text + 1, 12);
    std::strcat(text, ", ");
    const size_t length = std::strlen(text);
    FormatInt(code, text + length, 12);
    std::strcat(text, ")");
    return WriteFieldLine(out, GetName(), text);
}

namespace {

// One "%d" of scanf: optional white space, an optional sign and at least one digit.
// Numbers beyond 32 bits saturate. False (nothing consumed) when there is no number.
bool ScanInt(const char*& p, int32_t* out)
{
    const char* q = p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r'))
        ++q;
    const char* digits = q;
    if (*digits == '+' || *digits == '-')
        ++digits;
    if (*digits < '0' || *digits > '9')
        return false;
    char* end = nullptr;
    const long long number = std::strtoll(q, &end, 10);
    *out = SaturateInt32(number);
    p = end;
    return true;
}

} // namespace

bool PFController::Parse(const char* text)
{
    // "(%d, %d)": each number that was read is stored, a missing one becomes 0.
    int32_t first = 0;
    int32_t second = 0;
    int read = 0;
    const char* p = text;
    if (*p == '(') {
        ++p;
        if (ScanInt(p, &first)) {
            read = 1;
            if (*p == ',') {
                ++p;
                if (ScanInt(p, &second))
                    read = 2;
            }
        }
    }
    device = first;
    code = second;
    return read == 2;
}

// ---- PFData<T> ----

int FormatFieldFloat(float value, char* buffer, size_t size)
{
    const double number = value;
    const bool wide = std::isnan(number) || number == 0.0 || std::fabs(number) >= 0.001;
    if (size == 0)
        return 0;
    // Fixed notation at a given precision is printf's own text for it, without the format.
    const auto result = std::to_chars(buffer, buffer + size - 1, number, std::chars_format::fixed, wide ? 5 : 10);
    if (result.ec != std::errc()) {
        buffer[0] = '\0';
        return 0;
    }
    *result.ptr = '\0';
    return static_cast<int>(result.ptr - buffer);
}

template <typename T>
bool PFData<T>::Write(KovUtility::SmartFile* out)
{
    char text[64];
    if constexpr (std::is_same_v<T, bool>) {
        FormatInt(value ? 1 : 0, text, sizeof(text));
    } else if constexpr (std::is_same_v<T, float>) {
        FormatFieldFloat(value, text, sizeof(text));
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        // The same 32 bits as a signed number: values from 2^31 up read as negative and
        // convert back to the same bits.
        FormatInt(static_cast<int32_t>(value), text, sizeof(text));
    } else {
        FormatInt(static_cast<int32_t>(value), text, sizeof(text));
    }
    return WriteFieldLine(out, GetName(), text, comment.CStr());
}

template <typename T>
bool PFData<T>::Parse(const char* text)
{
    if (!text || !*text)
        return false;
    if constexpr (std::is_same_v<T, bool>) {
        Set(std::strcmp(text, "0") != 0);
    } else if constexpr (std::is_same_v<T, float>) {
        const double number = std::strtod(text, nullptr);
        // A value that is not a number would pass every range check; keep the old one.
        if (std::isnan(number))
            return false;
        const double bounded = std::isinf(number) ? number : std::clamp<double>(number, -FLT_MAX, FLT_MAX);
        Set(static_cast<float>(bounded));
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        // Written as the signed form of the same bits, so both "-1" and "4294967295"
        // stand for 4294967295.
        const int64_t number = std::clamp<int64_t>(ParseInteger(text), INT32_MIN, UINT32_MAX);
        Set(static_cast<uint32_t>(number));
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        Set(static_cast<uint16_t>(static_cast<uint32_t>(SaturateInt32(ParseInteger(text))) & 0xFFFFu));
    } else {
        Set(SaturateInt32(ParseInteger(text)));
    }
    return true;
}

template class PFData<bool>;
template class PFData<int32_t>;
template class PFData<uint32_t>;
template class PFData<uint16_t>;
template class PFData<float>;
template class PFData<DetailLevel>;
template class PFData<DifficultyMode>;
template class PFData<DrivingAidValue>;
template class PFData<FFBEffectsLevel>;
template class PFData<FFBWaveType>;
template class PFData<FlagRuleSetting>;
template class PFData<MechFailureRate>;
template class PFData<MultiConnectionType>;
template class PFData<MultiEnumType>;
template class PFData<RCadeSetting>;
template class PFData<RaceLengthType>;
template class PFData<SettingsMode>;
template class PFData<StartingCameraView>;
template class PFData<TvOverlayHUD>;
template class PFData<UnitSystem>;
template class PFData<WeatherCond>;

// ---- PFTextOutput ----

bool PFTextOutput::VPrintf(const char* format, va_list args)
{
    if (!format)
        return false;
    char local[kPrintfBufferSize];
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(local, sizeof(local), format, copy);
    va_end(copy);
    if (length <= 0)
        return false;
    if (length < static_cast<int>(sizeof(local))) {
        text.append(local, static_cast<size_t>(length));
        return true;
    }
    const size_t start = text.size();
    text.resize(start + static_cast<size_t>(length) + 1);
    std::vsnprintf(&text[start], static_cast<size_t>(length) + 1, format, args);
    text.resize(start + static_cast<size_t>(length));
    return true;
}

bool PFTextOutput::WriteString(const char* source)
{
    if (!source)
        return false;
    text.append(source);
    return true;
}

int PFTextOutput::Write(const void* bytes, int count)
{
    if (!bytes || count <= 0)
        return 0;
    text.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    return count;
}

// ---- PFFieldList ----

// The fields in list order with the case-insensitive hash of each name, and the same
// positions sorted by hash (then by position), so that a key is found by a binary search.
struct PFFieldList::KeyIndex {
    struct Entry {
        uint32_t hash;
        uint32_t index;
    };
    std::vector<BasePF*> fields;
    // Every name as indexed, each with its terminator, in list order.
    std::string names;
    std::vector<Entry> sorted;
};

PFFieldList::PFFieldList() = default;

PFFieldList::~PFFieldList()
{
    if (gRegisteringList == this)
        gRegisteringList = nullptr;
    Clear();
}

void PFFieldList::SetRegistering(bool open)
{
    registering = open ? 1 : 0;
    gRegisteringList = open ? this : nullptr;
}

PFFieldList* PFFieldList::GetRegistering() { return gRegisteringList; }
void PFFieldList::ResetRegistering() { gRegisteringList = nullptr; }

void PFFieldList::Append(BasePF* field) { fields.PushBack(field, false); }
void PFFieldList::Clear() { fields.Clear(); }

bool PFFieldList::WriteAll(KovUtility::SmartFile* out, const char* header)
{
    if (!out)
        return false;
    bool ok = true;
    if (header)
        ok = out->WriteString(header);
    for (BasePF* field = fields.First(); field; field = fields.Next()) {
        if (field->GetName()[0] != '\0')
            ok = field->Write(out) && ok;
    }
    return ok;
}

int PFFieldList::CountValueLines() const
{
    int count = 0;
    fields.ForEach([&count](const BasePF* field) { count += field->HasValueLine() ? 1 : 0; });
    return count;
}

const PFFieldList::KeyIndex& PFFieldList::CurrentKeyIndex()
{
    if (!keyIndex)
        keyIndex = std::make_unique<KeyIndex>();
    KeyIndex& index = *keyIndex;
    // Names are public and may change after registration, so the kept index is checked
    // against every field and name; that is a walk, the sort is what is saved.
    bool same = static_cast<size_t>(fields.GetCount()) == index.fields.size();
    size_t position = 0;
    size_t offset = 0;
    fields.ForEach([&](BasePF* field) {
        if (!same)
            return;
        const char* name = field->GetName();
        const size_t size = std::strlen(name) + 1;
        same = index.fields[position++] == field && offset + size <= index.names.size() &&
               std::memcmp(index.names.data() + offset, name, size) == 0;
        offset += size;
    });
    if (same)
        return index;

    index.fields.clear();
    index.names.clear();
    index.sorted.clear();
    const size_t count = static_cast<size_t>(fields.GetCount());
    index.fields.reserve(count);
    index.sorted.reserve(count);
    fields.ForEach([&index](BasePF* field) {
        const char* name = field->GetName();
        const size_t length = std::strlen(name);
        index.sorted.push_back({HashKey(name, length), static_cast<uint32_t>(index.fields.size())});
        index.fields.push_back(field);
        index.names.append(name, length + 1);
    });
    std::sort(index.sorted.begin(), index.sorted.end(), [](const KeyIndex::Entry& a, const KeyIndex::Entry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
    return index;
}

// Hands each line to the first field, in list order, that has not been filled yet and
// whose name equals the line's key. The fields are indexed by a case-insensitive hash of
// their names, so a line costs a lookup instead of a walk over the list.
class PFFieldList::Matcher {
public:
    explicit Matcher(const KeyIndex& index) : index_(index), candidates_(index.fields) {}

    void OfferLine(char* line)
    {
        // A line of the form "// ..." is never read, even when it holds a key.
        if (line[0] == '/' && line[1] == '/')
            return;
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        char* equals = std::strchr(line, '=');
        if (!equals)
            return;
        const size_t keyLength = static_cast<size_t>(equals - line);
        const uint32_t hash = HashKey(line, keyLength);
        auto it = std::lower_bound(index_.sorted.begin(), index_.sorted.end(), hash,
                                   [](const KeyIndex::Entry& entry, uint32_t h) { return entry.hash < h; });
        for (; it != index_.sorted.end() && it->hash == hash; ++it) {
            BasePF*& candidate = candidates_[it->index];
            if (candidate && KeyEqualsName(line, keyLength, candidate->GetName())) {
                candidate->Parse(CutFieldValue(equals + 1));
                candidate = nullptr;
                return;
            }
        }
    }

    int CountUnfilled() const
    {
        int count = 0;
        for (const BasePF* field : candidates_)
            count += field && field->HasValueLine() ? 1 : 0;
        return count;
    }

private:
    const KeyIndex& index_;
    // The fields not filled yet, by list position (null once filled).
    std::vector<BasePF*> candidates_;
};

int PFFieldList::ReadFile(KovUtility::SmartFile* in)
{
    if (!in)
        return 0;
    Matcher matcher(CurrentKeyIndex());
    char line[kPFLineBufferSize];
    while (in->ReadLine(line, sizeof(line)))
        matcher.OfferLine(line);
    return matcher.CountUnfilled();
}

int PFFieldList::ReadText(const char* text, size_t length)
{
    if (!text)
        return 0;
    Matcher matcher(CurrentKeyIndex());
    char line[kPFLineBufferSize];
    size_t position = 0;
    while (position < length) {
        // As the file reader takes it: up to 2047 bytes, through the first line feed.
        const size_t window = std::min(sizeof(line) - 1, length - position);
        const void* feed = std::memchr(text + position, '\n', window);
        const size_t take = feed ? static_cast<size_t>(static_cast<const char*>(feed) - (text + position)) + 1 : window;
        std::memcpy(line, text + position, take);
        line[take] = '\0';
        position += take;
        matcher.OfferLine(line);
    }
    return matcher.CountUnfilled();
}

} // namespace tarn
