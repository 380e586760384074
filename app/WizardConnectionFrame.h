#pragma once

// The connection frame of one side as the compare wizard drives it: a
// frame with the side's connect frame (host, authentication, login,
// password, database) and its tunnelling frame. The wizard places one per
// side on its Connection page and reaches it only through this interface;
// the unit that builds the frame registers its class here.
//
// The frame's widget (or a child of it) offers IRequiredFields, through
// which the wizard finds the fields that must not be empty.

#include <QString>

#include <functional>

class QObject;
class QWidget;
class TCompareProjectModel;
class TConnectionPrefs;
class TMetaDatabase;
class TTunnelOptions;

class IWizardConnectionFrame
{
public:
    virtual ~IWizardConnectionFrame() = default;

    // The frame itself, owned by the widget it was made on.
    virtual QWidget *GetFrameWidget() = 0;
    // The senders of the change event: the inner connect frame and the
    // tunnelling frame (nullptr when there is none).
    virtual QObject *GetConnectFrame() const = 0;
    virtual QObject *GetTunnelingFrame() const = 0;

    using TFrameEvent = std::function<void(QObject *sender)>;
    // Raised after every edit in the connect or the tunnelling frame.
    virtual void SetOnChange(TFrameEvent handler) = 0;
    // Raised before a registered database is applied to the frame.
    virtual void SetOnBeforeSelectDatabase(TFrameEvent handler) = 0;

    // The "Connect Options" tab's caption gets `prefix` in front.
    virtual void PrefixConnectOptionsCaption(const QString &prefix) = 0;

    // The marks the connect frame sets when the user edits the login or the
    // password.
    virtual bool GetLoginChanged() const = 0;
    virtual void SetLoginChanged(bool value) = 0;
    virtual bool GetPasswordChanged() const = 0;
    virtual void SetPasswordChanged(bool value) = 0;
    virtual QString GetLogin() const = 0;
    virtual QString GetPassword() const = 0;
    virtual bool IsLoginEditEnabled() const = 0;
    virtual bool IsPasswordEditEnabled() const = 0;
    // The preferences and the edit take the text; no event, no mark.
    virtual void SetLoginSilently(const QString &text) = 0;
    virtual void SetPasswordSilently(const QString &text) = 0;

    // Takes a copy of `source` (the side keeps its own database, login,
    // password and authentication kind) without raising change events.
    virtual void AssignPrefs(const TConnectionPrefs *source) = 0;
    // Disables every control of the frame except the database, login,
    // password and authentication controls; enabling enables them all.
    virtual void SetFrameEnabled(bool enabled) = 0;
    virtual void UpdateTunnelingCaption() = 0;
    // The tunnel options the tunnelling frame edits; nullptr without one.
    virtual const TTunnelOptions *GetTunnelOptions() const = 0;
    // The tunnelling frame reads the database's tunnel values.
    virtual void LoadTunnelSettings(TMetaDatabase *database) = 0;
    // The height the frame's content needs: the larger of the connect
    // frame's height and the tunnelling frame's.
    virtual int GetContentHeight() const = 0;
};

// Makes the frame of a side (0 source, 1 target) of the project on `owner`.
using TWizardConnectionFrameClass =
    std::function<IWizardConnectionFrame *(QWidget *owner, int side, TCompareProjectModel *project)>;

// Registered by the unit that builds the frame; empty removes it.
void SetWizardConnectionFrameClass(TWizardConnectionFrameClass frameClass);
TWizardConnectionFrameClass WizardConnectionFrameClass();
