/*
 * Keeps the car classes as a tree, files vehicles under a class and a model, and walks that tree
 * through selections, which are flat lists of class names with model names. Trees and selections
 * are joined by name, compared without case, so a selection can outlive the nodes it was made
 * from. A load reads the classes first, then files the vehicles, then refills the current filter
 * from the finished tree. The vehicle walk keeps its place in one shared state and in the nodes'
 * own cursors, so one walk runs at a time and a new start abandons the old one. Selections also
 * convert to and from a short byte form made of class and model ids; an older form made of name
 * checksums is still read.
 */
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/carclass_local.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/ContentScan.h"
#include "Framework/Fletcher.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Custom team vehicles carry this in their file path.
constexpr const char* kCustomVehicleMark = "CUSVEH_FILE";
// The class files that, when any exist, replace the game database's classes.
constexpr const char* kClassFolder = "GameData\\Classes";
// The older byte form: a 4-byte checksum and a count per record, a checksum per model.
constexpr int kOldChecksumSize = 4;

// Null gives an empty string, so the index can take a lookup key from an unset name.
std::string LowerCase(const char* text)
{
    std::string lower(text ? text : "");
    // Goes through unsigned char because tolower is undefined for the negative values a plain char
    // can hold.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// A null name equals nothing, not even an empty name.
bool SameNoCase(const std::string& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

// The name checksum of both byte forms' older kind: the name with a "0" appended when its
// length is odd, so that the last character is summed too.
uint32_t NameChecksum(const std::string& name)
{
    std::string text = name;
    // For example "abc" is summed as "abc0", while "abcd" is summed as it stands. The name keeps
    // its stored case here, unlike in the name comparisons.
    if (text.size() % 2 != 0)
        text += '0';
    return FletcherChecksum::Compute(text.data(), text.size());
}

// Declared ahead because the two searches call each other.
CarClassNode* FindInSubtree(CarClassNode* node, const std::function<bool(const CarClassNode&)>& match);

// Tests the descendants but not the node itself, which is what a search limited to a class's
// subclasses needs.
CarClassNode* FindBelow(CarClassNode* node, const std::function<bool(const CarClassNode&)>& match)
{
    for (int i = 0; i < node->CountChildren(); ++i)
        if (CarClassNode* found = FindInSubtree(node->GetChildAt(i), match))
            return found;
    return nullptr;
}

// Tests the node before its descendants, which makes the order pre-order: where two classes match,
// the one nearer the root on the same branch wins.
CarClassNode* FindInSubtree(CarClassNode* node, const std::function<bool(const CarClassNode&)>& match)
{
    return match(*node) ? node : FindBelow(node, match);
}

// Pre-order over the roots in order, or over the descendants of under.
CarClassNode* FindAnywhere(CarClassNode* under, const std::function<bool(const CarClassNode&)>& match)
{
    if (under)
        return FindBelow(under, match);
    for (const auto& root : State().roots)
        if (CarClassNode* found = FindInSubtree(root.get(), match))
            return found;
    return nullptr;
}

// Merges a section into the tree. The lookup covers the whole tree, so a top-level name that
// already exists deeper down updates that node instead of adding a second root.
void ReadClassSection(const ConfigNode* section)
{
    if (!section)
        return;
    for (const ConfigNode* child = section->GetChild(0); child; child = child->GetNext()) {
        CarClassNode* node = CarClassManager::FindClass(child->GetName());
        if (!node) {
            State().roots.push_back(std::make_unique<CarClassNode>(child->GetName(), nullptr));
            // The pointer stays good when roots grows later, since the vector moves the owning
            // pointers and not the nodes.
            node = State().roots.back().get();
        }
        node->SetDisplayText(child->GetValue());
        CarClassManager::ReadClassNode(node, child);
    }
}

// A class is reached by a selection when it, an ancestor or a descendant has an entry.
bool IsReached(const CarClassNode& node, const CarSelection& selection)
{
    // Both directions are needed: an entry for a parent opens the classes below it, and a root
    // whose grandchild alone is selected must still be entered to get to that grandchild.
    return node.IsInSelection(selection, true) || node.HasSelectedDescendant(selection);
}

// An entry for this very class with no models listed lets in all its models. Otherwise the model's
// name must be listed, and it may be listed under any entry, not just this class's own. A class
// reached through its parent's entry alone therefore still needs its models named somewhere.
bool IsModelAllowed(const CarClassNode& node, const VehicleModel& model, const CarSelection& selection)
{
    const CarSelectionClass* own = selection.FindEntry(node.GetName().c_str());
    return (own && own->CountVehicles() == 0) || selection.ListsModelNamed(model.GetLowerName());
}

// The first allowed model of the iteration class after its current one that has an
// eligible vehicle; that vehicle, or null when the class has none left.
VehicleInfo* NextVehicleInClass(ManagerState& state, const CarSelection& selection)
{
    CarClassNode* node = state.iterationClass;
    // A newly entered class has iterationModel at -1, so the search begins at model 0.
    for (int m = state.iterationModel + 1; m < node->CountModels(); ++m) {
        VehicleModel* model = node->GetModelAt(m);
        if (!IsModelAllowed(*node, *model, selection))
            continue;
        // Stored before the vehicle is asked for, so that NextVehicle goes on inside the model
        // that gave the last vehicle.
        state.iterationModel = m;
        if (VehicleInfo* vehicle = model->FirstVehicle(selection.GetIncludeCustom()))
            return vehicle;
    }
    // Parks the position past the last model, where GetModelAt gives null.
    state.iterationModel = node->CountModels();
    return nullptr;
}

// Moves the iteration to the next reached class in pre-order, then to the next reached
// root; false when none is left.
bool NextReachedClass(ManagerState& state, const CarSelection& selection)
{
    // An unreached class is passed over, but the walk still goes down into its children. This
    // relies on the child cursors that FirstVehicle reset.
    for (CarClassNode* node = state.iterationClass->NextInTree(); node; node = node->NextInTree()) {
        if (IsReached(*node, selection)) {
            state.iterationClass = node;
            state.iterationModel = -1;
            return true;
        }
    }
    // A root has no parent to climb to, so NextInTree ends with its tree and the next root has to
    // be taken from the list.
    for (size_t r = state.iterationRoot + 1; r < state.roots.size(); ++r) {
        if (IsReached(*state.roots[r], selection)) {
            state.iterationRoot = r;
            state.iterationClass = state.roots[r].get();
            state.iterationModel = -1;
            return true;
        }
    }
    state.iterationClass = nullptr;
    return false;
}

} // namespace

// Gives access to the holder without creating the state, so that dropping or resetting does not
// build one merely to empty it.
std::unique_ptr<ManagerState>& StateHolder()
{
    static std::unique_ptr<ManagerState> state;
    return state;
}

// Creates the state on first use, and again on the first use after a Reset.
ManagerState& State()
{
    std::unique_ptr<ManagerState>& state = StateHolder();
    if (!state)
        state = std::make_unique<ManagerState>();
    return *state;
}

// Empties the tree but leaves the filters as they are, unlike ClearClasses, which also clears the
// user filters.
void DropClassTree()
{
    if (!StateHolder())
        return;
    ManagerState& state = State();
    state.roots.clear();
    state.rootCursor = 0;
    // It pointed into the nodes just destroyed; null makes NextVehicle end at once.
    state.iterationClass = nullptr;
}

// ---- Selection entries ----

const char* CarSelectionClass::FirstVehicle()
{
    cursor_ = 0;
    // The text belongs to the entry and lasts until its model list changes.
    return models_.empty() ? nullptr : models_[0].c_str();
}

const char* CarSelectionClass::NextVehicle()
{
    if (cursor_ + 1 >= models_.size()) {
        // Moving past the end keeps later calls at null: with two models the cursor goes 0, 1, 2
        // and stays at 2.
        cursor_ = models_.size();
        return nullptr;
    }
    return models_[++cursor_].c_str();
}

// Returns the spelling stored in the entry, which may differ in case from the one asked for.
const char* CarSelectionClass::FindVehicle(const char* model) const
{
    for (const std::string& name : models_)
        if (SameNoCase(name, model))
            return name.c_str();
    return nullptr;
}

// Adds without looking for duplicates; CarSelection::AddVehicle makes that check before calling
// this. The owning selection is told so that its index follows without a rebuild.
void CarSelectionClass::AddVehicle(const char* model)
{
    models_.emplace_back(model ? model : "");
    if (owner_)
        owner_->OnModelAdded(models_.back());
}

void CarSelectionClass::RemoveVehicle(const char* model)
{
    for (auto it = models_.begin(); it != models_.end(); ++it) {
        if (SameNoCase(*it, model)) {
            // Must come before the erase, which destroys the string passed here.
            if (owner_)
                owner_->OnModelRemoved(*it);
            models_.erase(it);
            cursor_ = 0;
            return;
        }
    }
}

// Takes over the class name and models but not the owner, so the entry still reports to its own
// selection. The index is dropped whole because the class name, a key in it, may have changed as
// well.
void CarSelectionClass::CopyFrom(const CarSelectionClass& other)
{
    className_ = other.className_;
    models_ = other.models_;
    cursor_ = 0;
    if (owner_)
        owner_->StaleIndex();
}

// ---- Selections ----

// The lower-cased class names with their first entry, and the lower-cased model names
// the entries list with how many times they are listed; absent while stale.
struct CarSelection::Index {
    // The raw pointers survive growth of the entry list, since each entry is a separate
    // allocation, but not the removal of an entry.
    std::unordered_map<std::string, CarSelectionClass*> entries;
    // A count is needed because several entries may list the same name: listed twice, it goes from
    // 2 to 1 on a removal and must still be found.
    std::unordered_map<std::string, int> models;
};

// Defined here, after Index is complete, because destroying the pointer that holds it needs the
// full type.
CarSelection::CarSelection() = default;
CarSelection::~CarSelection() = default;

// Builds the index on the first lookup after it was dropped, so a run of changes costs one rebuild
// at most.
void CarSelection::RefreshIndex() const
{
    if (index_)
        return;
    index_ = std::make_unique<Index>();
    for (const auto& entry : entries_) {
        // emplace leaves an existing key alone, so among entries of the same class the first one
        // stays the one found. RemoveEntry also takes the first.
        index_->entries.emplace(LowerCase(entry->GetClassName().c_str()), entry.get());
        for (const std::string& model : entry->GetVehicles()) // not by cursor: a caller's walk goes on
            ++index_->models[LowerCase(model.c_str())];
    }
}

void CarSelection::StaleIndex() { index_.reset(); }

CarSelectionClass* CarSelection::AppendEntry(const std::string& className)
{
    entries_.push_back(std::make_unique<CarSelectionClass>(className));
    CarSelectionClass* entry = entries_.back().get();
    // From here on, models added to the entry reach this selection's index.
    entry->owner_ = this;
    // A live index is extended in place; a missing one is left for the next lookup to build.
    if (index_)
        index_->entries.emplace(LowerCase(className.c_str()), entry);
    return entry;
}

void CarSelection::OnModelAdded(const std::string& model)
{
    if (index_)
        ++index_->models[LowerCase(model.c_str())];
}

void CarSelection::OnModelRemoved(const std::string& model)
{
    if (!index_)
        return;
    const auto it = index_->models.find(LowerCase(model.c_str()));
    // The name has to go at zero, because ListsModelNamed tests whether it is present and not its
    // count.
    if (it != index_->models.end() && --it->second <= 0)
        index_->models.erase(it);
}

// Expects the name already in lower case, as the nodes keep it, which spares a conversion for each
// class tested.
bool CarSelection::HasEntryNamed(const std::string& lowerClassName) const
{
    RefreshIndex();
    return index_->entries.count(lowerClassName) != 0;
}

bool CarSelection::ListsModelNamed(const std::string& lowerModelName) const
{
    RefreshIndex();
    return index_->models.count(lowerModelName) != 0;
}

void CarSelection::Clear()
{
    entries_.clear();
    cursor_ = 0;
    // An empty index is right for an empty list, so entries added next update it instead of
    // forcing a rebuild. The custom-vehicle flag is not touched.
    index_ = std::make_unique<Index>();
}

// Copies the entries and the custom-vehicle flag. The selection keeps its own name and its last
// encoded bytes.
void CarSelection::Assign(const CarSelection& other)
{
    // Clearing the list below would empty the source too.
    if (&other == this)
        return;
    entries_.clear();
    StaleIndex();
    for (const auto& entry : other.entries_) {
        entries_.push_back(std::make_unique<CarSelectionClass>(""));
        entries_.back()->CopyFrom(*entry);
        // Without this the copied entry could not report later changes, and the index would fall
        // out of step with the list.
        entries_.back()->owner_ = this;
    }
    cursor_ = 0;
    includeCustom_ = other.includeCustom_;
}

// With unique set, an existing entry comes back with the models it already lists; otherwise a
// second entry of the same class can arise.
CarSelectionClass* CarSelection::AddEntry(const char* className, bool unique)
{
    if (unique)
        if (CarSelectionClass* entry = FindEntry(className))
            return entry;
    return AppendEntry(className ? className : "");
}

void CarSelection::AddEntriesFromList(const char* list, bool unique)
{
    if (!list || !*list)
        return;
    const char* start = list;
    for (const char* p = list;; ++p) {
        // The terminator counts as a separator, so the last name is added as well. Names are taken
        // exactly as they stand between commas, blanks included.
        if (*p == ',' || *p == '\0') {
            AddEntry(std::string(start, static_cast<size_t>(p - start)).c_str(), unique);
            if (*p == '\0')
                return;
            start = p + 1;
        }
    }
}

void CarSelection::RemoveEntry(const char* className)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (SameNoCase((*it)->GetClassName(), className)) {
            entries_.erase(it);
            cursor_ = 0;
            // The index holds a pointer to the erased entry and counts its models, and a later
            // entry of the same class may now be the first.
            StaleIndex();
            return;
        }
    }
}

