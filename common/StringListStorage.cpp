#include "common/StringListStorage.h"

// --- Comma text ----------------------------------------------------------------

QString StringsToCommaText(const QStringList &list)
{
    if (list.size() == 1 && list.front().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        const QString &item = list[i];
        bool quote = false;
        for (QChar c : item)
            if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"')) {
                quote = true;
                break;
            }
        if (!quote) {
            out += item;
            continue;
        }
        QString inner = item;
        inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
        out += QLatin1Char('"') + inner + QLatin1Char('"');
    }
    return out;
}

QStringList CommaTextToStrings(const QString &text)
{
    QStringList list;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && text[i].unicode() <= 32)
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            qsizetype start = i;
            while (i < n && text[i].unicode() > 32 && text[i] != QLatin1Char(','))
                ++i;
            item = text.mid(start, i - start);
        }
        list << item;
        skipBlanks();
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            skipBlanks();
            if (i >= n)
                list << QString();
        }
    }
    return list;
}
