#pragma once
// The add-on table: the content packs that extend the game. Three packs are known to the
// program; the platform reports further ones as expansions; add-on information files
// ("*.gdb" under "GameData\AddonInfo") describe others or complete the known ones.
//
// Start-up builds the table and then activates it, unless the player started the game
// with "-disableaddons": activating makes every record then in the table available and
// reads the information files. The game loads the "CustomGdb" database of every available
// add-on; the menus list the available ones with their credits and group names; the
// competition client asks whether an available add-on carries a product id.
//
// One table for the whole program, created empty on first use and read-only once start-up
// has activated it. Records never move while the table lives, so pointers handed out stay
// valid until Destroy.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tarn {

struct AddonInfo {
    // The pack's main file: a known pack's game database or track file; for a pack
    // described by an information file, that file's path.
    std::string file;
    std::vector<int32_t> productIds; // the pack's numeric product ids on the platform
    std::string Credits;             // the credits file the menus show
    std::string Name;                // display name; the lookup key
    std::string GroupName;           // the group the menus list it under
    std::string DepotSuffix;         // an expansion's platform name after its first 12 characters
    std::string CustomGdb;           // a game database the game loads for the pack; empty: none
    bool available = false;          // set by Activate
};

class AddonTable {
public:
    // Product ids of the three known packs.
    static constexpr int32_t kQuenmorProductId = 7001;
    static constexpr int32_t kTarrowProductId = 7002;
    static constexpr int32_t kTovaProductId = 7003;

    // The table, created empty on first use.
    static AddonTable& Instance();
    // Frees the table; the next Instance starts a new, empty one. Pointers to records
    // handed out before are invalid afterwards.
    static void Destroy();

    // Appends the known packs and the platform's expansions (see
    // plat::content::GetApplications); without a platform list, only the known packs.
    void Build();
    // With addonsDisabled nothing happens: no record becomes available and no
    // information file is read. Otherwise every record now in the table becomes available,
    // then the information files are read; the records they add stay unavailable.
    void Activate(bool addonsDisabled);
    // Reads one information file, or with null (or an empty name) every "*.gdb" under
    // "GameData\AddonInfo" and its subfolders. A file that cannot be loaded is skipped; so
    // is one that names no record to go to, with a trace line.
    void ReadAddonInfoFiles(const char* fileName = nullptr);

    // The first record whose Name / DepotSuffix equals the text without regard to case;
    // null for none, and for a null or empty text (expansions have no name, known packs
    // no suffix: an empty text names no pack).
    AddonInfo* FindByName(const char* name);
    AddonInfo* FindByDepotSuffix(const char* suffix);
    // The available records in table order.
    std::vector<const AddonInfo*> GetAvailableAddons() const;
    bool HasAvailableAddonWithId(int32_t productId) const;

private:
    void ReadAddonInfoFile(const char* path);

    std::deque<AddonInfo> records_;
};

} // namespace tarn
