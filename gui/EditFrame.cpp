#include "gui/EditFrame.h"

#include "common/CharsetDetect.h"
#include "common/CharsetEncoding.h"
#include "gui/CommonClasses.h"
#include "gui/FindTextFm.h"
#include "gui/GlobalDm.h"
#include "gui/GuiColors.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "gui/KeyMapping.h"
#include "gui/OptClasses.h"
#include "gui/QuenDialogs.h"
#include "gui/QuenGUICommonFunx.h"
#include "gui/ReplaceTextFm.h"
#include "gui/SQLActns.h"
#include "gui/SQLUniMemo.h"
#include "gui/SQLUniSyn.h"
#include "gui/SearchEngine.h"
#include "gui/SelectCodePageFm.h"
#include "gui/WaitingFm.h"
#include "gui/vtDialogs.h"
#include "metadata/MetaDatabase.h"

#include <Qsci/qscimacro.h>

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

using SB = QsciScintillaBase;

// ---- the status bar ------------------------------------------------------------------

TEditorStatusBar::TEditorStatusBar(QWidget *parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar"));
    for (int i = 0; i < PanelCount; ++i) {
        QWidget *panel;
        if (i == 0 || i == 7) {
            panel = new QWidget(this);
            auto *layout = new QHBoxLayout(panel);
            layout->setContentsMargins(0, 0, 0, 0);
        } else {
            auto *label = new QLabel(this);
            if (i == 1)
                label->setFont(QFont(QStringLiteral("Monospace")));
            panel = label;
        }
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        m_panels[i] = panel;
        addWidget(panel, i == 6 ? 1 : 0);
    }
    m_panels[7]->hide();
}

QWidget *TEditorStatusBar::Panel(int index) const
{
    return index >= 0 && index < PanelCount ? m_panels[index] : nullptr;
}

QLabel *TEditorStatusBar::PanelLabel(int index) const
{
    return qobject_cast<QLabel *>(Panel(index));
}

QString TEditorStatusBar::PanelText(int index) const
{
    QLabel *label = PanelLabel(index);
    return label ? label->text() : QString();
}

void TEditorStatusBar::SetPanelText(int index, const QString &text)
{
    if (QLabel *label = PanelLabel(index)) {
        label->setText(text);
        label->update();
    }
}

// ---- the frame -------------------------------------------------------------------------

TBaseEditFrame::TSelectCodePageDialog TBaseEditFrame::SelectCodePageDialog;

