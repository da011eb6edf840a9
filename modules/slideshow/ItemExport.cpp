// The item export of the slideshow run: every presentation item becomes one point of the
// description with its pictures, thumbnails, originals and sounds.
//
// The items are planned on the main thread in item order (what the album knows of them,
// the sounds' sources, which may ask for an offline medium, the names of the files, the
// map sections rendered through the map library); the item runner then takes the pictures
// from the cache, scales and encodes them, renders the cover pages and converts the sounds
// on every core, and hands each item back in order, where its point is written.

#include "modules/slideshow/SlideshowOutput.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "common/graphics/KorGraphics.h"
#include "common/presentation/CoverConfig.h"
#include "controls/dialogs/Progress.h"
#include "model/presentation/MapGeometry.h"
#include "model/presentation/PresentationPreview.h"
#include "modules/frame/ItemRunner.h"
#include "modules/slideshow/AudioConverter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <array>
#include <map>
#include <mutex>

using platform::xml::XmlElement;

namespace {

constexpr int RenderWidth = 1800;
constexpr int RenderHeight = 1350;

// Falls back to 96 without a GUI application object or without a screen. PlanItems asks once and
// stores the value in the cover and section plans, so the jobs need not ask the screen.
int ScreenResolution()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = app->primaryScreen())
            return qRound(screen->logicalDotsPerInch());
    return 96;
}

// The description holds paths relative to the package folder, such as images/scaled/c3.jpg, so the
// folder can be moved.
QString Rel(const QString& Folder, const QString& File)
{
    return QDir(Folder).relativeFilePath(File);
}

} // namespace

void SaveJpeg(TKorGraphic* Graphic, const QString& FileName, int Quality)
{
    TKorSaveParams params = DefaultSaveParams();
    // Clamped before the cast: a quality of 300 would otherwise wrap to 44.
    params.Quality = uint8_t(std::clamp(Quality, 0, 100));
    Graphic->SaveToFileWithParams(FileName, ImageFormatJPEG, params);
}

// Leaves Graphic unchanged, since RunItem writes up to three files from one rendering; the scaling
// works on a copy. Sizes of zero or less cannot give a factor, and the picture is then saved as it
// is.
void SaveScaledJpeg(TKorGraphic* Graphic, int MaxWidth, int MaxHeight, const QString& FileName, int Quality)
{
    const int w = Graphic->GetWidth(), h = Graphic->GetHeight();
    if (w <= 0 || h <= 0 || MaxWidth <= 0 || MaxHeight <= 0) {
        SaveJpeg(Graphic, FileName, Quality);
        return;
    }
    // The smaller ratio makes both sides fit and keeps the proportions: 1800 x 1350 into 160 x 160
    // gives min(0.119, 0.089), so 160 x 120. A very flat picture could round to 0 on one side,
    // hence the minimum of 1: 5000 x 2 into 100 x 100 becomes 100 x 1.
    const double factor = std::min(double(MaxHeight) / h, double(MaxWidth) / w);
    const int nw = std::max(1, int(std::lround(w * factor)));
    const int nh = std::max(1, int(std::lround(h * factor)));
    // Pictures are not enlarged: 800 x 600 for a stage of 1024 x 768 has the factor 1.28 and is
    // saved unscaled.
    if (nw < w || nh < h) {
        std::unique_ptr<TKorGraphic> scaled = Graphic->Clone();
        scaled->Resize(nw, nh);
        SaveJpeg(scaled.get(), FileName, Quality);
    } else {
        SaveJpeg(Graphic, FileName, Quality);
    }
}

