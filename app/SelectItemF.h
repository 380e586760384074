#pragma once

// A small pick-one dialog: a one-column list of names with an image each,
// searched by typing, and OK / Cancel.

#include "gui/BaseF.h"

#include <QPixmap>
#include <QStringList>

class QPushButton;
class QStandardItemModel;
class QTreeView;

class TfmSelectItem : public TBaseForm
{
    Q_OBJECT
public:
    explicit TfmSelectItem(QWidget *owner = nullptr);
    ~TfmSelectItem() override;
    QString DesignClassName() const override { return QStringLiteral("TfmSelectItem"); }
    void InitHelpContext() override { HelpContext = 2121; }

    QTreeView *tlObjectList = nullptr;
    QPushButton *buOK = nullptr;
    QPushButton *buCancel = nullptr;

    // The image index of every row; -1 for none.
    int ImageIndex = -1;
    // The rows; not owned. Without a list the dialog closes at once.
    const QStringList *Items = nullptr;
    QString ColumnCaption = QStringLiteral("Available Items");

    // Fills the list from Items; false when there is no list.
    bool FillList();
    // The focused row's text; empty when no row is focused.
    QString FocusedText() const;

    int exec() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStandardItemModel *m_model = nullptr;
};

// Shows the dialog with `title`, the column caption and the items, each row
// with the image `imageIndex` of the program's object images; answers the
// chosen row's text after OK, else empty.
QString SelectItem(QWidget *owner, const QString &title, const QString &columnCaption,
                   const QStringList &items, int imageIndex);
