/*
 * Turns the slideshow's settings into record texts and back, and supplies the transition table and
 * two small conversions. The fields carry no names: decoder and encoder walk through them in the
 * same order and branch on the map kind alike, so a change in one needs the same change in the
 * other. Records already stored stay readable only if a new field goes at the end, where short
 * texts leave it at its default.
 */
#include "modules/slideshow/SlideshowConfig.h"

#include "modules/frame/SettingsRecord.h"

#include <algorithm>
#include <cmath>

TGeneralConfig DecodeGeneralConfig(const QString& Text)
{
    TGeneralConfig c;
    TSettingsReader r(Text);
    if (!r.ReadByte(c.MapMode))
        return c;
    // Each step reads only when enough of the record is left; a short record keeps the
    // defaults of its tail, also where a later step could still read a lone last byte.
    uint8_t b = 0;
    // The start screen sits in the upper four bits: 0x30 reads as 3, ssSlideshow.
    if (r.ReadByte(b))
        c.StartScreen = uint8_t(b >> 4);
    // The top bit is UseMap and the lower four bits are the kind: 0x82 reads as a used album map.
    if (r.ReadByte(b)) {
        c.UseMap = (b & 0x80) != 0;
        c.MapKind = b & 0x0F;
    }
    // The kind decides which fields follow, so a wrong kind would shift everything after it. For
    // other kinds nothing is stored here, and MapFirst reads back as 0.
    switch (c.MapKind) {
    case mkGlobalMap:
        r.ReadText(c.MapFile);
        r.ReadWord(c.MapFirst);
        break;
    case mkAlbumMap:
        if (r.Remaining() >= 2 && !r.ReadGuid(c.MapUuid))
            return c;
        r.ReadWord(c.MapFirst);
        break;
    case mkProjectMap:
        if (r.Remaining() >= 2 && !r.ReadGuid(c.MapUuid))
            return c;
        if (r.Remaining() >= 2 && !r.ReadGuid(c.ProjectUuid))
            return c;
        r.ReadWord(c.MapFirst);
        break;
    default:
        break;
    }
    r.ReadWord(c.Interval);
    // The byte and its flag are taken together or not at all, so a single leftover byte does not
    // set half of the pair.
    if (r.Remaining() >= 2) {
        r.ReadByte(c.TransType);
        r.ReadFlag(c.IgnoreItemTransitions);
    }
    if (r.Remaining() >= 2) {
        r.ReadByte(c.AudioMode);
        r.ReadFlag(c.IgnoreItemAudio);
    }
    if (r.Remaining() >= 3)
        r.ReadText(c.AudioFile);
    // A stored quality below 10 counts as unset and becomes 80. Values from 10 to 14 are kept here
    // and raised to 15 by EffectiveJpegQuality.
    if (r.ReadByte(c.JpegQuality) && c.JpegQuality < 10)
        c.JpegQuality = 80;
    for (QString* text : {&c.DesignTemplate, &c.DesignMode, &c.DesignName})
        if (r.Remaining() >= 3)
            r.ReadText(*text);
    if (r.ReadByte(b)) {
        c.WriteProjector = (b & 0x80) != 0;
        c.WriteWebPages = (b & 0x40) != 0;
        c.ExportOriginal = (b & 0x20) != 0;
        c.EnableLinks = (b & 0x10) != 0;
    }
    r.ReadWord(c.MapLast);
    return c;
}

