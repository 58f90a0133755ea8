#pragma once
// Developers' tuning values. Code declares a value with a name and a default, as a
// function-level static that registers on first use; the registry fills it from the
// "Tweak" section of "GameData/DefTweak.gdb", read when the game enters. Values change
// only by editing the file and starting again.
#include <string>
#include <utility>
#include <vector>

namespace tarn {

class TweakVariable {
public:
    // Registers the value and takes the loaded value of its name at once, if any.
    TweakVariable(const char* name, double defaultValue);
    // Leaves the registry.
    ~TweakVariable();
    TweakVariable(const TweakVariable&) = delete;
    TweakVariable& operator=(const TweakVariable&) = delete;

    const std::string& GetName() const { return name_; }
    double Get() const { return value_; }
    operator double() const { return value_; }
    bool IsRegistered() const { return registered_; }

private:
    friend class TweakRegistry;
    bool registered_ = false;
    std::string name_;
    double value_ = 0.0;
};

// The dynamics code knows the same values by this name.
using HDTunable = TweakVariable;

class TweakRegistry {
public:
    static constexpr const char* kDefaultFile = "GameData/DefTweak.gdb";
    static constexpr const char* kSectionName = "Tweak";

    static TweakRegistry& Instance();

    // Called first thing when the game enters.
    void Init() { LoadDefault(); }
    // Creates the default file with an empty section when it cannot be opened, then
    // loads it.
    void LoadDefault();
    // Replaces the loaded entries with the file's "Tweak" section, in file order, and
    // applies them to every registered value. A missing file leaves the list empty.
    void Load(const char* path);
    // The first loaded entry with exactly the value's name (letter case counts) sets it;
    // false when none matches.
    bool Apply(TweakVariable& variable) const;

    const std::vector<std::pair<std::string, double>>& GetLoaded() const { return loaded_; }
    const std::vector<TweakVariable*>& GetVariables() const { return variables_; }
    // Forgets the loaded entries; registered values keep what they have (tests).
    void ClearLoaded() { loaded_.clear(); }

private:
    friend class TweakVariable;
    void Register(TweakVariable* variable);
    void Unregister(TweakVariable* variable);

    std::vector<TweakVariable*> variables_;
    std::vector<std::pair<std::string, double>> loaded_;
};

} // namespace tarn
