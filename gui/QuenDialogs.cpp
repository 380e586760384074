#include "gui/QuenDialogs.h"

#include "gui/VwFormLocalProps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>

namespace
{
const QString kUnicode = QStringLiteral("Unicode (UCS-2)");
const QString kAutodetect = QStringLiteral("- Autodetect character set -");
const QString kManual = QStringLiteral("- Select character set manually -");
} // namespace

TCustomDlg::TCustomDlg(QObject *owner) : QObject(owner) {}

TCustomDlg::~TCustomDlg() = default;

void TCustomDlg::SetCharsetName(const QString &name)
{
    m_charsetName = name.isEmpty() ? kUnicode : name;
}

QStringList TCustomDlg::AddSpecialEntries() const
{
    return {kUnicode};
}

void TCustomDlg::Shown(QComboBox *combo, QCheckBox *check)
{
    QStringList entries = AddSpecialEntries();
    entries << m_charsetList;
    // A sorted list, as the combo box of the original kept it: the entries
    // that begin with "-" come first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    combo->addItems(entries);

    const QString wanted = m_charsetName.isEmpty() ? GetDefaultCharsetName() : m_charsetName;
    int index = 0;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(wanted, Qt::CaseInsensitive)) {
            index = i;
            break;
        }
    if (combo->count() > 0)
        combo->setCurrentIndex(index);

    check->setChecked(m_dontAddBOM);
    check->setVisible(ShowsCheckBox());
}

void TCustomDlg::Closed(QComboBox *combo, QCheckBox *check)
{
    m_charsetName = combo->currentIndex() >= 0 ? combo->currentText() : QString();
    m_dontAddBOM = check->isChecked();
}

bool TCustomDlg::Execute()
{
    QFileDialog dialog(nullptr, Title, InitialDir);
    dialog.setObjectName(QStringLiteral("CodePageFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(IsSaveDialog() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(IsSaveDialog() ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!Filter.isEmpty())
        dialog.setNameFilters(kv::FilterToNameFilters(Filter));
    if (!DefaultExt.isEmpty())
        dialog.setDefaultSuffix(DefaultExt);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);

    auto *label = new QLabel(QStringLiteral("Charset"), &dialog);
    label->setObjectName(QStringLiteral("lbCharset"));
    auto *combo = new QComboBox(&dialog);
    combo->setObjectName(QStringLiteral("cbCharset"));
    combo->setAccessibleName(QStringLiteral("Code page"));
    combo->setMaxVisibleItems(20);
    label->setBuddy(combo);
    auto *check = new QCheckBox(QStringLiteral("Don't add 'Byte-order mark' to Unicode files"), &dialog);
    check->setObjectName(QStringLiteral("chDontAddBOM"));
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1, 1, qMax(1, grid->columnCount() - 1));
        grid->addWidget(check, row + 1, 1, 1, qMax(1, grid->columnCount() - 1));
    } else if (QLayout *layout = dialog.layout()) {
        layout->addWidget(label);
        layout->addWidget(combo);
        layout->addWidget(check);
    }
    Shown(combo, check);
    connect(&dialog, &QFileDialog::filterSelected, this, &TCustomDlg::TypeChange);

    m_running = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_running = nullptr;
    Closed(combo, check);
    if (accepted && !dialog.selectedFiles().isEmpty())
        FileName = dialog.selectedFiles().first();
    return accepted;
}

QStringList TCodePageOpenDlg::AddSpecialEntries() const
{
    return {kAutodetect, kManual, kUnicode};
}

QString TCodePageOpenDlg::GetDefaultCharsetName() const
{
    return kAutodetect;
}

int TCodePageOpenDlg::GetCharsetMode() const
{
    if (CharsetName() == kAutodetect)
        return 1;
    if (CharsetName() == kManual)
        return 2;
    return 0;
}

QString TCodePageSaveDlg::GetDefaultCharsetName() const
{
    return kUnicode;
}
