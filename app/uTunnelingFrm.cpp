/*
 * Builds the tunnelling frame on its base and passes it the global language source when there is
 * one.
 */
#include "app/uTunnelingFrm.h"

#include "gui/GuiHooks.h"
#include "gui/VwLocalSource.h"

TKvlTunnelingFrame::TKvlTunnelingFrame(QWidget *owner, int side, TBaseAppConsts *appConsts)
    : TTunnelingFrame(owner, appConsts), m_side(side)
{
    if (TVwLanguageSource *source = GlobalLangSource())
        SetLanguageSource(source);
}

TKvlTunnelingFrame::~TKvlTunnelingFrame() = default;