// Narrows the selection to one class. If that class had no entry but was reached through a
// relative, it gets an empty entry, which lets in all its models. With a parent entry alone,
// restricting to the child removes the parent's entry and adds one for the child.
CarSelectionClass* CarSelection::RestrictToClass(const char* className)
{
    const CarClassNode* node = CarClassManager::FindClass(className);
    // Worked out before the erase, since it depends on the entries about to go.
    const bool wasReached = node && IsReached(*node, *this);
    const size_t before = entries_.size();
    std::erase_if(entries_, [&](const auto& entry) { return !SameNoCase(entry->GetClassName(), className); });
    cursor_ = 0;
    if (entries_.size() != before)
        StaleIndex();
    if (entries_.empty() && wasReached)
        return AddEntry(node->GetName().c_str(), false);
    // Null means the class was not part of the selection, which is now empty.
    return entries_.empty() ? nullptr : entries_.front().get();
}

CarSelectionClass* CarSelection::AddVehicle(const char* model, const char* className)
{
    CarSelectionClass* entry = AddEntry(className, true);
    if (!entry->FindVehicle(model))
        entry->AddVehicle(model);
    return entry;
}

void CarSelection::RemoveVehicle(const char* model, const char* className)
{
    // The entry remains even when its last model goes, and an entry without models lets in the
    // whole class. Dropping the class takes RemoveEntry as well.
    if (CarSelectionClass* entry = FindEntry(className))
        entry->RemoveVehicle(model);
}

