#pragma once
// Reader of the sectioned keyword files behind every vehicle definition (physics,
// engine, aero, damage, car setups) and the pit-menu layout:
//
//   [GENERAL]
//   Mass=1150.0                  // a bare word
//   Name="Touring car"           // a quoted string, kept as written
//   Inertia=(1200, 1500, 600)    // a tuple
//
// A caller registers sections and, in each, keywords bound to its own variables (or to
// callback objects), then parses any number of texts with that one table. A recognised
// line converts its values and stores them straight into the targets. A line that does
// not fit, an unknown section or keyword and a value that does not convert are skipped,
// so callers preset their targets before parsing. Nothing is returned; a value that is
// not a finite number, or a registered keyword whose value is not well formed, is traced
// with the source name and line number so that the author can find the line.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

class KeywordParser {
public:
    // One parsed value of a line.
    struct KeywordValue {
        uint8_t quoted = 0; // 1 when the value came from a quoted string
        std::string text;
    };

    // Receivers of one to four converted values, for keywords whose values need more
    // than a plain store (scaling, ranges, tables).
    class Callback_Bool {
    public:
        virtual ~Callback_Bool() = default;
        // How many values the keyword takes, 1 to 4; a line with another count fails.
        virtual int GetValueCount() = 0;
        // Only the first GetValueCount() values are meaningful.
        virtual int OnValues(bool v0, bool v1, bool v2, bool v3) = 0;
    };
    class Callback_Long {
    public:
        virtual ~Callback_Long() = default;
        virtual int GetValueCount() = 0;
        virtual int OnValues(int32_t v0, int32_t v1, int32_t v2, int32_t v3) = 0;
    };
    class Callback_Double {
    public:
        virtual ~Callback_Double() = default;
        virtual int GetValueCount() = 0;
        virtual int OnValues(double v0, double v1, double v2, double v3) = 0;
    };
    class Callback_String {
    public:
        virtual ~Callback_String() = default;
        virtual void OnString(const char* text) = 0;
    };

    // Stores value i times factor i into target i, for the leading pairs whose target
    // is set (a unit conversion at load time).
    class Callback_Double_Multiply : public Callback_Double {
    public:
        Callback_Double_Multiply(double* target0, double factor0, double* target1 = nullptr,
                                 double factor1 = 0.0, double* target2 = nullptr,
                                 double factor2 = 0.0, double* target3 = nullptr,
                                 double factor3 = 0.0);
        int GetValueCount() override;
        int OnValues(double v0, double v1, double v2, double v3) override;

    private:
        double* targets_[4];
        double factors_[4];
        int count_ = 0;
    };

    KeywordParser();
    ~KeywordParser();
    KeywordParser(const KeywordParser&) = delete;
    KeywordParser& operator=(const KeywordParser&) = delete;

    // Names compare exactly (letter case counts) unless the owner of the table asks,
    // before its first registration, for section and keyword names to compare without
    // regard to case: files written by other tools spell the same key in any case.
    void SetIgnoreCase(bool ignore) { ignoreCase_ = ignore; }

    // Creates the section unless it exists (an existing one keeps its keywords) and
    // makes it current for the registrations that follow.
    void AddSection(const char* name);
    // Makes a registered section current; none when it is not registered.
    void SelectSection(const char* name);
    void EndSection();
    bool HasKeyword(const char* section, const char* keyword) const;

    // The registrations below add to the current section. Several keywords may share
    // a name; a line is handed to each in registration order until one fails. The
    // parser owns every callback handed to it; targets belong to the caller and must
    // outlive every Parse.

