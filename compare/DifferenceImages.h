#pragma once

// The image of a compare item's difference, by its synchronization action
// (0 create, 1 drop, 2 alter, 3 none): indexes into the application's
// image list, -1 in every entry until the GUI layer's start-up fills it.

#include <array>

extern std::array<int, 4> DifferenceImageTable;
