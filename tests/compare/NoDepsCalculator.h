#pragma once

#include "compare/MsDBKelvaneBase.h"

// A dependency calculator that reads no dependency list: the order comes
// from the stages and the collections alone.
class TNoDeps : public TMsDepsCalculator
{
public:
    using TMsDepsCalculator::TMsDepsCalculator;

protected:
    void ReadDependencyList(TMSDatabase &, TMSDepInfoList &) override {}
};
