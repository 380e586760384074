// The report template reader over any text: a template either reads or
// fails with a line inside the text; one that reads renders over datasets
// whose values are markup and fields in brackets, and none of those values
// reaches the document unescaped or is read as a field; its name and
// description survive being written and split again.
//
// fuzz-options: -runs=6000

#include "FuzzSupport.h"
#include "app/ReportDataSets.h"
#include "app/ReportRender.h"
#include "app/ReportTemplate.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "report template: %s\n", what);
    std::abort();
}

// A value no template text can produce by itself once escaped.
const QString kHostileValue = QStringLiteral("<kv&fuzz>[Target Database]]]>");

class THostileDataSet : public TReportDataSource
{
public:
    THostileDataSet(QString name, QStringList fields, int count) : m_name(std::move(name)), m_fields(std::move(fields))
    {
        SetRangeEndCount(count);
    }
    QString UserName() const override { return m_name; }
    QStringList FieldNames() const override { return m_fields; }
    void GetValue(const QString &name, QVariant &value) override
    {
        if (!m_fields.contains(name))
            return;
        if (name == QLatin1String("Equal"))
            value = RecNo() % 2 == 0;
        else if (name.contains(QLatin1String("Count")) || name.startsWith(QLatin1String("Only")))
            value = RecNo() * 3;
        else
            value = kHostileValue + QString::number(RecNo() % 2);
    }

private:
    QString m_name;
    QStringList m_fields;
};

// Charts are drawn with fonts, which need a GUI application.
void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "fuzz_report_template";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
    // The font database keeps what it allocates when first asked; asked
    // here, before any input, it is not taken for a leak of one.
    DrawReportChart({QStringLiteral("a")}, {{1.0}, {2.0}}, {QStringLiteral("Count"), QStringLiteral("Only target")},
                    QSize(64, 64));
}

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    EnsureGuiApplication();
    const QString text = fuzz::Text(data, size);
    std::unique_ptr<TReportTemplate> report;
    try {
        report = ReadReportTemplate(text);
    } catch (const EReportTemplateError &e) {
        if (e.Line() < 1 || e.Line() > text.count(QLatin1Char('\n')) + 1)
            Fail("an error line outside the text");
        return;
    }
    std::vector<std::unique_ptr<THostileDataSet>> dataSets;
    for (const auto &[name, fields] : TReportSchema::Standard().DataSets)
        dataSets.push_back(std::make_unique<THostileDataSet>(name, fields, 3));
    const QHash<QString, QString> variables = {{QStringLiteral("Source Database"), kHostileValue},
                                               {QStringLiteral("Target Database"), kHostileValue}};
    const TRenderedReport rendered = RenderReport(
        *report,
        [&dataSets](const QString &name) -> IReportDataSource * {
            for (auto &source : dataSets) {
                if (source->UserName() == name)
                    return source.get();
            }
            return nullptr;
        },
        variables);
    if (!text.contains(QLatin1String("<kv&fuzz>")) && rendered.Html.contains(QLatin1String("<kv&fuzz>")))
        Fail("a value reached the document unescaped");
    if (!text.contains(QLatin1String("<kv&fuzz>")) && rendered.FooterHtml(1, 1).contains(QLatin1String("<kv&fuzz>")))
        Fail("a value reached the page footer unescaped");
    QString name, description, body;
    if (!SplitReportTemplate(ComposeReportTemplate(report->Name, report->Description, QString()), name, description,
                             body))
        Fail("a written template does not split");
    // Characters XML cannot hold come back as U+FFFD, everything else as
    // it was.
    if (ReportXmlEscaped(name) != ReportXmlEscaped(report->Name) ||
        ReportXmlEscaped(description) != ReportXmlEscaped(report->Description))
        Fail("a name or description changes when written and split");
}

} // namespace

#if defined(KV_FUZZING)
// Fontconfig, which the charts' text reaches, keeps memory it no longer
// points at in some of its caches; that is not a fault of the reader.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::SilenceQt();
    EnsureGuiApplication();
    return 0;
}
#endif

KV_FUZZ_TARGET(ReportTemplateFuzz, "report_template", RunInput)