// Takes the picture over and scales it in place, which saves a second copy in memory. The caller
// has to write any full-size file before moving the picture in.
void SaveScaledJpeg(std::unique_ptr<TKorGraphic> Graphic, int MaxWidth, int MaxHeight, const QString& FileName,
                    int Quality)
{
    const int w = Graphic->GetWidth(), h = Graphic->GetHeight();
    if (w > 0 && h > 0 && MaxWidth > 0 && MaxHeight > 0) {
        const double factor = std::min(double(MaxHeight) / h, double(MaxWidth) / w);
        const int nw = std::max(1, int(std::lround(w * factor)));
        const int nh = std::max(1, int(std::lround(h * factor)));
        if (nw < w || nh < h)
            Graphic->Resize(nw, nh);
    }
    SaveJpeg(Graphic.get(), FileName, Quality);
}

// Returns a copy that belongs to the caller, or null without a loader, without an object for the
// id or when the object is no graphic.
std::unique_ptr<TKorGraphic> TOutput::GetCachedGraphic(uint16_t ObjectClass, int PictureId) const
{
    if (!loader_)
        return nullptr;
    const Variant key{int32_t(PictureId)};
    TObject* object = loader_->GetObject(ObjectClass, key, true);
    if (!object)
        return nullptr;
    // Unlocks on every way out once there is an object, also when Clone throws. It refers to key
    // and has to be declared after it; the mutex below is released before this unlock.
    struct TUnlock {
        IObjectLoader* Loader;
        uint16_t Class;
        const Variant& Key;
        ~TUnlock() { Loader->UnlockObject(Class, Key); }
    } unlock{loader_.Get(), ObjectClass, key};
    auto* graphic = dynamic_cast<TKorGraphic*>(object);
    if (!graphic)
        return nullptr;
    // A cached picture is read by one copy at a time: two jobs on the same picture must
    // not lock its pixels at once. Copies of different pictures go side by side.
    static std::array<std::mutex, 64> cloning;
    // The address picks one of 64 mutexes. Dropping its low 6 bits spreads neighbouring objects:
    // 0x10000 takes slot 0, 0x10040 slot 1. Different pictures that meet in one slot only wait for
    // each other.
    std::lock_guard lock(cloning[(reinterpret_cast<uintptr_t>(graphic) >> 6) % cloning.size()]);
    return graphic->Clone();
}

// Leaves its filter set on the collection, so the caller has to pass a private copy and make one
// call at a time.
ComPtr<IOrvelaPicture> TOutput::FindPicture(IOrvelaPictures* Pictures, int Id) const
{
    if (!Pictures)
        return nullptr;
    Pictures->GetFilter()->Clear();
    Pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Pictures->First();
}

// ---------------------------------------------------------------------------------------

struct TOutput::TItemPlan {
    // None stays when the picture is not found. The plan still keeps its place, so that index and
    // position agree, and WriteItem writes no point for it.
    enum TKind { None, Cover, Section, Picture } Kind = None;
    QString Error; // planning failed here: the phase ends at this item
    TItemConfig Item;
    Variant Latitude;
    Variant Longitude;
    // Cover pages and map sections.
    QString CoverXml;
    int Resolution = 96;
    // Shared, so that RunItem can hold it from a const plan.
    std::shared_ptr<TKorGraphic> Rendered; // a map section, rendered while planning
    QString Scaled, Full, Thumb;
    // Pictures: the members in their order.
    struct TMember {
        int Id = 0;
        bool Writes = false; // this id's files are written by this item
        bool First = false;  // the series' default member
        Variant Date;
        QString Title;
        bool Sound = false;
        bool Convert = false;
        QString SoundSource;
        QString SoundTarget;
    };
    std::vector<TMember> Members;
};

// Tells WriteItem which files were written. Members runs parallel to the plan's Members, index by
// index, and RunItem sets a flag only after its file is done.
struct TOutput::TItemResult {
    bool Rendered = false;
    struct TMember {
        bool Thumb = false;
        bool File = false;
        bool Full = false;
        bool Sound = false;
    };
    std::vector<TMember> Members;
};