namespace
{
// Indicators of the frame's word checkers (the memo's are 8 to 10).
constexpr int kMisprintIndicator = 12;
constexpr int kAliasIndicator = 13;
constexpr int kVariableIndicator = 14;

// The commands of the twelve key-handled actions: the memo runs their keys
// through the command table, so the actions carry no shortcut.
constexpr int kKeyHandledCommands[] = {1012, 1014, 1013, 550, 564, 1003, 365, 366, 367, 1002, 1001, 1008};

// Whether the memo's text holds anything but blanks and line breaks; read
// from the document's bytes, since the actions ask often.
bool HasNonBlankLine(TSQLUniMemo *memo)
{
    const auto *p = reinterpret_cast<const char *>(memo->SendScintilla(SB::SCI_GETCHARACTERPOINTER));
    const long n = memo->SendScintilla(SB::SCI_GETLENGTH);
    for (long i = 0; p && i < n; ++i) {
        const char c = p[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f')
            return true;
    }
    return false;
}

QString Loc(const char *key, const char *text)
{
    return LocalizedString(QString::fromLatin1(key), QString::fromUtf8(text));
}
} // namespace

TBaseEditFrame::TBaseEditFrame(QWidget *parent) : TLocalizedFrame(parent)
{
    setObjectName(QStringLiteral("BaseEditFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    smmEdit = new TSQLUniMemo(this);
    smmEdit->setObjectName(QStringLiteral("smmEdit"));
    layout->addWidget(smmEdit);
    // The memo's design settings.
    smmEdit->setTabWidth(4);
    smmEdit->SetRightEdge(80);
    smmEdit->setEdgeMode(QsciScintilla::EdgeLine);
    smmEdit->SetMaxUndo(1000);
    smmEdit->SetHideSelection(true);
    smmEdit->SendScintilla(SB::SCI_SETMARGINS, 4UL);
    smmEdit->setMarginType(0, QsciScintilla::SymbolMargin);
    smmEdit->setMarginMarkerMask(0, (1 << mmBreakpointAvailable) | (1 << mmBreakpointSet) |
                                        (1 << mmBreakpointDisabled));
    smmEdit->setMarginType(1, QsciScintilla::NumberMargin);
    smmEdit->setMarginMarkerMask(1, 0x3FF | (1 << mmStackMarker));
    smmEdit->setMarginType(2, QsciScintilla::SymbolMargin);
    smmEdit->setMarginMarkerMask(2, (1 << mmFrameLineState1) | (1 << mmFrameLineState2));
    smmEdit->SendScintilla(SB::SCI_MARKERDEFINE, mmFrameLineState1, SB::SC_MARK_FULLRECT);
    smmEdit->SendScintilla(SB::SCI_MARKERDEFINE, mmFrameLineState2, SB::SC_MARK_FULLRECT);
    smmEdit->setMarkerBackgroundColor(QColor(255, 238, 98), mmFrameLineState1);
    smmEdit->setMarkerBackgroundColor(QColor(108, 226, 108), mmFrameLineState2);
    for (int m = 0; m < 4; ++m)
        smmEdit->setMarginSensitivity(m, true);
    for (int ind : {kMisprintIndicator, kAliasIndicator, kVariableIndicator})
        smmEdit->SendScintilla(SB::SCI_INDICSETSTYLE, (unsigned long)ind,
                               long(ind == kMisprintIndicator ? SB::INDIC_SQUIGGLE : SB::INDIC_PLAIN));
    // The frame opens the list itself (after "." with the delay, or after
    // enough typing): the editor's own start on a separator stays off.
    smmEdit->setAutoCompletionSource(QsciScintilla::AcsNone);
    smmEdit->setAutoCompletionThreshold(-1);
    smmEdit->setAutoCompletionCaseSensitivity(false);
    smmEdit->setAutoCompletionWordSeparators({QStringLiteral(".")});
    smmEdit->installEventFilter(this);
    smmEdit->viewport()->installEventFilter(this);

    frmWaiting = new TWaitingFrame(this);
    frmWaiting->setObjectName(QStringLiteral("frmWaiting"));

    tbMacroState = new QToolBar(QStringLiteral("Macro State"), this);
    tbMacroState->setObjectName(QStringLiteral("tbMacroState"));
    tbMacroState->setIconSize(QSize(16, 16));
    tbMacroState->hide();
    auto makeButton = [this](const char *name, const char *text) {
        auto *b = new QToolButton(tbMacroState);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(text));
        b->setAutoRaise(true);
        tbMacroState->addWidget(b);
        return b;
    };
    tbExecute = makeButton("tbExecute", "Playback Macro");
    tbRecord = makeButton("tbRecord", "Record Macro");
    tbRecord->setCheckable(true);
    tbStop = makeButton("tbStop", "Stop");

    // 1. Lists and state.
    FSkippedWords.clear();
    FSuggestions.clear();
    FCharset = 0;
    FFirstOpen = FFirstSave = true;
    smmEdit->clear();
    FMessagePanel = 6;
    // 2. The search engine with the frame's dialogs.
    FSearchEngine = std::make_unique<TSearchingEngine>(smmEdit);
    FSearchEngine->OnFindDialog = [this](TSearchingEngine *) { return ShowFindDialog(); };
    FSearchEngine->OnReplaceDialog = [this](TSearchingEngine *, const QString &text, bool selected) {
        return ShowReplaceDialog(text, selected);
    };
    // 3. Comment delimiters.
    FCommentStart = Loc("sCommentStart", "/*");
    FCommentEnd = Loc("sCommentEnd", "*/");

    CreateActions();

    m_checkTimer = new QTimer(this);
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(300);
    connect(m_checkTimer, &QTimer::timeout, this, [this] { AnalysisFinished(); });
    m_completionTimer = new QTimer(this);
    m_completionTimer->setSingleShot(true);
    connect(m_completionTimer, &QTimer::timeout, this, [this] {
        if (!smmEdit->isListActive() && smmEdit->isVisible())
            smmEdit->autoCompleteFromAPIs();
    });
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(250);
    connect(m_updateTimer, &QTimer::timeout, this, [this] { FrameActionsUpdate(); });
    m_updateTimer->start();

    // The memo's events.
    smmEdit->OnCheckCommand = [this](int command, void *) { return smmEditCheckCommand(command); };
    smmEdit->OnExtraCommand = [this](int command, void *data) { return smmEditExtraCommand(command, data); };
    smmEdit->OnExecuteCommand = [this](TSQLUniMemo *, int command, void *, bool &handled) {
        handled = smmEditExecuteCommand(command);
    };
    smmEdit->OnGetLineNumber = [this](TSQLUniMemo *, int &line, int count) {
        return smmEditGetLineNumber(line, count);
    };
    smmEdit->OnChanging = [this](TSQLUniMemo *) { EditMChanging(); };
    smmEdit->OnBulkChange = [this](TSQLUniMemo *, const QVector<QPair<int, int>> &changed) {
        smmEditBulkChanged(changed);
    };
    smmEdit->OnIncrementalSearch = [this](TSQLUniMemo *memo, const QString &text, bool active) {
        if (active && text.isEmpty()) {
            // At the start: the find dialog's last direction and case.
            const TSearchInfos *infos = FSearchEngine->Infos() ? FSearchEngine->Infos() : GlobalSearchInfos();
            memo->IncSearchBackward = infos && infos->Find.Direction;
            memo->IncSearchCaseSensitive = infos && (infos->Find.Options & soCaseSensitive);
        }
        SetPanelText(FMessagePanel,
                     active ? Loc("sSearch", "Search") + QStringLiteral(": ") + text : QString());
    };
    smmEdit->OnTextChanged = [this](TSQLUniMemo *, const TSQLUniMemo::TTextChange &change) {
        // The character before the change, as the text stands now.
        QChar before;
        if (change.Position > 0) {
            const long position = long(smmEdit->ToBytePos(change.Position));
            const long b = smmEdit->SendScintilla(SB::SCI_POSITIONBEFORE, (unsigned long)position);
            const int bl = int(position - b);
            QByteArray bytes(bl, 0);
            for (int i = 0; i < bl; ++i)
                bytes[i] = char(smmEdit->SendScintilla(SB::SCI_GETCHARAT, (unsigned long)(b + i)));
            const QString s = QString::fromUtf8(bytes);
            if (!s.isEmpty())
                before = s.back();
        }
        smmEditTextChanged(change.Position, change.LineChange, change.Count, change.Inserted, before);
    };
    connect(smmEdit, &SB::SCN_CHARADDED, this, [this](int) {
        // Auto-replace the word before a typed separator (auto-correction mode).
        const int caret = smmEdit->CaretPos();
        if (m_autoReplaceEnabled && caret > 0)
            ApplyAutoReplace(caret - 1);
    });
    connect(smmEdit, &QsciScintilla::cursorPositionChanged, this, [this](int, int) {
        UpdateCaretPanel();
        CaretMoved(smmEdit);
    });
    connect(smmEdit, &QsciScintilla::selectionChanged, this, [this] { FrameActionsUpdate(); });
    connect(smmEdit, &QsciScintilla::userListActivated, this,
            [this](int id, const QString &text) { TemplateListSelected(id, text); });
    connect(smmEdit, &SB::SCN_AUTOCCANCELLED, this, [this] { CompletionClosed(); });
    connect(smmEdit, qOverload<const char *, int>(&SB::SCN_AUTOCSELECTION), this,
            [this](const char *, int) { CompletionClosed(); });
    connect(smmEdit, &QsciScintilla::marginClicked, this,
            [this](int margin, int line, Qt::KeyboardModifiers) {
                // Scintilla reports single clicks: a second one on the same line
                // within the double-click time is a double click.
                const bool doubleClick = m_lastGutterClick.isValid() && m_lastGutterLine == line &&
                                         m_lastGutterClick.elapsed() <= QApplication::doubleClickInterval();
                m_lastGutterLine = line;
                m_lastGutterClick.start();
                GutterClick(margin, line, doubleClick);
            });
    connect(tbExecute, &QToolButton::clicked, this, [this] { MacroExecuteClick(); });
    connect(tbRecord, &QToolButton::clicked, this, [this] {
        if (m_macroState == 2)
            MacroRecordClick();
        UpdateMacroButtons();
    });
    connect(tbStop, &QToolButton::clicked, this, [this] {
        if (m_macroState == 1)
            MacroRecordClick();
    });

    // 4. Checkers off, read-only off, debug off; the settings.
    m_misprintActive = m_aliasActive = m_variableActive = false;
    FReadOnly = false;
    FShowModified = true;
    SetDebugMode(false);
    BeforeApplySettings();
    ApplySettings();
    AfterCreate();
    RemoveKeyHandledShortcuts();

    // The localizer translates the actions' captions and hints; the
    // overlay keeps its own texts.
    Localizer->SetPropNames({QStringLiteral("Caption"), QStringLiteral("Hint")});
    Localizer->SetExcluded({QStringLiteral("frmWaiting")});
    Localizer->OnLanguageChanged = [this](QObject *) { LanguageChanged(); };

    // What follows the form stream's loading.
    UpdateCaretPanel();
    BuildEditorMenu();
    BuildGutterBagMenu();
    frmWaiting->OnCancel = [this](TWaitingFrame *) { bbStopClick(); };
}

TBaseEditFrame::~TBaseEditFrame()
{
    if (tbMacroState && tbMacroState->parent() != this) {
        tbMacroState->hide();
        tbMacroState->setParent(this);
    }
    if (m_statusBar && m_statusBar->Tag == smmEdit)
        m_statusBar->Tag = nullptr;
    FreeLoadThread();
    if (m_recorder && m_macroState == 1)
        m_recorder->endRecording();
    smmEdit->OnCheckCommand = nullptr;
    smmEdit->OnExtraCommand = nullptr;
    smmEdit->OnExecuteCommand = nullptr;
    smmEdit->OnGetLineNumber = nullptr;
    smmEdit->OnChanging = nullptr;
    smmEdit->OnIncrementalSearch = nullptr;
    disconnect(smmEdit, nullptr, this, nullptr);
}

void TBaseEditFrame::AddAction(QAction *action)
{
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
}

void TBaseEditFrame::CreateActions()
{
    FrameActions = new QObject(this);
    FrameActions->setObjectName(QStringLiteral("FrameActions"));
    int count = 0;
    const TEditorActionDef *defs = EditorActionDefs(count);
    for (int i = 0; i < count; ++i) {
        TsqlCustomCommandAction *a = CreateEditorAction(defs[i].command, FrameActions);
        if (!a)
            continue;
        a->SetSyntMemo(smmEdit);
        UpdateActionFromCommandTable(a);
        const int c = defs[i].command;
        if (c == 1015 || c == 1016 || c == 1017 || c == 1022 || c == 1023)
            a->setVisible(false);
        if (c == 1020)
            a->setCheckable(true);
        AddAction(a);
    }
    for (int command = 401; command <= 420; ++command) {
        auto *a = new TsqlCommandAction(FrameActions);
        const int n = (command - 1) % 10;
        a->setObjectName(QStringLiteral("%1Bookmark%2")
                             .arg(command <= 410 ? QStringLiteral("sqlGoto") : QStringLiteral("sqlToggle"))
                             .arg(n));
        a->setProperty("Category", QStringLiteral("SQL Bookmark"));
        a->setProperty("BookmarkCommand", command);
        a->SetSyntMemo(smmEdit);
        a->SetCommand(command);
        if (a->Command() != command) {
            // Without the command table the code is kept as it is.
            a->setText(QStringLiteral("%1 %2")
                           .arg(command <= 410 ? QStringLiteral("Go to Bookmark")
                                               : QStringLiteral("Toggle Bookmark"))
                           .arg(n));
        }
        a->setProperty("ImageIndex", BookmarkImage(n));
        if (dmImages() && BookmarkImage(n) < dmImages()->MenuImages.size())
            a->setIcon(QIcon(dmImages()->MenuImages.at(BookmarkImage(n))));
        if (command > 410)
            a->setCheckable(true);
        AddAction(a);
    }
    aMacroRecord = new QAction(QStringLiteral("Record Macro"), FrameActions);
    aMacroRecord->setObjectName(QStringLiteral("aMacroRecord"));
    connect(aMacroRecord, &QAction::triggered, this, [this] { MacroRecordClick(); });
    aMacroExecute = new QAction(QStringLiteral("Playback Macro"), FrameActions);
    aMacroExecute->setObjectName(QStringLiteral("aMacroExecute"));
    connect(aMacroExecute, &QAction::triggered, this, [this] { MacroExecuteClick(); });
    AddAction(aMacroRecord);
    AddAction(aMacroExecute);
}

TsqlCustomCommandAction *TBaseEditFrame::CommandAction(int command) const
{
    const QList<TsqlCustomCommandAction *> all = CommandActions();
    for (TsqlCustomCommandAction *a : all)
        if (a->Command() == command)
            return a;
    // A bookmark action whose code the command table did not take.
    for (TsqlCustomCommandAction *a : all)
        if (a->property("BookmarkCommand").toInt() == command)
            return a;
    return nullptr;
}

QList<TsqlCustomCommandAction *> TBaseEditFrame::CommandActions() const
{
    return FrameActions->findChildren<TsqlCustomCommandAction *>(Qt::FindDirectChildrenOnly);
}

// ---- what the owner calls ---------------------------------------------------------------

void TBaseEditFrame::SetEditorProperties(TEditorProperties *properties)
{
    FEditorProperties = properties;
    if (properties)
        ApplySettings();
}

void TBaseEditFrame::SetDatabase(TMetaDatabase *database)
{
    if (database == FDatabase)
        return;
    FDatabase = database;
    if (database)
        ApplySettings();
}

void TBaseEditFrame::SetStatusBar(TEditorStatusBar *bar)
{
    m_statusBar = bar;
    if (!bar)
        return;
    bar->Tag = smmEdit;
    if (TEditorProperties *p = GetEditorProperties())
        smmEdit->setOverwriteMode(p->GetGeneral()->ReplaceMode);
    ApplyMacroSetup();
    UpdateCaretPanel();
    UpdateInsertModePanel();
    UpdateModifiedPanel();
    UpdateAutoCorrectionPanel();
    UpdateCharsetPanel();
}

void TBaseEditFrame::TakeOverStatusBar()
{
    if (!m_statusBar || m_statusBar->Tag == smmEdit)
        return;
    SetStatusBar(m_statusBar);
}

void TBaseEditFrame::SetReadOnly(bool value)
{
    FReadOnly = value;
    smmEdit->setReadOnly(value);
    if (TsqlCustomCommandAction *format = CommandAction(1008)) {
        format->setEnabled(!value);
        format->setVisible(!value);
    }
    smmEdit->setMarginWidth(2, value ? 0 : 3);
    ScheduleChecks();
}

void TBaseEditFrame::SetDebugMode(bool value)
{
    FDebugMode = value;
    smmEdit->SetDebugMode(value);
    smmEdit->SetBreakpointsBand(0);
    smmEdit->setMarginWidth(0, value ? 16 : 0);
}

QString TBaseEditFrame::GetText() const
{
    return smmEdit->text();
}

void TBaseEditFrame::SetText(const QString &text)
{
    smmEdit->clear();
    for (int ind : {kMisprintIndicator, kAliasIndicator, kVariableIndicator}) {
        smmEdit->SendScintilla(SB::SCI_SETINDICATORCURRENT, (unsigned long)ind);
        smmEdit->SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0UL, smmEdit->SendScintilla(SB::SCI_GETLENGTH));
    }
    smmEdit->setText(text);
    smmEdit->FlushTextChange();
    // A new text: what it holds was not typed.
    FTypedSinceCompletion = 0;
}

void TBaseEditFrame::SetModified(bool value)
{
    // A change not yet reported would mark the text again.
    smmEdit->FlushTextChange();
    const bool was = FModified;
    FModified = value;
    if (was && !value) {
        // The changed lines count as saved now.
        for (int line = int(smmEdit->SendScintilla(SB::SCI_MARKERNEXT, 0UL, long(1 << mmFrameLineState1)));
             line >= 0; line = int(smmEdit->SendScintilla(SB::SCI_MARKERNEXT, (unsigned long)(line + 1),
                                                          long(1 << mmFrameLineState1)))) {
            smmEdit->SendScintilla(SB::SCI_MARKERDELETE, (unsigned long)line, long(mmFrameLineState1));
            smmEdit->SendScintilla(SB::SCI_MARKERADD, (unsigned long)line, long(mmFrameLineState2));
        }
    }
    UpdateModifiedPanel();
}

// ---- settings ------------------------------------------------------------------------------

void TBaseEditFrame::ApplyGutter()
{
    TEditorProperties *p = GetEditorProperties();
    if (!p)
        return;
    const TEditorGeneral *g = p->GetGeneral();
    const TEditorDisplay *d = p->GetDisplay();
    const bool visible = d->VisibleGutter;
    // 1. Band 0 per debug mode.
    smmEdit->setMarginWidth(0, visible && FDebugMode ? 16 : 0);
    // 2. Line numbers; the automatic width keeps the band's width to the digits.
    const bool keepWidth = g->OptionsEx & soAutoLineNumGutter;
    if (g->ShowLineNumbers) {
        smmEdit->setMarginLineNumbers(1, true);
        if (!visible)
            smmEdit->setMarginWidth(1, 0);
        else if (keepWidth)
            smmEdit->setMarginWidth(1, QStringLiteral("0%1").arg(std::max(1, smmEdit->lines())));
        else
            smmEdit->setMarginWidth(1, d->GutterWidth);
    } else {
        smmEdit->setMarginLineNumbers(1, false);
        if (!keepWidth || !visible)
            smmEdit->setMarginWidth(1, 0);
    }
    // 3. Line state and folding.
    smmEdit->setMarginWidth(2, visible && d->DisplayLineState && !FReadOnly ? 3 : 0);
    if (g->CodeFolding) {
        smmEdit->setFolding(QsciScintilla::BoxedTreeFoldStyle, 3);
        smmEdit->setMarginWidth(3, visible ? 14 : 0);
    } else {
        smmEdit->setFolding(QsciScintilla::NoFoldStyle, 3);
        smmEdit->setMarginWidth(3, 0);
    }
    smmEdit->setFoldMarginColors(kv::ColorToQColor(d->BGColor), kv::ColorToQColor(d->BGColor));
    const QColor gutter = kv::ColorToQColor(d->GutterColor);
    for (int m = 0; m < 3; ++m)
        smmEdit->setMarginBackgroundColor(m, gutter);
    smmEdit->setMarginsBackgroundColor(gutter);
}

void TBaseEditFrame::ApplySettings()
{
    TEditorProperties *p = GetEditorProperties();
    if (!p)
        return;
    const TEditorQuickCode *q = p->GetQuickCode();
    const TEditorAutoCorrection *ac = p->GetAutoCorrection();
    TEditorColors *colors = p->GetColors();
    // 1..3 the gutter bands.
    ApplyGutter();
    // 4. Checker styles and misprint highlighting.
    auto attrColor = [&](int index) {
        const TEditorColorAttribute *a = colors->GetAttribute(index);
        return kv::ColorToQColor(a->GetFont()->Color);
    };
    smmEdit->setIndicatorForegroundColor(attrColor(8), kAliasIndicator);
    smmEdit->setIndicatorForegroundColor(attrColor(10), kVariableIndicator);
    smmEdit->setIndicatorForegroundColor(attrColor(12), kMisprintIndicator);
    m_misprintHighlighting = ac->Mode != scmdNone;
    // 5. Parameter hints, completion and templates.
    smmEdit->setCallTipsStyle(q->CodeParameters ? QsciScintilla::CallTipsNoContext
                                                : QsciScintilla::CallTipsNone);
    m_codeCompletion = q->CodeCompletion;
    m_codeSensitivity = std::max(1, q->CodeSensitivity);
    m_completionTimer->setInterval(q->CodeDelay == 0 ? 1 : q->CodeDelay);
    smmEdit->setAutoCompletionFillupsEnabled(q->AcceptBySpace);
    if (q->AcceptBySpace)
        smmEdit->setAutoCompletionFillups(" ");
    smmEdit->SendScintilla(
        SB::SCI_AUTOCSETORDER,
        (unsigned long)(q->ListSort == qsByName ? SB::SC_ORDER_PERFORMSORT : SB::SC_ORDER_CUSTOM));
    const QFontMetrics metrics(smmEdit->font());
    smmEdit->SendScintilla(SB::SCI_AUTOCSETMAXWIDTH,
                           (unsigned long)std::max(8, q->Width / std::max(1, metrics.averageCharWidth())));
    smmEdit->SendScintilla(SB::SCI_AUTOCSETMAXHEIGHT,
                           (unsigned long)std::max(3, q->Height / std::max(1, metrics.height())));
    m_useKeyboardTemplate = q->UseKeyboardTemplate;
    m_disablePopup = q->UseKeyboardTemplate;
    // 6. Auto-replace.
    BuildReplaceMap();
    m_autoReplaceEnabled = ac->Mode == scmdAuto && HasFullFeatures();
    // 7. Panels, macros, the select-character font.
    UpdateAutoCorrectionPanel();
    ApplyMacroSetup();
    UpdateInsertModePanel();
    if (const TFont *font = colors->GetAttribute(0)->GetFont()) {
        QFont f(font->Name, font->Size);
        f.setBold(font->Style & fsBold);
        f.setItalic(font->Style & fsItalic);
        f.setUnderline(font->Style & fsUnderline);
        smmEdit->CharacterFont = f;
    }
    ScheduleChecks();
}

void TBaseEditFrame::ApplyMacroSetup()
{
    if (!m_statusBar)
        return;
    QWidget *panel = m_statusBar->Panel(0);
    // The bar shows the tool bar of the frame that writes into it.
    for (QToolBar *other : panel->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly))
        if (other != tbMacroState)
            other->hide();
    if (tbMacroState->parent() != panel) {
        tbMacroState->setParent(panel);
        panel->layout()->addWidget(tbMacroState);
    }
    tbMacroState->move(0, 0);
    tbMacroState->show();
    tbMacroState->raise();
    UpdateMacroButtons();
}

