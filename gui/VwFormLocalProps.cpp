/*
 * Turns an object and a property name into a uniform accessor, so that a caller can read and write
 * the texts of very different widgets in one way. GetLocProp asks the object itself first, then
 * the table of names known for Qt's widgets, then the meta-object, and takes the first result that
 * is not pkNone. The string and list accessors hold raw object pointers and work on the live
 * widget at each call, so they must not outlive the object. Further helpers tie buttons to actions
 * and convert file filters between two notations.
 */
#include "gui/VwFormLocalProps.h"

#include "gui/VwLocalUtils.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVariant>

namespace kv
{

TLocProp TLocProp::String(std::function<QString()> get, std::function<void(const QString &)> set)
{
    TLocProp p;
    p.Kind = pkString;
    p.Get = std::move(get);
    p.Set = std::move(set);
    return p;
}

TLocProp TLocProp::List(std::function<QStringList()> get, std::function<void(const QStringList &)> set)
{
    TLocProp p;
    p.Kind = pkStringList;
    p.GetList = std::move(get);
    p.SetList = std::move(set);
    return p;
}

// The pointer is stored as it comes, null included, and the kind is pkObject either way. A caller
// has to check Object as well as Kind.
TLocProp TLocProp::ObjectProp(QObject *object)
{
    TLocProp p;
    p.Kind = pkObject;
    p.Object = object;
    return p;
}

TLocProp TLocProp::Collection(QList<QObject *> items)
{
    TLocProp p;
    p.Kind = pkCollection;
    p.Items = std::move(items);
    return p;
}

namespace
{
// Dynamic property in which BindAction leaves the action on a button that is not a QToolButton,
// and where BoundAction looks for it.
const char *const kBoundAction = "kvBoundAction";

bool Is(const QString &name, const char *what)
{
    return name.compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
}

// A list whose entries are set in place: as many as both sides have, so
// that a translation never drops or adds choices.
template <class Count, class GetAt, class SetAt>
TLocProp InPlaceList(Count count, GetAt getAt, SetAt setAt)
{
    return TLocProp::List(
        [=] {
            QStringList l;
            for (int i = 0, n = count(); i < n; ++i)
                l.append(getAt(i));
            return l;
        },
        [=](const QStringList &l) {
            // The count is taken again at each call, so entries added after the lookup take part.
            // With 3 entries and 5 texts the first 3 texts are set; with 2 texts the third entry
            // keeps its own.
            for (int i = 0, n = qMin(count(), int(l.size())); i < n; ++i)
                setAt(i, l.at(i));
        });
}

QStringList TextLines(const QString &text)
{
    // Splitting an empty string would give a list with one empty line, so an empty editor has to
    // be handled apart to yield no lines at all.
    if (text.isEmpty())
        return QStringList();
    return text.split(QLatin1Char('\n'));
}

// QTabWidget keeps its pages in an inner QStackedWidget, so a page finds its tab widget two
// parents up. The indexOf check rejects stacks that merely sit inside a tab widget.
QTabWidget *TabPageOwner(QWidget *w)
{
    auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
    if (!stack)
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
    return tabs && tabs->indexOf(w) >= 0 ? tabs : nullptr;
}

// The order of the casts decides which text counts as the caption. Menus are themselves windows,
// so they must be caught before the windowTitle case at the end, or their title would never be
// reached.
TLocProp Caption(QObject *o)
{
    if (auto *a = qobject_cast<QAction *>(o))
        return TLocProp::String([a] { return a->text(); }, [a](const QString &v) { a->setText(v); });
    if (auto *m = qobject_cast<QMenu *>(o))
        return TLocProp::String([m] { return m->title(); }, [m](const QString &v) { m->setTitle(v); });
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return TLocProp::String([g] { return g->title(); }, [g](const QString &v) { g->setTitle(v); });
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return TLocProp::String([b] { return b->text(); }, [b](const QString &v) { b->setText(v); });
    if (auto *l = qobject_cast<QLabel *>(o))
        return TLocProp::String([l] { return l->text(); }, [l](const QString &v) { l->setText(v); });
    auto *w = qobject_cast<QWidget *>(o);
    if (!w)
        return {};
    if (QTabWidget *tabs = TabPageOwner(w)) {
        QPointer<QTabWidget> t(tabs);
        // The tab index is looked up at each call because tabs can be moved or inserted after the
        // lookup. The QPointer covers the tab widget only; the page is held as a plain pointer.
        return TLocProp::String([t, w] { return t ? t->tabText(t->indexOf(w)) : QString(); },
                                [t, w](const QString &v) {
                                    if (t)
                                        t->setTabText(t->indexOf(w), v);
                                });
    }
    if (w->isWindow() || qobject_cast<QDockWidget *>(w))
        return TLocProp::String([w] { return w->windowTitle(); }, [w](const QString &v) { w->setWindowTitle(v); });
    return {};
}

// A known name on an object of the wrong type gives pkNone rather than an error, which lets
// GetLocProp go on to a capitalized property of the same name in the object's meta-object.
TLocProp BuiltIn(QObject *o, const QString &name)
{
    if (Is(name, "Caption"))
        return Caption(o);
    if (Is(name, "Hint")) {
        // An action without a tip of its own reports one derived from its text. Such a tip is read
        // as empty, so that it is not taken for a text to be translated separately.
        if (auto *a = qobject_cast<QAction *>(o))
            return TLocProp::String([a] { return a->toolTip() == a->iconText() ? QString() : a->toolTip(); },
                                    [a](const QString &v) { a->setToolTip(v); });
        if (auto *w = qobject_cast<QWidget *>(o))
            return TLocProp::String([w] { return w->toolTip(); }, [w](const QString &v) { w->setToolTip(v); });
        return {};
    }
    if (Is(name, "Text")) {
        if (auto *e = qobject_cast<QLineEdit *>(o))
            return TLocProp::String([e] { return e->text(); }, [e](const QString &v) { e->setText(v); });
        return {};
    }
    if (Is(name, "Items")) {
        if (auto *c = qobject_cast<QComboBox *>(o))
            return InPlaceList([c] { return c->count(); }, [c](int i) { return c->itemText(i); },
                               [c](int i, const QString &v) { c->setItemText(i, v); });
        if (auto *l = qobject_cast<QListWidget *>(o))
            return InPlaceList([l] { return l->count(); }, [l](int i) { return l->item(i)->text(); },
                               [l](int i, const QString &v) { l->item(i)->setText(v); });
        // A tree has no flat list of entries: the widget is handed over in Object, while GetList
        // and SetList stay empty and must not be called. The caller walks the nodes itself.
        if (auto *t = qobject_cast<QTreeWidget *>(o)) {
            TLocProp p;
            p.Kind = TLocProp::pkTreeNodes;
            p.Object = t;
            return p;
        }
        return {};
    }
    if (Is(name, "Lines")) {
        // Unlike the in-place lists, setting lines replaces the whole text, so the number of lines
        // may change. In a QTextEdit this also drops the formatting, as only plain text is read
        // and written.
        if (auto *e = qobject_cast<QPlainTextEdit *>(o))
            return TLocProp::List([e] { return TextLines(e->toPlainText()); },
                                  [e](const QStringList &l) { e->setPlainText(l.join(QLatin1Char('\n'))); });
        if (auto *e = qobject_cast<QTextEdit *>(o))
            return TLocProp::List([e] { return TextLines(e->toPlainText()); },
                                  [e](const QStringList &l) { e->setPlainText(l.join(QLatin1Char('\n'))); });
        return {};
    }
    if (Is(name, "Tabs")) {
        if (auto *t = qobject_cast<QTabWidget *>(o))
            return InPlaceList([t] { return t->count(); }, [t](int i) { return t->tabText(i); },
                               [t](int i, const QString &v) { t->setTabText(i, v); });
        if (auto *t = qobject_cast<QTabBar *>(o))
            return InPlaceList([t] { return t->count(); }, [t](int i) { return t->tabText(i); },
                               [t](int i, const QString &v) { t->setTabText(i, v); });
        return {};
    }
    if (Is(name, "Filter")) {
        if (auto *d = qobject_cast<QFileDialog *>(o))
            return TLocProp::String([d] { return NameFiltersToFilter(d->nameFilters()); },
                                    [d](const QString &v) { d->setNameFilters(FilterToNameFilters(v)); });
        return {};
    }
    if (Is(name, "Action")) {
        if (QAction *a = BoundAction(o))
            return TLocProp::ObjectProp(a);
        return {};
    }
    return {};
}

// Our own classes publish Delphi-style capitalized property names; Qt's own
// properties are all lower-case and are reached through the table above.
TLocProp FromMetaObject(QObject *o, const QString &name)
{
    const QMetaObject *mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty mp = mo->property(i);
        const QString pn = QLatin1String(mp.name());
        // Only names starting with a capital are accepted, so asking for "Text" does not reach
        // Qt's own "text" although the comparison ignores case.
        if (pn.isEmpty() || !pn.at(0).isUpper() || pn.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QMetaType type = mp.metaType();
        if (type.id() == QMetaType::QString)
            return TLocProp::String([o, mp] { return mp.read(o).toString(); },
                                    [o, mp](const QString &v) { mp.write(o, v); });
        if (type.id() == QMetaType::QStringList)
            return TLocProp::List([o, mp] { return mp.read(o).toStringList(); },
                                  [o, mp](const QStringList &v) { mp.write(o, v); });
        // The pointer is read once, at lookup. If the property later refers to another object, a
        // fresh lookup is needed to see it.
        if (type.flags() & QMetaType::PointerToQObject)
            return TLocProp::ObjectProp(mp.read(o).value<QObject *>());
        // The first property with a matching name settles the search, even when its type cannot be
        // localized.
        return {};
    }
    return {};
}
} // namespace

TLocProp GetLocProp(QObject *object, const QString &name)
{
    if (!object || name.isEmpty())
        return {};
    // ILocalizedProperties is unrelated to QObject, so a dynamic_cast is needed to cross over to
    // it. An object's own answer overrides the table below.
    if (auto *own = dynamic_cast<ILocalizedProperties *>(object)) {
        TLocProp p = own->LocalizedProperty(name);
        if (p.Kind != TLocProp::pkNone)
            return p;
    }
    TLocProp p = BuiltIn(object, name);
    if (p.Kind != TLocProp::pkNone)
        return p;
    return FromMetaObject(object, name);
}

void BindAction(QAbstractButton *button, QAction *action)
{
    if (!button)
        return;
    // A QToolButton follows its default action by itself, so it needs neither the dynamic property
    // nor the connections made below.
    if (auto *tool = qobject_cast<QToolButton *>(button)) {
        tool->setDefaultAction(action);
        return;
    }
    // Stored as QObject pointer, the type BoundAction reads back. A null action is stored too,
    // which makes BoundAction return nullptr; the button then keeps the text and state it has.
    button->setProperty(kBoundAction, QVariant::fromValue<QObject *>(action));
    if (!action)
        return;
    auto update = [button, action] {
        button->setText(action->text());
        button->setToolTip(action->toolTip() == action->iconText() ? QString() : action->toolTip());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    };
    update();
    // The button is the context object, so the connection ends with it and the lambda does not run
    // on a deleted button.
    QObject::connect(action, &QAction::changed, button, update);
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

QAction *BoundAction(const QObject *object)
{
    if (auto *tool = qobject_cast<const QToolButton *>(object))
        return tool->defaultAction();
    if (!object)
        return nullptr;
    return qobject_cast<QAction *>(object->property(kBoundAction).value<QObject *>());
}

// Reads the parts in pairs of text and masks. "Text files (*.txt)|*.txt|All files|*.*" gives "Text
// files (*.txt)" as it stands and "All files (*.*)" with the masks put in. Semicolons between
// masks become spaces, as Qt expects.
QStringList FilterToNameFilters(const QString &filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i < parts.size(); i += 2) {
        const QString text = parts.at(i).trimmed();
        // A closing bar, as in "A|*.a|", leaves an empty last part that must not become a filter.
        // An empty input ends here too and gives an empty list.
        if (text.isEmpty() && i + 1 >= parts.size())
            break;
        if (i + 1 >= parts.size()) {
            out.append(text);
            break;
        }
        const QString masks = parts.at(i + 1).trimmed();
        const QString spaced = QString(masks).replace(QLatin1Char(';'), QLatin1Char(' '));
        // A text that already ends in parentheses is kept whole and its separate masks are not
        // used, since Qt takes the masks from the parentheses.
        if (text.contains(QLatin1Char('(')) && text.endsWith(QLatin1Char(')')))
            out.append(text);
        else
            out.append(QStringLiteral("%1 (%2)").arg(text, spaced));
    }
    return out;
}

// Each filter keeps its full text and gets its masks repeated after a bar: "Images (*.png *.jpg)"
// becomes "Images (*.png *.jpg)|*.png;*.jpg". A filter without parentheses at its end gets "*".
QString NameFiltersToFilter(const QStringList &nameFilters)
{
    static const QRegularExpression patterns(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    QStringList parts;
    for (const QString &f : nameFilters) {
        const QRegularExpressionMatch m = patterns.match(f);
        const QString masks =
            m.hasMatch() ? m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(';'))
                         : QStringLiteral("*");
        parts << f << masks;
    }
    return parts.join(QLatin1Char('|'));
}

} // namespace kv
