// The dependency ordering on generated models: views and tables with
// columns on either side, random edges with rings, duplicate candidates,
// items that refuse to break a cycle and parts that stand for their table.
// Each case's outcome (the order of both directions, the cycle notes, the
// objects reported missing, the breakers asked and the final scripts) is
// held against a digest taken from a known-good build, so that any change
// of the order shows here.

#include "CompareModelFixture.h"
#include "CompareTestSupport.h"

#include <QCryptographicHash>

#include <random>

namespace
{

// A root that lists some of its candidates a second time.
class TEquivRoot : public TCmpRoot
{
public:
    using TCmpRoot::TCmpRoot;
    int RepeatEvery = 0;
    void CollectCandidates(TkvlSortedItems &items, bool includeAll) const override
    {
        TCmpRoot::CollectCandidates(items, includeAll);
        if (RepeatEvery <= 0)
            return;
        const int count = items.Count();
        for (int i = 0; i < count; i += RepeatEvery)
            items.Add(items.GetItems(i));
    }
};

// Records what the ordering asks and tells; columns may stand for their
// table, and items whose name ends in a refusing digit break no cycle.
class TEquivDeps : public TCmpDeps
{
public:
    TEquivDeps(TkvlDatabaseItem *root, const std::vector<std::pair<TMetaObject *, TMetaObject *>> *edges,
               bool mapColumns, char refusing)
        : TCmpDeps(root, edges), m_mapColumns(mapColumns), m_refusing(refusing)
    {
    }
    QStringList Log;

    TMetaObject *MapObject(TMetaObject *object) override
    {
        if (!m_mapColumns)
            return object;
        TMetaObject *owner = object ? object->GetOwner() : nullptr;
        return dynamic_cast<TCmpTable *>(owner) ? owner : object;
    }
    bool CanBreakCycleAt(TkvlCompareItem *item) override
    {
        const QString name = NameOf(item);
        Log << QStringLiteral("ask ") + name;
        return m_refusing == 0 || !name.endsWith(QLatin1Char(m_refusing));
    }
    void OnMissingDependency(TMetaObject *object, int direction) override
    {
        Log << QStringLiteral("missing %1 %2").arg(direction).arg(object ? object->GetName() : QString());
    }

    static QString NameOf(const TkvlCompareItem *item)
    {
        const TMetaObject *object = item->GetObjects(0) ? item->GetObjects(0) : item->GetObjects(1);
        return object ? object->GetName() : QString();
    }

private:
    bool m_mapColumns;
    char m_refusing;
};

struct TEquivCase {
    unsigned seed;
    int views;
    int tables;
    int edgesPerObject; // on average, per side
    bool mapColumns;
    char refusing;      // 0: every item may break a cycle
    int repeatEvery;    // 0: no candidate listed twice
    const char *digest; // SHA-1 of the outcome
};

class OrderingEquivalence : public ::testing::TestWithParam<TEquivCase>
{
protected:
    void SetUp() override { options.SetDefaults(); }

    // Two databases drawn from the seed, compared.
    void Build(const TEquivCase &c)
    {
        std::mt19937 draw{c.seed};
        source = MakeCmpDatabase(QStringLiteral("src"));
        target = MakeCmpDatabase(QStringLiteral("tgt"));
        auto side = [&draw]() { return int(draw() % 3); }; // 0 source only, 1 target only, 2 both
        for (int v = 0; v < c.views; ++v) {
            TCmpRow row;
            row.nameSpace = QStringLiteral("dbo");
            row.name = QStringLiteral("v%1").arg(v);
            row.definition = QStringLiteral("d");
            const int where = side();
            if (where != 1)
                source->Views()->Rows.push_back(row);
            if (where != 0) {
                if (draw() % 2)
                    row.definition = QStringLiteral("changed");
                target->Views()->Rows.push_back(row);
            }
        }
        for (int t = 0; t < c.tables; ++t) {
            TCmpRow s;
            s.nameSpace = QStringLiteral("dbo");
            s.name = QStringLiteral("t%1").arg(t);
            TCmpRow g = s;
            const int columns = int(draw() % 4);
            for (int k = 0; k < columns; ++k) {
                const QString column = QStringLiteral("t%1c%2").arg(t).arg(k);
                const int where = side();
                if (where != 1)
                    s.columns << column + QStringLiteral(":int");
                if (where != 0)
                    g.columns << column + (draw() % 2 ? QStringLiteral(":int") : QStringLiteral(":bigint"));
            }
            const int where = side();
            if (where != 1)
                source->TablesList()->Rows.push_back(s);
            if (where != 0)
                target->TablesList()->Rows.push_back(g);
        }
        root = NewDatabaseItem<TEquivRoot>(source.get(), &options, target.get());
        root->RepeatEvery = c.repeatEvery;
        root->Analyze(nullptr);
        root->CompareAll(nullptr);

        // Random edges among the objects of each side, self-edges and
        // repeated edges included.
        for (int s = 0; s < 2; ++s) {
            TCmpDatabase *database = s == 0 ? source.get() : target.get();
            std::vector<TMetaObject *> objects;
            for (int i = 0; i < database->Views()->Count(); ++i)
                objects.push_back(database->Views()->Object(i));
            for (int i = 0; i < database->TablesList()->Count(); ++i) {
                auto *table = static_cast<TCmpTable *>(database->TablesList()->Object(i));
                objects.push_back(table);
                for (int k = 0; k < table->Columns()->Count(); ++k)
                    objects.push_back(table->Columns()->Object(k));
            }
            if (objects.empty())
                continue;
            const size_t edges = objects.size() * size_t(c.edgesPerObject);
            for (size_t e = 0; e < edges; ++e) {
                TMetaObject *dependent = objects[draw() % objects.size()];
                TMetaObject *dependsOn = objects[draw() % objects.size()];
                root->Edges[s].emplace_back(dependent, dependsOn);
            }
        }
    }

