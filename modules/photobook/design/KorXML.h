#pragma once
// The small XML element tree of script designs: elements with a name, the raw attribute
// text of their start tag and child elements, and a streaming reader and writer for it.
// It keeps no character data, namespaces, CDATA or processing instructions.
//
// Texts: attribute values are stored escaped in the raw text. Line feed, carriage return,
// tab, '"', '<', '>', '&' and every character beyond ISO-8859-1 become decimal character
// references ("&#38;"), so written documents are well-formed ISO-8859-1 that loses nothing.
// Reading a value decodes decimal and hexadecimal references and the five predefined
// entities back to Unicode.
//
// Ownership: a parent owns its children through shared pointers; script objects refer to
// elements weakly (TScriptProcessor), so a freed element fails cleanly in a script. Trees
// of any depth are freed, copied and written without recursion.
//
//   auto root = TKorXMLItem::Create("pressentation");
//   root->Add()->SetProp("title", "Tom & Jerry");
//   TMemoryStream s; TKorXMLWriter w(s); w.WriteHeader(); w.WriteRootItem(*root);
//   s.SetPosition(0); TKorXMLReader r(s); r.ReadHeader(); r.ReadRootItem(*copy);
//
// The reader takes outside files: malformed input raises EKorXMLError "Invalid file
// format" (and the tree keeps what was read before); tags of any length and files of any
// size are read through a fixed buffer; nesting deeper than MaxDepth is refused.

#include "common/base/XClasses.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class EKorXMLError : public Exception {
public:
    using Exception::Exception;
};

class TKorXMLItem : public std::enable_shared_from_this<TKorXMLItem> {
public:
    static std::shared_ptr<TKorXMLItem> Create(const QString& Name = QString());
    ~TKorXMLItem();
    TKorXMLItem(const TKorXMLItem&) = delete;
    TKorXMLItem& operator=(const TKorXMLItem&) = delete;

    // The owner's own pointer: copied by Assign, never looked at.
    void* Data = nullptr;
    // The raw attribute text: everything between the name and the end of the start tag,
    // values escaped.
    QString Text;

    const QString& GetName() const { return name_; }
    void SetName(const QString& Value) { name_ = Value; }
    int GetCount() const { return int(items_.size()); }
    // The child at Index; null outside 0 .. Count - 1.
    TKorXMLItem* GetItems(int Index) const;
    std::shared_ptr<TKorXMLItem> ItemPtr(int Index) const;
    TKorXMLItem* GetParent() const { return parent_; }
    // Takes the element out of its parent's list and sets the new parent without adding
    // it to that parent's list. The caller keeps the element alive.
    void SetParent(TKorXMLItem* Value);

    // A new last child, without a name.
    TKorXMLItem* Add();
    // Appends Item as the last child; taken from its previous parent (an own child moves
    // to the end).
    void AddItem(const std::shared_ptr<TKorXMLItem>& Item);
    // AddItem, then moved to Index.
    void InsertItem(int Index, const std::shared_ptr<TKorXMLItem>& Item);
    // Index of the first child of that name, case ignored; -1 when none.
    int Find(const QString& Name) const;
    // That child, or a new one of that name appended.
    TKorXMLItem* FindItem(const QString& Name);
    int IndexOf(const TKorXMLItem* Item) const;
    TKorXMLItem* Root();
    void Clear();
    // Clear, then a copy of name, text, data and all descendants of Source.
    void Assign(const TKorXMLItem* Source);

    // Attribute access; names compare without regard to case and only at the start of an
    // attribute. GetProp of a missing attribute answers an empty text. A malformed
    // reference raises EConvertError.
    QString GetProp(const QString& Name) const;
    void SetProp(const QString& Name, const QString& Value);
    bool PropExists(const QString& Name) const;

    static QString Escape(const QString& Value);
    static QString Unescape(const QString& Value);

private:
    TKorXMLItem() = default;
    void Detach(const TKorXMLItem* Child);

    QString name_;
    TKorXMLItem* parent_ = nullptr;
    std::vector<std::shared_ptr<TKorXMLItem>> items_;
};

class TKorXMLReader {
public:
    static constexpr int MaxDepth = 4096;

    explicit TKorXMLReader(TStream& Stream);
    // Puts the stream back to where reading started.
    ~TKorXMLReader();
    TKorXMLReader(const TKorXMLReader&) = delete;
    TKorXMLReader& operator=(const TKorXMLReader&) = delete;

    // Reads the first tag, which must be the XML declaration; its encoding (ISO-8859-1
    // unless it names UTF-8) decodes the rest.
    void ReadHeader();
    // The next tag's name and attribute text; an empty name at the end of the data.
    void ReadTag(QString& Name, QString& Text);
    // One element with all its descendants into Item.
    void ReadRootItem(TKorXMLItem& Item);

private:
    bool NextByte(char& C);
    // 0: end of data or an end tag, 1: element without children, 2: element with children.
    int ReadElement(TKorXMLItem& Item);

    TStream& stream_;
    int64_t start_ = 0;
    int64_t size_ = 0;
    QByteArray buffer_;
    int fill_ = 0;
    int index_ = 0;
    QString lastTag_;
    bool utf8_ = false;
};

class TKorXMLWriter {
public:
    explicit TKorXMLWriter(TStream& Stream);
    ~TKorXMLWriter();
    TKorXMLWriter(const TKorXMLWriter&) = delete;
    TKorXMLWriter& operator=(const TKorXMLWriter&) = delete;

    // Line breaks and indents; off unless set (the engine writes without).
    bool AutoIndent = false;

    void WriteHeader();
    // The element and all its descendants; flushes.
    void WriteRootItem(const TKorXMLItem& Item);
    void WriteItem(const TKorXMLItem& Item, int Indent);
    void WriteLn(const QString& Text);
    void FlushBuffer();

private:
    TStream& stream_;
    QByteArray buffer_;
};

// The tree as text: with or without the declaration, no line breaks.
QString KorXMLToText(const TKorXMLItem& Item, bool WithHeader);
// Reads text written as above into Item (ReadHeader, ReadRootItem); EKorXMLError when
// malformed.
void KorXMLFromText(const QString& Text, TKorXMLItem& Item);
