/*
 * Turns whatever a guarded command throws into one error box, or into silence for an abort, and
 * tells the caller by a bool whether the command ran through.
 */
#include "app/ErrorHandler.h"

#include "gui/GuiHooks.h"
#include "gui/vtDialogs.h"
#include "metadata/ServObjMeta.h"
#include "platform/Exception.h"

#include <QString>

void ShowExceptionMessage(const std::exception &e)
{
    if (dynamic_cast<const EAbort *>(&e))
        return;
    // Other exceptions offer only what(), whose bytes are read as UTF-8.
    if (const Exception *own = dynamic_cast<const Exception *>(&e))
        ShowErrorDlg(own->Message());
    else
        ShowErrorDlg(QString::fromUtf8(e.what()));
}

bool RunGuarded(const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (const std::exception &e) {
        ShowExceptionMessage(e);
    } catch (...) {
        ShowErrorDlg(LocalizedString(QStringLiteral("sUnknownError"), QStringLiteral("Unknown error")));
    }
    return false;
}
