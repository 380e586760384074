/*
 * Runs a SQL text editor on top of QScintilla, where callers count positions in UTF-16 units while
 * the control counts UTF-8 bytes, so nearly every operation passes through ToBytePos or ToTextPos.
 * A key press is looked up in a command table that knows two-key chords, and what it finds runs
 * through ExecuteCommand, which asks the owner's hooks before its own cases and the table of
 * Scintilla messages. An edit is announced before it happens, remembered as one pending change,
 * and reported by FlushTextChange once the text has really changed. The attached analyzer supplies
 * tokens and styles, from which links are marked and followed. Bookmarks, stack markers,
 * breakpoints and the error and debug lines are kept as Scintilla markers. Bulk replacements
 * bypass the single-change reports and restyle just the lines they touch.
 */
#include "gui/SQLUniMemo.h"

#include "gui/SQLFormatDialects.h"
#include "gui/SQLUniSyn.h"
#include "gui/vtDialogs.h"

#include <Qsci/qscicommandset.h>
#include <Qsci/qscimacro.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using SB = QsciScintillaBase;
using namespace KvMetaTypes;

// ---- TActionsList -----------------------------------------------------------

void TActionsList::AddAction(QAction *action, bool separatorBefore)
{
    // A line's text doubles as its kind: a leading "-" asks for a separator, and an "M" after it
    // (or at the start) marks a submenu. A plain action keeps an empty text here, because its
    // caption is read from the QAction itself.
    m_lines.push_back({separatorBefore ? QStringLiteral("-") : QString(), action});
}

void TActionsList::AddSubMenu(const QString &name, bool separatorBefore)
{
    // With the name "Folding" and a separator the stored text is "-MFolding"; IsSubMenu sees the M
    // after the dash and GetCaption cuts both marks off again.
    m_lines.push_back({(separatorBefore ? QStringLiteral("-M") : QStringLiteral("M")) + name, nullptr});
}

QAction *TActionsList::GetAction(int i) const
{
    // The cast gives null for a line that holds no QAction, which is the case for the lines
    // AddSubMenu adds, so callers have to test the result.
    return qobject_cast<QAction *>(m_lines.at(i).object.data());
}

bool TActionsList::HasSeparator(int i) const
{
    return m_lines.at(i).text.startsWith(QLatin1Char('-'));
}

bool TActionsList::IsSubMenu(int i) const
{
    QString s = m_lines.at(i).text;
    // The separator mark comes first, so it has to go before the test for "M"; otherwise a submenu
    // with a separator would pass for a plain action.
    if (s.startsWith(QLatin1Char('-')))
        s.remove(0, 1);
    return s.startsWith(QLatin1Char('M'));
}

QString TActionsList::GetCaption(int i) const
{
    if (IsSubMenu(i)) {
        QString s = m_lines.at(i).text;
        if (s.startsWith(QLatin1Char('-')))
            s.remove(0, 1);
        return s.mid(1);
    }
    if (QAction *a = GetAction(i))
        return a->text();
    return QString();
}

QMenu *TActionsList::GetSubItem(int i) const
{
    return qobject_cast<QMenu *>(m_lines.at(i).object.data());
}

// ---- UnquoteName ------------------------------------------------------------

namespace
{
bool IsInterbaseType(TServerType t)
{
    // This is a range test, so it relies on the order of the enum: every server type declared
    // between the two ends counts as one of this family.
    return t >= sqlInterbase6 && t <= sqlFirebird21;
}
bool IsMSSQLType(TServerType t)
{
    return t == sqlMSSQL7 || t == sqlMSSQL2K || t == sqlMSSQL_CS || t == sqlMSSQL_CI;
}
bool IsMySQLType(TServerType t)
{
    return t == sqlMySQL || t == sqlMySQL5;
}
} // namespace

// Takes a dotted name apart, strips the quotes of quoted parts and folds the case of unquoted ones
// the way the server does. On Oracle, "My Table".foo becomes My Table.FOO. Text that does not
// parse as such a name is returned exactly as it came in, so a caller gets a usable string in
// every case.
QString UnquoteName(const QString &text, TServerType serverType, int sqlDialect, TServerPlatform platform)
{
    QChar open, close;
    // With dialect 1 the Interbase family falls through all the branches and the text is returned
    // unchanged, since double quotes delimit names there from dialect 2 on.
    if (serverType == sqlOracle || serverType == sqlPostgreSQL || serverType == sqlDB2 ||
        (IsInterbaseType(serverType) && sqlDialect > 1)) {
        open = close = QLatin1Char('"');
    } else if (IsMSSQLType(serverType)) {
        // These servers accept two quoting styles, and the first character decides for the whole
        // name. A name that mixes both, such as "a".[b], meets the bracket as plain text in an
        // unquoted part.
        if (text.startsWith(QLatin1Char('"'))) {
            open = close = QLatin1Char('"');
        } else {
            open = QLatin1Char('[');
            close = QLatin1Char(']');
        }
    } else if (IsMySQLType(serverType)) {
        open = close = QLatin1Char('`');
    } else {
        return text;
    }
    // One or two characters cannot hold a quoted name with something in it, and a dot at either
    // end means an incomplete name; both come back untouched.
    if (text.size() <= 2 || text.startsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('.')))
        return text;

    // Applied to unquoted parts only. The result is compared with names in a link list, so it has
    // to have the case in which the server stores an unquoted name.
    auto normalise = [&](const QString &part) -> QString {
        if (IsInterbaseType(serverType) || serverType == sqlOracle || serverType == sqlDB2)
            return part.toUpper();
        if (serverType == sqlPostgreSQL)
            return part.toLower();
        // On a Linux server the case of MySQL names is kept, because it can tell two tables apart
        // there; for other platforms the part is lowered.
        if (IsMySQLType(serverType))
            return platform == spLinux ? part : part.toLower();
        return part;
    };

    QString result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text[i] == open) {
            // An opening quote is accepted at the very start or right after a dot. In ab"c" it
            // stands in the middle of a word, so the text is no quoted name.
            if (i > 0 && text[i - 1] != QLatin1Char('.'))
                return text;
            QString part;
            qsizetype j = i + 1;
            bool closed = false;
            while (j < n) {
                if (text[j] == close) {
                    // A doubled closing quote stands for one such character inside the name:
                    // "a""b" gives a"b. Without this step the name would end at the first of the
                    // pair.
                    if (j + 1 < n && text[j + 1] == close && close != QLatin1Char('.')) {
                        part += close;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                part += text[j];
                ++j;
            }
            if (!closed)
                return text;
            // After the closing quote: the end, or "." and more text.
            if (j + 1 < n && (text[j + 1] != QLatin1Char('.') || j + 2 >= n))
                return text;
            result += part;
            i = j + 1;
        } else if (text[i] == QLatin1Char('.')) {
            result += QLatin1Char('.');
            ++i;
        } else {
            qsizetype j = i;
            QString part;
            while (j < n && text[j] != QLatin1Char('.')) {
                // A quote character inside an unquoted part makes the whole text malformed, and
                // what was collected so far is dropped in favour of the original.
                if (text[j] == close || text[j] == open)
                    return text;
                part += text[j];
                ++j;
            }
            result += normalise(part);
            i = j;
        }
    }
    return result;
}

// ---- accessibility ----------------------------------------------------------

namespace
{

// The memo's accessible text. QScintilla's own counts the characters from
// the start of the document on every caret move and every change; this one
// answers through the memo's line-indexed positions.
class TSQLUniMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TSQLUniMemoAccessible(TSQLUniMemo *memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Assistive clients ask for the text interface by its type. Without this branch they would
        // get the answer of the plain widget class and could not reach the methods below.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !Memo()->isReadOnly();
        s.readOnly = Memo()->isReadOnly();
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        // The value is a copy of the whole text, so its cost grows with the document; the ranged
        // text method below copies just the part asked for.
        if (t == QAccessible::Value)
            return Memo()->text();
        return QAccessibleWidget::text(t);
    }

    // The memo reports at most one selection, so any index but 0, like an empty selection, gives
    // the range 0 to 0.
    void selection(int index, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (index == 0 && Memo()->SelLength() > 0) {
            *startOffset = Memo()->SelStart();
            *endOffset = Memo()->GetSelEnd();
        }
    }
    int selectionCount() const override { return Memo()->SelLength() > 0 ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    // Dropping the selection means selecting nothing at the caret, so the caret stays where it is.
    void removeSelection(int) override { Memo()->SetSelection(Memo()->CaretPos(), 0); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        Memo()->SetSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return Memo()->CaretPos(); }
    void setCursorPosition(int position) override { Memo()->SetCaretPos(position); }
    // The offsets are UTF-16 units with the end excluded. They are turned into bytes first, and a
    // range that is empty or reversed after that gives an empty string.
    QString text(int startOffset, int endOffset) const override
    {
        const qint64 from = Memo()->ToBytePos(startOffset);
        const qint64 to = Memo()->ToBytePos(endOffset);
        if (to <= from)
            return QString();
        // The pointer leads into Scintilla's own buffer and holds only until the next call that
        // touches it, so the bytes are copied into a QString at once.
        const char *bytes = reinterpret_cast<const char *>(Memo()->SendScintilla(
            QsciScintillaBase::SCI_GETRANGEPOINTER, (unsigned long)from, long(to - from)));
        return bytes ? QString::fromUtf8(bytes, to - from) : QString();
    }
    int characterCount() const override { return Memo()->TextLength(); }
    QRect characterRect(int offset) const override
    {
        const long pos = long(Memo()->ToBytePos(offset));
        const int x = int(Memo()->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos));
        const int y = int(Memo()->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos));
        const int h = int(Memo()->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
        const QPoint topLeft = Memo()->viewport()->mapToGlobal(QPoint(x, y));
        // The width is an estimate of half the line height, at least one pixel; only the corner
        // and the height are taken from the control.
        return QRect(topLeft, QSize(std::max(1, h / 2), h));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint p = Memo()->viewport()->mapFromGlobal(point);
        const long pos = Memo()->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE,
                                               (unsigned long)p.x(), long(p.y()));
        // The "close" form of the query answers -1 when the point is not near any text, and that
        // is passed on as "no offset".
        return pos < 0 ? -1 : Memo()->ToTextPos(pos);
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // Scintilla takes the less important end first and the more important one second. When the
        // range does not fit the view, the start is therefore the part that is kept visible.
        Memo()->SendScintilla(QsciScintillaBase::SCI_SCROLLRANGE, (unsigned long)Memo()->ToBytePos(endIndex),
                              long(Memo()->ToBytePos(startIndex)));
    }
    // No text attributes are offered; the empty run at the offset itself says so.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    // The static cast holds because the factory below creates this object for a TSQLUniMemo and
    // nothing else.
    TSQLUniMemo *Memo() const { return static_cast<TSQLUniMemo *>(widget()); }
};

// Returning null for other objects lets Qt go on to the factories installed earlier, so other
// widgets keep their usual accessibility.
QAccessibleInterface *SQLUniMemoAccessibleFactory(const QString &, QObject *object)
{
    if (auto *memo = qobject_cast<TSQLUniMemo *>(object))
        return new TSQLUniMemoAccessible(memo);
    return nullptr;
}

} // namespace

// ---- the memo ---------------------------------------------------------------

std::function<QString(QWidget *parent)> TSQLUniMemo::CharacterPicker;
// Shared by all memos. When it is set, it replaces the locale of the input method in the decision
// whether Ctrl+Alt types a character.
std::function<QLocale()> TSQLUniMemo::InputLocale;

