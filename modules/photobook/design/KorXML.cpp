/*
 * Keeps an element tree in memory and moves it to and from a byte stream. Attribute calls search
 * and cut an element's raw text directly, so there is no parsed attribute list to keep in step.
 * The reader turns bytes into tags and tags into elements, and hangs each below the innermost open
 * one; ReadHeader comes first, because it consumes the declaration and picks the decoding for
 * later tags. The writer works the other way, through a buffer that must be flushed before the
 * stream is complete.
 */
#include "modules/photobook/design/KorXML.h"

#include <algorithm>

namespace {

const char* const InvalidFormat = "Invalid file format";

[[noreturn]] void Invalid()
{
    throw EKorXMLError(QString::fromLatin1(InvalidFormat));
}

// Upper case of ASCII letters only, so positions in the text stay the same.
QString AsciiUpper(const QString& s)
{
    QString r = s;
    // QString::toUpper would turn one 'ß' into "SS", and the offsets that GetProp and SetProp
    // carry over to Text would then be wrong.
    for (QChar& c : r)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return r;
}

bool IsBlank(QChar c)
{
    return c == u' ';
}

// ISO-8859-1 bytes; what that cannot carry becomes a character reference.
void AppendLatin1(QByteArray& out, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 256) {
            out += char(c);
            continue;
        }
        char32_t code = c;
        // A surrogate pair is taken as one character, with ++i skipping its second half: D83D DE00
        // gives the single number 128512. Two separate references would be refused by AppendCode
        // on reading.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text[++i].unicode());
        out += "&#" + QByteArray::number(uint(code)) + ';';
    }
}

// The characters of a reference's code; false for none.
bool AppendCode(QString& out, uint code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    const char32_t c = code;
    out += QString::fromUcs4(&c, 1);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TKorXMLItem

std::shared_ptr<TKorXMLItem> TKorXMLItem::Create(const QString& Name)
{
    std::shared_ptr<TKorXMLItem> item(new TKorXMLItem());
    item->name_ = Name;
    return item;
}

// Goes through Clear so that a deep tree is not released by nested destructors. Children held
// elsewhere live on with a null parent.
TKorXMLItem::~TKorXMLItem()
{
    Clear();
}

TKorXMLItem* TKorXMLItem::GetItems(int Index) const
{
    return Index >= 0 && size_t(Index) < items_.size() ? items_[size_t(Index)].get() : nullptr;
}

std::shared_ptr<TKorXMLItem> TKorXMLItem::ItemPtr(int Index) const
{
    return Index >= 0 && size_t(Index) < items_.size() ? items_[size_t(Index)] : nullptr;
}

void TKorXMLItem::Detach(const TKorXMLItem* Child)
{
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == Child; });
    if (it != items_.end())
        items_.erase(it);
}

void TKorXMLItem::SetParent(TKorXMLItem* Value)
{
    // Detach can drop the list's pointer, which may be the only one; without this copy the
    // assignment to parent_ could write to a freed object.
    const std::shared_ptr<TKorXMLItem> keep = weak_from_this().lock();
    if (parent_)
        parent_->Detach(this);
    parent_ = Value;
}

TKorXMLItem* TKorXMLItem::Add()
{
    std::shared_ptr<TKorXMLItem> child = Create();
    AddItem(child);
    return child.get();
}

void TKorXMLItem::AddItem(const std::shared_ptr<TKorXMLItem>& Item)
{
    if (!Item || Item.get() == this)
        return;
    // An ancestor added below itself would own itself (a leaf is no one's ancestor).
    if (!Item->items_.empty())
        for (const TKorXMLItem* p = parent_; p; p = p->parent_)
            if (p == Item.get())
                return;
    const std::shared_ptr<TKorXMLItem> keep = Item;
    TKorXMLItem* old = Item->parent_;
    items_.push_back(keep);
    if (old) {
        auto& list = old->items_;
        // The first entry is the old place (for an own child the new one is the last).
        auto it = std::find(list.begin(), list.end(), keep);
        // With children A, B, adding A again gives A, B, A, and erasing the first match leaves B,
        // A. If the first match is already the last entry of this list, the element had this
        // parent through SetParent without being listed; the match is then the new entry and has
        // to stay.
        if (it != list.end() && !(old == this && it == list.end() - 1))
            list.erase(it);
    }
    Item->parent_ = this;
}