// ---- status panels ------------------------------------------------------------------------

void TBaseEditFrame::SetPanelText(int index, const QString &text)
{
    if (m_statusBar && m_statusBar->Tag == smmEdit)
        m_statusBar->SetPanelText(index, text);
}

void TBaseEditFrame::UpdateCaretPanel()
{
    SetPanelText(
        1, QStringLiteral("%1:%2").arg(smmEdit->GetCaretCol() + 1, 5).arg(smmEdit->GetCaretLine() + 1, 5));
}

void TBaseEditFrame::UpdateInsertModePanel()
{
    SetPanelText(3, smmEdit->overwriteMode() ? Loc("sOverWriteMode2", "Overwrite")
                                             : Loc("sInsertMode2", "Insert"));
}

void TBaseEditFrame::UpdateModifiedPanel()
{
    if (FShowModified)
        SetPanelText(2, FModified ? Loc("sModified", "Modified") : QString());
}

void TBaseEditFrame::UpdateAutoCorrectionPanel()
{
    TEditorProperties *p = GetEditorProperties();
    if (!p || !HasFullFeatures())
        return;
    switch (p->GetAutoCorrection()->Mode) {
    case scmdHighlight:
        SetPanelText(4, Loc("sHighlighting", "Highlighting"));
        break;
    case scmdAuto:
        SetPanelText(4, Loc("sAutoCorrection", "Auto Correction"));
        break;
    default:
        SetPanelText(4, QString());
        break;
    }
}

