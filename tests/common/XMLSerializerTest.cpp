/*
 * Pins the text that the serializer writes for published properties and how it reads that text
 * back. Small classes publish properties of different kinds, and their declaration order is the
 * order of the elements in the output. Saving yields UTF-16 bytes, which two helpers convert to
 * and from readable strings. Loading fills an existing object in place, so values and items
 * already there can survive, and an error leaves earlier assignments standing. The same serializer
 * settings and events must be in force for saving and loading, or the names and values won't
 * match.
 */
#include "common/XMLSerializer.h"
#include "platform/Collection.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace
{

// The field starts at 5, the same value as the declared default, so an untouched object shows
// whether defaults are written.
class T : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(T)
    Q_PROPERTY(int A READ GetA WRITE SetA)
    Q_PROPERTY(QString B READ GetB WRITE SetB)
    Q_CLASSINFO("kv.default.A", "5")

public:
    int GetA() const { return a; }
    void SetA(int v) { a = v; }
    QString GetB() const { return b; }
    void SetB(const QString &v) { b = v; }
    int a = 5;
    QString b;
};

class TItem : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TItem)
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(int Size READ GetSize WRITE SetSize)

public:
    explicit TItem(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    QString GetName() const { return name; }
    void SetName(const QString &v) { name = v; }
    int GetSize() const { return size; }
    void SetSize(int v) { size = v; }
    QString name;
    int size = 0;
};

class TItems : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TItems)
    Q_PROPERTY(int Version READ GetVersion WRITE SetVersion)

public:
    // Handing the item class to the base makes its Add create TItem objects, which is what makes
    // the static casts below valid.
    TItems() : TCollection(TCollectionItemClassOf<TItem>::Get()) {}
    TItem *Add() { return static_cast<TItem *>(TCollection::Add()); }
    TItem *Items(int index) const { return static_cast<TItem *>(GetItem(index)); }
    int GetVersion() const { return version; }
    void SetVersion(int v) { version = v; }
    int version = 1;
};

class TInner : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TInner)
    Q_PROPERTY(bool On READ GetOn WRITE SetOn)

public:
    bool GetOn() const { return on; }
    void SetOn(bool v) { on = v; }
    bool on = false;
};

// Has one property for each kind of value under test, and two that must stay out of the output:
// Hidden, which is marked as not stored, and Big, which is a 64-bit integer.
class TRich : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TRich)
public:
    enum TMode { mdOff, mdAuto, mdFull };
    // The flag values are separate bits, so they can be combined: a with c is 5, written as the
    // names "a,c".
    Q_ENUM(TMode)
    enum TFlag { a = 0x1, b = 0x2, c = 0x4 };
    Q_DECLARE_FLAGS(TFlags, TFlag)
    Q_FLAG(TFlags)

private:
    Q_PROPERTY(TMode Mode READ GetMode WRITE SetMode)
    Q_PROPERTY(TFlags Flags READ GetFlags WRITE SetFlags)
    Q_PROPERTY(QChar Letter READ GetLetter WRITE SetLetter)
    Q_PROPERTY(QStringList Lines READ GetLines WRITE SetLines)
    Q_PROPERTY(TInner *Inner READ GetInner)
    Q_PROPERTY(TItems *First READ GetFirst)
    Q_PROPERTY(TItems *Second READ GetSecond)
    Q_PROPERTY(QString Text READ GetText WRITE SetText)
    Q_PROPERTY(QString Hidden READ GetText WRITE SetText STORED false)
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
    // The three object properties have no setter. Loading has to fill the objects that exist
    // already, so they are created with their owner and stay owned by it.
    TInner *GetInner() const { return inner.get(); }
    TItems *GetFirst() const { return first.get(); }
    TItems *GetSecond() const { return second.get(); }
    QString GetText() const { return text; }
    void SetText(const QString &v) { text = v; }
    qint64 GetBig() const { return big; }
    void SetBig(qint64 v) { big = v; }
    int GetCount() const { return count; }
    void SetCount(int v) { count = v; }

    // Equal to the default declared for Mode, as count is to its own. The test of excluded
    // defaults relies on both.
    TMode mode = mdAuto;
    TFlags flags;
    QChar letter = QLatin1Char('A');
    QStringList lines;
    std::unique_ptr<TInner> inner = std::make_unique<TInner>();
    std::unique_ptr<TItems> first = std::make_unique<TItems>();
    std::unique_ptr<TItems> second = std::make_unique<TItems>();
    QString text;
    qint64 big = 0;
    int count = 7;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TRich::TFlags)

