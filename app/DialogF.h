#pragma once

// The base of the fixed options dialogs ("Visual Options", "Select
// Language"): a dialog centred on the screen with the system menu only,
// localized through the application's language source, whose placement is
// kept under the program's forms key when it can be resized.

#include "gui/BaseF.h"

#include <QStringList>

namespace kv
{

// Keeps a window's placement (its geometry and the stored values, such as
// "WinState") in the key store, under `Key` and the section `IniSection`.
// Inactive storage restores nothing by itself; SavePlacement and
// RestorePlacement are called by the window.
class TFormStorage
{
public:
    explicit TFormStorage(QWidget *form);

    // The key below which the sections lie; the program's forms key when
    // empty.
    QString Key;
    QString IniSection;
    bool Active = false;
    // The names of the values kept beside the geometry.
    QStringList StoredValues;

    // Writes the placement; nothing without a section. A key store that
    // cannot be written raises its error.
    void SavePlacement();
    // Restores a stored placement; false when none is stored.
    bool RestorePlacement();
    // The key path the placement goes to; empty without a section.
    QString SectionKey() const;

private:
    QWidget *m_form;
};

} // namespace kv

class TfmDialog : public TBaseForm
{
    Q_OBJECT
public:
    explicit TfmDialog(QWidget *owner = nullptr);
    ~TfmDialog() override;
    QString DesignClassName() const override { return QStringLiteral("TfmDialog"); }

    kv::TFormStorage *FormStorage = nullptr;

    // Whether the user may resize the dialog; the dialogs of the program
    // keep a fixed size. Set before the dialog is shown.
    bool Sizeable() const { return m_sizeable; }
    void SetSizeable(bool value);

    // Closing the dialog without a button answers Cancel.
    void reject() override;
    // The placement is written when a sizeable dialog closes.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void SavePlacementIfSizeable();
    bool m_sizeable = false;
    bool m_placementSaved = false;
    bool m_centred = false;
};
