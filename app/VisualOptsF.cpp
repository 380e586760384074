/*
 * Puts the appearance frame into an OK/Cancel dialog, adds a sample menu bar and tool bar to it,
 * and settles the edits on closing. The constructor records three menu effects of the application
 * before the frame exists, and done() either applies the frame's values or puts those effects
 * back. Since the effects are global, the recording has to come before anything that can preview
 * them.
 */
#include "app/VisualOptsF.h"

#include "app/AppearFm.h"
#include "app/ErrorHandler.h"
#include "app/OkCancelFr.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "gui/vtDialogs.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace
{
const Qt::UIEffect kMenuEffects[] = {Qt::UI_General, Qt::UI_AnimateMenu, Qt::UI_FadeMenu};
} // namespace

TfmVisualOpts::TfmVisualOpts(QWidget *owner) : TfmDialog(owner)
{
    setObjectName(QStringLiteral("fmVisualOpts"));
    setWindowTitle(QStringLiteral("Visual Options"));
    // m_effects[i] belongs to kMenuEffects[i], and done() restores by the same index, so the
    // table, the array and both loops must keep the same length and order.
    for (int i = 0; i < 3; ++i)
        m_effects[i] = QApplication::isEffectEnabled(kMenuEffects[i]);
    auto *root = new QVBoxLayout(this);
    frmAppearance = new TAppearFrame(this);
    root->addWidget(frmAppearance, 1);
    frmBtns = new TOkCancelFrame(this);
    frmBtns->setObjectName(QStringLiteral("frmBtns"));
    frmBtns->UseOwnHelpHandler();
    root->addWidget(frmBtns);
    connect(frmBtns->buHelp, &QPushButton::clicked, this, [this] { ShowHelp(); });

    // The sample bars, neither closable nor customizable.
    MainMenuBar = new QMenuBar(frmAppearance->dcSample);
    MainMenuBar->setObjectName(QStringLiteral("bmMainMenu"));
    // On a platform with a global menu bar the sample would otherwise leave the dialog and appear
    // there.
    MainMenuBar->setNativeMenuBar(false);
    QMenu *file = MainMenuBar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Load..."));
    file->addAction(QStringLiteral("Save"))->setEnabled(false);
    file->addAction(QStringLiteral("Exit"));
    QMenu *help = MainMenuBar->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("Contents"));
    help->addAction(QStringLiteral("About..."));
    ToolsBar = new QToolBar(QStringLiteral("Tools"), frmAppearance->dcSample);
    ToolsBar->setObjectName(QStringLiteral("bmTools"));
    ToolsBar->setMovable(false);
    ToolsBar->setFloatable(false);
    ToolsBar->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolsBar->addAction(QStringLiteral("Load..."));
    ToolsBar->addAction(QStringLiteral("Save"));
    ToolsBar->addAction(QStringLiteral("Contents"));
    frmAppearance->dcSample->layout()->addWidget(MainMenuBar);
    frmAppearance->dcSample->layout()->addWidget(ToolsBar);

    Localizer->SetExcluded(
        {QStringLiteral("frmAppearance"), QStringLiteral("frmBtns"), QStringLiteral("Localizer")});
    resize(820, 520);
    frmAppearance->Initialize();
}

TfmVisualOpts::~TfmVisualOpts() = default;

void TfmVisualOpts::InitHelpContext()
{
    // A missing frame, a negative page index or a page context of 0 all lead to 7300; a page that
    // answers 7310 gives 7310.
    const int page = frmAppearance ? frmAppearance->ActivePage() : -1;
    const int context = page >= 0 ? frmAppearance->PageHelpContext(page) : 0;
    HelpContext = context != 0 ? context : 7300;
}

void TfmVisualOpts::InitForm()
{
    TfmDialog::InitForm();
    frmAppearance->SchemeToControls(nullptr);
}

void TfmVisualOpts::ShowHelp()
{
    RouteHelp(HelpContext, QString());
}

void TfmVisualOpts::done(int result)
{
    // accept() and reject() both end in done(), and closing the window counts as a rejection, so
    // one of the two branches runs for each of these ways out. On OK the recorded effects are not
    // used and stay as the frame leaves them.
    if (result == mrOk) {
        RunGuarded([this] { frmAppearance->Apply(); });
    } else {
        frmAppearance->ClearDeletionMarks();
        // The bar preview's menu effects are the application's: put them back.
        for (int i = 0; i < 3; ++i)
            QApplication::setEffectEnabled(kMenuEffects[i], m_effects[i]);
    }
    // Comes last because it ends exec(): applying or restoring is over before the caller sees the
    // result.
    TfmDialog::done(result);
}

bool ShowVisualOptions()
{
    TfmVisualOpts dialog;
    return dialog.exec() == mrOk;
}
