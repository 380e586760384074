// The SQL editor control: keys through the command table (chords, AltGr
// typing), links, Format, the error and debug lines, bookmarks and the
// commands the memo runs itself.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>

#include "QStringPrinter.h"
#include "gui/SQLUniMemo.h"
#include "gui/SQLUniSyn.h"

using SB = QsciScintillaBase;
using namespace KvMetaTypes;

namespace
{
// Each test gets a memo with its own analyzer and a table of the built-in commands. The table is
// registered globally by pointer, so the order in TearDown matters: the memo goes first, while the
// table it may use is still registered, and then the pointer is cleared before m_table is
// destroyed.
class Memo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildEditorCommands(m_table);
        SetEditorCommands(&m_table);
        m_memo = std::make_unique<TSQLUniMemo>();
        // The analyzer has the memo as its parent and goes with it, so m_lexer must not be used
        // after m_memo.reset().
        m_lexer = new TSQLUniSyn(m_memo.get());
        m_memo->SetSyntaxAnalyzer(m_lexer);
        m_memo->SetServerType(sqlMSSQL2K);
        // The size settles how many lines count as on screen. The test of idle folding expects the
        // first twelve to be among them.
        m_memo->resize(600, 400);
    }
    void TearDown() override
    {
        m_memo.reset();
        SetEditorCommands(nullptr);
        // A static member that a test fills with a lambda referring to its own locals; left in
        // place, it would outlive them.
        TSQLUniMemo::InputLocale = nullptr;
    }

    // Sends a press and a release as the window system would. sendEvent works synchronously and
    // doesn't take the event over, so the effect is complete on return and the events can live on
    // the stack. text is what the key would deliver, for Ctrl combinations a control character.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(m_memo.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(m_memo.get(), &release);
    }
    void SetText(const QString &text)
    {
        m_memo->setText(text);
        // Tokens, links and fold levels come out of the styling pass, which would otherwise wait
        // until the memo is painted.
        m_memo->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
    }
    // Gives an offset in UTF-16 units. Scintilla messages want bytes, so pass the result through
    // ToBytePos first.
    int PosOf(const QString &needle, int from = 0) const
    {
        const int at = int(m_memo->text().indexOf(needle, from));
        EXPECT_GE(at, 0) << needle.toStdString();
        return at;
    }

    TsqlCommands m_table;
    std::unique_ptr<TSQLUniMemo> m_memo;
    TSQLUniSyn *m_lexer = nullptr;
};
} // namespace

