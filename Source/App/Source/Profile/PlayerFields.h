#pragma once
// Typed settings fields and the field list that writes them to, and reads them from, a
// line-oriented settings text. The player profile and every control set declare their
// settings as these fields.
//
// One field is one line of the file:
//   Name="value" // comment
// grouped under section lines "[ Section ]" that only structure the file for the reader's
// eye. Reading matches keys against the whole list, whatever section they stand in; a
// line that fits nothing is skipped, never an error, so callers preset their values (the
// field defaults) before reading.
//
// Fields are plain members of their owner; the list refers to them without owning them.
// While an owner is being built it opens its list for registration, declares every field
// in file order (each field appends itself), and closes it again. Only one owner may be
// built at a time, on the main thread.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "Framework/PtrList.h"
#include "Framework/SmartFile.h"
#include "Framework/SmartString.h"

namespace tarn {

// Enumerated settings. Each is stored, written and read as a signed 32-bit number; the
// distinct types let the owner's code keep the type. Valid ranges come from the field.
enum DetailLevel : int32_t {};
enum DifficultyMode : int32_t {};      // 0 Novice, 1 Semi-Pro, 2 Pro, 3 Custom
enum DrivingAidValue : int32_t {};
enum FFBEffectsLevel : int32_t {};     // control sets only
enum FFBWaveType : int32_t {};         // control sets only
enum FlagRuleSetting : int32_t {};     // 0 none, 1 black flags only, 2 all
enum MechFailureRate : int32_t {};     // 0 none, 1 normal, 2 time-scaled, 3 season
enum MultiConnectionType : int32_t {};
enum MultiEnumType : int32_t {};       // 0 LAN, 1 Internet
enum RCadeSetting : int32_t {};
using KestroSetting = RCadeSetting;    // the profile key spells it "Kestro Setting"
enum RaceLengthType : int32_t {};
enum SettingsMode : int32_t {};        // the game-mode index 0..10
enum StartingCameraView : int32_t {};
enum TvOverlayHUD : int32_t {};
enum UnitSystem : int32_t {};          // 0 metric, 1 imperial
enum WeatherCond : int32_t {};

class PFFieldList;

// The reader takes at most this many characters per read (a buffer of 2048 bytes); a
// longer physical line continues in the next read as a line of its own.
constexpr int kPFLineBufferSize = 2048;

class BasePF {
public:
    // The list type can delete what it owns; the field list owns nothing, so fields are
    // only ever destroyed as members of their owner.
    virtual ~BasePF() = default;
    // Writes the field's line(s); false when a write failed.
    virtual bool Write(KovUtility::SmartFile* out) = 0;
    // Takes the value text of a matched line; false when the text gave no value.
    virtual bool Parse(const char* text) = 0;
    // Puts the default back into the value (without clamping).
    virtual void Reset() = 0;
    // Whether a written file carries a "name=value" line for this field, so that a file
    // without it is missing something.
    virtual bool HasValueLine() const { return GetName()[0] != '\0'; }

    // Appends this field to the list that is currently registering, if any.
    void Register();

    // Offers a settings line to this field: when the key before the first '=' equals the
    // name (exactly, apart from case), the value text is cut (at "//", a leading quote
    // dropped, cut at the last quote) and parsed, and the line counts as taken whatever
    // Parse says. The line buffer is cut in place.
    bool MatchKey(char* line);

    const char* GetName() const { return name.CStr(); }
    void SetName(const char* text) { name.Assign(text ? text : ""); }

    KovUtility::SmartString name;

protected:
    BasePF() = default;
    BasePF(const BasePF&) = default;
    BasePF& operator=(const BasePF&) = default;
};

// A section line: the name holds the whole line, "[ " + section + " ]".
class PFDataSeparator : public BasePF {
public:
    void Register(const char* section);
    bool Write(KovUtility::SmartFile* out) override;
    bool Parse(const char*) override { return true; }
    void Reset() override {}
    bool HasValueLine() const override { return false; }
};

// A text value. The comment is kept for the menus but never written.
class PFString : public BasePF {
public:
    // Sets the three texts (a null comment leaves it empty), then registers.
    void Init(const char* fieldName, const char* initialValue, const char* fieldComment);
    bool Write(KovUtility::SmartFile* out) override;
    bool Parse(const char* text) override;
    void Reset() override {}
    bool HasValueLine() const override { return !secret && BasePF::HasValueLine(); }

