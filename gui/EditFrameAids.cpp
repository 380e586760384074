// The editing aids of the SQL editor frame: completion and parameter
// hints, code templates, the comment toggle, misprint marking and
// auto-correction, and the macro recorder.

#include "gui/EditFrame.h"

#include "gui/CommonClasses.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/SQLActns.h"
#include "gui/SQLLexerDef.h"
#include "gui/SQLUniMemo.h"
#include "gui/SQLUniSyn.h"
#include "metadata/MetaDatabase.h"

#include <Qsci/qscimacro.h>

#include <QAction>
#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <QTimer>
#include <QToolButton>

#include <pwd.h>
#include <unistd.h>

using SB = QsciScintillaBase;

namespace
{
// Misprint marks are kept only as this indicator in the memo: SetMisprintIndicators writes them
// and MarkedMisprints reads them back by the same number, so both must use this constant.
constexpr int kMisprintIndicatorId = 12;
// The id given to showUserList comes back in TemplateListSelected, which expands nothing for any
// other id. QScintilla requires user list ids above zero.
constexpr int kTemplateListId = 1;
// Beyond this length the misprint checker looks at the shown lines only.
constexpr int kWholeTextCheckLimit = 1000000;

// Decides where a word begins and ends for templates, auto-correction and the misprint checker
// alike. "@id" and "#tmp" are single words, while the dot is no name character, so "dbo.Orders" is
// two words.
bool IsSqlNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('@') || c == QLatin1Char('#') || c == QLatin1Char('$') ||
           c == QLatin1Char('%') || c == QLatin1Char('_');
}

// The text of a line without its line break, and where it starts.
QString LineText(TSQLUniMemo *memo, int line, int &lineStart)
{
    // Scintilla counts in UTF-8 bytes, the rest of the frame in UTF-16 units. The text is
    // therefore fetched by byte positions, and only lineStart is converted. It is set for an empty
    // line too, so callers can rely on it.
    const long from = memo->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)line);
    const long to = memo->SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)line);
    lineStart = memo->ToTextPos(from);
    return to > from ? memo->text(int(from), int(to)) : QString();
}

QStringList Trimmed(const QStringList &list)
{
    QStringList result;
    result.reserve(list.size());
    for (const QString &s : list) {
        const QString t = s.trimmed();
        if (!t.isEmpty())
            result.append(t);
    }
    return result;
}
} // namespace

// ---- completion ---------------------------------------------------------------------------

TSQLCompletionAPIs::TSQLCompletionAPIs(TSQLUniSyn *lexer) : QsciAbstractAPIs(lexer), m_lexer(lexer)
{
    const TSQLLexerDefinition &def = TSQLLexerDefinition::Instance();
    QSet<QString> seen;
    auto add = [&](const QStringList &words) {
        // A word is compared in upper case but kept as first spelled. When two lists share a word,
        // the earlier list decides its spelling and its place in m_words.
        for (const QString &w : Trimmed(words))
            if (!seen.contains(w.toUpper())) {
                seen.insert(w.toUpper());
                m_words.append(w);
            }
    };
    add(def.DDLKeywords());
    add(def.DMLKeywords());
    add(def.TSQLKeywords());
    add(def.Functions());
    add(def.DataTypes());
    // The functions are kept apart from m_words as well, because callTips must not answer for
    // keywords or data types.
    m_functions = Trimmed(def.Functions());
    NoParamsText = LocalizedString(QStringLiteral("sTTNoParamsExpected"),
                                   QStringLiteral("** No parameters expected **"));
}

