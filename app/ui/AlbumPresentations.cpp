/*
 * Keeps an album's current presentation and its strip of thumbnails in step while the user edits,
 * selects, drags, previews and exports. Item changes are made in the presentation and the strip at
 * the same index, so that position i means the same item in both. A switch to another presentation
 * goes through SetCurrentPresentation, which moves the lock, and then through AfterChange, which
 * refills the strip. Menu commands begin with Preamble and stop if it fails. The window is reached
 * through host_, which may be null, and output modules reach back through a callback.
 */
#include "app/ui/AlbumPresentations.h"

#include "app/core/DragObjects.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaUndo.h"
#include "app/core/ProgSettings.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/PresentationDialogs.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/AlbumOrganize.h"
#include "app/ui/MainFormStartup.h"
#include "common/base/XClasses.h"
#include "common/base/XValueText.h"
#include "common/presentation/CoverConfig.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"
#include "platform/com/ComObject.h"

#include <QWidget>

#include <cmath>
#include <type_traits>

const char* const SSavePresentation = "Save presentation";
const char* const SPresentationName = "Presentation name:";
const char* const SSaveCurrentPresentation = "Save current presentation?";
const char* const SDeletePresentation = "Do you really want to delete the presentation?";
const char* const SAddCaption = "Add";

namespace {

class TProgramModules : public IPresentationModules {
public:
    int Count() override { return GetProgSettings()->GetOutputModuleCount(); }
    // The index counts from zero; RunModuleCommand subtracts one from its module number before it
    // asks.
    IOrvelaOutputModule* Module(int Index) override { return GetProgSettings()->GetOutputModule(Index); }
    IUnknown* Templates() override { return GetProgSettings()->GetTemplates(); }
};

// A strip thumbnail: no date, no title, picture type 0, no position.
TThumbItem* NewStripItem(int ItemType)
{
    // The item type becomes the thumbnail's id. For a picture that is the picture's own id, above
    // 0; DblClick relies on ids below 0 for the items with properties to edit.
    return NewThumbItem(ItemType, UndatedDay, QString(), std::nan(""), std::nan(""), 0);
}

// Gives null for a null collection or when no object has the id. The filter is set on the
// collection passed in and stays set, which is why the picture lookups here pass a clone.
template <class TColl>
auto ObjectById(ComPtr<TColl> Collection, int Id) -> decltype(Collection->First())
{
    if (!Collection)
        return nullptr;
    // Conditions left from an earlier use would otherwise narrow the search and hide the object.
    Collection->GetFilter()->Clear();
    Collection->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Collection->First();
}

ComPtr<TXInterfaceList> InterfaceList(const TMapEntryList& Entries)
{
    // The order of the entries is kept, and no entries give an empty list rather than null.
    ComPtr<TXInterfaceList> list(new TXInterfaceList());
    for (const ComPtr<IMapEntry>& entry : Entries)
        list->Add(entry.Get());
    return list;
}

// Leaves what a scope entered also when it is left by an exception.
template <class F>
struct TFinally {
    F Run;
    // Guards in one scope run in the reverse order of their declaration, so what was entered last
    // is left first. The methods below depend on that nesting.
    ~TFinally() { Run(); }
};
template <class F>
TFinally<F> Finally(F Run)
{
    // The object is built directly in the caller's variable, so no temporary is destroyed on the
    // way and Run is called once.
    return TFinally<F>{std::move(Run)};
}

} // namespace

IPresentationModules& ProgramPresentationModules()
{
    // Made at the first call and kept until the program ends, so the reference stays valid for
    // callers.
    static TProgramModules modules;
    return modules;
}

// ---------------------------------------------------------------------------------------
// The module callback

class TAlbumPresentations::TModuleCallback : public TComObject<IOrvelaOutputCallback> {
public:
    // The shared pointer holds the address of the presentations, not the presentations themselves.
    // A module that keeps the callback therefore does not prolong their life.
    explicit TModuleCallback(std::weak_ptr<TAlbumPresentations*> Owner) : owner_(std::move(Owner)) {}
    int SetCurrentItem(int Index) override
    {
        const std::shared_ptr<TAlbumPresentations*> owner = owner_.lock();
        // Two cases give -1: the shared pointer is gone, or it is still held somewhere but the
        // destructor has set the address to null.
        return owner && *owner ? (*owner)->SetCurrentItem(Index) : -1;
    }

private:
    std::weak_ptr<TAlbumPresentations*> owner_;
};

// ---------------------------------------------------------------------------------------

TAlbumPresentations::TAlbumPresentations(TAlbumFormLogic& Logic)
    : logic_(Logic), self_(std::make_shared<TAlbumPresentations*>(this))
{
}

TAlbumPresentations::~TAlbumPresentations()
{
    // A module may keep its callback: it answers -1 from now on.
    *self_ = nullptr;
}

IPresentationModules& TAlbumPresentations::Modules()
{
    // Modules set on this object take precedence over the program's own.
    return modules_ ? *modules_ : ProgramPresentationModules();
}

