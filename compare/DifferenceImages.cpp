#include "compare/DifferenceImages.h"

std::array<int, 4> DifferenceImageTable{-1, -1, -1, -1};
