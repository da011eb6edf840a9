/*
 * Turns a snapshot of the window into finished texts and, for the active window, hands three of
 * them to the panels. Building the texts touches no widget; the zoom and scale texts are returned
 * to the caller, not written here. FormatN supplies the grouped numbers of the picture count and
 * the scale.
 */
#include "app/ui/AlbumStatus.h"

const char* const SPicturesCount = "%.0n picture(s)";
const char* const SMapScale = "1:%.0n";
const char* const SHintPictures = "Number of pictures";
const char* const SHintMapPos = "Current position in map";
const char* const SHintMapName = "Selected map";

QString FormatN(const char* Format, double Value, const QLocale& Locale)
{
    QString text = QString::fromLatin1(Format);
    const qsizetype at = text.indexOf(QLatin1Char('%'));
    if (at < 0)
        return text;
    // Two decimals apply when the format gives no precision. With "%.0n picture(s)" and 1234 the
    // precision is 0, and an English locale gives "1,234 picture(s)".
    qsizetype end = at + 1;
    int decimals = 2;
    if (end < text.size() && text[end] == QLatin1Char('.')) {
        ++end;
        const qsizetype digits = end;
        while (end < text.size() && text[end].isDigit())
            ++end;
        decimals = text.mid(digits, end - digits).toInt();
    }
    if (end >= text.size() || text[end] != QLatin1Char('n'))
        return text;
    QLocale locale = Locale;
    // A locale may be set to omit the separator, as the C locale is, so the option is cleared on a
    // copy.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return text.left(at) + locale.toString(Value, 'f', decimals) + text.mid(end + 1);
}

TAlbumStatusTexts AlbumStatusTexts(const TAlbumStatusSnapshot& S, const QLocale& Locale,
                                   const TCoordinateFormat& Format)
{
    TAlbumStatusTexts t;
    t.ZoomTo = (S.PictureViewShowsPicture ? QString::number(S.Zoom) : QStringLiteral("100")) + QLatin1Char('%');
    // Scale stays empty when nothing changed, so it is meaningful only while ScaleChanged is true.
    t.ScaleChanged = S.MapScale != S.ScaleTag;
    if (t.ScaleChanged)
        t.Scale = FormatN(SMapScale, S.MapScale, Locale);
    t.Pictures = FormatN(SPicturesCount, S.Pictures, Locale);
    // NaN marks an unknown cursor position. Format is tested as well because calling an empty
    // std::function throws.
    if (S.MapEnabled && !std::isnan(S.CursorLatitude) && !std::isnan(S.CursorLongitude) && Format) {
        QString first, second;
        Format(S.CursorLatitude, S.CursorLongitude, first, second);
        t.MapPos = first + QStringLiteral(" / ") + second;
    }
    t.MapName = S.MapName;
    return t;
}

void WriteStatusPanels(const TAlbumStatusTexts& Texts, bool Active, IAlbumStatusPanels& Panels)
{
    if (!Active)
        return;
    Panels.SetPanel(sbbPictures, Texts.Pictures, QString::fromLatin1(SHintPictures));
    Panels.SetPanel(sbbMapPos, Texts.MapPos, QString::fromLatin1(SHintMapPos));
    Panels.SetPanel(sbbMapName, Texts.MapName, QString::fromLatin1(SHintMapName));
}