void TBaseEditFrame::UpdateCharsetPanel()
{
    if (FReadOnly)
        return;
    SetPanelText(5, FCharset == 0 || FCharset == CharsetUcs2 ? QStringLiteral("Unicode (UCS-2)")
                                                             : GetCharsetName(FCharset));
}

// ---- availability and commands ---------------------------------------------------------------

bool TBaseEditFrame::IsCommandAvailable(int command) const
{
    Q_UNUSED(command);
    return true;
}

bool TBaseEditFrame::HasProgressBar() const
{
    return FProgressBar != nullptr;
}

bool TBaseEditFrame::ClipboardHasText() const
{
    // The answer is kept until the clipboard changes: the actions ask several
    // times a second, and reading another program's clipboard copies its text.
    static int known = -1;
    static bool connected = false;
    QClipboard *clipboard = QApplication::clipboard();
    if (!clipboard)
        return false;
    if (!connected) {
        connected = true;
        QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [] { known = -1; });
    }
    if (known < 0) {
        const QMimeData *data = clipboard->mimeData();
        known = data && data->hasText() && !data->text().isEmpty() ? 1 : 0;
    }
    return known == 1;
}

bool TBaseEditFrame::smmEditCheckCommand(int command)
{
    if (!IsCommandAvailable(command))
        return false;
    const bool focused = smmEdit->hasFocus();
    switch (command) {
    case 301:
    case 302: {
        bool selection = smmEdit->SelLength() > 0;
        if (smmEdit->SelectMode() == msColumn) {
            selection = false;
            const long n = smmEdit->SendScintilla(SB::SCI_GETSELECTIONS);
            for (long i = 0; i < n && !selection; ++i)
                selection = smmEdit->SendScintilla(SB::SCI_GETSELECTIONNEND, (unsigned long)i) >
                            smmEdit->SendScintilla(SB::SCI_GETSELECTIONNSTART, (unsigned long)i);
        }
        return selection && focused;
    }
    case 303:
        return !FReadOnly && focused && ClipboardHasText();
    case 304:
        return smmEdit->isUndoAvailable();
    case 305:
        return smmEdit->isRedoAvailable();
    case 352:
        return true;
    case 703:
    case 1003:
    case 1009:
    case 1010:
        return !FReadOnly && focused;
    case 1001:
        return !FReadOnly;
    case 1004:
    case 1005:
        return HasFullFeatures() && HasNonBlankLine(smmEdit);
    case 1008:
        return HasFullFeatures() && !FReadOnly && focused && HasNonBlankLine(smmEdit);
    case 1011:
        return !FReadOnly && smmEdit->TextLength() > 0;
    case 1013:
        return FSearchEngine->HasSearch();
    case 1014:
        return !FReadOnly;
    case 1015:
    case 1016:
    case 1017:
    case 1022:
    case 1023:
        return HasFullFeatures() && !FReadOnly && focused;
    default:
        if (command >= 411 && command <= 420)
            return focused;
        return true;
    }
}

