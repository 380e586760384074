#pragma once

// The formatters of the dialects other than SQL Server. Each is a
// TSQLFormat that overrides some of its virtual operations and uses the
// matching recognizer.

#include "gui/SQLFormat.h"

// InterBase and Firebird: a DML statement may start in every state.
class TIBSQLFormat : public TSQLFormat
{
public:
    explicit TIBSQLFormat(QObject *owner = nullptr);
    void CreateParser() override;
    bool CanStartStatement() override;
};

class TDB2SQLFormat : public TSQLFormat
{
public:
    explicit TDB2SQLFormat(QObject *owner = nullptr);
    void CreateParser() override;
    bool CanStartStatement() override;
};

// MySQL has its own main loop: definitions are laid out by a stack of block
// kinds instead of the definition layout of the base.
class TMySQLFormat : public TSQLFormat
{
public:
    explicit TMySQLFormat(QObject *owner = nullptr);

    bool IsStatementBreak() override;
    void CreateParser() override;
    bool CanStartStatement() override;
    int GetObjectWordLimit() override;
    void DetectObjectKind(const QString &word) override;
    QString GetGap() override;
    QString GetTokenText() override;
    bool Execute(QString &result) override;

    // Block kinds on the stack.
    enum : quint8 {
        bkIf = 1,
        bkRepeat = 2,
        bkBegin = 3,
        bkCharacteristics = 4,
        bkParameters = 5,
        bkCase = 6,
        bkLoop = 7,
        bkWhile = 8,
        bkReturns = 9,
    };
    static constexpr int MaxBlocks = 200;

private:
    void PushBlock(quint8 kind);
    quint8 TopBlock() const;
    void PopBlock();
    // Open blocks of a routine body (IF, REPEAT, BEGIN, CASE, LOOP, WHILE).
    int BodyLevel() const;
    int BodyIndent() const { return m_bodyBase + 2 * BodyLevel(); }
    // The text before a token: a new line at the pending indent, one blank, or nothing.
    QString Gap();
    void StartAt(int indent);
    void EndDefinition();

    quint8 m_blocks[MaxBlocks + 1] = {};
    int m_blockCount = 0;
    int m_overflow = 0;
    int m_pendingIndent = -1;
    int m_wordsInStatement = 0;
    int m_paramParenDepth = 0;
    bool m_parameterLines = false;
    bool m_inBody = false;
    int m_bodyBase = 0;
    bool m_viewAsSeen = false;
};

class TPgSQLFormat : public TSQLFormat
{
public:
    explicit TPgSQLFormat(QObject *owner = nullptr);

    void CreateParser() override;
    bool CanStartStatement() override;
    void UpdateBlockDepth() override;
    bool IsAlterWord(const QString &word) override;
    bool IsBlockOpen(const QString &word) override;
    bool IsBlockClose(const QString &word) override;
    bool IsStatementEnd(const QString &word) override;
    void UpdateState() override;
    void DetectObjectKind(const QString &word) override;
    void UpdateListMode() override;
    bool KeepsLineBreaks() override;
    QString GetTokenText() override;
    bool IsClauseWord(const QString &word) override;
    bool IsWordPair(const QString &previous, const QString &word) override;

    // The recognizer's dollar-quoting switch; a nested formatter of a
    // function body turns it off.
    bool DollarQuoting = true;

protected:
    void FinishRun() override;

private:
    void FlushBody();

    int m_bracketDepth = 0;
    QString m_body;      // the collected dollar-quoted body, as written
    int m_bodyLine = -1; // the builder line where it belongs; -1 when none is pending
    bool m_procedural = false;
};

class TOraSQLFormat : public TSQLFormat
{
public:
    explicit TOraSQLFormat(QObject *owner = nullptr);

    void CreateParser() override;
    bool CanStartStatement() override;
    void UpdateBlockDepth() override;
    bool IsAlterWord(const QString &word) override;
    bool IsBlockOpen(const QString &word) override;
    bool IsBlockClose(const QString &word) override;
    bool IsBlockStart(const QString &word) override;
    bool IsBlockEnd(const QString &word) override;
    bool IsStatementEnd(const QString &word) override;
    int GetObjectWordLimit() override;
    void DetectObjectKind(const QString &word) override;
    QString GetTokenText() override;
    bool IsClauseWord(const QString &word) override;
    bool IsWordPair(const QString &previous, const QString &word) override;
};