TSQLUniMemo::TSQLUniMemo(QWidget *parent) : QsciScintilla(parent)
{
    // Installed after QScintilla's factory, so asked first.
    static const bool accessibleFactoryInstalled = [] {
        // The static flag around this call makes the installation happen once per process, however
        // many memos are created.
        QAccessible::installFactory(SQLUniMemoAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleFactoryInstalled);
    setUtf8(true);
    setEolMode(EolWindows);
    // Scintilla keeps this index for UTF-8 documents, hence the encoding is set before. ToBytePos
    // and ToTextPos depend on it for their speed, and test for it on each call.
    Send(SB::SCI_ALLOCATELINECHARACTERINDEX, SB::SC_LINECHARACTERINDEX_UTF16);
    // Every key goes through the command table.
    standardCommands()->clearKeys();
    standardCommands()->clearAlternateKeys();
    // Before-change notices only: the insert and delete notices make edits
    // of large texts several times slower. Finished changes are learned
    // from the view updates.
    Send(SB::SCI_SETMODEVENTMASK, SB::SC_MOD_BEFOREINSERT | SB::SC_MOD_BEFOREDELETE);
    // Modified receives the notice while the old text still stands, which is why it can measure a
    // deletion but has to put off reading an insertion.
    connect(this, &SB::SCN_MODIFIED, this, &TSQLUniMemo::Modified);
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    // With an interval of 0 the timer fires as soon as the event loop is reached again. It catches
    // changes made from code that no other trigger has reported by then.
    m_flushTimer->setInterval(0);
    connect(m_flushTimer, &QTimer::timeout, this, [this] { FlushTextChange(); });
    // A typed character is reported before the character-added handlers run.
    connect(this, &SB::SCN_CHARADDED, this, [this](int) { FlushTextChange(); });
    connect(this, &SB::SCN_UPDATEUI, this, &TSQLUniMemo::UpdateUi);
    // The index from QScintilla is not passed on: the column given to the owner comes from
    // GetCaretCol, which counts UTF-16 units like every other position of this class.
    connect(this, &QsciScintilla::cursorPositionChanged, this, [this](int line, int index) {
        if (QAccessible::isActive()) {
            QAccessibleTextCursorEvent moved(this, CaretPos());
            QAccessible::updateAccessibility(&moved);
        }
        if (OnCaretMoved)
            OnCaretMoved(this, QPoint(GetCaretCol(), line));
    });

    // The ten bookmark markers must have consecutive numbers from mmBookmark0 on, since every
    // bookmark method computes its marker as mmBookmark0 + n. Each one is drawn as its own digit.
    for (int n = 0; n < 10; ++n)
        Send(SB::SCI_MARKERDEFINE, mmBookmark0 + n, SB::SC_MARK_CHARACTER + '0' + n);
    Send(SB::SCI_MARKERDEFINE, mmErrorLine, SB::SC_MARK_BACKGROUND);
    Send(SB::SCI_MARKERDEFINE, mmDebugLine, SB::SC_MARK_BACKGROUND);
    Send(SB::SCI_MARKERDEFINE, mmStackMarker, SB::SC_MARK_ARROW);
    Send(SB::SCI_MARKERDEFINE, mmBreakpointAvailable, SB::SC_MARK_SMALLRECT);
    Send(SB::SCI_MARKERDEFINE, mmBreakpointSet, SB::SC_MARK_CIRCLE);
    Send(SB::SCI_MARKERDEFINE, mmBreakpointDisabled, SB::SC_MARK_CIRCLEMINUS);
    Send(SB::SCI_INDICSETSTYLE, miLink, SB::INDIC_PLAIN);
    Send(SB::SCI_INDICSETSTYLE, miHotLink, SB::INDIC_PLAIN);
    Send(SB::SCI_INDICSETSTYLE, miSearchMark, SB::INDIC_FULLBOX);
    // Drawn under the text, the filled box of a search hit leaves the characters readable.
    Send(SB::SCI_INDICSETUNDER, miSearchMark, 1);
    ApplyColors();
    setMouseTracking(true);
    // Gives the memo a formatter even if SetServerType is never called; that call replaces it. The
    // result can be null, which is why the format command tests it.
    m_formatter = CreateSQLFormatter(int(m_serverType), this);
}

TSQLUniMemo::~TSQLUniMemo() = default;

long TSQLUniMemo::Send(unsigned int msg, unsigned long w, long l) const
{
    return SendScintilla(msg, w, l);
}

// Moves the memo from one analyzer to another. The hooks capture this memo, so they are taken off
// the old analyzer before it is let go; otherwise it could go on calling into an editor it no
// longer serves. Null is accepted and leaves the memo without highlighting and links.
void TSQLUniMemo::SetSyntaxAnalyzer(TSQLUniSyn *analyzer)
{
    if (m_analyzer) {
        m_analyzer->SetEditorHooks(this, {}, {});
        m_analyzer->SetIdleFolding(this, false);
    }
    m_analyzer = analyzer;
    setLexer(analyzer);
    if (analyzer) {
        analyzer->SetEditorHooks(
            this, [this](qint64 from, qint64 to) { RangeStyled(from, to); },
            [this](const QVector<TSQLToken> &ids) { MarkLinks(ids); });
        // A first styling of a long script (a jump to its end, a Replace
        // All) sets the fold levels off screen in idle time.
        analyzer->SetIdleFolding(this, true);
        // An analyzer that other memos may share keeps its type unless this
        // memo was given one.
        if (m_serverTypeSet)
            analyzer->AssignServerType(m_serverType);
    }
    // Runs last because the marker and indicator colours come from the new analyzer, or from the
    // built-in defaults when there is none.
    ApplyColors();
}

// Gives direct access to the text without a copy. The pointer is good only until the text changes
// or Scintilla is called again. The length is set even when the result is null, as it is for a
// document that is not UTF-8.
const char *TSQLUniMemo::DocumentBytes(qint64 &length) const
{
    length = Send(SB::SCI_GETLENGTH);
    if (!isUtf8())
        return nullptr;
    return reinterpret_cast<const char *>(Send(SB::SCI_GETCHARACTERPOINTER));
}

QString TSQLUniMemo::WholeText() const
{
    const long length = Send(SB::SCI_GETLENGTH);
    if (length <= 0)
        return QString();
    if (!isUtf8())
        return text();
    const char *bytes = reinterpret_cast<const char *>(Send(SB::SCI_GETCHARACTERPOINTER));
    // The length is passed explicitly, so a zero byte inside the text does not cut the result
    // short.
    return bytes ? QString::fromUtf8(bytes, length) : text();
}

void TSQLUniMemo::ApplyColors()
{
    // These colours apply while no analyzer is attached; with one, all five are replaced by the
    // colours of its styles.
    QColor exception(255, 200, 200), debug(180, 210, 255), link(Qt::blue), hot(Qt::red), search(255, 255, 0);
    if (m_analyzer) {
        exception = m_analyzer->defaultPaper(ssException);
        debug = m_analyzer->defaultPaper(ssDebugLine);
        link = m_analyzer->defaultColor(ssIdentifierLink);
        hot = m_analyzer->defaultColor(ssHighlightedLink);
        search = m_analyzer->defaultPaper(ssSearchMark);
    }
    setMarkerBackgroundColor(exception, mmErrorLine);
    setMarkerBackgroundColor(debug, mmDebugLine);
    setIndicatorForegroundColor(link, miLink);
    setIndicatorForegroundColor(hot, miHotLink);
    setIndicatorForegroundColor(search, miSearchMark);
}

// ---- positions ----------------------------------------------------------------

// Both conversions go through the UTF-16 line index that the constructor
// allocates: the line is found by a binary search and only the units of that
// line are counted, so the cost does not grow with the position. A document
// put in from outside may lack the index; it is then counted from the start.
bool TSQLUniMemo::HasUtf16LineIndex() const
{
    // Several kinds of index can be present at once, so the UTF-16 bit is tested by itself.
    return (Send(SB::SCI_GETLINECHARACTERINDEX) & SB::SC_LINECHARACTERINDEX_UTF16) != 0;
}

qint64 TSQLUniMemo::ToBytePos(int textPos) const
{
    if (textPos <= 0)
        return 0;
    if (!HasUtf16LineIndex())
        return Send(SB::SCI_POSITIONRELATIVECODEUNITS, 0, textPos);
    const long line =
        Send(SB::SCI_LINEFROMINDEXPOSITION, (unsigned long)textPos, SB::SC_LINECHARACTERINDEX_UTF16);
    const long lineUnits =
        Send(SB::SCI_INDEXPOSITIONFROMLINE, (unsigned long)line, SB::SC_LINECHARACTERINDEX_UTF16);
    const long lineStart = Send(SB::SCI_POSITIONFROMLINE, (unsigned long)line);
    // At the start of a line there is nothing left to count, so the last query is saved.
    if (textPos == lineUnits)
        return lineStart;
    return Send(SB::SCI_POSITIONRELATIVECODEUNITS, (unsigned long)lineStart, long(textPos - lineUnits));
}

// The reverse of ToBytePos: the units before the line come from the index and those from the line
// start to the position are counted. For byte 5 in "é\r\nab" that is 3 + 1 = 4.
int TSQLUniMemo::ToTextPos(qint64 bytePos) const
{
    if (bytePos <= 0)
        return 0;
    if (!HasUtf16LineIndex())
        return int(Send(SB::SCI_COUNTCODEUNITS, 0, long(bytePos)));
    const long line = Send(SB::SCI_LINEFROMPOSITION, (unsigned long)bytePos);
    const long lineStart = Send(SB::SCI_POSITIONFROMLINE, (unsigned long)line);
    const long lineUnits =
        Send(SB::SCI_INDEXPOSITIONFROMLINE, (unsigned long)line, SB::SC_LINECHARACTERINDEX_UTF16);
    return int(lineUnits + Send(SB::SCI_COUNTCODEUNITS, (unsigned long)lineStart, long(bytePos)));
}

int TSQLUniMemo::TextLength() const
{
    // The length in UTF-16 units, the same as the size of the QString that holds the text, not the
    // number of bytes.
    return ToTextPos(Send(SB::SCI_GETLENGTH));
}

int TSQLUniMemo::LineStartPos(int line) const
{
    return ToTextPos(Send(SB::SCI_POSITIONFROMLINE, (unsigned long)line));
}

int TSQLUniMemo::LineFromPos(int textPos) const
{
    return int(Send(SB::SCI_LINEFROMPOSITION, (unsigned long)ToBytePos(textPos)));
}

int TSQLUniMemo::CaretPos() const
{
    return ToTextPos(Send(SB::SCI_GETCURRENTPOS));
}

void TSQLUniMemo::SetCaretPos(int textPos)
{
    Send(SB::SCI_GOTOPOS, (unsigned long)ToBytePos(textPos));
}

int TSQLUniMemo::GetCaretLine() const
{
    return int(Send(SB::SCI_LINEFROMPOSITION, (unsigned long)Send(SB::SCI_GETCURRENTPOS)));
}

int TSQLUniMemo::GetCaretCol() const
{
    // The column counts UTF-16 units from the line start, so a tab counts as 1 and a surrogate
    // pair as 2.
    return CaretPos() - LineStartPos(GetCaretLine());
}

void TSQLUniMemo::SetCaretCol(int x)
{
    SetCaretPos(LineStartPos(GetCaretLine()) + std::max(0, x));
}

// Keeps the column where it can. Going from column 20 to a line of 5 characters puts the caret at
// column 5, before the line break and not in the next line. The line number is brought into the
// range of existing lines first.
void TSQLUniMemo::SetCaretLine(int y)
{
    // Read before the caret moves, as it describes the line that is being left.
    const int col = GetCaretCol();
    const int line = std::clamp(y, 0, std::max(0, lines() - 1));
    const int start = LineStartPos(line);
    const int end = ToTextPos(Send(SB::SCI_GETLINEENDPOSITION, (unsigned long)line));
    SetCaretPos(std::min(start + col, end));
}

int TSQLUniMemo::SelStart() const
{
    return ToTextPos(Send(SB::SCI_GETSELECTIONSTART));
}

int TSQLUniMemo::SelLength() const
{
    // Both ends are converted and then subtracted; the difference of the byte offsets would be too
    // large wherever the selection holds characters outside ASCII.
    return ToTextPos(Send(SB::SCI_GETSELECTIONEND)) - SelStart();
}

int TSQLUniMemo::GetSelEnd() const
{
    return SelStart() + SelLength();
}

void TSQLUniMemo::SetSelEnd(int position)
{
    // A position before the start gives a negative length, which SetSelection treats as 0, so the
    // result is an empty selection at the start.
    SetSelection(SelStart(), position - SelStart());
}

void TSQLUniMemo::SetSelection(int start, int length)
{
    // The first argument becomes the anchor and the second the caret, so the caret ends up at the
    // end of the selection.
    Send(SB::SCI_SETSEL, (unsigned long)ToBytePos(start), long(ToBytePos(start + std::max(0, length))));
}

// The coordinates are a column and a line, not pixels. A negative value in either one means the
// token at the caret.
QString TSQLUniMemo::GetTokenText(int x, int y)
{
    if (!m_analyzer)
        return QString();
    const int pos = (x < 0 || y < 0) ? CaretPos() : LineStartPos(y) + x;
    // The named local keeps what AnalyzerOnThis returns alive until both the token and its text
    // have been read; a temporary would be gone after its own statement.
    const auto target = AnalyzerOnThis();
    return m_analyzer->TokenText(m_analyzer->TokenAt(ToBytePos(pos)));
}

bool TSQLUniMemo::IsCommentAt(int textPos)
{
    return TokenTypeAt(textPos) == sqtComment;
}

int TSQLUniMemo::TokenTypeAt(int textPos)
{
    // The answer -1 stands for "no analyzer", so callers must not take every result for a token
    // type.
    if (!m_analyzer)
        return -1;
    const auto target = AnalyzerOnThis();
    return m_analyzer->TokenTypeAt(ToBytePos(textPos));
}

QString TSQLUniMemo::WordAtCaret() const
{
    const long pos = Send(SB::SCI_GETCURRENTPOS);
    // The last argument limits the search to word characters. With a blank or punctuation on both
    // sides of the caret, start and end coincide and the result is empty.
    const long start = Send(SB::SCI_WORDSTARTPOSITION, (unsigned long)pos, 1);
    const long end = Send(SB::SCI_WORDENDPOSITION, (unsigned long)pos, 1);
    if (end <= start)
        return QString();
    const int s = ToTextPos(start);
    return text().mid(s, ToTextPos(end) - s);
}

// ---- properties -----------------------------------------------------------------

void TSQLUniMemo::SetErrorLine(int line)
{
    if (m_errorHandle >= 0) {
        Send(SB::SCI_MARKERDELETEHANDLE, (unsigned long)m_errorHandle);
        m_errorHandle = -1;
    }
    m_errorLine = line;
    m_errorLineShown = line >= 0;
    if (line >= 0 && line < lines())
        m_errorHandle = int(Send(SB::SCI_MARKERADD, (unsigned long)line, mmErrorLine));
}

// Hides or shows the mark without forgetting the line, so hiding and then showing brings it back.
// The old marker is removed first in either case, so two calls with true do not leave two markers.
void TSQLUniMemo::ShowErrorLine(bool show)
{
    m_errorLineShown = show;
    if (m_errorHandle >= 0) {
        Send(SB::SCI_MARKERDELETEHANDLE, (unsigned long)m_errorHandle);
        m_errorHandle = -1;
    }
    if (show && m_errorLine >= 0 && m_errorLine < lines())
        m_errorHandle = int(Send(SB::SCI_MARKERADD, (unsigned long)m_errorLine, mmErrorLine));
}

int TSQLUniMemo::DebugLine() const
{
    // Asks Scintilla for the line instead of storing it, because the marker moves with its line
    // when text is inserted or deleted above.
    return m_debugHandle < 0 ? -1 : int(Send(SB::SCI_MARKERLINEFROMHANDLE, (unsigned long)m_debugHandle));
}

void TSQLUniMemo::SetDebugLine(int line)
{
    if (m_debugHandle >= 0)
        Send(SB::SCI_MARKERDELETEHANDLE, (unsigned long)m_debugHandle);
    m_debugHandle = -1;
    if (line >= 0 && line < lines())
        m_debugHandle = int(Send(SB::SCI_MARKERADD, (unsigned long)line, mmDebugLine));
}

// Takes effect at once only when the memo has no focus. With focus the selection stays visible,
// and focusOutEvent applies the stored value later.
void TSQLUniMemo::SetHideSelection(bool value)
{
    m_hideSelection = value;
    if (!hasFocus())
        Send(SB::SCI_HIDESELECTION, value ? 1 : 0);
}

void TSQLUniMemo::SetRightEdge(int column)
{
    setEdgeColumn(column);
    // A column of 0 or less switches the edge line off.
    setEdgeMode(column > 0 ? EdgeLine : EdgeNone);
}

TSyntSelectionMode TSQLUniMemo::SelectMode() const
{
    switch (Send(SB::SCI_GETSELECTIONMODE)) {
    case SB::SC_SEL_RECTANGLE:
    // A thin selection is a rectangle without width, so it counts as column mode too.
    case SB::SC_SEL_THIN:
        return msColumn;
    case SB::SC_SEL_LINES:
        return msLine;
    default:
        return msNormal;
    }
}

void TSQLUniMemo::SetSelectMode(TSyntSelectionMode mode)
{
    const unsigned long m = mode == msColumn ? SB::SC_SEL_RECTANGLE
                            : mode == msLine ? SB::SC_SEL_LINES
                                             : SB::SC_SEL_STREAM;
    Send(SB::SCI_SETSELECTIONMODE, m);
}

TServerType TSQLUniMemo::ServerType() const
{
    // The type is that of the analyzer, not m_serverType. Without an analyzer it is the enum's
    // zero value, even after SetServerType.
    return m_analyzer ? m_analyzer->ServerType() : TServerType(0);
}

// The value is also stored with a flag, so that an analyzer attached later gets it from
// SetSyntaxAnalyzer. The formatter depends on the server type and is built anew, after which the
// owner can load its settings into it.
void TSQLUniMemo::SetServerType(TServerType value)
{
    m_serverType = value;
    m_serverTypeSet = true;
    m_formatter = CreateSQLFormatter(int(value), this);
    if (m_formatter && OnReadFormatterParams)
        OnReadFormatterParams(m_formatter.get());
    if (m_analyzer)
        m_analyzer->AssignServerType(value);
}

int TSQLUniMemo::SQLDialect() const
{
    return m_analyzer ? m_analyzer->SQLDialect() : 0;
}

void TSQLUniMemo::SetSQLDialect(int value)
{
    if (m_analyzer)
        m_analyzer->SetSQLDialect(value);
}

TsqlCommands *TSQLUniMemo::KeyMapping() const
{
    // A table assigned to this memo wins; otherwise the common one from EditorCommands is used.
    return m_keyMapping ? m_keyMapping : EditorCommands();
}

// Used wherever a name is checked against the link list, so that marking a link and following it
// apply the same rule.
bool TSQLUniMemo::CaseSensitiveLinks() const
{
    const TServerType t = ServerType();
    return !(t == sqlMSSQL_CI || IsMySQLType(t));
}

// ---- change notices ----------------------------------------------------------------

void TSQLUniMemo::Modified(int position, int modificationType, const char *, int length, int, int, int, int,
                           int, int)
{
    if (!(modificationType & (SB::SC_MOD_BEFOREINSERT | SB::SC_MOD_BEFOREDELETE)))
        return;
    // The change announced before is done by now.
    FlushTextChange();
    // One replacement can send two notices, one for the deletion and one for the insertion; the
    // flag lets the first pass and stops the rest.
    if (m_bulkChange) {
        if (m_bulkNoticeGiven)
            return;
        m_bulkNoticeGiven = true;
    } else if (OnTextChanged || QAccessible::isActive()) {
        TTextChange change;
        // Converted now, against the old text. Text before the position is not touched by the
        // change, so the value still holds afterwards.
        change.Position = ToTextPos(position);
        if (modificationType & SB::SC_MOD_BEFOREINSERT) {
            // QScintilla passes no text with this notice: it is read once
            // it stands in the document.
            m_pendingInsertBytes = {position, length};
            // A placeholder: any positive count tells FlushTextChange that this is an insertion,
            // and the real count is set there once the text can be read.
            change.Count = 1;
        } else {
            // A deletion is measured in full here, as the text will be gone later. Removing the
            // bytes "b\r\n" at position 1 of "ab\r\ncd" gives a Count of -3 and a LineChange of
            // -1.
            change.Count = -(ToTextPos(qint64(position) + length) - change.Position);
            change.LineChange = -int(Send(SB::SCI_LINEFROMPOSITION, (unsigned long)(position + length)) -
                                     Send(SB::SCI_LINEFROMPOSITION, (unsigned long)position));
            if (QAccessible::isActive() && length > 0) {
                // The removed text is wanted for the accessibility event alone, so it is copied
                // only while an assistive client is active.
                const char *bytes = reinterpret_cast<const char *>(
                    Send(SB::SCI_GETRANGEPOINTER, (unsigned long)position, long(length)));
                m_pendingRemoved = bytes ? QString::fromUtf8(bytes, length) : QString();
            }
        }
        m_pendingChange = change;
        m_changePending = true;
        // The last resort for reporting the change, should no character, view update, further edit
        // or handled event flush it earlier.
        m_flushTimer->start();
    }
    if (OnBigScript)
        OnBigScript(this);
    if (OnChanging)
        OnChanging(this);
    // An error mark refers to the text as it was, so the first edit removes it.
    if (m_errorLine >= 0)
        SetErrorLine(-1);
    // The hot link is stored as byte offsets that the edit may shift, so it has to be cleared
    // while they still match the text.
    ClearHotLink();
}

// Reports the pending change, if there is one. It is called from many places: before the next
// change, by the timer, after a typed character, on a view update and at the end of each event.
// Extra calls cost nothing because the first one takes the change away.
void TSQLUniMemo::FlushTextChange()
{
    if (!m_changePending)
        return;
    // Cleared before any handler runs. A handler that edits the text comes back here through
    // Modified, and must not find the same change still pending.
    m_changePending = false;
    TTextChange change = std::move(m_pendingChange);
    const QString removedText = std::exchange(m_pendingRemoved, QString());
    if (change.Count > 0) {
        // The byte range was noted before the insertion and now covers exactly the new text. From
        // it come the text, its size in UTF-16 units and the number of lines added.
        const auto [from, length] = m_pendingInsertBytes;
        const char *bytes = length > 0 ? reinterpret_cast<const char *>(
                                             Send(SB::SCI_GETRANGEPOINTER, (unsigned long)from, long(length)))
                                       : nullptr;
        change.Inserted = bytes ? QString::fromUtf8(bytes, length) : QString();
        change.Count = int(change.Inserted.size());
        change.LineChange = int(Send(SB::SCI_LINEFROMPOSITION, (unsigned long)(from + length)) -
                                Send(SB::SCI_LINEFROMPOSITION, (unsigned long)from));
    }
    if (QAccessible::isActive()) {
        if (change.Count > 0) {
            QAccessibleTextInsertEvent inserted(this, change.Position, change.Inserted);
            QAccessible::updateAccessibility(&inserted);
        } else if (change.Count < 0) {
            QAccessibleTextRemoveEvent removed(this, change.Position, removedText);
            QAccessible::updateAccessibility(&removed);
        }
    }
    if (OnTextChanged)
        OnTextChanged(this, change);
}

void TSQLUniMemo::UpdateUi(int updated)
{
    // Comes first, so the owner gets the details of a change through OnTextChanged before the
    // general OnChange.
    FlushTextChange();
    if ((updated & SB::SC_UPDATE_CONTENT) && OnChange)
        OnChange(this);
}

// ---- links ---------------------------------------------------------------------------

void TSQLUniMemo::RangeStyled(qint64 from, qint64 to)
{
    if (to <= from)
        return;
    Send(SB::SCI_SETINDICATORCURRENT, miLink);
    Send(SB::SCI_INDICATORCLEARRANGE, (unsigned long)from, long(to - from));
}

// Needs an analyzer and does not test for one; LinkNameOfToken, which calls it, has done so.
QString TSQLUniMemo::NameOfToken(const TSQLToken &token) const
{
    const auto target = AnalyzerOnThis();
    return UnquoteName(m_analyzer->TokenText(token), ServerType(), SQLDialect(), m_serverPlatform);
}

QString TSQLUniMemo::LinkNameAtByte(qint64 bytePos)
{
    if (!m_analyzer)
        return QString();
    const auto target = AnalyzerOnThis();
    return LinkNameOfToken(m_analyzer->TokenAt(bytePos));
}

// Builds the name to look up in the link list, with its owner if one is written in front. For dbo
// . Orders it steps back from Orders over the blank, the dot and the next blank, and finds dbo,
// which gives dbo.Orders. One owner is taken, so a.b.c yields b.c for the last part.
QString TSQLUniMemo::LinkNameOfToken(const TSQLToken &token)
{
    if (!m_analyzer || token.Start < 0 || token.Type != sqtIdentifier)
        return QString();
    QString name = NameOfToken(token);
    // The owner: the identifier before a "." that comes right before.
    auto charAt = [this](qint64 p) { return char(Send(SB::SCI_GETCHARAT, (unsigned long)p)); };
    // The walk goes over bytes, which is enough here: the blank, the tab and the dot are ASCII and
    // cannot occur inside a longer UTF-8 character.
    qint64 p = token.Start - 1;
    while (p >= 0 && (charAt(p) == ' ' || charAt(p) == '\t'))
        --p;
    if (p >= 0 && charAt(p) == '.') {
        --p;
        while (p >= 0 && (charAt(p) == ' ' || charAt(p) == '\t'))
            --p;
        if (p >= 0) {
            const auto target = AnalyzerOnThis();
            const TSQLToken owner = m_analyzer->TokenAt(p);
            // If what stands before the dot is not an identifier, such as a number, the name is
            // returned without an owner.
            if (owner.Start >= 0 && owner.Type == sqtIdentifier)
                name = NameOfToken(owner) + QLatin1Char('.') + name;
        }
    }
    return name;
}

void TSQLUniMemo::MarkLinks(const QVector<TSQLToken> &identifiers)
{
    if (!m_analyzer)
        return;
    // Without a link list and no owner to ask, no name is a link.
    if (!m_analyzer->OnLinkCheck && m_analyzer->Links().Count() == 0)
        return;
    const bool caseSensitive = CaseSensitiveLinks();
    for (const TSQLToken &token : identifiers) {
        // A name that runs over several lines is joined from its pieces.
        const QString name =
            token.Continued || token.Continues ? LinkNameAtByte(token.Start) : LinkNameOfToken(token);
        if (name.isEmpty() || !m_analyzer->IsLink(name, caseSensitive))
            continue;
        // The owner of the memo can refuse a single link by returning false; with no handler set,
        // every name in the list is marked.
        if (OnBeforeLink && !OnBeforeLink(this, ToTextPos(token.Start)))
            continue;
        Send(SB::SCI_SETINDICATORCURRENT, miLink);
        Send(SB::SCI_INDICATORFILLRANGE, (unsigned long)token.Start, long(token.Length));
    }
}

// Finds the limits of the marked link around a byte position, with the end excluded. Both out
// parameters are left unset when the position is outside the text or carries no mark, so they may
// be used only after a true result.
bool TSQLUniMemo::LinkRangeAt(qint64 bytePos, qint64 &start, qint64 &end) const
{
    if (bytePos < 0 || bytePos >= Send(SB::SCI_GETLENGTH) ||
        !Send(SB::SCI_INDICATORVALUEAT, miLink, long(bytePos)))
        return false;
    start = Send(SB::SCI_INDICATORSTART, miLink, long(bytePos));
    end = Send(SB::SCI_INDICATOREND, miLink, long(bytePos));
    return end > start;
}

bool TSQLUniMemo::IsLinkAt(int textPos) const
{
    qint64 s, e;
    return LinkRangeAt(ToBytePos(textPos), s, e);
}

// Makes the link at a position the highlighted one and keeps its name for FollowLinkAt. With no
// valid link there, the previous highlight is removed and the result is false.
bool TSQLUniMemo::SetHotLinkAt(int textPos)
{
    qint64 s, e;
    if (!LinkRangeAt(ToBytePos(textPos), s, e)) {
        ClearHotLink();
        return false;
    }
    // The mark alone is not trusted to be current: the name is read again and checked against the
    // list, which may have changed since the text was styled.
    const QString name = LinkNameAtByte(s);
    if (name.isEmpty() || !m_analyzer || !m_analyzer->IsLink(name, CaseSensitiveLinks())) {
        ClearHotLink();
        return false;
    }
    // While the mouse moves within one link the range stays the same, and nothing is repainted.
    if (s != m_hotStart || e != m_hotEnd) {
        ClearHotLink();
        Send(SB::SCI_SETINDICATORCURRENT, miHotLink);
        Send(SB::SCI_INDICATORFILLRANGE, (unsigned long)s, long(e - s));
        m_hotStart = s;
        m_hotEnd = e;
    }
    m_hotLinkText = name;
    return true;
}

// The value -1 in m_hotStart means that no link is highlighted, so repeated calls just reset the
// fields and paint nothing.
void TSQLUniMemo::ClearHotLink()
{
    if (m_hotStart >= 0) {
        Send(SB::SCI_SETINDICATORCURRENT, miHotLink);
        Send(SB::SCI_INDICATORCLEARRANGE, (unsigned long)m_hotStart, long(m_hotEnd - m_hotStart));
    }
    m_hotStart = m_hotEnd = -1;
    m_hotLinkText.clear();
}

// The result says whether there was a link, not whether anyone handled it: it is true even without
// an OnLink handler. The mouse and key handlers use it to decide whether the event is used up.
bool TSQLUniMemo::FollowLinkAt(int textPos)
{
    if (!SetHotLinkAt(textPos))
        return false;
    if (OnLink && !m_hotLinkText.isEmpty())
        OnLink(this, m_hotLinkText, ToTextPos(m_hotStart));
    return true;
}

// ---- search marks ---------------------------------------------------------------------

void TSQLUniMemo::AddSearchMark(int textPos, int length)
{
    const qint64 s = ToBytePos(textPos);
    const qint64 e = ToBytePos(textPos + length);
    if (e <= s)
        return;
    Send(SB::SCI_SETINDICATORCURRENT, miSearchMark);
    Send(SB::SCI_INDICATORFILLRANGE, (unsigned long)s, long(e - s));
}

void TSQLUniMemo::AddSearchMarks(const QVector<QPair<int, int>> &hits)
{
    // Chosen once for all hits; the position queries in the loop do not change the current
    // indicator.
    Send(SB::SCI_SETINDICATORCURRENT, miSearchMark);
    for (const auto &[start, length] : hits) {
        const qint64 s = ToBytePos(start);
        const qint64 e = ToBytePos(start + length);
        if (e > s)
            Send(SB::SCI_INDICATORFILLRANGE, (unsigned long)s, long(e - s));
    }
}

// Takes positions in UTF-16 units and works out the byte ranges for ApplyByteReplacements. The
// ranges must not overlap, since each is applied at its place in the old text.
void TSQLUniMemo::ReplaceRanges(QVector<TTextReplacement> replacements)
{
    if (replacements.isEmpty())
        return;
    std::sort(replacements.begin(), replacements.end(),
              [](const TTextReplacement &a, const TTextReplacement &b) { return a.Start < b.Start; });
    // All positions are taken before the first change.
    QVector<TByteReplacement> bytes;
    bytes.reserve(replacements.size());
    for (const TTextReplacement &r : replacements) {
        const qint64 start = ToBytePos(r.Start);
        // Both measures are kept: bytes for the replacement itself, UTF-16 units for the report to
        // OnBulkChange.
        bytes.append({start, ToBytePos(r.Start + r.Length) - start, r.Text.toUtf8(), r.Start,
                      int(r.Text.size()), r.Length});
    }
    ApplyByteReplacements(bytes);
}

// The same as ReplaceRanges for callers that already have byte offsets. A negative TextStart or
// TextLength means "not known" and is worked out here, but only if someone listens to
// OnBulkChange, as nothing else uses these values.
void TSQLUniMemo::ReplaceByteRanges(QVector<TByteReplacement> replacements)
{
    if (replacements.isEmpty())
        return;
    std::sort(replacements.begin(), replacements.end(),
              [](const TByteReplacement &a, const TByteReplacement &b) { return a.Start < b.Start; });
    if (OnBulkChange)
        for (TByteReplacement &r : replacements) {
            if (r.TextStart < 0)
                r.TextStart = ToTextPos(r.Start);
            if (r.TextLength < 0)
                r.TextLength = ToTextPos(r.Start + r.Length) - r.TextStart;
        }
    ApplyByteReplacements(replacements);
}

// Applies sorted replacements as one undo step with one change notice, restyles the lines
// concerned if that is possible, and then reports the new ranges. All offsets in the list refer to
// the text before the first change.
void TSQLUniMemo::ApplyByteReplacements(const QVector<TByteReplacement> &replacements)
{
    // Replacements within lines that lie in the styled part of the text can
    // be restyled line by line afterwards, instead of all the text from the
    // first of them on.
    const long styledBefore = Send(SB::SCI_GETENDSTYLED);
    // Stays true only while every replacement lies within one line and puts in no line break.
    // Otherwise line numbers would shift, and the comparison of line states below would compare
    // different lines.
    bool restyleLines = m_analyzer != nullptr;
    for (qsizetype i = 0; i < replacements.size() && restyleLines; ++i) {
        const TByteReplacement &r = replacements[i];
        restyleLines = Send(SB::SCI_LINEFROMPOSITION, (unsigned long)r.Start) ==
                           Send(SB::SCI_LINEFROMPOSITION, (unsigned long)(r.Start + r.Length)) &&
                       !r.Text.contains('\n') && !r.Text.contains('\r');
    }
    m_bulkChange = true;
    m_bulkNoticeGiven = false;
    beginUndoAction();
    // The first change gives the one notice of the piece (see Modified);
    // the others are not announced at all.
    const long mask = Send(SB::SCI_GETMODEVENTMASK);
    // From the last to the first, so that a replacement does not move the ranges still to be done
    // and their offsets need no correction.
    for (qsizetype i = replacements.size() - 1; i >= 0; --i) {
        const TByteReplacement &r = replacements[i];
        Send(SB::SCI_SETTARGETRANGE, (unsigned long)r.Start, long(r.Start + r.Length));
        SendScintilla(SB::SCI_REPLACETARGET, (unsigned long)r.Text.size(), r.Text.constData());
        if (i == replacements.size() - 1)
            Send(SB::SCI_SETMODEVENTMASK,
                 (unsigned long)(mask & ~(SB::SC_MOD_BEFOREINSERT | SB::SC_MOD_BEFOREDELETE)));
    }
    // Must be restored before returning; without the two bits later edits would be neither
    // announced nor reported.
    Send(SB::SCI_SETMODEVENTMASK, (unsigned long)mask);
    endUndoAction();
    m_bulkChange = false;
    m_bulkNoticeGiven = false;
    if (restyleLines) {
        // Each changed line is styled again from the state before it; while
        // the state at its end differs from the one it had, the next line
        // follows. The rest of the styled text keeps its styles. Only
        // replacements in the styled part count; the rest is styled when it
        // is needed, as before.
        QVector<int> changedLines;
        // The sum of the length changes so far. With replacements at bytes 10 and 50 that each
        // turn 3 bytes into 5, the second one is now found at 52.
        qint64 shift = 0;
        qsizetype inStyled = 0;
        for (; inStyled < replacements.size() &&
               replacements[inStyled].Start + replacements[inStyled].Length < styledBefore;
             ++inStyled) {
            const TByteReplacement &r = replacements[inStyled];
            const int line = int(Send(SB::SCI_LINEFROMPOSITION, (unsigned long)(r.Start + shift)));
            // The list is sorted, so several replacements in one line follow each other, and
            // comparing with the last entry is enough to enter the line once.
            if (changedLines.isEmpty() || changedLines.back() != line)
                changedLines.append(line);
            shift += r.Text.size() - r.Length;
        }
        // The place where the styled part ends now, after the replacements inside it have made it
        // longer or shorter.
        qint64 styledAfter = styledBefore + shift;
        // A replacement that runs over the end of the styled part ends it.
        if (inStyled < replacements.size())
            styledAfter = std::min(styledAfter, replacements[inStyled].Start + shift);
        const int lineCount = int(Send(SB::SCI_GETLINECOUNT));
        const auto target = AnalyzerOnThis();
        int done = -1;
        bool converged = true;
        for (int line : changedLines) {
            // Starting after the last line done avoids styling a line twice when the run from an
            // earlier change has already gone over it.
            for (int l = std::max(line, done + 1); l < lineCount; ++l) {
                const long before = Send(SB::SCI_GETLINESTATE, (unsigned long)l);
                const long from = Send(SB::SCI_POSITIONFROMLINE, (unsigned long)l);
                const long to = Send(SB::SCI_POSITIONFROMLINE, (unsigned long)(l + 1));
                // The end of the styled part was reached before the line states settled. The flag
                // then keeps the block below from declaring the rest as styled.
                if (from >= styledAfter) {
                    converged = false;
                    break;
                }
                m_analyzer->styleText(int(from), int(to < 0 ? Send(SB::SCI_GETLENGTH) : to));
                done = l;
                // The next line starts from the same state as before the change, so its styles,
                // and those of the lines up to the next change, still hold.
                if (Send(SB::SCI_GETLINESTATE, (unsigned long)l) == before)
                    break;
            }
            if (!converged)
                break;
        }
        // An edit pulls Scintilla's mark for the end of the styled text back to the place of the
        // change. Giving the last styled byte its own style again moves that mark forward to
        // styledAfter, so the text in between is not styled a second time.
        if (converged && !changedLines.isEmpty() && styledAfter > 0) {
            // Everything up to where the styling stood is styled again.
            const long last = long(styledAfter - 1);
            const long style = Send(SB::SCI_GETSTYLEAT, (unsigned long)last);
            Send(SB::SCI_STARTSTYLING, (unsigned long)last, 0);
            Send(SB::SCI_SETSTYLING, 1, style);
        }
    }
    if (OnBulkChange) {
        QVector<QPair<int, int>> changed;
        changed.reserve(replacements.size());
        int shift = 0;
        for (const TByteReplacement &r : replacements) {
            // Positions are reported as they are in the new text. For replacements at 10 and 50
            // that turn 3 units into 5, the list is (10, 5) and (52, 5).
            changed.append({r.TextStart + shift, r.TextUnits});
            shift += r.TextUnits - r.TextLength;
        }
        OnBulkChange(this, changed);
    }
}

void TSQLUniMemo::ClearSearchMarks()
{
    Send(SB::SCI_SETINDICATORCURRENT, miSearchMark);
    Send(SB::SCI_INDICATORCLEARRANGE, 0, Send(SB::SCI_GETLENGTH));
}

// Walks over the text from one indicator boundary to the next and counts the marked stretches.
// Hits that touch each other form one stretch and count once.
int TSQLUniMemo::SearchMarkCount() const
{
    int count = 0;
    const long length = Send(SB::SCI_GETLENGTH);
    long pos = 0;
    while (pos < length) {
        if (Send(SB::SCI_INDICATORVALUEAT, miSearchMark, pos)) {
            ++count;
            // The maximum makes sure that the loop moves on by at least one byte whatever end is
            // reported.
            pos = std::max(pos + 1, Send(SB::SCI_INDICATOREND, miSearchMark, pos));
        } else {
            const long next = Send(SB::SCI_INDICATOREND, miSearchMark, pos);
            pos = next > pos ? next : pos + 1;
        }
    }
    return count;
}

// ---- keys -----------------------------------------------------------------------------

namespace
{
// The keys after Ctrl+Alt (AltGr) that type characters on a layout.
struct TKeyMapExceptLayout {
    int layout;
    // Key codes as they appear in the low byte of a shortcut, which is what IsLayoutException
    // compares them with.
    std::vector<quint16> keys;
};

const std::vector<TKeyMapExceptLayout> &ExceptLayouts()
{
    static const std::vector<TKeyMapExceptLayout> table = {
        {1050, {'E', 'W', 0xDB, 'Q',  0xDD, 'F', 'G', 'K', 'L', 0xDE, 'V',
                'B', 'N', 0xBC, 0xBE, '1',  '2', '4', '6', '7', '9',  0xDC}},
        {1045, {'E', 'U', 'O', 'A', 'C', 'S', 'L', 'Z', 'X', 'N'}},
    };
    return table;
}

// Picks the row of the table above by language. The value 0 matches no row, so all other languages
// have no exceptions; a new row needs a case here as well.
int LayoutIdOf(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Croatian:
        return 1050;
    case QLocale::Polish:
        return 1045;
    default:
        return 0;
    }
}
} // namespace

