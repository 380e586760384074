#include "app/ReportTemplate.h"

#include "gui/GuiHooks.h"

const QLatin1StringView ReportPageVariable("PAGE#");
const QLatin1StringView ReportTotalPagesVariable("TOTALPAGES#");

EReportTemplateError::EReportTemplateError(int line, const QString &message)
    : Exception(LocalizedString(QStringLiteral("sReportTemplateLine"), QStringLiteral("Line %1: ")).arg(line) +
                message),
      m_line(line), m_reason(message)
{
}

const QStringList *TReportSchema::FieldsOf(const QString &dataSet) const
{
    for (const auto &entry : DataSets) {
        if (entry.first == dataSet)
            return &entry.second;
    }
    return nullptr;
}

bool TReportSchema::HasField(const QString &dataSet, const QString &field) const
{
    const QStringList *fields = FieldsOf(dataSet);
    return fields && fields->contains(field);
}

const TReportSchema &TReportSchema::Standard()
{
    static const TReportSchema schema = [] {
        TReportSchema s;
        s.DataSets = {
            {QStringLiteral("DifferenceObjects"),
             {QStringLiteral("Object"), QStringLiteral("Object Type"), QStringLiteral("Difference Type"),
              QStringLiteral("Different Properties List"), QStringLiteral("Info"), QStringLiteral("Owner"),
              QStringLiteral("Script")}},
            {QStringLiteral("ObjectProperties"),
             {QStringLiteral("Property Name"), QStringLiteral("Source Value"), QStringLiteral("Target Value"),
              QStringLiteral("Equal")}},
            {QStringLiteral("SummaryInfo"),
             {QStringLiteral("Element"), QStringLiteral("Count"), QStringLiteral("Only Source"),
              QStringLiteral("Only target"), QStringLiteral("Different"), QStringLiteral("Identical")}},
        };
        s.Variables = {QStringLiteral("Source Database"), QStringLiteral("Target Database"), QStringLiteral("Date"),
                       QStringLiteral("Time"), QString(ReportPageVariable), QString(ReportTotalPagesVariable)};
        return s;
    }();
    return schema;
}

namespace
{

// Sections may nest this deep.
constexpr int kMaxReportNesting = 32;

bool IsReportNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_');
}

QString DecodeReportEntities(const QString &value, int line)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('&')) {
            out += c;
            continue;
        }
        const qsizetype end = value.indexOf(QLatin1Char(';'), i);
        if (end < 0 || end - i > 10)
            throw EReportTemplateError(line, LocalizedString(QStringLiteral("sReportBadEntity"),
                                                             QStringLiteral("an \"&\" that starts no entity")));
        const QString name = value.mid(i + 1, end - i - 1);
        static const QHash<QString, QChar> named = {{QStringLiteral("amp"), QLatin1Char('&')},
                                                    {QStringLiteral("lt"), QLatin1Char('<')},
                                                    {QStringLiteral("gt"), QLatin1Char('>')},
                                                    {QStringLiteral("quot"), QLatin1Char('"')},
                                                    {QStringLiteral("apos"), QLatin1Char('\'')}};
        if (named.contains(name)) {
            out += named.value(name);
        } else if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X"))
                                  ? name.mid(2).toUInt(&ok, 16)
                                  : name.mid(1).toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                throw EReportTemplateError(line, LocalizedString(QStringLiteral("sReportBadEntity"),
                                                                 QStringLiteral("an \"&\" that starts no entity")));
            const char32_t u = code;
            out += QString::fromUcs4(&u, 1);
        } else {
            throw EReportTemplateError(line, LocalizedString(QStringLiteral("sReportBadEntity"),
                                                             QStringLiteral("an \"&\" that starts no entity")));
        }
        i = end;
    }
    return out;
}

struct TReportTag {
    QString Name; // lower case
    bool Closing = false;
    bool SelfClosing = false;
    std::vector<std::pair<QString, QString>> Attributes;
    qsizetype End = 0; // just past '>'
};

class TReportReader
{
public:
    TReportReader(const QString &text, const TReportSchema &schema) : m_text(text), m_schema(schema) {}

