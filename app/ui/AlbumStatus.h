#pragma once
// The status texts of the album window: the zoom and scale buttons, and the main window's
// panels that only the active album window writes.

#include <QLocale>
#include <QString>

#include <cmath>
#include <functional>

extern const char* const SPicturesCount;   // "%.0n picture(s)"
extern const char* const SMapScale;        // "1:%.0n"
extern const char* const SHintPictures;    // "Number of pictures"
extern const char* const SHintMapPos;      // "Current position in map"
extern const char* const SHintMapName;     // "Selected map"

// Format with one "%.Dn" placeholder: the number with the locale's thousands separator and
// D decimals.
QString FormatN(const char* Format, double Value, const QLocale& Locale = QLocale());

// What UpdateStatus reads.
struct TAlbumStatusSnapshot {
    bool PictureViewShowsPicture = false;
    int Zoom = 100; // percent
    bool MapEnabled = false;
    int MapScale = 0;
    int ScaleTag = 0; // the tag of tbbViewMapZoomCustom
    int Pictures = 0;
    double CursorLatitude = NAN;
    double CursorLongitude = NAN;
    QString MapName;
};

// The main window's status panels of an album window.
class IAlbumStatusPanels {
public:
    virtual ~IAlbumStatusPanels() = default;
    virtual void SetPanel(int Panel, const QString& Text, const QString& Hint) = 0;
};
enum : int { sbbPictures = 1, sbbMapPos = 2, sbbMapName = 3 };

struct TAlbumStatusTexts {
    QString ZoomTo;             // tbbViewPicZoomTo
    bool ScaleChanged = false;  // the scale button takes the new scale and text
    QString Scale;
    QString Pictures;
    QString MapPos;
    QString MapName;
};

// The two coordinate texts of a position (latitude, longitude).
using TCoordinateFormat = std::function<void(double Latitude, double Longitude, QString& First, QString& Second)>;
TAlbumStatusTexts AlbumStatusTexts(const TAlbumStatusSnapshot& S, const QLocale& Locale,
                                   const TCoordinateFormat& Format);
// Writes the panels only for the active window.
void WriteStatusPanels(const TAlbumStatusTexts& Texts, bool Active, IAlbumStatusPanels& Panels);
