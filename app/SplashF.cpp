/*
 * Shows a small window with a picture, a gauge and text lines during start-up. The free functions
 * share one window through g_splash: ShowSplashScreen makes and fills it, StepSplashScreen
 * advances it, and CloseSplashScreen deletes it. The constructor only builds the widgets; the
 * texts are set afterwards.
 */
#include "app/SplashF.h"

#include "gui/BaseQuenAppConsts.h"
#include "gui/GuiHooks.h"

#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace
{
// The start-up's own category (see RunApplication).
Q_LOGGING_CATEGORY(lcSplashStartup, "kelvane.startup", QtWarningMsg)
} // namespace

// A static library keeps its resources only when they are asked for.
static void InitSplashResources()
{
    // The initialiser of a static local runs once, however often the function is called.
    // Q_INIT_RESOURCE does not work inside a namespace, so this function has to stay outside the
    // unnamed ones.
    static const bool once = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)once;
}

namespace
{
// Null whenever no splash exists; the functions below rely on that.
TfmSplash *g_splash = nullptr;
}

TfmSplash::TfmSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fmSplash"));
    // Closing the window must only hide it, since g_splash still points to it and
    // CloseSplashScreen deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(2);

    imSplash = new QLabel(this);
    imSplash->setObjectName(QStringLiteral("imSplash"));
    imSplash->setAlignment(Qt::AlignCenter);
    InitSplashResources();
    // A picture that cannot be loaded leaves the splash without it.
    const QPixmap logo(QStringLiteral(":/images/LOGO_BMP.png"));
    if (!logo.isNull())
        imSplash->setPixmap(logo);
    layout->addWidget(imSplash);

    gaCaption = new QProgressBar(this);
    gaCaption->setObjectName(QStringLiteral("gaCaption"));
    // Four steps fill the gauge.
    gaCaption->setRange(0, 4);
    gaCaption->setValue(0);
    gaCaption->setTextVisible(false);
    gaCaption->setFixedHeight(6);
    // White bar on green (red 37, green 151, blue 0), without a border.
    gaCaption->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: rgb(37, 151, 0); }"
                                            "QProgressBar::chunk { background: white; }"));
    layout->addWidget(gaCaption);

    // Adds each label to the layout as it is made, so the order of the calls below is the order on
    // screen. Plain text format shows markup characters in a text literally.
    auto label = [this, layout](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignCenter);
        l->setTextFormat(Qt::PlainText);
        layout->addWidget(l);
        return l;
    };
    laGauge = label("laGauge");
    laEdition = label("laEdition");
    laVersion = label("laVersion");
    laFirm = label("laFirm");
}

QString RightsNotice(const QString &allRights)
{
    // The year is filled in before allRights is appended, so a "%1" in the translated text stays
    // untouched.
    return QStringLiteral("\u00A9 2003-%1 Quen Software.  ").arg(QDate::currentDate().year()) + allRights;
}

void ShowSplashScreen()
{
    // A splash still open is replaced rather than leaked.
    CloseSplashScreen();
    g_splash = new TfmSplash();
    g_splash->laEdition->clear();
    g_splash->laVersion->setText(LocalizedString(QStringLiteral("sVersionStr"), QStringLiteral("Version:")) +
                                 QLatin1Char(' ') + KVLConsts()->GetVersionText());
    g_splash->laFirm->setText(RightsNotice(
        LocalizedString(QStringLiteral("sAllRigtsResShort"), QStringLiteral("All rights reserved."))));
    // The texts must be set and the size final before this, as centring works from the frame's
    // size.
    g_splash->adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = g_splash->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        g_splash->move(frame.topLeft());
    }
    g_splash->show();
    g_splash->repaint();
    // The category starts at warning level, so this info line appears only when the logging rules
    // enable it.
    if (g_splash->isVisible())
        qCInfo(lcSplashStartup) << "splash shown";
}

void StepSplashScreen(const QString &text)
{
    if (!g_splash)
        return;
    // The value stops at the maximum: a fifth step changes only the text.
    g_splash->gaCaption->setValue(qMin(g_splash->gaCaption->maximum(), g_splash->gaCaption->value() + 1));
    g_splash->laGauge->setText(text);
    // Setting the values merely schedules painting, which would wait for an event loop; repaint
    // draws at once.
    g_splash->laGauge->repaint();
    g_splash->gaCaption->repaint();
}

void CloseSplashScreen()
{
    delete g_splash;
    g_splash = nullptr;
}

// The pointer is valid only until the next ShowSplashScreen or CloseSplashScreen, both of which
// delete the window.
TfmSplash *SplashScreen()
{
    return g_splash;
}
