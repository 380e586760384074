#pragma once

#include "platform/Exception.h"
#include "platform/Reflection.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

// A failure of the serializer; the message is "XMLSerializerException",
// an empty line and the detail.
class XMLSerializerException : public Exception
{
public:
    explicit XMLSerializerException(const QString &detail);
    const QString &Detail() const { return m_detail; }

private:
    QString m_detail;
};

// Writes an object's published properties, with the string lists,
// collections and objects it holds, as a tree of XML-like elements, and reads
// such a text back into an existing object. Elements are named after classes
// (the root and collection items) and after properties; a simple value is the
// element's text. There are no attributes, no declaration and no entities:
// the reader finds elements by their literal opening and closing tags. The
// text is UTF-16 little-endian without a byte-order mark.
class TXMLSerializer : public TComponent
{
    Q_GADGET
    KV_PUBLISHED(TXMLSerializer)
    // Line breaks and tab indentation before opening tags and before the
    // closing tags of nested elements.
    Q_PROPERTY(bool GenerateFormattedXML READ GetGenerateFormattedXML WRITE SetGenerateFormattedXML)
    // A simple value whose text is empty is not written.
    Q_PROPERTY(bool ExcludeEmptyValues READ GetExcludeEmptyValues WRITE SetExcludeEmptyValues)
    // An integer or character equal to its declared default is not written.
    Q_PROPERTY(bool ExcludeDefaultValues READ GetExcludeDefaultValues WRITE SetExcludeDefaultValues)
    // "<", ">", "&" and "%" in simple values are written in an escaped form.
    Q_PROPERTY(bool ReplaceReservedSymbols READ GetReplaceReservedSymbols WRITE SetReplaceReservedSymbols)
    // A missing element is an error instead of being skipped.
    Q_PROPERTY(bool StrongConformity READ GetStrongConformity WRITE SetStrongConformity)
    Q_CLASSINFO("kv.default.GenerateFormattedXML", "True")
    Q_CLASSINFO("kv.default.ExcludeEmptyValues", "False")
    Q_CLASSINFO("kv.default.ExcludeDefaultValues", "False")
    Q_CLASSINFO("kv.default.ReplaceReservedSymbols", "False")
    Q_CLASSINFO("kv.default.StrongConformity", "True")

public:
    // (serializer, instance, value, property name): a simple value just
    // before it is written (after escaping) or just after it was read (after
    // unescaping) and before it is assigned.
    using TValueEvent = std::function<void(TXMLSerializer *, TPersistent *instance, QString &value,
                                           const QString &propertyName)>;
    // (serializer, instance, name, is class name): every element name derived
    // from a class (root and collection items; the instance is nullptr for an
    // item that does not exist yet) or from a property.
    using TNameEvent =
        std::function<void(TXMLSerializer *, TPersistent *instance, QString &name, bool isClassName)>;

    explicit TXMLSerializer(TComponent *owner = nullptr);

    TValueEvent OnWriteValue;
    TValueEvent OnReadValue;
    TNameEvent OnElementName;
    // While reading: turns a child element's name into the property name.
    TNameEvent OnPropertyName;

    // Writes the object, or the collection and its items, at the device's position.
    void SaveToStream(TPersistent *instance, QIODevice *stream);
    QByteArray SaveToBytes(TPersistent *instance);

    // Reads from the device's position to its end into the object, or appends
    // the items read to the collection.
    void LoadFromStream(TPersistent *instance, QIODevice *stream);
    void LoadFromBytes(TPersistent *instance, const QByteArray &bytes);

    // The same on the text itself rather than its UTF-16 bytes.
    QString SaveToString(TPersistent *instance);
    void LoadFromString(TPersistent *instance, const QString &text);

    bool GetGenerateFormattedXML() const { return m_formatted; }
    void SetGenerateFormattedXML(bool v) { m_formatted = v; }
    bool GetExcludeEmptyValues() const { return m_excludeEmpty; }
    void SetExcludeEmptyValues(bool v) { m_excludeEmpty = v; }
    bool GetExcludeDefaultValues() const { return m_excludeDefault; }
    void SetExcludeDefaultValues(bool v) { m_excludeDefault = v; }
    bool GetReplaceReservedSymbols() const { return m_replaceReserved; }
    void SetReplaceReservedSymbols(bool v) { m_replaceReserved = v; }
    bool GetStrongConformity() const { return m_strong; }
    void SetStrongConformity(bool v) { m_strong = v; }

    // The escaped form of a simple value and its reverse: every character
    // survives the round trip. The reverse also reads the older form, in
    // which "&" was written as a bare "%".
    static QString EscapeReservedSymbols(const QString &text);
    static QString UnescapeReservedSymbols(const QString &text);

protected:
    // Whether an object or collection item is written.
    virtual bool CanSerialize(TPersistent *object) { return true; }
    // Whether a collection is written.
    virtual bool CanSerializeCollection(TPersistent *collection) { return true; }
    // An existing item to read an item element into instead of adding one;
    // `content` is the text of the item element's first child element.
    virtual TPersistent *FindCollectionItem(TPersistent *collection, const QString &content)
    {
        return nullptr;
    }

private:
    // Writing.
    QString ElementName(TPersistent *instance, const QString &name, bool isClassName);
    QString ClassElementName(TPersistent *instance, const QMetaObject *cls);
    void Indent(QString &out, int depth) const;
    void WriteProperties(QString &out, TPersistent *instance, int depth);
    void WriteItems(QString &out, TPersistent *collection, int depth);

    // Reading: the text being read and the cursor.
    struct ReadTarget;
    bool ReadElement(ReadTarget &target, const QString &name, qsizetype limit);
    // The child element runs from elementStart to elementEnd, its content
    // from start to end.
    void ReadProperty(TPersistent *instance, const kv::TPropInfo &prop, qsizetype elementStart,
                      qsizetype start, qsizetype end, qsizetype elementEnd);
    void ReadItems(TPersistent *collection, qsizetype limit);
    // Removes an item that ReadItems added and could not read.
    static void DropItem(TPersistent *collection, TPersistent *item);
    void SkipBlanks(qsizetype &pos, qsizetype end) const;

    bool m_formatted = true;
    bool m_excludeEmpty = false;
    bool m_excludeDefault = false;
    bool m_replaceReserved = false;
    bool m_strong = true;

    QString m_text;
    qsizetype m_cursor = 0;
};