QString EncodeGeneralConfig(const TGeneralConfig& c)
{
    TSettingsWriter w;
    w.WriteByte(c.MapMode);
    w.WriteByte(c.StartScreen << 4);
    // A kind of -1, no choice made yet, is stored as 15 and read back as 15, which the switches
    // treat like -1: no map fields follow.
    w.WriteByte((c.UseMap ? 0x80 : 0) | (c.MapKind & 0x0F));
    switch (c.MapKind) {
    case mkGlobalMap:
        w.WriteText(c.MapFile);
        w.WriteWord(c.MapFirst);
        break;
    case mkAlbumMap:
        w.WriteGuid(c.MapUuid);
        w.WriteWord(c.MapFirst);
        break;
    case mkProjectMap:
        w.WriteGuid(c.MapUuid);
        w.WriteGuid(c.ProjectUuid);
        w.WriteWord(c.MapFirst);
        break;
    default:
        break;
    }
    w.WriteWord(c.Interval);
    w.WriteByte(c.TransType);
    w.WriteFlag(c.IgnoreItemTransitions);
    w.WriteByte(c.AudioMode);
    w.WriteFlag(c.IgnoreItemAudio);
    w.WriteText(c.AudioFile);
    w.WriteByte(c.JpegQuality);
    w.WriteText(c.DesignTemplate);
    w.WriteText(c.DesignMode);
    w.WriteText(c.DesignName);
    w.WriteByte((c.WriteProjector ? 0x80 : 0) | (c.WriteWebPages ? 0x40 : 0) | (c.ExportOriginal ? 0x20 : 0) |
                (c.EnableLinks ? 0x10 : 0));
    // Kept so that a period of maps survives the presentation being reloaded.
    w.WriteWord(c.MapLast);
    return w.Text();
}

TItemConfig DecodeItemConfig(const QString& Text)
{
    TItemConfig c;
    TSettingsReader r(Text);
    // The item record is read strictly in order, and the first missing field ends it with the
    // defaults for the rest.
    if (!r.ReadWord(c.Interval))
        return c;
    if (!r.ReadByte(c.TransType))
        return c;
    uint8_t b = 0;
    // The audio choice is in the top two bits: 0x80 reads as 2, iaNo.
    if (r.ReadByte(b))
        c.ItemAudio = uint8_t(b >> 6);
    return c;
}

QString EncodeItemConfig(const TItemConfig& c)
{
    TSettingsWriter w;
    w.WriteWord(c.Interval);
    w.WriteByte(c.TransType);
    w.WriteByte(c.ItemAudio << 6);
    return w.Text();
}

const std::array<TTransRec, TransitionCount>& TransitionTable()
{
    // A row number is not a code: code 1 stands in row 3 and code 10 in row 12, while code 11
    // stands in row 1 and code 0 appears twice.
    static const std::array<TTransRec, TransitionCount> table{{
        {0, "Default", ""},
        {11, "No transition", ""},
        {0, "Random Selection", ""},
        {1, "Show", ""},
        {2, "Scale X from left", ""},
        {3, "Scale XY from top left", ""},
        {4, "Scale XY from center", ""},
        {5, "Scale Y from top", ""},
        {6, "Scale X from center", ""},
        {7, "Mask - circle from center", ""},
        {8, "Mask - star from center", ""},
        {9, "Mask - spiral from center", ""},
        {10, "Mask - box from center", ""},
    }};
    return table;
}

QString TransitionName(uint8_t Code)
{
    for (const TTransRec& row : TransitionTable())
        if (Code != 0 && row.Code == Code)
            return QString::fromLatin1(row.Name);
    return QString::fromLatin1(TransitionTable()[0].Name);
}

int DateToMinutes(TDateTime DateTime)
{
    // The fraction counts forward from the whole day even for negative values, as usual for this
    // date type: -1.25 is day -1 at 06:00, giving -1440 + 360 = -1080 minutes.
    const double days = std::trunc(DateTime);
    // The time of day as a date-time's clock shows it: rounded to the millisecond.
    const int64_t ms = std::llround(std::fabs(DateTime - days) * 86400000.0);
    // A time just before midnight can round up to the full 86400000 ms; the limit keeps it at
    // 23:59 of its own day instead of minute 1440.
    const int64_t minutes = std::min<int64_t>(ms, 86400000 - 1) / 60000;
    return int(int64_t(days) * 1440 + minutes);
}

int EffectiveJpegQuality(const TGeneralConfig& Config)
{
    return std::max(15, std::min(100, int(Config.JpegQuality)));
}
