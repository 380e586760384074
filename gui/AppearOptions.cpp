/*
 * Holds the look settings of the program as groups of plain values, bundles nine groups into a
 * named scheme, and keeps a list of schemes with the index of the active one. Settings travel by
 * Assign, which copies values from an object of a matching type, and by SetDefaults, which resets
 * a group or rebuilds the whole list. A new scheme starts from its groups' defaults, and the
 * built-in ones are then overlaid from a constant table. Row positions in that table double as
 * list positions, so the insert, remove and default-index functions all depend on the same order.
 */
#include "gui/AppearOptions.h"

#include "gui/GuiHooks.h"

// End of the Assign chain of the groups. A source that is some settings group is accepted
// silently, even when its type differs and the derived Assign copied nothing from it. Anything
// else, a null source included, goes on to TPersistent::Assign.
void TSettingsGroup::Assign(const TPersistent *source)
{
    if (dynamic_cast<const TSettingsGroup *>(source))
        return;
    TPersistent::Assign(source);
}

// The cast picks the fields to copy; the base call follows in either case, so a foreign source is
// still handled by TSettingsGroup::Assign. The other groups follow the same pattern, and a field
// added to a group must be added to its Assign and SetDefaults as well.
void TAppearanceBarOptions::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppearanceBarOptions *>(source)) {
        ShowFullMenus = s->ShowFullMenus;
        SunkenBorder = s->SunkenBorder;
        UseF10 = s->UseF10;
        FlatCloseButton = s->FlatCloseButton;
        BarStyle = s->BarStyle;
        MenuAnimations = s->MenuAnimations;
        FadedImages = s->FadedImages;
        DesktopStyle = s->DesktopStyle;
    }
    TSettingsGroup::Assign(source);
}

void TAppearanceBarOptions::SetDefaults()
{
    ShowFullMenus = true;
    SunkenBorder = false;
    UseF10 = true;
    FlatCloseButton = false;
    BarStyle = bmsFlat;
    MenuAnimations = maNone;
    // The built-in table has no column for this flag, so it stays true in those schemes too, even
    // where FadedImagesAvailable answers false for the bar style.
    FadedImages = true;
    DesktopStyle = bmsFlat;
}

void TAppearanceCtrlOptions::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppearanceCtrlOptions *>(source)) {
        NativeStyle = s->NativeStyle;
        Shadow = s->Shadow;
        TransparentBorder = s->TransparentBorder;
        HotTrack = s->HotTrack;
        BorderColor = s->BorderColor;
        BorderStyle = s->BorderStyle;
    }
    TSettingsGroup::Assign(source);
}

void TAppearanceCtrlOptions::SetDefaults()
{
    NativeStyle = false;
    Shadow = false;
    TransparentBorder = true;
    HotTrack = true;
    BorderColor = clWindowFrame;
    BorderStyle = ebsUltraFlat;
}

// Copies its own four fields and leaves the shared ones to TAppearanceCtrlOptions::Assign. A
// source that is only a TAppearanceCtrlOptions therefore still passes on its border, shadow and
// tracking values, while the four fields here keep theirs.
void TAppearanceEditCtrlOptions::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppearanceEditCtrlOptions *>(source)) {
        Edges = s->Edges;
        ButtonStyle = s->ButtonStyle;
        ButtonTransparency = s->ButtonTransparency;
        PopupBorderStyle = s->PopupBorderStyle;
    }
    TAppearanceCtrlOptions::Assign(source);
}

void TAppearanceEditCtrlOptions::SetDefaults()
{
    // The inherited fields are not set below, so without this call they would keep their old
    // values after a reset.
    TAppearanceCtrlOptions::SetDefaults();
    Edges = TBorders(bLeft | bTop | bRight | bBottom);
    ButtonStyle = btsUltraFlat;
    ButtonTransparency = ebtNone;
    PopupBorderStyle = epbsFlat;
}

void TAppearanceTabCtrlOptions::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppearanceTabCtrlOptions *>(source)) {
        HotTrack = s->HotTrack;
        Multiline = s->Multiline;
        NativeStyle = s->NativeStyle;
        Kind = s->Kind;
    }
    TSettingsGroup::Assign(source);
}

