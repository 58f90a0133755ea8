/*
 * Solves a symmetric linear system whose zero pattern is known beforehand, visiting only entries
 * that can be non-zero. Build works out once which entries elimination fills in and lists, for
 * each one, the earlier columns to subtract; Solve then follows these lists on new values, in
 * place. The lists lie end to end in indices_, and each entry holds a start and a count into it.
 * Build must have succeeded before Solve, whose matrix may be non-zero only where the pattern or
 * its fill-in is.
 */
#include "App/Source/Dynamics/PModel/PModel.h"

namespace tarn {

void PModel::EliminationPlan::Free()
{
    n_ = 0;
    columns_.clear();
    columns_.shrink_to_fit();
    back_.clear();
    back_.shrink_to_fit();
    entries_.clear();
    entries_.shrink_to_fit();
    indices_.clear();
    indices_.shrink_to_fit();
}

bool PModel::EliminationPlan::Build(const double* const* pattern, int n)
{
    Free();
    if (n < 1 || n > kMaxRows)
        return false;

    // Fill-in: entry (c, m) is present when the pattern has it or when some e < m has
    // (c, e) and (m, e) present, which elimination of column e fills in. Present entries
    // are mirrored, so that later tests of (m, e) read them.
    std::vector<uint8_t> present(static_cast<size_t>(n) * n, 0);
    auto at = [&](int r, int c) -> uint8_t& { return present[static_cast<size_t>(r) * n + c]; };
    for (int m = 0; m < n; ++m)
        for (int c = m; c < n; ++c) {
            // The diagonal is always present: it is the pivot.
            bool p = c == m || pattern[c][m] != 0.0;
            // Columns run in ascending order, so the marks for every e < m are final here. With
            // (1, 0) and (2, 0) set in a 3-row pattern, m = 1 and c = 2 find e = 0 in both rows
            // and mark (2, 1).
            for (int e = 0; e < m && !p; ++e)
                p = at(c, e) && at(m, e);
            if (p) {
                at(c, m) = 1;
                at(m, c) = 1;
            }
        }

    auto addEntry = [&](int row, const std::vector<uint8_t>& list) {
        // The count is kept in a uint8_t, so the length is tested before the cast.
        if (list.size() > static_cast<size_t>(kMaxListEntries))
            return false;
        Entry entry;
        entry.row = static_cast<uint8_t>(row);
        entry.count = static_cast<uint8_t>(list.size());
        entry.first = static_cast<uint32_t>(indices_.size());
        indices_.insert(indices_.end(), list.begin(), list.end());
        entries_.push_back(entry);
        return true;
    };

    std::vector<uint8_t> list;
    columns_.resize(n + 1);
    for (int m = 0; m < n; ++m) {
        List& column = columns_[m];
        column.first = static_cast<int>(entries_.size());
        // Starting at m puts the pivot first in its column's list; Solve relies on this when it
        // reads column[0].
        for (int c = m; c < n; ++c) {
            if (!at(c, m))
                continue;
            list.clear();
            for (int e = 0; e < m; ++e)
                if (at(c, e) && at(m, e))
                    list.push_back(static_cast<uint8_t>(e));
            if (!addEntry(c, list)) {
                Free();
                return false;
            }
        }
        column.count = static_cast<int>(entries_.size()) - column.first;
    }
    // One extra list serves the right-hand side, with an entry for every row in row order, so
    // Solve can index it by i.
    List& rhs = columns_[n];
    rhs.first = static_cast<int>(entries_.size());
    for (int c = 0; c < n; ++c) {
        list.clear();
        for (int e = 0; e < c; ++e)
            if (at(c, e))
                list.push_back(static_cast<uint8_t>(e));
        if (!addEntry(c, list)) {
            Free();
            return false;
        }
    }
    rhs.count = n;

    back_.resize(n);
    for (int i = n - 1; i >= 0; --i) {
        list.clear();
        for (int m = i + 1; m < n; ++m)
            if (at(i, m))
                list.push_back(static_cast<uint8_t>(m));
        if (list.size() > static_cast<size_t>(kMaxListEntries)) {
            Free();
            return false;
        }
        back_[i].row = static_cast<uint8_t>(i);
        back_[i].count = static_cast<uint8_t>(list.size());
        back_[i].first = static_cast<uint32_t>(indices_.size());
        indices_.insert(indices_.end(), list.begin(), list.end());
    }
    // Set last: a failed build leaves n_ at 0.
    n_ = n;
    return true;
}

// Every multiply-subtract is applied in list order, one at a time: the generated solvers
// run the same operations in the same order and give the same lambda to the last digit.
void PModel::EliminationPlan::Solve(double* const* a, double* b) const
{
    const int n = n_;
    const Entry* entries = entries_.data();
    const uint8_t* indices = indices_.data();
    const Entry* rhsEntries = entries + columns_[n].first;
    for (int i = 0; i < n; ++i) {
        const Entry* column = entries + columns_[i].first;
        const int count = columns_[i].count;

        double diagonal = a[i][i];
        const uint8_t* e = indices + column[0].first;
        // The lower triangle keeps the unscaled values and the upper one the same values divided
        // by their pivot, so each product is value * value / pivot of an earlier column.
        for (int k = 0; k < column[0].count; ++k)
            diagonal -= a[e[k]][i] * a[i][e[k]];
        a[i][i] = diagonal;
        const double d = 1.0 / diagonal;

        for (int j = 1; j < count; ++j) {
            const int r = column[j].row;
            double value = a[r][i];
            e = indices + column[j].first;
            for (int k = 0; k < column[j].count; ++k)
                value -= a[e[k]][i] * a[r][e[k]];
            a[r][i] = value;
            // The upper entry is written without having been read: the input is the diagonal and
            // the lower triangle.
            a[i][r] = d * value;
        }

        double bi = b[i];
        e = indices + rhsEntries[i].first;
        for (int k = 0; k < rhsEntries[i].count; ++k)
            bi -= a[i][e[k]] * b[e[k]];
        b[i] = d * bi;
    }
    // The last row has no unknowns to its right, so its value is already final.
    for (int i = n - 2; i >= 0; --i) {
        double bi = b[i];
        const uint8_t* m = indices + back_[i].first;
        for (int k = 0; k < back_[i].count; ++k)
            bi -= a[i][m[k]] * b[m[k]];
        b[i] = bi;
    }
}

} // namespace tarn
