/*
 * Shows the Editor Options dialog and writes the choices to the settings on OK.
 * TEditorController::Execute drives it: LoadView fills the controls from Source, ShowAttribute
 * shows the selected element's colours and styles, and ApplyToSettings copies everything to
 * AppSettings and saves. Colours are edited in the form's own copy, m_colors, which UpdateSample
 * puts on the sample memo; the other choices live in their controls until OK. m_updating marks
 * changes made by code, so that handlers do not take them for the user's. TColorPickBox is the
 * colour list used for foreground and background.
 */
#include "app/EditorOptionsF.h"

#include "app/KVL_GUI_CommonFunx.h"
#include "app/OkCancelFr.h"
#include "common/AppConsts.h"
#include "gui/CommonClasses.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "gui/SQLUniSyn.h"
#include "gui/vtDialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace
{

// One row of the colour table, with components from 0 to 255. The position of a row matters: the
// colour box adds its items in this order and later finds a chosen colour by its position.
struct TX11Color {
    const char *Name;
    int R, G, B;
};

// The X11 colour names in the order of the X11 colour table, one spelling
// each.
const TX11Color kX11Colors[] = {
    {"snow", 0xFF, 0xFA, 0xFA},
    {"GhostWhite", 0xF8, 0xF8, 0xFF},
    {"WhiteSmoke", 0xF5, 0xF5, 0xF5},
    {"gainsboro", 0xDC, 0xDC, 0xDC},
    {"FloralWhite", 0xFF, 0xFA, 0xF0},
    {"OldLace", 0xFD, 0xF5, 0xE6},
    {"linen", 0xFA, 0xF0, 0xE6},
    {"AntiqueWhite", 0xFA, 0xEB, 0xD7},
    {"PapayaWhip", 0xFF, 0xEF, 0xD5},
    {"BlanchedAlmond", 0xFF, 0xEB, 0xCD},
    {"bisque", 0xFF, 0xE4, 0xC4},
    {"PeachPuff", 0xFF, 0xDA, 0xB9},
    {"NavajoWhite", 0xFF, 0xDE, 0xAD},
    {"moccasin", 0xFF, 0xE4, 0xB5},
    {"cornsilk", 0xFF, 0xF8, 0xDC},
    {"ivory", 0xFF, 0xFF, 0xF0},
    {"LemonChiffon", 0xFF, 0xFA, 0xCD},
    {"seashell", 0xFF, 0xF5, 0xEE},
    {"honeydew", 0xF0, 0xFF, 0xF0},
    {"MintCream", 0xF5, 0xFF, 0xFA},
    {"azure", 0xF0, 0xFF, 0xFF},
    {"AliceBlue", 0xF0, 0xF8, 0xFF},
    {"lavender", 0xE6, 0xE6, 0xFA},
    {"LavenderBlush", 0xFF, 0xF0, 0xF5},
    {"MistyRose", 0xFF, 0xE4, 0xE1},
    {"white", 0xFF, 0xFF, 0xFF},
    {"black", 0x00, 0x00, 0x00},
    {"DarkSlateGray", 0x2F, 0x4F, 0x4F},
    {"DimGray", 0x69, 0x69, 0x69},
    {"SlateGray", 0x70, 0x80, 0x90},
    {"LightSlateGray", 0x77, 0x88, 0x99},
    {"gray", 0xBE, 0xBE, 0xBE},
    {"LightGray", 0xD3, 0xD3, 0xD3},
    {"MidnightBlue", 0x19, 0x19, 0x70},
    {"navy", 0x00, 0x00, 0x80},
    {"NavyBlue", 0x00, 0x00, 0x80},
    {"CornflowerBlue", 0x64, 0x95, 0xED},
    {"DarkSlateBlue", 0x48, 0x3D, 0x8B},
    {"SlateBlue", 0x6A, 0x5A, 0xCD},
    {"MediumSlateBlue", 0x7B, 0x68, 0xEE},
    {"LightSlateBlue", 0x84, 0x70, 0xFF},
    {"MediumBlue", 0x00, 0x00, 0xCD},
    {"RoyalBlue", 0x41, 0x69, 0xE1},
    {"blue", 0x00, 0x00, 0xFF},
    {"DodgerBlue", 0x1E, 0x90, 0xFF},
    {"DeepSkyBlue", 0x00, 0xBF, 0xFF},
    {"SkyBlue", 0x87, 0xCE, 0xEB},
    {"LightSkyBlue", 0x87, 0xCE, 0xFA},
    {"SteelBlue", 0x46, 0x82, 0xB4},
    {"LightSteelBlue", 0xB0, 0xC4, 0xDE},
    {"LightBlue", 0xAD, 0xD8, 0xE6},
    {"PowderBlue", 0xB0, 0xE0, 0xE6},
    {"PaleTurquoise", 0xAF, 0xEE, 0xEE},
    {"DarkTurquoise", 0x00, 0xCE, 0xD1},
    {"MediumTurquoise", 0x48, 0xD1, 0xCC},
    {"turquoise", 0x40, 0xE0, 0xD0},
    {"cyan", 0x00, 0xFF, 0xFF},
    {"LightCyan", 0xE0, 0xFF, 0xFF},
    {"CadetBlue", 0x5F, 0x9E, 0xA0},
    {"MediumAquamarine", 0x66, 0xCD, 0xAA},
    {"aquamarine", 0x7F, 0xFF, 0xD4},
    {"DarkGreen", 0x00, 0x64, 0x00},
    {"DarkOliveGreen", 0x55, 0x6B, 0x2F},
    {"DarkSeaGreen", 0x8F, 0xBC, 0x8F},
    {"SeaGreen", 0x2E, 0x8B, 0x57},
    {"MediumSeaGreen", 0x3C, 0xB3, 0x71},
    {"LightSeaGreen", 0x20, 0xB2, 0xAA},
    {"PaleGreen", 0x98, 0xFB, 0x98},
    {"SpringGreen", 0x00, 0xFF, 0x7F},
    {"LawnGreen", 0x7C, 0xFC, 0x00},
    {"green", 0x00, 0xFF, 0x00},
    {"chartreuse", 0x7F, 0xFF, 0x00},
    {"MediumSpringGreen", 0x00, 0xFA, 0x9A},
    {"GreenYellow", 0xAD, 0xFF, 0x2F},
    {"LimeGreen", 0x32, 0xCD, 0x32},
    {"YellowGreen", 0x9A, 0xCD, 0x32},
    {"ForestGreen", 0x22, 0x8B, 0x22},
    {"OliveDrab", 0x6B, 0x8E, 0x23},
    {"DarkKhaki", 0xBD, 0xB7, 0x6B},
    {"khaki", 0xF0, 0xE6, 0x8C},
    {"PaleGoldenrod", 0xEE, 0xE8, 0xAA},
    {"LightGoldenrodYellow", 0xFA, 0xFA, 0xD2},
    {"LightYellow", 0xFF, 0xFF, 0xE0},
    {"yellow", 0xFF, 0xFF, 0x00},
    {"gold", 0xFF, 0xD7, 0x00},
    {"LightGoldenrod", 0xEE, 0xDD, 0x82},
    {"goldenrod", 0xDA, 0xA5, 0x20},
    {"DarkGoldenrod", 0xB8, 0x86, 0x0B},
    {"RosyBrown", 0xBC, 0x8F, 0x8F},
    {"IndianRed", 0xCD, 0x5C, 0x5C},
    {"SaddleBrown", 0x8B, 0x45, 0x13},
    {"sienna", 0xA0, 0x52, 0x2D},
    {"peru", 0xCD, 0x85, 0x3F},
    {"burlywood", 0xDE, 0xB8, 0x87},
    {"beige", 0xF5, 0xF5, 0xDC},
    {"wheat", 0xF5, 0xDE, 0xB3},
    {"SandyBrown", 0xF4, 0xA4, 0x60},
    {"tan", 0xD2, 0xB4, 0x8C},
    {"chocolate", 0xD2, 0x69, 0x1E},
    {"firebrick", 0xB2, 0x22, 0x22},
    {"brown", 0xA5, 0x2A, 0x2A},
    {"DarkSalmon", 0xE9, 0x96, 0x7A},
    {"salmon", 0xFA, 0x80, 0x72},
    {"LightSalmon", 0xFF, 0xA0, 0x7A},
    {"orange", 0xFF, 0xA5, 0x00},
    {"DarkOrange", 0xFF, 0x8C, 0x00},
    {"coral", 0xFF, 0x7F, 0x50},
    {"LightCoral", 0xF0, 0x80, 0x80},
    {"tomato", 0xFF, 0x63, 0x47},
    {"OrangeRed", 0xFF, 0x45, 0x00},
    {"red", 0xFF, 0x00, 0x00},
    {"HotPink", 0xFF, 0x69, 0xB4},
    {"DeepPink", 0xFF, 0x14, 0x93},
    {"pink", 0xFF, 0xC0, 0xCB},
    {"LightPink", 0xFF, 0xB6, 0xC1},
    {"PaleVioletRed", 0xDB, 0x70, 0x93},
    {"maroon", 0xB0, 0x30, 0x60},
    {"MediumVioletRed", 0xC7, 0x15, 0x85},
    {"VioletRed", 0xD0, 0x20, 0x90},
    {"magenta", 0xFF, 0x00, 0xFF},
    {"violet", 0xEE, 0x82, 0xEE},
    {"plum", 0xDD, 0xA0, 0xDD},
    {"orchid", 0xDA, 0x70, 0xD6},
    {"MediumOrchid", 0xBA, 0x55, 0xD3},
    {"DarkOrchid", 0x99, 0x32, 0xCC},
    {"DarkViolet", 0x94, 0x00, 0xD3},
    {"BlueViolet", 0x8A, 0x2B, 0xE2},
    {"purple", 0xA0, 0x20, 0xF0},
    {"MediumPurple", 0x93, 0x70, 0xDB},
    {"thistle", 0xD8, 0xBF, 0xD8},
    {"DarkGray", 0xA9, 0xA9, 0xA9},
    {"DarkBlue", 0x00, 0x00, 0x8B},
    {"DarkCyan", 0x00, 0x8B, 0x8B},
    {"DarkMagenta", 0x8B, 0x00, 0x8B},
    {"DarkRed", 0x8B, 0x00, 0x00},
    {"LightGreen", 0x90, 0xEE, 0x90},
};

QIcon ColorSwatch(const QColor &color)
{
    // The size matches the icon size that TColorPickBox sets, so the swatch is not scaled.
    QPixmap pixmap(16, 12);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // With a one-pixel pen drawRect reaches one pixel further than the given width and height, so
    // 15 by 11 frames the whole 16 by 12 pixmap. The black frame keeps white visible on a white
    // list.
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

QString NotSelectedText()
{
    return QStringLiteral("(not selected)");
}

// The sample of the Color page, in the SQL of the engine this program
// serves.
const char kTSqlSample[] = "CREATE TABLE [Employees](\r\n"
                           "[EmployeeID] int IDENTITY(1, 1) NOT NULL,\r\n"
                           "[LastName] nvarchar(20) NOT NULL,\r\n"
                           "city varchar(50) DEFAULT('Chicago'),\r\n"
                           "CONSTRAINT [PK_Employees] PRIMARY KEY ([EmployeeID])\r\n"
                           ")\r\n"
                           "GO\r\n"
                           "-- Comment\r\n"
                           "CREATE INDEX [LastName] ON [Employees]\r\n"
                           "  ([LastName])\r\n"
                           "GO";

// A size text as a point size: a positive whole number, else `fallback`.
int FontSizeOf(const QString &text, int fallback)
{
    // " 12 " gives 12, while "12.5", "0", "-3" and an empty text give the fallback.
    bool ok = false;
    const int size = text.trimmed().toInt(&ok);
    return ok && size > 0 ? size : fallback;
}

// The tab stops text as the editors read it: a positive whole number, else 4.
int TabStopsOf(const QString &text)
{
    // A list of several stops is not a whole number either: "8 16" gives 4, and "8" gives 8.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value > 0 ? value : 4;
}

QCheckBox *EditorCheck(QWidget *parent, const char *name, const QString &caption)
{
    // The parent owns the box, so the form keeps a plain pointer and deletes nothing itself. The
    // same holds for the other small builders below.
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QSpinBox *EditorSpin(QWidget *parent, const char *name, int minimum, int maximum)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(minimum, maximum);
    return spin;
}

QLabel *EditorLabel(QWidget *parent, const char *name, const QString &caption, QWidget *buddy)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    // The buddy gets the focus when the user presses the caption's shortcut, such as Alt+D for
    // "&Delay (sec):".
    label->setBuddy(buddy);
    return label;
}

QGroupBox *EditorGroup(QWidget *parent, const char *name, const QString &caption)
{
    auto *group = new QGroupBox(caption, parent);
    group->setObjectName(QLatin1String(name));
    return group;
}

TEditorProperties *SettingsEditor()
{
    // Null while no settings exist; callers have to test the result before reading from it.
    return AppSettings ? AppSettings->GetPreferences()->GetNewEditor() : nullptr;
}

} // namespace