void TKorXMLItem::InsertItem(int Index, const std::shared_ptr<TKorXMLItem>& Item)
{
    AddItem(Item);
    // AddItem may have refused the element; the last entry is then some other child and must not
    // be moved.
    if (items_.empty() || items_.back() != Item)
        return;
    const int to = std::clamp(Index, 0, int(items_.size()) - 1);
    // Moves the last entry to its place and shifts the ones behind it: A, B, C, X with Index 1
    // becomes A, X, B, C.
    std::rotate(items_.begin() + to, items_.end() - 1, items_.end());
}

int TKorXMLItem::Find(const QString& Name) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->name_.compare(Name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TKorXMLItem* TKorXMLItem::FindItem(const QString& Name)
{
    const int i = Find(Name);
    if (i >= 0)
        return items_[size_t(i)].get();
    TKorXMLItem* item = Add();
    item->name_ = Name;
    return item;
}

int TKorXMLItem::IndexOf(const TKorXMLItem* Item) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == Item)
            return int(i);
    return -1;
}

TKorXMLItem* TKorXMLItem::Root()
{
    TKorXMLItem* r = this;
    while (r->parent_)
        r = r->parent_;
    return r;
}

void TKorXMLItem::Clear()
{
    // Without recursion: scripts may build trees of any depth.
    std::vector<std::shared_ptr<TKorXMLItem>> pending = std::move(items_);
    items_.clear();
    while (!pending.empty()) {
        // Moved out, not copied, so that the use count below does not include the entry in
        // pending.
        std::shared_ptr<TKorXMLItem> c = std::move(pending.back());
        pending.pop_back();
        c->parent_ = nullptr;
        // A count of one means that only c still holds the child, so its own children join the
        // work list and c dies with an empty one. A child held elsewhere keeps its whole subtree
        // and becomes a root.
        if (c.use_count() == 1) {
            for (auto& g : c->items_)
                pending.push_back(std::move(g));
            c->items_.clear();
        }
    }
}

// Replaces the contents only; the place under the parent stays. A null Source removes the children
// but keeps name, Text and Data.
void TKorXMLItem::Assign(const TKorXMLItem* Source)
{
    if (Source == this)
        return;
    Clear();
    if (!Source)
        return;
    name_ = Source->name_;
    Text = Source->Text;
    Data = Source->Data;
    // Pairs of a source element and its copy that still lacks children. Each child list is copied
    // front to back, so siblings keep their order although the stack visits the last one first.
    std::vector<std::pair<const TKorXMLItem*, TKorXMLItem*>> pending{{Source, this}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        for (const auto& c : from->items_) {
            TKorXMLItem* copy = to->Add();
            copy->name_ = c->name_;
            copy->Text = c->Text;
            copy->Data = c->Data;
            pending.push_back({c.get(), copy});
        }
    }
}

QString TKorXMLItem::Escape(const QString& Value)
{
    QString r;
    r.reserve(Value.size());
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const char16_t c = Value[i].unicode();
        // Codes 34, 38, 60 and 62 are '"', '&', '<' and '>'. Escaping the quote lets GetProp stop
        // at the next one, and escaping '>' lets ReadTag end a tag at the first '>' without
        // looking at quotes.
        if (c == 9 || c == 10 || c == 13 || c == 34 || c == 38 || c == 60 || c == 62) {
            r += QStringLiteral("&#%1;").arg(int(c));
        } else if (c < 32) {
            // No XML 1.0 document can carry these, not even as references.
        } else if (c < 256) {
            r += QChar(c);
        } else {
            // Code points above 65535 arrive as two units and are written as one number; a half
            // without its partner is no character and is dropped.
            char32_t code = c;
            if (QChar::isHighSurrogate(c) && i + 1 < Value.size() && Value[i + 1].isLowSurrogate())
                code = QChar::surrogateToUcs4(c, Value[++i].unicode());
            else if (QChar::isSurrogate(c))
                continue;
            r += QStringLiteral("&#%1;").arg(uint(code));
        }
    }
    return r;
}

