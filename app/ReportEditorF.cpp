/*
 * Edits a report template as three parts, name, description and body, which LoadFile splits from
 * the file and TemplateText joins again. OK runs accept, which closes the dialog only if Save
 * succeeds; Save parses the joined text before it touches the file. Preview passes the same joined
 * text to a callback, with no check and no write. LoadFile has to come before Save, as it sets the
 * path that Save writes to.
 */
#include "app/ReportEditorF.h"

#include "app/ReportTemplate.h"
#include "gui/GuiHooks.h"
#include "gui/vtDialogs.h"

#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTextBlock>
#include <QVBoxLayout>

TfmReportEditor::TfmReportEditor(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("fmReportEditor"));
    setWindowTitle(LocalizedString(QStringLiteral("sReportEditor"), QStringLiteral("Report Template")));
    // A title bar with the system menu and the close button only.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // The widgets have the dialog as parent, so Qt deletes them with it and the destructor has
    // nothing to do.
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edDescription = new QLineEdit(this);
    edDescription->setObjectName(QStringLiteral("edDescription"));
    meTemplate = new QPlainTextEdit(this);
    meTemplate->setObjectName(QStringLiteral("meTemplate"));
    meTemplate->setLineWrapMode(QPlainTextEdit::NoWrap);
    meTemplate->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lbError = new QLabel(this);
    lbError->setObjectName(QStringLiteral("lbError"));
    lbError->setWordWrap(true);
    lbError->hide();
    buPreview = new QPushButton(LocalizedString(QStringLiteral("sPreview"), QStringLiteral("Preview")), this);
    buPreview->setObjectName(QStringLiteral("buPreview"));
    buOK = new QPushButton(LocalizedString(QStringLiteral("sOK"), QStringLiteral("OK")), this);
    buOK->setObjectName(QStringLiteral("buOK"));
    buOK->setDefault(true);
    buCancel = new QPushButton(LocalizedString(QStringLiteral("sCancel"), QStringLiteral("Cancel")), this);
    buCancel->setObjectName(QStringLiteral("buCancel"));
    // The call is virtual and reaches the accept below, so OK saves before it closes.
    connect(buOK, &QPushButton::clicked, this, &TfmReportEditor::accept);
    connect(buCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The callback is tested at the click, so it can be set after construction or left empty.
    connect(buPreview, &QPushButton::clicked, this, [this] {
        if (OnPreview)
            OnPreview(TemplateText());
    });

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(LocalizedString(QStringLiteral("sReportName"), QStringLiteral("Report Name")), this), 0, 0);
    fields->addWidget(edName, 0, 1);
    fields->addWidget(
        new QLabel(LocalizedString(QStringLiteral("sReportComment"), QStringLiteral("Report Comment")), this), 1, 0);
    fields->addWidget(edDescription, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(buPreview);
    buttons->addStretch(1);
    buttons->addWidget(buOK);
    buttons->addWidget(buCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    // The stretch factor gives the template text all the spare height when the dialog grows.
    layout->addWidget(meTemplate, 1);
    layout->addWidget(lbError);
    layout->addLayout(buttons);
    resize(820, 620);
}

TfmReportEditor::~TfmReportEditor() = default;

bool TfmReportEditor::LoadFile(const QString &fileName, QString &error)
{
    // Set before the file is opened, so FileName names the requested file even after a failed
    // load.
    m_fileName = fileName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QString name, description, body;
    SplitReportTemplate(QString::fromUtf8(file.readAll()), name, description, body);
    edName->setText(name);
    edDescription->setText(description);
    meTemplate->setPlainText(body);
    setWindowTitle(LocalizedString(QStringLiteral("sReportEditor"), QStringLiteral("Report Template")) +
                   QStringLiteral(" - ") + QFileInfo(fileName).fileName());
    return true;
}

QString TfmReportEditor::TemplateText() const
{
    return ComposeReportTemplate(edName->text(), edDescription->text(), meTemplate->toPlainText());
}

void TfmReportEditor::GoToLine(int line)
{
    const QTextBlock block = meTemplate->document()->findBlockByNumber(std::max(0, line - 1));
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    // The cursor has to be set first, because centerCursor scrolls to wherever it stands.
    meTemplate->setTextCursor(cursor);
    meTemplate->centerCursor();
    meTemplate->setFocus();
}

bool TfmReportEditor::Save()
{
    const QString text = TemplateText();
    try {
        // Called for its exception alone; the parsed template is dropped.
        ReadReportTemplate(text);
    } catch (const EReportTemplateError &e) {
        // The editor shows the body without the report element's line.
        const int line = std::max(1, e.Line() - (kBodyFirstLine - 1));
        const QString message = LocalizedString(QStringLiteral("sReportTemplateLine"), QStringLiteral("Line %1: "))
                                    .arg(line) +
                                e.Reason();
        lbError->setText(message);
        lbError->show();
        // Done before the message, so the line is already in view when the message appears.
        GoToLine(line);
        ShowErrorDlg(message);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure at any
    // of the three steps leaves the old report in place.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        ShowErrorDlg(LocalizedString(QStringLiteral("sReportNotSaved"), QStringLiteral("The report cannot be saved: ")) +
                     file.errorString());
        return false;
    }
    // Removes the error of an earlier failed attempt.
    lbError->hide();
    return true;
}

void TfmReportEditor::accept()
{
    if (Save())
        TBaseForm::accept();
}