CarSelectionClass* CarSelection::FirstEntry()
{
    cursor_ = 0;
    return entries_.empty() ? nullptr : entries_[0].get();
}

CarSelectionClass* CarSelection::NextEntry()
{
    if (cursor_ + 1 >= entries_.size()) {
        cursor_ = entries_.size();
        return nullptr;
    }
    return entries_[++cursor_].get();
}

CarSelectionClass* CarSelection::FindEntry(const char* className) const
{
    if (!className)
        return nullptr;
    RefreshIndex();
    const auto it = index_->entries.find(LowerCase(className));
    return it == index_->entries.end() ? nullptr : it->second;
}

CarSelectionClass* CarSelection::ContainsVehicle(const char* model, const char* className) const
{
    CarSelectionClass* entry = FindEntry(className);
    return entry && entry->FindVehicle(model) ? entry : nullptr;
}

// Searches in entry order, because the index knows how often a model is listed but not by which
// entry.
CarSelectionClass* CarSelection::FindEntryListingModel(const char* model) const
{
    for (const auto& entry : entries_)
        if (entry->FindVehicle(model))
            return entry.get();
    return nullptr;
}

CarSelectionClass* CarSelection::GetEntryAt(int n) const
{
    return n >= 0 && n < CountEntries() ? entries_[static_cast<size_t>(n)].get() : nullptr;
}

const char* CarSelection::GetDisplayName() const
{
    // One buffer serves all selections: the text lasts until the next call on any of them, so a
    // caller that keeps it must copy it.
    static std::string shown;
    if (entries_.empty())
        shown.clear();
    else if (entries_.size() == 1)
        shown = entries_[0]->GetClassName();
    else if (entries_.size() == 2) {
        // Of two entries, one without models is taken for a mere companion, such as the parent
        // class that decoding adds, and the name of the other is shown. If neither lists models
        // the second is shown; if both do, the selection counts as mixed.
        const bool firstLists = entries_[0]->CountVehicles() > 0;
        const bool secondLists = entries_[1]->CountVehicles() > 0;
        if (!firstLists)
            shown = entries_[1]->GetClassName();
        else if (secondLists)
            shown = "CUSTOM";
        else
            shown = entries_[0]->GetClassName();
    } else {
        shown = "CUSTOM";
    }
    return shown.c_str();
}

void CarSelection::SetIncludeCustom(bool on)
{
    includeCustom_ = on ? 1 : 0;
}

