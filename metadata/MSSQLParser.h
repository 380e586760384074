#pragma once

// The T-SQL script parser: cuts a script, read from a stream in any
// character set, into the batches between its GO separator lines, each with
// its absolute 0-based start and end offsets (UTF-16 units), its first line,
// its statement kind and the names of the objects it touches.
//
// The scanner never holds the whole script: it scans a window of it that
// starts at the next batch and grows while a batch does not fit, so offsets
// and lines are the same whatever the window size.

#include "metadata/BaseSqlParser.h"
#include "metadata/GoSplitter.h"

class TMSParser;

class TMSStatement : public TBaseStatement
{
public:
    // The statement kind, 1..199; 0 when no pattern matched.
    quint8 Kind = 0;

    void Assign(const TBaseStatement &source) override;
    // Read back from the parser's script: from the statement's first token up
    // to the next statement's first token (so the GO line and what follows it
    // belong to this statement); the last statement runs to the end of the
    // script after a completed parse. A statement outside a parser's list
    // answers the stored text.
    QString GetText() const override;
    bool MayReturnRows() const override { return Kind == 36 || Kind == 176; }
    int GetKind() const override { return Kind; }
    bool IsUnclassified() const override { return Kind == 0; }

    // The kind and the object names (one per line) of a statement text.
    static int ClassifyStatement(const QString &text, QString &names);

private:
    friend class TMSParser;
    TMSParser *OwningParser() const;
    qint64 m_readEnd = -1; // where GetText stops reading; -1 before the parser sets it
};

class TMSCompileSequence : public TBaseCompileSequence
{
public:
    using TBaseCompileSequence::TBaseCompileSequence;

protected:
    std::unique_ptr<TBaseStatement> CreateStatement() const override;
};

class TMSParser : public TBaseParser
{
public:
    TMSParser();

    TMSStatement *GetStatement(int index) const
    {
        return static_cast<TMSStatement *>(TBaseParser::GetStatement(index));
    }

    // Characters read into the window at a time; a batch longer than the
    // window makes the next reads larger (ReadMultiplier doubles).
    qint32 ChunkSize = 102400;

    qint64 WindowStart() const { return m_windowStart; }
    bool ScriptEnded() const { return m_scriptEnded; }
    qint32 ReadMultiplier() const { return m_readMultiplier; }
    // End offset of the last statement produced, -1 before the first.
    qint64 LastStatementEnd() const { return m_lastStatementEnd; }
    // The text of the last batch the scanner returned (without its separator).
    const QString &LastStatementText() const { return m_lastStatementText; }

protected:
    std::unique_ptr<TBaseCompileSequence> CreateCompileSequence() override;
    void BeginParse(kv::TByteStream *stream) override;
    bool HasMoreStatements() override;
    bool ParseNextStatement() override;
    void Finish() override;

private:
    // Reads the next part of the script behind the unscanned rest of the
    // window; false when nothing more can be read.
    bool FillBuffer(bool batchOutgrewWindow);

    QString m_window;           // script text from m_windowStart on
    qint64 m_windowStart = 0;   // absolute offset of m_window[0]
    bool m_windowAtEnd = false; // m_window reaches the end of the script
    qint64 m_scanPos = 0;       // absolute offset where the next batch starts
    qint64 m_scanLine = 1;      // its line
    bool m_scriptEnded = false;
    qint32 m_readMultiplier = 0;
    qint64 m_lastStatementEnd = -1;
    QString m_lastStatementText;
    TMSStatement *m_lastStatement = nullptr;
};