bool TBaseEditFrame::smmEditExtraCommand(int command, void *data)
{
    Q_UNUSED(data);
    switch (command) {
    case 1001: {
        QString name;
        LoadFromFile(name, true, 0, QString());
        break;
    }
    case 1002: {
        QString name;
        SaveToFile(name, true, QString());
        break;
    }
    case 1003:
        if (smmEdit->TokenTypeAt(smmEdit->CaretPos()) == sqtComment)
            break;
        {
            const bool was = m_disablePopup;
            m_disablePopup = false;
            smmEdit->cancelList();
            RunTemplatePopup(false);
            m_disablePopup = was;
        }
        break;
    case 1009:
        smmEdit->cancelList();
        smmEdit->autoCompleteFromAPIs();
        break;
    case 1010:
        smmEdit->callTip();
        break;
    case 1011:
        ToggleComment();
        break;
    case 1012:
        FSearchEngine->Find();
        break;
    case 1013:
        FSearchEngine->FindNext();
        break;
    case 1014:
        FSearchEngine->Replace();
        break;
    case 1015: {
        const QString word = smmEdit->WordAtCaret();
        if (!word.isEmpty() && !FSkippedWords.contains(word)) {
            FSkippedWords.append(word);
            FSkippedWords.sort();
        }
        RunMisprintChecker();
        break;
    }
    case 1016: {
        const QStringList marked = MarkedMisprints();
        for (const QString &w : marked)
            if (!FSkippedWords.contains(w))
                FSkippedWords.append(w);
        FSkippedWords.sort();
        RunMisprintChecker();
        break;
    }
    case 1017:
        CorrectAllMisprints();
        break;
    case 1018:
        SaveAsFavorite();
        break;
    case 1021:
        BreakpointProperties();
        break;
    case 1022:
        AddToDictionary();
        break;
    case 1023:
        CorrectWith();
        break;
    default:
        // 1004 .. 1007: print, preview, editor properties and the
        // original help have no effect in this frame.
        break;
    }
    return true;
}

bool TBaseEditFrame::smmEditExecuteCommand(int command)
{
    switch (command) {
    case 117:
        TakeOverStatusBar();
        return false;
    case 352:
        if (smmEdit->SelLength() > 0) {
            smmEdit->ExecuteCommand(350);
            return true;
        }
        return false;
    case 371:
    case 372:
    case 373: {
        bool overwrite = command == 372 || (command == 373 && !smmEdit->overwriteMode());
        if (TEditorProperties *p = GetEditorProperties()) {
            p->GetGeneral()->ReplaceMode = overwrite;
        }
        smmEdit->setOverwriteMode(overwrite);
        UpdateInsertModePanel();
        return true;
    }
    case 570:
        MacroRecordClick();
        return true;
    case 573:
        MacroExecuteClick();
        return true;
    default:
        return false;
    }
}

bool TBaseEditFrame::smmEditGetLineNumber(int &line, int lineCount)
{
    if (lineCount == 0)
        return false;
    QString caption;
    if (TsqlCustomCommandAction *a = CommandAction(564))
        caption = StripAccelerators(a->text());
    while (caption.endsWith(QLatin1Char(' ')))
        caption.chop(1);
    QString value = QString::number(line);
    if (!InputQueryEx(caption, Loc("sEnterLineNum", "Enter line number"), value))
        return false;
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    if (!ok)
        return false;
    line = std::clamp(number, 1, lineCount);
    return true;
}

// ---- typing ---------------------------------------------------------------------------------

void TBaseEditFrame::EditMChanging()
{
    if (OnChanging)
        OnChanging(this);
}

void TBaseEditFrame::EditMChange(int position, int lineChange, int count)
{
    if (OnChange)
        OnChange(this);
    if (!FReadOnly && (position >= 0 || count != 0 || lineChange != 0))
        SetModified(true);
}

namespace
{
bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('@') || c == QLatin1Char('#') || c == QLatin1Char('$') ||
           c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('.');
}
} // namespace