// The last entry of the context is the word being typed, the one before it the owner. With the
// links "dbo.Orders" and "dbo.Items", the context {"dbo", "Or"} yields only "Orders". An empty
// prefix matches every word, so right after the dot all names of the owner are offered.
QStringList TSQLCompletionAPIs::Candidates(const QStringList &context) const
{
    QStringList result;
    if (context.isEmpty())
        return result;
    const QString prefix = context.last();
    QSet<QString> seen;
    auto offer = [&](const QString &word) {
        // The prefix is matched without regard to case, but duplicates are dropped only when
        // spelled exactly alike. A link name that differs from a keyword in case is thus offered
        // beside it.
        if (word.startsWith(prefix, Qt::CaseInsensitive) && !seen.contains(word)) {
            seen.insert(word);
            result.append(word);
        }
    };
    const QStringList links = m_lexer ? m_lexer->Links().Items() : QStringList();
    if (context.size() >= 2) {
        // After "owner.": the names of that owner.
        const QString owner = context.at(context.size() - 2) + QLatin1Char('.');
        for (const QString &link : links)
            if (link.startsWith(owner, Qt::CaseInsensitive))
                offer(link.mid(owner.size()));
        return result;
    }
    for (const QString &w : m_words)
        offer(w);
    for (const QString &link : links) {
        offer(link);
        // A link is offered under its full name and under the part after its last dot, so that
        // typing "Ord" finds "dbo.Orders" as "Orders" although the owner was not typed.
        const qsizetype dot = link.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            offer(link.mid(dot + 1));
    }
    return result;
}

void TSQLCompletionAPIs::updateAutoCompletionList(const QStringList &context, QStringList &list)
{
    list.append(Candidates(context));
}

QStringList TSQLCompletionAPIs::callTips(const QStringList &context, int commas,
                                         QsciScintilla::CallTipsStyle style, QList<int> &shifts)
{
    Q_UNUSED(commas);
    Q_UNUSED(style);
    QStringList tips;
    if (context.isEmpty())
        return tips;
    const QString name = context.last().trimmed();
    // The definition lists the functions without their parameters: the
    // tip names the function.
    for (const QString &f : m_functions)
        if (f.compare(name, Qt::CaseInsensitive) == 0) {
            tips.append(f);
            // QScintilla reads one shift for each tip, so the two lists have to grow together.
            shifts.append(0);
            break;
        }
    return tips;
}

// ---- toggle comment -------------------------------------------------------------------------

