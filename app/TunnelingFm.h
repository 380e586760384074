#pragma once

// The tunnelling frame of a connection: whether the connection goes to its
// server directly or through a tunnel. Which tunnel kinds exist is a
// question for the application constants; this product offers none, so
// the frame holds its "Don't use tunneling" choice alone, its tunnel type
// is always 0 (ttNotUse) and the connection frame keeps its tab hidden.
// The frame is still made for every side: the project copies its tunnel
// options.

#include "common/TunnelOptions.h"
#include "gui/LocFm.h"

#include <functional>
#include <memory>

class QRadioButton;
class TMetaDatabase;
class TTunnelingFrame;
class TVwCustomLanguageSource;

// Tunnel options that read and write the controls of a tunnelling frame:
// assigning them to other options copies what the frame shows.
class TFrameTunnelOptions : public TTunnelOptions
{
public:
    TFrameTunnelOptions(TTunnelingFrame *frame, TBaseAppConsts *appConsts);
    TTunnelType GetTunnelType() const override;
    void SetTunnelType(TTunnelType value) override;

private:
    TTunnelingFrame *m_frame;
};

class TTunnelingFrame : public TLocalizedFrame
{
    Q_OBJECT
public:
    using TChangeEvent = std::function<void(QObject *sender)>;

    // The constants are not owned; nullptr stands for the process's own.
    explicit TTunnelingFrame(QWidget *owner = nullptr, TBaseAppConsts *appConsts = nullptr);
    ~TTunnelingFrame() override;
    QString DesignClassName() const override { return QStringLiteral("TTunnelingFrame"); }

    QWidget *paDirectConnection = nullptr;
    QRadioButton *rbDirectConnection = nullptr;

    // Raised when the user picks another tunnel kind.
    TChangeEvent OnChange;
    TBaseAppConsts *AppConsts() const { return m_appConsts; }
    // The options that read this frame (owned by it).
    TFrameTunnelOptions *TunnelOptions() const { return m_tunnelOptions.get(); }

    // The defaults of the tunnel kinds offered; without any, nothing.
    void LoadDefaults();
    // Enables the settings of the chosen tunnel kind; without any tunnel
    // kind, nothing.
    void UpdateSubFrames();
    // "Don't use tunneling", then the settings a database object offers
    // for each tunnel kind offered.
    void LoadTunnelSettings(TMetaDatabase *database);
    // 0 not used, 1 SSH, 2 HTTP: the choice checked. A kind the product
    // does not offer cannot be chosen, and setting it leaves 0.
    int GetTunnelType() const;
    void SetTunnelType(int type);
    // The language source that translates the frame.
    void SetLanguageSource(TVwCustomLanguageSource *source);

private:
    void DirectConnectionClicked();

    TBaseAppConsts *m_appConsts = nullptr;
    std::unique_ptr<TFrameTunnelOptions> m_tunnelOptions;
};
