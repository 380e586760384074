/*
 * Turns a radio button and a list line into a character-set index and shows the start of a byte
 * stream decoded with it. The choice lives in the widgets alone: GetSelectedCharset reads it back
 * whenever it is needed, and UpdatePreview rereads the stream for it. Clicks on the radio buttons
 * and SelectCharset both go through RadioButtonsChange, which keeps the list in step with "Other
 * encoding". Construction has two steps: the constructor builds the widgets, then CreateForm fills
 * the list, which must happen before SetStream if a detected set is to find its line. The stream
 * is borrowed, and its position is put back after detection and after a preview.
 */
#include "gui/SelectCodePageFm.h"

#include "common/CharsetDetect.h"
#include "common/CharsetEncoding.h"
#include "gui/BaseF.h"
#include "gui/CommonServices.h"
#include "gui/EditFrame.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/SQLUniMemo.h"
#include "gui/VwLocalSource.h"
#include "gui/vtDialogs.h"
#include "gui/vtTitlePanel.h"
#include "platform/Exception.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

TfmBaseSelectCodePage::TfmBaseSelectCodePage(QWidget *owner) : TQuenBaseForm(owner)
{
    setWindowTitle(QStringLiteral("Script Conversion"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(560, 480);

    auto *root = new QVBoxLayout(this);
    tpCodePage = new TTitlePanel(this);
    tpCodePage->setObjectName(QStringLiteral("tpCodePage"));
    tpCodePage->SetTitle(QStringLiteral("Select encoding for script conversion"));
    root->addWidget(tpCodePage);

    auto *top = new QHBoxLayout();
    auto *radios = new QVBoxLayout();
    rbDBDef = new QRadioButton(QStringLiteral("Database default"), this);
    rbDBDef->setObjectName(QStringLiteral("rbDBDef"));
    rbOther = new QRadioButton(QStringLiteral("Other encoding"), this);
    rbOther->setObjectName(QStringLiteral("rbOther"));
    rbWinDef = new QRadioButton(QStringLiteral("Windows default"), this);
    rbWinDef->setObjectName(QStringLiteral("rbWinDef"));
    rbWinDef->setChecked(true);
    // Offered once a database gives its character set.
    rbDBDef->setEnabled(false);
    for (QRadioButton *b : {rbDBDef, rbOther, rbWinDef}) {
        radios->addWidget(b);
        // clicked comes from the user only, not from setChecked, so code that checks a button must
        // call RadioButtonsChange itself.
        connect(b, &QRadioButton::clicked, this, [this] { RadioButtonsChange(); });
    }
    radios->addStretch(1);
    top->addLayout(radios);
    lbEncList = new QListWidget(this);
    lbEncList->setObjectName(QStringLiteral("lbEncList"));
    lbEncList->setMaximumHeight(120);
    // A click or a key that moves to another line.
    connect(lbEncList, &QListWidget::currentRowChanged, this, [this] {
        // Rows also change while the list is being filled before creation; those changes must not
        // refresh the preview.
        if (m_created && lbEncList->isEnabled())
            lbEncListClick();
    });
    top->addWidget(lbEncList, 1);
    root->addLayout(top);

    tpPreview = new TTitlePanel(this);
    tpPreview->setObjectName(QStringLiteral("tpPreview"));
    tpPreview->SetTitle(QStringLiteral("Preview"));
    root->addWidget(tpPreview);
    EditFm = new TBaseEditFrame(this);
    EditFm->setObjectName(QStringLiteral("EditFm"));
    // The preview shows the script as the editor will.
    EditFm->smmEdit->SetSyntaxAnalyzer(EditorAnalyzer(EditFm->smmEdit));
    root->addWidget(EditFm, 1);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buOK = new QPushButton(QStringLiteral("&OK"), this);
    buOK->setObjectName(QStringLiteral("buOK"));
    buOK->setDefault(true);
    buCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    buCancel->setObjectName(QStringLiteral("buCancel"));
    buHelp = new QPushButton(QStringLiteral("&Help"), this);
    buHelp->setObjectName(QStringLiteral("buHelp"));
    for (QPushButton *b : {buOK, buCancel, buHelp}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    connect(buOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(buCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(buHelp, &QPushButton::clicked, this, [this] {
        if (HelpContext != 0)
            RouteHelp(HelpContext, QString());
    });
}

TfmBaseSelectCodePage::~TfmBaseSelectCodePage() = default;

int TfmBaseSelectCodePage::GetDatabaseCharset(int value) const
{
    Q_UNUSED(value);
    return 0;
}

void TfmBaseSelectCodePage::SetDatabaseCharset(int value)
{
    FDatabaseCharset = value;
    rbDBDef->setEnabled(value != 0);
    if (rbDBDef->isEnabled())
        rbWinDef->setChecked(true);
    // Before creation there is nothing to refresh: FormCreate applies the radio rule itself.
    if (m_created)
        RadioButtonsChange();
}

// A null stream or the one already set is ignored, so the current stream and choice stay. The
// pointer is kept without ownership, so the stream must outlive the dialog's use of it.
void TfmBaseSelectCodePage::SetStream(kv::TByteStream *stream)
{
    if (!stream || stream == FStream)
        return;
    FStream = stream;
    const qint64 position = stream->Position();
    int charset = 0;
    bool detected = false;
    try {
        detected = DetectCharset(stream, charset);
    } catch (const std::exception &) {
        // A failed detection counts as "not detected": the current choice stays and only the
        // preview is rebuilt.
        detected = false;
    }
    // Detection may have moved the position, also when it threw, so it is restored on both paths.
    stream->SetPosition(position);
    if (detected)
        SelectCharset(charset, false);
    else
        UpdatePreview();
}

void TfmBaseSelectCodePage::SelectCharset(int index, bool force)
{
    if (!force && index == DefaultCharsetIndex()) {
        rbWinDef->setChecked(true);
        RadioButtonsChange();
        return;
    }
    if (force || index != GetDatabaseCharset(FDatabaseCharset)) {
        rbOther->setChecked(true);
        // The list comes back enabled first, then gets the set's line.
        RadioButtonsChange();
        const QString name = GetCharsetName(index);
        int row = -1;
        for (int i = 0; i < lbEncList->count() && !name.isEmpty(); ++i)
            if (lbEncList->item(i)->text() == name) {
                row = i;
                break;
            }
        // A set that is not in the list gives row -1: nothing stays selected, GetSelectedCharset
        // returns 0 and the preview says that the encoding is not available.
        lbEncList->setCurrentRow(row);
        if (row < 0)
            lbEncList->clearSelection();
        // Setting the row that is already current emits no signal, so the preview is refreshed
        // explicitly.
        UpdatePreview();
        return;
    }
    rbDBDef->setChecked(true);
    RadioButtonsChange();
}

int TfmBaseSelectCodePage::GetSelectedCharset() const
{
    if (rbWinDef->isChecked())
        return DefaultCharsetIndex();
    if (rbDBDef->isChecked())
        return GetDatabaseCharset(FDatabaseCharset);
    if (rbOther->isChecked()) {
        QListWidgetItem *item = lbEncList->currentItem();
        // A list can have a current item that is not selected, for example after clearSelection;
        // only a selected one counts as a choice.
        if (item && item->isSelected())
            return CharsetIndexByName(item->text());
    }
    return 0;
}

// Acts on the list only when its enabled state differs from the "Other encoding" button, so
// repeated calls do not overwrite FSavedIndex. The preview is rebuilt in either case.
void TfmBaseSelectCodePage::RadioButtonsChange()
{
    const bool other = rbOther->isChecked();
    if (lbEncList->isEnabled() != other) {
        if (other) {
            lbEncList->setEnabled(true);
            lbEncList->setCurrentRow(FSavedIndex);
        } else {
            // The row must be saved before it is cleared, or -1 would be restored the next time
            // "Other encoding" is chosen.
            FSavedIndex = lbEncList->currentRow();
            lbEncList->setCurrentRow(-1);
            lbEncList->clearSelection();
            lbEncList->setEnabled(false);
        }
    }
    UpdatePreview();
}

void TfmBaseSelectCodePage::lbEncListClick()
{
    UpdatePreview();
}

void TfmBaseSelectCodePage::SetPreviewText(const QString &text)
{
    // The preview is read-only for the user, not for the dialog.
    EditFm->smmEdit->setReadOnly(false);
    EditFm->SetText(text);
    EditFm->smmEdit->setReadOnly(true);
}

QString TfmBaseSelectCodePage::PreviewText() const
{
    return EditFm->GetText();
}

// Decodes a copy of the stream's first bytes, so recoding never touches the stream itself. Without
// a stream the preview is left as it is; errors are shown in the preview as a "-- " line instead
// of being passed on.
void TfmBaseSelectCodePage::UpdatePreview()
{
    if (!FStream)
        return;
    const int charset = GetSelectedCharset();
    if (charset == 0) {
        SetPreviewText(
            QStringLiteral("-- ") +
            LocalizedString(QStringLiteral("sEncNotAvailable"), QStringLiteral("Encoding is not available")) +
            QStringLiteral(" --"));
        return;
    }
    const qint64 position = FStream->Position();
    try {
        FStream->SetPosition(0);
        // A 3,000-byte stream gives a 3,000-byte buffer, a 5 MB one is cut to 102,400 bytes, and a
        // negative size counts as 0. The cut is by bytes, so it can split a multi-byte character
        // at the end.
        QByteArray head(int(qMin<qint64>(PreviewSize, qMax<qint64>(FStream->GetSize(), 0))),
                        Qt::Uninitialized);
        qint64 got = 0;
        // Read may return fewer bytes than asked for, so it is repeated until the buffer is full
        // or nothing more comes.
        while (got < head.size()) {
            const qint64 n = FStream->Read(head.data() + got, head.size() - got);
            if (n <= 0)
                break;
            got += n;
        }
        // The buffer was allocated uninitialized; the part that was not read must be dropped
        // before decoding.
        head.truncate(int(got));
        FStream->SetPosition(position);
        kv::TMemoryByteStream buffer(head);
        // The text is loaded as UCS-2 below, so any other set is first recoded within the buffer.
        if (charset != CharsetUcs2)
            RecodeStreamToUnicode(charset, buffer);
        buffer.SetPosition(0);
        QString text;
        LoadTextFromStream(CharsetUcs2, buffer, text);
        SetPreviewText(text);
    } catch (const Exception &e) {
        // The exception may have come before the position was restored above.
        FStream->SetPosition(position);
        SetPreviewText(QStringLiteral("-- ") + e.Message());
    } catch (const std::exception &e) {
        FStream->SetPosition(position);
        SetPreviewText(QStringLiteral("-- ") + QString::fromLocal8Bit(e.what()));
    }
}

void TfmBaseSelectCodePage::FormCreate()
{
    FillEncodingList();
    // Selecting the first line here lets RadioButtonsChange save row 0 when it disables the list,
    // so the first switch to "Other encoding" starts on that line. An empty list keeps -1.
    if (lbEncList->count() > 0 && lbEncList->currentRow() < 0)
        lbEncList->setCurrentRow(0);
    EditFm->SetReadOnly(true);
    RadioButtonsChange();
    InitHelpContext();
    InitDialog();
}

// Runs FormCreate once, whichever of setVisible, the polish event or a direct call comes first. It
// cannot move into the constructor, where the virtual FillEncodingList would not reach the derived
// class.
void TfmBaseSelectCodePage::CreateForm()
{
    if (m_created)
        return;
    // Set before FormCreate, so that a nested call returns at once.
    m_created = true;
    FormCreate();
}

void TfmBaseSelectCodePage::setVisible(bool visible)
{
    if (visible)
        CreateForm();
    TQuenBaseForm::setVisible(visible);
}

bool TfmBaseSelectCodePage::event(QEvent *e)
{
    if (e->type() == QEvent::Polish)
        CreateForm();
    return TQuenBaseForm::event(e);
}

void TfmBaseSelectCodePage::showEvent(QShowEvent *e)
{
    TQuenBaseForm::showEvent(e);
    // Without help OK and Cancel close up to the right edge.
    buHelp->setVisible(HelpContext > 0);
}

// Closing the dialog by Escape thus ends with mrCancel, like the Cancel button, instead of
// QDialog's own Rejected.
void TfmBaseSelectCodePage::reject()
{
    done(mrCancel);
}

// ---- TfmSelectCodePage ---------------------------------------------------------------------------

TfmSelectCodePage::TfmSelectCodePage(QWidget *owner) : TfmBaseSelectCodePage(owner)
{
    ApplyAppearanceScheme(this, GetActiveScheme());
    if (TVwLanguageSource *source = GlobalLangSource())
        Localizer->SetSource(source);
}

void TfmSelectCodePage::FillEncodingList()
{
    QList<TCharsetListItem> list;
    LoadTextByCodePageSetting(list);
    lbEncList->clear();
    for (const TCharsetListItem &item : list) {
        // Passing the list as parent appends the item and makes the list its owner.
        auto *line = new QListWidgetItem(item.Name, lbEncList);
        line->setData(Qt::UserRole, item.Index);
    }
}

// The charset is set to 0 first, so a missing stream or a cancelled dialog leaves 0 with false.
// True means only that OK was pressed: with no list line selected under "Other encoding" the
// charset is still 0.
bool ShowSelectCodePageDialog(QWidget *owner, kv::TByteStream *stream, TMetaDatabase *database, int &charset,
                              bool base)
{
    Q_UNUSED(database); // the model keeps no character set of a database
    charset = 0;
    if (!stream)
        return false;
    std::unique_ptr<TfmBaseSelectCodePage> dialog(base ? new TfmBaseSelectCodePage(owner)
                                                       : new TfmSelectCodePage(owner));
    dialog->SetDatabaseCharset(0);
    // The list exists once the dialog is created; the stream then picks
    // its line.
    dialog->CreateForm();
    dialog->SetStream(stream);
    if (dialog->exec() != mrOk)
        return false;
    charset = dialog->GetSelectedCharset();
    return true;
}