    std::unique_ptr<TReportTemplate> Read()
    {
        auto result = std::make_unique<TReportTemplate>();
        qsizetype pos = 0;
        if (m_text.startsWith(QChar(0xFEFF)))
            pos = 1;
        while (pos < m_text.size() && m_text.at(pos).isSpace())
            ++pos;
        TReportTag head;
        if (!ParseTag(pos, head) || head.Closing || head.Name != QLatin1String("report"))
            Fail(LineAt(pos), LocalizedString(QStringLiteral("sReportNoHead"),
                                              QStringLiteral("the template does not begin with a report element")));
        const int headLine = LineAt(pos);
        for (const auto &[name, value] : head.Attributes) {
            if (name == QLatin1String("name"))
                result->Name = value;
            else if (name == QLatin1String("description"))
                result->Description = value;
            else
                UnknownAttribute(headLine, head.Name, name);
        }
        if (head.SelfClosing)
            Fail(headLine, LocalizedString(QStringLiteral("sReportEmpty"), QStringLiteral("the report has no body")));
        pos = head.End;
        m_stack.push_back(&result->Body);
        m_result = result.get();
        bool closed = false;
        qsizetype textStart = pos;
        while (pos < m_text.size()) {
            const QChar c = m_text.at(pos);
            if (c == QLatin1Char('[')) {
                FlushText(textStart, pos);
                pos = ReadField(pos);
                textStart = pos;
                continue;
            }
            if (c == QLatin1Char('<')) {
                TReportTag tag;
                if (ParseTag(pos, tag) && IsDirective(tag.Name)) {
                    FlushText(textStart, pos);
                    const int line = LineAt(pos);
                    if (tag.Name == QLatin1String("report") && tag.Closing) {
                        pos = tag.End;
                        closed = true;
                        break;
                    }
                    Directive(tag, line);
                    pos = tag.End;
                    textStart = pos;
                    continue;
                }
            }
            ++pos;
        }
        FlushText(textStart, closed ? textStart : pos);
        if (m_stack.size() > 1) {
            const TReportNode *open = m_stack.back();
            Fail(open->Line, LocalizedFormat(QStringLiteral("sReportNotClosed"), QStringLiteral("the section <%s> is not closed"),
                                             {SectionName(open)}));
        }
        if (!closed)
            Fail(headLine, LocalizedString(QStringLiteral("sReportNotEnded"),
                                           QStringLiteral("the report element is not closed")));
        for (qsizetype i = pos; i < m_text.size(); ++i) {
            if (!m_text.at(i).isSpace())
                Fail(LineAt(i), LocalizedString(QStringLiteral("sReportAfterEnd"),
                                                QStringLiteral("text after the end of the report")));
        }
        return result;
    }

private:
    [[noreturn]] static void Fail(int line, const QString &message) { throw EReportTemplateError(line, message); }

    static QString SectionName(const TReportNode *node)
    {
        switch (node->Kind) {
        case rnkBand:
            return QStringLiteral("band");
        case rnkGroupHeader:
            return QStringLiteral("group-header");
        case rnkWhen:
            return QStringLiteral("when");
        default:
            return QStringLiteral("page-footer");
        }
    }

    [[noreturn]] static void UnknownAttribute(int line, const QString &tag, const QString &name)
    {
        Fail(line, LocalizedFormat(QStringLiteral("sReportUnknownAttribute"),
                                   QStringLiteral("<%s> has no attribute \"%s\""), {tag, name}));
    }

    static bool IsDirective(const QString &name)
    {
        return name == QLatin1String("band") || name == QLatin1String("group-header") ||
               name == QLatin1String("when") || name == QLatin1String("page-footer") ||
               name == QLatin1String("chart") || name == QLatin1String("report");
    }

    int LineAt(qsizetype pos)
    {
        // Lines are counted from the last position asked for, either way.
        pos = std::min(pos, m_text.size());
        for (; m_linePos > pos; --m_linePos) {
            if (m_text.at(m_linePos - 1) == QLatin1Char('\n'))
                --m_line;
        }
        for (; m_linePos < pos && m_linePos < m_text.size(); ++m_linePos) {
            if (m_text.at(m_linePos) == QLatin1Char('\n'))
                ++m_line;
        }
        return m_line;
    }

