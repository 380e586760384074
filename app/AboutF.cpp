/*
 * Builds and runs a modal about box. A factory makes the box, ShowAboutBox gives it the product
 * constants, and the first show event fills in the texts before the window is sized and centred.
 * The links are plain labels whose clicks reach OpenLink through an event filter, and their own
 * text is the address that opens. One process-wide hook, shared by every box, can take those
 * clicks in place of the desktop.
 */
#include "app/AboutF.h"

#include "common/QuenCommonFunx.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GuiHooks.h"
#include "gui/vtDialogs.h"
#include "gui/vtFileInfo.h"

#include <QDate>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

// The program's pictures live in the GUI library's resources.
static void InitAboutPictures()
{
    // Q_INIT_RESOURCE has to be used outside any namespace, which is why this helper stands apart
    // from the anonymous namespace below. Resources linked in from a static library may not
    // register themselves without this call.
    Q_INIT_RESOURCE(images);
}

namespace
{

// The hook is a function-local static, built on first use, so setting it does not depend on the
// order in which other globals are initialised. It starts empty, and OpenLink takes empty to mean
// the desktop.
TfmAbout::TOpenLinkHook &OpenLinkHook()
{
    static TfmAbout::TOpenLinkHook hook;
    return hook;
}

// The first year of the maker's rights.
constexpr int kFirstRightsYear = 2005;

QLabel *AboutLabel(QWidget *parent, const char *name, const QString &text, bool wrap)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(wrap);
    return label;
}

// The pointing hand and the blue underlined style only make the label look like a link. It has no
// click handling of its own: the constructor must install the event filter on it, and its text
// must be the bare address.
QLabel *LinkLabel(QWidget *parent, const char *name)
{
    auto *label = AboutLabel(parent, name, QString(), false);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    return label;
}

// One "caption: link" row.
QWidget *LinkRow(QWidget *parent, const char *name, QLabel *&caption, const char *captionName,
                 const QString &captionText, QWidget *&valuePanel, const char *valueName, QLabel *&value,
                 const char *linkName)
{
    // Returns the row panel and hands back the caption, the value panel and the link label through
    // the reference parameters, so the caller's member pointers are set in one call. The parent
    // owns all of them.
    auto *panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    caption = AboutLabel(panel, captionName, captionText, false);
    valuePanel = new QWidget(panel);
    valuePanel->setObjectName(QLatin1String(valueName));
    auto *inner = new QHBoxLayout(valuePanel);
    inner->setContentsMargins(0, 0, 0, 0);
    value = LinkLabel(valuePanel, linkName);
    inner->addWidget(value);
    // The stretch takes up the spare width and keeps the link label as wide as its text, so a
    // click in the empty space beside the address does not count as a click on the link.
    inner->addStretch(1);
    row->addWidget(caption);
    row->addWidget(valuePanel, 1);
    return panel;
}

