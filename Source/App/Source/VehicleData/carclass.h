#pragma once
// Car classes and car selections.
//
// The installed vehicles belong to a tree of classes: a series with its sub-classes, each
// with its car models, each model with the vehicle entries of every team that runs it.
// A CarSelection names the classes, and within a class the models, that a menu, a
// championship, a multiplayer session or a user filter allows. A selection travels in a
// compact byte form (session settings, the server's settings file, "carfilter.caf") that
// carries class ids and model ids, never names.
//
// A vehicle is allowed by a selection when its class is reached (the class, an ancestor
// or a descendant has an entry), its model is allowed (the class's own entry lists no
// model, or some entry lists the model's name, ignoring case) and it is not a custom
// team vehicle unless the selection includes those.
//
// Everything here runs on the main thread; the cursors are shared: one walk at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ConfigNode;

namespace tarn {

class Slot;
class VehicleFilterList;
class VehicleInfo;

// One entry of a selection: a class name and the models chosen in it. No chosen model
// stands for the whole class.
class CarSelection;

class CarSelectionClass {
public:
    explicit CarSelectionClass(const std::string& name) : className_(name) {}

    const std::string& GetClassName() const { return className_; }
    int CountVehicles() const { return static_cast<int>(models_.size()); }
    const std::vector<std::string>& GetVehicles() const { return models_; }
    // The chosen model names by cursor; null at the end.
    const char* FirstVehicle();
    const char* NextVehicle();
    // The chosen model of that name (ignoring case); null if not chosen.
    const char* FindVehicle(const char* model) const;
    // Appends a model name (no check for one already chosen).
    void AddVehicle(const char* model);
    // Removes the first chosen model of that name (ignoring case).
    void RemoveVehicle(const char* model);
    // The class name and chosen models become those of other.
    void CopyFrom(const CarSelectionClass& other);

private:
    friend class CarSelection;

    std::string className_;
    std::vector<std::string> models_;
    size_t cursor_ = 0;
    // The selection holding this entry, told of each change so that its name index
    // follows without being rebuilt.
    CarSelection* owner_ = nullptr;
};

// One part of a decoded byte form that this installation could not resolve.
struct UnresolvedItem {
    // The model id; the class id when the class itself was not found; 0 in the older form.
    uint8_t id = 0;
    // The class id of a model that was not found; -1 when the class itself was not found,
    // in the older form and for a form that could not be read at all.
    int classId = -1;
    bool operator==(const UnresolvedItem& other) const { return id == other.id && classId == other.classId; }
};

class CarSelection {
public:
    // The byte form never holds more than this.
    static constexpr int kMaxBytes = 256;
    // The first byte of the current byte form; older forms begin below it.
    static constexpr uint8_t kFormMarker = 20;

    CarSelection();
    ~CarSelection();
    CarSelection(const CarSelection&) = delete;
    CarSelection& operator=(const CarSelection&) = delete;

    // Deletes every entry; the name and the include-custom flag stay.
    void Clear();
    // The entries become copies of other's, and the include-custom flag follows; the name
    // and the byte form stay.
    void Assign(const CarSelection& other);
    // With unique, the existing entry of that class (ignoring case); otherwise a new entry.
    CarSelectionClass* AddEntry(const char* className, bool unique);
    // Adds one entry per comma-separated piece (pieces are not trimmed).
    void AddEntriesFromList(const char* list, bool unique);
    void RemoveEntry(const char* className);
    // Deletes every entry of another class. When none is left, but the class is in the
    // tree and the selection reached it before (an entry of it, of an ancestor or of a
    // descendant), one entry for it is appended. The remaining entry, or null.
    CarSelectionClass* RestrictToClass(const char* className);
    // The class's entry (made when missing) with the model appended unless listed.
    CarSelectionClass* AddVehicle(const char* model, const char* className);
    void RemoveVehicle(const char* model, const char* className);