// Tells whether a Ctrl+Alt shortcut is really a character typed with AltGr. On a Polish layout
// Ctrl+Alt+E that yields a printable character is found in the row, so the key types instead of
// running a command. Without both modifiers, or without a printable character, the answer is
// false.
bool TSQLUniMemo::IsLayoutException(TShortCut shortCut, bool printable) const
{
    if (!printable || (shortCut & (scCtrl | scAlt)) != (scCtrl | scAlt))
        return false;
    const QLocale locale = InputLocale ? InputLocale() : QGuiApplication::inputMethod()->locale();
    const int layout = LayoutIdOf(locale);
    for (const TKeyMapExceptLayout &row : ExceptLayouts())
        if (row.layout == layout)
            return std::find(row.keys.begin(), row.keys.end(), quint16(shortCut & 0xFF)) != row.keys.end();
    return false;
}

// Looks a key up, alone or as the second key of a chord. The result is a command above 0, 0 for no
// command, or -1 when the key starts a chord and the next one must be awaited. It changes
// m_pendingKey, so it must be called once per key press.
int TSQLUniMemo::LookUpShortCut(TShortCut shortCut, bool printable)
{
    TsqlCommands *table = KeyMapping();
    if (!table || shortCut == 0)
        return 0;
    // The first key of a chord sits in the low 16 bits and the second in the high ones: 0x404B
    // followed by 0x4043 is looked up as 0x4043404B.
    const quint32 pair =
        m_pendingKey ? (quint32(m_pendingKey) | (quint32(shortCut) << 16)) : quint32(shortCut);
    const int result = table->FindByShortCut(pair);
    if (result < 0) {
        // A chord has two keys at most, so a second key that again looks like a beginning ends the
        // attempt instead of extending it.
        if (m_pendingKey) {
            m_pendingKey = 0;
            return 0;
        }
        m_pendingKey = shortCut;
        return -1;
    }
    m_pendingKey = 0;
    if (result > 0 && IsLayoutException(shortCut, printable))
        return 0;
    return result;
}