void TBaseEditFrame::smmEditTextChanged(int position, int lineChange, int count, const QString &inserted,
                                        QChar before)
{
    // 1. The owner's event and the modified state.
    EditMChange(position, lineChange, count);
    if (position >= 0)
        MarkLineState(smmEdit->LineFromPos(position),
                      smmEdit->LineFromPos(position) + std::max(0, lineChange));
    // 2. The misprint checker waits for the next analysis.
    m_misprintActive = false;
    FTypedSinceCompletion += std::abs(count);
    // 3. A blank or a separator closes the completion list and may expand
    //    a template; 4. a word character may open the list. Both run after
    //    the change, when the text may be changed again.
    const QChar c = count > 0 ? inserted.at(0) : before;
    const bool separator =
        position < 0 || (count < 0 && position == 0) || c.isNull() || c.isSpace() || !IsWordChar(c);
    if (separator) {
        if (smmEdit->isListActive()) {
            smmEdit->cancelList();
            CompletionClosed();
        }
        if (count == 1 && position > 0 && c.isSpace() && m_useKeyboardTemplate && !m_inTemplate) {
            const int wordEnd = position;
            QTimer::singleShot(0, this, [this, wordEnd] {
                if (smmEdit->CaretPos() == wordEnd + 1)
                    RunTemplatePopup(true);
            });
        }
        if (count == 1 && c == QLatin1Char('.') && m_codeCompletion)
            m_completionTimer->start();
    } else if (m_codeCompletion && FTypedSinceCompletion >= m_codeSensitivity && !smmEdit->isListActive() &&
               IsWordChar(c) && count == 1) {
        // Typing opens the list; text set or pasted in one piece does not.
        if (c == QLatin1Char('.'))
            m_completionTimer->start();
        else
            QTimer::singleShot(0, this, [this] {
                if (!smmEdit->isListActive() && smmEdit->isVisible())
                    smmEdit->autoCompleteFromAPIs();
            });
    }
    // 5. The analysis: the checkers run once the typing pauses.
    ScheduleChecks();
}

void TBaseEditFrame::smmEditBulkChanged(const QVector<QPair<int, int>> &changed)
{
    if (changed.isEmpty())
        return;
    EditMChange(changed.front().first, 0, 0);
    int marked = -1;
    for (const auto &[start, length] : changed) {
        const int first = std::max(smmEdit->LineFromPos(start), marked + 1);
        const int last = smmEdit->LineFromPos(start + length);
        if (last >= first)
            MarkLineState(first, last);
        marked = std::max(marked, last);
    }
    m_misprintActive = false;
    if (smmEdit->isListActive()) {
        smmEdit->cancelList();
        CompletionClosed();
    }
    ScheduleChecks();
}

void TBaseEditFrame::MarkLineState(int firstLine, int lastLine)
{
    for (int line = firstLine; line <= lastLine; ++line) {
        smmEdit->SendScintilla(SB::SCI_MARKERDELETE, (unsigned long)line, long(mmFrameLineState2));
        const long markers = smmEdit->SendScintilla(SB::SCI_MARKERGET, (unsigned long)line);
        if (!(markers & (1 << mmFrameLineState1)))
            smmEdit->SendScintilla(SB::SCI_MARKERADD, (unsigned long)line, long(mmFrameLineState1));
    }
}

void TBaseEditFrame::CompletionClosed()
{
    FTypedSinceCompletion = 0;
}

void TBaseEditFrame::CaretMoved(QObject *sender)
{
    Q_UNUSED(sender);
}

// ---- focus, gutter and the context menu -----------------------------------------------------------

