/*
 * Offers the direct connection as the single choice and presents it to other code as tunnel
 * options. TFrameTunnelOptions stores no type of its own: reads and writes go to the frame, which
 * answers ttNotUse whatever was set. Loading and setting from code check the button silently,
 * while a user's click runs through DirectConnectionClicked to OnChange.
 */
#include "app/TunnelingFm.h"

#include "common/AppConsts.h"
#include "gui/VwFormLocal.h"
#include "gui/VwLocal.h"

#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

TFrameTunnelOptions::TFrameTunnelOptions(TTunnelingFrame *frame, TBaseAppConsts *appConsts)
    : TTunnelOptions(appConsts), m_frame(frame)
{
}

TTunnelOptions::TTunnelType TFrameTunnelOptions::GetTunnelType() const
{
    return TTunnelType(m_frame->GetTunnelType());
}

void TFrameTunnelOptions::SetTunnelType(TTunnelType value)
{
    m_frame->SetTunnelType(int(value));
}

TTunnelingFrame::TTunnelingFrame(QWidget *owner, TBaseAppConsts *appConsts)
    : TLocalizedFrame(owner), m_appConsts(appConsts)
{
    setObjectName(QStringLiteral("TunnelingFrame"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    paDirectConnection = new QWidget(this);
    paDirectConnection->setObjectName(QStringLiteral("paDirectConnection"));
    auto *panel = new QVBoxLayout(paDirectConnection);
    panel->setContentsMargins(0, 0, 0, 0);
    rbDirectConnection = new QRadioButton(QStringLiteral("Don't use tunneling"), paDirectConnection);
    rbDirectConnection->setObjectName(QStringLiteral("rbDirectConnection"));
    rbDirectConnection->setChecked(true);
    panel->addWidget(rbDirectConnection);
    root->addWidget(paDirectConnection);
    root->addStretch(1);
    connect(rbDirectConnection, &QRadioButton::clicked, this, &TTunnelingFrame::DirectConnectionClicked);

    LoadDefaults();
    UpdateSubFrames();
    // Until this line TunnelOptions() answers nullptr. The adapter points back to this frame and
    // is destroyed with it.
    m_tunnelOptions = std::make_unique<TFrameTunnelOptions>(this, appConsts);
}

TTunnelingFrame::~TTunnelingFrame() = default;

void TTunnelingFrame::LoadDefaults()
{
    // The SSH and HTTP tunnels are not offered: they have no defaults.
}

void TTunnelingFrame::UpdateSubFrames()
{
    // Only the direct connection exists; it has no settings to enable.
}

// The database is not read, so nullptr will do as well.
void TTunnelingFrame::LoadTunnelSettings(TMetaDatabase *)
{
    // setChecked emits toggled but not clicked, so OnChange would not fire here in any case; the
    // blocker keeps toggled from other listeners too.
    const QSignalBlocker block(rbDirectConnection);
    rbDirectConnection->setChecked(true);
}

int TTunnelingFrame::GetTunnelType() const
{
    return TTunnelOptions::ttNotUse;
}

void TTunnelingFrame::SetTunnelType(int)
{
    const QSignalBlocker block(rbDirectConnection);
    rbDirectConnection->setChecked(true);
    UpdateSubFrames();
}

void TTunnelingFrame::SetLanguageSource(TVwCustomLanguageSource *source)
{
    Localizer->SetSource(source);
}

// Qt emits clicked even when the button is already checked, so a handler of OnChange must cope
// with a call that brings no new choice.
void TTunnelingFrame::DirectConnectionClicked()
{
    UpdateSubFrames();
    if (OnChange)
        OnChange(this);
}