// Decides in a fixed order what a key does: incremental search, following a link, AltGr typing,
// the command table, and last plain typing. What is left over is ignored, so that a parent widget
// can use it. Control characters and Ctrl without Alt do not reach the document as text.
void TSQLUniMemo::keyPressEvent(QKeyEvent *e)
{
    if (m_incSearch && IncrementalSearchKey(e))
        return;
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const QString typed = e->text();
    const bool printable = !typed.isEmpty() && typed[0].isPrint();
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::ControlModifier) {
        m_pendingKey = 0;
        const int caret = CaretPos();
        // With the caret right behind a link, the character at the caret no longer belongs to it,
        // so the one before is tried too.
        if (!FollowLinkAt(caret) && caret > 0)
            FollowLinkAt(caret - 1);
        e->accept();
        return;
    }
    // AltGr reported as a modifier of its own: typing.
    if ((e->modifiers() & Qt::GroupSwitchModifier) && printable) {
        // Typing a character gives up a chord that was begun, or the next key would be taken for
        // its second half.
        m_pendingKey = 0;
        QsciScintilla::keyPressEvent(e);
        return;
    }
    const TKeyCode code = KeyEventToKeyCode(e->key(), mods);
    if (code == 0) {
        QsciScintilla::keyPressEvent(e);
        return;
    }
    const int command = LookUpShortCut(KeyCodeToShortCut(code), printable);
    // The first key of a chord is used up here, so it neither types anything nor goes to the
    // parent.
    if (command < 0) {
        e->accept();
        return;
    }
    if (command > 0) {
        ExecuteCommand(command);
        e->accept();
        return;
    }
    // Typing: only printable text reaches the document.
    if (printable && !(mods & Qt::ControlModifier && !(mods & Qt::AltModifier)))
        QsciScintilla::keyPressEvent(e);
    else
        e->ignore();
}

