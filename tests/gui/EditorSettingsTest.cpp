// The editor's settings groups: defaults, the exceptions of Assign, the
// character-set name fallbacks, default colours from the lexer, the
// auto-correction replace list, key templates, and a round trip through
// the key store.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "QStringPrinter.h"
#include "common/StoringClasses.h"
#include "gui/CommonClasses.h"
#include "platform/KeyStore.h"

namespace
{
void AddSubstitution(TEditorAutoCorrection &ac, const QString &name,
                     std::initializer_list<std::pair<const char *, bool>> misprints)
{
    TSubstitution *s = ac.GetSubstitutions()->Add();
    s->Name = name;
    for (const auto &[text, ignore] : misprints) {
        TMisprint *m = s->GetMisprints()->Add();
        m->Name = QString::fromLatin1(text);
        m->Ignore = ignore;
    }
}
} // namespace

TEST(EditorSettings, ReplaceListOfTheSubstitutions)
{
    TEditorAutoCorrection ac;
    AddSubstitution(ac, QStringLiteral("SELECT"), {{"SLECT", false}, {"SELCET", false}});
    AddSubstitution(ac, QStringLiteral("FROM"), {{"FORM", true}});
    AddSubstitution(ac, QStringLiteral("WHERE"), {});
    AddSubstitution(ac, QStringLiteral("DELETE"), {{"DELTE", false}, {"DLETE", true}});
    QStringList list;
    ac.BuildReplaceList(list, false);
    EXPECT_EQ(list, QStringList({QStringLiteral("SLECT = SELECT"), QStringLiteral("SELCET = SELECT"),
                                 QStringLiteral("WHERE"), QStringLiteral("DELTE = DELETE")}));
    ac.Separator = QStringLiteral("->");
    ac.BuildReplaceList(list);
    EXPECT_EQ(list, QStringList({QStringLiteral("DELTE -> DELETE"), QStringLiteral("SELCET -> SELECT"),
                                 QStringLiteral("SLECT -> SELECT"), QStringLiteral("WHERE")}));

    // Defaults leave the substitutions.
    ac.IgnoreCase = false;
    ac.SetDefaults();
    EXPECT_TRUE(ac.IgnoreCase);
    EXPECT_EQ(ac.Separator, QStringLiteral("="));
    EXPECT_EQ(ac.GetSubstitutions()->Count(), 4);
}

TEST(EditorSettings, CharsetNamesFallBackOnEachOther)
{
    struct TCase {
        const char *open;
        const char *save;
        const char *expectedOpen;
        const char *expectedSave;
    } cases[] = {
        {"- Select character set manually -", "", "- Select character set manually -", ""},
        {"- Autodetect character set -", "", "- Autodetect character set -", ""},
        {"cp1251 (Windows Cyrillic)", "", "cp1251 (Windows Cyrillic)", "cp1251 (Windows Cyrillic)"},
        {"", "koi8-r", "koi8-r", "koi8-r"},
        {"cp1250", "utf-8", "cp1250", "utf-8"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.open);
        TEditorProperties p;
        p.SetLastOpenFileCharsetName(QString::fromLatin1(c.open));
        p.SetLastSaveFileCharsetName(QString::fromLatin1(c.save));
        EXPECT_EQ(p.GetLastOpenFileCharsetName(), QString::fromLatin1(c.expectedOpen));
        EXPECT_EQ(p.GetLastSaveFileCharsetName(), QString::fromLatin1(c.expectedSave));
    }
}