    // Sets *target to true when the keyword appears; each Parse first clears it unless
    // keep is non-zero.
    void AddExistsCheck(const char* name, int keep, bool* target);
    // Case mode 0: upper-cased unless quoted; 1: always upper-cased; other: as written.
    // capacity counts the terminator; a longer text leaves the buffer unchanged.
    void AddString(const char* name, char* buffer, int capacity, int caseMode);
    void AddStringCallback(const char* name, Callback_String* callback, int caseMode);
    void AddBool(const char* name, bool* target0, bool* target1 = nullptr,
                 bool* target2 = nullptr, bool* target3 = nullptr);
    void AddLong(const char* name, int32_t* target0, int32_t* target1 = nullptr,
                 int32_t* target2 = nullptr, int32_t* target3 = nullptr);
    void AddDouble(const char* name, double* target0, double* target1 = nullptr,
                   double* target2 = nullptr, double* target3 = nullptr);
    void AddFloat(const char* name, float* target0, float* target1 = nullptr,
                  float* target2 = nullptr, float* target3 = nullptr, float* target4 = nullptr,
                  float* target5 = nullptr, float* target6 = nullptr, float* target7 = nullptr);
    void AddBoolCallback(const char* name, Callback_Bool* callback);
    void AddLongCallback(const char* name, Callback_Long* callback);
    void AddDoubleCallback(const char* name, Callback_Double* callback);

    // Adds the names the pattern matches in every section (or the pattern itself when
    // it has no '*') to the filter; "*Setting" matches "Setting" and "FuelSetting".
    void AddKeywordFilter(const std::string& pattern);
    // While on, only keywords whose names are in the filter are stored (car setups may
    // change setting values and nothing else).
    void SetFilterEnabled(bool enabled);

    // Parses the whole text. The source name is the caller's (a file path, for traces);
    // the parser keeps it only while it runs.
    void Parse(const char* text, size_t length, const std::string& sourceName);

private:
    class Keyword;
    class Keyword_ExistsCheck;
    class Keyword_String;
    class Keyword_Bool;
    class Keyword_Long;
    class Keyword_Double;
    class Keyword_Float;
    using KeywordTable = std::multimap<std::string, std::unique_ptr<Keyword>, std::less<>>;
    using SectionMap = std::map<std::string, KeywordTable, std::less<>>;

    enum class LineKind { None, Section, Comment, Keyword };

    void AddKeyword(const char* name, Keyword* keyword);
    // Reads the next line into [line, line + length); false at the end of the text.
    bool ReadLine(const char*& line, size_t& length);
    // Classifies one line without its line end. Returns -1 when it fits the grammar
    // (kind, names and values are then set), else the index of the offending character.
    ptrdiff_t ParseLine(const char* line, size_t length);
    // key: the line's keyword name as the tables hold it (TableName).
    void DispatchKeyword(KeywordTable& section, const std::string& key);
    // True when a keyword line of the current name would reach a keyword of the section.
    bool Accepts(const KeywordTable& section) const;
    // Traces a line of a registered keyword that did not fit at the given index.
    void TraceMalformedValue(const char* line, size_t length, size_t badIndex) const;
    // Starts the next value of the line and returns its (empty) text, reusing the
    // strings of earlier lines.
    std::string& BeginValue(uint8_t quoted);
    void ExpandPattern(const std::string& pattern, const KeywordTable& table);
    // The name under which a section or keyword is stored and looked up.
    std::string TableName(std::string_view name) const;

    const char* textBegin_ = nullptr;
    const char* textEnd_ = nullptr;
    const char* readPosition_ = nullptr;
    // Where the current line comes from, for traces: set only while Parse runs.
    const std::string* sourceName_ = nullptr;
    size_t lineNumber_ = 0;
    bool filterEnabled_ = false;
    bool ignoreCase_ = false;
    std::set<std::string, std::less<>> keywordFilter_;
    SectionMap sections_;
    KeywordTable* currentSection_ = nullptr;

    // The current line, valid after ParseLine. Values live in a list that only grows,
    // so that their strings keep their storage from line to line.
    LineKind lineKind_ = LineKind::None;
    std::string_view sectionName_;
    std::string_view keywordName_;
    std::vector<KeywordValue> values_;
    size_t valueCount_ = 0;
};

} // namespace tarn
