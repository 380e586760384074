/*
 * An options page for choosing, editing, saving and deleting appearance schemes, with sample
 * widgets that show the result. Choosing a scheme copies its values into the controls; editing a
 * control writes them all into a private preview scheme, dresses the samples from it and deselects
 * the scheme name. Tables built once link each combo and check box to its scheme field, so loading
 * and storing are loops over them. Edits without a name are kept in a scheme whose name is empty.
 * Deletions are only marked until SaveOptions stores the controls, makes the scheme active,
 * applies it to the open windows and removes the marked schemes.
 */
#include "app/AppearFm.h"

#include "app/ErrorHandler.h"
#include "gui/BaseF.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"
#include "gui/vtTitlePanel.h"
#include "platform/Exception.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// The dynamic property that names the style controller a sample took.
constexpr char kSampleStyleProperty[] = "kvStyleController";

// Shared by three border combos. Their field tables pair entry 0 with value 0 up to entry 5 with
// value 5, so the order of these texts decides which value is stored.
QStringList BorderEntries()
{
    return {QStringLiteral("None"), QStringLiteral("Single"), QStringLiteral("Thick"),
            QStringLiteral("Flat"), QStringLiteral("3D"),     QStringLiteral("Ultraflat")};
}

// The member list for a combo whose entries stand in the order of their values: 5 gives 0, 1, 2,
// 3, 4.
std::vector<int> AppearEntrySequence(int count)
{
    std::vector<int> members;
    for (int i = 0; i < count; ++i)
        members.push_back(i);
    return members;
}

} // namespace

// BuildFields copies the control pointers into its tables, so it has to run after BuildControls
// has created them. The sample trees filled at the end come from there too.
TAppearFrame::TAppearFrame(QWidget *parent) : TOptionsFrame(parent)
{
    setObjectName(QStringLiteral("frmAppearance"));
    BuildControls();
    BuildFields();
    Localizer->SetExcluded({QStringLiteral("cbScheme"), QStringLiteral("tlCategories"),
                            QStringLiteral("pcOptions"), QStringLiteral("tlSample1"),
                            QStringLiteral("tlSample2"), QStringLiteral("Localizer")});

    // The sample trees.
    const auto item = [](int n) {
        return LocalizedFormat(QStringLiteral("sTreeListSampleItem"), QStringLiteral("Item %d"), {n});
    };
    const auto subItem = [](int n) {
        return LocalizedFormat(QStringLiteral("sTreeListSampleSubItem"), QStringLiteral("Subitem %d"), {n});
    };
    auto *first = new QTreeWidgetItem(tlSample1, {item(1)});
    new QTreeWidgetItem(first, {item(2)});
    // An item can be expanded only once it belongs to a tree. This shows Item 2 under Item 1 from
    // the start, so the preview has a child row and its lines.
    first->setExpanded(true);
    new QTreeWidgetItem(tlSample1, {item(3)});
    new QTreeWidgetItem(tlSample2, {item(1), subItem(1)});
    new QTreeWidgetItem(tlSample2, {item(2), subItem(2)});
}

TAppearFrame::~TAppearFrame() = default;

// Null when there are no application settings, so callers have to test the result before using it.
TAppearanceSchemes *TAppearFrame::Schemes() const
{
    return AppSettings ? AppSettings->GetPreferences()->GetVisual()->GetSchemes() : nullptr;
}

// ---- building ---------------------------------------------------------------------------

QWidget *TAppearFrame::NewPage(const QString &caption, const QString &title)
{
    // Makes a page with a title panel above two halves, settings on the left and samples on the
    // right. The later builders find the halves by the object names paSettings and paSamples, so
    // those names must not change. The caption is kept as a property because FillCategories reads
    // it back for the category tree.
    auto *page = new QWidget(pcOptions);
    page->setProperty("kvCaption", caption);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new TTitlePanel(page);
    panel->SetTitle(title.isEmpty() ? caption : title);
    layout->addWidget(panel);
    m_titles.push_back(panel);
    auto *body = new QHBoxLayout();
    auto *settings = new QWidget(page);
    settings->setObjectName(QStringLiteral("paSettings"));
    auto *grid = new QGridLayout(settings);
    grid->setColumnStretch(1, 1);
    body->addWidget(settings, 1);
    auto *samples = new QGroupBox(QString(), page);
    samples->setObjectName(QStringLiteral("paSamples"));
    // A layout created with a widget as its parent installs itself there, and BuildSamples gets it
    // back through layout().
    new QVBoxLayout(samples);
    body->addWidget(samples, 1);
    layout->addLayout(body, 1);
    // Appended, so the order of the NewPage calls is the order of the pages in the stack.
    pcOptions->addWidget(page);
    return page;
}

QComboBox *TAppearFrame::NewCombo(QWidget *page, const char *name, const QString &label,
                                  const QStringList &entries)
{
    auto *settings = page->findChild<QWidget *>(QStringLiteral("paSettings"));
    auto *grid = static_cast<QGridLayout *>(settings->layout());
    // One past the last row in use, so each control goes under those made before it and the order
    // of the calls is the order on the page.
    const int row = grid->rowCount();
    auto *caption = new QLabel(label, settings);
    // The label takes the combo's name with its two-letter prefix exchanged: cbBarStyle gives
    // laBarStyle. BuildControls relies on this to find and hide one label.
    caption->setObjectName(QStringLiteral("la") + QString::fromLatin1(name).mid(2));
    auto *combo = new QComboBox(settings);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(entries);
    caption->setBuddy(combo);
    grid->addWidget(caption, row, 0);
    grid->addWidget(combo, row, 1);
    // Connected after the entries are added, because filling an empty combo selects its first
    // entry and signals that. SettingChanged would then run the previews before the sample widgets
    // exist.
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { SettingChanged(); });
    return combo;
}

QCheckBox *TAppearFrame::NewCheck(QWidget *page, const char *name, const QString &caption)
{
    auto *settings = page->findChild<QWidget *>(QStringLiteral("paSettings"));
    auto *grid = static_cast<QGridLayout *>(settings->layout());
    auto *box = new QCheckBox(caption, settings);
    box->setObjectName(QString::fromLatin1(name));
    // Takes both columns, since a check box carries its own caption and needs no label beside it.
    grid->addWidget(box, grid->rowCount(), 0, 1, 2);
    connect(box, &QCheckBox::toggled, this, [this] { SettingChanged(); });
    return box;
}

