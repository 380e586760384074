#include "gui/GuiHooks.h"

#include "common/AppConsts.h"
#include "common/QuenCommonFunx.h"
#include "gui/VwLocal.h"
#include "gui/VwLocalSource.h"

#include <QHash>
#include <QPointer>
#include <QReadWriteLock>
#include <QWidget>

namespace
{
TApplyAppearanceSchemeHook g_applyScheme;
std::function<TAppearanceScheme *()> g_activeScheme;
QPointer<QWidget> g_mainForm;
TVwLanguageSource *g_langSource = nullptr;

const QString kMessageStrings = QStringLiteral("Message Strings");

// The "Message Strings" of the active language, copied whenever the
// language changes. Texts are asked for from worker threads too, while the
// source and its file belong to the main thread; the copy is what they
// read.
class TMessageStrings : public TVwCustomLocalizer
{
public:
    TMessageStrings() : TVwCustomLocalizer(nullptr) {}

    void Localize() override
    {
        QHash<QString, QString> texts;
        auto *source = qobject_cast<TVwLanguageSource *>(Source());
        bool active = false;
        if (source && source->LanguageFile()) {
            active = true;
            TVwLanguageFile *file = source->LanguageFile();
            for (const QString &key : file->ReadSection(kMessageStrings))
                if (!texts.contains(key.toCaseFolded()))
                    texts.insert(key.toCaseFolded(), file->ReadString(kMessageStrings, key, QString()));
        }
        QWriteLocker lock(&m_lock);
        m_texts = std::move(texts);
        m_active = active;
    }
    void UpdateAllLanguages(QObject *) override {}

    bool Lookup(const QString &key, QString &text) const
    {
        QReadLocker lock(&m_lock);
        if (!m_active)
            return false;
        auto it = m_texts.constFind(key.toCaseFolded());
        if (it == m_texts.constEnd())
            return false;
        text = it.value();
        return true;
    }

private:
    mutable QReadWriteLock m_lock;
    QHash<QString, QString> m_texts;
    bool m_active = false;
};

TMessageStrings &MessageStrings()
{
    static TMessageStrings strings;
    return strings;
}

void TranslateLowerLayers(const QString &key, const QString &defaultText, QString &result)
{
    ::LocalizedString(key, defaultText, result);
}
} // namespace

TDialogShowHook DialogShowHook;
TDialogCreatedHook DialogCreatedHook;
TShowHelpHook ShowHelpHook;
TApplyAppFontHook ApplyAppFontHook;

void ApplyAppearanceScheme(QObject *component, TAppearanceScheme *scheme)
{
    if (component && scheme && g_applyScheme)
        g_applyScheme(component, scheme);
}

void SetApplyAppearanceSchemeHook(TApplyAppearanceSchemeHook hook)
{
    g_applyScheme = std::move(hook);
}

TAppearanceScheme *GetActiveScheme()
{
    return g_activeScheme ? g_activeScheme() : nullptr;
}

void SetActiveSchemeHook(std::function<TAppearanceScheme *()> hook)
{
    g_activeScheme = std::move(hook);
}

TVwLanguageSource *GlobalLangSource()
{
    return g_langSource;
}

void SetGlobalLangSource(TVwLanguageSource *source)
{
    g_langSource = source;
    TMessageStrings &strings = MessageStrings();
    strings.SetSource(source);
    strings.Localize();
    if (source) {
        SetLanguageLookup([](const QString &key, QString &text) { return MessageStrings().Lookup(key, text); });
        SetLocalizeCallback(&TranslateLowerLayers);
    } else {
        SetLocalizeCallback(nullptr);
        SetLanguageLookup(nullptr);
    }
    // A source destroyed while set drops itself from here.
    if (source)
        QObject::connect(source, &QObject::destroyed, [source] {
            if (g_langSource == source)
                SetGlobalLangSource(nullptr);
        });
}

QString LocalizedString(const QString &key, const QString &defaultText)
{
    return GetLocalizedString(key, defaultText);
}

QString LocalizedFormat(const QString &key, const QString &defaultText, const QVariantList &args)
{
    // A translation comes from a language file: when its conversions do not
    // fit the caller's arguments, the English text is formatted instead.
    const QString text = LocalizedString(key, defaultText);
    try {
        return FormatText(text, args);
    } catch (const EFormatError &) {
        if (text == defaultText)
            throw;
    }
    return FormatText(defaultText, args);
}

QWidget *ApplicationMainForm()
{
    return g_mainForm.data();
}

void SetApplicationMainForm(QWidget *form)
{
    g_mainForm = form;
}
