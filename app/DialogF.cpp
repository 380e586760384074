/*
 * Gives the options dialogs their fixed or resizable frame and remembers the placement of
 * resizable ones. TfmDialog owns a TFormStorage: the first show restores the stored placement or
 * centres the dialog, and done writes the placement before the dialog closes. Restoring needs a
 * sizeable dialog, an active storage and a section name; saving does not look at Active.
 */
#include "app/DialogF.h"

#include "gui/BaseQuenAppConsts.h"
#include "gui/GlobalDm.h"
#include "gui/vtDialogs.h"
#include "platform/KeyStore.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QShowEvent>

namespace kv
{

TFormStorage::TFormStorage(QWidget *form) : m_form(form) {}

QString TFormStorage::SectionKey() const
{
    if (IniSection.isEmpty())
        return QString();
    const QString key = Key.isEmpty() ? KVLConsts()->GetFormsKey() : Key;
    return key + QLatin1Char('\\') + IniSection;
}

void TFormStorage::SavePlacement()
{
    const QString key = SectionKey();
    if (key.isEmpty() || !m_form)
        return;
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(key, true))
        return;
    registry.WriteBinaryData(QStringLiteral("Placement"), m_form->saveGeometry());
    if (StoredValues.contains(QStringLiteral("WinState")))
        registry.WriteInteger(QStringLiteral("WinState"), int(m_form->windowState()));
    registry.CloseKey();
}

bool TFormStorage::RestorePlacement()
{
    const QString key = SectionKey();
    if (key.isEmpty() || !m_form)
        return false;
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKeyReadOnly(key) || !registry.ValueExists(QStringLiteral("Placement")))
        return false;
    return m_form->restoreGeometry(registry.ReadBinaryData(QStringLiteral("Placement")));
}

} // namespace kv

TfmDialog::TfmDialog(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("fmDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    FormStorage = new kv::TFormStorage(this);
    FormStorage->StoredValues = {QStringLiteral("WinState")};
}

TfmDialog::~TfmDialog()
{
    delete FormStorage;
}

void TfmDialog::SetSizeable(bool value)
{
    m_sizeable = value;
    setSizeGripEnabled(value);
    if (layout())
        layout()->setSizeConstraint(value ? QLayout::SetDefaultConstraint : QLayout::SetFixedSize);
}

void TfmDialog::reject()
{
    // Escape and the window's close button arrive here; going on through done saves the placement
    // for them too.
    done(mrCancel);
}

void TfmDialog::done(int result)
{
    SavePlacementIfSizeable();
    TBaseForm::done(result);
}

void TfmDialog::SavePlacementIfSizeable()
{
    if (m_placementSaved || !m_sizeable || FormStorage->IniSection.isEmpty())
        return;
    // Set before the write and not cleared again, so one dialog object saves at most once.
    m_placementSaved = true;
    FormStorage->SavePlacement();
}

void TfmDialog::showEvent(QShowEvent *e)
{
    // The localizer joins the language source with the base form's start-up.
    FormCreate();
    // Repeated here because SetSizeable can run, or the default can stand, before a derived dialog
    // has built its layout.
    if (!m_sizeable && layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    TBaseForm::showEvent(e);
    if (!m_centred) {
        m_centred = true;
        QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        // RestorePlacement runs last in the condition; when it answers false, the dialog is
        // centred instead.
        if (screen && !(m_sizeable && FormStorage->Active && FormStorage->RestorePlacement())) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}
