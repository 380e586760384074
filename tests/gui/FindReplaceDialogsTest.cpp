// The find, replace and script conversion dialogs: the rules between their
// controls, what they leave in the search records and the histories, the
// conversion preview, and how the editor frame shows them.

#include "DialogDriver.h"
#include "QStringPrinter.h"

#include "common/CharsetEncoding.h"
#include "common/StringListStorage.h"
#include "compare/BaseDbKelvaneItems.h"
#include "gui/BaseF.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/EditFrame.h"
#include "gui/FindTextFm.h"
#include "gui/KeyMapping.h"
#include "gui/ReplaceTextFm.h"
#include "gui/SQLUniMemo.h"
#include "gui/SearchEngine.h"
#include "gui/SelectCodePageFm.h"
#include "gui/vtDialogs.h"
#include "platform/Iconv.h"
#include "platform/KeyStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFontInfo>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// A key store in a temporary folder and the program's search records.
class SearchDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        kv::KeyStoreTesting::ForgetAll();
        SetGlobalSearchInfos(&m_infos);
    }
    void TearDown() override
    {
        SetDialogAnswerer(nullptr);
        SetGlobalSearchInfos(nullptr);
        FreeKVLConsts();
        if (TBaseQuenAppConsts *family = GetAppConsts())
            FreeAppConsts(family);
        kv::KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
    }

    static QStringList Items(const QComboBox *edit)
    {
        QStringList items;
        for (int i = 0; i < edit->count(); ++i)
            items << edit->itemText(i);
        return items;
    }
    static QStringList StoredHistory(const QString &name)
    {
        QStringList list;
        LoadMRUListFromRegistry(list, SearchHistoryKey(name));
        return list;
    }
    // Runs the dialog; `act` closes it once it shows.
    static int Run(QDialog &dialog, std::function<void(QDialog *)> act)
    {
        WhenShown([&dialog, act](QWidget *box) {
            if (box != &dialog) {
                ADD_FAILURE() << "another box showed";
                static_cast<QDialog *>(box)->reject();
                return;
            }
            act(&dialog);
        });
        return dialog.exec();
    }

    QTemporaryDir m_config;
    QByteArray m_savedConfig;
    TSearchInfos m_infos;
};

} // namespace

TEST_F(SearchDialogs, FindRegularExpressionAndScopeRules)
{
    m_infos.Find.Options = soRegularExpr | soWholeWords | soCaseSensitive;
    m_infos.Find.FindText = QStringLiteral("a.*b");
    TfmFindText dialog;
    dialog.show();
    QApplication::processEvents();
    // Regular expressions ticked at the start: no whole words.
    EXPECT_TRUE(dialog.chReg->isChecked());
    EXPECT_FALSE(dialog.chWhole->isEnabled());
    EXPECT_FALSE(dialog.chWhole->isChecked());
    dialog.chReg->click();
    EXPECT_TRUE(dialog.chWhole->isEnabled());
    EXPECT_FALSE(dialog.chWhole->isChecked());
    // The histories complete without case unless the case counts.
    EXPECT_EQ(dialog.cbFind->completer()->caseSensitivity(), Qt::CaseSensitive);
    dialog.chCase->click();
    EXPECT_EQ(dialog.cbFind->completer()->caseSensitivity(), Qt::CaseInsensitive);

    // The selection as scope forces the entire scope; back on Global the
    // origin is free again and keeps its value.
    ASSERT_EQ(dialog.rgOrigin->ItemIndex(), 0);
    dialog.rgScope->Button(1)->click();
    EXPECT_FALSE(dialog.rgOrigin->isEnabled());
    EXPECT_EQ(dialog.rgOrigin->ItemIndex(), 1);
    dialog.rgScope->Button(0)->click();
    EXPECT_TRUE(dialog.rgOrigin->isEnabled());
    EXPECT_EQ(dialog.rgOrigin->ItemIndex(), 1);
    dialog.rgOrigin->Button(0)->click();
    EXPECT_EQ(dialog.rgOrigin->ItemIndex(), 0);
}

