#pragma once

// The three modes of the property protocol for one value of a pair, shared by
// the compare items of principals, keys, storage and Service Broker objects:
// mode 0 shows object1's value, mode 1 answers "T" when both objects hold the
// same value, mode 2 writes object1's value onto object2.

#include "compare/BaseDbKelvaneItems.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <typeinfo>

namespace mspm
{

// The object as a T, or null: a model object of exactly class T (the usual
// case, once per compared property) is told by its type alone; any other
// goes through dynamic_cast.
template <class T, class TObject> T *As(TObject *object)
{
    if (!object)
        return nullptr;
    if (typeid(*object) == typeid(T))
        return static_cast<T *>(object);
    return dynamic_cast<T *>(object);
}

// The answer of mode 1 for an equal pair.
inline const QString kTrue = QStringLiteral("T");

// The display text of a text value.
inline QString Text(const QString &value)
{
    return value;
}

inline QString Equal(bool equal)
{
    return equal ? QStringLiteral("T") : QString();
}

// `get` reads the value of an object, `show` turns it into the display
// text, `set` writes a value onto an object (nothing for a shown-only or
// compare-only property).
template <class TObject, class Get, class Show, class Set>
void Value(int mode, TObject *object1, TObject *object2, QString &text, Get get, Show show, Set set)
{
    if (!object1)
        return;
    switch (mode) {
    case cpmDisplay:
        text = show(get(object1));
        break;
    case cpmCompare:
        if (object2)
            text = Equal(get(object1) == get(object2));
        break;
    case cpmCopy:
        if (object2)
            set(object2, get(object1));
        break;
    default:
        break;
    }
}

// No copy: mode 2 does nothing.
struct NoValueCopy {
};

// The same protocol for a property of the model class T, on objects that
// the caller has cast once for all its properties (nothing happens unless a
// is one), and `copy` copies a's value onto b (none: mode 2 does nothing).
template <class T, class Get, class Show, class Copy = NoValueCopy>
void ValueProperty(int mode, T *a, T *b, QString &text, Get get, Show show, Copy copy = {})
{
    text.clear();
    if (!a)
        return;
    switch (mode) {
    case cpmDisplay:
        text = show(get(a));
        break;
    case cpmCompare:
        if (b && get(a) == get(b))
            text = Equal(true);
        break;
    case cpmCopy:
        if constexpr (!std::is_same_v<Copy, NoValueCopy>) {
            if (b)
                copy(a, b);
        }
        break;
    default:
        break;
    }
}

// The same on objects of the model: they are cast to T first.
template <class T, class Get, class Show, class Copy = NoValueCopy>
void ValueProperty(int mode, TMetaObject *object1, TMetaObject *object2, QString &text, Get get, Show show,
                   Copy copy = {})
{
    ValueProperty<T>(mode, As<T>(object1), As<T>(object2), text, get, show, copy);
}

inline QString Same(const QString &value)
{
    return value;
}

inline QString YesNo(bool value)
{
    return BoolToCaption(value);
}

inline QString Number(qint64 value)
{
    return QString::number(value);
}

// The date and time in the user's short date and long time formats.
inline QString DateTimeText(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    const QLocale locale;
    return locale.toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(value.time(), QLocale::LongFormat);
}

// The date alone in the user's short date format.
inline QString ShortDateText(const QDateTime &value)
{
    return value.isValid() ? QLocale().toString(value.date(), QLocale::ShortFormat) : QString();
}

// Nothing is written: the property is only shown or compared.
struct NoCopy {
    template <class TObject, class TValue> void operator()(TObject *, const TValue &) const {}
};

// The lines of a list in a fixed order, so that two lists holding the same
// entries in another order give the same text.
inline QString SortedLines(QStringList lines)
{
    std::sort(lines.begin(), lines.end());
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace mspm
