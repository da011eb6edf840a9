/*
 * Exports album pictures to a folder or onto a disc, as plain file copies or as converted, resized
 * images. TExportPicsLogic holds the dialog's choices; ExecutePictureExport checks them, picks a
 * target and starts a TExportPicsRun. The run walks the pictures, works out folder, name and
 * format for each, and hands either a graphic or a source path to IExportTarget::Save, which
 * answers where the picture ended up. The folder target writes directly, while the disc target
 * collects files for the burner, so its temporary files have to last until the write is over.
 */
#include "app/import/ExportPics.h"

#include "app/import/SourceFiles.h"
#include "common/base/CacheObjects.h"
#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "common/exif/ExifGps.h"
#include "controls/burn/BurnerLib.h"
#include "model/DialogService.h"
#include "platform/xml/XmlDom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cmath>

namespace {

const char* const SNoDestination = "No destination selected";
const char* const SFolderDest = "Folder: %1";
const char* const SDiscDest = "Burn CD/DVD: %1";
const char* const SNotAssigned = "[Not Assigned]";
const char* const SMinSizeZero = "At minimum size, height and width must be greater than 0.";
const char* const SMaxSizeZero = "At maximum size, height and width must be greater than 0.";
const char* const SMinAboveMax = "Minimum value must not be greater than maximum value.";
const char* const SFolderNotEmpty = "This folder already contains files and/or folders.\r\nIf you continue, already "
                                    "present files could be overwritten!\r\nContinue?";
const char* const SProgressCaption = "Export pictures...";
const char* const SLogCaption = "Export pictures";

// An empty folder stays empty instead of becoming "/", since DestText and OkEnabled read an empty
// DestFolder as no destination. Later code joins folder and name without a separator and so relies
// on the closing slash.
QString WithSlash(const QString& Folder)
{
    QString f = QDir::fromNativeSeparators(Folder);
    if (!f.isEmpty() && !f.endsWith(u'/'))
        f += u'/';
    return f;
}

int RoundEven(double Value)
{
    return int(std::nearbyint(Value)); // the default rounding mode: ties to even
}

int Clamp10000(int Value)
{
    return Value < 0 ? 0 : (Value > 10000 ? 10000 : Value);
}

// A format without a codec gives a negative index, and a codec that cannot write lacks the encoder
// flag. Both answer false, and SavePicture then falls back to JPEG.
bool CodecCanEncode(const Guid& Format)
{
    TKorGraphicCodecInfo info;
    return GetKorGraphicManager()->FindCodecByFormat(Format, info) >= 0 && (info.Flags & KorCodecEncoder);
}

// The name with the extension of Format; unknown formats keep the name.
QString WithFormatExtension(const QString& Name, const Guid& Format)
{
    QString n = Name;
    GetKorGraphicManager()->ChangeFileExtForFormat(n, Format);
    return n;
}

// The category object of a kind with that id, or null.
template <class TColl>
ComPtr<IUnknown> FindCategory(ComPtr<TColl> Collection, int Id)
{
    if (!Collection)
        return {};
    ComPtr<TColl> lookup = Collection->Clone(WordFalse);
    lookup->GetFilter()->Clear();
    lookup->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    auto object = lookup->First();
    return ComPtr<IUnknown>(object.Get());
}

// The names from the root to the category, each through Clean.
template <class TObj>
QStringList CategoryNames(ComPtr<TObj> Object, bool Clean)
{
    // Walks from the category up to its root and prepends, so Italy below Europe gives Europe,
    // Italy. The guard ends the walk after 1000 levels, so a parent chain that loops back on
    // itself cannot hang the export.
    QStringList names;
    int guard = 0;
    while (Object && guard++ < 1000) {
        QString name = AttributeText(Object->GetAttribute(QStringLiteral("Name")));
        names.prepend(Clean ? MakeValidFileName(name.trimmed()) : name);
        Object = Object->GetParent();
    }
    return names;
}

template <class TColl, class TObj>
bool CategoryPath(ComPtr<TColl> Collection, int Id, bool Clean, QStringList& Names)
{
    if (!Collection)
        return false;
    // The id is looked up in a clone with a cleared filter, so the Identifier is the one condition
    // set. Names is left untouched when the answer is false.
    ComPtr<TColl> lookup = Collection->Clone(WordFalse);
    lookup->GetFilter()->Clear();
    lookup->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    ComPtr<TObj> object = lookup->First();
    if (!object)
        return false;
    Names = CategoryNames<TObj>(object, Clean);
    return true;
}

// Kind 0 is a folder, 1 a tag, 2 a route and 3 a project; AddCategoriesToFilter and the calls to
// GetCategoryFolder use the same numbers. Another kind answers false, as an unknown id does.
bool LookupCategoryPath(IOrvelaDatabase* Db, uint8_t Kind, int Id, bool Clean, QStringList& Names)
{
    switch (Kind) {
    case 0:
        return CategoryPath<IOrvelaFolders, IOrvelaFolder>(Db->GetFolders(), Id, Clean, Names);
    case 1:
        return CategoryPath<IOrvelaTags, IOrvelaTag>(Db->GetTags(), Id, Clean, Names);
    case 2:
        return CategoryPath<IOrvelaRoutes, IOrvelaRoute>(Db->GetRoutes(), Id, Clean, Names);
    case 3:
        return CategoryPath<IOrvelaProjects, IOrvelaProject>(Db->GetProjects(), Id, Clean, Names);
    }
    return false;
}

// An option counts as on unless it holds a readable zero: a missing, null or unconvertible value
// answers true.
bool OptionOn(IOrvelaDatabase* Db, const char* Name)
{
    const Variant v = Db->GetOption(QString::fromLatin1(Name));
    if (v.IsEmpty() || v.IsNull())
        return true;
    try {
        return v.AsInteger() != 0;
    } catch (const Exception&) {
        return true;
    }
}

// Makes Folder (below Root) with all missing levels, dropping the last level while that
// fails; raises when even Root cannot be made.
QString ForceFolderBelow(const QString& Root, QString Relative)
{
    // With Relative "Europe/Italy/" the tries are Root + "Europe/Italy/", then Root + "Europe/",
    // then Root alone. The empty Relative is the last try and ends the loop by return or by
    // exception.
    for (;;) {
        const QString folder = Root + Relative;
        if (QDir().mkpath(folder) && QFileInfo(folder).isDir())
            return folder;
        if (Relative.isEmpty())
            throw EOSError(QStringLiteral("Cannot create folder %1.").arg(QDir::toNativeSeparators(Root)), 0);
        QString r = Relative;
        if (r.endsWith(u'/'))
            r.chop(1);
        const int cut = r.lastIndexOf(u'/');
        Relative = cut < 0 ? QString() : r.left(cut + 1);
    }
}

void CheckBelow(const QString& Path, const QString& Root)
{
    if (!IsPathBelow(Path, Root))
        throw Exception(QStringLiteral("The path %1 lies outside the destination.").arg(Path));
}

} // namespace

