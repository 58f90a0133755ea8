/*
 * Reads text made of sections and keyword lines and stores the values into variables, buffers or
 * callbacks registered beforehand. Registration fills one table per section, the one that
 * AddSection or SelectSection made current. Parse then prepares the keywords, cuts the text into
 * lines, lets ParseLine classify each, and hands the values of a keyword line to the matching
 * entries of the section the text is in. Names pass through TableName on both sides, so that they
 * compare alike. ParseLine leaves its result in members that the next line overwrites, and
 * registered targets must stay alive for as long as Parse may run.
 */
#include "Framework/KeywordParser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Framework/StringUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

using Values = std::span<const KeywordParser::KeywordValue>;

// The grammar's character classes are ASCII only: the files are Windows-1252 bytes,
// and the C library's classification would change with the locale.
bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsIdent(char c)
{
    return IsLetter(c) || IsDigit(c) || c == '_';
}
bool IsWord(char c)
{
    // The characters of bare values and tuple elements, enough for "-3.5" or "car.dat". A '+' is
    // not among them: it ends a bare value and makes a tuple malformed.
    return IsIdent(c) || c == '.' || c == '-';
}

// Values convert as the C library's atol and atof read them: leading digits count, a
// text without any gives 0. The files were written for 32-bit integers, so a number
// beyond that range saturates instead of wrapping.
bool ToValue(const KeywordParser::KeywordValue& value, int32_t& out)
{
    // strtol itself stops at the limits of long, so "3000000000" gives 2147483647 whether long has
    // 32 or 64 bits. "12.7" gives 12. This conversion cannot fail, unlike the other three.
    const long parsed = std::strtol(value.text.c_str(), nullptr, 10);
    if (parsed > std::numeric_limits<int32_t>::max())
        out = std::numeric_limits<int32_t>::max();
    else if (parsed < std::numeric_limits<int32_t>::min())
        out = std::numeric_limits<int32_t>::min();
    else
        out = static_cast<int32_t>(parsed);
    return true;
}

// "nan", "inf" and exponents beyond the range read as values that are not finite; stored,
// they would spread through every sum the simulation makes with them. Such a value is
// refused, and the field keeps what it held.
bool ToValue(const KeywordParser::KeywordValue& value, double& out)
{
    // out is overwritten even when the value is refused, so callers convert into a local and copy
    // only on success.
    out = std::strtod(value.text.c_str(), nullptr);
    return std::isfinite(out);
}

