#pragma once
// The XML data binding that typed document classes sit on, over the DOM of XmlDom.h.
//
// - One node object per element for the document's life: it is made when the element is
//   first reached and hung on the element's slot, so two look-ups give one object and
//   values a node object caches stay valid.
// - The class of a child's node object is the one its parent's class registers for the
//   child's name; a child without registration gets a plain node object.
// - With automatic node creation (on for every bound document here) looking up an absent
//   child element appends it, and reading an absent attribute adds it, empty. The value
//   of an element or attribute whose text is empty is Null.
// - Node and list objects share their document's reference count: a reference to any of
//   them keeps the whole document alive, and all of them end with it.
// - A list object holds the children of one element that carry its item name, in order.
// - Since reads change the document (they add nodes, node objects and list contents),
//   every operation of a document, node or list object holds the document's lock, which
//   is recursive: threads may share a document. A caller whose several operations must see
//   one state, or who works on the DOM below a shared document, holds TXMLDocumentLock.

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknwn.h"
#include "platform/com/Variant.h"
#include "platform/xml/XmlDom.h"

#include <QString>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// Raised for look-ups that find nothing while automatic node creation is off:
// "Node '%s' not found".
class EXMLDocError : public Exception {
public:
    using Exception::Exception;
};

enum TXMLDocOption : uint32_t {
    doNodeAutoCreate = 0x01, // absent children and attributes are created when looked up
    doNodeAutoIndent = 0x02, // nested elements are indented when written
};
using TXMLDocOptions = uint32_t;

class IXMLDocument;

constexpr Guid IID_IXMLNode = "{BD54BF48-223B-4E80-9A46-27A2D70FE5F8}"_guid;
constexpr Guid IID_IXMLNodeCollection = "{53E2DF07-64DA-428B-8138-2B838C4CD5A0}"_guid;
constexpr Guid IID_IXMLDocument = "{6B9D251B-987C-4CF4-B07D-39D027611DD7}"_guid;

// The generic operations of every node object.
class IXMLNode : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IXMLNode;

    virtual QString GetNodeName() = 0;
    // The element's text; Null when it is empty.
    virtual Variant GetNodeValue() = 0;
    // Replaces the element's content by the value's text (Null: empty).
    virtual void SetNodeValue(const Variant& Value) = 0;
    virtual bool HasAttribute(const QString& Name) = 0;
    // The attribute's value; Null when it is absent or empty. Never adds it.
    virtual Variant GetAttribute(const QString& Name) = 0;
    // Null removes the attribute; any other value is stored as its text.
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0;
    // The first child element of that name in this element's namespace (see the rules
    // above for an absent one).
    virtual ComPtr<IXMLNode> GetChildNode(const QString& Name) = 0;
    virtual platform::xml::XmlElement GetDOMElement() = 0;
    virtual ComPtr<IXMLDocument> GetOwnerDocument() = 0;
    // The element as XML text, without XML declaration.
    virtual QString GetXML() = 0;

protected:
    ~IXMLNode() = default;
};

// The generic operations of every list object; they work on the item elements only.
class IXMLNodeCollection : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IXMLNodeCollection;

    virtual int GetCount() = 0;
    // Raises "List index out of bounds (%d)" for an index outside the list.
    virtual ComPtr<IXMLNode> GetNode(int Index) = 0;
    virtual void Clear() = 0;
    virtual void Delete(int Index) = 0;
    // The index the node had; -1 when it is no item of this list.
    virtual int Remove(IXMLNode* Node) = 0;

protected:
    ~IXMLNodeCollection() = default;
};

class IXMLDocument : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IXMLDocument;

    virtual TXMLDocOptions GetOptions() = 0;
    virtual void SetOptions(TXMLDocOptions Value) = 0;
    // The node object of the document element (a plain one until the document is bound);
    // none when the document has no element.
    virtual ComPtr<IXMLNode> GetDocumentElement() = 0;
    virtual platform::xml::XmlDocument& GetDOMDocument() = 0;
    // The whole document: a declaration of the version only, then the elements, UTF-8.
    virtual QString GetXML() = 0;
    // The same text as a file, written through a temporary file beside it.
    virtual void SaveToFile(const QString& FileName) = 0;

protected:
    ~IXMLDocument() = default;
};

// A new document without element, version "1.0".
ComPtr<IXMLDocument> NewXMLDocument();
// Parses XML text (already decoded); parse errors raise EXmlError.
ComPtr<IXMLDocument> LoadXMLData(const QString& Text);
// Parses a file in the encoding it declares.
ComPtr<IXMLDocument> LoadXMLDocument(const QString& FileName);

// ---------------------------------------------------------------------------------------
// Implementation bases of node and list classes