// ---- TColorPickBox -------------------------------------------------------------------

TColorPickBox::TColorPickBox(QWidget *parent) : QComboBox(parent)
{
    setMaxVisibleItems(16);
    setIconSize(QSize(16, 12));
    // The items are the colour table in its own order with "Custom..." after it. Activated depends
    // on this layout: the last index is the custom entry, and the others are turned into table
    // positions. An item added elsewhere would shift the colours.
    for (const auto &[name, color] : X11Colors())
        addItem(ColorSwatch(kv::ColorToQColor(color)), name, int(color));
    addItem(QStringLiteral("Custom..."));
    // The colour dialog sits behind a function object, so a caller can replace it. It answers
    // false when the dialog is cancelled, which Qt reports as an invalid colour, and then leaves
    // the passed colour untouched.
    ChooseColor = [](QWidget *owner, QColor &color) {
        const QColor chosen =
            QColorDialog::getColor(color, owner, QString(), QColorDialog::DontUseNativeDialog);
        if (!chosen.isValid())
            return false;
        color = chosen;
        return true;
    };
    // The activated signal comes from the user's choice and not from setCurrentIndex, so ShowColor
    // can move the selection without starting this handler. It also comes when the same entry is
    // chosen again.
    connect(this, &QComboBox::activated, this, &TColorPickBox::Activated);
    ShowColor();
}

