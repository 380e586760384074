/*
 * Lets the user edit the application's settings on a private copy and brings them into AppSettings
 * only after OK. The constructor takes the copy, builds the pages and fills the language list; the
 * first show loads the other controls from the copy. SaveToSettings collects the controls into the
 * copy, hands it to AppSettings, switches the language and saves. ShowEnvironmentOptions runs
 * these steps in order and then refreshes the open forms, even when saving failed. Cancel just
 * drops the copy with the dialog.
 */
#include "app/OptionsF.h"

#include "app/AddLangF.h"
#include "app/ErrorHandler.h"
#include "app/KVL_GUI_CommonFunx.h"
#include "app/OkCancelFr.h"
#include "app/uCompareOptionsFrm.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"
#include "platform/Exception.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

namespace
{

// Data roles on the tree items: the category nodes carry their page number under the first, the
// language rows their built-in flag under the second.
constexpr int kOptionsPageRole = Qt::UserRole + 1;
constexpr int kBuiltInLanguageRole = Qt::UserRole + 2;

struct TPredefinedColor {
    const char *Name;
    TColor Color;
};

// The menu shows these names as they stand, in this order; they don't go through LocalizedString
// as the Default and Other entries do.
const TPredefinedColor kPredefinedColors[] = {
    {"Black", clBlack},
    {"Maroon", clMaroon},
    {"Green", clGreen},
    {"Olive", kv::RGBColor(0x80, 0x80, 0)},
    {"Navy", clNavy},
    {"Purple", clPurple},
    {"Teal", clTeal},
    {"Gray", clGray},
    {"Silver", clSilver},
    {"Red", clRed},
    {"Lime", kv::RGBColor(0, 0xFF, 0)},
    {"Yellow", kv::RGBColor(0xFF, 0xFF, 0)},
    {"Blue", clBlue},
    {"Fuchsia", clFuchsia},
    {"Aqua", kv::RGBColor(0, 0xFF, 0xFF)},
    {"White", clWhite},
};

// Draws the small colour sample for the button and its menu. clDefault and clNone have no colour
// to show and give an empty outline. The rectangle is 15 by 11 because a one-pixel pen adds a
// pixel each way, which fills the 16 by 12 pixmap exactly.
QPixmap OptionsColorSwatch(TColor color)
{
    QPixmap swatch(16, 12);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setPen(Qt::black);
    if (color == clDefault || color == clNone)
        painter.setBrush(Qt::NoBrush);
    else
        painter.setBrush(kv::ColorToQColor(color));
    painter.drawRect(0, 0, 15, 11);
    return swatch;
}

// Takes over red, green and blue only; the alpha of the chosen colour is dropped.
TColor OptionsColorFromQColor(const QColor &color)
{
    return kv::RGBColor(color.red(), color.green(), color.blue());
}

TfmOptions *g_fmOptions = nullptr;

} // namespace

// ---- TColorPickButton ----------------------------------------------------------------

TColorPickButton::TColorPickButton(QWidget *parent) : QPushButton(parent)
{
    setMinimumWidth(140);
    setStyleSheet(QStringLiteral("text-align: left; padding: 2px 6px;"));
    // Kept in a member so that another chooser can take the place of the standard dialog. It has
    // to answer an invalid colour for a cancelled choice, as getColor does, because Choose reads
    // that as no change.
    ChooseColor = [](QWidget *parent, const QColor &initial) {
        return QColorDialog::getColor(initial, parent);
    };
    RebuildMenu();
    SetColor(clDefault);
}