IOrvelaDatabase* TAlbumPresentations::Album()
{
    return logic_.State.FDatabase.Get();
}

bool TAlbumPresentations::Writable()
{
    // Without an album the answer is false as well, so callers need no separate test for it.
    return Album() && !IsTrue(Album()->IsReadOnly());
}

// To be called before a command changes anything. False means that pending edits could not be
// confirmed and the command has to stop; a running slide show then goes on.
bool TAlbumPresentations::Preamble()
{
    if (!logic_.CategoryTrees.TryConfirmPendingEdits())
        return false;
    logic_.Commands().StopSlideShow();
    return true;
}

void TAlbumPresentations::ExpandPanel()
{
    if (host_)
        host_->ExpandPanel();
}

ComPtr<IOrvelaComposition> TAlbumPresentations::DefaultEntry()
{
    return Album() ? Album()->GetCompositions()->GetDefaultEntry() : nullptr;
}

// Menus is true when the album's set of presentations may have changed and false when just the
// choice did. The check marks come last, so that newly built menu entries get theirs too.
void TAlbumPresentations::AfterChange(bool Menus)
{
    FillPresentationStrip();
    if (Menus && host_)
        host_->BuildPresentationMenus();
    logic_.View.UpdateCheckMarks();
}

void TAlbumPresentations::Reload()
{
    IOrvelaDatabase* db = Album();
    if (!db)
        return;
    if (FPresentation) {
        const int id = FPresentation->GetId();
        // The search runs on a clone, so the filter does not disturb the album's own collection.
        ComPtr<IOrvelaCompositions> all = db->GetCompositions()->Clone(WordFalse);
        all->GetFilter()->Clear();
        all->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
        if (!all->First()) {
            // Undoing its creation deleted it: there is no lock left to give back.
            FPresentation.Reset();
        }
    }
    if (!FPresentation)
        SetCurrentPresentation(DefaultEntry().Get());
    AfterChange(true);
}

// ---------------------------------------------------------------------------------------
// Items

void TAlbumPresentations::SetCurrentPresentation(IOrvelaComposition* Presentation)
{
    // The old presentation is moved out and held here, so it is still alive when its lock is given
    // back. Passing the current one again neither unlocks nor locks, which keeps the locks
    // balanced; null just releases.
    ComPtr<IOrvelaComposition> previous = std::move(FPresentation);
    FPresentation = ComPtr<IOrvelaComposition>(Presentation);
    // The lock of the one before is given back, or it would stay held on an album server.
    if (previous && previous.Get() != Presentation) {
        // A failed unlock is shown to the user but does not stop the switch.
        try {
            previous->Unlock();
        } catch (const Exception& e) {
            TMainFormLogic::ShowException(e.Message());
        }
    }
    if (!FPresentation || previous.Get() == Presentation)
        return;
    try {
        FPresentation->Lock();
    } catch (const Exception& e) {
        // Without the lock the presentation must not stay current, so a failure leaves none and
        // the strip is empty at the next fill.
        FPresentation.Reset();
        TMainFormLogic::ShowException(e.Message());
    }
}

// False means that the dialog was cancelled or there was nothing to save; NewPresentation then
// gives up too. On success the copy becomes current, while a named presentation it was taken from
// keeps its items.
bool TAlbumPresentations::SavePresentationAs()
{
    ExpandPanel();
    QString name;
    if (!GetDialogService().InputDialog(QString::fromLatin1(SSavePresentation), QString::fromLatin1(SPresentationName),
                                        name))
        return false;
    if (!FPresentation || !Album())
        return false;
    ComPtr<IOrvelaComposition> copy;
    {
        // One undo step takes the saved presentation back out of the album.
        TAlbumChangeScope scope(Album(), true, 60, uoCreate, false);
        CopyCompositionToAlbum(Album(), FPresentation.Get(), name, copy);
    }
    // The default entry is the working draft. Its items are in the copy now, so it is emptied for
    // the next one, after the undo scope has closed.
    if (IsTrue(FPresentation->IsDefaultEntry()))
        FPresentation->ClearItems();
    SetCurrentPresentation(copy.Get());
    AfterChange(true);
    return true;
}

// New items go before the focused marked one, or to the end without it. With 5 items and the focus
// on 2 the answer is 2; without a focus it is 5.
int TAlbumPresentations::InsertionPoint()
{
    IAlbumThumbnails& strip = logic_.View.PresentationView();
    const int focus = strip.GetFocusedMarked();
    return focus >= 0 ? focus : (FPresentation ? FPresentation->GetItemCount() : strip.GetCount());
}