    const char* Get() const { return value.CStr(); }
    // Stores the text cut at its first line break (a line break would end the field's
    // line in the file) and to the longest value whose line the reader takes whole. A
    // null text stores the empty text.
    void Set(const char* text);
    bool IsEmpty() const { return Get()[0] == '\0'; }
    // The longest value this field's line can carry.
    size_t MaxValueLength() const;

    KovUtility::SmartString comment;
    KovUtility::SmartString value;
    // A secret is read like any field but never written to the settings text.
    bool secret = false;
};

// A control binding: (device, code). Device 0 is the keyboard (code: scan code, 89 means
// no key), device 1 a game controller.
class PFController : public BasePF {
public:
    // Default and current binding both become (device, code); then registers.
    void Init(const char* fieldName, int32_t device, int32_t code);
    bool Write(KovUtility::SmartFile* out) override;
    // "(%d, %d)": a missing number becomes 0; true only when both were read.
    bool Parse(const char* text) override;
    void Reset() override
    {
        device = defaultDevice;
        code = defaultCode;
    }
    void Set(int32_t newDevice, int32_t newCode)
    {
        device = newDevice;
        code = newCode;
    }
    bool operator==(const PFController& other) const { return device == other.device && code == other.code; }

    // A new binding is the unbound key (0, 89) until its owner declares it.
    int32_t defaultDevice = 0;
    int32_t defaultCode = 89;
    int32_t device = 0;
    int32_t code = 89;
};

// A typed value with its default and range. Value types: bool, int32_t ("long"),
// uint32_t ("unsigned long"), uint16_t ("unsigned short"), float and the enumerations
// above (which behave as int32_t). Every store through Set or Parse is clamped to
// [min, max]; Reset and declaration do not clamp, so a default outside the range stays
// until the first store.
template <typename T>
class PFData : public BasePF {
public:
    using ValueType = T;
    // The type a value is compared and converted as: the enumerations as int32_t.
    using Number = std::conditional_t<std::is_enum_v<T>, int32_t, T>;

    // The owner's declaration: name, value = default, range and comment (null: none),
    // then Register.
    void Declare(const char* fieldName, T initialValue, T minimum, T maximum, const char* fieldComment)
    {
        SetName(fieldName);
        comment.Assign(fieldComment ? fieldComment : "");
        value = defaultValue = initialValue;
        minValue = minimum;
        maxValue = maximum;
        Register();
    }

    bool Write(KovUtility::SmartFile* out) override;
    // Empty text: false, nothing changes. Otherwise converted, clamped and stored.
    bool Parse(const char* text) override;
    void Reset() override { value = defaultValue; }

    T Get() const { return value; }
    Number GetNumber() const { return static_cast<Number>(value); }
    T GetDefault() const { return defaultValue; }
    T GetMin() const { return minValue; }
    T GetMax() const { return maxValue; }

    // Stores the value clamped to [min, max]; gives where it is stored. A float that is
    // not a number would pass every range check and is not stored.
    T* Set(Number newValue)
    {
        if constexpr (std::is_floating_point_v<Number>) {
            if (newValue != newValue)
                return &value;
        }
        value = Clamp(newValue);
        return &value;
    }
    T* SetClamped(Number newValue) { return Set(newValue); }
    // The stored value, for the menus that edit it in place; they store in range.
    T* ValueAddress() { return &value; }

    // Declaration-time adjustments (per-mode defaults and ranges); the value follows the
    // default, unclamped, as at declaration.
    void SetDefault(T newDefault) { value = defaultValue = newDefault; }
    void SetRange(T minimum, T maximum)
    {
        minValue = minimum;
        maxValue = maximum;
    }