const QList<QPair<QString, TColor>> &TColorPickBox::X11Colors()
{
    // Built at the first call and kept for the program's life, so the returned reference stays
    // valid and all colour boxes share one list.
    static const QList<QPair<QString, TColor>> colors = [] {
        QList<QPair<QString, TColor>> list;
        for (const TX11Color &c : kX11Colors)
            list.append({QString::fromLatin1(c.Name), kv::RGBColor(c.R, c.G, c.B)});
        return list;
    }();
    return colors;
}

QString TColorPickBox::HexText(TColor color)
{
    // Six upper-case hexadecimal digits after a number sign: red 255, green 165, blue 0 gives
    // #FFA500.
    return kv::ColorToQColor(color).name(QColor::HexRgb).toUpper();
}

void TColorPickBox::SetColor(TColor color)
{
    // Sets the colour without emitting ColorChanged, so the form can show an attribute without
    // causing an edit.
    m_color = color;
    ShowColor();
}

void TColorPickBox::ShowColor()
{
    int found = -1;
    const QList<QPair<QString, TColor>> &named = X11Colors();
    // The first match wins. The table holds navy and NavyBlue with the same value, so either one
    // is shown as "navy" afterwards.
    for (int i = 0; i < named.size(); ++i)
        if (named.at(i).second == m_color) {
            found = i;
            break;
        }
    if (found >= 0) {
        // The extra entry at the top has to go before the index is used: with it in place, table
        // position 5 would stand at index 6 and the wrong name would be selected.
        if (m_named == 1) {
            removeItem(0);
            m_named = 0;
        }
        setCurrentIndex(found);
        return;
    }
    // A colour outside the list gets an entry of its own at the top.
    if (m_named == 0) {
        // m_named counts this extra entry and is 0 or 1. A second colour outside the table reuses
        // the entry, so the list does not grow with each custom colour.
        insertItem(0, QString());
        m_named = 1;
    }
    // clNone is no colour to paint, so it gets a text and an empty icon, which also removes the
    // swatch of an earlier custom colour.
    if (m_color == clNone) {
        setItemText(0, NotSelectedText());
        setItemIcon(0, QIcon());
    } else {
        setItemText(0, HexText(m_color));
        setItemIcon(0, ColorSwatch(kv::ColorToQColor(m_color)));
    }
    setItemData(0, int(m_color));
    setCurrentIndex(0);
}

void TColorPickBox::Activated(int index)
{
    TColor chosen = m_color;
    if (index == count() - 1) {
        // The dialog starts from the present colour, or from white when none is selected.
        QColor color = m_color == clNone ? QColor(Qt::white) : kv::ColorToQColor(m_color);
        if (!ChooseColor || !ChooseColor(this, color)) {
            // The box already displays "Custom..." at this point; after a cancel ShowColor puts
            // the selection back on the unchanged colour, and no signal is sent.
            ShowColor();
            return;
        }
        // The colour is rebuilt from its red, green and blue parts, so an alpha value is dropped.
        chosen = kv::RGBColor(color.red(), color.green(), color.blue());
    } else if (index >= m_named) {
        // With the extra entry present, index 3 is table position 2, WhiteSmoke; without it, index
        // 3 is position 3, gainsboro.
        chosen = X11Colors().at(index - m_named).second;
    } else {
        // What remains is index 0 while the extra entry exists: the user picked the present colour
        // again, so nothing changes and no signal goes out.
        ShowColor();
        return;
    }
    // The colour is stored and shown before the signal, so a handler finds the box in its new
    // state.
    m_color = chosen;
    ShowColor();
    emit ColorChanged(chosen);
}

// ---- TfmEditorOptions ------------------------------------------------------------------

const TfmEditorOptions::TElement TfmEditorOptions::Elements[10] = {
    {"Default", "DefaultAttri", 0},         {"Comment", "CommentAttri", 5}, {"String", "StringAttri", 1},
    {"SQL Keyword", "KeyAttri", 3},         {"Number", "NumberAttri", 2},   {"Link", "LinkAttri", 6},
    {"Wrong Symbols", "WrongAttri", 12},    {"Symbol", "SymbolAttri", 4},   {"Tables", "TblAliasAttri", 8},
    {"Selected Text", "SelectedAttri", 16},
};

