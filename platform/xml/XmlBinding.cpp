/*
 * Binds typed node objects to the elements of an XML DOM. The document owns the node objects and
 * keeps at most one per element, found again through a slot in the element itself. Nodes read and
 * write their element directly, and collections hold a cached list of child elements that is
 * checked against the parent's change counter before use. Nodes and collections take the
 * document's one lock, which is recursive because these calls nest.
 */
#include "platform/xml/XmlBinding.h"

#include "platform/rtl/Classes.h"

#include <algorithm>
#include <typeinfo>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;
using platform::xml::XmlWriteOptions;

namespace {

// A variant that refers to another is followed first; Empty and Null both become empty text.
QString TextOf(const Variant& Value)
{
    const Variant v = Value.Deref();
    return v.IsEmpty() || v.IsNull() ? QString() : v.AsString();
}

Variant NullWhenEmpty(const QString& Text)
{
    return Text.isEmpty() ? Variant::Null() : Variant(Text);
}

} // namespace

ComPtr<IXMLDocument> NewXMLDocument()
{
    return ComPtr<IXMLDocument>(new TXMLDocument(XmlDocument()));
}

ComPtr<IXMLDocument> LoadXMLData(const QString& Text)
{
    return ComPtr<IXMLDocument>(new TXMLDocument(XmlDocument::ParseText(Text)));
}

ComPtr<IXMLDocument> LoadXMLDocument(const QString& FileName)
{
    return ComPtr<IXMLDocument>(new TXMLDocument(XmlDocument::LoadFromFile(FileName)));
}

TXMLDocument* XMLDocumentOf(IXMLDocument* Doc)
{
    // A null pointer fails the cast too and raises the same error.
    auto* d = dynamic_cast<TXMLDocument*>(Doc);
    if (!d)
        throw EXMLDocError(QStringLiteral("Not a document of the XML binding"));
    return d;
}

// ---------------------------------------------------------------------------------------
// TXMLNode

TXMLNode::TXMLNode(TXMLDocument* Owner, const XmlElement& Element) : owner_(Owner), element_(Element) {}

TXMLNode::~TXMLNode() = default;

void TXMLNode::RaiseWrongClass(TXMLNode* Node)
{
    throw EXMLDocError(QStringLiteral("The node object of \"%1\" is of another class")
                           .arg(Node ? Node->Element().Name() : QString()));
}

TXMLNodeClass TXMLNode::ChildClassFor(const QString& Name) const
{
    // The first entry with this name wins; a child not in the table gets the plain node class.
    for (const TXMLChildClass& c : ChildClasses())
        if (Name == QStringView(c.Name))
            return c.NodeClass;
    return XMLNodeClassOf<TXMLPlainNode>;
}

std::unique_lock<std::recursive_mutex> TXMLNode::Guard() const
{
    // ChildNode shows why the lock must be recursive: it holds the lock while NodeFor and then
    // Adopt take it again on the same thread.
    return owner_->Lock();
}

TXMLNode* TXMLNode::ChildNode(const QString& Name)
{
    const auto guard = Guard();
    XmlElement child = element_.FirstChildInOwnNamespace(Name);
    if (child.IsNull()) {
        // Reading a missing child is an error only without doNodeAutoCreate; with it, a mere
        // look-up adds an element to the document.
        if (!(owner_->GetOptions() & doNodeAutoCreate))
            throw EXMLDocError(QStringLiteral("Node '%1' not found").arg(Name));
        child = element_.AppendChild(Name);
    }
    // The class from the table counts only if the element has no node object yet.
    return owner_->NodeFor(child, ChildClassFor(Name));
}

Variant TXMLNode::AttributeNodeValue(const QString& Name)
{
    const auto guard = Guard();
    // Without automatic creation a missing attribute raises, but one that is present and empty
    // still reads as Null.
    if (!(owner_->GetOptions() & doNodeAutoCreate)) {
        if (!element_.HasAttribute(Name))
            throw EXMLDocError(QStringLiteral("Node '%1' not found").arg(Name));
        return AttributeValue(Name);
    }
    return NullWhenEmpty(element_.AttributeOrAdd(Name));
}

Variant TXMLNode::AttributeValue(const QString& Name) const
{
    const auto guard = Guard();
    // A missing attribute and an empty one both come back as Null; HasAttributeNamed tells them
    // apart.
    return NullWhenEmpty(element_.Attribute(Name));
}

