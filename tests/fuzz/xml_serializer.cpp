// The XML serializer's reader over any text, into an object with every
// kind of published property (numbers, texts, a character, an enumeration,
// a set, a string list, a nested object, collections): reading either
// succeeds or raises our exception, and what it read is written and read
// again without change. The escaped form of a text always reads back.
//
// fuzz-options: -runs=40000

#include "FuzzSupport.h"
#include "common/XMLSerializer.h"
#include "platform/Collection.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

class TFuzzItem : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TFuzzItem)
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(int Size READ GetSize WRITE SetSize)

public:
    explicit TFuzzItem(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    QString GetName() const { return name; }
    void SetName(const QString &v) { name = v; }
    int GetSize() const { return size; }
    void SetSize(int v) { size = v; }
    QString name;
    int size = 0;
};

class TFuzzItems : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TFuzzItems)
    Q_PROPERTY(int Version READ GetVersion WRITE SetVersion)

public:
    TFuzzItems() : TCollection(TCollectionItemClassOf<TFuzzItem>::Get()) {}
    int GetVersion() const { return version; }
    void SetVersion(int v) { version = v; }
    int version = 1;
};

class TFuzzInner : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TFuzzInner)
    Q_PROPERTY(bool On READ GetOn WRITE SetOn)
    Q_PROPERTY(double Ratio READ GetRatio WRITE SetRatio)

public:
    bool GetOn() const { return on; }
    void SetOn(bool v) { on = v; }
    double GetRatio() const { return ratio; }
    void SetRatio(double v) { ratio = v; }
    bool on = false;
    double ratio = 0.5;
};

class TFuzzRoot : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TFuzzRoot)
public:
    enum TMode { mdOff, mdAuto, mdFull };
    Q_ENUM(TMode)
    enum TFlag { flA = 0x1, flB = 0x2, flC = 0x4 };
    Q_DECLARE_FLAGS(TFlags, TFlag)
    Q_FLAG(TFlags)

private:
    Q_PROPERTY(TMode Mode READ GetMode WRITE SetMode)
    Q_PROPERTY(TFlags Flags READ GetFlags WRITE SetFlags)
    Q_PROPERTY(QChar Letter READ GetLetter WRITE SetLetter)
    Q_PROPERTY(QStringList Lines READ GetLines WRITE SetLines)
    Q_PROPERTY(TFuzzInner *Inner READ GetInner)
    Q_PROPERTY(TFuzzItems *Items READ GetItems)
    Q_PROPERTY(QString Text READ GetText WRITE SetText)
    Q_PROPERTY(qint64 Big READ GetBig WRITE SetBig)
    Q_PROPERTY(int Count READ GetCount WRITE SetCount)
    Q_CLASSINFO("kv.default.Count", "7")
    Q_CLASSINFO("kv.default.Mode", "mdAuto")

public:
    TMode GetMode() const { return mode; }
    void SetMode(TMode v) { mode = v; }
    TFlags GetFlags() const { return flags; }
    void SetFlags(TFlags v) { flags = v; }
    QChar GetLetter() const { return letter; }
    void SetLetter(QChar v) { letter = v; }
    QStringList GetLines() const { return lines; }
    void SetLines(const QStringList &v) { lines = v; }
    TFuzzInner *GetInner() const { return inner.get(); }
    TFuzzItems *GetItems() const { return items.get(); }
    QString GetText() const { return text; }
    void SetText(const QString &v) { text = v; }
    qint64 GetBig() const { return big; }
    void SetBig(qint64 v) { big = v; }
    int GetCount() const { return count; }
    void SetCount(int v) { count = v; }

    TMode mode = mdAuto;
    TFlags flags;
    QChar letter = QLatin1Char('A');
    QStringList lines;
    std::unique_ptr<TFuzzInner> inner = std::make_unique<TFuzzInner>();
    std::unique_ptr<TFuzzItems> items = std::make_unique<TFuzzItems>();
    QString text;
    qint64 big = 0;
    int count = 7;
};

[[noreturn]] void Fail(const char *what, const QString &first, const QString &second)
{
    std::fprintf(stderr, "xml serializer: %s\n--- first\n%s\n--- second\n%s\n", what, qPrintable(first),
                 qPrintable(second));
    std::abort();
}

void Configure(TXMLSerializer &s, unsigned modes)
{
    s.SetStrongConformity(modes & 1);
    s.SetReplaceReservedSymbols(modes & 2);
    s.SetExcludeEmptyValues(modes & 4);
    s.SetExcludeDefaultValues(modes & 8);
    s.SetGenerateFormattedXML(modes & 16);
}

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QString text = fuzz::Text(data, size);
    const unsigned modes = size > 0 ? data[size - 1] : 0;

    const QString escaped = TXMLSerializer::EscapeReservedSymbols(text);
    if (TXMLSerializer::UnescapeReservedSymbols(escaped) != text)
        Fail("an escaped text does not read back", text, TXMLSerializer::UnescapeReservedSymbols(escaped));
    TXMLSerializer::UnescapeReservedSymbols(text);

    TXMLSerializer reader;
    Configure(reader, modes);
    {
        TFuzzRoot fromBytes;
        try {
            reader.LoadFromBytes(&fromBytes, fuzz::Bytes(data, size));
        } catch (const Exception &) {
        }
        TFuzzItems items;
        try {
            reader.LoadFromString(&items, text);
        } catch (const Exception &) {
        }
    }

    TFuzzRoot root;
    try {
        reader.LoadFromString(&root, text);
    } catch (const Exception &) {
        return;
    }
    // What was read is written and read back unchanged (by a serializer
    // that escapes reserved symbols and keeps empty and default values).
    TXMLSerializer writer;
    writer.SetReplaceReservedSymbols(true);
    const QString first = writer.SaveToString(&root);
    TFuzzRoot again;
    try {
        writer.LoadFromString(&again, first);
    } catch (const Exception &e) {
        Fail("a written text does not read back", first, QString::fromUtf8(e.what()));
    }
    const QString second = writer.SaveToString(&again);
    if (second != first)
        Fail("a written text reads back to other values", first, second);
}

} // namespace

KV_FUZZ_TARGET(XmlSerializerFuzz, "xml_serializer", RunInput)

#include "xml_serializer.moc"
