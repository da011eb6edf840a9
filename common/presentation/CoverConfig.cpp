/*
 * Holds the settings of a cover page, converts them to and from XML and draws the page. Reading
 * understands two layouts: one with a version number, which is also the one written, and an older
 * one that spreads the values over separate elements. The content type decides which of image
 * file, picture number or map section is read and written, and choosing a map section creates its
 * settings object, on which reading relies. Drawing works on any target in fractions of the page
 * size, and the preview runs it on a fresh bitmap.
 */
#include "common/presentation/CoverConfig.h"

#include "common/base/XValueText.h"
#include "platform/xml/XmlDom.h"

#include <algorithm>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// Gives Null for an absent attribute, so callers can tell it from one that is present but empty.
Variant Attr(const XmlElement& Node, const QString& Name)
{
    return Node.HasAttribute(Name) ? Variant(Node.Attribute(Name)) : Variant::Null();
}

QString ReadText(const XmlElement& Node, const QString& Name, int MaxLen = 0)
{
    return TextToValue(Attr(Node, Name), vxString, Variant(QString()), MaxLen).AsString();
}

int ReadInt(const XmlElement& Node, const QString& Name)
{
    return TextToValueOrDefault(Attr(Node, Name), vxInteger).AsInteger();
}

// Missing elements read as empty ones.
XmlElement Child(const XmlElement& Node, const QString& Name)
{
    return Node.IsNull() ? XmlElement() : Node.FirstChild(Name);
}

} // namespace

// The order matters: clearing sets the content type to ctNone, so the default is applied after it,
// and reading comes last to override both. In the older XML layout the default also remains in
// force when the background names no type.
TCoverConfig::TCoverConfig(const QString& Xml, uint8_t DefaultContentType)
{
    Clear();
    SetContentType(DefaultContentType);
    if (!Xml.isEmpty())
        Read(Xml);
}

void TCoverConfig::Clear()
{
    AudioFile.clear();
    Description.clear();
    Title.clear();
    ContentType = ctNone;
    Longitude = Variant::Null();
    Latitude = Variant::Null();
    PictureId = 0;
    ImageFile.clear();
    MapSection.reset();
    Level = 0;
}

// Switching to another type keeps an existing MapSection, so its settings survive a change back;
// they are just not written meanwhile. Code that finds ctMapSection set through here can use
// MapSection without a null check.
void TCoverConfig::SetContentType(uint8_t Value)
{
    ContentType = Value;
    if (Value == ctMapSection && !MapSection)
        MapSection = std::make_unique<TMapSectionSettings>();
}

// Also switches the content type, even for an empty name; DrawCoverPage then leaves the image out.
void TCoverConfig::SetImageFile(const QString& Value)
{
    ImageFile = Value;
    SetContentType(ctImageFile);
}

QString TCoverConfig::GetAsXML() const
{
    XmlDocument Doc = XmlDocument::Create(QStringLiteral("Cover"));
    XmlElement Root = Doc.Root();
    // Any version above 0 sends Read into its newer branch, so a cover loaded from the older
    // layout is saved in the newer one.
    Root.SetAttribute(QStringLiteral("Version"), QStringLiteral("1"));
    XmlElement General = Root.AppendChild(QStringLiteral("General"));
    General.SetAttribute(QStringLiteral("Title"), ValueToText(Variant(Title), vxString, 256));
    General.SetAttribute(QStringLiteral("Description"), ValueToText(Variant(Description), vxString, 4096));
    General.SetAttribute(QStringLiteral("Level"), ValueToText(Variant(int32_t(Level)), vxInteger));
    General.SetAttribute(QStringLiteral("AudioFile"), ValueToText(Variant(AudioFile), vxString, 255));
    // Unset coordinates are left out altogether, and Read then keeps them Null; writing 0 would
    // name a real place.
    if (!Longitude.IsNull() && !Longitude.IsEmpty())
        General.SetAttribute(QStringLiteral("Longitude"), ValueToText(Longitude, vxFloat));
    if (!Latitude.IsNull() && !Latitude.IsEmpty())
        General.SetAttribute(QStringLiteral("Latitude"), ValueToText(Latitude, vxFloat));
    General.SetAttribute(QStringLiteral("ContentType"), ValueToText(Variant(int32_t(ContentType)), vxInteger));
    // Only the value that belongs to the current type is written. An image name left over from an
    // earlier choice does not survive saving and loading.
    if (ContentType == ctImageFile)
        General.SetAttribute(QStringLiteral("ImageFile"), ValueToText(Variant(ImageFile), vxString, 255));
    if (ContentType == ctPicture)
        General.SetAttribute(QStringLiteral("PictureId"), ValueToText(Variant(int32_t(PictureId)), vxInteger));
    if (ContentType == ctMapSection && MapSection)
        MapSection->SaveToXML(Root.AppendChild(QStringLiteral("MapSectionSettings")));
    platform::xml::XmlWriteOptions Options;
    Options.Encoding = "ISO-8859-1"; // other characters travel as character references
    Options.Indent = false;
    return Doc.SaveToText(Options);
}