    T Clamp(Number number) const
    {
        if (number < static_cast<Number>(minValue))
            return minValue;
        if (number > static_cast<Number>(maxValue))
            return maxValue;
        return static_cast<T>(number);
    }

    KovUtility::SmartString comment;

private:
    T value{};
    T defaultValue{};
    T minValue{};
    T maxValue{};
};

// The owner's list of registered fields, in declaration order, which is the order of the
// file.
class PFFieldList {
public:
    PFFieldList();
    ~PFFieldList();
    PFFieldList(const PFFieldList&) = delete;
    PFFieldList& operator=(const PFFieldList&) = delete;

    // Opens (this list becomes the registering one) or closes (no list registers) the
    // registration window.
    void SetRegistering(bool open);
    bool IsRegistering() const { return registering != 0; }
    static PFFieldList* GetRegistering();
    // Forgets the registering list (program start state).
    static void ResetRegistering();

    void Append(BasePF* field);
    // Empties the list; the fields stay as they are.
    void Clear();
    int GetCount() const { return fields.GetCount(); }
    BasePF* GetAt(int index) const { return fields.GetAt(index); }
    // The fields that a whole file carries a "name=value" line for.
    int CountValueLines() const;

    // Writes the header (when given), then every field with a name, in list order. True
    // when every write succeeded.
    bool WriteAll(KovUtility::SmartFile* out, const char* header = nullptr);
    // Reads the whole input: each line goes to the first field not yet filled whose name
    // equals its key (apart from case); lines that fit nothing are skipped. Gives the
    // number of fields with a value line that the input did not fill (0 for a null input),
    // which tells a cut or older file from a whole one.
    int ReadFile(KovUtility::SmartFile* in);
    // The same over text already in memory (length bytes; need not be terminated).
    int ReadText(const char* text, size_t length);

private:
    class Matcher;
    struct KeyIndex;

    // The key index of the fields as they are now: the one kept from an earlier read
    // while every field and name is unchanged, else a new one.
    const KeyIndex& CurrentKeyIndex();

    PtrList<BasePF> fields;
    uint8_t registering = 0;
    // A profile is read in full at every load and a list holds a thousand fields:
    // hashing and sorting their names once instead of at every read keeps a read cheap.
    std::unique_ptr<KeyIndex> keyIndex;
};

// The text of a float field's value: "%.5f" when the magnitude is at least 0.001 or the
// value is 0 (or not a number), "%.10f" otherwise. Returns the length.
int FormatFieldFloat(float value, char* buffer, size_t size);

// Splits the value text out of the part of a line after its first '=': cut at the first
// "//", drop one leading double quote, cut at the last remaining double quote. Cuts the
// buffer in place and gives the start of the value.
char* CutFieldValue(char* afterEquals);

// An output object that collects the written text in memory, so that a whole file can be
// written, checked and stored as a whole.
class PFTextOutput : public KovUtility::SmartFile {
public:
    bool VPrintf(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));
    bool WriteString(const char* source) override;
    int Write(const void* bytes, int count) override;
    bool IsOpen() const override { return true; }

    std::string text;
};

extern template class PFData<bool>;
extern template class PFData<int32_t>;
extern template class PFData<uint32_t>;
extern template class PFData<uint16_t>;
extern template class PFData<float>;
extern template class PFData<DetailLevel>;
extern template class PFData<DifficultyMode>;
extern template class PFData<DrivingAidValue>;
extern template class PFData<FFBEffectsLevel>;
extern template class PFData<FFBWaveType>;
extern template class PFData<FlagRuleSetting>;
extern template class PFData<MechFailureRate>;
extern template class PFData<MultiConnectionType>;
extern template class PFData<MultiEnumType>;
extern template class PFData<RCadeSetting>;
extern template class PFData<RaceLengthType>;
extern template class PFData<SettingsMode>;
extern template class PFData<StartingCameraView>;
extern template class PFData<TvOverlayHUD>;
extern template class PFData<UnitSystem>;
extern template class PFData<WeatherCond>;

} // namespace tarn
