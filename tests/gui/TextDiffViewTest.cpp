// The text diff view: paired scrolling, the shared synchronization switch,
// copying the definition and the line formats.

#include "gui/TextDiffView.h"
#include "compare/BaseClasses.h"
#include "compare/MsDBKelvaneConsts.h"
#include "compare/MsDBKelvaneOptions.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "platform/KeyStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace
{

class TDiffViewTestClasses : public TBaseClasses
{
public:
    TConnectionPrefsClass GetConnectionPrefsClass() const override { return {}; }
    TAssignPrefsClass GetAssignPrefsClass() const override { return {}; }
    TkvlDatabaseItemClass GetDatabaseItemClass() const override { return {}; }
    TScriptExecuterClass GetScriptExecuterClass() const override { return {}; }
    TMetaRepositoryClass GetRepositoryClass() const override { return {}; }
    TkvlCompareOptionsClass GetCompareOptionsClass() const override
    {
        return [] { return std::unique_ptr<TkvlCompareOptions>(new TnewMsCompareOptions()); };
    }
    TBaseProjectOptionsClass GetProjectOptionsClass() const override { return {}; }
    TMetaDatabaseClass GetDatabaseClass() const override { return {}; }
    const TBaseCompareConsts *GetCompareConstsClass() const override { return TMsCompareConsts::Instance(); }
    THostClass GetHostClass() const override { return {}; }
    bool HasTransactions() const override { return true; }
    bool SameServerVersion(TMetaDatabase *, TMetaDatabase *) const override { return true; }
};

QString NumberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("SELECT %1 AS a_rather_long_column_name_to_scroll_sideways_%1\n").arg(i);
    return text;
}

class TextDiffView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        kv::KeyStoreTesting::ForgetAll();
        InstallGlobalClasses(std::make_unique<TDiffViewTestClasses>());
        InitCompareCaptions(TMsCompareConsts::Instance());
        AppSettings = new TAppSettings();
        AppSettings->SetDefSynchronization(true);
        m_savedColors = TfrmTextDiff::LineFormatColorSource;
        TfrmTextDiff::LineFormatColorSource = [](const QString &name) {
            return name == QLatin1String("AddedLinesFormat") ? QColor(0, 200, 0) : QColor(200, 0, 0);
        };
        m_left = std::make_unique<TfrmTextDiff>();
        m_right = std::make_unique<TfrmTextDiff>();
        m_left->Partner = m_right.get();
        m_right->Partner = m_left.get();
        for (TfrmTextDiff *f : {m_left.get(), m_right.get()}) {
            f->resize(400, 300);
            f->show();
        }
    }
    void TearDown() override
    {
        m_left.reset();
        m_right.reset();
        TfrmTextDiff::LineFormatColorSource = m_savedColors;
        delete AppSettings;
        AppSettings = nullptr;
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
    }

    // Counts the vertical scroll notifications of a memo.
    static void CountScrolls(TSQLUniMemo *memo, int &count)
    {
        QObject::connect(memo, &QsciScintillaBase::SCN_UPDATEUI, memo, [&count](int updated) {
            if (updated & QsciScintillaBase::SC_UPDATE_V_SCROLL)
                ++count;
        });
    }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(10);
        }
    }

    QTemporaryDir m_config;
    QByteArray m_savedConfig;
    std::function<QColor(const QString &)> m_savedColors;
    std::unique_ptr<TfrmTextDiff> m_left, m_right;
};

} // namespace

TEST_F(TextDiffView, ScrollingOneMovesThePartnerOnceWithoutEcho)
{
    m_left->SetText(NumberedLines(2000));
    m_right->SetText(NumberedLines(2000));
    Settle();
    int leftScrolls = 0, rightScrolls = 0;
    CountScrolls(m_left->meObjectDef, leftScrolls);
    CountScrolls(m_right->meObjectDef, rightScrolls);

    m_left->meObjectDef->setFirstVisibleLine(500);
    Settle();
    EXPECT_EQ(m_right->meObjectDef->firstVisibleLine(), 500);
    EXPECT_EQ(leftScrolls, 1);
    EXPECT_EQ(rightScrolls, 1);

    // Sideways as well, from the other view.
    m_right->meObjectDef->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 40ul);
    Settle();
    EXPECT_EQ(m_left->meObjectDef->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET), 40);
    EXPECT_EQ(m_left->meObjectDef->firstVisibleLine(), 500);
}