bool TBaseEditFrame::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == smmEdit || watched == smmEdit->viewport()) {
        switch (e->type()) {
        case QEvent::FocusIn:
            // Several frames share one status bar: the focused one writes.
            if (watched == smmEdit)
                smmEditExecuteCommand(117);
            break;
        case QEvent::KeyPress:
            // Esc closes an open completion or template list (the command
            // table has no key for it).
            if (watched == smmEdit && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape &&
                smmEdit->isListActive()) {
                smmEdit->cancelList();
                CompletionClosed();
                return true;
            }
            break;
        case QEvent::ContextMenu:
            FrameActionsUpdate();
            EditorMenuPopup(m_editorMenu);
            break;
        case QEvent::ToolTip: {
            // The hint of a bookmark glyph in the gutter.
            auto *help = static_cast<QHelpEvent *>(e);
            int margins = 0;
            for (int m = 0; m < 4; ++m)
                margins += smmEdit->marginWidth(m);
            if (watched == smmEdit->viewport() && help->pos().x() < margins) {
                const long pos = smmEdit->SendScintilla(SB::SCI_POSITIONFROMPOINT, (unsigned long)margins + 1,
                                                        long(help->pos().y()));
                const int line = int(smmEdit->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)pos));
                const long markers = smmEdit->SendScintilla(SB::SCI_MARKERGET, (unsigned long)line);
                QStringList hints;
                for (int n = 0; n < 10; ++n)
                    if (markers & (1L << (mmBookmark0 + n)))
                        hints.append(BookmarkHint(n));
                if (!hints.isEmpty()) {
                    QToolTip::showText(help->globalPos(), hints.join(QLatin1Char('\n')), smmEdit->viewport());
                    return true;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    return TLocalizedFrame::eventFilter(watched, e);
}

TGutterBag TBaseEditFrame::GutterBagAt(int line) const
{
    TGutterBag bag;
    bag.Line = line;
    const long markers = smmEdit->SendScintilla(SB::SCI_MARKERGET, (unsigned long)line);
    bag.Bookmarks = quint16(markers & 0x3FF);
    bag.Editing = smmEdit->SelLength() > 0;
    return bag;
}

void TBaseEditFrame::GutterClick(int margin, int line, bool doubleClick)
{
    const TGutterBag bag = GutterBagAt(line);
    if (margin == 1 && bag.Bookmarks) {
        GutterBagClick(bag, QCursor::pos());
        return;
    }
    smmEdit->SetCaretPos(smmEdit->LineStartPos(line));
    if (FDebugMode && doubleClick && margin == 0)
        smmEdit->ExecuteCommand(1019);
}

void TBaseEditFrame::FrameActionsUpdate()
{
    auto *cut = CommandAction(302);
    const bool editable = !FReadOnly;
    if (cut)
        cut->setVisible(editable);
    for (int c : {303, 1001, 1014})
        if (TsqlCustomCommandAction *a = CommandAction(c))
            a->setVisible(editable);
    if (m_quickCodeMenu)
        m_quickCodeMenu->menuAction()->setVisible(editable);
    if (TsqlCustomCommandAction *a = CommandAction(1014))
        a->setEnabled(a->isVisible() && smmEditCheckCommand(1014));
    if (TsqlCustomCommandAction *a = CommandAction(1013))
        a->setEnabled(FSearchEngine->HasSearch());
    for (int c : {301, 302, 303})
        if (TsqlCustomCommandAction *a = CommandAction(c))
            a->setEnabled(smmEdit->CanExecuteCommand(c));
    const bool allowed = MacroRecordAllowed();
    if (allowed != aMacroRecord->isEnabled()) {
        aMacroRecord->setEnabled(allowed);
        UpdateMacroButtons();
    }
}

bool TBaseEditFrame::IsOnHiddenPage() const
{
    const QWidget *w = this;
    while (w && w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (auto *stack = qobject_cast<const QStackedWidget *>(parent))
            if (qobject_cast<const QTabWidget *>(stack->parentWidget()) && stack->currentWidget() != w)
                return true;
        w = parent;
    }
    return false;
}

bool TBaseEditFrame::MacroRecordAllowed() const
{
    return !IsOnHiddenPage();
}

// ---- key-handled actions and language changes ---------------------------------------------------

bool TBaseEditFrame::IsKeyHandledAction(QAction *action) const
{
    auto *a = qobject_cast<TsqlCustomCommandAction *>(action);
    if (!a)
        return false;
    for (int c : kKeyHandledCommands)
        if (a->Command() == c)
            return true;
    return false;
}

void TBaseEditFrame::RemoveKeyHandledShortcuts()
{
    for (TsqlCustomCommandAction *a : CommandActions())
        if (IsKeyHandledAction(a))
            a->setShortcuts({});
}

void TBaseEditFrame::RefreshActionsFromCommandTable()
{
    for (TsqlCustomCommandAction *a : CommandActions())
        UpdateActionFromCommandTable(a);
}

void TBaseEditFrame::LanguageChanged()
{
    RefreshActionsFromCommandTable();
    RemoveKeyHandledShortcuts();
    FCommentStart = Loc("sCommentStart", "/*");
    FCommentEnd = Loc("sCommentEnd", "*/");
    UpdateInsertModePanel();
    UpdateModifiedPanel();
    UpdateAutoCorrectionPanel();
}

void TBaseEditFrame::MenuCloseUp()
{
    RemoveKeyHandledShortcuts();
}

// ---- menus ----------------------------------------------------------------------------------------

void TBaseEditFrame::BuildEditorMenu()
{
    delete m_editorMenu;
    m_editorMenu = nullptr;
    auto action = [this](int c) -> QAction * { return CommandAction(c); };
    TActionsList list;
    list.AddSubMenu(Loc("sMarkers", "Markers"));
    list.AddSubMenu(Loc("sToggleBookmarks", "Toggle Bookmarks"));
    list.AddSubMenu(Loc("sGotoBookmarks", "Go to Bookmarks"));
    list.AddAction(action(564));
    list.AddAction(action(304), true);
    list.AddAction(action(305));
    list.AddAction(action(302), true);
    list.AddAction(action(301));
    list.AddAction(action(303));
    list.AddAction(action(306));
    list.AddAction(action(1012), true);
    list.AddAction(action(1014));
    list.AddAction(action(1013));
    list.AddAction(action(550));
    list.AddAction(action(1001), true);
    list.AddAction(action(1002));
    list.AddSubMenu(Loc("sQuickCode", "Quick Code"), true);
    m_editorMenu = CreateActionsPopupMenu(this, list, Loc("sEditorMenu", "Editor Menu"), false);
    if (!m_editorMenu)
        return;
    m_editorMenu->setObjectName(QStringLiteral("EditorMenu"));
    m_markersMenu = list.GetSubItem(0);
    m_toggleBookmarksMenu = list.GetSubItem(1);
    m_gotoBookmarksMenu = list.GetSubItem(2);
    m_quickCodeMenu = list.GetSubItem(list.Count() - 1);
    for (int c : {430, 431, 432})
        m_markersMenu->addAction(action(c));
    m_toggleButtons.clear();
    for (int n = 0; n < 10; ++n) {
        QAction *a = action(411 + n);
        if (a) {
            m_toggleBookmarksMenu->addAction(a);
            m_toggleButtons.append(a);
        }
    }
    struct TQuickItem {
        int command;
        bool group;
    };
    const TQuickItem quick[] = {{1008, true}, {703, true},  {1011, false}, {366, true},
                                {365, false}, {367, false}, {350, true},   {351, false}};
    for (const TQuickItem &item : quick) {
        if (item.group && !m_quickCodeMenu->isEmpty())
            m_quickCodeMenu->addSeparator();
        if (QAction *a = action(item.command))
            m_quickCodeMenu->addAction(a);
    }
    smmEdit->SetPopupMenu(m_editorMenu);
    connect(m_editorMenu, &QMenu::aboutToHide, this, [this] { MenuCloseUp(); });
}

void TBaseEditFrame::EditorMenuPopup(QObject *argument)
{
    Q_UNUSED(argument);
    if (!m_editorMenu)
        return;
    // 1. The corrections of a misprint at the caret, at the top.
    for (QAction *a : m_editorMenu->actions())
        if (a->property("Tag").toInt() == 1000) {
            m_editorMenu->removeAction(a);
            a->deleteLater();
        }
    FSuggestions.clear();
    const int caret = smmEdit->CaretPos();
    const QString word = smmEdit->WordAtCaret();
    if (smmEdit->SyntaxAnalyzer() && !word.isEmpty() && m_misprintActive &&
        smmEdit->TokenTypeAt(caret) != sqtComment && IsMisprint(word)) {
        FSuggestions = CorrectionsFor(word);
        QAction *first = m_editorMenu->actions().value(0);
        for (const QString &s : std::as_const(FSuggestions)) {
            auto *item = new QAction(s, m_editorMenu);
            item->setProperty("Tag", 1000);
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
            connect(item, &QAction::triggered, this, [this, s, word] {
                const long pos = smmEdit->SendScintilla(SB::SCI_GETCURRENTPOS);
                const long ws = smmEdit->SendScintilla(SB::SCI_WORDSTARTPOSITION, (unsigned long)pos, 1L);
                const long we = smmEdit->SendScintilla(SB::SCI_WORDENDPOSITION, (unsigned long)pos, 1L);
                smmEdit->SendScintilla(SB::SCI_SETTARGETRANGE, (unsigned long)ws, we);
                const QByteArray bytes = s.toUtf8();
                smmEdit->SendScintilla(SB::SCI_REPLACETARGET, (unsigned long)bytes.size(), bytes.constData());
                RunMisprintChecker();
            });
            m_editorMenu->insertAction(first, item);
        }
    }
    // 2. Toggle buttons and their texts from the command table.
    for (int n = 0; n < m_toggleButtons.size(); ++n) {
        QAction *a = m_toggleButtons.at(n);
        if (auto *c = qobject_cast<TsqlCustomCommandAction *>(a))
            UpdateActionFromCommandTable(c);
        a->setChecked(smmEdit->IsBookmarkSet(n));
    }
    RefreshActionsFromCommandTable();
    // 3. Go to Bookmarks.
    m_gotoBookmarksMenu->clear();
    m_gotoBookmarksMenu->addAction(CommandAction(423));
    m_gotoBookmarksMenu->addAction(CommandAction(424));
    bool any = false;
    for (int n = 0; n < 10; ++n) {
        if (!smmEdit->IsBookmarkSet(n))
            continue;
        if (!any)
            m_gotoBookmarksMenu->addSeparator();
        any = true;
        if (QAction *a = CommandAction(401 + n))
            m_gotoBookmarksMenu->addAction(a);
    }
    m_gotoBookmarksMenu->menuAction()->setVisible(any);
}

void TBaseEditFrame::BuildGutterBagMenu()
{
    delete m_gutterBagMenu;
    auto action = [this](int c) -> QAction * { return CommandAction(c); };
    TActionsList list;
    list.AddSubMenu(Loc("sToggleBookmarks", "Toggle Bookmarks"));
    list.AddSubMenu(Loc("sGotoBookmarks", "Go to Bookmarks"));
    list.AddAction(action(302), true);
    list.AddAction(action(301));
    list.AddAction(action(303));
    list.AddAction(action(366), true);
    list.AddAction(action(365));
    list.AddAction(action(367));
    list.AddAction(action(350), true);
    list.AddAction(action(351));
    list.AddAction(action(1011), true);
    m_gutterBagMenu = CreateActionsPopupMenu(this, list, Loc("sGutterBagMenu", "Gutter Bag Menu"), false);
    if (!m_gutterBagMenu)
        return;
    m_gutterBagMenu->setObjectName(QStringLiteral("GutterBagMenu"));
    m_bagToggleMenu = list.GetSubItem(0);
    m_bagGotoMenu = list.GetSubItem(1);
    m_bagEditingItems.clear();
    for (int c : {302, 301, 303, 366, 365, 367, 350, 351, 1011})
        if (QAction *a = action(c))
            m_bagEditingItems.append(a);
    connect(m_gutterBagMenu, &QMenu::aboutToHide, this, [this] { MenuCloseUp(); });
}

void TBaseEditFrame::GutterBagClick(const TGutterBag &bag, const QPoint &globalPos)
{
    if (!m_gutterBagMenu)
        return;
    m_bagToggleMenu->clear();
    m_bagGotoMenu->clear();
    const bool hasBookmarks = bag.Bookmarks != 0;
    if (hasBookmarks) {
        m_bagGotoMenu->addAction(CommandAction(423));
        m_bagGotoMenu->addAction(CommandAction(424));
        bool first = true;
        for (int n = 0; n < 10; ++n) {
            if (!(bag.Bookmarks & (1 << n)))
                continue;
            if (QAction *t = CommandAction(411 + n)) {
                t->setChecked(true);
                m_bagToggleMenu->addAction(t);
            }
            if (first)
                m_bagGotoMenu->addSeparator();
            first = false;
            if (QAction *g = CommandAction(401 + n))
                m_bagGotoMenu->addAction(g);
        }
    }
    m_bagToggleMenu->menuAction()->setVisible(hasBookmarks);
    m_bagGotoMenu->menuAction()->setVisible(hasBookmarks);
    // The editing entries are shared actions: their own visibility stays,
    // the menu shows them only for an editing bag.
    for (QAction *a : m_gutterBagMenu->actions())
        if (m_bagEditingItems.contains(a) || a->isSeparator())
            a->setVisible(bag.Editing);
    if (!globalPos.isNull())
        m_gutterBagMenu->popup(globalPos);
}

// ---- find, replace and the charset dialog -------------------------------------------------------------

void TBaseEditFrame::PrepareSearchDialog(QWidget *form)
{
    Q_UNUSED(form);
}

bool TBaseEditFrame::ShowFindDialog()
{
    TSearchInfos *infos = FSearchEngine->Infos() ? FSearchEngine->Infos() : GlobalSearchInfos();
    if (!infos)
        return false;
    TfmBaseFindText dialog(window(), &infos->Find);
    PrepareSearchDialog(&dialog);
    const int result = dialog.exec();
    return result == mrOk || result == mrAll;
}

// Scope and origin of a replace dialog: the selection only when asked,
// from the caret only when the settings find the text at the cursor.
static void PresetReplaceRecord(TSearchInfo &info, const TEditorProperties *p, bool inSelection)
{
    info.Scope = inSelection;
    info.Origin = !(p && (p->GetGeneral()->AdditionalOptions & smeoFindTextAtCursor));
}

bool TBaseEditFrame::ShowReplaceDialog(const QString &text, bool inSelection)
{
    TSearchInfos *infos = FSearchEngine->Infos() ? FSearchEngine->Infos() : GlobalSearchInfos();
    if (!infos)
        return false;
    PresetReplaceRecord(infos->Replace, GetEditorProperties(), inSelection);
    TfmBaseReplaceText dialog(window(), &infos->Replace);
    if (!text.isEmpty())
        dialog.SetFindText(text);
    PrepareSearchDialog(&dialog);
    return dialog.exec() != mrCancel;
}

bool TBaseEditFrame::SelectCodePage(kv::TByteStream *stream, TMetaDatabase *database, bool acceptUnicode,
                                    int &charset)
{
    charset = 0;
    if (!stream)
        return false;
    // The dialog's own first choice for the stream.
    int first = 0;
    const qint64 position = stream->Seek(0, kv::TByteStream::soCurrent);
    if (!DetectCharset(stream, first))
        first = 0;
    stream->Seek(position, kv::TByteStream::soBeginning);
    if (acceptUnicode && first == CharsetUcs2) {
        charset = first;
        return true;
    }
    if (SelectCodePageDialog)
        return SelectCodePageDialog(this, stream, database, charset);
    return ShowSelectCodePageDialog(window(), stream, database, charset, true);
}

// ---- the concrete frame ----------------------------------------------------------------------------------

TEditFrame::TEditFrame(QWidget *parent) : TBaseEditFrame(parent)
{
    setObjectName(QStringLiteral("EditFrame"));
    if (dmGlobal)
        smmEdit->SetSyntaxAnalyzer(dmGlobal->SQLPars());
    if (TSQLUniSyn *lexer = smmEdit->SyntaxAnalyzer())
        if (!lexer->apis())
            new TSQLCompletionAPIs(lexer);
    if (AppSettings)
        SetEditorProperties(AppSettings->GetPreferences()->GetNewEditor());
    if (dmImages()) {
        for (int n = 0; n < 10; ++n) {
            const int image = BookmarkImage(n);
            if (image < dmImages()->MenuImages.size())
                smmEdit->markerDefine(dmImages()->MenuImages.at(image), mmBookmark0 + n);
        }
    }
    QList<TCharsetListItem> charsets;
    FillCharsetList(charsets);
    QStringList names;
    for (const TCharsetListItem &item : charsets)
        names.append(item.Name);
    dlgOpen = new TCodePageOpenDlg(this);
    dlgOpen->setObjectName(QStringLiteral("dlgOpen"));
    dlgOpen->CharsetList() = names;
    dlgSave = new TCodePageSaveDlg(this);
    dlgSave->setObjectName(QStringLiteral("dlgSave"));
    dlgSave->CharsetList() = names;
    BuildEditorMenu();
}

bool TEditFrame::ShowReplaceDialog(const QString &text, bool inSelection)
{
    TSearchInfos *infos = SearchEngine()->Infos() ? SearchEngine()->Infos() : GlobalSearchInfos();
    if (!infos)
        return false;
    PresetReplaceRecord(infos->Replace, GetEditorProperties(), inSelection);
    TfmReplaceText dialog(window(), &infos->Replace);
    if (!text.isEmpty())
        dialog.SetFindText(text);
    return dialog.exec() != mrCancel;
}

bool TEditFrame::ShowFindDialog()
{
    TSearchInfos *infos = SearchEngine()->Infos() ? SearchEngine()->Infos() : GlobalSearchInfos();
    if (!infos)
        return false;
    TfmFindText dialog(window(), &infos->Find);
    const int result = dialog.exec();
    return result == mrOk || result == mrAll;
}

bool TEditFrame::SelectCodePage(kv::TByteStream *stream, TMetaDatabase *database, bool acceptUnicode,
                                int &charset)
{
    Q_UNUSED(acceptUnicode);
    charset = 0;
    if (!stream)
        return false;
    if (SelectCodePageDialog)
        return SelectCodePageDialog(this, stream, database, charset);
    return ShowSelectCodePageDialog(window(), stream, database, charset);
}

void TEditFrame::BuildEditorMenu()
{
    TBaseEditFrame::BuildEditorMenu();
    if (QAction *format = CommandAction(1008))
        format->setVisible(false);
}

void TEditFrame::EditorMenuPopup(QObject *argument)
{
    TBaseEditFrame::EditorMenuPopup(argument);
    if (QAction *format = CommandAction(1008))
        format->setVisible(false);
}
