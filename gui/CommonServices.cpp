#include "gui/CommonServices.h"

#include "common/Win7Library.h"
#include "compare/BaseDbKelvaneItems.h"

namespace
{

constexpr int kSqlServerEngineCode = 3;

bool IsUnicodeEntry(int index)
{
    const QString name = GetCharsetName(index);
    return name.startsWith(QLatin1String("Unicode ("));
}

} // namespace

const QList<int> &SqlServerCollationCodePages()
{
    static const QList<int> pages{437,  850,  874,  932,  936,  949,  950,  1250,
                                  1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
    return pages;
}

void LoadTextByCodePageSetting(QList<TCharsetListItem> &list)
{
    list.clear();
    if (GetEngineCode() != kSqlServerEngineCode) {
        FillCharsetList(list, false);
        return;
    }
    for (int i = 1; i < CharsetCount; ++i) {
        if (IsUnicodeEntry(i) || SqlServerCollationCodePages().contains(int(CharsetCodePage(i))))
            list.append(TCharsetListItem{GetCharsetName(i), i});
    }
}

bool CallTaskbarHook(quint32 message, quint32 action)
{
    return ChangeMessageFilter(message, action);
}

quint32 TaskbarButtonCreated()
{
    return 0;
}