// Null and empty variants become an empty string here, so callers can test the text alone.
QString AttributeText(const Variant& Value)
{
    return Value.IsNull() || Value.IsEmpty() ? QString() : Value.AsString();
}

// Makes one path component, not a path: separators are replaced too, so a name cannot add a level.
// "Rome/2019. " becomes "Rome_2019", as trailing dots and spaces go after the replacement. That
// also reduces ".." to nothing and then to "_", so the result is neither empty nor a step upwards.
QString MakeValidFileName(const QString& Name)
{
    QString result = Name;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == u'"' || u == u'*' || u == u'/' || u == u':' || u == u'<' || u == u'>' ||
            u == u'?' || u == u'\\' || u == u'|')
            c = u'_';
    }
    while (!result.isEmpty() && (result.endsWith(u'.') || result.endsWith(u' ')))
        result.chop(1);
    if (result.isEmpty())
        result = QStringLiteral("_");
    return result;
}

bool IsPathBelow(const QString& Path, const QString& Root)
{
    // Both paths are made absolute and cleaned first, so ".." steps are resolved before the texts
    // are compared.
    const QString root = QDir::cleanPath(QFileInfo(Root).absoluteFilePath());
    const QString path = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
    // The slash after the root matters: without it /out/album2 would count as below /out/album.
    // The root itself counts as below.
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// Scale, minimum and maximum apply in this order, so the maximum has the last word. The minimum
// step takes the larger factor so that both sides reach the limit, the maximum step the smaller
// one so that both sides fit. One factor for both sides keeps the proportions, apart from
// rounding.
void ComputeExportSize(int& Width, int& Height, bool Scale, int ScalePercent, const TExportSizeBox& Min,
                       const TExportSizeBox& Max)
{
    double w = Width, h = Height;
    if (Scale) {
        // 1 percent of 40 is 0.4, which rounds to 0; the lower bound of 1 keeps a side from
        // vanishing.
        w = std::max(1, RoundEven(ScalePercent / 100.0 * w));
        h = std::max(1, RoundEven(ScalePercent / 100.0 * h));
    }
    if (Min.Checked && (w < Min.Width || h < Min.Height) && w > 0 && h > 0) {
        // 400 x 300 with a minimum of 800 x 800: the factor is max(800/300, 800/400) = 2.667,
        // which gives 1067 x 800.
        const double f = std::max(Min.Height / h, Min.Width / w);
        w = RoundEven(w * f);
        h = RoundEven(h * f);
    }
    if (Max.Checked && (w > Max.Width || h > Max.Height) && w > 0 && h > 0) {
        // 1067 x 800 with a maximum of 1000 x 1000: the factor is min(1000/800, 1000/1067) =
        // 0.937, which gives 1000 x 750. The height may thus end below the minimum again.
        const double f = std::min(Max.Height / h, Max.Width / w);
        w = RoundEven(w * f);
        h = RoundEven(h * f);
    }
    Width = int(w);
    Height = int(h);
}

// ---------------------------------------------------------------------------------------
// Choices

TExportPicsLogic::TExportPicsLogic()
{
    // SelectBits and SelectCompression do not call Changed themselves and rely on this callback.
    // It captures this, so the object must stay where it was built.
    Cascade.OnChange = [this] { Changed(); };
}

// Folder and device exclude each other, so choosing one clears the other. ExecutePictureExport
// tells them apart by DeviceIndex alone, which is why it must go back to -1 here.
void TExportPicsLogic::SetDestFolder(const QString& Folder)
{
    DeviceIndex = -1;
    DeviceName.clear();
    DestFolder = WithSlash(Folder);
    Changed();
}

void TExportPicsLogic::SetDevice(int Index, const QString& Name)
{
    DeviceIndex = Index;
    DeviceName = Name;
    DestFolder.clear();
    Changed();
}

QString TExportPicsLogic::DestText() const
{
    if (DeviceIndex >= 0)
        return QString::fromLatin1(SDiscDest).arg(DeviceName);
    if (DestFolder.isEmpty())
        return QString::fromLatin1(SNoDestination);
    return QString::fromLatin1(SFolderDest).arg(QDir::toNativeSeparators(DestFolder));
}

void TExportPicsLogic::Open(const QString& DefaultFolder)
{
    // An empty default keeps the destination already set.
    if (!DefaultFolder.isEmpty())
        DestFolder = WithSlash(DefaultFolder);
    if (Database) {
        KindShown[0] = OptionOn(Database.Get(), "UseTags");
        KindShown[1] = OptionOn(Database.Get(), "UseFolders");
        KindShown[2] = OptionOn(Database.Get(), "UseRoutes");
        KindShown[3] = OptionOn(Database.Get(), "UseProjects");
    }
    std::vector<Guid> formats;
    // Only formats with an encoder are offered, because the export has to write them.
    for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows())
        if (row.Flags & KorCodecEncoder)
            formats.push_back(row.FormatID);
    Cascade.FillFormats(formats);
    SelectFormatCombo(0);
}

