#pragma once

// The splash screen shown while the start-up makes the main windows: the
// product picture, the version, the rights notice and a small gauge that
// each start-up step advances.

#include <QWidget>

class QLabel;
class QProgressBar;

class TfmSplash : public QWidget
{
    Q_OBJECT

public:
    explicit TfmSplash(QWidget *parent = nullptr);

    QLabel *imSplash = nullptr;
    QProgressBar *gaCaption = nullptr;
    QLabel *laGauge = nullptr;
    QLabel *laEdition = nullptr;
    QLabel *laVersion = nullptr;
    QLabel *laFirm = nullptr;
};

// The maker's rights notice, its year range ending with the current year;
// `allRights` follows after two blanks.
QString RightsNotice(const QString &allRights);

// Makes, fills and shows the splash at once (the start-up runs no event
// loop meanwhile, so it is painted right away).
void ShowSplashScreen();
// Advances the gauge by one and shows `text`; nothing without a splash.
void StepSplashScreen(const QString &text);
// Frees the splash; nothing without one.
void CloseSplashScreen();
// The splash while it exists.
TfmSplash *SplashScreen();