// The first key only waits: PendingKey becomes non-zero and the caret stays at 5. The second key
// then moves the caret to the line start and is used up by the chord, so no "s" appears in the
// text.
TEST_F(Memo, ChordsRunTheirCommandOnTheSecondKey)
{
    SetText(QStringLiteral("select 1"));
    m_memo->SetCaretPos(5);
    Key(Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"));
    EXPECT_NE(m_memo->PendingKey(), 0);
    EXPECT_EQ(m_memo->GetCaretCol(), 5);
    Key(Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
    EXPECT_EQ(m_memo->GetCaretCol(), 0);
    EXPECT_EQ(m_memo->text(), QStringLiteral("select 1"));
    EXPECT_EQ(m_memo->PendingKey(), 0);
}

// The second Ctrl+Q matches no chord and clears the waiting key, and neither press inserts its
// control character. The "s" that follows is ordinary typing again.
TEST_F(Memo, TheFirstKeyOfAChordTwiceRunsNothing)
{
    SetText(QStringLiteral("abc"));
    m_memo->SetCaretPos(3);
    Key(Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"));
    Key(Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"));
    EXPECT_EQ(m_memo->PendingKey(), 0);
    EXPECT_EQ(m_memo->text(), QStringLiteral("abc"));
    Key(Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
    EXPECT_EQ(m_memo->text(), QStringLiteral("abcs"));
}

// Ctrl+Alt is also how AltGr can arrive, so the same key event has two meanings. With a Polish
// layout it must type its letter and leave the command alone; with an English one it must run the
// command and type nothing.
TEST_F(Memo, AltGrTypesItsCharacterOnTheLayoutsThatUseIt)
{
    TsqlCommands table;
    // Binds command 1015 to the very combination that types the letter, so that the two uses
    // compete.
    table.Add(1015, QStringLiteral("Skip"), {MakeKeyCode('E', ksCtrl | ksAlt)}, QString(), QString());
    m_memo->SetKeyMapping(&table);
    int runs = 0;
    m_memo->OnExtraCommand = [&](int command, void *) {
        runs += command == 1015;
        return true;
    };
    struct TCase {
        QLocale::Language language;
        const char *expectedText;
        int expectedRuns;
    } cases[] = {
        {QLocale::Polish, "\u0119", 0},
        {QLocale::English, "", 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(QLocale::languageToString(c.language).toStdString());
        SetText(QString());
        runs = 0;
        // Takes the place of the system's keyboard locale, so the result doesn't depend on the
        // machine that runs the test.
        TSQLUniMemo::InputLocale = [&] { return QLocale(c.language); };
        Key(Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("\u0119"));
        EXPECT_EQ(m_memo->text(), QString::fromUtf8(c.expectedText));
        EXPECT_EQ(runs, c.expectedRuns);
    }
    // AltGr reported as a modifier of its own always types.
    SetText(QString());
    // The locale is still the English one from the last case, under which Ctrl+Alt ran the
    // command. With GroupSwitchModifier the letter is typed all the same.
    Key(Qt::Key_E, Qt::GroupSwitchModifier, QStringLiteral("\u0119"));
    EXPECT_EQ(m_memo->text(), QStringLiteral("\u0119"));
}

TEST_F(Memo, KeysOfTheTableRunTheirCommands)
{
    SetText(QStringLiteral("abc\r\ndef\r\nghi"));
    m_memo->SetCaretPos(1);
    Key(Qt::Key_Down, Qt::ShiftModifier | Qt::AltModifier);
    // Shift+Alt+Down must extend a column selection, not an ordinary one.
    EXPECT_TRUE(m_memo->SendScintilla(SB::SCI_SELECTIONISRECTANGLE));

    SetText(QString());
    // Drops what setText recorded, so the undo below takes back the typed "x" and nothing older.
    m_memo->SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
    Key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(m_memo->text(), QStringLiteral("x"));
    Key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
    EXPECT_EQ(m_memo->text(), QString());
    // The same letter with Shift added is redo, although both presses deliver the same control
    // character. The modifiers decide, not the text.
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x1a"));
    EXPECT_EQ(m_memo->text(), QStringLiteral("x"));
    // An unbound Ctrl combination types nothing.
    Key(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x17"));
    EXPECT_EQ(m_memo->text(), QStringLiteral("x"));
    // Enter is command 339 (new line in the editor's line breaks).
    Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // The key delivers only "\r", but the text gets the memo's full line break.
    EXPECT_EQ(m_memo->text(), QStringLiteral("x\r\n"));
}

// A name loses its quotes only if it is well formed as a whole; "[dbo", ".x", "x." and "[a]b" come
// back as they were. Parts without quotes take the case the server would give them, while quoted
// parts keep theirs.
TEST(UnquoteName, FollowsTheQuotingOfEachServerType)
{
    // In "[a]]b]" the doubled bracket stands for one, giving a]b. For sqlMySQL5 the platform
    // matters: "Col" becomes "col" on spWindows and stays on spLinux. "Sch" turns into "sch" for
    // sqlPostgreSQL and into "SCH" for sqlOracle. Firebird in dialect 1 returns a name in double
    // quotes unchanged, and sqlStandard does the same with brackets.
    struct TCase {
        const char *text;
        TServerType type;
        int dialect;
        TServerPlatform platform;
        const char *expected;
    } cases[] = {
        {"[dbo].[my t]", sqlMSSQL2K, 0, spUnknown, "dbo.my t"},
        {"[a]]b]", sqlMSSQL2K, 0, spUnknown, "a]b"},
        {"\"x\".\"y\"", sqlMSSQL2K, 0, spUnknown, "x.y"},
        {"dbo.Orders", sqlMSSQL2K, 0, spUnknown, "dbo.Orders"},
        {"[dbo", sqlMSSQL2K, 0, spUnknown, "[dbo"},
        {".x", sqlMSSQL2K, 0, spUnknown, ".x"},
        {"x.", sqlMSSQL2K, 0, spUnknown, "x."},
        {"[a]b", sqlMSSQL2K, 0, spUnknown, "[a]b"},
        {"a[b]", sqlMSSQL2K, 0, spUnknown, "a[b]"},
        {"[a].", sqlMSSQL2K, 0, spUnknown, "[a]."},
        {"`Tab`.Col", sqlMySQL5, 0, spWindows, "Tab.col"},
        {"`Tab`.Col", sqlMySQL5, 0, spLinux, "Tab.Col"},
        {"Sch.\"Mixed\"", sqlPostgreSQL, 0, spUnknown, "sch.Mixed"},
        {"Sch.\"Mixed\"", sqlOracle, 0, spUnknown, "SCH.Mixed"},
        {"abc", sqlFirebird21, 3, spUnknown, "ABC"},
        {"\"abc\"", sqlFirebird21, 1, spUnknown, "\"abc\""},
        {"[abc]", sqlStandard, 0, spUnknown, "[abc]"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(UnquoteName(QString::fromUtf8(c.text), c.type, c.dialect, c.platform),
                  QString::fromUtf8(c.expected))
            << c.text;
}

TEST_F(Memo, LinksAreMarkedAndFollowed)
{
    m_lexer->Links().Add(QStringLiteral("dbo.Orders"));
    // The six Cyrillic letters take two bytes each, so on the second line byte offsets run 6 ahead
    // of text offsets: "Orders" is at unit 36 and byte 42. Mixing up the two counts would show
    // here.
    const QString text =
        QStringLiteral("-- \u041F\u0440\u0438\u0432\u0435\u0442 select\r\nSELECT * FROM dbo.Orders o");
    SetText(text);
    const int at = PosOf(QStringLiteral("Orders"));
    // The indicator covers exactly the name's characters.
    const qint64 byte = m_memo->ToBytePos(at);
    // Asserted, because the start and end asked for next describe the link only if the indicator
    // is set at this byte.
    ASSERT_TRUE(m_memo->SendScintilla(SB::SCI_INDICATORVALUEAT, miLink, long(byte)));
    EXPECT_EQ(m_memo->ToTextPos(m_memo->SendScintilla(SB::SCI_INDICATORSTART, miLink, long(byte))), at);
    EXPECT_EQ(m_memo->ToTextPos(m_memo->SendScintilla(SB::SCI_INDICATOREND, miLink, long(byte))), at + 6);
    // Only the last part of a qualified name is marked, although the whole name is looked up and
    // reported.
    EXPECT_FALSE(m_memo->IsLinkAt(PosOf(QStringLiteral("dbo"))));
    EXPECT_FALSE(m_memo->IsLinkAt(at + 7));

    QStringList followed;
    m_memo->OnLink = [&](TSQLUniMemo *, const QString &name, int position) {
        followed.append(name + QLatin1Char('@') + QString::number(position));
    };
    // Ctrl+click on the name.
    m_memo->show();
    // The click aims at the third letter of the name. The small offsets added to the point move it
    // off the cell's edge and into the character.
    const qint64 mid = m_memo->ToBytePos(at + 2);
    const QPointF point(m_memo->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, long(mid)) + 1,
                        m_memo->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, long(mid)) + 2);
    QMouseEvent click(QEvent::MouseButtonPress, point, m_memo->viewport()->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::ControlModifier);
    // Mouse events of a scroll area arrive at its viewport, so the click is sent there and not to
    // the memo.
    QApplication::sendEvent(m_memo->viewport(), &click);
    // Ctrl+Enter at the caret.
    m_memo->SetCaretPos(at + 3);
    Key(Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
    // Both ways report the same position, the start of the marked part, wherever in the name the
    // click or the caret was.
    const QString expected = QStringLiteral("dbo.Orders@%1").arg(at);
    EXPECT_EQ(followed, QStringList({expected, expected}));
    // Ctrl+Enter on a link must not break the line as well.
    EXPECT_EQ(m_memo->text(), text);

    // A refused token is not marked.
    m_memo->OnBeforeLink = [](TSQLUniMemo *, int) { return false; };
    // The text is set again so that the marking runs with the new callback in place.
    SetText(text + QStringLiteral(" "));
    EXPECT_FALSE(m_memo->IsLinkAt(at));
}

TEST_F(Memo, FormatsTheSelectionFromItsColumnAndKeepsBookmarks)
{
    QFile golden(QStringLiteral(KV_FIXTURES_DIR "/format/selection_column8.expected.sql"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    QString expected = QString::fromUtf8(golden.readAll());
    // The file's LF line ends are turned into the CR LF that the memo writes. A file stored with
    // CR LF would end up with doubled CRs and never match.
    expected.replace(QLatin1String("\n"), QLatin1String("\r\n"));

    // Eight characters that stay outside the selection. The selected statement therefore begins at
    // column 8 and is compared with the result made for that column.
    const QString prefix = QStringLiteral("PRINT 1;");
    SetText(prefix + QStringLiteral("SELECT a, b FROM t WHERE x = 1"));
    // The bookmarks are placed by content before formatting. Afterwards each must stand before the
    // same token, though line breaks and indents have moved it; "b" is then the last thing on its
    // line.
    m_memo->SetBookmark(1, PosOf(QStringLiteral("b F")));
    m_memo->SetBookmark(2, PosOf(QStringLiteral("x =")));
    // The second argument is a length, so this selects from column 8 to the end of the text.
    m_memo->SetSelection(8, m_memo->TextLength() - 8);
    EXPECT_TRUE(m_memo->ExecuteCommand(1008));
    EXPECT_EQ(m_memo->text(), prefix + expected);
    EXPECT_EQ(m_memo->text().mid(m_memo->BookmarkPos(1), 2), QStringLiteral("b\r"));
    EXPECT_EQ(m_memo->text().mid(m_memo->BookmarkPos(2), 3), QStringLiteral("x ="));

    // Without a formatter Format does nothing.
    m_memo->SetServerType(sqlStandard);
    // sqlStandard has no formatter. The command then reports itself unavailable, returns false
    // when run anyway and leaves the text alone.
    EXPECT_EQ(m_memo->Formatter(), nullptr);
    SetText(QStringLiteral("select a,b from t"));
    EXPECT_FALSE(m_memo->CanExecuteCommand(1008));
    EXPECT_FALSE(m_memo->ExecuteCommand(1008));
    EXPECT_EQ(m_memo->text(), QStringLiteral("select a,b from t"));
}

TEST_F(Memo, ErrorLineClearsOnChangeAndTheDebugLineMovesWithTheText)
{
    SetText(QStringLiteral("a\r\nb\r\nc\r\nd\r\ne"));
    m_memo->SetErrorLine(2);
    EXPECT_EQ(m_memo->ErrorLine(), 2);
    // SCI_MARKERGET gives a bit mask of the markers on the line, hence the shift.
    EXPECT_TRUE(m_memo->SendScintilla(SB::SCI_MARKERGET, 2UL) & (1 << mmErrorLine));
    m_memo->SetCaretPos(0);
    Key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(m_memo->ErrorLine(), -1);
    EXPECT_EQ(m_memo->SendScintilla(SB::SCI_MARKERNEXT, 0UL, long(1 << mmErrorLine)), -1);

    m_memo->SetDebugLine(3);
    m_memo->insertAt(QStringLiteral("1\r\n2\r\n"), 0, 0);
    EXPECT_EQ(m_memo->DebugLine(), 5);
}

// Command 423 goes to the next bookmark and 424 to the one before. The bookmark numbers, 2 and 5,
// are apart from the order of lines, which matters where 424 finds nothing above the caret and
// falls back to the highest number.
TEST_F(Memo, BookmarkNavigationAndTheMarkerStack)
{
    SetText(QStringLiteral("l0\r\nl1\r\nl2\r\nl3\r\nl4"));
    m_memo->SetBookmark(2, m_memo->LineStartPos(1));
    m_memo->SetBookmark(5, m_memo->LineStartPos(3));
    m_memo->SetCaretPos(0);
    m_memo->ExecuteCommand(423);
    EXPECT_EQ(m_memo->GetCaretLine(), 1);
    // None before the caret: the highest-numbered bookmark.
    m_memo->SetCaretPos(0);
    m_memo->ExecuteCommand(424);
    EXPECT_EQ(m_memo->GetCaretLine(), 3);
    m_memo->SetCaretPos(m_memo->LineStartPos(4));
    m_memo->ExecuteCommand(424);
    EXPECT_EQ(m_memo->GetCaretLine(), 3);
    // Toggling on the bookmark's line removes it.
    m_memo->ExecuteCommand(416);
    EXPECT_FALSE(m_memo->IsBookmarkSet(5));

    m_memo->SetCaretPos(m_memo->LineStartPos(2) + 1);
    // 430 pushes the caret position, here 9, on the stack. 432 swaps the caret with the top, so
    // the caret goes to 9 and 0 is stored. 431 pops that 0 and leaves the stack empty, after which
    // it is unavailable.
    m_memo->ExecuteCommand(430);
    m_memo->SetCaretPos(0);
    m_memo->ExecuteCommand(432);
    EXPECT_EQ(m_memo->CaretPos(), m_memo->LineStartPos(2) + 1);
    m_memo->ExecuteCommand(431);
    EXPECT_EQ(m_memo->CaretPos(), 0);
    EXPECT_EQ(m_memo->MarkerStackCount(), 0);
    EXPECT_FALSE(m_memo->CanExecuteCommand(431));
}

TEST_F(Memo, CaseAndSortCommands)
{
    SetText(QStringLiteral("aBc dEf"));
    m_memo->SetSelection(0, 3);
    // 367 inverts the case of the selection, while 368 gives each word a capital and lower-cases
    // the rest.
    m_memo->ExecuteCommand(367);
    EXPECT_EQ(m_memo->text(), QStringLiteral("AbC dEf"));
    m_memo->SetSelection(0, 7);
    m_memo->ExecuteCommand(368);
    EXPECT_EQ(m_memo->text(), QStringLiteral("Abc Def"));
    m_memo->SetCaretPos(5);
    // Without a selection 362 inverts the whole word around the caret: from "Def" with the caret
    // after "D" comes "dEF".
    m_memo->ExecuteCommand(362);
    EXPECT_EQ(m_memo->text(), QStringLiteral("Abc dEF"));

    SetText(QStringLiteral("b\r\nA\r\nc"));
    // With nothing selected the sort takes the whole text. The last line has no line break before
    // or after, so the breaks stay between the lines and don't travel with them.
    m_memo->ExecuteCommand(562);
    EXPECT_EQ(m_memo->text(), QStringLiteral("A\r\nb\r\nc"));
    m_memo->ExecuteCommand(563);
    EXPECT_EQ(m_memo->text(), QStringLiteral("c\r\nb\r\nA"));

    // Go to line asks through its event.
    m_memo->OnGetLineNumber = [](TSQLUniMemo *, int &line, int count) {
        EXPECT_EQ(count, 3);
        line = 3;
        return true;
    };
    m_memo->ExecuteCommand(564);
    EXPECT_EQ(m_memo->GetCaretLine(), 2);
}

TEST_F(Memo, CommandAvailability)
{
    SetText(QStringLiteral("abc"));
    m_memo->SetCaretPos(1);
    EXPECT_FALSE(m_memo->CanExecuteCommand(0));
    // 302 needs a selection, so it is refused with a bare caret and allowed once two characters
    // are selected.
    EXPECT_FALSE(m_memo->CanExecuteCommand(302));
    m_memo->SetSelection(0, 2);
    EXPECT_TRUE(m_memo->CanExecuteCommand(302));
    EXPECT_TRUE(m_memo->CanExecuteCommand(1008));
    // The callback can withhold a command that the memo itself would allow. It stays set below but
    // objects to 302 alone, so the refusal of 337 comes from the read-only state.
    m_memo->OnCheckCommand = [](int command, void *) { return command != 302; };
    EXPECT_FALSE(m_memo->CanExecuteCommand(302));
    m_memo->setReadOnly(true);
    EXPECT_FALSE(m_memo->CanExecuteCommand(337));
    EXPECT_TRUE(m_memo->CanExecuteCommand(301));
    // Breakpoints are dormant without debug mode.
    EXPECT_FALSE(m_memo->CanExecuteCommand(1019));
    // Frame commands go to the frame.
    int extra = 0;
    m_memo->OnExtraCommand = [&](int command, void *) {
        extra = command;
        return true;
    };
    // The memo has no action of its own for 1012 and passes the number to OnExtraCommand.
    EXPECT_TRUE(m_memo->ExecuteCommand(1012));
    EXPECT_EQ(extra, 1012);
}

// Positions in the memo are UTF-16 units, the document's are UTF-8 bytes.
// The conversion goes through the line index; every character boundary of
// a text of many lines with one- to four-byte characters and both line
// ends converts to the byte count of the text before it and back.
TEST_F(Memo, TextAndBytePositionsConvertThroughTheLineIndex)
{
    struct TCase {
        const char *name;
        QString line;
        QString eol;
    };
    // Two characters beyond the basic plane: together 4 units but 8 bytes. In the mixed case "a",
    // "é", "中", these two and "z" make 8 units and 15 bytes, so each possible length occurs within
    // one line.
    const QString nonBmp = QString::fromUcs4(U"\U0001F600\U00010348");
    const TCase cases[] = {
        {"ascii, CR LF", QStringLiteral("SELECT 1 FROM dbo.t"), QStringLiteral("\r\n")},
        {"two-byte, LF", QStringLiteral("UPDATE t SET n = N'Grüße, Ærø'"), QStringLiteral("\n")},
        {"three-byte, CR LF", QStringLiteral("-- 日本語のコメント x"), QStringLiteral("\r\n")},
        {"four-byte, LF", QStringLiteral("SELECT N'") + nonBmp + QStringLiteral("' AS e"),
         QStringLiteral("\n")},
        {"mixed, empty lines", QStringLiteral("a\u00e9\u4e2d") + nonBmp + QStringLiteral("z"),
         QStringLiteral("\r\n\r\n")},
    };
    for (const TCase &c : cases) {
        QString text;
        // The running number makes the lines unequal, so a conversion that lands on the wrong line
        // can't give a right answer by chance.
        for (int i = 0; i < 400; ++i)
            text += c.line + QString::number(i) + c.eol;
        text += c.line; // a last line without a line end
        SetText(text);
        // The later checks compare positions with this string, which makes sense only if the memo
        // holds exactly the same text.
        ASSERT_EQ(m_memo->text(), text) << c.name;
        EXPECT_EQ(m_memo->TextLength(), int(text.size())) << c.name;
        // The search's copy of the text, also while an edit has left the
        // document's gap in the middle.
        EXPECT_EQ(m_memo->WholeText(), text) << c.name;
        // An edit here leaves Scintilla's buffer split at this point. WholeText must join the two
        // halves, and the deletion that follows restores the text for the checks below.
        const int middle = m_memo->LineStartPos(200);
        m_memo->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, (unsigned long)m_memo->ToBytePos(middle),
                              "x");
        // insert changes its string in place, so it works on a copy; text is needed unchanged for
        // the rest of the loop.
        EXPECT_EQ(m_memo->WholeText(), QString(text).insert(middle, QLatin1Char('x'))) << c.name;
        m_memo->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, (unsigned long)m_memo->ToBytePos(middle),
                              1L);
        ASSERT_EQ(m_memo->WholeText(), text) << c.name;
        qint64 bytes = 0;
        int mismatches = 0;
        // The loop includes text.size(), the position after the last character, which must convert
        // too.
        for (int p = 0; p <= int(text.size()); ++p) {
            if (p > 0 && text.at(p - 1).isHighSurrogate())
                continue; // inside a surrogate pair: no character boundary
            if (p > 0)
                bytes = text.left(p).toUtf8().size();
            // Both directions are checked at once. Mismatches are counted and not reported singly,
            // so a broken index gives one failure per case and not thousands.
            if (m_memo->ToBytePos(p) != bytes || m_memo->ToTextPos(bytes) != p)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << c.name;
        // Line starts and the caret column count units of their own line.
        const int entry = 250;
        const int line = entry * int(c.eol.count(QLatin1Char('\n')));
        const int start = m_memo->LineStartPos(line);
        EXPECT_EQ(start, int(text.indexOf(c.line + QString::number(entry) + c.eol))) << c.name;
        // The caret goes behind the text and before the number. The column must then equal the
        // line's length in units, also where that is less than its bytes.
        m_memo->SetCaretPos(start + int(c.line.size()));
        EXPECT_EQ(m_memo->GetCaretLine(), line) << c.name;
        EXPECT_EQ(m_memo->GetCaretCol(), int(c.line.size())) << c.name;
    }
}

// Assistive tools get the memo's text, caret and selection in UTF-16 units,
// as every other Qt text widget gives them.
TEST_F(Memo, AccessibleTextCountsUnitsAsTheMemoDoes)
{
    // The two emoji take 4 units but 8 bytes, so "1" is at unit 16 and byte 20. A byte count
    // leaking through the interface would be off by 4.
    const QString text = QStringLiteral("-- ") + QString::fromUcs4(U"\U0001F600\U0001F600") +
                         QStringLiteral("\r\nSELECT 1\r\n");
    SetText(text);
    const int caret = int(text.indexOf(QStringLiteral("1")));
    m_memo->SetCaretPos(caret);
    // Qt keeps the interface in its cache and owns it, so the test must not delete it.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_memo.get());
    ASSERT_NE(iface, nullptr);
    QAccessibleTextInterface *t = iface->textInterface();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->characterCount(), int(text.size()));
    EXPECT_EQ(t->cursorPosition(), caret);
    // The end offset is exclusive: 9 to 17 covers "SELECT 1", and 9 to 15 in the selection below
    // covers "SELECT".
    EXPECT_EQ(t->text(caret - 7, caret + 1), QStringLiteral("SELECT 1"));
    t->setSelection(0, caret - 7, caret - 1);
    EXPECT_EQ(m_memo->selectedText(), QStringLiteral("SELECT"));
    int s = 0, e = 0;
    t->selection(0, &s, &e);
    EXPECT_EQ(s, caret - 7);
    EXPECT_EQ(e, caret - 1);
}

// Replacing ranges restyles only the lines they change, going on while a
// line ends in another state than before; the styles then are those of the
// whole text styled afresh.
TEST_F(Memo, ReplacedRangesAreStyledAsTheWholeTextWouldBe)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("SELECT a%1 FROM dbo.Orders WHERE x = N'y' -- c\r\n").arg(i);
    struct TCase {
        const char *name;
        QString find;
        QString replace;
        bool partlyStyled;
    } cases[] = {
        {"same kind of token", QStringLiteral("Orders"), QStringLiteral("Orderz"), false},
        {"a comment opens", QStringLiteral("WHERE"), QStringLiteral("/*"), false},
        {"a string opens", QStringLiteral("FROM"), QStringLiteral("'"), false},
        {"styled up to a hit", QStringLiteral("Orders"), QStringLiteral("Orderz"), true},
        {"a comment opens, styled up to a hit", QStringLiteral("WHERE"), QStringLiteral("/*"), true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Not the fixture's SetText, which would style everything; here each case decides how far
        // the styling goes.
        m_memo->setText(text);
        // Styled up to the middle of a hit on line 45, or all of it.
        const long hit =
            long(m_memo->ToBytePos(int(text.indexOf(c.find, text.indexOf(QStringLiteral("a45"))))));
        m_memo->SendScintilla(SB::SCI_COLOURISE, 0UL, c.partlyStyled ? hit + 2 : -1L);
        m_memo->resize(600, 2000);
        QVector<TSQLUniMemo::TTextReplacement> replacements;
        for (qsizetype at = text.indexOf(c.find); at >= 0; at = text.indexOf(c.find, at + c.find.size())) {
            replacements.append({int(at), int(c.find.size()), c.replace});
            if (replacements.size() == 3)
                at = text.indexOf(QStringLiteral("a40"), at); // a gap, then a few more
        }
        m_memo->ReplaceRanges(replacements);
        const long length = m_memo->SendScintilla(SB::SCI_GETLENGTH);
        // Whatever is not styled yet is styled from where the styling stands.
        m_memo->SendScintilla(SB::SCI_COLOURISE, (unsigned long)m_memo->SendScintilla(SB::SCI_GETENDSTYLED),
                              -1L);
        QByteArray styles;
        for (long p = 0; p < length; ++p)
            styles.append(char(m_memo->SendScintilla(SB::SCI_GETSTYLEAT, (unsigned long)p)));
        // The yardstick is a second memo with its own analyzer, which has never seen the earlier
        // text and so can't carry over old state.
        TSQLUniMemo fresh;
        TSQLUniSyn *lexer = new TSQLUniSyn(&fresh);
        fresh.SetSyntaxAnalyzer(lexer);
        fresh.SetServerType(sqlMSSQL2K);
        fresh.setText(m_memo->text());
        fresh.SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
        QByteArray expected;
        for (long p = 0; p < length; ++p)
            expected.append(char(fresh.SendScintilla(SB::SCI_GETSTYLEAT, (unsigned long)p)));
        EXPECT_EQ(styles, expected);
        // A single undo brings back the whole text, so all the replacements form one undo step.
        m_memo->undo();
        EXPECT_EQ(m_memo->text(), text);
    }
}

// One analyzer serves every memo given it: each is styled and marks its links
// from its own text, queries answer for the memo asked, and a memo that goes
// or takes another analyzer leaves the others styled.
TEST_F(Memo, MemosSharingOneAnalyzerAreEachStyledAndQueried)
{
    m_lexer->Links().Add(QStringLiteral("dbo.Orders"));
    const QString texts[] = {
        QStringLiteral("SELECT * FROM dbo.Orders o"),
        QStringLiteral("/* note */ UPDATE dbo.Orders SET x = 1"),
        QStringLiteral("-- dbo.Orders\r\nDELETE FROM dbo.Orders"),
    };
    std::vector<std::unique_ptr<TSQLUniMemo>> memos;
    for (const QString &text : texts) {
        memos.push_back(std::make_unique<TSQLUniMemo>());
        memos.back()->SetSyntaxAnalyzer(m_lexer);
        memos.back()->resize(400, 200);
        memos.back()->show();
        memos.back()->setText(text);
    }
    // The memo the fixture made has the text of none of them.
    SetText(QStringLiteral("'dbo.Orders' + 1"));
    // Styles one memo and asks it for a keyword, a link and a token. The memos are checked in turn
    // through the same analyzer, so an answer taken from another memo's text would be wrong for
    // this one.
    auto check = [&](size_t i) {
        SCOPED_TRACE(i);
        TSQLUniMemo *memo = memos[i].get();
        memo->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
        const QString &text = texts[i];
        // Looks for the first statement word, since two of the texts begin with a comment.
        const int word = int(text.indexOf(QRegularExpression(QStringLiteral("SELECT|UPDATE|DELETE"))));
        EXPECT_EQ(memo->SendScintilla(SB::SCI_GETSTYLEAT, (unsigned long)memo->ToBytePos(word)),
                  long(ssKeyword));
        EXPECT_EQ(memo->TokenTypeAt(word), int(sqtMainKeyword));
        // The last match, because the third text also has the name in its comment, where it must
        // not be a link.
        const int name = int(text.lastIndexOf(QStringLiteral("Orders")));
        EXPECT_TRUE(memo->IsLinkAt(name));
        // GetTokenText takes a column and a line, so the line's start is subtracted. Four
        // characters before the name is the "d" of "dbo.".
        EXPECT_EQ(memo->GetTokenText(name - 4 - memo->LineStartPos(memo->LineFromPos(name)),
                                     memo->LineFromPos(name)),
                  QStringLiteral("dbo"));
        // A name inside a comment is no link.
        if (text.startsWith(QStringLiteral("--"))) {
            EXPECT_TRUE(memo->IsCommentAt(3));
            EXPECT_FALSE(memo->IsLinkAt(int(text.indexOf(QStringLiteral("Orders")))));
        }
    };
    for (size_t i = 0; i < memos.size(); ++i)
        check(i);
    // The fixture's memo still answers from its own text, a string at this position, after the
    // analyzer has worked on three others.
    EXPECT_EQ(m_memo->TokenTypeAt(1), int(sqtString));
    EXPECT_EQ(m_lexer->Editors().size(), 4);

    // A memo that takes another analyzer and one that goes.
    auto *other = new TSQLUniSyn(memos[0].get());
    // The new analyzer belongs to the memo and has no links. From here on the shared one must
    // neither style this memo nor count it.
    memos[0]->SetSyntaxAnalyzer(other);
    memos[2].reset();
    // Of the four memos one has changed analyzer and one is destroyed. The destroyed one must have
    // been taken off the list, or the analyzer would keep a dead pointer.
    EXPECT_EQ(m_lexer->Editors().size(), 2);
    // The addition is at the end, so the positions check() finds in texts[1] still hold.
    memos[1]->setText(texts[1] + QStringLiteral(" WHERE y = 2"));
    check(1);
    // A changed link list restyles every memo that shares it.
    m_lexer->Links().SetItems({QStringLiteral("dbo.Other")});
    memos[1]->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
    EXPECT_FALSE(memos[1]->IsLinkAt(int(texts[1].lastIndexOf(QStringLiteral("Orders")))));
    // Shows that the memo with its own analyzer still gets styled after the shared analyzer's list
    // has changed.
    memos[0]->setText(texts[0]);
    memos[0]->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
    EXPECT_EQ(memos[0]->SendScintilla(SB::SCI_GETSTYLEAT, 0UL), long(ssKeyword));
}

namespace
{
// The fold levels and the shown lines of an editor.
std::vector<int> FoldLevels(QsciScintilla &editor)
{
    std::vector<int> levels;
    const int lines = int(editor.SendScintilla(SB::SCI_GETLINECOUNT));
    for (int line = 0; line < lines; ++line)
        levels.push_back(int(editor.SendScintilla(SB::SCI_GETFOLDLEVEL, (unsigned long)line)));
    return levels;
}
// Line visibility is the outcome of folding, so comparing it shows whether two editors hide
// exactly the same lines, whatever way the fold was made.
std::vector<bool> ShownLines(QsciScintilla &editor)
{
    std::vector<bool> shown;
    const int lines = int(editor.SendScintilla(SB::SCI_GETLINECOUNT));
    for (int line = 0; line < lines; ++line)
        shown.push_back(editor.SendScintilla(SB::SCI_GETLINEVISIBLE, (unsigned long)line) != 0);
    return shown;
}

// An editor that sets every level while it styles, as the lexer does for a
// plain editor.
struct TEagerEditor {
    QsciScintilla editor;
    // The levels are complete when the constructor returns, without any idle time. The tests take
    // them as the expected result for a memo with the same text.
    explicit TEagerEditor(const QString &text)
    {
        editor.setUtf8(true);
        auto *lexer = new TSQLUniSyn(&editor);
        lexer->SetServerType(sqlMSSQL2K);
        editor.setLexer(lexer);
        editor.setText(text);
        editor.SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
    }
};

QString FoldingScript(int blocks)
{
    const char *lines[] = {"CREATE PROCEDURE dbo.p%1 AS",
                           "BEGIN",
                           "  SELECT a, b",
                           "    FROM dbo.t%1",
                           "  /* two",
                           "  lines */",
                           "  UPDATE t SET x = 1",
                           "END",
                           "GO",
                           "SELECT 1",
                           "INSERT t VALUES (1)",
                           "GO"};
    QString script;
    for (int i = 0; i < blocks * 12; ++i)
        script += QString::fromLatin1(lines[i % 12]).replace(QLatin1String("%1"), QString::number(i / 12)) +
                  QStringLiteral("\r\n");
    return script;
}
} // namespace

// A memo hands the fold levels of lines off screen over in idle time: the
// slices come to an end and leave the levels a plain editor sets while it
// styles, also when an edit made some of the waiting lines unstyled again
// (their levels are dropped and come anew with their styling).
TEST_F(Memo, FoldLevelsSetInIdleTimeEndAsTheEagerOnes)
{
    auto finishIdle = [&] {
        // Each turn lets the application run waiting work. The limit turns idle work that never
        // ends into a failure and not a hang.
        for (int i = 0; i < 100000 && m_lexer->FoldingPending(m_memo.get()); ++i)
            QApplication::processEvents();
        EXPECT_FALSE(m_lexer->FoldingPending(m_memo.get()));
    };
    const QString script = FoldingScript(400);
    SetText(script);
    // The pass is over but levels are still waiting. Were nothing pending here, the test would not
    // exercise the idle work at all.
    EXPECT_TRUE(m_lexer->FoldingPending(m_memo.get()));
    TEagerEditor eager(script);
    const std::vector<int> expected = FoldLevels(eager.editor);
    // The lines on screen have theirs at once.
    for (int line = 0; line < 12; ++line)
        EXPECT_EQ(m_memo->SendScintilla(SB::SCI_GETFOLDLEVEL, (unsigned long)line), expected[size_t(line)])
            << line;
    finishIdle();
    EXPECT_EQ(FoldLevels(*m_memo), expected);

    // Lines inserted while levels wait: the text from the edit is styled up
    // to line 2,500 first, the rest later.
    SetText(script);
    const long at = m_memo->SendScintilla(SB::SCI_POSITIONFROMLINE, 1500UL);
    m_memo->SendScintilla(SB::SCI_INSERTTEXT, (unsigned long)at, "BEGIN\r\nSELECT 1\r\n  FROM t\r\n");
    m_memo->SendScintilla(SB::SCI_COLOURISE, (unsigned long)m_memo->SendScintilla(SB::SCI_GETENDSTYLED),
                          m_memo->SendScintilla(SB::SCI_POSITIONFROMLINE, 2500UL));
    finishIdle();
    // Only now is the rest styled, which makes new levels wait; a second idle run hands them over
    // before the comparison.
    m_memo->SendScintilla(SB::SCI_COLOURISE, (unsigned long)m_memo->SendScintilla(SB::SCI_GETENDSTYLED), -1L);
    finishIdle();
    TEagerEditor edited(m_memo->text());
    EXPECT_EQ(FoldLevels(*m_memo), FoldLevels(edited.editor));

    // Lines deleted while levels wait, and never styled again.
    SetText(script);
    const long from = m_memo->SendScintilla(SB::SCI_POSITIONFROMLINE, 3000UL);
    // The message takes a length in bytes, so ten lines, 3,000 to 3,009, are removed by the
    // distance between their starts.
    m_memo->SendScintilla(SB::SCI_DELETERANGE, (unsigned long)from,
                          m_memo->SendScintilla(SB::SCI_POSITIONFROMLINE, 3010UL) - from);
    // The waiting range now refers to lines that have moved or gone. The idle work has to finish
    // even though no styling pass has followed the deletion.
    finishIdle();
    m_memo->SendScintilla(SB::SCI_COLOURISE, (unsigned long)m_memo->SendScintilla(SB::SCI_GETENDSTYLED), -1L);
    finishIdle();
    TEagerEditor shortened(m_memo->text());
    EXPECT_EQ(FoldLevels(*m_memo), FoldLevels(shortened.editor));
}

// The fold commands see every level, also those still waiting.
TEST_F(Memo, FoldCommandsCompleteTheWaitingLevels)
{
    const QString script = FoldingScript(200);
    struct TCase {
        const char *name;
        int command;
        int caretLine;
    } cases[] = {{"contract all", 523, 0}, {"toggle the fold at the caret", 520, 1201}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetText(script);
        ASSERT_TRUE(m_lexer->FoldingPending(m_memo.get()));
        TEagerEditor eager(script);
        m_memo->SetCaretPos(m_memo->LineStartPos(c.caretLine));
        EXPECT_TRUE(m_memo->ExecuteCommand(c.command));
        // No events were processed since the command ran, so the command itself must have
        // completed the levels.
        EXPECT_FALSE(m_lexer->FoldingPending(m_memo.get()));
        EXPECT_EQ(FoldLevels(*m_memo), FoldLevels(eager.editor));
        if (c.command == 523)
            eager.editor.SendScintilla(SB::SCI_FOLDALL, SB::SC_FOLDACTION_CONTRACT);
        else {
            // Repeats in plain Scintilla what 520 does: a header line is toggled itself, another
            // line toggles the block around it.
            const bool header = eager.editor.SendScintilla(SB::SCI_GETFOLDLEVEL, (unsigned long)c.caretLine) &
                                SB::SC_FOLDLEVELHEADERFLAG;
            eager.editor.SendScintilla(
                SB::SCI_TOGGLEFOLD,
                (unsigned long)(header ? c.caretLine
                                       : eager.editor.SendScintilla(SB::SCI_GETFOLDPARENT,
                                                                    (unsigned long)c.caretLine)));
        }
        EXPECT_EQ(ShownLines(*m_memo), ShownLines(eager.editor));
    }
}

// A click in the fold margin folds the whole block, also the lines of it
// whose levels still wait for the idle time.
TEST_F(Memo, AFoldMarginClickFoldsTheWholeBlock)
{
    // One block of more than 200 lines, far taller than the memo. With only the levels on screen
    // known, a fold would stop short of its END.
    QString script = QStringLiteral("CREATE PROCEDURE dbo.p AS\r\nBEGIN\r\n");
    for (int i = 0; i < 200; ++i)
        script += QStringLiteral("  SELECT %1\r\n").arg(i);
    script += QStringLiteral("END\r\nGO\r\nSELECT 1\r\n");
    m_memo->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    SetText(script);
    ASSERT_TRUE(m_lexer->FoldingPending(m_memo.get()));
    int left = 0;
    for (int i = 0; i < 2; ++i)
        left += m_memo->marginWidth(i);
    const QPoint point(left + m_memo->marginWidth(2) / 2,
                       int(m_memo->SendScintilla(SB::SCI_TEXTHEIGHT, 0UL)) / 2);
    QMouseEvent click(QEvent::MouseButtonPress, point, m_memo->viewport()->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_memo->viewport(), &click);
    // Completes the click, so the editor isn't left as if the button were still held.
    QMouseEvent release(QEvent::MouseButtonRelease, point, m_memo->viewport()->mapToGlobal(point),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_memo->viewport(), &release);
    TEagerEditor eager(script);
    eager.editor.SendScintilla(SB::SCI_TOGGLEFOLD, 0UL);
    EXPECT_FALSE(m_memo->SendScintilla(SB::SCI_GETFOLDEXPANDED, 0UL));
    EXPECT_EQ(ShownLines(*m_memo), ShownLines(eager.editor));
}