QStringList TExportPicsLogic::FormatTexts() const
{
    QStringList texts{QStringLiteral("No change")};
    for (const TCascadeEntry& e : Cascade.FormatList)
        texts << e.Text;
    return texts;
}

// Entry 0 of the combo is "No change" from FormatTexts, so the cascade gets Index - 1: 0 becomes
// -1, which TargetFormat turns into ImageFormatUndefined. UpdateQuality runs before Changed so
// that the listener sees the new quality range.
void TExportPicsLogic::SelectFormatCombo(int Index)
{
    Cascade.SelectFormat(Index - 1);
    UpdateQuality();
    Changed();
}

void TExportPicsLogic::SelectBits(int Index)
{
    Cascade.SelectBits(Index);
}

void TExportPicsLogic::SelectCompression(int Index)
{
    Cascade.SelectCompression(Index);
}

void TExportPicsLogic::UpdateQuality()
{
    // Both bounds start at 0, so without a format, a valid codec index or a codec class, lo < hi
    // is false and the quality is switched off. Otherwise the kept value is pulled into the new
    // range: 95 becomes 90 where the codec allows 10 to 90. While switched off, Quality keeps its
    // last value for the next format.
    uint8_t lo = 0, hi = 0;
    if (Cascade.FormatIndex >= 0) {
        const auto& rows = GetKorGraphicManager()->CodecRows();
        const int codec = Cascade.FormatList[size_t(Cascade.FormatIndex)].Code;
        if (codec >= 0 && codec < int(rows.size()) && rows[size_t(codec)].CodecClass)
            rows[size_t(codec)].CodecClass->GetQualityRange(lo, hi);
    }
    QualityEnabled = lo < hi;
    if (QualityEnabled) {
        QualityMin = lo;
        QualityMax = hi;
        Quality = std::clamp(Quality, QualityMin, QualityMax);
    }
}

void TExportPicsLogic::SetQuality(int Value)
{
    // Without a range the value is stored as given; UpdateQuality clamps it once a format with a
    // range is chosen.
    Quality = QualityEnabled ? std::clamp(Value, QualityMin, QualityMax) : Value;
    Changed();
}

QString TExportPicsLogic::QualityText() const
{
    return QStringLiteral("JPEG quality factor: %1").arg(Quality);
}

// The category choice needs at least one category; the other picture choices pass without a
// further test. The destination may be a folder or a device.
bool TExportPicsLogic::OkEnabled() const
{
    const bool pictures = PictureChoice != epcCategories || !SelectedCategories.empty();
    return pictures && (!DestFolder.isEmpty() || DeviceIndex >= 0);
}

// Runs before CheckSizes in ExecutePictureExport, so in a ticked box -5 becomes 0 and is then
// refused as a zero size, while 20000 becomes 10000. An unticked box keeps its values, as they are
// not used.
void TExportPicsLogic::ClampSizes()
{
    for (TExportSizeBox* box : {&MinSize, &MaxSize})
        if (box->Checked) {
            box->Width = Clamp10000(box->Width);
            box->Height = Clamp10000(box->Height);
        }
}

// An empty text means the sizes can be used; equal minimum and maximum pass. Focus is 1 when the
// widths are in the wrong order, 2 when the heights are, and 0 otherwise. The order is compared
// only when both boxes are ticked.
QString TExportPicsLogic::CheckSizes(int& Focus) const
{
    Focus = 0;
    if (MinSize.Checked && (MinSize.Width == 0 || MinSize.Height == 0))
        return QString::fromLatin1(SMinSizeZero);
    if (MaxSize.Checked && (MaxSize.Width == 0 || MaxSize.Height == 0))
        return QString::fromLatin1(SMaxSizeZero);
    if (MinSize.Checked && MaxSize.Checked) {
        if (MinSize.Width > MaxSize.Width) {
            Focus = 1;
            return QString::fromLatin1(SMinAboveMax);
        }
        if (MinSize.Height > MaxSize.Height) {
            Focus = 2;
            return QString::fromLatin1(SMinAboveMax);
        }
    }
    return {};
}

Guid TExportPicsLogic::TargetFormat() const
{
    return Cascade.FormatIndex < 0 ? ImageFormatUndefined : Cascade.SelectedFormatId();
}

