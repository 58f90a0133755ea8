#pragma once
// The player's pit presets: named sets of pit menu choices (which lines are marked, with
// which fuel amount or compound) that the in-race pit menu cycles through, kept per car
// class in a file of the user folder. The list of all presets keeps the file's order; the
// active ones are kept in the order they became active.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

// The pit menu lines' kinds, as the menu file's TYPE names them.
enum PitLineKind : int32_t {
    kPitLineNone = 0,
    kPitLineFuel = 1,
    kPitLineWheelFrontLeft = 4,
    kPitLineWheelFrontRight = 5,
    kPitLineWheelRearLeft = 6,
    kPitLineWheelRearRight = 7,
    kPitLineFrontWing = 8,
    kPitLineRearWing = 9,
    kPitLineSuspension = 10,
    kPitLineOther = 11,
};
// The kind a TYPE text names (the text upper-cased and searched for each name in turn).
int32_t PitLineKindFromText(const char* text);
// The TYPE text of a kind; null for a kind without a line of its own.
const char* PitLineKindText(int32_t kind);

class PitPreset {
public:
    static constexpr size_t kMaxNameLength = 32;
    struct Entry {
        uint8_t marked = 0;
        float value = 0.0f;
        uint8_t kind = 0;
    };

    // No name, active, and one unmarked entry of value 0 for each of the kinds 0, 1, 4..10.
    PitPreset();

    Entry* GetEntry(int32_t kind);
    const Entry* GetEntry(int32_t kind) const;
    void Mark(int32_t kind);
    void Unmark(int32_t kind);
    bool IsMarked(int32_t kind) const;
    void SetValue(int32_t kind, float value);
    float GetValue(int32_t kind) const;
    // Cut to 32 characters.
    void SetName(const std::string& name);
    const std::string& GetName() const { return name_; }
    // The AUTO preset lets the menu mark lines by its own rules.
    bool IsAuto() const;

    std::vector<Entry> entries;
    std::string description;
    uint8_t active = 1;

private:
    std::string name_;
};

class PitPresetList {
public:
    // Appended to all presets, and to the active ones when active.
    void Add(std::unique_ptr<PitPreset> preset);
    // False when it was already active (or is not in the list).
    bool Activate(PitPreset* preset);
    // False when it was not active.
    bool Deactivate(PitPreset* preset);
    // False when it is not in the list; otherwise freed.
    bool Delete(PitPreset* preset);
    // Exchanges entries, names, descriptions and active flags.
    static void Swap(PitPreset& a, PitPreset& b);
    PitPreset* Get(int index) const;
    // By exact name; null when none.
    PitPreset* Find(const std::string& name) const;
    int Count() const { return static_cast<int>(all_.size()); }
    int ActiveCount() const { return static_cast<int>(active_.size()); }
    // The current active preset; null when none is active.
    PitPreset* Current() const;
    int CurrentIndex() const { return current_; }
    // Moves to the next or previous active preset; false (nothing changed) at the end.
    bool Next();
    bool Previous();
    // Back to the first active preset.
    void Rewind() { current_ = 0; }
    void Clear();

    // The file of a car class below the user folder: "PitMenuPresets/PRESET_" + the class
    // upper-cased with every character but a digit or a letter made "_" + ".ppf".
    static std::string FileName(const std::string& carClass);
    // Writes every preset; a list without presets writes an empty file. False when the
    // file cannot be written.
    bool Save(const std::string& userFolder, const std::string& carClass) const;
    // Reads the file of the class, current or legacy form, in place of the list. A file
    // that is not there gives no presets and counts as read.
    bool Load(const std::string& userFolder, const std::string& carClass);
    // The same from a file by its path.
    bool LoadFile(const std::string& path);

private:
    std::vector<std::unique_ptr<PitPreset>> all_;
    std::vector<PitPreset*> active_;
    int current_ = 0;
};

} // namespace tarn
