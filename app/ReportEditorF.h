#pragma once

// The report template editor: the name and description of a template, its
// text, a Preview button, and OK, which checks the template and writes it
// to its file (a template that cannot be read is not written: its error is
// shown and the cursor goes to the line of the fault).

#include "gui/BaseF.h"

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QLabel;

class TfmReportEditor : public TBaseForm
{
    Q_OBJECT

public:
    explicit TfmReportEditor(QWidget *parent = nullptr);
    ~TfmReportEditor() override;
    QString DesignClassName() const override { return QStringLiteral("TfmReportEditor"); }

    // Reads the file into the editor; false with the error text when it
    // cannot be read.
    bool LoadFile(const QString &fileName, QString &error);
    QString FileName() const { return m_fileName; }
    // The template as it would be written.
    QString TemplateText() const;
    // Checks the template and writes it; false (the error shown) when the
    // template cannot be read or the file cannot be written.
    bool Save();
    // Shows the text's line (from 1) in the editor.
    void GoToLine(int line);

    // Run by Preview with the template text.
    std::function<void(const QString &text)> OnPreview;

    QLineEdit *edName = nullptr;
    QLineEdit *edDescription = nullptr;
    QPlainTextEdit *meTemplate = nullptr;
    QLabel *lbError = nullptr;
    QPushButton *buPreview = nullptr;
    QPushButton *buOK = nullptr;
    QPushButton *buCancel = nullptr;

public slots:
    void accept() override;

private:
    // The body text's first line in the written file (after the report
    // element's own line).
    static constexpr int kBodyFirstLine = 2;
    QString m_fileName;
};