    // Everything the ordering decides, one line each.
    QStringList Outcome(const TEquivCase &c)
    {
        QStringList lines;
        {
            TEquivDeps calculator(root.get(), root->Edges, c.mapColumns, c.refusing);
            calculator.CalculateAll();
            for (int direction = 0; direction < 2; ++direction) {
                QStringList names;
                TkvlSortedItems &sorted = calculator.GetSortedItems(direction);
                for (int i = 0; i < sorted.Count(); ++i) {
                    TkvlCompareItem *item = sorted.GetItems(i);
                    const TkvlItemScriptList &list = item->GetScripts(direction);
                    const bool note = list.Count() > 0 && list.GetItems(0)->Text.startsWith(QLatin1String("-- !!!"));
                    names << TEquivDeps::NameOf(item) + (note ? QStringLiteral("*") : QString());
                }
                lines << QStringLiteral("order %1: ").arg(direction) + names.join(QLatin1Char(','));
            }
            lines << calculator.Log;
        }
        // One direction alone, with edges loaded by the calculator itself.
        {
            TEquivDeps calculator(root.get(), root->Edges, c.mapColumns, c.refusing);
            calculator.Calculate(1, nullptr, nullptr);
            QStringList names;
            TkvlSortedItems &sorted = calculator.GetSortedItems(1);
            for (int i = 0; i < sorted.Count(); ++i)
                names << TEquivDeps::NameOf(sorted.GetItems(i));
            lines << QStringLiteral("alone 1: ") + names.join(QLatin1Char(','));
        }
        root->BuildScripts();
        for (int direction = 0; direction < 2; ++direction)
            lines << QStringLiteral("script %1:").arg(direction) << FinalTexts(root.get(), direction);
        return lines;
    }

    TCaptionsInstalled captions;
    TCmpOptions options;
    TMetaObjectPtr<TCmpDatabase> source;
    TMetaObjectPtr<TCmpDatabase> target;
    std::unique_ptr<TEquivRoot> root;
};

TEST_P(OrderingEquivalence, OutcomeAsBefore)
{
    const TEquivCase &c = GetParam();
    Build(c);
    const QStringList lines = Outcome(c);
    const QByteArray digest =
        QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha1).toHex();
    EXPECT_EQ(digest.toStdString(), c.digest) << lines.join(QLatin1Char('\n')).left(4000).toStdString();
}

// Small and sparse to large and dense; rings are common from two edges per
// object on.
const TEquivCase kEquivCases[] = {
    {1, 4, 3, 1, false, 0, 0, "7264f037c2b2ae96c1e4e52304606a782176d875"},
    {2, 10, 10, 1, true, 0, 0, "5d25db9ba4db4822e3633cc2d3ab77fe57cfb272"},
    {3, 10, 10, 2, false, '3', 0, "a3e65de46cd2d666492f7630a5e023eaa113239f"},
    {4, 20, 20, 2, true, '1', 3, "ded408838e91b60408ee7214108c1faf029d8d2c"},
    {5, 30, 30, 3, true, 0, 5, "8f4140fa66060e4fd4e958cb70a31dea7632bf07"},
    {6, 40, 30, 4, false, '7', 0, "bff4b8ae9abdaf65f795103cdeb18687bb41344c"},
    {7, 60, 60, 1, true, '0', 7, "1d55cdeeca69426826985bb88cbe348293cb8bbb"},
    {8, 80, 80, 3, true, '5', 2, "1e0bd779c34b94d5ba658fba007bcd1b8f0505fb"},
    {9, 150, 100, 2, false, 0, 11, "73d082641ba1b571df243d836224594dfbf7376d"},
    {10, 200, 200, 4, true, '9', 0, "c4ff59d4c3db133563a9b127375d9cb8eb8c3ae9"},
    {11, 0, 50, 3, true, 0, 0, "12ef902cd6702ea946e4a69afa48d80749e916d8"},
    {12, 50, 0, 5, false, '2', 4, "1ea04b88e74aec488e23fde9bc257e84fcf512a2"},
};

INSTANTIATE_TEST_SUITE_P(Generated, OrderingEquivalence, ::testing::ValuesIn(kEquivCases),
                         [](const ::testing::TestParamInfo<TEquivCase> &info) {
                             return "Seed" + std::to_string(info.param.seed);
                         });

} // namespace
