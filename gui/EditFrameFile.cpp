// Script files of the SQL editor frame: loading on a worker thread
// (EncodeThread.h) and saving on the GUI thread.

#include "gui/EditFrameFile.h"

#include "common/CharsetEncoding.h"
#include "gui/CommonClasses.h"
#include "gui/EditFrame.h"
#include "gui/EncodeThread.h"
#include "gui/GuiHooks.h"
#include "gui/QuenDialogs.h"
#include "gui/SQLUniMemo.h"
#include "gui/VwFormLocalProps.h"
#include "gui/WaitingFm.h"
#include "gui/vtDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

// When set, both writers call this with the zero-based index of each line before that line is
// encoded. An exception thrown from it ends the save like a write failure: the plain writer has
// not opened its target yet, and the compressed one removes its temporary volumes.
std::function<void(int line)> ScriptSaveLineHook;

namespace
{
const char *const kOpenFilter =
    "SQL Files (*.sql, *zsql)|*.sql;*.zsql|Text Files (*.txt)|*.txt|All Files (*.*)|*.*";
const char *const kSaveFilter =
    "SQL scripts (*.sql)|*.sql|Compressed SQL (*.zsql)|*.zsql|Text files (*.txt)|*.txt|All files (*.*)|*.*";

QString LocFile(const char *key, const char *text)
{
    return LocalizedString(QString::fromLatin1(key), QString::fromUtf8(text));
}

// Just the last suffix counts and case is ignored: "a.ZSql" is compressed, "a.zsql.sql" is plain.
bool IsCompressedName(const QString &fileName)
{
    return QFileInfo(fileName.trimmed()).suffix().toUpper() == QLatin1String("ZSQL");
}

// For these two sets the writers put out the UTF-16 text as it is, with no conversion step.
bool IsUnicodeCharset(int charset)
{
    return charset == CharsetNone || charset == CharsetUcs2;
}

// Copies the code units in memory order, two bytes each, so a string of 5 units gives 10 bytes. No
// mark and no terminator are added.
QByteArray Utf16Bytes(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

void BeforeLine(int line)
{
    // Calling an empty std::function would throw, so the test is needed whenever no hook is
    // installed.
    if (ScriptSaveLineHook)
        ScriptSaveLineHook(line);
}

// Replaces `target` by `source` in one step.
void RenameOver(const QString &source, const QString &target)
{
    // The encoded names are temporaries that live until the whole condition is evaluated, so both
    // pointers stay valid during the call.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        throw EScriptFileError(QStringLiteral("Cannot rename \"%1\" to \"%2\". %3")
                                   .arg(source, target, QString::fromLocal8Bit(std::strerror(errno))));
}

// The folder a file dialog starts in.
QString InitialDirFor(const QString &fileName, const QString &initialFolder)
{
    // "/tmp/a.sql" gives "/tmp". A bare name resolves against the current directory, so
    // initialFolder is used only when there is no file name.
    const QString folder = fileName.isEmpty() ? QString() : QFileInfo(fileName).absolutePath();
    return folder.isEmpty() ? initialFolder : folder;
}
} // namespace

// ---- writing ------------------------------------------------------------------------

