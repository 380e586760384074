/*
 * Checks how translatable texts are reached through property paths such as
 * Properties.Items.Caption, on objects whose texts are not plain widget properties. The first test
 * takes a window through the whole cycle: save the originals, find each object by key, apply a
 * translation, restore. An object offers its nested parts through LocalizedProperty, which
 * resolves one step of the path and hands back an object or a collection for the next. The other
 * tests cover the conversion of file dialog filters and the scheme hooks that a frame uses. Those
 * hooks are global, so the test that sets them also clears them.
 */
#include "QStringPrinter.h"

#include "gui/GuiHooks.h"
#include "gui/LocFm.h"
#include "gui/QuenDialogs.h"
#include "gui/VwFormLocal.h"
#include "gui/VwLocalIniFiles.h"
#include "gui/VwLocalUtils.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QListWidget>
#include <QTreeWidget>

namespace
{
// An item of a collection: one caption.
class TItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER Caption)
public:
    using QObject::QObject;
    // Bound with MEMBER, so the property system reads and writes this field directly, with no
    // setter or signal in between.
    QString Caption;
};

// A control of our own in the style of the component packs: a caption in a
// properties object, with a collection of items under it.
class TPackControl : public QWidget, public kv::ILocalizedProperties
{
    Q_OBJECT
public:
    // The properties object and the items are children of the control and are deleted with it; the
    // pointers kept in the fields do not own them.
    explicit TPackControl(QWidget *parent) : QWidget(parent)
    {
        properties = new TItem(this);
        for (const char *text : {"One", "Two"}) {
            auto *item = new TItem(this);
            item->Caption = QLatin1String(text);
            items << item;
        }
    }
    // Resolves only the Properties step. The rest of the path, such as Items.Caption, is left to
    // the object returned. An empty result means there is no such property here.
    kv::TLocProp LocalizedProperty(const QString &name) override
    {
        if (name.compare(QLatin1String("Properties"), Qt::CaseInsensitive) == 0)
            return kv::TLocProp::ObjectProp(properties);
        return {};
    }
    // Declared as TItem but open to a derived object: the first test puts a TPackProperties here,
    // and the Items step works only through that actual type.
    TItem *properties;
    QList<QObject *> items;
};

// The properties object also holds the item collection.
class TPackProperties : public TItem, public kv::ILocalizedProperties
{
public:
    using TItem::TItem;
    // Holds the same pointers as the control's list and does not own them. The class has no
    // Q_OBJECT, so its meta-object is the one of TItem, which supplies Caption; the interface must
    // be found by C++ type.
    QList<QObject *> items;
    kv::TLocProp LocalizedProperty(const QString &name) override
    {
        if (name.compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0)
            return kv::TLocProp::Collection(items);
        return {};
    }
};
} // namespace