QByteArray Utf16(const QString &s)
{
    // Low byte first and without a byte order mark: "<" becomes 3C 00.
    QByteArray out;
    for (QChar c : s) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

QString FromUtf16(const QByteArray &b)
{
    QString s;
    // An odd last byte is ignored. The casts to uchar keep bytes above 7F from being sign-extended
    // into the high half.
    for (qsizetype i = 0; i + 1 < b.size(); i += 2)
        s += QChar(char16_t(uchar(b[i]) | (uchar(b[i + 1]) << 8)));
    return s;
}

// The fields set directly on TRich all move away from their initial values, so a property lost on
// the way shows up as a difference.
void FillRich(TRich &r)
{
    r.mode = TRich::mdFull;
    r.flags = TRich::TFlags(TRich::a) | TRich::c;
    r.letter = QLatin1Char('z');
    // The space makes the writer put quotes around the first entry, while "two" stays bare.
    r.lines = {"one line", "two"};
    r.inner->on = true;
    for (int i = 0; i < 2; ++i) {
        TItem *item = r.first->Add();
        item->name = QStringLiteral("f%1").arg(i);
        item->size = i;
    }
    r.second->Add()->name = "s0";
    r.second->version = 3;
    r.text = "x<y";
    r.big = 99;
    r.count = 8;
}

} // namespace

TEST(XMLSerializer, ExactBytesOfASimpleObject)
{
    T t;
    TXMLSerializer s;
    // The text begins with a line break, and nesting is shown by tabs. A is written although it
    // holds its default, because leaving defaults out is a separate setting.
    EXPECT_EQ(s.SaveToBytes(&t), Utf16("\r\n<T>\r\n\t<A>5</A>\r\n\t<B></B>\r\n</T>"));

    // Drops B, whose text is empty, and leaves A alone.
    s.SetExcludeEmptyValues(true);
    EXPECT_EQ(s.SaveToBytes(&t), Utf16("\r\n<T>\r\n\t<A>5</A>\r\n</T>"));

    s.SetExcludeEmptyValues(false);
    s.SetGenerateFormattedXML(false);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Bytes already in the stream stay in front: saving writes from the current position. Without
    // formatting, the breaks before the opening and closing root tags remain.
    buffer.write("xy");
    s.SaveToStream(&t, &buffer);
    EXPECT_EQ(buffer.data(), "xy" + Utf16("\r\n<T><A>5</A><B></B>\r\n</T>"));
}

TEST(XMLSerializer, ExactTextOfNestedObjectsAndCollections)
{
    TRich r;
    FillRich(r);
    TXMLSerializer s;
    // The letter is written as its character code, 122 for "z", and a collection writes its own
    // Version before its items. Text keeps a raw "<" because replacing reserved symbols is off
    // here.
    const QString expected =
        "\r\n<TRich>"
        "\r\n\t<Mode>mdFull</Mode>"
        "\r\n\t<Flags>a,c</Flags>"
        "\r\n\t<Letter>122</Letter>"
        "\r\n\t<Lines>\"one line\",two</Lines>"
        "\r\n\t<Inner>\r\n\t\t<On>True</On>\r\n\t</Inner>"
        "\r\n\t<First>"
        "\r\n\t\t<Version>1</Version>"
        "\r\n\t\t<TItem>\r\n\t\t\t<Name>f0</Name>\r\n\t\t\t<Size>0</Size>\r\n\t\t</TItem>"
        "\r\n\t\t<TItem>\r\n\t\t\t<Name>f1</Name>\r\n\t\t\t<Size>1</Size>\r\n\t\t</TItem>"
        "\r\n\t</First>"
        "\r\n\t<Second>"
        "\r\n\t\t<Version>3</Version>"
        "\r\n\t\t<TItem>\r\n\t\t\t<Name>s0</Name>\r\n\t\t\t<Size>0</Size>\r\n\t\t</TItem>"
        "\r\n\t</Second>"
        "\r\n\t<Text>x<y</Text>"
        "\r\n\t<Count>8</Count>"
        "\r\n</TRich>";
    EXPECT_EQ(FromUtf16(s.SaveToBytes(&r)), expected);
}

