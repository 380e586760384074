#pragma once

// Report templates (".kvr"): UTF-8 HTML whose first element is
//
//   <report name="Summary Info" description="...">  ...  </report>
//
// The body is HTML that is copied as it stands, except for
// - fields in brackets: a variable ("[Source Database]", "[Date]",
//   "[PAGE#]"), a field of a dataset's current record
//   ("[DifferenceObjects."Object"]") or the sum of a dataset's field over
//   its records ("[SUM(SummaryInfo."Count")]"); a bracket that is meant as
//   text is written "&#91;";
// - sections: <band dataset="X"> repeats its content for every record of
//   dataset X (group="F" groups the records by field F, in the order each
//   value first appears, and a <group-header> inside it is printed once per
//   group); <when field="X.F"> prints its content only when the field is
//   not empty; <page-footer> (outside every section) is painted at the foot
//   of every page;
// - <chart dataset="X" category="F" values="F1,F2" width="W" height="H"/>:
//   a bar chart of the dataset's records.
// Nothing else is interpreted: there are no expressions and no code.

#include "platform/Exception.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// A template that cannot be read; Line() is 1-based, as an editor shows it.
class EReportTemplateError : public Exception
{
public:
    EReportTemplateError(int line, const QString &message);
    int Line() const { return m_line; }
    // The message without the line.
    const QString &Reason() const { return m_reason; }

private:
    int m_line;
    QString m_reason;
};

// The names a template may use: the datasets with their fields, and the
// variables.
struct TReportSchema {
    // Dataset user names with their fields, in order.
    std::vector<std::pair<QString, QStringList>> DataSets;
    QStringList Variables;

    const QStringList *FieldsOf(const QString &dataSet) const;
    bool HasField(const QString &dataSet, const QString &field) const;
    // The three datasets of the comparison and the variables "Source
    // Database", "Target Database", "Date", "Time", "PAGE#", "TOTALPAGES#".
    static const TReportSchema &Standard();
};

extern const QLatin1StringView ReportPageVariable;       // "PAGE#"
extern const QLatin1StringView ReportTotalPagesVariable; // "TOTALPAGES#"

enum TReportNodeKind { rnkText, rnkVariable, rnkField, rnkSum, rnkBand, rnkGroupHeader, rnkWhen, rnkChart, rnkBody };

struct TReportNode {
    TReportNode() = default;
    explicit TReportNode(TReportNodeKind kind) : Kind(kind) {}

    TReportNodeKind Kind = rnkText;
    int Line = 1;
    // rnkText: the template text; rnkVariable: the variable name.
    QString Text;
    // rnkField, rnkSum, rnkBand, rnkWhen, rnkChart.
    QString DataSet;
    // rnkField, rnkSum, rnkWhen: the field; rnkBand: the grouping field
    // (empty: no grouping); rnkChart: the category field.
    QString Field;
    // rnkChart: the value fields, one series each; its size in pixels.
    QStringList Values;
    int Width = 640;
    int Height = 320;
    std::vector<std::unique_ptr<TReportNode>> Children;
};

struct TReportTemplate {
    QString Name;
    QString Description;
    TReportNode Body{rnkBody};
    // Null when the template has no page footer.
    std::unique_ptr<TReportNode> PageFooter;
};

// Reads a template; a malformed one raises EReportTemplateError with the
// line of the fault.
std::unique_ptr<TReportTemplate> ReadReportTemplate(const QString &text,
                                                    const TReportSchema &schema = TReportSchema::Standard());

// The name and description of a template's first element, and the body
// text between it and "</report>", without reading the body; false (and
// the whole text as body) when the text does not begin with a report
// element.
bool SplitReportTemplate(const QString &text, QString &name, QString &description, QString &body);
// A template's text from its parts (the inverse of SplitReportTemplate).
QString ComposeReportTemplate(const QString &name, const QString &description, const QString &body);
// A text as an attribute value or element content of XML and XHTML:
// markup characters as entities, characters XML does not allow as U+FFFD.
QString ReportXmlEscaped(const QString &text);
