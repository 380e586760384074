#pragma once

// Appearance schemes: the looks of bars and menus, edit and check boxes,
// tabs, tree lists, buttons, group boxes, splitters and navigation bars,
// kept as groups of settings. Five built-in schemes come first; the user's
// own follow them. Applying a scheme to widgets is the job of
// ApplyAppearanceScheme (GuiHooks.h).
//
// TSettingsGroup is the base of every group of the settings tree; a group
// class is also a factory of its instances (TSettingsGroupClass), so that
// the tree can create groups from their class.

#include "gui/GuiColors.h"
#include "platform/Collection.h"
#include "platform/Reflection.h"

#include <QObject>
#include <memory>

// The look kinds the appearance settings choose from. Their member names
// are what the key store holds.
namespace KvAppearanceTypes
{
Q_NAMESPACE

enum TBarManagerStyle { bmsStandard, bmsEnhanced, bmsFlat, bmsXP, bmsOffice11, bmsUseLookAndFeel };
Q_ENUM_NS(TBarManagerStyle)
enum TMenuAnimations { maNone, maRandom, maUnfold, maSlide, maFade };
Q_ENUM_NS(TMenuAnimations)
enum TEditBorderStyle { ebsNone, ebsSingle, ebsThick, ebsFlat, ebs3D, ebsUltraFlat, ebsOffice11 };
Q_ENUM_NS(TEditBorderStyle)
enum TBorder { bLeft = 0x1, bTop = 0x2, bRight = 0x4, bBottom = 0x8 };
Q_DECLARE_FLAGS(TBorders, TBorder)
Q_FLAG_NS(TBorders)
enum TEditButtonStyle { btsDefault, bts3D, btsFlat, btsSimple, btsHotFlat, btsUltraFlat, btsOffice11 };
Q_ENUM_NS(TEditButtonStyle)
enum TEditButtonTransparency { ebtNone, ebtInactive, ebtAlways, ebtHideInactive, ebtHideUnselected };
Q_ENUM_NS(TEditButtonTransparency)
enum TEditPopupBorderStyle { epbsDefault, epbsSingle, epbsFrame3D, epbsFlat };
Q_ENUM_NS(TEditPopupBorderStyle)
enum TLookAndFeelKind { lfFlat, lfStandard, lfUltraFlat, lfOffice11 };
Q_ENUM_NS(TLookAndFeelKind)
enum TAppearanceHotZone { hzXP, hzMedia8, hzMedia9, hzSimple, hzNone };
Q_ENUM_NS(TAppearanceHotZone)
enum TAppearanceNavStyle { nsXP, nsSimple, nsAdvanced, nsOffice11 };
Q_ENUM_NS(TAppearanceNavStyle)

} // namespace KvAppearanceTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(KvAppearanceTypes::TBorders)
using namespace KvAppearanceTypes;

class TSettingsGroup;

// The class of a settings group: creates instances of it.
class TSettingsGroupClass
{
public:
    virtual ~TSettingsGroupClass() = default;
    virtual std::unique_ptr<TSettingsGroup> Create() const = 0;
    virtual const QMetaObject *MetaObject() const = 0;
};

template <class T> class TSettingsGroupClassOf : public TSettingsGroupClass
{
public:
    static const TSettingsGroupClassOf &Get()
    {
        static const TSettingsGroupClassOf instance;
        return instance;
    }
    std::unique_ptr<TSettingsGroup> Create() const override { return std::make_unique<T>(); }
    const QMetaObject *MetaObject() const override { return &T::staticMetaObject; }
};

// Inside a concrete settings group: names its class.
#define KV_SETTINGS_GROUP(Class)                                                                             \
    KV_PUBLISHED(Class)                                                                                      \
public:                                                                                                      \
    const TSettingsGroupClass &GroupClass() const override                                                   \
    {                                                                                                        \
        return TSettingsGroupClassOf<Class>::Get();                                                          \
    }                                                                                                        \
                                                                                                             \
private:

class TSettingsGroup : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TSettingsGroup)

public:
    TSettingsGroup() = default;

    // From another settings group nothing happens here (each group copies
    // its own fields before it comes here); anything else is assigned as
    // TPersistent does, which fails for foreign classes.
    void Assign(const TPersistent *source) override;
    // Sets the group's default values.
    virtual void SetDefaults() = 0;
    // The class of this group; GroupClass().Create() makes a new instance.
    virtual const TSettingsGroupClass &GroupClass() const = 0;
    std::unique_ptr<TSettingsGroup> NewInstance() const { return GroupClass().Create(); }
};