void TXMLNode::PutAttribute(const QString& Name, const Variant& Value)
{
    const auto guard = Guard();
    // Null deletes the attribute, whereas a value that is not Null but has no text leaves it in
    // place with an empty value.
    if (Value.Deref().IsNull())
        element_.RemoveAttribute(Name);
    else
        element_.SetAttribute(Name, TextOf(Value));
}

Variant TXMLNode::NodeValue() const
{
    const auto guard = Guard();
    return NullWhenEmpty(element_.Text());
}

void TXMLNode::PutNodeValue(const Variant& Value)
{
    const auto guard = Guard();
    // Unlike an attribute, an element is not removed by Null: it stays and loses its text.
    element_.SetText(TextOf(Value));
}

bool TXMLNode::HasAttributeNamed(const QString& Name) const
{
    const auto guard = Guard();
    return element_.HasAttribute(Name);
}

QString TXMLNode::NodeXml() const
{
    const auto guard = Guard();
    return element_.Xml();
}

// ---------------------------------------------------------------------------------------
// TXMLNodeCollection

TXMLNodeCollection::TXMLNodeCollection(TXMLNode* Parent, const QString& ItemTag, TXMLNodeClass ItemClass)
    : parent_(Parent), itemTag_(ItemTag), itemClass_(ItemClass)
{
}

TXMLNodeCollection::~TXMLNodeCollection() = default;

void TXMLNodeCollection::Refresh()
{
    // Any element added to or removed from the parent (by a list, a look-up that creates,
    // or the DOM itself) makes the list read its items again.
    const quint64 now = parent_->Element().ChildrenGeneration();
    // An unchanged counter means that the cached items still match the DOM, so repeated calls of
    // Count and Node do not search the children again.
    if (now == generation_)
        return;
    const QList<XmlElement> items = parent_->Element().ChildrenInOwnNamespace(itemTag_);
    items_.assign(items.begin(), items.end());
    generation_ = now;
}

void TXMLNodeCollection::Removed(qsizetype Index)
{
    // Takes a copy of the handle, as the entry in the list is erased below. Callers hold the lock,
    // have refreshed the list and have checked the index.
    XmlElement e = items_[size_t(Index)];
    e.Remove();
    // Only this change happened since the list was current: no need to read it again.
    items_.erase(items_.begin() + Index);
    generation_ = parent_->Element().ChildrenGeneration();
}

int TXMLNodeCollection::Count()
{
    const auto guard = parent_->Guard();
    Refresh();
    return int(items_.size());
}

TXMLNode* TXMLNodeCollection::Node(int Index)
{
    const auto guard = parent_->Guard();
    Refresh();
    if (Index < 0 || size_t(Index) >= items_.size())
        RaiseListError(SListIndexError, Index);
    return parent_->Owner()->NodeFor(items_[size_t(Index)], itemClass_);
}

TXMLNode* TXMLNodeCollection::AddItem(int Index)
{
    const auto guard = parent_->Guard();
    Refresh();
    const int count = int(items_.size());
    // -1 and the count itself both mean the end. With 3 items, 1 inserts before the second, 3 or
    // -1 appends, and 4 raises.
    if (Index < -1 || Index > count)
        RaiseListError(SListIndexError, Index);
    const size_t at = Index >= 0 && Index < count ? size_t(Index) : items_.size();
    XmlElement parent = parent_->Element();
    // The new element goes before the item now at that place; at the end of the list there is
    // none, and a null element is passed.
    const XmlElement added = parent.InsertChildBefore(itemTag_, at < items_.size() ? items_[at] : XmlElement());
    items_.insert(items_.begin() + qsizetype(at), added);
    // The list already contains the new element, so taking over the counter spares the next call a
    // full read.
    generation_ = parent.ChildrenGeneration();
    return parent_->Owner()->NodeFor(added, itemClass_);
}

void TXMLNodeCollection::ClearItems()
{
    const auto guard = parent_->Guard();
    Refresh();
    // Going from the end means that no remaining item has to move up in the list.
    while (!items_.empty())
        Removed(qsizetype(items_.size()) - 1);
}