QString ToggleCommentText(const QString &text, const QString &start, const QString &end)
{
    // An empty delimiter would match at every index and advance the scan by nothing, so the loop
    // below would not end.
    if (start.isEmpty() || end.isEmpty())
        return text;
    struct TDelimiter {
        qsizetype pos;
        qsizetype length;
    };
    // Filled by a single forward scan, hence in ascending order of position, which the removal at
    // the end depends on.
    QList<TDelimiter> delimiters;
    bool hasStart = false, hasEnd = false;
    int depth = 0;
    const qsizetype n = text.size();
    auto at = [&](qsizetype i, const QString &what) {
        return i + what.size() <= n && QStringView(text).mid(i, what.size()) == what;
    };
    // Skips a quoted run that begins at i; a doubled closing quote stays
    // inside. Returns the index after it.
    auto skipQuoted = [&](qsizetype i, QChar close) {
        ++i;
        while (i < n) {
            if (text[i] == close) {
                // In 'it''s' the doubled quote is stepped over as a pair, so the run ends at the
                // last quote and not in the middle. The same holds for "]]" in a bracketed name.
                if (i + 1 < n && text[i + 1] == close) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        // A quote that is not closed takes in the rest of the text, and delimiters after it are
        // not counted.
        return n;
    };
    qsizetype i = 0;
    while (i < n) {
        if (depth > 0) {
            // Inside a comment only the delimiters count (they nest).
            if (at(i, start)) {
                delimiters.append({i, start.size()});
                hasStart = true;
                ++depth;
                i += start.size();
            } else if (at(i, end)) {
                delimiters.append({i, end.size()});
                hasEnd = true;
                --depth;
                i += end.size();
            } else {
                ++i;
            }
            continue;
        }
        const QChar c = text[i];
        if (c == QLatin1Char('\'')) {
            i = skipQuoted(i, QLatin1Char('\''));
        } else if (c == QLatin1Char('[')) {
            i = skipQuoted(i, QLatin1Char(']'));
        } else if (c == QLatin1Char('"')) {
            i = skipQuoted(i, QLatin1Char('"'));
        } else if (at(i, QStringLiteral("--"))) {
            // Stops on the line break without consuming it. A delimiter behind "--" is skipped,
            // while the next line is scanned normally.
            while (i < n && text[i] != QLatin1Char('\n') && text[i] != QLatin1Char('\r'))
                ++i;
        } else if (at(i, start)) {
            delimiters.append({i, start.size()});
            hasStart = true;
            ++depth;
            i += start.size();
        } else if (at(i, end)) {
            // An end delimiter without an open comment is still recorded, but depth is left alone
            // so that it cannot drop below zero.
            delimiters.append({i, end.size()});
            hasEnd = true;
            i += end.size();
        } else {
            ++i;
        }
    }
    if (hasStart && hasEnd) {
        QString result = text;
        for (qsizetype k = delimiters.size() - 1; k >= 0; --k)
            result.remove(delimiters[k].pos, delimiters[k].length);
        return result;
    }
    // A text with just one kind of delimiter falls through and comes back unchanged. ToggleComment
    // compares the result with its input and then leaves the memo, and with it the undo history,
    // untouched.
    if (!hasStart && !hasEnd)
        return start + text + end;
    return text;
}

void TBaseEditFrame::ToggleComment()
{
    // The hook receives a copy by reference, so an override can choose another start delimiter for
    // this one toggle without changing FCommentStart.
    QString start = FCommentStart;
    BeforeToggleComment(start);
    if (smmEdit->TextLength() == 0 || FReadOnly)
        return;
    if (smmEdit->SelLength() > 0) {
        const int selStart = smmEdit->SelStart();
        const QString text = smmEdit->selectedText();
        const QString result = ToggleCommentText(text, start, FCommentEnd);
        if (result == text)
            return;
        smmEdit->replaceSelectedText(result);
        // The result is selected again with its new length, so toggling a second time works on the
        // same piece of text, now including or without its delimiters.
        smmEdit->SetSelection(selStart, int(result.size()));
        return;
    }
    // Without a selection the caret line is toggled. Its range stops before the line break, so an
    // added end delimiter stays on the same line. The range is replaced through Scintilla's
    // target, which needs no selection.
    const int line = smmEdit->GetCaretLine();
    const long from = smmEdit->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)line);
    const long to = smmEdit->SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)line);
    int textFrom = 0;
    const QString text = LineText(smmEdit, line, textFrom);
    const QString result = ToggleCommentText(text, start, FCommentEnd);
    if (result == text)
        return;
    // SCI_REPLACETARGET takes a length in bytes. The size of the QString counts UTF-16 units and
    // would be too short for text outside ASCII.
    const QByteArray bytes = result.toUtf8();
    smmEdit->beginUndoAction();
    smmEdit->SendScintilla(SB::SCI_SETTARGETRANGE, (unsigned long)from, to);
    smmEdit->SendScintilla(SB::SCI_REPLACETARGET, (unsigned long)bytes.size(), bytes.constData());
    smmEdit->endUndoAction();
}

// ---- code templates ---------------------------------------------------------------------------

QString TBaseEditFrame::TemplateUserName() const
{
    if (FDatabase)
        return FDatabase->GetLogin();
    // getpwuid returns a null pointer when the user id has no entry, and its result lies in
    // storage that a later call may overwrite, so the name is copied into a QString at once.
    const struct passwd *pw = getpwuid(getuid());
    if (!pw || !pw->pw_name)
        return QString();
    return QString::fromLocal8Bit(pw->pw_name).left(510);
}

