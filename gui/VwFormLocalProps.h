#pragma once

// The properties a form localizer reads and writes, by the names language
// files use ("Caption", "Hint", "Items", ...), mapped onto Qt's widgets:
//
//   Caption   windowTitle of a window or dock, text of buttons, labels and
//             actions, title of group boxes and menus, the tab text of a
//             tab page
//   Hint      toolTip of widgets and actions
//   Text      text of line edits
//   Items     item texts of combo boxes, list widgets and the nodes of a
//             tree widget
//   Lines     lines of plain and rich text edits
//   Tabs      tab texts of tab widgets and tab bars
//   Filter    name filters of file dialogs, in the "text|mask|..." form
//   Action    the action a button is bound to (see BindAction)
//
// Our own controls publish further names either through Q_PROPERTY with the
// capitalized name (QString, QStringList or QObject*) or by implementing
// ILocalizedProperties (object and collection properties such as
// "Properties.Caption" or "Bands.Caption.Text").

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QAction;
class QObject;

namespace kv
{

// One property of an object as the localizer sees it.
struct TLocProp {
    enum TKind { pkNone, pkString, pkStringList, pkTreeNodes, pkObject, pkCollection };
    TKind Kind = pkNone;
    std::function<QString()> Get;                  // pkString
    std::function<void(const QString &)> Set;      // pkString
    std::function<QStringList()> GetList;          // pkStringList, pkTreeNodes
    std::function<void(const QStringList &)> SetList; // pkStringList, pkTreeNodes
    QObject *Object = nullptr;                     // pkObject
    QList<QObject *> Items;                        // pkCollection

    static TLocProp String(std::function<QString()> get, std::function<void(const QString &)> set);
    static TLocProp List(std::function<QStringList()> get, std::function<void(const QStringList &)> set);
    static TLocProp ObjectProp(QObject *object);
    static TLocProp Collection(QList<QObject *> items);
};

// Implemented by our own controls that carry properties of their own.
class ILocalizedProperties
{
public:
    virtual ~ILocalizedProperties() = default;
    // The property of that name (compared without regard to case), or a
    // property of kind pkNone.
    virtual TLocProp LocalizedProperty(const QString &name) = 0;
};

// The property `name` (compared without regard to case) of `object`.
TLocProp GetLocProp(QObject *object, const QString &name);

// Binds a button to an action: the button shows the action's text, tip and
// enabled state, follows later changes of them, and a click triggers the
// action. A tool button gets it as its default action.
void BindAction(QAbstractButton *button, QAction *action);
// The action a button is bound to, nullptr when none.
QAction *BoundAction(const QObject *object);

// File-dialog filters: "Text files (*.txt)|*.txt|All files|*.*" and Qt's
// name filters ("Text files (*.txt)", "All files (*.*)").
QStringList FilterToNameFilters(const QString &filter);
QString NameFiltersToFilter(const QStringList &nameFilters);

} // namespace kv
