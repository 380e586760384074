#include "gui/AppearOptions.h"
#include "common/StoringClasses.h"
#include "platform/KeyStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

QStringList SchemeNames(const TAppearanceOptions &options)
{
    QStringList names;
    for (int i = 0; i < options.GetSchemes()->Count(); ++i)
        names << options.GetSchemes()->GetItem(i)->GetSchemeName();
    return names;
}

TEST(AppearOptions, DefaultsHoldTheFiveBuiltInSchemesWithTheFirstActive)
{
    TAppearanceOptions options;
    options.SetDefaults();
    EXPECT_EQ(SchemeNames(options), QStringList({"Office 11 style", "Office XP style", "Office 2000 style",
                                                 "Windows XP native style", "Classic style"}));
    EXPECT_EQ(options.GetActiveScheme(), 0);
    EXPECT_EQ(DefaultSchemeIndex(), 0);
    // Defaults a second time replace, they do not add.
    options.GetSchemes()->Add()->SetSchemeName("Mine");
    options.SetDefaults();
    EXPECT_EQ(options.GetSchemes()->Count(), 5);
}

TEST(AppearOptions, RemoveBuiltInSchemesDeletesAtMostTheFirstFive)
{
    struct Case {
        int count;
        QStringList left;
    } cases[] = {{3, {}}, {5, {}}, {8, {"s5", "s6", "s7"}}, {0, {}}};
    for (const Case &c : cases) {
        TAppearanceOptions options;
        for (int i = 0; i < c.count; ++i)
            options.GetSchemes()->Add()->SetSchemeName(QStringLiteral("s%1").arg(i));
        options.RemoveBuiltInSchemes();
        EXPECT_EQ(SchemeNames(options), c.left) << c.count;
    }
}

TEST(AppearOptions, UserSchemesFollowTheBuiltInOnesAfterLoading)
{
    TAppearanceOptions options;
    options.GetSchemes()->Add()->SetSchemeName("Mine");
    options.InsertBuiltInSchemes();
    ASSERT_EQ(options.GetSchemes()->Count(), 6);
    EXPECT_EQ(options.GetSchemes()->GetItem(5)->GetSchemeName(), "Mine");
    EXPECT_EQ(options.GetSchemes()->IndexOfName("Classic style"), 4);
    EXPECT_EQ(options.GetSchemes()->IndexOfName("classic style"), -1);
    EXPECT_EQ(options.GetSchemes()->IndexOfName("Mine"), 5);
}

TEST(AppearOptions, ActiveSchemeItemOnlyInsideTheList)
{
    TAppearanceOptions options;
    options.SetDefaults();
    for (int index : {-1, 5, 100}) {
        options.SetActiveScheme(index);
        EXPECT_EQ(options.GetActiveSchemeItem(), nullptr) << index;
        EXPECT_EQ(options.GetActiveScheme(), index);
    }
    options.SetActiveScheme(4);
    ASSERT_NE(options.GetActiveSchemeItem(), nullptr);
    EXPECT_EQ(options.GetActiveSchemeItem()->GetSchemeName(), "Classic style");
}

