#include "platform/Reflection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Enumerations that live outside a class, as the model's do.
namespace ReflectionFixture
{
Q_NAMESPACE
enum TShade { shLight, shMedium, shDark };
Q_ENUM_NS(TShade)
} // namespace ReflectionFixture

namespace
{

class TBaseThing : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TBaseThing)
    Q_PROPERTY(int Count READ GetCount WRITE SetCount)
    Q_PROPERTY(QString Title READ GetTitle WRITE SetTitle)
    Q_CLASSINFO("kv.default.Count", "10")

public:
    int GetCount() const { return m_count; }
    void SetCount(int v) { m_count = v; }
    QString GetTitle() const { return m_title; }
    void SetTitle(const QString &v) { m_title = v; }

private:
    int m_count = 10;
    QString m_title;
};

class TInner : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TInner)
    Q_PROPERTY(bool Enabled READ GetEnabled WRITE SetEnabled)
public:
    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool v) { m_enabled = v; }

private:
    bool m_enabled = false;
};

class TThing : public TBaseThing
{
    Q_GADGET
    KV_PUBLISHED(TThing)
public:
    enum TColor { clRed, clGreen, clBlue };
    Q_ENUM(TColor)
    enum TOption { opFirst = 0x1, opSecond = 0x2, opThird = 0x4 };
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

private:
    Q_PROPERTY(TColor Color READ GetColor WRITE SetColor)
    Q_PROPERTY(TOptions Options READ GetOptions WRITE SetOptions)
    Q_PROPERTY(bool Flag READ GetFlag WRITE SetFlag)
    Q_PROPERTY(QStringList Lines READ GetLines WRITE SetLines)
    Q_PROPERTY(TInner *Inner READ GetInner)
    Q_PROPERTY(qint64 Big READ GetBig WRITE SetBig)
    Q_PROPERTY(double Ratio READ GetRatio WRITE SetRatio)
    Q_PROPERTY(QString Secret READ GetSecret WRITE SetSecret STORED false)
    Q_PROPERTY(QChar Letter READ GetLetter WRITE SetLetter)
    Q_PROPERTY(ReflectionFixture::TShade Shade READ GetShade WRITE SetShade)
    Q_PROPERTY(int ReadOnly READ GetReadOnly)
    Q_CLASSINFO("kv.default.Color", "clGreen")
    Q_CLASSINFO("kv.default.Options", "opFirst,opThird")
    Q_CLASSINFO("kv.wide.Secret", "true")

public:
    TColor GetColor() const { return m_color; }
    void SetColor(TColor v) { m_color = v; }
    TOptions GetOptions() const { return m_options; }
    void SetOptions(TOptions v) { m_options = v; }
    bool GetFlag() const { return m_flag; }
    void SetFlag(bool v) { m_flag = v; }
    QStringList GetLines() const { return m_lines; }
    void SetLines(const QStringList &v) { m_lines = v; }
    TInner *GetInner() const { return m_inner.get(); }
    qint64 GetBig() const { return m_big; }
    void SetBig(qint64 v) { m_big = v; }
    double GetRatio() const { return m_ratio; }
    void SetRatio(double v) { m_ratio = v; }
    QString GetSecret() const { return m_secret; }
    void SetSecret(const QString &v) { m_secret = v; }
    QChar GetLetter() const { return m_letter; }
    void SetLetter(QChar v) { m_letter = v; }
    ReflectionFixture::TShade GetShade() const { return m_shade; }
    void SetShade(ReflectionFixture::TShade v) { m_shade = v; }
    int GetReadOnly() const { return 7; }

private:
    TColor m_color = clGreen;
    TOptions m_options = TOptions(opFirst) | opThird;
    bool m_flag = false;
    QStringList m_lines;
    std::unique_ptr<TInner> m_inner = std::make_unique<TInner>();
    qint64 m_big = 0;
    double m_ratio = 0;
    QString m_secret;
    QChar m_letter = QLatin1Char('a');
    ReflectionFixture::TShade m_shade = ReflectionFixture::shLight;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TThing::TOptions)

} // namespace

using namespace kv;

TEST(Reflection, ListsPropertiesInheritedFirstWithKinds)
{
    TThing t;
    QStringList names;
    QVector<TTypeKind> kinds;
    for (const TPropInfo &p : GetPropList(&t)) {
        names << p.Name();
        kinds << p.Kind();
    }
    EXPECT_EQ(names, QStringList({"Count", "Title", "Color", "Options", "Flag", "Lines", "Inner", "Big",
                                  "Ratio", "Secret", "Letter", "Shade", "ReadOnly"}));
    EXPECT_EQ(kinds,
              QVector<TTypeKind>({tkInteger, tkLString, tkEnumeration, tkSet, tkEnumeration, tkClass, tkClass,
                                  tkInt64, tkFloat, tkWString, tkWChar, tkEnumeration, tkInteger}));
    EXPECT_TRUE(FindPropInfo(&t, "Lines")->IsStringList());
    EXPECT_FALSE(FindPropInfo(&t, "Inner")->IsStringList());
    EXPECT_FALSE(FindPropInfo(&t, "Secret")->IsStored());
    EXPECT_FALSE(FindPropInfo(&t, "ReadOnly")->IsWritable());
    EXPECT_EQ(FindPropInfo(&t, "count"), nullptr); // exact names only
    EXPECT_EQ(t.ClassName(), QStringLiteral("TThing"));
    // A base-class pointer still walks the object's own class.
    const TPersistent *asBase = &t;
    EXPECT_EQ(GetPropList(asBase).size(), 13);
}

