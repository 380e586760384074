/*
 * Checks the shared helper functions: localization hooks, Delphi-style formatting, file names,
 * progress steps, command line lookup, session and folder detection, product constants and text
 * search. Most tests are tables of inputs and expected results. The localization callbacks and the
 * environment variables belong to the whole process, so the tests that change them put them back
 * before they end.
 */
#include "common/QuenCommonFunx.h"
#include "common/AppConsts.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

void UpperCaseTranslator(const QString &key, const QString &defaultText, QString &result)
{
    // Only sKnown is translated, and to a text that still holds %d. That lets a test show that the
    // arguments are filled in after the translation.
    result = key == QLatin1String("sKnown") ? QStringLiteral("translated %d") : defaultText;
}

// Removes both hooks when the test's scope ends, even on an early return, so that no later test is
// answered by them.
struct CallbackGuard {
    ~CallbackGuard()
    {
        SetLocalizeCallback(nullptr);
        SetLanguageLookup(nullptr);
    }
};

} // namespace

TEST(LocalizationHook, DefaultsWithoutCallbackAndUsesInstalledOne)
{
    CallbackGuard guard;
    EXPECT_EQ(GetLocalizedString("sKey", "Default"), "Default");
    EXPECT_EQ(FormatLocalizedString("sKey", "%d objects", {3}), "3 objects");

    SetLocalizeCallback(&UpperCaseTranslator);
    EXPECT_EQ(FormatLocalizedString("sKnown", "%d objects", {3}), "translated 3");
    EXPECT_EQ(GetLocalizedString("sOther", "Default"), "Default");

    // A null callback uninstalls the hook, and the same key falls back to its default text.
    SetLocalizeCallback(nullptr);
    EXPECT_EQ(GetLocalizedString("sKnown", "Default"), "Default");
}

TEST(LocalizationHook, LocalizedStringAsksTheLanguageLookup)
{
    CallbackGuard guard;
    // LocalizedString is itself a localize callback, which in turn asks the language lookup. With
    // no lookup installed the default text stands.
    SetLocalizeCallback(&LocalizedString);
    EXPECT_EQ(GetLocalizedString("sIdentical", "Identical"), "Identical");

    // The text counts only when the lookup returns true; false leaves the default, as sMissing
    // shows below.
    SetLanguageLookup([](const QString &key, QString &text) {
        if (key != QLatin1String("sIdentical"))
            return false;
        text = QStringLiteral("Identisch");
        return true;
    });
    EXPECT_EQ(GetLocalizedString("sIdentical", "Identical"), "Identisch");
    EXPECT_EQ(GetLocalizedString("sMissing", "Fallback"), "Fallback");
}