void TAlbumPresentations::AddPicturesToPresentation(const QList<int>& Ids)
{
    if (!FPresentation || !Album())
        return;
    // Taken once and moved on with each insertion, so the pictures keep the order of Ids. Three
    // pictures inserted at 2 take 2, 3 and 4; position ends at 5 and the focus goes to min(5,
    // count) - 1 = 4.
    int position = InsertionPoint();
    IDialogService& dialogs = GetDialogService();
    IAlbumThumbnails& strip = logic_.View.PresentationView();
    IObjectLoader* loader = logic_.State.FObjectLoader.Get();
    dialogs.BeginProgress(QString::fromLatin1(SAddCaption), int(Ids.size()), true);
    auto progress = Finally([&] { dialogs.EndProgress(); });
    if (loader)
        loader->BeginAccess();
    auto access = Finally([&] {
        if (loader)
            loader->EndAccess();
    });
    strip.BeginUpdate();
    auto stripUpdate = Finally([&] { strip.EndUpdate(); });
    FPresentation->BeginItemUpdate();
    auto itemUpdate = Finally([&] { FPresentation->EndItemUpdate(); });
    // One clone serves the whole loop; ObjectById sets its filter anew for each id.
    ComPtr<IOrvelaPictures> pictures = Album()->GetPictures()->Clone(WordFalse);
    for (int id : Ids) {
        ComPtr<IOrvelaPicture> picture = ObjectById(pictures, id);
        // Single and series pictures only; videos and other files have no place here.
        if (picture && picture->GetPicType() < picVideo) {
            // A picture's id doubles as its item type. Ids that are not found or not allowed
            // insert nothing and leave position as it is.
            FPresentation->InsertItem(position, id);
            strip.InsertItem(position, NewStripItem(id));
            ++position;
        }
        // When the progress asks to stop, the pictures added so far stay in the presentation.
        if (!dialogs.StepProgress())
            break;
    }
    // The last one inserted (or the one before the insertion point) takes the focus.
    strip.SetFocusIndex(std::min(position, strip.GetCount()) - 1);
}

void TAlbumPresentations::AddCollectionToPresentation(IOrvelaPictures* Pictures)
{
    if (!Pictures)
        return;
    // The ids are gathered first, so the walk with First and Next is over before the presentation
    // changes.
    QList<int> ids;
    for (ComPtr<IOrvelaPicture> p = Pictures->First(); p; p = Pictures->Next())
        ids << p->GetId();
    AddPicturesToPresentation(ids);
}

// FPresentation must not be null here; the callers test it. An empty Config leaves the item
// without settings, as AddPage needs it. The focus moves to the new item, which EditItemProperties
// and AdvanceInsertPoint build on.
void TAlbumPresentations::InsertItemAt(int Position, int ItemType, int ConfigModule, const QString& Config)
{
    ComPtr<IOrvelaCompositionItem> item = FPresentation->InsertItem(Position, ItemType);
    if (item && !Config.isEmpty())
        item->SetConfig(ConfigModule, Config);
    IAlbumThumbnails& strip = logic_.View.PresentationView();
    strip.InsertItem(Position, NewStripItem(ItemType));
    strip.SetFocusIndex(Position);
}

void TAlbumPresentations::AddCoverItem(const QString& Title, const QString& Description, int Level)
{
    if (!FPresentation)
        return;
    const int position = InsertionPoint();
    TCoverConfig cover;
    cover.SetTitle(Title);
    cover.SetDescription(Description);
    cover.SetLevel(Level);
    InsertItemAt(position, PresItemCover, PresItemCover, cover.GetAsXML());
}

void TAlbumPresentations::AddMapSectionItem(const Guid& Route)
{
    if (!FPresentation)
        return;
    const int position = InsertionPoint();
    TCoverConfig cover;
    cover.SetContentType(ctMapSection);
    // A reference into the cover's own settings, so the values set through it are part of the XML
    // taken at the end.
    TMapSectionSettings& map = *cover.MapSection;
    map.SetMapType(0);
    map.SetRoute(Route);
    map.SetShowRouteComplete(true);
    map.SetShowRoute(true);
    map.SetRouteWidth(2);
    InsertItemAt(position, PresItemMapSection, PresItemMapSection, cover.GetAsXML());
}

void TAlbumPresentations::FillPresentationStrip()
{
    IAlbumFormView& view = logic_.View;
    IAlbumThumbnails& strip = view.PresentationView();
    view.BeginWaitCursor();
    auto wait = Finally([&] { view.EndWaitCursor(); });
    strip.BeginUpdate();
    auto update = Finally([&] { strip.EndUpdate(); });
    strip.Clear();
    strip.Repaint();
    // The strip has been cleared by now, so without a presentation it is left empty.
    if (!FPresentation)
        return;
    IDialogService& dialogs = GetDialogService();
    const int count = FPresentation->GetItemCount();
    // The bar moves once for every 50 items, beginning with the first: 100 items give a length of
    // 2 and steps at 0 and 50.
    dialogs.BeginMainProgress(count / 50);
    auto progress = Finally([&] { dialogs.EndMainProgress(); });
    for (int i = 0; i < count; ++i) {
        ComPtr<IOrvelaCompositionItem> item = FPresentation->GetItem(i);
        strip.AddItem(NewStripItem(item->GetItemType()));
        if (i % 50 == 0)
            dialogs.StepMainProgress();
    }
}

// ---------------------------------------------------------------------------------------
// Commands