TEST_F(SearchDialogs, FindLoadsTheRecordsChoicesWithTheScopeOverTheOrigin)
{
    m_infos.Find.Direction = true;
    m_infos.Find.Origin = false;
    m_infos.Find.Scope = true;
    m_infos.Find.ModalResult = 8;
    TfmBaseFindText dialog;
    EXPECT_EQ(m_infos.Find.ModalResult, 0);
    EXPECT_EQ(dialog.rgDirection->ItemIndex(), 1);
    EXPECT_EQ(dialog.rgScope->ItemIndex(), 1);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.rgOrigin->ItemIndex(), 1);
    EXPECT_FALSE(dialog.rgOrigin->isEnabled());
    // The base dialog has no help topic and no history.
    EXPECT_EQ(dialog.HelpContext, 0);
    EXPECT_EQ(dialog.cbFind->count(), 0);
}

TEST_F(SearchDialogs, EmptyFindTextDisablesOkAndShowAll)
{
    TfmFindText dialog;
    dialog.show();
    QApplication::processEvents();
    EXPECT_FALSE(dialog.buNext->isEnabled());
    EXPECT_FALSE(dialog.buAll->isEnabled());
    // Enter does nothing then.
    PressKey(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClicks(dialog.cbFind, QStringLiteral("x"));
    EXPECT_TRUE(dialog.buNext->isEnabled());
    EXPECT_TRUE(dialog.buAll->isEnabled());
    dialog.cbFind->setEditText(QString());
    EXPECT_FALSE(dialog.aOK->isEnabled());
    EXPECT_FALSE(dialog.aReplaceAll->isEnabled());
    EXPECT_EQ(dialog.HelpContext, 9100);
    dialog.hide();
}

TEST_F(SearchDialogs, CancelEscapeAndTheCloseBoxGiveTwo)
{
    m_infos.Find.FindText = QStringLiteral("keep");
    const std::function<void(QDialog *)> closers[] = {
        [](QDialog *d) { PressKey(d, Qt::Key_Escape); },
        [](QDialog *d) { d->close(); },
        [](QDialog *d) { static_cast<TfmFindText *>(d)->buCancel->click(); },
    };
    for (const auto &close : closers) {
        TfmFindText dialog;
        dialog.SetFindText(QStringLiteral("changed"));
        EXPECT_EQ(Run(dialog, close), mrCancel);
        EXPECT_EQ(m_infos.Find.ModalResult, 0);
        EXPECT_EQ(m_infos.Find.FindText, QStringLiteral("keep"));
    }
    EXPECT_TRUE(StoredHistory(QStringLiteral("FindText")).isEmpty());
}

TEST_F(SearchDialogs, OkStoresTheRecordAndKeepsFourteenTextsInTheHistory)
{
    for (int i = 0; i < 15; ++i) {
        TfmFindText dialog;
        EXPECT_EQ(Run(dialog,
                      [i](QDialog *d) {
                          auto *f = static_cast<TfmFindText *>(d);
                          f->SetFindText(QStringLiteral("text %1").arg(i));
                          if (i == 14) {
                              f->chCase->setChecked(true);
                              f->chDropMarkers->setChecked(true);
                              f->rgDirection->Button(1)->click();
                              f->rgScope->Button(1)->click();
                          }
                          f->buNext->click();
                      }),
                  mrOk);
    }
    EXPECT_EQ(m_infos.Find.ModalResult, mrOk);
    EXPECT_EQ(m_infos.Find.FindText, QStringLiteral("text 14"));
    EXPECT_EQ(m_infos.Find.Options, soCaseSensitive | soStackMarker);
    EXPECT_TRUE(m_infos.Find.Direction);
    EXPECT_TRUE(m_infos.Find.Scope);
    EXPECT_TRUE(m_infos.Find.Origin);

    QStringList expected;
    for (int i = 14; i >= 1; --i)
        expected << QStringLiteral("text %1").arg(i);
    EXPECT_EQ(StoredHistory(QStringLiteral("FindText")), expected);

    // Read back in its order after a restart; a repeated text moves up.
    kv::KeyStoreTesting::ForgetAll();
    {
        TfmFindText dialog;
        EXPECT_EQ(Items(dialog.cbFind), expected);
        EXPECT_EQ(dialog.GetFindText(), QStringLiteral("text 14"));
        Run(dialog, [](QDialog *d) {
            auto *f = static_cast<TfmFindText *>(d);
            f->SetFindText(QStringLiteral("text 5"));
            f->buNext->click();
        });
    }
    expected.removeAll(QStringLiteral("text 5"));
    expected.prepend(QStringLiteral("text 5"));
    EXPECT_EQ(StoredHistory(QStringLiteral("FindText")), expected);
}

TEST_F(SearchDialogs, ShowAllStoresEightAndLeavesTheHistory)
{
    TfmFindText dialog;
    EXPECT_EQ(Run(dialog,
                  [](QDialog *d) {
                      auto *f = static_cast<TfmFindText *>(d);
                      f->SetFindText(QStringLiteral("all of them"));
                      f->buAll->click();
                  }),
              mrAll);
    EXPECT_EQ(m_infos.Find.ModalResult, mrAll);
    EXPECT_EQ(m_infos.Find.FindText, QStringLiteral("all of them"));
    EXPECT_TRUE(StoredHistory(QStringLiteral("FindText")).isEmpty());
}

TEST_F(SearchDialogs, FindKeepsTheRecordsReplaceOptions)
{
    // The find dialog has no check boxes for the replace options: OK leaves
    // them in the record as they were.
    m_infos.Find.FindText = QStringLiteral("x");
    m_infos.Find.Options = soPromptOnReplace | soReplaceWithTemplate | soWholeWords;
    TfmFindText dialog;
    EXPECT_EQ(Run(dialog,
                  [](QDialog *d) {
                      auto *f = static_cast<TfmFindText *>(d);
                      f->chWhole->setChecked(false);
                      f->chCase->setChecked(true);
                      f->buNext->click();
                  }),
              mrOk);
    EXPECT_EQ(m_infos.Find.Options, soPromptOnReplace | soReplaceWithTemplate | soCaseSensitive);
}

TEST_F(SearchDialogs, ReplaceTemplateFollowsRegularExpressions)
{
    // A template flag without regular expressions does not survive the
    // opening.
    m_infos.Replace.Options = soReplaceWithTemplate;
    {
        TfmReplaceText dialog;
        dialog.show();
        QApplication::processEvents();
        EXPECT_FALSE(dialog.cbReplaceWithTempl->isEnabled());
        EXPECT_FALSE(dialog.cbReplaceWithTempl->isChecked());
        EXPECT_EQ(dialog.HelpContext, 9200);
        dialog.hide();
    }
    m_infos.Replace.Options = soRegularExpr | soReplaceWithTemplate | soPromptOnReplace;
    TfmReplaceText dialog;
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.cbReplaceWithTempl->isEnabled());
    EXPECT_TRUE(dialog.cbReplaceWithTempl->isChecked());
    EXPECT_FALSE(dialog.chWhole->isEnabled());
    dialog.chReg->click();
    EXPECT_FALSE(dialog.cbReplaceWithTempl->isEnabled());
    EXPECT_FALSE(dialog.cbReplaceWithTempl->isChecked());
    EXPECT_TRUE(dialog.chWhole->isEnabled());
    dialog.chReg->click();
    EXPECT_TRUE(dialog.cbReplaceWithTempl->isEnabled());
    EXPECT_FALSE(dialog.cbReplaceWithTempl->isChecked());
    dialog.hide();
}

