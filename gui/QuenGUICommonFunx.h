#pragma once

// Routines that windows share: popup menus built from an action-list
// description, emptying such menus again, and enabling or disabling the
// named child controls of a container except chosen ones.

#include <QList>
#include <QObject>
#include <QStringList>

class QMenu;
class QWidget;
class TActionsList;

// The categories a window keeps for its menu items (a child object of the
// window; the menus find it there).
class TBarManager : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QStringList Categories;
};

// The window a popup menu of the list belongs to: from the first entry's
// action (or `owner` when it has none) up the parents until a window or
// the last parent.
QObject *FindPopupOwnerForm(QObject *owner, const TActionsList &list);
// A menu of the list's entries, or nullptr for an empty list. The menu is
// a child of the owner window (when that is a widget).
QMenu *CreateActionsPopupMenu(QObject *owner, TActionsList &list, const QString &categoryName,
                              bool uniqueCategory);
// Appends the list's entries to the menu: a submenu entry gets a new
// submenu (stored as the entry's object), any other its action; a
// separator goes before an entry that carries the mark. Every item gets
// the category's index as its "BarCategory" property.
void FillActionsPopupMenu(QMenu *menu, TActionsList &list, const QString &categoryName, bool uniqueCategory);
// -1 for an empty name or without a manager. A missing category is added;
// with `makeUnique` the first free one of name + " 2", " 3", ... is added.
int GetBarCategoryIndex(TBarManager *manager, const QString &name, bool makeUnique);
// Removes the menu's items from the last to the first, emptying submenus
// first; with `freeItems` the items are deleted too.
void ClearBarItemLinks(QMenu *menu, bool freeItems);
// Enables or disables every named child control of the container, except
// the given controls and their parents.
void EnableChildControls(QWidget *container, bool enable, const QList<QWidget *> &except = {});
void EnableControlsRec(QWidget *container, bool enable, const QList<QWidget *> &keep);