void WritePlainScript(const QString &fileName, const QStringList &lines, int charset, bool writeBOM)
{
    // The UTF-16 form first; every set but UTF-8 drops a leading mark when
    // converted, so they always get one here and never lose the first
    // character of the text to it.
    const bool mark = writeBOM || !(IsUnicodeCharset(charset) || charset == CharsetUtf8);
    // The whole script is built and converted in memory first, so a failure up to that point never
    // touches the target file.
    kv::TMemoryByteStream data;
    if (mark)
        data.Write("\xFF\xFE", 2);
    for (int i = 0; i < lines.size(); ++i) {
        BeforeLine(i);
        // No line ending is added here; the caller must pass lines that still carry their own.
        // WriteCompressedScript expects the opposite.
        const QByteArray bytes = Utf16Bytes(lines.at(i));
        data.Write(bytes.constData(), bytes.size());
    }
    // Runs once over the complete buffer, mark included, after the last line has been added.
    if (!IsUnicodeCharset(charset))
        RecodeStreamFromUnicode(charset, data);

    // QSaveFile writes to a temporary file and replaces the target only in commit(). Each throw
    // below leaves through its destructor, which discards the temporary, so the old script
    // survives.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EScriptFileError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray &bytes = data.Data();
    // A short count is an error too, not just -1; otherwise a truncated script could be committed.
    if (file.write(bytes) != bytes.size())
        throw EScriptFileError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
    if (!file.commit())
        throw EScriptFileError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

// Works in two phases: all volumes are written under temporary names, then renamed to their final
// ones. Until the first rename a set saved earlier under the same name stays untouched. Lines must
// come without endings, because CRLF is added to each.
void WriteCompressedScript(const QString &fileName, const QStringList &lines, int charset,
                           TCompressionLevel level, qint64 volumeLimit)
{
    // The random number is written in base 36 to keep the suffix short; 35, for example, would
    // give ".z.part". One tag serves all volumes of this save, which lets the cleanup below
    // rebuild their names from the volume number alone.
    const QString tag = QStringLiteral(".%1.part").arg(QRandomGenerator::system()->generate64(), 0, 36);
    const TVolumeNameHook temporary = [tag](const QString &first, int number) {
        return CompressedVolumeName(first, number) + tag;
    };
    QStringList written;
    try {
        TCompressedFileStream stream(level, volumeLimit, fileName, temporary);
        if (IsUnicodeCharset(charset)) {
            // The UTF-16 mark goes out whenever the text is not converted; this writer has no
            // switch for it.
            stream.Write("\xFF\xFE", 2);
        } else {
            // Here the stream converts the UTF-16 that is written to it, so the loop below is the
            // same for both cases.
            stream.Convert = true;
            stream.Charset = charset;
        }
        static const QString crlf = QStringLiteral("\r\n");
        for (int i = 0; i < lines.size(); ++i) {
            BeforeLine(i);
            const QString line = lines.at(i) + crlf;
            // The size is in bytes and is widened before doubling: "ab" plus CRLF is 4 units, so 8
            // bytes.
            stream.Write(line.utf16(), qint64(line.size()) * 2);
        }
        stream.Finish();
        // Copied while the stream still exists; the renames need the paths after it has been
        // destroyed at the end of this block.
        written = stream.VolumePaths();
    } catch (...) {
        // The stream is closed here; what it wrote under the temporary names goes.
        for (int n = 0; QFileInfo::exists(temporary(fileName, n)); ++n)
            QFile::remove(temporary(fileName, n));
        throw;
    }
    // Starts only once the stream is gone and all volumes are complete. Entry n of the list must
    // be volume n, since the final name is built from the index.
    try {
        for (int n = 0; n < written.size(); ++n)
            RenameOver(written.at(n), CompressedVolumeName(fileName, n));
    } catch (...) {
        for (const QString &path : written)
            QFile::remove(path);
        throw;
    }
    // A longer set saved here before would be read on past the new end.
    for (int n = int(written.size()); n > 0 && QFileInfo::exists(CompressedVolumeName(fileName, n)); ++n)
        QFile::remove(CompressedVolumeName(fileName, n));
}

// Swaps the extension in the name for that of the chosen filter. With kSaveFilter and index 1,
// "a.b/q.sql" becomes "a.b/q.zsql". An empty name or an index outside the filter comes back
// unchanged.
QString SaveTypeChangeName(const QString &text, const QString &filter, int filterIndex)
{
    if (text.isEmpty())
        return text;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // The filter alternates label and pattern, so the pattern of entry n is part 2n+1: index 2
    // reads part 5, "*.txt".
    const int at = 2 * filterIndex + 1;
    if (filterIndex < 0 || at >= parts.size())
        return text;
    // Drops the asterisk, leaving ".sql". "*.*" leaves ".*", which is no real extension, so in
    // that case the old one is cut and nothing is added.
    const QString pattern = parts.at(at).mid(1);
    // Only the name is cut, not a folder that has a dot in it.
    const int nameStart = int(text.lastIndexOf(QLatin1Char('/'))) + 1;
    // The first dot of the name is taken, not the last: "q.tar.sql" is cut to "q".
    const int dot = int(text.indexOf(QLatin1Char('.'), nameStart));
    QString result = dot >= 0 ? text.left(dot) : text;
    if (pattern != QLatin1String(".*"))
        result += pattern;
    return result;
}

// ---- the frame: dialogs ------------------------------------------------------------------

void TBaseEditFrame::EnsureFileDialogs()
{
    // The dialogs are created on first use and then kept, so later calls find the settings of the
    // previous run in them.
    if (dlgOpen && dlgSave)
        return;
    QList<TCharsetListItem> charsets;
    FillCharsetList(charsets);
    QStringList names;
    for (const TCharsetListItem &item : charsets)
        names.append(item.Name);
    if (!dlgOpen) {
        dlgOpen = new TCodePageOpenDlg(this);
        dlgOpen->setObjectName(QStringLiteral("dlgOpen"));
        dlgOpen->CharsetList() = names;
    }
    if (!dlgSave) {
        dlgSave = new TCodePageSaveDlg(this);
        dlgSave->setObjectName(QStringLiteral("dlgSave"));
        dlgSave->CharsetList() = names;
    }
}

void TBaseEditFrame::dlgSaveTypeChange(const QString &filter)
{
    // The name can be changed only while the dialog is on screen; at other times there is nothing
    // to update.
    QFileDialog *dialog = dlgSave ? dlgSave->RunningDialog() : nullptr;
    if (!dialog)
        return;
    // This is the object name of the edit field inside Qt's own file dialog. Where no such child
    // is found, the typed name is left alone.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return;
    // An unknown filter gives -1, which SaveTypeChangeName answers with the unchanged text.
    const int index = int(kv::FilterToNameFilters(dlgSave->Filter).indexOf(filter));
    const QString name = SaveTypeChangeName(edit->text(), dlgSave->Filter, index);
    if (name != edit->text())
        edit->setText(name);
}

// ---- the frame: loading ------------------------------------------------------------------

bool TBaseEditFrame::LoadFromFile(QString &fileName, bool showDialog, int charset,
                                  const QString &initialFolder)
{
    // 1. A running load ends first; its end is handled as usual.
    if (FEncodeThread) {
        // Does nothing if the load has already finished; then only the old thread object is
        // deleted.
        StopLoading(true);
        delete FEncodeThread;
        FEncodeThread = nullptr;
    }
    // Cleared before the dialog, so that a cancelled dialog does not leave the failure of an
    // earlier load standing.
    FLoadFailed = false;

    // 2. The dialog.
    if (showDialog) {
        EnsureFileDialogs();
        TEditorProperties *settings = GetEditorProperties();
        const QString folder = InitialDirFor(fileName, initialFolder);
        if (!folder.isEmpty())
            dlgOpen->InitialDir = folder;
        dlgOpen->Title = QStringLiteral("Open SQL File");
        dlgOpen->Filter = QString::fromLatin1(kOpenFilter);
        dlgOpen->DefaultExt = QStringLiteral("SQL");
        dlgOpen->FileName = fileName;
        // The remembered charset is offered only the first time; after that the dialog keeps its
        // own last choice.
        if (FFirstOpen && settings && !settings->GetLastOpenFileCharsetName().isEmpty())
            dlgOpen->SetCharsetName(settings->GetLastOpenFileCharsetName());
        const bool accepted = dlgOpen->Execute();
        FFirstOpen = false;
        if (!accepted)
            return false;
        // fileName is also an output: the caller gets the chosen path, while a cancelled dialog
        // leaves it as it was.
        fileName = dlgOpen->FileName;
        FileChosen(fileName);
        const QString name = dlgOpen->CharsetName();
        // The name is looked up only in mode 0; any other mode passes 0 to the thread.
        charset = dlgOpen->GetCharsetMode() == 0 ? CharsetIndexByName(name) : 0;
        if (!name.isEmpty() && settings)
            settings->SetLastOpenFileCharsetName(name);
    }

    // 3. The owner learns that a change begins.
    EditMChanging();

    // 4. The thread.
    auto *thread = new TEncodeThread(this, charset, showDialog, fileName);
    // Set before the start, because the message handler and LoadFinished both go by this member.
    FEncodeThread = thread;
    connect(
        thread, &TEncodeThread::EncodeMessage, this,
        [this, thread](int what, qint64 value, const QString &text) {
            // Reports that arrive after the end of their load are stale.
            if (thread == FEncodeThread && !FLoadFinished)
                EncodeMessage(what, value, text);
        },
        Qt::QueuedConnection);
    thread->OnTerminate = [this](TSafeThread *) { LoadFinished(); };
    // The flags must be reset before start(): set later, they could overwrite what a quick end of
    // the load has stored. StopLoading also ignores a load that is marked finished.
    FLoadFinished = false;
    FLoadInterrupted = false;
    FLoading = true;
    thread->start();
    // True means that the load was started, not that it succeeded; the outcome arrives through
    // LoadFinished.
    return true;
}

void TBaseEditFrame::StopLoading(bool wait)
{
    if (!FEncodeThread || FLoadFinished)
        return;
    // Marked before the wait: the completion handler runs during it and
    // must see the load as interrupted.
    FLoadInterrupted = true;
    FEncodeThread->Terminate();
    if (wait)
        FEncodeThread->WaitFor();
}

// Does not wait, so the GUI is not blocked; LoadFinished reports the interruption when the thread
// ends.
void TBaseEditFrame::bbStopClick()
{
    StopLoading(false);
}

void TBaseEditFrame::SetLoadedText(const QString &text)
{
    // One change without undo steps: the loaded script is where undo starts.
    const bool readOnly = smmEdit->isReadOnly();
    // Scintilla ignores text changes in a read-only document, so the state is lifted for the
    // change and restored below.
    smmEdit->setReadOnly(false);
    smmEdit->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    SetText(text);
    // Older undo steps refer to the previous text and would not fit the new one, so they go before
    // collection is turned on again.
    smmEdit->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    smmEdit->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
    smmEdit->setReadOnly(readOnly);
    smmEdit->setCursorPosition(0, 0);
    // Comes last, so that the change made by SetText does not leave a freshly loaded script marked
    // as edited.
    SetModified(false);
}

void TBaseEditFrame::LoadFinished()
{
    TEncodeThread *thread = FEncodeThread;
    FLoading = false;
    // From here on, progress messages still in the queue are dropped by the handler connected in
    // LoadFromFile.
    FLoadFinished = true;
    if (!thread)
        return;
    FLoadFailed = thread->Failed();
    // Kept even for a failed, interrupted or closing load, because FreeLoadThread deletes the file
    // by this name.
    if (!thread->TempFileName().isEmpty())
        FCompressedHeader.TempFileName = thread->TempFileName();
    if (FClosing)
        return;

    if (!FLoadInterrupted) {
        FCharsetChosenByUser = thread->UserAccepted();
        // The memo and its charset change only with a whole text.
        if (thread->TextComplete() && !thread->Failed()) {
            FCharset = thread->Charset();
            UpdateCharsetPanel();
            SetLoadedText(thread->TakeText());
        }
    }

    QString error;
    if (thread->Failed())
        error = thread->ErrorMessage();
    else if (thread->DetectionFailed() && !FLoadInterrupted)
        error = LocalizedFormat(QStringLiteral("sNoCharsetFits"),
                                QStringLiteral("No character set fits the file \"%s\". Nothing was loaded."),
                                {thread->FileName()});
    // Called directly, since the queued route discards messages once the load is finished. The
    // value is 1 with an error text and 0 without.
    EncodeMessage(TEncodeThread::emEnd, error.isEmpty() ? 0 : 1, error);
}

void TBaseEditFrame::EncodeMessage(int what, qint64 value, const QString &text)
{
    switch (what) {
    case TEncodeThread::emStart:
        frmWaiting->SetCancelEnabled(HasProgressBar());
        frmWaiting->ShowWaiting(LocFile("sLoadingScript", "Loading script from file..."));
        break;
    case TEncodeThread::emPosition:
        // Clamped as a 64-bit value before the cast: with a maximum of 1000, a position of 1200
        // shows as 1000.
        if (FProgressBar)
            FProgressBar->setValue(int(qBound(qint64(0), value, qint64(FProgressBar->maximum()))));
        break;
    case TEncodeThread::emText: {
        // The status line has room for one line, so a longer text is cut at its first CRLF.
        const int end = int(text.indexOf(QStringLiteral("\r\n")));
        ShowMessage(end >= 0 ? text.left(end) : text);
        break;
    }
    case TEncodeThread::emTotal:
        if (FProgressBar) {
            if (m_statusBar) {
                QWidget *panel = m_statusBar->Panel(7);
                // The bar is moved into the status panel when first needed; addWidget also makes
                // the panel its parent.
                if (FProgressBar->parentWidget() != panel && panel->layout())
                    panel->layout()->addWidget(FProgressBar);
                panel->show();
            }
            // The bar counts in int, so a total of 3000000000 becomes 2147483647. Positions are
            // later limited to the same maximum.
            FProgressBar->setRange(0, int(qBound(qint64(0), value, qint64(std::numeric_limits<int>::max()))));
            FProgressBar->setValue(0);
            FProgressBar->show();
        }
        break;
    case TEncodeThread::emEnd:
        if (FProgressBar && m_statusBar)
            m_statusBar->Panel(7)->hide();
        // Interruption is tested first, so a load the user stopped shows no error dialog even if
        // the thread reports a failure.
        if (FLoadInterrupted) {
            ShowMessage(LocFile("sInterrupted", "Interrupted by user!"));
        } else if (value <= 0 || text.isEmpty()) {
            ShowMessage(QString());
        } else {
            ShowMessage(LocalizedFormat(QStringLiteral("sErrorFmt"), QStringLiteral("Error: %s"), {text}));
            // After the thread's end, not inside its completion call.
            QTimer::singleShot(0, this, [text] { ShowErrorDlg(text); });
        }
        frmWaiting->HideWaiting();
        frmWaiting->SetCancelEnabled(HasProgressBar());
        break;
    default:
        break;
    }
}

void TBaseEditFrame::FreeLoadThread()
{
    // Must be set before the wait: LoadFinished runs during it and then stores the temporary file
    // name but leaves the memo and status display alone.
    FClosing = true;
    if (FEncodeThread) {
        StopLoading(true);
        delete FEncodeThread;
        FEncodeThread = nullptr;
    }
    // Done after the thread has ended, because its completion may only just have supplied this
    // name. Clearing it makes a second call harmless.
    if (!FCompressedHeader.TempFileName.isEmpty()) {
        QFile::remove(FCompressedHeader.TempFileName);
        FCompressedHeader.TempFileName.clear();
    }
}

// ---- the frame: saving ------------------------------------------------------------------

bool TBaseEditFrame::SaveToFile(QString &fileName, bool showDialog, const QString &initialFolder)
{
    // Local copies, so a cancelled dialog or a failed write leaves the frame's own charset and
    // mark setting as they were.
    int charset = FCharset;
    bool writeBOM = FSaveWithBOM;
    TEditorProperties *settings = GetEditorProperties();
    TEditorGeneral *general = settings ? settings->GetGeneral() : nullptr;
    if (showDialog) {
        EnsureFileDialogs();
        const QString folder = InitialDirFor(fileName, initialFolder);
        if (!folder.isEmpty())
            dlgSave->InitialDir = folder;
        dlgSave->Filter = QString::fromLatin1(kSaveFilter);
        dlgSave->DefaultExt = QStringLiteral("sql");
        dlgSave->FileName = fileName;
        dlgSave->SetDontAddBOM(general && general->DontAddBOM);
        const QString last = settings ? settings->GetLastSaveFileCharsetName() : QString();
        // The remembered charset and mark are offered only on the first save and only while
        // FCharset is 0; otherwise the script's own charset is preselected.
        if (FFirstSave && FCharset == 0 && !last.isEmpty()) {
            dlgSave->SetCharsetName(last);
            dlgSave->SetDontAddBOM(!settings->LastSaveByteOrderMark);
        } else {
            dlgSave->SetCharsetName(GetCharsetName(FCharset));
        }
        // The dialog is reused for later saves; without the unique connection the slot would be
        // added again each time and run repeatedly.
        connect(dlgSave, &TCustomDlg::TypeChange, this, &TBaseEditFrame::dlgSaveTypeChange,
                Qt::UniqueConnection);
        const bool accepted = dlgSave->Execute();
        FFirstSave = false;
        if (!accepted)
            return false;
        if (general)
            general->DontAddBOM = dlgSave->DontAddBOM();
        fileName = dlgSave->FileName;
        const QString name = dlgSave->CharsetName();
        charset = CharsetIndexByName(name);
        if (!name.isEmpty() && settings) {
            settings->SetLastSaveFileCharsetName(name);
            settings->LastSaveByteOrderMark = !dlgSave->DontAddBOM();
        }
        writeBOM = !dlgSave->DontAddBOM();
    }

    const int lineCount = smmEdit->lines();
    QStringList lines;
    lines.reserve(lineCount);
    try {
        if (!IsCompressedName(fileName)) {
            // text(i) includes the line's own ending, so a plain file keeps the endings the editor
            // holds.
            for (int i = 0; i < lineCount; ++i)
                lines.append(smmEdit->text(i));
            WritePlainScript(fileName, lines, charset, writeBOM);
            FSaveWithBOM = writeBOM;
        } else {
            // A header that already belongs to this file keeps its level and volume limit. Another
            // name, or a limit that is not positive, gets the defaults.
            if (FCompressedHeader.FileName != fileName || FCompressedHeader.VolumeLimit <= 0) {
                FCompressedHeader.Level = zclFastest;
                FCompressedHeader.VolumeLimit = 0xFFFFFFFFLL;
                FCompressedHeader.FileName = fileName;
            }
            for (int i = 0; i < lineCount; ++i) {
                QString line = smmEdit->text(i);
                // All trailing CR and LF characters go, because the writer adds CRLF: "x\n" is
                // passed as "x" and stored as "x\r\n".
                while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
                    line.chop(1);
                lines.append(line);
            }
            WriteCompressedScript(fileName, lines, charset, TCompressionLevel(FCompressedHeader.Level),
                                  FCompressedHeader.VolumeLimit);
        }
    } catch (const Exception &e) {
        // Nothing was saved: the charset and the modified state stay.
        ShowErrorDlg(e.Message());
        return false;
    } catch (const std::exception &e) {
        ShowErrorDlg(QString::fromLocal8Bit(e.what()));
        return false;
    }

    // Reached only after a successful write. A read-only frame keeps the charset it had, even if
    // the file was written in another one.
    if (!FReadOnly) {
        FCharset = charset;
        UpdateCharsetPanel();
    }
    return true;
}
