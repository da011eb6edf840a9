#include "platform/xml/XmlDom.h"
#include "platform/xml/XmlDomAccess.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::xml {

namespace {

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// What a document keeps beside libxml2's tree, hung on the document's _private.
struct DocExtra {
    quint64 stamp = 0;
    std::unordered_map<const xmlNode*, quint64> childStamps; // last change of an element's children
    bool bound = false;             // some element carries a slot
    std::vector<xmlNode*> kept;     // unlinked elements kept until the document ends
};

DocExtra* Extra(const xmlDoc* doc)
{
    return doc ? static_cast<DocExtra*>(doc->_private) : nullptr;
}

// Notes that an element was added to or removed from the children of parent.
void ChildrenChanged(const xmlNode* parent)
{
    if (parent && parent->type == XML_ELEMENT_NODE)
        if (DocExtra* e = Extra(parent->doc))
            e->childStamps[parent] = ++e->stamp;
}

// Frees an unlinked node, or keeps it while node objects of the binding may point into it.
void Discard(xmlNode* n)
{
    DocExtra* e = Extra(n->doc);
    if (e && e->bound && n->type == XML_ELEMENT_NODE)
        e->kept.push_back(n);
    else
        xmlFreeNode(n);
}

const xmlChar* HrefOf(const xmlNode* n)
{
    return n->ns ? n->ns->href : nullptr;
}

// Owns a string handed out by libxml2.
struct XmlCharDeleter {
    void operator()(xmlChar* p) const { xmlFree(p); }
};
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharDeleter>;

QString FromXml(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

QString Take(xmlChar* s)
{
    XmlCharPtr owned(s);
    return FromXml(owned.get());
}

// Characters XML 1.0 cannot carry at all, not even as references. Written as they are
// they would make the whole document unreadable, so they become U+FFFD.
QByteArray ToXmlText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            clean.append(text.at(++i));
        } else if (c.isSurrogate() || (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE
                   || u == 0xFFFF) {
            clean.append(QChar(0xFFFD));
        } else {
            clean.append(c);
        }
    }
    return clean.toUtf8();
}

const xmlChar* X(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}

QByteArray CheckedName(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    if (name.isEmpty() || xmlValidateName(X(utf8), 0) != 0)
        throw EXmlError(QStringLiteral("Invalid XML name: \"%1\"").arg(name));
    return utf8;
}

bool IsElement(const xmlNode* n)
{
    return n && n->type == XML_ELEMENT_NODE;
}

bool Matches(const xmlNode* n, const QByteArray& name)
{
    return IsElement(n) && (name.isEmpty() || xmlStrEqual(n->name, X(name)));
}

xmlNode* FindBelow(xmlNode* node, const QByteArray& name)
{
    for (xmlNode* c = node->children; c; c = c->next) {
        if (!IsElement(c))
            continue;
        if (xmlStrEqual(c->name, X(name)))
            return c;
        if (xmlNode* found = FindBelow(c, name))
            return found;
    }
    return nullptr;
}

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_NOERROR
    | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;

// Line breaks as XML reads them (CR LF and CR become LF), done before the parser sees
// them: with blank removal on, the parser drops the blanks in front of a CR as ignorable.
// UTF-16 input is left alone, where these bytes are halves of other characters.
QByteArray NormalizedLineBreaks(const QByteArray& bytes)
{
    if (!bytes.contains('\r'))
        return bytes;
    if (bytes.size() >= 2) {
        const uchar b0 = uchar(bytes[0]), b1 = uchar(bytes[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF) || b0 == 0 || b1 == 0)
            return bytes;
    }
    QByteArray out = bytes;
    out.replace("\r\n", "\n");
    out.replace('\r', '\n');
    return out;
}