// Adds the scheme row to the layout inherited from the base frame, then makes the pages, their
// settings and finally the samples. The cast below requires that inherited layout to be a
// horizontal box.
void TAppearFrame::BuildControls()
{
    // The scheme row above the categories and pages.
    auto *outer = static_cast<QHBoxLayout *>(layout());
    auto *column = new QVBoxLayout();
    auto *paScheme = new QWidget(this);
    paScheme->setObjectName(QStringLiteral("paScheme"));
    auto *schemeRow = new QHBoxLayout(paScheme);
    schemeRow->setContentsMargins(0, 0, 0, 0);
    auto *laScheme = new QLabel(QStringLiteral("Scheme name"), paScheme);
    laScheme->setObjectName(QStringLiteral("laScheme"));
    cbScheme = new QComboBox(paScheme);
    cbScheme->setObjectName(QStringLiteral("cbScheme"));
    cbScheme->setMinimumWidth(220);
    laScheme->setBuddy(cbScheme);
    aSave = new QAction(QStringLiteral("Save As..."), this);
    aSave->setObjectName(QStringLiteral("aSave"));
    aDelete = new QAction(QStringLiteral("Delete"), this);
    aDelete->setObjectName(QStringLiteral("aDelete"));
    buSave = new QPushButton(aSave->text(), paScheme);
    buSave->setObjectName(QStringLiteral("buSave"));
    buSave->setAutoDefault(false);
    buDelete = new QPushButton(aDelete->text(), paScheme);
    buDelete->setObjectName(QStringLiteral("buDelete"));
    buDelete->setAutoDefault(false);
    // The buttons follow their actions.
    for (const auto &pair : {std::pair{buSave, aSave}, std::pair{buDelete, aDelete}}) {
        QPushButton *button = pair.first;
        QAction *action = pair.second;
        // A click only triggers the action, and a disabled action ignores that. UpdateActions
        // therefore needs to set the actions alone, and the changed signal carries the enabled
        // state and the text over to the buttons.
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, button, [button, action] {
            button->setEnabled(action->isEnabled());
            button->setText(action->text());
        });
    }
    connect(aSave, &QAction::triggered, this, [this] { RunGuarded([this] { SaveSchemeCommand(); }); });
    connect(aDelete, &QAction::triggered, this, [this] { RunGuarded([this] { DeleteSchemeCommand(); }); });
    schemeRow->addWidget(laScheme);
    schemeRow->addWidget(cbScheme, 1);
    schemeRow->addWidget(buSave);
    schemeRow->addWidget(buDelete);
    // The frame's own row: the scheme panel over the categories and pages.
    while (outer->count() > 0) {
        // Empties the inherited row so that its widgets can be placed again under the scheme
        // panel. Deleting a layout item does not delete its widget.
        QLayoutItem *item = outer->takeAt(0);
        if (item->widget())
            item->widget()->setParent(this);
        delete item;
    }
    auto *row = new QHBoxLayout();
    row->addWidget(tlCategories);
    row->addWidget(bvLeft);
    row->addWidget(pcOptions, 1);
    column->addWidget(paScheme);
    column->addLayout(row, 1);
    outer->addLayout(column);
    // Runs when the user picks a scheme. Code that changes the list or its selection blocks the
    // combo's signals first, because SchemeChanged may ask a question and reloads every control;
    // where a reload is wanted it calls SchemeChanged itself.
    connect(cbScheme, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded([this] { SchemeChanged(); }); });

    // Pages.
    tsBars = NewPage(QStringLiteral("Bars and menus"));
    tsBars->setObjectName(QStringLiteral("tsBars"));
    tsTreeLists = NewPage(QStringLiteral("Trees and lists"));
    tsTreeLists->setObjectName(QStringLiteral("tsTreeLists"));
    tsEditControls = NewPage(QStringLiteral("Edit controls"));
    tsEditControls->setObjectName(QStringLiteral("tsEditControls"));
    tsCheckBoxes = NewPage(QStringLiteral("Check boxes"));
    tsCheckBoxes->setObjectName(QStringLiteral("tsCheckBoxes"));
    tsButtons = NewPage(QStringLiteral("Buttons"));
    tsButtons->setObjectName(QStringLiteral("tsButtons"));
    tsPages = NewPage(QStringLiteral("Page controls"));
    tsPages->setObjectName(QStringLiteral("tsPages"));
    tsGroupBoxes = NewPage(QStringLiteral("Group boxes"));
    tsGroupBoxes->setObjectName(QStringLiteral("tsGroupBoxes"));
    tsSplitter = NewPage(QStringLiteral("Splitters"));
    tsSplitter->setObjectName(QStringLiteral("tsSplitter"));
    tsNavBar = NewPage(QStringLiteral("Navigation bar"), QStringLiteral("Navigation bars"));
    tsNavBar->setObjectName(QStringLiteral("tsNavBar"));

    const QStringList barStyles = {QStringLiteral("Standard"), QStringLiteral("Enhanced"),
                                   QStringLiteral("Flat"), QStringLiteral("XP-native"),
                                   QStringLiteral("Office 11")};
    cbBarStyle = NewCombo(tsBars, "cbBarStyle", QStringLiteral("Bar style"), barStyles);
    cbMenuAnimation = NewCombo(tsBars, "cbMenuAnimation", QStringLiteral("Menu animation"),
                               {QStringLiteral("None"), QStringLiteral("Random"), QStringLiteral("Unfold"),
                                QStringLiteral("Slide"), QStringLiteral("Fade")});
    cbDesctopStyle =
        NewCombo(tsBars, "cbDesctopStyle", QStringLiteral("Desktop style"),
                 {QStringLiteral("Standard"), QStringLiteral("Ultra Flat"), QStringLiteral("Flat"),
                  QStringLiteral("XP-native"), QStringLiteral("Office 11")});
    chUseF10 = NewCheck(tsBars, "chUseF10", QStringLiteral("&Use F10 for menu"));
    chSunkenBorder = NewCheck(tsBars, "chSunkenBorder", QStringLiteral("&Sunken border"));
    chShowFullMenus = NewCheck(tsBars, "chShowFullMenus", QStringLiteral("S&how full menus after delay"));
    chFlatCloseButton = NewCheck(tsBars, "chFlatCloseButton", QStringLiteral("&Flat close buttons"));
    chFadedImages = NewCheck(tsBars, "chFadedImages", QStringLiteral("&Gray-scale disabled images"));

    cbTreeLookAndFeel = NewCombo(tsTreeLists, "cbTreeLookAndFeel", QStringLiteral("Look and feel"),
                                 {QStringLiteral("Standard"), QStringLiteral("Flat"),
                                  QStringLiteral("Office 11"), QStringLiteral("Ultraflat")});
    chHideSelection = NewCheck(tsTreeLists, "chHideSelection", QStringLiteral("&Hide selection"));
    chHideFocus = NewCheck(tsTreeLists, "chHideFocus", QStringLiteral("H&ide focus rectangle"));
    // Hidden but still in the field table, so the scheme's value is loaded into it and stored
    // again unchanged.
    chHideFocus->setVisible(false);
    chTreeNativeStyle = NewCheck(tsTreeLists, "chTreeNativeStyle", QStringLiteral("&Native style"));

    cbEditBorderStyle =
        NewCombo(tsEditControls, "cbEditBorderStyle", QStringLiteral("Border style"), BorderEntries());
    cbEditButtonStyle = NewCombo(tsEditControls, "cbEditButtonStyle", QStringLiteral("Button style"),
                                 {QStringLiteral("3D"), QStringLiteral("Flat"), QStringLiteral("Simple"),
                                  QStringLiteral("Hotflat"), QStringLiteral("Ultraflat")});
    cbEditButtonTransparency =
        NewCombo(tsEditControls, "cbEditButtonTransparency", QStringLiteral("Button transparency"),
                 {QStringLiteral("None"), QStringLiteral("Inactive"), QStringLiteral("Always"),
                  QStringLiteral("Hide inactive"), QStringLiteral("Hide unselected")});
    chEditHotTrack = NewCheck(tsEditControls, "chEditHotTrack", QStringLiteral("&Hot track"));
    chEditShadow = NewCheck(tsEditControls, "chEditShadow", QStringLiteral("S&hadow"));
    chEditNative = NewCheck(tsEditControls, "chEditNative", QStringLiteral("&Native style"));
    {
        auto *settings = tsEditControls->findChild<QWidget *>(QStringLiteral("paSettings"));
        auto *grid = static_cast<QGridLayout *>(settings->layout());
        auto *edges = new QGroupBox(QStringLiteral(" Edges "), settings);
        edges->setObjectName(QStringLiteral("gbEdges"));
        auto *e = new QGridLayout(edges);
        // The four edges share one flag set in the scheme, so they are not in the field table.
        // SchemeToControls and ControlsToScheme handle them by hand, and a new edge box would have
        // to be added in both.
        const auto edge = [this, edges, e](const char *name, const QString &caption, int row, int col) {
            auto *box = new QCheckBox(caption, edges);
            box->setObjectName(QString::fromLatin1(name));
            e->addWidget(box, row, col);
            connect(box, &QCheckBox::toggled, this, [this] { SettingChanged(); });
            return box;
        };
        chEditLeft = edge("chEditLeft", QStringLiteral("&Left"), 0, 0);
        chEditTop = edge("chEditTop", QStringLiteral("T&op"), 0, 1);
        chEditRight = edge("chEditRight", QStringLiteral("&Right"), 1, 0);
        chEditBottom = edge("chEditBottom", QStringLiteral("Botto&m"), 1, 1);
        grid->addWidget(edges, grid->rowCount(), 0, 1, 2);
    }

    cbCheckBorderStyle =
        NewCombo(tsCheckBoxes, "cbCheckBorderStyle", QStringLiteral("Border style"), BorderEntries());
    chCheckHotTrack = NewCheck(tsCheckBoxes, "chCheckHotTrack", QStringLiteral("&Hot track"));
    chCheckShadow = NewCheck(tsCheckBoxes, "chCheckShadow", QStringLiteral("S&hadow"));
    chCheckNative = NewCheck(tsCheckBoxes, "chCheckNative", QStringLiteral("&Native style"));

    cbButtonKind =
        NewCombo(tsButtons, "cbButtonKind", QStringLiteral("Button kind"),
                 {QStringLiteral("Standard"), QStringLiteral("Flat"), QStringLiteral("Ultraflat")});
    chButtonNative = NewCheck(tsButtons, "chButtonNative", QStringLiteral("&Native style"));

    cbTabStyle = NewCombo(tsPages, "cbTabStyle", QStringLiteral("Tab style"),
                          {QStringLiteral("Tabs"), QStringLiteral("Buttons"), QStringLiteral("Flat")});
    chTabHotTrack = NewCheck(tsPages, "chTabHotTrack", QStringLiteral("&Hot track"));
    chMultilinePages = NewCheck(tsPages, "chMultilinePages", QStringLiteral("&Multiline pages"));
    chTabNative = NewCheck(tsPages, "chTabNative", QStringLiteral("&Native style"));

    cbGroupLookAndFeel = NewCombo(tsGroupBoxes, "cbGroupLookAndFeel", QStringLiteral("Look and feel"),
                                  {QStringLiteral("Standard"), QStringLiteral("Flat"),
                                   QStringLiteral("Ultraflat"), QStringLiteral("Office11")});
    // Hidden together with its label, but it still carries the scheme's value from loading to
    // storing.
    cbGroupLookAndFeel->setVisible(false);
    if (auto *label = tsGroupBoxes->findChild<QLabel *>(QStringLiteral("laGroupLookAndFeel")))
        label->setVisible(false);
    cbGroupBorderStyle =
        NewCombo(tsGroupBoxes, "cbGroupBorderStyle", QStringLiteral("Border style"), BorderEntries());
    chGroupNative = NewCheck(tsGroupBoxes, "chGroupNative", QStringLiteral("&Native style"));
    chGroupShadow = NewCheck(tsGroupBoxes, "chGroupShadow", QStringLiteral("S&hadow"));

    cbHotZone =
        NewCombo(tsSplitter, "cbHotZone", QStringLiteral("Hot zone"),
                 {QStringLiteral("Windows XP task bar"), QStringLiteral("Media Player 8"),
                  QStringLiteral("Media Player 9"), QStringLiteral("Simple"), QStringLiteral("None")});
    chDragHotZone = NewCheck(tsSplitter, "chDragHotZone", QStringLiteral("Hot &zone drags a splitter"));

    cbNavBarStyle = NewCombo(tsNavBar, "cbNavBarStyle", QStringLiteral("Style"),
                             {QStringLiteral("Office 11"), QStringLiteral("XP"), QStringLiteral("Simple"),
                              QStringLiteral("Advanced")});
    chNavBarBorder = NewCheck(tsNavBar, "chNavBarBorder", QStringLiteral("&Border"));

    for (QWidget *page : {tsBars, tsTreeLists, tsEditControls, tsCheckBoxes, tsButtons, tsPages, tsGroupBoxes,
                          tsSplitter, tsNavBar}) {
        auto *settings = page->findChild<QWidget *>(QStringLiteral("paSettings"));
        auto *grid = static_cast<QGridLayout *>(settings->layout());
        // Stretching the row after the last one pushes the settings to the top of the page. It has
        // to follow the last NewCombo or NewCheck call, because a control added later would land
        // below the stretched row.
        grid->setRowStretch(grid->rowCount(), 1);
    }
    // Needs the pages, whose sample boxes it fills.
    BuildSamples(this);
}