TfmEditorOptions::TfmEditorOptions(QWidget *owner)
    : TfmDialog(owner), m_colors(std::make_unique<TEditorColors>())
{
    setObjectName(QStringLiteral("fmEditorOptions"));
    setWindowTitle(QStringLiteral("Editor Options"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto *root = new QVBoxLayout(this);
    auto *body = new QHBoxLayout();
    tlOptions = new QTreeWidget(this);
    tlOptions->setObjectName(QStringLiteral("tlOptions"));
    tlOptions->setColumnCount(1);
    tlOptions->setHeaderHidden(true);
    tlOptions->setRootIsDecorated(false);
    tlOptions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlOptions->setFixedWidth(130);
    for (int page = 0; page < 4; ++page) {
        auto *node = new QTreeWidgetItem(tlOptions);
        // The item carries its page number, which the selection handler passes to ShowPage. Its
        // text stays empty until UpdateLocalizedTexts fills it in.
        node->setData(0, Qt::UserRole, page);
    }
    body->addWidget(tlOptions);

    auto *right = new QVBoxLayout();
    laCaption = new QLabel(this);
    laCaption->setObjectName(QStringLiteral("laCaption"));
    laCaption->setAutoFillBackground(true);
    QPalette captionPalette = laCaption->palette();
    captionPalette.setColor(QPalette::Window, kv::ColorToQColor(kv::SystemColor(16)));
    laCaption->setPalette(captionPalette);
    laCaption->setMinimumHeight(22);
    right->addWidget(laCaption);
    pcProps = new QStackedWidget(this);
    pcProps->setObjectName(QStringLiteral("pcProps"));
    tsGeneral = BuildGeneralPage();
    tsDisplay = BuildDisplayPage();
    tsColor = BuildColorPage();
    tsQuickCode = BuildQuickCodePage();
    // The order gives the pages the indices 0 to 3. The numbers in the tree items, the captions in
    // UpdateLocalizedTexts and the help numbers all rely on it, so a new page has to be added in
    // the same place in each.
    for (QWidget *page : {tsGeneral, tsDisplay, tsColor, tsQuickCode})
        pcProps->addWidget(page);
    right->addWidget(pcProps, 1);
    body->addLayout(right, 1);
    root->addLayout(body, 1);

    auto *paButtons = new QHBoxLayout();
    btnDefault = new QPushButton(QStringLiteral("&Default"), this);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    // Buttons in a dialog are auto-default unless told otherwise; without this, Enter could press
    // "&Default" when the user means OK.
    btnDefault->setAutoDefault(false);
    paButtons->addWidget(btnDefault);
    frmOkCancel = new TOkCancelFrame(this);
    frmOkCancel->setObjectName(QStringLiteral("frmOkCancel"));
    paButtons->addWidget(frmOkCancel, 1);
    root->addLayout(paButtons);
    root->setSizeConstraint(QLayout::SetFixedSize);

    usAnalyzer = new TSQLUniSyn(this);
    usAnalyzer->setObjectName(QStringLiteral("usAnalyzer"));

    frmOkCancel->UseOwnHelpHandler();
    connect(frmOkCancel->buHelp, &QPushButton::clicked, this, [this] { HelpClick(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] { DefaultClick(); });
    // The current item can become null, for instance when the tree is emptied, and then the page
    // stays as it is.
    connect(tlOptions, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            ShowPage(item->data(0, Qt::UserRole).toInt());
    });
    // Has to follow the Build calls, since it connects controls that BuildColorPage creates.
    ConnectColorPage();

    // The sample by the engine the program serves; every engine of this
    // program speaks T-SQL.
    smmSample->setText(QString::fromLatin1(kTSqlSample));
}

TfmEditorOptions::~TfmEditorOptions()
{
    // The memo leaves the analyzer before either goes.
    if (smmSample)
        smmSample->SetSyntaxAnalyzer(nullptr);
}

QWidget *TfmEditorOptions::BuildGeneralPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tsGeneral"));
    page->setWindowTitle(QStringLiteral("General"));
    auto *box = new QVBoxLayout(page);
    auto *grid = new QGridLayout();
    // A spin box clamps what it is given to its range, and OK stores what the box shows. A stored
    // tab stop of 2000 is therefore shown as 999 and saved as 999 on OK.
    edTabStops = EditorSpin(page, "edTabStops", 1, 999);
    laTabStops = EditorLabel(page, "laTabStops", QStringLiteral("Tab stops"), edTabStops);
    edUndoLimit = EditorSpin(page, "edUndoLimit", 0, std::numeric_limits<int>::max());
    grid->addWidget(laTabStops, 0, 0);
    grid->addWidget(edTabStops, 0, 1);
    grid->addWidget(EditorLabel(page, "laUndoLimit", QStringLiteral("Undo limit"), edUndoLimit), 1, 0);
    grid->addWidget(edUndoLimit, 1, 1);
    grid->setColumnStretch(2, 1);
    box->addLayout(grid);
    QGroupBox *group = EditorGroup(page, "gbEditorOptions", QStringLiteral(" Editor options "));
    auto *checks = new QVBoxLayout(group);
    chAutoIndent = EditorCheck(group, "chAutoIndent", QStringLiteral("Auto indent"));
    chInsertMode = EditorCheck(group, "chInsertMode", QStringLiteral("Insert mode"));
    chSyntaxHighlight = EditorCheck(group, "chSyntaxHighlight", QStringLiteral("Use syntax highlight"));
    chFindTextAtCursor = EditorCheck(group, "chFindTextAtCursor", QStringLiteral("Find text at cursor"));
    chShowHyperlinks = EditorCheck(group, "chShowHyperlinks", QStringLiteral("Always show hyperlinks"));
    chShowLineNums = EditorCheck(group, "chShowLineNums", QStringLiteral("Show line numbers"));
    chSmartTabs = EditorCheck(group, "chSmartTabs", QStringLiteral("Use smart tabs"));
    for (QCheckBox *check : {chAutoIndent, chInsertMode, chSyntaxHighlight, chFindTextAtCursor,
                             chShowHyperlinks, chShowLineNums, chSmartTabs})
        checks->addWidget(check);
    box->addWidget(group);
    box->addStretch(1);
    // With smart tabs on, the fixed tab width is disabled but keeps its value, and ApplyToSettings
    // still stores it.
    connect(chSmartTabs, &QCheckBox::toggled, this, [this](bool on) {
        edTabStops->setEnabled(!on);
        laTabStops->setEnabled(!on);
    });
    return page;
}

QWidget *TfmEditorOptions::BuildDisplayPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tsDisplay"));
    page->setWindowTitle(QStringLiteral("Display"));
    auto *box = new QVBoxLayout(page);
    auto *fonts = new QGridLayout();
    cbEditFont = new QFontComboBox(page);
    cbEditFont->setObjectName(QStringLiteral("cbEditFont"));
    cbEditFont->setEditable(true);
    cbEditFontSize = new QComboBox(page);
    cbEditFontSize->setObjectName(QStringLiteral("cbEditFontSize"));
    cbEditFontSize->setEditable(true);
    // A size typed by hand is used as text and does not become a new list entry on Enter.
    cbEditFontSize->setInsertPolicy(QComboBox::NoInsert);
    cbEditFontSize->addItems({QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("11"),
                              QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"),
                              QStringLiteral("18"), QStringLiteral("20"), QStringLiteral("22"),
                              QStringLiteral("26")});
    fonts->addWidget(EditorLabel(page, "laEditFont", QStringLiteral("Editor font:"), cbEditFont), 0, 0);
    fonts->addWidget(EditorLabel(page, "laEditFontSize", QStringLiteral("Size:"), cbEditFontSize), 0, 1);
    fonts->addWidget(cbEditFont, 1, 0);
    fonts->addWidget(cbEditFontSize, 1, 1);
    fonts->setColumnStretch(0, 1);
    box->addLayout(fonts);
    paSample = new QLabel(QStringLiteral("Sample Text 12345"), page);
    paSample->setObjectName(QStringLiteral("paSample"));
    paSample->setAlignment(Qt::AlignCenter);
    paSample->setFrameShape(QFrame::StyledPanel);
    paSample->setFrameShadow(QFrame::Sunken);
    paSample->setAutoFillBackground(true);
    paSample->setBackgroundRole(QPalette::Base);
    paSample->setMinimumHeight(48);
    // The sample shows the chosen font, not the application's.
    paSample->setProperty(kKeepOwnFontProperty, true);
    box->addWidget(paSample);

    QGroupBox *group = EditorGroup(page, "gbMarginGutter", QStringLiteral(" Margin and Gutter "));
    auto *grid = new QGridLayout(group);
    chRightMarginVisible = EditorCheck(group, "chRightMarginVisible", QStringLiteral("Visible right margin"));
    chGutterVisible = EditorCheck(group, "chGutterVisible", QStringLiteral("Visible gutter"));
    edRightMargin = EditorSpin(group, "edRightMargin", 1, 1000);
    edGutterWidth = EditorSpin(group, "edGutterWidth", 0, 1000);
    grid->addWidget(chRightMarginVisible, 0, 0);
    grid->addWidget(chGutterVisible, 0, 1);
    grid->addWidget(EditorLabel(group, "laRightMargin", QStringLiteral("Right margin:"), edRightMargin), 1,
                    0);
    grid->addWidget(EditorLabel(group, "laGutterWidth", QStringLiteral("Gutter width:"), edGutterWidth), 1,
                    1);
    grid->addWidget(edRightMargin, 2, 0);
    grid->addWidget(edGutterWidth, 2, 1);
    box->addWidget(group);
    box->addStretch(1);

    // The two boxes change one half of the sample font each and take the other half from the
    // remembered name and size. The signals also come while the user types, so a half-typed or
    // empty size shows the sample at 10 points for the moment.
    connect(cbEditFont, &QComboBox::currentTextChanged, this,
            [this](const QString &name) { SetSampleFont(name, m_sampleFontSize); });
    connect(cbEditFontSize, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { SetSampleFont(m_sampleFontName, FontSizeOf(text, 10)); });
    return page;
}

