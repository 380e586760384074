/*
 * Holds shared helpers for texts, folders, file names and command-line arguments. A text goes from
 * its key through the installed translator and, when it takes arguments, on into FormatText, which
 * reports a mismatch through FormatFail. The folder functions build on one another:
 * GetAppDataFolder extends the path that GetCommonAppDataFolder gets from GetSpecialFolderPath.
 * The translator slot can be changed at run time, while the documents folder is computed at its
 * first use and then kept.
 */
#include "common/QuenCommonFunx.h"

#include "common/AppConsts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>

// --- Localization -------------------------------------------------------------

namespace
{
// Being atomic, the slot can be set while other threads fetch texts, without a lock.
std::atomic<TLocalizeCallback> g_localizeCallback{nullptr};
}

void SetLocalizeCallback(TLocalizeCallback callback)
{
    g_localizeCallback.store(callback);
}

QString GetLocalizedString(const QString &key, const QString &defaultText)
{
    // One load into a local keeps the test and the call on the same pointer, even if the slot is
    // cleared in between.
    TLocalizeCallback callback = g_localizeCallback.load();
    if (!callback)
        return defaultText;
    // A callback that leaves result untouched yields an empty text; filling in defaultText is the
    // callback's duty.
    QString result;
    callback(key, defaultText, result);
    return result;
}

QString FormatLocalizedString(const QString &key, const QString &defaultText, const QVariantList &args)
{
    return FormatText(GetLocalizedString(key, defaultText), args);
}

