#pragma once

// The DBMS-neutral frame of a script parser. It reads a script from a byte
// stream in a given character set through TEncoderStream, drives the
// dialect's statement loop, keeps the statements in a compile sequence (or
// hands each one to a handler), reads statement texts back from the script
// by offset, and can be cancelled.
//
// Offsets are 0-based UTF-16 positions in the converted script.

#include "common/CharsetEncoding.h"
#include "metadata/Statements.h"

#include <QMutex>
#include <QSemaphore>

#include <atomic>
#include <functional>
#include <memory>

class TMetaDatabase;

// What a parser needs of the worker thread that runs it.
class TParseWorker
{
public:
    virtual ~TParseWorker() = default;
    // The user asked to stop.
    virtual bool IsCancelRequested() const = 0;
    // Set when the thread is terminated; the converting stream stops reading then.
    virtual const std::atomic<bool> *TerminatedFlag() const { return nullptr; }
    // The amount of work: the script's size in bytes (multi-byte sets) or characters.
    virtual void SetTotalSize(qint64 size) = 0;
};

class TBaseParser : public TStatementListOwner
{
public:
    // Called for each statement produced; setting stop ends the parse.
    using TStatementEvent = std::function<void(TBaseParser *sender, TBaseStatement *statement, bool &stop)>;

    TBaseParser();
    ~TBaseParser() override;
    TBaseParser(const TBaseParser &) = delete;
    TBaseParser &operator=(const TBaseParser &) = delete;

    // The character set of the scripts given to Parse (0: UTF-16 as ParseText writes it).
    int Charset = CharsetNone;
    TStatementEvent OnStatement;

    // Parses a script; a null stream does nothing. Errors of the stream pass
    // to the caller after the parse has been finished.
    void Parse(kv::TByteStream *stream, TParseWorker *worker = nullptr);
    // Parses a text held in memory (whatever Charset says).
    void ParseText(const QString &text, TParseWorker *worker = nullptr);
    virtual void Clear();

    int GetStatementCount() const;
    // The statement, or nullptr when the index is outside 0..count-1.
    TBaseStatement *GetStatement(int index) const;
    // -1 for an index without statement. The text between two statements
    // belongs to the first, and after a completed parse the last one runs to
    // the end of the script.
    qint64 GetStatementLength(int index) const;
    // The statement's text read back from the script; empty for an index without statement.
    virtual QString GetStatementText(int index) const;
    // `count` characters of the script from the 0-based offset; empty when
    // count is not positive or nothing has been parsed.
    QString ReadText(qint64 count, qint64 offset) const;

    bool IsCancelled() const;
    bool CanContinue() const { return !IsCancelled(); }
    // The last parse ran to its end without being cancelled.
    bool Completed() const { return m_completed; }
    bool Stopped() const { return m_stop; }
    void SetStop(bool stop) { m_stop = stop; }
    // Characters of the last text given to ParseText.
    qint64 TextSize() const { return m_textSize; }

    TBaseCompileSequence *Statements() const { return m_statements.get(); }
    TBaseStatement *CurrentStatement() const { return m_currentStatement; }
    TEncoderStream *Reader() const { return m_reader.get(); }
    TParseWorker *Worker() const { return m_worker; }

    void SetDatabase(TMetaDatabase *database) { m_database = database; }
    TMetaDatabase *GetStatementDatabase() const override { return m_database; }

    // Counts the statements produced while a worker runs the parse, so that a
    // consumer thread can wait once per statement. Null when none is open.
    std::shared_ptr<QSemaphore> Semaphore() const;
    void CloseSemaphore();
    bool SemaphoreClosed() const { return m_semaphoreClosed; }

protected:
    // Creates the statement list; dialects return their own list class. Called
    // by the dialect's constructor (through InitStatements), once.
    virtual std::unique_ptr<TBaseCompileSequence> CreateCompileSequence();
    void InitStatements();

    virtual void Finish();
    virtual void BeginParse(kv::TByteStream *stream);
    virtual bool HasMoreStatements();
    // The script's size in characters (the reader's, or that of the ParseText text).
    virtual qint64 GetSize();
    // Produces one statement: dialects cut the text, publish the statement as
    // the current one and then call this base part, which signals a worker's
    // consumer or hands the statement to OnStatement (and, without a worker,
    // frees it). Returns false when the statement was freed.
    virtual bool ParseNextStatement();

    void SetCurrentStatement(TBaseStatement *statement) { m_currentStatement = statement; }

private:
    void ParseStream(kv::TByteStream *stream, TParseWorker *worker, int charset);

    TMetaDatabase *m_database = nullptr;
    bool m_completed = true;
    bool m_stop = false;
    qint64 m_textSize = 0;
    int m_parseCharset = CharsetNone;
    TBaseStatement *m_currentStatement = nullptr;
    std::unique_ptr<TEncoderStream> m_reader;
    bool m_parsing = false;
    bool m_semaphoreClosed = false;
    std::shared_ptr<QSemaphore> m_semaphore;
    std::unique_ptr<TBaseCompileSequence> m_statements;
    TParseWorker *m_worker = nullptr;
    std::unique_ptr<kv::TMemoryByteStream> m_ownStream;
    mutable QMutex m_readerLock; // the reader is shared by the parse and text read-backs
};