xmlDoc* ParseBytes(const QByteArray& rawBytes, const QString& sourceName, const char* encoding, int extraOptions)
{
    InitLibrary();
    const QByteArray bytes = NormalizedLineBreaks(rawBytes);
    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw EXmlError(QStringLiteral("Out of memory while parsing XML"));
    xmlDoc* doc = xmlCtxtReadMemory(ctxt, bytes.constData(), int(bytes.size()), nullptr, encoding,
                                    kParseOptions | extraOptions);
    const xmlError* err = xmlCtxtGetLastError(ctxt);
    // Namespace errors do not count against well-formedness in the parser, yet a document
    // with them cannot be written back so that it reads again.
    const bool wellFormed = ctxt->wellFormed && ctxt->nsWellFormed;
    QString message;
    if (!doc || !wellFormed) {
        const QString where = sourceName.isEmpty() ? QStringLiteral("XML") : sourceName;
        if (err && err->message) {
            message = QStringLiteral("%1, line %2, column %3: %4")
                          .arg(where)
                          .arg(err->line)
                          .arg(err->int2)
                          .arg(QString::fromUtf8(err->message).trimmed());
        } else {
            message = QStringLiteral("%1: not well-formed XML").arg(where);
        }
    }
    xmlFreeParserCtxt(ctxt);
    // Our formats declare no entities; refusing them keeps reading the text of a document
    // from expanding nested entities without bound.
    if (message.isEmpty() && doc && doc->intSubset && doc->intSubset->entities
        && xmlHashSize(static_cast<xmlHashTablePtr>(doc->intSubset->entities)) > 0) {
        message = QStringLiteral("%1: entity declarations are not supported")
                      .arg(sourceName.isEmpty() ? QStringLiteral("XML") : sourceName);
    }
    if (!message.isEmpty()) {
        if (doc)
            xmlFreeDoc(doc);
        throw EXmlError(message);
    }
    return doc;
}

} // namespace

// ---------------------------------------------------------------------------------------
// XmlElement

_xmlNode* XmlElement::Checked() const
{
    if (!node_)
        throw EXmlError(QStringLiteral("Operation on a missing XML element"));
    return node_;
}

QString XmlElement::Name() const
{
    return node_ ? FromXml(node_->name) : QString();
}

QString XmlElement::Prefix() const
{
    return node_ && node_->ns && node_->ns->prefix ? FromXml(node_->ns->prefix) : QString();
}

int XmlElement::Line() const
{
    return node_ ? int(xmlGetLineNo(node_)) : 0;
}

QString XmlElement::NamespaceUri() const
{
    return node_ ? FromXml(HrefOf(node_)) : QString();
}

bool XmlElement::HasAttribute(const QString& name) const
{
    return node_ && xmlHasProp(node_, X(name.toUtf8())) != nullptr;
}

QString XmlElement::Attribute(const QString& name, const QString& defaultValue) const
{
    if (!node_)
        return defaultValue;
    xmlChar* value = xmlGetProp(node_, X(name.toUtf8()));
    if (!value)
        return defaultValue;
    return Take(value);
}

QString XmlElement::AttributeOrAdd(const QString& name)
{
    xmlNode* n = Checked();
    if (xmlAttr* a = xmlHasProp(n, X(name.toUtf8())))
        return Take(xmlNodeGetContent(reinterpret_cast<xmlNode*>(a)));
    if (!xmlSetProp(n, X(CheckedName(name)), X(QByteArray())))
        throw EXmlError(QStringLiteral("Cannot set XML attribute \"%1\"").arg(name));
    return QString();
}

void XmlElement::SetAttribute(const QString& name, const QString& value)
{
    xmlNode* n = Checked();
    const QByteArray utf8Name = CheckedName(name);
    // xmlSetProp keeps the value as plain text; it is escaped on output.
    if (!xmlSetProp(n, X(utf8Name), X(ToXmlText(value))))
        throw EXmlError(QStringLiteral("Cannot set XML attribute \"%1\"").arg(name));
}

void XmlElement::RemoveAttribute(const QString& name)
{
    if (xmlAttr* a = xmlHasProp(Checked(), X(name.toUtf8())))
        xmlRemoveProp(a);
}

bool XmlElement::HasAttributeNs(const QString& uri, const QString& name) const
{
    if (!node_)
        return false;
    const QByteArray u = uri.toUtf8();
    return xmlHasNsProp(node_, X(name.toUtf8()), uri.isEmpty() ? nullptr : X(u)) != nullptr;
}

QString XmlElement::AttributeNs(const QString& uri, const QString& name, const QString& defaultValue) const
{
    if (!node_)
        return defaultValue;
    const QByteArray u = uri.toUtf8();
    xmlChar* value = uri.isEmpty() ? xmlGetNoNsProp(node_, X(name.toUtf8())) : xmlGetNsProp(node_, X(name.toUtf8()), X(u));
    if (!value)
        return defaultValue;
    return Take(value);
}

