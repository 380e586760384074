/*
 * Gives the localizers names for objects and a text form for their values. Ownership is worked out
 * from the QObject tree, and component paths and property keys are built from it. Values are
 * written as quoted runs with control characters as decimal codes between them, and the decoders
 * turn that form back into text. Tree captions travel as one comma text in iteration order.
 */
#include "gui/VwLocalUtils.h"

#include "common/StoringClasses.h"

#include <QObject>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVariant>
#include <QWidget>

namespace kv
{

void SetComponentOwner(QObject *object, bool isOwner)
{
    if (object)
        object->setProperty(ComponentOwnerProperty, isOwner);
}

// An object without a parent, a window, or an object flagged through SetComponentOwner is an
// owner. An unset flag reads as false.
bool IsComponentOwner(const QObject *object)
{
    if (!object)
        return false;
    if (!object->parent())
        return true;
    if (object->isWidgetType() && static_cast<const QWidget *>(object)->isWindow())
        return true;
    return object->property(ComponentOwnerProperty).toBool();
}

QObject *ComponentOwner(const QObject *object)
{
    if (!object)
        return nullptr;
    // The search starts at the parent, so an owner is reported as belonging to the next owner
    // above it, not to itself.
    for (QObject *p = object->parent(); p; p = p->parent())
        if (IsComponentOwner(p))
            return p;
    return nullptr;
}

static bool IsQtInternal(const QObject *object)
{
    return object->objectName().startsWith(QLatin1String("qt_"));
}

// Walks depth first with each parent ahead of its children. For a form holding a panel with a
// button, and a flagged frame with an edit, the result is panel, button and frame, but not the
// edit.
static void CollectOwned(const QObject *parent, QList<QObject *> &out)
{
    for (QObject *child : parent->children()) {
        // Only the internal object itself is left out; the walk still goes into its children.
        if (!IsQtInternal(child))
            out.append(child);
        // An owner's own objects belong to it, not to the owner above.
        if (!IsComponentOwner(child))
            CollectOwned(child, out);
    }
}

QList<QObject *> OwnedComponents(const QObject *owner)
{
    QList<QObject *> out;
    if (owner)
        CollectOwned(owner, out);
    return out;
}

QObject *FindOwnedComponent(const QObject *owner, const QString &name)
{
    if (!owner || name.isEmpty())
        return nullptr;
    // Names are compared with case, and the first match in walking order wins when a name is
    // repeated.
    for (QObject *c : OwnedComponents(owner))
        if (c->objectName() == name)
            return c;
    return nullptr;
}

} // namespace kv

// Works in two passes: the first wraps the text in quotes and doubles the quotes inside, the
// second moves codes below 32 out of the quoted runs. With ' as quote and # as escape, a, line
// feed, b becomes 'a'#10'b'. An empty text becomes a pair of quotes.
QString EncodeLanguageValue(const QString &s, QChar quote, QChar escape)
{
    QString q;
    q.reserve(s.size() + 2);
    q += quote;
    for (QChar c : s) {
        if (c == quote)
            q += quote;
        q += c;
    }
    q += quote;

    QString out;
    out.reserve(q.size() + 8);
    // Any start value of 32 or more works: it keeps the first quote from being preceded by another
    // one.
    ushort previous = 255;
    for (QChar c : q) {
        const ushort code = c.unicode();
        if (code >= 32) {
            if (previous < 32)
                out += quote;
            out += c;
        } else {
            // The quoted run is closed only at the first of several control characters, so
            // neighbours follow each other directly, as in #13#10.
            if (previous >= 32)
                out += quote;
            out += escape;
            out += QString::number(code);
        }
        previous = code;
    }
    return out;
}

QString DequoteLanguageValue(const QString &s, QChar quote)
{
    if (s.size() < 2 || s.at(0) != quote)
        return s;
    QString out;
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (s.at(i) == quote) {
            if (i + 1 < s.size() && s.at(i + 1) == quote) {
                out += quote;
                ++i;
                continue;
            }
            // Text behind the closing quote is dropped; without a closing quote everything up to
            // the end is kept.
            break;
        }
        out += s.at(i);
    }
    return out;
}

// Judges by the first and last characters only; what lies between is not checked.
static bool LooksEscaped(const QString &s, QChar quote, QChar escape)
{
    if (s.size() < 2)
        return false;
    const QChar first = s.at(0);
    const QChar last = s.at(s.size() - 1);
    if (first != quote && first != escape)
        return false;
    return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || last == quote;
}

