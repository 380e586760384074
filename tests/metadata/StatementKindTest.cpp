/*
 * Checks how SQL Server statements are mapped to a kind number and the names of the objects they
 * touch. A table of short statements covers the classifier as a whole, and a second test covers
 * texts long enough for its limits to matter. The remaining tests call the helpers directly:
 * comment and blank removal, and the readers for names, literals, arguments and words. Several
 * readers also report how far they got, through a position or by shortening the text, and those
 * results are checked too.
 */
#include "metadata/MSStatementKinds.h"

#include <gtest/gtest.h>

namespace
{

TEST(StatementKind, Classification)
{
    struct Case {
        QString text;
        int kind;
        QString names;
    };
    // Each row gives a statement, its kind and its names. Several names are joined with CR LF, and
    // an index or table trigger is prefixed with its table, as in dbo.T.IX. One leading keyword
    // can lead to several kinds: CREATE TRIGGER gives 79 on a database, 84 on the server and 30 on
    // a table, and sp_fulltext_catalog depends on its action argument. Kind 0 with no names means
    // not classified.
    const std::vector<Case> cases = {
        {"EXECUTE msdb..sp_add_job @job_name = N'nightly'", 136, "nightly"},
        {"EXEC master..sp_addumpdevice 'disk', 'bk', 'c:\\b.bak'", 149, "bk"},
        {"exec msdb.dbo.sp_delete_job @job_name=N'old', @delete_unused_schedule=1", 138, "old"},
        {"DECLARE @jobId BINARY(16)\r\nEXEC msdb.dbo.sp_add_job @job_name=N'j1', @job_id = @jobId OUTPUT",
         136, "j1"},
        {"CREATE UNIQUE CLUSTERED INDEX IX ON dbo.T (a)", 17, "dbo.T.IX"},
        {"CREATE NONCLUSTERED INDEX [IX 2] ON [dbo].[T] ([a])", 17, "dbo.T.IX 2"},
        {"CREATE TRIGGER trg ON DATABASE FOR CREATE_TABLE AS PRINT 1", 79, "trg"},
        {"CREATE TRIGGER trg ON ALL SERVER FOR LOGON AS PRINT 1", 84, "trg"},
        {"DROP TRIGGER trg ON DATABASE", 81, "trg"},
        {"DROP TRIGGER trg ON ALL SERVER", 86, "trg"},
        {"DISABLE TRIGGER trg ON DATABASE", 82, "trg"},
        {"CREATE TRIGGER dbo.trg ON dbo.Orders FOR INSERT AS PRINT 1", 30, "dbo.Orders.trg"},
        {"SELECT * INTO t2 FROM t1", 35, "t1"},
        {"SELECT * FROM t1", 36, "t1"},
        {"SELECT a FROM dbo.PINTO WHERE x = 1", 36, "dbo.PINTO"},
        {"select o.id from Orders o join [Order Details] d on o.id = d.id, Customers c where 1=1", 36,
         "Orders\r\n[Order Details]\r\nCustomers"},
        {"CREATE PROC p;2 AS SELECT 1", 24, "p;2"},
        {"CREATE PROCEDURE [dbo].[p1] @a int AS SELECT 1", 24, "dbo.p1"},
        {"EXEC sp_addrole N'O''Brien'", 56, "O'Brien"},
        {"EXEC sp_fulltext_catalog 'cat', 'drop'", 106, "cat"},
        {"EXEC sp_fulltext_catalog 'cat', 'start_full'", 105, "cat"},
        {"EXEC sp_fulltext_catalog @ftcat = 'c2', @action = 'create'", 104, "c2"},
        {"EXEC sp_fulltext_table 'dbo.T', 'create', 'cat', 'PK_T'", 107, "dbo.T"},
        {"/* header */ -- note\r\n  CREATE   TABLE\tdbo.T (a int)", 9, "dbo.T"},
        {"DROP TABLE a, dbo.b", 11, "a\r\ndbo.b"},
        {"GRANT SELECT ON dbo.T TO u1, [u 2]", 47, "u1\r\nu 2"},
        {"CREATE SCHEMA AUTHORIZATION dbo", 45, "dbo"},
        {"EXEC dbo.p 1", 176, "dbo.p"},
        {"EXEC sp_bindrule N'[dbo].[r]', N'[dbo].[T].[c]'", 66, "r"},
        {"CLOSE ALL SYMMETRIC KEYS", 114, "all"},
        {"CREATE MASTER KEY ENCRYPTION BY PASSWORD = 'x'", 118, "master key"},
        {"COMMIT", 68, ""},
        {"BEGIN TRANSACTION", 67, ""},
        {"UPDATE STATISTICS dbo.T", 38, "STATISTICS"},
        {"INSERT dbo.T VALUES (1)", 37, "dbo.T"},
        {"CREATE SEQUENCE dbo.s START WITH 1", 194, "dbo.s"},
        {"PRINT 'x'", 0, ""},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString names;
        EXPECT_EQ(ClassifyStatement(c.text, names), c.kind);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(names.toStdString(), c.names.toStdString());
    }
}

// Long statements are classified by their beginning unless a later word can
// change the kind.
TEST(StatementKind, LongStatements)
{
    // 3000 repeats make 9000 characters, which puts whatever follows far from the start of the
    // statement.
    const QString columns = QStringLiteral("a, ").repeated(3000);
    QString names;
    // INTO comes after all the columns and still has to turn kind 36 into 35, while the name
    // reported is the source table and not t2.
    EXPECT_EQ(
        ClassifyStatement(QStringLiteral("SELECT ") + columns + QStringLiteral("b INTO t2 FROM t1"), names),
        35);
    EXPECT_EQ(names, QStringLiteral("t1"));
    EXPECT_EQ(ClassifyStatement(QStringLiteral("INSERT INTO dbo.T VALUES (") + columns + QStringLiteral("1)"),
                                names),
              37);
    EXPECT_EQ(names, QStringLiteral("dbo.T"));
    EXPECT_EQ(ClassifyStatement(QStringLiteral("DECLARE @a int, ") +
                                    QStringLiteral("@x int, ").repeated(1000) +
                                    QStringLiteral("@b int EXEC msdb.dbo.sp_update_job @job_name = 'j'"),
                                names),
              0); // the msdb call lies beyond the words the DECLARE scan looks at
    // The limit counts cleaned characters: the two blanks shrink to one, so "a b " already fills
    // the 4.
    EXPECT_EQ(CleanStatementText(u"a  b -- c\n d", 4), QStringLiteral("a b "));
}

TEST(StatementKind, CleaningKeepsLiteralsAndDropsComments)
{
    EXPECT_EQ(CleanStatementText(u"  a /* x /* y */ z */b -- c\r\n\t'--  ''/*' [a]]--]  "),
              QStringLiteral("a b '-- ''/*' [a]]--]"));
    EXPECT_EQ(CollapseBlanks(QStringLiteral("  a   b ")), QStringLiteral("a b"));
}

TEST(StatementKind, NameReaders)
{
    QString text = QStringLiteral("[my schema] . [t] (x)");
    // Reading consumes the name and the blanks after it, so the caller can go on with the rest of
    // the text.
    EXPECT_EQ(ReadQualifiedName(text, 2), QStringLiteral("my schema.t"));
    EXPECT_EQ(text, QStringLiteral("(x)"));
    text = QStringLiteral("srv.db..t rest");
    // With a limit of three parts the leading server name is dropped, while the empty schema
    // between the two dots is kept.
    EXPECT_EQ(ReadQualifiedName(text, 3), QStringLiteral("db..t"));
    EXPECT_EQ(text, QStringLiteral("rest"));

    qsizetype close = 0;
    EXPECT_EQ(ReadStringLiteral(u"N'O''Brien', 1", close), QStringLiteral("O'Brien"));
    // Index of the closing quote, counting the N prefix and both characters of the doubled quote.
    EXPECT_EQ(close, 10);
    // Only a literal at the very start is read; otherwise the position becomes -1.
    EXPECT_TRUE(ReadStringLiteral(u"x'a'", close).isEmpty());
    EXPECT_EQ(close, -1);

    // The name matches although the case differs, and the value comes back without its prefix and
    // quotes.
    EXPECT_EQ(
        ReadNamedArgument(QStringLiteral("'disk', @logicalname = N'bk'"), QStringLiteral("@LOGICALNAME"), 1),
        QStringLiteral("bk"));
    // No argument has this name, so the zero-based position 2 decides. The comma inside 'x,y' does
    // not separate arguments.
    EXPECT_EQ(ReadNamedArgument(QStringLiteral("@a = 1, 'x,y', N'third'"), QStringLiteral("@NONE"), 2),
              QStringLiteral("third"));

    qsizetype pos = 0;
    // Leading blanks are skipped and a quoted literal is one word, returned with its quotes.
    EXPECT_EQ(ReadWord(u"  'a''b' x", pos), QStringLiteral("'a''b'"));
    // The assignment resets the position and passes the same variable by reference. A dot ends the
    // word.
    EXPECT_EQ(ReadWord(u"msdb.dbo", pos = 0), QStringLiteral("msdb"));
}

} // namespace