TEST_F(SearchDialogs, ReplaceResultsRecordAndHistories)
{
    // Replace All: 8, both texts and the flags stored, no history.
    {
        TfmReplaceText dialog;
        EXPECT_EQ(Run(dialog,
                      [](QDialog *d) {
                          auto *r = static_cast<TfmReplaceText *>(d);
                          r->SetFindText(QStringLiteral("(\\w+)"));
                          r->SetReplaceText(QStringLiteral("[$1]"));
                          r->chReg->click();
                          r->cbReplaceWithTempl->click();
                          r->chPrompt->click();
                          r->buAll->click();
                      }),
                  mrAll);
    }
    EXPECT_EQ(m_infos.Replace.ModalResult, mrAll);
    EXPECT_EQ(m_infos.Replace.FindText, QStringLiteral("(\\w+)"));
    EXPECT_EQ(m_infos.Replace.ReplaceText, QStringLiteral("[$1]"));
    EXPECT_EQ(m_infos.Replace.Options, soRegularExpr | soReplaceWithTemplate | soPromptOnReplace);
    EXPECT_TRUE(StoredHistory(QStringLiteral("FindText")).isEmpty());
    EXPECT_TRUE(StoredHistory(QStringLiteral("ReplaceText")).isEmpty());
    // The find record is not the replace dialog's.
    EXPECT_TRUE(m_infos.Find.FindText.isEmpty());

    // Replace: 1 and each text into its own history.
    {
        TfmReplaceText dialog;
        EXPECT_EQ(dialog.GetReplaceText(), QStringLiteral("[$1]"));
        EXPECT_EQ(Run(dialog,
                      [](QDialog *d) {
                          auto *r = static_cast<TfmReplaceText *>(d);
                          r->SetFindText(QStringLiteral("Заказы"));
                          r->SetReplaceText(QStringLiteral("Orders"));
                          r->buNext->click();
                      }),
                  mrOk);
    }
    EXPECT_EQ(StoredHistory(QStringLiteral("FindText")), QStringList{QStringLiteral("Заказы")});
    EXPECT_EQ(StoredHistory(QStringLiteral("ReplaceText")), QStringList{QStringLiteral("Orders")});
    TfmReplaceText again;
    EXPECT_EQ(Items(again.cbFind), QStringList{QStringLiteral("Заказы")});
    EXPECT_EQ(Items(again.cbReplace), QStringList{QStringLiteral("Orders")});
}

