#pragma once

// Escaping of language-file values and the keys under which texts of a
// window's objects are stored.
//
// A value is stored as pieces in double quotes with control characters
// written outside them as "#" and their decimal code ("A"#13#10"B"). The
// object tree of a window is the QObject tree; the component that owns an
// object is the nearest ancestor that is a window, a frame or an object
// marked as an owner (see ComponentOwner), so widgets nested in panels and
// layouts keep the short keys ("buOK.Caption") that existing language files
// use.

#include <QChar>
#include <QList>
#include <QString>

class QObject;
class QTreeWidget;

namespace kv
{
// The dynamic property that makes an object the owner of the objects below
// it (set by frames; windows and parentless objects are owners anyway).
inline constexpr const char *ComponentOwnerProperty = "kvComponentOwner";

// Marks `object` as the owner of its descendants.
void SetComponentOwner(QObject *object, bool isOwner = true);
// True for a window, a parentless object or a marked owner.
bool IsComponentOwner(const QObject *object);
// The nearest ancestor of `object` that is an owner; nullptr for none.
QObject *ComponentOwner(const QObject *object);
// The objects owned by `owner`, in tree order (depth first, children in
// creation order). Objects that Qt creates for itself inside its widgets
// ("qt_..." names) are left out, though what they hold is not.
QList<QObject *> OwnedComponents(const QObject *owner);
// The owned object named `name` (compared exactly, as object names are).
QObject *FindOwnedComponent(const QObject *owner, const QString &name);
} // namespace kv

// Escapes a text for a language file: quoted pieces, control characters as
// Escape and their decimal code. Characters of code 128 and above pass as
// they are.
QString EncodeLanguageValue(const QString &s, QChar quote = QLatin1Char('"'), QChar escape = QLatin1Char('#'));

// Undoes EncodeLanguageValue. A text that does not look escaped (shorter
// than 2, not starting with Quote or Escape, or not ending in a digit or
// Quote) is only dequoted. An escape's number is taken by its low 8 bits,
// however many digits it has.
QString DecodeLanguageValue(const QString &s, QChar quote = QLatin1Char('"'), QChar escape = QLatin1Char('#'));

// The quoted string at the start of `s` with doubled quotes undone (an
// unclosed quote takes the rest); `s` itself when it is shorter than 2 or
// does not start with Quote.
QString DequoteLanguageValue(const QString &s, QChar quote = QLatin1Char('"'));

// Turns a list whose items may be escaped one by one into plain comma text:
// each piece between commas outside quotes that looks escaped is decoded
// and requoted.
QString DecodeLanguageList(const QString &s, QChar quote = QLatin1Char('"'), QChar escape = QLatin1Char('#'));

// The owners' names from below `root` down to `component`, joined by ".";
// empty when an owner on the way has no name.
QString GetComponentPath(const QObject *component, const QObject *root);
// The language-file key of a property: the property path alone for the
// root, else the component path, "." and the property path; empty when the
// property name is blank or the path is empty.
QString GetPropertyKey(const QObject *component, const QObject *root, const QString &propName);

// The texts (first column) of every node of the tree in index order (depth
// first) as comma text.
QString TreeNodesToCommaText(const QTreeWidget *nodes);
// Sets the texts of the first nodes in index order from comma text, as many
// as both sides have.
void CommaTextToTreeNodes(QTreeWidget *nodes, const QString &text);