    CarSelectionClass* FirstEntry();
    CarSelectionClass* NextEntry();
    CarSelectionClass* FindEntry(const char* className) const;
    // The class's entry when it lists the model, else null.
    CarSelectionClass* ContainsVehicle(const char* model, const char* className) const;
    // The first entry listing the model.
    CarSelectionClass* FindEntryListingModel(const char* model) const;
    int CountEntries() const { return static_cast<int>(entries_.size()); }
    CarSelectionClass* GetEntryAt(int n) const;

    // The name the menus show: the one entry's class; of two, the second's when the first
    // lists no model, "CUSTOM" when both do, else the first's; "CUSTOM" for more; "" for
    // none. The text lives in one buffer that the next call overwrites.
    const char* GetDisplayName() const;

    // Writes the current byte form (marker, entry count, one record per entry whose class
    // is in the tree) and gives it, its length in GetByteLength(). A selection whose form
    // would not fit kMaxBytes gives null with length 0 (traced). A chosen model that the
    // class lacks is left out of its record.
    const uint8_t* EncodeBytes();
    int GetByteLength() const { return byteLength_; }
    // Rebuilds the selection from a byte form of length bytes (the current form or the
    // older one), counting the resolved models into *resolved when given; the parts this
    // installation lacks come back as items. A form whose records run past its length or
    // past kMaxBytes decodes nothing: the selection stays empty and the one item (0, -1)
    // comes back (traced).
    std::vector<UnresolvedItem> DecodeBytes(const uint8_t* bytes, int length, int* resolved);

    bool GetIncludeCustom() const { return includeCustom_ != 0; }
    void SetIncludeCustom(bool on);
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    // Whether the class name or the model name has an entry / is listed by some entry
    // (both ignoring case); answered from an index that additions keep up to date and
    // that other changes have rebuilt on the next question, so filling a selection stays
    // linear in its size.
    bool HasEntryNamed(const std::string& lowerClassName) const;
    bool ListsModelNamed(const std::string& lowerModelName) const;

private:
    friend class CarSelectionClass;

    void RefreshIndex() const;
    // Drops the index; the next question rebuilds it.
    void StaleIndex();
    CarSelectionClass* AppendEntry(const std::string& className);
    void OnModelAdded(const std::string& model);
    void OnModelRemoved(const std::string& model);

    std::vector<std::unique_ptr<CarSelectionClass>> entries_;
    size_t cursor_ = 0;
    int byteLength_ = 0;
    uint8_t bytes_[kMaxBytes] = {};
    int includeCustom_ = 1;
    std::string name_;

    struct Index;
    mutable std::unique_ptr<Index> index_;
};

class CarClassNode;

// One car model within a class, with the vehicle entries that run it (not owned).
class VehicleModel {
public:
    VehicleModel(const std::string& name, CarClassNode* owner);

    // The model's vehicles in filing order, skipping custom team vehicles (file path
    // holding "CUSVEH_FILE", ignoring case) unless includeCustom; null at the end. The
    // cursor stays on the vehicle returned.
    VehicleInfo* FirstVehicle(bool includeCustom);
    VehicleInfo* NextVehicle(bool includeCustom);
    // Whether the checksum of the name (a "0" appended at odd length) equals value.
    bool MatchesChecksum(uint32_t value) const;
    // The model id of the first vehicle that is not a custom team vehicle; -1 for none.
    int GetFirstModelId() const;

    const std::string& GetName() const { return name_; }
    const std::string& GetLowerName() const { return lowerName_; }
    CarClassNode* GetClass() const { return class_; }
    void AddVehicle(VehicleInfo* vehicle) { vehicles_.push_back(vehicle); }
    int CountAllVehicles() const { return static_cast<int>(vehicles_.size()); }

private:
    VehicleInfo* Scan(size_t from, bool includeCustom);

    std::vector<VehicleInfo*> vehicles_;
    size_t cursor_ = 0;
    CarClassNode* class_ = nullptr;
    std::string name_;
    std::string lowerName_;
};

// One class of the tree.
class CarClassNode {
public:
    CarClassNode(const std::string& name, CarClassNode* parent);

