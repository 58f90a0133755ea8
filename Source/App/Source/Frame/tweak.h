#pragma once
// Developers' tuning values. The driving model declares its named constants as
// `TweakVariable`s (Frame/tweakvariable.h), function-level statics that join the list here on
// first use; the registry fills them from the "Tweak" section of "GameData/DefTweak.gdb",
// read when the game enters. Each value lives in its tunable; the registry holds only
// pointers to the tunables and the entries of the file.
#include <string>
#include <utility>
#include <vector>

namespace tarn {

class TweakVariable;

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
    // applies them to every registered tunable. A missing file leaves the list empty.
    void Load(const char* path);
    // The first loaded entry with exactly the tunable's name (letter case counts) sets
    // it; false when none matches.
    bool Apply(TweakVariable& tunable) const;

    const std::vector<std::pair<std::string, double>>& GetLoaded() const { return loaded_; }
    // The registered tunables, in registration order.
    const std::vector<TweakVariable*>& GetVariables() const { return variables_; }
    // Forgets the loaded entries; registered tunables keep what they have (tests).
    void ClearLoaded() { loaded_.clear(); }

private:
    friend class TweakWindow;

    std::vector<TweakVariable*> variables_;
    std::vector<std::pair<std::string, double>> loaded_;
};

// The developer window over the registry: it keeps the list of registered tunables and
// shows each with its value. There is no window on this platform yet, so "open" only
// means that the list view is kept up to date, as the window would show it.
class TweakWindow {
public:
    static TweakWindow& Instance();

    // Adds the tunable at the end of the list and refreshes the view.
    void Append(TweakVariable* tunable);
    // Erases the first entry that points to the tunable and refreshes the view; a
    // tunable that is not listed changes nothing.
    void Unregister(TweakVariable* tunable);
    // Gives the tunable the value of the loaded tweak entry of exactly its name, if any.
    bool ApplyLoadedValue(TweakVariable& tunable) const;

    // Rebuilds the list view: one line per registered tunable, its name and its value
    // printed with "%f". Nothing while the window is closed.
    void Refresh();
    void Open();
    void Close();
    bool IsOpen() const { return open_; }
    const std::vector<std::string>& GetListView() const { return listView_; }

private:
    TweakWindow();

    bool open_ = false;
    std::vector<std::string> listView_;
};

} // namespace tarn