class TXMLDocument;
class TXMLNode;

// Makes the node object of one element.
using TXMLNodeClass = TXMLNode* (*)(TXMLDocument* Owner, const platform::xml::XmlElement& Element);

template <class T>
TXMLNode* XMLNodeClassOf(TXMLDocument* Owner, const platform::xml::XmlElement& Element)
{
    return new T(Owner, Element);
}

// One registration: a child element name and the class of its node objects.
struct TXMLChildClass {
    const char16_t* Name;
    TXMLNodeClass NodeClass;
};

// What every node object is besides its interface.
class TXMLNode {
public:
    TXMLNode(TXMLDocument* Owner, const platform::xml::XmlElement& Element);
    virtual ~TXMLNode();
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    virtual IXMLNode* NodeInterface() = 0;
    TXMLDocument* Owner() const { return owner_; }
    const platform::xml::XmlElement& Element() const { return element_; }

    // The node object of the first child of that name, of the registered class.
    TXMLNode* ChildNode(const QString& Name);
    template <class I>
    ComPtr<I> ChildNodeAs(const QString& Name)
    {
        return CheckedAs<I>(ChildNode(Name));
    }
    // The attribute's value (Null when empty); an absent attribute is added, empty.
    Variant AttributeNodeValue(const QString& Name);
    Variant AttributeValue(const QString& Name) const; // never adds
    // Null removes the attribute; any other value is stored as its text.
    void PutAttribute(const QString& Name, const Variant& Value);
    Variant NodeValue() const;
    void PutNodeValue(const Variant& Value);
    bool HasAttributeNamed(const QString& Name) const;
    QString NodeXml() const;

    // The document's lock, held until the guard ends.
    std::unique_lock<std::recursive_mutex> Guard() const;

    // The interface I of a node object; raises when the object has another class.
    template <class I>
    static ComPtr<I> CheckedAs(TXMLNode* Node)
    {
        I* typed = dynamic_cast<I*>(Node);
        if (!typed)
            RaiseWrongClass(Node);
        return ComPtr<I>(typed);
    }

protected:
    // The registrations of this class (what its construction hook registers).
    virtual std::span<const TXMLChildClass> ChildClasses() const { return {}; }

private:
    [[noreturn]] static void RaiseWrongClass(TXMLNode* Node);
    TXMLNodeClass ChildClassFor(const QString& Name) const;

    TXMLDocument* owner_;
    platform::xml::XmlElement element_;
};

// The list of the children of one element that carry one item name.
class TXMLNodeCollection {
public:
    TXMLNodeCollection(TXMLNode* Parent, const QString& ItemTag, TXMLNodeClass ItemClass);
    virtual ~TXMLNodeCollection();
    TXMLNodeCollection(const TXMLNodeCollection&) = delete;
    TXMLNodeCollection& operator=(const TXMLNodeCollection&) = delete;

    TXMLNode* Parent() const { return parent_; }
    int Count();
    TXMLNode* Node(int Index); // "List index out of bounds (%d)" outside the list
    // A new item element placed before the item now at Index; -1 (or the count) appends it
    // at the end of the parent.
    TXMLNode* AddItem(int Index);
    void ClearItems();
    void DeleteItem(int Index);
    int RemoveItem(IXMLNode* Node);

private:
    void Refresh();
    void Removed(qsizetype Index);

    TXMLNode* parent_;
    QString itemTag_;
    TXMLNodeClass itemClass_;
    std::vector<platform::xml::XmlElement> items_;
    quint64 generation_ = ~quint64(0);
};

// Implements IXMLNode and IUnknown for a node interface I (derived from IXMLNode).
template <class I>
class TXMLNodeImpl : public I, public TXMLNode {
public:
    using TXMLNode::TXMLNode;

    HRESULT QueryInterface(const Guid& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    QString GetNodeName() override { return Element().Name(); }
    Variant GetNodeValue() override { return NodeValue(); }
    void SetNodeValue(const Variant& Value) override { PutNodeValue(Value); }
    bool HasAttribute(const QString& Name) override { return HasAttributeNamed(Name); }
    Variant GetAttribute(const QString& Name) override { return AttributeValue(Name); }
    void SetAttribute(const QString& Name, const Variant& Value) override { PutAttribute(Name, Value); }
    ComPtr<IXMLNode> GetChildNode(const QString& Name) override { return ComPtr<IXMLNode>(ChildNode(Name)->NodeInterface()); }
    platform::xml::XmlElement GetDOMElement() override { return Element(); }
    ComPtr<IXMLDocument> GetOwnerDocument() override;
    QString GetXML() override { return NodeXml(); }

    IXMLNode* NodeInterface() override { return this; }
};

// Implements IXMLNodeCollection and IUnknown for a list interface I.
template <class I>
class TXMLNodeCollectionImpl : public I, public TXMLNodeCollection {
public:
    using TXMLNodeCollection::TXMLNodeCollection;