    CarClassNode* AddChild(const std::string& name);
    VehicleModel* AddModel(const std::string& name);
    // Cursor walks; null at the end.
    CarClassNode* FirstChild();
    CarClassNode* NextChild();
    VehicleModel* FirstModel();
    VehicleModel* NextModel();
    // Puts every child cursor of the subtree before its first child.
    void ResetCursors();
    // The next class in pre-order by the child cursors: the next unvisited child, else
    // the parent's next, climbing; null once the root's subtree is exhausted.
    CarClassNode* NextInTree();

    // Exact, case-sensitive name.
    VehicleModel* FindModel(const char* name) const;
    // The model whose first non-custom vehicle's model id equals the low byte of id.
    VehicleModel* FindModelById(int id) const;
    VehicleModel* FindModelByChecksum(uint32_t value) const;
    bool MatchesChecksum(uint32_t value) const;

    bool IsInSelection(const CarSelection& selection, bool withAncestors) const;
    bool HasSelectedDescendant(const CarSelection& selection) const;
    int CountSelectedChildren(const CarSelection& selection) const;
    // The chosen-model count of the class's entry (or its nearest ancestor's, with
    // withAncestors); -1 for none.
    int GetSelectedCount(const CarSelection& selection, bool withAncestors) const;
    void CountAncestors(int& counter) const;

    // Selection edits.
    void AddAncestorsToSelection(CarSelection& selection) const;
    void AddAllModelsToSelection(CarSelection& selection) const;
    void AddSubtreeToSelection(CarSelection& selection) const;
    void RemoveModelsFromSelection(CarSelection& selection) const;
    void RemoveFromSelection(CarSelection& selection, bool recursive) const;
    void PruneAncestors(CarSelection& selection) const;

    CarClassNode* GetParent() const { return parent_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetLowerName() const { return lowerName_; }
    const std::string& GetDisplayText() const { return displayText_; }
    void SetDisplayText(const char* text) { displayText_ = text ? text : ""; }
    int GetId() const { return id_; }
    void SetId(int id) { id_ = id; }
    int GetSortingWeight() const { return sortingWeight_; }
    void SetSortingWeight(int weight) { sortingWeight_ = weight; }
    int CountChildren() const { return static_cast<int>(children_.size()); }
    CarClassNode* GetChildAt(int n) const;
    int CountModels() const { return static_cast<int>(models_.size()); }
    VehicleModel* GetModelAt(int n) const;

private:
    CarClassNode* parent_ = nullptr;
    std::vector<std::unique_ptr<CarClassNode>> children_;
    // The index of the last child given by the cursor; -1 before the first.
    int childCursor_ = -1;
    std::vector<std::unique_ptr<VehicleModel>> models_;
    size_t modelCursor_ = 0;
    std::string name_;
    std::string lowerName_;
    std::string displayText_;
    int id_ = 0;
    int sortingWeight_ = 0;
};

// The class tree of the installed vehicles, the car filter in force and the player's
// named user filters (kept in "carfilter.caf" in the profile folder).
class CarClassManager {
public:
    // The file of the user filters in the profile folder.
    static constexpr const char* kUserFilterFile = "carfilter.caf";

    // Builds the class tree from the game database's "SpecialClassesNew" or, when there
    // are any, from the class files "*.gdb" below "GameData\\Classes", files every entry
    // of the vehicle list and fills the current filter with every class; 0.
    static int Load();
    // Reads a class node's children into a class: "ID" and "sortingWeight" as numbers,
    // every other child as a child class.
    static void ReadClassNode(CarClassNode* target, const ConfigNode* source);
    // Files a vehicle entry under its class and model.
    static void AddVehicle(VehicleInfo* vehicle);
    // Deletes the tree and empties every user filter (their slots stay); no active filter.
    static void ClearClasses();
    // Pre-order searches over the roots in order, or over the descendants of under.
    static CarClassNode* FindClass(const char* name, CarClassNode* under = nullptr);
    static CarClassNode* FindClassById(int id, CarClassNode* under = nullptr);
    static CarClassNode* FindClassByChecksum(uint32_t value);
    static CarClassNode* FirstRootClass(bool resetAll);
    static CarClassNode* NextRootClass();
    static int CountRootClasses();