TEST(EditorSettings, AssignKeepsTheExceptions)
{
    TEditorGeneral source, target;
    source.UndoLimit = 7;
    source.DontAddBOM = true;
    source.TabMode = tmSmartTab;
    target.DontAddBOM = false;
    target.Assign(&source);
    EXPECT_EQ(target.UndoLimit, 7);
    EXPECT_EQ(target.TabMode, tmSmartTab);
    EXPECT_FALSE(target.DontAddBOM);

    TEditorColors colors, other;
    other.ServerType = KvMetaTypes::sqlMSSQL2K;
    other.SQLDialect = 3;
    other.GetKeyAttri()->BgColor = clRed;
    colors.Assign(&other);
    EXPECT_EQ(colors.GetKeyAttri()->BgColor, clRed);
    EXPECT_EQ(colors.ServerType, KvMetaTypes::sqlStandard);
    EXPECT_EQ(colors.SQLDialect, 0);

    TKeyTemplates templates, copy;
    templates.TemplateCase = 2;
    TKeyTemplate *t = templates.Add();
    t->Name = QStringLiteral("SEL");
    t->Value = QStringLiteral("SELECT | FROM #");
    EXPECT_TRUE(t->OldStyle);
    copy.Assign(&templates);
    EXPECT_EQ(copy.TemplateCase, 2);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.GetItem(0)->Value, QStringLiteral("SELECT | FROM #"));
    EXPECT_EQ(copy.IndexOfName(QStringLiteral("SEL")), 0);
    EXPECT_EQ(copy.IndexOfName(QStringLiteral("sel")), -1);
}

TEST(EditorSettings, DefaultColorsComeFromTheLexer)
{
    TEditorColors colors;
    ASSERT_EQ(colors.Attributes()->Count(), 24);
    EXPECT_EQ(colors.GetCollationAttri()->DisplayName, QStringLiteral("Collation"));
    const char *absent[] = {"Parenthesis matching", "Disabled breakpoint", "Available breakpoint",
                            "Conditional directive", "Collation"};
    for (int i = 0; i < 24; ++i) {
        TEditorColorAttribute *a = colors.GetAttribute(i);
        a->BgColor = 12345;
        a->UseDefForeground = true;
        a->GetFont()->Name = QStringLiteral("Sentinel");
    }
    // Without the init-lexer callback nothing happens.
    colors.SetDefaults();
    EXPECT_EQ(colors.GetKeyAttri()->BgColor, 12345);

    int loads = 0;
    colors.ServerType = KvMetaTypes::sqlMSSQL2K;
    colors.OnInitLexer = [&](TSQLUniSyn *, KvMetaTypes::TServerType type, int) {
        EXPECT_EQ(type, KvMetaTypes::sqlMSSQL2K);
        ++loads;
    };
    colors.SetDefaults();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(colors.GetKeyAttri()->GetFont()->Style.testFlag(fsBold));
    EXPECT_EQ(colors.GetKeyAttri()->GetFont()->Name, QStringLiteral("Courier New"));
    EXPECT_FALSE(colors.GetKeyAttri()->UseDefForeground);
    EXPECT_EQ(colors.GetCommentAttri()->BgColor, kv::RGBColor(239, 239, 239));
    for (const char *name : absent) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 24; ++i) {
            TEditorColorAttribute *a = colors.GetAttribute(i);
            if (a->DisplayName != QLatin1String(name))
                continue;
            EXPECT_EQ(a->BgColor, 12345);
            EXPECT_TRUE(a->UseDefForeground);
            EXPECT_EQ(a->GetFont()->Name, QStringLiteral("Sentinel"));
        }
    }
    // One attribute alone.
    colors.GetStringAttri()->BgColor = 1;
    colors.GetNumberAttri()->BgColor = 1;
    colors.LoadDefaultColors(colors.GetStringAttri());
    EXPECT_NE(colors.GetStringAttri()->BgColor, 1);
    EXPECT_EQ(colors.GetNumberAttri()->BgColor, 1);
}