namespace
{
// Names are compared without regard to case and the first match wins. The result is nullptr while
// dmGlobal is not set, so a caller that got a template may use dmGlobal without testing it again.
const TCodeTemplate *FindTemplate(const QString &name)
{
    if (!dmGlobal)
        return nullptr;
    for (const TCodeTemplate &t : dmGlobal->CodeTemplates())
        if (t.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

QString ApplyTemplateCase(const QString &code, int mode)
{
    switch (mode) {
    case 1:
        return code.toUpper();
    case 2:
        return code.toLower();
    // Lowers everything, then raises the first letter of each word: "SELECT * FROM my_table1"
    // becomes "Select * From My_table1".
    case 3: {
        QString r = code.toLower();
        bool startOfWord = true;
        for (QChar &c : r) {
            if (c.isLetter()) {
                if (startOfWord)
                    c = c.toUpper();
                startOfWord = false;
            } else {
                // Digits and underscores continue a word, so the letter after them stays small.
                // Any other character that is not a letter starts a new word.
                startOfWord = !c.isDigit() && c != QLatin1Char('_');
            }
        }
        return r;
    }
    default:
        return code;
    }
}
} // namespace

bool TBaseEditFrame::ApplyTemplate(const QString &name, int start, int end)
{
    const TCodeTemplate *t = FindTemplate(name);
    if (!t || FReadOnly)
        return false;
    // The case is applied before the placeholders are filled in, so that the user name, time and
    // date keep their own case. It also changes the placeholders, for example to "#AUTHOR" in mode
    // 1, which is why the patterns ignore case.
    QString code = ApplyTemplateCase(t->Code, dmGlobal->CodeTemplatesCase());
    static const QRegularExpression author(QStringLiteral("#Author"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression time(QStringLiteral("#Time"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression date(QStringLiteral("#Date"), QRegularExpression::CaseInsensitiveOption);
    if (code.contains(author)) {
        code.replace(author, TemplateUserName());
    } else {
        while (code.endsWith(QLatin1Char('\r')) || code.endsWith(QLatin1Char('\n')))
            code.chop(1);
    }
    code.replace(time, QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat));
    code.replace(date, QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    // "|" is where the caret goes; without one the first "#" place is
    // selected for typing over.
    const qsizetype caret = code.indexOf(QLatin1Char('|'));
    if (caret >= 0)
        code.remove(caret, 1);
    // Makes ApplyAutoReplace return at once during the insertion. A correction inside the inserted
    // code would change its length, and the caret offset computed above would no longer fit.
    m_inTemplate = true;
    smmEdit->beginUndoAction();
    smmEdit->SetSelection(start, end - start);
    smmEdit->replaceSelectedText(code);
    smmEdit->endUndoAction();
    m_inTemplate = false;
    if (caret >= 0) {
        // The offset was taken after all replacements and with the "|" removed. "SELECT | FROM t"
        // inserted at 100 gives an offset of 7 and a caret at 107, between the two blanks.
        smmEdit->SetCaretPos(start + int(caret));
    } else {
        const qsizetype place = code.indexOf(QLatin1Char('#'));
        if (place >= 0)
            smmEdit->SetSelection(start + int(place), 1);
        else
            smmEdit->SetCaretPos(start + int(code.size()));
    }
    FTypedSinceCompletion = 0;
    return true;
}

void TBaseEditFrame::RunTemplatePopup(bool direct)
{
    if (FReadOnly)
        return;
    // The word before the caret, on the caret's line.
    int lineStart = 0;
    const QString text = LineText(smmEdit, smmEdit->GetCaretLine(), lineStart);
    int endInLine = std::min(int(text.size()), smmEdit->GetCaretCol());
    // Run for the word before a blank just typed.
    if (direct && endInLine > 0 && text.at(endInLine - 1).isSpace())
        --endInLine;
    int startInLine = endInLine;
    while (startInLine > 0 && IsSqlNameChar(text.at(startInLine - 1)))
        --startInLine;
    const QString word = text.mid(startInLine, endInLine - startInLine);
    const int start = lineStart + startInLine;
    const int end = lineStart + endInLine;
    // This flag, not `direct`, decides that the template is expanded without a list. The replaced
    // range reaches to the caret and not to `end`, so a blank typed after the word goes too. An
    // unknown word is left as it is.
    if (m_disablePopup) {
        if (!word.isEmpty() && FindTemplate(word))
            ApplyTemplate(word, start, smmEdit->CaretPos());
        return;
    }
    m_templateNames.clear();
    if (dmGlobal)
        for (const TCodeTemplate &t : dmGlobal->CodeTemplates())
            if (word.isEmpty() || t.Name.startsWith(word, Qt::CaseInsensitive))
                m_templateNames.append(t.Name);
    // When no name begins with the typed word, all templates are offered instead.
    if (m_templateNames.isEmpty() && dmGlobal)
        for (const TCodeTemplate &t : dmGlobal->CodeTemplates())
            m_templateNames.append(t.Name);
    m_templateNames.sort(Qt::CaseInsensitive);
    if (m_templateNames.isEmpty())
        return;
    // Testing one name is enough: either the list was filtered and every name begins with the
    // word, or it is the full list and none does. In the first case the chosen template replaces
    // the word, in the second it is inserted behind it.
    m_templateStart = m_templateNames.first().startsWith(word, Qt::CaseInsensitive) ? start : end;
    if (!smmEdit->isVisible())
        return;
    smmEdit->showUserList(kTemplateListId, m_templateNames);
}

void TBaseEditFrame::TemplateListSelected(int id, const QString &text)
{
    FTypedSinceCompletion = 0;
    if (id != kTemplateListId)
        return;
    const int caret = smmEdit->CaretPos();
    // The range runs to the present caret, so characters typed while the list was open are
    // replaced as well. If the caret has moved before the remembered start, the range would be
    // negative; the template is then inserted at the caret and replaces nothing.
    const int start = m_templateStart >= 0 && m_templateStart <= caret ? m_templateStart : caret;
    m_templateStart = -1;
    ApplyTemplate(text, start, caret);
}

// ---- auto-correction and the word checkers ---------------------------------------------------------

void TBaseEditFrame::BuildReplaceMap()
{
    // Both are emptied before the settings are looked at, so a frame without settings ends up with
    // no misprints at all.
    m_replaceList.clear();
    m_replaceMap.clear();
    TEditorProperties *p = GetEditorProperties();
    if (!p)
        return;
    const TEditorAutoCorrection *ac = p->GetAutoCorrection();
    ac->BuildReplaceList(m_replaceList, false);
    // The separator counts only with a blank on each side. With "->" as separator, "teh -> the" is
    // split at 3, and the word starts at 3 + 4 = 7.
    const QString separator = QLatin1Char(' ') + ac->Separator + QLatin1Char(' ');
    for (const QString &line : std::as_const(m_replaceList)) {
        const qsizetype at = ac->Separator.isEmpty() ? -1 : line.indexOf(separator);
        if (at < 0)
            continue; // a word without misprints
        const QString misprint = line.left(at);
        const QString word = line.mid(at + separator.size());
        // CorrectionsFor folds its word by the same setting. After IgnoreCase changes the map has
        // to be built again, or lookups would miss their keys.
        const QString key = ac->IgnoreCase ? misprint.toCaseFolded() : misprint;
        // A misprint listed on several lines collects its different corrections in list order.
        // CorrectionOf takes the first of them.
        QStringList &words = m_replaceMap[key];
        if (!words.contains(word))
            words.append(word);
    }
}

QStringList TBaseEditFrame::CorrectionsFor(const QString &word) const
{
    const TEditorProperties *p = GetEditorProperties();
    if (!p || word.isEmpty())
        return {};
    const QString key = p->GetAutoCorrection()->IgnoreCase ? word.toCaseFolded() : word;
    const auto it = m_replaceMap.find(key);
    return it == m_replaceMap.end() ? QStringList() : it->second;
}

// With MaintainCase, "TEH" gives "THE" and "Teh" gives "The", while a mixed form such as "teH"
// keeps the spelling of the list. A single capital is not taken for an all-capitals word: it falls
// to the last rule and raises only the first letter.
QString TBaseEditFrame::CorrectionOf(const QString &word) const
{
    const QStringList words = CorrectionsFor(word);
    if (words.isEmpty())
        return QString();
    QString result = words.first();
    const TEditorProperties *p = GetEditorProperties();
    if (p && p->GetAutoCorrection()->MaintainCase) {
        // The typed word's case: all capitals, all small letters, or a
        // capital first.
        if (word.size() > 1 && word == word.toUpper())
            result = result.toUpper();
        else if (word == word.toLower())
            result = result.toLower();
        else if (word.at(0).isUpper() && word.mid(1) == word.mid(1).toLower())
            result = result.left(1).toUpper() + result.mid(1).toLower();
    }
    return result;
}

// Skipped words are compared exactly, even when the list ignores case: skipping "teh" does not
// skip "Teh".
bool TBaseEditFrame::IsMisprint(const QString &word) const
{
    return !word.isEmpty() && !FSkippedWords.contains(word) && !CorrectionsFor(word).isEmpty();
}

// Corrects the word that ends right before separatorPos. For "selct " the separator is at 5, the
// word is the range 0 to 5, and after the change to "select" the caret moves from 6 to 7.
void TBaseEditFrame::ApplyAutoReplace(int separatorPos)
{
    if (FReadOnly || m_inTemplate)
        return;
    if (separatorPos < 0)
        return;
    int lineStart = 0;
    const QString text = LineText(smmEdit, smmEdit->LineFromPos(separatorPos), lineStart);
    int at = separatorPos - lineStart;
    if (at < 0)
        return;
    if (at >= text.size())
        at = int(text.size()); // a line break typed: the word ends the line
    else if (IsSqlNameChar(text.at(at)))
        return;
    int startInLine = at;
    while (startInLine > 0 && IsSqlNameChar(text.at(startInLine - 1)))
        --startInLine;
    const int start = lineStart + startInLine;
    const QString word = text.mid(startInLine, at - startInLine);
    if (!IsMisprint(word))
        return;
    const QString correct = CorrectionOf(word);
    // Read before the replacement, because the new position is worked out from the old caret and
    // the difference in length.
    const int caret = smmEdit->CaretPos();
    const qint64 from = smmEdit->ToBytePos(start);
    const qint64 to = smmEdit->ToBytePos(start + int(word.size()));
    const QByteArray bytes = correct.toUtf8();
    smmEdit->SendScintilla(SB::SCI_SETTARGETRANGE, (unsigned long)from, long(to));
    smmEdit->SendScintilla(SB::SCI_REPLACETARGET, (unsigned long)bytes.size(), bytes.constData());
    smmEdit->SetCaretPos(caret + int(correct.size() - word.size()));
}

namespace
{
// The words of `text` from `from` to `to`: start and length.
QList<QPair<int, int>> WordsIn(const QString &text, int from, int to)
{
    QList<QPair<int, int>> words;
    int i = from;
    while (i < to) {
        if (!IsSqlNameChar(text.at(i)) || (i > 0 && IsSqlNameChar(text.at(i - 1)) && i == from)) {
            ++i;
            continue;
        }
        int j = i;
        // Runs to the end of the word even beyond `to`, so a word is not cut there. The ranges
        // come out in ascending order without overlap, as CorrectAllMisprints needs for its walk
        // backwards.
        while (j < text.size() && IsSqlNameChar(text.at(j)))
            ++j;
        words.append({i, j - i});
        i = j;
    }
    return words;
}
} // namespace

// Takes ranges in text positions and converts them to the byte positions Scintilla works with. All
// earlier marks are cleared first, so each call must pass the complete set, and an empty list just
// erases the marks.
void TBaseEditFrame::SetMisprintIndicators(const QList<QPair<int, int>> &ranges)
{
    smmEdit->SendScintilla(SB::SCI_SETINDICATORCURRENT, (unsigned long)kMisprintIndicatorId);
    smmEdit->SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0UL, smmEdit->SendScintilla(SB::SCI_GETLENGTH));
    for (const auto &r : ranges) {
        const qint64 s = smmEdit->ToBytePos(r.first);
        const qint64 e = smmEdit->ToBytePos(r.first + r.second);
        smmEdit->SendScintilla(SB::SCI_INDICATORFILLRANGE, (unsigned long)s, long(e - s));
    }
}

void TBaseEditFrame::RunMisprintChecker()
{
    // Clearing here removes marks left from a time when the checker was active or the list was not
    // empty.
    if (!m_misprintActive || m_replaceMap.empty()) {
        SetMisprintIndicators({});
        return;
    }
    // The whole text, or beyond the limit the lines shown.
    long fromByte = 0, toByte = smmEdit->SendScintilla(SB::SCI_GETLENGTH);
    if (smmEdit->TextLength() > kWholeTextCheckLimit) {
        const int first = smmEdit->firstVisibleLine();
        const int last = first + int(smmEdit->SendScintilla(SB::SCI_LINESONSCREEN)) + 1;
        fromByte = smmEdit->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)first);
        toByte = smmEdit->SendScintilla(SB::SCI_GETLINEENDPOSITION,
                                        (unsigned long)std::min(last, smmEdit->lines() - 1));
    }
    // The range begins and ends at a line boundary or at the ends of the text, so no word is cut
    // in two. Positions found in it are relative and need `offset` added before they are used on
    // the memo.
    const QString text = toByte > fromByte ? smmEdit->text(int(fromByte), int(toByte)) : QString();
    const int offset = smmEdit->ToTextPos(fromByte);
    // Without a lexer there are no token types to ask for, and words in comments and strings are
    // then marked too.
    const bool lexer = smmEdit->SyntaxAnalyzer() != nullptr;
    QList<QPair<int, int>> marks;
    for (const auto &w : WordsIn(text, 0, int(text.size()))) {
        if (!IsMisprint(text.mid(w.first, w.second)))
            continue;
        // Words of comments and string literals are not checked.
        if (lexer) {
            const int type = smmEdit->TokenTypeAt(offset + w.first);
            if (type == sqtComment || type == sqtString)
                continue;
        }
        marks.append({offset + w.first, w.second});
    }
    SetMisprintIndicators(marks);
}

void TBaseEditFrame::CheckMisprints()
{
    // Goes through AnalysisFinished and not straight to RunMisprintChecker, so that the active
    // flags are first brought in line with the present settings.
    AnalysisFinished();
}

QStringList TBaseEditFrame::MarkedMisprints() const
{
    QStringList words;
    const QString text = smmEdit->text();
    const long length = smmEdit->SendScintilla(SB::SCI_GETLENGTH);
    long pos = 0;
    // Moves from run to run: SCI_INDICATOREND gives the end of the marked or unmarked stretch
    // around pos, so a long gap is skipped in one call. Both branches advance by at least one
    // byte, which ends the loop even if the call returns no later position.
    while (pos < length) {
        if (smmEdit->SendScintilla(SB::SCI_INDICATORVALUEAT, (unsigned long)kMisprintIndicatorId, pos)) {
            const long end =
                smmEdit->SendScintilla(SB::SCI_INDICATOREND, (unsigned long)kMisprintIndicatorId, pos);
            const int s = smmEdit->ToTextPos(pos);
            words.append(text.mid(s, smmEdit->ToTextPos(end) - s));
            pos = std::max(end, pos + 1);
        } else {
            const long next =
                smmEdit->SendScintilla(SB::SCI_INDICATOREND, (unsigned long)kMisprintIndicatorId, pos);
            pos = next > pos ? next : pos + 1;
        }
    }
    return words;
}

// Works on the whole text whatever its size and does not ask m_misprintActive, so it corrects also
// when marking is off. Skipped words, comments and strings are spared as in RunMisprintChecker.
void TBaseEditFrame::CorrectAllMisprints()
{
    if (FReadOnly)
        return;
    const QString text = smmEdit->text();
    QList<QPair<int, int>> words = WordsIn(text, 0, int(text.size()));
    const bool lexer = smmEdit->SyntaxAnalyzer() != nullptr;
    // Groups all replacements so that a single undo takes them back together.
    smmEdit->beginUndoAction();
    // From the end, so that the positions before stay valid.
    for (qsizetype k = words.size() - 1; k >= 0; --k) {
        const QString word = text.mid(words[k].first, words[k].second);
        if (!IsMisprint(word))
            continue;
        if (lexer) {
            const int type = smmEdit->TokenTypeAt(words[k].first);
            if (type == sqtComment || type == sqtString)
                continue;
        }
        const QString correct = CorrectionOf(word);
        const qint64 s = smmEdit->ToBytePos(words[k].first);
        const qint64 e = smmEdit->ToBytePos(words[k].first + words[k].second);
        const QByteArray bytes = correct.toUtf8();
        smmEdit->SendScintilla(SB::SCI_SETTARGETRANGE, (unsigned long)s, long(e));
        smmEdit->SendScintilla(SB::SCI_REPLACETARGET, (unsigned long)bytes.size(), bytes.constData());
    }
    smmEdit->endUndoAction();
    AnalysisFinished();
}

void TBaseEditFrame::ScheduleChecks()
{
    // Starting a running QTimer begins its interval anew, so a quick series of calls puts the
    // timeout off until the calls pause.
    if (m_checkTimer)
        m_checkTimer->start();
}

void TBaseEditFrame::AnalysisFinished()
{
    const TEditorProperties *p = GetEditorProperties();
    if (!p) {
        m_misprintActive = m_aliasActive = m_variableActive = false;
        SetMisprintIndicators({});
        return;
    }
    const TEditorGeneral *g = p->GetGeneral();
    m_aliasActive = g->ResolveAliases && !FReadOnly;
    // A read-only text is not checked. When the flag turns false, the run at the end of this
    // method takes away the marks that are still shown.
    m_misprintActive = p->GetAutoCorrection()->Mode != scmdNone && !FReadOnly && HasFullFeatures();
    // The variable checker marks the words of a variable list that stays
    // empty, the alias checker has no word rule of its own: neither marks
    // a word.
    m_variableActive = g->SeekVariables;
    RunMisprintChecker();
}

// ---- macros ------------------------------------------------------------------------------------------

void TBaseEditFrame::MacroRecordClick()
{
    // State 1 goes to 2 and state 2 to 1, while a click during playback (0) changes nothing but
    // refreshes the buttons. Permission is asked only for starting, so a running recording can be
    // ended in any case.
    if (m_macroState == 1) {
        if (m_recorder)
            m_recorder->endRecording();
        m_macroState = 2;
    } else if (m_macroState == 2) {
        if (!MacroRecordAllowed())
            return;
        // m_recorder points at a macro owned by m_macros, so it is dropped before clear() destroys
        // that macro. Starting a recording thus discards the previous one.
        m_recorder = nullptr;
        m_macros.clear();
        auto macro = std::make_unique<QsciMacro>(smmEdit);
        m_recorder = macro.get();
        m_macros[QString()] = std::move(macro);
        m_recorder->startRecording();
        m_macroState = 1;
    }
    UpdateMacroButtons();
}

void TBaseEditFrame::MacroExecuteClick()
{
    if (m_macroState != 2 || m_macros.empty())
        return;
    const auto it = m_macros.find(QString());
    if (it == m_macros.end())
        return;
    // While the state is 0, a click on record or execute that arrives during play() finds neither
    // state it acts on, so the macro cannot start itself again or be replaced while it runs.
    m_macroState = 0;
    it->second->play();
    m_macroState = 2;
    UpdateMacroButtons();
}

void TBaseEditFrame::UpdateMacroButtons()
{
    const bool recordEnabled = aMacroRecord->isEnabled();
    // The map is sorted by name and the empty name comes first, so begin() is the recorded macro.
    // Its saved form is empty when the recording caught no commands, and there is nothing to play
    // then.
    const bool hasCommands = !m_macros.empty() && !m_macros.begin()->second->save().isEmpty();
    const bool canPlay = recordEnabled && hasCommands && m_macroState == 2;
    tbExecute->setEnabled(canPlay);
    aMacroExecute->setEnabled(canPlay);
    tbRecord->setChecked(m_macroState == 1);
    // The button stays enabled during a recording even when aMacroRecord is disabled, so that the
    // recording can still be ended.
    tbRecord->setEnabled(recordEnabled || m_macroState == 1);
    tbStop->setEnabled(m_macroState == 1 && recordEnabled);
}
