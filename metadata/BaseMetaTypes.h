#pragma once

// Small shared pieces of the metadata model: server types and platforms,
// database font character sets, qualified names such as 'dbo.Orders',
// localizable metadata texts, and the process-wide singleton register.

#include <QObject>
#include <QString>
#include <QVariantList>

namespace KvMetaTypes
{
Q_NAMESPACE

// Names and order as stored in settings; QMetaEnum::fromType gives the names.
enum TServerPlatform { spUnknown, spLinux, spWindows };
Q_ENUM_NS(TServerPlatform)

enum TServerType {
    sqlStandard,
    sqlInterbase6,
    sqlInterbase65,
    sqlInterbase7,
    sqlInterbase71,
    sqlInterbase75,
    sqlInterbase8,
    sqlFirebird1,
    sqlFirebird15,
    sqlFirebird2,
    sqlFirebird21,
    sqlMSSQL7,
    sqlMySQL,
    sqlMySQL5,
    sqlOracle,
    sqlSybase,
    sqlIngres,
    sqlMSSQL2K,
    sqlPostgreSQL,
    sqlDB2,
    sqlDBISAM,
    sqlMSSQL_CS,
    sqlMSSQL_CI
};
Q_ENUM_NS(TServerType)

enum TDatabaseFontCharset {
    dfcDEFAULT_CHARSET,
    dfcANSI_CHARSET,
    dfcSYMBOL_CHARSET,
    dfcMAC_CHARSET,
    dfcSHIFTJIS_CHARSET,
    dfcHANGEUL_CHARSET,
    dfcJOHAB_CHARSET,
    dfcGB2312_CHARSET,
    dfcCHINESEBIG5_CHARSET,
    dfcGREEK_CHARSET,
    dfcTURKISH_CHARSET,
    dfcVIETNAMESE_CHARSET,
    dfcHEBREW_CHARSET,
    dfcARABIC_CHARSET,
    dfcBALTIC_CHARSET,
    dfcRUSSIAN_CHARSET,
    dfcTHAI_CHARSET,
    dfcEASTEUROPE_CHARSET,
    dfcOEM_CHARSET
};
Q_ENUM_NS(TDatabaseFontCharset)

} // namespace KvMetaTypes

using KvMetaTypes::TDatabaseFontCharset;
using KvMetaTypes::TServerPlatform;
using KvMetaTypes::TServerType;
using enum KvMetaTypes::TServerPlatform;
using enum KvMetaTypes::TServerType;
using enum KvMetaTypes::TDatabaseFontCharset;

// True for the InterBase and Firebird types (sqlInterbase6 to sqlFirebird21).
bool IsInterbaseServerType(TServerType serverType);

// Qualified names. 'prefix' + separator + 'name'; empty when `name` is
// empty, `name` alone when `prefix` is empty.
QString QualifyName(const QString &name, const QString &prefix, const QString &separator);
// The part after the first separator, when something follows it; otherwise
// the whole text. 'dbo.t' -> 't', 'a.b.c' -> 'b.c', 'dbo.' -> 'dbo.'.
QString StripQualifier(const QString &text, const QString &separator);
// The part before the first separator, when something follows it; otherwise
// empty. 'dbo.t' -> 'dbo', 'a.b.c' -> 'a', 'dbo.' -> ''.
QString ExtractQualifier(const QString &text, const QString &separator);

// Localizable metadata texts. The application installs its language lookup
// as the hook at start-up; the hook may replace `result`, which arrives
// holding the default text.
using TMetaLocalizerProc = void (*)(const QString &key, const QString &defaultText, QString &result);
void SetMetaLocalizer(TMetaLocalizerProc hook);
TMetaLocalizerProc MetaLocalizer();

// The default text, or what the hook makes of it.
QString GetMetaLocalizedString(const QString &key, const QString &defaultText);
// The localized text used as a format: %s takes the next argument as text,
// %d and %u as a decimal number, %x and %X as hexadecimal, %% is a percent
// sign. A missing argument leaves its place empty.
QString FormatMetaLocalizedString(const QString &key, const QString &defaultText, const QVariantList &args);

// An object that offers interfaces (asked through QueryInterface, which is a
// dynamic_cast) without reference counting: its owner manages its life.
class TUnknownBase
{
public:
    virtual ~TUnknownBase() = default;
    template <class I> I *QueryInterface() { return dynamic_cast<I *>(this); }
};

// The process-wide singleton register. Nothing registers entries in this
// program, so only its lock and its reference count remain: Acquire returns
// the one instance with its lock held and the count raised; Release lowers
// the count and leaves the lock, and frees the instance when the count drops
// to zero. The lock is recursive.
class TSingletonRegister
{
public:
    static TSingletonRegister *Acquire();
    void Release();
    void Lock();
    void Unlock();
    int RefCount() const;

    // Whether an instance exists (tests).
    static bool Exists();

private:
    TSingletonRegister() = default;
};
