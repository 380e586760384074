// The editor command table: its registrations, the key lookups (chords
// included) and the key conversions.

#include <gtest/gtest.h>

#include <QSet>

#include "QStringPrinter.h"
#include "gui/KeyMapping.h"
#include "metadata/BaseMetaTypes.h"

namespace
{
TShortCut Sc(quint16 vk, quint8 shift = 0)
{
    return KeyCodeToShortCut(MakeKeyCode(vk, shift));
}
quint32 Pair(TShortCut first, TShortCut second = 0)
{
    return quint32(first) | (quint32(second) << 16);
}

class CommandTable : public ::testing::Test
{
protected:
    void SetUp() override { BuildEditorCommands(m_table); }
    TsqlCommands m_table;
};
} // namespace

TEST_F(CommandTable, HoldsTheEditorsRegistrations)
{
    EXPECT_EQ(m_table.Count(), 210);
    QSet<int> codes;
    QSet<QString> categories;
    int nameless = 0;
    for (int i = 0; i < m_table.Count(); ++i) {
        codes.insert(m_table.Items(i).Command());
        categories.insert(m_table.Items(i).Category);
        if (m_table.Items(i).Caption.isEmpty())
            ++nameless;
    }
    EXPECT_EQ(codes.size(), 176);
    EXPECT_EQ(categories.size(), 15);
    EXPECT_EQ(nameless, 46);

    const TsqlCommand *begin = m_table.Find(7);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->Caption, QStringLiteral("Begin of Line"));
    EXPECT_EQ(begin->Description, QStringLiteral("Move cursor to beginning of line"));
    EXPECT_EQ(begin->Category, QStringLiteral("Cursor moving"));
    EXPECT_EQ(m_table.Find(352)->Description, QStringLiteral("Tab key"));
    EXPECT_EQ(m_table.Find(430)->Description, QStringLiteral("Drop marker to the current position"));
    EXPECT_EQ(m_table.Find(1003)->Description, QStringLiteral("Insert code template (or show templates list)"));
    // All entries of a code are walked from the found index on.
    const int first = m_table.IndexOf(7);
    const int second = m_table.IndexOf(7, first + 1);
    ASSERT_GE(second, 0);
    EXPECT_EQ(m_table.IndexOf(7, second + 1), -1);
    EXPECT_EQ(KeyMapToText(&m_table.Items(first).KeyMap), QStringLiteral("Home"));
    EXPECT_EQ(KeyMapToText(&m_table.Items(second).KeyMap), QStringLiteral("Ctrl+Q, S"));
    EXPECT_EQ(m_table.IndexOf(560), -1);
    EXPECT_EQ(m_table.IndexOf(561), -1);
}