// ---- mouse ------------------------------------------------------------------------------

bool TSQLUniMemo::event(QEvent *e)
{
    // A change made while handling the event is reported when it returns.
    struct TFlushAfterEvent {
        TSQLUniMemo *Memo;
        // The destructor runs on every way out of the event handler, after the base class has done
        // its work, so the change is complete by then.
        ~TFlushAfterEvent() { Memo->FlushTextChange(); }
    } flush{this};
    // Keys of the command table reach keyPressEvent before any shortcut of
    // the window, so that the memo runs them (and its chords) itself.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(e);
        const Qt::KeyboardModifiers mods =
            k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const TKeyCode code = KeyEventToKeyCode(k->key(), mods);
        TsqlCommands *table = KeyMapping();
        if (code && table) {
            const TShortCut sc = KeyCodeToShortCut(code);
            const quint32 pair = m_pendingKey ? (quint32(m_pendingKey) | (quint32(sc) << 16)) : quint32(sc);
            // Any key is claimed while a chord or an incremental search is under way, even one the
            // table does not know. The comparison with 0 also lets the negative answer for the
            // start of a chord through.
            if (m_pendingKey || m_incSearch || table->FindByShortCut(pair) != 0) {
                // Accepting the override makes Qt deliver the key as a normal key press instead of
                // triggering a shortcut. The lookup here leaves m_pendingKey alone, since
                // keyPressEvent will do the real one.
                e->accept();
                return true;
            }
        }
    }
    return QsciScintilla::event(e);
}

// Ctrl with the left button follows a link; if there is none at that point, the click is handled
// as usual. Clicks in the fold margin need the complete fold levels before QScintilla acts on
// them.
void TSQLUniMemo::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
        const long pos =
            Send(SB::SCI_POSITIONFROMPOINTCLOSE, (unsigned long)e->position().x(), long(e->position().y()));
        if (pos >= 0 && FollowLinkAt(ToTextPos(pos))) {
            e->accept();
            return;
        }
    }
    // A click in the fold margin folds or unfolds: the levels must be whole.
    int left = 0;
    // The margins lie side by side, so their widths are added up to find the one under the mouse.
    // With widths of 40 and 14, x = 45 falls in margin 1, which spans 40 to 53.
    for (int i = 0; i < margins(); ++i) {
        const int width = marginWidth(i);
        if (e->position().x() >= left && e->position().x() < left + width &&
            (Send(SB::SCI_GETMARGINMASKN, (unsigned long)i) & SB::SC_MASK_FOLDERS)) {
            // The object must live until the base class has handled the click, hence a named local
            // in this block.
            const TSQLUniSyn::TEagerFolding complete(m_analyzer, this);
            QsciScintilla::mousePressEvent(e);
            return;
        }
        left += width;
    }
    QsciScintilla::mousePressEvent(e);
}

// With Ctrl held and no button down, the link under the mouse is highlighted and the cursor
// becomes a hand. Any other move takes both back and goes to QScintilla.
void TSQLUniMemo::mouseMoveEvent(QMouseEvent *e)
{
    if (e->buttons() == Qt::NoButton && (e->modifiers() & Qt::ControlModifier)) {
        const long pos =
            Send(SB::SCI_POSITIONFROMPOINTCLOSE, (unsigned long)e->position().x(), long(e->position().y()));
        const bool link = pos >= 0 && SetHotLinkAt(ToTextPos(pos));
        if (!link)
            ClearHotLink();
        // The cursor is set only when the state changes, not on every mouse move.
        if (link != m_handCursor) {
            m_handCursor = link;
            if (link)
                viewport()->setCursor(Qt::PointingHandCursor);
            else
                viewport()->setCursor(Qt::IBeamCursor);
        }
        e->accept();
        return;
    }
    if (m_handCursor) {
        m_handCursor = false;
        viewport()->setCursor(Qt::IBeamCursor);
    }
    ClearHotLink();
    QsciScintilla::mouseMoveEvent(e);
}

void TSQLUniMemo::leaveEvent(QEvent *e)
{
    ClearHotLink();
    QsciScintilla::leaveEvent(e);
}

void TSQLUniMemo::focusInEvent(QFocusEvent *e)
{
    // Shown again whatever m_hideSelection says, as that setting concerns the memo without focus.
    Send(SB::SCI_HIDESELECTION, 0);
    QsciScintilla::focusInEvent(e);
}

void TSQLUniMemo::focusOutEvent(QFocusEvent *e)
{
    if (m_hideSelection)
        Send(SB::SCI_HIDESELECTION, 1);
    // A search cannot go on without the keyboard, and its owner has to learn that it has ended.
    EndIncrementalSearch();
    QsciScintilla::focusOutEvent(e);
}