QString TColorPickButton::ColorText(TColor color)
{
    // The default has a word of its own; other values are written as eight upper-case hex digits
    // after a dollar sign. A value of 255 reads $000000FF.
    if (color == clDefault)
        return LocalizedString(QStringLiteral("sDefaultColor"), QStringLiteral("Default"));
    return QStringLiteral("$") +
           QString::number(quint32(color), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

void TColorPickButton::SetColor(TColor color)
{
    // Compared before m_color is overwritten. The icon and text are set even for an equal colour,
    // which gives the button its first look in the constructor. The signal goes out last, so a
    // receiver finds the button already up to date.
    const bool changed = color != m_color;
    m_color = color;
    setIcon(QIcon(OptionsColorSwatch(color)));
    setText(ColorText(color));
    if (changed)
        emit ColorChanged(color);
}

void TColorPickButton::AddCustomColor(TColor color)
{
    // Only the custom list is searched, so a custom colour equal to a predefined one appears in
    // both sections of the menu.
    if (m_custom.contains(color))
        return;
    m_custom.append(color);
    RebuildMenu();
}

// Builds the whole menu anew: the default, the predefined colours, the custom ones if there are
// some, and the entry that opens the chooser. Each colour entry keeps its own colour and passes it
// to SetColor.
void TColorPickButton::RebuildMenu()
{
    QMenu *old = menu();
    auto *popup = new QMenu(this);
    auto add = [this, popup](const QString &text, TColor color) {
        QAction *action = popup->addAction(QIcon(OptionsColorSwatch(color)), text);
        connect(action, &QAction::triggered, this, [this, color] { SetColor(color); });
    };
    add(ColorText(clDefault), clDefault);
    popup->addSeparator();
    for (const TPredefinedColor &c : kPredefinedColors)
        add(QString::fromLatin1(c.Name), c.Color);
    if (!m_custom.isEmpty()) {
        popup->addSeparator();
        for (TColor color : m_custom)
            add(ColorText(color), color);
    }
    popup->addSeparator();
    QAction *other =
        popup->addAction(LocalizedString(QStringLiteral("sOtherColor"), QStringLiteral("Other...")));
    connect(other, &QAction::triggered, this, &TColorPickButton::Choose);
    setMenu(popup);
    // A push button doesn't take ownership of its menu, so without this each rebuild would leave
    // one more menu as a child of the button. It goes after setMenu, when the button no longer
    // refers to it. On the first call old is null and nothing happens.
    delete old;
}

void TColorPickButton::Choose()
{
    // The default stands for no particular colour, so the chooser starts at white for it.
    const QColor initial = m_color == clDefault ? QColor(Qt::white) : kv::ColorToQColor(m_color);
    // An empty ChooseColor gives an invalid colour, which ends like a cancelled choice.
    const QColor chosen = ChooseColor ? ChooseColor(this, initial) : QColor();
    if (chosen.isValid())
        SetColor(OptionsColorFromQColor(chosen));
}

// ---- the settings copy -----------------------------------------------------------------

void CopySettingsTree(TAppSettings *target, const TAppSettings *source)
{
    if (!target || !source || target == source)
        return;
    // The lines after this one copy further parts one by one. A new setting that Assign leaves out
    // needs a line here too, or it is missing both from the dialog's copy and on the way back
    // after a reset.
    target->Assign(source);
    target->GetPreferences()->GetNewEditor()->Assign(source->GetPreferences()->GetNewEditor());
    target->GetPreferences()->Layouts = source->GetPreferences()->Layouts;
    target->GetKeyTemplates()->Assign(source->GetKeyTemplates());
    target->GetKeyTemplates()->TemplateCase = source->GetKeyTemplates()->TemplateCase;
    target->LangSelected = source->LangSelected;
    target->Version = source->Version;
    target->SetLoadLastConnectInfo(source->GetLoadLastConnectInfo());
    // Set after the connection info, whose setter may clear the password flag; in this order the
    // target ends with the source's own value.
    target->SaveLastPassword = source->SaveLastPassword;
}

// ---- TfmOptions ------------------------------------------------------------------------

int TfmOptions::PageHelpContext(int page)
{
    // The contexts go in steps of ten from 7110: page 0 gives 7110 and page 3 gives 7140. A number
    // outside the pages gives the form's own 7100.
    return page >= 0 && page < PageCount ? 7110 + 10 * page : 7100;
}

void TfmOptions::InitHelpContext()
{
    // The form's own context is 7100; the shown page's stands in for it.
    HelpContext = Pages && Pages->currentIndex() >= 0 ? PageHelpContext(Pages->currentIndex()) : 7100;
}

TfmOptions::TfmOptions(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("fmOptions"));
    setWindowTitle(QStringLiteral("Environment Options"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    m_settings = std::make_unique<TAppSettings>();
    // Has to come before BuildPages and the fill steps below, which read the copy. With no
    // AppSettings the call does nothing and the copy keeps its own defaults.
    CopySettingsTree(m_settings.get(), AppSettings);

    // The language dialogs and the folder chooser are called through members, so they can be
    // replaced without touching the code that uses them.
    RunAddLanguage = AddLanguageDialog;
    RunEditLanguage = EditLanguageDialog;
    ChooseFolder = [](QWidget *parent, const QString &title, const QString &folder) {
        return QFileDialog::getExistingDirectory(parent, title, folder);
    };

    BuildPages();

    // These entries are object names and must match the names given in BuildPages. After a rename
    // there, the control is no longer left out until the entry here follows.
    Localizer->SetExcluded({QStringLiteral("cbFonts"),
                            QStringLiteral("cbFontSize"),
                            QStringLiteral("cbActiveLanguage"),
                            QStringLiteral("tlAvailLangs"),
                            QStringLiteral("edLangDefDir"),
                            QStringLiteral("pxEqualObjects"),
                            QStringLiteral("pxNotEqualObjects"),
                            QStringLiteral("pxNewInSourceObjects"),
                            QStringLiteral("pxNewInTargetObjects"),
                            QStringLiteral("pxNonIdenticalProperties"),
                            QStringLiteral("pxNonIdenticalLines"),
                            QStringLiteral("pxDeletedLines"),
                            QStringLiteral("pxAddedLines"),
                            QStringLiteral("pxAdditionalLines"),
                            QStringLiteral("seMaxRowCount"),
                            QStringLiteral("Pages"),
                            QStringLiteral("tlOptions"),
                            QStringLiteral("CompareOptionsFrm"),
                            QStringLiteral("frmOkCancel"),
                            QStringLiteral("Localizer")});

    // Creation: the compare options binding, the categories, the language
    // page, the exit caption and the group-by box.
    BindCompareOptions();
    // Also selects the first category, which sets the shown page and the help context.
    FillCategories();
    edLangDefDir->setText(m_settings->GetLanguagesDir());
    FillLanguageList();
    // The settings count languages from 0 and use -1 for the built-in one, while the combo has the
    // built-in one at entry 0, so entry = active + 1. With two languages the combo has 3 entries:
    // active 1 selects entry 2, and active 2 is out of range and falls back to entry 0.
    const int active = m_settings->GetActiveLanguage();
    if (active >= -1 && active < cbActiveLanguage->count() - 1)
        cbActiveLanguage->setCurrentIndex(active + 1);
    else if (cbActiveLanguage->count() > 0)
        cbActiveLanguage->setCurrentIndex(0);
    // The caption made in BuildPages ends in "from", and the product title completes the sentence.
    chExit->setText(chExit->text() + QLatin1Char(' ') + KVLConsts()->GetProductFullTitle());
    CompareOptionsFrm->FitControls();
    // The engine of this program is SQL Server (code 3): the box is shown.
    cbGroupBySchemas->setVisible(true);
    g_fmOptions = this;
}

TfmOptions::~TfmOptions()
{
    // Cleared only while it still points here, so that the end of one dialog doesn't wipe the
    // pointer of a later one.
    if (g_fmOptions == this)
        g_fmOptions = nullptr;
    // The page edits the copy; unbind it before the copy goes.
    if (CompareOptionsFrm)
        CompareOptionsFrm->SetCompareOptions(nullptr);
}

// Makes a page with a bold title strip and adds it to the stack. The place in the stack is the
// page number that CategoryChanged and PageHelpContext work with, so the blocks in BuildPages must
// stay in the order of the page constants.
QWidget *TfmOptions::NewPage(const QString &title)
{
    auto *page = new QWidget(Pages);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(title, page);
    // A label doesn't paint its own background by default; without this the colour set in the
    // palette below would not show.
    caption->setAutoFillBackground(true);
    QPalette pal = caption->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Mid));
    caption->setPalette(pal);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->setMinimumHeight(20);
    layout->addWidget(caption);
    Pages->addWidget(page);
    return page;
}

// Creates the controls and their connections but puts no settings into them; the constructor and
// LoadFromSettings do that later. The object names matter as well as the member pointers, since
// the localizer's exclusions go by name.
void TfmOptions::BuildPages()
{
    auto *root = new QVBoxLayout(this);
    auto *body = new QHBoxLayout();
    tlOptions = new QTreeWidget(this);
    tlOptions->setObjectName(QStringLiteral("tlOptions"));
    tlOptions->setColumnCount(1);
    tlOptions->setHeaderHidden(true);
    tlOptions->setRootIsDecorated(false);
    tlOptions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlOptions->setFixedWidth(160);
    body->addWidget(tlOptions);
    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->setMinimumSize(560, 420);
    body->addWidget(Pages, 1);
    root->addLayout(body, 1);

    auto check = [](QWidget *parent, const char *name, const QString &caption) {
        auto *box = new QCheckBox(caption, parent);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    // Makes an edit with a browse button and stores both through the reference parameters. The
    // members are therefore set only once this has run, and code that uses them, such as setBuddy,
    // has to come after the call.
    auto folderEdit = [this](QWidget *parent, const char *name, QLineEdit *&edit, QToolButton *&browse) {
        auto *row = new QHBoxLayout();
        edit = new QLineEdit(parent);
        edit->setObjectName(QString::fromLatin1(name));
        browse = new QToolButton(parent);
        browse->setObjectName(QString::fromLatin1(name) + QStringLiteral("Browse"));
        browse->setText(QStringLiteral("..."));
        // The click handler keeps this copy of the pointer, because the parameter is gone by the
        // time the button is pressed.
        QLineEdit *target = edit;
        connect(browse, &QToolButton::clicked, this, [this, target] {
            const QString chosen =
                ChooseFolder ? ChooseFolder(this, QStringLiteral("Browse"), target->text()) : QString();
            // An empty answer means a cancelled choice, or no chooser at all, and leaves the typed
            // folder alone.
            if (!chosen.isEmpty())
                target->setText(chosen);
        });
        row->addWidget(edit, 1);
        row->addWidget(browse);
        return row;
    };

    // Preferences
    {
        QWidget *page = NewPage(QStringLiteral(" Preferences"));
        page->setObjectName(QStringLiteral("tsPreferences"));
        // The cast relies on NewPage giving the page a QVBoxLayout; a different layout there would
        // break it and its twins in the blocks below.
        auto *layout = static_cast<QVBoxLayout *>(page->layout());
        auto *general = new QGroupBox(QStringLiteral(" General "), page);
        general->setObjectName(QStringLiteral("gbGeneral"));
        auto *g = new QVBoxLayout(general);
        chDisableMultiInsts =
            check(general, "chDisableMultiInsts", QStringLiteral("Disable multiple instances"));
        cbEncPasswords = check(general, "cbEncPasswords", QStringLiteral("Save passwords into project file"));
        ceShowSplash = check(general, "ceShowSplash", QStringLiteral("Show splash screen at startup"));
        g->addWidget(chDisableMultiInsts);
        g->addWidget(cbEncPasswords);
        g->addWidget(ceShowSplash);
        auto *laReports = new QLabel(QStringLiteral("Reports directory"), general);
        laReports->setObjectName(QStringLiteral("laReports"));
        g->addWidget(laReports);
        g->addLayout(folderEdit(general, "deReports", deReports, deReportsBrowse));
        laReports->setBuddy(deReports);
        layout->addWidget(general);
        auto *scripts = new QGroupBox(QStringLiteral("  List of modified scripts "), page);
        scripts->setObjectName(QStringLiteral("gbScripts"));
        auto *s = new QGridLayout(scripts);
        cbRowAutoHeight = check(scripts, "cbRowAutoHeight", QStringLiteral("Row auto height"));
        s->addWidget(cbRowAutoHeight, 0, 0, 1, 2);
        auto *laMax = new QLabel(QStringLiteral("Max row line count"), scripts);
        laMax->setObjectName(QStringLiteral("laMaxRowCount"));
        seMaxRowCount = new QSpinBox(scripts);
        seMaxRowCount->setObjectName(QStringLiteral("seMaxRowCount"));
        // A spin box clamps what it is given: a stored count of 250 would load as 100, and OK
        // would then store 100.
        seMaxRowCount->setRange(0, 100);
        laMax->setBuddy(seMaxRowCount);
        s->addWidget(laMax, 1, 0);
        s->addWidget(seMaxRowCount, 1, 1);
        s->setColumnStretch(2, 1);
        layout->addWidget(scripts);
        layout->addStretch(1);
    }
    // Project options
    {
        QWidget *page = NewPage(QStringLiteral(" Project Options"));
        page->setObjectName(QStringLiteral("tsOtherOptions"));
        auto *layout = static_cast<QVBoxLayout *>(page->layout());
        cbEnableForwardNavigation =
            check(page, "cbEnableForwardNavigation", QStringLiteral("Show object related scripts only"));
        cbHideIdentical = check(page, "cbHideIdentical", QStringLiteral("Hide identical objects"));
        cbGroupBySchemas = check(page, "cbGroupBySchemas", QStringLiteral("Group by schemas"));
        cbLoadLastConnectInfo =
            check(page, "cbLoadLastConnectInfo", QStringLiteral("Load connection info for new projects"));
        cbLoadLastPasswords =
            check(page, "cbLoadLastPasswords", QStringLiteral("Load last password for new projects"));
        for (QCheckBox *box : {cbEnableForwardNavigation, cbHideIdentical, cbGroupBySchemas,
                               cbLoadLastPasswords, cbLoadLastConnectInfo})
            layout->addWidget(box);
        layout->addStretch(1);
        // Keeps the password box usable only while connection info is loaded at all.
        connect(cbLoadLastConnectInfo, &QCheckBox::toggled, this, [this] { UpdateLoadLastPasswordsState(); });
    }
    // Confirmations
    {
        QWidget *page = NewPage(QStringLiteral(" Confirmations"));
        page->setObjectName(QStringLiteral("tsConfirmations"));
        auto *layout = static_cast<QVBoxLayout *>(page->layout());
        chExit = check(page, "chExit", QStringLiteral("Confirm e&xit from"));
        cbRecompareDatabase = check(page, "cbRecompareDatabase",
                                    QStringLiteral("Recompare objects after executing the script"));
        ceConfirmSavingOfProject =
            check(page, "ceConfirmSavingOfProject", QStringLiteral("Autosave &project before closing"));
        ceConfirmSummary = check(page, "ceConfirmSummary", QStringLiteral("Show summary after comparing"));
        cbExecutedOk =
            check(page, "cbExecutedOk", QStringLiteral("Show message after successfully executed script"));
        cbCloseProgressDlg = check(page, "cbCloseProgressDlg",
                                   QStringLiteral("Close progress dialog after successful completion"));
        cbConfirmCloseProject = check(page, "cbConfirmCloseProject", QStringLiteral("Confirm close project"));
        for (QCheckBox *box : {chExit, cbRecompareDatabase, ceConfirmSavingOfProject, ceConfirmSummary,
                               cbExecutedOk, cbCloseProgressDlg, cbConfirmCloseProject})
            layout->addWidget(box);
        layout->addStretch(1);
    }
    // Compare options
    {
        QWidget *page = NewPage(QStringLiteral(" Compare Options"));
        page->setObjectName(QStringLiteral("tsProjectOptions"));
        CompareOptionsFrm = new TCompareOptionsFrm(page);
        CompareOptionsFrm->setObjectName(QStringLiteral("CompareOptionsFrm"));
        // The frame has no options to work on yet; BindCompareOptions gives them to it after the
        // pages are built.
        page->layout()->addWidget(CompareOptionsFrm);
    }
    // Fonts
    {
        QWidget *page = NewPage(QStringLiteral(" Fonts"));
        page->setObjectName(QStringLiteral("tsFonts"));
        auto *layout = static_cast<QVBoxLayout *>(page->layout());
        auto *grid = new QGridLayout();
        auto *laFont = new QLabel(QStringLiteral("Application font"), page);
        laFont->setObjectName(QStringLiteral("laFonts"));
        cbFonts = new QFontComboBox(page);
        cbFonts->setObjectName(QStringLiteral("cbFonts"));
        laFont->setBuddy(cbFonts);
        auto *laSize = new QLabel(QStringLiteral("Application font size"), page);
        laSize->setObjectName(QStringLiteral("laFontSize"));
        cbFontSize = new QComboBox(page);
        cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
        cbFontSize->setEditable(true);
        // A typed size counts as the current text but is not added to the list of choices.
        cbFontSize->setInsertPolicy(QComboBox::NoInsert);
        cbFontSize->addItems({QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("11"),
                              QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"),
                              QStringLiteral("18"), QStringLiteral("20"), QStringLiteral("22"),
                              QStringLiteral("26")});
        // Lets in digits only, but the field can still be empty or hold 0. UpdateFontSample and
        // SaveToSettings therefore check the number again.
        cbFontSize->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d+")), cbFontSize));
        laSize->setBuddy(cbFontSize);
        grid->addWidget(laFont, 0, 0);
        grid->addWidget(cbFonts, 0, 1);
        grid->addWidget(laSize, 1, 0);
        grid->addWidget(cbFontSize, 1, 1);
        grid->setColumnStretch(1, 1);
        layout->addLayout(grid);
        paFontSample = new QLabel(QStringLiteral("Sample Text 12345"), page);
        paFontSample->setObjectName(QStringLiteral("paFontSample"));
        paFontSample->setAlignment(Qt::AlignCenter);
        paFontSample->setFrameShape(QFrame::StyledPanel);
        paFontSample->setAutoFillBackground(true);
        paFontSample->setBackgroundRole(QPalette::Base);
        paFontSample->setMinimumHeight(80);
        paFontSample->setProperty(kKeepOwnFontProperty, true);
        layout->addWidget(paFontSample);
        layout->addStretch(1);
        // Both signals also fire while LoadFromSettings sets the controls, which is why that
        // method sets the sample's font itself afterwards.
        connect(cbFonts, &QFontComboBox::currentFontChanged, this, [this] { UpdateFontSample(); });
        connect(cbFontSize, &QComboBox::currentTextChanged, this, [this] { UpdateFontSample(); });
    }
    // Languages
    {
        QWidget *page = NewPage(QStringLiteral(" Languages"));
        page->setObjectName(QStringLiteral("tsLocalization"));
        auto *layout = static_cast<QVBoxLayout *>(page->layout());
        auto *grid = new QGridLayout();
        auto *laActive = new QLabel(QStringLiteral("Choose program language"), page);
        laActive->setObjectName(QStringLiteral("laActiveLanguage"));
        cbActiveLanguage = new QComboBox(page);
        cbActiveLanguage->setObjectName(QStringLiteral("cbActiveLanguage"));
        laActive->setBuddy(cbActiveLanguage);
        auto *laDir = new QLabel(QStringLiteral("Default directory"), page);
        laDir->setObjectName(QStringLiteral("laLangDefDir"));
        grid->addWidget(laActive, 0, 0);
        grid->addWidget(cbActiveLanguage, 0, 1);
        grid->addWidget(laDir, 1, 0);
        grid->addLayout(folderEdit(page, "edLangDefDir", edLangDefDir, edLangDefDirBrowse), 1, 1);
        // Has to follow the folderEdit call above, which is what creates edLangDefDir.
        laDir->setBuddy(edLangDefDir);
        grid->setColumnStretch(1, 1);
        layout->addLayout(grid);
        auto *panel = new QGroupBox(QStringLiteral(" Available Languages"), page);
        panel->setObjectName(QStringLiteral("paAvailLangs"));
        auto *p = new QHBoxLayout(panel);
        tlAvailLangs = new QTreeWidget(panel);
        tlAvailLangs->setObjectName(QStringLiteral("tlAvailLangs"));
        tlAvailLangs->setColumnCount(2);
        tlAvailLangs->setHeaderLabels({QStringLiteral("Language Name"), QStringLiteral("Language File")});
        tlAvailLangs->setRootIsDecorated(false);
        tlAvailLangs->setEditTriggers(QAbstractItemView::NoEditTriggers);
        p->addWidget(tlAvailLangs, 1);
        auto *buttons = new QVBoxLayout();
        auto button = [panel](const char *name, const QString &caption) {
            auto *b = new QPushButton(caption, panel);
            b->setObjectName(QString::fromLatin1(name));
            // Keeps Enter for the dialog's default button, OK, even when one of these has the
            // focus or comes earlier.
            b->setAutoDefault(false);
            return b;
        };
        buAdd = button("buAdd", QStringLiteral("&Add"));
        buDelete = button("buDelete", QStringLiteral("&Delete"));
        buEdit = button("buEdit", QStringLiteral("&Edit"));
        buAddDefaults = button("buAddDefaults", QStringLiteral("Add De&faults"));
        // Both stay off until LanguageFocusChanged finds a current row that may be changed.
        buDelete->setEnabled(false);
        buEdit->setEnabled(false);
        for (QPushButton *b : {buAdd, buDelete, buEdit, buAddDefaults})
            buttons->addWidget(b);
        buttons->addStretch(1);
        p->addLayout(buttons);
        layout->addWidget(panel, 1);
        connect(buAdd, &QPushButton::clicked, this, GuardedSlot([this] { AddLanguage(); }));
        connect(buEdit, &QPushButton::clicked, this, GuardedSlot([this] { EditLanguage(); }));
        connect(buDelete, &QPushButton::clicked, this, GuardedSlot([this] { DeleteLanguage(); }));
        connect(buAddDefaults, &QPushButton::clicked, this, GuardedSlot([this] { AddDefaultLanguages(); }));
        connect(tlAvailLangs, &QTreeWidget::currentItemChanged, this, [this] { LanguageFocusChanged(); });
        connect(tlAvailLangs, &QTreeWidget::itemDoubleClicked, this, GuardedSlot([this] {
                    // The state of the button decides for the double click too, so the built-in
                    // row doesn't open the edit dialog.
                    if (buEdit->isEnabled())
                        EditLanguage();
                }));
    }
    // Colors
    {
        QWidget *page = NewPage(QStringLiteral(" Colors"));
        page->setObjectName(QStringLiteral("tsColors"));
        auto *layout = static_cast<QVBoxLayout *>(page->layout());
        auto group = [page, layout](const char *name, const QString &caption) {
            auto *box = new QGroupBox(caption, page);
            box->setObjectName(QString::fromLatin1(name));
            auto *grid = new QGridLayout(box);
            // The empty third column takes the spare width, so the pickers stay next to their
            // labels.
            grid->setColumnStretch(2, 1);
            layout->addWidget(box);
            return box;
        };
        auto picker = [](QGroupBox *box, const char *name, const QString &label) {
            auto *grid = static_cast<QGridLayout *>(box->layout());
            // rowCount is one past the last row, so each picker lands below the one before it.
            const int row = grid->rowCount();
            auto *caption = new QLabel(label, box);
            // The label takes the picker's name with its two-letter prefix exchanged: pxAddedLines
            // gives laAddedLines.
            caption->setObjectName(QStringLiteral("la") + QString::fromLatin1(name).mid(2));
            auto *button = new TColorPickButton(box);
            button->setObjectName(QString::fromLatin1(name));
            caption->setBuddy(button);
            grid->addWidget(caption, row, 0);
            grid->addWidget(button, row, 1);
            return button;
        };
        QGroupBox *general = group("gbColorsGeneral", QStringLiteral(" General "));
        pxEqualObjects = picker(general, "pxEqualObjects", QStringLiteral("Identical objects"));
        pxNotEqualObjects = picker(general, "pxNotEqualObjects", QStringLiteral("Non-identical objects"));
        pxNewInSourceObjects =
            picker(general, "pxNewInSourceObjects", QStringLiteral("Unique source objects"));
        pxNewInTargetObjects =
            picker(general, "pxNewInTargetObjects", QStringLiteral("Unique target objects"));
        pxNonIdenticalProperties =
            picker(general, "pxNonIdenticalProperties", QStringLiteral("Non-identical properties"));
        QGroupBox *definition = group("gbDefinitionView", QStringLiteral(" Definition View "));
        pxNonIdenticalLines =
            picker(definition, "pxNonIdenticalLines", QStringLiteral("Non-identical lines"));
        pxDeletedLines = picker(definition, "pxDeletedLines", QStringLiteral("Deleted lines"));
        pxAddedLines = picker(definition, "pxAddedLines", QStringLiteral("Added lines"));
        pxAdditionalLines = picker(definition, "pxAdditionalLines", QStringLiteral("Additional lines"));
        cbHighlightDefinitions = new QCheckBox(QStringLiteral("Highlight definitions"), definition);
        cbHighlightDefinitions->setObjectName(QStringLiteral("cbHighlightDefinitions"));
        auto *grid = static_cast<QGridLayout *>(definition->layout());
        grid->addWidget(cbHighlightDefinitions, grid->rowCount(), 0, 1, 2);
        layout->addStretch(1);
    }

    auto *bottom = new QHBoxLayout();
    // Despite its name this button applies the default settings. The button that opens help is the
    // buHelp inside frmOkCancel.
    buHelp = new QPushButton(QStringLiteral("&Default"), this);
    buHelp->setObjectName(QStringLiteral("buHelp"));
    buHelp->setAutoDefault(false);
    bottom->addWidget(buHelp);
    bottom->addStretch(1);
    frmOkCancel = new TOkCancelFrame(this);
    // Replaces the name the frame gave itself. It happens before the frame is polished, so the
    // frame's own exclusion uses the new name, and the list in the constructor names it the same
    // way.
    frmOkCancel->setObjectName(QStringLiteral("frmOkCancel"));
    // Without this the frame's handler would run beside the one connected below, and one click
    // would ask for help twice.
    frmOkCancel->UseOwnHelpHandler();
    bottom->addWidget(frmOkCancel);
    root->addLayout(bottom);
    // Ties the dialog to the size its contents ask for, so the user can't resize it.
    root->setSizeConstraint(QLayout::SetFixedSize);

    connect(buHelp, &QPushButton::clicked, this, GuardedSlot([this] { ResetToDefaults(); }));
    connect(frmOkCancel->buHelp, &QPushButton::clicked, this, [this] { ShowHelp(); });
    connect(tlOptions, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { CategoryChanged(current); });
}

// Gives the page the compare options inside the copy. SaveToSettings has no step of its own for
// them: they lie under the environment and travel with it. The call has to be repeated whenever
// the options object may have been replaced.
void TfmOptions::BindCompareOptions()
{
    CompareOptionsFrm->SetCompareOptions(
        m_settings->GetPreferences()->GetEnvironment()->GetSQLKelvaneOpt()->GetCompareOptions());
}

void TfmOptions::FillCategories()
{
    // Keeps CategoryChanged from running for half-built rows while the tree is cleared and filled.
    QSignalBlocker blocker(tlOptions);
    tlOptions->clear();
    const struct {
        const char *Key;
        const char *Text;
        int Page;
    } categories[] = {
        {"sPreferences", "Preferences", tsPreferences},
        {"sProjectOptions", "Project Options", tsOtherOptions},
        {"sConfirmations", "Confirmations", tsConfirmations},
        {"sCompareOptions", "Compare Options", tsProjectOptions},
        {"sFonts", "Fonts", tsFonts},
        {"sLanguages", "Languages", tsLocalization},
        {"sColors", "Colors", tsColors},
    };
    for (const auto &c : categories) {
        auto *node = new QTreeWidgetItem(tlOptions);
        node->setText(0, LocalizedString(QString::fromLatin1(c.Key), QString::fromLatin1(c.Text)));
        // The node carries its page number, so the order of the rows doesn't have to follow the
        // order of the pages.
        node->setData(0, kOptionsPageRole, c.Page);
    }
    blocker.unblock();
    tlOptions->setCurrentItem(tlOptions->topLevelItem(0));
    // setCurrentItem gives no signal when the first row is already the current one, so the page is
    // set directly as well. Running it twice sets the same values again.
    CategoryChanged(tlOptions->topLevelItem(0));
}

void TfmOptions::CategoryChanged(QTreeWidgetItem *current)
{
    if (!current)
        return;
    const int page = current->data(0, kOptionsPageRole).toInt();
    // Tested against the pages that really exist in the stack, not against PageCount.
    if (page < 0 || page >= Pages->count())
        return;
    Pages->setCurrentIndex(page);
    HelpContext = PageHelpContext(page);
}

int TfmOptions::ActivePage() const
{
    return Pages->currentIndex();
}

void TfmOptions::SelectPage(int page)
{
    // Page 0 is turned away together with the numbers outside the range; a new dialog already
    // shows the first category, so there is nothing to do for it.
    if (page < 1 || page >= PageCount || page == ActivePage())
        return;
    // A std::function, because a lambda can't call itself by name. It searches a node first and
    // then its children, depth first.
    std::function<QTreeWidgetItem *(QTreeWidgetItem *)> find =
        [&](QTreeWidgetItem *node) -> QTreeWidgetItem * {
        if (node->data(0, kOptionsPageRole).toInt() == page)
            return node;
        for (int i = 0; i < node->childCount(); ++i)
            if (QTreeWidgetItem *found = find(node->child(i)))
                return found;
        return nullptr;
    };
    for (int i = 0; i < tlOptions->topLevelItemCount(); ++i)
        if (QTreeWidgetItem *node = find(tlOptions->topLevelItem(i))) {
            // Only the category is selected here. The tree's signal calls CategoryChanged, which
            // turns the page and sets the help context, so the tree and the page can't drift
            // apart.
            tlOptions->setCurrentItem(node);
            return;
        }
}

// The one table that pairs the boxes with their flags. Loading and saving both walk it, so a new
// confirmation added here is handled in both directions.
void TfmOptions::ConfirmationBoxes(QList<QPair<QCheckBox *, int>> &boxes) const
{
    boxes = {{chExit, encAppExit},
             {cbRecompareDatabase, encRefreshDatabase},
             {ceConfirmSavingOfProject, encAutoSaveProject},
             {ceConfirmSummary, encSummary},
             {cbExecutedOk, encSuccessfulExecuted},
             {cbCloseProgressDlg, encCloseProgress},
             {cbConfirmCloseProject, encConfirmCloseProject}};
}

void TfmOptions::UpdateLoadLastPasswordsState()
{
    // Only the enabled state changes; the tick stays, so switching the connection info off and on
    // again brings back the earlier choice.
    cbLoadLastPasswords->setEnabled(cbLoadLastConnectInfo->isChecked());
}

void TfmOptions::UpdateFontSample()
{
    QFont font = paFontSample->font();
    font.setFamily(cbFonts->currentFont().family());
    bool ok = false;
    const int size = cbFontSize->currentText().toInt(&ok);
    // A size that is not a positive number shows the sample at 10 points: an empty field or 0
    // gives 10, and 14 gives 14. This is for the sample alone; saving keeps the stored size in
    // that case.
    font.setPointSize(ok && size > 0 ? size : 10);
    paFontSample->setFont(font);
    paFontSample->update();
}

// Fills the controls from the copy, on the first show and again after a reset. The language list
// is not part of it; FillLanguageList takes care of that.
void TfmOptions::LoadFromSettings()
{
    TAppSettings *s = m_settings.get();
    QList<QPair<QCheckBox *, int>> boxes;
    ConfirmationBoxes(boxes);
    const TEnvConfirmations confirmations = s->GetConfirmations();
    for (const auto &[box, member] : boxes)
        box->setChecked(confirmations.testFlag(TEnvConfirmation(member)));
    // The box asks the opposite of the setting, so it is negated here and again when saving.
    chDisableMultiInsts->setChecked(!s->GetMultiInstances());
    ceShowSplash->setChecked(s->GetShowSplash());
    cbEncPasswords->setChecked(s->GetSavePasswords());
    cbEnableForwardNavigation->setChecked(s->GetForwardNavigation());
    cbLoadLastPasswords->setChecked(s->SaveLastPassword);
    cbLoadLastConnectInfo->setChecked(s->GetLoadLastConnectInfo());
    // Called directly because toggled is not emitted when setChecked leaves the box as it was.
    UpdateLoadLastPasswordsState();
    cbGroupBySchemas->setChecked(s->GetGroupBySchemas());
    cbHideIdentical->setChecked(s->GetHideIdentical());
    deReports->setText(s->GetReportsDirectory());
    const std::pair<TColorPickButton *, TColor> lines[] = {
        {pxNonIdenticalLines, s->GetNonIdenticalLinesColor()},
        {pxDeletedLines, s->GetDeletedLinesColor()},
        {pxAddedLines, s->GetAddedLinesColor()},
        {pxAdditionalLines, s->GetAdditionalLinesColor()},
    };
    for (const auto &[button, color] : lines) {
        // The four line colours are also added to their menus, so the stored colour can be picked
        // again after another was tried. The object colours below are only set.
        button->AddCustomColor(color);
        button->SetColor(color);
    }
    cbHighlightDefinitions->setChecked(s->GetHighlightDefinitions());
    pxEqualObjects->SetColor(s->GetEqualObjectsColor());
    pxNotEqualObjects->SetColor(s->GetNotEqualObjectsColor());
    pxNewInSourceObjects->SetColor(s->GetNewObjectsInEtalonColor());
    pxNewInTargetObjects->SetColor(s->GetNewObjectsInTargetColor());
    pxNonIdenticalProperties->SetColor(s->GetNotEqualPropColor());
    cbRowAutoHeight->setChecked(s->GetRowAutoHeight());
    seMaxRowCount->setValue(s->GetMaxRowCount());
    cbFontSize->setEditText(QString::number(s->GetSysFontSize()));
    cbFonts->setCurrentFont(QFont(s->GetSysFontName()));
    QFont sample = paFontSample->font();
    sample.setFamily(s->GetSysFontName());
    // Qt doesn't accept a point size of 0 or less, so with such a stored size the sample keeps the
    // one it has.
    if (s->GetSysFontSize() > 0)
        sample.setPointSize(s->GetSysFontSize());
    paFontSample->setFont(sample);
    ApplyAppFont(this);
    m_loaded = true;
}

void TfmOptions::showEvent(QShowEvent *e)
{
    TBaseForm::showEvent(e);
    // Loads once. Showing the dialog again must not overwrite what the user has entered, and a
    // spontaneous event comes from the window system, for example when a minimised window is
    // restored.
    if (!m_loaded && !e->spontaneous())
        LoadFromSettings();
}

void TfmOptions::reject()
{
    // Escape and the close box reach a dialog through reject, so they end with the same result as
    // the Cancel button.
    done(mrCancel);
}

// Works in numbered steps: controls into the copy, copy into AppSettings, then the language switch
// and the save. A failed switch is held back until the settings have been saved and is thrown only
// then, so one bad language file doesn't cost the user the other changes.
void TfmOptions::SaveToSettings()
{
    // A dialog that was never shown has controls without values. They are loaded first, or their
    // initial state would overwrite the settings.
    if (!m_loaded)
        LoadFromSettings();
    TAppSettings *s = m_settings.get();
    // 1. The confirmations.
    QList<QPair<QCheckBox *, int>> boxes;
    ConfirmationBoxes(boxes);
    // Starts empty, so a flag without a box in the table ends up cleared.
    TEnvConfirmations confirmations;
    for (const auto &[box, member] : boxes)
        if (box->isChecked())
            confirmations |= TEnvConfirmation(member);
    s->SetConfirmations(confirmations);
    // 2. The preferences; the connection info last, so that leaving it off
    // always clears the password.
    s->SetShowSplash(ceShowSplash->isChecked());
    s->SetMultiInstances(!chDisableMultiInsts->isChecked());
    s->SetSavePasswords(cbEncPasswords->isChecked());
    s->SetForwardNavigation(cbEnableForwardNavigation->isChecked());
    s->SetReportsDirectory(deReports->text());
    s->SetHideIdentical(cbHideIdentical->isChecked());
    s->SetGroupBySchemas(cbGroupBySchemas->isChecked());
    s->SaveLastPassword = cbLoadLastPasswords->isChecked();
    s->SetLoadLastConnectInfo(cbLoadLastConnectInfo->isChecked());
    // 3. Colours, the script list and the font. A size field without a
    // positive number keeps the size the settings hold.
    s->SetNonIdenticalLinesColor(pxNonIdenticalLines->Color());
    s->SetAddedLinesColor(pxAddedLines->Color());
    s->SetAdditionalLinesColor(pxAdditionalLines->Color());
    s->SetDeletedLinesColor(pxDeletedLines->Color());
    s->SetHighlightDefinitions(cbHighlightDefinitions->isChecked());
    s->SetEqualObjectsColor(pxEqualObjects->Color());
    s->SetNotEqualObjectsColor(pxNotEqualObjects->Color());
    s->SetNewObjectsInEtalonColor(pxNewInSourceObjects->Color());
    s->SetNewObjectsInTargetColor(pxNewInTargetObjects->Color());
    s->SetNotEqualPropColor(pxNonIdenticalProperties->Color());
    s->SetRowAutoHeight(cbRowAutoHeight->isChecked());
    s->SetMaxRowCount(seMaxRowCount->value());
    s->SetSysFontName(cbFonts->currentFont().family());
    bool sizeOk = false;
    const int size = cbFontSize->currentText().trimmed().toInt(&sizeOk);
    if (sizeOk && size > 0)
        s->SetSysFontSize(size);
    // 4. The language list, in list order.
    TAppLanguages *languages = s->GetLanguages();
    languages->BeginUpdate();
    languages->Clear();
    for (int i = 0; i < tlAvailLangs->topLevelItemCount(); ++i) {
        // The built-in language is a row for display only and is not stored. With it in row 0, row
        // 1 becomes stored language 0.
        if (IsBuiltInLanguage(i))
            continue;
        const QTreeWidgetItem *node = tlAvailLangs->topLevelItem(i);
        TAppLanguage *language = languages->Add();
        language->Name = node->text(0);
        language->FileName = node->text(1);
    }
    languages->EndUpdate();
    s->SetLanguagesDir(edLangDefDir->text());

    // The copy becomes the settings: all of it after "&Default", else the
    // environment and the connection values this dialog edits.
    const QString previousLanguage = [&] {
        // The name is taken before the list in AppSettings is replaced, because the index may mean
        // another language afterwards. With A, B and C and C active, the index is 2; after A is
        // deleted, C is at 1 and 2 is out of range.
        const int index = AppSettings->GetActiveLanguage();
        const TAppLanguages *old = AppSettings->GetLanguages();
        return index >= 0 && index < old->Count() ? old->GetItem(index)->Name : QString();
    }();
    if (m_reset) {
        CopySettingsTree(AppSettings, s);
    } else {
        // Without a reset the editor settings, layouts and key templates in AppSettings stay
        // untouched, and the copy's versions of them are dropped.
        AppSettings->GetPreferences()->GetEnvironment()->Assign(s->GetPreferences()->GetEnvironment());
        AppSettings->SetLoadLastConnectInfo(s->GetLoadLastConnectInfo());
        // Follows the setter above, which may clear it, so the value in AppSettings is the one the
        // copy holds.
        AppSettings->SaveLastPassword = s->SaveLastPassword;
    }

    // 5. The language source's list and the active language, found by the
    // chosen entry's name.
    TVwLanguageSource *source = dmGlobal ? dmGlobal->LangSource() : nullptr;
    TAppLanguages *stored = AppSettings->GetLanguages();
    // The source gets the new list before the active language is set below, because that index
    // counts in the new list.
    if (source)
        FillLanguageSource(source, stored, -2);
    const auto indexOfName = [stored](const QString &name) {
        if (name.isEmpty())
            return -1;
        // Compares without regard to case, as FindLanguageName does when it refuses a second
        // language of the same name. An unknown name gives -1, the built-in language.
        for (int i = 0; i < stored->Count(); ++i)
            if (stored->GetItem(i)->Name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    const int chosenEntry = cbActiveLanguage->currentIndex();
    // Entry 0 is the built-in language and gives -1 without a search, even if a stored language
    // had the same name.
    const int active = chosenEntry > 0 ? indexOfName(cbActiveLanguage->itemText(chosenEntry)) : -1;
    std::exception_ptr languageError;
    AppSettings->SetActiveLanguage(active);
    if (source) {
        try {
            source->SetActiveLanguage(active);
        } catch (...) {
            languageError = std::current_exception();
            // Falls back in steps: first the language that was active before, looked up by name in
            // the new list, then the built-in one. AppSettings is set to the language that was
            // reached, so the save below doesn't record the one that failed.
            int previous = indexOfName(previousLanguage);
            try {
                source->SetActiveLanguage(previous);
            } catch (...) {
                previous = -1;
                source->SetActiveLanguage(-1);
            }
            AppSettings->SetActiveLanguage(previous);
        }
    }
    // 6. and 7.
    AppSettings->SetLanguagesDir(edLangDefDir->text());
    const bool saved = AppSettings->Save();
    // Goes before the test of the save, so when both failed the user hears about the language.
    if (languageError)
        std::rethrow_exception(languageError);
    if (!saved)
        throw Exception(AppSettings->GetLastErrorMessage());
}

// ---- languages -------------------------------------------------------------------------

void TfmOptions::FillLanguageList()
{
    // Clearing and filling would otherwise report a change of the current row again and again;
    // LanguageFocusChanged runs once at the end instead.
    const QSignalBlocker listBlocker(tlAvailLangs);
    const QSignalBlocker comboBlocker(cbActiveLanguage);
    tlAvailLangs->setUpdatesEnabled(false);
    tlAvailLangs->clear();
    cbActiveLanguage->clear();
    TAppLanguage builtIn;
    builtIn.Name = dmGlobal ? dmGlobal->LangSource()->OriginalName
                            : LocalizedString(QStringLiteral("sDefault"), QStringLiteral("Default"));
    builtIn.FileName = LocalizedString(QStringLiteral("sNone"), QStringLiteral("(none)"));
    // Added first, so the built-in language takes position 0 in both the tree and the combo. The
    // node copies the texts, so the local object may go afterwards.
    AddLanguageNode(&builtIn, true);
    const TAppLanguages *languages = m_settings->GetLanguages();
    for (int i = 0; i < languages->Count(); ++i)
        AddLanguageNode(languages->GetItem(i), false);
    tlAvailLangs->setUpdatesEnabled(true);
    if (cbActiveLanguage->count() > 0)
        cbActiveLanguage->setCurrentIndex(0);
    LanguageFocusChanged();
}

// Adds a language to the tree and the combo together, which is what makes row i and entry i the
// same language. A row added in another way would break the position arithmetic of editing,
// deleting and choosing.
void TfmOptions::AddLanguageNode(const TAppLanguage *language, bool builtIn)
{
    auto *node = new QTreeWidgetItem(tlAvailLangs);
    node->setText(0, language->Name);
    node->setText(1, language->FileName);
    node->setData(0, kBuiltInLanguageRole, builtIn);
    if (builtIn) {
        QFont bold = tlAvailLangs->font();
        bold.setBold(true);
        // The disabled text colour marks the row as one that can't be changed, though it can still
        // be selected.
        const QBrush grey = palette().brush(QPalette::Disabled, QPalette::Text);
        for (int column = 0; column < 2; ++column) {
            node->setFont(column, bold);
            node->setForeground(column, grey);
        }
    }
    cbActiveLanguage->addItem(language->Name);
}

void TfmOptions::UpdateLanguageNode(int position, const TAppLanguage *language)
{
    QTreeWidgetItem *node = tlAvailLangs->topLevelItem(position);
    // A position outside the list, or the built-in row, changes nothing.
    if (!node || IsBuiltInLanguage(position))
        return;
    node->setText(0, language->Name);
    node->setText(1, language->FileName);
    if (position < cbActiveLanguage->count())
        cbActiveLanguage->setItemText(position, language->Name);
}

bool TfmOptions::IsBuiltInLanguage(int position) const
{
    const QTreeWidgetItem *node = tlAvailLangs->topLevelItem(position);
    // A position outside the list answers false, the same as an ordinary language, so callers test
    // the position themselves.
    return node && node->data(0, kBuiltInLanguageRole).toBool();
}

// Compares trimmed names without regard to case: " german " finds "German". The built-in row is
// searched too, so its name is also taken. exceptPosition leaves out the row being edited, which
// would otherwise clash with its own name.
int TfmOptions::FindLanguageName(const QString &name, int exceptPosition) const
{
    const QString wanted = name.trimmed();
    for (int i = 0; i < tlAvailLangs->topLevelItemCount(); ++i)
        if (i != exceptPosition &&
            tlAvailLangs->topLevelItem(i)->text(0).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace
{
void RefuseLanguageName(const QString &name)
{
    ShowErrorDlg(LocalizedFormat(QStringLiteral("sLanguageNameExists"),
                                 QStringLiteral("The language list already holds a language named \"%s\"."),
                                 {name.trimmed()}));
}
} // namespace

// The new language goes into the controls only and reaches the settings in step 4 of
// SaveToSettings. The choice of the active language stays as it was.
void TfmOptions::AddLanguage()
{
    TAppLanguage language;
    if (!RunAddLanguage || !RunAddLanguage(&language, edLangDefDir->text()))
        return;
    if (const int existing = FindLanguageName(language.Name); existing >= 0) {
        // Shows the name as the list has it, which may differ in case from the one typed.
        RefuseLanguageName(tlAvailLangs->topLevelItem(existing)->text(0));
        return;
    }
    tlAvailLangs->setUpdatesEnabled(false);
    AddLanguageNode(&language, false);
    tlAvailLangs->setUpdatesEnabled(true);
}

void TfmOptions::EditLanguage()
{
    QTreeWidgetItem *node = tlAvailLangs->currentItem();
    const int position = node ? tlAvailLangs->indexOfTopLevelItem(node) : -1;
    if (position < 0 || IsBuiltInLanguage(position))
        return;
    // The dialog works on this local object, so a cancelled edit or a refused name leaves the row
    // as it was.
    TAppLanguage language;
    language.Name = node->text(0);
    language.FileName = node->text(1);
    if (!RunEditLanguage || !RunEditLanguage(&language, edLangDefDir->text()))
        return;
    if (const int existing = FindLanguageName(language.Name, position); existing >= 0) {
        RefuseLanguageName(tlAvailLangs->topLevelItem(existing)->text(0));
        return;
    }
    UpdateLanguageNode(position, &language);
}

void TfmOptions::DeleteLanguage()
{
    QTreeWidgetItem *node = tlAvailLangs->currentItem();
    const int position = node ? tlAvailLangs->indexOfTopLevelItem(node) : -1;
    if (position < 0 || IsBuiltInLanguage(position))
        return;
    // Entry i of the list and of the combo are one language: the combo
    // entry goes by its position, so that the two stay in step.
    const bool wasChosen = cbActiveLanguage->currentIndex() == position;
    if (position < cbActiveLanguage->count())
        cbActiveLanguage->removeItem(position);
    // takeTopLevelItem only detaches the row and hands it to the caller, so it has to be deleted
    // here.
    delete tlAvailLangs->takeTopLevelItem(position);
    // When the chosen language itself is removed, the choice goes back to the built-in one rather
    // than to a neighbour that Qt happens to pick.
    if ((wasChosen || cbActiveLanguage->currentIndex() < 0) && cbActiveLanguage->count() > 0)
        cbActiveLanguage->setCurrentIndex(0);
    LanguageFocusChanged();
    QTreeWidgetItem *current = tlAvailLangs->currentItem();
    // Row 0 is the built-in language, so both buttons go off when the current row ends up there.
    buDelete->setEnabled(current && tlAvailLangs->indexOfTopLevelItem(current) > 0);
    buEdit->setEnabled(buDelete->isEnabled());
}

void TfmOptions::LanguageFocusChanged()
{
    QTreeWidgetItem *current = tlAvailLangs->currentItem();
    const int position = current ? tlAvailLangs->indexOfTopLevelItem(current) : -1;
    // With no current row the position is -1 and both buttons are off; the test comes first
    // because IsBuiltInLanguage answers false for it.
    buEdit->setEnabled(position >= 0 && !IsBuiltInLanguage(position));
    buDelete->setEnabled(buEdit->isEnabled());
}

void TfmOptions::AddDefaultLanguages()
{
    TEnvLocalization *localization = m_settings->GetPreferences()->GetEnvironment()->GetLocalization();
    // The scan looks in the default directory, so the folder typed in the dialog stands in for it
    // during the scan. The old value is put back on both ways out; the typed one is stored only
    // when the dialog is saved.
    const QString kept = localization->GetDefaultDir();
    localization->SetDefaultDir(edLangDefDir->text());
    try {
        localization->ScanLanguageFiles();
    } catch (...) {
        localization->SetDefaultDir(kept);
        throw;
    }
    localization->SetDefaultDir(kept);
    FillLanguageList();
}

// ---- default, help ----------------------------------------------------------------------

void TfmOptions::ResetToDefaults()
{
    if (!ConfirmDlg(LocalizedString(QStringLiteral("sResetToDefault"),
                                    QStringLiteral("Do you wish to apply default settings?"))))
        return;
    // Resets the copy alone, so Cancel still leaves AppSettings as it was.
    m_settings->ResetDefaults(false);
    // Makes SaveToSettings copy the whole tree, since the reset also reaches settings that have no
    // control in this dialog.
    m_reset = true;
    LoadFromSettings();
    // The page showed the options before the reset; it shows the defaults
    // now that it edits them.
    BindCompareOptions();
}

void TfmOptions::ShowHelp()
{
    // Asks by the shown page, so the topic changes with the category.
    RouteHelp(PageHelpContext(ActivePage()), QString());
}

// ---- the command -----------------------------------------------------------------------

bool ShowEnvironmentOptions(int page)
{
    if (!AppSettings)
        return false;
    TfmOptions dialog;
    dialog.FormCreate();
    dialog.SelectPage(page);
    if (dialog.exec() != mrOk)
        return false;
    // A failed save is held until the forms are refreshed. AppSettings may already hold the new
    // values by then, and without the refresh the open windows would go on showing the old ones.
    std::exception_ptr error;
    try {
        dialog.SaveToSettings();
    } catch (...) {
        error = std::current_exception();
    }
    // The dialog still exists here, hidden, and is among the top-level windows, so it is passed as
    // the exception.
    ApplySettingsToOpenForms(&dialog);
    if (error)
        std::rethrow_exception(error);
    return true;
}

void ApplySettingsToOpenForms(QWidget *except)
{
    // Done before the forms are told, so they find the new line formats when they apply their
    // settings.
    if (dmGlobal)
        dmGlobal->LoadLineFormats();
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // Menus and tool tips are top-level widgets as well but hold no settings.
        if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            continue;
        // The main window is built on another base than TBaseForm, so it needs a cast of its own.
        if (auto *form = dynamic_cast<TBaseForm *>(window))
            form->ApplySettings();
        else if (auto *main = dynamic_cast<TBaseFormOn<TQuenBaseMainForm> *>(window))
            main->ApplySettings();
        // Project windows stand inside the main window.
        for (TBaseForm *inner : window->findChildren<TBaseForm *>())
            inner->ApplySettings();
        // The exception concerns the font only; the excepted window has had its ApplySettings call
        // like the others.
        if (window != except)
            ApplyAppFont(window);
    }
}
