/*
 * Searches and replaces text in an SQL memo or in the nodes of a tree, with plain text or PCRE2
 * regular expressions. Find and Replace fill a TSearchInfo with proposals, let a dialog handler
 * complete it, and keep it as the current search for FindNext. Memo and tree searches both go
 * through FindIn, which looks for one hit in a range of a string and reports found, not found or
 * error. Replacing works hit by hit while the user is asked, and as one change for all hits
 * otherwise, on the UTF-8 bytes where possible. Text positions are zero-based UTF-16 units, except
 * in FindText and the stored tree match, which count from 1.
 */
#include "gui/SearchEngine.h"

#include "common/QuenCommonFunx.h"
#include "gui/SQLUniMemo.h"
#include "gui/vtDialogs.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QTreeView>

// Must be defined before pcre2.h is included: it selects the 16-bit functions, which take the
// UTF-16 data of a QString without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
TSearchInfos *g_searchInfos = nullptr;

void InfoMessage(const QString &text)
{
    QApplication::beep();
    MessageDlgEx(text, mtInformation, MsgBtn(mbOK));
}
} // namespace

TSearchInfos *GlobalSearchInfos()
{
    return g_searchInfos;
}

// Only the pointer is kept and nothing here deletes it, so the object must outlive its use by the
// engines that have no settings of their own.
void SetGlobalSearchInfos(TSearchInfos *infos)
{
    g_searchInfos = infos;
}

// ---- TSearchRegex ---------------------------------------------------------------------

struct TSearchRegex::TImpl {
    pcre2_code *code = nullptr;
    pcre2_match_data *data = nullptr;
    pcre2_match_context *context = nullptr;
    int count = 0; // the pairs of the last match

    // Drops the compiled pattern and its match data but keeps the match context, whose limits
    // serve the next pattern too. With count at 0, MatchStart and MatchEnd answer -1.
    void Free()
    {
        if (data)
            pcre2_match_data_free(data);
        if (code)
            pcre2_code_free(code);
        data = nullptr;
        code = nullptr;
        count = 0;
    }
    ~TImpl()
    {
        Free();
        if (context)
            pcre2_match_context_free(context);
    }
};

TSearchRegex::TSearchRegex() : m_impl(std::make_unique<TImpl>())
{
    m_impl->context = pcre2_match_context_create(nullptr);
    // The two limits bound the work of one match. A pattern that backtracks too much then ends
    // with an error from Match instead of blocking the program.
    pcre2_set_match_limit(m_impl->context, MatchLimit);
    pcre2_set_depth_limit(m_impl->context, DepthLimit);
}

TSearchRegex::~TSearchRegex() = default;

namespace
{
// PCRE2 counts the buffer in code units, not bytes, hence the division. An unknown code or a text
// too long for the buffer gives a negative length and so an empty string.
QString PcreMessage(int code)
{
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof(buffer) / sizeof(buffer[0]));
    return n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), n) : QString();
}
} // namespace

// The old pattern is freed first, so after a failure there is no pattern at all and Match answers
// 0. Error() is cleared here and then holds the offset and the reason if compiling fails.
bool TSearchRegex::Compile(const QString &pattern, bool caseSensitive)
{
    m_impl->Free();
    m_error.clear();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // With PCRE2_MATCH_INVALID_UTF a lone surrogate in the searched text does not make the match
    // fail; it simply cannot be part of a hit.
    const uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (caseSensitive ? 0 : PCRE2_CASELESS);
    m_impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                                 options, &errorCode, &errorOffset, nullptr);
    if (!m_impl->code) {
        m_error = GetLocalizedString(QStringLiteral("sRegExprError"),
                                     QStringLiteral("Error in regular expression at offset %1: %2"))
                      .arg(qulonglong(errorOffset))
                      .arg(PcreMessage(errorCode));
        return false;
    }
    // Sized from the pattern, so there is room for the positions of all its groups.
    m_impl->data = pcre2_match_data_create_from_pattern(m_impl->code, nullptr);
    return true;
}

// Answers 1 for a match, 0 for none and -1 for an error with its text in Error(). `length` cuts
// off the end of the subject, and a negative or too large value means all of it. The text before
// `offset` stays visible to lookbehind, which would be lost if a substring were passed.
int TSearchRegex::Match(const QString &subject, qsizetype offset, bool anchored, qsizetype length)
{
    m_impl->count = 0;
    if (length < 0 || length > subject.size())
        length = subject.size();
    if (!m_impl->code || offset < 0 || offset > length)
        return 0;
    // Not inside a surrogate pair.
    if (offset > 0 && offset < subject.size() && subject[offset].isLowSurrogate() &&
        subject[offset - 1].isHighSurrogate())
        return 0;
    // Where the subject is cut short its end is not the end of a line, so `$` must not match
    // there.
    const uint32_t options = (anchored ? PCRE2_ANCHORED : 0) | (length < subject.size() ? PCRE2_NOTEOL : 0);
    const int rc =
        pcre2_match(m_impl->code, reinterpret_cast<PCRE2_SPTR>(subject.utf16()), PCRE2_SIZE(length),
                    PCRE2_SIZE(offset), options, m_impl->data, m_impl->context);
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_BADUTFOFFSET)
        return 0;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT) {
        m_error = GetLocalizedString(QStringLiteral("sRegExprLimit"),
                                     QStringLiteral("The regular expression is too complex: %1"))
                      .arg(PcreMessage(rc));
        return -1;
    }
    if (rc < 0) {
        m_error = PcreMessage(rc);
        return -1;
    }
    // PCRE2 returns the highest group that took part plus one. For (a)|(b) on "a" that is 2, so
    // group 2 lies outside the count and Expand treats it as empty.
    m_impl->count = rc == 0 ? int(pcre2_get_ovector_count(m_impl->data)) : rc;
    return 1;
}

