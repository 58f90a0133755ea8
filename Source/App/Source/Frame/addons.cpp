/*
 * Keeps one list of content packs and fills it in steps. Build appends the packs built into the
 * program and then the platform's expansions, Activate marks those records available, and the
 * information files read after that complete a listed record or append a new one. The order
 * matters, since a file looks for its record by DepotSuffix or Name among those already there. The
 * two find methods scan from the front, so the earliest match wins. No single record is ever
 * removed here; Destroy drops the whole table.
 */
#include "App/Source/Frame/addons.h"

#include <algorithm>
#include <memory>
#include <strings.h>

#include "Framework/ConfigTree.h"
#include "Framework/FileList.h"
#include "Framework/PathUtil.h"
#include "Framework/Trace.h"
#include "Platform/Content/Content.h"

namespace tarn {

namespace {

constexpr const char* kAddonInfoFolder = "GameData\\AddonInfo";
// An information file is a handful of keys; anything far larger is not one.
constexpr size_t kMaxAddonInfoBytes = 64 * 1024;
// The platform names the game's expansions with this marker; what follows its 12
// characters is the expansion's depot suffix.
constexpr const char* kExpansionMarker = "VORANTE_Exp_";
// Must equal the length of kExpansionMarker: Build cuts this many characters off the front of an
// expansion's name.
constexpr size_t kExpansionPrefixLength = 12;

struct KnownPack {
    const char* name;
    const char* file;
    const char* credits;
    const char* customGdb;
    int32_t productId;
};

// Build appends these in this order, ahead of the platform's expansions, so a lookup by name meets
// them first. Tarrow's main file is a track, and its empty customGdb means there is no database to
// load.
constexpr KnownPack kKnownPacks[] = {
    {"Quenmor", "GameData\\Quenmor.gdb", "Credits_Quenmor.dok", "GameData\\Quenmor.gdb",
     AddonTable::kQuenmorProductId},
    {"Tarrow", "GameData\\Locations\\TarrowRaceway\\TarrowRaceway.trk", "credits_tarrow.dok", "",
     AddonTable::kTarrowProductId},
    {"TOVA", "GameData\\Tova.gdb", "credits_tova.dok", "GameData\\Tova.gdb", AddonTable::kTovaProductId},
};

std::unique_ptr<AddonTable>& TableSlot()
{
    // Holds null until Instance fills it, and again after Destroy.
    static std::unique_ptr<AddonTable> table;
    return table;
}

// The value of a top-level key, or null when the key is missing or its value is empty.
// An empty "Name" or "DepotSuffix" would otherwise match the records that have none
// (every expansion has no name, every known pack no suffix) and rewrite a pack that the
// file never meant.
const char* NonEmptyValue(const ConfigTree& tree, const char* key)
{
    const char* value = tree.GetValue(key);
    return value && *value ? value : nullptr;
}

} // namespace

AddonTable& AddonTable::Instance()
{
    std::unique_ptr<AddonTable>& table = TableSlot();
    if (!table)
        table = std::make_unique<AddonTable>();
    return *table;
}

void AddonTable::Destroy()
{
    TableSlot().reset();
}

// Only appends, so it is meant to run once per table: a second call would list every pack twice.
void AddonTable::Build()
{
    for (const KnownPack& pack : kKnownPacks) {
        AddonInfo& record = records_.emplace_back();
        record.file = pack.file;
        record.productIds.push_back(pack.productId);
        record.Credits = pack.credits;
        record.Name = pack.name;
        record.CustomGdb = pack.customGdb;
    }

    std::vector<plat::content::Application> applications;
    std::string error;
    // A failed query is not fatal, because the known packs are already in the table. Without an
    // error text it passes silently.
    if (!plat::content::GetApplications(applications, &error)) {
        if (!error.empty())
            TRACE(1, "Not reading the expansions list: %s", error.c_str());
        return;
    }
    for (const plat::content::Application& application : applications) {
        if (application.name.find(kExpansionMarker) == std::string::npos)
            continue;
        AddonInfo& record = records_.emplace_back();
        // "VORANTE_Exp_Alps" gives the suffix "Alps". A name that is just the marker is kept
        // whole, so the suffix is never empty and FindByDepotSuffix can still reach the record.
        record.DepotSuffix = application.name.size() > kExpansionPrefixLength
                                 ? application.name.substr(kExpansionPrefixLength)
                                 : application.name;
        record.productIds.push_back(application.id);
        TRACE(2, "Add-on expansion %s (product id %d)", application.name.c_str(), application.id);
    }
}

void AddonTable::Activate(bool addonsDisabled)
{
    if (addonsDisabled) {
        TRACE(2, "Add-ons disabled from the command line");
        return;
    }
    // Done before the files are read: the other way round, the records that the files append would
    // become available too.
    for (AddonInfo& record : records_)
        record.available = true;
    ReadAddonInfoFiles(nullptr);
}

void AddonTable::ReadAddonInfoFiles(const char* fileName)
{
    if (fileName && *fileName) {
        ReadAddonInfoFile(fileName);
        return;
    }
    FileList files;
    files.Scan("*.gdb", true, kAddonInfoFolder, true);
    if (files.First()) {
        do
            ReadAddonInfoFile(files.GetPath());
        while (files.Next());
    }
}

void AddonTable::ReadAddonInfoFile(const char* path)
{
    ConfigTree tree;
    if (!tree.LoadFile(path, nullptr, kMaxAddonInfoBytes))
        return;

    AddonInfo* record = nullptr;
    // DepotSuffix is tried before Name. An expansion has no file until an information file matches
    // its suffix, so the path is stored here; a pack found by Name below keeps the file it had.
    if (const char* suffix = NonEmptyValue(tree, "DepotSuffix")) {
        record = FindByDepotSuffix(suffix);
        if (record)
            record->file = path;
    }
    const char* name = NonEmptyValue(tree, "Name");
    if (name) {
        // After a suffix match the name is not searched for; it only becomes the expansion's
        // display name below. A suffix that matches nothing falls back to the name, which finds a
        // record or creates one.
        if (!record)
            record = FindByName(name);
        if (!record) {
            record = &records_.emplace_back();
            record->file = path;
        }
    }
    if (!record) {
        TRACE(1, "Skipping add-on information file %s: it has no Name and no DepotSuffix of an installed expansion",
              path);
        return;
    }

    // The lookup ignores case, so this can change the spelling: a file with the name "tova" finds
    // "TOVA" and renames it.
    if (name)
        record->Name = name;
    // A missing key keeps the earlier group; an empty value replaces it.
    if (const char* groupName = tree.GetValue("GroupName"))
        record->GroupName = groupName;
    struct FileKey {
        const char* key;
        std::string AddonInfo::*field;
    };
    static constexpr FileKey kFileKeys[] = {{"Credits", &AddonInfo::Credits}, {"CustomGdb", &AddonInfo::CustomGdb}};
    for (const FileKey& fileKey : kFileKeys) {
        const char* value = tree.GetValue(fileKey.key);
        if (!value)
            continue;
        // The files an information file names are opened by the game (databases) and the
        // menus (credits, under the interface folder): they must stay inside the folders
        // they are looked up in.
        if (!IsPathUnderRoot(value)) {
            TRACE(1, "Add-on information file %s: ignoring %s %s, which lies outside the game's folders", path,
                  fileKey.key, value);
            // The field keeps its earlier value, and the loop still handles the other key.
            continue;
        }
        record->*fileKey.field = value;
    }
}

AddonInfo* AddonTable::FindByName(const char* name)
{
    if (!name || !*name)
        return nullptr;
    auto found = std::find_if(records_.begin(), records_.end(),
                              [name](const AddonInfo& record) { return strcasecmp(record.Name.c_str(), name) == 0; });
    return found == records_.end() ? nullptr : &*found;
}

AddonInfo* AddonTable::FindByDepotSuffix(const char* suffix)
{
    if (!suffix || !*suffix)
        return nullptr;
    auto found = std::find_if(records_.begin(), records_.end(), [suffix](const AddonInfo& record) {
        return strcasecmp(record.DepotSuffix.c_str(), suffix) == 0;
    });
    return found == records_.end() ? nullptr : &*found;
}

std::vector<const AddonInfo*> AddonTable::GetAvailableAddons() const
{
    std::vector<const AddonInfo*> available;
    for (const AddonInfo& record : records_)
        if (record.available)
            available.push_back(&record);
    return available;
}

bool AddonTable::HasAvailableAddonWithId(int32_t productId) const
{
    // Both conditions must hold for the same record. One appended from an information file has no
    // product ids and so never matches.
    for (const AddonInfo& record : records_)
        if (record.available &&
            std::find(record.productIds.begin(), record.productIds.end(), productId) != record.productIds.end())
            return true;
    return false;
}

} // namespace tarn