void TAlbumPresentations::NewPresentation()
{
    if (!Preamble())
        return;
    ExpandPanel();
    // The question is asked only for a default entry with items, since those would be lost. Yes
    // goes on after a successful save, No goes on and drops the items, and other answers leave
    // things as they are.
    if (FPresentation && IsTrue(FPresentation->IsDefaultEntry()) && FPresentation->GetItemCount() > 0) {
        const int answer = GetDialogService().MessageBox(QString::fromLatin1(SSaveCurrentPresentation),
                                                         mdtConfirmation, mbYes | mbNo | mbCancel, 0, 0);
        if (answer == mrYes) {
            if (!SavePresentationAs())
                return;
        } else if (answer != mrNo) {
            return;
        }
    }
    // Asked for again, because saving has made the copy the current presentation.
    ComPtr<IOrvelaComposition> entry = DefaultEntry();
    if (!entry)
        return;
    SetCurrentPresentation(entry.Get());
    // Deleting the default entry empties it.
    entry->Delete();
    // Setting null first gives the lock back and lets the old object go. Otherwise, if the album
    // returned the same object again, SetCurrentPresentation would take it as unchanged.
    SetCurrentPresentation(nullptr);
    SetCurrentPresentation(DefaultEntry().Get());
    AfterChange(true);
}

// A null name stands for the default entry. A name that the album no longer has gives null, so no
// presentation is current and the strip ends up empty.
void TAlbumPresentations::SelectPresentation(const QString* Name)
{
    if (!Preamble() || !Album())
        return;
    ExpandPanel();
    if (Name) {
        ComPtr<IOrvelaCompositions> all = Album()->GetCompositions();
        all->GetFilter()->Clear();
        all->GetFilter()->SetProperty(QStringLiteral("Name"), Variant(*Name));
        SetCurrentPresentation(all->First().Get());
    } else {
        SetCurrentPresentation(DefaultEntry().Get());
    }
    // The presentations themselves are unchanged, so new check marks are enough and the menus are
    // not rebuilt.
    AfterChange(false);
}

void TAlbumPresentations::SavePresentation()
{
    if (Preamble())
        SavePresentationAs();
}

void TAlbumPresentations::DeletePresentation()
{
    if (!Preamble() || !FPresentation)
        return;
    ExpandPanel();
    if (GetDialogService().MessageBox(QString::fromLatin1(SDeletePresentation), mdtConfirmation, mbYes | mbCancel, 1,
                                      0) != mrYes)
        return;
    FPresentation->Delete();
    // A deleted presentation has no lock left to give back.
    FPresentation.Reset();
    SetCurrentPresentation(DefaultEntry().Get());
    AfterChange(true);
}

void TAlbumPresentations::EditPresentationProperties()
{
    if (!Preamble() || !FPresentation)
        return;
    ExpandPanel();
    // The dialog also opens for a read-only album, but the menus are rebuilt only if it was
    // confirmed and the album is writable. The strip is not refilled, since the items are not
    // touched here.
    if (GetPresentationDialogs().EditComposition(host_ ? host_->DialogOwner() : nullptr, Album(),
                                                 FPresentation.Get()) &&
        Writable()) {
        if (host_)
            host_->BuildPresentationMenus();
        logic_.View.UpdateCheckMarks();
    }
}

void TAlbumPresentations::AddMarkedPictures()
{
    if (!Preamble())
        return;
    ExpandPanel();
    // The marks are read from the album's picture view, not from the strip, and the pictures are
    // added in the order shown there.
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    QList<int> ids;
    for (int i = 0; i < thumbs.GetCount(); ++i)
        if (thumbs.GetMarked(i))
            ids << thumbs.GetItem(i)->Id;
    if (!ids.isEmpty())
        AddPicturesToPresentation(ids);
}

void TAlbumPresentations::AddCover()
{
    AddPage(PresItemCover);
}

void TAlbumPresentations::AddMapSection()
{
    AddPage(PresItemMapSection);
}

// The item goes in without settings first, and the dialog then works on the item in the
// presentation. It finds the item through the focus set by InsertItemAt.
void TAlbumPresentations::AddPage(int ItemType)
{
    if (!Preamble() || !FPresentation || !Album())
        return;
    ExpandPanel();
    Album()->BeginUpdate();
    {
        // The album's update ends with this block, before the dialog opens, so that it is not held
        // open while the user types.
        auto update = Finally([&] { Album()->EndUpdate(); });
        InsertItemAt(InsertionPoint(), ItemType, 0, QString());
    }
    EditItemProperties();
}