qsizetype TSearchRegex::MatchStart() const
{
    return m_impl->count > 0 ? qsizetype(pcre2_get_ovector_pointer(m_impl->data)[0]) : -1;
}

qsizetype TSearchRegex::MatchEnd() const
{
    return m_impl->count > 0 ? qsizetype(pcre2_get_ovector_pointer(m_impl->data)[1]) : -1;
}

// Fills a replacement template from the last match, so `subject` must be the string given to that
// Match. It knows $$, $n, $nn, ${n}, ${name}, \n with a digit, and \\; other characters are
// copied. For (a+)(b+) on "aabb", the template $2-$1 gives bb-aa.
QString TSearchRegex::Expand(const QString &templ, const QString &subject) const
{
    const PCRE2_SIZE *ov = m_impl->count > 0 ? pcre2_get_ovector_pointer(m_impl->data) : nullptr;
    auto group = [&](int n) -> QString {
        // A group that does not exist, or took no part in the match, gives an empty text and not
        // an error.
        if (!ov || n < 0 || n >= m_impl->count || ov[2 * n] == PCRE2_UNSET)
            return QString();
        return subject.mid(qsizetype(ov[2 * n]), qsizetype(ov[2 * n + 1] - ov[2 * n]));
    };
    QString result;
    const qsizetype n = templ.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = templ[i];
        if (c == QLatin1Char('$') && i + 1 < n) {
            const QChar d = templ[i + 1];
            if (d == QLatin1Char('$')) {
                result += QLatin1Char('$');
                ++i;
                continue;
            }
            if (d.isDigit()) {
                int number = d.digitValue();
                ++i;
                // A second digit is taken whenever there is one, whether or not the pattern has so
                // many groups: $12 means group 12. ${1}2 gives group 1 followed by the digit 2.
                if (i + 1 < n && templ[i + 1].isDigit() && number * 10 + templ[i + 1].digitValue() < 100) {
                    number = number * 10 + templ[i + 1].digitValue();
                    ++i;
                }
                result += group(number);
                continue;
            }
            if (d == QLatin1Char('{')) {
                const qsizetype close = templ.indexOf(QLatin1Char('}'), i + 2);
                // An empty ${} or a brace that is not closed is not a reference; its characters
                // are copied as they stand.
                if (close > i + 2) {
                    const QString name = templ.mid(i + 2, close - i - 2);
                    bool isNumber = false;
                    int number = name.toInt(&isNumber);
                    // What is not a number is looked up as a group name. An unknown name gives a
                    // negative number, which group() turns into an empty text.
                    if (!isNumber)
                        number = m_impl->code ? pcre2_substring_number_from_name(
                                                    m_impl->code, reinterpret_cast<PCRE2_SPTR>(name.utf16()))
                                              : -1;
                    result += group(number);
                    i = close;
                    continue;
                }
            }
        } else if (c == QLatin1Char('\\') && i + 1 < n) {
            const QChar d = templ[i + 1];
            // After a backslash only one digit counts, unlike after a dollar: \12 is group 1
            // followed by the digit 2.
            if (d.isDigit()) {
                result += group(d.digitValue());
                ++i;
                continue;
            }
            if (d == QLatin1Char('\\')) {
                result += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

// ---- the engine -------------------------------------------------------------------------

TSearchingEngine::TSearchingEngine(TSQLUniMemo *memo, TSearchInfos *infos) : m_memo(memo), m_infos(infos) {}

TSearchingEngine::TSearchingEngine(QTreeView *tree, TSearchInfos *infos) : m_tree(tree), m_infos(infos) {}

TSearchingEngine::~TSearchingEngine() = default;

// Prefers the engine's own settings, then the global ones. The static fallback makes the result
// non-null in each case, and engines that reach it share the same settings.
TSearchInfos *TSearchingEngine::InfosOrGlobal() const
{
    if (m_infos)
        return m_infos;
    if (!g_searchInfos) {
        static TSearchInfos fallback;
        return &fallback;
    }
    return g_searchInfos;
}

// Before the first search of this engine the Find settings decide, which are the ones FindNext
// would use then.
bool TSearchingEngine::HasSearch() const
{
    const TSearchInfo *info = m_current ? m_current : &InfosOrGlobal()->Find;
    return !info->FindText.isEmpty();
}

// Compiles only when the pattern or the case option has changed, since FindIn calls this for each
// hit. An error left by an earlier match also forces a new compile, and that clears it.
bool TSearchingEngine::PrepareRegex(const TSearchInfo &info)
{
    const int caseSensitive = (info.Options & soCaseSensitive) ? 1 : 0;
    if (m_regex.Error().isEmpty() && m_regexPattern == info.FindText && m_regexCase == caseSensitive)
        return true;
    m_regexPattern = info.FindText;
    m_regexCase = caseSensitive;
    if (!m_regex.Compile(info.FindText, caseSensitive)) {
        m_lastError = m_regex.Error();
        // Neither 0 nor 1 equals -1, so the failed pattern cannot pass for a compiled one in the
        // next comparison.
        m_regexCase = -1;
        return false;
    }
    return true;
}

// Finds one hit that lies wholly within [from, to): the first one forward, or the one that starts
// last when going backward. hitStart and hitLength are set only for frFound. On frError the
// message is in m_lastError, and showing it is left to the caller.
TSearchingEngine::TFindResult TSearchingEngine::FindIn(const QString &text, int from, int to,
                                                       const TSearchInfo &info, bool backward, int &hitStart,
                                                       int &hitLength)
{
    m_lastError.clear();
    const int n = int(text.size());
    from = std::max(0, from);
    to = std::min(to, n);
    // Equal bounds are let through, because a regular expression can match the empty text there.
    if (from > to)
        return frNotFound;
    // A hit edge is a word boundary unless word characters stand on both sides of it. So "cat" is
    // refused in "scat", while a hit that begins or ends with punctuation may touch a word.
    const bool whole = info.Options & soWholeWords;
    auto wholeOk = [&](int s, int e) {
        if (!whole)
            return true;
        if (s > 0 && s < n && IsWordChar(text[s - 1], false) && IsWordChar(text[s], false))
            return false;
        return e >= n || !IsWordChar(text[e], false) || (e > s && !IsWordChar(text[e - 1], false));
    };

    if (info.Options & soRegularExpr) {
        if (!PrepareRegex(info))
            return frError;
        if (!backward) {
            int offset = from;
            while (offset <= to) {
                const int rc = m_regex.Match(text, offset, false, to);
                if (rc < 0) {
                    m_lastError = m_regex.Error();
                    return frError;
                }
                if (rc == 0)
                    return frNotFound;
                const int s = int(m_regex.MatchStart()), e = int(m_regex.MatchEnd());
                if (s > to)
                    return frNotFound;
                if (e <= to && wholeOk(s, e)) {
                    hitStart = s;
                    hitLength = e - s;
                    return frFound;
                }
                // A refused hit moves the search on by one character, not by its length, because a
                // good hit may overlap it. Whole-word "cat" in "scat cat" is refused at 1, goes on
                // from 2 and is found at 5.
                offset = s + 1;
            }
            return frNotFound;
        }
        // PCRE2 searches only forward, so each start is tried with an anchored match from the end
        // down. The hit therefore starts as late as possible: \d+ on "a123" gives the "3" at
        // position 3, not "123".
        for (int p = to; p >= from; --p) {
            const int rc = m_regex.Match(text, p, true, to);
            if (rc < 0) {
                m_lastError = m_regex.Error();
                return frError;
            }
            if (rc == 0)
                continue;
            const int e = int(m_regex.MatchEnd());
            if (e <= to && wholeOk(p, e)) {
                hitStart = p;
                hitLength = e - p;
                return frFound;
            }
        }
        return frNotFound;
    }

    const int length = int(info.FindText.size());
    if (length == 0 || to - from < length)
        return frNotFound;
    const Qt::CaseSensitivity cs = (info.Options & soCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QStringView view(text);
    // The last place where the text still fits before `to`: with to = 10 and a length of 3 that is
    // 7. The check above keeps it from falling below `from`.
    const int last = to - length;
    // The candidates come from indexOf, which compares as the piece-by-piece
    // comparison does (case folding) without a call per position.
    if (!backward) {
        for (qsizetype p = view.indexOf(info.FindText, from, cs); p >= 0 && p <= last;
             p = view.indexOf(info.FindText, p + 1, cs))
            if (wholeOk(int(p), int(p) + length)) {
                hitStart = int(p);
                hitLength = length;
                return frFound;
            }
        return frNotFound;
    }
    // Going on from p - 1 allows overlapping candidates. At p = 0 the loop must end by itself,
    // because Qt reads a start of -1 as the last character and the search would begin again from
    // the end.
    for (qsizetype p = view.lastIndexOf(info.FindText, last, cs); p >= from;
         p = p > 0 ? view.lastIndexOf(info.FindText, p - 1, cs) : -1)
        if (wholeOk(int(p), int(p) + length)) {
            hitStart = int(p);
            hitLength = length;
            return frFound;
        }
    return frNotFound;
}

// Wraps FindIn for callers that count from 1. For "two" in "one two" the hit at 4 comes back as
// start 5 and stop 8, the position after the hit. A start of 0 or less means the beginning, and a
// stop of 0 or less, or past the end, means the end. Without a hit both stay unchanged.
bool TSearchingEngine::FindText(const QString &text, int &start, const TSearchInfo &info, bool backward,
                                int &stop)
{
    const int n = int(text.size());
    int e = (stop <= 0 || stop > n) ? n : stop;
    const int s = start <= 0 ? 1 : start;
    if (s > n)
        return false;
    int hit = 0, length = 0;
    if (FindIn(text, s - 1, e, info, backward, hit, length) != frFound)
        return false;
    start = hit + 1;
    stop = hit + 1 + length;
    return true;
}

void TSearchingEngine::NotFound(const TSearchInfo &info)
{
    InfoMessage(FormatLocalizedString(QStringLiteral("sStringNotFound"),
                                      QStringLiteral("String '%s' not found!"), {info.FindText}));
}

void TSearchingEngine::ReportError()
{
    MessageDlgEx(m_lastError, mtError, MsgBtn(mbOK));
}

// Shows a hit either as a search mark with the caret beside it or as a selection. While replacing
// it is a mark, so that the selection is left to the replacement itself.
void TSearchingEngine::ShowHit(int start, int length, bool backward, bool replacing, const TSearchInfo &info)
{
    TSQLUniMemo *memo = m_memo;
    // The command works at the caret, so the caret goes to the hit first. This comes before the
    // marking below, which sets the final caret or selection.
    if (info.Options & soStackMarker) {
        memo->SetCaretPos(start);
        memo->ExecuteCommand(430);
    }
    if (replacing || !memo->SelectSearchResult) {
        memo->AddSearchMark(start, length);
        memo->SetCaretPos(backward ? start : start + length);
    } else if (backward) {
        // The anchor goes to the end and the caret to the start, so a backward search can continue
        // in front of the hit. Scintilla counts in bytes, hence the conversion.
        memo->SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)memo->ToBytePos(start + length),
                            long(memo->ToBytePos(start)));
    } else {
        memo->SetSelection(start, length);
    }
    if (!memo->hasFocus())
        memo->setFocus();
}

bool TSearchingEngine::Find()
{
    if (m_tree)
        return TreeFind();
    return Search(false);
}

bool TSearchingEngine::Replace()
{
    return m_memo ? Search(true) : false;
}

// Common path of Find and Replace for a memo. The proposals are written into the settings before
// the dialog handler runs, and the handler may change them; what stands there afterwards is
// searched. Without a handler, or with an empty search text, nothing happens.
bool TSearchingEngine::Search(bool replace)
{
    if (!m_memo)
        return false;
    TSearchInfos *infos = InfosOrGlobal();
    TSearchInfo &info = replace ? infos->Replace : infos->Find;
    m_current = &info;

    const QString selected = m_memo->selectedText();
    QString proposed = selected;
    // A selection over several lines is cut at its first space: "foo bar" followed by further
    // lines proposes "foo". If nothing is left, the word at the caret is used.
    if ((proposed.contains(QLatin1Char('\n')) || proposed.contains(QLatin1Char('\r'))) &&
        proposed.contains(QLatin1Char(' ')))
        proposed = proposed.left(proposed.indexOf(QLatin1Char(' ')));
    if (proposed.isEmpty())
        proposed = m_memo->WordAtCaret();
    // A selection with a space in it is taken as an area to search in and not as a word to search
    // for, so the scope is proposed as selected text only.
    const bool selectedOnly = !selected.isEmpty() && selected.contains(QLatin1Char(' '));
    info.FindText = proposed;
    info.Scope = selectedOnly;
    const bool accepted = replace ? (OnReplaceDialog && OnReplaceDialog(this, proposed, selectedOnly))
                                  : (OnFindDialog && OnFindDialog(this));
    if (!accepted || info.FindText.isEmpty())
        return false;
    const bool allMode = info.ModalResult == mrAll;

    int from = 0, to = m_memo->TextLength();
    // The selection is read after the dialog. Scope wins over Origin, and without either the
    // search runs from the caret in the chosen direction: up to the caret when backward, from it
    // when forward.
    if (info.Scope) {
        from = m_memo->SelStart();
        to = m_memo->GetSelEnd();
    } else if (!info.Origin) {
        if (info.Direction)
            to = m_memo->CaretPos();
        else
            from = m_memo->CaretPos();
    }
    m_memo->ClearSearchMarks();
    if (replace)
        return MemoReplace(info, from, to, allMode);

    const QString text = m_memo->WholeText();
    const bool backward = info.Direction;
    int hit = 0, length = 0;
    const TFindResult first = FindIn(text, from, to, info, backward, hit, length);
    if (first == frError) {
        ReportError();
        return false;
    }
    if (first == frNotFound) {
        NotFound(info);
        return false;
    }
    ShowHit(hit, length, backward, false, info);
    if (allMode) {
        // Taken after the first hit is shown, so that the user ends up at that hit once the
        // markers of the further hits have moved the caret about.
        const int selStart = m_memo->SelStart(), selLength = m_memo->SelLength(), caret = m_memo->CaretPos();
        int hits = 1;
        // The further hits are found on the one text and marked together.
        QVector<QPair<int, int>> marks;
        for (;;) {
            // Hits do not overlap here, and an empty hit must still move on by one or it would be
            // found again without end. Backward from an empty hit at 0, `to` becomes -1 and the
            // loop ends.
            if (backward)
                to = length == 0 ? hit - 1 : hit;
            else
                from = hit + std::max(length, 1);
            if (from > to)
                break;
            const TFindResult r = FindIn(text, from, to, info, backward, hit, length);
            if (r == frError) {
                ReportError();
                break;
            }
            if (r == frNotFound)
                break;
            ++hits;
            marks.append({hit, length});
            if (info.Options & soStackMarker) {
                m_memo->SetCaretPos(hit);
                m_memo->ExecuteCommand(430);
            }
        }
        m_memo->AddSearchMarks(marks);
        if (info.Options & soStackMarker) {
            if (selLength > 0)
                m_memo->SetSelection(selStart, selLength);
            else
                m_memo->SetCaretPos(caret);
        }
        if (hits > 1)
            m_memo->viewport()->update();
    }
    return true;
}

// Replaces one hit, or asks about the hits in turn, in the loop; all hits without asking go to
// ReplaceAllInOnePiece. `count` and `nextPos` run through both parts, so replacements confirmed
// one by one are included in the final message. The result is true if anything was replaced.
bool TSearchingEngine::MemoReplace(TSearchInfo &info, int from, int to, bool allMode)
{
    bool prompt = info.Options & soPromptOnReplace;
    const bool templ = (info.Options & soRegularExpr) && (info.Options & soReplaceWithTemplate);
    const bool backward = info.Direction;
    bool began = false;
    // Only the single replacement without a question is grouped here. Replacing all is made one
    // undo step by the memo itself.
    if (!prompt && !allMode) {
        m_memo->beginUndoAction();
        began = true;
    }
    int count = 0;
    int nextPos = -1;
    bool failed = false;
    bool bulk = !prompt && allMode;
    while (!bulk) {
        if (from > to)
            break;
        // Read again on each turn, because the replacement before it has changed the text.
        const QString text = m_memo->WholeText();
        int hit = 0, length = 0;
        const TFindResult r = FindIn(text, from, to, info, backward, hit, length);
        if (r == frError) {
            failed = true;
            break;
        }
        if (r == frNotFound)
            break;
        // Expanded at once, while the match data still belongs to this hit and this text.
        const QString replacement = templ ? m_regex.Expand(info.ReplaceText, text) : info.ReplaceText;
        if (prompt) {
            ShowHit(hit, length, backward, true, info);
            const int answer = MessageDlgEx(
                FormatLocalizedString(QStringLiteral("sReplaceThisOccurence"),
                                      QStringLiteral("Replace this occurence of '%s' with '%s'?"),
                                      {info.FindText, replacement}),
                mtConfirmation, MsgBtn(mbYes) | MsgBtn(mbNo) | MsgBtn(mbCancel) | MsgBtn(mbYesToAll));
            if (answer == mrCancel || answer == mrNone)
                break;
            // A refused hit is passed over: forward the search goes on one character after its
            // start, backward it ends in front of it.
            if (answer == mrNo) {
                if (backward)
                    to = length == 0 ? hit - 1 : hit;
                else
                    from = hit + 1;
                continue;
            }
            // The loop is left before this hit is replaced and with the range unchanged, so that
            // the bulk pass finds it again together with the rest.
            if (answer == mrYesToAll) {
                // This hit and all further ones go in one piece.
                allMode = true;
                prompt = false;
                bulk = true;
                break;
            }
        }
        if (info.Options & soStackMarker) {
            m_memo->SetCaretPos(hit);
            m_memo->ExecuteCommand(430);
        }
        m_memo->SetSelection(hit, length);
        m_memo->replaceSelectedText(replacement);
        ++count;
        const int inserted = int(replacement.size());
        if (backward) {
            // Going backward, the text in front of the hit has not moved, so only the upper bound
            // needs to change.
            to = length == 0 ? hit - 1 : hit;
            nextPos = hit;
        } else {
            // After an empty hit the search goes on one character later, so
            // that it cannot match in the same place again.
            from = hit + inserted + (length == 0 ? 1 : 0);
            // The end of the range moves with the text. A hit of 2 characters at 10 replaced by 4
            // makes `from` 14 and `to` larger by 2; without this the end of a selected scope would
            // drift.
            to += inserted - length;
            nextPos = hit + inserted;
        }
        if (!allMode)
            break;
    }
    if (began)
        m_memo->endUndoAction();
    // The loop's own error skips this step, as the range is no longer worth searching. The bulk
    // pass adds to `count` and keeps `nextPos` if it finds nothing more.
    if (bulk && !failed)
        failed = !ReplaceAllInOnePiece(info, from, to, count, nextPos);
    m_memo->ClearSearchMarks();
    if (failed) {
        ReportError();
    } else if (count > 0) {
        InfoMessage(FormatLocalizedString(QStringLiteral("sReplacementsDone"),
                                          QStringLiteral("Replacements have been done: %d"), {count}));
    } else {
        NotFound(info);
    }
    // The caret moves only after a replacement, to the place of the last one made. That is behind
    // the new text going forward and in front of it going backward.
    if (count > 0 && nextPos >= 0)
        m_memo->SetCaretPos(nextPos);
    return count > 0;
}

namespace
{

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// The UTF-16 unit just before byte `at` and the one at byte `at` of UTF-8
// text, as the decoded text would hold them (a low or a high surrogate for
// a character beyond the BMP).
QChar UnitBeforeByte(const char *bytes, qint64 at)
{
    qint64 s = at - 1;
    // Continuation bytes have the form 10xxxxxx, so this steps back to the first byte of the
    // character, at most four bytes in all. For C3 A9 it goes from A9 to C3 and decodes both as
    // one character.
    while (s > 0 && at - s < 4 && (uchar(bytes[s]) & 0xC0) == 0x80)
        --s;
    const QString piece = QString::fromUtf8(bytes + s, at - s);
    return piece.isEmpty() ? QChar() : piece.back();
}

QChar UnitAtByte(const char *bytes, qint64 at, qint64 length)
{
    // Four bytes hold any UTF-8 character. They may cut a following one in half, but only the
    // first unit of the result is used.
    const QString piece = QString::fromUtf8(bytes + at, std::min<qint64>(4, length - at));
    return piece.isEmpty() ? QChar() : piece.front();
}

} // namespace

// Replace All of a plain text of ASCII characters, forward, straight on the
// document's UTF-8 bytes: an ASCII text matches only ASCII bytes there, so
// no copy of the whole text into UTF-16 and no position conversion per hit
// is needed. Case is compared as the text search compares it (case folding);
// the two characters that fold to ASCII letters (KELVIN SIGN and LONG S)
// send a text that holds them, with a word that could match them, the
// other way. Answers false, having done nothing, where that way must run.
bool TSearchingEngine::ReplaceAllInBytes(const TSearchInfo &info, int from, int to, int &count, int &nextPos)
{
    // These cases need the UTF-16 text, positions in it or the reverse order, so they are left to
    // the general way. No change has been made to the memo at this point.
    if ((info.Options & (soRegularExpr | soStackMarker)) || info.Direction || info.FindText.isEmpty())
        return false;
    for (QChar c : info.FindText)
        if (c.unicode() >= 0x80)
            return false;
    qint64 length = 0;
    // The pointer leads into the document itself, so it is used only up to the call that changes
    // the text.
    const char *bytes = m_memo->DocumentBytes(length);
    if (!bytes || length <= 0)
        return false;
    const bool cs = info.Options & soCaseSensitive;
    QByteArray needle = info.FindText.toLatin1();
    qint64 begin = m_memo->ToBytePos(std::max(0, from));
    const qint64 end = to >= m_memo->TextLength() ? length : std::min<qint64>(m_memo->ToBytePos(to), length);
    if (!cs) {
        // The needle is folded once here, and matchesAt folds only the document's bytes.
        needle = needle.toLower();
        auto holds = [&](const char *sequence) {
            const size_t size = std::strlen(sequence);
            for (const char *p = bytes + begin; p < bytes + end; ++p) {
                p = static_cast<const char *>(std::memchr(p, sequence[0], size_t(bytes + end - p)));
                if (!p)
                    return false;
                if (size_t(bytes + end - p) >= size && std::memcmp(p, sequence, size) == 0)
                    return true;
            }
            return false;
        };
        if ((needle.contains('k') && holds("\xE2\x84\xAA")) || (needle.contains('s') && holds("\xC5\xBF")))
            return false;
    }
    const bool whole = info.Options & soWholeWords;
    // The same boundary rule as in FindIn. The hit itself is ASCII, so its first and last bytes
    // are characters already; only its neighbours may need decoding.
    auto wholeOk = [&](qint64 s, qint64 e) {
        if (!whole)
            return true;
        if (s > 0 && IsWordChar(UnitBeforeByte(bytes, s), false) && IsWordChar(QChar(uchar(bytes[s])), false))
            return false;
        return e >= length || !IsWordChar(UnitAtByte(bytes, e, length), false) ||
               !IsWordChar(QChar(uchar(bytes[e - 1])), false);
    };
    const QByteArray replacement = info.ReplaceText.toUtf8();
    const int replacementUnits = int(info.ReplaceText.size());
    QVector<TSQLUniMemo::TByteReplacement> replacements;
    // Horspool's search: the byte under the needle's last place says how far
    // the needle may move on.
    const qint64 n = needle.size();
    const char *word = needle.constData();
    std::array<qint64, 256> skip;
    skip.fill(n);
    // The last byte is left out, or its skip would be 0 and the search would stand still. For
    // "abc" the skips are 2 for a, 1 for b and 3 for other bytes. Without case the capital letter
    // gets the same skip.
    for (qint64 i = 0; i + 1 < n; ++i) {
        skip[uchar(word[i])] = n - 1 - i;
        if (!cs && word[i] >= 'a' && word[i] <= 'z')
            skip[uchar(word[i] - ('a' - 'A'))] = n - 1 - i;
    }
    auto matchesAt = [&](qint64 at) {
        for (qint64 i = n - 1; i >= 0; --i)
            if (cs ? bytes[at + i] != word[i] : FoldAscii(bytes[at + i]) != word[i])
                return false;
        return true;
    };
    auto next = [&](qint64 at) -> qint64 {
        while (at + n <= end) {
            if (matchesAt(at))
                return at;
            at += skip[uchar(bytes[at + n - 1])];
        }
        return -1;
    };
    // After a hit the search goes on behind it, so replacements do not overlap. After a hit
    // refused as part of a word it goes on by one byte.
    while (end - begin >= n) {
        const qint64 s = next(begin);
        if (s < 0)
            break;
        if (wholeOk(s, s + n)) {
            // An ASCII hit has as many UTF-16 units as bytes.
            replacements.append({s, n, replacement, -1, replacementUnits, int(n)});
            begin = s + n;
        } else {
            begin = s + 1;
        }
    }
    // Nothing found is still a finished search, so the answer is true and the general way is not
    // run again for the same result.
    if (replacements.isEmpty())
        return true;
    const TSQLUniMemo::TByteReplacement last = replacements.back();
    // How far the earlier replacements move the last one, in bytes. Three hits of 2 bytes replaced
    // by 5 bytes give 2 * 3 = 6. The caret position is converted after the change, because it is a
    // place in the new text.
    const qint64 shift = qint64(replacements.size() - 1) * (replacement.size() - n);
    m_memo->ReplaceByteRanges(replacements);
    count += int(replacements.size());
    nextPos = m_memo->ToTextPos(last.Start + shift + replacement.size());
    return true;
}

bool TSearchingEngine::ReplaceAllInOnePiece(const TSearchInfo &info, int from, int to, int &count,
                                            int &nextPos)
{
    // Every hit is found on one copy of the text, and the memo replaces them
    // all as one change and one undo step: one pass over the text, however
    // many hits there are.
    if (ReplaceAllInBytes(info, from, to, count, nextPos))
        return true;
    const bool templ = (info.Options & soRegularExpr) && (info.Options & soReplaceWithTemplate);
    const bool backward = info.Direction;
    const QString text = m_memo->WholeText();
    QVector<TSQLUniMemo::TTextReplacement> replacements;
    bool failed = false;
    while (from <= to) {
        int hit = 0, length = 0;
        const TFindResult r = FindIn(text, from, to, info, backward, hit, length);
        if (r == frError) {
            failed = true;
            break;
        }
        if (r == frNotFound)
            break;
        // A template must be expanded before the next FindIn, which overwrites the match data. The
        // positions stay those of the unchanged text for all hits.
        replacements.append({hit, length, templ ? m_regex.Expand(info.ReplaceText, text) : info.ReplaceText});
        if (backward)
            to = length == 0 ? hit - 1 : hit;
        else
            from = hit + length + (length == 0 ? 1 : 0);
    }
    // True when the text simply has no hit, false when the search stopped with an error. The memo
    // is untouched in both cases.
    if (replacements.isEmpty())
        return !failed;
    // The markers are set before the text changes, because the start positions belong to the old
    // text.
    if (info.Options & soStackMarker)
        for (const TSQLUniMemo::TTextReplacement &r : replacements) {
            m_memo->SetCaretPos(r.Start);
            m_memo->ExecuteCommand(430);
        }
    m_memo->ReplaceRanges(replacements);
    count += int(replacements.size());
    if (backward) {
        // The last hit of a backward search is the frontmost one, so no other replacement lies
        // before it and its start is still right.
        nextPos = replacements.back().Start;
    } else {
        int shift = 0;
        for (const TSQLUniMemo::TTextReplacement &r : replacements)
            shift += int(r.Text.size()) - r.Length;
        const TSQLUniMemo::TTextReplacement &last = replacements.back();
        // Only the changes before the last hit move it, so its own change is taken out of the sum.
        // With "ab" at 0 and 5 replaced by "abc", the shift is 2 and the result 5 + 3 + 2 - 1 = 9.
        nextPos = last.Start + int(last.Text.size()) + shift - (int(last.Text.size()) - last.Length);
    }
    return !failed;
}

// Repeats the current search without a dialog from the caret, using Find settings if there was
// none. Scope and Origin are not looked at, so it runs to the end or the beginning of the whole
// text.
bool TSearchingEngine::FindNext()
{
    if (m_tree)
        return TreeFindNext();
    if (!m_memo)
        return false;
    const TSearchInfo &info = m_current ? *m_current : InfosOrGlobal()->Find;
    m_current = &info;
    if (info.FindText.isEmpty())
        return false;
    const bool backward = info.Direction;
    int from = 0, to = m_memo->TextLength();
    // The hit shown last is usually selected, and ending at its start keeps a backward search from
    // finding it again.
    if (backward)
        to = m_memo->SelLength() > 0 ? m_memo->SelStart() : m_memo->CaretPos();
    else
        from = m_memo->CaretPos();
    m_memo->ClearSearchMarks();
    int hit = 0, length = 0;
    const TFindResult r = FindIn(m_memo->WholeText(), from, to, info, backward, hit, length);
    if (r == frError) {
        ReportError();
        return false;
    }
    if (r == frNotFound) {
        NotFound(info);
        return false;
    }
    ShowHit(hit, length, backward, false, info);
    return true;
}

// ---- trees ----------------------------------------------------------------------------------

QString TSearchingEngine::NodeText(const QModelIndex &node) const
{
    // Callers pass indexes of different columns, so the text is fetched from TreeColumn of the
    // same row.
    return node.sibling(node.row(), TreeColumn).data(Qt::DisplayRole).toString();
}

// Walks the tree in the order it is displayed when fully expanded: a node, its children, then its
// next sibling. An invalid index means the end. Children belong to column 0, so the walk uses that
// column throughout.
QModelIndex TSearchingEngine::NextNode(const QModelIndex &node, bool backward) const
{
    QAbstractItemModel *model = m_tree->model();
    if (!backward) {
        const QModelIndex first = node.sibling(node.row(), 0);
        if (model->rowCount(first) > 0)
            return model->index(0, 0, first);
        // From a last child the search climbs until some ancestor has a next sibling. Past the
        // last row sibling() gives an invalid index, which ends the walk at the top level.
        for (QModelIndex n = first; n.isValid(); n = n.parent()) {
            const QModelIndex next = n.sibling(n.row() + 1, 0);
            if (next.isValid())
                return next;
        }
        return QModelIndex();
    }
    const QModelIndex first = node.sibling(node.row(), 0);
    // The exact reverse of the forward order: a first child is preceded by its parent, any other
    // node by the deepest last descendant of the sibling above it.
    if (first.row() == 0)
        return first.parent();
    QModelIndex n = first.sibling(first.row() - 1, 0);
    while (model->rowCount(n) > 0)
        n = model->index(model->rowCount(n) - 1, 0, n);
    return n;
}

// Follows the last child down from the root, which gives the last node in walking order. An empty
// model leaves the index invalid.
QModelIndex TSearchingEngine::LastNode() const
{
    QAbstractItemModel *model = m_tree->model();
    QModelIndex n;
    while (model->rowCount(n) > 0)
        n = model->index(model->rowCount(n) - 1, 0, n);
    return n;
}

// With a limited scope a node counts if it or one of its ancestors is selected, so selecting a
// parent includes everything below it.
bool TSearchingEngine::NodeSearched(const QModelIndex &node, bool selectedOnly) const
{
    if (!selectedOnly)
        return true;
    QItemSelectionModel *selection = m_tree->selectionModel();
    for (QModelIndex n = node; n.isValid(); n = n.parent())
        if (selection && selection->isRowSelected(n.row(), n.parent()))
            return true;
    return false;
}

// Lets OnCheckNode refuse a node whose text matched, and otherwise makes it the current one.
// Without a handler the code stays 0 and the node is accepted. A refused node leaves the tree as
// it was.
bool TSearchingEngine::AcceptNode(const QModelIndex &node)
{
    quint8 code = 0;
    if (OnCheckNode)
        OnCheckNode(this, node, code);
    switch (code) {
    case 0:
    case 2:
    case 4:
    case 6:
    case 8:
    case 9:
    case 10:
    case 12:
        break;
    default:
        return false;
    }
    if (node.parent().isValid())
        m_tree->expand(node.parent());
    m_tree->setCurrentIndex(node.sibling(node.row(), TreeColumn));
    // Kept in column 0, because TreeWalk and TreeFindNext compare it with column 0 indexes.
    m_lastNode = node.sibling(node.row(), 0);
    if (m_tree->isVisible() && m_tree->focusPolicy() != Qt::NoFocus)
        m_tree->setFocus();
    return true;
}

// Searches node by node until one has a hit and is accepted, then stores the place of the hit for
// the next call. It does not wrap around: past the last node it reports that nothing was found.
bool TSearchingEngine::TreeWalk(QModelIndex node, bool backward, const TSearchInfo &info,
                                bool continueInStart)
{
    bool first = true;
    for (; node.isValid(); node = NextNode(node, backward), first = false) {
        if (!NodeSearched(node, info.Scope))
            continue;
        const QString text = NodeText(node);
        int from = 0, to = int(text.size());
        // Only the starting node may be searched in part, and only if it holds the stored hit. A
        // hit at 4 of length 3 is stored as 5 and 8, so going forward resumes at 7 and going
        // backward ends at 4.
        if (first && continueInStart && m_lastNode == node.sibling(node.row(), 0) && m_matchStart > 0) {
            if (backward)
                to = m_matchStart - 1;
            else
                from = m_matchEnd - 1;
        }
        int hit = 0, length = 0;
        const TFindResult r = FindIn(text, from, to, info, backward, hit, length);
        if (r == frError) {
            ReportError();
            return false;
        }
        if (r == frFound && AcceptNode(node)) {
            m_matchStart = hit + 1;
            m_matchEnd = hit + 1 + length;
            return true;
        }
    }
    InfoMessage(GetLocalizedString(QStringLiteral("sObjNotFound"), QStringLiteral("Object not found!")));
    return false;
}

bool TSearchingEngine::TreeFind()
{
    if (!m_tree || !m_tree->model())
        return false;
    TSearchInfo &info = InfosOrGlobal()->Find;
    m_current = &info;
    const QModelIndex focused = m_tree->currentIndex();
    info.FindText = focused.isValid() ? NodeText(focused) : QString();
    // Two or more selected rows propose the selection as scope; a single one is usually just the
    // current node.
    info.Scope = m_tree->selectionModel() && m_tree->selectionModel()->selectedRows().size() >= 2;
    if (!(OnFindDialog && OnFindDialog(this)) || info.FindText.isEmpty())
        return false;
    // Without Origin the search begins at the current node, or at the first one if there is none.
    // With Origin it begins at the end of the tree that fits the direction.
    QModelIndex start;
    if (!info.Origin)
        start = focused.isValid() ? focused.sibling(focused.row(), 0) : m_tree->model()->index(0, 0);
    else if (info.Direction)
        start = LastNode();
    else
        start = m_tree->model()->index(0, 0);
    // The stored hit belongs to the search before, so a new search looks at the whole text of its
    // first node.
    m_matchStart = m_matchEnd = 0;
    return TreeWalk(start, info.Direction, info, false);
}

bool TSearchingEngine::TreeFindNext()
{
    if (!m_tree || !m_tree->model())
        return false;
    const TSearchInfo &info = m_current ? *m_current : InfosOrGlobal()->Find;
    m_current = &info;
    if (info.FindText.isEmpty())
        return false;
    QModelIndex start = m_tree->currentIndex();
    start = start.isValid() ? start.sibling(start.row(), 0) : m_tree->model()->index(0, 0);
    // If the user has moved to another node since the last hit, its positions no longer apply and
    // the new node is searched from its beginning or end.
    if (m_lastNode != start) {
        m_matchStart = m_matchEnd = 0;
    }
    return TreeWalk(start, info.Direction, info, true);
}