// ---- the editor frame's use -------------------------------------------------------------------

namespace
{
class FrameDialogs : public SearchDialogs
{
protected:
    void SetUp() override
    {
        SearchDialogs::SetUp();
        BuildEditorCommands(m_table);
        SetEditorCommands(&m_table);
    }
    void TearDown() override
    {
        TBaseEditFrame::SelectCodePageDialog = nullptr;
        SetEditorCommands(nullptr);
        SearchDialogs::TearDown();
    }
    TsqlCommands m_table;
};

template <class T> void WhenDialogShown(std::function<void(T *)> act)
{
    WhenShown([act](QWidget *box) {
        auto *dialog = qobject_cast<T *>(box);
        if (!dialog) {
            ADD_FAILURE() << "not the dialog expected: " << box->metaObject()->className();
            static_cast<QDialog *>(box)->reject();
            return;
        }
        act(dialog);
    });
}
} // namespace

TEST_F(FrameDialogs, FindSucceedsForOkAndAllReplaceForAllButCancel)
{
    TEditFrame frame;
    frame.SetText(QStringLiteral("select a from t"));
    const struct {
        const char *button;
        bool found;
    } finds[] = {{"buNext", true}, {"buAll", true}, {"buCancel", false}};
    for (const auto &c : finds) {
        WhenDialogShown<TfmFindText>([&c](TfmFindText *d) {
            d->SetFindText(QStringLiteral("from"));
            d->findChild<QPushButton *>(QLatin1String(c.button))->click();
        });
        EXPECT_EQ(frame.ShowFindDialog(), c.found) << c.button;
    }

    const struct {
        const char *button; // empty: the close box
        bool accepted;
    } replaces[] = {{"buNext", true}, {"buAll", true}, {"buCancel", false}, {"", false}};
    for (const auto &c : replaces) {
        WhenDialogShown<TfmReplaceText>([&c](TfmReplaceText *d) {
            if (*c.button)
                d->findChild<QPushButton *>(QLatin1String(c.button))->click();
            else
                d->close();
        });
        EXPECT_EQ(frame.ShowReplaceDialog(QStringLiteral("from"), false), c.accepted) << c.button;
    }
    EXPECT_EQ(m_infos.Replace.FindText, QStringLiteral("from"));
}

