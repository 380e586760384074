#pragma once

// The tunnelling frame the project model makes for one side of a
// connection page (TCompareProjectModel::CreateTunnelingFrame). It is
// translated from the section "TTunnelingFrame", like its base.

#include "app/TunnelingFm.h"

class TKvlTunnelingFrame : public TTunnelingFrame
{
    Q_OBJECT
public:
    // A frame of side 0 (source) or 1 (target), translated by the
    // application's language source.
    TKvlTunnelingFrame(QWidget *owner, int side, TBaseAppConsts *appConsts);
    ~TKvlTunnelingFrame() override;

    int Side() const { return m_side; }

private:
    int m_side = 0;
};