class TAppearanceBarOptions : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceBarOptions)
    Q_PROPERTY(bool ShowFullMenus MEMBER ShowFullMenus)
    Q_PROPERTY(bool SunkenBorder MEMBER SunkenBorder)
    Q_PROPERTY(bool UseF10 MEMBER UseF10)
    Q_PROPERTY(bool FlatCloseButton MEMBER FlatCloseButton)
    Q_PROPERTY(KvAppearanceTypes::TBarManagerStyle BarStyle MEMBER BarStyle)
    Q_PROPERTY(KvAppearanceTypes::TMenuAnimations MenuAnimations MEMBER MenuAnimations)
    Q_PROPERTY(bool FadedImages MEMBER FadedImages)
    Q_PROPERTY(KvAppearanceTypes::TBarManagerStyle DesktopStyle MEMBER DesktopStyle)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    bool ShowFullMenus = true;
    bool SunkenBorder = false;
    bool UseF10 = true;
    bool FlatCloseButton = false;
    TBarManagerStyle BarStyle = bmsFlat;
    TMenuAnimations MenuAnimations = maNone;
    bool FadedImages = true;
    TBarManagerStyle DesktopStyle = bmsFlat;
};

class TAppearanceCtrlOptions : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceCtrlOptions)
    Q_PROPERTY(bool NativeStyle MEMBER NativeStyle)
    Q_PROPERTY(bool Shadow MEMBER Shadow)
    Q_PROPERTY(bool TransparentBorder MEMBER TransparentBorder)
    Q_PROPERTY(bool HotTrack MEMBER HotTrack)
    Q_PROPERTY(int BorderColor MEMBER BorderColor)
    Q_PROPERTY(KvAppearanceTypes::TEditBorderStyle BorderStyle MEMBER BorderStyle)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    bool NativeStyle = false;
    bool Shadow = false;
    bool TransparentBorder = true;
    bool HotTrack = true;
    TColor BorderColor = clWindowFrame;
    TEditBorderStyle BorderStyle = ebsUltraFlat;
};

class TAppearanceEditCtrlOptions : public TAppearanceCtrlOptions
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceEditCtrlOptions)
    Q_PROPERTY(KvAppearanceTypes::TBorders Edges MEMBER Edges)
    Q_PROPERTY(KvAppearanceTypes::TEditButtonStyle ButtonStyle MEMBER ButtonStyle)
    Q_PROPERTY(KvAppearanceTypes::TEditButtonTransparency ButtonTransparency MEMBER ButtonTransparency)
    Q_PROPERTY(KvAppearanceTypes::TEditPopupBorderStyle PopupBorderStyle MEMBER PopupBorderStyle)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TBorders Edges = TBorders(bLeft | bTop | bRight | bBottom);
    TEditButtonStyle ButtonStyle = btsUltraFlat;
    TEditButtonTransparency ButtonTransparency = ebtNone;
    TEditPopupBorderStyle PopupBorderStyle = epbsFlat;
};

class TAppearanceCheckBoxOptions : public TAppearanceCtrlOptions
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceCheckBoxOptions)
};

class TAppearanceTabCtrlOptions : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceTabCtrlOptions)
    Q_PROPERTY(bool HotTrack MEMBER HotTrack)
    Q_PROPERTY(bool Multiline MEMBER Multiline)
    Q_PROPERTY(bool NativeStyle MEMBER NativeStyle)
    Q_PROPERTY(KvAppearanceTypes::TLookAndFeelKind Kind MEMBER Kind)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    bool HotTrack = false;
    bool Multiline = false;
    bool NativeStyle = false;
    TLookAndFeelKind Kind = lfUltraFlat;
};

class TAppearanceTreeListOptions : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceTreeListOptions)
    Q_PROPERTY(bool HideSelection MEMBER HideSelection)
    Q_PROPERTY(bool NativeStyle MEMBER NativeStyle)
    Q_PROPERTY(bool HideFocus MEMBER HideFocus)
    Q_PROPERTY(KvAppearanceTypes::TLookAndFeelKind Kind MEMBER Kind)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    bool HideSelection = false;
    bool NativeStyle = false;
    bool HideFocus = true;
    TLookAndFeelKind Kind = lfUltraFlat;
};

class TAppearanceButtonOptions : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceButtonOptions)
    Q_PROPERTY(KvAppearanceTypes::TLookAndFeelKind Kind MEMBER Kind)
    Q_PROPERTY(bool NativeStyle MEMBER NativeStyle)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TLookAndFeelKind Kind = lfUltraFlat;
    bool NativeStyle = false;
};