TEST(XMLSerializer, RoundTripKeepsEveryValueAndCollectionsApart)
{
    TRich source;
    FillRich(source);
    TXMLSerializer s;
    // Needed because Text contains "<". It stays on for the load, which has to turn the
    // replacement back into the symbol.
    s.SetReplaceReservedSymbols(true);
    const QByteArray bytes = s.SaveToBytes(&source);

    TRich target;
    // This item shifts the loaded ones: "kept" is at 0, f0 at 1 and f1 at 2.
    target.first->Add()->name = "kept";
    s.LoadFromBytes(&target, bytes);
    EXPECT_EQ(target.mode, TRich::mdFull);
    EXPECT_EQ(target.flags, TRich::TFlags(TRich::a) | TRich::c);
    EXPECT_EQ(target.letter, QLatin1Char('z'));
    EXPECT_EQ(target.lines, (QStringList{"one line", "two"}));
    EXPECT_TRUE(target.inner->on);
    EXPECT_EQ(target.text, "x<y");
    EXPECT_EQ(target.count, 8);
    EXPECT_EQ(target.big, 0); // 64-bit integers are not written
    // Items are appended to what the collection held; the two collections of
    // one item class keep their own items.
    ASSERT_EQ(target.first->Count(), 3);
    EXPECT_EQ(target.first->Items(0)->name, "kept");
    EXPECT_EQ(target.first->Items(2)->name, "f1");
    EXPECT_EQ(target.first->Items(2)->size, 1);
    ASSERT_EQ(target.second->Count(), 1);
    EXPECT_EQ(target.second->Items(0)->name, "s0");
}

TEST(XMLSerializer, ReservedSymbolsSurviveTheRoundTrip)
{
    T t;
    t.b = "x<y&z%";
    TXMLSerializer s;
    s.SetReplaceReservedSymbols(true);
    const QByteArray bytes = s.SaveToBytes(&t);
    // Replacements start with "%" and not "&", so "%" itself has to be replaced too; otherwise a
    // literal "%lt;" in a value would be read back as "<".
    EXPECT_TRUE(FromUtf16(bytes).contains("<B>x%lt;y%amp;z%pct;</B>"));
    T back;
    s.LoadFromBytes(&back, bytes);
    EXPECT_EQ(back.b, "x<y&z%");

    // The cases hold text that looks like a replacement already. "%%lt;" is escaped to
    // "%pct;%pct;lt;", and a restored "%" must not join the "lt;" after it to give "<".
    struct Case {
        QString text;
    } cases[] = {{"%"}, {"%%lt;"}, {"&amp;"}, {"%pct;"}, {"<<>>&&"}, {"100% & more"}, {""}};
    for (const Case &c : cases)
        EXPECT_EQ(TXMLSerializer::UnescapeReservedSymbols(TXMLSerializer::EscapeReservedSymbols(c.text)),
                  c.text)
            << c.text.toStdString();
    // Files of the older form wrote "&" as a bare "%".
    EXPECT_EQ(TXMLSerializer::UnescapeReservedSymbols("x%lt;y%z"), "x<y&z");
}

TEST(XMLSerializer, ReadErrors)
{
    TXMLSerializer s;
    T t;
    try {
        // The root element must carry the class name of the target while strong conformity is on,
        // as it is by default.
        s.LoadFromBytes(&t, Utf16("\r\n<U>\r\n\t<A>1</A>\r\n</U>"));
        FAIL() << "no error";
    } catch (const XMLSerializerException &e) {
        // Message puts the exception class name and an empty line before the text; Detail, used
        // below, gives the text alone.
        EXPECT_EQ(e.Message(), "XMLSerializerException\r\n\r\nStarting tag not found: <T>");
    }
    try {
        // A comes before the unknown element, so it has been assigned by the time the error is
        // thrown.
        s.LoadFromBytes(&t, Utf16("<T><A>1</A><Nope>2</Nope></T>"));
        FAIL() << "no error";
    } catch (const XMLSerializerException &e) {
        EXPECT_EQ(e.Detail(), "TXMLSerializer.DeSerializeInternal: Uncknown property: Nope");
    }
    EXPECT_EQ(t.a, 1); // nothing is rolled back
    try {
        s.LoadFromBytes(&t, Utf16("<T><A>1</A>"));
        FAIL() << "no error";
    } catch (const XMLSerializerException &e) {
        EXPECT_EQ(e.Detail(), "Closing tag not found: <T>");
    }
    // The structure is fine here but the text is no number, so the error comes from the conversion
    // and has a different type.
    EXPECT_THROW(s.LoadFromBytes(&t, Utf16("<T><A>many</A></T>")), EPropertyConvertError);

    // A root with another name is now skipped without an error. Its content is skipped too: A
    // keeps 9 and doesn't become 1.
    s.SetStrongConformity(false);
    t.a = 9;
    EXPECT_NO_THROW(s.LoadFromBytes(&t, Utf16("<U><A>1</A></U>")));
    EXPECT_EQ(t.a, 9);
}