// Gives one plan per item, so a plan's index is the item's position. The list is shorter when the
// user cancels, and ends with the failed plan when an item throws. Names is used in this one
// sequence, so file names do not depend on which job finishes first.
std::vector<std::unique_ptr<TOutput::TItemPlan>> TOutput::PlanItems(const QString& Folder, TUniqueNames& Names)
{
    std::vector<std::unique_ptr<TItemPlan>> plans;
    if (!composition_)
        return plans;
    const QDir dir(Folder);
    // A copy of the album's pictures: the album window's own collection keeps its filter.
    ComPtr<IOrvelaPictures> source = database_ ? database_->GetPictures() : nullptr;
    ComPtr<IOrvelaPictures> pictures = source ? source->Clone(WordFalse) : nullptr;
    const int resolution = ScreenResolution();
    std::map<int, bool> idsWritten;
    const int count = composition_->GetItemCount();
    for (int p = 0; p < count; ++p) {
        if (Cancelled())
            break;
        if (progress_)
            progress_->SetPosition(2, progress_->GetPosition(2)); // lets Cancel be clicked
        auto plan = std::make_unique<TItemPlan>();
        try {
            const ComPtr<IOrvelaCompositionItem> item = composition_->GetItem(p);
            const int type = item->GetItemType();
            plan->Item = DecodeItemConfig(item->GetConfig(SlideshowModuleId));
            if (type == citCoverPage || type == citMapSection) {
                plan->Kind = type == citCoverPage ? TItemPlan::Cover : TItemPlan::Section;
                plan->CoverXml = item->GetConfig(type);
                TCoverConfig cover(plan->CoverXml, type == citMapSection ? ctMapSection : ctNone);
                plan->Latitude = cover.Latitude;
                plan->Longitude = cover.Longitude;
                plan->Resolution = resolution;
                // A cover page only keeps its text here and is rendered in RunItem; a map section
                // is drawn now, with the database and composition at hand.
                if (type == citMapSection) {
                    TConvertParams params;
                    plan->Rendered = RenderMapSection(cover, database_.Get(), composition_.Get(), p, RenderWidth,
                                                      RenderHeight, resolution, params, thumbClass_, loader_.Get(),
                                                      &globalMaps_, &albumMaps_);
                }
                // Named by position with a prefix of their own: a picture id never takes them.
                const QString base = QStringLiteral("c%1").arg(p);
                plan->Scaled = Names.Take(dir.filePath(QStringLiteral("images/scaled/") + base + QStringLiteral(".jpg")));
                plan->Thumb = Names.Take(dir.filePath(QStringLiteral("images/thumbs/") + base + QStringLiteral(".thm")));
                if (config_.ExportOriginal)
                    plan->Full = Names.Take(dir.filePath(QStringLiteral("images/") + base + QStringLiteral(".jpg")));
            } else {
                const ComPtr<IOrvelaPicture> picture = FindPicture(pictures.Get(), type);
                if (picture) {
                    plan->Kind = TItemPlan::Picture;
                    plan->Latitude = picture->GetAttribute(QStringLiteral("GPS_Latitude"));
                    plan->Longitude = picture->GetAttribute(QStringLiteral("GPS_Longitude"));
                    std::vector<ComPtr<IOrvelaPicture>> members;
                    int defaultId = 0;
                    // A type other than 0 stands for a series: its children become the members,
                    // sorted by date, and the default child is marked. A single picture, or a
                    // series without children, becomes its own only member below.
                    if (picture->GetPicType() != 0) {
                        defaultId = picture->GetDefaultChildId();
                        if (const ComPtr<IOrvelaPictures> children = picture->GetChildren()) {
                            children->GetSortOptions()->Clear();
                            children->GetSortOptions()->Add(QStringLiteral("Date"), 0);
                            for (ComPtr<IOrvelaPicture> c = children->First(); c; c = children->Next())
                                members.push_back(c);
                        }
                    }
                    if (members.empty())
                        members.push_back(picture);
                    for (const ComPtr<IOrvelaPicture>& m : members) {
                        TItemPlan::TMember member;
                        member.Id = m->GetId();
                        member.First = defaultId > 0 && member.Id == defaultId;
                        // Only the first appearance of an id writes its files, so two jobs do not
                        // write the same one. With picture 12 at positions 1 and 4, position 1
                        // writes and position 4 refers to those files. The test has to come before
                        // the id is marked.
                        member.Writes = !idsWritten[member.Id];
                        idsWritten[member.Id] = true;
                        member.Date = m->GetAttribute(QStringLiteral("Date"));
                        member.Title = VariantToDisplayText(m->GetAttribute(QStringLiteral("Title")));
                        // A Yes on the item tries for a sound without asking HasAudio; Default
                        // needs one of two audio modes and an existing recording. An item set to
                        // No meets neither condition.
                        const bool choiceYes = plan->Item.ItemAudio == iaYes && !config_.IgnoreItemAudio;
                        const bool byDefault = (config_.AudioMode == amShowRecording || config_.AudioMode == amItemFiles) &&
                                               plan->Item.ItemAudio == iaDefault && IsTrue(m->HasAudio());
                        if (choiceYes || byDefault) {
                            // The name is looked up without a prompt first; GetAudioFile, which
                            // may ask for a medium, is called only when there is a name.
                            const QString name = QFileInfo(m->GetAudioFileNoPrompt()).fileName();
                            if (!name.isEmpty()) {
                                member.Sound = true;
                                // The test ignores case, so MP3 is copied as it is. For a
                                // conversion only the last suffix is replaced: trip.day1.wav
                                // becomes trip.day1.mp3.
                                member.Convert = QFileInfo(name).suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) != 0;
                                const QString target = member.Convert ? QFileInfo(name).completeBaseName() + QStringLiteral(".mp3") : name;
                                // Sounds are not shared as picture files are: a picture met twice
                                // asks for a second target, and its sound is written again.
                                member.SoundTarget = Names.Take(dir.filePath(QStringLiteral("audio/") + target));
                                member.SoundSource = m->GetAudioFile();
                            }
                        }
                        plan->Members.push_back(std::move(member));
                    }
                }
            }
        } catch (const Exception& e) {
            // Kept in the plan instead of thrown, so that the items planned before it still get to
            // the runner; RunItem throws it in its turn.
            plan->Error = e.Message();
        } catch (const std::exception& e) {
            plan->Error = QString::fromLocal8Bit(e.what());
        }
        const bool failed = !plan->Error.isEmpty();
        plans.push_back(std::move(plan));
        if (failed)
            break;
    }
    return plans;
}