QWidget *TfmEditorOptions::BuildColorPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tsColor"));
    page->setWindowTitle(QStringLiteral("Color"));
    auto *grid = new QGridLayout(page);
    lbElement = new QListWidget(page);
    lbElement->setObjectName(QStringLiteral("lbElement"));
    // Row numbers of this list are positions in Elements, which SelectedAttribute uses for its
    // lookup; sorting the list would break that link.
    for (const TElement &element : Elements)
        lbElement->addItem(QString::fromLatin1(element.Text));
    lbElement->setFixedWidth(140);
    auto *left = new QVBoxLayout();
    left->addWidget(EditorLabel(page, "laElement", QStringLiteral("Element:"), lbElement));
    left->addWidget(lbElement, 1);
    grid->addLayout(left, 0, 0, 2, 1);

    auto *options = new QVBoxLayout();
    QGroupBox *text = EditorGroup(page, "gbTextAttributes", QStringLiteral(" Text attributes "));
    auto *textBox = new QVBoxLayout(text);
    chBold = EditorCheck(text, "chBold", QStringLiteral("&Bold"));
    chItalic = EditorCheck(text, "chItalic", QStringLiteral("&Italic"));
    chUnderline = EditorCheck(text, "chUnderline", QStringLiteral("&Underline"));
    for (QCheckBox *check : {chBold, chItalic, chUnderline})
        textBox->addWidget(check);
    QGroupBox *defaults = EditorGroup(page, "gbUseDefaults", QStringLiteral(" Use defaults for "));
    auto *defaultsBox = new QVBoxLayout(defaults);
    chFor = EditorCheck(defaults, "chFor", QStringLiteral("Foreground"));
    chBack = EditorCheck(defaults, "chBack", QStringLiteral("Background"));
    defaultsBox->addWidget(chFor);
    defaultsBox->addWidget(chBack);
    auto *groups = new QHBoxLayout();
    groups->addWidget(text);
    groups->addWidget(defaults);
    options->addLayout(groups);
    auto *colors = new QGridLayout();
    pxForeColor = new TColorPickBox(page);
    pxForeColor->setObjectName(QStringLiteral("pxForeColor"));
    pxBackColor = new TColorPickBox(page);
    pxBackColor->setObjectName(QStringLiteral("pxBackColor"));
    colors->addWidget(EditorLabel(page, "laForeColor", QStringLiteral("Foreground color"), pxForeColor), 0,
                      0);
    colors->addWidget(EditorLabel(page, "laBackColor", QStringLiteral("Background color"), pxBackColor), 0,
                      1);
    colors->addWidget(pxForeColor, 1, 0);
    colors->addWidget(pxBackColor, 1, 1);
    options->addLayout(colors);
    grid->addLayout(options, 0, 1);

    smmSample = new TSQLUniMemo(page);
    smmSample->setObjectName(QStringLiteral("smmSample"));
    smmSample->setMinimumSize(360, 170);
    grid->addWidget(smmSample, 1, 1);
    grid->setRowStretch(1, 1);
    return page;
}

QWidget *TfmEditorOptions::BuildQuickCodePage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tsQuickCode"));
    page->setWindowTitle(QStringLiteral("Quick Code"));
    auto *box = new QVBoxLayout(page);
    QGroupBox *features = EditorGroup(page, "gbAutoFeatures", QStringLiteral(" Automatic features "));
    auto *featuresBox = new QGridLayout(features);
    chCodeCompl = EditorCheck(features, "chCodeCompl", QStringLiteral("Code &completion"));
    chCodeParams = EditorCheck(features, "chCodeParams", QStringLiteral("Code parameters"));
    edCodeDelay = new QDoubleSpinBox(features);
    edCodeDelay->setObjectName(QStringLiteral("edCodeDelay"));
    edCodeDelay->setDecimals(1);
    // The delay is edited in seconds with one decimal, while the settings keep milliseconds;
    // LoadView and ApplyToSettings convert between the two.
    edCodeDelay->setRange(0.5, 1.5);
    edCodeDelay->setSingleStep(0.1);
    featuresBox->addWidget(chCodeCompl, 0, 0);
    featuresBox->addWidget(chCodeParams, 1, 0);
    featuresBox->addWidget(EditorLabel(features, "laCodeDelay", QStringLiteral("&Delay (sec):"), edCodeDelay),
                           0, 1);
    featuresBox->addWidget(edCodeDelay, 0, 2);
    box->addWidget(features);

    QGroupBox *list = EditorGroup(page, "gbQuickCodeList", QStringLiteral(" Quick code list options "));
    auto *listBox = new QVBoxLayout(list);
    // Radio buttons with the same parent exclude each other, so both sit in this group box and
    // need no button group.
    raSortByScope = new QRadioButton(QStringLiteral("Sort by scope"), list);
    raSortByScope->setObjectName(QStringLiteral("raSortByScope"));
    raSortByName = new QRadioButton(QStringLiteral("Sort by name"), list);
    raSortByName->setObjectName(QStringLiteral("raSortByName"));
    listBox->addWidget(raSortByScope);
    listBox->addWidget(raSortByName);
    box->addWidget(list);

    QGroupBox *templates = EditorGroup(page, "gbKeyTemplates", QStringLiteral(" Keyboard templates "));
    auto *templatesBox = new QHBoxLayout(templates);
    chKeyTemplate = EditorCheck(templates, "chKeyTemplate", QStringLiteral("Use &keyboard templates"));
    templatesBox->addWidget(chKeyTemplate);
    // Kept on the page but never shown: the typewriting delay edits nothing.
    QSpinBox *typeDelay = EditorSpin(templates, "edTypeDelay", 1, 50);
    typeDelay->setValue(4);
    QLabel *typeDelayLabel =
        EditorLabel(templates, "laTypeDelay", QStringLiteral("Typewriting delay (ms)"), typeDelay);
    typeDelayLabel->hide();
    typeDelay->hide();
    box->addWidget(templates);
    box->addStretch(1);

    // The signal comes when the check mark changes, not when LoadView sets the state it already
    // has, so LoadView sets the enabling itself as well.
    connect(chCodeCompl, &QCheckBox::toggled, edCodeDelay, &QWidget::setEnabled);
    return page;
}