void TXMLNodeCollection::DeleteItem(int Index)
{
    const auto guard = parent_->Guard();
    Refresh();
    if (Index < 0 || size_t(Index) >= items_.size())
        RaiseListError(SListIndexError, Index);
    Removed(Index);
}

int TXMLNodeCollection::RemoveItem(IXMLNode* Node)
{
    if (!Node)
        return -1;
    const auto guard = parent_->Guard();
    Refresh();
    // Items are matched by their DOM element, not by the interface pointer. An element that is not
    // in this list gives -1, as does a null node.
    const auto at = std::find(items_.begin(), items_.end(), Node->GetDOMElement());
    if (at == items_.end())
        return -1;
    // Worked out before the removal, which makes the iterator invalid.
    const int index = int(at - items_.begin());
    Removed(index);
    return index;
}

// ---------------------------------------------------------------------------------------
// TXMLDocument

TXMLDocument::TXMLDocument(XmlDocument Dom) : dom_(std::move(Dom)) {}

TXMLDocument::~TXMLDocument() = default;

TXMLNode* TXMLDocument::NodeFor(const XmlElement& Element, TXMLNodeClass NodeClass)
{
    const std::lock_guard guard(lock_);
    // An existing node object is returned whatever NodeClass asks for, so the first access decides
    // an element's class. The cast is exact because Adopt stores a TXMLNode pointer in the slot.
    if (auto* existing = static_cast<TXMLNode*>(Element.Slot()))
        return existing;
    return Adopt(Element, NodeClass);
}

TXMLNode* TXMLDocument::Adopt(const XmlElement& Element, TXMLNodeClass NodeClass)
{
    const std::lock_guard guard(lock_);
    std::unique_ptr<TXMLNode> node(NodeClass(this, Element));
    TXMLNode* raw = node.get();
    // The document takes ownership before the slot is set; if the list could not grow, no slot
    // would point to a destroyed node. The slot itself owns nothing.
    nodes_.push_back(std::move(node));
    // SetSlot is called on a copy because Element is const; the copy is a handle to the same
    // element.
    XmlElement(Element).SetSlot(raw);
    return raw;
}

XmlElement TXMLDocument::RootElement(const QString& TagName, const QString& NamespaceUri)
{
    XmlElement root = dom_.Root();
    // The name and namespace matter only for a document without a root; an existing root is
    // returned even if it is called something else.
    if (root.IsNull())
        root = dom_.CreateRoot(TagName, NamespaceUri);
    return root;
}

ComPtr<IXMLNode> TXMLDocument::GetDocumentElement()
{
    const std::lock_guard guard(lock_);
    const XmlElement root = dom_.Root();
    if (root.IsNull())
        return nullptr;
    // A root first reached through here is given a plain node object, and later requests for a
    // typed one get that same object.
    return ComPtr<IXMLNode>(NodeFor(root, XMLNodeClassOf<TXMLPlainNode>)->NodeInterface());
}

XmlWriteOptions TXMLDocument::WriteOptions() const
{
    XmlWriteOptions how;
    how.DeclareEncoding = false;
    how.Indent = (options_ & doNodeAutoIndent) != 0;
    return how;
}

QString TXMLDocument::GetXML()
{
    const std::lock_guard guard(lock_);
    // Save delivers UTF-8 bytes, which are decoded here into the returned string.
    return QString::fromUtf8(dom_.Save(WriteOptions()));
}

void TXMLDocument::SaveToFile(const QString& FileName)
{
    const std::lock_guard guard(lock_);
    dom_.SaveToFile(FileName, WriteOptions());
}

// ---------------------------------------------------------------------------------------
// TXMLDocumentLock

TXMLDocumentLock::TXMLDocumentLock(IXMLDocument* Doc) : doc_(Doc)
{
    // The mutex is part of the document, so doc_ holds the document while the lock is held.
    // Without a document nothing is locked; one from another implementation raises in
    // XMLDocumentOf.
    if (doc_)
        guard_ = XMLDocumentOf(doc_.Get())->Lock();
}

// The temporary returned by GetOwnerDocument lasts until the delegated constructor has finished,
// by which time doc_ has been set.
TXMLDocumentLock::TXMLDocumentLock(IXMLNode* Node) : TXMLDocumentLock(Node ? Node->GetOwnerDocument().Get() : nullptr) {}