// Runs side by side with other items, so it reads the output's members and its own plan, writes
// files and reports through the result. Changes to written_ and description_ belong in WriteItem.
TOutput::TItemResult TOutput::RunItem(const TItemPlan& Plan) const
{
    if (!Plan.Error.isEmpty())
        throw Exception(Plan.Error);
    TItemResult result;
    const int quality = EffectiveJpegQuality(config_);
    if (Plan.Kind == TItemPlan::Cover || Plan.Kind == TItemPlan::Section) {
        std::shared_ptr<TKorGraphic> graphic = Plan.Rendered;
        if (Plan.Kind == TItemPlan::Cover)
            graphic = RenderCoverPreview(TCoverConfig(Plan.CoverXml), RenderWidth, RenderHeight, Plan.Resolution,
                                         Plan.Resolution, 1);
        if (graphic && !graphic->GetEmpty()) {
            if (config_.ExportOriginal)
                SaveJpeg(graphic.get(), Plan.Full, quality);
            SaveScaledJpeg(graphic.get(), stage_.width(), stage_.height(), Plan.Scaled, quality);
            SaveScaledJpeg(graphic.get(), thumbSize_, thumbSize_, Plan.Thumb, quality);
            result.Rendered = true;
        }
        return result;
    }
    const QDir dir(packageFolder_);
    for (const TItemPlan::TMember& m : Plan.Members) {
        TItemResult::TMember r;
        const QString id = QString::number(m.Id);
        if (m.Writes) {
            if (std::unique_ptr<TKorGraphic> thumb = GetCachedGraphic(thumbClass_, m.Id)) {
                SaveJpeg(thumb.get(), dir.filePath(QStringLiteral("images/thumbs/") + id + QStringLiteral(".thm")), quality);
                r.Thumb = true;
            }
            if (std::unique_ptr<TKorGraphic> picture = GetCachedGraphic(pictureClass_, m.Id)) {
                // The full-size file comes first, because the call after it takes the picture
                // away. It is encoded from the cached picture, not copied from the source file.
                if (config_.ExportOriginal) {
                    SaveJpeg(picture.get(), dir.filePath(QStringLiteral("images/") + id + QStringLiteral(".jpg")), quality);
                    r.Full = true;
                }
                SaveScaledJpeg(std::move(picture), stage_.width(), stage_.height(),
                               dir.filePath(QStringLiteral("images/scaled/") + id + QStringLiteral(".jpg")), quality);
                r.File = true;
            }
        }
        if (m.Sound) {
            // A sound that cannot be had leaves out the sound, nothing more.
            try {
                if (m.Convert) {
                    TAudioConverter converter(m.SoundSource, m.SoundTarget);
                    converter.Convert(codecFile_, conversionTimeout_);
                    // Qt reports size 0 for a missing file, so no output and empty output both
                    // count as a failure.
                    r.Sound = QFileInfo(m.SoundTarget).size() > 0;
                } else {
                    // QFile::copy does not overwrite, so a file left from an earlier export has to
                    // go first.
                    QFile::remove(m.SoundTarget);
                    r.Sound = QFile::copy(m.SoundSource, m.SoundTarget);
                }
            } catch (const Exception&) {
                r.Sound = false;
            } catch (const std::exception&) {
                r.Sound = false;
            }
            if (!r.Sound)
                QFile::remove(m.SoundTarget);
        }
        // Added for each member, whatever failed, because WriteItem looks the results up by index.
        result.Members.push_back(r);
    }
    return result;
}

