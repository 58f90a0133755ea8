/*
 * Looks up one of two generated solvers by index, and describes which entries above a matrix's
 * diagonal are nonzero as alternating run counts, which can also be checked against a stored list
 * without building a new one.
 */
#include "App/Source/Dynamics/PModel/AutoMatrixRegistry.h"

namespace tarn {

PModel::AutoMatrix* PModel::AutoMatrix::Find(int index)
{
    switch (index) {
    case 0:
        return &GetAutoMatrix0();
    case 1:
        return &GetAutoMatrix1();
    default:
        return nullptr;
    }
}

void PModel::AutoMatrix::EncodeRunList(const double* const* rows, int n, std::vector<int>& runs)
{
    runs.clear();
    bool countingPresent = true;
    int count = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            if ((rows[i][j] != 0.0) == countingPresent) {
                ++count;
            } else {
                // The entry that ends a run is not counted in the next: nonzero, nonzero, zero,
                // zero gives 2, 1.
                runs.push_back(count);
                countingPresent = !countingPresent;
                count = 0;
            }
        }
    runs.push_back(count);
}

bool PModel::AutoMatrix::MatchRunList(const double* const* rows, int n, const int* runs, int count)
{
    bool countingPresent = true;
    int run = 0;
    int compared = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            if ((rows[i][j] != 0.0) == countingPresent) {
                ++run;
            } else {
                if (compared >= count || runs[compared] != run)
                    return false;
                ++compared;
                countingPresent = !countingPresent;
                run = 0;
            }
        }
    // No entry ends the last run, so it is compared here.
    return compared == count - 1 && runs[compared] == run;
}

} // namespace tarn