TEST(Reflection, DefaultsComeFromClassInfo)
{
    TThing t;
    const TPropInfo *count = FindPropInfo(&t, "Count");
    ASSERT_TRUE(count->HasDefault());
    EXPECT_EQ(count->DefaultOrd(), 10);
    EXPECT_EQ(FindPropInfo(&t, "Color")->DefaultOrd(), TThing::clGreen);
    EXPECT_EQ(FindPropInfo(&t, "Options")->DefaultOrd(), 5); // bits 0 and 2
    EXPECT_FALSE(FindPropInfo(&t, "Title")->HasDefault());
}

TEST(Reflection, OrdinalAndTextAccessPerKind)
{
    TThing t;
    const TPropInfo *color = FindPropInfo(&t, "Color");
    EXPECT_EQ(color->EnumInfo().TypeName(), QStringLiteral("TColor"));
    EXPECT_EQ(color->GetOrd(&t), 1);
    color->SetOrd(&t, 2);
    EXPECT_EQ(t.GetColor(), TThing::clBlue);
    EXPECT_EQ(color->GetAsText(&t), QStringLiteral("clBlue"));
    color->SetAsText(&t, "clRed");
    EXPECT_EQ(t.GetColor(), TThing::clRed);
    EXPECT_THROW(color->SetAsText(&t, "clPurple"), EPropertyConvertError);
    EXPECT_EQ(t.GetColor(), TThing::clRed);

    const TPropInfo *options = FindPropInfo(&t, "Options");
    EXPECT_EQ(options->EnumInfo().Count(), 3);
    EXPECT_EQ(options->EnumInfo().Name(1), QStringLiteral("opSecond"));
    EXPECT_EQ(options->GetOrd(&t), 5);
    EXPECT_EQ(options->GetAsText(&t), QStringLiteral("opFirst,opThird"));
    options->SetAsText(&t, "[opSecond]");
    EXPECT_EQ(t.GetOptions(), TThing::TOptions(TThing::opSecond));
    options->SetOrd(&t, 0);
    EXPECT_EQ(options->GetAsText(&t), QString());
    EXPECT_THROW(options->SetAsText(&t, "opFirst,opNone"), EPropertyConvertError);

    const TPropInfo *flag = FindPropInfo(&t, "Flag");
    EXPECT_EQ(flag->EnumInfo().TypeName(), QStringLiteral("Boolean"));
    EXPECT_EQ(flag->GetAsText(&t), QStringLiteral("False"));
    flag->SetAsText(&t, "True");
    EXPECT_TRUE(t.GetFlag());
    flag->SetOrd(&t, 0);
    EXPECT_FALSE(t.GetFlag());

    const TPropInfo *shade = FindPropInfo(&t, "Shade");
    EXPECT_EQ(shade->EnumInfo().TypeName(), QStringLiteral("TShade"));
    shade->SetAsText(&t, "shDark");
    EXPECT_EQ(t.GetShade(), ReflectionFixture::shDark);

    const TPropInfo *letter = FindPropInfo(&t, "Letter");
    EXPECT_EQ(letter->GetAsText(&t), QStringLiteral("97"));
    letter->SetOrd(&t, 0x416);
    EXPECT_EQ(t.GetLetter(), QChar(0x416));

    FindPropInfo(&t, "Count")->SetAsText(&t, "42");
    EXPECT_EQ(t.GetCount(), 42);
    EXPECT_THROW(FindPropInfo(&t, "Count")->SetAsText(&t, "4x"), EPropertyConvertError);
    FindPropInfo(&t, "Ratio")->SetAsText(&t, "2.5");
    EXPECT_EQ(t.GetRatio(), 2.5);
    FindPropInfo(&t, "Lines")->SetStrings(&t, {"a", "b c"});
    EXPECT_EQ(t.GetLines(), QStringList({"a", "b c"}));
    EXPECT_THROW(FindPropInfo(&t, "ReadOnly")->SetOrd(&t, 1), EPropertyError);
}

TEST(Reflection, NestedObjectIsReachedThroughItsPointer)
{
    TThing t;
    TPersistent *inner = FindPropInfo(&t, "Inner")->GetObject(&t);
    ASSERT_EQ(inner, t.GetInner());
    EXPECT_EQ(inner->ClassName(), QStringLiteral("TInner"));
    FindPropInfo(inner, "Enabled")->SetOrd(inner, 1);
    EXPECT_TRUE(t.GetInner()->GetEnabled());
    EXPECT_EQ(FindPropInfo(&t, "Lines")->GetObject(&t), nullptr);
}

TEST(Reflection, AssignWithoutOverrideFails)
{
    TThing a;
    TInner b;
    try {
        a.Assign(&b);
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot assign a TInner to a TThing"));
    }
}

TEST(Reflection, ComponentOwnerFreesOwnedComponents)
{
    struct TTracked : TComponent {
        TTracked(TComponent *owner, int *alive) : TComponent(owner), m_alive(alive) { ++*m_alive; }
        ~TTracked() override { --*m_alive; }
        int *m_alive;
    };
    int alive = 0;
    auto owner = std::make_unique<TComponent>();
    new TTracked(owner.get(), &alive);
    auto *second = new TTracked(owner.get(), &alive);
    EXPECT_EQ(owner->ComponentCount(), 2);
    delete second; // unlinks itself from its owner
    EXPECT_EQ(owner->ComponentCount(), 1);
    owner.reset();
    EXPECT_EQ(alive, 0);

    TComponent c;
    QStringList names;
    for (const TPropInfo &p : GetPropList(&c))
        names << p.Name();
    EXPECT_EQ(names, QStringList({"Name", "Tag"}));
    EXPECT_FALSE(FindPropInfo(&c, "Name")->IsStored());
}

#include "ReflectionTest.moc"
