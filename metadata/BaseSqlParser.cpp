/*
 * Drives the parsing of an SQL script into a list of statements and reads their texts back
 * afterwards. Parse and ParseText both end in ParseStream, which prepares the list, lets
 * BeginParse wrap the stream in a reader, and loops over ParseNextStatement until the reader is at
 * its end or the parse is cancelled. With a worker, statements stay in the list and a semaphore
 * counts them; without one, a set OnStatement handler receives each statement, which then leaves
 * the list. The reader outlives the parse because statement texts are fetched from it by offset.
 */
#include "metadata/BaseSqlParser.h"

#include <QtEndian>

TBaseParser::TBaseParser() = default;

TBaseParser::~TBaseParser()
{
    // The reader goes before m_ownStream, since after ParseText it reads from that stream.
    m_statements.reset();
    m_reader.reset();
    m_ownStream.reset();
    CloseSemaphore();
}

std::unique_ptr<TBaseCompileSequence> TBaseParser::CreateCompileSequence()
{
    return std::make_unique<TBaseCompileSequence>(this);
}

void TBaseParser::InitStatements()
{
    if (!m_statements)
        m_statements = CreateCompileSequence();
}

void TBaseParser::Clear()
{
    if (m_statements)
        m_statements->Clear();
    m_currentStatement = nullptr;
    CloseSemaphore();
    m_stop = false;
    m_completed = false;
    // Must come after CloseSemaphore, which sets this flag when a semaphore existed; left set, it
    // would keep the next parse from creating one.
    m_semaphoreClosed = false;
    QMutexLocker lock(&m_readerLock);
    m_reader.reset();
}

int TBaseParser::GetStatementCount() const
{
    return m_statements ? m_statements->Count() : 0;
}

TBaseStatement *TBaseParser::GetStatement(int index) const
{
    if (!m_statements)
        return nullptr;
    QMutexLocker lock(&m_statements->Lock());
    if (index < 0 || index >= m_statements->Count())
        return nullptr;
    return m_statements->GetItem(index);
}

qint64 TBaseParser::GetStatementLength(int index) const
{
    if (!m_statements)
        return -1;
    // GetStatement locks the same mutex again below, so this relies on the lock being recursive.
    QMutexLocker lock(&m_statements->Lock());
    const TBaseStatement *statement = GetStatement(index);
    if (!statement)
        return -1;
    qint64 end = statement->EndOffset;
    // A statement extends to the start of its successor, text in between included: with starts at
    // 0 and 20 and an EndOffset of 15, the first length is 20. The last one extends to the end of
    // the script once the parse has completed, and to its own EndOffset before that.
    if (const TBaseStatement *next = GetStatement(index + 1)) {
        end = next->StartOffset;
    } else if (m_completed && m_reader) {
        QMutexLocker readerLock(&m_readerLock);
        end = m_reader->GetSize();
    }
    return end - statement->StartOffset;
}

QString TBaseParser::GetStatementText(int index) const
{
    const TBaseStatement *statement = GetStatement(index);
    if (!statement)
        return QString();
    return ReadText(GetStatementLength(index), statement->StartOffset);
}

QString TBaseParser::ReadText(qint64 count, qint64 offset) const
{
    QString text;
    QMutexLocker lock(&m_readerLock);
    // Also catches the -1 that GetStatementLength returns for a missing statement.
    if (count <= 0 || !m_reader)
        return text;
    m_reader->ReadTextAt(count, text, offset);
    return text;
}

bool TBaseParser::IsCancelled() const
{
    return m_stop || (m_worker && m_worker->IsCancelRequested());
}

std::shared_ptr<QSemaphore> TBaseParser::Semaphore() const
{
    return m_semaphore;
}

void TBaseParser::CloseSemaphore()
{
    if (m_semaphore) {
        // Drops only the parser's reference; whoever obtained the semaphore through Semaphore()
        // keeps it alive. The flag then stops ParseNextStatement from creating another.
        m_semaphore.reset();
        m_semaphoreClosed = true;
    }
}

