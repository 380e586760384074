#include "platform/FixtureCatalog.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace kv
{

namespace
{

// Edit distance of two names, ignoring case.
int distance(const QString &a, const QString &b)
{
    const QString x = a.toCaseFolded();
    const QString y = b.toCaseFolded();
    std::vector<int> prev(size_t(y.size()) + 1), cur(size_t(y.size()) + 1);
    for (qsizetype j = 0; j <= y.size(); ++j)
        prev[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int cost = x.at(i - 1) == y.at(j - 1) ? 0 : 1;
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1, prev[size_t(j - 1)] + cost});
        }
        std::swap(prev, cur);
    }
    return prev[size_t(y.size())];
}

// The names closest to `name` (at most three of equal distance).
template <typename T, typename NameOf>
std::vector<const T *> nearest(const QString &name, const std::vector<T> &items, NameOf nameOf)
{
    std::vector<const T *> out;
    int best = -1;
    for (const T &item : items) {
        const int d = distance(name, nameOf(item));
        if (best < 0 || d < best) {
            best = d;
            out.clear();
        }
        if (d == best && out.size() < 3)
            out.push_back(&item);
    }
    return out;
}

} // namespace

QString FixtureCatalogColumn::Form() const
{
    return type.isEmpty() ? name : name + QLatin1Char(' ') + type;
}

FixtureCatalog FixtureCatalog::FromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EFixtureError(QStringLiteral("Cannot open catalog list '%1': %2").arg(path, f.errorString()));
    return FromText(QString::fromUtf8(f.readAll()), path);
}

FixtureCatalog FixtureCatalog::FromText(const QString &text, const QString &origin)
{
    FixtureCatalog c;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 1 is the header
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 4 || f.at(0).isEmpty() || f.at(1).isEmpty())
            throw EFixtureError(QStringLiteral("%1:%2: expected: object, column, type, nullable")
                                    .arg(origin, QString::number(i + 1)));
        FixtureCatalogColumn col{f.at(0).trimmed(), f.at(1).trimmed(), f.at(2).trimmed(), f.at(3).trimmed()};
        c.m_byObject[col.object.toCaseFolded()].push_back(int(c.m_columns.size()));
        c.m_columns.push_back(std::move(col));
    }
    return c;
}

bool FixtureCatalog::HasObject(const QString &object) const
{
    return m_byObject.contains(object.toCaseFolded());
}

std::vector<FixtureCatalogColumn> FixtureCatalog::Columns(const QString &object) const
{
    std::vector<FixtureCatalogColumn> out;
    const auto it = m_byObject.constFind(object.toCaseFolded());
    if (it != m_byObject.constEnd())
        for (int i : *it)
            out.push_back(m_columns[size_t(i)]);
    return out;
}

QString FixtureCatalog::CanonicalType(const QString &type)
{
    QString t = type.toLower();
    t.remove(QRegularExpression(QStringLiteral("\\s+")));
    if (t == QLatin1String("sysname"))
        return QStringLiteral("nvarchar(128)");
    static const QRegularExpression floatRe(QStringLiteral(R"(^float\((\d+)\)$)"));
    auto m = floatRe.match(t);
    if (m.hasMatch()) {
        const int n = m.captured(1).toInt();
        if (n >= 1 && n <= 24)
            return QStringLiteral("real");
        if (n >= 25 && n <= 53)
            return QStringLiteral("float");
    }
    if (t == QLatin1String("time") || t == QLatin1String("datetime2") || t == QLatin1String("datetimeoffset"))
        return t + QStringLiteral("(7)");
    static const QRegularExpression decRe(QStringLiteral(R"(^(decimal|numeric)(?:\((\d+)(?:,(\d+))?\))?$)"));
    m = decRe.match(t);
    if (m.hasMatch())
        return QStringLiteral("%1(%2,%3)")
            .arg(m.captured(1), m.captured(2).isEmpty() ? QStringLiteral("18") : m.captured(2),
                 m.captured(3).isEmpty() ? QStringLiteral("0") : m.captured(3));
    return t;
}

QStringList FixtureCatalog::Check(const FixtureModel &model) const
{
    QStringList out;
    for (const auto &set : model.ResultSets())
        out << Check(*set, model.Origin());
    return out;
}

QStringList FixtureCatalog::Check(const FixtureResultSet &set, const QString &origin) const
{
    QStringList out;
    if (set.sources.isEmpty())
        return out;
    std::vector<FixtureCatalogColumn> documented;
    QStringList known;
    for (const QString &source : set.sources) {
        if (!HasObject(source)) {
            QStringList objects;
            for (const FixtureCatalogColumn &c : m_columns)
                if (objects.isEmpty() || objects.last() != c.object)
                    objects << c.object;
            objects.removeDuplicates();
            std::vector<QString> list(objects.begin(), objects.end());
            QStringList near;
            for (const QString *n : nearest(source, list, [](const QString &s) { return s; }))
                near << *n;
            out << QStringLiteral("%1:%2: source '%3' is not a documented catalog object; nearest: %4")
                       .arg(origin, QString::number(set.sourceLine), source, near.join(QLatin1String(", ")));
            continue;
        }
        known << source;
        const std::vector<FixtureCatalogColumn> cols = Columns(source);
        documented.insert(documented.end(), cols.begin(), cols.end());
    }
    if (known.isEmpty())
        return out;
    for (const FixtureColumn &c : set.columns) {
        if (c.expr)
            continue;
        const QString where = QStringLiteral("%1:%2:").arg(origin, QString::number(c.line));
        if (c.name.isEmpty()) {
            out << QStringLiteral("%1 a column without a name is an expression of the query: mark it expr")
                       .arg(where);
            continue;
        }
        std::vector<const FixtureCatalogColumn *> sameName;
        for (const FixtureCatalogColumn &d : documented)
            if (d.name.compare(c.name, Qt::CaseInsensitive) == 0)
                sameName.push_back(&d);
        if (sameName.empty()) {
            QStringList near;
            for (const FixtureCatalogColumn *d :
                 nearest(c.name, documented, [](const FixtureCatalogColumn &d) { return d.name; }))
                near << QStringLiteral("%1 (%2)").arg(d->Form(), d->object);
            out << QStringLiteral("%1 column '%2 %3' is not a documented column of %4 (mark an alias or an "
                                  "expression expr); nearest: %5")
                       .arg(where, c.name, c.typeText, known.join(QLatin1String(", ")),
                            near.join(QLatin1String(", ")));
            continue;
        }
        const QString type = CanonicalType(c.typeText);
        bool match = false;
        for (const FixtureCatalogColumn *d : sameName)
            if (d->type.isEmpty() || CanonicalType(d->type) == type)
                match = true;
        if (match)
            continue;
        QStringList forms;
        for (const FixtureCatalogColumn *d : sameName)
            forms << QStringLiteral("%1 (%2)").arg(d->Form(), d->object);
        out << QStringLiteral("%1 column '%2 %3' has not the documented type; documented: %4")
                   .arg(where, c.name, c.typeText, forms.join(QLatin1String(", ")));
    }
    return out;
}

} // namespace kv
