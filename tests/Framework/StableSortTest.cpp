/*
 * Runs the in-place sort and the standard stable sort over the same key lists and demands
 * identical results, with items tagged by arrival index so that a swap of equal keys shows up.
 */
#include "Framework/StableSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

// Sorted by key as the standard stable sort sorts, equal keys in the order they came.
TEST(StableSortInPlace, SortsByKeyAndKeepsTheOrderOfEqualKeys)
{
    using Item = std::pair<int, int>; // key, arrival
    const std::vector<std::vector<int>> keyLists = {
        {},
        {7},
        {1, 2, 3, 4},
        {4, 3, 2, 1},
        {2, 1, 2, 1, 2, 1, 0, 2},
        {5, 5, 5, 5},
        {3, 9, 1, 9, 3, 0, 0, 7, 1, 3},
    };
    const auto byKey = [](const Item& a, const Item& b) { return a.first < b.first; };
    for (const auto& keys : keyLists) {
        SCOPED_TRACE(keys.size());
        std::vector<Item> items;
        for (int i = 0; i < static_cast<int>(keys.size()); ++i)
            items.emplace_back(keys[static_cast<size_t>(i)], i);
        std::vector<Item> expected = items;
        std::stable_sort(expected.begin(), expected.end(), byKey);
        tarn::StableSortInPlace(items.begin(), items.end(), byKey);
        // Pairs compare both members, so {1, 3} ahead of {1, 1} fails here although byKey calls
        // them equal.
        EXPECT_EQ(items, expected);
    }
}