// Writes a marker byte and the entry count, then for each entry a class id, a model count and the
// model ids. Class 5 with models 7 and 9 becomes 5, 2, 7, 9. The result points into this object
// and lasts until the next call.
const uint8_t* CarSelection::EncodeBytes()
{
    std::memset(bytes_, 0, sizeof(bytes_));
    byteLength_ = 0;
    // Built aside so that a selection that does not fit leaves bytes_ zeroed and the length 0, not
    // half a form.
    uint8_t form[kMaxBytes] = {};
    form[0] = kFormMarker;
    form[1] = static_cast<uint8_t>(entries_.size() & 0xFF);
    int length = 2;
    for (const auto& entry : entries_) {
        const CarClassNode* node = CarClassManager::FindClass(entry->GetClassName().c_str());
        if (!node)
            continue; // counted, but a class this installation lacks has no id to send
        std::vector<uint8_t> modelIds;
        for (const std::string& name : entry->GetVehicles()) {
            const VehicleModel* model = nullptr;
            // Compares without case, which FindModel does not do.
            for (int m = 0; m < node->CountModels() && !model; ++m)
                if (SameNoCase(node->GetModelAt(m)->GetName(), name.c_str()))
                    model = node->GetModelAt(m);
            const int id = model ? model->GetFirstModelId() : -1;
            // A model the class does not have, or one with nothing but custom vehicles, has no id
            // and is left out.
            if (id >= 0)
                modelIds.push_back(static_cast<uint8_t>(id & 0xFF));
        }
        const size_t record = 2 + modelIds.size();
        // Checked before the record is written, counting its two header bytes, so form is never
        // written past its end.
        if (static_cast<size_t>(length) + record > static_cast<size_t>(kMaxBytes)) {
            TRACE(1, "Car selection \"%s\" does not fit %d bytes: not encoded", name_.c_str(), kMaxBytes);
            return nullptr;
        }
        form[length++] = static_cast<uint8_t>(node->GetId() & 0xFF);
        form[length++] = static_cast<uint8_t>(modelIds.size() & 0xFF);
        for (uint8_t id : modelIds)
            form[length++] = id;
    }
    std::memcpy(bytes_, form, static_cast<size_t>(length));
    byteLength_ = length;
    return bytes_;
}

