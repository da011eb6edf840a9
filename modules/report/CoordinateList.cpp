/*
 * Turns coordinate lists into hexadecimal text and back by way of a tagged binary stream held in
 * memory. The stream carries no field names, so CoordinatesToText and TextToCoordinates must
 * handle the fields in the same order, and a change to one needs the same change in the other.
 * Colours travel as text through ColorToText and TextToColor, which share one name table. On
 * reading, a wrong tag or an unreadable colour raises EReadError, while opacities and font sizes
 * out of range are pulled back into range.
 */
#include "modules/report/CoordinateList.h"

#include "common/base/XClasses.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using platform::report::fsBold;
using platform::report::fsItalic;
using platform::report::fsStrikeOut;
using platform::report::fsUnderline;
using KorReportObjects::TKorCaption;

namespace OrvelaReportObjects {

// ---------------------------------------------------------------------------------------
// Colour texts

namespace {

struct TColorName {
    uint32_t Value;
    const char* Name;
};

// The window framework's colour constants (0x00BBGGRR and the special values).
constexpr TColorName ColorNames[] = {
    {0x000000, "clBlack"},   {0x000080, "clMaroon"},  {0x008000, "clGreen"},      {0x008080, "clOlive"},
    {0x800000, "clNavy"},    {0x800080, "clPurple"},  {0x808000, "clTeal"},       {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},  {0x0000FF, "clRed"},     {0x00FF00, "clLime"},       {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},    {0xFF00FF, "clFuchsia"}, {0xFFFF00, "clAqua"},       {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"}, {0xF0FBFF, "clCream"},   {0xA4A0A0, "clMedGray"},
    {0x1FFFFFFF, "clNone"},  {0x20000000, "clDefault"},
};

} // namespace

QString ColorToText(uint32_t Color)
{
    for (const TColorName& c : ColorNames)
        if (c.Value == Color)
            return QLatin1String(c.Name);
    // Colours without a name get eight digits with leading zeros: 0x12AB34 becomes "$0012AB34".
    return QStringLiteral("$%1").arg(Color, 8, 16, QLatin1Char('0')).toUpper();
}

uint32_t TextToColor(const QString& Text)
{
    // Names match whatever their case, though ColorToText writes them as the table spells them.
    for (const TColorName& c : ColorNames)
        if (Text.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0)
            return c.Value;
    // The size limits allow "$" and one to eight digits, as much as 32 bits hold; "$FF" gives
    // 0xFF.
    if (Text.startsWith(u'$') && Text.size() >= 2 && Text.size() <= 9) {
        bool ok = false;
        const uint32_t v = Text.mid(1).toUInt(&ok, 16);
        if (ok)
            return v;
    }
    throw EReadError(QString::fromLatin1(SInvalidPropertyValue));
}

// ---------------------------------------------------------------------------------------
// Coordinate list text

namespace {

// The tag itself is the value, so no payload is read after it; a tag other than these two raises.
bool ReadStrictBoolean(TXReader& Reader)
{
    const TValueType tag = Reader.ReadValue();
    if (tag == vaTrue)
        return true;
    if (tag == vaFalse)
        return false;
    throw EReadError(QString::fromLatin1(SInvalidPropertyValue));
}

double ReadExtended(TXReader& Reader)
{
    if (Reader.ReadValue() != vaExtended)
        throw EReadError(QString::fromLatin1(SInvalidPropertyValue));
    const double v = Reader.ReadExtendedPayload();
    // NaN and infinity are no position, so they are refused like a wrong tag.
    if (!std::isfinite(v))
        throw EReadError(QString::fromLatin1(SInvalidPropertyValue));
    return v;
}

} // namespace

QString CoordinatesToText(const TCoordinateArray& List)
{
    if (List.empty())
        return QString();
    TMemoryStream stream;
    {
        // The inner block ends the writer's life before the stream's bytes are read below.
        TXWriter w(stream);
        w.WriteListBegin();
        for (const TCoordinateEntry& e : List) {
            w.WriteExtended(e.Latitude);
            w.WriteExtended(e.Longitude);
            // The flag tells the reader whether caption fields follow or the entry is complete.
            w.WriteBoolean(bool(e.Caption));
            if (!e.Caption)
                continue;
            const TKorCaption& c = *e.Caption;
            w.WriteString(c.Value);
            w.WriteString(ColorToText(c.Background.Color));
            w.WriteInteger(int32_t(c.Background.Opacity));
            w.WriteString(ColorToText(c.Font.FontColor));
            w.WriteString(c.Font.Name);
            // Sizes are stored as whole numbers: 10.5 would be written as 11 and come back as 11.
            w.WriteInteger(int32_t(std::lround(c.Font.Size)));
            w.WriteBoolean(c.Font.Style & fsBold);
            w.WriteBoolean(c.Font.Style & fsItalic);
            w.WriteBoolean(c.Font.Style & fsUnderline);
            w.WriteBoolean(c.Font.Style & fsStrikeOut);
            w.WriteInteger(int32_t(c.Opacity));
        }
        w.WriteListEnd();
    }
    return QString::fromLatin1(stream.Memory().toHex().toUpper());
}

void TextToCoordinates(const QString& Text, TCoordinateArray& List)
{
    if (Text.isEmpty())
        return;
    // fromHex skips characters that are no hex digits, so the text is checked first; "ABC" fails
    // for its odd length.
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
    if (!hex.match(Text).hasMatch())
        throw EReadError(QString::fromLatin1(SReadError));
    TMemoryStream stream(QByteArray::fromHex(Text.toLatin1()));
    TXReader r(stream);
    r.ReadListBegin();
    while (!r.EndOfList()) {
        // The entry joins List after its last field is read, so an error halfway leaves no partial
        // entry behind.
        TCoordinateEntry e;
        e.Latitude = ReadExtended(r);
        e.Longitude = ReadExtended(r);
        if (ReadStrictBoolean(r)) {
            auto c = std::make_shared<TKorCaption>();
            c->Value = r.ReadString();
            c->Background.Color = TextToColor(r.ReadString());
            // Clamping comes before the cast: 300 becomes 255, where the bare cast would wrap it
            // to 44.
            c->Background.Opacity = uint8_t(std::clamp(r.ReadInteger(), 0, 255));
            c->Font.FontColor = TextToColor(r.ReadString());
            c->Font.Name = r.ReadString();
            c->Font.Size = std::clamp(r.ReadInteger(), 1, 1000);
            int style = 0;
            if (ReadStrictBoolean(r))
                style |= fsBold;
            if (ReadStrictBoolean(r))
                style |= fsItalic;
            if (ReadStrictBoolean(r))
                style |= fsUnderline;
            if (ReadStrictBoolean(r))
                style |= fsStrikeOut;
            c->Font.Style = style;
            c->Opacity = uint8_t(std::clamp(r.ReadInteger(), 0, 255));
            e.Caption = std::move(c);
        }
        List.push_back(std::move(e));
    }
    r.ReadListEnd();
}

} // namespace OrvelaReportObjects
