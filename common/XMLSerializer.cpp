/*
 * Turns the published properties of an object into tagged text and reads such text back into an
 * existing object. Writing walks the property list and recurses into nested objects and
 * collections, while reading searches the text for expected tags instead of parsing it as general
 * XML. ReadElement, ReadProperty and ReadItems call each other and share the loaded text and one
 * cursor, which is set before each nested read. Streams carry the text as two bytes per character,
 * low byte first. Event handlers can rename elements and change values in both directions, so
 * their answers for writing and reading must match.
 */
#include "common/XMLSerializer.h"

#include "common/StoringClasses.h"
#include "platform/Collection.h"

#include <QBuffer>
#include <QIODevice>

using kv::TPropInfo;
using kv::TTypeKind;

// The message carries a fixed heading before the detail, which is also kept by itself.
XMLSerializerException::XMLSerializerException(const QString &detail)
    : Exception(QStringLiteral("XMLSerializerException\r\n\r\n") + detail), m_detail(detail)
{
}

TXMLSerializer::TXMLSerializer(TComponent *owner) : TComponent(owner) {}

// --- Escaping -------------------------------------------------------------------

QString TXMLSerializer::EscapeReservedSymbols(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the source, so the "%" of a code just written isn't escaped again. "%" needs a
    // code of its own because it starts all the others: "a<5%" becomes "a%lt;5%pct;".
    for (QChar c : text) {
        switch (c.unicode()) {
        case '<':
            out += QLatin1String("%lt;");
            break;
        case '>':
            out += QLatin1String("%gt;");
            break;
        case '&':
            out += QLatin1String("%amp;");
            break;
        case '%':
            out += QLatin1String("%pct;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString TXMLSerializer::UnescapeReservedSymbols(const QString &text)
{
    static const struct {
        QLatin1String code;
        QChar symbol;
    } codes[] = {{QLatin1String("%lt;"), QLatin1Char('<')},
                 {QLatin1String("%gt;"), QLatin1Char('>')},
                 {QLatin1String("%amp;"), QLatin1Char('&')},
                 {QLatin1String("%pct;"), QLatin1Char('%')}};
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    // Decoded text is not looked at again: "%pct;lt;" gives "%lt;" and not "<". A "%" that starts
    // none of the four codes is taken as the older form, so "a%b" gives "a&b".
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != QLatin1Char('%')) {
            out += text[i++];
            continue;
        }
        bool matched = false;
        for (const auto &code : codes) {
            if (view.mid(i).startsWith(code.code)) {
                out += code.symbol;
                i += code.code.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            // The older form wrote "&" as a bare "%".
            out += QLatin1Char('&');
            ++i;
        }
    }
    return out;
}

// --- Writing --------------------------------------------------------------------

namespace
{

// The kinds that are stored as one piece of text. Of the others, only tkClass is handled, by
// separate branches; the rest are passed over in writing and in reading.
bool IsSimpleKind(TTypeKind kind)
{
    switch (kind) {
    case kv::tkInteger:
    case kv::tkChar:
    case kv::tkWChar:
    case kv::tkEnumeration:
    case kv::tkSet:
    case kv::tkFloat:
    case kv::tkString:
    case kv::tkLString:
    case kv::tkWString:
    case kv::tkVariant:
        return true;
    default:
        return false;
    }
}

// The class name without namespace qualifiers.
QString BareClassName(const QMetaObject *cls)
{
    QString name = QString::fromLatin1(cls->className());
    qsizetype colon = name.lastIndexOf(QLatin1String("::"));
    // The 2 steps over the colons: "a::b::T" gives "T".
    return colon < 0 ? name : name.mid(colon + 2);
}

void AppendTag(QString &out, const QString &name, bool closing)
{
    out += closing ? QLatin1String("</") : QLatin1String("<");
    out += name;
    out += QLatin1Char('>');
}

} // namespace

// The handler changes the name in place. Reading calls this again to know which tag to look for,
// so a handler must give the same name both times, and it must accept a null instance, which
// ReadItems passes.
QString TXMLSerializer::ElementName(TPersistent *instance, const QString &name, bool isClassName)
{
    QString result = name;
    if (OnElementName)
        OnElementName(this, instance, result, isClassName);
    return result;
}

QString TXMLSerializer::ClassElementName(TPersistent *instance, const QMetaObject *cls)
{
    return ElementName(instance, BareClassName(cls), true);
}

void TXMLSerializer::Indent(QString &out, int depth) const
{
    if (!m_formatted)
        return;
    // Line breaks and tabs are put only around elements, never between a simple value and its
    // tags, so formatting doesn't alter values.
    out += QLatin1String("\r\n");
    out += QString(depth, QLatin1Char('\t'));
}

void TXMLSerializer::WriteProperties(QString &out, TPersistent *instance, int depth)
{
    for (const TPropInfo &prop : kv::GetPropList(instance)) {
        if (!prop.IsStored())
            continue;
        const TTypeKind kind = prop.Kind();
        if (IsSimpleKind(kind)) {
            QString text = prop.GetAsText(instance);
            // A property left out here or below is not touched by a later load, so the object that
            // is loaded should already hold the expected value.
            if (m_excludeEmpty && text.isEmpty())
                continue;
            // Only ordinal kinds are compared, and as decimal text: a default of 5 leaves out the
            // property when its text is "5".
            if (m_excludeDefault && prop.HasDefault() &&
                (kind == kv::tkInteger || kind == kv::tkChar || kind == kv::tkWChar ||
                 kind == kv::tkEnumeration || kind == kv::tkSet) &&
                text == QString::number(prop.DefaultOrd()))
                continue;
            if (m_replaceReserved)
                text = EscapeReservedSymbols(text);
            // The handler runs after escaping, so whatever it puts into the text is written as it
            // stands.
            if (OnWriteValue)
                OnWriteValue(this, instance, text, prop.Name());
            const QString name = ElementName(instance, prop.Name(), false);
            Indent(out, depth);
            AppendTag(out, name, false);
            out += text;
            AppendTag(out, name, true);
            continue;
        }
        if (kind != kv::tkClass)
            continue;
        if (prop.IsStringList()) {
            const QString name = ElementName(instance, prop.Name(), false);
            Indent(out, depth);
            AppendTag(out, name, false);
            out += ListToCommaText(prop.GetStrings(instance));
            AppendTag(out, name, true);
            continue;
        }
        // A null object leaves no element at all, which differs from an object without properties:
        // that one gets an empty element.
        TPersistent *object = prop.GetObject(instance);
        if (!object)
            continue;
        if (object->PublishedCollection()) {
            if (!CanSerializeCollection(object))
                continue;
            const QString name = ElementName(instance, prop.Name(), false);
            Indent(out, depth);
            AppendTag(out, name, false);
            // A nested collection writes its own properties and then its items inside the same
            // element.
            WriteProperties(out, object, depth + 1);
            WriteItems(out, object, depth + 1);
            Indent(out, depth);
            AppendTag(out, name, true);
            continue;
        }
        if (!CanSerialize(object))
            continue;
        const QString name = ElementName(instance, prop.Name(), false);
        Indent(out, depth);
        AppendTag(out, name, false);
        WriteProperties(out, object, depth + 1);
        Indent(out, depth);
        AppendTag(out, name, true);
    }
}

void TXMLSerializer::WriteItems(QString &out, TPersistent *collection, int depth)
{
    kv::IPublishedCollection *items = collection->PublishedCollection();
    for (int i = 0; i < items->PublishedCount(); ++i) {
        TPersistent *item = items->PublishedItem(i);
        if (!item || !CanSerialize(item))
            continue;
        // The tag comes from the item's own class, whereas ReadItems searches for the name of the
        // collection's item class. The two must agree for an item to be found again.
        const QString name = ClassElementName(item, item->PublishedClass());
        Indent(out, depth);
        AppendTag(out, name, false);
        WriteProperties(out, item, depth + 1);
        Indent(out, depth);
        AppendTag(out, name, true);
    }
}

QString TXMLSerializer::SaveToString(TPersistent *instance)
{
    QString out;
    const QString name = ClassElementName(instance, instance->PublishedClass());
    out += QLatin1String("\r\n");
    AppendTag(out, name, false);
    // A collection at the root writes its items only, without its own properties.
    if (instance->PublishedCollection())
        WriteItems(out, instance, 1);
    else
        WriteProperties(out, instance, 1);
    out += QLatin1String("\r\n");
    AppendTag(out, name, true);
    return out;
}

QByteArray TXMLSerializer::SaveToBytes(TPersistent *instance)
{
    const QString out = SaveToString(instance);
    QByteArray bytes;
    // Each UTF-16 unit takes exactly two bytes, so "A" is stored as 41 00 and a character outside
    // the basic plane takes four bytes. No byte order mark is written.
    bytes.resize(out.size() * 2);
    char *p = bytes.data();
    for (QChar c : out) {
        *p++ = char(c.unicode() & 0xFF);
        *p++ = char(c.unicode() >> 8);
    }
    return bytes;
}

void TXMLSerializer::SaveToStream(TPersistent *instance, QIODevice *stream)
{
    const QByteArray bytes = SaveToBytes(instance);
    // A short write counts as a failure, not just an error result.
    if (stream->write(bytes) != bytes.size())
        throw XMLSerializerException(
            QStringLiteral("Cannot write the stream: %1").arg(stream->errorString()));
}

// --- Reading --------------------------------------------------------------------

// The object an element is read into: an existing object, or a new item of a
// collection that is created when the element's first child is met.
struct TXMLSerializer::ReadTarget {
    // The caller sets one of the two pointers: ReadItems gives the collection, and the others give
    // the object.
    TPersistent *object = nullptr;
    TPersistent *collection = nullptr;
    bool added = false; // object is a new item of collection
};

void TXMLSerializer::SkipBlanks(qsizetype &pos, qsizetype end) const
{
    // Codes below 34 are passed over: control characters, the blank and "!".
    while (pos < end && pos < m_text.size() && m_text[pos].unicode() < 34)
        ++pos;
}

// Finds the next element of this name from the cursor on and reads its children into the target. A
// negative limit means no bound; otherwise the closing tag must start before it. Returns false
// only when no opening tag is found and strong mode is off, and then the cursor hasn't moved.
bool TXMLSerializer::ReadElement(ReadTarget &target, const QString &name, qsizetype limit)
{
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QLatin1String("</") + name + QLatin1Char('>');
    const qsizetype openPos = m_text.indexOf(open, m_cursor);
    if (openPos < 0) {
        if (m_strong)
            throw XMLSerializerException(QStringLiteral("Starting tag not found: ") + open);
        return false;
    }
    const qsizetype closePos = m_text.indexOf(close, openPos + open.size());
    // The opening tag was searched for without regard to the limit. If it lies beyond, its closing
    // tag does too and the read fails here, before anything is created; this keeps ReadItems from
    // taking elements that follow its collection.
    if (closePos < 0 || (limit >= 0 && closePos >= limit))
        throw XMLSerializerException(QStringLiteral("Closing tag not found: ") + open);

    qsizetype pos = openPos + open.size();
    SkipBlanks(pos, closePos);
    while (pos < closePos) {
        const qsizetype lt = m_text.indexOf(QLatin1Char('<'), pos);
        const qsizetype gt = lt < 0 ? -1 : m_text.indexOf(QLatin1Char('>'), lt + 1);
        // Text after the last child, with no further tag before the closing one, is ignored.
        if (lt < 0 || gt < 0 || lt >= closePos)
            break;
        const QString childName = m_text.mid(lt + 1, gt - lt - 1);
        m_cursor = lt;
        const qsizetype contentStart = gt + 1;
        const QString childClose = QLatin1String("</") + childName + QLatin1Char('>');
        qsizetype contentEnd = m_text.indexOf(childClose, contentStart);
        if (contentEnd < 0 || contentEnd > closePos)
            throw XMLSerializerException(QStringLiteral("Closing tag not found: <") + childName +
                                         QLatin1Char('>'));

        // An item is looked up by the content of its first child, so the first property written
        // acts as its key. A match is updated in place, and otherwise a new item is appended. An
        // element without children never gets here and adds no item.
        if (!target.object && target.collection) {
            kv::IPublishedCollection *items = target.collection->PublishedCollection();
            target.object =
                FindCollectionItem(target.collection, m_text.mid(contentStart, contentEnd - contentStart));
            if (!target.object) {
                target.object = items->PublishedInsert(items->PublishedCount());
                target.added = true;
            }
        }

        QString propName = childName;
        // The counterpart of OnElementName: it turns the tag back into the property's name.
        if (OnPropertyName)
            OnPropertyName(this, target.object, propName, false);
        // An unknown name raises. Inside a collection ReadItems catches that and ends the list;
        // elsewhere it goes up to the caller.
        const TPropInfo *prop = kv::FindPropInfo(target.object, propName);
        if (!prop)
            throw XMLSerializerException(
                QStringLiteral("TXMLSerializer.DeSerializeInternal: Uncknown property: ") + childName);
        // The place after the child is fixed before the nested read, so this walk goes on
        // correctly wherever that read leaves the shared cursor.
        pos = contentEnd + childClose.size();
        ReadProperty(target.object, *prop, lt, contentStart, contentEnd, pos);
        SkipBlanks(pos, closePos);
    }
    // Nested reads may have moved the cursor, so it is set past this element; the next search of
    // ReadItems starts here.
    m_cursor = closePos + close.size();
    return true;
}

// Reads items until no further one is found or one fails. Since the failure is not passed on, the
// enclosing object continues with its next property, and items read earlier stay. Anything before
// an item's tag, such as the collection's own properties, is passed over by the search.
void TXMLSerializer::ReadItems(TPersistent *collection, qsizetype limit)
{
    kv::IPublishedCollection *items = collection->PublishedCollection();
    // No item exists yet, so the name handler gets a null instance here.
    const QString name = ClassElementName(nullptr, items->PublishedItemClass());
    for (;;) {
        ReadTarget target;
        target.collection = collection;
        try {
            if (!ReadElement(target, name, limit))
                return;
        } catch (const Exception &) {
            // The element that cannot be read ends the list; an item it
            // added is half read and goes again.
            if (target.added)
                DropItem(collection, target.object);
            return;
        }
    }
}

void TXMLSerializer::DropItem(TPersistent *collection, TPersistent *item)
{
    // Only a TCollection with a TCollectionItem can be undone this way; in other kinds of
    // collection the half-read item stays.
    auto *owner = dynamic_cast<TCollection *>(collection);
    auto *entry = dynamic_cast<TCollectionItem *>(item);
    if (!owner || !entry)
        return;
    const int index = owner->IndexOf(entry);
    if (index >= 0)
        owner->Delete(index);
}

void TXMLSerializer::ReadProperty(TPersistent *instance, const TPropInfo &prop, qsizetype elementStart,
                                  qsizetype start, qsizetype end, qsizetype elementEnd)
{
    const TTypeKind kind = prop.Kind();
    const QString content = m_text.mid(start, end - start);
    if (IsSimpleKind(kind)) {
        QString text = content;
        if (m_replaceReserved)
            text = UnescapeReservedSymbols(text);
        // The brackets are added after unescaping and before the handler, which thus sees "[a,b]"
        // for "a,b". An empty text gets none.
        if (kind == kv::tkSet && !text.isEmpty())
            text = QLatin1Char('[') + text + QLatin1Char(']');
        if (OnReadValue)
            OnReadValue(this, instance, text, prop.Name());
        prop.SetAsText(instance, text);
        return;
    }
    if (kind != kv::tkClass)
        return;
    if (prop.IsStringList()) {
        // A list that can't be written is skipped without an error.
        if (prop.IsWritable())
            prop.SetStrings(instance, CommaTextToList(content));
        return;
    }
    // Nested objects are filled, never created: where the instance holds none, the element is
    // skipped.
    TPersistent *object = prop.GetObject(instance);
    if (!object)
        return;
    if (object->PublishedCollection()) {
        // The search starts at the element's content and is bounded by its end, so only items of
        // this collection are taken.
        m_cursor = start;
        ReadItems(object, end);
        return;
    }
    // The nested object's element is the child element itself.
    m_cursor = elementStart;
    ReadTarget target;
    target.object = object;
    // The limit lies just after the element's closing tag, so that tag itself still passes the
    // limit test in ReadElement.
    ReadElement(target, ElementName(instance, prop.Name(), false), elementEnd);
}

void TXMLSerializer::LoadFromBytes(TPersistent *instance, const QByteArray &bytes)
{
    // An odd last byte is dropped. A leading byte order mark becomes one character, which the
    // search for the first tag passes over.
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    QChar *d = text.data();
    for (qsizetype i = 0; i < units; ++i)
        d[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    LoadFromString(instance, text);
}

void TXMLSerializer::LoadFromString(TPersistent *instance, const QString &text)
{
    // The text and the cursor belong to the serializer, so a handler must not start another load
    // on the same one.
    m_text = text;
    m_cursor = 0;
    // Clears the shared state on every way out, exceptions included.
    struct Release {
        TXMLSerializer *s;
        ~Release()
        {
            s->m_text.clear();
            s->m_cursor = 0;
        }
    } release{this};

    // For a collection no root tag is looked for; the search goes straight to the item tags, and a
    // failing item ends the load without an exception.
    if (instance->PublishedCollection()) {
        ReadItems(instance, -1);
        return;
    }
    ReadTarget target;
    target.object = instance;
    // The result is not used: outside strong mode, a text without the root tag leaves the instance
    // unchanged and raises nothing.
    ReadElement(target, ClassElementName(instance, instance->PublishedClass()), -1);
}

void TXMLSerializer::LoadFromStream(TPersistent *instance, QIODevice *stream)
{
    LoadFromBytes(instance, stream->readAll());
}