class TAppearanceGroupBoxOptions : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceGroupBoxOptions)
    Q_PROPERTY(KvAppearanceTypes::TLookAndFeelKind Kind MEMBER Kind)
    Q_PROPERTY(bool NativeStyle MEMBER NativeStyle)
    Q_PROPERTY(KvAppearanceTypes::TEditBorderStyle BorderStyle MEMBER BorderStyle)
    Q_PROPERTY(bool Shadow MEMBER Shadow)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TLookAndFeelKind Kind = lfUltraFlat;
    bool NativeStyle = false;
    TEditBorderStyle BorderStyle = ebsUltraFlat;
    bool Shadow = false;
};

class TAppearanceSplitterOptions : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceSplitterOptions)
    Q_PROPERTY(KvAppearanceTypes::TAppearanceHotZone HotZone MEMBER HotZone)
    Q_PROPERTY(bool HotZoneDrag MEMBER HotZoneDrag)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TAppearanceHotZone HotZone = hzXP;
    bool HotZoneDrag = true;
};

class TAppearanceNavBarOptions : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceNavBarOptions)
    Q_PROPERTY(KvAppearanceTypes::TAppearanceNavStyle Style MEMBER Style)
    Q_PROPERTY(bool Border MEMBER Border)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TAppearanceNavStyle Style = nsOffice11;
    bool Border = false;
};

// One scheme: a name and the nine option groups it owns.
class TAppearanceScheme : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TAppearanceScheme)
    Q_PROPERTY(QString SchemeName READ GetSchemeName WRITE SetSchemeName)
    Q_PROPERTY(TAppearanceBarOptions *BarOptions READ GetBarOptions WRITE SetBarOptions)
    Q_PROPERTY(TAppearanceCheckBoxOptions *CheckBoxOptions READ GetCheckBoxOptions WRITE SetCheckBoxOptions)
    Q_PROPERTY(TAppearanceEditCtrlOptions *EditCtrlOptions READ GetEditCtrlOptions WRITE SetEditCtrlOptions)
    Q_PROPERTY(TAppearanceTabCtrlOptions *TabCtrlOptions READ GetTabCtrlOptions WRITE SetTabCtrlOptions)
    Q_PROPERTY(TAppearanceTreeListOptions *TreeListOptions READ GetTreeListOptions WRITE SetTreeListOptions)
    Q_PROPERTY(TAppearanceButtonOptions *ButtonOptions READ GetButtonOptions WRITE SetButtonOptions)
    Q_PROPERTY(TAppearanceGroupBoxOptions *GroupBoxOptions READ GetGroupBoxOptions WRITE SetGroupBoxOptions)
    Q_PROPERTY(TAppearanceSplitterOptions *SplitterOptions READ GetSplitterOptions WRITE SetSplitterOptions)
    Q_PROPERTY(TAppearanceNavBarOptions *NavBarOptions READ GetNavBarOptions WRITE SetNavBarOptions)

public:
    // Creates the nine groups with their defaults.
    explicit TAppearanceScheme(TCollection *collection = nullptr);
    ~TAppearanceScheme() override;

    // From another scheme: the name and all nine groups (not the deletion
    // mark); anything else as a collection item.
    void Assign(const TPersistent *source) override;

    QString GetSchemeName() const { return m_schemeName; }
    void SetSchemeName(const QString &value) { m_schemeName = value; }
    TAppearanceBarOptions *GetBarOptions() const { return m_bar.get(); }
    TAppearanceCheckBoxOptions *GetCheckBoxOptions() const { return m_checkBox.get(); }
    TAppearanceEditCtrlOptions *GetEditCtrlOptions() const { return m_editCtrl.get(); }
    TAppearanceTabCtrlOptions *GetTabCtrlOptions() const { return m_tabCtrl.get(); }
    TAppearanceTreeListOptions *GetTreeListOptions() const { return m_treeList.get(); }
    TAppearanceButtonOptions *GetButtonOptions() const { return m_button.get(); }
    TAppearanceGroupBoxOptions *GetGroupBoxOptions() const { return m_groupBox.get(); }
    TAppearanceSplitterOptions *GetSplitterOptions() const { return m_splitter.get(); }
    TAppearanceNavBarOptions *GetNavBarOptions() const { return m_navBar.get(); }
    // Setting a group copies it into the owned one.
    void SetBarOptions(TAppearanceBarOptions *value) { m_bar->Assign(value); }
    void SetCheckBoxOptions(TAppearanceCheckBoxOptions *value) { m_checkBox->Assign(value); }
    void SetEditCtrlOptions(TAppearanceEditCtrlOptions *value) { m_editCtrl->Assign(value); }
    void SetTabCtrlOptions(TAppearanceTabCtrlOptions *value) { m_tabCtrl->Assign(value); }
    void SetTreeListOptions(TAppearanceTreeListOptions *value) { m_treeList->Assign(value); }
    void SetButtonOptions(TAppearanceButtonOptions *value) { m_button->Assign(value); }
    void SetGroupBoxOptions(TAppearanceGroupBoxOptions *value) { m_groupBox->Assign(value); }
    void SetSplitterOptions(TAppearanceSplitterOptions *value) { m_splitter->Assign(value); }
    void SetNavBarOptions(TAppearanceNavBarOptions *value) { m_navBar->Assign(value); }

    // Set and cleared by the visual options dialog only; neither stored
    // nor copied.
    bool MarkedForDeletion = false;