namespace {

// Whether a byte form's records all lie within its length (and kMaxBytes).
bool FormFits(const uint8_t* bytes, int length)
{
    // The stated length is capped, so a longer buffer is judged as if it ended at kMaxBytes.
    const int limit = std::min(length, CarSelection::kMaxBytes);
    if (!bytes || limit < 1)
        return false;
    // DecodeBytes has no branch for such a first byte, so it reads no further and leaves the
    // selection empty.
    if (bytes[0] > CarSelection::kFormMarker)
        return true; // read as an empty selection
    int position = 0;
    int records = 0;
    if (bytes[0] == CarSelection::kFormMarker) {
        if (limit < 2)
            return false;
        records = bytes[1];
        position = 2;
        for (int r = 0; r < records; ++r) {
            // The two header bytes must lie inside the form before the model count in the second
            // one is read.
            if (position + 2 > limit)
                return false;
            position += 2 + bytes[position + 1];
            if (position > limit)
                return false;
        }
        return true;
    }
    records = bytes[0];
    // In the older form the first byte is the record count itself, which is why it has to be below
    // the marker.
    position = 1;
    for (int r = 0; r < records; ++r) {
        if (position + kOldChecksumSize + 1 > limit)
            return false;
        const int models = bytes[position + kOldChecksumSize];
        // A record with 2 models takes 4 + 1 + 2 * 4 = 13 bytes: starting at 1 it ends at 14, so
        // the form needs at least 14 bytes.
        position += kOldChecksumSize + 1 + models * kOldChecksumSize;
        if (position > limit)
            return false;
    }
    return true;
}

// Reads the low byte first whatever the machine's byte order or the alignment. The casts come
// before the shifts, as a plain byte would be promoted to a signed int that a shift by 24 can
// overflow.
uint32_t ReadChecksum(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Adds the class first and then its parents up to the root. Ancestors shared by several classes
// are entered once.
void AddClassAndAncestors(CarSelection& selection, const CarClassNode* node)
{
    for (const CarClassNode* n = node; n; n = n->GetParent())
        selection.AddEntry(n->GetName().c_str(), true);
}

} // namespace

// Replaces the selection with what the bytes describe and returns what could not be matched here.
// An item pairs a model id with its class id; -1 in the second place marks a class, or something
// known by checksum alone.
std::vector<UnresolvedItem> CarSelection::DecodeBytes(const uint8_t* bytes, int length, int* resolved)
{
    // Comes before the check, so a form that is turned down leaves an empty selection and not the
    // previous one.
    Clear();
    std::vector<UnresolvedItem> unresolved;
    int count = 0;
    // The bounds are checked once here, and the loops below read without further tests. Any change
    // to how they step has to be made in FormFits too.
    if (!FormFits(bytes, length)) {
        TRACE(1, "Car selection form of %d bytes runs past its end: nothing decoded", length);
        unresolved.push_back(UnresolvedItem{0, -1});
        if (resolved)
            *resolved = 0;
        return unresolved;
    }
    if (bytes[0] == kFormMarker) {
        int position = 2;
        for (int r = 0; r < bytes[1]; ++r) {
            const uint8_t classId = bytes[position];
            const int models = bytes[position + 1];
            position += 2;
            const CarClassNode* node = CarClassManager::FindClassById(classId);
            // A missing class is reported once for itself and again for each of its models: with
            // two models that makes three items.
            if (!node)
                unresolved.push_back(UnresolvedItem{classId, -1});
            bool first = true;
            for (int m = 0; m < models; ++m) {
                // The id is consumed even when the class is unknown, so the next record starts in
                // the right place.
                const uint8_t modelId = bytes[position++];
                const VehicleModel* model = node ? node->FindModelById(modelId) : nullptr;
                if (!model) {
                    unresolved.push_back(UnresolvedItem{modelId, classId});
                    continue;
                }
                // The class is entered with its first matched model. Entered earlier, a class with
                // no match would be left with an empty list, which lets in all its models.
                if (first)
                    AddClassAndAncestors(*this, node);
                first = false;
                AddVehicle(model->GetName().c_str(), node->GetName().c_str());
                ++count;
            }
        }
    } else if (bytes[0] < kFormMarker) {
        int position = 1;
        for (int r = 0; r < bytes[0]; ++r) {
            const CarClassNode* node = CarClassManager::FindClassByChecksum(ReadChecksum(bytes + position));
            const int models = bytes[position + kOldChecksumSize];
            position += kOldChecksumSize + 1;
            // In this form the class is entered as soon as it is found, whether or not its models
            // are.
            if (node)
                AddClassAndAncestors(*this, node);
            // The step sits in the loop header so that an unmatched model, which continues, moves
            // on as well.
            for (int m = 0; m < models; ++m, position += kOldChecksumSize) {
                const VehicleModel* model = node ? node->FindModelByChecksum(ReadChecksum(bytes + position)) : nullptr;
                if (!model) {
                    unresolved.push_back(UnresolvedItem{0, -1});
                    continue;
                }
                AddVehicle(model->GetName().c_str(), node->GetName().c_str());
                ++count;
            }
        }
    }
    // Counts matched models, not classes; a model sent twice counts twice though it is listed
    // once.
    if (resolved)
        *resolved = count;
    return unresolved;
}

// ---- Models ----

VehicleModel::VehicleModel(const std::string& name, CarClassNode* owner)
    : class_(owner), name_(name), lowerName_(LowerCase(name.c_str()))
{
}

namespace {

bool IsCustomVehicle(const VehicleInfo& vehicle)
{
    return FindTextNoCase(vehicle.filePath.c_str(), kCustomVehicleMark) != nullptr;
}

} // namespace

// Finds the next eligible vehicle at or after from and leaves the cursor on it, or past the end
// when there is none.
VehicleInfo* VehicleModel::Scan(size_t from, bool includeCustom)
{
    for (size_t i = from; i < vehicles_.size(); ++i) {
        if (includeCustom || !IsCustomVehicle(*vehicles_[i])) {
            cursor_ = i;
            return vehicles_[i];
        }
    }
    cursor_ = vehicles_.size();
    return nullptr;
}

VehicleInfo* VehicleModel::FirstVehicle(bool includeCustom) { return Scan(0, includeCustom); }

VehicleInfo* VehicleModel::NextVehicle(bool includeCustom)
{
    // Once the end is reached it stays there until FirstVehicle starts again.
    return cursor_ < vehicles_.size() ? Scan(cursor_ + 1, includeCustom) : nullptr;
}

bool VehicleModel::MatchesChecksum(uint32_t value) const { return NameChecksum(name_) == value; }

// Takes the id from the first vehicle that is not custom. -1 means there is none, and such a model
// can be neither encoded nor found by id.
int VehicleModel::GetFirstModelId() const
{
    for (const VehicleInfo* vehicle : vehicles_)
        if (!IsCustomVehicle(*vehicle))
            return vehicle->modelId;
    return -1;
}

// ---- Class nodes ----

CarClassNode::CarClassNode(const std::string& name, CarClassNode* parent)
    : parent_(parent), name_(name), lowerName_(LowerCase(name.c_str()))
{
}

CarClassNode* CarClassNode::AddChild(const std::string& name)
{
    // The parent owns its children, and each child points back without owning, so the pointer
    // returned lasts as long as this node does.
    children_.push_back(std::make_unique<CarClassNode>(name, this));
    return children_.back().get();
}

VehicleModel* CarClassNode::AddModel(const std::string& name)
{
    models_.push_back(std::make_unique<VehicleModel>(name, this));
    return models_.back().get();
}

CarClassNode* CarClassNode::FirstChild()
{
    childCursor_ = children_.empty() ? -1 : 0;
    return children_.empty() ? nullptr : children_[0].get();
}

CarClassNode* CarClassNode::NextChild()
{
    // The cursor starts at -1, before the first child, so after a reset this returns child 0. The
    // model cursor has no such state and needs FirstModel first.
    if (childCursor_ + 1 >= CountChildren()) {
        childCursor_ = CountChildren();
        return nullptr;
    }
    return children_[static_cast<size_t>(++childCursor_)].get();
}

VehicleModel* CarClassNode::FirstModel()
{
    modelCursor_ = 0;
    return models_.empty() ? nullptr : models_[0].get();
}

VehicleModel* CarClassNode::NextModel()
{
    if (modelCursor_ + 1 >= models_.size()) {
        modelCursor_ = models_.size();
        return nullptr;
    }
    return models_[++modelCursor_].get();
}

// Prepares the whole subtree for NextInTree. Model cursors are left alone.
void CarClassNode::ResetCursors()
{
    childCursor_ = -1;
    for (const auto& child : children_)
        child->ResetCursors();
}

// Walks in pre-order without a stack: each node's cursor remembers which child was taken last.
// With A holding B and C, and B holding D, the order is A, B, D, C: from D it climbs through B,
// which has no more children, to A, whose cursor moves to C. ResetCursors must run first, and
// using FirstChild or NextChild on these nodes meanwhile upsets the walk.
CarClassNode* CarClassNode::NextInTree()
{
    for (CarClassNode* node = this; node; node = node->parent_) {
        if (CarClassNode* child = node->NextChild())
            return child;
    }
    return nullptr;
}

CarClassNode* CarClassNode::GetChildAt(int n) const
{
    return n >= 0 && n < CountChildren() ? children_[static_cast<size_t>(n)].get() : nullptr;
}

// Null for an index out of range, which NextVehicle relies on when the position stands past the
// last model.
VehicleModel* CarClassNode::GetModelAt(int n) const
{
    return n >= 0 && n < CountModels() ? models_[static_cast<size_t>(n)].get() : nullptr;
}

// Compares exactly, so spellings that differ in case are filed as separate models.
VehicleModel* CarClassNode::FindModel(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& model : models_)
        if (model->GetName() == name)
            return model.get();
    return nullptr;
}

