/*
 * Classifies server types, joins and splits qualified names, fills in localized texts and keeps
 * the process-wide singleton register. Both split functions cut where splitPosition says, so
 * qualifier and remainder agree. A format passes through the installed hook first and has its
 * conversions replaced afterwards. The register uses two locks: g_registerGuard briefly protects
 * the pointer and the count, while the recursive registerLock stays held by the caller from
 * Acquire until Release.
 */
#include "metadata/BaseMetaTypes.h"

#include <atomic>
#include <mutex>

bool IsInterbaseServerType(TServerType serverType)
{
    // Relies on the declaration order of TServerType: an enumerator inserted between these two
    // bounds counts as InterBase too.
    return serverType >= sqlInterbase6 && serverType <= sqlFirebird21;
}

// ---- qualified names ----

namespace
{

// Position of the separator when something follows it, else -1.
qsizetype splitPosition(const QString &text, const QString &separator)
{
    if (separator.isEmpty())
        return -1;
    const qsizetype p = text.indexOf(separator);
    // At least one character must follow the separator. For 'dbo.' p is 3 and the size 4, less
    // than the 5 required, so the text counts as unqualified.
    if (p < 0 || text.size() < p + separator.size() + 1)
        return -1;
    return p;
}

} // namespace

QString QualifyName(const QString &name, const QString &prefix, const QString &separator)
{
    if (name.isEmpty())
        return QString();
    if (prefix.isEmpty())
        return name;
    return prefix + separator + name;
}

QString StripQualifier(const QString &text, const QString &separator)
{
    const qsizetype p = splitPosition(text, separator);
    return p < 0 ? text : text.mid(p + separator.size());
}

QString ExtractQualifier(const QString &text, const QString &separator)
{
    const qsizetype p = splitPosition(text, separator);
    return p < 0 ? QString() : text.left(p);
}

// ---- localized texts ----

namespace
{
std::atomic<TMetaLocalizerProc> g_localizer{nullptr};
}

void SetMetaLocalizer(TMetaLocalizerProc hook)
{
    g_localizer.store(hook);
}

TMetaLocalizerProc MetaLocalizer()
{
    return g_localizer.load();
}

QString GetMetaLocalizedString(const QString &key, const QString &defaultText)
{
    QString result = defaultText;
    // Loaded once into a local, so a hook swapped by another thread cannot change between the test
    // and the call.
    if (TMetaLocalizerProc hook = g_localizer.load())
        hook(key, defaultText, result);
    return result;
}

QString FormatMetaLocalizedString(const QString &key, const QString &defaultText, const QVariantList &args)
{
    const QString format = GetMetaLocalizedString(key, defaultText);
    QString out;
    out.reserve(format.size() + 16);
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar spec = format[++i];
        // Only looked up here; the argument is consumed by ++next after the switch. The continue
        // branches skip that step, so '%d%% of %s' with 5 and 'x' gives '5% of x'.
        const QVariant arg = next < args.size() ? args[next] : QVariant();
        switch (spec.unicode()) {
        case '%':
            out += u'%';
            continue;
        case 's':
            out += arg.toString();
            break;
        case 'd':
            if (arg.isValid())
                out += QString::number(arg.toLongLong());
            break;
        case 'u':
            if (arg.isValid())
                out += QString::number(arg.toULongLong());
            break;
        case 'x':
        case 'X':
            if (arg.isValid()) {
                const QString hex = QString::number(arg.toULongLong(), 16);
                out += spec == u'X' ? hex.toUpper() : hex;
            }
            break;
        default:
            // Not a conversion we know: keep the text as it stands.
            out += u'%';
            out += spec;
            continue;
        }
        ++next;
    }
    return out;
}

// ---- singleton register ----

namespace
{

std::mutex g_registerGuard;
TSingletonRegister *g_register = nullptr;
int g_registerCount = 0;

std::recursive_mutex &registerLock()
{
    // Built on first use, which happens inside the constructor of g_registerLifetime, so it is
    // destroyed after that object and still works in its destructor.
    static std::recursive_mutex lock;
    return lock;
}

// The unit's own reference: the register lives from start-up to shutdown.
struct RegisterLifetime {
    TSingletonRegister *reg;
    RegisterLifetime() : reg(TSingletonRegister::Acquire()) { reg->Unlock(); }
    ~RegisterLifetime()
    {
        reg->Lock();
        reg->Release();
    }
} g_registerLifetime;

} // namespace

TSingletonRegister *TSingletonRegister::Acquire()
{
    TSingletonRegister *r;
    {
        std::lock_guard guard(g_registerGuard);
        if (!g_register)
            g_register = new TSingletonRegister;
        ++g_registerCount;
        r = g_register;
    }
    // Taken after g_registerGuard is released: waiting here with the guard held would deadlock
    // with a lock owner that calls RefCount. The count is already raised, so the instance survives
    // the wait.
    r->Lock();
    return r;
}

void TSingletonRegister::Release()
{
    // The caller must hold the lock, as it does after Acquire. The mutex lives outside the
    // instance, so deleting the register does not destroy it.
    Unlock();
    std::lock_guard guard(g_registerGuard);
    if (--g_registerCount == 0) {
        delete g_register;
        g_register = nullptr;
    }
}

void TSingletonRegister::Lock()
{
    registerLock().lock();
}

void TSingletonRegister::Unlock()
{
    registerLock().unlock();
}

int TSingletonRegister::RefCount() const
{
    std::lock_guard guard(g_registerGuard);
    return g_registerCount;
}

bool TSingletonRegister::Exists()
{
    std::lock_guard guard(g_registerGuard);
    return g_register != nullptr;
}
