#include "gui/TextDiffView.h"

#include "gui/GlobalDm.h"
#include "gui/GuiColors.h"
#include "gui/OptClasses.h"
#include "gui/QuenGUICommonFunx.h"
#include "gui/SQLUniMemo.h"

#include <Qsci/qsciscintillabase.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// The colour of a line format as the settings hold it; invalid for a name
// that is no line format or without settings.
QColor SettingsLineFormatColor(const QString &name)
{
    if (!AppSettings)
        return QColor();
    if (name == QLatin1String("DiffLinesFormat"))
        return kv::ColorToQColor(AppSettings->GetNonIdenticalLinesColor());
    if (name == QLatin1String("AddedLinesFormat"))
        return kv::ColorToQColor(AppSettings->GetAddedLinesColor());
    if (name == QLatin1String("AdditionalLinesFormat"))
        return kv::ColorToQColor(AppSettings->GetAdditionalLinesColor());
    if (name == QLatin1String("DeletedLinesFormat"))
        return kv::ColorToQColor(AppSettings->GetDeletedLinesColor());
    return QColor();
}

} // namespace

// The global data module's formats first; a view made without it (a window
// of its own, a capture) takes the settings' colours, so that its marked
// lines are never drawn in the editor's white default.
std::function<QColor(const QString &)> TfrmTextDiff::LineFormatColorSource = [](const QString &name) {
    const QColor color = dmGlobal ? dmGlobal->LineFormatColor(name) : QColor();
    return color.isValid() ? color : SettingsLineFormatColor(name);
};

TfrmTextDiff::TfrmTextDiff(QWidget *parent) : TLocalizedFrame(parent)
{
    setObjectName(QStringLiteral("frmTextDiff"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    meObjectDef = new TSQLUniMemo(this);
    meObjectDef->setObjectName(QStringLiteral("meObjectDef"));
    meObjectDef->setReadOnly(true);
    // SQL highlighting and the editor's font and colours; the line formats
    // draw over them.
    meObjectDef->SetSyntaxAnalyzer(EditorAnalyzer(meObjectDef));
    layout->addWidget(meObjectDef);

    for (const QString &name : LineFormatNames())
        meObjectDef->markerDefine(QsciScintilla::Background, LineFormatMarker(name));
    LoadLineFormatColors();

    aCopyDefinition = new QAction(QStringLiteral("Copy Object Definition to Clipboard"), this);
    aCopyDefinition->setObjectName(QStringLiteral("aCopyDefinition"));
    aCopyDefinition->setToolTip(aCopyDefinition->text());
    connect(aCopyDefinition, &QAction::triggered, this, &TfrmTextDiff::aCopyDefinitionExecute);
    aSynchronization = new QAction(QStringLiteral("Synchronization"), this);
    aSynchronization->setObjectName(QStringLiteral("aSynchronization"));
    aSynchronization->setToolTip(aSynchronization->text());
    aSynchronization->setCheckable(true);
    aSynchronization->setChecked(SynchronizationOn());
    // The toggle goes to the setting; the mark follows it at the update.
    connect(aSynchronization, &QAction::triggered, this, &TfrmTextDiff::aSynchronizationExecute);

    TActionsList list;
    list.AddAction(aCopyDefinition);
    list.AddAction(aSynchronization, true);
    m_popupMenu = CreateActionsPopupMenu(this, list, QString(), false);
    if (m_popupMenu) {
        if (m_popupMenu->parent() != this)
            m_popupMenu->setParent(this, m_popupMenu->windowFlags());
        connect(m_popupMenu, &QMenu::aboutToShow, this, &TfrmTextDiff::ActionListUpdate);
    }
    meObjectDef->SetPopupMenu(m_popupMenu);

    connect(meObjectDef, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if (updated & (QsciScintillaBase::SC_UPDATE_V_SCROLL | QsciScintillaBase::SC_UPDATE_H_SCROLL))
            meObjectDefScroll();
    });

    // Actions are brought up to date while the view is idle, as the
    // setting may change from another view or the options.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(500);
    connect(m_updateTimer, &QTimer::timeout, this, &TfrmTextDiff::ActionListUpdate);
    m_updateTimer->start();
}

TfrmTextDiff::~TfrmTextDiff()
{
    // A partner that outlives this view must not scroll it.
    if (Partner && Partner->Partner == this)
        Partner->Partner = nullptr;
}

QStringList TfrmTextDiff::LineFormatNames()
{
    return {QStringLiteral("DiffLinesFormat"), QStringLiteral("AddedLinesFormat"),
            QStringLiteral("AdditionalLinesFormat"), QStringLiteral("DeletedLinesFormat")};
}

int TfrmTextDiff::LineFormatMarker(const QString &formatName)
{
    const int i = int(LineFormatNames().indexOf(formatName));
    return i < 0 ? -1 : mmDiffFirst + i;
}

void TfrmTextDiff::LoadLineFormatColors()
{
    for (const QString &name : LineFormatNames()) {
        const QColor color = LineFormatColorSource ? LineFormatColorSource(name) : QColor();
        if (color.isValid())
            meObjectDef->setMarkerBackgroundColor(color, LineFormatMarker(name));
    }
}

void TfrmTextDiff::SetLineFormat(int line, const QString &formatName)
{
    if (line < 0 || line >= meObjectDef->lines())
        return;
    for (const QString &name : LineFormatNames())
        meObjectDef->markerDelete(line, LineFormatMarker(name));
    const int marker = LineFormatMarker(formatName);
    if (marker >= 0)
        meObjectDef->markerAdd(line, marker);
}

QString TfrmTextDiff::LineFormat(int line) const
{
    const unsigned mask = meObjectDef->markersAtLine(line);
    for (const QString &name : LineFormatNames())
        if (mask & (1u << LineFormatMarker(name)))
            return name;
    return QString();
}

void TfrmTextDiff::SetText(const QString &text)
{
    meObjectDef->setText(text);
}

void TfrmTextDiff::Clear()
{
    meObjectDef->clear();
    meObjectDef->setCursorPosition(0, 0);
}

bool TfrmTextDiff::SynchronizationOn()
{
    return AppSettings && AppSettings->GetDefSynchronization();
}

void TfrmTextDiff::aCopyDefinitionExecute()
{
    // The text as it stands, every character kept.
    QApplication::clipboard()->setText(meObjectDef->text());
}

void TfrmTextDiff::aSynchronizationExecute()
{
    if (AppSettings)
        AppSettings->SetDefSynchronization(!AppSettings->GetDefSynchronization());
    ActionListUpdate();
}

void TfrmTextDiff::ActionListUpdate()
{
    const bool on = SynchronizationOn();
    if (aSynchronization->isChecked() != on)
        aSynchronization->setChecked(on);
}

void TfrmTextDiff::meObjectDefScroll()
{
    if (!SynchronizationOn() || !Partner || m_syncing || Partner->m_syncing)
        return;
    m_syncing = true;
    TSQLUniMemo *other = Partner->meObjectDef;
    const int top = meObjectDef->firstVisibleLine();
    if (other->firstVisibleLine() != top)
        other->setFirstVisibleLine(top);
    const long x = std::max(0L, meObjectDef->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET));
    if (other->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET) != x)
        other->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, (unsigned long)x);
    m_syncing = false;
}
