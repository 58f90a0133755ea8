#pragma once
// A stable sort that takes no memory: insertion in place. The standard stable sort asks the
// heap for a buffer on every call, which a list sorted every frame cannot afford; the lists
// sorted so (a frame's events, the running order) are short and nearly in order already,
// where insertion is also the fastest.
#include <iterator>
#include <utility>

namespace tarn {

template <class Iterator, class Less>
void StableSortInPlace(Iterator first, Iterator last, Less less)
{
    if (first == last)
        return;
    for (Iterator i = std::next(first); i != last; ++i) {
        auto value = std::move(*i);
        Iterator hole = i;
        // Only a strictly smaller value moves ahead, so equal values keep their order.
        for (Iterator before = std::prev(hole); less(value, *before); --before) {
            *hole = std::move(*before);
            hole = before;
            if (before == first)
                break;
        }
        *hole = std::move(value);
    }
}

} // namespace tarn
