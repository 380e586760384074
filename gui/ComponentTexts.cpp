#include "gui/ComponentTexts.h"

#include "gui/GuiHooks.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTranslator>

#include <memory>

namespace {

// The button texts of the toolkit's standard buttons. Keys without a default
// of the program's own keep the toolkit's English as their default.
const QList<TComponentTextEntry> kEntries = {
    {"QPlatformTheme", "OK", "sOK", "OK"},
    {"QPlatformTheme", "Cancel", "sCancel", "Cancel"},
    {"QPlatformTheme", "&Yes", "sYes", "Yes"},
    {"QPlatformTheme", "&No", "sNo", "No"},
    {"QPlatformTheme", "Help", "sHelp", "&Help"},
    {"QPlatformTheme", "Close", "sClose", "Close"},
    {"QPlatformTheme", "Ignore", "sIgnore", "Ignore"},
    {"QPlatformTheme", "Abort", "sAbort", "&Abort"},
    {"QPlatformTheme", "Retry", "sRetry", "&Retry"},
    {"QPlatformTheme", "N&o to All", "sNoForAll", "N&o to All"},
    {"QPlatformTheme", "Yes to &All", "sYesForAll", "Yes &for all"},
};

QString EntryId(const char *context, const char *source)
{
    return QString::fromLatin1(context) + QLatin1Char('\x1f') + QString::fromLatin1(source);
}

// The translator asks under a lock: the toolkit may translate on any thread.
class TComponentTextTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (!context || !sourceText)
            return QString();
        QMutexLocker lock(&m_lock);
        return m_bySource.value(EntryId(context, sourceText));
    }
    bool isEmpty() const override { return false; }

    void Replace(QHash<QString, QString> bySource, QHash<QString, QString> byKey)
    {
        QMutexLocker lock(&m_lock);
        m_bySource = std::move(bySource);
        m_byKey = std::move(byKey);
    }
    QString Text(const QString &key) const
    {
        QMutexLocker lock(&m_lock);
        return m_byKey.value(key);
    }

private:
    mutable QMutex m_lock;
    QHash<QString, QString> m_bySource;
    QHash<QString, QString> m_byKey;
};

std::unique_ptr<TComponentTextTranslator> g_translator;

} // namespace

const QList<TComponentTextEntry> &ComponentTextEntries()
{
    return kEntries;
}

void ReplaceComponentTexts()
{
    QHash<QString, QString> bySource;
    QHash<QString, QString> byKey;
    for (const TComponentTextEntry &entry : kEntries) {
        const QString key = QString::fromLatin1(entry.Key);
        const QString text = LocalizedString(key, QString::fromLatin1(entry.Default));
        bySource.insert(EntryId(entry.Context, entry.Source), text);
        byKey.insert(key, text);
    }
    if (!g_translator)
        g_translator = std::make_unique<TComponentTextTranslator>();
    g_translator->Replace(std::move(bySource), std::move(byKey));
    // Installing (again) sends the language-change event that makes the open
    // boxes take their texts anew.
    if (QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(g_translator.get());
        QCoreApplication::installTranslator(g_translator.get());
    }
}

void RemoveComponentTexts()
{
    if (!g_translator)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::removeTranslator(g_translator.get());
    g_translator.reset();
}

QString ComponentText(const QString &key)
{
    return g_translator ? g_translator->Text(key) : QString();
}