TKorSaveParams TExportPicsLogic::SaveParams() const
{
    TKorSaveParams p;
    // These starting values remain wherever nothing was chosen. The quality fits into a byte
    // because UpdateQuality takes its range from two bytes and clamps to it.
    p.Compression = coUndefined;
    p.PixelFormat = 0;
    p.Quality = 255;
    if (Cascade.BitsIndex >= 0)
        p.PixelFormat = TGPPixelFormat(Cascade.SelectedBits(0));
    if (Cascade.CompressionIndex >= 0)
        p.Compression = TKorCompressionType(Cascade.SelectedCompression(0));
    if (QualityEnabled)
        p.Quality = uint8_t(Quality);
    return p;
}

void TExportPicsLogic::Changed()
{
    if (OnChange)
        OnChange();
}

// ---------------------------------------------------------------------------------------
// Targets

namespace {

// Source written as Target with the position; false (with the reason in Log) when the
// picture cannot take it or the write failed, and Target then does not exist.
bool CopyWithPosition(const QString& Source, const QString& Target, double Latitude, double Longitude,
                      QStringList& Log)
{
    // Both ways of failing, an answer of false and an Exception, end as a line in Log, so a
    // position that cannot be written does not stop the export.
    QString reason;
    try {
        if (WriteGpsToImageFileAs(Source, Target, Latitude, Longitude, &reason))
            return true;
    } catch (const Exception& e) {
        reason = QStringLiteral("The position was not written into %1: %2").arg(QDir::toNativeSeparators(Source), e.Message());
    }
    Log << reason;
    return false;
}

} // namespace

TExportFolderTarget::TExportFolderTarget(const QString& DestFolder) : dest_(WithSlash(DestFolder)) {}

QString TExportFolderTarget::Save(TKorGraphic* Graphic, const Guid& Format, const TKorSaveParams* Params,
                                  const QString& Source, const QString& Folder, const QString& Name,
                                  bool HasPosition, double Latitude, double Longitude)
{
    // Checked before a folder is made, so a Folder that leads outside raises without leaving
    // directories behind. The full path is checked again once its name is settled.
    CheckBelow(dest_ + Folder, dest_);
    const QString folder = WithSlash(ForceFolderBelow(dest_, Folder));
    // ForceFolderBelow may have dropped levels and MakeUniqueFileName has the last word on the
    // name, so callers must use the returned path and not rebuild it from Folder and Name.
    const QString path = MakeUniqueFileName(folder + Name);
    CheckBelow(path, dest_);
    if (Graphic) {
        if (Params)
            Graphic->SaveToFileWithParams(path, Format, *Params);
        else
            Graphic->SaveToFileAs(path, Format);
    } else {
        // The copy with its position in one pass; a picture that cannot take it is copied as
        // it is, and the log says why.
        if (!HasPosition || !CopyWithPosition(Source, path, Latitude, Longitude, Log))
            if (!QFile::copy(Source, path))
                throw EOSError(QStringLiteral("Cannot copy %1 to %2.").arg(Source, path), errno);
        // QFile::copy takes over the permissions of the source, so the copy of a read-only picture
        // would be read-only too; this gives the owner write access.
        QFile(path).setPermissions(QFile(path).permissions() | QFileDevice::WriteOwner);
    }
    return path;
}

void TExportFolderTarget::SaveMetadata(const platform::xml::XmlDocument& Document)
{
    platform::xml::XmlWriteOptions options;
    options.Encoding = "ISO-8859-1";
    Document.SaveToFile(dest_ + QStringLiteral("#metadata.xml"), options);
}