void TAppearanceTabCtrlOptions::SetDefaults()
{
    // Off here, though TAppearanceCtrlOptions starts with it on. The hotTrack column of the
    // built-in table does not reach tabs, so built-in schemes keep this value.
    HotTrack = false;
    Multiline = false;
    NativeStyle = false;
    Kind = lfUltraFlat;
}

void TAppearanceTreeListOptions::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppearanceTreeListOptions *>(source)) {
        HideSelection = s->HideSelection;
        NativeStyle = s->NativeStyle;
        HideFocus = s->HideFocus;
        Kind = s->Kind;
    }
    TSettingsGroup::Assign(source);
}

void TAppearanceTreeListOptions::SetDefaults()
{
    HideSelection = false;
    NativeStyle = false;
    HideFocus = true;
    Kind = lfUltraFlat;
}

void TAppearanceButtonOptions::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppearanceButtonOptions *>(source)) {
        Kind = s->Kind;
        NativeStyle = s->NativeStyle;
    }
    TSettingsGroup::Assign(source);
}

void TAppearanceButtonOptions::SetDefaults()
{
    Kind = lfUltraFlat;
    NativeStyle = false;
}

void TAppearanceGroupBoxOptions::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppearanceGroupBoxOptions *>(source)) {
        Kind = s->Kind;
        NativeStyle = s->NativeStyle;
        BorderStyle = s->BorderStyle;
        Shadow = s->Shadow;
    }
    TSettingsGroup::Assign(source);
}

void TAppearanceGroupBoxOptions::SetDefaults()
{
    Kind = lfUltraFlat;
    NativeStyle = false;
    BorderStyle = ebsUltraFlat;
    Shadow = false;
}

void TAppearanceSplitterOptions::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppearanceSplitterOptions *>(source)) {
        HotZone = s->HotZone;
        HotZoneDrag = s->HotZoneDrag;
    }
    TSettingsGroup::Assign(source);
}

void TAppearanceSplitterOptions::SetDefaults()
{
    HotZone = hzXP;
    HotZoneDrag = true;
}

void TAppearanceNavBarOptions::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppearanceNavBarOptions *>(source)) {
        Style = s->Style;
        Border = s->Border;
    }
    TSettingsGroup::Assign(source);
}

void TAppearanceNavBarOptions::SetDefaults()
{
    Style = nsOffice11;
    Border = false;
}

// --- schemes ---------------------------------------------------------------

TAppearanceScheme::TAppearanceScheme(TCollection *collection)
    : TCollectionItem(collection), m_bar(std::make_unique<TAppearanceBarOptions>()),
      m_checkBox(std::make_unique<TAppearanceCheckBoxOptions>()),
      m_editCtrl(std::make_unique<TAppearanceEditCtrlOptions>()),
      m_tabCtrl(std::make_unique<TAppearanceTabCtrlOptions>()),
      m_treeList(std::make_unique<TAppearanceTreeListOptions>()),
      m_button(std::make_unique<TAppearanceButtonOptions>()),
      m_groupBox(std::make_unique<TAppearanceGroupBoxOptions>()),
      m_splitter(std::make_unique<TAppearanceSplitterOptions>()),
      m_navBar(std::make_unique<TAppearanceNavBarOptions>())
{
    // The groups' defaults must be in place before anyone fills the scheme, because FillBuiltIn
    // sets only some fields. The splitter group, for example, gets its values nowhere else for a
    // built-in scheme.
    for (TSettingsGroup *group : std::initializer_list<TSettingsGroup *>{
             m_bar.get(), m_checkBox.get(), m_editCtrl.get(), m_tabCtrl.get(), m_treeList.get(),
             m_button.get(), m_groupBox.get(), m_splitter.get(), m_navBar.get()})
        group->SetDefaults();
}

TAppearanceScheme::~TAppearanceScheme() = default;

// Copies value by value into the groups this scheme already owns. The group objects are not
// replaced, so pointers handed out by the getters stay valid. A source of another type is left to
// TCollectionItem.
void TAppearanceScheme::Assign(const TPersistent *source)
{
    auto *s = dynamic_cast<const TAppearanceScheme *>(source);
    if (!s) {
        TCollectionItem::Assign(source);
        return;
    }
    m_schemeName = s->m_schemeName;
    m_bar->Assign(s->m_bar.get());
    m_checkBox->Assign(s->m_checkBox.get());
    m_editCtrl->Assign(s->m_editCtrl.get());
    m_tabCtrl->Assign(s->m_tabCtrl.get());
    m_treeList->Assign(s->m_treeList.get());
    m_button->Assign(s->m_button.get());
    m_groupBox->Assign(s->m_groupBox.get());
    m_splitter->Assign(s->m_splitter.get());
    m_navBar->Assign(s->m_navBar.get());
}

