#pragma once
// The car class manager's own state, shared by its class tree and its user-filter file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"

namespace tarn {

struct ManagerState {
    CarSelection mCarSelectionFilter;
    std::vector<std::unique_ptr<CarClassNode>> roots;
    size_t rootCursor = 0;
    CarSelection mCurrentFilter;
    // The user filter in use, mCurrentFilter, or null.
    CarSelection* activeFilter = nullptr;
    std::vector<std::unique_ptr<CarSelection>> userFilters;
    size_t userFilterCursor = 0;
    // Models a joining client may lack without being refused.
    std::vector<uint8_t> optionalModelIds{73};
    // Where vehicle iteration stands: the class, the index of its current model, and the
    // root whose subtree is walked.
    CarClassNode* iterationClass = nullptr;
    int iterationModel = -1;
    size_t iterationRoot = 0;
    // The game vehicle filter.
    VehicleFilterList gameFilter;
};

// Built on first use; Reset drops it.
std::unique_ptr<ManagerState>& StateHolder();
ManagerState& State();
// Drops the class tree, which holds pointers to the vehicle list's entries: the list
// calls it whenever its entries go. The selections and user filters stay.
void DropClassTree();

} // namespace tarn