TEST(FormatText, DelphiConversions)
{
    // A number before a colon picks the argument by position, so "%1:s %0:s" turns a, b into "b
    // a". A star takes the width from the argument list: 4 is the width and 3 the value. A
    // precision on %d pads with zeros, and %x gives upper case digits.
    struct Case {
        const char *format;
        QVariantList args;
        const char *expected;
    } cases[] = {
        {"%s has %d rows", {QStringLiteral("T"), 12}, "T has 12 rows"},
        {"[%5d]", {42}, "[   42]"},
        {"[%-5s]", {QStringLiteral("ab")}, "[ab   ]"},
        {"%.3d", {7}, "007"},
        {"%x", {255}, "FF"},
        {"%1:s %0:s", {QStringLiteral("a"), QStringLiteral("b")}, "b a"},
        {"100%%", {}, "100%"},
        {"%.2f", {1.5}, "1.50"},
        {"%*d", {4, 3}, "   3"},
        {"%n", {1234567.0}, "1,234,567.00"},
        {"exit code %d.", {-1}, "exit code -1."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatText(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
}

TEST(FormatText, BadFormatsRaise)
{
    // In turn: an argument is missing, a text is given for a number, the conversion letter is
    // unknown, and a percent sign ends the text with nothing after it.
    EXPECT_THROW(FormatText("%d", {}), EFormatError);
    EXPECT_THROW(FormatText("%d", {QStringLiteral("x")}), EFormatError);
    EXPECT_THROW(FormatText("%q", {1}), EFormatError);
    EXPECT_THROW(FormatText("50%", {}), EFormatError);
}

TEST(FileNameHelpers, SanitizeAndReplace)
{
    // Invalid characters become a blank, but never a second one in a row: "a:*b" gives "a b", and
    // in "a ?b" the existing blank is enough. A leading one vanishes, while a trailing one stays
    // as a blank, as after "Order Details". Tabs and accented letters are kept.
    struct Case {
        QString in, out;
    } sanitize[] = {
        {"a:*b", "a b"},
        {"?ab", "ab"},
        {"a ?b", "a b"},
        {"a\tb", "a\tb"},
        {"dbo.[Order Details]", "dbo. Order Details "},
        {"x/y\\z", "x y z"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"", ""},
    };
    for (const Case &c : sanitize)
        EXPECT_EQ(SanitizeFileName(c.in), c.out) << c.in.toStdString();
    // Here each invalid character becomes one underscore, and blanks are left alone.
    EXPECT_EQ(ReplaceInvalidChars("x/y:z"), "x_y_z");
    EXPECT_EQ(ReplaceInvalidChars("MS SQL <Kelvane>"), "MS SQL _Kelvane_");
}

TEST(FileNameHelpers, ExtractFileBaseName)
{
    // The folder is cut at the last slash and the extension at the last dot after it, so the dot
    // in "a.b" does no harm. For ".hidden" the whole name counts as the extension and nothing is
    // left.
    EXPECT_EQ(ExtractFileBaseName("/data/a.b/c.d.sql"), "c.d");
    EXPECT_EQ(ExtractFileBaseName("/data/dir/name"), "name");
    EXPECT_EQ(ExtractFileBaseName("plain.vqx"), "plain");
    EXPECT_EQ(ExtractFileBaseName("/data/.hidden"), "");
}

TEST(ProgressStep, GranularityBySize)
{
    // From 10 on, the expected step is the size divided by one less than its number of digits,
    // rounded down. So 5000 has four digits and gives 5000 / 3 = 1666, while 999999 is divided by
    // 5 and 1000000 by 6. Sizes below 10 are their own step.
    struct Case {
        qint64 size;
        quint32 step;
    } cases[] = {
        {0, 0},
        {5, 5},
        {9, 9},
        {10, 10},
        {99, 99},
        {100, 50},
        {5000, 1666},
        {20000000, 2857142},
        {999999, 199999},
        {1000000, 166666},
        {Q_INT64_C(40000000000), 4000000000u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgressStep(c.size), c.step) << c.size;
    // The step must fit 32 unsigned bits. 50000000000 / 10 is 5000000000, above the limit of
    // 4294967295, so the function raises and does not wrap.
    EXPECT_THROW(ProgressStep(Q_INT64_C(50000000000)), ERangeError);
    EXPECT_THROW(ProgressStep(Q_INT64_C(9000000000000000000)), ERangeError);
}

TEST(CommandLine, FindParamIndexGivesTheFirstMatch)
{
    // The name occurs at 1 and 3 and the first is returned. Case matters, and the program path at
    // 0 is not searched although the positions count from it.
    QStringList args{"/usr/bin/kelvane", "a.vqx", "--fromjumplist", "a.vqx"};
    EXPECT_EQ(FindParamIndex("a.vqx", args), 1);
    EXPECT_EQ(FindParamIndex("--fromjumplist", args), 2);
    EXPECT_EQ(FindParamIndex("--FROMJUMPLIST", args), -1);
    EXPECT_EQ(FindParamIndex("/usr/bin/kelvane", args), -1);
}

TEST(RemoteSession, SshSessionCounts)
{
    // All three variables are cleared first, because the tests may themselves run in an SSH
    // session, where the first expectation would fail.
    const QByteArray names[] = {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"};
    QByteArray saved[3];
    for (int i = 0; i < 3; ++i) {
        saved[i] = qgetenv(names[i]);
        qunsetenv(names[i]);
    }
    EXPECT_FALSE(IsRemoteSession());
    qputenv("SSH_CONNECTION", "127.0.0.1 50000 127.0.0.1 22");
    EXPECT_TRUE(IsRemoteSession());
    for (int i = 0; i < 3; ++i) {
        // A null array means the variable was not set at all, which differs from being set to an
        // empty text.
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

TEST(Folders, AppDataFolderFollowsXdgDataHome)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The data home points into a temporary folder, so the expected paths do not depend on the
    // account running the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));

    TMSKelvaneConsts consts;
    EXPECT_EQ(GetCommonAppDataFolder(), dir.path());
    EXPECT_EQ(GetAppDataFolder(&consts, false), dir.path() + "/Quen/MS SQL Database Kelvane/");
    // An unknown folder number gives an empty path, not an exception.
    EXPECT_EQ(GetSpecialFolderPath(12345), "");
    // The helpers differ in the closing slash, so callers that append a file name must know which
    // one they hold.
    EXPECT_TRUE(GetProgramFolder().endsWith('/'));
    EXPECT_FALSE(MyDocumentsFolder().endsWith('/'));

    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

TEST(ProductConstants, ListStorageAnswers)
{
    TMSKelvaneConsts consts;
    EXPECT_EQ(consts.GetRegistryKey(), "\\Software\\Quen\\MS SQL Database Kelvane");
    const IListStorage *list = consts.GetListStorage();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetListSubKey(), "Forms\\MainForm\\Settings");
    EXPECT_EQ(list->GetListValueName(), "ProjectList");
    EXPECT_TRUE(list->IsListSingleValue());
    EXPECT_EQ(list->GetListIniSection(), "#Comment#");
    EXPECT_EQ(list->GetListIniKeyFormat(), "Line%d");
    EXPECT_FALSE(AppConsts()->SupportsSSHTunneling());
    EXPECT_FALSE(AppConsts()->SupportsHTTPTunneling());
}

TEST(TextHelpers, WordCharactersAndPositions)
{
    // The flag affects the dot alone: a blank and a hyphen are refused even when it is set.
    struct TCase {
        QChar c;
        bool allowDot;
        bool expected;
    } cases[] = {
        {u'a', false, true}, {u'Z', false, true}, {u'7', false, true}, {QChar(0x00E9), false, true},
        {u'@', false, true}, {u'#', false, true}, {u'$', false, true}, {u'%', false, true},
        {u'_', false, true}, {u'.', false, false}, {u'.', true, true},  {u' ', true, false},
        {u'-', true, false}, {u'[', false, false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsWordChar(c.c, c.allowDot), c.expected) << QString(c.c).toStdString();

    // Positions count from zero and the first match wins, at 3 and not at 6. An empty search text
    // gives -1, where QString::indexOf would give 0.
    EXPECT_EQ(WidePos(QStringLiteral("lo"), QStringLiteral("hello lo")), 3);
    EXPECT_EQ(WidePos(QStringLiteral("LO"), QStringLiteral("hello")), -1); // exact comparison
    EXPECT_EQ(WidePos(QString(), QStringLiteral("hello")), -1);
    EXPECT_EQ(WidePos(QStringLiteral("h"), QString()), -1);
    EXPECT_EQ(WidePos(QStringLiteral("hello"), QStringLiteral("hello")), 0);
}