// Makes a single pass, so decoded text is not decoded again: '&#38;lt;' gives '&lt;', not '<'. An
// '&' that starts no known entity stays as it is, while a closed numeric reference with a bad
// number raises an error.
QString TKorXMLItem::Unescape(const QString& Value)
{
    static const struct {
        const char* Name;
        char16_t Char;
    } named[] = {{"quot;", u'"'}, {"amp;", u'&'}, {"lt;", u'<'}, {"gt;", u'>'}, {"apos;", u'\''}};
    QString r;
    r.reserve(Value.size());
    const qsizetype n = Value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Value[i];
        if (c != u'&' || i + 1 >= n) {
            r += c;
            continue;
        }
        if (Value[i + 1] == u'#' && n - 1 - i >= 3) {
            const qsizetype semi = Value.indexOf(u';', i + 2);
            if (semi < 0) {
                // No end: the rest stays as it is.
                r += QStringView(Value).mid(i);
                return r;
            }
            const QString digits = Value.mid(i + 2, semi - i - 2);
            bool ok = false;
            uint code = 0;
            if (digits.startsWith(u'x') || digits.startsWith(u'X'))
                code = digits.mid(1).toUInt(&ok, 16);
            else if (!digits.isEmpty() && digits[0].isDigit())
                code = digits.toUInt(&ok, 10);
            if (!ok || !AppendCode(r, code))
                throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(digits));
            i = semi;
            continue;
        }
        bool done = false;
        for (const auto& e : named) {
            const QLatin1String name(e.Name);
            if (QStringView(Value).mid(i + 1, name.size()) == name) {
                r += QChar(e.Char);
                i += name.size();
                done = true;
                break;
            }
        }
        if (!done)
            r += c;
    }
    return r;
}

// Searches for blank, name, '=' and '"' as one key, so single quotes or blanks around '=' do not
// match. The blank put in front of the text lets an attribute at its very start match as well.
QString TKorXMLItem::GetProp(const QString& Name) const
{
    const QString key = u' ' + AsciiUpper(Name) + QStringLiteral("=\"");
    const QString hay = u' ' + AsciiUpper(Text);
    const qsizetype at = hay.indexOf(key);
    if (at < 0)
        return QString();
    // Positions in hay are those in Text plus one.
    const qsizetype from = at + key.size() - 1;
    // In ' id="7"' the key is five characters long and found at 1, so from is 5, the place of the
    // 7. Without a closing quote the value runs to the end.
    qsizetype to = Text.indexOf(u'"', from);
    if (to < 0)
        to = Text.size();
    return Unescape(Text.mid(from, to - from));
}

// An existing attribute is replaced in place, so the order of the others stays; a new one goes to
// the end. The name is written in the letter case given now.
void TKorXMLItem::SetProp(const QString& Name, const QString& Value)
{
    const QString key = u' ' + AsciiUpper(Name) + QStringLiteral("=\"");
    const QString hay = u' ' + AsciiUpper(Text);
    const QString pair = Name + QStringLiteral("=\"") + Escape(Value) + u'"';
    const qsizetype at = hay.indexOf(key);
    qsizetype insertAt = Text.size();
    if (at >= 0) {
        insertAt = at; // the name's place in Text
        const qsizetype valueFrom = at + key.size() - 1;
        qsizetype close = Text.indexOf(u'"', valueFrom);
        close = close < 0 ? Text.size() : close + 1;
        Text.remove(insertAt, close - insertAt);
    }
    QString insert = pair;
    // Later searches look for this blank in front of a name. At position 0 none is needed, since
    // the searches and WriteItem supply it.
    if (insertAt > 0 && !IsBlank(Text[insertAt - 1]))
        insert.prepend(u' ');
    Text.insert(insertAt, insert);
}

bool TKorXMLItem::PropExists(const QString& Name) const
{
    return (u' ' + AsciiUpper(Text)).contains(u' ' + AsciiUpper(Name) + QStringLiteral("=\""));
}

// ---------------------------------------------------------------------------------------
// TKorXMLReader