    HRESULT QueryInterface(const Guid& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    int GetCount() override { return Count(); }
    ComPtr<IXMLNode> GetNode(int Index) override { return ComPtr<IXMLNode>(Node(Index)->NodeInterface()); }
    void Clear() override { ClearItems(); }
    void Delete(int Index) override { DeleteItem(Index); }
    int Remove(IXMLNode* Node) override { return RemoveItem(Node); }
};

// A node object of an element that no class is registered for.
class TXMLPlainNode final : public TXMLNodeImpl<IXMLNode> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
};

// The document: owns the DOM and every node object made for its elements.
class TXMLDocument final : public TComObject<IXMLDocument> {
public:
    explicit TXMLDocument(platform::xml::XmlDocument Dom);

    TXMLDocOptions GetOptions() override { return options_; }
    void SetOptions(TXMLDocOptions Value) override { options_ = Value; }
    ComPtr<IXMLNode> GetDocumentElement() override;
    platform::xml::XmlDocument& GetDOMDocument() override { return dom_; }
    QString GetXML() override;
    void SaveToFile(const QString& FileName) override;

    // The node object of Element; made of NodeClass when the element has none yet.
    TXMLNode* NodeFor(const platform::xml::XmlElement& Element, TXMLNodeClass NodeClass);
    // Binds the document element to a root class, creating the element (named TagName, in
    // the default namespace NamespaceUri when one is given) when the document has none.
    // An element bound before to another class gets a node object of the root class.
    template <class TRoot>
    TRoot* BindRoot(const QString& TagName, const QString& NamespaceUri = QString())
    {
        const std::lock_guard guard(lock_);
        const platform::xml::XmlElement root = RootElement(TagName, NamespaceUri);
        if (auto* bound = dynamic_cast<TRoot*>(static_cast<TXMLNode*>(root.Slot())))
            return bound;
        return static_cast<TRoot*>(Adopt(root, XMLNodeClassOf<TRoot>));
    }
    // The document's lock, held until the guard ends.
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(lock_); }

private:
    ~TXMLDocument() override;
    platform::xml::XmlElement RootElement(const QString& TagName, const QString& NamespaceUri);
    TXMLNode* Adopt(const platform::xml::XmlElement& Element, TXMLNodeClass NodeClass);
    platform::xml::XmlWriteOptions WriteOptions() const;

    std::recursive_mutex lock_;
    // Declared in this order so that the node objects end before the DOM they point into.
    platform::xml::XmlDocument dom_;
    std::vector<std::unique_ptr<TXMLNode>> nodes_;
    std::atomic<TXMLDocOptions> options_ = doNodeAutoCreate | doNodeAutoIndent;
};

// The document implementation behind an IXMLDocument; raises for any other object.
TXMLDocument* XMLDocumentOf(IXMLDocument* Doc);

// Holds the lock of a node's or a document's document while it lives (none for null), so
// that several operations see one state of a document other threads share.
class TXMLDocumentLock {
public:
    explicit TXMLDocumentLock(IXMLNode* Node);
    explicit TXMLDocumentLock(IXMLDocument* Doc);

private:
    ComPtr<IXMLDocument> doc_; // keeps the lock alive as long as it is held
    std::unique_lock<std::recursive_mutex> guard_;
};

template <class I>
HRESULT TXMLNodeImpl<I>::QueryInterface(const Guid& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && !platform::com::ChainHas<I>(iid))
        return E_NOINTERFACE;
    *object = static_cast<I*>(this);
    AddRef();
    return S_OK;
}

template <class I>
ULONG TXMLNodeImpl<I>::AddRef()
{
    return Owner()->AddRef();
}

template <class I>
ULONG TXMLNodeImpl<I>::Release()
{
    return Owner()->Release();
}

template <class I>
ComPtr<IXMLDocument> TXMLNodeImpl<I>::GetOwnerDocument()
{
    return ComPtr<IXMLDocument>(Owner());
}

template <class I>
HRESULT TXMLNodeCollectionImpl<I>::QueryInterface(const Guid& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && !platform::com::ChainHas<I>(iid))
        return E_NOINTERFACE;
    *object = static_cast<I*>(this);
    AddRef();
    return S_OK;
}

template <class I>
ULONG TXMLNodeCollectionImpl<I>::AddRef()
{
    return Parent()->Owner()->AddRef();
}

template <class I>
ULONG TXMLNodeCollectionImpl<I>::Release()
{
    return Parent()->Owner()->Release();
}