TEST_F(TextDiffView, SwitchingSynchronizationOffIsSharedAndStopsScrolling)
{
    m_left->SetText(NumberedLines(2000));
    m_right->SetText(NumberedLines(2000));
    EXPECT_TRUE(m_left->aSynchronization->isChecked());
    EXPECT_TRUE(m_right->aSynchronization->isChecked());

    ASSERT_NE(m_left->PopupMenu(), nullptr);
    QAction *item = nullptr;
    for (QAction *a : m_left->PopupMenu()->actions())
        if (a == m_left->aSynchronization)
            item = a;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isCheckable());
    item->trigger();

    EXPECT_FALSE(AppSettings->GetDefSynchronization());
    EXPECT_FALSE(m_left->aSynchronization->isChecked());
    EXPECT_TRUE(m_right->aSynchronization->isChecked());
    m_right->ActionListUpdate();
    EXPECT_FALSE(m_right->aSynchronization->isChecked());

    Settle();
    m_left->meObjectDef->setFirstVisibleLine(300);
    Settle();
    EXPECT_EQ(m_right->meObjectDef->firstVisibleLine(), 0);
}

TEST_F(TextDiffView, CopyPutsTheUnicodeTextOnTheClipboard)
{
    const QString text = QStringLiteral("SELECT N'Привет'");
    m_left->SetText(text);
    m_left->aCopyDefinition->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), text);

    m_left->Clear();
    EXPECT_TRUE(m_left->meObjectDef->text().isEmpty());
    int line = -1, index = -1;
    m_left->meObjectDef->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(index, 0);
}

TEST_F(TextDiffView, LineFormatsDrawTheirBackground)
{
    m_left->SetText(QStringLiteral("a\nb\nc\n"));
    m_left->SetLineFormat(1, QStringLiteral("AddedLinesFormat"));
    EXPECT_EQ(m_left->LineFormat(1), QStringLiteral("AddedLinesFormat"));
    EXPECT_EQ(m_left->LineFormat(0), QString());
    m_left->SetLineFormat(2, QStringLiteral("DeletedLinesFormat"));
    m_left->SetLineFormat(2, QString());
    EXPECT_EQ(m_left->LineFormat(2), QString());
    EXPECT_EQ(TfrmTextDiff::LineFormatMarker(QStringLiteral("DiffLinesFormat")), 16);
    EXPECT_EQ(TfrmTextDiff::LineFormatMarker(QStringLiteral("DeletedLinesFormat")), 19);
    EXPECT_EQ(TfrmTextDiff::LineFormatMarker(QStringLiteral("Nothing")), -1);
    Settle();

    TSQLUniMemo *memo = m_left->meObjectDef;
    const QImage image = memo->viewport()->grab().toImage();
    const int lineHeight = int(memo->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0ul));
    ASSERT_GT(lineHeight, 0);
    const int x = image.width() - 5;
    EXPECT_EQ(QColor(image.pixel(x, lineHeight + lineHeight / 2)), QColor(0, 200, 0));
    EXPECT_NE(QColor(image.pixel(x, lineHeight / 2)), QColor(0, 200, 0));
    EXPECT_NE(QColor(image.pixel(x, 2 * lineHeight + lineHeight / 2)), QColor(200, 0, 0));
}

namespace
{
// The family of the font a memo draws a style with.
QFont StyleFont(TSQLUniMemo *memo, int style)
{
    char family[256] = {};
    memo->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, (unsigned long)style, family);
    QFont f(QString::fromUtf8(family));
    return f;
}
} // namespace

// Both views of a difference highlight SQL in the editor's fixed font, also
// inside a form whose own font is proportional; the line formats draw over
// the highlighting.
TEST_F(TextDiffView, BothViewsHighlightInTheEditorsFixedFont)
{
    QWidget holder;
    // The views go back to the fixture before the holder goes.
    struct TGiveBack {
        std::vector<QWidget *> Views;
        ~TGiveBack()
        {
            for (QWidget *w : Views)
                w->setParent(nullptr);
        }
    } giveBack{{m_left.get(), m_right.get()}};
    auto *layout = new QVBoxLayout(&holder);
    m_left->setParent(&holder);
    m_right->setParent(&holder);
    layout->addWidget(m_left.get());
    layout->addWidget(m_right.get());
    holder.setFont(QFont(QStringLiteral("Sans Serif"), 9));
    holder.show();
    const QString procedure = QStringLiteral("CREATE PROCEDURE dbo.p AS\nSELECT 1 -- note\n");
    for (TfrmTextDiff *view : {m_left.get(), m_right.get()}) {
        view->SetText(procedure);
        view->SetLineFormat(1, QStringLiteral("AddedLinesFormat"));
    }
    Settle();
    for (TfrmTextDiff *view : {m_left.get(), m_right.get()}) {
        TSQLUniMemo *memo = view->meObjectDef;
        memo->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
        ASSERT_NE(memo->SyntaxAnalyzer(), nullptr);
        EXPECT_EQ(memo->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), long(ssKeyword));
        EXPECT_TRUE(QFontInfo(memo->SyntaxAnalyzer()->font(ssDefault)).fixedPitch());
        EXPECT_TRUE(QFontInfo(StyleFont(memo, ssDefault)).fixedPitch())
            << StyleFont(memo, ssDefault).family().toStdString();
        EXPECT_EQ(view->LineFormat(1), QStringLiteral("AddedLinesFormat"));
    }
}