void TSQLUniMemo::contextMenuEvent(QContextMenuEvent *e)
{
    // A menu assigned to the memo replaces QScintilla's standard one completely.
    if (m_popupMenu) {
        m_popupMenu->exec(e->globalPos());
        e->accept();
        return;
    }
    QsciScintilla::contextMenuEvent(e);
}

// ---- commands -----------------------------------------------------------------------------

namespace
{
// The commands that map onto one Scintilla message.
struct TSciCommand {
    int code;
    unsigned int message;
};
// ExecuteCommand comes to this table after its own switch, so a code that has a case there is not
// sent from here. CanExecuteCommand also takes an entry here as proof that the command exists.
const TSciCommand SciCommands[] = {
    {1, SB::SCI_CHARLEFT},
    {2, SB::SCI_CHARRIGHT},
    {3, SB::SCI_LINEUP},
    {4, SB::SCI_LINEDOWN},
    {5, SB::SCI_WORDLEFT},
    {6, SB::SCI_WORDRIGHT},
    {7, SB::SCI_HOME},
    {8, SB::SCI_LINEEND},
    {9, SB::SCI_PAGEUP},
    {10, SB::SCI_PAGEDOWN},
    {13, SB::SCI_STUTTEREDPAGEUP},
    {14, SB::SCI_STUTTEREDPAGEDOWN},
    {15, SB::SCI_DOCUMENTSTART},
    {16, SB::SCI_DOCUMENTEND},
    {18, SB::SCI_VCHOME},
    {19, SB::SCI_LINEEND},
    {20, SB::SCI_CHARLEFT},
    {101, SB::SCI_CHARLEFTEXTEND},
    {102, SB::SCI_CHARRIGHTEXTEND},
    {103, SB::SCI_LINEUPEXTEND},
    {104, SB::SCI_LINEDOWNEXTEND},
    {105, SB::SCI_WORDLEFTEXTEND},
    {106, SB::SCI_WORDRIGHTEXTEND},
    {107, SB::SCI_HOMEEXTEND},
    {108, SB::SCI_LINEENDEXTEND},
    {109, SB::SCI_PAGEUPEXTEND},
    {110, SB::SCI_PAGEDOWNEXTEND},
    {113, SB::SCI_STUTTEREDPAGEUPEXTEND},
    {114, SB::SCI_STUTTEREDPAGEDOWNEXTEND},
    {115, SB::SCI_DOCUMENTSTARTEXTEND},
    {116, SB::SCI_DOCUMENTENDEXTEND},
    {118, SB::SCI_VCHOMEEXTEND},
    {119, SB::SCI_LINEENDEXTEND},
    {120, SB::SCI_CHARLEFTEXTEND},
    {201, SB::SCI_CHARLEFTRECTEXTEND},
    {202, SB::SCI_CHARRIGHTRECTEXTEND},
    {203, SB::SCI_LINEUPRECTEXTEND},
    {204, SB::SCI_LINEDOWNRECTEXTEND},
    {207, SB::SCI_HOMERECTEXTEND},
    {208, SB::SCI_LINEENDRECTEXTEND},
    {209, SB::SCI_PAGEUPRECTEXTEND},
    {210, SB::SCI_PAGEDOWNRECTEXTEND},
    {218, SB::SCI_VCHOMERECTEXTEND},
    {219, SB::SCI_LINEENDRECTEXTEND},
    {220, SB::SCI_CHARLEFTRECTEXTEND},
    {306, SB::SCI_SELECTALL},
    {311, SB::SCI_LINESCROLLUP},
    {312, SB::SCI_LINESCROLLDOWN},
    {301, SB::SCI_COPY},
    {302, SB::SCI_CUT},
    {303, SB::SCI_PASTE},
    {304, SB::SCI_UNDO},
    {305, SB::SCI_REDO},
    {307, SB::SCI_CLEAR},
    {331, SB::SCI_DELETEBACK},
    {332, SB::SCI_CLEAR},
    {333, SB::SCI_DELWORDRIGHT},
    {334, SB::SCI_DELWORDLEFT},
    {335, SB::SCI_DELLINELEFT},
    {336, SB::SCI_DELLINERIGHT},
    {337, SB::SCI_LINEDELETE},
    {338, SB::SCI_CLEARALL},
    {339, SB::SCI_NEWLINE},
    {352, SB::SCI_TAB},
    {365, SB::SCI_UPPERCASE},
    {366, SB::SCI_LOWERCASE},
    {373, SB::SCI_EDITTOGGLEOVERTYPE},
    {433, SB::SCI_BRACEMATCH}, // handled below
};

// The value 0 means that no single message belongs to the code; callers test for it.
unsigned int SciMessageOf(int code)
{
    for (const TSciCommand &c : SciCommands)
        if (c.code == code)
            return c.message;
    return 0;
}

// The commands that a read-only memo refuses. The range 331 to 368 is included whole, so a command
// added in it counts as an edit, while one outside the listed codes must be added here.
bool ChangesText(int code)
{
    return (code >= 302 && code <= 305) || code == 307 || (code >= 331 && code <= 368) || code == 562 ||
           code == 563 || code == 703 || code == 1008;
}

// The commands the memo runs itself, beyond the single messages.
bool IsOwnCommand(int code)
{
    // Must be kept in step with the switch in ExecuteCommand: a case that is missing here would be
    // reported as unavailable by CanExecuteCommand although it runs.
    switch (code) {
    case 308:
    case 313:
    case 314:
    case 315:
    case 316:
    case 317:
    case 318:
    case 319:
    case 320:
    case 321:
    case 340:
    case 350:
    case 351:
    case 353:
    case 362:
    case 363:
    case 367:
    case 368:
    case 371:
    case 372:
    case 374:
    case 375:
    case 376:
    case 423:
    case 424:
    case 430:
    case 431:
    case 432:
    case 433:
    case 520:
    case 521:
    case 522:
    case 523:
    case 524:
    case 526:
    case 530:
    case 531:
    case 532:
    case 550:
    case 562:
    case 563:
    case 564:
    case 570:
    case 573:
    case 703:
    case 1008:
    case 1019:
    case 1020:
        return true;
    default:
        return (code >= 401 && code <= 420);
    }
}
} // namespace

// Answers whether a menu entry or button for the command should be enabled. The tests go from
// general to special: is the command known, is editing allowed, does the state of the memo permit
// it. The owner's OnCheckCommand comes last and can only forbid, as it is not asked about what is
// already refused.
bool TSQLUniMemo::CanExecuteCommand(int command) const
{
    if (command <= 0)
        return false;
    bool can = true;
    const bool selection = SelLength() > 0;
    // These codes belong to the owner and are run through OnExtraCommand, so the memo cannot judge
    // them and leaves the decision to OnCheckCommand. The three exceptions are run by the memo
    // itself.
    if (command >= 1001 && command <= 2000 && command != 1008 && command != 1019 && command != 1020) {
        can = true;
    } else if (!SciMessageOf(command) && !IsOwnCommand(command)) {
        can = false;
    } else if (isReadOnly() && ChangesText(command)) {
        can = false;
    } else {
        switch (command) {
        case 301:
        case 302:
        case 307:
        case 308:
        case 365:
        case 366:
        case 367:
        case 368:
            can = selection;
            break;
        case 303:
            can = Send(SB::SCI_CANPASTE) != 0;
            break;
        case 304:
            can = Send(SB::SCI_CANUNDO) != 0;
            break;
        case 305:
            can = Send(SB::SCI_CANREDO) != 0;
            break;
        case 423:
        case 424: {
            can = false;
            for (int n = 0; n < 10; ++n)
                can = can || IsBookmarkSet(n);
            break;
        }
        case 431:
        case 432:
            can = !m_markerStack.empty();
            break;
        case 573:
            // A macro can be played once it exists and its recording has ended.
            can = m_macro && !m_recording;
            break;
        case 1008:
            can = m_formatter != nullptr;
            break;
        case 1019:
        case 1020:
            can = m_debugMode;
            break;
        default:
            break;
        }
    }
    if (can && OnCheckCommand)
        can = OnCheckCommand(command, nullptr);
    return can;
}

// Runs a command by its number and tells whether it was carried out. OnExecuteCommand is asked
// first, before the read-only test, and can take over any command, including those the memo does
// not know. After that come the owner's extra commands, the cases below and the single Scintilla
// messages.
bool TSQLUniMemo::ExecuteCommand(int command, void *data)
{
    if (command <= 0)
        return false;
    if (OnExecuteCommand) {
        bool handled = false;
        OnExecuteCommand(this, command, data, handled);
        if (handled)
            return true;
    }
    if (command >= 1001 && command <= 2000 && command != 1008 && command != 1019 && command != 1020)
        return OnExtraCommand ? OnExtraCommand(command, data) : false;
    if (isReadOnly() && ChangesText(command))
        return false;
    if (command >= 401 && command <= 410) {
        // The codes count up with the bookmarks: 401 goes to bookmark 0 and 410 to bookmark 9. The
        // block from 411 to 420 toggles them in the same way.
        GotoBookmark(command - 401);
        return true;
    }
    if (command >= 411 && command <= 420) {
        ToggleBookmark(command - 411);
        return true;
    }
    switch (command) {
    case 308:
        CopyAsRtf();
        return true;
    case 313:
    case 314:
        // The first argument scrolls by columns and the second by lines. The cast carries -1
        // through an unsigned parameter that Scintilla reads as signed.
        Send(SB::SCI_LINESCROLL, command == 313 ? (unsigned long)-1 : 1UL, 0);
        return true;
    case 315:
    case 316: {
        const long page = Send(SB::SCI_LINESONSCREEN);
        Send(SB::SCI_LINESCROLL, 0, command == 315 ? -page : page);
        return true;
    }
    case 317:
    case 318: {
        const long width = viewport()->width();
        const long x = Send(SB::SCI_GETXOFFSET);
        // The offset is kept from going below 0, so scrolling left stops at the first column.
        Send(SB::SCI_SETXOFFSET, (unsigned long)std::max(0L, command == 317 ? x - width : x + width));
        return true;
    }
    case 319:
        Send(SB::SCI_SETFIRSTVISIBLELINE, 0);
        return true;
    case 320:
        Send(SB::SCI_SETFIRSTVISIBLELINE, (unsigned long)std::max(0, lines() - 1));
        return true;
    case 321:
        Send(SB::SCI_SETXOFFSET, 0);
        return true;
    case 340: {
        const long pos = Send(SB::SCI_GETCURRENTPOS);
        Send(SB::SCI_NEWLINE);
        // The caret goes back to where it was, so the line is broken but the caret stays in front
        // of the new break.
        Send(SB::SCI_GOTOPOS, (unsigned long)pos);
        return true;
    }
    case 350:
    case 351:
        IndentLines(command == 351);
        return true;
    case 353:
        replaceSelectedText(QStringLiteral("\t"));
        return true;
    case 362:
    case 363:
    case 367:
    case 368:
        ChangeCase(command);
        return true;
    case 371:
    case 372:
        setOverwriteMode(command == 372);
        return true;
    case 374:
    case 375:
    case 376:
        SetSelectMode(command == 374 ? msNormal : command == 375 ? msColumn : msLine);
        return true;
    case 423:
    case 424:
        NextBookmark(command == 423);
        return true;
    case 430:
        DropMarker();
        return true;
    case 431:
        CollectMarker();
        return true;
    case 432:
        SwapMarker();
        return true;
    case 433: {
        const long pos = Send(SB::SCI_GETCURRENTPOS);
        long match = Send(SB::SCI_BRACEMATCH, (unsigned long)pos, 0);
        // If no brace stands at the caret, the one just before it is tried, which covers a caret
        // placed right behind a bracket.
        if (match < 0 && pos > 0)
            match = Send(SB::SCI_BRACEMATCH, (unsigned long)(pos - 1), 0);
        if (match >= 0)
            Send(SB::SCI_GOTOPOS, (unsigned long)match);
        return match >= 0;
    }
    case 520:
    case 526: {
        // Fold levels off screen may still be waiting for idle time. This object is created before
        // the levels are read and stays until the command is done.
        const TSQLUniSyn::TEagerFolding complete(m_analyzer, this);
        const int line = GetCaretLine();
        const bool header = Send(SB::SCI_GETFOLDLEVEL, (unsigned long)line) & SB::SC_FOLDLEVELHEADERFLAG;
        // On a fold header the line itself is folded, elsewhere the block that encloses it.
        // Outside any block the parent is negative, and the command reports false.
        const long target = header ? line : Send(SB::SCI_GETFOLDPARENT, (unsigned long)line);
        if (target >= 0)
            Send(SB::SCI_TOGGLEFOLD, (unsigned long)target);
        return target >= 0;
    }
    case 521:
    case 522: {
        const TSQLUniSyn::TEagerFolding complete(m_analyzer, this);
        const int line = GetCaretLine();
        const bool header = Send(SB::SCI_GETFOLDLEVEL, (unsigned long)line) & SB::SC_FOLDLEVELHEADERFLAG;
        const long target = header ? line : Send(SB::SCI_GETFOLDPARENT, (unsigned long)line);
        if (target >= 0)
            Send(SB::SCI_FOLDLINE, (unsigned long)target,
                 command == 521 ? SB::SC_FOLDACTION_CONTRACT : SB::SC_FOLDACTION_EXPAND);
        return target >= 0;
    }
    case 523:
    case 524: {
        const TSQLUniSyn::TEagerFolding complete(m_analyzer, this);
        Send(SB::SCI_FOLDALL, command == 523 ? SB::SC_FOLDACTION_CONTRACT : SB::SC_FOLDACTION_EXPAND);
        return true;
    }
    case 530: {
        const bool on = !Send(SB::SCI_GETVIEWWS);
        Send(SB::SCI_SETVIEWWS, on ? 1 : 0);
        Send(SB::SCI_SETVIEWEOL, on ? 1 : 0);
        return true;
    }
    case 531:
        setWrapMode(wrapMode() == WrapNone ? WrapWord : WrapNone);
        return true;
    case 532:
        setFolding(folding() == NoFoldStyle ? BoxedTreeFoldStyle : NoFoldStyle);
        return true;
    case 550:
        m_incSearch = true;
        m_incText.clear();
        // Every key of the search starts looking from this place again, and an emptied search text
        // brings the caret back to it.
        m_incStart = CaretPos();
        if (OnIncrementalSearch)
            OnIncrementalSearch(this, m_incText, true);
        return true;
    case 562:
    case 563:
        SortLines(command == 563);
        return true;
    case 564:
        GotoLineNumber();
        return true;
    case 570:
        // One command starts and stops the recording. Starting again replaces the former macro,
        // which is then lost.
        if (m_recording) {
            m_macro->endRecording();
            m_recording = false;
        } else {
            m_macro = std::make_unique<QsciMacro>(this);
            m_macro->startRecording();
            m_recording = true;
        }
        return true;
    case 573:
        if (!m_macro || m_recording)
            return false;
        m_macro->play();
        return true;
    case 703:
        SelectCharacter();
        return true;
    case 1008:
        if (!m_formatter)
            return false;
        FormatText();
        return true;
    case 1019:
        ToggleBreakpoint();
        return true;
    case 1020:
        ToggleBreakpointEnabled();
        return true;
    default:
        break;
    }
    if (const unsigned int message = SciMessageOf(command)) {
        Send(message);
        return true;
    }
    return false;
}

