// Script files of the SQL editor frame: loading on a worker thread and
// saving. Not built yet: the operations refuse, and a load never starts.

#include "gui/EditFrame.h"

#include "gui/GuiHooks.h"

bool TBaseEditFrame::LoadFromFile(QString &fileName, bool showDialog, int charset,
                                  const QString &initialFolder)
{
    Q_UNUSED(fileName);
    Q_UNUSED(showDialog);
    Q_UNUSED(charset);
    Q_UNUSED(initialFolder);
    return false;
}

bool TBaseEditFrame::SaveToFile(QString &fileName, bool showDialog, const QString &initialFolder)
{
    Q_UNUSED(fileName);
    Q_UNUSED(showDialog);
    Q_UNUSED(initialFolder);
    return false;
}

void TBaseEditFrame::StopLoading(bool wait)
{
    Q_UNUSED(wait);
    if (!FEncodeThread || FLoadFinished)
        return;
    FLoadInterrupted = true;
}

void TBaseEditFrame::EncodeMessage(int what, qint64 value, const QString &text)
{
    Q_UNUSED(what);
    Q_UNUSED(value);
    Q_UNUSED(text);
}

void TBaseEditFrame::LoadFinished()
{
    FLoading = false;
    FLoadFinished = true;
}

void TBaseEditFrame::bbStopClick()
{
    StopLoading(false);
}

void TBaseEditFrame::dlgSaveTypeChange(const QString &filter)
{
    Q_UNUSED(filter);
}

void TBaseEditFrame::FreeLoadThread()
{
    FEncodeThread = nullptr;
}