    // A tag at `pos` ('<'); false when it is no well-formed tag (then it is
    // template text).
    bool ParseTag(qsizetype pos, TReportTag &tag)
    {
        if (pos >= m_text.size() || m_text.at(pos) != QLatin1Char('<'))
            return false;
        qsizetype i = pos + 1;
        if (i < m_text.size() && m_text.at(i) == QLatin1Char('/')) {
            tag.Closing = true;
            ++i;
        }
        const qsizetype nameStart = i;
        while (i < m_text.size() && IsReportNameChar(m_text.at(i)))
            ++i;
        if (i == nameStart)
            return false;
        tag.Name = m_text.mid(nameStart, i - nameStart).toLower();
        if (!IsDirective(tag.Name))
            return true;
        const int line = LineAt(pos);
        for (;;) {
            while (i < m_text.size() && m_text.at(i).isSpace())
                ++i;
            if (i >= m_text.size())
                Fail(line, LocalizedFormat(QStringLiteral("sReportTagNotClosed"),
                                           QStringLiteral("the tag <%s> is not closed"), {tag.Name}));
            const QChar c = m_text.at(i);
            if (c == QLatin1Char('>')) {
                tag.End = i + 1;
                break;
            }
            if (c == QLatin1Char('/') && i + 1 < m_text.size() && m_text.at(i + 1) == QLatin1Char('>')) {
                tag.SelfClosing = true;
                tag.End = i + 2;
                break;
            }
            const qsizetype attrStart = i;
            while (i < m_text.size() && IsReportNameChar(m_text.at(i)))
                ++i;
            if (i == attrStart || tag.Closing)
                Fail(line, LocalizedFormat(QStringLiteral("sReportBadTag"), QStringLiteral("the tag <%s> is malformed"),
                                           {tag.Name}));
            const QString attrName = m_text.mid(attrStart, i - attrStart).toLower();
            while (i < m_text.size() && m_text.at(i).isSpace())
                ++i;
            if (i >= m_text.size() || m_text.at(i) != QLatin1Char('='))
                Fail(line, LocalizedFormat(QStringLiteral("sReportBadTag"), QStringLiteral("the tag <%s> is malformed"),
                                           {tag.Name}));
            ++i;
            while (i < m_text.size() && m_text.at(i).isSpace())
                ++i;
            if (i >= m_text.size() || (m_text.at(i) != QLatin1Char('"') && m_text.at(i) != QLatin1Char('\'')))
                Fail(line, LocalizedFormat(QStringLiteral("sReportBadTag"), QStringLiteral("the tag <%s> is malformed"),
                                           {tag.Name}));
            const QChar quote = m_text.at(i);
            const qsizetype valueEnd = m_text.indexOf(quote, i + 1);
            if (valueEnd < 0)
                Fail(line, LocalizedFormat(QStringLiteral("sReportTagNotClosed"),
                                           QStringLiteral("the tag <%s> is not closed"), {tag.Name}));
            for (const auto &attribute : tag.Attributes) {
                if (attribute.first == attrName)
                    Fail(line, LocalizedFormat(QStringLiteral("sReportDoubleAttribute"),
                                               QStringLiteral("<%s> gives \"%s\" twice"), {tag.Name, attrName}));
            }
            tag.Attributes.emplace_back(attrName, DecodeReportEntities(m_text.mid(i + 1, valueEnd - i - 1), line));
            i = valueEnd + 1;
        }
        return true;
    }

    TReportNode *Top() const { return m_stack.back(); }

    TReportNode *Add(TReportNodeKind kind, int line)
    {
        auto node = std::make_unique<TReportNode>();
        node->Kind = kind;
        node->Line = line;
        TReportNode *raw = node.get();
        Top()->Children.push_back(std::move(node));
        return raw;
    }

    void FlushText(qsizetype from, qsizetype to)
    {
        if (to <= from)
            return;
        TReportNode *top = Top();
        if (!top->Children.empty() && top->Children.back()->Kind == rnkText) {
            top->Children.back()->Text += m_text.mid(from, to - from);
            return;
        }
        Add(rnkText, LineAt(from))->Text = m_text.mid(from, to - from);
    }

    bool InFooter() const
    {
        for (const TReportNode *node : m_stack) {
            if (node == m_result->PageFooter.get())
                return true;
        }
        return false;
    }

    // Whether a band of the dataset is open.
    bool InBandOf(const QString &dataSet) const
    {
        for (const TReportNode *node : m_stack) {
            if (node->Kind == rnkBand && node->DataSet == dataSet)
                return true;
        }
        return false;
    }