QString XmlElement::LookupNamespace(const QString& prefix) const
{
    if (!node_)
        return QString();
    const QByteArray p = prefix.toUtf8();
    xmlNs* ns = xmlSearchNs(node_->doc, node_, prefix.isEmpty() ? nullptr : X(p));
    return ns ? FromXml(ns->href) : QString();
}

QStringList XmlElement::AttributeNames() const
{
    QStringList names;
    if (node_)
        for (xmlAttr* a = node_->properties; a; a = a->next)
            names.append(FromXml(a->name));
    return names;
}

QString XmlElement::Text() const
{
    return node_ ? Take(xmlNodeGetContent(node_)) : QString();
}

void XmlElement::SetText(const QString& text)
{
    xmlNode* n = Checked();
    while (xmlNode* c = n->children) {
        if (c->type == XML_ELEMENT_NODE)
            ChildrenChanged(n);
        xmlUnlinkNode(c);
        Discard(c);
    }
    if (!text.isEmpty()) {
        // A text node, not xmlNodeSetContent: that one would read "&" as an entity start.
        xmlNode* t = xmlNewDocText(n->doc, X(ToXmlText(text)));
        if (!t || !xmlAddChild(n, t))
            throw EXmlError(QStringLiteral("Cannot set XML text"));
    }
}

QList<XmlElement> XmlElement::Children(const QString& name) const
{
    QList<XmlElement> out;
    if (!node_)
        return out;
    const QByteArray utf8 = name.toUtf8();
    for (xmlNode* c = node_->children; c; c = c->next)
        if (Matches(c, utf8))
            out.append(XmlElement(c));
    return out;
}

XmlElement XmlElement::FirstChild(const QString& name) const
{
    if (!node_)
        return {};
    const QByteArray utf8 = name.toUtf8();
    for (xmlNode* c = node_->children; c; c = c->next)
        if (Matches(c, utf8))
            return XmlElement(c);
    return {};
}

XmlElement XmlElement::NextSibling(const QString& name) const
{
    if (!node_)
        return {};
    const QByteArray utf8 = name.toUtf8();
    for (xmlNode* c = node_->next; c; c = c->next)
        if (Matches(c, utf8))
            return XmlElement(c);
    return {};
}

XmlElement XmlElement::Parent() const
{
    if (!node_ || !IsElement(node_->parent))
        return {};
    return XmlElement(node_->parent);
}

XmlElement XmlElement::FindDescendant(const QString& name) const
{
    if (!node_)
        return {};
    return XmlElement(FindBelow(node_, name.toUtf8()));
}

QList<XmlElement> XmlElement::ChildrenInOwnNamespace(const QString& name) const
{
    QList<XmlElement> out;
    if (!node_)
        return out;
    const QByteArray utf8 = name.toUtf8();
    const xmlChar* href = HrefOf(node_);
    for (xmlNode* c = node_->children; c; c = c->next)
        if (Matches(c, utf8) && xmlStrEqual(HrefOf(c), href))
            out.append(XmlElement(c));
    return out;
}

XmlElement XmlElement::FirstChildInOwnNamespace(const QString& name) const
{
    if (!node_)
        return {};
    const QByteArray utf8 = name.toUtf8();
    const xmlChar* href = HrefOf(node_);
    for (xmlNode* c = node_->children; c; c = c->next)
        if (Matches(c, utf8) && xmlStrEqual(HrefOf(c), href))
            return XmlElement(c);
    return {};
}

XmlElement XmlElement::AppendChild(const QString& name, const QString& text)
{
    XmlElement e = InsertChildBefore(name, XmlElement());
    if (!text.isEmpty())
        e.SetText(text);
    return e;
}

XmlElement XmlElement::InsertChildBefore(const QString& name, const XmlElement& sibling)
{
    xmlNode* n = Checked();
    const QByteArray utf8 = CheckedName(name);
    if (sibling.node_ && sibling.node_->parent != n)
        throw EXmlError(QStringLiteral("Cannot add XML element \"%1\": the sibling is no child").arg(name));
    // In the parent's namespace: a default namespace reaches every element added below.
    xmlNode* child = xmlNewDocNode(n->doc, n->ns, X(utf8), nullptr);
    const bool added = child && (sibling.node_ ? xmlAddPrevSibling(sibling.node_, child) != nullptr
                                               : xmlAddChild(n, child) != nullptr);
    if (!added) {
        if (child)
            xmlFreeNode(child);
        throw EXmlError(QStringLiteral("Cannot add XML element \"%1\"").arg(name));
    }
    ChildrenChanged(n);
    return XmlElement(child);
}