TEST(EditorSettings, DefaultsOfTheGroups)
{
    TEditorProperties p;
    p.SetDefaults();
    const TEditorGeneral *g = p.GetGeneral();
    EXPECT_TRUE(g->Options.testFlag(soScrollLastLine));
    EXPECT_FALSE(g->Options.testFlag(soHideSelection));
    EXPECT_EQ(g->TabStops, QStringLiteral("4"));
    EXPECT_EQ(g->UndoLimit, 50);
    EXPECT_EQ(p.GetDisplay()->GetEditorFont()->Size, 10);
    EXPECT_EQ(p.GetDisplay()->GetNumberFont()->Size, 8);
    EXPECT_EQ(p.GetDisplay()->GutterColor, clBtnFace);
    EXPECT_EQ(p.GetDisplay()->RightMarginColor, kv::RGBColor(128, 128, 128));
    EXPECT_EQ(p.GetQuickCode()->CodeDelay, 1000);
    EXPECT_EQ(p.GetQuickCode()->ListSort, qsByName);
    EXPECT_EQ(p.GetLastOpenFileCharsetName(), QStringLiteral("- Autodetect character set -"));
    EXPECT_TRUE(p.LastSaveByteOrderMark);

    int filled = 0;
    TEditorQuickCode q;
    q.OnDefaults = [&](TEditorQuickCode *sender) {
        ++filled;
        sender->GetAttrCollection()->Add()->DisplayName = QStringLiteral("Field");
    };
    q.SetDefaults();
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(q.GetAttrCollection()->Count(), 1);
}

class EditorSettingsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        kv::KeyStoreTesting::ForgetAll();
    }
    void TearDown() override
    {
        kv::KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
};

TEST_F(EditorSettingsStore, RoundTripsThroughTheKeyStore)
{
    const QString key = QStringLiteral("Software\\Quen\\Test\\NewEditor");
    {
        TEditorProperties p;
        p.SetDefaults();
        p.GetGeneral()->Options |= soHideSelection;
        p.GetGeneral()->TabMode = tmSpaces;
        p.GetDisplay()->GetEditorFont()->Set(QStringLiteral("DejaVu Sans Mono"), 12, fsBold | fsItalic, clNavy);
        p.GetColors()->GetKeyAttri()->BgColor = clHighlight;
        p.GetColors()->GetKeyAttri()->Tag = 5;
        AddSubstitution(*p.GetAutoCorrection(), QStringLiteral("SELECT"), {{"SLECT", true}});
        p.SetLastOpenFileCharsetName(QStringLiteral("- Select character set manually -"));
        p.SetLastSaveFileCharsetName(QString());
        TRegistryStorage storage;
        storage.SetKeyPath(key);
        storage.SetInstance(&p);
        storage.Save();
    }
    {
        kv::TRegistry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\") + key + QStringLiteral("\\Colors\\KeyAttri")));
        EXPECT_EQ(reg.ReadInteger("BgColor"), clHighlight);
        EXPECT_LT(reg.ReadInteger("BgColor"), 0);
        ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\") + key + QStringLiteral("\\General")));
        EXPECT_EQ(reg.ReadString("TabMode"), QStringLiteral("tmSpaces"));
    }
    TEditorProperties loaded;
    loaded.SetDefaults();
    TRegistryStorage storage;
    storage.SetKeyPath(key);
    storage.SetInstance(&loaded);
    storage.Load();
    EXPECT_TRUE(loaded.GetGeneral()->Options.testFlag(soHideSelection));
    EXPECT_EQ(loaded.GetGeneral()->TabMode, tmSpaces);
    const TFont *font = loaded.GetDisplay()->GetEditorFont();
    EXPECT_EQ(font->Name, QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(font->Size, 12);
    EXPECT_EQ(font->Style, fsBold | fsItalic);
    EXPECT_EQ(font->Color, clNavy);
    EXPECT_EQ(loaded.GetColors()->GetKeyAttri()->BgColor, clHighlight);
    EXPECT_EQ(loaded.GetColors()->GetKeyAttri()->Tag, 5);
    ASSERT_EQ(loaded.GetAutoCorrection()->GetSubstitutions()->Count(), 1);
    const TSubstitution *s = loaded.GetAutoCorrection()->GetSubstitutions()->GetItem(0);
    ASSERT_EQ(s->GetMisprints()->Count(), 1);
    EXPECT_TRUE(s->GetMisprints()->GetItem(0)->Ignore);
    EXPECT_EQ(loaded.GetLastOpenFileCharsetName(), QStringLiteral("- Select character set manually -"));
    EXPECT_EQ(loaded.GetLastSaveFileCharsetName(), QString());
}