TEST(XMLSerializer, RootCollectionAndEvents)
{
    TItems items;
    items.Add()->name = "one";
    items.Add()->name = "two";
    TXMLSerializer s;
    s.SetGenerateFormattedXML(false);
    // Shortens TItems to Items and TItem to Item. The isClass test protects property names. The
    // handler stays set for the load, where the reader must look for the same short names.
    s.OnElementName = [](TXMLSerializer *, TPersistent *, QString &name, bool isClass) {
        if (isClass && name.startsWith('T'))
            name.remove(0, 1);
    };
    s.OnWriteValue = [](TXMLSerializer *, TPersistent *, QString &value, const QString &prop) {
        if (prop == "Size")
            value = "n" + value;
    };
    const QByteArray bytes = s.SaveToBytes(&items);
    // Unlike the nested collections above, a collection saved as the root writes only its items,
    // so Version is missing.
    EXPECT_EQ(FromUtf16(bytes), "\r\n<Items><Item><Name>one</Name><Size>n0</Size></Item>"
                                "<Item><Name>two</Name><Size>n0</Size></Item>\r\n</Items>");

    // Undoes the prefix before the text is converted; "n0" would not convert to an integer.
    s.OnReadValue = [](TXMLSerializer *, TPersistent *, QString &value, const QString &prop) {
        if (prop == "Size")
            value.remove(0, 1);
    };
    TItems back;
    // The extra element follows the closing root tag and is ignored, so the count stays at two.
    s.LoadFromBytes(&back, bytes + Utf16("<Item></Item>"));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(1)->name, "two");
}

TEST(XMLSerializer, AnItemThatFailsToReadIsDropped)
{
    // The element that ends a list of items may have added an item before
    // it failed; that half-read item does not stay in the collection.
    TXMLSerializer s;
    TItems root;
    // The unknown property inside the second item raises no error to the caller, in contrast to
    // one directly under the root object. It only ends the list of items.
    s.LoadFromBytes(&root, Utf16("<TItems><TItem><Name>a</Name></TItem>"
                                 "<TItem><Name>b</Name><Nope>1</Nope></TItem></TItems>"));
    ASSERT_EQ(root.Count(), 1);
    EXPECT_EQ(root.Items(0)->name, "a");

    TRich r;
    r.first->Add()->name = "kept";
    // The second item already has its name when "big" fails to convert, and it is still removed.
    // Reading then goes on after First, so Second is filled, and the item held before the load
    // stays.
    s.LoadFromBytes(&r, Utf16("<TRich><First><TItem><Name>f0</Name></TItem>"
                              "<TItem><Name>f1</Name><Size>big</Size></TItem></First>"
                              "<Second><TItem><Name>s0</Name></TItem></Second></TRich>"));
    ASSERT_EQ(r.first->Count(), 2);
    EXPECT_EQ(r.first->Items(0)->name, "kept");
    EXPECT_EQ(r.first->Items(1)->name, "f0");
    ASSERT_EQ(r.second->Count(), 1);
    EXPECT_EQ(r.second->Items(0)->name, "s0");
}

TEST(XMLSerializer, ExcludeDefaultValuesMatchesOnlyNumbers)
{
    TRich r;
    TXMLSerializer s;
    // Both properties hold their declared defaults, but only the numeric Count is left out; Mode
    // is written although its default is declared by name.
    s.SetExcludeDefaultValues(true);
    const QString text = FromUtf16(s.SaveToBytes(&r));
    EXPECT_FALSE(text.contains("<Count>"));
    EXPECT_TRUE(text.contains("<Mode>mdAuto</Mode>"));
}

#include "XMLSerializerTest.moc"
