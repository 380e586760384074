// The dock layouts of the project view: the arrangement of the panes saved
// under a name in the key store and chosen again in any project view.

#include "app/ProjectViewF.h"
#include "app/StoredWindowState.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"
#include "platform/KeyStore.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QToolBar>

namespace
{

// The version of the stored arrangement; a layout of another version is
// not restored.
constexpr int kProjectLayoutVersion = 1;
// StoredLayout seals with this value and RestoreStoredLayout opens with it, so changing it makes
// every layout already stored unreadable.
constexpr quint32 kProjectLayoutMagic = 0x4B56504C; // "KVPL"
const QString kLayoutValueName = QStringLiteral("State");

// The name is appended as it is and becomes the last part of the key. SaveLayoutAs refuses names
// with a backslash, so a name cannot add a key level here.
QString LayoutKey(const QString &name)
{
    return QLatin1Char('\\') + KVLConsts()->GetLayoutsKey() + name;
}

HKEY LayoutRoot()
{
    return AppSettings ? AppSettings->GetRootKey() : HKEY_CURRENT_USER;
}

// Hands out the settings' own list by reference: an append or removeAll in a caller changes the
// settings in memory, and AppSettings->Save() then stores them. The static list only keeps the
// reference valid while there are no settings.
QStringList &SavedLayouts()
{
    static QStringList none;
    if (!AppSettings || !AppSettings->GetPreferences())
        return none;
    return AppSettings->GetPreferences()->Layouts;
}

} // namespace

QString TfmProjectView::NoneLayoutName()
{
    return QLatin1Char('(') + LocalizedString(QStringLiteral("sNone"), QStringLiteral("none")) + QLatin1Char(')');
}

void TfmProjectView::BuildLayoutActions(QToolBar *bar)
{
    bcLayout = new TLayoutComboBox;
    bcLayout->setObjectName(QStringLiteral("bcLayout"));
    // Other views may have saved or removed layouts since.
    bcLayout->OnDropDown = [this] { FillLayoutBox(); };
    bcLayout->setMinimumContentsLength(12);
    bar->addWidget(bcLayout);
    // textActivated comes only from a choice by the user, so the setCurrentIndex calls in
    // FillLayoutBox and SaveLayoutAs do not rearrange the panes.
    connect(bcLayout, &QComboBox::textActivated, this, [this](const QString &name) { ApplyLayout(name); });
    acSaveLayout = bar->addAction(LocalizedString(QStringLiteral("sSaveLayout"), QStringLiteral("Save Layout")));
    connect(acSaveLayout, &QAction::triggered, this, [this] { SaveLayout(); });
    acRemoveLayout = bar->addAction(LocalizedString(QStringLiteral("sRemoveLayout"), QStringLiteral("Remove Layout")));
    acRemoveLayout->setEnabled(false);
    connect(acRemoveLayout, &QAction::triggered, this, [this] { RemoveLayout(); });
}

// Keeps the selection by text, since positions shift when layouts come and go. With A and B stored
// and B chosen at index 2, removing A elsewhere leaves B chosen at index 1; if B itself is gone,
// the box falls back to index 0, "(none)".
void TfmProjectView::FillLayoutBox()
{
    const QString current = bcLayout->currentText();
    const QSignalBlocker blocker(bcLayout);
    bcLayout->clear();
    bcLayout->addItem(NoneLayoutName());
    bcLayout->addItems(SavedLayouts());
    const int index = bcLayout->findText(current);
    bcLayout->setCurrentIndex(index < 0 ? 0 : index);
    acRemoveLayout->setEnabled(bcLayout->currentIndex() > 0);
}

// Selects the name in the box if it is listed, then restores the panes. A name that is neither
// stored nor "(none)" leaves the panes as they are, and so does a layout whose key cannot be
// opened.
void TfmProjectView::ApplyLayout(const QString &name)
{
    {
        const QSignalBlocker blocker(bcLayout);
        const int index = bcLayout->findText(name);
        if (index >= 0)
            bcLayout->setCurrentIndex(index);
    }
    // The destructor sets Remove Layout on whichever path the method ends. Index 0 is "(none)",
    // which cannot be removed.
    struct TAfterLayout {
        TfmProjectView *view;
        ~TAfterLayout() { view->acRemoveLayout->setEnabled(view->bcLayout->currentIndex() > 0); }
    } after{this};
    if (SavedLayouts().contains(name)) {
        kv::TRegistry registry(LayoutRoot());
        if (registry.OpenKeyReadOnly(LayoutKey(name)))
            RestoreStoredLayout(registry.ReadBinaryData(kLayoutValueName));
    } else if (name == NoneLayoutName()) {
        // The default state was kept in memory without a seal, so it goes straight to
        // RestoreDockState, under version 0 instead of the layout version.
        RestoreDockState(m_defaultState, 0);
        dpReports->hide();
    }
}