// Replaces a range given in UTF-16 units without using the selection. Both ends are converted
// before the text changes. Grouping into one undo step is left to the caller.
void TSQLUniMemo::ReplaceRange(int start, int length, const QString &text)
{
    const qint64 s = ToBytePos(start);
    const qint64 e = ToBytePos(start + length);
    Send(SB::SCI_SETTARGETRANGE, (unsigned long)s, long(e));
    const QByteArray bytes = text.toUtf8();
    SendScintilla(SB::SCI_REPLACETARGET, (unsigned long)bytes.size(), bytes.constData());
}

namespace
{
// Lowers everything, then raises the first letter of each run of letters and digits. Any other
// character ends a run, so order_items becomes Order_Items.
QString TitleCase(const QString &text)
{
    QString r = text.toLower();
    bool start = true;
    for (QChar &c : r) {
        if (c.isLetterOrNumber()) {
            if (start)
                c = c.toUpper();
            start = false;
        } else {
            start = true;
        }
    }
    return r;
}

QString ToggleCase(const QString &text)
{
    QString r = text;
    for (QChar &c : r)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    return r;
}
} // namespace

// Four commands share this: 362 and 363 work on the word at the caret, 367 and 368 on the
// selection; 363 and 368 give title case, the other two swap upper and lower.
void TSQLUniMemo::ChangeCase(int command)
{
    int start = SelStart(), length = SelLength();
    const bool word = command == 362 || command == 363;
    const int caret = CaretPos();
    if (word) {
        const long pos = Send(SB::SCI_GETCURRENTPOS);
        const long ws = Send(SB::SCI_WORDSTARTPOSITION, (unsigned long)pos, 1);
        const long we = Send(SB::SCI_WORDENDPOSITION, (unsigned long)pos, 1);
        start = ToTextPos(ws);
        length = ToTextPos(we) - start;
    }
    if (length <= 0)
        return;
    const QString piece = text().mid(start, length);
    const QString changed = (command == 363 || command == 368) ? TitleCase(piece) : ToggleCase(piece);
    // Without a difference nothing is replaced, so no empty step appears in the undo list.
    if (changed == piece)
        return;
    const int selStart = SelStart(), selLength = SelLength();
    beginUndoAction();
    ReplaceRange(start, length, changed);
    endUndoAction();
    if (word)
        SetCaretPos(caret);
    else
        SetSelection(selStart, selLength);
}

// Sorts the selected lines, or all lines without a selection. Partly selected lines are taken
// whole.
void TSQLUniMemo::SortLines(bool descending)
{
    int first = 0, last = lines() - 1;
    if (SelLength() > 0) {
        first = LineFromPos(SelStart());
        last = LineFromPos(GetSelEnd());
        // A selection that ends at the very start of a line contains nothing of it, so that line
        // is left out.
        if (last > first && LineStartPos(last) == GetSelEnd())
            --last;
    }
    if (last <= first)
        return;
    const int start = LineStartPos(first);
    // The break after the last line is not part of the range, so the number of line breaks is the
    // same after splitting and joining.
    const int end = ToTextPos(Send(SB::SCI_GETLINEENDPOSITION, (unsigned long)last));
    QStringList list = text().mid(start, end - start).split(QStringLiteral("\r\n"));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Case is ignored in the comparison. Lines that count as equal keep their order, also when
    // sorting downwards, because both comparisons are strict.
    std::stable_sort(list.begin(), list.end(), [&](const QString &a, const QString &b) {
        const int c = collator.compare(a, b);
        return descending ? c > 0 : c < 0;
    });
    beginUndoAction();
    ReplaceRange(start, end - start, list.join(QStringLiteral("\r\n")));
    endUndoAction();
}

// People count lines from 1 and Scintilla from 0, so 1 is added for the question and taken off for
// the jump. A number beyond the end goes to the last line, one below 1 is ignored.
void TSQLUniMemo::GotoLineNumber()
{
    int line = GetCaretLine() + 1;
    bool ok = false;
    if (OnGetLineNumber) {
        ok = OnGetLineNumber(this, line, lines());
    } else {
        QString value = QString::number(line);
        ok = ShowInputDialog(
            GetMetaLocalizedString(QStringLiteral("sGoToLine"), QStringLiteral("Go to Line")),
            GetMetaLocalizedString(QStringLiteral("sLineNumber"), QStringLiteral("Line number:")), false,
            ikSpinEdit, QChar(), value);
        line = value.toInt(&ok) && ok ? value.toInt() : 0;
    }
    if (!ok || line < 1)
        return;
    line = std::min(line, lines());
    Send(SB::SCI_GOTOLINE, (unsigned long)(line - 1));
}

namespace
{
// The place of `pos` among the non-blank characters of `text`, so that a
// position can be found again after only blanks and line breaks changed.
int NonBlankIndex(const QString &text, int pos)
{
    int count = 0;
    for (int i = 0; i < pos && i < text.size(); ++i)
        if (!text[i].isSpace())
            ++count;
    return count;
}
int PosOfNonBlankIndex(const QString &text, int index)
{
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isSpace())
            continue;
        if (count == index)
            return i;
        ++count;
    }
    // With fewer characters than the index asks for, the end of the text is the answer.
    return text.size();
}
} // namespace

// Formats the selection, or the whole text if there is none or it is a column selection. It needs
// a formatter, which ExecuteCommand makes sure of before the call. If the formatter changes
// nothing, the text, the undo list and the selection stay as they are.
void TSQLUniMemo::FormatText()
{
    // Bookmarks stay on their characters: their places among the non-blank
    // characters are kept, since formatting changes blanks only.
    const QString before = text();
    int marks[10];
    // The value -1 marks a bookmark that is not set. The places must be read before the
    // replacement, which disturbs the markers and columns of the lines it covers.
    for (int n = 0; n < 10; ++n)
        marks[n] = IsBookmarkSet(n) ? NonBlankIndex(before, BookmarkPos(n)) : -1;
    if (OnReadFormatterParams)
        OnReadFormatterParams(m_formatter.get());
    QString result;
    int start = 0, length = before.size();
    if (SelLength() > 0 && SelectMode() != msColumn) {
        start = SelStart();
        length = SelLength();
        // A selection that begins in the middle of a line is formatted with its column, so that
        // the formatter knows where its first line starts.
        const int column = start - LineStartPos(LineFromPos(start));
        m_formatter->SetText(before.mid(start, length));
        if (column > 0)
            m_formatter->FormatAt(column, result);
        else
            m_formatter->Format(result);
    } else {
        m_formatter->SetText(before);
        m_formatter->Format(result);
    }
    if (result == before.mid(start, length))
        return;
    beginUndoAction();
    ReplaceRange(start, length, result);
    endUndoAction();
    // Read again because the indexes have to be looked up in the formatted text.
    const QString after = text();
    for (int n = 0; n < 10; ++n)
        if (marks[n] >= 0)
            SetBookmark(n, PosOfNonBlankIndex(after, marks[n]));
    SetSelection(start, result.size());
}

void TSQLUniMemo::IndentLines(bool outdent)
{
    int first = GetCaretLine(), last = first;
    if (SelLength() > 0) {
        first = LineFromPos(SelStart());
        last = LineFromPos(GetSelEnd());
        // As in SortLines, a line that the selection merely touches at its start is not moved.
        if (last > first && LineStartPos(last) == GetSelEnd())
            --last;
    }
    // Each line is an edit of its own; the grouping lets one undo take back the whole block.
    beginUndoAction();
    for (int line = first; line <= last; ++line) {
        if (outdent)
            unindent(line);
        else
            indent(line);
    }
    endUndoAction();
}