void TAlbumPresentations::DeleteItems()
{
    if (!Preamble() || !FPresentation)
        return;
    ExpandPanel();
    IAlbumThumbnails& strip = logic_.View.PresentationView();
    // Filled from the end downwards: marks on 1, 3 and 4 give 4, 3, 1. Deleting 4 leaves 1 and 3
    // where they were.
    QList<int> marked;
    for (int i = strip.GetCount() - 1; i >= 0; --i)
        if (strip.GetMarked(i))
            marked << i;
    IDialogService& dialogs = GetDialogService();
    dialogs.BeginMainProgress(int(marked.size()));
    auto progress = Finally([&] { dialogs.EndMainProgress(); });
    IObjectLoader* loader = logic_.State.FObjectLoader.Get();
    if (loader)
        loader->BeginAccess();
    auto access = Finally([&] {
        if (loader)
            loader->EndAccess();
    });
    strip.BeginUpdate();
    auto stripUpdate = Finally([&] { strip.EndUpdate(); });
    FPresentation->BeginItemUpdate();
    auto itemUpdate = Finally([&] { FPresentation->EndItemUpdate(); });
    // Highest first, so that the indexes still to come stay valid.
    for (int index : marked) {
        FPresentation->DeleteItem(index);
        strip.DeleteItem(index);
        dialogs.StepMainProgress();
    }
}

// Null without a presentation, without a focused marked item, or if the strip's index lies beyond
// the presentation's items.
ComPtr<IOrvelaCompositionItem> TAlbumPresentations::FocusedMarkedItem()
{
    const int focus = logic_.View.PresentationView().GetFocusedMarked();
    if (!FPresentation || focus < 0 || focus >= FPresentation->GetItemCount())
        return nullptr;
    return FPresentation->GetItem(focus);
}

void TAlbumPresentations::EditItemProperties()
{
    if (!Preamble())
        return;
    ExpandPanel();
    // Without a focused item there is nothing to edit (the commands are disabled then).
    ComPtr<IOrvelaCompositionItem> item = FocusedMarkedItem();
    if (!item)
        return;
    IPresentationDialogs& dialogs = GetPresentationDialogs();
    QWidget* owner = host_ ? host_->DialogOwner() : nullptr;
    // A picture matches neither branch, so the command does nothing for it.
    if (item->GetItemType() == PresItemMapSection)
        dialogs.EditMapCover(owner, Album(), host_ ? host_->AlbumMaps() : TMapEntryList(), item.Get());
    else if (item->GetItemType() == PresItemCover)
        dialogs.EditCover(owner, Album(), item.Get());
}

// Module is either the built-in preview or an output module counted from 1; other values do
// nothing. Command selects the action within the module.
void TAlbumPresentations::RunModuleCommand(int Module, int Command)
{
    if (!Preamble())
        return;
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* album = Album();
    IObjectLoader* loader = s.FObjectLoader.Get();
    const TMapEntryList albumMaps = host_ ? host_->AlbumMaps() : TMapEntryList();
    if (Module == PresModulePreview) {
        IPresentationDialogs& dialogs = GetPresentationDialogs();
        if (Command == PresPreviewShow) {
            dialogs.PreviewComposition(host_ ? host_->AlbumWindow() : nullptr, album, FPresentation.Get(),
                                       s.FThumbnailClass, albumMaps);
            if (host_)
                host_->RedrawMap();
        } else if (Command == PresPreviewPhotoService) {
            // PreparePreview fills the entries that OrderPresentation then reads, so the two calls
            // have to stay in this order.
            TPreviewEntryList entries;
            dialogs.PreparePreview(album, host_ ? host_->GlobalMaps() : TMapEntryList(), entries, FPresentation.Get(),
                                   s.FThumbnailClass, loader, albumMaps);
            dialogs.OrderPresentation(host_ ? host_->AlbumWindow() : nullptr, album, entries, s.FDisplayImageClass,
                                      loader);
        }
        return;
    }
    if (Module <= 0)
        return;
    // Module 1 is the entry at index 0.
    IOrvelaOutputModule* module = Modules().Module(Module - 1);
    if (!module)
        return;
    // The handle is the window's address as a number, or 0 without a host.
    const TWindowHandle handle = TWindowHandle(intptr_t(host_ ? host_->AlbumWindow() : nullptr));
    // These two hold the lists until the method ends, as the pointers taken from them below do not
    // own anything.
    const ComPtr<TXInterfaceList> global = InterfaceList(host_ ? host_->GlobalMaps() : TMapEntryList());
    const ComPtr<TXInterfaceList> maps = InterfaceList(albumMaps);
    IUnknown* globalMaps = static_cast<IXInterfaceList*>(global.Get());
    IUnknown* albumMapList = static_cast<IXInterfaceList*>(maps.Get());
    IUnknown* templates = Modules().Templates();
    const int thumbSize = GetUserSettings()->GetThumbSize();
    // Each use makes a new callback, which the temporary holds until the module's call returns. A
    // module that keeps it needs a reference of its own, as usual with COM.
    auto callback = [this] { return ComPtr<IOrvelaOutputCallback>(new TModuleCallback(self_)); };
    // Here the focus counts even if the item is not marked. Without a usable focus the item stays
    // null, and the extended commands receive that null.
    const int focus = logic_.View.PresentationView().FocusIndex();
    ComPtr<IOrvelaCompositionItem> focused;
    if (FPresentation && focus >= 0 && focus < FPresentation->GetItemCount())
        focused = FPresentation->GetItem(focus);

    switch (Command) {
    case PresCommandExport: {
        // Execute only prepares the export; the work is done in Run. A null runner means there is
        // nothing to run, and the main window is not disabled.
        ComPtr<IOrvelaOutputRunner> runner =
            module->Execute(handle, callback().Get(), album, templates, globalMaps, albumMapList, thumbSize, loader,
                            s.FThumbnailClass, s.FDisplayImageClass, FPresentation.Get());
        if (!runner)
            return;
        // The loader's threads neither load nor free objects under the running module.
        if (host_)
            host_->SetMainWindowEnabled(false);
        auto enable = Finally([&] {
            if (host_)
                host_->SetMainWindowEnabled(true);
        });
        if (loader)
            loader->BeginAccess();
        auto access = Finally([&] {
            if (loader)
                loader->EndAccess();
        });
        runner->Run();
        break;
    }
    case PresCommandEditItem:
        // The command is disabled without a focused item; the item list would refuse -1.
        if (focused)
            module->ConfigureItem(handle, callback().Get(), album, templates, globalMaps, albumMapList, thumbSize,
                                  loader, s.FThumbnailClass, s.FDisplayImageClass, FPresentation.Get(),
                                  focused.Get());
        break;
    case PresCommandEdit:
        module->Configure(handle, callback().Get(), album, templates, globalMaps, albumMapList, thumbSize, loader,
                          s.FThumbnailClass, s.FDisplayImageClass, FPresentation.Get());
        break;
    default:
        // Extended commands count from 1 and the module counts them from 0, so command 3 becomes 2
        // unless a case above has taken it. No callback is passed.
        if (Command >= 1)
            module->ExtendedExecute(Command - 1, handle, nullptr, album, templates, globalMaps, albumMapList,
                                    thumbSize, loader, s.FThumbnailClass, s.FDisplayImageClass, FPresentation.Get(),
                                    focused.Get());
        break;
    }
}