XmlElement XmlElement::ChildOrAppend(const QString& name)
{
    if (XmlElement e = FirstChild(name))
        return e;
    return AppendChild(name);
}

void XmlElement::Remove()
{
    xmlNode* n = Checked();
    ChildrenChanged(n->parent);
    xmlUnlinkNode(n);
    Discard(n);
    node_ = nullptr;
}

namespace {

// libxml2 writes UTF-8 bytes only when it is given the encoding; without one it would
// write every character beyond ASCII as a reference.
QByteArray SaveUtf8(xmlDoc* doc, xmlNode* node, bool indent)
{
    xmlBuffer* buffer = xmlBufferCreate();
    if (!buffer)
        throw EXmlError(QStringLiteral("Out of memory while writing XML"));
    xmlSaveCtxt* ctxt = xmlSaveToBuffer(buffer, "UTF-8", (indent ? XML_SAVE_FORMAT : 0) | XML_SAVE_NO_DECL);
    if (!ctxt) {
        xmlBufferFree(buffer);
        throw EXmlError(QStringLiteral("Cannot write XML document"));
    }
    // Attribute values of a single element are escaped by the document's encoding, so the
    // document names UTF-8 while it is written.
    const xmlChar* declared = doc->encoding;
    doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
    const long rc = node ? xmlSaveTree(ctxt, node) : xmlSaveDoc(ctxt, doc);
    xmlSaveClose(ctxt);
    xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = declared;
    QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    if (rc < 0)
        throw EXmlError(QStringLiteral("Cannot write XML document"));
    return out;
}

} // namespace

QString XmlElement::Xml(bool indent) const
{
    xmlNode* n = Checked();
    return QString::fromUtf8(SaveUtf8(n->doc, n, indent));
}

void* XmlElement::Slot() const
{
    return node_ ? node_->_private : nullptr;
}

void XmlElement::SetSlot(void* slot)
{
    xmlNode* n = Checked();
    if (DocExtra* e = Extra(n->doc))
        e->bound = true;
    n->_private = slot;
}

quint64 XmlElement::ChildrenGeneration() const
{
    const DocExtra* e = node_ ? Extra(node_->doc) : nullptr;
    if (!e)
        return 0;
    const auto at = e->childStamps.find(node_);
    return at == e->childStamps.end() ? 0 : at->second;
}

// ---------------------------------------------------------------------------------------
// XmlDocument

XmlDocument::XmlDocument()
{
    InitLibrary();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc_)
        doc_->_private = new DocExtra;
}

XmlDocument::XmlDocument(_xmlDoc* doc) : doc_(doc)
{
    if (doc_)
        doc_->_private = new DocExtra;
}

void XmlDocument::Free()
{
    if (!doc_)
        return;
    // Kept elements first: their names may live in the document's dictionary.
    if (DocExtra* e = Extra(doc_)) {
        for (xmlNode* n : e->kept)
            xmlFreeNode(n);
        delete e;
        doc_->_private = nullptr;
    }
    xmlFreeDoc(doc_);
    doc_ = nullptr;
}

XmlDocument::~XmlDocument()
{
    Free();
}

XmlDocument::XmlDocument(XmlDocument&& o) noexcept : doc_(std::exchange(o.doc_, nullptr)) {}

XmlDocument& XmlDocument::operator=(XmlDocument&& o) noexcept
{
    if (this != &o) {
        Free();
        doc_ = std::exchange(o.doc_, nullptr);
    }
    return *this;
}

XmlDocument XmlDocument::Create(const QString& rootName)
{
    XmlDocument d;
    d.CreateRoot(rootName);
    return d;
}

XmlDocument XmlDocument::Parse(const QByteArray& bytes, const QString& sourceName)
{
    return XmlDocument(ParseBytes(bytes, sourceName, nullptr, 0));
}