TEST(AppearOptions, BuiltInSchemesCarryTheirValues)
{
    TAppearanceOptions options;
    options.SetDefaults();
    struct Row {
        TBarManagerStyle bar, desktop;
        bool flatClose, native, hotTrack;
        TEditBorderStyle border;
        TEditButtonStyle button;
        TEditPopupBorderStyle popup;
        TLookAndFeelKind tab, tree;
        TAppearanceNavStyle nav;
        bool navBorder;
    } rows[] = {
        {bmsOffice11, bmsXP, true, true, true, ebsUltraFlat, btsUltraFlat, epbsFlat, lfUltraFlat, lfUltraFlat,
         nsOffice11, false},
        {bmsFlat, bmsFlat, true, false, false, ebsFlat, btsFlat, epbsSingle, lfUltraFlat, lfFlat, nsSimple,
         false},
        {bmsEnhanced, bmsEnhanced, false, false, false, ebs3D, bts3D, epbsFrame3D, lfStandard, lfStandard,
         nsSimple, true},
        {bmsXP, bmsXP, false, true, false, ebs3D, bts3D, epbsFrame3D, lfStandard, lfStandard, nsXP, true},
        {bmsStandard, bmsStandard, false, false, false, ebs3D, bts3D, epbsFrame3D, lfStandard, lfStandard,
         nsSimple, true},
    };
    for (int i = 0; i < 5; ++i) {
        const TAppearanceScheme *s = options.GetSchemes()->GetItem(i);
        const Row &r = rows[i];
        SCOPED_TRACE(s->GetSchemeName().toStdString());
        EXPECT_EQ(s->GetBarOptions()->BarStyle, r.bar);
        EXPECT_EQ(s->GetBarOptions()->DesktopStyle, r.desktop);
        EXPECT_EQ(s->GetBarOptions()->FlatCloseButton, r.flatClose);
        EXPECT_TRUE(s->GetBarOptions()->ShowFullMenus && s->GetBarOptions()->UseF10 &&
                    s->GetBarOptions()->FadedImages);
        for (const TAppearanceCtrlOptions *c :
             {static_cast<const TAppearanceCtrlOptions *>(s->GetCheckBoxOptions()),
              static_cast<const TAppearanceCtrlOptions *>(s->GetEditCtrlOptions())}) {
            EXPECT_EQ(c->NativeStyle, r.native);
            EXPECT_EQ(c->HotTrack, r.hotTrack);
            EXPECT_EQ(c->BorderStyle, r.border);
            EXPECT_FALSE(c->Shadow);
            EXPECT_FALSE(c->TransparentBorder);
            EXPECT_EQ(c->BorderColor, clWindowFrame);
        }
        EXPECT_EQ(s->GetEditCtrlOptions()->ButtonStyle, r.button);
        EXPECT_EQ(s->GetEditCtrlOptions()->PopupBorderStyle, r.popup);
        EXPECT_EQ(s->GetEditCtrlOptions()->Edges, TBorders(bLeft | bTop | bRight | bBottom));
        EXPECT_EQ(s->GetTabCtrlOptions()->Kind, r.tab);
        EXPECT_EQ(s->GetTabCtrlOptions()->NativeStyle, r.native);
        EXPECT_EQ(s->GetTreeListOptions()->Kind, r.tree);
        EXPECT_EQ(s->GetButtonOptions()->Kind, r.tree);
        EXPECT_EQ(s->GetGroupBoxOptions()->Kind, r.tree);
        EXPECT_EQ(s->GetGroupBoxOptions()->BorderStyle, r.border);
        EXPECT_EQ(s->GetGroupBoxOptions()->NativeStyle, r.native);
        EXPECT_EQ(s->GetNavBarOptions()->Style, r.nav);
        EXPECT_EQ(s->GetNavBarOptions()->Border, r.navBorder);
        EXPECT_EQ(s->GetSplitterOptions()->HotZone, hzXP);
        EXPECT_TRUE(s->GetSplitterOptions()->HotZoneDrag);
    }
    EXPECT_FALSE(FadedImagesAvailable(options.GetSchemes()->GetItem(0)->GetBarOptions()));
    EXPECT_TRUE(FadedImagesAvailable(options.GetSchemes()->GetItem(1)->GetBarOptions()));
}

TEST(AppearOptions, CopyingASchemeCopiesEveryGroupButNotTheDeletionMark)
{
    TAppearanceSchemes schemes;
    TAppearanceScheme *source = schemes.Add();
    source->SetSchemeName("Mine");
    source->MarkedForDeletion = true;
    source->GetGroupBoxOptions()->BorderStyle = ebsOffice11;
    source->GetGroupBoxOptions()->Shadow = true;
    source->GetEditCtrlOptions()->Edges = TBorders(bTop);
    source->GetEditCtrlOptions()->BorderColor = clRed;
    source->GetNavBarOptions()->Style = nsAdvanced;
    source->GetSplitterOptions()->HotZone = hzMedia9;

    TAppearanceScheme *copy = schemes.Add();
    copy->Assign(source);
    EXPECT_EQ(copy->GetSchemeName(), "Mine");
    EXPECT_EQ(copy->GetGroupBoxOptions()->BorderStyle, ebsOffice11);
    EXPECT_TRUE(copy->GetGroupBoxOptions()->Shadow);
    EXPECT_EQ(copy->GetEditCtrlOptions()->Edges, TBorders(bTop));
    EXPECT_EQ(copy->GetEditCtrlOptions()->BorderColor, clRed);
    EXPECT_EQ(copy->GetNavBarOptions()->Style, nsAdvanced);
    EXPECT_EQ(copy->GetSplitterOptions()->HotZone, hzMedia9);
    EXPECT_FALSE(copy->MarkedForDeletion);

    // Whole option sets copy the active index and every scheme.
    TAppearanceOptions a, b;
    a.GetSchemes()->Assign(&schemes);
    a.SetActiveScheme(1);
    b.SetDefaults();
    b.Assign(&a);
    EXPECT_EQ(b.GetActiveScheme(), 1);
    ASSERT_EQ(b.GetSchemes()->Count(), 2);
    EXPECT_TRUE(b.GetSchemes()->GetItem(1)->GetGroupBoxOptions()->Shadow);
}

