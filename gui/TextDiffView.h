#pragma once

// One side of a side-by-side text comparison: a read-only SQL memo whose
// lines can carry one of the definition diff's four line formats (drawn as
// background markers), a context menu to copy the text and to switch
// synchronized scrolling, and the scrolling of the partner view.

#include "gui/LocFm.h"

#include <QColor>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QTimer;
class TSQLUniMemo;

class TfrmTextDiff : public TLocalizedFrame
{
    Q_OBJECT
public:
    explicit TfrmTextDiff(QWidget *parent = nullptr);
    ~TfrmTextDiff() override;

    QString DesignClassName() const override { return QStringLiteral("TfrmTextDiff"); }

    void SetText(const QString &text);
    // Empties the memo and puts the caret at the start.
    void Clear();

    // The line formats in marker order: "DiffLinesFormat",
    // "AddedLinesFormat", "AdditionalLinesFormat", "DeletedLinesFormat".
    static QStringList LineFormatNames();
    // The marker of a line format (16..19), -1 for an unknown name.
    static int LineFormatMarker(const QString &formatName);
    // Draws the line (0-based) with the format; an empty or unknown name
    // takes the format off. A line holds one format at a time.
    void SetLineFormat(int line, const QString &formatName);
    // The line's format name, empty when it has none.
    QString LineFormat(int line) const;
    // Takes the formats' colours again (after the settings changed).
    void LoadLineFormatColors();
    // Where the colours come from; the global data module unless replaced.
    static std::function<QColor(const QString &formatName)> LineFormatColorSource;

    // The other view of the pair; not owned, set by the owner.
    TfrmTextDiff *Partner = nullptr;

    TSQLUniMemo *meObjectDef = nullptr;
    QAction *aCopyDefinition = nullptr;
    QAction *aSynchronization = nullptr;
    QMenu *PopupMenu() const { return m_popupMenu; }

    // The check mark of aSynchronization follows the shared setting.
    void ActionListUpdate();

    // The shared switch (DefSynchronization of the settings).
    static bool SynchronizationOn();

private:
    void aCopyDefinitionExecute();
    void aSynchronizationExecute();
    void meObjectDefScroll();

    QMenu *m_popupMenu = nullptr;
    QTimer *m_updateTimer = nullptr;
    // Set while this view moves its partner, so that the partner's own
    // scroll does not come back.
    bool m_syncing = false;
};
