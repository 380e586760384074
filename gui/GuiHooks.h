#pragma once

// What the base windows, frames and dialogs need of the application's
// global data module and settings tree, as replaceable hooks. Each gives
// its default (nothing, none) until the data module installs its own.

#include <QString>
#include <QVariantList>

#include <functional>

class QObject;
class QWidget;
class TVwLanguageSource;
class TAppearanceScheme; // the settings tree's appearance scheme

// Applies a scheme's looks to every object owned by `component`; nothing
// while no hook is installed or `scheme` is none.
void ApplyAppearanceScheme(QObject *component, TAppearanceScheme *scheme);
using TApplyAppearanceSchemeHook = std::function<void(QObject *component, TAppearanceScheme *scheme)>;
void SetApplyAppearanceSchemeHook(TApplyAppearanceSchemeHook hook);

// The settings tree's active appearance scheme (TAppSettings.GetActiveScheme);
// none while no hook is installed.
TAppearanceScheme *GetActiveScheme();
void SetActiveSchemeHook(std::function<TAppearanceScheme *()> hook);

// The one language source of the application (dmGlobal.LangSource), owned
// by the global data module, which sets it here; nullptr until then.
// Setting it also routes the texts of the lower layers (GetLocalizedString)
// to its "Message Strings"; nullptr switches that off again. The source
// must stay set until it is destroyed or replaced.
TVwLanguageSource *GlobalLangSource();
void SetGlobalLangSource(TVwLanguageSource *source);

// The text of a message: the active language's "Message Strings" value of
// `key`, `defaultText` without a language source or when it lacks the key.
QString LocalizedString(const QString &key, const QString &defaultText);
// LocalizedString, then formatted with `args` (%s, %d ... as FormatText);
// a translation that does not fit the arguments gives the default formatted.
QString LocalizedFormat(const QString &key, const QString &defaultText, const QVariantList &args);

// Called with the box when any message or input box is shown; empty until
// the data module sets it.
using TDialogShowHook = std::function<void(QWidget *sender)>;
extern TDialogShowHook DialogShowHook;

// Called for each component of a message dialog once the dialog is built,
// before it is shown; empty until the data module sets it.
using TDialogCreatedHook = std::function<void(QWidget *senderForm, QObject *component)>;
extern TDialogCreatedHook DialogCreatedHook;

// Shows the help topic of a help context (help file empty for the
// application's own); empty until the application sets it.
using TShowHelpHook = std::function<void(int helpContext, const QString &helpFile)>;
extern TShowHelpHook ShowHelpHook;

// Applies the application font to a base form and the widgets inside it;
// empty until the application sets it (the form then takes only the font
// name and size of the settings itself).
using TApplyAppFontHook = std::function<void(QWidget *form)>;
extern TApplyAppFontHook ApplyAppFontHook;

// The application's main window, which Ctrl+W does not close; nullptr
// until the application sets it.
QWidget *ApplicationMainForm();
void SetApplicationMainForm(QWidget *form);
