/*
 * Turns the text values of a design into lengths, colours, font styles, text functions and filter
 * entries, and keeps named styles. The parsers hold no state and treat bad input differently:
 * lengths, font styles and unknown colour names quietly fall back, while broken numbers in a
 * colour raise EConvertError. A style stores its values as unparsed text, in an array that runs
 * parallel to one shared list of property names.
 */
#include "modules/photobook/design/OvdContent.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace {

int Component(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(t));
    // Numbers out of range are limited, not refused: 300 becomes 255. Argb depends on this, since
    // a larger value would spill into the neighbouring byte.
    return std::clamp(v, 0, 255);
}

int HexPair(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 16);
    if (!ok || text.size() != 2)
        throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(text));
    return v;
}

// The arguments between the opening parenthesis at From and the next ')' (or the end).
QStringList Arguments(const QString& text, qsizetype from)
{
    qsizetype close = text.indexOf(u')', from);
    if (close < 0)
        close = text.size();
    return text.mid(from, close - from).split(u',');
}

TGPColor Argb(int a, int r, int g, int b)
{
    // The casts come before the shifts because 255 shifted left by 24 does not fit a signed 32-bit
    // int.
    return (TGPColor(a) << 24) | (TGPColor(r) << 16) | (TGPColor(g) << 8) | TGPColor(b);
}

} // namespace

TOVDLength ParseLength(const QString& Text)
{
    const QString t = Text.trimmed().toLower();
    if (t.isEmpty() || t == u'*' || t == QLatin1String("auto"))
        return {};
    bool ok = false;
    const double whole = t.toDouble(&ok);
    if (ok)
        return {uPixel, whole};
    // Percentages are whole numbers: '50%' gives 50, and text that is no integer gives 0 percent.
    if (t.endsWith(u'%')) {
        const int v = t.chopped(1).toInt(&ok);
        return {uPercent, ok ? double(v) : 0.0};
    }
    static const char* const units[] = {"mm", "cm", "in", "pt", "pc", "px", "em"};
    const QString suffix = t.right(2);
    for (int i = 0; i < 7; ++i) {
        if (suffix != QLatin1String(units[i]))
            continue;
        const double v = t.chopped(2).toDouble(&ok);
        if (!ok || t.size() < 3)
            return {};
        // The unit number is the place in units plus one, so '2.5cm' gives unit 2 and value 2.5.
        // Reordering that table would change the units.
        return {i + 1, v};
    }
    return {};
}

TGPColor ParseColor(const QString& Text, TGPColor Default)
{
    const QString t = Text.trimmed().toLower();
    if (t.isEmpty())
        return Default;
    // '#ff8000' is cut into ff, 80 and 00 and becomes FFFF8000 with full alpha. A short form such
    // as '#fff' leaves a pair incomplete, and HexPair raises an error.
    if (t.startsWith(u'#'))
        return Argb(255, HexPair(t.mid(1, 2)), HexPair(t.mid(3, 2)), HexPair(t.mid(5, 2)));
    if (t.startsWith(QLatin1String("rgb("))) {
        const QStringList c = Arguments(t, 4);
        if (c.size() < 3)
            throw EConvertError(QStringLiteral("'%1' is not a valid colour").arg(t));
        return Argb(255, Component(c[0]), Component(c[1]), Component(c[2]));
    }
    if (t.startsWith(QLatin1String("argb("))) {
        const QStringList c = Arguments(t, 5);
        if (c.size() < 4)
            throw EConvertError(QStringLiteral("'%1' is not a valid colour").arg(t));
        return Argb(Component(c[0]), Component(c[1]), Component(c[2]), Component(c[3]));
    }
    static const struct {
        const char* Name;
        TGPColor Rgb;
    } names[] = {{"aqua", 0x00FFFF},   {"black", 0x000000}, {"blue", 0x0000FF},  {"fuchsia", 0xFF00FF},
                 {"gray", 0x808080},   {"green", 0x008000}, {"lime", 0x00FF00},  {"maroon", 0x800000},
                 {"navy", 0x000080},   {"olive", 0x808000}, {"purple", 0x800080}, {"red", 0xFF0000},
                 {"silver", 0xC0C0C0}, {"teal", 0x008080},  {"white", 0xFFFFFF}, {"yellow", 0xFFFF00}};
    for (const auto& n : names)
        if (t == QLatin1String(n.Name))
            return 0xFF000000u | n.Rgb;
    return Default;
}

// Compares exactly, so 'Bold' gives 0, the same as 'regular'. The 3 of 'bold-italic' is the sum of
// bold 1 and italic 2.
int ParseFontStyle(const QString& Text)
{
    static const struct {
        const char* Name;
        int Style;
    } styles[] = {{"regular", 0}, {"bold", 1}, {"italic", 2}, {"bold-italic", 3}, {"underline", 4}, {"strikeout", 8}};
    for (const auto& s : styles)
        if (Text == QLatin1String(s.Name))
            return s.Style;
    return 0;
}