TExportDiscTarget::TExportDiscTarget(TKorBurner* Burner) : burner_(Burner), temp_(WithSlash(CreateTempSubdirectory()))
{
    // The directory already exists from the initialiser list; here access is narrowed to the
    // owner.
    QFile::setPermissions(temp_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TExportDiscTarget::~TExportDiscTarget()
{
    try {
        Cleanup();
    } catch (const Exception&) {
        // Reported by the explicit call; a destructor cannot raise.
    }
}

// The path is noted in files_ before anything is written to it, so Cleanup also removes a file
// whose writing broke off.
QString TExportDiscTarget::TempPath(const QString& Name)
{
    const QString path = MakeUniqueFileName(temp_ + Name);
    CheckBelow(path, temp_);
    files_ << path;
    return path;
}

QString TExportDiscTarget::Save(TKorGraphic* Graphic, const Guid& Format, const TKorSaveParams* Params,
                                const QString& Source, const QString& Folder, const QString& Name,
                                bool HasPosition, double Latitude, double Longitude)
{
    // An unchanged picture without position enters the project by its own path, with no temporary
    // copy. Only paths from TempPath are in files_, so Cleanup does not touch the album's file.
    QString file = Source;
    if (Graphic) {
        file = TempPath(Name);
        if (Params)
            Graphic->SaveToFileWithParams(file, Format, *Params);
        else
            Graphic->SaveToFileAs(file, Format);
    } else if (HasPosition) {
        file = TempPath(Name);
        const bool written = CopyWithPosition(Source, file, Latitude, Longitude, Log);
        // The plain copy is made only when the position was not written and no file stands at the
        // path, since QFile::copy does not overwrite.
        if (!written && !QFile::exists(file) && !QFile::copy(Source, file))
            throw EOSError(QStringLiteral("Cannot copy %1 to %2.").arg(Source, file), errno);
    }
    // The project's folder names are relative; nothing may climb out of the disc root.
    if (QDir::cleanPath(QStringLiteral("/") + Folder + Name) != QStringLiteral("/") + Folder + Name)
        throw Exception(QStringLiteral("The path %1 lies outside the destination.").arg(Folder + Name));
    // The burner gets the folder with backslashes, and the answer has the same form without a
    // leading one, such as Europe\Italy\Rome.jpg. When AddFile leaves target empty, folder and
    // name stand in for it.
    QString folder = Folder;
    folder.replace(u'/', u'\\');
    QString target;
    burner_->AddFile(file, folder, Name, 2, target);
    if (target.isEmpty())
        target = folder + Name;
    while (target.startsWith(u'\\'))
        target.remove(0, 1);
    return target;
}

void TExportDiscTarget::SaveMetadata(const platform::xml::XmlDocument& Document)
{
    platform::xml::XmlWriteOptions options;
    options.Encoding = "ISO-8859-1";
    // Going through TempPath lets Cleanup delete this file together with the pictures.
    const QString file = TempPath(QStringLiteral("#metadata.xml"));
    Document.SaveToFile(file, options);
    QString target;
    burner_->AddFile(file, QString(), QStringLiteral("#metadata.xml"), 1, target);
}

// An empty temp_ marks the work as done, so the destructor's call after an explicit one does
// nothing. When a deletion raises, files_ and temp_ stay set and the destructor tries again. rmdir
// comes last because it removes only an empty directory.
void TExportDiscTarget::Cleanup()
{
    if (temp_.isEmpty())
        return;
    for (const QString& f : std::as_const(files_))
        if (QFile::exists(f))
            DeleteFileChecked(f, true);
    files_.clear();
    QDir().rmdir(temp_);
    temp_.clear();
}

// ---------------------------------------------------------------------------------------
// The run

TExportPicsRun::TExportPicsRun(TExportPicsLogic& Logic, IObjectLoader* Loader, IExportTarget& Target,
                               bool ExtendedExport)
    : logic_(Logic), loader_(Loader), target_(Target), format_(Logic.TargetFormat()), params_(Logic.SaveParams())
{
    // Format and save parameters were taken once in the initialisers, so later changes to those
    // choices do not reach this run. The document exists only for an extended export; the other
    // methods test metadata_ to know which kind it is.
    if (ExtendedExport) {
        metadata_ = std::make_unique<platform::xml::XmlDocument>(
            platform::xml::XmlDocument::Create(QStringLiteral("Pictures")));
    }
}

TExportPicsRun::~TExportPicsRun() = default;

void TExportPicsRun::ApplyCategories(IOrvelaFilter* Filter)
{
    if (logic_.PictureChoice == epcCategories)
        AddCategoriesToFilter(Filter, logic_.SelectedCategories);
}

void AddCategoriesToFilter(IOrvelaFilter* Filter, const std::vector<TExportCategory>& Categories)
{
    for (const TExportCategory& c : Categories) {
        ComPtr<IOrvelaIntList> list;
        switch (c.Kind) {
        case 0: list = Filter->GetFolderIds(); break;
        case 1: list = Filter->GetTagIds(); break;
        case 2: list = Filter->GetRouteIds(); break;
        case 3: list = Filter->GetProjectIds(); break;
        }
        // A kind outside 0 to 3 leaves list empty and is passed over.
        if (list)
            list->Add(c.Id);
    }
    // The lowest bit is added without disturbing the other options, even when Categories is empty.
    Filter->SetOptions(Filter->GetOptions() | 1);
}

// A marked selection is used as it was handed in. Otherwise the filter is set on a clone, with
// Parent null; the members of a series are reached later, through their series, in
// ExportCollection.
ComPtr<IOrvelaPictures> TExportPicsRun::Collection()
{
    if (logic_.PictureChoice == epcMarked)
        return logic_.SelectedPictures;
    ComPtr<IOrvelaPictures> pictures = logic_.Database->GetPictures()->Clone(WordFalse);
    ComPtr<IOrvelaFilter> filter = pictures->GetFilter();
    filter->SetProperty(QStringLiteral("Parent"), Variant::Null());
    ApplyCategories(filter.Get());
    return pictures;
}

bool TExportPicsRun::Run()
{
    ComPtr<IOrvelaPictures> pictures = Collection();
    // This query only fetches the number of pictures for the progress display; ExportCollection
    // starts the walk anew.
    int count = 0;
    if (pictures)
        pictures->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // BeginAccess is matched by one EndAccess on the normal way out and one in the outer catch.
    // The inner catch closes the progress display first, so an exception leaves neither open.
    if (loader_)
        loader_->BeginAccess();
    IDialogService& dialogs = GetDialogService();
    try {
        dialogs.BeginProgress(QString::fromLatin1(SProgressCaption), count, true);
        try {
            if (pictures)
                ExportCollection(pictures.Get());
        } catch (...) {
            dialogs.EndProgress();
            throw;
        }
        dialogs.EndProgress();
        // The log is shown once the progress display is gone, and the metadata is saved after it.
        // Both also happen after a cancel, when the document lists the pictures written so far;
        // after an exception neither does.
        if (!target_.Log.isEmpty())
            dialogs.LogDialog(QString::fromLatin1(SLogCaption), target_.Log);
        for (auto& cache : folderCache_)
            cache.clear();
        if (metadata_)
            target_.SaveMetadata(*metadata_);
    } catch (...) {
        if (loader_)
            loader_->EndAccess();
        throw;
    }
    if (loader_)
        loader_->EndAccess();
    return !cancelled_;
}

bool TExportPicsRun::ExportCollection(IOrvelaPictures* Pictures)
{
    int count = 0;
    for (ComPtr<IOrvelaPicture> picture =
             Pictures->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         picture && !cancelled_; picture = Pictures->Next()) {
        // A series is not exported itself, but its members are, by recursion. Their filter is
        // cleared and gets the chosen categories again, so these restrict the members too.
        // cancelled_ is shared by all levels, so one cancel ends each loop.
        if (picture->GetPicType() == 1) {
            ComPtr<IOrvelaPictures> members = picture->GetChildren();
            if (members) {
                members->GetFilter()->Clear();
                ApplyCategories(members->GetFilter().Get());
                ExportCollection(members.Get());
            }
            continue;
        }
        ExportPicture(picture.Get());
    }
    return !cancelled_;
}

void TExportPicsRun::GetExportGraphic(IOrvelaPicture* Picture)
{
    // One attempt per picture: graphicTried_ stops a second load after a failed one until
    // ExportPicture resets it. If graphic_ stays empty, because there is no loader or no usable
    // picture, SavePicture copies the file instead.
    if (graphic_ || graphicTried_ || !loader_)
        return;
    graphicTried_ = true;
    const Variant key(int32_t(Picture->GetId()));
    TObject* object = loader_->GetObject(logic_.ImageClassIndex, key, true);
    // Nothing is unlocked for a null object. From here on each way out must call UnlockObject, the
    // exception path included.
    if (!object)
        return;
    try {
        auto* cached = dynamic_cast<TKorGraphic*>(object);
        if (cached && !cached->GetEmpty()) {
            // Only a private clone changes; the cache's picture stays as it is.
            std::unique_ptr<TKorGraphic> wrapper = TKorGraphic::CreateFromImage(cached->ImageHandle(), false);
            // The wrapper borrows the cached image's handle for the clone and is detached before
            // it goes out of scope, so the handle stays with the cached object. The raw format is
            // carried over by hand because SavePicture reads it to choose the file format.
            graphic_ = wrapper->Clone();
            TKorImageInfo info;
            info.RawFormat = cached->GetRawFormat();
            graphic_->SetRawFormat(info);
            wrapper->DetachImage();
        }
    } catch (...) {
        loader_->UnlockObject(logic_.ImageClassIndex, key);
        throw;
    }
    loader_->UnlockObject(logic_.ImageClassIndex, key);
}

void TExportPicsRun::ExportPicture(IOrvelaPicture* Picture)
{
    // Cleared first, so that neither the image nor the failed attempt of the previous picture
    // carries over.
    graphic_.reset();
    graphicTried_ = false;
    // The picture's file is read below the album's folder only; one that leads out of it
    // ends the export as a file that cannot be copied does.
    const QString refusal = SourceFileRefusal(logic_.Database.Get(), Picture, TSourceFileKind::Image);
    if (!refusal.isEmpty())
        throw Exception(QStringLiteral("Picture %1 '%2' cannot be exported: %3")
                            .arg(Picture->GetId())
                            .arg(AttributeText(Picture->GetAttribute(QStringLiteral("Title"))), refusal));
    // A graphic is loaded only when there is an ImageFilter value, a size rule or a chosen format.
    // In the other cases SavePicture hands over the file itself, which spares the image a new
    // encoding.
    if (!Picture->GetAttribute(QStringLiteral("ImageFilter")).IsNull() &&
        !Picture->GetAttribute(QStringLiteral("ImageFilter")).IsEmpty())
        GetExportGraphic(Picture);
    if (logic_.Scale || logic_.MinSize.Checked || logic_.MaxSize.Checked) {
        GetExportGraphic(Picture);
        if (graphic_) {
            int w = graphic_->GetWidth(), h = graphic_->GetHeight();
            ComputeExportSize(w, h, logic_.Scale, logic_.ScalePercent, logic_.MinSize, logic_.MaxSize);
            // An image that already has its computed size is not resampled.
            if (w != graphic_->GetWidth() || h != graphic_->GetHeight()) {
                graphic_->SetInterpolationMode(7);
                graphic_->Resize(w, h);
            }
        }
    }
    if (format_ != ImageFormatUndefined)
        GetExportGraphic(Picture);

    const Variant lat = Picture->GetAttribute(QStringLiteral("GPS_Latitude"));
    const Variant lon = Picture->GetAttribute(QStringLiteral("GPS_Longitude"));
    // Both coordinates are needed; with one missing the picture counts as having no position. A
    // coordinate of 0 is valid, since only null and empty are ruled out.
    hasPosition_ = !lat.IsNull() && !lat.IsEmpty() && !lon.IsNull() && !lon.IsEmpty();
    if (hasPosition_) {
        latitude_ = lat.AsDouble();
        longitude_ = lon.AsDouble();
    }

    QString last;
    switch (logic_.FolderChoice) {
    case efcNone:
        last = SavePicture(Picture, QString());
        break;
    // A picture with three tags is saved three times, once in the folder of each tag; one without
    // tags goes to "[Not Assigned]" through id 0. last then holds the path of the final copy, and
    // this is the one that reaches the metadata and Written.
    case efcThemes: {
        ComPtr<IOrvelaIntList> tags = Picture->GetTagIds();
        const int n = tags ? tags->GetCount() : 0;
        if (n == 0)
            last = SavePicture(Picture, GetCategoryFolder(0, 1));
        for (int i = 0; i < n; ++i)
            last = SavePicture(Picture, GetCategoryFolder(tags->GetItem(i), 1));
        break;
    }
    case efcFolders:
        last = SavePicture(Picture, GetCategoryFolder(Picture->GetFolderId(), 0));
        break;
    case efcRoutes:
        last = SavePicture(Picture, GetCategoryFolder(Picture->GetRouteId(), 2));
        break;
    case efcProjects:
        last = SavePicture(Picture, GetCategoryFolder(Picture->GetProjectId(), 3));
        break;
    }
    if (metadata_)
        AddPictureMetadata(Picture, last);
    graphic_.reset();
    Written << last;
    // Asked after the picture is written, so a cancel takes effect between two pictures and not in
    // the middle of one.
    if (!GetDialogService().StepProgress())
        cancelled_ = true;
}

// Italy below Europe gives "Europe/Italy/"; the closing slash lets the targets append the name. An
// id of 0 or less, or one that is not found, gives "[Not Assigned]/". Both results are cached by
// kind and id, which saves the walk up the parents for the next picture in the same category.
QString TExportPicsRun::GetCategoryFolder(int Id, uint8_t Kind)
{
    std::map<int, QString>& cache = folderCache_[Kind & 3];
    auto it = cache.find(Id);
    if (it != cache.end())
        return it->second;
    QStringList names;
    QString text;
    if (Id > 0 && LookupCategoryPath(logic_.Database.Get(), Kind, Id, true, names))
        text = names.join(u'/') + u'/';
    else
        text = QString::fromLatin1(SNotAssigned) + u'/';
    cache.emplace(Id, text);
    return text;
}

// With ForFolder false the names stay as they are in the album, so the metadata may show "Rome:
// night" where the folder on disk is "Rome_ night". Levels are joined with backslashes, and no
// category gives an empty text.
QString TExportPicsRun::CategoryPathText(int Id, uint8_t Kind, bool ForFolder)
{
    QStringList names;
    if (Id > 0 && LookupCategoryPath(logic_.Database.Get(), Kind, Id, ForFolder, names))
        return names.join(u'\\');
    return {};
}

QString TExportPicsRun::SavePicture(IOrvelaPicture* Picture, const QString& Folder)
{
    // The title is used only when it was chosen and is not blank. Otherwise the name comes from
    // the original image file if the picture has one, or else from its image file. The extension
    // is fitted to the format further down.
    QString name;
    if (logic_.NameChoice == encTitle) {
        const QString title = AttributeText(Picture->GetAttribute(QStringLiteral("Title"))).trimmed();
        if (!title.isEmpty())
            name = MakeValidFileName(title);
    }
    const QString imageFile = Picture->GetImageFile();
    if (name.isEmpty()) {
        const QString original =
            Picture->HasOriginalImage() ? Picture->GetOriginalImageFile() : QString();
        name = MakeValidFileName(QFileInfo(original.isEmpty() ? imageFile : original).fileName());
    }

    if (graphic_) {
        // The position goes into the graphic itself, which is why both Save calls in this branch
        // pass none.
        if (hasPosition_) {
            try {
                WriteGpsPropertyItems(graphic_.get(), latitude_, longitude_);
            } catch (const Exception& e) {
                // The copy is exported without position.
                target_.Log << QStringLiteral("The position was not written into the copy of %1: %2")
                                   .arg(QDir::toNativeSeparators(imageFile), e.Message());
            }
        }
        // An embedded thumbnail would still show the picture as it was before a filter or a
        // resize.
        RemoveThumbnailPropertyItems(graphic_.get());
        // Without a chosen format the picture keeps its own one and is saved without parameters. A
        // format that no codec can write becomes JPEG, and the extension follows.
        if (format_ == ImageFormatUndefined) {
            Guid own = graphic_->GetRawFormat();
            if (!CodecCanEncode(own))
                own = ImageFormatJPEG;
            name = MakeValidFileName(WithFormatExtension(name, own));
            return target_.Save(graphic_.get(), own, nullptr, QString(), Folder, name, false, 0, 0);
        }
        name = MakeValidFileName(WithFormatExtension(name, format_));
        return target_.Save(graphic_.get(), format_, &params_, QString(), Folder, name, false, 0, 0);
    }

    // The file is copied from here on, so format serves to give the name a fitting extension. The
    // stored format is tried first; if it cannot be parsed or is undefined or null, the file
    // itself is examined. If that yields no format either, the name keeps its extension.
    Guid format = ImageFormatUndefined;
    if (const std::optional<Guid> stored = Guid::Parse(Picture->GetImageFormat()))
        format = *stored;
    if (format == ImageFormatUndefined || format.IsNull())
        GetKorGraphicManager()->GetFileFormat(imageFile, format);
    if (format != ImageFormatUndefined && !format.IsNull())
        name = MakeValidFileName(WithFormatExtension(name, format));
    return target_.Save(nullptr, format, nullptr, imageFile, Folder, name, hasPosition_, latitude_, longitude_);
}

void TExportPicsRun::AddPictureMetadata(IOrvelaPicture* Picture, const QString& Path)
{
    using platform::xml::XmlElement;
    XmlElement root = metadata_->Root();
    XmlElement entry = root.AppendChild(QStringLiteral("Picture"));
    entry.AppendChild(QStringLiteral("File")).SetAttribute(QStringLiteral("Filename"), QDir::toNativeSeparators(Path));
    XmlElement props = entry.AppendChild(QStringLiteral("Properties"));
    // Null and empty attributes are left out instead of being written as empty text.
    for (const char* field : {"Title", "Description"}) {
        const Variant v = Picture->GetAttribute(QString::fromLatin1(field));
        if (!v.IsNull() && !v.IsEmpty())
            props.SetAttribute(QString::fromLatin1(field), ValueToText(v, vxString));
    }
    const Variant date = Picture->GetAttribute(QStringLiteral("Date"));
    if (!date.IsNull() && !date.IsEmpty())
        props.SetAttribute(QStringLiteral("Date"), ValueToText(date, vxDateTime));
    ComPtr<IOrvelaStringList> keywords = Picture->GetKeywords();
    if (keywords && keywords->GetCount() > 0) {
        QStringList words;
        for (int i = 0; i < keywords->GetCount(); ++i)
            words << keywords->GetItem(i);
        // The keywords "sea" and "sun" become one attribute, "sea,sun".
        props.SetAttribute(QStringLiteral("Keywords"), ValueToText(Variant(words.join(u',')), vxString));
    }
    const Variant lat = Picture->GetAttribute(QStringLiteral("GPS_Latitude"));
    if (!lat.IsNull() && !lat.IsEmpty()) {
        XmlElement pos = props.AppendChild(QStringLiteral("Position"));
        pos.SetAttribute(QStringLiteral("Latitude"), ValueToText(lat, vxFloat));
        pos.SetAttribute(QStringLiteral("Longitude"),
                         ValueToText(Picture->GetAttribute(QStringLiteral("GPS_Longitude")), vxFloat));
    }
    XmlElement tags = entry.AppendChild(QStringLiteral("Tags"));
    const Variant marked = Picture->GetAttribute(QStringLiteral("Marked"));
    // A mark that cannot be read as a number counts as not set instead of ending the export.
    bool isMarked = false;
    try {
        isMarked = !marked.IsNull() && !marked.IsEmpty() && marked.AsInteger() != 0;
    } catch (const Exception&) {
    }
    tags.SetAttribute(QStringLiteral("Marked"), ValueToText(Variant(isMarked), vxBoolDigit));
    ComPtr<IOrvelaIntList> themeIds = Picture->GetTagIds();
    if (themeIds && themeIds->GetCount() > 0) {
        XmlElement themes = tags.AppendChild(QStringLiteral("Themes"));
        for (int i = 0; i < themeIds->GetCount(); ++i) {
            const QString text = CategoryPathText(themeIds->GetItem(i), 1, false);
            if (!text.isEmpty())
                themes.AppendChild(QStringLiteral("Theme")).SetAttribute(QStringLiteral("Name"), text);
        }
    }
    // A picture has one id for each of these kinds, so a plain attribute is enough, whereas its
    // themes need an element each.
    const struct {
        const char* Name;
        int Id;
        uint8_t Kind;
    } others[] = {{"Folder", Picture->GetFolderId(), 0},
                  {"Route", Picture->GetRouteId(), 2},
                  {"Project", Picture->GetProjectId(), 3}};
    for (const auto& o : others) {
        const QString text = CategoryPathText(o.Id, o.Kind, false);
        if (!text.isEmpty())
            tags.SetAttribute(QString::fromLatin1(o.Name), text);
    }
}

// ---------------------------------------------------------------------------------------

bool ExecutePictureExport(TExportPicsLogic& Logic, IObjectLoader* Loader, TKorBurner* Burner, bool ExtendedExport,
                          const TExportBurnSteps& Steps)
{
    // The answer is false only when the user declines the folder warning or Steps.Confirm;
    // unusable sizes and a missing burner raise instead.
    Logic.ClampSizes();
    int focus = 0;
    const QString error = Logic.CheckSizes(focus);
    if (!error.isEmpty())
        throw Exception(error);
    IDialogService& dialogs = GetDialogService();
    if (Logic.DeviceIndex < 0) {
        // Only an existing folder with content needs the question; a missing one is made by the
        // target while saving.
        if (QFileInfo(Logic.DestFolder).isDir() && !IsDirectoryEmpty(Logic.DestFolder) &&
            dialogs.MessageBox(QString::fromLatin1(SFolderNotEmpty), mdtWarning, mbYes | mbCancel, 0, 0) != mrYes)
            return false;
        TExportFolderTarget target(Logic.DestFolder);
        TExportPicsRun run(Logic, Loader, target, ExtendedExport);
        run.Run();
        return true;
    }
    if (!Burner)
        throw Exception(QStringLiteral("No burner available."));
    // Asked before CreateProject, so a refusal leaves no new project behind. CreateProject in turn
    // has to come before the run, which adds its files to the project.
    if (Steps.Confirm && !Steps.Confirm(Burner))
        return false;
    Burner->CreateProject(1);
    TExportDiscTarget target(Burner);
    {
        // The run is over before the write starts, while target lives on because the project was
        // given the paths of its temporary files.
        TExportPicsRun run(Logic, Loader, target, ExtendedExport);
        run.Run();
    }
    Burner->StartWrite();
    QString burnError;
    // Progress answers an error text, empty on success. Cleanup follows in both cases; called
    // explicitly, its exception reaches the caller, unlike in the destructor.
    if (Steps.Progress)
        burnError = Steps.Progress(Burner);
    if (!burnError.isEmpty())
        dialogs.MessageBox(burnError, mdtError, mbOK, 0, 0);
    target.Cleanup();
    return true;
}
