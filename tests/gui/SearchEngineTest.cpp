// The search engine: the core search (whole words, ranges, directions,
// case), find and replace in a memo with scripted dialog answers, regular
// expression templates and failures, and the tree walk.

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTreeView>

#include <deque>

#include "QStringPrinter.h"
#include "gui/SQLUniMemo.h"
#include "gui/SearchEngine.h"
#include "gui/vtDialogs.h"

namespace
{
TSearchInfo Info(const QString &text, quint8 options = 0)
{
    TSearchInfo info;
    info.FindText = text;
    info.Options = options;
    return info;
}

// Records every message box and answers questions from a script.
class ScriptedDialogs
{
public:
    ScriptedDialogs()
    {
        // Confirmations take the next scripted answer and are counted. Any other box is recorded
        // by its text and answered with OK, so Messages never contains a question.
        SetDialogAnswerer([this](TDialogQuestion &q) {
            if (q.DlgType == mtConfirmation) {
                ++Questions;
                // With the script used up the answer is Cancel, which ends a prompting loop and
                // avoids reading the front of an empty deque.
                if (Answers.empty())
                    return int(mrCancel);
                const int a = Answers.front();
                Answers.pop_front();
                return a;
            }
            Messages.append(q.Message);
            return int(mrOk);
        });
    }
    // The answerer captures this object, so it must be removed before the object goes.
    ~ScriptedDialogs() { SetDialogAnswerer(nullptr); }
    std::deque<int> Answers;
    QStringList Messages;
    int Questions = 0;
};

// The engine works on pointers to m_memo and m_infos. Both are declared before it and so are
// destroyed after it. Tests and dialog callbacks write the search settings into m_infos, from
// where the engine reads them.
class MemoSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engine = std::make_unique<TSearchingEngine>(&m_memo, &m_infos);
        // Both default dialogs accept without touching the records, so a search runs with whatever
        // m_infos already holds.
        m_engine->OnFindDialog = [](TSearchingEngine *) { return true; };
        m_engine->OnReplaceDialog = [](TSearchingEngine *, const QString &, bool) { return true; };
    }
    // Sets up the replace record as a dialog would.
    void ReplaceWith(const QString &find, const QString &replace, quint8 options, bool all = false)
    {
        // The arguments are captured by value because the callback runs later, inside Replace(),
        // when this function has returned. It refills the record on each call, so changes a test
        // makes to these fields beforehand are overwritten.
        m_engine->OnReplaceDialog = [=, this](TSearchingEngine *, const QString &, bool) {
            TSearchInfo &r = m_infos.Replace;
            r.FindText = find;
            r.ReplaceText = replace;
            r.Options = options;
            r.Origin = true;
            r.Scope = false;
            // mrAll asks for every hit, mrOk for a single replacement.
            r.ModalResult = all ? mrAll : mrOk;
            return true;
        };
    }

    TSQLUniMemo m_memo;
    TSearchInfos m_infos;
    std::unique_ptr<TSearchingEngine> m_engine;
    ScriptedDialogs m_dialogs;
};
} // namespace