    // The vehicles a selection allows: the first reached root's subtree first, then the
    // later reached roots, each class's allowed models in order, each model's vehicles.
    // FirstVehicle finds nothing when the first reached root holds no allowed model.
    static VehicleInfo* FirstVehicle(const CarSelection& selection);
    static VehicleInfo* NextVehicle(const CarSelection& selection);
    static int CountVehicles(const CarSelection& selection);
    // The n-th allowed vehicle, the last one past the end, null when none is allowed.
    static VehicleInfo* GetVehicleAt(int n, const CarSelection& selection);

    // Completes a selection against the tree: a class with child classes none of which
    // has an entry gains its whole subtree with every model; an entry that lists no model
    // lists every model of its class. Entries of classes the tree lacks stay as they are.
    static void NormalizeSelection(CarSelection& selection);
    // One entry per class, roots in order, each subtree in pre-order, listing every model.
    static void FillWithAllClasses(CarSelection& selection);
    static void SetCurrentFilter(const CarSelection& selection);
    // When the player's "Vehicle File" is not allowed by the selection, the first allowed
    // vehicle becomes the player's; nothing changes when none is allowed.
    static void EnsurePlayerVehicleInFilter(const CarSelection& selection);
    // The id of the class of a slot's vehicle (the word after "FULL," or the first word
    // of its classes text); -1 when the vehicle or the class is missing.
    static int GetSlotVehicleClassId(const Slot& slot);
    // That class's display text, or its name; "" when missing.
    static std::string GetSlotVehicleClassText(const Slot& slot, bool display);
    // Whether the low byte of id names a model that a joining client may lack.
    static bool IsOptionalModelId(int id);

    static CarSelection& GetCurrentFilter();
    static CarSelection& GetCarSelectionFilter();
    // The user filter in use, the current filter, or null.
    static CarSelection* GetActiveFilter();
    // The filter that the class page's lists edit from now on (a user filter or the
    // current filter; null for none).
    static void SetActiveFilter(CarSelection* filter);

    // ---- User filters ("carfilter.caf") ----
    // Writes every user filter, normalised, in one piece that replaces the old file only
    // when complete; false when no profile is loaded or the file could not be written.
    static bool SaveUserFilters();
    // Replaces the user filters by the file's and restores the active filter from
    // "USEFILTER" and "FILTER"; false when the file cannot be opened (the current filter
    // is then active).
    static bool LoadUserFilters();
    // Appends the filter, which the manager owns from then on; refused (false, the caller
    // keeps it) when a filter of exactly that name (with case) exists.
    static bool AddUserFilter(CarSelection* filter);
    static bool RemoveUserFilter(CarSelection* filter);
    static CarSelection* FindUserFilter(const char* name);
    static CarSelection* FirstUserFilter();
    static CarSelection* NextUserFilter();
    static int CountUserFilters();

    // ---- The game vehicle filter (the special classes the player ticked) ----
    static VehicleFilterList& GetGameFilterList();
    // Applies a filter text to the game's list; the count it lets through.
    static int ApplyGameFilter(const char* filter);
    // The number of vehicles the game filter lets through, and the vehicle-list index of
    // the n-th of them (-1 outside 0..count-1).
    static int CountVehicles();
    static int GetVehicleAt(int n);

    // Back to the state at start: no tree, both selections empty, no user filters.
    static void Reset();
};

// Bytes as lower-case hex pairs.
std::string BytesToHexText(const uint8_t* bytes, int count);
// Reads ⌊length / 2⌋ bytes from hex pairs (either case) into out; the count, or -1 (and
// no bytes) for a text longer than 2 * outSize digits or one holding anything but hex
// digits.
int HexTextToBytes(const char* text, uint8_t* out, int outSize);

} // namespace tarn
