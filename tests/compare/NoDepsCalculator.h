#pragma once

#include "compare/MsDBKelvaneBase.h"

// A dependency calculator that reads no dependency list: the order comes
// from the stages, the kinds' order and what the model itself tells (the
// types and collections of columns and parameters).
class TNoDeps : public TMsDepsCalculator
{
public:
    using TMsDepsCalculator::TMsDepsCalculator;

protected:
    void ReadDependencyList(TMSDatabase &, TMSDepInfoList &) override {}
};