// Fills in what the XML holds but does not reset absent coordinates, so it depends on Clear having
// run before.
void TCoverConfig::Read(const QString& Xml)
{
    const XmlDocument Doc = XmlDocument::ParseText(Xml);
    const XmlElement Root = Doc.Root();
    const int Version = ReadInt(Root, QStringLiteral("Version"));
    // XML without a usable version number gives 0 and falls through to the older layout.
    if (Version > 0) {
        const XmlElement General = Child(Root, QStringLiteral("General"));
        Title = ReadText(General, QStringLiteral("Title"));
        Description = ReadText(General, QStringLiteral("Description"));
        Level = ReadInt(General, QStringLiteral("Level"));
        AudioFile = ReadText(General, QStringLiteral("AudioFile"));
        const Variant Lon = Attr(General, QStringLiteral("Longitude"));
        if (!Lon.IsNull() && !Lon.AsString().isEmpty())
            Longitude = TextToValue(Lon, vxFloat, Variant::Null());
        const Variant Lat = Attr(General, QStringLiteral("Latitude"));
        if (!Lat.IsNull() && !Lat.AsString().isEmpty())
            Latitude = TextToValue(Lat, vxFloat, Variant::Null());
        // A plain conversion: a missing content type is an error, not a default.
        SetContentType(uint8_t(Attr(General, QStringLiteral("ContentType")).AsInteger()));
        if (ContentType == ctImageFile)
            ImageFile = ReadText(General, QStringLiteral("ImageFile"), 255);
        else if (ContentType == ctPicture)
            PictureId = ReadInt(General, QStringLiteral("PictureId"));
        else if (ContentType == ctMapSection)
            MapSection->LoadFromXML(Child(Root, QStringLiteral("MapSectionSettings")));
        return;
    }
    // The older form, without version.
    Title = ReadText(Child(Root, QStringLiteral("Title")), QStringLiteral("Text"));
    Description = ReadText(Child(Root, QStringLiteral("Description")), QStringLiteral("Text"));
    AudioFile = ReadText(Child(Root, QStringLiteral("AudioFile")), QStringLiteral("FileName"));
    const XmlElement Background = Child(Root, QStringLiteral("Background"));
    // The type already set by the constructor is passed as the fallback. The older layout is read
    // without level and coordinates, which keep their cleared values.
    SetContentType(uint8_t(
        TextToValue(Attr(Background, QStringLiteral("Image")), vxInteger, Variant(int32_t(ContentType))).AsInteger()));
    if (ContentType == ctImageFile) {
        ImageFile = ReadText(Child(Background, QStringLiteral("ImageFile")), QStringLiteral("FileName"), 255);
    } else if (ContentType == ctPicture) {
        PictureId = ReadInt(Child(Background, QStringLiteral("ImagePicture")), QStringLiteral("ID"));
    } else if (ContentType == ctMapSection) {
        const XmlElement ImageMap = Child(Background, QStringLiteral("ImageMap"));
        MapSection->SetMapType(uint8_t(ReadInt(ImageMap, QStringLiteral("Type"))));
        MapSection->SetMapFile(ReadText(ImageMap, QStringLiteral("MapFile"), 255));
        MapSection->SetNextItems(ReadInt(ImageMap, QStringLiteral("Items")));
        // The older on/off flag for thumbnails becomes draw style 1; when it is off, the style
        // keeps its initial value.
        if (TextToValueOrDefault(Attr(ImageMap, QStringLiteral("Thumbs")), vxBoolDigit).AsBoolean())
            MapSection->SetItemDrawStyle(1);
    }
}