TEST_F(FrameDialogs, ReplaceOpensOnTheFramesScopeAndOrigin)
{
    TEditFrame frame;
    bool scope = false, origin = false;
    QString text;
    for (bool inSelection : {true, false}) {
        WhenDialogShown<TfmReplaceText>([&](TfmReplaceText *d) {
            scope = d->rgScope->ItemIndex() == 1;
            origin = d->rgOrigin->ItemIndex() == 1;
            text = d->GetFindText();
            d->reject();
        });
        frame.ShowReplaceDialog(QStringLiteral("t1"), inSelection);
        EXPECT_EQ(scope, inSelection);
        EXPECT_TRUE(origin); // without "find text at cursor": the entire scope
        EXPECT_EQ(text, QStringLiteral("t1"));
    }
    // The base frame shows the base dialogs.
    TBaseEditFrame base;
    WhenDialogShown<TfmBaseFindText>([](TfmBaseFindText *d) {
        EXPECT_EQ(qobject_cast<TfmFindText *>(d), nullptr);
        d->reject();
    });
    EXPECT_FALSE(base.ShowFindDialog());
    WhenDialogShown<TfmBaseReplaceText>([](TfmBaseReplaceText *d) {
        EXPECT_EQ(qobject_cast<TfmReplaceText *>(d), nullptr);
        d->buAll->click();
    });
    EXPECT_TRUE(base.ShowReplaceDialog(QStringLiteral("x"), false));
}

// ---- script conversion ------------------------------------------------------------------------

namespace
{
class ScriptConversion : public FrameDialogs
{
protected:
    void SetUp() override
    {
        FrameDialogs::SetUp();
        kv::SetACP(1251);
        m_savedEngine = GetEngineCode();
        SetEngineCode(3); // SQL Server
    }
    void TearDown() override
    {
        SetEngineCode(m_savedEngine);
        kv::SetACP(0);
        FrameDialogs::TearDown();
    }
    // About `size` bytes of Cyrillic text in Windows-1251, lines of CR LF.
    static QByteArray CyrillicScript(qsizetype size)
    {
        const QByteArray line =
            EncodeString(QStringLiteral("UPDATE [Заказы] SET [Сумма] = 1 WHERE [Клиент] = N'Иванов'\r\n"),
                         CharsetIndexOfCodePage(1251));
        QByteArray bytes;
        while (bytes.size() < size)
            bytes += line;
        bytes.truncate(size);
        return bytes;
    }
    static int CharsetIndexOfCodePage(int codePage)
    {
        for (int i = 1; i < CharsetCount; ++i)
            if (CharsetCodePage(i) == codePage)
                return i;
        return 0;
    }
    int m_savedEngine = 0;
    static int Row(const QListWidget *list, const QString &name)
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == name)
                return i;
        return -1;
    }
};

// A dialog whose list offers a set that cannot be converted.
class TBrokenCharsetDialog : public TfmBaseSelectCodePage
{
public:
    explicit TBrokenCharsetDialog(int broken) : m_broken(broken) {}
    void FillEncodingList() override
    {
        lbEncList->addItem(GetCharsetName(CharsetUtf8));
        lbEncList->addItem(GetCharsetName(m_broken));
    }

private:
    int m_broken;
};
} // namespace

TEST_F(ScriptConversion, AnsiFileOpensOnWindowsDefaultAndPreviewsItsFirst100KB)
{
    ASSERT_EQ(CharsetCodePage(DefaultCharsetIndex()), 1251);
    const QByteArray bytes = CyrillicScript(1024 * 1024);
    kv::TMemoryByteStream stream(bytes);
    stream.SetPosition(77);
    TfmSelectCodePage dialog;
    dialog.CreateForm();
    EXPECT_EQ(dialog.lbEncList->count(), 26);
    dialog.SetStream(&stream);
    EXPECT_TRUE(dialog.rbWinDef->isChecked());
    EXPECT_FALSE(dialog.lbEncList->isEnabled());
    EXPECT_EQ(dialog.GetSelectedCharset(), DefaultCharsetIndex());
    QString expected;
    DecodeString(bytes.left(TfmBaseSelectCodePage::PreviewSize), DefaultCharsetIndex(), expected);
    EXPECT_EQ(expected.size(), 102400);
    EXPECT_EQ(dialog.PreviewText(), expected);
    EXPECT_TRUE(dialog.EditFm->ReadOnly());
    // The caller's stream is where it was.
    EXPECT_EQ(stream.Position(), 77);

    // Other encoding: the list comes back on its previous line.
    dialog.rbOther->click();
    EXPECT_TRUE(dialog.lbEncList->isEnabled());
    EXPECT_EQ(dialog.lbEncList->currentRow(), 0);
    const int utf8 = Row(dialog.lbEncList, GetCharsetName(CharsetUtf8));
    ASSERT_GE(utf8, 0);
    dialog.lbEncList->setCurrentRow(utf8);
    EXPECT_EQ(dialog.GetSelectedCharset(), CharsetUtf8);
    dialog.rbWinDef->click();
    EXPECT_FALSE(dialog.lbEncList->isEnabled());
    EXPECT_TRUE(dialog.lbEncList->selectedItems().isEmpty());
    EXPECT_EQ(dialog.PreviewText(), expected);
    dialog.rbOther->click();
    EXPECT_EQ(dialog.lbEncList->currentRow(), utf8);
    EXPECT_EQ(dialog.GetSelectedCharset(), CharsetUtf8);
}

