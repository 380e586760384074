#pragma once

// The about box: the product's full title and version, its home page and
// the maker's as links, the developers, the translator of the active
// language when one is named, the rights notice and the legal notice.

#include "gui/QuenBaseF.h"

#include <functional>

class QLabel;
class QPushButton;
class QWidget;
class TBaseKVLConsts;

class TfmAbout : public TQuenBaseForm
{
    Q_OBJECT
public:
    // The maker's home page.
    static QString CompanyHomePage() { return QStringLiteral("https://quen.example.org/"); }

    explicit TfmAbout(QWidget *owner = nullptr);
    ~TfmAbout() override;
    QString DesignClassName() const override { return QStringLiteral("TfmAbout"); }

    // The name of the active language's translator; none here.
    virtual QString GetTranslatorName() const { return QString(); }

    // The product described; not owned.
    TBaseKVLConsts *Consts = nullptr;

    QLabel *imAbout = nullptr;
    QLabel *laVersion = nullptr;
    QLabel *laQUEN = nullptr;
    QLabel *laDevelopers = nullptr;
    QLabel *laWarn = nullptr;
    QLabel *laTranslator = nullptr;
    QWidget *laBrdr1 = nullptr;
    QWidget *laBrdr2 = nullptr;
    QPushButton *buOK = nullptr;
    QWidget *paHome = nullptr;
    QLabel *laHome = nullptr;
    QWidget *paHomeVal = nullptr;
    QLabel *laHomeVal = nullptr;
    QWidget *paProHome = nullptr;
    QLabel *laProHome = nullptr;
    QWidget *paProHomeVal = nullptr;
    QLabel *laProHomeVal = nullptr;

    // Fills every text from the product constants and the version.
    void FillTexts();

    // The title-and-version line for a build number and the version texts.
    static QString VersionLine(const QString &fullTitle, quint32 build, const QString &shortVersion,
                               const QString &fileVersion);
    // The maker's rights notice, its years ending with `year`.
    static QString RightsNotice(int year);

    // Where link clicks go; the desktop's browser unless replaced.
    using TOpenLinkHook = std::function<void(const QString &url)>;
    static void SetOpenLinkHook(TOpenLinkHook hook);

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OpenLink(const QString &url);
    bool m_filled = false;
};

// The about box of this program.
class TfmDbKelvaneAbout : public TfmAbout
{
    Q_OBJECT
public:
    explicit TfmDbKelvaneAbout(QWidget *owner = nullptr);
    QString DesignClassName() const override { return QStringLiteral("TfmDbKelvaneAbout"); }
    void InitHelpContext() override { HelpContext = 1500; }
};

// Makes an about box, hands it the product constants, runs it and frees it.
using TAboutBoxFactory = std::function<TfmAbout *(QWidget *owner)>;
void ShowAboutBox(const TAboutBoxFactory &factory, TBaseKVLConsts *consts, QWidget *owner = nullptr);
// The main window's About command: this program's box and constants.
void ShowAboutBox(QWidget *owner = nullptr);