XmlDocument XmlDocument::ParseText(const QString& text, const QString& sourceName)
{
    // The text is decoded already: hand it over as UTF-8 and ignore the declaration,
    // which names the encoding of the bytes the text once came from.
    return XmlDocument(ParseBytes(text.toUtf8(), sourceName, "UTF-8", XML_PARSE_IGNORE_ENC));
}

XmlDocument XmlDocument::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EXmlError(QStringLiteral("Cannot open \"%1\": %2").arg(fileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EXmlError(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, f.errorString()));
    return Parse(bytes, fileName);
}

XmlElement XmlDocument::Root() const
{
    return doc_ ? XmlElement(xmlDocGetRootElement(doc_)) : XmlElement();
}

XmlElement XmlDocument::CreateRoot(const QString& name, const QString& defaultNamespace)
{
    if (!doc_)
        throw EXmlError(QStringLiteral("Operation on an empty XML document"));
    const QByteArray utf8 = CheckedName(name);
    xmlNode* root = xmlNewDocNode(doc_, nullptr, X(utf8), nullptr);
    if (!root)
        throw EXmlError(QStringLiteral("Cannot create XML element \"%1\"").arg(name));
    if (!defaultNamespace.isEmpty()) {
        xmlNs* ns = xmlNewNs(root, X(defaultNamespace.toUtf8()), nullptr);
        if (!ns) {
            xmlFreeNode(root);
            throw EXmlError(QStringLiteral("Invalid XML namespace \"%1\"").arg(defaultNamespace));
        }
        xmlSetNs(root, ns);
    }
    if (xmlNode* old = xmlDocSetRootElement(doc_, root))
        Discard(old);
    return XmlElement(root);
}

namespace {

// Highest code point that names may hold in an 8-bit target encoding; 0 when any will do.
// Text may fall back to character references, names may not.
uint NameLimitOf(const QByteArray& encoding)
{
    const QByteArray e = encoding.toUpper();
    if (e == "ISO-8859-1" || e == "LATIN1" || e == "ISO_8859-1" || e == "ISO-LATIN-1")
        return 0xFF;
    if (e == "US-ASCII" || e == "ASCII")
        return 0x7F;
    return 0;
}

void CheckName(const xmlChar* name, uint limit, const QByteArray& encoding)
{
    if (!name)
        return;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(name));
    for (const char32_t c : text.toUcs4()) {
        if (c > limit)
            throw EXmlError(QStringLiteral("The name \"%1\" cannot be written in %2")
                                .arg(text, QString::fromLatin1(encoding)));
    }
}

void CheckNames(const xmlNode* node, uint limit, const QByteArray& encoding)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE || node->type == XML_PI_NODE) {
            CheckName(node->name, limit, encoding);
            if (node->ns)
                CheckName(node->ns->prefix, limit, encoding);
        }
        if (node->type == XML_ELEMENT_NODE) {
            for (const xmlAttr* a = node->properties; a; a = a->next) {
                CheckName(a->name, limit, encoding);
                if (a->ns)
                    CheckName(a->ns->prefix, limit, encoding);
            }
            for (const xmlNs* ns = node->nsDef; ns; ns = ns->next)
                CheckName(ns->prefix, limit, encoding);
            CheckNames(node->children, limit, encoding);
        }
    }
}

bool IsBlankOnly(const xmlNode* n)
{
    if (n->type != XML_TEXT_NODE || !n->content || !*n->content)
        return false;
    for (const xmlChar* p = n->content; *p; ++p)
        if (*p != 0x20 && *p != 0x09 && *p != 0x0A && *p != 0x0D)
            return false;
    return true;
}

// Blanks alone between elements or comments look like layout to the reader, which drops
// them. Written as character references they read back as the text they are. Walks the
// children of one element; with apply false it only tells whether there is such text.
bool BlankTextToReferences(xmlNode* first, bool apply)
{
    bool beside = false;
    for (const xmlNode* c = first; c && !beside; c = c->next)
        beside = c->type != XML_TEXT_NODE;
    bool found = false;
    for (xmlNode* c = first; c; c = c->next) {
        if (beside && IsBlankOnly(c)) {
            found = true;
            if (!apply)
                return true;
            QByteArray refs;
            for (const xmlChar* p = c->content; *p; ++p)
                refs += "&#" + QByteArray::number(int(*p)) + ';';
            xmlNodeSetContent(c, X(refs));
            c->name = xmlStringTextNoenc; // written as it stands, not escaped again
        } else if (c->type == XML_ELEMENT_NODE && BlankTextToReferences(c->children, apply)) {
            found = true;
            if (!apply)
                return true;
        }
    }
    return found;
}

