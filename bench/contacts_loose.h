#pragma once
// The loose-object part of the contacts benchmark (contacts_loose.cpp).

namespace contacts_bench {

// Prints one 40 Hz step of 100 active loose objects against scenery, with and without
// the simple ground, in microseconds.
void PrintLooseObjectStep();

} // namespace contacts_bench
