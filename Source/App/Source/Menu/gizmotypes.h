#pragma once
// The table of gizmo type names: every name a menu file may give a GIZMO or CHILD block,
// with its type index, the class the factory makes of it and that class's constructor
// argument. The order is fixed: the factory compares a name with the entries in index
// order, without regard to case, and the first match wins, so a name listed twice always
// resolves to its first index.
#include <cstdint>

namespace tarn {

struct GizmoTypeInfo {
    int32_t index;
    const char* name;
    // Null for the names that create no gizmo.
    const char* className;
    // The constructor argument as the table gives it: "" for none, one to three numbers
    // separated by commas (a trailing comma leaves the next one to the class), or "index"
    // for classes that receive the name's own type index.
    const char* argument;
    // Kept once per screens object and fetched by index.
    bool unique;
};

constexpr int32_t kGizmoTypeCount = 1122;

// The entries, in index order: entry i has index i.
const GizmoTypeInfo* GetGizmoTypeTable();
// The index of the first entry of that name (any case); -1 for null, "" or an unknown name.
int32_t FindGizmoType(const char* name);
// The constructor argument's numbers; the count read (0 for none). For "index" the type
// index itself.
int ReadGizmoTypeArguments(const GizmoTypeInfo& info, int32_t* values, int maxValues);

} // namespace tarn
