#pragma once

// The additional options frame of the compare options page: the switches
// that concern a comparison as a whole, above the page's object-kind tree.
// One frame class per level (base, schema mapping, SQL Server); the
// window-class factory answers the server's.
//
// The page binds its options object with SetCompareOptions and connects
// two signals: PageChange, raised by every edit (the page raises its own
// change event with it), and OnChange, raised when the comparison's scope
// changes (the page rebuilds its kind tree).

#include "gui/LocFm.h"

#include <QList>
#include <QMetaObject>

class QCheckBox;
class QGroupBox;
class QGridLayout;
class TkvlCompareOptions;

class TBaseAddOptionsFrame : public TLocalizedFrame
{
    Q_OBJECT
public:
    explicit TBaseAddOptionsFrame(QWidget *owner = nullptr);
    ~TBaseAddOptionsFrame() override;
    QString DesignClassName() const override { return QStringLiteral("TBaseAddOptionsFrame"); }

    QGroupBox *gbOptions = nullptr;
    QCheckBox *cbAddComments = nullptr;
    QCheckBox *cbAnalyzeRename = nullptr;
    QCheckBox *chCaseSensitive = nullptr;
    QCheckBox *chShowObjectList = nullptr;

    // Set by the first edit.
    bool Modified = false;

    // Binds the options the frame edits (not owned; nullptr unbinds), loads
    // them and brings the controls' states up to date.
    void SetCompareOptions(TkvlCompareOptions *options);
    TkvlCompareOptions *CompareOptions() const { return m_options; }

    // Shows the bound options; raises no change and leaves Modified alone.
    void LoadFromOptions();

    virtual void LoadSpecifics() {}
    // Enables and disables controls by the current state.
    virtual void UpdateControls() {}
    virtual void SaveToOptions();
    // Whether the page leaves the kinds it does not list disabled.
    virtual bool DisablesHiddenKinds() const { return false; }
    virtual bool IsSchemaToSchema() const { return false; }

signals:
    // Every edit of the frame, after the options took it.
    void PageChange(QObject *sender, bool compareSettingsChanged);
    // The comparison's scope changed.
    void OnChange(QObject *sender);

protected:
    // Where the frames of the lower levels add their rows.
    QGridLayout *OptionsGrid() const { return m_grid; }
    // Connects every check box, line edit and radio button of the frame to
    // the change handler (once each), or cuts those connections.
    void HookChangeHandlers();
    void UnhookChangeHandlers();
    void ControlChanged();

private:
    TkvlCompareOptions *m_options = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<QMetaObject::Connection> m_hooks;
};