private:
    QString m_schemeName;
    std::unique_ptr<TAppearanceBarOptions> m_bar;
    std::unique_ptr<TAppearanceCheckBoxOptions> m_checkBox;
    std::unique_ptr<TAppearanceEditCtrlOptions> m_editCtrl;
    std::unique_ptr<TAppearanceTabCtrlOptions> m_tabCtrl;
    std::unique_ptr<TAppearanceTreeListOptions> m_treeList;
    std::unique_ptr<TAppearanceButtonOptions> m_button;
    std::unique_ptr<TAppearanceGroupBoxOptions> m_groupBox;
    std::unique_ptr<TAppearanceSplitterOptions> m_splitter;
    std::unique_ptr<TAppearanceNavBarOptions> m_navBar;
};

class TAppearanceSchemes : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TAppearanceSchemes)

public:
    TAppearanceSchemes();

    TAppearanceScheme *Add() { return static_cast<TAppearanceScheme *>(TCollection::Add()); }
    // A new scheme at `index` (0..Count).
    TAppearanceScheme *Insert(int index) { return static_cast<TAppearanceScheme *>(PublishedInsert(index)); }
    TAppearanceScheme *GetItem(int index) const
    {
        return static_cast<TAppearanceScheme *>(TCollection::GetItem(index));
    }
    // The first scheme named exactly `name` (letter case counts), or -1.
    int IndexOfName(const QString &name) const;
};

class TAppearanceOptions : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TAppearanceOptions)
    Q_PROPERTY(TAppearanceSchemes *Schemes READ GetSchemes WRITE SetSchemes)
    Q_PROPERTY(int ActiveScheme READ GetActiveScheme WRITE SetActiveScheme)

public:
    TAppearanceOptions();
    ~TAppearanceOptions() override;

    // From other appearance options: the active index and the schemes.
    void Assign(const TPersistent *source) override;
    // Only the built-in schemes, and the default one active.
    void SetDefaults() override;

    TAppearanceSchemes *GetSchemes() const { return m_schemes.get(); }
    // Copies the given schemes.
    void SetSchemes(TAppearanceSchemes *value) { m_schemes->Assign(value); }
    int GetActiveScheme() const { return m_activeScheme; }
    // Stores the index; nothing is applied here.
    void SetActiveScheme(int value) { m_activeScheme = value; }

    // Puts the five built-in schemes at positions 0 to 4.
    void InsertBuiltInSchemes();
    // Deletes the first scheme five times, fewer when the list runs empty.
    void RemoveBuiltInSchemes();
    // The scheme at ActiveScheme, or nullptr outside the list.
    TAppearanceScheme *GetActiveSchemeItem() const;

private:
    std::unique_ptr<TAppearanceSchemes> m_schemes;
    int m_activeScheme = 0;
};

// Number of the built-in schemes.
constexpr int BuiltInSchemeCount = 5;

// The platform tests of the original desktop. Desktop themes are always on
// here, so the default scheme is the first one.
bool IsWindowsXPOrLater();
bool ThemesActive();
// 0 ("Office 11 style") with themes, else 3 ("Windows XP native style").
int DefaultSchemeIndex();
// Whether gray-scale disabled images can be offered for the bar style.
bool FadedImagesAvailable(const TAppearanceBarOptions *options);
// The navigation-bar view index of a style: nsXP 11, nsSimple 8,
// nsAdvanced 10, nsOffice11 12.
int NavStyleToNavBarView(TAppearanceNavStyle style);