QWidget *AboutBorder(QWidget *parent, const char *name)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// Builds the controls with English or empty texts only. The real texts wait for FillTexts, because
// Consts is assigned after construction and a virtual call made here would not reach an override
// of GetTranslatorName.
TfmAbout::TfmAbout(QWidget *owner) : TQuenBaseForm(owner)
{
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto *root = new QVBoxLayout(this);
    imAbout = new QLabel(this);
    imAbout->setObjectName(QStringLiteral("imAbout"));
    imAbout->setAlignment(Qt::AlignCenter);
    root->addWidget(imAbout);
    laBrdr1 = AboutBorder(this, "laBrdr1");
    root->addWidget(laBrdr1);
    laVersion = AboutLabel(this, "laVersion", QString(), true);
    root->addWidget(laVersion);
    laQUEN = AboutLabel(this, "laQUEN", QString(), true);
    root->addWidget(laQUEN);
    laDevelopers = AboutLabel(this, "laDevelopers", QStringLiteral("Developers:"), true);
    root->addWidget(laDevelopers);
    laTranslator = AboutLabel(this, "laTranslator", QStringLiteral("Translated by:"), false);
    root->addWidget(laTranslator);
    paHome = LinkRow(this, "paHome", laHome, "laHome", QStringLiteral("Company Home Page:"), paHomeVal,
                     "paHomeVal", laHomeVal, "laHomeVal");
    root->addWidget(paHome);
    paProHome = LinkRow(this, "paProHome", laProHome, "laProHome", QStringLiteral("Product Home Page:"),
                        paProHomeVal, "paProHomeVal", laProHomeVal, "laProHomeVal");
    root->addWidget(paProHome);
    laBrdr2 = AboutBorder(this, "laBrdr2");
    root->addWidget(laBrdr2);
    laWarn = AboutLabel(this, "laWarn", QString(), true);
    root->addWidget(laWarn);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buOK = new QPushButton(QStringLiteral("OK"), this);
    buOK->setObjectName(QStringLiteral("buOK"));
    buOK->setDefault(true);
    buttons->addWidget(buOK);
    buttons->addStretch(1);
    root->addLayout(buttons);
    // The window follows the layout's size hint, so it resizes itself when FillTexts changes texts
    // or hides lines, and the user cannot resize it.
    root->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(420);
    laVersion->setMinimumWidth(400);
    connect(buOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    // A click on a link opens it.
    for (QLabel *link : {laHomeVal, laProHomeVal})
        link->installEventFilter(this);
}

TfmAbout::~TfmAbout() = default;

// Applies to every about box, open or future. Passing an empty function brings back the desktop's
// browser.
void TfmAbout::SetOpenLinkHook(TOpenLinkHook hook)
{
    OpenLinkHook() = std::move(hook);
}

// Build numbers from 100 up give the short version with the build, as in "Title 2.1 (build 1234)"
// for build 1234. Build 99 and below give "Title (file version)" and leave the build number out.
QString TfmAbout::VersionLine(const QString &fullTitle, quint32 build, const QString &shortVersion,
                              const QString &fileVersion)
{
    if (build >= 100)
        return FormatText(QStringLiteral("%s %s (%s %d)"),
                          {fullTitle, shortVersion,
                           LocalizedString(QStringLiteral("sBuild"), QStringLiteral("build")),
                           qlonglong(build)});
    return FormatText(QStringLiteral("%s (%s)"), {fullTitle, fileVersion});
}

// For the year 2030 the span reads 2005-2030. The second sentence is localized, the first is not.
QString TfmAbout::RightsNotice(int year)
{
    return QStringLiteral("Copyright \u00A9 %1-%2 Quen.").arg(kFirstRightsYear).arg(year) +
           QStringLiteral("  ") +
           LocalizedString(QStringLiteral("sAllRigtsRes"), QStringLiteral("All rights reserved."));
}

// Can be called again to refresh the texts, for instance after Consts changes, since showEvent
// fills them only once.
void TfmAbout::FillTexts()
{
    // A box without constants of its own describes this program.
    TBaseKVLConsts *consts = Consts ? Consts : KVLConsts();
    const QString title = consts->GetProductFullTitle();
    setWindowTitle(LocalizedFormat(QStringLiteral("sAboutCapt"), QStringLiteral("About %s"), {title}));
    InitAboutPictures();
    // The resources have to be registered before this load. A picture that cannot be found gives a
    // null pixmap and an empty label, not an error.
    QPixmap logo(QStringLiteral(":/images/ABOUT_LOGO.png"));
    imAbout->setPixmap(logo);
    laVersion->setText(VersionLine(title, GetBuildNumber(), GetShortVersionText(), GetFileVersionString()));
    laProHomeVal->setText(consts->GetProductHomePage());
    laHomeVal->setText(CompanyHomePage());
    const QString developers = consts->GetDevelopers();
    // With no developers named the whole line is hidden, so the bare caption set below does not
    // show.
    laDevelopers->setVisible(!developers.isEmpty());
    laDevelopers->setText(LocalizedString(QStringLiteral("sDevelopers"), QStringLiteral("Developers")) +
                          QStringLiteral(": ") + developers);
    laQUEN->setText(RightsNotice(QDate::currentDate().year()));
    laHome->setText(
        LocalizedString(QStringLiteral("sCompanyHomePage"), QStringLiteral("Company Home Page:")));
    laProHome->setText(
        LocalizedString(QStringLiteral("sProductHomePage"), QStringLiteral("Product Home Page:")));
    laWarn->setText(LocalizedString(
        QStringLiteral("sAboutWarning"),
        QStringLiteral(
            "This program is protected by copyright law. Unauthorized reproduction or distribution of "
            "this program, or any portion of it, may result in civil and criminal penalties.")));
    buOK->setText(LocalizedString(QStringLiteral("sOKButton"), QStringLiteral("&OK")));
    const QString translator = GetTranslatorName();
    // Hidden, the line leaves no gap: the link rows move up.
    laTranslator->setVisible(!translator.isEmpty());
    if (!translator.isEmpty())
        laTranslator->setText(LocalizedFormat(QStringLiteral("sTranslatedByFmt"),
                                              QStringLiteral("Translated by: %s"), {translator}));
    // Set last, so a fill that is broken off by an exception is tried again at the next show.
    m_filled = true;
}

// The texts are filled before the centring because they decide the window's size. Centring uses
// the frame with its title bar and the screen area free of task bars: a 440 by 300 frame on a free
// area of 1920 by 1040 lands at 740, 370.
void TfmAbout::showEvent(QShowEvent *e)
{
    if (!m_filled)
        FillTexts();
    TQuenBaseForm::showEvent(e);
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// A hook receives the address as it stands and replaces the whole path below, the scheme test
// included.
void TfmAbout::OpenLink(const QString &url)
{
    if (OpenLinkHook()) {
        OpenLinkHook()(url);
        return;
    }
    // Only web addresses are handed to the desktop.
    const QUrl target(url, QUrl::StrictMode);
    if (target.isValid() &&
        (target.scheme() == QLatin1String("https") || target.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(target);
}

bool TfmAbout::eventFilter(QObject *watched, QEvent *event)
{
    // The comparison with the two link labels also makes the cast below valid. Acting on the
    // release and returning true ends the event here, and other events go on to the base class.
    if (event->type() == QEvent::MouseButtonRelease && (watched == laHomeVal || watched == laProHomeVal)) {
        OpenLink(static_cast<QLabel *>(watched)->text());
        return true;
    }
    return TQuenBaseForm::eventFilter(watched, event);
}

// The base constructor has already made the controls, so the appearance scheme finds them, and the
// object name set here replaces the base one.
TfmDbKelvaneAbout::TfmDbKelvaneAbout(QWidget *owner) : TfmAbout(owner)
{
    setObjectName(QStringLiteral("fmDbKelvaneAbout"));
    ApplyAppearanceScheme(this, GetActiveScheme());
    HelpContext = 1500;
}

// An empty factory, or one that returns null, shows nothing. The box is deleted on return even if
// it has an owner, because deleting a child widget also takes it out of its parent's list.
void ShowAboutBox(const TAboutBoxFactory &factory, TBaseKVLConsts *consts, QWidget *owner)
{
    if (!factory)
        return;
    std::unique_ptr<TfmAbout> box(factory(owner));
    if (!box)
        return;
    // Has to come before exec, whose show event reads Consts in FillTexts.
    box->Consts = consts;
    box->exec();
}

void ShowAboutBox(QWidget *owner)
{
    ShowAboutBox([](QWidget *parent) -> TfmAbout * { return new TfmDbKelvaneAbout(parent); }, KVLConsts(),
                 owner);
}
