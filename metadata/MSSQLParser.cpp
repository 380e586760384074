/*
 * Turns a script stream into a list of classified statements, one for each batch that holds more
 * than blanks and comments. BeginParse resets a text window; ParseNextStatement scans it for the
 * next batch, lets FillBuffer move and grow it while the batch does not fit, then records offsets,
 * line, kind and names. Positions are kept as absolute script offsets, so the window can move
 * under them. A statement gets a range for reading its text back, and the end of that range moves
 * when the next statement is found or Finish runs.
 */
#include "metadata/MSSQLParser.h"

#include "metadata/MSStatementKinds.h"

// ---------------------------------------------------------------------------
// Statements

void TMSStatement::Assign(const TBaseStatement &source)
{
    TBaseStatement::Assign(source);
    if (const auto *ms = dynamic_cast<const TMSStatement *>(&source))
        Kind = ms->Kind;
}

TMSParser *TMSStatement::OwningParser() const
{
    return dynamic_cast<TMSParser *>(GetParser());
}

QString TMSStatement::GetText() const
{
    TMSParser *parser = OwningParser();
    if (!parser || m_readEnd < 0)
        return TBaseStatement::GetText();
    return parser->ReadText(m_readEnd - StartOffset, StartOffset);
}

int TMSStatement::ClassifyStatement(const QString &text, QString &names)
{
    // The global qualifier is needed: a plain call would find this member again and recurse
    // without end.
    return ::ClassifyStatement(text, names);
}

std::unique_ptr<TBaseStatement> TMSCompileSequence::CreateStatement() const
{
    return std::make_unique<TMSStatement>();
}

// ---------------------------------------------------------------------------
// Parser

TMSParser::TMSParser()
{
    InitStatements();
}

std::unique_ptr<TBaseCompileSequence> TMSParser::CreateCompileSequence()
{
    return std::make_unique<TMSCompileSequence>(this);
}

void TMSParser::BeginParse(kv::TByteStream *stream)
{
    TBaseParser::BeginParse(stream);
    m_window.clear();
    m_windowStart = Reader() ? Reader()->Position() : 0;
    m_windowAtEnd = false;
    m_scanPos = m_windowStart;
    m_scanLine = 1;
    m_scriptEnded = false;
    m_readMultiplier = 0;
    m_lastStatementEnd = -1;
    m_lastStatementText.clear();
    m_lastStatement = nullptr;
}

bool TMSParser::HasMoreStatements()
{
    return !m_scriptEnded && !IsCancelled();
}

bool TMSParser::FillBuffer(bool batchOutgrewWindow)
{
    // Drop what has been scanned; the window always starts at the next batch.
    m_window.remove(0, qsizetype(m_scanPos - m_windowStart));
    m_windowStart = m_scanPos;
    // Growth starts at 2 chunks and doubles: with a ChunkSize of 102400 the reads become 204800,
    // 409600 and so on, which limits how often a long batch is scanned again from its start.
    if (batchOutgrewWindow)
        m_readMultiplier = m_readMultiplier < 1 ? 2 : m_readMultiplier * 2;
    const qint64 wanted = qint64(std::max<qint32>(m_readMultiplier, 1)) * std::max<qint32>(ChunkSize, 1);
    QString more = ReadText(wanted, m_windowStart + m_window.size());
    // Tested before the length, as a cancelled read may be short without the script having ended.
    if (IsCancelled())
        return false;
    // An empty read that sets this mark still counts as success below, because the caller has to
    // scan once more with atEnd true to get the last batch.
    if (more.size() < wanted)
        m_windowAtEnd = true;
    m_window += more;
    return !more.isEmpty() || m_windowAtEnd;
}

bool TMSParser::ParseNextStatement()
{
    for (;;) {
        if (IsCancelled())
            return false;
        const qsizetype from = qsizetype(m_scanPos - m_windowStart);
        TGoBatch batch;
        const bool scanned = from < m_window.size() || m_windowAtEnd
                                 ? TGoSplitter::ScanBatch(m_window, from, m_scanLine, m_windowAtEnd, batch)
                                 : false;
        if (!scanned) {
            // The batch runs past the window: read on (more at a time when
            // the window holds nothing but this batch).
            if (!FillBuffer(from == 0 && !m_window.isEmpty())) {
                m_scriptEnded = true;
                return false;
            }
            continue;
        }
        m_scanPos = m_windowStart + batch.SeparatorEnd;
        m_scanLine = batch.NextLine;
        if (m_windowAtEnd && batch.SeparatorEnd >= m_window.size())
            m_scriptEnded = true;
        if (batch.IsBlank()) {
            if (m_scriptEnded)
                return false;
            continue;
        }

        auto statement = std::make_unique<TMSStatement>();
        m_lastStatementText = batch.TokenText(m_window).toString();
        QString names;
        statement->Kind = quint8(::ClassifyStatement(m_lastStatementText, names));
        statement->SetObjectNames(names);
        statement->StartOffset = m_windowStart + batch.TokenStart;
        statement->EndOffset = m_windowStart + batch.SeparatorEnd;
        statement->StartLine = batch.TokenLine;
        statement->m_readEnd = statement->EndOffset;
        // Until now the previous statement ended at its own EndOffset. Stretching it to this first
        // token gives it the comments and blank batches in between.
        if (m_lastStatement)
            m_lastStatement->m_readEnd = statement->StartOffset;
        m_lastStatementEnd = statement->EndOffset;
        m_readMultiplier = 1;

        auto *added = static_cast<TMSStatement *>(Statements()->Add(std::move(statement)));
        SetCurrentStatement(added);
        m_lastStatement = added;
        // On false the pointer is dropped, so neither the next batch nor Finish moves the read end
        // of that statement.
        if (!TBaseParser::ParseNextStatement())
            m_lastStatement = nullptr;
        return true;
    }
}

void TMSParser::Finish()
{
    m_readMultiplier = 0;
    m_window.clear();
    m_window.squeeze();
    TBaseParser::Finish();
    // After a completed parse the last statement runs to the end of the script.
    if (Completed() && m_lastStatement && Reader())
        m_lastStatement->m_readEnd = GetSize();
}