    void CheckField(int line, const QString &dataSet, const QString &field)
    {
        if (!m_schema.FieldsOf(dataSet))
            Fail(line, LocalizedFormat(QStringLiteral("sReportUnknownDataSet"), QStringLiteral("unknown dataset \"%s\""),
                                       {dataSet}));
        if (!m_schema.HasField(dataSet, field))
            Fail(line, LocalizedFormat(QStringLiteral("sReportUnknownField"),
                                       QStringLiteral("the dataset \"%s\" has no field \"%s\""), {dataSet, field}));
    }

    // "DataSet."Field"" (quotes optional in attributes).
    static bool SplitFieldRef(const QString &ref, bool quoted, QString &dataSet, QString &field)
    {
        const qsizetype dot = ref.indexOf(QLatin1Char('.'));
        if (dot <= 0)
            return false;
        dataSet = ref.left(dot);
        field = ref.mid(dot + 1);
        const bool hasQuotes = field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"'));
        if (hasQuotes)
            field = field.mid(1, field.size() - 2);
        else if (quoted)
            return false;
        return !field.isEmpty() && !field.contains(QLatin1Char('"'));
    }

    qsizetype ReadField(qsizetype pos)
    {
        const int line = LineAt(pos);
        qsizetype end = -1;
        for (qsizetype i = pos + 1; i < m_text.size(); ++i) {
            const QChar c = m_text.at(i);
            if (c == QLatin1Char(']')) {
                end = i;
                break;
            }
            if (c == QLatin1Char('[') || c == QLatin1Char('\n') || c == QLatin1Char('<'))
                break;
        }
        if (end < 0)
            Fail(line, LocalizedString(QStringLiteral("sReportFieldNotClosed"),
                                       QStringLiteral("a field in brackets is not closed")));
        const QString ref = m_text.mid(pos + 1, end - pos - 1).trimmed();
        QString dataSet, field;
        if (ref.startsWith(QLatin1String("SUM("), Qt::CaseInsensitive) && ref.endsWith(QLatin1Char(')'))) {
            if (!SplitFieldRef(ref.mid(4, ref.size() - 5).trimmed(), true, dataSet, field))
                Fail(line, LocalizedFormat(QStringLiteral("sReportBadField"), QStringLiteral("\"[%s]\" is no field"), {ref}));
            CheckField(line, dataSet, field);
            TReportNode *node = Add(rnkSum, line);
            node->DataSet = dataSet;
            node->Field = field;
        } else if (ref.contains(QLatin1Char('"'))) {
            if (!SplitFieldRef(ref, true, dataSet, field))
                Fail(line, LocalizedFormat(QStringLiteral("sReportBadField"), QStringLiteral("\"[%s]\" is no field"), {ref}));
            CheckField(line, dataSet, field);
            TReportNode *node = Add(rnkField, line);
            node->DataSet = dataSet;
            node->Field = field;
        } else {
            if (!m_schema.Variables.contains(ref))
                Fail(line, LocalizedFormat(QStringLiteral("sReportUnknownVariable"),
                                           QStringLiteral("unknown variable \"%s\""), {ref}));
            if ((ref == ReportPageVariable || ref == ReportTotalPagesVariable) && !InFooter())
                Fail(line, LocalizedFormat(QStringLiteral("sReportPageOutsideFooter"),
                                           QStringLiteral("[%s] is known only in the page footer"), {ref}));
            Add(rnkVariable, line)->Text = ref;
        }
        return end + 1;
    }

    QString Attribute(const TReportTag &tag, int line, const QString &name, bool required)
    {
        for (const auto &attribute : tag.Attributes) {
            if (attribute.first == name)
                return attribute.second;
        }
        if (required)
            Fail(line, LocalizedFormat(QStringLiteral("sReportMissingAttribute"),
                                       QStringLiteral("<%s> needs the attribute \"%s\""), {tag.Name, name}));
        return QString();
    }

    void OnlyAttributes(const TReportTag &tag, int line, const QStringList &allowed)
    {
        for (const auto &attribute : tag.Attributes) {
            if (!allowed.contains(attribute.first))
                UnknownAttribute(line, tag.Name, attribute.first);
        }
    }

    void Open(TReportNode *node)
    {
        if (int(m_stack.size()) > kMaxReportNesting)
            Fail(node->Line, LocalizedString(QStringLiteral("sReportTooDeep"),
                                             QStringLiteral("the sections are nested too deeply")));
        m_stack.push_back(node);
    }