TEST_F(ScriptConversion, DetectedSetsAndWhatEachChoiceGives)
{
    const QString text = QStringLiteral("select N'Grüße' -- 東京");
    kv::TMemoryByteStream utf8(text.toUtf8());
    TfmSelectCodePage dialog;
    dialog.CreateForm();
    // No database set: "Database default" cannot be chosen.
    EXPECT_FALSE(dialog.rbDBDef->isEnabled());
    dialog.SetStream(&utf8);
    EXPECT_TRUE(dialog.rbOther->isChecked());
    EXPECT_EQ(dialog.lbEncList->currentItem()->text(), GetCharsetName(CharsetUtf8));
    EXPECT_EQ(dialog.GetSelectedCharset(), CharsetUtf8);
    EXPECT_EQ(dialog.PreviewText(), text);

    // A set the list lacks: no line, nothing to convert with.
    dialog.SelectCharset(CharsetBase64, true);
    EXPECT_TRUE(dialog.rbOther->isChecked());
    EXPECT_EQ(dialog.GetSelectedCharset(), 0);
    EXPECT_EQ(dialog.PreviewText(), QStringLiteral("-- Encoding is not available --"));
    // Forced, even the ANSI set is an other encoding.
    dialog.SelectCharset(DefaultCharsetIndex(), true);
    EXPECT_TRUE(dialog.rbOther->isChecked());
    EXPECT_EQ(dialog.GetSelectedCharset(), DefaultCharsetIndex());
    dialog.SelectCharset(DefaultCharsetIndex(), false);
    EXPECT_TRUE(dialog.rbWinDef->isChecked());

    // A database value offers its choice and starts on Windows default.
    dialog.SetDatabaseCharset(7);
    EXPECT_TRUE(dialog.rbDBDef->isEnabled());
    EXPECT_TRUE(dialog.rbWinDef->isChecked());
    dialog.rbDBDef->click();
    EXPECT_EQ(dialog.GetSelectedCharset(), 0); // no database set is known here
    EXPECT_EQ(dialog.PreviewText(), QStringLiteral("-- Encoding is not available --"));

    // UCS-2 is previewed as it stands.
    const QString wide = QStringLiteral("print N'Ω'");
    QByteArray ucs2("\xFF\xFE", 2);
    ucs2.append(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2);
    kv::TMemoryByteStream unicode(ucs2);
    TfmSelectCodePage second;
    second.CreateForm();
    second.SetStream(&unicode);
    EXPECT_EQ(second.GetSelectedCharset(), CharsetUcs2);
    EXPECT_EQ(second.PreviewText(), wide);
}

// The preview highlights the script in the editor's fixed font.
TEST_F(ScriptConversion, PreviewHighlightsInTheEditorsFont)
{
    const QString text = QStringLiteral("CREATE PROCEDURE dbo.p AS SELECT 1");
    kv::TMemoryByteStream utf8(text.toUtf8());
    TfmSelectCodePage dialog;
    dialog.CreateForm();
    dialog.SetStream(&utf8);
    TSQLUniMemo *memo = dialog.EditFm->smmEdit;
    memo->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    ASSERT_NE(memo->SyntaxAnalyzer(), nullptr);
    EXPECT_EQ(memo->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), long(ssKeyword));
    EXPECT_TRUE(QFontInfo(memo->SyntaxAnalyzer()->font(ssDefault)).fixedPitch());
}