void TfmEditorOptions::ConnectColorPage()
{
    connect(lbElement, &QListWidget::currentRowChanged, this, [this](int) {
        // The earlier value is kept and put back, not simply set to false: the row also changes
        // inside LoadView, which can run while ResetToDefaults has the flag raised, and that outer
        // mark must survive.
        const bool was = m_updating;
        m_updating = true;
        if (Controller)
            Controller->ShowAttribute();
        m_updating = was;
        // Runs after ShowAttribute because it reads the "use defaults" check marks which that
        // method has just set.
        UpdateColorEnabling();
    });
    // The clicked signal comes from the user and not from setChecked, so filling the boxes in
    // ShowAttribute does not write back into the attribute.
    connect(chBold, &QCheckBox::clicked, this, [this](bool on) { StyleToggled(fsBold, on); });
    connect(chItalic, &QCheckBox::clicked, this, [this](bool on) { StyleToggled(fsItalic, on); });
    connect(chUnderline, &QCheckBox::clicked, this, [this](bool on) { StyleToggled(fsUnderline, on); });
    connect(chFor, &QCheckBox::clicked, this, [this](bool on) { UseDefaultToggled(true, on); });
    connect(chBack, &QCheckBox::clicked, this, [this](bool on) { UseDefaultToggled(false, on); });
    connect(pxForeColor, &TColorPickBox::ColorChanged, this, [this](TColor c) { ColorChosen(true, c); });
    connect(pxBackColor, &TColorPickBox::ColorChanged, this, [this](TColor c) { ColorChosen(false, c); });
}

void TfmEditorOptions::InitForm()
{
    // The flag stays raised after this method and is lowered in showEvent, so that filling the
    // controls before the dialog is visible does not count as editing.
    m_updating = true;
    if (QTreeWidgetItem *first = tlOptions->topLevelItem(0)) {
        tlOptions->setCurrentItem(first);
        // Called directly as well, since setCurrentItem sends no signal when the first item is
        // already current. This way the caption and the help number are set in either case.
        ShowPage(0);
    }
    // The lexer definition is loaded before the colours are applied below, so the colours go onto
    // the loaded definition.
    LoadAnalyzer();
    // The form works on a copy, so Cancel needs no undo. Without settings the copy keeps the
    // colours it was created with.
    if (TEditorProperties *editor = SettingsEditor())
        m_colors->Assign(editor->GetColors());
    smmSample->SetSyntaxAnalyzer(usAnalyzer);
    ApplyEditorColors(usAnalyzer, m_colors.get());
    ApplyAppFont(this);
    UpdateLocalizedTexts();
}

void TfmEditorOptions::UpdateLocalizedTexts()
{
    static const char *const keys[4][2] = {
        {"sGeneral", "General"}, {"sDisplay", "Display"}, {"sColor", "Color"}, {"sQuickCode", "Quick Code"}};
    // The rows of the key table stand in page order: the first text is the language key, the
    // second the English default. The loop also stops at the tree's own count, so a shorter tree
    // is not overrun.
    for (int i = 0; i < 4 && i < tlOptions->topLevelItemCount(); ++i)
        tlOptions->topLevelItem(i)->setText(
            0, LocalizedString(QLatin1String(keys[i][0]), QLatin1String(keys[i][1])));
}

void TfmEditorOptions::InitHelpContext()
{
    // The pages 0 to 3 give 7210, 7220, 7230 and 7240; before a page has been shown the number is
    // 7200.
    HelpContext = m_pageShown ? 7210 + 10 * pcProps->currentIndex() : 7200;
}

void TfmEditorOptions::showEvent(QShowEvent *e)
{
    TfmDialog::showEvent(e);
    // Lowered after the base class has finished showing the dialog; from here on changes count as
    // the user's.
    m_updating = false;
}

void TfmEditorOptions::LoadAnalyzer()
{
    // ResetToDefaults calls this again, so the analyzer starts from its definition before the
    // default colours are put on it.
    usAnalyzer->OnInitLexer = LoadSQLLexerDefinition;
    usAnalyzer->SetServerType(KvMetaTypes::sqlMSSQL2K);
    LoadSQLLexerDefinition(usAnalyzer, usAnalyzer->ServerType(), usAnalyzer->SQLDialect());
}

TEditorProperties *TfmEditorOptions::Source() const
{
    // After a confirmed "&Default" the controls are filled from the pending defaults; before that,
    // from the live settings. Null when there are neither, so callers have to test it.
    if (m_defaults)
        return m_defaults.get();
    return SettingsEditor();
}

TEditorColorAttribute *TfmEditorOptions::SelectedAttribute() const
{
    // Rows and attribute numbers differ: row 4, "Number", is attribute 2, and row 9, "Selected
    // Text", is attribute 16. With no row selected (-1) the answer is attribute 0, the default
    // one. The result points into m_colors, so writing through it changes the form's copy and not
    // the settings.
    const int row = lbElement->currentRow();
    const int index = row >= 0 && row < 10 ? Elements[row].Index : 0;
    return m_colors->GetAttribute(index);
}

int TfmEditorOptions::ActivePage() const
{
    return pcProps->currentIndex();
}

void TfmEditorOptions::ShowPage(int page)
{
    if (page < 0 || page >= pcProps->count())
        return;
    // Read before the switch, because afterwards the current index equals the page in any case.
    const bool changed = pcProps->currentIndex() != page;
    pcProps->setCurrentIndex(page);
    laCaption->setText(QLatin1Char(' ') + pcProps->currentWidget()->windowTitle());
    // Has to be set before InitHelpContext, which otherwise answers with the general number 7200.
    m_pageShown = true;
    InitHelpContext();
    if (Controller)
        Controller->ShowAttribute();
    UpdateColorEnabling();
    // The sample is refreshed when the colour page comes to the front, not when it is selected
    // while already showing.
    if (changed && pcProps->currentWidget() == tsColor && Controller)
        Controller->UpdateSample();
}

void TfmEditorOptions::UpdateColorEnabling()
{
    const int row = lbElement->currentRow();
    // Row 0 is the default element, to which the others fall back, so it gets no style or "use
    // defaults" boxes. The same goes for no selection, row -1.
    const bool element = row >= 1 && row < 10;
    for (QCheckBox *check : {chBold, chItalic, chUnderline, chFor, chBack})
        check->setEnabled(element);
    // A colour box is locked while its default is in use. This reads the check boxes, so
    // ShowAttribute has to have filled them for the current element first.
    pxForeColor->setEnabled(!chFor->isChecked());
    pxBackColor->setEnabled(!chBack->isChecked());
    // Returns the sample to its top without a selection, so that marked text does not hide the
    // element colours.
    smmSample->setCursorPosition(0, 0);
    smmSample->SetSelection(0, 0);
}

void TfmEditorOptions::StyleToggled(int style, bool on)
{
    TFont *font = SelectedAttribute()->GetFont();
    // Changes one style and leaves the others. No m_updating test is needed, since this is reached
    // from the clicked signals alone.
    font->Style.setFlag(TFontStyle(style), on);
    if (Controller)
        Controller->UpdateSample();
}

void TfmEditorOptions::UseDefaultToggled(bool foreground, bool on)
{
    // Changes made by code must not reach the attribute, or showing one element could alter it.
    if (m_updating)
        return;
    TEditorColorAttribute *attribute = SelectedAttribute();
    if (foreground) {
        pxForeColor->setEnabled(!on);
        attribute->UseDefForeground = on;
    } else {
        pxBackColor->setEnabled(!on);
        attribute->UseDefBackground = on;
    }
    // The colour box has to be filled again: it shows the default's colour while the default is in
    // use and the element's own colour otherwise. The own colour is not overwritten, so it returns
    // when the box is unchecked.
    if (Controller)
        Controller->ShowAttribute();
    UpdateColorEnabling();
    if (Controller)
        Controller->UpdateSample();
}

