/*
 * Fills, edits and saves the properties page for the marked pictures. UpdatePropertiesPanel builds
 * a new Panel from the selection and has it shown; edits go into Panel and raise FPropsModified,
 * and SavePropertiesPanel writes the changed fields to the marked pictures. Edits are ignored
 * while FPropsUpdating or FUpdateLock is set. A change of selection is framed by SelectionChanging
 * before it and RevertSelection after it, which brings the old marks back when the user cancels.
 */
#include "app/ui/PropertiesPanel.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaUndo.h"
#include "app/ui/AlbumFormLogic.h"
#include "common/base/XTextHelpers.h"
#include "common/base/XValueText.h"
#include "common/graphics/ImageMetadata.h"
#include "common/graphics/KorGraphics.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"
#include "model/OrvelaLists.h"
#include "model/widgets/CategoryTree.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <optional>

// Only a display text: saving goes by the fields' tags and change flags, not by comparing with
// this marker.
const char* const SMixedValues = "???";
const char* const SSaveProperties = "Save properties";
const char* const SSaveForAll = "You have marked several pictures. Save entries for all pictures?";

namespace {

QString Str(const char* Text)
{
    return QString::fromUtf8(Text);
}

// The filter is set on a clone, so the caller's collection keeps its own. It is cleared first, so
// that no condition the clone may carry can hide the object looked for. A null collection gives
// null.
template <class TColl>
auto ObjectById(ComPtr<TColl> Collection, int Id) -> decltype(Collection->First())
{
    if (!Collection)
        return nullptr;
    ComPtr<TColl> c = Collection->Clone(WordFalse);
    c->GetFilter()->Clear();
    c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return c->First();
}

// The path of a category object, "[Not Assigned]" for an id below 1 or one not found.
template <class TColl, class TPathFn>
QString CategoryPath(ComPtr<TColl> Collection, int Id, TPathFn PathOf)
{
    if (Id < 1)
        return Str(SNotAssigned);
    auto object = ObjectById(Collection, Id);
    if (!object)
        return Str(SNotAssigned);
    QString path;
    PathOf(object.Get(), path);
    return path;
}

bool OptionOn(IOrvelaDatabase* Db, const char* Name)
{
    return AlbumOptionOn(Db, QString::fromLatin1(Name));
}

// A negative value means unknown; 0 is a value and shows as "0 dpi".
QString NotAvailableOr(int Value, const QString& Unit)
{
    return Value < 0 ? QStringLiteral("n/a") : QString::number(Value) + QLatin1Char(' ') + Unit;
}

// "dd/mm/yyyy hh:nn" with the user's separators.
QString MetadataDateText(TDateTime Value)
{
    const QLocale locale;
    const QChar d = LocaleDateSeparator(locale);
    const QChar t = LocaleTimeSeparator(locale);
    // The minute the time falls in, as the format shows it: 17:24:44 is 17:24, and a time
    // just before midnight stays on its own day. Milliseconds first, so that a stored
    // 09:54:00 a hair below its value still shows 09:54.
    double days = std::floor(Value);
    long long ms = std::llround((Value - days) * 86400000.0);
    // Rounding can fill the day: less than half a millisecond before midnight gives 86400000,
    // which has to become 00:00 of the next day, not hour 24.
    if (ms >= 86400000) {
        days += 1;
        ms -= 86400000;
    }
    // Day 0 is 30 December 1899, so 36526 gives 1 January 2000.
    const QDate date = QDate(1899, 12, 30).addDays(qint64(days));
    // The division drops the seconds: 17:24:44 is 62684000 ms, which gives minute 1044, and that
    // is 17 * 60 + 24.
    const int minutes = int(ms / 60000);
    // Each arg fills the lowest marker still left, so the calls must follow the numbers. The
    // second marker occurs twice and takes the date separator in both places with one call.
    return QStringLiteral("%1%2%3%2%4 %5%6%7")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(d)
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(minutes / 60 % 24, 2, 10, QLatin1Char('0'))
        .arg(t)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString TimeText(TDateTime Value)
{
    // Only the part after the day counts: 0.5 is noon. Should the rounding reach a full day, QTime
    // wraps to midnight.
    const double fraction = Value - std::floor(Value);
    const QTime time = QTime(0, 0).addMSecs(int(std::lround(fraction * 86400000.0)));
    return QLocale().toString(time, QLocale::LongFormat);
}

// The sign moves into the letter: -33.5 with N and S becomes S 33.5°, and 0 takes the positive
// letter.
QString Degrees(double Value, char Positive, char Negative)
{
    return QString(QLatin1Char(Value < 0 ? Negative : Positive)) + QLatin1Char(' ') + ShortNumber(std::fabs(Value)) +
           QStringLiteral("°");
}

} // namespace

// Fifteen significant digits hide the binary remainder of a double: 0.1 + 0.2 shows as 0.3. The
// decimal separator is the user's.
QString ShortNumber(double Value)
{
    return QLocale().toString(Value, 'g', 15);
}

// Adds a row only for a tag that is present, in the order in which the panel lists them. A file
// without readable metadata gives an empty list, and an exception is not passed on.
TPropertyRows MetadataRows(const QString& FileName)
{
    TPropertyRows rows;
    auto add = [&rows](const char* Name, const QString& Value) { rows.append({Str(Name), Value}); };
    try {
        std::unique_ptr<TImageMetadata> meta = TImageMetadata::CreateFromFile(FileName);
        if (!meta)
            return rows;
        TTiffMetadata* tiff = meta->Tiff();
        TExifMetadata* exif = meta->Exif();
        TGpsMetadata* gps = meta->Gps();
        // These checks also cover a missing block: with a null pointer they return false, so the
        // pointer is not used in the branches below.
        auto tiffHas = [tiff](int Bit) { return tiff && tiff->IsPresent(Bit); };
        auto exifHas = [exif](int Bit) { return exif && exif->IsPresent(Bit); };
        auto gpsHas = [gps](int Bit) { return gps && gps->IsPresent(Bit); };
        // The TIFF size goes first and the Exif size only fills in for it, so a file with both
        // gets one row.
        if (tiffHas(ttImageWidth))
            add("Width", QString::number(tiff->ImageWidth()));
        else if (exifHas(etPixelXDimension))
            add("Width", QString::number(exif->PixelXDimension()));
        if (tiffHas(ttImageLength))
            add("Height", QString::number(tiff->ImageHeight()));
        else if (exifHas(etPixelYDimension))
            add("Height", QString::number(exif->PixelYDimension()));
        if (tiffHas(ttBitsPerSample)) {
            TTiffBitsPerSample bits;
            tiff->GetBitsPerSample(bits);
            // The depth of a pixel is the sum over its channels: 8, 8 and 8 give 24.
            int sum = 0;
            for (uint16_t b : bits)
                sum += b;
            add("Color depth", QString::number(sum));
        }
        auto resolution = [&](int Value) {
            // A file without a unit tag is treated like unit 0 and reads as dpi; a unit other than
            // 0 and 1 leaves the bare number.
            const int unit = tiffHas(ttResolutionUnit) ? tiff->ResolutionUnit() : 0;
            QString text = QString::number(Value);
            if (unit == 0)
                text += QStringLiteral(" dpi");
            else if (unit == 1)
                text += QStringLiteral(" dpc");
            return text;
        };
        if (tiffHas(ttXResolution))
            add("Horiz. resolution", resolution(tiff->XResolution()));
        if (tiffHas(ttYResolution))
            add("Vert. resolution", resolution(tiff->YResolution()));
        // One date row at most: the time the picture was taken wins over the time it was
        // digitized, and that over the TIFF date.
        if (exifHas(etDateTimeOriginal))
            add("Picture date", MetadataDateText(exif->DateTimeOriginal()));
        else if (exifHas(etDateTimeDigitized))
            add("Picture date", MetadataDateText(exif->DateTimeDigitized()));
        else if (tiffHas(ttDateTime))
            add("Picture date", MetadataDateText(tiff->DateTime()));
        if (tiffHas(ttImageDescription))
            add("Description", tiff->ImageDescription());
        if (tiffHas(ttMake))
            add("Device manufacturer", tiff->Make());
        if (tiffHas(ttModel))
            add("Camera model", tiff->Model());
        if (tiffHas(ttSoftware))
            add("Software", tiff->Software());
        if (tiffHas(ttArtist))
            add("Author", tiff->Artist());
        if (tiffHas(ttCopyright))
            add("Copyright", tiff->RightsNotice());
        if (exifHas(etExposureTime))
            add("Exposure time", RationalToText(exif->ExposureTime()) + QStringLiteral(" Sek."));
        if (exifHas(etShutterSpeedValue))
            add("Shutter release speed", QString::number(exif->ShutterSpeedValue()));
        if (exifHas(etApertureValue))
            add("Aperture", ShortNumber(exif->ApertureValue()));
        if (exifHas(etFNumber))
            add("F number", ShortNumber(exif->FNumber()));
        if (exifHas(etSubjectDistance))
            add("Distance", ShortNumber(exif->SubjectDistance()) + QStringLiteral("m"));
        if (exifHas(etMeteringMode))
            add("Metering", MeteringModeText(exif->MeteringMode()));
        if (exifHas(etLightSource))
            add("Light source", LightSourceText(exif->LightSource()));
        if (exifHas(etFlash))
            add("Flash", FlashText(exif->Flash()));
        if (exifHas(etFocalLength))
            add("Focal lengths", QString::number(exif->FocalLength()) + QStringLiteral(" mm"));
        if (exifHas(etExposureProgram))
            add("Exposure program", ExposureProgramText(exif->ExposureProgram()));
        // The mask keeps the low 16 bits, so a negative result such as -25536 shows as 40000.
        if (exifHas(etISOSpeedRatings))
            add("ISO speed", QStringLiteral("ISO ") + QString::number(exif->ISOSpeedRatings() & 0xFFFF));
        if (gpsHas(gtLatitude))
            add("GPS latitude", Degrees(gps->Latitude(), 'N', 'S'));
        if (gpsHas(gtLongitude))
            add("GPS longitude", Degrees(gps->Longitude(), 'E', 'W'));
        if (gpsHas(gtAltitude))
            add("GPS altitude", ShortNumber(gps->Altitude()) + QStringLiteral(" m"));
        if (gpsHas(gtTimeStamp))
            add("GPS timestamp", TimeText(gps->TimeStamp()));
        if (gpsHas(gtStatus))
            add("GPS state", GpsStatusText(gps->Status()));
        if (gpsHas(gtMeasureMode))
            add("GPS mode", GpsMeasureModeText(gps->MeasureMode()));
        if (gpsHas(gtDOP))
            add("GPS DOP", ShortNumber(gps->DOP()));
        if (gpsHas(gtSpeed))
            add("GPS speed", QString::number(gps->Speed()) + QStringLiteral(" kmh"));
        if (gpsHas(gtTrack))
            add("GPS track", ShortNumber(gps->Track()) + QStringLiteral("°"));
        if (gpsHas(gtImgDirection))
            add("Picture direction", ShortNumber(gps->ImgDirection()) + QStringLiteral("°"));
    } catch (...) {
        // An unreadable file ends the list; what was read stays.
    }
    return rows;
}

// Turns a picture's data into display texts without touching Panel. Folder, route and project stay
// empty when the album does not use them, which differs from the "not assigned" text of a picture
// without one.
TPictureProperties TAlbumPropertiesPanel::GetPictureProperties(IOrvelaPicture* Picture)
{
    TPictureProperties p;
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    p.File = Picture->GetImageOfflineId() > 0 ? QStringLiteral("Offline") : Picture->GetImageFileNoPrompt();
    p.Title = VariantToDisplayText(Picture->GetAttribute(QStringLiteral("Title")));
    p.Date = VariantToDisplayText(Picture->GetAttribute(QStringLiteral("Date")));
    p.Description = VariantToDisplayText(Picture->GetAttribute(QStringLiteral("Description")));
    if (db && OptionOn(db, "UseFolders"))
        p.Folder = CategoryPath(db->GetFolders(), Picture->GetFolderId(), FolderPath);
    ComPtr<IOrvelaIntList> tags = Picture->GetTagIds();
    if (!tags || tags->GetCount() == 0) {
        p.Tags = Str(SNotAssigned);
    } else {
        QStringList lines;
        for (int i = 0; i < tags->GetCount(); ++i)
            lines << CategoryPath(db->GetTags(), tags->GetItem(i), TagPath);
        p.Tags = lines.join(QStringLiteral("\r\n"));
    }
    if (db && OptionOn(db, "UseRoutes"))
        p.Route = CategoryPath(db->GetRoutes(), Picture->GetRouteId(), RoutePath);
    if (db && OptionOn(db, "UseProjects"))
        p.Project = CategoryPath(db->GetProjects(), Picture->GetProjectId(), ProjectPath);
    // Types 0 and 1 name their format through the codec list, the others through the file's
    // extension: plan.pdf gives PDF.
    const uint8_t type = Picture->GetPicType();
    if (type <= 1) {
        p.Format = QStringLiteral("n/a");
        // "n/a" stays when the stored format is no valid Guid or when no codec is found for it.
        if (const std::optional<Guid> format = Guid::Parse(Picture->GetImageFormat())) {
            TKorGraphicCodecInfo codec;
            if (GetKorGraphicManager()->FindCodecByFormat(*format, codec) >= 0)
                p.Format = codec.FormatDescription + QStringLiteral(" (") + codec.FilenameExtension + QLatin1Char(')');
        }
    } else {
        p.Format = QFileInfo(Picture->GetImageFileNoPrompt()).suffix().toUpper();
    }
    // Rounded to whole KB: 1536 bytes show as 2 KB and 500 bytes as 0 KB. A negative size means
    // unknown.
    const int size = Picture->GetImageFileSize();
    p.FileSize = size < 0 ? QStringLiteral("n/a")
                          : QLocale().toString(std::llround(size / 1024.0)) + QStringLiteral(" KB");
    // For other types these fields stay empty. UpdatePropertiesPanel lists them under the same
    // condition, so the two tests have to change together.
    if (type <= 1) {
        const TOrvelaImageDimensions dims = Picture->GetImageDimensions();
        p.Width = NotAvailableOr(dims.Width, QStringLiteral("Pixels"));
        p.Height = NotAvailableOr(dims.Height, QStringLiteral("Pixels"));
        p.Resolution = NotAvailableOr(Picture->GetImageResolution(), QStringLiteral("dpi"));
        p.ColorDepth = NotAvailableOr(Picture->GetImageColorDepth(), QStringLiteral("Bits/pixel"));
    }
    return p;
}

// Rebuilds the whole panel from the selection: empty and disabled with nothing marked, the
// picture's values with one, mixed markers otherwise. It leaves FPropsModified alone, so SaveClick
// and CancelClick clear that flag before they call it.
void TAlbumPropertiesPanel::UpdatePropertiesPanel()
{
    TAlbumFormState& s = logic_.State;
    const bool wasUpdating = s.FPropsUpdating;
    s.FPropsUpdating = true;
    // The flag stays up until after Show, so that changes the controls report while they are
    // filled do not count as edits. The former value comes back, not false, so a nested call does
    // not end the outer one's protection, and an exception restores it too.
    struct TRestore {
        bool& Flag;
        bool Value;
        ~TRestore() { Flag = Value; }
    } restore{s.FPropsUpdating, wasUpdating};

    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    const int count = thumbs.GetMarkedCount();
    TPropertiesPanelState p;
    if (count == 0) {
        p.CommonEnabled = p.OrganizeEnabled = false;
    } else if (count == 1 && s.FCurrentPicture && thumbs.GetFocusedMarked() >= 0) {
        IOrvelaPicture* pic = s.FCurrentPicture.Get();
        const TPictureProperties props = GetPictureProperties(pic);
        p.CommonEnabled = p.OrganizeEnabled = true;
        QString metaFile;
        // The metadata comes from the original file when there is one at hand, else from the
        // picture's own file. When both are offline the path stays empty and no metadata is read.
        if (pic->HasOriginalImage() && pic->GetOriginalImageOfflineId() <= 0)
            metaFile = pic->GetOriginalImageFileNoPrompt();
        else if (pic->GetImageOfflineId() <= 0)
            metaFile = pic->GetImageFileNoPrompt();
        p.Title.Text = props.Title;
        p.Date.Text = props.Date;
        p.Description.Text = props.Description;
        if (ComPtr<IOrvelaStringList> keys = pic->GetKeywords())
            for (int i = 0; i < keys->GetCount(); ++i)
                p.Keywords << keys->GetItem(i);
        // 0 stands for one picture, whose keyword list is replaced. With several pictures 1
        // replaces the lists and 2 adds to them.
        p.KeywordsTag = 0;
        p.KeywordsText = p.Keywords.join(QStringLiteral(", "));
        // A picture on which the mark was never set has no value here and counts as unmarked.
        const Variant marked = pic->GetAttribute(QStringLiteral("Marked"));
        p.Marked = (!marked.IsEmpty() && !marked.IsNull() && marked.AsBoolean()) ? TMarkState::Checked
                                                                                : TMarkState::Unchecked;
        p.FileName = props.File == QStringLiteral("Offline") ? props.File : QFileInfo(props.File).fileName();
        p.FileNameHint = props.File;
        p.Folder = props.Folder;
        p.Tags = props.Tags;
        p.Route = props.Route;
        p.Project = props.Project;
        p.Info = {{QStringLiteral("File"), props.File},
                  {QStringLiteral("Format"), props.Format},
                  {QStringLiteral("File size"), props.FileSize}};
        if (pic->GetPicType() <= 1)
            p.Info << TPropertyRows{{QStringLiteral("Width"), props.Width},
                                    {QStringLiteral("Height"), props.Height},
                                    {QStringLiteral("Resolution"), props.Resolution},
                                    {QStringLiteral("Color depth"), props.ColorDepth}};
        const Variant lat = pic->GetAttribute(QStringLiteral("GPS_Latitude"));
        const Variant lon = pic->GetAttribute(QStringLiteral("GPS_Longitude"));
        QString first, second;
        // Both coordinates are needed; with one missing the two rows stay, but empty.
        if (!lat.IsNull() && !lat.IsEmpty() && !lon.IsNull() && !lon.IsEmpty())
            FormatCoordinate(lat.AsDouble(), lon.AsDouble(), first, second);
        const bool projected = GetDisplayCoordKind() == 10;
        p.Gps = {{projected ? QStringLiteral("Right") : QStringLiteral("Latitude"), first},
                 {projected ? QStringLiteral("Top") : QStringLiteral("Longitude"), second}};
        if (!metaFile.isEmpty())
            p.Meta = MetadataRows(metaFile);
    } else {
        // Also reached with one marked picture when no current picture is loaded or the focus is
        // not on a marked one.
        p.CommonEnabled = p.OrganizeEnabled = true;
        const QString mixed = Str(SMixedValues);
        // Tag 1 says that the text is a marker and no value. Saving skips such a field until
        // Edited sets the tag to 0.
        for (TPropertyField* f : {&p.Title, &p.Date, &p.Description}) {
            f->Text = mixed;
            f->Tag = 1;
        }
        p.KeywordsFieldTag = 1;
        p.KeywordsText = p.Folder = p.Tags = p.Route = p.Project = p.FileName = mixed;
        // Adding is the default for several pictures, so each keeps its own keywords unless the
        // user chooses otherwise.
        p.KeywordsTag = 2;
        p.MarkedAllowGrey = true;
        p.Marked = TMarkState::Grey;
    }
    // Comes after the cases above, because it has to overrule what they enabled.
    if (s.FDatabase && s.FDatabase->IsReadOnly())
        p.CommonEnabled = p.OrganizeEnabled = false;
    // A single picture of type picMulti cannot be organized; from two marked pictures on, the
    // current picture's type no longer matters.
    p.OrganizeEnabled = p.OrganizeEnabled &&
                        (count >= 2 || (s.FCurrentPicture && s.FCurrentPicture->GetPicType() != picMulti));
    // Replaced as a whole, so texts and change flags from earlier edits go with it.
    Panel = p;
    logic_.Commands().SetFullScreenTitle(p.Title.Text);
    Show();
}

TPropertyField& TAlbumPropertiesPanel::FieldOf(TPropertyEdit Field)
{
    switch (Field) {
    case TPropertyEdit::Title: return Panel.Title;
    case TPropertyEdit::Date: return Panel.Date;
    case TPropertyEdit::Description: break;
    }
    return Panel.Description;
}

// Takes over a typed text. Setting the tag to 0 turns a mixed marker into a real value, which the
// next save writes to every marked picture it reaches. It does not call Show; DateButtonClick,
// whose text does not come from the field, does that itself.
void TAlbumPropertiesPanel::Edited(TPropertyEdit Field, const QString& Text)
{
    TAlbumFormState& s = logic_.State;
    if (s.FPropsUpdating || s.FUpdateLock > 0)
        return;
    TPropertyField& f = FieldOf(Field);
    f.Text = Text;
    f.Tag = 0;
    f.Changed = true;
    s.FPropsModified = true;
}

// Checks a typed date when the field is left and rewrites it in the display form. A mixed marker,
// an empty text or a panel without edits is left alone.
void TAlbumPropertiesPanel::DateExit()
{
    if (!logic_.State.FPropsModified || Panel.Date.Tag != 0 || Panel.Date.Text.trimmed().isEmpty())
        return;
    Variant date;
    try {
        date = TextToValueLocal(Panel.Date.Text.trimmed(), vxDateTime);
    } catch (...) {
        // The focus goes back to the field first, then the error travels on to the caller, who has
        // to report it.
        if (OnFocusDate)
            OnFocusDate();
        throw;
    }
    if (date.IsNull() || date.IsEmpty())
        return;
    Panel.Date.Text = VariantToDisplayText(date);
    Show();
}

void TAlbumPropertiesPanel::KeywordsEdited(const QStringList& Keywords, bool Add)
{
    TAlbumFormState& s = logic_.State;
    if (s.FPropsUpdating || s.FUpdateLock > 0)
        return;
    Panel.Keywords = Keywords;
    // One picture always gets its list replaced; several follow the dialog's add option.
    if (Panel.KeywordsTag != 0)
        Panel.KeywordsTag = Add ? 2 : 1;
    // Saving asks for both tag 0 and the change flag. With several pictures the tag starts at 1,
    // so untouched keywords are not written.
    Panel.KeywordsFieldTag = 0;
    Panel.KeywordsChanged = true;
    // Several pictures keep the mixed marker: their own keywords differ.
    Panel.KeywordsText = Panel.KeywordsTag != 0 ? Str(SMixedValues) : Keywords.join(QStringLiteral(", "));
    s.FPropsModified = true;
    Show();
}

// A click goes from unchecked to checked, then through grey only where that is allowed, and back
// to unchecked. Grey itself leads to unchecked, so the first click on a mixed box clears the mark.
TMarkState NextMarkState(TMarkState State, bool AllowGrey)
{
    switch (State) {
    case TMarkState::Unchecked:
        return TMarkState::Checked;
    case TMarkState::Checked:
        return AllowGrey ? TMarkState::Grey : TMarkState::Unchecked;
    case TMarkState::Grey:
        break;
    }
    return TMarkState::Unchecked;
}

// Unlike the other fields the mark is saved at once, with MarkedOnly, so no other field is written
// along with it.
void TAlbumPropertiesPanel::MarkedClicked()
{
    TAlbumFormState& s = logic_.State;
    if (s.FPropsUpdating || s.FUpdateLock > 0 || s.FTreeUpdateCount > 0)
        return;
    // Other pending edits are settled first; the box goes back when the user cancels.
    if (s.FPropsModified && !logic_.CategoryTrees.TryConfirmPendingEdits()) {
        // Panel still holds the old state, so showing it again takes back the click on the box.
        Show();
        return;
    }
    // Worked out only after the question above, since settling the edits may have refilled the
    // panel.
    const TMarkState next = NextMarkState(Panel.Marked, Panel.MarkedAllowGrey);
    Panel.Marked = next;
    SavePropertiesPanel(true);
    s.FPropsModified = false;
    // The refill after the save shows several pictures grey again; the box keeps the click.
    Panel.Marked = next == TMarkState::Grey ? TMarkState::Checked : next;
    // Until the next refill the box changes only between checked and unchecked.
    Panel.MarkedAllowGrey = false;
    Show();
}

void TAlbumPropertiesPanel::KeywordsClick()
{
    if (!EditKeywordsDialog || !Panel.CommonEnabled)
        return;
    // The dialog works on copies, so cancelling leaves the panel as it was. With several pictures
    // the list starts empty after a refill, and the add option starts switched on.
    QStringList keywords = Panel.Keywords;
    bool add = Panel.KeywordsTag == 2;
    if (!EditKeywordsDialog(keywords, Panel.KeywordsTag != 0, add))
        return;
    KeywordsEdited(keywords, add);
}

void TAlbumPropertiesPanel::DateButtonClick()
{
    if (!SelectDateDialog || !Panel.CommonEnabled)
        return;
    const Variant given = TextToValueLocal(Panel.Date.Text.trimmed(), vxDateTime);
    // Without a date in the field the dialog starts at the current time.
    double date = given.IsNull() || given.IsEmpty() ? double(LocalNow()) : given.AsDouble();
    if (!SelectDateDialog(date))
        return;
    // Goes through Edited, so that a chosen date is flagged and saved like a typed one.
    Edited(TPropertyEdit::Date, VariantToDisplayText(Variant::FromDate(date)));
    Show();
}

bool TAlbumPropertiesPanel::CanAssign()
{
    return logic_.Commands().CanAssignPictures();
}

void TAlbumPropertiesPanel::AssignClick(int Kind)
{
    if (CanAssign())
        logic_.Commands().AssignPictures(Kind);
}

// Writes the changed fields, or only the mark with MarkedOnly, to all marked pictures as one undo
// operation. The pictures are locked as a batch, written one by one and unlocked; then the
// thumbnails and the current picture are refreshed. Errors are thrown on to the caller after the
// update, the undo operation and the loader access have been closed.
void TAlbumPropertiesPanel::SavePropertiesPanel(bool MarkedOnly)
{
    TAlbumFormState& s = logic_.State;
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    if (!s.FDatabase)
        return;
    if (!MarkedOnly && thumbs.GetMarkedCount() > 1 &&
        GetDialogService().MessageBox(Str(SSaveForAll), mdtWarning, mbYes | mbCancel, 0, 0) != mrYes)
        return;
    // The date is read before anything is opened, so a refused text writes nothing.
    Variant date;
    // An untouched date is not even parsed, so a text the user did not type cannot stop the save.
    const bool writeDate = !MarkedOnly && Panel.Date.Tag == 0 && Panel.Date.Changed;
    if (writeDate) {
        date = TextToValueLocal(Panel.Date.Text.trimmed(), vxDateTime);
        if (!date.IsNull())
            Panel.Date.Text = VariantToDisplayText(date);
    }

    logic_.Loading.SetCurrentPicture(nullptr);
    // From here to the end there must be no plain return: the loader access and the undo operation
    // are closed on the normal way out and in the outer catch, and a new exit would have to close
    // both.
    if (s.FObjectLoader)
        s.FObjectLoader->BeginAccess();
    ComPtr<IOrvelaUndo> undo = GetUndo();
    if (undo)
        undo->BeginCompoundOperation(s.FDatabase.Get(), 0, uoProperties, WordFalse);
    // Collects the pictures actually reached, so that a save the user stops halfway refreshes just
    // those.
    TIntegerList refreshed;
    try {
        ComPtr<IOrvelaPictures> pictures;
        logic_.CategoryFilter.GetMarkedPictures(nullptr, pictures);
        s.FDatabase->BeginUpdate();
        try {
            ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
            ComPtr<TOrvelaStringList> names = TOrvelaStringList::Create();
            ComPtr<TOrvelaStringList> attr = TOrvelaStringList::Create();
            // The titles are fetched together with the ids; they name the pictures in the progress
            // window and are passed on for the error reports.
            attr->Add(QStringLiteral("Title"));
            int n = 0;
            if (pictures)
                pictures->FirstEx(n, ids.Get(), nullptr, nullptr, nullptr, attr.Get(), names.Get(), nullptr);
            QStringList log;
            // Without a status list nothing is written, and the method goes on to the refresh.
            ComPtr<IOrvelaIntList> status = pictures ? pictures->LockBatch(ids.Get(), nullptr) : nullptr;
            if (status) {
                ReportBatchErrors(ids.Get(), status.Get(), names.Get(), true, log);
                GetDialogService().BeginDescribedProgress(Str(SSaveProperties), thumbs.GetMarkedCount(), false);
                for (int i = 0; i < ids->GetCount(); ++i) {
                    ComPtr<IOrvelaPicture> pic = logic_.CategoryFilter.FindPictureById(ids->GetItem(i));
                    if (!pic)
                        continue;
                    GetDialogService().SetProgressDescription(i < names->GetCount() ? names->GetItem(i) : QString());
                    refreshed.Add(pic->GetId());
                    if (MarkedOnly) {
                        // Grey means that the pictures differ, so it writes nothing; pictures of
                        // type picMulti are passed over.
                        if (pic->GetPicType() != picMulti && Panel.Marked != TMarkState::Grey)
                            pic->SetAttribute(QStringLiteral("Marked"), Variant(Panel.Marked == TMarkState::Checked));
                    } else {
                        // The change flag keeps an untouched title from being written, the tag a
                        // mixed marker. An emptied field is stored as null, not as an empty text.
                        if (Panel.Title.Tag == 0 && Panel.Title.Changed)
                            pic->SetAttribute(QStringLiteral("Title"), Panel.Title.Text.isEmpty()
                                                                            ? Variant::Null()
                                                                            : Variant(Panel.Title.Text));
                        if (writeDate)
                            pic->SetAttribute(QStringLiteral("Date"), date);
                        if (Panel.Description.Tag == 0 && Panel.Description.Changed)
                            pic->SetAttribute(QStringLiteral("Description"),
                                              Panel.Description.Text.isEmpty() ? Variant::Null()
                                                                               : Variant(Panel.Description.Text));
                        if (Panel.KeywordsFieldTag == 0 && Panel.KeywordsChanged) {
                            ComPtr<TOrvelaStringList> list = TOrvelaStringList::Create();
                            for (const QString& k : Panel.Keywords)
                                list->Add(k);
                            ComPtr<IOrvelaStringList> own = pic->GetKeywords();
                            // With tags 0 and 1 the new list replaces the picture's own, so
                            // keywords missing from it are lost.
                            if (Panel.KeywordsTag == 2)
                                own->AddStrings(list.Get());
                            else
                                own->Assign(list.Get());
                        }
                    }
                    // When the user stops, the pictures done so far keep their new values, and the
                    // whole batch is still unlocked below.
                    if (!GetDialogService().StepProgress())
                        break;
                }
                GetDialogService().EndProgress();
                ComPtr<IOrvelaIntList> unlocked = pictures->UnlockBatch(ids.Get(), nullptr);
                if (unlocked)
                    ReportBatchErrors(ids.Get(), unlocked.Get(), names.Get(), false, log);
                if (!log.isEmpty())
                    GetDialogService().LogDialog(Str(SSaveProperties), log);
            }
        } catch (...) {
            // BeginUpdate has to be matched on this path too, before the outer catch closes the
            // undo operation.
            s.FDatabase->EndUpdate();
            throw;
        }
        s.FDatabase->EndUpdate();
        logic_.PictureList.RefreshThumbnails(&refreshed);
        // Cleared again, so that UpdateCurrentPicture starts without a current picture after the
        // write.
        logic_.Loading.SetCurrentPicture(nullptr);
        logic_.PictureList.UpdateCurrentPicture();
    } catch (...) {
        if (undo)
            undo->EndCompoundOperation(s.FDatabase.Get());
        if (s.FObjectLoader)
            s.FObjectLoader->EndAccess();
        throw;
    }
    if (undo)
        undo->EndCompoundOperation(s.FDatabase.Get());
    if (s.FObjectLoader)
        s.FObjectLoader->EndAccess();
}

// Returns false when the save threw an exception. FPropsModified then stays set and the panel is
// not refilled, so the user's texts are still there to be corrected.
bool TAlbumPropertiesPanel::SaveClick()
{
    try {
        SavePropertiesPanel(false);
    } catch (const std::exception& E) {
        if (OnFocusDate)
            OnFocusDate();
        GetDialogService().MessageBox(QString::fromUtf8(E.what()), mdtError, mbOK, 0, 0);
        return false;
    }
    // Cleared before the refill, which replaces the edited texts with the stored values.
    logic_.State.FPropsModified = false;
    UpdatePropertiesPanel();
    return true;
}

// Drops the edits by reading the stored values again; nothing is written.
void TAlbumPropertiesPanel::CancelClick()
{
    logic_.State.FPropsModified = false;
    UpdatePropertiesPanel();
}

// Has to run while the old selection still stands. With edits pending it asks the user, and on a
// cancel it keeps the old marks and focus for RevertSelection.
void TAlbumPropertiesPanel::SelectionChanging()
{
    keepSelection_ = false;
    if (!logic_.State.FPropsModified || reverting_)
        return;
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    // Noted before the question, because saving from there refreshes thumbnails and may change
    // what is marked.
    QList<int> marks;
    for (int i = 0; i < thumbs.GetCount(); ++i)
        if (thumbs.GetMarked(i))
            marks << i;
    const int focus = thumbs.FocusIndex();
    if (!logic_.CategoryTrees.TryConfirmPendingEdits()) {
        keepSelection_ = true;
        keptMarks_ = marks;
        keptFocus_ = focus;
    }
}

// Puts the kept selection back after a cancelled change. True tells the caller that the old
// selection stands again; without a cancelled change it does nothing and returns false.
bool TAlbumPropertiesPanel::RevertSelection()
{
    if (!keepSelection_)
        return false;
    keepSelection_ = false;
    // Setting focus and marks can report a new selection change; the flag keeps SelectionChanging
    // from asking the user again.
    reverting_ = true;
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    // The list may have become shorter since the marks were noted, so positions past its end are
    // dropped.
    if (keptFocus_ >= 0 && keptFocus_ < thumbs.GetCount())
        thumbs.SetFocusIndex(keptFocus_);
    // Comes after the focus is set, so that any mark set along with the focus is removed before
    // the kept ones return.
    thumbs.UnmarkAll();
    for (int p : keptMarks_)
        if (p < thumbs.GetCount())
            thumbs.SetMarked(p, true);
    thumbs.Repaint();
    reverting_ = false;
    return true;
}

// Passes the news that Panel has changed to the user interface; without a handler the state is
// kept but not displayed.
void TAlbumPropertiesPanel::Show()
{
    if (OnShow)
        OnShow();
}