// Puts the selection on the clipboard as RTF with the colours and font styles seen in the editor,
// and as plain text next to it. The loop walks over the characters and keeps the byte offset b in
// step with them, because styles are stored per byte.
void TSQLUniMemo::CopyAsRtf()
{
    const qint64 s = Send(SB::SCI_GETSELECTIONSTART);
    const qint64 e = Send(SB::SCI_GETSELECTIONEND);
    if (e <= s)
        return;
    const int ts = ToTextPos(s);
    const QString plain = text().mid(ts, ToTextPos(e) - ts);
    // The colours of the styles in use, one table entry each.
    QList<QColor> colors;
    // Gives a colour its number in the RTF colour table and adds it on first use. Numbers start at
    // 1, since the table opens with an empty entry 0 for the default colour.
    auto colorIndex = [&](const QColor &c) {
        qsizetype i = colors.indexOf(c);
        if (i < 0) {
            colors.append(c);
            i = colors.size() - 1;
        }
        return int(i) + 1;
    };
    QFont font = m_analyzer ? m_analyzer->defaultFont(0) : this->font();
    QString body;
    int lastStyle = -1;
    qint64 b = s;
    for (const QChar ch : plain) {
        const int style = int(Send(SB::SCI_GETSTYLEAT, (unsigned long)b));
        // Codes are written only where the style changes. A code without a number switches bold or
        // italic on, and \b0 or \i0 switches it off.
        if (style != lastStyle) {
            const QColor fore = m_analyzer ? m_analyzer->color(style) : color();
            const bool bold = m_analyzer && m_analyzer->font(style).bold();
            const bool italic = m_analyzer && m_analyzer->font(style).italic();
            body += QStringLiteral("\\cf%1\\b%2\\i%3 ")
                        .arg(colorIndex(fore))
                        .arg(bold ? QString() : QStringLiteral("0"))
                        .arg(italic ? QString() : QStringLiteral("0"));
            lastStyle = style;
        }
        const ushort u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}')
            body += QLatin1Char('\\') + ch;
        else if (u == '\n')
            body += QStringLiteral("\\par\n");
        else if (u == '\r')
            ;
        else if (u == '\t')
            body += QStringLiteral("\\tab ");
        else if (u < 0x80)
            body += ch;
        else
            body += QStringLiteral("\\u%1?").arg(qint16(u));
        // The UTF-8 length of the character; a surrogate pair counts 4 at its low half.
        b += ch.isHighSurrogate() ? 0 : ch.isLowSurrogate() ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    }
    QString table = QStringLiteral("{\\colortbl ;");
    for (const QColor &c : colors)
        table += QStringLiteral("\\red%1\\green%2\\blue%3;").arg(c.red()).arg(c.green()).arg(c.blue());
    table += QLatin1Char('}');
    // RTF gives font sizes in half points, hence the doubling; the minimum of 2 keeps the value
    // valid if the font has no point size.
    const QString rtf =
        QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern %1;}}").arg(font.family()) + table +
        QStringLiteral("\\f0\\fs%1 ").arg(std::max(2, font.pointSize() * 2)) + body + QLatin1Char('}');
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("text/rtf"), rtf.toLatin1());
    mime->setData(QStringLiteral("application/rtf"), rtf.toLatin1());
    mime->setText(plain);
    // The clipboard takes ownership of the object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void TSQLUniMemo::SelectCharacter()
{
    QString picked;
    if (CharacterPicker) {
        picked = CharacterPicker(this);
    } else {
        QDialog dialog(this);
        dialog.setWindowTitle(
            GetMetaLocalizedString(QStringLiteral("sSelectCharacter"), QStringLiteral("Select Character")));
        // The table shows the 560 characters from U+0020 to U+024F, 16 in a row. The letter A,
        // U+0041, has i = 33 and stands in row 2, column 1.
        auto *grid = new QTableWidget(0x230 / 16, 16, &dialog);
        if (CharacterFont != QFont())
            grid->setFont(CharacterFont);
        for (int i = 0; i < 0x230; ++i)
            grid->setItem(i / 16, i % 16, new QTableWidgetItem(QString(QChar(0x20 + i))));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(grid);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        connect(grid, &QTableWidget::cellDoubleClicked, &dialog, &QDialog::accept);
        if (dialog.exec() == QDialog::Accepted && grid->currentItem())
            picked = grid->currentItem()->text();
    }
    // An empty result means that nothing was chosen, and the selection is left alone; otherwise
    // the character replaces it.
    if (!picked.isEmpty())
        replaceSelectedText(picked);
}

// ---- bookmarks and markers ------------------------------------------------------------------

bool TSQLUniMemo::IsBookmarkSet(int n) const
{
    // The marker in the text is the bookmark; there is no separate flag. The range test comes
    // first, as a number outside 0 to 9 would look for some other kind of marker.
    return n >= 0 && n < 10 && Send(SB::SCI_MARKERNEXT, 0, 1L << (mmBookmark0 + n)) >= 0;
}

// Puts the position together from the marker's line, which moves with edits, and the stored
// column, which does not. If the line has become shorter, the position is limited to its end. The
// result is -1 for a bookmark that is not set.
int TSQLUniMemo::BookmarkPos(int n) const
{
    if (!IsBookmarkSet(n))
        return -1;
    const int line = int(Send(SB::SCI_MARKERNEXT, 0, 1L << (mmBookmark0 + n)));
    const int start = LineStartPos(line);
    const int end = ToTextPos(Send(SB::SCI_GETLINEENDPOSITION, (unsigned long)line));
    return std::min(start + m_bookmarkColumns[n], end);
}

void TSQLUniMemo::ClearBookmark(int n)
{
    if (n >= 0 && n < 10)
        Send(SB::SCI_MARKERDELETEALL, (unsigned long)(mmBookmark0 + n));
}

void TSQLUniMemo::SetBookmark(int n, int textPos)
{
    if (n < 0 || n >= 10)
        return;
    // A bookmark can be in one place only, so its marker is taken off the old line before a new
    // one is added.
    ClearBookmark(n);
    const int line = LineFromPos(textPos);
    m_bookmarkColumns[n] = textPos - LineStartPos(line);
    Send(SB::SCI_MARKERADD, (unsigned long)line, mmBookmark0 + n);
}

void TSQLUniMemo::GotoBookmark(int n)
{
    const int pos = BookmarkPos(n);
    if (pos >= 0)
        SetCaretPos(pos);
}

void TSQLUniMemo::ToggleBookmark(int n)
{
    // On the bookmark's own line the command removes it; from any other line it moves it to the
    // caret.
    if (IsBookmarkSet(n) && int(Send(SB::SCI_MARKERNEXT, 0, 1L << (mmBookmark0 + n))) == GetCaretLine())
        ClearBookmark(n);
    else
        SetBookmark(n, CaretPos());
}

// Goes by bookmark number, not by distance. With the caret at 100, bookmark 1 at 500 and bookmark
// 3 at 200, going forward leads to bookmark 1. Going backward takes the highest number before the
// caret.
void TSQLUniMemo::NextBookmark(bool forward)
{
    const int caret = CaretPos();
    int best = -1;
    int highest = -1;
    for (int n = 0; n < 10; ++n) {
        if (!IsBookmarkSet(n))
            continue;
        highest = n;
        const int pos = BookmarkPos(n);
        if (forward ? pos > caret : pos < caret) {
            if (forward && best < 0)
                best = n; // the lowest number after the caret
            if (!forward)
                best = n; // the highest number before the caret
        }
    }
    if (highest < 0)
        return;
    // Nothing lies in the wanted direction: forward starts over at bookmark 0 if it is set and
    // otherwise stays, backward goes to the highest number that is set.
    if (best < 0)
        best = forward ? (IsBookmarkSet(0) ? 0 : -1) : highest;
    if (best >= 0)
        GotoBookmark(best);
}

void TSQLUniMemo::DropMarker()
{
    const int line = GetCaretLine();
    const int handle = int(Send(SB::SCI_MARKERADD, (unsigned long)line, mmStackMarker));
    // The handle follows the line through later edits, so only the column has to be stored with
    // it.
    m_markerStack.push_back({handle, GetCaretCol()});
}

// Takes the latest marker off the stack and moves the caret to it. The line must be asked for
// before the marker is deleted, because the handle means nothing afterwards.
void TSQLUniMemo::CollectMarker()
{
    if (m_markerStack.empty())
        return;
    const TStackMarker m = m_markerStack.back();
    m_markerStack.pop_back();
    const int line = int(Send(SB::SCI_MARKERLINEFROMHANDLE, (unsigned long)m.handle));
    Send(SB::SCI_MARKERDELETEHANDLE, (unsigned long)m.handle);
    if (line < 0)
        return;
    const int end = ToTextPos(Send(SB::SCI_GETLINEENDPOSITION, (unsigned long)line));
    // The line may have become shorter since, so the column is limited to its end.
    SetCaretPos(std::min(LineStartPos(line) + m.column, end));
}

void TSQLUniMemo::SwapMarker()
{
    if (m_markerStack.empty())
        return;
    // The caret's place has to be noted before CollectMarker moves the caret; it then becomes the
    // new top of the stack, so repeating the command goes back and forth between two places.
    const int line = GetCaretLine();
    const int column = GetCaretCol();
    CollectMarker();
    const int handle = int(Send(SB::SCI_MARKERADD, (unsigned long)line, mmStackMarker));
    m_markerStack.push_back({handle, column});
}

// Gives 2 for a set breakpoint, 3 for a disabled one, 1 for a line where one is possible and 0 for
// none. The order of the tests decides if a line carries more than one of these markers.
int TSQLUniMemo::BreakpointState(int line) const
{
    const long mask = Send(SB::SCI_MARKERGET, (unsigned long)line);
    if (mask & (1L << mmBreakpointSet))
        return 2;
    if (mask & (1L << mmBreakpointDisabled))
        return 3;
    if (mask & (1L << mmBreakpointAvailable))
        return 1;
    return 0;
}

void TSQLUniMemo::SetBreakpointState(int line, int state)
{
    for (int m : {int(mmBreakpointAvailable), int(mmBreakpointSet), int(mmBreakpointDisabled)})
        Send(SB::SCI_MARKERDELETE, (unsigned long)line, m);
    // Relies on the three markers being numbered in a row as available, set, disabled, so that the
    // states 1 to 3 can be added to the first. State 0 leaves the line without any of them.
    if (state >= 1 && state <= 3)
        Send(SB::SCI_MARKERADD, (unsigned long)line, mmBreakpointAvailable + state - 1);
}

// Works in debug mode and on lines where a breakpoint is possible. State 1 becomes 2, while both 2
// and 3 go back to 1. The owner can refuse by setting accept to false, and the marker then stays
// as it was.
void TSQLUniMemo::ToggleBreakpoint()
{
    if (!m_debugMode)
        return;
    const int line = GetCaretLine();
    const int state = BreakpointState(line);
    if (state == 0)
        return; // no breakpoint on the line
    bool accept = true;
    if (state == 1) {
        if (OnSetBreakpoint)
            OnSetBreakpoint(this, line, accept);
    } else if (OnDeleteBreakpoint) {
        OnDeleteBreakpoint(this, line, accept);
    }
    if (!accept)
        return;
    SetBreakpointState(line, state == 1 ? 2 : 1);
    if (OnSetBreakpointStyle)
        OnSetBreakpointStyle(this, line);
}

// Switches between set and disabled; on a line without a breakpoint it does nothing. Unlike
// ToggleBreakpoint, the owner is told but not asked.
void TSQLUniMemo::ToggleBreakpointEnabled()
{
    if (!m_debugMode)
        return;
    const int line = GetCaretLine();
    const int state = BreakpointState(line);
    if (state != 2 && state != 3)
        return;
    SetBreakpointState(line, state == 2 ? 3 : 2);
    if (OnSetBreakpointStyle)
        OnSetBreakpointStyle(this, line);
}

// ---- incremental search ---------------------------------------------------------------------

bool TSQLUniMemo::IncrementalSearchKey(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    const QString typed = e->text();
    if (e->key() == Qt::Key_Backspace && !mods) {
        m_incText.chop(1);
    } else if (!mods && !typed.isEmpty() && typed[0].isPrint()) {
        m_incText += typed;
    } else if (e->key() == Qt::Key_Shift || e->key() == Qt::Key_Control || e->key() == Qt::Key_Alt) {
        // Pressing a modifier alone comes before the real key and must not end the search, or a
        // capital letter could not be typed.
        return true;
    } else {
        EndIncrementalSearch();
        return e->key() == Qt::Key_Escape; // Esc only ends the search
    }
    if (!m_incText.isEmpty()) {
        const Qt::CaseSensitivity cs = IncSearchCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const QString all = text();
        // Looks from the place where the search began, not from the last match, so removing a
        // letter can bring back an earlier match. If nothing is found, the previous selection
        // stays.
        const int at = IncSearchBackward ? int(all.lastIndexOf(m_incText, std::max(0, m_incStart - 1), cs))
                                         : int(all.indexOf(m_incText, m_incStart, cs));
        if (at >= 0)
            SetSelection(at, int(m_incText.size()));
    } else {
        SetCaretPos(m_incStart);
    }
    if (OnIncrementalSearch)
        OnIncrementalSearch(this, m_incText, true);
    e->accept();
    return true;
}

// Can be called at any time, for instance on each loss of focus; without a running search it does
// nothing. The flag is cleared before the owner is told, so a handler that causes another call
// here is not told twice.
void TSQLUniMemo::EndIncrementalSearch()
{
    if (!m_incSearch)
        return;
    m_incSearch = false;
    if (OnIncrementalSearch)
        OnIncrementalSearch(this, m_incText, false);
}