TAppearanceSchemes::TAppearanceSchemes() : TCollection(TCollectionItemClassOf<TAppearanceScheme>::Get()) {}

// Exact, case-sensitive match; the first of several equal names wins, and -1 means none. Built-in
// schemes carry the text LocalizedString returned, so the name to look for is that text and not
// the table's key.
int TAppearanceSchemes::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetSchemeName() == name)
            return i;
    return -1;
}

// --- options ---------------------------------------------------------------

TAppearanceOptions::TAppearanceOptions() : m_schemes(std::make_unique<TAppearanceSchemes>()) {}

TAppearanceOptions::~TAppearanceOptions() = default;

void TAppearanceOptions::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppearanceOptions *>(source)) {
        // The index has meaning only together with the list it points into, so both are copied.
        m_activeScheme = s->m_activeScheme;
        m_schemes->Assign(s->m_schemes.get());
    }
    TSettingsGroup::Assign(source);
}

void TAppearanceOptions::SetDefaults()
{
    // Clearing comes first, so schemes added by the user are dropped as well and the built-in ones
    // are not doubled.
    m_schemes->Clear();
    InsertBuiltInSchemes();
    m_activeScheme = DefaultSchemeIndex();
}

namespace
{

// One row per built-in scheme. The row number becomes the scheme's index in the list, and
// DefaultSchemeIndex returns such numbers, so reordering rows changes which scheme is the default.
struct TBuiltInScheme {
    const char *key;
    const char *name;
    bool flatCloseButton;
    TBarManagerStyle barStyle, desktopStyle;
    // nativeStyle goes to six groups: check box, edit, tab, tree list, button and group box.
    // hotTrack goes to check and edit boxes only.
    bool nativeStyle, hotTrack;
    TEditBorderStyle borderStyle;
    TEditButtonStyle buttonStyle;
    TEditPopupBorderStyle popupBorderStyle;
    // Tabs have a column of their own because the values can differ: the Office XP row gives tabs
    // lfUltraFlat and the other groups lfFlat.
    TLookAndFeelKind tabKind, kind;
    TAppearanceNavStyle navStyle;
    bool navBorder;
};

// The five built-in schemes; what is not here keeps the groups' defaults,
// except the transparent borders of check and edit boxes, which are off.
// Where one kind column serves several groups (tree list, button, group
// box) the values agree in every scheme.
const TBuiltInScheme kBuiltIn[BuiltInSchemeCount] = {
    {"sOffice11Style", "Office 11 style", true, bmsOffice11, bmsXP, true, true, ebsUltraFlat, btsUltraFlat,
     epbsFlat, lfUltraFlat, lfUltraFlat, nsOffice11, false},
    {"sOfficeXPStyle", "Office XP style", true, bmsFlat, bmsFlat, false, false, ebsFlat, btsFlat, epbsSingle,
     lfUltraFlat, lfFlat, nsSimple, false},
    {"sOffice2kStyle", "Office 2000 style", false, bmsEnhanced, bmsEnhanced, false, false, ebs3D, bts3D,
     epbsFrame3D, lfStandard, lfStandard, nsSimple, true},
    {"sWinXPStyle", "Windows XP native style", false, bmsXP, bmsXP, true, false, ebs3D, bts3D, epbsFrame3D,
     lfStandard, lfStandard, nsXP, true},
    {"sClassicStyle", "Classic style", false, bmsStandard, bmsStandard, false, false, ebs3D, bts3D,
     epbsFrame3D, lfStandard, lfStandard, nsSimple, true},
};

// Expects a newly constructed scheme. Fields without a column, such as UseF10 or the tabs'
// Multiline, are not reset here, so a reused scheme would keep its earlier values in them.
void FillBuiltIn(TAppearanceScheme *scheme, const TBuiltInScheme &b)
{
    scheme->SetSchemeName(LocalizedString(QString::fromLatin1(b.key), QString::fromLatin1(b.name)));
    TAppearanceBarOptions *bar = scheme->GetBarOptions();
    bar->FlatCloseButton = b.flatCloseButton;
    bar->BarStyle = b.barStyle;
    bar->DesktopStyle = b.desktopStyle;
    for (TAppearanceCtrlOptions *ctrl : std::initializer_list<TAppearanceCtrlOptions *>{
             scheme->GetCheckBoxOptions(), scheme->GetEditCtrlOptions()}) {
        ctrl->NativeStyle = b.nativeStyle;
        ctrl->HotTrack = b.hotTrack;
        ctrl->BorderStyle = b.borderStyle;
        ctrl->Shadow = false;
        ctrl->TransparentBorder = false;
    }
    scheme->GetEditCtrlOptions()->ButtonStyle = b.buttonStyle;
    scheme->GetEditCtrlOptions()->PopupBorderStyle = b.popupBorderStyle;
    scheme->GetTabCtrlOptions()->Kind = b.tabKind;
    scheme->GetTabCtrlOptions()->NativeStyle = b.nativeStyle;
    scheme->GetTreeListOptions()->Kind = b.kind;
    scheme->GetTreeListOptions()->NativeStyle = b.nativeStyle;
    scheme->GetButtonOptions()->Kind = b.kind;
    scheme->GetButtonOptions()->NativeStyle = b.nativeStyle;
    scheme->GetGroupBoxOptions()->Kind = b.kind;
    scheme->GetGroupBoxOptions()->NativeStyle = b.nativeStyle;
    scheme->GetGroupBoxOptions()->BorderStyle = b.borderStyle;
    scheme->GetNavBarOptions()->Style = b.navStyle;
    scheme->GetNavBarOptions()->Border = b.navBorder;
}

} // namespace

