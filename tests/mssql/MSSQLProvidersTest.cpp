// Connection-string keys over the settings record, the provider choice and
// the version probes, on the in-memory fixture connection.

#include "mssql/MSSQLConnection.h"
#include "platform/DataAccessFixture.h"
#include "platform/Reflection.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// Swaps in a fixed list of installed providers for one scope. The destructor also runs when a test
// leaves its block early, so a list cannot leak into later tests. It resets to the normal state
// rather than to a previous list, so two of these must not be nested.
struct Installed {
    explicit Installed(std::initializer_list<TMSOleDBProvider> providers) { SetInstalledProviders(providers); }
    ~Installed() { ResetInstalledProviders(); }
};

// Turns the enum order into provider names, so that a failed comparison prints readable text
// instead of numbers.
QStringList names(const QList<TMSOleDBProvider> &order)
{
    QStringList out;
    for (TMSOleDBProvider p : order)
        out << ProviderName(p);
    return out;
}

} // namespace

TEST(MSSQLConnectionString, BuildKeepsValuesInTheirFields)
{
    // With integrated security on, the login and password passed in are dropped, so "sa" and "pw"
    // leave no trace in the record. The server text is split at the backslash: "srv\inst" gives
    // host "srv" and instance "inst".
    DbConnectionSettings s = BuildConnectionString(true, QStringLiteral("srv\\inst"), QStringLiteral("Sales"),
                                                   QStringLiteral("sa"), QStringLiteral("pw"));
    EXPECT_TRUE(s.integratedSecurity);
    EXPECT_EQ(s.host, "srv");
    EXPECT_EQ(s.instance, "inst");
    EXPECT_EQ(s.login, "");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(GetConnectionStringValue(s, QStringLiteral("Integrated Security")), "SSPI");

    // A comma separates a port, so "srv,1433" is stored as host "srv" and port 1433 and is joined
    // again when read through "Data Source". The database text looks like a further key, yet it
    // must stay whole in its own field and leave the password empty.
    s = BuildConnectionString(false, QStringLiteral("srv,1433"), QStringLiteral("x;Password=y"), QStringLiteral("sa"),
                              QString());
    EXPECT_EQ(s.host, "srv");
    EXPECT_EQ(s.port, 1433);
    EXPECT_EQ(s.database, "x;Password=y");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(GetConnectionStringValue(s, QStringLiteral("Data Source")), "srv,1433");

    // A password is kept only with a login, and as typed.
    s = BuildConnectionString(false, QStringLiteral("h"), QString(), QString(), QStringLiteral("pw"));
    EXPECT_EQ(s.password, "");
    s = BuildConnectionString(false, QStringLiteral("h"), QString(), QStringLiteral("u"), QStringLiteral("a\"b;c}"));
    EXPECT_EQ(GetConnectionStringValue(s, QStringLiteral("password")), "a\"b;c}");
    // The rendered form quotes it, and the display form never shows it.
    EXPECT_FALSE(s.ToDisplayString().contains(QStringLiteral("a\"b")));
}