// Fills each page's sample box. These widgets are for show: RunPreviews restyles them, and nothing
// reads their state back into a scheme.
void TAppearFrame::BuildSamples(QWidget *)
{
    const auto samples = [](QWidget *page) {
        return static_cast<QVBoxLayout *>(
            page->findChild<QGroupBox *>(QStringLiteral("paSamples"))->layout());
    };
    const auto host = [](QWidget *page) { return page->findChild<QGroupBox *>(QStringLiteral("paSamples")); };

    // Bars: the dialog docks its sample bars in dcSample.
    {
        QGroupBox *box = host(tsBars);
        dcSample = new QWidget(box);
        dcSample->setObjectName(QStringLiteral("dcSample"));
        auto *dock = new QVBoxLayout(dcSample);
        dock->setContentsMargins(0, 0, 0, 0);
        samples(tsBars)->addWidget(dcSample);
        samples(tsBars)->addStretch(1);
        sbSample = new QStatusBar(box);
        sbSample->setObjectName(QStringLiteral("sbSample"));
        sbSample->setSizeGripEnabled(false);
        for (int i = 1; i <= 3; ++i) {
            auto *panel = new QLabel(QStringLiteral("Panel %1").arg(i), sbSample);
            panel->setObjectName(QStringLiteral("sbSamplePanel%1").arg(i));
            sbSample->addWidget(panel, 1);
        }
        samples(tsBars)->addWidget(sbSample);
    }
    // Trees.
    {
        QGroupBox *box = host(tsTreeLists);
        tlSample1 = new QTreeWidget(box);
        tlSample1->setObjectName(QStringLiteral("tlSample1"));
        tlSample1->setHeaderHidden(true);
        tlSample2 = new QTreeWidget(box);
        tlSample2->setObjectName(QStringLiteral("tlSample2"));
        tlSample2->setColumnCount(2);
        tlSample2->setHeaderLabels({QStringLiteral("Column 1"), QStringLiteral("Column 2")});
        samples(tsTreeLists)->addWidget(tlSample1);
        samples(tsTreeLists)->addWidget(tlSample2);
    }
    // Edit controls.
    {
        QGroupBox *box = host(tsEditControls);
        edSampleText = new QLineEdit(QStringLiteral("Sample text edit"), box);
        edSampleText->setObjectName(QStringLiteral("edSampleText"));
        edSampleButton = new QLineEdit(QStringLiteral("Sample button edit"), box);
        edSampleButton->setObjectName(QStringLiteral("edSampleButton"));
        // The action gives the line edit a button inside its right end, so the sample shows an
        // edit control with a button.
        edSampleButton->addAction(new QAction(QStringLiteral("..."), edSampleButton),
                                  QLineEdit::TrailingPosition);
        lbSample = new QListWidget(box);
        lbSample->setObjectName(QStringLiteral("lbSample"));
        lbSample->addItems({QStringLiteral("Item 1"), QStringLiteral("Item 2"), QStringLiteral("Item 3")});
        lbSample->setMaximumHeight(70);
        meSample = new QPlainTextEdit(box);
        meSample->setObjectName(QStringLiteral("meSample"));
        meSample->setMaximumHeight(60);
        cbSampleCombo = new QComboBox(box);
        cbSampleCombo->setObjectName(QStringLiteral("cbSampleCombo"));
        cbSampleCombo->setEditable(true);
        cbSampleCombo->setEditText(QStringLiteral("Sample combo box"));
        for (QWidget *w : std::initializer_list<QWidget *>{edSampleText, edSampleButton, lbSample, meSample,
                                                           cbSampleCombo})
            samples(tsEditControls)->addWidget(w);
    }
    // Check boxes.
    {
        QGroupBox *box = host(tsCheckBoxes);
        chSampleCheck = new QCheckBox(QStringLiteral("Sample check box"), box);
        chSampleCheck->setObjectName(QStringLiteral("chSampleCheck"));
        chSampleCheck->setChecked(true);
        rbSample = new QRadioButton(QStringLiteral("Sample radio button"), box);
        rbSample->setObjectName(QStringLiteral("rbSample"));
        rgSample = new QGroupBox(QStringLiteral(" Sample radio group "), box);
        rgSample->setObjectName(QStringLiteral("rgSample"));
        // Radio buttons exclude one another among those with the same parent. The pair inside this
        // group is therefore independent of the single radio button beside it.
        auto *radios = new QVBoxLayout(rgSample);
        auto *r1 = new QRadioButton(QStringLiteral("Sample radio item 1"), rgSample);
        r1->setChecked(true);
        radios->addWidget(r1);
        radios->addWidget(new QRadioButton(QStringLiteral("Sample radio item 2"), rgSample));
        samples(tsCheckBoxes)->addWidget(chSampleCheck);
        samples(tsCheckBoxes)->addWidget(rbSample);
        samples(tsCheckBoxes)->addWidget(rgSample);
        samples(tsCheckBoxes)->addStretch(1);
    }
    // Buttons.
    {
        QGroupBox *box = host(tsButtons);
        buSample1 = new QPushButton(QStringLiteral("Sample button 1"), box);
        buSample1->setObjectName(QStringLiteral("buSample1"));
        buSample2 = new QPushButton(QStringLiteral("Sample button 2"), box);
        buSample2->setObjectName(QStringLiteral("buSample2"));
        buSample3 = new QPushButton(QStringLiteral("Sample button 3"), box);
        buSample3->setObjectName(QStringLiteral("buSample3"));
        auto *menu = new QMenu(buSample3);
        menu->addAction(QStringLiteral("Sample button 3"));
        buSample3->setMenu(menu);
        for (QPushButton *b : {buSample1, buSample2, buSample3}) {
            // Push buttons in a dialog can take over the default role when focused. Switched off,
            // a sample button does not catch the Enter key of the options dialog.
            b->setAutoDefault(false);
            samples(tsButtons)->addWidget(b);
        }
        samples(tsButtons)->addStretch(1);
    }
    // Page controls.
    {
        QGroupBox *box = host(tsPages);
        pcSample = new QTabWidget(box);
        pcSample->setObjectName(QStringLiteral("pcSample"));
        for (int i = 1; i <= 3; ++i)
            pcSample->addTab(new QWidget(pcSample), QStringLiteral("Tab %1").arg(i));
        samples(tsPages)->addWidget(pcSample);
    }
    // Group boxes.
    {
        QGroupBox *box = host(tsGroupBoxes);
        gbSample = new QGroupBox(QStringLiteral(" Sample group "), box);
        gbSample->setObjectName(QStringLiteral("gbSample"));
        auto *checks = new QVBoxLayout(gbSample);
        auto *c1 = new QCheckBox(QStringLiteral("Sample check box 1"), gbSample);
        c1->setChecked(true);
        auto *c3 = new QCheckBox(QStringLiteral("Sample check box 3"), gbSample);
        // Disabled on purpose, so that the group sample includes the disabled look.
        c3->setEnabled(false);
        checks->addWidget(c1);
        checks->addWidget(new QCheckBox(QStringLiteral("Sample check box 2"), gbSample));
        checks->addWidget(c3);
        samples(tsGroupBoxes)->addWidget(gbSample);
        samples(tsGroupBoxes)->addStretch(1);
    }
    // Splitters.
    {
        QGroupBox *box = host(tsSplitter);
        spSample1 = new QSplitter(Qt::Horizontal, box);
        spSample1->setObjectName(QStringLiteral("spSample1"));
        spSample2 = new QSplitter(Qt::Vertical, spSample1);
        spSample2->setObjectName(QStringLiteral("spSample2"));
        const auto pane = [](QWidget *parent) {
            auto *frame = new QFrame(parent);
            frame->setFrameShape(QFrame::StyledPanel);
            frame->setMinimumSize(40, 40);
            return frame;
        };
        spSample1->addWidget(pane(spSample1));
        // addWidget appends, or moves a widget that is already in the splitter to the end. The
        // plain pane therefore stands on the left and the nested vertical splitter on the right.
        spSample1->addWidget(spSample2);
        spSample2->addWidget(pane(spSample2));
        spSample2->addWidget(pane(spSample2));
        samples(tsSplitter)->addWidget(spSample1);
    }
    // Navigation bar.
    {
        QGroupBox *box = host(tsNavBar);
        nbSample = new QToolBox(box);
        nbSample->setObjectName(QStringLiteral("nbSample"));
        // Adds one section to the tool box with a flat button for each link. The trailing stretch
        // keeps the buttons at the top, and the buttons have no action connected.
        const auto group = [this](const QString &caption, const QStringList &links) {
            auto *page = new QWidget(nbSample);
            auto *l = new QVBoxLayout(page);
            for (const QString &link : links) {
                auto *button = new QToolButton(page);
                button->setText(link);
                button->setAutoRaise(true);
                l->addWidget(button);
            }
            l->addStretch(1);
            nbSample->addItem(page, caption);
        };
        group(QStringLiteral("General"),
              {QStringLiteral("Compile"), QStringLiteral("Print"), QStringLiteral("Show SQL help")});
        group(QStringLiteral("Edit"), {QStringLiteral("Load from file"), QStringLiteral("Save to file")});
        samples(tsNavBar)->addWidget(nbSample);
    }
}