int TAlbumPresentations::SetCurrentItem(int Index)
{
    IAlbumThumbnails& strip = logic_.View.PresentationView();
    // With 10 items, 12 becomes 9 and -3 becomes 0. On an empty strip the upper bound is -1; as it
    // is applied last, the result is -1 and nothing moves.
    const int index = std::min(std::max(Index, 0), strip.GetCount() - 1);
    if (index >= 0) {
        strip.SetFocusIndex(index);
        SelectionChanged();
    }
    return index;
}

// ---------------------------------------------------------------------------------------
// Strip events

void TAlbumPresentations::SelectionChanged()
{
    // Makes the rest of the window follow the strip: the focused item's picture is found in the
    // picture list or through the category tree, and then the current picture and the map are
    // updated.
    if (!Preamble())
        return;
    IAlbumFormView& view = logic_.View;
    IAlbumThumbnails& strip = view.PresentationView();
    const int focus = strip.FocusIndex();
    if (focus < 0 || !FPresentation || focus >= FPresentation->GetItemCount())
        return;
    // The tag is 1 while the window follows the strip; the guard puts 0 back on the early returns
    // too.
    strip.SetTag(1);
    auto tag = Finally([&] { strip.SetTag(0); });
    // For a picture the item type is its id. Zero or less is a page without a picture, so there is
    // nothing to follow.
    const int id = FPresentation->GetItem(focus)->GetItemType();
    if (id <= 0)
        return;
    IAlbumThumbnails& thumbs = view.ThumbView();
    // If the picture is in the list already, moving the focus is enough and the category stays as
    // it is.
    const int at = thumbs.IndexOfId(id);
    if (at >= 0) {
        thumbs.SetFocusIndex(at);
    } else {
        // The picture is shown in the category of the active tree's kind that holds it.
        TCategoryNodeData key;
        // The selected node supplies the kind of tree. Otherwise the active kind is used, raised
        // to at least 0, since -1 would become 255 in a uint8_t.
        if (const TCategoryNodeData* shown = logic_.CategoryTrees.GetSelectedNodeData())
            key = *shown;
        else
            key.Kind = uint8_t(std::max(view.ActiveCategoryKind(), 0));
        key.NodeType = 0;
        key.ObjectId = 0;
        ComPtr<IOrvelaPicture> picture = Album() ? ObjectById(Album()->GetPictures()->Clone(WordFalse), id) : nullptr;
        if (picture && key.Kind <= 3) {
            int object = 0;
            switch (key.Kind) {
            case 0: object = picture->GetFolderId(); break;
            case 1: {
                ComPtr<IOrvelaIntList> tags = picture->GetTagIds();
                // A picture can have several tags; the first one decides where it is shown.
                object = tags && tags->GetCount() > 0 ? tags->GetItem(0) : 0;
                break;
            }
            case 2: object = picture->GetRouteId(); break;
            default: object = picture->GetProjectId(); break;
            }
            // A picture on route 12 gives type 2 with id 12; one without a route gives type 3 with
            // id 0.
            key.NodeType = object > 0 ? 2 : 3;
            key.ObjectId = object > 0 ? object : 0;
        }
        if (!logic_.CategoryTrees.GoToCategoryPicture(key, id)) {
            // Perhaps deleted meanwhile.
            key.NodeType = 8;
            key.ObjectId = 0;
            logic_.CategoryTrees.GoToCategoryPicture(key, id);
        }
    }
    logic_.PictureList.UpdateCurrentPicture();
    if (host_)
        host_->SelectMapForView();
}

