#pragma once

// The "Script Conversion" dialog: the character set in which a script file
// is read, chosen as the system's ANSI set ("Windows default"), the
// database's set ("Database default") or one of a list ("Other
// encoding"), with a preview of the file's first 100 KB in that set. The
// base dialog has an empty list; TfmSelectCodePage offers the character
// sets of SQL Server scripts and the program's appearance and language.

#include "gui/QuenBaseF.h"

class QListWidget;
class QPushButton;
class QRadioButton;
class TBaseEditFrame;
class TMetaDatabase;
class TTitlePanel;

namespace kv
{
class TByteStream;
}

class TfmBaseSelectCodePage : public TQuenBaseForm
{
    Q_OBJECT
public:
    // How much of the stream the preview shows.
    static constexpr qint64 PreviewSize = 102400;

    explicit TfmBaseSelectCodePage(QWidget *owner = nullptr);
    ~TfmBaseSelectCodePage() override;

    QString DesignClassName() const override { return QStringLiteral("TfmBaseSelectCodePage"); }

    TTitlePanel *tpCodePage = nullptr;
    QRadioButton *rbDBDef = nullptr;
    QRadioButton *rbOther = nullptr;
    QRadioButton *rbWinDef = nullptr;
    QListWidget *lbEncList = nullptr;
    TTitlePanel *tpPreview = nullptr;
    TBaseEditFrame *EditFm = nullptr;
    QPushButton *buOK = nullptr;
    QPushButton *buCancel = nullptr;
    QPushButton *buHelp = nullptr;

    // The character-set index of a database's value; none (0) here.
    virtual int GetDatabaseCharset(int value) const;
    // Fills lbEncList with character-set names; nothing here.
    virtual void FillEncodingList() {}
    virtual void InitDialog() {}
    // The database's value: "Database default" is offered only when it is
    // not 0, and then "Windows default" is chosen.
    virtual void SetDatabaseCharset(int value);
    int DatabaseCharset() const { return FDatabaseCharset; }

    // The stream to preview (not owned); a detectable stream also chooses
    // its character set.
    void SetStream(kv::TByteStream *stream);
    kv::TByteStream *Stream() const { return FStream; }
    // Chooses the character set `index`: the ANSI set as "Windows default"
    // (unless `force`), a set other than the database's as "Other
    // encoding", else "Database default".
    void SelectCharset(int index, bool force);
    // The chosen character set; 0 when none is.
    int GetSelectedCharset() const;
    // The preview's text now.
    QString PreviewText() const;

    // Rebuilds the preview for the chosen character set.
    void UpdatePreview();

    void reject() override;
    void setVisible(bool visible) override;
    // Runs the create step now (it runs by itself when the dialog is
    // polished or first shown): the list is filled and the radio rule set.
    void CreateForm();

protected:
    // The create step, run once before the dialog is first shown.
    virtual void FormCreate();
    void showEvent(QShowEvent *e) override;
    bool event(QEvent *e) override;
    void RadioButtonsChange();
    void lbEncListClick();

    int FDatabaseCharset = 0;
    // The list's line while the list is disabled.
    int FSavedIndex = -1;
    kv::TByteStream *FStream = nullptr;

private:
    void SetPreviewText(const QString &text);
    bool m_created = false;
    bool m_buttonsMoved = false;
};

class TfmSelectCodePage : public TfmBaseSelectCodePage
{
    Q_OBJECT
public:
    explicit TfmSelectCodePage(QWidget *owner = nullptr);
    QString DesignClassName() const override { return QStringLiteral("TfmSelectCodePage"); }
    // The character sets of SQL Server scripts, each with its index.
    void FillEncodingList() override;
};

// Shows the conversion dialog (the program's, or the base one when `base`)
// on the stream: true with the chosen character set after OK.
bool ShowSelectCodePageDialog(QWidget *owner, kv::TByteStream *stream, TMetaDatabase *database, int &charset,
                              bool base = false);