TKorXMLReader::TKorXMLReader(TStream& Stream) : stream_(Stream)
{
    start_ = stream_.Position();
    size_ = stream_.Size();
    buffer_.resize(4096);
}

TKorXMLReader::~TKorXMLReader()
{
    try {
        stream_.SetPosition(start_);
    } catch (...) {
        // A stream that cannot seek back keeps its place.
    }
}

bool TKorXMLReader::NextByte(char& C)
{
    if (index_ >= fill_) {
        const int64_t got = stream_.Read(buffer_.data(), buffer_.size());
        fill_ = int(std::max<int64_t>(got, 0));
        index_ = 0;
        if (fill_ == 0)
            return false;
    }
    C = buffer_[index_++];
    return true;
}

void TKorXMLReader::ReadTag(QString& Name, QString& Text)
{
    Name.clear();
    Text.clear();
    char c = 0;
    for (;;) {
        // Character data between tags is not kept.
        do {
            if (!NextByte(c))
                return;
        } while (c != '<');
        QByteArray tag;
        bool comment = false;
        int dashes = 0;
        for (;;) {
            // The end of the data inside a tag or comment is an error; between tags it is a normal
            // end and leaves Name empty.
            if (!NextByte(c))
                Invalid();
            if (comment) {
                if (c == '-') {
                    // A third dash in a row starts the count anew.
                    dashes = dashes == 2 ? 1 : dashes + 1;
                } else {
                    if (c == '>' && dashes == 2)
                        break;
                    dashes = 0;
                }
                continue;
            }
            if (c == '>')
                break;
            if (c == '<')
                Invalid();
            tag += c;
            // Recognised the moment the marker is complete, so that a '<' or '>' in the comment's
            // text is not taken for a tag limit.
            if (tag.size() == 3 && tag == "!--")
                comment = true;
        }
        if (comment)
            continue;
        // The attribute searches know only the blank, so tabs and line ends must become blanks.
        // Working on bytes suits UTF-8 too, whose multi-byte characters hold no byte below 128.
        for (char& b : tag)
            if (b == '\t' || b == '\r' || b == '\n')
                b = ' ';
        while (tag.endsWith(' '))
            tag.chop(1);
        const QString text = utf8_ ? QString::fromUtf8(tag) : QString::fromLatin1(tag);
        const qsizetype blank = text.indexOf(u' ');
        if (blank < 0) {
            Name = text;
        } else {
            Name = text.left(blank);
            Text = text.mid(blank);
        }
        return;
    }
}

void TKorXMLReader::ReadHeader()
{
    QString name, text;
    ReadTag(name, text);
    if (!name.startsWith(QLatin1String("?xml")))
        Invalid();
    const QString upper = AsciiUpper(text);
    utf8_ = upper.contains(QLatin1String("ENCODING=\"UTF-8\"")) || upper.contains(QLatin1String("ENCODING='UTF-8'"));
}

int TKorXMLReader::ReadElement(TKorXMLItem& Item)
{
    QString name, text;
    ReadTag(name, text);
    Item.SetName(name);
    Item.Text = text;
    lastTag_ = name;
    if (name.isEmpty() || name.startsWith(u'/'))
        return 0;
    // '<a/>' has no blank and arrives as the name 'a/', while in '<a b="1"/>' the slash ends the
    // text.
    if (name.endsWith(u'/')) {
        while (name.endsWith(u'/'))
            name.chop(1);
        Item.SetName(name);
        return 1;
    }
    if (text.endsWith(u'/')) {
        text.chop(1);
        Item.Text = text;
        return 1;
    }
    return 2;
}