// Has to be called in item order: points are appended to the description, and a repeated picture
// relies on written_ being filled by its first appearance.
void TOutput::WriteItem(int Position, const TItemPlan& Plan, TItemResult& Result)
{
    if (Plan.Kind == TItemPlan::None)
        return;
    const bool positioned = config_.MapMode != mmNoMap;
    XmlElement point = description_.AddPoint(positioned);
    // mapParams_ is dereferenced here, so it has to be set whenever there is a map mode.
    if (positioned)
        TSlideshowDescription::SetPointPosition(point, *mapParams_, Plan.Latitude, Plan.Longitude);
    const QString folder = packageFolder_;
    // Position 4 gives the ID 5, shared by all members of a series. An item without a point leaves
    // a gap in the numbers.
    const QString id = QString::number(Position + 1);
    const auto transitions = [&](XmlElement Picture, bool IgnoreApplies) {
        if (Plan.Item.TransType != 0 && !(IgnoreApplies && config_.IgnoreItemTransitions))
            Picture.SetAttribute(QStringLiteral("TransType"), QString::number(Plan.Item.TransType));
        // Written only where it differs from the general setting: with a general interval of 5, an
        // item with 5 gets no attribute and one with 8 gets TransInt 8.
        if (Plan.Item.Interval > 0 && Plan.Item.Interval != config_.Interval)
            Picture.SetAttribute(QStringLiteral("TransInt"), QString::number(Plan.Item.Interval));
    };

    if (Plan.Kind == TItemPlan::Cover || Plan.Kind == TItemPlan::Section) {
        XmlElement picture = TSlideshowDescription::AddPicture(point);
        if (Result.Rendered) {
            if (config_.EnableLinks)
                picture.SetAttribute(QStringLiteral("Link"), Rel(folder, config_.ExportOriginal ? Plan.Full : Plan.Scaled));
            picture.SetAttribute(QStringLiteral("File"), Rel(folder, Plan.Scaled));
            picture.SetAttribute(QStringLiteral("Thumb"), Rel(folder, Plan.Thumb));
        }
        transitions(picture, Plan.Kind == TItemPlan::Cover);
        picture.SetAttribute(QStringLiteral("ID"), id);
        return;
    }

    for (size_t i = 0; i < Plan.Members.size(); ++i) {
        const TItemPlan::TMember& m = Plan.Members[i];
        TItemResult::TMember& r = Result.Members[i];
        // A picture met before was written then; this one refers to its files.
        if (m.Writes)
            written_[m.Id] = {r.Thumb, r.File, r.Full};
        else if (auto it = written_.find(m.Id); it != written_.end()) {
            // If the first appearance got no thumbnail, this one is described without it too.
            r.Thumb = it->second.Thumb;
            r.File = it->second.File;
            r.Full = it->second.Full;
        }
        const QString pid = QString::number(m.Id);
        XmlElement picture = TSlideshowDescription::AddPicture(point, m.First);
        // The paths are put together again from the id and have to match the names RunItem saves
        // to.
        if (r.Thumb)
            picture.SetAttribute(QStringLiteral("Thumb"), QStringLiteral("images/thumbs/") + pid + QStringLiteral(".thm"));
        if (r.File && config_.EnableLinks)
            picture.SetAttribute(QStringLiteral("Link"), (config_.ExportOriginal ? QStringLiteral("images/")
                                                                                  : QStringLiteral("images/scaled/")) +
                                                             pid + QStringLiteral(".jpg"));
        if (r.File)
            picture.SetAttribute(QStringLiteral("File"), QStringLiteral("images/scaled/") + pid + QStringLiteral(".jpg"));
        picture.SetAttribute(QStringLiteral("ID"), id);
        const QString date = DescriptionDateText(m.Date);
        if (!date.isEmpty()) {
            picture.SetAttribute(QStringLiteral("Date"), date);
            picture.SetAttribute(QStringLiteral("DateNum"), QString::number(DateToMinutes(m.Date.AsDate())));
        }
        picture.SetAttribute(QStringLiteral("Description"), m.Title);
        if (r.Sound)
            picture.SetAttribute(QStringLiteral("SoundFile"), Rel(folder, m.SoundTarget));
        transitions(picture, false);
    }
}