void TfmEditorOptions::ColorChosen(bool foreground, TColor color)
{
    if (m_updating)
        return;
    TEditorColorAttribute *attribute = SelectedAttribute();
    // The foreground colour is part of the attribute's font, while the background is a field of
    // the attribute itself.
    if (foreground)
        attribute->GetFont()->Color = color;
    else
        attribute->BgColor = color;
    if (Controller)
        Controller->UpdateSample();
}

void TfmEditorOptions::SetSampleFont(const QString &name, int size)
{
    // Remembered so that a change of the name alone or the size alone, and later calls from
    // UpdateSample, can build the full font again.
    m_sampleFontName = name;
    m_sampleFontSize = size > 0 ? size : 10;
    QFont font = paSample->font();
    // An empty name, as when the user has cleared the box, keeps the family shown so far.
    if (!name.isEmpty())
        font.setFamily(name);
    font.setPointSize(m_sampleFontSize);
    paSample->setFont(font);
    // The colour sample: the chosen font in every style, with each
    // element's own looks otherwise.
    for (int style = 0; style < SQLStyleCount; ++style) {
        // Starting from the style's present font keeps its bold, italic and underline; the family
        // and size alone are replaced.
        QFont styleFont = usAnalyzer->font(style);
        if (!name.isEmpty())
            styleFont.setFamily(name);
        styleFont.setPointSize(m_sampleFontSize);
        usAnalyzer->setFont(styleFont, style);
    }
    smmSample->recolor();
}

void TfmEditorOptions::DefaultClick()
{
    // Without a yes nothing changes, and edits made so far stay in the controls.
    if (!ConfirmDlg(LocalizedString(QStringLiteral("sResetToDefault"),
                                    QStringLiteral("Do you wish to apply default settings?"))))
        return;
    ResetToDefaults();
}

void TfmEditorOptions::ResetToDefaults()
{
    // The reset goes to a copy of the editor settings that OK applies; the
    // settings tree keeps its values until then.
    auto defaults = std::make_unique<TNewEditorProperties>();
    // The lexer set-up is taken from the live colours, so the defaults are built for the same
    // server type and dialect as the settings.
    if (TEditorProperties *editor = SettingsEditor()) {
        const TEditorColors *colors = editor->GetColors();
        defaults->GetColors()->OnInitLexer = colors->OnInitLexer;
        defaults->GetColors()->ServerType = colors->ServerType;
        defaults->GetColors()->SQLDialect = colors->SQLDialect;
    }
    // Reached when there are no settings or their colours carry no lexer hook; the set-up is then
    // the same as in LoadAnalyzer. It has to be in place before SetDefaults runs.
    if (!defaults->GetColors()->OnInitLexer) {
        defaults->GetColors()->OnInitLexer = LoadSQLLexerDefinition;
        defaults->GetColors()->ServerType = KvMetaTypes::sqlMSSQL2K;
    }
    defaults->SetDefaults();
    // From here on Source answers with this copy, which is why it is stored before LoadView fills
    // the controls.
    m_defaults = std::move(defaults);

    const bool was = m_updating;
    m_updating = true;
    // Overwrites edits not yet applied on all pages and selects the first element again.
    if (Controller)
        Controller->LoadView();
    LoadAnalyzer();
    // Replaces the edited colours by the defaults; ShowAttribute comes after it, or the controls
    // would show the old ones.
    m_colors->Assign(m_defaults->GetColors());
    if (Controller)
        Controller->ShowAttribute();
    smmSample->SetSyntaxAnalyzer(usAnalyzer);
    ApplyEditorColors(usAnalyzer, m_colors.get());
    // LoadView has already put the default font into these two fields; they are applied once more
    // because the analyzer was reloaded since.
    SetSampleFont(m_sampleFontName, m_sampleFontSize);
    ApplyAppFont(this);
    m_updating = was;
    UpdateColorEnabling();
}

void TfmEditorOptions::HelpClick()
{
    // HelpContext follows the page on show, as ShowPage renews it with each page.
    RouteHelp(HelpContext, QString());
}

// ---- TEditorController ---------------------------------------------------------------

bool TEditorController::Execute()
{
    // The form lives on the stack, so the links in both directions are set up first: the form
    // calls the controller from its handlers, and the controller reaches the controls through
    // m_form.
    TfmEditorOptions form;
    form.Controller = this;
    m_form = &form;
    form.FormCreate();
    bool ok = false;
    try {
        LoadView();
        // Called directly because setCurrentRow in LoadView sends no signal when the row was
        // already current.
        ShowAttribute();
        // The form still exists after exec returns, so ApplyToSettings can read its controls.
        ok = form.exec() == mrOk;
        if (ok)
            ApplyToSettings();
    } catch (...) {
        // The form is destroyed when the exception leaves this method; clearing the pointer keeps
        // later calls from reaching it, since each method of the controller tests m_form.
        m_form = nullptr;
        throw;
    }
    m_form = nullptr;
    return ok;
}

void TEditorController::LoadView()
{
    TfmEditorOptions *f = m_form;
    // Without a form or settings the controls keep their initial values.
    TEditorProperties *ed = f ? f->Source() : nullptr;
    if (!ed)
        return;
    const TEditorGeneral *general = ed->GetGeneral();
    const TEditorDisplay *display = ed->GetDisplay();
    const TEditorQuickCode *quick = ed->GetQuickCode();

    f->edTabStops->setValue(TabStopsOf(general->TabStops));
    f->edUndoLimit->setValue(general->UndoLimit);
    f->chAutoIndent->setChecked(general->Options.testFlag(soAutoIndentMode));
    // The setting says the opposite of the caption: ReplaceMode false shows a check mark.
    // DisableLexer below is turned round in the same way, and ApplyToSettings turns both back.
    f->chInsertMode->setChecked(!general->ReplaceMode);
    f->chSyntaxHighlight->setChecked(!display->DisableLexer);
    f->chFindTextAtCursor->setChecked(general->AdditionalOptions.testFlag(smeoFindTextAtCursor));
    f->chShowHyperlinks->setChecked(general->AdditionalOptions.testFlag(smeoShowHyperlinks));
    f->chShowLineNums->setChecked(general->ShowLineNumbers);
    f->chSmartTabs->setChecked(general->TabMode == tmSmartTab);
    // Set here as well, since the toggled handler does not run when the check mark already had
    // this state.
    f->edTabStops->setEnabled(!f->chSmartTabs->isChecked());
    f->laTabStops->setEnabled(!f->chSmartTabs->isChecked());

    const TFont *font = display->GetEditorFont();
    f->cbEditFont->setCurrentFont(QFont(font->Name));
    // The stored name stays as it is, installed or not.
    f->cbEditFont->setEditText(font->Name);
    f->cbEditFontSize->setEditText(QString::number(font->Size));
    // Called directly because the boxes signal a change of text only; when the text is the same as
    // before, the sample would otherwise not be set.
    f->SetSampleFont(font->Name, font->Size);
    f->chRightMarginVisible->setChecked(display->VisibleRightMargin);
    f->chGutterVisible->setChecked(display->VisibleGutter);
    f->edRightMargin->setValue(display->RightMargin);
    f->edGutterWidth->setValue(display->GutterWidth);

    f->lbElement->setCurrentRow(0);

    f->chCodeCompl->setChecked(quick->CodeCompletion);
    f->chCodeParams->setChecked(quick->CodeParameters);
    // 700 ms is shown as 0.7, and a stored 300 ms as 0.5, the lower end of the range. On OK 0.7
    // goes back as 700: times 1000 twice and rounded is 700000, and divided by 1000 that is 700.
    f->edCodeDelay->setValue(quick->CodeDelay / 1000.0);
    f->edCodeDelay->setEnabled(quick->CodeCompletion);
    // Checking one button clears the other, so any order other than qsByName is shown as "Sort by
    // scope".
    f->raSortByName->setChecked(quick->ListSort == qsByName);
    f->raSortByScope->setChecked(quick->ListSort != qsByName);
    f->chKeyTemplate->setChecked(quick->UseKeyboardTemplate);
}

