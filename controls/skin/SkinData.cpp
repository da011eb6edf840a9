/*
 * Turns a JSON skin description into a palette, a style sheet and a table of named elements, and
 * puts them on widgets. Stored skins and skin files both end in Decode, which parses into locals
 * first, so an exception leaves the old skin in place. It then replaces the members, restyles the
 * bound widgets and emits SkinChanged. The proxy style keeps a pointer back to the skin data and
 * looks elements up while painting, so a new skin needs no new style object. Bound widgets are
 * held by weak pointers, and the destructor takes the style off those still alive.
 */
#include "controls/skin/SkinData.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <cstring>

namespace {

// Needs four readable bytes at p. They are widened to unsigned before the shift, since a byte of
// 0x80 or more moved up by 24 would not fit a signed int.
int32_t ReadInt32LE(const unsigned char* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void PutInt32LE(QByteArray& out, int32_t v)
{
    // Low byte first: 260 (0x104) goes out as 04 01 00 00, which ReadInt32LE turns back into 260.
    const auto u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        out.append(char((u >> (8 * i)) & 0xFF));
}

// A missing key, a value that is no string, an empty string and a colour Qt cannot parse all give
// the fallback. Without a fallback that is an invalid QColor, which callers must test with
// isValid().
QColor ColorOf(const QJsonObject& o, const char* key, const QColor& fallback = QColor())
{
    const QString text = o.value(QLatin1String(key)).toString();
    if (text.isEmpty())
        return fallback;
    const QColor c = QColor::fromString(text);
    return c.isValid() ? c : fallback;
}

const struct {
    const char* name;
    QPalette::ColorRole role;
} PaletteRoles[] = {
    {"Window", QPalette::Window},         {"WindowText", QPalette::WindowText},
    {"Base", QPalette::Base},             {"AlternateBase", QPalette::AlternateBase},
    {"Text", QPalette::Text},             {"Button", QPalette::Button},
    {"ButtonText", QPalette::ButtonText}, {"Highlight", QPalette::Highlight},
    {"HighlightedText", QPalette::HighlightedText}, {"Light", QPalette::Light},
    {"Mid", QPalette::Mid},               {"Dark", QPalette::Dark},
    {"ToolTipBase", QPalette::ToolTipBase}, {"ToolTipText", QPalette::ToolTipText},
    {"PlaceholderText", QPalette::PlaceholderText},
};

// Each call makes a new style that belongs to the caller: FusionPalette deletes its own, and
// QProxyStyle takes over the one passed to its constructor.
QStyle* FusionStyle()
{
    return QStyleFactory::create(QStringLiteral("Fusion"));
}

QPalette FusionPalette()
{
    // Worked out once, at the first call. Decode starts every skin from this palette, so a colour
    // that a description leaves out comes from here and not from the skin loaded before.
    static const QPalette palette = [] {
        std::unique_ptr<QStyle> fusion(FusionStyle());
        return fusion->standardPalette();
    }();
    return palette;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Stored skins

void TspCompressedStoredSkin::SaveToStream(TStream* Stream) const
{
    QByteArray out;
    PutInt32LE(out, 3);
    PutInt32LE(out, int32_t(CompressedData.size()));
    out.append(CompressedData);
    Stream->WriteBuffer(out.constData(), out.size());
}

void TXspCompressedStoredSkin::LoadFromStream(TStream* Stream)
{
    // Cleared before anything is read, so a version that is too new or a bad length leaves the
    // object empty, not holding earlier data.
    CompressedData.clear();
    Stream->SetPosition(0);
    unsigned char head[8];
    Stream->ReadBuffer(head, sizeof head);
    const int32_t version = ReadInt32LE(head);
    if (version > 3)
        return;
    const int32_t length = ReadInt32LE(head + 4);
    // Checked before the buffer is allocated, as the length comes from the stream. The header
    // takes 8 bytes, so a stream of 108 bytes allows a length of 100 at most.
    if (length < 0 || length > MaxCompressedSkinSize || length > Stream->Size() - 8)
        throw ESkinError(QStringLiteral("Invalid skin data length %1").arg(length));
    QByteArray data(length, Qt::Uninitialized);
    Stream->ReadBuffer(data.data(), length);
    CompressedData = std::move(data);
}

// ---------------------------------------------------------------------------------------
// Style

TspSkinStyle::TspSkinStyle(const TspSkinData* Data) : QProxyStyle(FusionStyle()), data_(Data) {}

void TspSkinStyle::drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                                 const QWidget* Widget) const
{
    if (Element == PE_PanelButtonCommand || Element == PE_PanelButtonTool) {
        // A null or unnamed widget gives an empty name. Decode never stores an element under one,
        // so such a widget falls through to plain Fusion at the end.
        const TspSkinElement* e = data_->GetElement(SkinDataNameOf(Widget));
        if (e && e->FaceColor.isValid()) {
            const bool enabled = Option->state & State_Enabled;
            const bool down = Option->state & (State_Sunken | State_On);
            const bool hot = Option->state & State_MouseOver;
            QColor face = e->FaceColor;
            // Disabled goes before pressed, and pressed before hot. Decode fills the hot and down
            // colours from the face, so only the disabled one can be invalid here; a checked,
            // disabled button without it takes the down colour.
            if (!enabled && e->DisabledFaceColor.isValid())
                face = e->DisabledFaceColor;
            else if (down && e->DownFaceColor.isValid())
                face = e->DownFaceColor;
            else if (hot && e->ActiveFaceColor.isValid())
                face = e->ActiveFaceColor;
            if (Element == PE_PanelButtonTool && !(Option->state & (State_Raised | State_Sunken | State_On))
                && !hot)
                return; // auto-raise tool buttons at rest show no face
            // A one-pixel pen is centred on its path, so the path is moved in by half a pixel. For
            // a width of 20 it runs from 0.5 to 19.5 and the outline covers pixels 0 and 19 fully.
            const QRectF r = QRectF(Option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            // 100 leaves a colour as it is. A raised face runs from slightly lighter to slightly
            // darker; a pressed one starts at the plain colour and darkens more towards the
            // bottom.
            g.setColorAt(0, face.lighter(down ? 100 : 112));
            g.setColorAt(1, face.darker(down ? 112 : 104));
            Painter->save();
            Painter->setRenderHint(QPainter::Antialiasing, true);
            Painter->setPen(face.darker(150));
            Painter->setBrush(g);
            Painter->drawRoundedRect(r, 3, 3);
            Painter->restore();
            return;
        }
    }
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
}

// ---------------------------------------------------------------------------------------
// Skin data

TspSkinData::TspSkinData(QObject* Parent) : QObject(Parent), palette_(FusionPalette())
{
    // The style's constructor only stores the pointer, so passing this from here is fine. The
    // style is owned by this object and so does not outlive the data it reads.
    style_ = std::make_unique<TspSkinStyle>(this);
}

namespace {

// Marks the widgets this skin gave its style: with a style sheet the widget's style() is a
// wrapper around the skin's style, so comparing style() alone misses them.
constexpr char SkinStyleOwnerProperty[] = "SkinStyleOwner";

} // namespace

TspSkinData::~TspSkinData()
{
    // Bound widgets must not keep a style that is about to go, wrapped or not.
    const QVariant mine = QVariant::fromValue(quintptr(this));
    // The mark holds this object's address, so a widget that another skin has since taken over is
    // left alone. Setting an invalid QVariant removes the mark, and a null style returns the
    // widget to the default one.
    auto release = [&](QWidget* W) {
        if (W->style() == style_.get() || W->property(SkinStyleOwnerProperty) == mine) {
            W->setProperty(SkinStyleOwnerProperty, QVariant());
            W->setStyle(nullptr);
        }
    };
    for (const QPointer<QWidget>& w : bound_) {
        if (!w)
            continue;
        release(w);
        for (QWidget* c : w->findChildren<QWidget*>())
            release(c);
    }
}

void TspSkinData::MakeCompressedStoredSkin(const QByteArray& Description, TspCompressedStoredSkin& Skin)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(Description, &error);
    if (!doc.isObject())
        throw ESkinError(QStringLiteral("Invalid skin description: %1").arg(error.errorString()));
    // Parsing above is only a check; the bytes are stored as given. qCompress puts the unpacked
    // size in front, which LoadCompressedStoredSkin reads back.
    Skin.CompressedData = qCompress(Description, 9);
}

void TspSkinData::LoadCompressedStoredSkin(const TspCompressedStoredSkin& Skin)
{
    if (Skin.IsEmpty()) {
        Decode(QByteArray());
        return;
    }
    const QByteArray& c = Skin.CompressedData;
    // qUncompress trusts the stored size; check it first.
    if (c.size() < 4)
        throw ESkinError(QStringLiteral("Invalid compressed skin data"));
    const auto* p = reinterpret_cast<const unsigned char*>(c.constData());
    // This size is big-endian, unlike the stored-skin header: 00 00 10 00 means 4096. Checking it
    // first keeps a wrong value from causing a huge allocation in qUncompress.
    const quint32 size = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    if (size == 0 || size > quint32(MaxSkinDataSize))
        throw ESkinError(QStringLiteral("Invalid compressed skin data"));
    const QByteArray description = qUncompress(c);
    if (description.isEmpty())
        throw ESkinError(QStringLiteral("Invalid compressed skin data"));
    Decode(description);
}

void TspSkinData::LoadFromFile(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw ESkinError(QStringLiteral("Cannot open skin file %1").arg(FileName));
    // Checked before reading, so an oversized file is never taken into memory. An empty file
    // passes, and Decode then leaves no skin.
    if (f.size() > MaxSkinDataSize)
        throw ESkinError(QStringLiteral("Skin file %1 is too large").arg(FileName));
    Decode(f.readAll());
}

void TspSkinData::StoreToCompressedStoredSkin(TspCompressedStoredSkin& Skin) const
{
    // qCompress gives four size bytes even for empty input. The result would no longer count as
    // empty, and loading it would fail on the size of 0.
    Skin.CompressedData = description_.isEmpty() ? QByteArray() : qCompress(description_, 9);
}

void TspSkinData::Decode(const QByteArray& Description)
{
    QString name;
    QPalette palette = FusionPalette();
    QString styleSheet;
    std::map<QString, TspSkinElement> elements;
    if (!Description.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(Description, &error);
        if (!doc.isObject())
            throw ESkinError(QStringLiteral("Invalid skin description: %1").arg(error.errorString()));
        const QJsonObject root = doc.object();
        name = root.value(QLatin1String("name")).toString();
        styleSheet = root.value(QLatin1String("styleSheet")).toString();
        const QJsonObject pal = root.value(QLatin1String("palette")).toObject();
        for (const auto& r : PaletteRoles) {
            const QColor c = ColorOf(pal, r.name);
            if (c.isValid())
                palette.setColor(r.role, c);
        }
        // Must come after the loop: setColor without a group sets the role for all groups and
        // would overwrite these disabled colours.
        const QColor disabledText = ColorOf(pal, "DisabledText");
        if (disabledText.isValid()) {
            palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
            palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
            palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
        }
        for (const QJsonValue& v : root.value(QLatin1String("elements")).toArray()) {
            const QJsonObject o = v.toObject();
            TspSkinElement e;
            e.Name = o.value(QLatin1String("name")).toString();
            if (e.Name.isEmpty())
                continue;
            e.Kind = o.value(QLatin1String("kind")).toString();
            e.FaceColor = ColorOf(o, "face");
            // Each state falls back to the one before it: with face #202020, hotFace #303030 and
            // no downFace, a pressed button gets #303030. The disabled face has no fallback, so
            // drawPrimitive tests it.
            e.ActiveFaceColor = ColorOf(o, "hotFace", e.FaceColor);
            e.DownFaceColor = ColorOf(o, "downFace", e.ActiveFaceColor);
            e.DisabledFaceColor = ColorOf(o, "disabledFace");
            e.FontColor = ColorOf(o, "font", palette.color(QPalette::WindowText));
            e.ActiveFontColor = ColorOf(o, "hotFont", e.FontColor);
            e.DownFontColor = ColorOf(o, "downFont", e.ActiveFontColor);
            e.DisabledFontColor = ColorOf(o, "disabledFont", palette.color(QPalette::Disabled, QPalette::WindowText));
            e.FontName = o.value(QLatin1String("fontName")).toString();
            e.FontHeight = o.value(QLatin1String("fontHeight")).toInt();
            e.FontBold = o.value(QLatin1String("fontBold")).toBool();
            e.Morphing = o.value(QLatin1String("morphing")).toBool();
            // When a name occurs twice, the later element wins.
            elements[e.Name] = e;
        }
    }
    description_ = Description;
    name_ = name;
    palette_ = palette;
    styleSheet_ = styleSheet;
    elements_ = std::move(elements);
    // Widgets are restyled before the signal, so slots connected to SkinChanged already find the
    // new look on them.
    for (const QPointer<QWidget>& w : bound_)
        if (w)
            ApplyTo(w);
    Q_EMIT SkinChanged();
}

// The pointer leads into elements_ and is valid only until the next Decode replaces the map, so
// don't keep it across a skin change.
const TspSkinElement* TspSkinData::GetElement(const QString& Name) const
{
    const auto it = elements_.find(Name);
    return it == elements_.end() ? nullptr : &it->second;
}

QImage TspSkinData::CheckBoxImage(bool Checked, int Size) const
{
    const TspSkinElement* e = GetElement(QStringLiteral("checkbox"));
    if (!e || e->Kind != QLatin1String("checkbox") || Size <= 0)
        return QImage();
    QImage img(Size, Size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QStyleOptionButton opt;
    opt.rect = QRect(0, 0, Size, Size);
    opt.state = QStyle::State_Enabled | (Checked ? QStyle::State_On : QStyle::State_Off);
    opt.palette = palette_;
    // The element's colours go into a copy of the palette and reach the style through the option;
    // palette_ itself stays unchanged.
    if (e->FaceColor.isValid())
        opt.palette.setColor(QPalette::Base, e->FaceColor);
    if (e->FontColor.isValid())
        opt.palette.setColor(QPalette::Text, e->FontColor);
    style_->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, nullptr);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

void TspSkinData::Bind(QWidget* Widget)
{
    if (!Widget)
        return;
    bool known = false;
    for (const QPointer<QWidget>& w : bound_)
        known = known || w == Widget;
    if (!known) {
        // Entries of destroyed widgets are dropped here, which keeps the list from growing as
        // windows come and go. Binding a known widget adds no second entry but still applies the
        // skin again.
        std::erase_if(bound_, [](const QPointer<QWidget>& w) { return w.isNull(); });
        bound_.emplace_back(Widget);
    }
    ApplyTo(Widget);
}

void TspSkinData::Unbind(QWidget* Widget)
{
    std::erase_if(bound_, [Widget](const QPointer<QWidget>& w) { return w.isNull() || w == Widget; });
}

void TspSkinData::ApplyTo(QWidget* Widget) const
{
    if (!Widget)
        return;
    const QVariant mine = QVariant::fromValue(quintptr(this));
    Widget->setStyle(style_.get());
    Widget->setProperty(SkinStyleOwnerProperty, mine);
    // Qt does not pass a style set on a widget down to its children, so each one gets it here.
    // Children created later have to wait for the next ApplyTo or skin change. setStyle takes no
    // ownership, which is why the mark is needed for the destructor.
    for (QWidget* c : Widget->findChildren<QWidget*>()) {
        c->setStyle(style_.get());
        c->setProperty(SkinStyleOwnerProperty, mine);
    }
    Widget->setPalette(palette_);
    Widget->setStyleSheet(styleSheet_);
}

QString SkinDataNameOf(const QWidget* Widget)
{
    return Widget ? Widget->property(SkinDataNameProperty).toString() : QString();
}

void SetSkinDataName(QWidget* Widget, const QString& Name)
{
    if (Widget)
        Widget->setProperty(SkinDataNameProperty, Name);
}