TEST_F(ScriptConversion, AConversionErrorShowsInThePreviewAndTheDialogStaysOpen)
{
    // A set that this machine cannot convert.
    int broken = 0;
    for (int i = 1; i < CharsetCount && !broken; ++i) {
        if (i == CharsetUcs2 || GetCharsetName(i).isEmpty())
            continue;
        kv::TMemoryByteStream probe(QByteArray("abc"));
        try {
            RecodeStreamToUnicode(i, probe);
        } catch (const Exception &) {
            broken = i;
        }
    }
    if (!broken)
        GTEST_SKIP() << "every character set converts here";
    kv::TMemoryByteStream stream(QByteArray("select 1"));
    TBrokenCharsetDialog dialog(broken);
    bool stayedOpen = false;
    QString preview;
    WhenShown([&](QWidget *) {
        dialog.rbOther->click();
        dialog.lbEncList->setCurrentRow(1);
        QApplication::processEvents();
        preview = dialog.PreviewText();
        stayedOpen = dialog.isVisible();
        dialog.lbEncList->setCurrentRow(0);
        dialog.buOK->click();
    });
    dialog.CreateForm();
    dialog.SetStream(&stream);
    EXPECT_EQ(dialog.exec(), mrOk);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(preview.startsWith(QStringLiteral("-- "))) << preview.toStdString();
    EXPECT_GT(preview.size(), 3);
    EXPECT_EQ(dialog.GetSelectedCharset(), CharsetUtf8);
    EXPECT_EQ(dialog.PreviewText(), QStringLiteral("select 1"));
}

TEST_F(ScriptConversion, WithoutHelpOnlyOkAndCancelShowRightAligned)
{
    kv::TMemoryByteStream stream(CyrillicScript(300));
    TfmSelectCodePage dialog;
    dialog.CreateForm();
    dialog.SetStream(&stream);
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.buHelp->isHidden());
    EXPECT_TRUE(dialog.buOK->isVisible());
    EXPECT_TRUE(dialog.buCancel->isVisible());
    const QRect ok = dialog.buOK->geometry(), cancel = dialog.buCancel->geometry();
    EXPECT_LT(ok.right(), cancel.left());
    EXPECT_EQ(ok.top(), cancel.top());
    const int rightMargin = dialog.contentsRect().right() - dialog.layout()->contentsMargins().right();
    EXPECT_EQ(cancel.right(), rightMargin);
    // With a help context Help comes back at the right.
    dialog.hide();
    dialog.HelpContext = 42;
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.buHelp->isVisible());
    EXPECT_LT(dialog.buCancel->geometry().right(), dialog.buHelp->geometry().left());
    dialog.hide();
}

TEST_F(ScriptConversion, TheFramesShowTheDialogAndAnswerItsCharset)
{
    const QByteArray bytes = CyrillicScript(5000);
    kv::TMemoryByteStream stream(bytes);
    TEditFrame frame;
    int charset = -1;
    WhenDialogShown<TfmSelectCodePage>([](TfmSelectCodePage *d) {
        EXPECT_TRUE(d->rbWinDef->isChecked());
        d->buOK->click();
    });
    EXPECT_TRUE(frame.SelectCodePage(&stream, nullptr, true, charset));
    EXPECT_EQ(charset, DefaultCharsetIndex());

    WhenDialogShown<TfmSelectCodePage>([](TfmSelectCodePage *d) { d->buCancel->click(); });
    EXPECT_FALSE(frame.SelectCodePage(&stream, nullptr, true, charset));
    EXPECT_EQ(charset, 0);

    // The base frame shows the base dialog, whose list is empty.
    TBaseEditFrame base;
    WhenDialogShown<TfmBaseSelectCodePage>([](TfmBaseSelectCodePage *d) {
        EXPECT_EQ(qobject_cast<TfmSelectCodePage *>(d), nullptr);
        EXPECT_EQ(d->lbEncList->count(), 0);
        d->buOK->click();
    });
    EXPECT_TRUE(base.SelectCodePage(&stream, nullptr, true, charset));
    EXPECT_EQ(charset, DefaultCharsetIndex());
}

TEST_F(SearchDialogs, HelpGoesToTheHelpRouteWithTheDialogsTopic)
{
    QList<int> asked;
    SetHelpRoute([&](int context, const QString &) { asked << context; });
    TfmFindText find;
    TfmReplaceText replace;
    TfmBaseFindText baseFind;
    find.buHelp->click();
    replace.buHelp->click();
    baseFind.buHelp->click(); // no topic: nothing asked
    SetHelpRoute(nullptr);
    EXPECT_EQ(asked, (QList<int>{9100, 9200}));
}