    int SizeAttribute(const TReportTag &tag, int line, const QString &name, int fallback)
    {
        const QString text = Attribute(tag, line, name, false);
        if (text.isEmpty())
            return fallback;
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < 16 || value > 4000)
            Fail(line, LocalizedFormat(QStringLiteral("sReportBadSize"),
                                       QStringLiteral("<%s>: \"%s\" must be a number from 16 to 4000"), {tag.Name, name}));
        return value;
    }

    void Directive(const TReportTag &tag, int line)
    {
        if (tag.Name == QLatin1String("report"))
            Fail(line, LocalizedString(QStringLiteral("sReportNested"),
                                       QStringLiteral("a report element inside the report")));
        if (tag.Closing) {
            const TReportNode *top = Top();
            if (m_stack.size() <= 1 || SectionName(top) != tag.Name)
                Fail(line, LocalizedFormat(QStringLiteral("sReportStrayClose"),
                                           QStringLiteral("</%s> closes no open <%s>"), {tag.Name, tag.Name}));
            m_stack.pop_back();
            return;
        }
        if (tag.Name == QLatin1String("chart")) {
            OnlyAttributes(tag, line,
                           {QStringLiteral("dataset"), QStringLiteral("category"), QStringLiteral("values"),
                            QStringLiteral("width"), QStringLiteral("height")});
            TReportNode *node = Add(rnkChart, line);
            node->DataSet = Attribute(tag, line, QStringLiteral("dataset"), true);
            node->Field = Attribute(tag, line, QStringLiteral("category"), true);
            CheckField(line, node->DataSet, node->Field);
            for (const QString &value : Attribute(tag, line, QStringLiteral("values"), true).split(QLatin1Char(','))) {
                CheckField(line, node->DataSet, value.trimmed());
                node->Values << value.trimmed();
            }
            node->Width = SizeAttribute(tag, line, QStringLiteral("width"), node->Width);
            node->Height = SizeAttribute(tag, line, QStringLiteral("height"), node->Height);
            if (!tag.SelfClosing)
                Fail(line, LocalizedString(QStringLiteral("sReportChartClose"),
                                           QStringLiteral("<chart> is written as an empty element: <chart .../>")));
            return;
        }
        if (tag.SelfClosing)
            Fail(line, LocalizedFormat(QStringLiteral("sReportEmptySection"), QStringLiteral("the section <%s> is empty"),
                                       {tag.Name}));
        if (tag.Name == QLatin1String("band")) {
            OnlyAttributes(tag, line, {QStringLiteral("dataset"), QStringLiteral("group")});
            const QString dataSet = Attribute(tag, line, QStringLiteral("dataset"), true);
            if (!m_schema.FieldsOf(dataSet))
                Fail(line, LocalizedFormat(QStringLiteral("sReportUnknownDataSet"),
                                           QStringLiteral("unknown dataset \"%s\""), {dataSet}));
            if (InBandOf(dataSet))
                Fail(line, LocalizedFormat(QStringLiteral("sReportBandInBand"),
                                           QStringLiteral("a band of \"%s\" inside a band of the same dataset"), {dataSet}));
            if (InFooter())
                Fail(line, LocalizedString(QStringLiteral("sReportBandInFooter"),
                                           QStringLiteral("a band inside the page footer")));
            const QString group = Attribute(tag, line, QStringLiteral("group"), false);
            if (!group.isEmpty())
                CheckField(line, dataSet, group);
            TReportNode *node = Add(rnkBand, line);
            node->DataSet = dataSet;
            node->Field = group;
            Open(node);
        } else if (tag.Name == QLatin1String("group-header")) {
            OnlyAttributes(tag, line, {});
            TReportNode *top = Top();
            if (top->Kind != rnkBand || top->Field.isEmpty())
                Fail(line, LocalizedString(QStringLiteral("sReportHeaderOutside"),
                                           QStringLiteral("<group-header> belongs directly into a band with a group")));
            for (const auto &child : top->Children) {
                if (child->Kind == rnkGroupHeader)
                    Fail(line, LocalizedString(QStringLiteral("sReportTwoHeaders"),
                                               QStringLiteral("a band with two group headers")));
            }
            Open(Add(rnkGroupHeader, line));
        } else if (tag.Name == QLatin1String("when")) {
            OnlyAttributes(tag, line, {QStringLiteral("field")});
            const QString ref = Attribute(tag, line, QStringLiteral("field"), true);
            QString dataSet, field;
            if (!SplitFieldRef(ref, false, dataSet, field))
                Fail(line, LocalizedFormat(QStringLiteral("sReportBadField"), QStringLiteral("\"[%s]\" is no field"), {ref}));
            CheckField(line, dataSet, field);
            TReportNode *node = Add(rnkWhen, line);
            node->DataSet = dataSet;
            node->Field = field;
            Open(node);
        } else { // page-footer
            OnlyAttributes(tag, line, {});
            if (m_stack.size() != 1)
                Fail(line, LocalizedString(QStringLiteral("sReportFooterInside"),
                                           QStringLiteral("<page-footer> inside another section")));
            if (m_result->PageFooter)
                Fail(line, LocalizedString(QStringLiteral("sReportTwoFooters"),
                                           QStringLiteral("the report has two page footers")));
            m_result->PageFooter = std::make_unique<TReportNode>();
            m_result->PageFooter->Kind = rnkBody;
            m_result->PageFooter->Line = line;
            m_stack.push_back(m_result->PageFooter.get());
        }
    }

    const QString &m_text;
    const TReportSchema &m_schema;
    std::vector<TReportNode *> m_stack;
    TReportTemplate *m_result = nullptr;
    qsizetype m_linePos = 0;
    int m_line = 1;
};

} // namespace