void TOutput::ExportItems(const QString& Folder)
{
    Describe(1, FillSlideshowName(SSavingElementsFmt));
    const int count = composition_ ? composition_->GetItemCount() : 0;
    if (progress_) {
        progress_->SetMax(2, count);
        progress_->SetPosition(2, 0);
    }
    // Both belong to one run: written_ starts empty, and packageFolder_ has to be set before the
    // first job reads it.
    written_.clear();
    packageFolder_ = Folder;
    try {
        TUniqueNames names;
        std::vector<std::unique_ptr<TItemPlan>> plans = PlanItems(Folder, names);
        // After a cancel the plans may be incomplete, so no job is started and no point is
        // written.
        if (Cancelled())
            return;
        TItemRunner runner;
        if (progress_)
            runner.SetProgress(progress_.get(), 2);
        // The vector keeps its size while the jobs run and each job reads only the plan of its
        // index, so the plans need no lock.
        runner.Run<TItemResult>(
            int(plans.size()), [&](int Index) { return RunItem(*plans[size_t(Index)]); },
            [&](int Index, TItemResult& Result) {
                WriteItem(Index, *plans[size_t(Index)], Result);
                plans[size_t(Index)].reset(); // its rendering goes now
            });
    } catch (const Exception& e) {
        // Failures are shown here and not passed on to the caller.
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
}
