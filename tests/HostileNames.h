#pragma once

// Object names that break a script when a generator pastes them anywhere
// but inside brackets, a string literal or one comment line, and a check
// that a script keeps them there. Every name but the keyword carries the
// marker "kvx" in each of its pieces, so a piece that escapes shows up as a
// live token holding the marker.

#include "metadata/GoSplitter.h"
#include "metadata/uTokenizer.h"
#include "mssql/MSSQLQuoting.h"

#include <QString>
#include <QStringList>

inline const QStringList &HostileNames()
{
    static const QStringList names = {
        QStringLiteral("kvx] ON; DROP TABLE kvx; --"),
        QStringLiteral("kvx'kvx"),
        QStringLiteral("kvx\"kvx"),
        QStringLiteral("kvx;kvx"),
        QStringLiteral("kvx--kvx"),
        QStringLiteral("kvx/*kvx"),
        QStringLiteral("kvx*/kvx"),
        QStringLiteral("kvx kvx"),
        QStringLiteral("kvx\r\nSELECT kvx --"),
        QStringLiteral("kvx\nSELECT kvx --"),
        QStringLiteral("kvx\rSELECT kvx --"),
        QStringLiteral("kvx\r\nGO\r\nkvx"),
        QStringLiteral("@kvx"),
        QString::fromUtf8("kvx\u00c4\u00f6\u0416"),
        QStringLiteral("Select"),
    };
    return names;
}

// The first token of the script, outside comments, that a name put there:
// a word, symbol or operator holding the marker, or one that reads exactly
// as a name that may not stand bare (the keyword, the @ name). Bracketed names and string literals
// hold names safely. The script is split into statements as the executer
// splits it, and each statement is read as the server reads it; an empty
// answer means no name escaped.
inline QString EscapedNameToken(const QString &script, const QStringList &names = HostileNames())
{
    for (const QString &statement : TGoSplitter::SplitTexts(script)) {
        TMSSQLTokenizer tokenizer;
        tokenizer.SkipComments = false;
        tokenizer.DetectKeywords = false;
        const TToken *token = &tokenizer.FirstToken(statement);
        while (!token->Has(tknEnd)) {
            const bool safe =
                token->Has(tknComment) || token->Has(tknBlank) || (token->Has(tknQuoted) && token->Complete);
            if (!safe && (token->Text.contains(QLatin1String("kvx")) ||
                          (names.contains(token->Text) && QuoteName(token->Text) != token->Text)))
                return token->Text + QStringLiteral(" in: ") + statement;
            token = &tokenizer.NextToken();
        }
    }
    return QString();
}