TEST(MSSQLConnectionString, KeysAreWholeNames)
{
    // One record passes through all the cases in order, so values pile up and the checks after the
    // loop depend on that order. "Data Source" is written twice to show that the key ignores case
    // and that the later value wins.
    DbConnectionSettings s;
    const struct {
        const char *key;
        const char *value;
        const char *back; // what the key reads afterwards
    } cases[] = {
        {"Data Source", "host\\SQL2008", "host\\SQL2008"},
        {"data source", "other", "other"},
        {"Initial Catalog", "xPassword", "xPassword"},
        {"User ID", "Password", "Password"},
        {"Password", "p;w=\"1\"", "p;w=\"1\""},
        {"Integrated Security", "SSPI", "SSPI"},
        {"Integrated Security", "", ""},
        {"Provider", "SQLNCLI10.1", "SQLNCLI10"},
        {"Persist Security Info", "True", ""},
        {"DataTypeCompatibility", "80", ""},
    };
    // What comes back is not always what went in. "SQLNCLI10.1" loses its version suffix, while
    // "Persist Security Info" and "DataTypeCompatibility" are accepted without an error but read
    // back as empty.
    for (const auto &c : cases) {
        SetConnectionStringValue(s, QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        EXPECT_EQ(GetConnectionStringValue(s, QString::fromLatin1(c.key)), QString::fromLatin1(c.back)) << c.key;
    }
    // A database named like a key leaves the password alone.
    EXPECT_EQ(s.database, "xPassword");
    // Integrated security was switched on and off again after these two were set, so this also
    // shows that the switch does not erase a stored login or password.
    EXPECT_EQ(s.password, "p;w=\"1\"");
    EXPECT_EQ(s.login, "Password");
    EXPECT_EQ(s.tdsVersion, "7.3");

    // An empty value clears the field.
    SetConnectionStringValue(s, QStringLiteral("User ID"), QString());
    EXPECT_EQ(s.login, "");
    EXPECT_EQ(GetConnectionStringValue(s, QStringLiteral("User")), "");

    // Keys and values the record cannot take are refused, and nothing changes.
    const DbConnectionSettings before = s;
    // "Integrated Security" takes "SSPI" or an empty value, as the cases above show, but not
    // "true". "host,port" is refused because the text after the comma is not a number.
    const std::pair<const char *, const char *> refused[] = {{"Trusted_Connection", "Yes"},
                                                             {"User", "sa"},
                                                             {"Integrated Security", "true"},
                                                             {"Provider", "MSDASQL"},
                                                             {"Data Source", "host,port"}};
    for (const auto &[key, value] : refused) {
        EXPECT_THROW(SetConnectionStringValue(s, QString::fromLatin1(key), QString::fromLatin1(value)),
                     EMSConnectionStringError)
            << key;
        // Comparing the whole rendered string catches a half-done write, such as a host stored
        // before its port was found to be bad.
        EXPECT_EQ(s.ToConnectionString(), before.ToConnectionString()) << key;
    }
}

TEST(MSSQLConnectionString, SameSettings)
{
    // The two records differ only in the database, d1 against d2, and still count as the same
    // connection. The provider is passed separately and does count.
    const DbConnectionSettings a = BuildConnectionString(false, QStringLiteral("h"), QStringLiteral("d1"),
                                                         QStringLiteral("u"), QStringLiteral("p"));
    DbConnectionSettings b = BuildConnectionString(false, QStringLiteral("h"), QStringLiteral("d2"),
                                                   QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_TRUE(SameConnectionSettings(a, msodpDefault, b, msodpDefault));
    EXPECT_FALSE(SameConnectionSettings(a, msodpDefault, b, msodpSQLOLEDB));
    // Only the letter case changes here. Password and host are both compared exactly, so "p"
    // differs from "P" and "h" from "H".
    b.password = QStringLiteral("P");
    EXPECT_FALSE(SameConnectionSettings(a, msodpDefault, b, msodpDefault));
    // Starting again from a copy of the first record leaves the host as the only difference;
    // otherwise the changed password would already make the result false.
    b = a;
    b.host = QStringLiteral("H");
    EXPECT_FALSE(SameConnectionSettings(a, msodpDefault, b, msodpDefault));
    // With Windows authentication login and password do not count.
    DbConnectionSettings w1 = BuildConnectionString(true, QStringLiteral("h"), QString(), QString(), QString());
    DbConnectionSettings w2 = w1;
    w2.login = QStringLiteral("someone");
    EXPECT_TRUE(SameConnectionSettings(w1, msodpNativeClient, w2, msodpNativeClient));
    // Both records name host "h", but one uses Windows authentication and the other a login, so
    // they are not the same.
    EXPECT_FALSE(SameConnectionSettings(w1, msodpDefault, a, msodpDefault));
}

TEST(MSSQLProviders, NamesAndChoices)
{
    // The lookup ignores letter case and a trailing version such as ".1". Text it does not
    // recognise gives msodpDefault instead of an error, and so do an empty string and a name with
    // a dot in front.
    const std::pair<const char *, TMSOleDBProvider> indexes[] = {
        {"SQLOLEDB.1", msodpSQLOLEDB}, {"sqloledb", msodpSQLOLEDB},         {"SQLNCLI10.1", msodpNativeClient10},
        {"SQLNCLI", msodpNativeClient}, {"SQLNCLI11", msodpNativeClient11}, {"MSDASQL.1", msodpDefault},
        {".SQLNCLI", msodpDefault},     {"", msodpDefault},
    };
    for (const auto &[text, provider] : indexes)
        EXPECT_EQ(ProviderIndex(QString::fromLatin1(text)), provider) << text;

    {
        // With all four present the default is the newest. Server versions 7 and 8 get SQLOLEDB,
        // and 9 to 11 get the client of their own generation. Version 12, which has no client of
        // its own here, and 0 both fall back to the default.
        Installed all({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        EXPECT_EQ(DefaultOleDbProvider(), "SQLNCLI11");
        const std::pair<int, const char *> forVersion[] = {
            {7, "SQLOLEDB"}, {8, "SQLOLEDB"}, {9, "SQLNCLI"}, {10, "SQLNCLI10"}, {11, "SQLNCLI11"},
            {12, "SQLNCLI11"}, {0, "SQLNCLI11"}};
        for (const auto &[version, name] : forVersion)
            EXPECT_EQ(ProviderForServerVersion(version), QString::fromLatin1(name)) << version;
        // The requested provider comes first, followed by the other native clients and SQLOLEDB
        // last. With no request the clients run from newest to oldest.
        EXPECT_EQ(names(ProviderTryOrder(QStringLiteral("SQLNCLI"))),
                  QStringList({"SQLNCLI", "SQLNCLI10", "SQLNCLI11", "SQLOLEDB"}));
        EXPECT_EQ(names(ProviderTryOrder(QString())), QStringList({"SQLNCLI11", "SQLNCLI10", "SQLNCLI", "SQLOLEDB"}));
    }
    {
        // When the matching client is absent, the choice falls back to the installed default, so
        // versions 9 and 11 both give SQLNCLI10. A requested provider that is not installed is
        // left out of the try order, as SQLNCLI11 is here. msodpDefault itself counts as
        // installed.
        Installed two({msodpSQLOLEDB, msodpNativeClient10});
        EXPECT_EQ(DefaultOleDbProvider(), "SQLNCLI10");
        EXPECT_EQ(names(ProviderTryOrder(QStringLiteral("SQLNCLI10"))), QStringList({"SQLNCLI10", "SQLOLEDB"}));
        EXPECT_EQ(names(ProviderTryOrder(QStringLiteral("SQLNCLI11"))), QStringList({"SQLNCLI10", "SQLOLEDB"}));
        EXPECT_EQ(ProviderForServerVersion(9), "SQLNCLI10");
        EXPECT_EQ(ProviderForServerVersion(11), "SQLNCLI10");
        EXPECT_TRUE(IsProviderInstalled(msodpDefault));
        EXPECT_FALSE(IsProviderInstalled(msodpNativeClient));
    }
    {
        // An empty list still yields something to try: SQLOLEDB when nothing was asked for,
        // otherwise the requested name alone. Callers therefore get a non-empty order in both
        // cases.
        Installed none({});
        EXPECT_EQ(DefaultOleDbProvider(), "SQLOLEDB");
        EXPECT_EQ(ProviderForServerVersion(10), "SQLOLEDB");
        EXPECT_EQ(names(ProviderTryOrder(QString())), QStringList{"SQLOLEDB"});
        EXPECT_EQ(names(ProviderTryOrder(QStringLiteral("SQLNCLI"))), QStringList{"SQLNCLI"});
    }
}

TEST(MSSQLProbes, VersionNumbersAndLists)
{
    // Only the number before the first dot matters. Empty text means 0, whereas text that does not
    // start with a number throws.
    EXPECT_EQ(MajorVersionOf(QStringLiteral("10.50.1600.1")), 10);
    EXPECT_EQ(MajorVersionOf(QStringLiteral("8.00.2039")), 8);
    EXPECT_EQ(MajorVersionOf(QStringLiteral("11")), 11);
    EXPECT_EQ(MajorVersionOf(QString()), 0);
    EXPECT_THROW(MajorVersionOf(QStringLiteral("v10.0")), EConvertError);

    // Major and minor are joined into one number, so "5.2 (3790)" gives 5 * 10 + 2 = 52 and "10.0"
    // gives 100. The build in parentheses is ignored.
    EXPECT_EQ(WindowsVersionOf(QStringLiteral("5.2 (3790)")), 52u);
    EXPECT_EQ(WindowsVersionOf(QStringLiteral("6.1 (7601)")), 61u);
    EXPECT_EQ(WindowsVersionOf(QStringLiteral("10.0")), 100u);
    EXPECT_EQ(WindowsVersionOf(QString()), 0u);

    // Letter case is ignored, for accented letters too, but length and order both count.
    EXPECT_TRUE(StringListsEqualText({"Id", "NAME"}, {"id", "name"}));
    EXPECT_TRUE(StringListsEqualText({QStringLiteral("STRASSE\u00C9")}, {QStringLiteral("strasse\u00E9")}));
    EXPECT_FALSE(StringListsEqualText({"id"}, {"id", "name"}));
    EXPECT_FALSE(StringListsEqualText({"id", "name"}, {"name", "id"}));

    // The name is matched without regard to case. Setting it again replaces the value in place and
    // keeps the first spelling, so no second entry appears. A mere prefix such as "Product" finds
    // nothing.
    QStringList list;
    SetNameValue(list, QStringLiteral("ProductVersion"), QStringLiteral("1"));
    SetNameValue(list, QStringLiteral("productversion"), QStringLiteral("2"));
    EXPECT_EQ(list, QStringList{"ProductVersion=2"});
    EXPECT_EQ(NameValue(list, QStringLiteral("PRODUCTVERSION")), "2");
    EXPECT_EQ(NameValue(list, QStringLiteral("Product")), "");
}