void TBaseParser::Finish()
{
    m_completed = !IsCancelled();
}

void TBaseParser::BeginParse(kv::TByteStream *stream)
{
    Clear();
    QMutexLocker lock(&m_readerLock);
    m_reader = std::make_unique<TEncoderStream>(stream, m_worker ? m_worker->TerminatedFlag() : nullptr,
                                                m_parseCharset);
    // Cancelling stops the conversion during the parse; statement texts can
    // still be read back afterwards.
    m_reader->OnCanContinue = [this](TEncoderStream *) { return !m_parsing || CanContinue(); };
    if (m_worker)
        m_worker->SetTotalSize(IsMultiByteCharset(m_parseCharset) ? stream->GetSize() : m_reader->GetSize());
}

bool TBaseParser::HasMoreStatements()
{
    if (!m_reader || IsCancelled())
        return false;
    QMutexLocker lock(&m_readerLock);
    return !m_reader->IsEof();
}

qint64 TBaseParser::GetSize()
{
    QMutexLocker lock(&m_readerLock);
    // Without a reader, the answer is the length of the last text given to ParseText, in UTF-16
    // units.
    return m_reader ? m_reader->GetSize() : m_textSize;
}

// Publishes m_currentStatement. True means that the statement is still in the list, false that
// there was none or that it was handed over and removed.
bool TBaseParser::ParseNextStatement()
{
    if (!m_currentStatement)
        return false;
    if (m_worker) {
        if (!m_semaphore && !m_semaphoreClosed)
            m_semaphore = std::make_shared<QSemaphore>(0);
        // One permit per statement, so a thread acquiring permits can wait for statements as they
        // are added.
        if (m_semaphore)
            m_semaphore->release();
        if (OnStatement)
            OnStatement(this, m_currentStatement, m_stop);
        return true;
    }
    if (!OnStatement)
        return true;
    OnStatement(this, m_currentStatement, m_stop);
    // Handed over: the statement leaves the list.
    const int index = m_currentStatement->GetIndex();
    if (index >= 0)
        m_statements->Delete(index);
    // The list entry is gone, so the pointer must not be kept.
    m_currentStatement = nullptr;
    return false;
}

void TBaseParser::Parse(kv::TByteStream *stream, TParseWorker *worker)
{
    ParseStream(stream, worker, Charset);
}

void TBaseParser::ParseText(const QString &text, TParseWorker *worker)
{
    m_textSize = text.size();
    // The script as UTF-16 little-endian behind its byte-order mark, which
    // charset 0 reads back exactly.
    QByteArray bytes;
    // Two bytes for the mark and two per UTF-16 unit: 'ab' takes 6 bytes, FF FE 61 00 62 00.
    bytes.resize(2 + text.size() * 2);
    bytes[0] = char(0xFF);
    bytes[1] = char(0xFE);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data() + 2);
    // Held in a local at first, because the previous reader may still refer to the stream in
    // m_ownStream until BeginParse clears that reader.
    auto own = std::make_unique<kv::TMemoryByteStream>(std::move(bytes));
    // The reader goes on reading this stream after the parse, a failed one
    // included: keep it until the next parse replaces the reader.
    try {
        ParseStream(own.get(), worker, CharsetNone);
    } catch (...) {
        m_ownStream = std::move(own);
        throw;
    }
    m_ownStream = std::move(own);
}

void TBaseParser::ParseStream(kv::TByteStream *stream, TParseWorker *worker, int charset)
{
    if (!stream)
        return;
    InitStatements();
    m_worker = worker;
    m_parseCharset = charset;
    m_parsing = true;
    // Runs on success and on an exception alike. Clearing m_parsing lets the reader's
    // OnCanContinue agree again, so texts stay readable after a cancelled parse.
    auto finish = [this] {
        m_parsing = false;
        Finish();
        CloseSemaphore();
        m_semaphoreClosed = false;
    };
    try {
        BeginParse(stream);
        while (HasMoreStatements()) {
            m_currentStatement = nullptr;
            ParseNextStatement();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