std::unique_ptr<TReportTemplate> ReadReportTemplate(const QString &text, const TReportSchema &schema)
{
    return TReportReader(text, schema).Read();
}

bool SplitReportTemplate(const QString &text, QString &name, QString &description, QString &body)
{
    name.clear();
    description.clear();
    body = text;
    static const QRegularExpression head(
        QStringLiteral("^\\x{FEFF}?\\s*<report(\\s+[A-Za-z_-]+\\s*=\\s*(\"[^\"]*\"|'[^']*'))*\\s*>\\r?\\n?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = head.match(text);
    if (!match.hasMatch())
        return false;
    static const QRegularExpression attribute(QStringLiteral("([A-Za-z_-]+)\\s*=\\s*(\"([^\"]*)\"|'([^']*)')"));
    const QString headText = match.captured(0);
    for (auto it = attribute.globalMatch(headText); it.hasNext();) {
        const QRegularExpressionMatch a = it.next();
        const QString value = a.captured(3).isNull() ? a.captured(4) : a.captured(3);
        QString decoded;
        try {
            decoded = DecodeReportEntities(value, 1);
        } catch (const EReportTemplateError &) {
            decoded = value;
        }
        if (a.captured(1).compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
            name = decoded;
        else if (a.captured(1).compare(QLatin1String("description"), Qt::CaseInsensitive) == 0)
            description = decoded;
    }
    body = text.mid(match.capturedLength(0));
    const qsizetype end = body.lastIndexOf(QLatin1String("</report>"), -1, Qt::CaseInsensitive);
    if (end >= 0 && body.mid(end + 9).trimmed().isEmpty()) {
        body.truncate(end);
        if (body.endsWith(QLatin1Char('\n')))
            body.chop(body.endsWith(QLatin1String("\r\n")) ? 2 : 1);
    }
    return true;
}

QString ComposeReportTemplate(const QString &name, const QString &description, const QString &body)
{
    QString text = QStringLiteral("<report name=\"") + ReportXmlEscaped(name) + QStringLiteral("\" description=\"") +
                   ReportXmlEscaped(description) + QStringLiteral("\">\n") + body;
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text + QStringLiteral("</report>\n");
}

QString ReportXmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case '&':
            out += QLatin1String("&amp;");
            continue;
        case '<':
            out += QLatin1String("&lt;");
            continue;
        case '>':
            out += QLatin1String("&gt;");
            continue;
        case '"':
            out += QLatin1String("&quot;");
            continue;
        case '\'':
            out += QLatin1String("&#39;");
            continue;
        default:
            break;
        }
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u < 0xD800) ||
                             (u >= 0xE000 && u != 0xFFFE && u != 0xFFFF);
        out += allowed ? c : QChar(0xFFFD);
    }
    return out;
}