// Puts the built-in schemes at the front, in table order. Schemes already in the list move back:
// one at index 0 ends at index 5. The active index is not adjusted here.
void TAppearanceOptions::InsertBuiltInSchemes()
{
    m_schemes->BeginUpdate();
    for (int i = 0; i < BuiltInSchemeCount; ++i)
        FillBuiltIn(m_schemes->Insert(i), kBuiltIn[i]);
    m_schemes->EndUpdate();
}

// Goes by position, not by name: it expects the built-in schemes at the front, as
// InsertBuiltInSchemes leaves them. Index 0 is deleted each time because the rest move up; with
// five built-in and two further schemes, those two remain. A shorter list is simply emptied.
void TAppearanceOptions::RemoveBuiltInSchemes()
{
    m_schemes->BeginUpdate();
    for (int i = 0; i < BuiltInSchemeCount && m_schemes->Count() > 0; ++i)
        m_schemes->Delete(0);
    m_schemes->EndUpdate();
}

// Null when the index lies outside the list, for example index 5 with five schemes or any index
// with an empty list, so callers must check the result.
TAppearanceScheme *TAppearanceOptions::GetActiveSchemeItem() const
{
    if (m_activeScheme < 0 || m_activeScheme >= m_schemes->Count())
        return nullptr;
    return m_schemes->GetItem(m_activeScheme);
}

bool IsWindowsXPOrLater()
{
    return true;
}

bool ThemesActive()
{
    return IsWindowsXPOrLater();
}

int DefaultSchemeIndex()
{
    // Both numbers are rows of the built-in table: 0 is the Office 11 style, 3 the Windows XP
    // native style. As ThemesActive returns true here, the result is 0.
    return ThemesActive() ? 0 : 3;
}

// False for null options and for the bmsOffice11 bar style. Of the built-in schemes only the first
// has that style, so the other four give true.
bool FadedImagesAvailable(const TAppearanceBarOptions *options)
{
    return options && options->BarStyle != bmsOffice11;
}

int NavStyleToNavBarView(TAppearanceNavStyle style)
{
    switch (style) {
    case nsXP:
        return 11;
    case nsSimple:
        return 8;
    case nsAdvanced:
        return 10;
    case nsOffice11:
        return 12;
    }
    // Reached only by a value outside the enumerators above, such as a number cast to the type; it
    // gets the same view as nsOffice11.
    return 12;
}
