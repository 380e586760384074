#pragma once

// The generic options frame: a category tree beside a stack of pages with
// hidden tabs. Every category node carries the index of the page it shows;
// the window the frame stands on takes the help context of the shown page.
// Descendants build the categories and move the settings into the controls
// and back.

#include "gui/LocFm.h"

class QFrame;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TOptionsFrame : public TLocalizedFrame
{
    Q_OBJECT
public:
    explicit TOptionsFrame(QWidget *parent = nullptr);
    ~TOptionsFrame() override;
    QString DesignClassName() const override { return QStringLiteral("TOptionsFrame"); }

    QFrame *bvLeft = nullptr;
    QStackedWidget *pcOptions = nullptr;
    QTreeWidget *tlCategories = nullptr;

    // Fills the controls from the settings.
    virtual void LoadOptions() = 0;
    // Writes the controls to the settings.
    virtual void SaveOptions() = 0;
    // Builds the category nodes.
    virtual void FillCategories() = 0;
    // Runs after the categories were built.
    virtual void AfterFillCategories() = 0;
    // The categories, the first node focused with its page shown, then the
    // controls from the settings.
    virtual void Initialize();
    // Writes the controls to the settings.
    void Apply() { SaveOptions(); }

    // The help context of a page; 0 leaves the window's own.
    virtual int PageHelpContext(int page) const
    {
        (void)page;
        return 0;
    }
    // The page the focused category shows; -1 before the first.
    int ActivePage() const;

protected:
    // A node under `parent` (a root without one) with its text and page.
    QTreeWidgetItem *AddCategory(const QString &text, int pageIndex, QTreeWidgetItem *parent = nullptr);
    // The page of the focused node, when it has one, and its help context.
    void CategoryChanged(QTreeWidgetItem *current);
};