QString DecodeLanguageValue(const QString &s, QChar quote, QChar escape)
{
    // Plain text such as abc comes back unchanged through this branch.
    if (!LooksEscaped(s, quote, escape))
        return DequoteLanguageValue(s, quote);
    QString out;
    out.reserve(s.size());
    bool inside = false;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        if (c == quote) {
            // A doubled quote stands for one quote only inside a run; outside, the first of the
            // two opens a run.
            if (inside && i + 1 < n && s.at(i + 1) == quote) {
                out += quote;
                i += 2;
                continue;
            }
            inside = !inside;
            ++i;
            continue;
        }
        // Inside quotes the escape character is ordinary text.
        if (c == escape && !inside) {
            ++i;
            // The number is taken modulo 256 as it is read, so a run of any
            // length decodes to the low 8 bits of its value.
            unsigned code = 0;
            bool any = false;
            while (i < n && s.at(i) >= QLatin1Char('0') && s.at(i) <= QLatin1Char('9')) {
                // For example, 1040 passes through 1, 10 and 104 and ends as 16.
                code = (code * 10 + unsigned(s.at(i).unicode() - '0')) & 0xFF;
                any = true;
                ++i;
            }
            // An escape character with no digits behind it adds nothing.
            if (any)
                out += QChar(char16_t(code));
            continue;
        }
        // Characters outside the quotes that belong to no escape are skipped.
        if (inside)
            out += c;
        ++i;
    }
    return out;
}

QString DecodeLanguageList(const QString &s, QChar quote, QChar escape)
{
    QStringList pieces;
    QString piece;
    bool inside = false;
    for (QChar c : s) {
        // A doubled quote flips the flag twice, so commas after it are still judged correctly.
        if (c == quote)
            inside = !inside;
        if (c == QLatin1Char(',') && !inside) {
            pieces.append(piece);
            piece.clear();
            continue;
        }
        piece += c;
    }
    pieces.append(piece);

    for (QString &p : pieces) {
        if (!LooksEscaped(p, quote, escape))
            continue;
        QString decoded = DecodeLanguageValue(p, quote, escape);
        decoded.replace(quote, QString(2, quote));
        // The decoded piece is quoted again so that commas or quotes in it do not break up the
        // joined list: 'a'#65,b becomes 'aA',b.
        p = quote + decoded + quote;
    }
    return pieces.join(QLatin1Char(','));
}

QString GetComponentPath(const QObject *component, const QObject *root)
{
    if (!component)
        return QString();
    if (component == root)
        return root->objectName();
    QString path = component->objectName();
    // Only owners enter the path, so a plain panel between a component and its owner leaves no
    // trace in it. The root's name is left out as well.
    for (const QObject *owner = kv::ComponentOwner(component); owner && owner != root;
         owner = kv::ComponentOwner(owner)) {
        // An unnamed owner on the way makes the whole path empty, and GetPropertyKey then returns
        // no key.
        if (owner->objectName().isEmpty())
            return QString();
        path = owner->objectName() + QLatin1Char('.') + path;
    }
    return path;
}

QString GetPropertyKey(const QObject *component, const QObject *root, const QString &propName)
{
    if (propName.trimmed().isEmpty())
        return QString();
    // The root's own properties have no path in front, just the property name.
    if (component == root)
        return propName;
    const QString path = GetComponentPath(component, root);
    if (path.isEmpty())
        return QString();
    return path + QLatin1Char('.') + propName;
}

QString TreeNodesToCommaText(const QTreeWidget *nodes)
{
    QStringList texts;
    // The iterator takes a non-const tree, hence the cast; the items are only read. Nesting is not
    // recorded, just the column 0 texts.
    if (nodes)
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(nodes)); *it; ++it)
            texts.append((*it)->text(0));
    return ListToCommaText(texts);
}

void CommaTextToTreeNodes(QTreeWidget *nodes, const QString &text)
{
    if (!nodes)
        return;
    const QStringList texts = CommaTextToList(text);
    // The earlier state is put back at the end, so a tree whose updates the caller had switched
    // off stays that way.
    const bool updates = nodes->updatesEnabled();
    nodes->setUpdatesEnabled(false);
    int i = 0;
    // Texts are matched to items by position; surplus items keep their text and surplus texts are
    // ignored.
    for (QTreeWidgetItemIterator it(nodes); *it && i < texts.size(); ++it, ++i)
        (*it)->setText(0, texts.at(i));
    nodes->setUpdatesEnabled(updates);
}
