#pragma once

#include <QString>
#include <QStringList>

// --- Comma text ----------------------------------------------------------------

// The one-line form of a list: the items joined by commas; an item that holds
// a character of code 32 or below, a comma or a double quote is enclosed in
// double quotes with inner double quotes doubled. An empty list gives an
// empty text, a list of one empty item two double quotes.
QString StringsToCommaText(const QStringList &list);

// The reverse: a quoted item ends at its closing quote (a doubled quote
// inside stands for one), an unquoted one at a comma, a blank or a control
// character; blanks and control characters between items are skipped; a
// comma at the very end adds an empty item.
QStringList CommaTextToStrings(const QString &text);