// Keeps the chain of open elements in a vector, innermost last. Children that Item already has
// stay, and those read are added after them.
void TKorXMLReader::ReadRootItem(TKorXMLItem& Item)
{
    const int first = ReadElement(Item);
    // An end tag where the document's element belongs.
    if (first == 0 && !lastTag_.isEmpty())
        Invalid();
    if (first != 2)
        return;
    std::vector<TKorXMLItem*> open{&Item};
    while (!open.empty()) {
        std::shared_ptr<TKorXMLItem> child = TKorXMLItem::Create();
        const int r = ReadElement(*child);
        if (r == 0) {
            TKorXMLItem* done = open.back();
            open.pop_back();
            // An end tag must name the innermost open element. At the end of the data lastTag_ is
            // empty, and each further round closes one more element until none is open.
            if (!lastTag_.isEmpty() && lastTag_.mid(1).compare(done->GetName(), Qt::CaseInsensitive) != 0)
                Invalid();
            continue;
        }
        // The parent must own the child before its plain pointer goes into open, because the local
        // shared_ptr ends with this round.
        open.back()->AddItem(child);
        if (r == 2) {
            // The root counts too, so at most 4096 elements are open at once.
            if (open.size() >= size_t(MaxDepth))
                Invalid();
            open.push_back(child.get());
        }
    }
}

// ---------------------------------------------------------------------------------------
// TKorXMLWriter

TKorXMLWriter::TKorXMLWriter(TStream& Stream) : stream_(Stream) {}

TKorXMLWriter::~TKorXMLWriter()
{
    try {
        FlushBuffer();
    } catch (...) {
        // Nothing to report to from a destructor; WriteRootItem flushes itself.
    }
}

void TKorXMLWriter::WriteHeader()
{
    WriteLn(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
}

// Writes the start tag only, closed by '/>' when there are no children; WriteRootItem adds the end
// tag.
void TKorXMLWriter::WriteItem(const TKorXMLItem& Item, int Indent)
{
    QString line = AutoIndent ? QString(Indent, u' ') : QString();
    line += u'<' + Item.GetName();
    if (!Item.Text.isEmpty() && !Item.Text.startsWith(u' '))
        line += u' ';
    line += Item.Text;
    line += Item.GetCount() > 0 ? QStringLiteral(">") : QStringLiteral("/>");
    WriteLn(line);
}

void TKorXMLWriter::WriteRootItem(const TKorXMLItem& Item)
{
    // Without recursion, as the tree is freed.
    struct Open {
        const TKorXMLItem* Item;
        int Next;
        int Indent;
    };
    WriteItem(Item, 0);
    std::vector<Open> open;
    if (Item.GetCount() > 0)
        open.push_back({&Item, 0, 0});
    while (!open.empty()) {
        Open& top = open.back();
        if (top.Next >= top.Item->GetCount()) {
            const QString indent = AutoIndent ? QString(top.Indent, u' ') : QString();
            WriteLn(indent + QStringLiteral("</") + top.Item->GetName() + u'>');
            open.pop_back();
            continue;
        }
        // Next advances before the child is written, and indent is computed here because push_back
        // below may move the vector and leave top dangling.
        const TKorXMLItem* child = top.Item->GetItems(top.Next++);
        const int indent = top.Indent + 2;
        WriteItem(*child, indent);
        if (child->GetCount() > 0)
            open.push_back({child, 0, indent});
    }
    FlushBuffer();
}

void TKorXMLWriter::WriteLn(const QString& Text)
{
    AppendLatin1(buffer_, Text);
    if (AutoIndent)
        buffer_ += "\r\n";
    // Checked after appending, so a long line is passed on whole and the buffer may exceed 4096
    // bytes for a moment.
    if (buffer_.size() > 4096)
        FlushBuffer();
}

void TKorXMLWriter::FlushBuffer()
{
    if (buffer_.isEmpty())
        return;
    stream_.WriteBuffer(buffer_.constData(), buffer_.size());
    buffer_.clear();
}

// ---------------------------------------------------------------------------------------

QString KorXMLToText(const TKorXMLItem& Item, bool WithHeader)
{
    TMemoryStream stream;
    {
        TKorXMLWriter writer(stream);
        if (WithHeader)
            writer.WriteHeader();
        writer.WriteRootItem(Item);
    }
    // Each ISO-8859-1 byte equals the code point of the same number, and characters beyond that
    // range are references by now.
    return QString::fromLatin1(stream.Memory());
}

void KorXMLFromText(const QString& Text, TKorXMLItem& Item)
{
    QByteArray bytes;
    AppendLatin1(bytes, Text);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.constData(), bytes.size());
    stream.SetPosition(0);
    TKorXMLReader reader(stream);
    reader.ReadHeader();
    reader.ReadRootItem(Item);
}