bool ToValue(const KeywordParser::KeywordValue& value, float& out)
{
    // Parsed as a double and checked before narrowing, because converting a double outside float's
    // range is undefined. "1e39" is finite as a double but is refused here.
    const double parsed = std::strtod(value.text.c_str(), nullptr);
    if (!std::isfinite(parsed) || std::fabs(parsed) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(parsed);
    return true;
}

// True when the text reads as a number that is not finite as a float.
bool IsNonFiniteNumber(const KeywordParser::KeywordValue& value)
{
    float ignored = 0.0f;
    return !ToValue(value, ignored);
}

bool ToValue(const KeywordParser::KeywordValue& value, bool& out)
{
    // Just the exact texts "0" and "1" count; "true", "01" or "2" fail and leave the target alone.
    if (value.text == "0") {
        out = false;
        return true;
    }
    if (value.text == "1") {
        out = true;
        return true;
    }
    return false;
}

// Stores value i into target i; a missing target, and so a value beyond the last
// target, fails. Values stored before a failure stay stored.
template <typename T, size_t N>
bool StoreIntoTargets(T* const (&targets)[N], Values values)
{
    // Fewer values than targets is fine: the remaining targets keep what they held. With two
    // targets set, "(5,6,7)" stores 5 and 6 and then fails at the third, null target.
    for (size_t i = 0; i < values.size(); ++i) {
        if (i >= N || targets[i] == nullptr)
            return false;
        T converted;
        if (!ToValue(values[i], converted))
            return false;
        *targets[i] = converted;
    }
    return true;
}

// Converts all values first and hands them over in one call; the count must be the
// callback's own.
template <typename T, typename Callback>
bool StoreIntoCallback(Callback& callback, Values values)
{
    // The upper limit of 4 matches both the local array and the parameters of OnValues.
    const int count = callback.GetValueCount();
    if (count < 1 || count > 4 || static_cast<size_t>(count) != values.size())
        return false;
    T converted[4] = {};
    for (size_t i = 0; i < values.size(); ++i)
        if (!ToValue(values[i], converted[i]))
            return false;
    // OnValues takes four arguments whatever the count; those beyond it are the zeros from the
    // initialisation.
    callback.OnValues(converted[0], converted[1], converted[2], converted[3]);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------
// Keywords

class KeywordParser::Keyword {
public:
    // Virtual because the tables own the keywords through pointers to this base class.
    virtual ~Keyword() = default;
    // Called on every keyword at the start of each parse.
    virtual void Prepare() {}
    // Takes the values of one line; false stops the other keywords of that name.
    virtual bool Store(Values values) = 0;
};

// Records that a keyword line was present, whatever its value. With keep 0 the flag is cleared at
// the start of each parse, so it describes the latest text alone; any other keep leaves an earlier
// true standing. The line must still be well formed, with a name, '=' and a value, to get this
// far.
class KeywordParser::Keyword_ExistsCheck : public KeywordParser::Keyword {
public:
    Keyword_ExistsCheck(int keep, bool* target) : keep_(keep), target_(target) {}
    void Prepare() override
    {
        if (keep_ == 0 && target_ != nullptr)
            *target_ = false;
    }
    bool Store(Values) override
    {
        if (target_ != nullptr)
            *target_ = true;
        return true;
    }

private:
    int32_t keep_;
    bool* target_;
};

// Delivers text to a callback, or copies it into a caller's buffer of capacity bytes. A callback,
// when given, is owned by the keyword and takes precedence over the buffer.
class KeywordParser::Keyword_String : public KeywordParser::Keyword {
public:
    Keyword_String(char* buffer, int capacity, Callback_String* callback, int caseMode)
        : buffer_(buffer), capacity_(capacity), callback_(callback), caseMode_(caseMode)
    {
    }
    bool Store(Values values) override
    {
        if (values.empty())
            return false;
        // A tuple passes its first element.
        const KeywordValue& value = values.front();
        // Mode 0 raises the case of unquoted text only: abc becomes ABC, while "abc" in quotes
        // stays. Mode 1 raises both, and any other mode leaves the text as written.
        const bool upper = caseMode_ == 1 || (caseMode_ == 0 && value.quoted == 0);
        std::string upperText;
        if (upper)
            upperText = StringToUpper(value.text);
        const std::string& text = upper ? upperText : value.text;
        if (callback_) {
            // The pointer refers to a local string or to the parser's reused value storage, so a
            // callback that needs the text after it returns has to copy it.
            callback_->OnString(text.c_str());
            return true;
        }
        // The capacity includes the terminator: a text of 7 characters needs 8. A longer one is
        // refused whole rather than cut, and the buffer keeps its content.
        if (buffer_ == nullptr || capacity_ < 1 ||
            static_cast<size_t>(capacity_) < text.size() + 1)
            return false;
        std::memcpy(buffer_, text.c_str(), text.size() + 1);
        return true;
    }

private:
    char* buffer_;
    int32_t capacity_;
    std::unique_ptr<Callback_String> callback_;
    int32_t caseMode_;
};

// Holds up to four targets or one owned callback; the callback, when present, decides how many
// values a line must have. Keyword_Long and Keyword_Double follow the same pattern and differ in
// the conversion that ToValue picks for their type.
class KeywordParser::Keyword_Bool : public KeywordParser::Keyword {
public:
    Keyword_Bool(bool* t0, bool* t1, bool* t2, bool* t3, Callback_Bool* callback)
        : targets_{t0, t1, t2, t3}, callback_(callback)
    {
    }
    bool Store(Values values) override
    {
        return callback_ ? StoreIntoCallback<bool>(*callback_, values)
                         : StoreIntoTargets(targets_, values);
    }

private:
    bool* targets_[4];
    std::unique_ptr<Callback_Bool> callback_;
};

class KeywordParser::Keyword_Long : public KeywordParser::Keyword {
public:
    Keyword_Long(int32_t* t0, int32_t* t1, int32_t* t2, int32_t* t3, Callback_Long* callback)
        : targets_{t0, t1, t2, t3}, callback_(callback)
    {
    }
    bool Store(Values values) override
    {
        return callback_ ? StoreIntoCallback<int32_t>(*callback_, values)
                         : StoreIntoTargets(targets_, values);
    }

private:
    int32_t* targets_[4];
    std::unique_ptr<Callback_Long> callback_;
};

class KeywordParser::Keyword_Double : public KeywordParser::Keyword {
public:
    Keyword_Double(double* t0, double* t1, double* t2, double* t3, Callback_Double* callback)
        : targets_{t0, t1, t2, t3}, callback_(callback)
    {
    }
    bool Store(Values values) override
    {
        return callback_ ? StoreIntoCallback<double>(*callback_, values)
                         : StoreIntoTargets(targets_, values);
    }

private:
    double* targets_[4];
    std::unique_ptr<Callback_Double> callback_;
};

// Takes up to eight targets and has no callback form, since callbacks receive at most four values.
class KeywordParser::Keyword_Float : public KeywordParser::Keyword {
public:
    explicit Keyword_Float(float* const (&targets)[8])
    {
        std::memcpy(targets_, targets, sizeof(targets_));
    }
    bool Store(Values values) override { return StoreIntoTargets(targets_, values); }

private:
    float* targets_[8];
};

// ---------------------------------------------------------------------------------
// Callbacks

KeywordParser::Callback_Double_Multiply::Callback_Double_Multiply(
    double* target0, double factor0, double* target1, double factor1, double* target2,
    double factor2, double* target3, double factor3)
    : targets_{target0, target1, target2, target3}, factors_{factor0, factor1, factor2, factor3}
{
    // Targets count up to the first null, so one set after a gap is not used. With none at all the
    // count is 0, which StoreIntoCallback refuses before OnValues is called.
    while (count_ < 4 && targets_[count_] != nullptr)
        ++count_;
}

int KeywordParser::Callback_Double_Multiply::GetValueCount()
{
    return count_;
}

int KeywordParser::Callback_Double_Multiply::OnValues(double v0, double v1, double v2, double v3)
{
    const double values[4] = {v0, v1, v2, v3};
    // StoreIntoCallback has checked that exactly count_ values came. With a factor of 0.5, a value
    // of 30 in the text is stored as 15.
    for (int i = 0; i < count_; ++i)
        *targets_[i] = values[i] * factors_[i];
    return count_;
}

// ---------------------------------------------------------------------------------
// Registration

KeywordParser::KeywordParser() = default;
// Defaulted here rather than in the header, because destroying the tables needs the full
// definition of Keyword, which exists only in this source.
KeywordParser::~KeywordParser() = default;

// Opens a section for the Add calls that follow, creating it on first use. Naming an existing
// section again keeps its keywords and adds to them.
void KeywordParser::AddSection(const char* name)
{
    const std::string key = TableName(name);
    auto it = sections_.find(key);
    if (it == sections_.end())
        it = sections_.emplace(key, KeywordTable()).first;
    currentSection_ = &it->second;
}

void KeywordParser::SelectSection(const char* name)
{
    const auto it = sections_.find(TableName(name));
    // An unknown name selects nothing, and keywords added afterwards are dropped by AddKeyword
    // until a section is current again.
    currentSection_ = it == sections_.end() ? nullptr : &it->second;
}

void KeywordParser::EndSection()
{
    currentSection_ = nullptr;
}

bool KeywordParser::HasKeyword(const char* section, const char* keyword) const
{
    const auto it = sections_.find(TableName(section));
    // Looks at registration alone: a keyword that the filter holds back is still reported as
    // present.
    return it != sections_.end() && it->second.find(TableName(keyword)) != it->second.end();
}

void KeywordParser::AddKeyword(const char* name, Keyword* keyword)
{
    // Takes ownership at once, so that the early return below also frees the keyword and any
    // callback inside it.
    std::unique_ptr<Keyword> owned(keyword);
    if (currentSection_ == nullptr) {
        // A registration outside a section could never be reached by a line; drop it
        // (and its callback) rather than keep an object nothing owns.
        TRACE(1, "KeywordParser: keyword \"%s\" added outside a section is ignored", name);
        return;
    }
    // Several keywords may share a name; DispatchKeyword then offers them the same line one after
    // another.
    currentSection_->emplace(TableName(name), std::move(owned));
}

void KeywordParser::AddExistsCheck(const char* name, int keep, bool* target)
{
    AddKeyword(name, new Keyword_ExistsCheck(keep, target));
}

// The buffer is kept by address and written during Parse, so it must outlive the parser's use, as
// must the targets of the other Add calls.
void KeywordParser::AddString(const char* name, char* buffer, int capacity, int caseMode)
{
    AddKeyword(name, new Keyword_String(buffer, capacity, nullptr, caseMode));
}

// Ownership of the callback passes to the parser, here and in the three other callback forms. It
// must come from new, and the same object must not be registered twice.
void KeywordParser::AddStringCallback(const char* name, Callback_String* callback, int caseMode)
{
    AddKeyword(name, new Keyword_String(nullptr, 0, callback, caseMode));
}

void KeywordParser::AddBool(const char* name, bool* t0, bool* t1, bool* t2, bool* t3)
{
    AddKeyword(name, new Keyword_Bool(t0, t1, t2, t3, nullptr));
}

void KeywordParser::AddLong(const char* name, int32_t* t0, int32_t* t1, int32_t* t2, int32_t* t3)
{
    AddKeyword(name, new Keyword_Long(t0, t1, t2, t3, nullptr));
}

void KeywordParser::AddDouble(const char* name, double* t0, double* t1, double* t2, double* t3)
{
    AddKeyword(name, new Keyword_Double(t0, t1, t2, t3, nullptr));
}

void KeywordParser::AddFloat(const char* name, float* t0, float* t1, float* t2, float* t3,
                             float* t4, float* t5, float* t6, float* t7)
{
    // Targets are filled from the left, so the first null among them limits how many values a line
    // may carry.
    float* const targets[8] = {t0, t1, t2, t3, t4, t5, t6, t7};
    AddKeyword(name, new Keyword_Float(targets));
}

void KeywordParser::AddBoolCallback(const char* name, Callback_Bool* callback)
{
    AddKeyword(name, new Keyword_Bool(nullptr, nullptr, nullptr, nullptr, callback));
}

void KeywordParser::AddLongCallback(const char* name, Callback_Long* callback)
{
    AddKeyword(name, new Keyword_Long(nullptr, nullptr, nullptr, nullptr, callback));
}

void KeywordParser::AddDoubleCallback(const char* name, Callback_Double* callback)
{
    AddKeyword(name, new Keyword_Double(nullptr, nullptr, nullptr, nullptr, callback));
}

std::string KeywordParser::TableName(std::string_view name) const
{
    // Stored keys are folded when they are registered, so ignoreCase_ has to be the same then and
    // at lookup. If it were turned on later, the stored key "Mass" would no longer be found under
    // "MASS".
    std::string key(name);
    if (ignoreCase_) {
        // Names are plain ASCII; bytes above 127 stay as they are.
        for (char& c : key)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

// ---------------------------------------------------------------------------------
// Filter

void KeywordParser::AddKeywordFilter(const std::string& pattern)
{
    // A pattern is expanded at once against the sections that exist now, so filters belong after
    // registration: keywords added later are not matched by an earlier wildcard, and with no
    // section even a plain name adds nothing. The resulting names form one set shared by all
    // sections.
    for (const auto& section : sections_)
        ExpandPattern(TableName(pattern), section.second);
}

void KeywordParser::ExpandPattern(const std::string& pattern, const KeywordTable& table)
{
    const size_t star = pattern.find('*');
    if (star == std::string::npos) {
        // A name without '*' is taken as it is, whether or not this table has it.
        keywordFilter_.insert(pattern);
        return;
    }
    // Only the first '*' is a wildcard; a second one is part of the suffix.
    const std::string_view prefix(pattern.data(), star);
    const std::string_view suffix(pattern.data() + star + 1, pattern.size() - star - 1);
    // upper_bound jumps over further keywords of the same name, so each distinct name is tested
    // once.
    for (auto it = table.begin(); it != table.end(); it = table.upper_bound(it->first)) {
        const std::string& name = it->first;
        // Keeps prefix and suffix from sharing characters. For "AB*BC" the name "ABC" matches at
        // both ends, but 3 + 1 is less than 5, so it is skipped; "ABBC" passes.
        if (name.size() + 1 < pattern.size())
            continue;
        if (!prefix.empty() && !name.starts_with(prefix))
            continue;
        if (!suffix.empty() && !name.ends_with(suffix))
            continue;
        keywordFilter_.insert(name);
    }
}

void KeywordParser::SetFilterEnabled(bool enabled)
{
    // Once enabled, an empty filter set lets no keyword through.
    filterEnabled_ = enabled;
}

// ---------------------------------------------------------------------------------
// Parsing

void KeywordParser::Parse(const char* text, size_t length, const std::string& sourceName)
{
    // Runs over every section, and before the text is looked at, so exists flags are cleared even
    // for null text, for sections the text never mentions and for keywords the filter holds back.
    for (auto& section : sections_)
        for (auto& keyword : section.second)
            keyword.second->Prepare();

    if (text == nullptr)
        length = 0;
    // These members borrow the caller's text and name for the length of this call and are cleared
    // at the end. Callbacks run while they are in use, so a callback must not call Parse on the
    // same parser.
    textBegin_ = text;
    textEnd_ = text + length;
    readPosition_ = textBegin_;
    sourceName_ = &sourceName;
    lineNumber_ = 0;
    // The section the text is in, separate from currentSection_, which serves registration.
    // Keyword lines before the first section header find it null and are passed over.
    KeywordTable* current = nullptr;

    const char* line = nullptr;
    size_t lineLength = 0;
    while (ReadLine(line, lineLength)) {
        ++lineNumber_;
        // -1 means the line was understood; anything else is the index at which it stopped making
        // sense. A malformed line leaves the current section in force.
        const ptrdiff_t badIndex = ParseLine(line, lineLength);
        if (badIndex >= 0) {
            // A line that does not fit changes nothing. Most such lines are not meant for
            // this table, but one whose name and "=" reached a keyword of the current
            // section is a value its author got wrong, and it would otherwise vanish.
            if (!keywordName_.empty() && current != nullptr && Accepts(*current))
                TraceMalformedValue(line, lineLength, static_cast<size_t>(badIndex));
            continue;
        }
        switch (lineKind_) {
        case LineKind::Section: {
            // An unknown section gives null, which skips its lines until the next known header
            // instead of storing them in the section before.
            const auto it = sections_.find(TableName(sectionName_));
            current = it == sections_.end() ? nullptr : &it->second;
            break;
        }
        case LineKind::Comment:
            break;
        case LineKind::None:
            // An empty line, or one with empty brackets, ends the section: keywords below it are
            // ignored until another header. Comment lines do not, and neither does a line of
            // blanks, which ParseLine reports as malformed.
            current = nullptr;
            break;
        case LineKind::Keyword: {
            if (current == nullptr)
                break;
            // The name as the tables hold it, made once for the filter and the lookup.
            const std::string key = TableName(keywordName_);
            if (filterEnabled_ && keywordFilter_.find(key) == keywordFilter_.end())
                break;
            DispatchKeyword(*current, key);
            break;
        }
        }
    }

    textBegin_ = textEnd_ = readPosition_ = nullptr;
    sourceName_ = nullptr;
    lineNumber_ = 0;
}

bool KeywordParser::Accepts(const KeywordTable& section) const
{
    // Makes the same two tests as the keyword case in Parse, so that a message appears only for a
    // line that would have been dispatched had its value been well formed.
    const std::string name = TableName(keywordName_);
    if (filterEnabled_ && keywordFilter_.find(name) == keywordFilter_.end())
        return false;
    return section.find(name) != section.end();
}

void KeywordParser::TraceMalformedValue(const char* line, size_t length, size_t badIndex) const
{
    // The value as written is everything after the '='; a long one is cut, so that the
    // entry stays readable.
    constexpr size_t kShownLength = 80;
    // keywordName_ is a view into this very line, which makes the pointer difference valid. For
    // "Mass=@5" the name starts at 0 and is 4 long, so the value begins at 5; the bad index is 5
    // too and is shown as column 6.
    const size_t valueBegin = static_cast<size_t>(keywordName_.data() - line) + keywordName_.size() + 1;
    const size_t valueLength = length > valueBegin ? length - valueBegin : 0;
    const int shown = static_cast<int>(std::min(valueLength, kShownLength));
    const char* more = valueLength > kShownLength ? "..." : "";
    const int nameLength = static_cast<int>(keywordName_.size());
    // An index equal to the length stands for the end of the line, as with a missing closing
    // quote, where there is no column to point at.
    if (badIndex < length)
        TRACE(1, "\"%s\" line %zu: keyword %.*s: \"%.*s%s\" is not a well-formed value (column %zu), the line is not taken",
              sourceName_->c_str(), lineNumber_, nameLength, keywordName_.data(), shown, line + valueBegin, more,
              badIndex + 1);
    else
        TRACE(1, "\"%s\" line %zu: keyword %.*s: \"%.*s%s\" is not a well-formed value (the line ends inside it), the line is not taken",
              sourceName_->c_str(), lineNumber_, nameLength, keywordName_.data(), shown, line + valueBegin, more);
}

bool KeywordParser::ReadLine(const char*& line, size_t& length)
{
    // Text that ends in a line break yields no extra empty line after it.
    if (readPosition_ >= textEnd_)
        return false;
    const char* p = readPosition_;
    while (p < textEnd_ && *p != '\r' && *p != '\n')
        ++p;
    line = readPosition_;
    length = static_cast<size_t>(p - readPosition_);
    if (p < textEnd_) {
        // CR LF, LF CR, LF and CR each end one line.
        const char end = *p++;
        // Only a differing second character joins the first. Two LFs in a row therefore stay two
        // line ends with an empty line between them, which matters because an empty line closes
        // the section.
        if (p < textEnd_ && (*p == '\r' || *p == '\n') && *p != end)
            ++p;
    }
    readPosition_ = p;
    return true;
}

std::string& KeywordParser::BeginValue(uint8_t quoted)
{
    // Slots are reused from line to line so that their strings keep their memory; valueCount_, not
    // values_.size(), says how many belong to this line. The returned reference holds only until
    // the next call, since growing the vector may move its elements.
    if (valueCount_ == values_.size())
        values_.emplace_back();
    KeywordValue& value = values_[valueCount_++];
    value.quoted = quoted;
    value.text.clear();
    return value.text;
}

// Classifies one line with a small state machine, filling lineKind_, the name views and the
// values. It returns -1 for a line it understands, else the index of the offending character, with
// length meaning that the line ended too soon.
ptrdiff_t KeywordParser::ParseLine(const char* line, size_t length)
{
    // Reset first, because Parse reads keywordName_ even after a failure and must not see the name
    // of an earlier line.
    lineKind_ = LineKind::None;
    sectionName_ = {};
    keywordName_ = {};
    valueCount_ = 0;

    enum { Start, Section, Name, ValueStart, Quoted, Tuple, Bare } state = Start;
    bool slash = false;     // the line so far is a single '/'
    size_t tokenBegin = 0;  // where the section or keyword name starts
    std::string* value = nullptr;

    // The end of the line is a character of its own: i == length.
    for (size_t i = 0; i <= length; ++i) {
        const bool end = i == length;
        const char c = end ? '\0' : line[i];
        switch (state) {
        case Start:
            if (end) {
                lineKind_ = LineKind::None;
                return -1;
            }
            if (c == '/') {
                if (slash) {
                    lineKind_ = LineKind::Comment;
                    keywordName_ = "//";
                    return -1;
                }
                slash = true;
            } else if (c == '[') {
                tokenBegin = i + 1;
                state = Section;
            } else if (IsIdent(c)) {
                tokenBegin = i;
                state = Name;
            } else {
                // Leading blanks end up here as well: an indented line fails at index 0 and is not
                // taken.
                return static_cast<ptrdiff_t>(i);
            }
            break;
        case Section:
            if (end)
                return static_cast<ptrdiff_t>(i);
            // The header is complete at the bracket; whatever follows on the line is not examined.
            if (c == ']') {
                sectionName_ = std::string_view(line + tokenBegin, i - tokenBegin);
                // Empty brackets name no section: like an empty line.
                lineKind_ = sectionName_.empty() ? LineKind::None : LineKind::Section;
                return -1;
            }
            // Section names are stricter than keyword names: neither an underscore nor a blank is
            // allowed.
            if (!IsLetter(c) && !IsDigit(c))
                return static_cast<ptrdiff_t>(i);
            break;
        case Name:
            if (!end && c == '=') {
                // Set only once the '=' is reached, which is how Parse tells a bad value from a
                // line that never was a keyword line. A blank before the '=' fails in the branch
                // below.
                keywordName_ = std::string_view(line + tokenBegin, i - tokenBegin);
                state = ValueStart;
            } else if (end || !IsIdent(c)) {
                return static_cast<ptrdiff_t>(i);
            }
            break;
        case ValueStart:
            if (end)
                return static_cast<ptrdiff_t>(i);
            if (c == '"') {
                // Marks the text as quoted, which keeps its case in string mode 0.
                value = &BeginValue(1);
                state = Quoted;
            } else if (c == '(') {
                value = &BeginValue(0);
                state = Tuple;
            } else if (IsWord(c)) {
                value = &BeginValue(0);
                value->push_back(c);
                state = Bare;
            } else {
                return static_cast<ptrdiff_t>(i);
            }
            break;
        case Quoted:
            if (end)
                return static_cast<ptrdiff_t>(i);
            // There is no escape character, so a quoted value cannot contain a quote. The rest of
            // the line after the closing one is ignored.
            if (c == '"') {
                lineKind_ = LineKind::Keyword;
                return -1;
            }
            value->push_back(c);
            break;
        case Tuple:
            if (end)
                return static_cast<ptrdiff_t>(i);
            if (c == ')') {
                lineKind_ = LineKind::Keyword;
                return -1;
            }
            // Each comma opens a new value, even if nothing precedes it: "(1,,2)" gives three
            // values, the middle one without characters. Blanks are dropped wherever they stand,
            // so "(1, 2 3)" gives "1" and "23".
            if (c == ',')
                value = &BeginValue(0);
            else if (IsWord(c))
                value->push_back(c);
            else if (c != ' ' && c != '\t')
                return static_cast<ptrdiff_t>(i);
            break;
        case Bare:
            // The first character outside the word set ends the value and the line with it, so
            // "Mass=12 // kg" gives "12".
            if (!end && IsWord(c)) {
                value->push_back(c);
            } else {
                lineKind_ = LineKind::Keyword;
                return -1;
            }
            break;
        }
    }
    return static_cast<ptrdiff_t>(length); // not reached: the end of the line decides above
}

void KeywordParser::DispatchKeyword(KeywordTable& section, const std::string& key)
{
    // Covers just the slots this line filled; values_ may hold more from a longer line before.
    const Values values(values_.data(), valueCount_);
    const auto range = section.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        // The first keyword to refuse ends the round: those before it have stored their values,
        // those after it do not see the line.
        if (!it->second->Store(values)) {
            // Store does not say why it refused, so the texts are tested again. Other causes, such
            // as too many values or a full buffer, bring no message of their own. One message per
            // line is enough, hence the break.
            for (const KeywordValue& value : values)
                if (IsNonFiniteNumber(value)) {
                    TRACE(1, "\"%s\" line %zu: keyword %.*s: \"%s\" is not a finite number, the value is not taken",
                          sourceName_->c_str(), lineNumber_, static_cast<int>(keywordName_.size()),
                          keywordName_.data(), value.text.c_str());
                    break;
                }
            break;
        }
    }
}

} // namespace tarn