// Items with an id below 0 open their properties. A double click on a picture does nothing here.
void TAlbumPresentations::DblClick()
{
    IAlbumThumbnails& strip = logic_.View.PresentationView();
    const int focus = strip.GetFocusedMarked();
    if (focus >= 0 && strip.GetItem(focus)->Id < 0)
        EditItemProperties();
}

// True tells the caller that the key was used. In a read-only album Delete is left alone.
bool TAlbumPresentations::KeyDown(int Key)
{
    if (Key != Qt::Key_Delete || !Writable())
        return false;
    DeleteItems();
    return true;
}

std::unique_ptr<TDragCompositionItems> TAlbumPresentations::StartDrag(QWidget* Source)
{
    // No drag begins while a drop is still being handled, or when the items could not be moved
    // anyway.
    if (logic_.State.FDragState > 0 || !Preamble() || !Writable())
        return nullptr;
    IAlbumThumbnails& strip = logic_.View.PresentationView();
    // These are positions in the strip, not ids, so they hold only as long as the strip does not
    // change.
    QList<int> positions;
    for (int i = 0; i < strip.GetCount(); ++i)
        if (strip.GetMarked(i))
            positions << i;
    if (positions.isEmpty())
        return nullptr;
    return std::make_unique<TDragCompositionItems>(Source, positions);
}

bool TAlbumPresentations::DragOver(const QMimeData* Source, QWidget* Window)
{
    if (logic_.State.FDragState > 0)
        return false;
    const auto* drag = dynamic_cast<const TXDragObject*>(Source);
    // Only drags begun inside the given window are taken. The window is compared separately,
    // because QWidget::isAncestorOf does not count a widget as its own ancestor.
    if (!drag || !drag->Control() || !Window || (drag->Control() != Window && !Window->isAncestorOf(drag->Control())))
        return false;
    return dynamic_cast<const TDragPictures*>(drag) || dynamic_cast<const TDragCompositionItems*>(drag) ||
           dynamic_cast<const TDragFolder*>(drag) || dynamic_cast<const TDragTag*>(drag) ||
           dynamic_cast<const TDragRoute*>(drag) || dynamic_cast<const TDragProject*>(drag);
}

// Adding leaves the focus on the last new item, and InsertionPoint would put the next one before
// it. So the focus moves one on: with 5 items, 1 becomes 2, and 4 becomes -1, which means the end.
void TAlbumPresentations::AdvanceInsertPoint()
{
    IAlbumThumbnails& strip = logic_.View.PresentationView();
    const int focus = strip.GetFocusedMarked();
    if (focus < 0)
        return;
    strip.SetFocusIndex(focus == strip.GetCount() - 1 ? -1 : focus + 1);
}

namespace {

// Adds a category in reading order: its cover, a map for a route with waypoints, its pictures,
// then its children with the level raised by one. Advance has to follow each addition, or the next
// would land in front of it.
template <class TObj>
void AddCategoryTree(TAlbumPresentations& P, TObj* Object, int Level, const std::function<void()>& Advance)
{
    if (!Object)
        return;
    P.AddCoverItem(VariantToDisplayText(Object->GetAttribute(QStringLiteral("Name"))),
                   VariantToDisplayText(Object->GetAttribute(QStringLiteral("Description"))), Level);
    Advance();
    // Compiled for routes only, so the other category types need no waypoints.
    if constexpr (std::is_same_v<TObj, IOrvelaRoute>) {
        ComPtr<IOrvelaWaypoints> waypoints = Object->GetWaypoints();
        if (waypoints && waypoints->GetCount() > 0) {
            P.AddMapSectionItem(Object->GetIdentifier());
            Advance();
        }
    }
    ComPtr<IOrvelaPictures> pictures = Object->GetPictures();
    if (pictures) {
        // The user's sort order is applied before the pictures are read, as their order here
        // becomes the order in the presentation. Without one the collection keeps its own.
        if (IOrvelaSortOptions* sort = GetUserSettings()->GetSort())
            pictures->GetSortOptions()->SetAsText(sort->GetAsText());
        P.AddCollectionToPresentation(pictures.Get());
        // This also holds when no picture was added. With the insertion point at 2 the focus is
        // then put on 1, and the advance brings it back to 2.
        Advance();
    }
    auto children = Object->GetChildren();
    if (!children)
        return;
    for (auto child = children->First(); child; child = children->Next())
        AddCategoryTree(P, child.Get(), Level + 1, Advance);
}

} // namespace