TEST(SearchCore, FindTextKeepsWholeWordsRangesAndCase)
{
    TSQLUniMemo memo;
    TSearchingEngine engine(&memo);
    // Whole-word checks apply to the hit, not the pattern. In "x abc" the expression a\w matches
    // "ab", but a "c" follows, so the result is 0. In "abcd abc" the first candidate fails for the
    // same reason and the second starts at 6.
    struct TCase {
        const char *text;
        const char *find;
        quint8 options;
        int expectedStart; // 1-based, 0 = not found
    } cases[] = {
        {"x abc", "abc", soWholeWords, 3},
        {"abc d", "abc", soWholeWords, 1},
        {"xabc", "abc", soWholeWords, 0},
        {"abcd", "abc", soWholeWords, 0},
        {"abcd abc", "abc", soWholeWords, 6},
        {"x abc", "a\\w", soWholeWords | soRegularExpr, 0},
        {"x abc", "ab.", soWholeWords | soRegularExpr, 3},
        {"xabc", "ab.", soWholeWords | soRegularExpr, 0},
        {"\u043F\u0440\u0438\u0432\u0435\u0442", "\u041F\u0420\u0418\u0412\u0415\u0422", 0, 1},
        {"\u043F\u0440\u0438\u0432\u0435\u0442", "\u041F\u0420\u0418\u0412\u0415\u0422", soCaseSensitive, 0},
        {"\u043F\u0440\u0438\u0432\u0435\u0442", "\u041F\u0420\u0418\u0412\u0415\u0422", soRegularExpr, 1},
        {"ab", "abc", 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        // `start` goes in as the 1-based position to search from and comes back as the position of
        // the hit.
        int start = 1, stop = 0;
        const QString text = QString::fromUtf8(c.text);
        const bool found =
            engine.FindText(text, start, Info(QString::fromUtf8(c.find), c.options), false, stop);
        EXPECT_EQ(found ? start : 0, c.expectedStart);
        // `stop` is exclusive, so the difference is the length of the hit. Comparing it with the
        // pattern length works for the expressions too, because "ab." has three characters and
        // matches three.
        if (found)
            EXPECT_EQ(stop - start, int(QString::fromUtf8(c.find).size()));
    }
}

TEST(SearchCore, HitsStayInsideTheRange)
{
    TSQLUniMemo memo;
    TSearchingEngine engine(&memo);
    const QString text = QStringLiteral("abc abc abc");
    int hit = -1, length = 0;
    // Backward from the caret at 5: the hit at 4 would end after it.
    for (quint8 options : {quint8(0), quint8(soRegularExpr)}) {
        SCOPED_TRACE(int(options));
        const QString find = options ? QStringLiteral("a.c") : QStringLiteral("abc");
        // FindIn counts from 0, unlike FindText. The hits lie at 0, 4 and 8. The one at 4 would
        // end at 7, beyond the range end of 5, so the backward search has to settle for 0.
        ASSERT_EQ(engine.FindIn(text, 0, 5, Info(find, options), true, hit, length),
                  TSearchingEngine::frFound);
        EXPECT_EQ(hit, 0);
        // The range 0 to 2 holds only "ab", too short for a hit of three characters.
        EXPECT_EQ(engine.FindIn(text, 0, 2, Info(find, options), true, hit, length),
                  TSearchingEngine::frNotFound);
    }
    // A regular hit within a selection never reaches past its end.
    ASSERT_EQ(engine.FindIn(QStringLiteral("abcdef"), 0, 4, Info(QStringLiteral("c.*"), soRegularExpr), false,
                            hit, length),
              TSearchingEngine::frFound);
    // On the whole text c.* would run on to "cdef". The range ends at 4, which leaves "cd": start
    // 2, length 2.
    EXPECT_EQ(hit, 2);
    EXPECT_EQ(length, 2);
    // "cdef" would need the positions 2 to 6, so a range ending at 4 gives no hit, not a shortened
    // one.
    EXPECT_EQ(engine.FindIn(QStringLiteral("abcdef"), 0, 4, Info(QStringLiteral("cdef"), soRegularExpr),
                            false, hit, length),
              TSearchingEngine::frNotFound);
}

TEST_F(MemoSearch, PromptedReplaceFollowsTheAnswers)
{
    // Each No moves on to the next hit. In the first case the fourth answer replaces one hit and
    // ends the run, so the fifth "a" stays and is not asked about. Yes to All replaces the third
    // hit and the two after it without further questions. Cancel stops at once.
    struct TCase {
        std::deque<int> answers;
        const char *expected;
        int questions;
    } cases[] = {
        {{mrNo, mrNo, mrNo, mrYes}, "a a a b a", 4},
        {{mrNo, mrNo, mrYesToAll}, "a a b b b", 3},
        {{mrNo, mrCancel}, "a a a a a", 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.expected);
        m_memo.setText(QStringLiteral("a a a a a"));
        m_memo.SetCaretPos(0);
        // The fixture is shared by all cases of the loop, so script, counter and messages start
        // afresh for each.
        m_dialogs.Answers = c.answers;
        m_dialogs.Questions = 0;
        m_dialogs.Messages.clear();
        ReplaceWith(QStringLiteral("a"), QStringLiteral("b"), soPromptOnReplace);
        m_engine->Replace();
        EXPECT_EQ(m_memo.text(), QString::fromUtf8(c.expected));
        EXPECT_EQ(m_dialogs.Questions, c.questions);
    }
    // Messages were cleared at the start of each case, so this looks at the last one only: a run
    // cancelled before any replacement ends with the "not found" text.
    EXPECT_EQ(m_dialogs.Messages, QStringList({QStringLiteral("String 'a' not found!")}));
}

TEST_F(MemoSearch, ReplaceOutsideAllModeReplacesOneAndReportsIt)
{
    m_memo.setText(QStringLiteral("x a a"));
    ReplaceWith(QStringLiteral("a"), QStringLiteral("bb"), 0);
    EXPECT_TRUE(m_engine->Replace());
    EXPECT_EQ(m_memo.text(), QStringLiteral("x bb a"));
    EXPECT_EQ(m_dialogs.Messages, QStringList({QStringLiteral("Replacements have been done: 1")}));
    // The caret ends behind the inserted text: the hit at 2 plus the two characters of "bb".
    EXPECT_EQ(m_memo.CaretPos(), 4);

    m_dialogs.Messages.clear();
    // One "a" is left, so even in All mode the count is 1. The search starts at the beginning
    // again, and "bb" itself offers no new hit.
    ReplaceWith(QStringLiteral("a"), QStringLiteral("bb"), 0, true);
    EXPECT_TRUE(m_engine->Replace());
    EXPECT_EQ(m_memo.text(), QStringLiteral("x bb bb"));
    EXPECT_EQ(m_dialogs.Messages, QStringList({QStringLiteral("Replacements have been done: 1")}));
}

TEST_F(MemoSearch, TemplatesSubstituteTheGroupsOfTheHit)
{
    // The second template mixes the notations: ${user} is the named group, $$ a plain dollar sign,
    // \2 the second group and $0 the whole hit. With (a)|(b) on "b" the first group takes no part,
    // yet $2 still means the second. x* has empty hits at 0, 1 and 2 of "ab", which gives "-a-b-",
    // so the search must step on after an empty hit.
    struct TCase {
        const char *find;
        const char *templ;
        const char *text;
        const char *expected;
    } cases[] = {
        {"(\\w+)@(\\w+)", "$2 at $1", "mail joe@host now", "mail host at joe now"},
        {"(?<user>\\w+)@(\\w+)", "${user}$$ \\2 [$0]", "joe@host", "joe$ host [joe@host]"},
        {"(a)|(b)", "<$2>", "b", "<b>"},
        {"x*", "-", "ab", "-a-b-"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.find);
        m_memo.setText(QString::fromUtf8(c.text));
        ReplaceWith(QString::fromUtf8(c.find), QString::fromUtf8(c.templ),
                    soRegularExpr | soReplaceWithTemplate, true);
        m_engine->Replace();
        EXPECT_EQ(m_memo.text(), QString::fromUtf8(c.expected));
    }
}

TEST_F(MemoSearch, BadExpressionsAreReportedAndChangeNothing)
{
    // The first expression does not compile. The second compiles, but the run of "a" can be
    // divided between the nested repeats in exponentially many ways, and the final "b" makes each
    // of them fail. Giving up on it must be reported as such, not as "not found".
    struct TCase {
        const char *find;
        const char *text;
        const char *messageStart;
    } cases[] = {
        {"[", "abc", "Error in regular expression at offset 1"},
        {"(a+)+$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "The regular expression is too complex"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.find);
        m_dialogs.Messages.clear();
        m_memo.setText(QString::fromUtf8(c.text));
        ReplaceWith(QString::fromUtf8(c.find), QStringLiteral("z"), soRegularExpr, true);
        EXPECT_FALSE(m_engine->Replace());
        EXPECT_EQ(m_memo.text(), QString::fromUtf8(c.text));
        // Exactly one message is allowed, so no "not found" or count may follow the error.
        ASSERT_EQ(m_dialogs.Messages.size(), 1);
        EXPECT_TRUE(m_dialogs.Messages[0].startsWith(QString::fromUtf8(c.messageStart)))
            << m_dialogs.Messages[0].toStdString();
    }
}

// FindNext works from the record alone: a text in m_infos.Find is enough, though no Find has run
// and CurrentInfo is still empty. The hits lie at 0 and 4. The third call fails instead of going
// back to 0, and the selection stays on the last hit.
TEST_F(MemoSearch, FindNextNeitherWrapsNorNeedsAFind)
{
    m_memo.setText(QStringLiteral("b x b"));
    m_memo.SetCaretPos(0);
    m_infos.Find.FindText = QStringLiteral("b");
    EXPECT_FALSE(m_engine->CurrentInfo());
    EXPECT_TRUE(m_engine->HasSearch());
    EXPECT_TRUE(m_engine->FindNext());
    EXPECT_EQ(m_memo.selectedText(), QStringLiteral("b"));
    EXPECT_EQ(m_memo.SelStart(), 0);
    EXPECT_TRUE(m_engine->FindNext());
    EXPECT_EQ(m_memo.SelStart(), 4);
    EXPECT_FALSE(m_engine->FindNext());
    EXPECT_EQ(m_dialogs.Messages, QStringList({QStringLiteral("String 'b' not found!")}));
    EXPECT_EQ(m_memo.SelStart(), 4);

    // Backward from before the first one: not found either.
    m_infos.Find.Direction = true;
    // Direction true searches backward, and nothing lies before position 0.
    m_memo.SetCaretPos(0);
    EXPECT_FALSE(m_engine->FindNext());
}

TEST_F(MemoSearch, FindAllMarksEveryHitAndEndsOnEmptyHits)
{
    m_memo.setText(QStringLiteral("ab ab ab"));
    m_engine->OnFindDialog = [this](TSearchingEngine *) {
        m_infos.Find.FindText = QStringLiteral("ab");
        m_infos.Find.Origin = true;
        m_infos.Find.ModalResult = mrAll;
        return true;
    };
    EXPECT_TRUE(m_engine->Find());
    EXPECT_EQ(m_memo.SelStart(), 0);
    // Of the three hits the first becomes the selection, and the other two carry the marks.
    EXPECT_EQ(m_memo.SearchMarkCount(), 2);

    // This callback sets just the text and the options and leaves Origin and ModalResult in the
    // shared record alone. x* matches the empty string at each position of this text, so the call
    // has to get past hits without length and still come to an end.
    m_engine->OnFindDialog = [this](TSearchingEngine *) {
        m_infos.Find.FindText = QStringLiteral("x*");
        m_infos.Find.Options = soRegularExpr;
        return true;
    };
    EXPECT_TRUE(m_engine->Find());
    EXPECT_TRUE(m_dialogs.Messages.isEmpty());
}

TEST_F(MemoSearch, TheSelectionIsProposed)
{
    m_memo.setText(QStringLiteral("select one two"));
    // The arguments are start and length: seven characters from position 7 are "one two".
    m_memo.SetSelection(7, 7);
    QString proposed;
    bool scope = false;
    m_engine->OnReplaceDialog = [&](TSearchingEngine *, const QString &text, bool selectedOnly) {
        proposed = text;
        scope = selectedOnly;
        // Refusing the dialog makes Replace return false, so the test sees the proposal without
        // changing the text.
        return false;
    };
    EXPECT_FALSE(m_engine->Replace());
    EXPECT_EQ(proposed, QStringLiteral("one two"));
    EXPECT_TRUE(scope);
    // Setting the caret drops the selection. The word around position 2, "select", is then
    // proposed, and the flag for the selected range goes back to false.
    m_memo.SetCaretPos(2);
    m_engine->Replace();
    EXPECT_EQ(proposed, QStringLiteral("select"));
    EXPECT_FALSE(scope);
}

// The walk goes depth first: Tables, Orders, OrderLines, Views, OrderTotals. "order" matches part
// of a caption in either case, so three nodes fit, and the owner's refusal takes OrderLines out.
TEST(TreeSearch, WalksTheNodesAndAsksTheOwner)
{
    ScriptedDialogs dialogs;
    QStandardItemModel model;
    auto *root = new QStandardItem(QStringLiteral("Tables"));
    root->appendRow(new QStandardItem(QStringLiteral("Orders")));
    root->appendRow(new QStandardItem(QStringLiteral("OrderLines")));
    model.appendRow(root);
    model.appendRow(new QStandardItem(QStringLiteral("Views")));
    auto *views = model.item(1);
    views->appendRow(new QStandardItem(QStringLiteral("OrderTotals")));
    QTreeView tree;
    tree.setModel(&model);
    TSearchInfos infos;
    TSearchingEngine engine(&tree, &infos);
    engine.OnFindDialog = [&](TSearchingEngine *) {
        infos.Find.FindText = QStringLiteral("order");
        infos.Find.Origin = true;
        return true;
    };
    QStringList refused = {QStringLiteral("OrderLines")};
    engine.OnCheckNode = [&](TSearchingEngine *, const QModelIndex &node, quint8 &code) {
        // Code 1 refuses a matching node and the walk goes on; code 2 accepts it.
        code = refused.contains(node.data().toString()) ? 1 : 2;
    };
    ASSERT_TRUE(engine.Find());
    EXPECT_EQ(tree.currentIndex().data().toString(), QStringLiteral("Orders"));
    ASSERT_TRUE(engine.FindNext());
    EXPECT_EQ(tree.currentIndex().data().toString(), QStringLiteral("OrderTotals"));
    // The second hit lies under a node that was collapsed, so the engine has to expand the parent
    // to show it.
    EXPECT_TRUE(tree.isExpanded(model.indexFromItem(views)));
    EXPECT_FALSE(engine.FindNext());
    EXPECT_EQ(dialogs.Messages, QStringList({QStringLiteral("Object not found!")}));
}

// Replace All without prompt takes every hit from one copy of the text and
// makes one change of them: one undo step brings the text back, the change
// notices of the memo come once, and text before the hits in characters of
// several bytes does not shift them.
TEST_F(MemoSearch, ReplaceAllIsOneChangeAndOneUndoStep)
{
    // The emoji is two units in a QString but four bytes in UTF-8, and "ü" and "ß" are one unit
    // and two bytes each. Byte and character positions therefore differ before the first hit.
    const QString original =
        QStringLiteral("-- Grüße ") + QString::fromUcs4(U"\U0001F600") +
        QStringLiteral("\r\nSELECT * FROM Orders o JOIN [Orders] p\r\n-- orders\r\nOrders");
    m_memo.setText(original);
    // Without this, setText could leave an undo step of its own, and the check that nothing is
    // left after one undo would prove nothing.
    m_memo.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    int changing = 0, changes = 0;
    QVector<QPair<int, int>> reported;
    m_memo.OnChanging = [&](TSQLUniMemo *) { ++changing; };
    m_memo.OnTextChanged = [&](TSQLUniMemo *, const TSQLUniMemo::TTextChange &) { ++changes; };
    m_memo.OnBulkChange = [&](TSQLUniMemo *, const QVector<QPair<int, int>> &changed) { reported = changed; };
    ReplaceWith(QStringLiteral("orders"), QStringLiteral("Orderz"), 0, true);
    EXPECT_TRUE(m_engine->Replace());
    // Flushing first gives a pending text notice the chance to arrive, so the count of 0 below
    // means that the bulk notice took its place.
    m_memo.FlushTextChange();
    const QString expected =
        QStringLiteral("-- Grüße ") + QString::fromUcs4(U"\U0001F600") +
        QStringLiteral("\r\nSELECT * FROM Orderz o JOIN [Orderz] p\r\n-- Orderz\r\nOrderz");
    EXPECT_EQ(m_memo.text(), expected);
    EXPECT_EQ(m_dialogs.Messages, QStringList{QStringLiteral("Replacements have been done: 4")});
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changes, 0);
    ASSERT_EQ(reported.size(), 4);
    // The reported pairs are start and length in characters of the new text, which is why they are
    // applied to `expected`.
    for (const auto &[start, length] : reported)
        EXPECT_EQ(expected.mid(start, length), QStringLiteral("Orderz"));
    // The caret stands where the next search would start: after the last.
    EXPECT_EQ(m_memo.CaretPos(), int(expected.size()));
    m_memo.undo();
    EXPECT_EQ(m_memo.text(), original);
    EXPECT_FALSE(m_memo.isUndoAvailable());

    // Backward from the caret: the hits before it only.
    m_memo.SetCaretPos(int(original.indexOf(QStringLiteral("-- orders"))));
    // ReplaceWith is no use here, since it sets Origin to true. With Origin false and Direction
    // true the search runs back from the caret, so the two hits behind it stay.
    m_engine->OnReplaceDialog = [this](TSearchingEngine *, const QString &, bool) {
        TSearchInfo &r = m_infos.Replace;
        r.FindText = QStringLiteral("Orders");
        r.ReplaceText = QStringLiteral("X");
        r.Options = soWholeWords;
        r.Origin = false;
        r.Direction = true;
        r.Scope = false;
        r.ModalResult = mrAll;
        return true;
    };
    EXPECT_TRUE(m_engine->Replace());
    EXPECT_EQ(m_memo.text(), QStringLiteral("-- Grüße ") + QString::fromUcs4(U"\U0001F600") +
                                 QStringLiteral("\r\nSELECT * FROM X o JOIN [X] p\r\n-- orders\r\nOrders"));
    // Going backward, the earliest hit is replaced last and the caret ends at its start. The text
    // before it has not changed, so the position can be taken from the original.
    EXPECT_EQ(m_memo.CaretPos(), int(original.indexOf(QStringLiteral("Orders"))));
}

// Show All marks every hit exactly, behind characters of several bytes.
TEST_F(MemoSearch, ShowAllMarksTheHitsBehindWideCharacters)
{
    const QString text = QString::fromUcs4(U"\U0001F600") + QStringLiteral(" ab\r\n日本 ab\r\nGrüße ab");
    m_memo.setText(text);
    m_engine->OnFindDialog = [this](TSearchingEngine *) {
        m_infos.Find.FindText = QStringLiteral("ab");
        m_infos.Find.Origin = true;
        m_infos.Find.ModalResult = mrAll;
        return true;
    };
    EXPECT_TRUE(m_engine->Find());
    EXPECT_EQ(m_memo.SelStart(), int(text.indexOf(QStringLiteral("ab"))));
    EXPECT_EQ(m_memo.SearchMarkCount(), 2);
    // The first "ab" is at 3, behind the emoji's two units and a space. Starting at 5 skips it,
    // because it is selected and not marked.
    for (qsizetype at = text.indexOf(QStringLiteral("ab"), 5); at >= 0;
         at = text.indexOf(QStringLiteral("ab"), at + 2)) {
        // Scintilla counts in bytes, so each character position is converted before it is compared
        // with the bounds of a mark.
        const long s = long(m_memo.ToBytePos(int(at)));
        // Asking one byte inside the mark must lead back to its first byte. The end is exclusive:
        // the byte position right after the "b".
        EXPECT_EQ(
            m_memo.SendScintilla(QsciScintillaBase::SCI_INDICATORSTART, (unsigned long)miSearchMark, s + 1),
            s);
        EXPECT_EQ(m_memo.SendScintilla(QsciScintillaBase::SCI_INDICATOREND, (unsigned long)miSearchMark, s),
                  long(m_memo.ToBytePos(int(at) + 2)));
    }
}

// Replace All of a plain word runs on the document's bytes; each case gives
// the text that the search on the decoded text gives: case folding (also of
// the two characters that fold to ASCII letters), whole words next to
// characters of two, three and four bytes, overlapping hits, replacements
// of another length and of several bytes, a range from the caret; each is
// one undo step and reports its changed ranges.
TEST_F(MemoSearch, ReplaceAllOnTheBytesFindsWhatTheTextSearchFinds)
{
    const QString smile = QString::fromUcs4(U"\U0001F600");
    // The KELVIN SIGN takes three bytes, so a folded hit can be longer in bytes than the word
    // searched for. In the whole-word case "é", "日" and the underscore join the word, while the
    // emoji and brackets do not, which leaves three hits. In "aaaaa" the search goes on behind
    // each hit: 0 and 2 match, and one "a" remains. "ß" does not fold to "ss".
    struct TCase {
        const char *name;
        QString text;
        QString find;
        QString replace;
        quint8 options;
        QString expected;
        int hits;
        int caret; // the search starts at the caret (-1: at the start)
    } cases[] = {
        {"case folded", QStringLiteral("Orders ORDERS orders\r\nOrDeRs"), QStringLiteral("orders"),
         QStringLiteral("Ö"), 0, QStringLiteral("Ö Ö Ö\r\nÖ"), 4, -1},
        {"case kept", QStringLiteral("Orders ORDERS orders"), QStringLiteral("orders"), QStringLiteral("x"),
         soCaseSensitive, QStringLiteral("Orders ORDERS x"), 1, -1},
        {"KELVIN SIGN folds to k", QStringLiteral("\u212Aey key KEY"), QStringLiteral("key"),
         QStringLiteral("k"), 0, QStringLiteral("k k k"), 3, -1},
        {"LONG S folds to s", QStringLiteral("\u017Fet set"), QStringLiteral("SET"), QStringLiteral("SET"), 0,
         QStringLiteral("SET SET"), 2, -1},
        {"KELVIN SIGN kept when the case counts", QStringLiteral("\u212Aey key"), QStringLiteral("key"),
         QStringLiteral("k"), soCaseSensitive, QStringLiteral("\u212Aey k"), 1, -1},
        {"whole words beside wide characters",
         QStringLiteral("éab ab日 ") + smile + QStringLiteral("ab ab") + smile + QStringLiteral(" ab_ [ab]"),
         QStringLiteral("ab"), QStringLiteral("xyz"), soWholeWords,
         QStringLiteral("éab ab日 ") + smile + QStringLiteral("xyz xyz") + smile +
             QStringLiteral(" ab_ [xyz]"),
         3, -1},
        {"overlapping hits", QStringLiteral("aaaaa"), QStringLiteral("aa"), QStringLiteral("b"), 0,
         QStringLiteral("bba"), 2, -1},
        {"from the caret", QStringLiteral("日本 ab ab\r\nab"), QStringLiteral("ab"), QStringLiteral("c"), 0,
         QStringLiteral("日本 ab c\r\nc"), 2, 5},
        {"nothing found", QStringLiteral("Grüße"), QStringLiteral("ss"), QStringLiteral("x"), 0,
         QStringLiteral("Grüße"), 0, -1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_memo.setText(c.text);
        m_memo.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        QVector<QPair<int, int>> reported;
        m_memo.OnBulkChange = [&](TSQLUniMemo *, const QVector<QPair<int, int>> &changed) {
            reported = changed;
        };
        ReplaceWith(c.find, c.replace, c.options, true);
        if (c.caret >= 0) {
            m_memo.SetCaretPos(c.caret);
            m_infos.Replace.Origin = false;
            // The callback from ReplaceWith sets Origin to true whenever it runs. It is copied
            // here before being replaced, and the wrapper calls the copy and then turns Origin off
            // again. With the caret at 5, just behind the first "ab", two hits remain.
            const auto dialog = m_engine->OnReplaceDialog;
            m_engine->OnReplaceDialog = [&, dialog](TSearchingEngine *e, const QString &t, bool s) {
                dialog(e, t, s);
                m_infos.Replace.Origin = false;
                return true;
            };
        }
        const bool replaced = c.hits > 0;
        EXPECT_EQ(m_engine->Replace(), replaced);
        EXPECT_EQ(m_memo.text(), c.expected);
        // With no hit `reported` stays empty and this loop checks nothing; the unchanged text is
        // then covered by the comparison above.
        for (const auto &[start, length] : reported)
            EXPECT_EQ(c.expected.mid(start, length), c.replace);
        if (replaced) {
            EXPECT_EQ(reported.size(), c.hits);
            m_memo.undo();
            EXPECT_EQ(m_memo.text(), c.text);
            EXPECT_FALSE(m_memo.isUndoAvailable());
        }
        // The callback refers to `reported`, which ends with this pass of the loop, so it must not
        // stay installed.
        m_memo.OnBulkChange = nullptr;
    }
}