TEST(AppearOptions, GroupsAssignOnlyTheirOwnClassAndCreateTheirClass)
{
    TAppearanceEditCtrlOptions edit;
    edit.HotTrack = false;
    edit.ButtonStyle = btsSimple;
    TAppearanceCheckBoxOptions check;
    // A sibling settings group copies the shared base fields only.
    check.Assign(&edit);
    EXPECT_FALSE(check.HotTrack);
    // Another group class is no error; a foreign object is.
    TAppearanceNavBarOptions nav;
    EXPECT_NO_THROW(nav.Assign(&edit));
    TAppearanceSchemes schemes;
    EXPECT_THROW(nav.Assign(&schemes), EConvertError);

    std::unique_ptr<TSettingsGroup> made = edit.NewInstance();
    auto *madeEdit = dynamic_cast<TAppearanceEditCtrlOptions *>(made.get());
    ASSERT_NE(madeEdit, nullptr);
    EXPECT_EQ(madeEdit->ButtonStyle, btsUltraFlat);
    madeEdit->Assign(&edit);
    EXPECT_EQ(madeEdit->ButtonStyle, btsSimple);
    madeEdit->SetDefaults();
    EXPECT_TRUE(madeEdit->HotTrack);
    EXPECT_EQ(madeEdit->ButtonStyle, btsUltraFlat);
}

TEST(AppearOptions, NavigationViewsOfTheStyles)
{
    const std::pair<TAppearanceNavStyle, int> views[] = {
        {nsXP, 11}, {nsSimple, 8}, {nsAdvanced, 10}, {nsOffice11, 12}};
    for (auto [style, view] : views)
        EXPECT_EQ(NavStyleToNavBarView(style), view);
}

class AppearStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        kv::KeyStoreTesting::ForgetAll();
    }
    void TearDown() override
    {
        kv::KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
};

// The settings tree stores only the user's schemes, with the looks by
// their member names, and puts the built-in ones back in front on loading.
TEST_F(AppearStore, UserSchemesRoundTripThroughTheKeyStoreByName)
{
    const QString key = QStringLiteral("Software\\Quen\\Test\\Appearance");
    {
        TAppearanceOptions options;
        options.SetDefaults();
        TAppearanceScheme *mine = options.GetSchemes()->Add();
        mine->SetSchemeName("Mine");
        mine->GetTabCtrlOptions()->Kind = lfOffice11;
        mine->GetEditCtrlOptions()->Edges = TBorders(bLeft | bBottom);
        mine->MarkedForDeletion = true;
        options.SetActiveScheme(5);
        options.RemoveBuiltInSchemes();
        TRegistryStorage storage;
        storage.SetKeyPath(key);
        storage.SetInstance(&options);
        storage.Save();
    }
    {
        kv::TRegistry reg;
        ASSERT_TRUE(
            reg.OpenKeyReadOnly(QStringLiteral("\\") + key + QStringLiteral("\\Schemes\\Item0\\BarOptions")));
        EXPECT_EQ(reg.ReadString("BarStyle"), "bmsFlat");
        ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\") + key +
                                        QStringLiteral("\\Schemes\\Item0\\GroupBoxOptions")));
        EXPECT_EQ(reg.ReadString("Kind"), "lfUltraFlat");
        EXPECT_EQ(reg.ReadString("BorderStyle"), "ebsUltraFlat");
        EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\") + key + QStringLiteral("\\Schemes\\Item1")));
    }
    TAppearanceOptions loaded;
    TRegistryStorage storage;
    storage.SetKeyPath(key);
    storage.SetInstance(&loaded);
    storage.Load();
    loaded.InsertBuiltInSchemes();
    ASSERT_EQ(loaded.GetSchemes()->Count(), 6);
    const TAppearanceScheme *mine = loaded.GetSchemes()->GetItem(5);
    EXPECT_EQ(mine->GetSchemeName(), "Mine");
    EXPECT_EQ(mine->GetTabCtrlOptions()->Kind, lfOffice11);
    EXPECT_EQ(mine->GetEditCtrlOptions()->Edges, TBorders(bLeft | bBottom));
    EXPECT_FALSE(mine->MarkedForDeletion);
    EXPECT_EQ(loaded.GetActiveSchemeItem(), mine);
}

} // namespace
