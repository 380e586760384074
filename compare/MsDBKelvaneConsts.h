#pragma once

// The captions class of the SQL Server engine: the object types and
// property ids that only SQL Server has. Its English captions are also the
// section names and keys of option files, so they stay as they are,
// misspellings included.

#include "compare/DbKelvaneTypes.h"

class TMsCompareConsts : public TBaseCompareConsts
{
public:
    void GetObjectTypeInfo(TkvlObjectType type, QString &key, int &imageKind, QString &name,
                           QString &caption) const override;
    void GetPropertyInfo(int propertyId, QString &key, QString &caption) const override;

    static const TMsCompareConsts *Instance();
};
