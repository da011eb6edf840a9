#pragma once
// The content of a cover or text page and of a map section page of a presentation: the
// object form of the cover XML that the page item keeps as its configuration.

#include "common/presentation/DrawTarget.h"
#include "common/presentation/MapSectionSettings.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Classes.h"

#include <QString>
#include <memory>

constexpr uint8_t ctNone = 0;
constexpr uint8_t ctImageFile = 1;
constexpr uint8_t ctPicture = 2;
constexpr uint8_t ctMapSection = 3;

class TCoverConfig : public TObject {
public:
    // Clear, SetContentType(DefaultContentType), then the XML when given. Text that is not
    // well-formed fails with the parser's error; a version-1 text without "ContentType"
    // fails with the variant conversion error.
    explicit TCoverConfig(const QString& Xml = QString(), uint8_t DefaultContentType = ctNone);

    QString GetAsXML() const; // version 1
    void Clear();

    void SetAudioFile(const QString& Value) { AudioFile = Value; }
    void SetContentType(uint8_t Value);
    void SetDescription(const QString& Value) { Description = Value.left(4096); }
    void SetImageFile(const QString& Value);
    void SetLatitude(const Variant& Value) { Latitude = Value; }
    void SetLongitude(const Variant& Value) { Longitude = Value; }
    void SetLevel(int Value) { Level = Value; }
    void SetTitle(const QString& Value) { Title = Value.left(256); }
    void SetPictureId(int Value) { PictureId = Value; }

    QString AudioFile;
    QString Description;
    QString Title;
    uint8_t ContentType = ctNone;
    Variant Longitude;
    Variant Latitude;
    int PictureId = 0;
    QString ImageFile;
    std::unique_ptr<TMapSectionSettings> MapSection; // kept once made, until Clear
    int Level = 0;

private:
    void Read(const QString& Xml);
};

// The cover page as a new 24-bit picture of Width x Height on white; the caller owns it.
std::unique_ptr<TKorGraphic> RenderCoverPreview(const TCoverConfig& Config, int Width, int Height, int ResolutionX,
                                                int ResolutionY, uint8_t Quality);
// The page's texts and image drawn onto a target of Width x Height pixels. Only an image
// file (content type 1) is drawn; one that fails to load leaves the page without image.
void DrawCoverPage(const TCoverConfig& Config, TDrawTarget& Target, int Width, int Height);
