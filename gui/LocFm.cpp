#include "gui/LocFm.h"

#include "gui/GuiHooks.h"
#include "gui/QuenBaseF.h"
#include "gui/VwLocalSource.h"
#include "gui/VwLocalUtils.h"

#include <QEvent>

TLocalizedFrame::TLocalizedFrame(QWidget *parent) : QWidget(parent)
{
    resize(272, 192);
    setLayoutDirection(Qt::LeftToRight);
    // The frame owns its controls: their keys start below the frame's name.
    kv::SetComponentOwner(this);
    Localizer = new TVwFormLocalizer(this);
    Localizer->setObjectName(QStringLiteral("Localizer"));
    Localizer->SetDependencies(QuenFormDependencies());
    Localizer->SetPropNames(QuenFormPropNames().mid(0, 12));
    Localizer->OnBeforeLocalize = [this](QObject *, QString &section) { section = DesignClassName(); };
}

TLocalizedFrame::~TLocalizedFrame() = default;

void TLocalizedFrame::AfterConstruction()
{
    if (m_created)
        return;
    m_created = true;
    ApplyAppearanceScheme(this, GetActiveScheme());
    if (TVwLanguageSource *source = GlobalLangSource())
        Localizer->SetSource(source);
}

bool TLocalizedFrame::event(QEvent *e)
{
    if (e->type() == QEvent::Polish)
        AfterConstruction();
    return QWidget::event(e);
}