// Every setting control with the scheme field it edits.
void TAppearFrame::BuildFields()
{
// Entry i of the combo stands for the scheme value members[i]. The value noSelection is stored
// when no entry is selected, where -1 leaves the scheme's own value alone; other is the entry
// shown for a value outside members, where -1 shows none. The group and field names are pasted
// into the accessors, so BarOptions and BarStyle read GetBarOptions()->BarStyle, and decltype
// turns the int back into the field's own type.
#define KV_COMBO(combo, members, noSelection, other, group, field)                                           \
    m_combos.push_back(TComboField{                                                                          \
        combo, members, noSelection, other,                                                                  \
        [](const TAppearanceScheme *s) { return int(s->Get##group()->field); },                              \
        [](TAppearanceScheme *s, int v) { s->Get##group()->field = decltype(s->Get##group()->field)(v); }})
// The same pairing for a check box. It needs no member list, as the box's state is the value.
#define KV_CHECK(check, group, field)                                                                        \
    m_checks.push_back(TCheckField{check,                                                                    \
                                   [](const TAppearanceScheme *s) { return bool(s->Get##group()->field); },  \
                                   [](TAppearanceScheme *s, bool v) { s->Get##group()->field = v; }})

    KV_COMBO(cbBarStyle, AppearEntrySequence(5), -1, -1, BarOptions, BarStyle);
    KV_COMBO(cbMenuAnimation, AppearEntrySequence(5), -1, -1, BarOptions, MenuAnimations);
    // A desktop style with nothing selected is stored as bmsFlat, where the two combos above leave
    // the scheme's value as it is.
    KV_COMBO(cbDesctopStyle, AppearEntrySequence(5), int(bmsFlat), -1, BarOptions, DesktopStyle);
    KV_CHECK(chUseF10, BarOptions, UseF10);
    KV_CHECK(chSunkenBorder, BarOptions, SunkenBorder);
    KV_CHECK(chShowFullMenus, BarOptions, ShowFullMenus);
    KV_CHECK(chFlatCloseButton, BarOptions, FlatCloseButton);
    KV_CHECK(chFadedImages, BarOptions, FadedImages);
    // The member list has to follow the captions given to NewCombo. Here Office 11 comes before
    // Ultraflat, while the group box combo below has them the other way round. The parentheses
    // keep the preprocessor from splitting the list at its commas.
    KV_COMBO(cbTreeLookAndFeel, (std::vector<int>{lfStandard, lfFlat, lfOffice11, lfUltraFlat}), -1, -1,
             TreeListOptions, Kind);
    KV_CHECK(chHideSelection, TreeListOptions, HideSelection);
    KV_CHECK(chHideFocus, TreeListOptions, HideFocus);
    KV_CHECK(chTreeNativeStyle, TreeListOptions, NativeStyle);
    KV_COMBO(cbEditBorderStyle, AppearEntrySequence(6), -1, -1, EditCtrlOptions, BorderStyle);
    // btsDefault has no entry of its own. A scheme holding it shows entry 4, Ultraflat, and it is
    // the value stored when nothing is selected.
    KV_COMBO(cbEditButtonStyle, (std::vector<int>{bts3D, btsFlat, btsSimple, btsHotFlat, btsUltraFlat}),
             int(btsDefault), 4, EditCtrlOptions, ButtonStyle);
    KV_COMBO(cbEditButtonTransparency, AppearEntrySequence(5), -1, -1, EditCtrlOptions, ButtonTransparency);
    KV_CHECK(chEditHotTrack, EditCtrlOptions, HotTrack);
    KV_CHECK(chEditShadow, EditCtrlOptions, Shadow);
    KV_CHECK(chEditNative, EditCtrlOptions, NativeStyle);
    KV_COMBO(cbCheckBorderStyle, AppearEntrySequence(6), -1, -1, CheckBoxOptions, BorderStyle);
    KV_CHECK(chCheckHotTrack, CheckBoxOptions, HotTrack);
    KV_CHECK(chCheckShadow, CheckBoxOptions, Shadow);
    KV_CHECK(chCheckNative, CheckBoxOptions, NativeStyle);
    // The list has three kinds; any other kind in a scheme, such as lfOffice11, is shown as entry
    // 2, Ultraflat. The tab style combo below works the same way.
    KV_COMBO(cbButtonKind, (std::vector<int>{lfStandard, lfFlat, lfUltraFlat}), -1, 2, ButtonOptions, Kind);
    KV_CHECK(chButtonNative, ButtonOptions, NativeStyle);
    KV_COMBO(cbTabStyle, (std::vector<int>{lfStandard, lfFlat, lfUltraFlat}), -1, 2, TabCtrlOptions, Kind);
    KV_CHECK(chTabHotTrack, TabCtrlOptions, HotTrack);
    KV_CHECK(chMultilinePages, TabCtrlOptions, Multiline);
    KV_CHECK(chTabNative, TabCtrlOptions, NativeStyle);
    KV_COMBO(cbGroupLookAndFeel, (std::vector<int>{lfStandard, lfFlat, lfUltraFlat, lfOffice11}), -1, -1,
             GroupBoxOptions, Kind);
    // Values outside 0 to 5 are shown as entry 5, and no selection is stored as ebsUltraFlat,
    // unlike the other two border combos, which then keep the scheme's value.
    KV_COMBO(cbGroupBorderStyle, AppearEntrySequence(6), int(ebsUltraFlat), 5, GroupBoxOptions, BorderStyle);
    KV_CHECK(chGroupNative, GroupBoxOptions, NativeStyle);
    KV_CHECK(chGroupShadow, GroupBoxOptions, Shadow);
    KV_COMBO(cbHotZone, AppearEntrySequence(5), int(hzXP), -1, SplitterOptions, HotZone);
    KV_CHECK(chDragHotZone, SplitterOptions, HotZoneDrag);
    KV_COMBO(cbNavBarStyle, (std::vector<int>{nsOffice11, nsXP, nsSimple, nsAdvanced}), -1, -1, NavBarOptions,
             Style);
    KV_CHECK(chNavBarBorder, NavBarOptions, Border);
#undef KV_COMBO
#undef KV_CHECK
}

// ---- categories -------------------------------------------------------------------------

void TAppearFrame::FillCategories()
{
    // The navigation-bar page has no node: no window of the program shows
    // a navigation bar.
    const QWidget *pages[] = {tsBars,    tsTreeLists, tsEditControls, tsCheckBoxes,
                              tsButtons, tsPages,     tsGroupBoxes,   tsSplitter};
    // The caption comes from the property NewPage set, and the index is asked of the stack, so a
    // node still opens its own page if the order of the pages changes.
    for (const QWidget *page : pages)
        AddCategory(page->property("kvCaption").toString(), pcOptions->indexOf(const_cast<QWidget *>(page)));
}

// Each page's help number is 10 above the one before: page 0 gives 7310, page 3 gives 7340. The
// navigation bar page shares the number of page 0, and an index out of range gives 0.
int TAppearFrame::PageHelpContext(int page) const
{
    if (page == pgNavBar)
        return 7310;
    return page >= 0 && page < AppearPageCount ? 7310 + 10 * page : 0;
}

// ---- loading and storing ----------------------------------------------------------------

void TAppearFrame::LoadOptions()
{
    m_updating = false;
    // The samples work on copies of the shared style controllers, so previewing does not change
    // the edit controls of the open windows. SaveOptions is what updates the shared ones.
    if (dmGlobal) {
        scSampleEdit = dmGlobal->escGlobal4();
        scSampleCheck = dmGlobal->cscGlobal4();
    }
    // Fills the list before the active scheme is looked up in it. The look-up goes by name because
    // the list leaves out unnamed and marked schemes, so its positions can differ from the
    // collection's. An active scheme without a name is not found, nothing is selected, and
    // SchemeChanged then loads the unnamed scheme.
    FillSchemeList();
    const TAppearanceOptions *visual = AppSettings ? AppSettings->GetPreferences()->GetVisual() : nullptr;
    {
        const QSignalBlocker blocker(cbScheme);
        if (const TAppearanceScheme *active = visual ? visual->GetActiveSchemeItem() : nullptr)
            cbScheme->setCurrentIndex(cbScheme->findText(active->GetSchemeName(), Qt::MatchExactly));
        else
            cbScheme->setCurrentIndex(
                visual && visual->GetActiveScheme() < cbScheme->count() ? visual->GetActiveScheme() : -1);
    }
    // The selection above was made with signals blocked, so the controls are loaded by this call,
    // once.
    SchemeChanged();
}

void TAppearFrame::SchemeToControls(const TAppearanceScheme *scheme)
{
    // Held while the controls are set, because each change signals SettingChanged, which would run
    // the previews again and deselect the scheme being loaded.
    m_updating = true;
    if (scheme) {
        for (const TComboField &f : m_combos) {
            const int member = f.Get(scheme);
            int entry = -1;
            for (size_t i = 0; i < f.Members.size(); ++i)
                if (f.Members[i] == member)
                    entry = int(i);
            // A value without an entry falls back to the entry named in the table. Storing the
            // controls afterwards writes that entry's value, not the one the scheme had.
            if (entry < 0)
                entry = f.OtherEntry;
            f.Combo->setCurrentIndex(entry);
        }
        for (const TCheckField &f : m_checks)
            f.Check->setChecked(f.Get(scheme));
        const TBorders edges = scheme->GetEditCtrlOptions()->Edges;
        chEditLeft->setChecked(edges.testFlag(bLeft));
        chEditTop->setChecked(edges.testFlag(bTop));
        chEditRight->setChecked(edges.testFlag(bRight));
        chEditBottom->setChecked(edges.testFlag(bBottom));
        // The whole scheme is copied, not just the shown fields, so values for which no entry is
        // selected are still in the preview when RunPreviews writes over it.
        m_preview.Assign(scheme);
    }
    // Runs for a null scheme as well, where the controls keep what they show and the samples are
    // dressed from that.
    RunPreviews();
    m_updating = false;
}

// Copies what the controls show into the scheme. It serves both the private preview and the stored
// schemes, and null is ignored.
void TAppearFrame::ControlsToScheme(TAppearanceScheme *scheme)
{
    if (!scheme)
        return;
    // The edit style's kind follows the built-in schemes.
    const int index = scheme->GetIndex();
    // Of the built-in schemes, index 0 gives lfOffice11, 1 and 3 give lfFlat and the rest
    // lfStandard, so this depends on their order. For a custom scheme, or one outside the stored
    // collection, the sample keeps the kind it had.
    if (index >= 0 && index < BuiltInSchemeCount && scheme->GetCollection() == Schemes())
        scSampleEdit.Kind = index == 0 ? lfOffice11 : (index == 1 || index == 3) ? lfFlat : lfStandard;
    for (const TComboField &f : m_combos) {
        const int entry = f.Combo->currentIndex();
        // A selected entry stores its member. With none selected the table's substitute is stored,
        // and if that is -1 the scheme's value stays.
        if (entry >= 0 && entry < int(f.Members.size()))
            f.Set(scheme, f.Members[size_t(entry)]);
        else if (f.NoSelection >= 0)
            f.Set(scheme, f.NoSelection);
    }
    for (const TCheckField &f : m_checks)
        f.Set(scheme, f.Check->isChecked());
    // Built up from nothing, so an unticked edge is cleared in the scheme: Left and Top ticked
    // give just bLeft and bTop.
    TBorders edges;
    if (chEditLeft->isChecked())
        edges |= bLeft;
    if (chEditTop->isChecked())
        edges |= bTop;
    if (chEditRight->isChecked())
        edges |= bRight;
    if (chEditBottom->isChecked())
        edges |= bBottom;
    scheme->GetEditCtrlOptions()->Edges = edges;
}

// Handles an edit by the user; changes made while a scheme is being loaded return at once.
void TAppearFrame::SettingChanged()
{
    if (m_updating)
        return;
    RunPreviews();
    // The shown values are now a custom, unnamed scheme.
    const QSignalBlocker blocker(cbScheme);
    // The signal is blocked because SchemeChanged would take the empty selection as a wish to load
    // the unnamed scheme and overwrite the edit just made. UpdateActions is then called by hand:
    // Save As becomes available and Delete does not.
    cbScheme->setCurrentIndex(-1);
    UpdateActions();
}

void TAppearFrame::RunPreviews()
{
    // The shown values as a scheme, written over the last loaded one so
    // that members without a selected entry keep theirs.
    const bool updating = m_updating;
    // The previous state is put back afterwards instead of false, because SchemeToControls calls
    // this while it still holds the flag.
    m_updating = true;
    ControlsToScheme(&m_preview);
    m_updating = updating;
    // This combo's entries equal their values, so the entry can be compared with the style
    // directly. Disabling the box leaves its tick alone, and that is still stored.
    chFadedImages->setEnabled(cbBarStyle->currentIndex() != int(bmsOffice11));

    const TAppearanceEditCtrlOptions *e = m_preview.GetEditCtrlOptions();
    // With no border style selected the sample keeps the one it has. The same test guards the
    // transparency and the check box border below.
    if (cbEditBorderStyle->currentIndex() >= 0)
        scSampleEdit.BorderStyle = e->BorderStyle;
    scSampleEdit.ButtonStyle = e->ButtonStyle;
    if (cbEditButtonTransparency->currentIndex() >= 0)
        scSampleEdit.ButtonTransparency = e->ButtonTransparency;
    scSampleEdit.HotTrack = e->HotTrack;
    scSampleEdit.Shadow = e->Shadow;
    scSampleEdit.Edges = e->Edges;
    scSampleEdit.NativeStyle = e->NativeStyle;
    const TAppearanceCheckBoxOptions *c = m_preview.GetCheckBoxOptions();
    if (cbCheckBorderStyle->currentIndex() >= 0)
        scSampleCheck.BorderStyle = c->BorderStyle;
    scSampleCheck.HotTrack = c->HotTrack;
    scSampleCheck.Shadow = c->Shadow;
    scSampleCheck.NativeStyle = c->NativeStyle;

    // The looks Qt widgets can show, through the data module's mapping.
    QWidget *const samples[] = {dcSample,  sbSample, tlSample1, tlSample2, buSample1, buSample2,
                                buSample3, pcSample, gbSample,  spSample1, nbSample};
    // The edit samples are not in this list, because they get their look from the style sheet made
    // from scSampleEdit below.
    for (QWidget *sample : samples)
        ApplySchemeToWidgets(sample, &m_preview);
    // The sample style controllers: the edit controls and the check boxes.
    const QString sheet = EditStyleSheet(scSampleEdit);
    for (QWidget *edit :
         std::initializer_list<QWidget *>{edSampleText, edSampleButton, lbSample, meSample, cbSampleCombo}) {
        edit->setStyleSheet(sheet);
        edit->setProperty(kSampleStyleProperty, QStringLiteral("scSampleEdit"));
    }
    // With this attribute Qt repaints a widget when the mouse enters or leaves it, which a hover
    // effect depends on. The radio buttons inside the group are widgets of their own and get it in
    // the loop below.
    for (QWidget *check : std::initializer_list<QWidget *>{chSampleCheck, rbSample, rgSample})
        check->setAttribute(Qt::WA_Hover, scSampleCheck.HotTrack);
    for (QRadioButton *radio : rgSample->findChildren<QRadioButton *>())
        radio->setAttribute(Qt::WA_Hover, scSampleCheck.HotTrack);
    // The navigation bar: its view and its single border.
    const TAppearanceNavBarOptions *n = m_preview.GetNavBarOptions();
    nbSample->setProperty("kvNavBarView", NavStyleToNavBarView(n->Style));
    nbSample->setFrameShape(n->Border ? QFrame::Box : QFrame::NoFrame);
}

// ---- the scheme list --------------------------------------------------------------------

TAppearanceScheme *TAppearFrame::UnnamedScheme() const
{
    TAppearanceSchemes *schemes = Schemes();
    // The unnamed scheme is the one whose name is empty. This is why an empty name cannot be given
    // to a saved scheme.
    const int index = schemes ? schemes->IndexOfName(QString()) : -1;
    return index >= 0 ? schemes->GetItem(index) : nullptr;
}

QString TAppearFrame::ProposedSchemeName() const
{
    TAppearanceSchemes *schemes = Schemes();
    // Counts up to the first free name: with New Scheme 1 and New Scheme 2 present the result is
    // New Scheme 3. Schemes marked for deletion are still in the collection, so their names count
    // as taken.
    for (int n = 1;; ++n) {
        const QString name =
            LocalizedFormat(QStringLiteral("sNewScheme"), QStringLiteral("New Scheme %d"), {n});
        if (!schemes || schemes->IndexOfName(name) < 0)
            return name;
    }
}

// Rebuilds the list and keeps the selection by name, falling back to the first entry. With signals
// blocked the controls are not reloaded, so a caller that needs them to match the selection has to
// see to that.
void TAppearFrame::FillSchemeList()
{
    const QSignalBlocker blocker(cbScheme);
    const QString shown = cbScheme->currentIndex() >= 0 ? cbScheme->currentText() : QString();
    cbScheme->setUpdatesEnabled(false);
    cbScheme->clear();
    if (TAppearanceSchemes *schemes = Schemes())
        for (int i = 0; i < schemes->Count(); ++i) {
            const TAppearanceScheme *scheme = schemes->GetItem(i);
            // Skipping these makes list positions differ from collection indexes, so other methods
            // go from the list to a scheme by name. The tests against BuiltInSchemeCount count on
            // the built-in schemes standing first in the list.
            if (!scheme->GetSchemeName().isEmpty() && !scheme->MarkedForDeletion)
                cbScheme->addItem(scheme->GetSchemeName());
        }
    const int at = shown.isEmpty() ? -1 : cbScheme->findText(shown, Qt::MatchExactly);
    cbScheme->setCurrentIndex(at >= 0 ? at : (cbScheme->count() > 0 ? 0 : -1));
    cbScheme->setUpdatesEnabled(true);
    UpdateActions();
}

void TAppearFrame::DeleteSchemeAt(int index)
{
    TAppearanceSchemes *schemes = Schemes();
    if (!schemes || index < 0 || index >= schemes->Count())
        return;
    // The active index keeps pointing at the same scheme; when that scheme
    // goes, the default one becomes active.
    TAppearanceOptions *visual = AppSettings->GetPreferences()->GetVisual();
    // With scheme 5 active, deleting 3 makes it 4, deleting 7 leaves it at 5, and deleting 5
    // itself switches to the default scheme.
    const int active = visual->GetActiveScheme();
    schemes->Delete(index);
    if (active == index)
        visual->SetActiveScheme(DefaultSchemeIndex());
    else if (active > index)
        visual->SetActiveScheme(active - 1);
}

void TAppearFrame::SchemeChanged()
{
    TAppearanceSchemes *schemes = Schemes();
    if (!schemes)
        return;
    // Nothing selected means custom values: the unnamed scheme is loaded if there is one, and
    // otherwise the controls stay as they are.
    if (cbScheme->currentIndex() < 0) {
        if (TAppearanceScheme *unnamed = UnnamedScheme())
            SchemeToControls(unnamed);
        UpdateActions();
        return;
    }
    // Remembered as text, because saving or deleting the unnamed scheme below rebuilds the list
    // and shifts its positions.
    const QString chosen = cbScheme->currentText();
    // Leaving the unnamed scheme for a named one: it is either saved under a name or dropped. The
    // controls are reloaded only further down, so SaveSchemeAs still stores what they showed
    // before the switch.
    if (TAppearanceScheme *unnamed = UnnamedScheme()) {
        bool saved = false;
        if (ConfirmDlg(LocalizedString(QStringLiteral("sDoYouWantSaveScheme"),
                                       QStringLiteral("Do you wish to save current scheme?")))) {
            QString name = ProposedSchemeName();
            saved = SaveSchemeAs(unnamed, name);
        }
        // SaveSchemeAs may itself delete the unnamed scheme when it overwrites another, but it
        // then returns true. A false result means the pointer is still valid here.
        if (!saved)
            DeleteSchemeAt(unnamed->GetIndex());
        // The list may have changed under the choice: keep the chosen name.
        FillSchemeList();
        const QSignalBlocker blocker(cbScheme);
        cbScheme->setCurrentIndex(cbScheme->findText(chosen, Qt::MatchExactly));
    }
    const int index = schemes->IndexOfName(chosen);
    // The controls get the chosen scheme only now, after the old values have been saved or given
    // up.
    if (index >= 0)
        SchemeToControls(schemes->GetItem(index));
    UpdateActions();
}

// Asks for a name and stores the controls under it; the caller gets the name as entered back
// through the reference. Cancel, a blank name, a built-in name or a refused overwrite returns
// false before any scheme is changed. An unused name goes to the scheme passed in, or to a new one
// when that is null.
bool TAppearFrame::SaveSchemeAs(TAppearanceScheme *scheme, QString &name)
{
    TAppearanceSchemes *schemes = Schemes();
    if (!schemes)
        return false;
    if (!InputQueryEx(
            LocalizedString(QStringLiteral("sSaveVisualScheme"), QStringLiteral("Save visual scheme")),
            LocalizedString(QStringLiteral("sSchemeName"), QStringLiteral("Scheme name")), name))
        return false;
    // A scheme without a name is the unnamed one: a blank name saves nothing.
    if (name.trimmed().isEmpty())
        return false;
    // A name that already belongs to the scheme being saved is no conflict, so saving under the
    // same name goes through without a question.
    const int existing = schemes->IndexOfName(name);
    TAppearanceScheme *target = scheme;
    if (existing >= 0 && schemes->GetItem(existing) != scheme) {
        // The built-in schemes are never overwritten, and no two schemes
        // share a name (a look-up by name would find only the first).
        if (existing < BuiltInSchemeCount) {
            ShowErrorDlg(LocalizedFormat(QStringLiteral("sSchemeBuiltIn"),
                                         QStringLiteral("Scheme '%s' is built in and cannot be overwritten."),
                                         {name}));
            return false;
        }
        if (!ConfirmDlg(LocalizedFormat(QStringLiteral("sSchemeAlreadyExists"),
                                        QStringLiteral("Scheme '%s' already exists. Overwrite?"), {name})))
            return false;
        // The target is held as a pointer, not an index, since deleting the unnamed scheme next
        // can move the indexes.
        target = schemes->GetItem(existing);
        // The unnamed scheme's values now stand under the name.
        if (scheme && scheme->GetSchemeName().isEmpty())
            DeleteSchemeAt(scheme->GetIndex());
    } else if (!target) {
        target = schemes->Add();
    }
    // FillSchemeList would select the first entry if nothing was selected. Putting the old
    // position back leaves the choice of the new selection to the caller.
    const int position = cbScheme->currentIndex();
    target->SetSchemeName(name);
    ControlsToScheme(target);
    FillSchemeList();
    {
        const QSignalBlocker blocker(cbScheme);
        cbScheme->setCurrentIndex(position < cbScheme->count() ? position : -1);
    }
    UpdateActions();
    return true;
}

void TAppearFrame::SaveSchemeCommand()
{
    TAppearanceSchemes *schemes = Schemes();
    if (!schemes)
        return;
    // With a name selected the dialog proposes that name and saves into that scheme. Without one
    // it proposes a free name and takes the unnamed scheme, or null, for which SaveSchemeAs adds a
    // new scheme.
    const bool selected = cbScheme->currentIndex() >= 0;
    QString name = selected ? cbScheme->currentText() : ProposedSchemeName();
    TAppearanceScheme *scheme = nullptr;
    if (selected) {
        const int index = schemes->IndexOfName(cbScheme->currentText());
        // A built-in scheme is left as null, so it is not passed on as the one to write to.
        if (index >= BuiltInSchemeCount)
            scheme = schemes->GetItem(index);
    } else {
        scheme = UnnamedScheme();
    }
    if (!SaveSchemeAs(scheme, name))
        return;
    const QSignalBlocker blocker(cbScheme);
    // The controls already show the saved values, so the name is selected with signals blocked and
    // nothing is reloaded.
    cbScheme->setCurrentIndex(cbScheme->findText(name, Qt::MatchExactly));
    UpdateActions();
}

void TAppearFrame::DeleteSchemeCommand()
{
    TAppearanceSchemes *schemes = Schemes();
    // Also covers an empty selection, whose index is -1.
    if (!schemes || cbScheme->currentIndex() < BuiltInSchemeCount)
        return;
    const QString shown = cbScheme->currentText();
    if (!ConfirmDlg(LocalizedFormat(QStringLiteral("sDoYouWantDeleteScheme"),
                                    QStringLiteral("Do you really want to delete current scheme '%s'?"),
                                    {shown})))
        return;
    const int index = schemes->IndexOfName(shown);
    // The scheme is only marked here and drops out of the list. It stays in the collection until
    // SaveOptions removes it, and ClearDeletionMarks can still take the mark back.
    if (index >= BuiltInSchemeCount)
        schemes->GetItem(index)->MarkedForDeletion = true;
    FillSchemeList();
    {
        const QSignalBlocker blocker(cbScheme);
        cbScheme->setCurrentIndex(
            schemes->Count() > 0 ? cbScheme->findText(schemes->GetItem(0)->GetSchemeName(), Qt::MatchExactly)
                                 : -1);
    }
    // Called directly because the selection above was made with signals blocked; it loads the
    // first scheme into the controls.
    SchemeChanged();
}

// No selection allows Save As only, a built-in scheme neither action, a custom scheme both.
void TAppearFrame::UpdateActions()
{
    const int entry = cbScheme->currentIndex();
    aSave->setEnabled(entry < 0 || entry >= BuiltInSchemeCount);
    aDelete->setEnabled(entry >= BuiltInSchemeCount);
}

// Withdraws the pending deletions. The list is not refilled here, so the schemes show up again at
// the next FillSchemeList.
void TAppearFrame::ClearDeletionMarks()
{
    if (TAppearanceSchemes *schemes = Schemes())
        for (int i = 0; i < schemes->Count(); ++i)
            schemes->GetItem(i)->MarkedForDeletion = false;
}

void TAppearFrame::ApplyScheme(TAppearanceScheme *scheme)
{
    if (!AppSettings || !scheme)
        return;
    // Set before the loop, because ApplyFormAppearance is given just the window and not the
    // scheme.
    AppSettings->GetPreferences()->GetVisual()->SetActiveScheme(scheme->GetIndex());
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // The two casts cover the ordinary forms and the main form, which is built on another
        // base. Forms embedded at any depth inside a window are not top-level and are picked up by
        // the search below.
        if (dynamic_cast<TBaseForm *>(window) || dynamic_cast<TBaseFormOn<TQuenBaseMainForm> *>(window))
            ApplyFormAppearance(window);
        for (TBaseForm *inner : window->findChildren<TBaseForm *>())
            ApplyFormAppearance(inner);
    }
}

// Stores the shown values and makes them the active scheme. The exception for a failed save comes
// last, after the schemes in memory and the open windows have already changed.
void TAppearFrame::SaveOptions()
{
    TAppearanceSchemes *schemes = Schemes();
    if (!schemes)
        return;
    // 1. The chosen scheme, or the unnamed one (made when missing).
    TAppearanceScheme *target = nullptr;
    if (cbScheme->currentIndex() >= 0) {
        const int index = schemes->IndexOfName(cbScheme->currentText());
        if (index >= 0)
            target = schemes->GetItem(index);
    }
    // Nothing selected, or a name no longer in the collection, means the values go to the unnamed
    // scheme.
    if (!target)
        target = UnnamedScheme();
    if (!target) {
        target = schemes->Add();
        // The empty name is what lets UnnamedScheme find this one later.
        target->SetSchemeName(QString());
    }
    TAppearanceOptions *visual = AppSettings->GetPreferences()->GetVisual();
    // 2. and 3. Active, written, and (4.) the shared styles taken from it
    // before the windows apply it.
    visual->SetActiveScheme(target->GetIndex());
    ControlsToScheme(target);
    if (dmGlobal)
        dmGlobal->ApplyEditStyles(target);
    ApplyScheme(target);
    // 5. The marked schemes go; the active one stays the chosen scheme.
    for (int i = schemes->Count() - 1; i >= 0; --i)
        if (schemes->GetItem(i)->MarkedForDeletion && schemes->GetItem(i) != target)
            schemes->Delete(i);
    // Set a second time because the deletions may have moved the target: if it was at 7 and the
    // scheme at 5 was removed, it is now at 6.
    visual->SetActiveScheme(target->GetIndex());
    // 6.
    if (!AppSettings->Save())
        throw Exception(AppSettings->GetLastErrorMessage());
}