struct XmlDocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

} // namespace

QByteArray XmlDocument::Save(const XmlWriteOptions& options) const
{
    if (!doc_)
        throw EXmlError(QStringLiteral("Operation on an empty XML document"));
    QByteArray encoding;
    if (options.DeclareEncoding) {
        encoding = options.Encoding.isEmpty() ? QByteArray("UTF-8") : options.Encoding;
        // A name the encoding lacks would be written as a reference, which no reader accepts
        // in a name: refuse instead of writing a file that cannot be read again.
        if (const uint limit = NameLimitOf(encoding))
            CheckNames(doc_->children, limit, encoding);
        xmlCharEncodingHandler* handler = xmlFindCharEncodingHandler(encoding.constData());
        if (!handler)
            throw EXmlError(QStringLiteral("Unsupported XML encoding \"%1\"").arg(QString::fromLatin1(encoding)));
        xmlCharEncCloseFunc(handler);
    }
    // Blank text the reader would drop is written from a copy that carries it as references.
    std::unique_ptr<xmlDoc, XmlDocDeleter> withReferences;
    if (BlankTextToReferences(doc_->children, false)) {
        withReferences.reset(xmlCopyDoc(doc_, 1));
        if (!withReferences)
            throw EXmlError(QStringLiteral("Out of memory while writing XML"));
        BlankTextToReferences(withReferences->children, true);
    }
    xmlDoc* source = withReferences ? withReferences.get() : doc_;
    QByteArray out;
    if (!options.DeclareEncoding) {
        const char* version = doc_->version ? reinterpret_cast<const char*>(doc_->version) : "1.0";
        out = "<?xml version=\"" + QByteArray(version) + "\"?>\n" + SaveUtf8(source, nullptr, options.Indent);
    } else {
        xmlChar* mem = nullptr;
        int size = 0;
        // libxml2 writes each character the target encoding lacks as a character reference.
        xmlDocDumpFormatMemoryEnc(source, &mem, &size, encoding.constData(), options.Indent ? 1 : 0);
        if (!mem)
            throw EXmlError(QStringLiteral("Cannot write XML document"));
        out = QByteArray(reinterpret_cast<const char*>(mem), size);
        xmlFree(mem);
    }
    if (options.CrLf) {
        // Line breaks inside attribute values are written as references, so every raw LF
        // is a line break of the layout or of text content; readers turn CR LF back to LF.
        out.replace("\r\n", "\n");
        out.replace("\n", "\r\n");
    }
    return out;
}

QString XmlDocument::SaveToText(const XmlWriteOptions& options) const
{
    const QByteArray enc = !options.DeclareEncoding || options.Encoding.isEmpty() ? QByteArray("UTF-8")
                                                                                  : options.Encoding.toUpper();
    const QByteArray bytes = Save(options);
    if (enc == "UTF-8" || enc == "UTF8")
        return QString::fromUtf8(bytes);
    if (enc == "ISO-8859-1" || enc == "LATIN1" || enc == "ISO_8859-1")
        return QString::fromLatin1(bytes);
    throw EXmlError(QStringLiteral("Unsupported XML text encoding \"%1\"").arg(QString::fromLatin1(enc)));
}

void XmlDocument::SaveToFile(const QString& fileName, const XmlWriteOptions& options) const
{
    const QByteArray bytes = Save(options);
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EXmlError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, f.errorString()));
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw EXmlError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, f.errorString()));
}

bool XmlDocument::HasDocumentType() const
{
    return doc_ && (doc_->intSubset || doc_->extSubset);
}

QString XmlDocument::DeclaredEncoding() const
{
    return doc_ ? FromXml(doc_->encoding) : QString();
}

} // namespace platform::xml

namespace platform::xml {

_xmlDoc* XmlDocumentAccess::Release(XmlDocument& d)
{
    xmlDoc* doc = std::exchange(d.doc_, nullptr);
    if (DocExtra* e = Extra(doc)) {
        for (xmlNode* n : e->kept)
            xmlFreeNode(n);
        delete e;
        doc->_private = nullptr;
    }
    return doc;
}

} // namespace platform::xml