VehicleModel* CarClassNode::FindModelById(int id) const
{
    for (const auto& model : models_) {
        const int modelId = model->GetFirstModelId();
        // Only the low byte is compared, as only that is sent: 300 matches 44. The sign test keeps
        // out models without an id, whose -1 would otherwise match 255.
        if (modelId >= 0 && (modelId & 0xFF) == (id & 0xFF))
            return model.get();
    }
    return nullptr;
}

VehicleModel* CarClassNode::FindModelByChecksum(uint32_t value) const
{
    for (const auto& model : models_)
        if (model->MatchesChecksum(value))
            return model.get();
    return nullptr;
}

bool CarClassNode::MatchesChecksum(uint32_t value) const { return NameChecksum(name_) == value; }

bool CarClassNode::IsInSelection(const CarSelection& selection, bool withAncestors) const
{
    // Without ancestors the step yields null, so the loop tests this node alone.
    for (const CarClassNode* node = this; node; node = withAncestors ? node->parent_ : nullptr)
        if (selection.HasEntryNamed(node->lowerName_))
            return true;
    return false;
}

bool CarClassNode::HasSelectedDescendant(const CarSelection& selection) const
{
    for (const auto& child : children_)
        if (selection.HasEntryNamed(child->lowerName_) || child->HasSelectedDescendant(selection))
            return true;
    return false;
}

int CarClassNode::CountSelectedChildren(const CarSelection& selection) const
{
    int count = 0;
    for (const auto& child : children_)
        if (selection.HasEntryNamed(child->lowerName_))
            ++count;
    return count;
}

// Takes the nearest class with an entry, starting at this one. 0 means an entry that lists no
// models, -1 no entry at all.
int CarClassNode::GetSelectedCount(const CarSelection& selection, bool withAncestors) const
{
    for (const CarClassNode* node = this; node; node = withAncestors ? node->parent_ : nullptr)
        if (const CarSelectionClass* entry = selection.FindEntry(node->name_.c_str()))
            return entry->CountVehicles();
    return -1;
}

void CarClassNode::CountAncestors(int& counter) const
{
    // Adds to the caller's counter without clearing it; a root adds nothing.
    for (const CarClassNode* node = parent_; node; node = node->parent_)
        ++counter;
}

void CarClassNode::AddAncestorsToSelection(CarSelection& selection) const
{
    for (const CarClassNode* node = parent_; node; node = node->parent_)
        selection.AddEntry(node->name_.c_str(), true);
}

void CarClassNode::AddAllModelsToSelection(CarSelection& selection) const
{
    // Made first so that a class without models of its own still gets an entry.
    selection.AddEntry(name_.c_str(), true);
    for (const auto& model : models_)
        selection.AddVehicle(model->GetName().c_str(), name_.c_str());
}

// Enters each class before its subclasses, so parents stand ahead of their children in a selection
// filled this way.
void CarClassNode::AddSubtreeToSelection(CarSelection& selection) const
{
    AddAllModelsToSelection(selection);
    for (const auto& child : children_) {
        selection.AddEntry(child->name_.c_str(), true);
        child->AddSubtreeToSelection(selection);
    }
}

void CarClassNode::RemoveModelsFromSelection(CarSelection& selection) const
{
    for (const auto& model : models_)
        selection.RemoveVehicle(model->GetName().c_str(), name_.c_str());
}

void CarClassNode::RemoveFromSelection(CarSelection& selection, bool recursive) const
{
    RemoveModelsFromSelection(selection);
    // Also drops models the entry lists that the tree does not have.
    selection.RemoveEntry(name_.c_str());
    if (recursive)
        for (const auto& child : children_)
            child->RemoveFromSelection(selection, true);
}

// Climbs from a class that was just taken out and removes each parent left with no selected child.
// The class's own entry must already be gone, or it would count as selected and stop the climb at
// once.
void CarClassNode::PruneAncestors(CarSelection& selection) const
{
    for (const CarClassNode* node = parent_; node; node = node->parent_) {
        // Higher ancestors stay too, since the branch below them is still in use.
        if (node->CountSelectedChildren(selection) > 0)
            return;
        // Removing this entry is what lets the next parent up count one child fewer.
        node->RemoveFromSelection(selection, true);
    }
}

// ---- The manager ----

int CarClassManager::Load()
{
    TRACE(2, "Entered CarClassManager::Load()");
    // A second load files the vehicles afresh rather than twice.
    DropClassTree();
    ReadClassSection(gGameDatabase.Find("SpecialClassesNew"));

    const std::vector<std::string> files = FindContentFiles(kClassFolder, ".gdb", true);
    if (!files.empty()) {
        // Drops the classes just read from the database, so the two sources are not merged. This
        // also empties the user filters.
        ClearClasses();
        ConfigTree classes;
        // The files are gathered in one tree, so the section is read once for all of them.
        for (const std::string& file : files)
            classes.LoadFile(ContentFilePath(file).c_str(), nullptr);
        ReadClassSection(classes.Find("SpecialClassesNew"));
    }

    // Needs the classes in place, because a vehicle whose class is not found may get a root of its
    // own.
    for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i)
        AddVehicle(RaceSetup::GetVehicleAt(i));
    // Comes last, since it lists the classes and models that the steps above created.
    FillWithAllClasses(State().mCurrentFilter);
    return 0;
}

// The two named keys set properties of the class itself, and any other child is a subclass, read
// in the same way. An existing class below target is updated, so reading a second section adds to
// the first.
void CarClassManager::ReadClassNode(CarClassNode* target, const ConfigNode* source)
{
    if (!target || !source)
        return;
    for (const ConfigNode* child = source->GetChild(0); child; child = child->GetNext()) {
        if (strcasecmp(child->GetName(), "ID") == 0) {
            target->SetId(std::atoi(child->GetValue()));
        } else if (strcasecmp(child->GetName(), "sortingWeight") == 0) {
            target->SetSortingWeight(std::atoi(child->GetValue()));
        } else {
            CarClassNode* node = FindClass(child->GetName(), target);
            if (!node)
                node = target->AddChild(child->GetName());
            node->SetDisplayText(child->GetValue());
            ReadClassNode(node, child);
        }
    }
}