TEST_F(CommandTable, FindsTheCommandOfTypedKeys)
{
    const TShortCut ctrlQ = Sc('Q', ksCtrl), ctrlK = Sc('K', ksCtrl), ctrlG = Sc('G', ksCtrl);
    struct TCase {
        const char *what;
        quint32 pair;
        int expected;
    } cases[] = {
        {"Ctrl+Q alone begins chords", Pair(ctrlQ), -1},
        {"Ctrl+K alone begins chords", Pair(ctrlK), -1},
        {"Ctrl+Q, S", Pair(ctrlQ, Sc('S')), 7},
        {"Ctrl+Q, P", Pair(ctrlQ, Sc('P')), 424},
        {"Ctrl+K, 3", Pair(ctrlK, Sc('3')), 414},
        {"Ctrl+Shift+3", Pair(Sc('3', ksCtrl | ksShift)), 414},
        {"Ctrl+3", Pair(Sc('3', ksCtrl)), 404},
        {"Esc", Pair(Sc(0x1B)), 431},
        {"Shift+Esc", Pair(Sc(0x1B, ksShift)), 432},
        {"Ctrl+G, Ctrl+T", Pair(ctrlG, Sc('T', ksCtrl)), 532},
        {"Ctrl+G, T is no chord of the table", Pair(ctrlG, Sc('T')), -1},
        {"Home", Pair(Sc(0x24)), 7},
        {"Ctrl+/", Pair(Sc(0xBF, ksCtrl)), 1011},
        {"Shift+Alt+Down", Pair(Sc(0x28, ksShift | ksAlt)), 204},
        {"a plain letter", Pair(Sc('S')), 0},
        {"an unbound key", Pair(Sc('W', ksCtrl | ksShift)), 0},
        {"no key", 0, 0},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(m_table.FindByShortCut(c.pair), c.expected) << c.what;
}

TEST(KeyCodes, ConvertBetweenTheirForms)
{
    const TKeyCode ctrlQ = MakeKeyCode('Q', ksCtrl);
    EXPECT_EQ(ctrlQ, (TKeyCode(4) << 16) | 'Q');
    EXPECT_EQ(KeyCodeToShortCut(ctrlQ), TShortCut(0x4000 | 'Q'));
    EXPECT_EQ(ShortCutToKeyCode(0x8000 | 0x2000 | 0x28), MakeKeyCode(0x28, ksShift | ksAlt));
    EXPECT_EQ(KeyCodeToText(ctrlQ), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(KeyCodeToText(MakeKeyCode(0x1B, ksShift)), QStringLiteral("Shift+Esc"));
    EXPECT_TRUE(KeyCodeToText(0).isEmpty());
    EXPECT_FALSE(KeyCodesEqual(0, 0));
    EXPECT_TRUE(KeyCodesEqual(ctrlQ, ctrlQ));
    EXPECT_FALSE(KeyCodesEqual(ctrlQ, MakeKeyCode('Q', ksCtrl | ksShift)));

    const TShortKeys chord = ShortCutToKeys(0x4000 | 'Q' | (quint32('S') << 16));
    ASSERT_EQ(chord.size(), 2);
    EXPECT_EQ(chord[0], ctrlQ);
    EXPECT_EQ(chord[1], MakeKeyCode('S', 0));
    EXPECT_EQ(KeysToShortCut(chord), TShortCut(0x4000 | 'Q'));
    EXPECT_EQ(KeysToShortCut({}), TShortCut(0));

    EXPECT_TRUE(KeysStartWith(chord, {ctrlQ}));
    EXPECT_TRUE(KeysStartWith(chord, chord));
    EXPECT_FALSE(KeysStartWith({ctrlQ}, chord));
    EXPECT_FALSE(KeysStartWith(chord, {}));
    EXPECT_FALSE(KeysStartWith({}, {ctrlQ}));

    // One table between Qt's keys and virtual keys, shifted US symbols
    // giving the key they are typed on.
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_NumberSign), quint16('3'));
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_Question), quint16(0xBF));
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_F5), quint16(0x74));
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_Shift), quint16(0));
    EXPECT_EQ(KeyEventToKeyCode(Qt::Key_Backtab, Qt::ShiftModifier), MakeKeyCode(0x09, ksShift));
    for (quint16 vk : {quint16('A'), quint16('7'), quint16(0x24), quint16(0xBB), quint16(0x70)})
        EXPECT_EQ(QtKeyToVirtualKey(VirtualKeyToQtKey(vk)), vk) << vk;
}

namespace
{
void TestLocalizer(const QString &key, const QString &, QString &result)
{
    if (key == QLatin1String("idsBeginOfLine"))
        result = QStringLiteral("Zeilenanfang");
    else if (key == QLatin1String("idsCursorMoving"))
        result = QStringLiteral("Cursor");
}
} // namespace

TEST(CommandTableTexts, AreLookedUpThroughTheMetadataLocalizer)
{
    SetMetaLocalizer(&TestLocalizer);
    TsqlCommands table;
    BuildEditorCommands(table);
    SetMetaLocalizer(nullptr);
    EXPECT_EQ(table.Find(7)->Caption, QStringLiteral("Zeilenanfang"));
    EXPECT_EQ(table.Find(7)->Category, QStringLiteral("Cursor"));
    EXPECT_EQ(table.Find(8)->Caption, QStringLiteral("End of Line"));
}

TEST(CommandTableTexts, TheProgramsTableIsBuiltOnRequest)
{
    TsqlCommands *before = EditorCommands();
    SetEditorCommands(nullptr);
    EXPECT_EQ(EditorCommands(), nullptr);
    InitEditorCommands();
    ASSERT_NE(EditorCommands(), nullptr);
    EXPECT_EQ(EditorCommands()->Count(), 210);
    SetEditorCommands(before);
}
