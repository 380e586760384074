#pragma once

// The script lists of the project view: a list model over one direction's
// script rows, the filter that follows the focused node of the result tree
// and the check boxes, and the flat list that shows them with SQL cells.

#include "app/KVL_GUI_CommonFunx.h"

#include <QAbstractListModel>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <functional>

class TkvlCompareItem;

// The rows of a script row store; moves of the rows are row moves.
class TScriptListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The row's fields; DisplayRole is the script, DecorationRole its
    // state image and kind image side by side.
    enum : int {
        ScriptRole = Qt::UserRole + 1,
        ImageRole,
        StateImageRole,
        // The compare item as a pointer (TkvlCompareItem *), null for none.
        ObjectRole,
    };

    explicit TScriptListModel(TScriptRowStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    TScriptRowStore &Store() const { return m_store; }
    // The row, null outside the store.
    const TScriptRow *RowAt(int row) const;
    // Around a refill or emptying of the store.
    void BeginReload();
    void EndReload();
    // Moves the row at `from` so that it stands at `to` (store positions).
    void MoveRow(int from, int to);

private:
    TScriptRowStore &m_store;
};

// The rows a script list shows: while filtering is on, those the accept
// test lets through, in store order.
class TScriptFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using TAcceptTest = std::function<bool(const TkvlCompareItem *item)>;
    explicit TScriptFilterModel(TAcceptTest accept, QObject *parent = nullptr);

    bool IsFiltered() const { return m_filtered; }
    // Switches filtering and applies the test anew.
    void SetFiltered(bool on);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    TAcceptTest m_accept;
    bool m_filtered = false;
};

// A flat list of scripts: no header and no root decoration, whole rows in
// extended selection, nothing editable. Ctrl+Up, Ctrl+Down and Enter are
// its own; one selected row can be dragged onto another of the same list.
class TScriptListView : public QTreeView
{
    Q_OBJECT

public:
    explicit TScriptListView(QWidget *parent = nullptr);

    // Whether a drag may end on this list (the active list).
    std::function<bool()> AcceptsDrops;

signals:
    void MoveUpRequested();
    void MoveDownRequested();
    void OpenRequested();
    // The dragged row (a shown position) goes to the place of the row it
    // was dropped on.
    void DropRequested(int from, int to);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    bool CanTakeDrop(const QDropEvent *e) const;
};