void CarClassManager::AddVehicle(VehicleInfo* vehicle)
{
    if (!vehicle)
        return;
    std::string name = vehicle->classes;
    const size_t comma = name.find(',');
    // With a comma present, the first item is skipped and the whole rest is the class name: "A, B"
    // gives "B", and "A,B,C" gives "B,C". Without one the text is used as it stands.
    if (comma != std::string::npos) {
        const size_t start = name.find_first_not_of(", ", comma);
        name = start == std::string::npos ? std::string() : name.substr(start);
    }
    if (strcasecmp(name.c_str(), "notai") == 0)
        return;
    CarClassNode* node = FindClass(name.c_str());
    if (!node) {
        // A vehicle with neither a known class name nor an id has nowhere to go and is left out of
        // the tree.
        if (vehicle->classId == -1)
            return;
        // The id is tried next; only when that fails too does the vehicle's class become a new
        // root.
        node = FindClassById(vehicle->classId);
        if (!node) {
            State().roots.push_back(std::make_unique<CarClassNode>(name, nullptr));
            node = State().roots.back().get();
            node->SetId(vehicle->classId);
            node->SetDisplayText(name.c_str());
        }
    }
    VehicleModel* model = node->FindModel(vehicle->model);
    if (!model)
        model = node->AddModel(vehicle->model);
    model->AddVehicle(vehicle);
    // A vehicle without an id takes that of its class, and keeps it across a later load.
    if (vehicle->classId == -1)
        vehicle->classId = node->GetId();
}

void CarClassManager::ClearClasses()
{
    ManagerState& state = State();
    state.roots.clear();
    state.rootCursor = 0;
    // The filters are emptied but not destroyed, so pointers to them stay good. The current filter
    // is not touched here; Load refills it.
    for (const auto& filter : state.userFilters)
        filter->Clear();
    state.activeFilter = nullptr;
    state.iterationClass = nullptr;
}

CarClassNode* CarClassManager::FindClass(const char* name, CarClassNode* under)
{
    if (!name)
        return nullptr;
    return FindAnywhere(under, [name](const CarClassNode& node) { return strcasecmp(node.GetName().c_str(), name) == 0; });
}

CarClassNode* CarClassManager::FindClassById(int id, CarClassNode* under)
{
    // Compares low bytes, as the byte form carries no more: 257 is taken for 1, and the first
    // match in pre-order wins.
    return FindAnywhere(under, [id](const CarClassNode& node) { return (node.GetId() & 0xFF) == (id & 0xFF); });
}

CarClassNode* CarClassManager::FindClassByChecksum(uint32_t value)
{
    return FindAnywhere(nullptr, [value](const CarClassNode& node) { return node.MatchesChecksum(value); });
}

// Pass true before a walk with NextInTree, so that child cursors left by an earlier walk do not
// hide classes.
CarClassNode* CarClassManager::FirstRootClass(bool resetAll)
{
    ManagerState& state = State();
    if (resetAll)
        for (const auto& root : state.roots)
            root->ResetCursors();
    state.rootCursor = 0;
    return state.roots.empty() ? nullptr : state.roots[0].get();
}

CarClassNode* CarClassManager::NextRootClass()
{
    ManagerState& state = State();
    if (state.rootCursor + 1 >= state.roots.size()) {
        state.rootCursor = state.roots.size();
        return nullptr;
    }
    return state.roots[++state.rootCursor].get();
}

int CarClassManager::CountRootClasses() { return static_cast<int>(State().roots.size()); }

// Starts the shared walk over and returns its first vehicle. The tree must not be reloaded before
// the walk ends, as the place is kept as pointers into it.
VehicleInfo* CarClassManager::FirstVehicle(const CarSelection& selection)
{
    ManagerState& state = State();
    // Cleared first, so that NextVehicle after a failed start returns null instead of resuming an
    // old walk.
    state.iterationClass = nullptr;
    for (const auto& root : state.roots)
        root->ResetCursors();
    size_t r = 0;
    while (r < state.roots.size() && !IsReached(*state.roots[r], selection))
        ++r;
    if (r == state.roots.size())
        return nullptr;
    state.iterationRoot = r;
    CarClassNode* root = state.roots[r].get();
    // The first allowed model is looked for within the first reached root's subtree only.
    for (CarClassNode* node = root; node; node = node->NextInTree()) {
        if (!IsReached(*node, selection))
            continue;
        for (int m = 0; m < node->CountModels(); ++m) {
            VehicleModel* model = node->GetModelAt(m);
            if (!IsModelAllowed(*node, *model, selection))
                continue;
            state.iterationClass = node;
            state.iterationModel = m;
            VehicleInfo* vehicle = model->FirstVehicle(selection.GetIncludeCustom());
            if (!vehicle)
                state.iterationClass = nullptr;
            return vehicle;
        }
    }
    return nullptr;
}

// Continues the walk begun by FirstVehicle and expects the same selection. It finishes the current
// model, then the class's other models, then goes to the next reached class.
VehicleInfo* CarClassManager::NextVehicle(const CarSelection& selection)
{
    ManagerState& state = State();
    if (!state.iterationClass)
        return nullptr;
    if (VehicleModel* model = state.iterationClass->GetModelAt(state.iterationModel))
        if (VehicleInfo* vehicle = model->NextVehicle(selection.GetIncludeCustom()))
            return vehicle;
    // Classes with no eligible vehicle are passed over. The loop ends because NextReachedClass
    // moves forward each time until none is left.
    for (;;) {
        if (VehicleInfo* vehicle = NextVehicleInClass(state, selection))
            return vehicle;
        if (!NextReachedClass(state, selection))
            return nullptr;
    }
}

// Runs the shared walk to its end, so calling it inside a loop over NextVehicle would end that
// loop early.
int CarClassManager::CountVehicles(const CarSelection& selection)
{
    int count = 0;
    for (const VehicleInfo* vehicle = FirstVehicle(selection); vehicle; vehicle = NextVehicle(selection))
        ++count;
    return count;
}

