#pragma once

// Open and save file dialogs with a character-set choice: a "Charset" combo
// box below the file dialog's own controls and, when saving, a check box
// that leaves the byte-order mark out of Unicode files. The dialogs are
// Qt's own (non-native) file dialogs, since native and portal dialogs
// cannot take extra controls.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QFileDialog;

class TCustomDlg : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Filter MEMBER Filter)
    Q_PROPERTY(QString Title MEMBER Title)
public:
    explicit TCustomDlg(QObject *owner = nullptr);
    ~TCustomDlg() override;

    // The chosen entry's text; setting the empty text stores "Unicode (UCS-2)".
    const QString &CharsetName() const { return m_charsetName; }
    void SetCharsetName(const QString &name);
    // The character-set names to offer, filled by the caller.
    QStringList &CharsetList() { return m_charsetList; }

    // "Text files (*.txt)|*.txt|All files|*.*"
    QString Filter;
    QString Title;
    QString FileName;
    QString InitialDir;
    QString DefaultExt;

    // Runs the dialog; true when a file was chosen. The character-set
    // choice and the check box are copied back however the dialog closes.
    virtual bool Execute();

    // The entries that come before CharsetList.
    virtual QStringList AddSpecialEntries() const;
    // The entry chosen when CharsetName is empty; none here.
    virtual QString GetDefaultCharsetName() const { return QString(); }

    // The file dialog while Execute runs it, else nullptr.
    QFileDialog *RunningDialog() const { return m_running; }

signals:
    // The user picked another file type (the name filter's text).
    void TypeChange(const QString &nameFilter);

protected:
    virtual bool IsSaveDialog() const { return false; }
    virtual bool ShowsCheckBox() const { return true; }

    bool m_dontAddBOM = false;

private:
    void Shown(QComboBox *combo, QCheckBox *check);
    void Closed(QComboBox *combo, QCheckBox *check);

    QString m_charsetName;
    QStringList m_charsetList;
    QFileDialog *m_running = nullptr;
};

class TCodePageOpenDlg : public TCustomDlg
{
    Q_OBJECT
public:
    using TCustomDlg::TCustomDlg;

    QStringList AddSpecialEntries() const override;
    QString GetDefaultCharsetName() const override;
    // 1 for "- Autodetect character set -", 2 for "- Select character set
    // manually -", 0 for a real character set.
    int GetCharsetMode() const;

protected:
    bool ShowsCheckBox() const override { return false; }
};

class TCodePageSaveDlg : public TCustomDlg
{
    Q_OBJECT
public:
    using TCustomDlg::TCustomDlg;

    bool DontAddBOM() const { return m_dontAddBOM; }
    void SetDontAddBOM(bool value) { m_dontAddBOM = value; }

    QString GetDefaultCharsetName() const override;

protected:
    bool IsSaveDialog() const override { return true; }
};
