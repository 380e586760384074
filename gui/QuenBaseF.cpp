#include "gui/QuenBaseF.h"

#include "gui/GuiHooks.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>

QStringList QuenFormPropNames()
{
    return {QStringLiteral("Caption"),
            QStringLiteral("Hint"),
            QStringLiteral("Text"),
            QStringLiteral("Lines"),
            QStringLiteral("Items"),
            QStringLiteral("Strings"),
            QStringLiteral("Title"),
            QStringLiteral("LeftCaption"),
            QStringLiteral("RightCaption"),
            QStringLiteral("ButtonCaptions"),
            QStringLiteral("Filter"),
            QStringLiteral("Tabs"),
            QStringLiteral("Properties.Caption"),
            QStringLiteral("Properties.Items.Caption"),
            QStringLiteral("Caption.Text"),
            QStringLiteral("Bands.Caption.Text"),
            QStringLiteral("Comments"),
            QStringLiteral("Description")};
}

QStringList QuenFormDependencies()
{
    return {QStringLiteral("Caption=Action.Caption"), QStringLiteral("Hint=Action.Hint")};
}

// --- TQuenFormCore -----------------------------------------------------------

QString TQuenFormCore::GetLocalizerSection() const
{
    return DesignClassName().mid(1);
}

void TQuenFormCore::InitCore(QWidget *self)
{
    m_self = self;
    Localizer = new TVwFormLocalizer(self);
    Localizer->setObjectName(QStringLiteral("Localizer"));
    Localizer->SetDependencies(QuenFormDependencies());
    Localizer->SetPropNames(QuenFormPropNames());
    Localizer->OnLanguageChanging = [this](QObject *, int index, bool &allow) {
        LocalizerLanguageChanging(index, allow);
    };
    Localizer->OnLanguageChanged = [this](QObject *) { LocalizerLanguageChanged(); };

    aLocalize = new QAction(self);
    aLocalize->setObjectName(QStringLiteral("aLocalize"));
    aLocalize->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    aLocalize->setShortcutContext(Qt::WindowShortcut);
    self->addAction(aLocalize);

    aReloadLocalization = new QAction(self);
    aReloadLocalization->setObjectName(QStringLiteral("aReloadLocalization"));
    aReloadLocalization->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12));
    aReloadLocalization->setShortcutContext(Qt::WindowShortcut);
    self->addAction(aReloadLocalization);
    QObject::connect(aReloadLocalization, &QAction::triggered, self, [this] { ReloadLocalization(); });

    // Exactly Ctrl+W: Qt matches the modifiers as a whole, so Ctrl+Shift+W
    // and Ctrl+Alt+W do not reach it.
    m_closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), self);
    m_closeShortcut->setObjectName(QStringLiteral("qt_close_shortcut"));
    m_closeShortcut->setContext(Qt::WindowShortcut);
    QObject::connect(m_closeShortcut, &QShortcut::activated, self, [this] { CloseByCtrlW(); });
}

void TQuenFormCore::AfterConstruction()
{
    if (m_created)
        return;
    m_created = true;
    // A window's name is its design name, as the section of its texts.
    if (m_self && m_self->objectName().isEmpty())
        m_self->setObjectName(GetLocalizerSection());
    FLayoutUpdateCount = 0;
    InitHelpContext();
}

void TQuenFormCore::CloseByCtrlW()
{
    if (!m_self || m_self == ApplicationMainForm() || !CanCloseByCtrlW())
        return;
    // Closed from the event loop, as a posted close message would be.
    QMetaObject::invokeMethod(m_self, &QWidget::close, Qt::QueuedConnection);
}

void TQuenFormCore::LocalizerLanguageChanging(int, bool &allowChange)
{
    // Outside the window's own re-translation this denies, so that joining
    // a source does not translate the window under the localizer's default
    // section; the changed notification translates it under its own.
    allowChange = FInLanguageChange;
}

void TQuenFormCore::LocalizerLanguageChanged()
{
    if (!FInLanguageChange) {
        FInLanguageChange = true;
        struct TReset {
            bool &flag;
            ~TReset() { flag = false; }
        } reset{FInLanguageChange};
        Localizer->LocalizeSection(GetLocalizerSection());
    }
    Localized();
}

void TQuenFormCore::EnterLayoutUpdate()
{
    if (m_destroying)
        return;
    if (FLayoutUpdateCount == 0)
        BeginLayoutUpdate();
    ++FLayoutUpdateCount;
}

void TQuenFormCore::LeaveLayoutUpdate()
{
    if (m_destroying)
        return;
    --FLayoutUpdateCount;
    if (FLayoutUpdateCount == 0)
        EndLayoutUpdate();
    if (FLayoutUpdateCount < 0)
        FLayoutUpdateCount = 0;
}

// --- TQuenBaseForm -----------------------------------------------------------

TQuenBaseForm::TQuenBaseForm(QWidget *parent) : TQuenFormOn<QDialog>(parent) {}

TQuenBaseForm::~TQuenBaseForm() = default;

// --- TQuenBaseMainForm -------------------------------------------------------

TQuenBaseMainForm::TQuenBaseMainForm(QWidget *parent) : TQuenFormOn<QMainWindow>(parent) {}

TQuenBaseMainForm::~TQuenBaseMainForm() = default;