// Lays the page out as title, image and description, one above the other. Only an image file is
// drawn; covers of the other types get the two texts in the larger boxes meant for a page without
// image.
void DrawCoverPage(const TCoverConfig& Config, TDrawTarget& Target, int Width, int Height)
{
    std::unique_ptr<TKorGraphic> Loaded;
    if (Config.ContentType == ctImageFile && !Config.ImageFile.isEmpty()) {
        try {
            Loaded = GetKorGraphicManager()->LoadGraphicFromFile(Config.ImageFile, false);
        } catch (const Exception&) {
            Loaded.reset(); // the page is drawn without its image
        }
    }
    TKorGraphic* Image = Loaded.get();
    const float W = float(Width), H = float(Height);
    const bool HasImage = Image != nullptr;
    const TGPColor Black = 0xFF000000;
    // With an image the title box ends at a quarter of the height, the image box runs from 0.2778
    // to 0.7222 and the description starts at 0.75. Without one, both texts take up the freed
    // space.
    Target.DrawString(Config.Title, QStringLiteral("Arial"), H * 0.0833f, true,
                      TGPRectF{W * 0.0833f, H * 0.0556f, W * 0.8333f, HasImage ? H * 0.1944f : H * 0.3333f}, 1, 2,
                      Black);
    Target.DrawString(Config.Description, QStringLiteral("Arial"), H * 0.0556f, false,
                      HasImage ? TGPRectF{W * 0.0833f, H * 0.75f, W * 0.8333f, H * 0.1944f}
                               : TGPRectF{W * 0.0833f, H * 0.5f, W * 0.8333f, H * 0.4444f},
                      1, 0, Black);
    // An image without width or height would cause a division by zero in the scale.
    if (HasImage && Image->GetWidth() > 0 && Image->GetHeight() > 0) {
        const float BoxW = W * 0.8333f, BoxH = H * 0.4444f;
        const float IW = float(Image->GetWidth()), IH = float(Image->GetHeight());
        // The smaller factor keeps the proportions and fits both sides. On a 600 x 900 page the
        // box is about 500 x 400, so a 1000 x 400 image gets 0.5 and is drawn 500 x 200, centred
        // with 100 free above and below. Small images are enlarged.
        const float S = std::min(BoxH / IH, BoxW / IW);
        Target.DrawImageRectF(Image, TGPRectF{W * 0.0833f + (BoxW - IW * S) / 2, H * 0.2778f + (BoxH - IH * S) / 2,
                                              IW * S, IH * S});
    }
}

// Draws the cover into a new bitmap that the caller owns. Width and Height are pixels and alone
// decide the layout; the resolution is only recorded in the bitmap.
std::unique_ptr<TKorGraphic> RenderCoverPreview(const TCoverConfig& Config, int Width, int Height, int ResolutionX,
                                                int ResolutionY, uint8_t Quality)
{
    auto Graphic = TKorGraphic::CreateNew(Width, Height, PixelFormat24bppRGB);
    Graphic->SetResolution(float(ResolutionX), float(ResolutionY));
    {
        // The target draws on the bitmap through a plain pointer, so the block ends its life
        // before the bitmap is handed out.
        auto Target = TKorCanvasDrawTarget::ForGraphic(Graphic.get());
        Target->SetQuality(Quality);
        // DrawCoverPage paints no background of its own, so the page has to be made white first.
        Target->Clear(0xFFFFFFFF);
        DrawCoverPage(Config, *Target, Width, Height);
    }
    return Graphic;
}