QByteArray TfmProjectView::StoredLayout() const
{
    return SealWindowState(kProjectLayoutMagic, kProjectLayoutVersion, DockHost->saveState(kProjectLayoutVersion));
}

bool TfmProjectView::RestoreStoredLayout(const QByteArray &stored)
{
    // Only an arrangement this program stored, whole, reaches Qt's reader.
    QByteArray state;
    if (!OpenWindowState(stored, kProjectLayoutMagic, kProjectLayoutVersion, state))
        return false;
    return RestoreDockState(state, kProjectLayoutVersion);
}

bool TfmProjectView::RestoreDockState(const QByteArray &state, int version)
{
    // Whatever the arrangement, Reports stays docked without buttons.
    const bool restored = DockHost->restoreState(state, version);
    // Both steps run even when Qt refuses the state. Clearing the features does not dock a pane
    // that the state left floating, so that is done separately.
    dpReports->setFeatures(QDockWidget::NoDockWidgetFeatures);
    if (dpReports->isFloating())
        dpReports->setFloating(false);
    return restored;
}

void TfmProjectView::SaveLayout()
{
    QString name;
    if (!InputQueryEx(LocalizedString(QStringLiteral("sLayoutName"), QStringLiteral("Layout name")),
                      LocalizedString(QStringLiteral("sEnterLayoutName"), QStringLiteral("Enter layout name")), name))
        return;
    SaveLayoutAs(name);
}

bool TfmProjectView::SaveLayoutAs(const QString &name)
{
    if (name.isEmpty() || name == NoneLayoutName())
        return false;
    // A separator would make the name reach another key of the store.
    if (name.contains(QLatin1Char('\\'))) {
        ShowErrorDlg(LocalizedFormat(QStringLiteral("sLayoutNameSeparator"),
                                     QStringLiteral("A layout name cannot contain \"%s\"."), {QStringLiteral("\\")}));
        return false;
    }
    QStringList &layouts = SavedLayouts();
    const bool exists = layouts.contains(name);
    if (exists &&
        !ConfirmDlg(LocalizedString(QStringLiteral("sAlreadyExistReplace"), QStringLiteral("Already exist, replace?"))))
        return false;
    {
        // The arrangement is written before the name joins the list, so a key that cannot be
        // opened leaves no listed name without a state. The block closes the registry before the
        // settings are saved.
        kv::TRegistry registry(LayoutRoot());
        if (!registry.OpenKey(LayoutKey(name), true))
            return false;
        registry.WriteBinaryData(kLayoutValueName, StoredLayout());
        registry.CloseKey();
    }
    if (!exists)
        layouts.append(name);
    if (AppSettings)
        AppSettings->Save();
    // The box has to be refilled first, otherwise findText would not find a new name and the
    // selection would be cleared.
    FillLayoutBox();
    bcLayout->setCurrentIndex(bcLayout->findText(name));
    acRemoveLayout->setEnabled(bcLayout->currentIndex() > 0);
    return true;
}

void TfmProjectView::RemoveLayout()
{
    // Copied before the refill, because FillLayoutBox moves the box to "(none)" once the name has
    // left the list. The key is still deleted under this name at the end.
    const QString name = bcLayout->currentText();
    QStringList &layouts = SavedLayouts();
    if (bcLayout->currentIndex() <= 0 || !layouts.contains(name))
        return;
    layouts.removeAll(name);
    if (AppSettings)
        AppSettings->Save();
    FillLayoutBox();
    // The refill only changes the box; this brings the panes in line with the "(none)" it now
    // shows.
    ApplyDefaultLayout();
    kv::TRegistry registry(LayoutRoot());
    if (registry.KeyExists(LayoutKey(name)))
        registry.DeleteKey(LayoutKey(name));
}