// Past the end it returns the last vehicle: 5 asked of three gives the third. A negative number
// gives the first, and null means the selection has none. It moves the shared walk too.
VehicleInfo* CarClassManager::GetVehicleAt(int n, const CarSelection& selection)
{
    VehicleInfo* last = nullptr;
    int index = 0;
    for (VehicleInfo* vehicle = FirstVehicle(selection); vehicle; vehicle = NextVehicle(selection), ++index) {
        last = vehicle;
        if (index >= n)
            break;
    }
    return last;
}

// Spells out what a selection leaves implied: an entry without models gets its class's models, and
// a class with no selected child gets its whole subtree.
void CarClassManager::NormalizeSelection(CarSelection& selection)
{
    CarSelection copy;
    // Changes go into the copy while the tests read the original, so entries added on the way
    // neither influence later tests nor get visited.
    copy.Assign(selection);
    for (int i = 0; i < selection.CountEntries(); ++i) {
        const CarSelectionClass* entry = selection.GetEntryAt(i);
        const CarClassNode* node = FindClass(entry->GetClassName().c_str());
        if (!node)
            continue;
        if (node->CountChildren() > 0 && node->CountSelectedChildren(selection) == 0)
            node->AddSubtreeToSelection(copy);
        if (entry->CountVehicles() == 0 && node->CountModels() > 0)
            node->AddAllModelsToSelection(copy);
    }
    selection.Assign(copy);
}

// The custom-vehicle setting of the selection survives, since clearing does not reset it.
void CarClassManager::FillWithAllClasses(CarSelection& selection)
{
    selection.Clear();
    for (const auto& root : State().roots) {
        selection.AddEntry(root->GetName().c_str(), true);
        root->AddSubtreeToSelection(selection);
    }
}

void CarClassManager::SetCurrentFilter(const CarSelection& selection) { State().mCurrentFilter.Assign(selection); }

void CarClassManager::EnsurePlayerVehicleInFilter(const CarSelection& selection)
{
    const char* playerVehicle = gPlayerFile[pf::VehicleFile].Get();
    VehicleInfo* first = FirstVehicle(selection);
    // With nothing to choose from, the player's vehicle stays as it is.
    if (!first)
        return;
    // Carries on the walk that started above, so the first vehicle is compared as well. A match
    // leaves the player file unchanged.
    for (const VehicleInfo* vehicle = first; vehicle; vehicle = NextVehicle(selection))
        if (strcasecmp(vehicle->filePath.c_str(), playerVehicle) == 0)
            return;
    gPlayerFile[pf::VehicleFile].Set(first->filePath.c_str());
    gPlayerFile[pf::ProfileVehicleFile].Set(first->filePath.c_str());
    gPlayerFile[pf::DriverName].Set(first->driver[0]);
    const int mode = gPlayerFile.GetGameMode();
    // In these two modes the reserved vehicle keeps its value while the player's current one
    // changes.
    if (mode != kModeChampionship && mode != kModeDrivingSchool)
        gPlayerFile[pf::ReservedVehicleFile].Set(first->filePath.c_str());
}

int CarClassManager::GetSlotVehicleClassId(const Slot& slot)
{
    // Looked up without moving the list's current vehicle, and never standing in for a
    // vehicle that is not in the list.
    const VehicleInfo* vehicle =
        RaceSetup::GetVehicleAt(RaceSetup::FindVehicleIndex(FieldServices::GetVehicleFile(slot)));
    if (!vehicle)
        return -1;
    std::string word = vehicle->classes;
    // Strips this prefix and then takes a single word: "FULL, GT3 Cup" gives "GT3". AddVehicle
    // reads the same text differently, skipping the first item whatever it is and keeping the rest
    // whole.
    if (strncasecmp(word.c_str(), "FULL,", 5) == 0)
        word = word.substr(5);
    const size_t start = word.find_first_not_of(", \t");
    word = start == std::string::npos ? std::string() : word.substr(start);
    word = word.substr(0, word.find_first_of(", \t"));
    const CarClassNode* node = FindClass(word.c_str());
    return node ? node->GetId() : -1;
}

std::string CarClassManager::GetSlotVehicleClassText(const Slot& slot, bool display)
{
    const int id = GetSlotVehicleClassId(slot);
    // -1 must be caught here, because the low-byte lookup would treat it as 255.
    const CarClassNode* node = id == -1 ? nullptr : FindClassById(id);
    if (!node)
        return std::string();
    return display ? node->GetDisplayText() : node->GetName();
}

bool CarClassManager::IsOptionalModelId(int id)
{
    const std::vector<uint8_t>& ids = State().optionalModelIds;
    return std::find(ids.begin(), ids.end(), static_cast<uint8_t>(id & 0xFF)) != ids.end();
}

CarSelection& CarClassManager::GetCurrentFilter() { return State().mCurrentFilter; }
CarSelection& CarClassManager::GetCarSelectionFilter() { return State().mCarSelectionFilter; }
CarSelection* CarClassManager::GetActiveFilter() { return State().activeFilter; }
void CarClassManager::SetActiveFilter(CarSelection* filter) { State().activeFilter = filter; }

VehicleFilterList& CarClassManager::GetGameFilterList() { return State().gameFilter; }

int CarClassManager::ApplyGameFilter(const char* filter) { return GetGameFilterList().Apply(filter); }

// Counts the entries of the game filter list, not the vehicles of a selection walk, so it leaves
// the walk alone.
int CarClassManager::CountVehicles() { return GetGameFilterList().GetCount(); }

// Returns an index from the game filter list, or -1 out of range, where the overload taking a
// selection returns a vehicle and settles for the last one.
int CarClassManager::GetVehicleAt(int n)
{
    VehicleFilterList& list = GetGameFilterList();
    return n >= 0 && n < list.GetCount() ? list.GetIndexAt(n) : -1;
}

// Destroys the tree and the filters together, so nodes, filters and references obtained earlier
// must not be used afterwards.
void CarClassManager::Reset() { StateHolder().reset(); }

} // namespace tarn
