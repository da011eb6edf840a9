#pragma once
// A small XML DOM over libxml2: parse from bytes, text or a file, build documents, read and
// write elements, attributes and text, and write a document in a declared encoding.
// Characters the declared encoding cannot carry are written as character references, so a
// document written as ISO-8859-1 loses nothing.
//
// For the data binding (XmlBinding.h) an element carries a slot for the node object bound to
// it, and elements can live in a default namespace that new children inherit. Once any
// element of a document carries a slot, no element of that document is freed before the
// document: removed elements are unlinked and kept, so node objects never point at freed
// memory.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

namespace platform::xml {

// Raised for text that is not well-formed XML, for unreadable or unwritable files and for
// names that are no valid XML names.
class EXmlError : public Exception {
public:
    using Exception::Exception;
};

class XmlDocument;

// A handle on one element of a document. Handles are plain views: they stay valid while
// the document lives and the element is not removed. A null handle answers empty values
// and ignores nothing silently: changing operations on it raise EXmlError.
class XmlElement {
public:
    XmlElement() = default;

    bool IsNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }

    QString Name() const;
    // The namespace prefix the element was written with; empty for none.
    QString Prefix() const;
    // The namespace the element lies in; empty for none.
    QString NamespaceUri() const;
    // The line of the element's start tag in the text it was read from; 0 when unknown.
    int Line() const;

    bool HasAttribute(const QString& name) const;
    // The attribute's value; `defaultValue` when the attribute is missing.
    QString Attribute(const QString& name, const QString& defaultValue = QString()) const;
    // The attribute's value; an absent attribute is added first, empty.
    QString AttributeOrAdd(const QString& name);
    void SetAttribute(const QString& name, const QString& value);
    void RemoveAttribute(const QString& name);
    QStringList AttributeNames() const;
    // Namespace-aware reading: the attribute `name` in namespace `uri` (none for an empty
    // uri); `defaultValue` when missing.
    bool HasAttributeNs(const QString& uri, const QString& name) const;
    QString AttributeNs(const QString& uri, const QString& name, const QString& defaultValue = QString()) const;
    // The namespace that `prefix` stands for at this element (the default namespace for an
    // empty prefix); empty when none is in scope.
    QString LookupNamespace(const QString& prefix) const;

    // The text content of the element and everything below it.
    QString Text() const;
    // Replaces the element's children by one text node (nothing for an empty text).
    void SetText(const QString& text);

    // Child elements, all or those with the given name (exact, case-sensitive), in order.
    QList<XmlElement> Children(const QString& name = QString()) const;
    XmlElement FirstChild(const QString& name = QString()) const;
    XmlElement NextSibling(const QString& name = QString()) const;
    XmlElement Parent() const;
    // The first element with that name below this one, depth first.
    XmlElement FindDescendant(const QString& name) const;
    // Child elements with the given name that lie in this element's own namespace (in none
    // when this element lies in none), in order.
    QList<XmlElement> ChildrenInOwnNamespace(const QString& name) const;
    XmlElement FirstChildInOwnNamespace(const QString& name) const;

    // Appends a new child element, optionally with text. New elements lie in the namespace
    // of the element they are added to.
    XmlElement AppendChild(const QString& name, const QString& text = QString());
    // A new child element placed before `sibling`, a child of this element (at the end
    // when `sibling` is null).
    XmlElement InsertChildBefore(const QString& name, const XmlElement& sibling);
    // The first child of that name, appended when there is none.
    XmlElement ChildOrAppend(const QString& name);
    // Unlinks and frees this element and everything below it (or keeps it unlinked until
    // the document ends, see above); the handle becomes null.
    void Remove();

    // The element as XML text, without XML declaration (namespaces it uses are declared).
    QString Xml(bool indent = true) const;

    // The binding's slot: null until set; kept for the element's life.
    void* Slot() const;
    void SetSlot(void* slot);
    // A number that changes whenever a child element is added to or removed from this
    // element, so that lists of its children can tell when they must be read again.
    quint64 ChildrenGeneration() const;

    friend bool operator==(const XmlElement& a, const XmlElement& b) { return a.node_ == b.node_; }

private:
    friend class XmlDocument;
    explicit XmlElement(_xmlNode* node) : node_(node) {}
    _xmlNode* Checked() const;

    _xmlNode* node_ = nullptr;
};

struct XmlWriteOptions {
    QByteArray Encoding = "UTF-8"; // declared in the XML declaration and used for the bytes
    // False: the declaration names only the version and the bytes are UTF-8, the default
    // encoding of XML (Encoding is then not looked at).
    bool DeclareEncoding = true;
    bool Indent = true;
    bool CrLf = false; // lines separated by CR LF instead of LF
};

// Owns one libxml2 document. Movable, not copyable.
class XmlDocument {
public:
    XmlDocument(); // an empty document (no root), version "1.0"
    ~XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // A new document whose root element has the given name.
    static XmlDocument Create(const QString& rootName);
    // Parses bytes, honouring their declared encoding. `sourceName` names the source in
    // error messages. Raises EXmlError with the parser's message, line and column.
    static XmlDocument Parse(const QByteArray& bytes, const QString& sourceName = QString());
    // Parses text that is already decoded; a declared encoding in it is ignored.
    static XmlDocument ParseText(const QString& text, const QString& sourceName = QString());
    static XmlDocument LoadFromFile(const QString& fileName);

    bool IsNull() const { return doc_ == nullptr; }

    XmlElement Root() const;
    // Makes a new root element (replacing and freeing an existing one). With a namespace,
    // the element declares it as the default namespace and lies in it.
    XmlElement CreateRoot(const QString& name, const QString& defaultNamespace = QString());

    // The whole document, XML declaration included.
    QByteArray Save(const XmlWriteOptions& options = XmlWriteOptions()) const;
    // The saved bytes decoded by the declared encoding, so the text holds the declaration
    // as written. Supported for UTF-8 and ISO-8859-1.
    QString SaveToText(const XmlWriteOptions& options = XmlWriteOptions()) const;
    // Writes through a temporary file beside the target, renamed over it at the end.
    void SaveToFile(const QString& fileName, const XmlWriteOptions& options = XmlWriteOptions()) const;

    // True when the parsed text had a document type declaration.
    bool HasDocumentType() const;

    // The encoding the parsed document declared (empty when none or when built here).
    QString DeclaredEncoding() const;

private:
    friend struct XmlDocumentAccess; // the style-sheet transform (XslTransform.cpp)
    explicit XmlDocument(_xmlDoc* doc);
    void Free();
    _xmlDoc* doc_ = nullptr;
};

} // namespace platform::xml