void TEditorController::ShowAttribute()
{
    TfmEditorOptions *f = m_form;
    if (!f)
        return;
    TEditorProperties *ed = f->Source();
    const TEditorColorAttribute *attribute = f->SelectedAttribute();
    // The default attribute comes from Source, the settings or the pending defaults. It stands in
    // for a colour whose "use default" mark is set; without it, the element's own colour is shown.
    const TEditorColorAttribute *stored = ed ? ed->GetColors()->GetDefaultAttri() : nullptr;
    // Kept and put back at the end, because callers such as ResetToDefaults may already have
    // raised the flag.
    const bool was = f->m_updating;
    f->m_updating = true;
    f->chFor->setChecked(attribute->UseDefForeground);
    f->chBack->setChecked(attribute->UseDefBackground);
    const TFontStyles style = attribute->GetFont()->Style;
    f->chBold->setChecked(style.testFlag(fsBold));
    f->chItalic->setChecked(style.testFlag(fsItalic));
    f->chUnderline->setChecked(style.testFlag(fsUnderline));
    f->pxForeColor->SetColor(attribute->UseDefForeground && stored ? stored->GetFont()->Color
                                                                   : attribute->GetFont()->Color);
    f->pxBackColor->SetColor(attribute->UseDefBackground && stored ? stored->BgColor : attribute->BgColor);
    f->m_updating = was;
}

void TEditorController::UpdateSample()
{
    TfmEditorOptions *f = m_form;
    if (!f)
        return;
    // The colours go on first and the chosen font after them, so the sample ends up with the font
    // from the Display page whatever ApplyEditorColors sets.
    ApplyEditorColors(f->usAnalyzer, f->Colors());
    f->SetSampleFont(f->m_sampleFontName, f->m_sampleFontSize);
    f->smmSample->recolor();
    f->smmSample->update();
}

void TEditorController::ApplyToSettings()
{
    TfmEditorOptions *f = m_form;
    if (!f || !AppSettings)
        return;
    TEditorProperties *ed = AppSettings->GetPreferences()->GetNewEditor();
    // The defaults have to come before the control values below: changes made after the click on
    // "&Default" are then written over them, not lost.
    if (f->DefaultsPending()) {
        // "&Default" was confirmed: the defaults now reach the settings.
        const bool dontAddBom = f->m_defaults->GetGeneral()->DontAddBOM;
        ed->SetDefaults();
        ed->GetGeneral()->DontAddBOM = dontAddBom;
    }
    TEditorColors *colors = ed->GetColors();
    // Copies all attributes and not just the ten listed on the page, so the unlisted ones also
    // take the defaults after a reset.
    for (int i = 0; i < TEditorColors::AttributeCount; ++i)
        colors->GetAttribute(i)->Assign(f->Colors()->GetAttribute(i));

    TEditorGeneral *general = ed->GetGeneral();
    TEditorDisplay *display = ed->GetDisplay();
    TEditorQuickCode *quick = ed->GetQuickCode();
    // setFlag changes one option and leaves the others in the set, which this dialog does not
    // show, as they are.
    general->Options.setFlag(soAutoIndentMode, f->chAutoIndent->isChecked());
    general->ReplaceMode = !f->chInsertMode->isChecked();
    display->DisableLexer = !f->chSyntaxHighlight->isChecked();
    general->AdditionalOptions.setFlag(smeoFindTextAtCursor, f->chFindTextAtCursor->isChecked());
    general->AdditionalOptions.setFlag(smeoShowHyperlinks, f->chShowHyperlinks->isChecked());
    general->ShowLineNumbers = f->chShowLineNums->isChecked();
    // Two modes can be stored from here: a cleared box stores tmSpaces, whatever mode was set
    // before.
    general->TabMode = f->chSmartTabs->isChecked() ? tmSmartTab : tmSpaces;
    general->TabStops = QString::number(f->edTabStops->value());
    general->UndoLimit = f->edUndoLimit->value();
    display->VisibleRightMargin = f->chRightMarginVisible->isChecked();
    display->VisibleGutter = f->chGutterVisible->isChecked();
    display->RightMargin = f->edRightMargin->value();
    display->GutterWidth = f->edGutterWidth->value();
    TFont *font = display->GetEditorFont();
    // A box that is empty or holds just blanks keeps the stored font name.
    const QString fontName = f->cbEditFont->currentText().trimmed();
    if (!fontName.isEmpty())
        font->Name = fontName;
    // A size that is no positive whole number keeps the size the editors have.
    font->Size = FontSizeOf(f->cbEditFontSize->currentText(), font->Size);
    quick->CodeCompletion = f->chCodeCompl->isChecked();
    quick->CodeParameters = f->chCodeParams->isChecked();
    // Seconds to milliseconds, truncated; the shown value has one decimal,
    // so the product is rounded to whole milliseconds first.
    quick->CodeDelay = int(std::trunc(std::round(f->edCodeDelay->value() * 1000.0 * 1000.0) / 1000.0));
    quick->UseKeyboardTemplate = f->chKeyTemplate->isChecked();
    quick->ListSort = f->raSortByName->isChecked() ? qsByName : qsByScope;

    // The settings stay applied when the store cannot be written; the user
    // hears of it, and the next save of the tree tries again.
    if (!AppSettings->Save())
        ShowErrorDlg(LocalizedString(QStringLiteral("sSettingsNotSaved"),
                                     QStringLiteral("The settings could not be saved.")),
                     AppSettings->GetLastErrorMessage());
    // Brings the shared analyzer to the new colours at once, also after a failed save, because the
    // settings in memory have changed either way.
    if (dmGlobal)
        ApplyEditorColors(dmGlobal->SQLPars(), colors);
}

bool ShowEditorOptions()
{
    // True after OK, also when the settings could not be written to the store; false after Cancel.
    TEditorController controller;
    return controller.Execute();
}
