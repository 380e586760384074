#include "gui/QuenGUICommonFunx.h"

#include "gui/SQLUniMemo.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

QObject *FindPopupOwnerForm(QObject *owner, const TActionsList &list)
{
    QObject *o = (list.Count() > 0 && list.Object(0)) ? list.Object(0) : owner;
    while (o) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && w->isWindow())
            return o;
        if (!o->parent())
            return o;
        o = o->parent();
    }
    return o;
}

QMenu *CreateActionsPopupMenu(QObject *owner, TActionsList &list, const QString &categoryName, bool uniqueCategory)
{
    if (list.Count() == 0)
        return nullptr;
    auto *menu = new QMenu(qobject_cast<QWidget *>(FindPopupOwnerForm(owner, list)));
    FillActionsPopupMenu(menu, list, categoryName, uniqueCategory);
    return menu;
}

namespace
{
TBarManager *ManagerOf(QMenu *menu)
{
    for (QObject *o = menu; o; o = o->parent()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && w->isWindow() && w != menu)
            return w->findChild<TBarManager *>(QString(), Qt::FindDirectChildrenOnly);
        if (auto *m = o->findChild<TBarManager *>(QString(), Qt::FindDirectChildrenOnly))
            return m;
    }
    return nullptr;
}
} // namespace

void FillActionsPopupMenu(QMenu *menu, TActionsList &list, const QString &categoryName, bool uniqueCategory)
{
    const int category = GetBarCategoryIndex(ManagerOf(menu), categoryName, uniqueCategory);
    for (int i = 0; i < list.Count(); ++i) {
        if (list.HasSeparator(i))
            menu->addSeparator();
        if (list.IsSubMenu(i)) {
            auto *sub = new QMenu(list.GetCaption(i), menu);
            sub->menuAction()->setProperty("BarCategory", category);
            menu->addMenu(sub);
            list.SetObject(i, sub);
        } else if (QAction *action = list.GetAction(i)) {
            action->setProperty("BarCategory", category);
            menu->addAction(action);
        }
    }
}

int GetBarCategoryIndex(TBarManager *manager, const QString &name, bool makeUnique)
{
    if (name.isEmpty() || !manager)
        return -1;
    const qsizetype index = manager->Categories.indexOf(name);
    if (index < 0) {
        manager->Categories.append(name);
        return int(manager->Categories.size() - 1);
    }
    if (!makeUnique)
        return int(index);
    for (int n = 2;; ++n) {
        const QString candidate = name + QLatin1Char(' ') + QString::number(n);
        if (!manager->Categories.contains(candidate)) {
            manager->Categories.append(candidate);
            return int(manager->Categories.size() - 1);
        }
    }
}

void ClearBarItemLinks(QMenu *menu, bool freeItems)
{
    if (!menu)
        return;
    const QList<QAction *> actions = menu->actions();
    for (qsizetype i = actions.size() - 1; i >= 0; --i) {
        QAction *a = actions[i];
        QMenu *sub = a->menu();
        if (sub)
            ClearBarItemLinks(sub, freeItems);
        menu->removeAction(a);
        if (freeItems) {
            if (sub)
                delete sub; // and its menu action
            else
                delete a;
        } else if (a->isSeparator() && a->parent() == menu) {
            delete a; // separators belong to the menu
        }
    }
}

void EnableChildControls(QWidget *container, bool enable, const QList<QWidget *> &except)
{
    QList<QWidget *> keep;
    for (QWidget *w : except)
        for (QWidget *p = w; p; p = p->parentWidget())
            if (!keep.contains(p))
                keep.append(p);
    EnableControlsRec(container, enable, keep);
}

void EnableControlsRec(QWidget *container, bool enable, const QList<QWidget *> &keep)
{
    if (!container)
        return;
    const QList<QWidget *> children = container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child->objectName().isEmpty())
            continue;
        if (!keep.contains(child))
            child->setEnabled(enable);
        EnableControlsRec(child, enable, keep);
    }
}