namespace
{

[[noreturn]] void FormatFail(const QString &format)
{
    throw EFormatError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

// Bool and the character types count as integers too, so %d accepts true and writes 1.
bool IsIntegerVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool IsNumberVariant(const QVariant &v)
{
    return IsIntegerVariant(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// Groups the integer digits of a fixed-point text with "," (the %n form).
QString GroupThousands(const QString &fixed)
{
    // The sign and the fraction stay out of the grouping. For "-1234567.50" start is 1 and end is
    // 8, so commas go in before positions 2 and 5, giving "-1,234,567.50".
    int start = fixed.startsWith(QLatin1Char('-')) ? 1 : 0;
    int dot = fixed.indexOf(QLatin1Char('.'));
    int end = dot < 0 ? fixed.size() : dot;
    QString out = fixed.left(start);
    for (int i = start; i < end; ++i) {
        if (i > start && (end - i) % 3 == 0)
            out += QLatin1Char(',');
        out += fixed[i];
    }
    out += fixed.mid(end);
    return out;
}

} // namespace

QString FormatText(const QString &format, const QVariantList &args)
{
    QString out;
    out.reserve(format.size() + 16);
    // The next argument to use. An explicit index moves it, and later conversions go on from
    // there: "%1:s %s" takes arguments 1 and 2.
    int argIndex = 0;
    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (++i >= n)
            FormatFail(format);
        if (format[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        // %[index:][-][width][.precision]type
        auto readNumber = [&](int &value) -> bool {
            // An asterisk uses up an argument of its own before the value is fetched: "%*d" with 5
            // and 42 writes 42 right-aligned in five columns.
            if (i < n && format[i] == QLatin1Char('*')) {
                if (argIndex >= args.size() || !IsIntegerVariant(args[argIndex]))
                    FormatFail(format);
                value = args[argIndex++].toInt();
                ++i;
                return true;
            }
            int start = i;
            value = 0;
            while (i < n && format[i].isDigit())
                value = value * 10 + format[i++].digitValue();
            // Tells a missing number from a written 0; value is 0 in both cases.
            return i > start;
        };
        // The first number may be an index or a width, and a colon after it decides. In "%1:-8s"
        // the 1 becomes the index, then the minus and the width 8 are read; in "%8s" the 8 is kept
        // as the width.
        int number = 0;
        bool hasNumber = readNumber(number);
        if (hasNumber && i < n && format[i] == QLatin1Char(':')) {
            argIndex = number;
            ++i;
            hasNumber = false;
        }
        bool left = false;
        // The minus must stand before the width. In "%5-d" it would be taken for the type and
        // fail.
        if (!hasNumber && i < n && format[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = 0;
        if (hasNumber)
            width = number;
        else
            readNumber(width);
        // -1 means that no precision was given. A dot without digits sets 0, so "%.f" writes no
        // decimals.
        int precision = -1;
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            readNumber(precision);
        }
        if (i >= n)
            FormatFail(format);
        // The type letter may be in either case; %x and %X both write upper-case digits.
        QChar type = format[i].toLower();
        // Stops an index past the end of the list as well as a list that has run out.
        if (argIndex >= args.size())
            FormatFail(format);
        const QVariant &arg = args[argIndex++];
        QString text;
        switch (type.unicode()) {
        case 'd':
            if (!IsIntegerVariant(arg))
                FormatFail(format);
            text = QString::number(arg.toLongLong());
            // For integers the precision is a minimum number of digits that leaves out the sign:
            // -7 with "%.3d" becomes "-007".
            if (precision > 0) {
                bool negative = text.startsWith(QLatin1Char('-'));
                QString digits = negative ? text.mid(1) : text;
                digits = digits.rightJustified(precision, QLatin1Char('0'));
                text = negative ? QLatin1Char('-') + digits : digits;
            }
            break;
        case 'u':
            if (!IsIntegerVariant(arg))
                FormatFail(format);
            // The value is taken as unsigned 32 bits, so -1 writes 4294967295.
            text = QString::number(quint32(arg.toLongLong()));
            if (precision > 0)
                text = text.rightJustified(precision, QLatin1Char('0'));
            break;
        case 'x':
            if (!IsIntegerVariant(arg))
                FormatFail(format);
            // Widening a negative int to 64 bits sets the upper half too. The mask removes it, so
            // an int of -1 writes FFFFFFFF, while LongLong and ULongLong keep their full width.
            text = QString::number(arg.toULongLong() & (arg.typeId() == QMetaType::LongLong ||
                                                                arg.typeId() == QMetaType::ULongLong
                                                            ? ~0ULL
                                                            : 0xFFFFFFFFULL),
                                   16)
                       .toUpper();
            if (precision > 0)
                text = text.rightJustified(precision, QLatin1Char('0'));
            break;
        case 'f':
        case 'e':
        case 'g':
        case 'n': {
            if (!IsNumberVariant(arg))
                FormatFail(format);
            // The precision means decimals for f and n (2 by default) but significant digits for e
            // and g (15 by default). For e one digit stands before the point, hence the minus 1:
            // "%.3e" of 1234.5 writes 1.23E+03.
            double value = arg.toDouble();
            if (type == QLatin1Char('f'))
                text = QString::number(value, 'f', precision < 0 ? 2 : precision);
            else if (type == QLatin1Char('n'))
                text = GroupThousands(QString::number(value, 'f', precision < 0 ? 2 : precision));
            else if (type == QLatin1Char('e'))
                text = QString::number(value, 'E', precision < 0 ? 14 : qMax(0, precision - 1));
            else
                text = QString::number(value, 'g', precision < 0 ? 15 : precision);
            break;
        }
        case 's':
            if (!arg.canConvert<QString>())
                FormatFail(format);
            text = arg.toString();
            // For strings the precision is a maximum length, and 0 gives an empty text.
            if (precision >= 0)
                text.truncate(precision);
            break;
        default:
            FormatFail(format);
        }
        // The width is a minimum; a longer text is never cut, and a negative width from an
        // asterisk pads nothing.
        if (text.size() < width)
            text = left ? text.leftJustified(width, QLatin1Char(' '))
                        : text.rightJustified(width, QLatin1Char(' '));
        out += text;
    }
    return out;
}

// --- Folders ----------------------------------------------------------------

QString GetProgramFolder()
{
    QString folder;
    if (QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty()) {
        // applicationDirPath needs an application object; before one exists, this link still leads
        // to the program file.
        QFileInfo exe(QStringLiteral("/proc/self/exe"));
        folder = exe.exists() ? QFileInfo(exe.symLinkTarget()).absolutePath() : QString();
    }
    if (folder.isEmpty())
        folder = QDir::currentPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString GetAppFolder()
{
    return GetProgramFolder();
}

QString GetSpecialFolderPath(int folderId)
{
    QStandardPaths::StandardLocation location;
    switch (folderId) {
    case CSIDL_PERSONAL:
        location = QStandardPaths::DocumentsLocation;
        break;
    case CSIDL_APPDATA:
        location = QStandardPaths::GenericConfigLocation;
        break;
    case CSIDL_LOCAL_APPDATA:
    // Both ids lead to the current user's data folder, so the common folder is not a machine-wide
    // one here.
    case CSIDL_COMMON_APPDATA:
        location = QStandardPaths::GenericDataLocation;
        break;
    default:
        return QString();
    }
    QString path = QStandardPaths::writableLocation(location);
    // mkpath also succeeds when the folder already exists.
    if (path.isEmpty() || !QDir().mkpath(path))
        return QString();
    // The size test keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString GetCommonAppDataFolder()
{
    return GetSpecialFolderPath(CSIDL_COMMON_APPDATA);
}

QString GetAppDataFolder(const TBaseUtilityConsts *consts, bool withoutVersion)
{
    QString result = GetCommonAppDataFolder();
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    result += QStringLiteral("Quen/");
    // Without consts the result ends at the "Quen/" folder.
    if (consts) {
        QString name = consts->GetProductFolderName();
        if (consts->IsManagerFamily() && withoutVersion) {
            // "Data Manager 12" becomes "Data Manager"; a name without a blank stays whole.
            int blank = name.lastIndexOf(QLatin1Char(' '));
            if (blank > 0)
                name = name.left(blank);
        }
        result += name;
        if (!result.endsWith(QLatin1Char('/')))
            result += QLatin1Char('/');
    }
    return result;
}

QString MyDocumentsFolder()
{
    // Unlike GetSpecialFolderPath, this does not create the folder. The static makes the first
    // call compute it, even when several threads call at once.
    static const QString folder = [] {
        QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path;
    }();
    return folder;
}

// --- Small helpers ----------------------------------------------------------

namespace
{
// SanitizeFileName and ReplaceInvalidChars share this set, so a change here affects both.
bool IsFileNameUnsafe(QChar c)
{
    switch (c.unicode()) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
        return true;
    default:
        return false;
    }
}
} // namespace

QString SanitizeFileName(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // "a:/b" becomes "a b". A real blank after a dropped character is still copied, so "a: b" gets
    // two blanks, and "a?" ends in one.
    for (QChar c : text) {
        if (!IsFileNameUnsafe(c))
            result += c;
        else if (!result.isEmpty() && !result.endsWith(QLatin1Char(' ')))
            result += QLatin1Char(' ');
    }
    return result;
}

QString ReplaceInvalidChars(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        if (IsFileNameUnsafe(c))
            c = QLatin1Char('_');
    return result;
}

quint32 ProgressStep(qint64 size)
{
    if (size <= 0)
        return 0;
    // Below 10 the divisor counted further down would be 0, so these sizes must return first.
    if (size < 10)
        return quint32(size);
    // The integer part of log10 is the number of decimal digits less one;
    // counted on the integer itself so that large sizes stay exact.
    qint64 divisor = 0;
    for (qint64 rest = size; rest >= 10; rest /= 10)
        ++divisor;
    // For 5000 the loop counts 3, giving a step of 1666.
    qint64 step = size / divisor;
    if (step > qint64(0xFFFFFFFFu))
        throw ERangeError(QStringLiteral("Range check error"));
    return quint32(step);
}

bool IsRemoteSession()
{
    // One non-empty variable is enough; SSH_TTY is set just for logins with a terminal, so it
    // can't serve alone.
    for (const char *name : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

int FindParamIndex(const QString &text, const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments[i] == text)
            return i;
    return -1;
}

int FindParamIndex(const QString &text)
{
    // The arguments come from the application object, so without one nothing is found.
    if (!QCoreApplication::instance())
        return -1;
    return FindParamIndex(text, QCoreApplication::arguments());
}

QString GetShortPath(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return path;
}

QString ExtractFileBaseName(const QString &path)
{
    // Without a "/" lastIndexOf gives -1, and mid(0) keeps the whole text.
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    int dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "a.tar", and ".profile" gives an empty name.
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

bool IsWordChar(QChar c, bool allowDot)
{
    // Letters and digits of other scripts count as well, not just ASCII.
    if (c.isLetterOrNumber())
        return true;
    switch (c.unicode()) {
    case u'@':
    case u'#':
    case u'$':
    case u'%':
    case u'_':
        return true;
    case u'.':
        return allowDot;
    default:
        return false;
    }
}

qsizetype WidePos(const QString &sub, const QString &text)
{
    // indexOf would find an empty sub at position 0, so the empty case is answered first.
    if (sub.isEmpty() || text.isEmpty())
        return -1;
    return text.indexOf(sub, 0, Qt::CaseSensitive);
}
