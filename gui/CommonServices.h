#pragma once

// Small services of the common library that need to know the database
// engine or the desktop: the character sets offered for the engine's
// scripts and the start-up's taskbar message filter.

#include "common/CharsetEncoding.h"

#include <QList>

// Replaces the list by the character sets offered for the engine's
// scripts (GetEngineCode), each with its charset-table index, in table
// order. For SQL Server (engine code 3): every entry of the code pages
// that SQL Server collations use (437, 850, 874, 932, 936, 949, 950 and
// 1250 to 1258) and the four Unicode entries, 26 in all. Other engines get
// the product's usual list (FillCharsetList).
void LoadTextByCodePageSetting(QList<TCharsetListItem> &list);

// The code pages of SQL Server collations.
const QList<int> &SqlServerCollationCodePages();

// Lets a window message pass the desktop's message filter; Linux desktops
// have none, so this answers false.
bool CallTaskbarHook(quint32 message, quint32 action);

// The number of the desktop's "taskbar button created" message; Linux
// desktops send none: 0.
quint32 TaskbarButtonCreated();