// 'image(12,title)' gives tftImage with the text '12' and the number 1. Type and Params are reset
// first, so an early return leaves a defined result.
void ParseTextFunction(const QString& Value, TTextFuncType& Type, QVariantList& Params)
{
    const QString v = Value.trimmed();
    Type = tftUnknown;
    Params.clear();
    auto field = [](const QString& name, bool withDate) {
        if (name == QLatin1String("title"))
            return 1;
        if (name == QLatin1String("description"))
            return 2;
        if (withDate && name == QLatin1String("date"))
            return 3;
        return -1;
    };
    for (const bool image : {true, false}) {
        const QLatin1String head = image ? QLatin1String("image(") : QLatin1String("map(");
        if (!v.startsWith(head))
            continue;
        const qsizetype comma = v.indexOf(u',', head.size());
        if (comma < 0)
            return; // cannot be split: unknown
        qsizetype close = v.indexOf(u')', comma + 1);
        if (close < 0)
            close = v.size();
        const QString item = v.mid(head.size(), comma - head.size());
        const QString name = v.mid(comma + 1, close - comma - 1).trimmed();
        Type = image ? tftImage : tftMap;
        // 'map(3,date)' gives '3' and -1, because the date counts for images only. An unknown
        // field name does not make the whole function unknown.
        Params = {item, field(name, image)};
        return;
    }
    if (v.startsWith(QLatin1String("page("))) {
        qsizetype close = v.indexOf(u')', 5);
        if (close < 0)
            close = v.size();
        Type = tftPageNumber;
        Params = {v.mid(5, close - 5)};
    }
}

// 'blur(3, 5);;Gray' gives blur with the arguments 3 and 5, then gray with none; the empty part is
// skipped. The split at ';' comes before the parentheses are looked at, so an argument cannot
// contain one.
std::vector<TOVDFilterEntry> ParseFilterList(const QString& Text)
{
    std::vector<TOVDFilterEntry> entries;
    for (const QString& part : Text.trimmed().split(u';')) {
        const QString p = part.trimmed();
        if (p.isEmpty())
            continue;
        TOVDFilterEntry e;
        const qsizetype open = p.indexOf(u'(');
        e.Name = (open < 0 ? p : p.left(open)).trimmed().toLower();
        if (open >= 0)
            for (const QString& a : Arguments(p, open + 1))
                e.Arguments << a.trimmed();
        entries.push_back(std::move(e));
    }
    return entries;
}

// ---------------------------------------------------------------------------------------

const QStringList& TOvdStyle::TextProperties()
{
    // A name's place here is the place of its value in values_, which therefore needs a slot for
    // each name.
    static const QStringList names = {
        "BorderLeftColor", "BorderTopColor", "BorderRightColor", "BorderBottomColor", "BorderLeftStyle",
        "BorderTopStyle", "BorderRightStyle", "BorderBottomStyle", "BorderLeftWidth", "BorderTopWidth",
        "BorderRightWidth", "BorderBottomWidth", "MarginLeft", "MarginTop", "MarginRight", "MarginBottom",
        "PaddingLeft", "PaddingTop", "PaddingRight", "PaddingBottom", "Left", "Top", "Width", "Height",
        "VerticalAlign", "HorizontalAlign", "FontFamily", "FontSize", "FontWeight", "FontStyle", "FontColor",
        "BackgroundColor", "Position"};
    return names;
}

namespace {
qsizetype PropertyIndex(const QString& Property)
{
    const QStringList& names = TOvdStyle::TextProperties();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].compare(Property, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
} // namespace

// An unknown property reads as empty text, just like one set to empty; the result of Set tells
// whether a name is known.
QString TOvdStyle::Get(const QString& Property) const
{
    const qsizetype i = PropertyIndex(Property);
    return i < 0 ? QString() : values_[size_t(i)];
}

bool TOvdStyle::Set(const QString& Property, const QString& Value)
{
    const qsizetype i = PropertyIndex(Property);
    if (i < 0)
        return false;
    values_[size_t(i)] = Value;
    return true;
}

// Does not check for an existing name. Of two styles with the same name Find returns the earlier,
// and the later is reached by index.
std::shared_ptr<TOvdStyle> TOvdStyles::Add(const QString& Name)
{
    auto style = std::make_shared<TOvdStyle>();
    items_.push_back({Name, style});
    return style;
}

QString TOvdStyles::ItemName(int Idx) const
{
    return Idx >= 0 && size_t(Idx) < items_.size() ? items_[size_t(Idx)].first : QString();
}

std::shared_ptr<TOvdStyle> TOvdStyles::Item(int Idx) const
{
    return Idx >= 0 && size_t(Idx) < items_.size() ? items_[size_t(Idx)].second : nullptr;
}

std::shared_ptr<TOvdStyle> TOvdStyles::Find(const QString& Name) const
{
    for (const auto& [n, s] : items_)
        if (n == Name)
            return s;
    return nullptr;
}

// Later styles move down by one index. A removed style lives on while someone still holds its
// shared pointer, and an index outside the list is ignored.
void TOvdStyles::Delete(int Idx)
{
    if (Idx >= 0 && size_t(Idx) < items_.size())
        items_.erase(items_.begin() + Idx);
}

// Resets UseStyle and Name as well, so that they do not carry over to a list filled afterwards.
void TOvdStyles::Clear()
{
    items_.clear();
    UseStyle = false;
    Name.clear();
}
