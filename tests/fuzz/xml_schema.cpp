// The layout of XML schema collection texts as the server returns them
// (xml_schema_namespace): any text is laid out without a crash; text it
// could read comes out well-formed and laid out once for all (laying out
// the result again changes nothing); text it could not read comes back as
// it was. The short document text never fails either.
//
// fuzz-options: -max_len=8192

#include "FuzzSupport.h"
#include "mssql/MSSQLXmlSchemas.h"

#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "xml schema layout: %s\n", what);
    std::abort();
}

bool WellFormedFragment(const QString &text)
{
    QXmlStreamReader reader(QStringLiteral("<r>") + text + QStringLiteral("</r>"));
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QString text = fuzz::Text(data, size);
    TMSXMLSchemaFormatter formatter;
    const QString once = formatter.Format(text);
    if (once != text) {
        if (!WellFormedFragment(once))
            Fail("the layout of readable text is not well-formed");
        if (formatter.Format(once) != once)
            Fail("laying out the layout changes it");
    }
    const QString document = formatter.FormatDocument(text, QStringLiteral("<!--  -->"));
    if (!document.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n")))
        Fail("the document text does not start with its declaration");
}

} // namespace

KV_FUZZ_TARGET(XmlSchemaLayoutFuzz, "xml_schema", RunInput)