TEST(LocalizedProperties, PackPathsDialogFiltersAndTrees)
{
    QWidget window;
    window.setObjectName(QStringLiteral("fmPack"));
    auto *pack = new TPackControl(&window);
    pack->setObjectName(QStringLiteral("cxGrid"));
    auto *props = new TPackProperties(pack);
    props->Caption = QStringLiteral("Grid");
    props->items = pack->items;
    // Replaces the plain TItem made by the constructor, which remains a child of the control until
    // the control is deleted.
    pack->properties = props;
    auto *dialogs = new TCodePageSaveDlg(&window);
    dialogs->setObjectName(QStringLiteral("sdScript"));
    dialogs->Filter = QStringLiteral("SQL scripts (*.sql)|*.sql");
    auto *tree = new QTreeWidget(&window);
    tree->setObjectName(QStringLiteral("tvKinds"));
    auto *root = new QTreeWidgetItem(tree, QStringList{QStringLiteral("Tables")});
    new QTreeWidgetItem(root, QStringList{QStringLiteral("Columns")});
    auto *list = new QListWidget(&window);
    list->setObjectName(QStringLiteral("lbChoices"));
    list->addItems({QStringLiteral("a"), QStringLiteral("b")});

    TVwFormLocalizer localizer(&window);
    // Lists the paths that may be translated. Items alone serves the tree and the list box. Hint
    // is absent, and the last check of this test depends on that.
    localizer.SetPropNames({QStringLiteral("Caption"), QStringLiteral("Items"), QStringLiteral("Filter"),
                            QStringLiteral("Properties.Caption"), QStringLiteral("Properties.Items.Caption")});
    // Comes after the property names are set and all texts are in place, because this is the state
    // that RestoreOriginals brings back.
    localizer.SaveOriginals();
    const QStringList &o = localizer.Originals();
    // Originals are kept as key=value lines with encoded values, so a value is first picked by its
    // key and then decoded.
    EXPECT_EQ(DecodeLanguageValue(ListValue(o, QStringLiteral("cxGrid.Properties.Caption"))), QStringLiteral("Grid"));
    EXPECT_EQ(DecodeLanguageValue(ListValue(o, QStringLiteral("cxGrid.Properties.Items.Caption"))),
              QStringLiteral("One,Two"));
    EXPECT_EQ(DecodeLanguageValue(ListValue(o, QStringLiteral("sdScript.Filter"))),
              QStringLiteral("SQL scripts (*.sql)|*.sql"));
    // A tree becomes one flat list with each parent ahead of its children, and the translated list
    // is read back in the same order.
    EXPECT_EQ(DecodeLanguageValue(ListValue(o, QStringLiteral("tvKinds.Items"))), QStringLiteral("Tables,Columns"));

    // List values are split at commas, except inside quotes: the second row gives "Eins" and
    // "Zwei, drei", two captions and not three. The last row has one entry for a list box with
    // two.
    const struct {
        const char *key;
        const char *value;
    } applied[] = {
        {"cxGrid.Properties.Caption", "Raster"},
        {"cxGrid.Properties.Items.Caption", "Eins,\"Zwei, drei\""},
        {"sdScript.Filter", "SQL-Skripte (*.sql)|*.sql"},
        {"tvKinds.Items", "Tabellen,Spalten"},
        {"lbChoices.Items", "x"},
    };
    for (const auto &a : applied) {
        QString key = QLatin1String(a.key);
        QObject *obj = localizer.FindPersistentByKey(key);
        // Stops at the first key without an object, since the next line needs one to work on.
        ASSERT_NE(obj, nullptr) << a.key;
        localizer.ApplyValue(obj, key, localizer.PropNames(), QString::fromUtf8(a.value));
    }
    EXPECT_EQ(props->Caption, QStringLiteral("Raster"));
    EXPECT_EQ(static_cast<TItem *>(pack->items[1])->Caption, QStringLiteral("Zwei, drei"));
    EXPECT_EQ(dialogs->Filter, QStringLiteral("SQL-Skripte (*.sql)|*.sql"));
    EXPECT_EQ(root->text(0), QStringLiteral("Tabellen"));
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Spalten"));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("x"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("b")); // a shorter list leaves the rest

    localizer.RestoreOriginals();
    EXPECT_EQ(props->Caption, QStringLiteral("Grid"));
    EXPECT_EQ(static_cast<TItem *>(pack->items[1])->Caption, QStringLiteral("Two"));
    EXPECT_EQ(root->text(0), QStringLiteral("Tables"));

    // Keys of components that do not exist find nothing; a property path
    // that is not translated is not applied.
    QString key = QStringLiteral("cxNone.Caption");
    EXPECT_EQ(localizer.FindPersistentByKey(key), nullptr);
    pack->setToolTip(QStringLiteral("tip"));
    key = QStringLiteral("cxGrid.Hint");
    // The object is found this time, but Hint is not among the property names, so the value must
    // be ignored.
    localizer.ApplyValue(localizer.FindPersistentByKey(key), key, localizer.PropNames(), QStringLiteral("x"));
    EXPECT_EQ(pack->toolTip(), QStringLiteral("tip"));
}

TEST(LocalizedProperties, FileDialogFilters)
{
    QFileDialog dialog;
    // Keeps the dialog within Qt's own widgets, so the result does not depend on a platform
    // dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const kv::TLocProp filter = kv::GetLocProp(&dialog, QStringLiteral("Filter"));
    ASSERT_EQ(filter.Kind, kv::TLocProp::pkString);
    // Names and masks alternate between the bars. "Projects (*.vqx)" already shows its mask and is
    // kept, while "All files" with *.* becomes "All files (*.*)". Get therefore returns the longer
    // name, not the text that was set.
    filter.Set(QStringLiteral("Projects (*.vqx)|*.vqx|All files|*.*"));
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{QStringLiteral("Projects (*.vqx)"), QStringLiteral("All files (*.*)")}));
    EXPECT_EQ(filter.Get(), QStringLiteral("Projects (*.vqx)|*.vqx|All files (*.*)|*.*"));
}

TEST(LocalizedProperties, FrameTakesTheActiveScheme)
{
    // Used only as a value to compare and never dereferenced, so no real scheme object is needed.
    auto *scheme = reinterpret_cast<TAppearanceScheme *>(0x1);
    QList<QObject *> applied;
    SetActiveSchemeHook([scheme] { return scheme; });
    SetApplyAppearanceSchemeHook([&](QObject *c, TAppearanceScheme *s) {
        if (s == scheme)
            applied << c;
    });
    QWidget host;
    auto *frame = new TLocalizedFrame(&host);
    frame->AfterConstruction();
    // The second call must not apply the scheme again; the expected list holds the frame once.
    frame->AfterConstruction();
    // The apply hook refers to local variables of this test, so it must be gone before they are.
    SetActiveSchemeHook(nullptr);
    SetApplyAppearanceSchemeHook(nullptr);
    EXPECT_EQ(applied, QList<QObject *>{frame});
    ApplyAppearanceScheme(frame, scheme); // no hook: nothing happens
    EXPECT_EQ(applied.size(), 1);
}

#include "LocalizedPropertiesTest.moc"