// Kind is 0 for a folder, 1 for a tag, 2 for a route; other values are taken as a project. These
// are the numbers SelectionChanged uses as well.
void TAlbumPresentations::AddCategoryToPresentation(uint8_t Kind, IUnknown* Category, int Level)
{
    if (!Category)
        return;
    const std::function<void()> advance = [this] { AdvanceInsertPoint(); };
    switch (Kind) {
    case 0: AddCategoryTree(*this, ComPtr<IUnknown>(Category).As<IOrvelaFolder>().Get(), Level, advance); break;
    case 1: AddCategoryTree(*this, ComPtr<IUnknown>(Category).As<IOrvelaTag>().Get(), Level, advance); break;
    case 2: AddCategoryTree(*this, ComPtr<IUnknown>(Category).As<IOrvelaRoute>().Get(), Level, advance); break;
    default: AddCategoryTree(*this, ComPtr<IUnknown>(Category).As<IOrvelaProject>().Get(), Level, advance); break;
    }
}

// Moves the items in two passes. With A B C D E, positions 1 and 3 and a drop at 4, the first pass
// gives A C E B D and lowers target to 2. The second takes the last item to 2 twice: A C D E B,
// then A C B D E. The caller has made sure of an album and a presentation.
void TAlbumPresentations::MoveItems(const QList<int>& Positions, int DropIndex)
{
    IAlbumThumbnails& strip = logic_.View.PresentationView();
    IObjectLoader* loader = logic_.State.FObjectLoader.Get();
    strip.BeginUpdate();
    auto stripUpdate = Finally([&] { strip.EndUpdate(); });
    Album()->BeginUpdate();
    auto albumUpdate = Finally([&] { Album()->EndUpdate(); });
    if (loader)
        loader->BeginAccess();
    auto access = Finally([&] {
        if (loader)
            loader->EndAccess();
    });
    const int count = strip.GetCount();
    // A negative drop index means behind the last item.
    int target = DropIndex < 0 ? count : DropIndex;
    QList<int> positions = Positions;
    // Each dragged item goes to the end; the ones behind it move up.
    for (int i = 0; i < positions.size(); ++i) {
        const int position = positions[i];
        strip.MoveItem(position, count);
        FPresentation->MoveItem(position, count - 1);
        // Taking an item away from in front of the target moves the target up by one.
        if (position < target)
            --target;
        for (int j = i + 1; j < positions.size(); ++j)
            if (positions[j] >= position)
                --positions[j];
    }
    // Then back from the end to the target, the last first, so that they keep their order.
    for (int i = 0; i < positions.size(); ++i) {
        strip.MoveItem(count - 1, target);
        FPresentation->MoveItem(count - 1, target);
    }
    // The focus goes to the first moved item. The bound matters if no position was given and
    // target is still count.
    strip.SetFocusIndex(std::min(target, count - 1));
}

void TAlbumPresentations::DragDrop(const QMimeData* Source, int DropIndex)
{
    TAlbumFormState& s = logic_.State;
    if (s.FDragState > 0 || !FPresentation || !Album())
        return;
    // While the count is above 0, StartDrag, DragOver and a second drop are refused. The guard
    // lowers it again even after an exception.
    ++s.FDragState;
    auto dragState = Finally([&] { --s.FDragState; });
    logic_.View.BeginWaitCursor();
    auto wait = Finally([&] { logic_.View.EndWaitCursor(); });
    IAlbumThumbnails& strip = logic_.View.PresentationView();
    // The additions below find their place through InsertionPoint, so the focus is put on the drop
    // position first; -1 makes them go to the end.
    strip.SetFocusIndex(DropIndex >= 0 && DropIndex < strip.GetCount() ? DropIndex : -1);

    const auto* drag = dynamic_cast<const TXDragObject*>(Source);
    if (const auto* pictures = dynamic_cast<const TDragPictures*>(drag)) {
        AddPicturesToPresentation(pictures->Ids);
    } else if (const auto* tag = dynamic_cast<const TDragTag*>(drag)) {
        // The temporary keeps the tag alive until the call is over. If the tag is no longer in the
        // album the result is null and nothing is added.
        AddCategoryToPresentation(1, ObjectById(Album()->GetTags(), tag->TagId).Get(), 0);
    } else if (const auto* folder = dynamic_cast<const TDragFolder*>(drag)) {
        AddCategoryToPresentation(0, ObjectById(Album()->GetFolders(), folder->FolderId).Get(), 0);
    } else if (const auto* route = dynamic_cast<const TDragRoute*>(drag)) {
        AddCategoryToPresentation(2, ObjectById(Album()->GetRoutes(), route->RouteId).Get(), 0);
    } else if (const auto* project = dynamic_cast<const TDragProject*>(drag)) {
        AddCategoryToPresentation(3, ObjectById(Album()->GetProjects(), project->ProjectId).Get(), 0);
    } else if (const auto* items = dynamic_cast<const TDragCompositionItems*>(drag)) {
        // Moving takes the drop index directly and does not depend on the focus set above.
        MoveItems(items->Positions, DropIndex);
    }
}
