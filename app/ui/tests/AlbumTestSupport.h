#pragma once
// What the tests of the program's windows share: local albums in a temporary folder opened
// through the album database registry from the local module's library, as the program does;
// an object loader that records what is asked of it; and a view of the album window's
// logic over the thumbnail view's and the time line's own state classes.

#include "app/core/DBServer.h"
#include "app/core/OrvelaClient.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/WaypointDialogs.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/tests/NoPictureCommands.h"
#include "common/graphics/KorGraphics.h"
#include "controls/skin/SkinedTreeViews.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"
#include "model/widgets/CategoryTree.h"
#include "model/widgets/tests/LocalAlbumModule.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/BuildInfo.h"
#include "platform/testing/PictureFiles.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>

namespace uitest {

// Passed to SetImage with each picture file made below. Being inline, it is one object for all
// sources that include this header.
inline const QString JpegFormat = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");

// Compares with the thread the application object lives in, so a QCoreApplication must exist
// before this is called.
inline bool OnMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A registry and home of the test's own with the local module registered, the process-wide
// services made afresh, and the scripted dialog service installed.
// "Reduce waypoints" answered with step 2; the other waypoint dialogs cancelled.
class TReduceByTwoDialogs : public IWaypointDialogs {
public:
    bool CalcCoords(QWidget*, TCalcCoordsChoice&) override { return false; }
    // Answers at once whatever count it is given, so no modal window holds up the test. Returning
    // true is what makes the caller take Step.
    bool ReduceWaypoints(QWidget*, int, int& Step) override
    {
        Step = 2;
        return true;
    }
    std::unique_ptr<IReadWaypointsResult> ReadWaypoints(QWidget*, bool) override { return nullptr; }
};

// The data members are ready before the constructor body runs, so the module is registered in the
// test's own registry. They are still there when the destructor body frees the services, and only
// afterwards do the folders and the dialog service go.
class TLocalAlbums {
public:
    // Services left from an earlier test are dropped after the registration, so those made from
    // here on start with the module in place.
    TLocalAlbums()
    {
        EXPECT_TRUE(cattest::RegisterLocalAlbumModule(QStringLiteral(APP_UI_TESTS_LOCAL_MODULE)));
        FreeGlobals();
    }
    ~TLocalAlbums()
    {
        FreeGlobals();
        // Puts back the default creators, so that a replacement made by one test does not reach
        // the next.
        GlobalCreators() = TGlobalCreators();
    }
    // A copy would make no sense: the object stands for process-wide state, and the installed
    // service points at this object's own dialogs member.
    TLocalAlbums(const TLocalAlbums&) = delete;
    TLocalAlbums& operator=(const TLocalAlbums&) = delete;

    // Only joins the name to the temporary folder; the file need not exist.
    QString Path(const QString& Name) const { return dir.filePath(Name); }

    // A new album, closed again.
    QString NewAlbum(const QString& Name)
    {
        const QString file = Path(Name);
        GetDBServer()->CreateAlbum(0, file, GetClient().Get());
        return file;
    }
    // The server's message is dropped, so a caller has nothing but the returned pointer to judge
    // the result by.
    ComPtr<IOrvelaDatabase> Open(const QString& File, bool ReadOnly = false)
    {
        QString message;
        return GetDBServer()->OpenAlbum(File, ReadOnly, 0, GetUndo().Get(), GetClient().Get(), message);
    }
    // Takes the caller's pointer by reference and leaves it empty. The server is told first, while
    // the pointer is still held; an empty pointer is accepted, so closing twice does no harm.
    void Close(ComPtr<IOrvelaDatabase>& Album)
    {
        if (Album)
            GetDBServer()->CloseAlbum(Album.Get());
        Album.Reset();
    }

    // A JPEG picture file of one colour.
    QString PictureFile(const QString& Name, QColor Color, QSize Size = QSize(64, 48))
    {
        // Picture files live in a folder apart from the albums. The same name gives the same path,
        // so two pictures that need different files need different names. A failed write is
        // reported to the test, but the path is still returned.
        QImage image(Size, QImage::Format_RGB32);
        image.fill(Color);
        const QString file = pictures.filePath(Name);
        EXPECT_TRUE(testsupport::WritePicture(file, image));
        return file;
    }
    // A picture of the album with its image copied in.
    ComPtr<IOrvelaPicture> AddPicture(IOrvelaDatabase* Album, const QString& Title, double Date,
                                      QColor Color = Qt::darkGreen)
    {
        // The title also serves as the file name, "Bild 1" becoming "Bild 1.jpg", so it must be
        // valid as one and differ between pictures of different colours.
        ComPtr<IOrvelaPicture> p = Album->GetPictures()->Add(picSingle);
        p->SetImage(PictureFile(Title + QStringLiteral(".jpg"), Color), JpegFormat, WordTrue, WordFalse);
        p->SetAttribute(QStringLiteral("Title"), Variant(Title));
        // NaN is the way to ask for a picture without a date: it is stored as Null rather than as
        // a number.
        p->SetAttribute(QStringLiteral("Date"), std::isnan(Date) ? Variant::Null() : Variant::FromDate(Date));
        return p;
    }

    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedHomeDir home;
    // Declared before the object that installs it, so it is destroyed after that object and the
    // installed pointer stays valid throughout.
    TScriptedDialogService dialogs;
    TScopedDialogService installed{&dialogs};
    QTemporaryDir dir;
    QTemporaryDir pictures;
};

// A loader that records what the window asks of it and hands everything to a real one.
class TRecordingLoader : public TComObject<IObjectLoader> {
public:
    // Log belongs to the caller and must outlive the loader; null means that only the loader's own
    // list is kept.
    explicit TRecordingLoader(QStringList* Log = nullptr) : inner_(CreateObjectLoader(40)), log_(Log) {}

    // Returns a copy made under the lock, so a test can go through it while other threads go on
    // recording.
    QStringList Calls() const
    {
        std::lock_guard guard(lock_);
        return calls_;
    }
    // One lock covers both appends, so this loader's calls stand in the same order in its own list
    // and in the shared one.
    void Record(const QString& Call)
    {
        std::lock_guard guard(lock_);
        calls_ << Call;
        if (log_)
            *log_ << Call;
    }
    // An empty key is written as a star, so removing with an empty key from class 3 reads "Remove
    // 3 *".
    static QString Key(const Variant& Key)
    {
        return Key.IsEmpty() ? QStringLiteral("*") : Key.AsString();
    }

    // Memory figures, object queries, requests, timestamps and access brackets pass through
    // unrecorded. The lists hold only registrations, removals and locks.
    uint8_t GetMemoryPercentage() override { return inner_->GetMemoryPercentage(); }
    void SetMemoryPercentage(uint8_t P) override { inner_->SetMemoryPercentage(P); }
    uint64_t GetUsedMemory() override { return inner_->GetUsedMemory(); }
    uint64_t GetMemoryLimit() override { return inner_->GetMemoryLimit(); }
    uint16_t RegisterClass(const TObjLoadEvent& B, const TObjLoadEvent& A, const TObjLoadEvent& L, uint16_t W, bool MB,
                           bool MA, bool ML) override
    {
        // Recorded after the real call because the text needs the index it returns. The three
        // digits are the main-thread flags in parameter order: index 0, weight 5 and flags true,
        // false, true give "RegisterClass 0 weight 5 main 101".
        const uint16_t index = inner_->RegisterClass(B, A, L, W, MB, MA, ML);
        Record(QStringLiteral("RegisterClass %1 weight %2 main %3%4%5").arg(index).arg(W).arg(int(MB)).arg(int(MA)).arg(int(ML)));
        return index;
    }
    void UnregisterClass(uint16_t C) override
    {
        // Written before the real call, as for removals and locks, so the entry precedes anything
        // that call sets off.
        Record(QStringLiteral("UnregisterClass %1").arg(C));
        inner_->UnregisterClass(C);
    }
    TObject* GetObject(uint16_t C, const Variant& K, bool Now) override { return inner_->GetObject(C, K, Now); }
    bool IsLoaded(uint16_t C, const Variant& K) override { return inner_->IsLoaded(C, K); }
    void Remove(uint16_t C, const Variant& K) override
    {
        Record(QStringLiteral("Remove %1 %2").arg(C).arg(Key(K)));
        inner_->Remove(C, K);
    }
    bool Request(uint16_t C, const Variant& K) override { return inner_->Request(C, K); }
    bool RequestAt(uint16_t C, const Variant& K, TDateTime T) override { return inner_->RequestAt(C, K, T); }
    void CancelRequest(uint16_t C, const Variant& K) override { inner_->CancelRequest(C, K); }
    bool LockObject(uint16_t C, const Variant& K) override
    {
        // The entry tells that a lock was asked for, not that it was granted; only the return
        // value tells that.
        Record(QStringLiteral("LockObject %1 %2").arg(C).arg(Key(K)));
        return inner_->LockObject(C, K);
    }
    void UnlockObject(uint16_t C, const Variant& K) override
    {
        Record(QStringLiteral("UnlockObject %1 %2").arg(C).arg(Key(K)));
        inner_->UnlockObject(C, K);
    }
    void SetTimestamp(uint16_t C, const Variant& K, TDateTime T) override { inner_->SetTimestamp(C, K, T); }
    void BeginAccess() override { inner_->BeginAccess(); }
    void EndAccess() override { inner_->EndAccess(); }

private:
    ComPtr<IObjectLoader> inner_;
    QStringList* log_;
    // Mutable so that the const Calls can take the lock.
    mutable std::mutex lock_;
    QStringList calls_;
};

// The thumbnail view's state without a widget.
class TLayoutThumbnails : public IAlbumThumbnails {
public:
    // Only counts the nesting; changes to the layout take effect at once even between the two
    // calls.
    void BeginUpdate() override { ++updates; }
    void EndUpdate() override { --updates; }
    void Clear() override { layout.Clear(); }
    void AddItem(TThumbItem* Item) override { layout.AddItem(Item); }
    int GetCount() override { return layout.GetCount(); }
    TThumbItem* GetItem(int Position) override { return layout.GetItem(Position); }
    TThumbItem* FindItem(int32_t Id) override { return layout.FindItem(Id); }
    int IndexOfId(int32_t Id) override { return layout.IndexOfId(Id); }
    int FocusIndex() override { return layout.FocusIndex(); }
    void SetFocusIndex(int Position) override { layout.SetFocusIndex(Position); }
    int GetFocusedMarked() override { return layout.GetFocusedMarked(); }
    int GetMarkedCount() override { return layout.GetMarkedCount(); }
    bool GetMarked(int Position) override { return layout.GetMarked(Position); }
    void SetMarked(int Position, bool Value) override { layout.SetMarked(Position, Value); }
    void UnmarkAll() override { layout.UnmarkAll(); }
    void HideItem(int Position) override { layout.HideItem(Position); }
    void ShowAllItems() override { layout.ShowAllItems(); }
    void Repaint() override { ++repaints; }
    void RepaintLoadedItems() override { ++loadedRepaints; }
    int Tag() override { return tag; }
    void SetTag(int Tag) override { tag = Tag; }
    void InsertItem(int Position, TThumbItem* Item) override { layout.InsertItem(Position, Item); }
    void DeleteItem(int Position) override { layout.DeleteItem(Position); }
    void MoveItem(int From, int To) override { layout.MoveItem(From, To); }

    // The ids in display order, for tests that care about the order. Ids 7, 3, 7 come back as
    // exactly that list.
    QList<int> Ids()
    {
        QList<int> out;
        for (int i = 0; i < layout.GetCount(); ++i)
            out << layout.GetItem(i)->Id;
        return out;
    }
    // For tests where order does not matter. Duplicates fall together, 7, 3, 7 giving {3, 7}, so a
    // doubled item shows only in Ids or GetCount.
    std::set<int> IdSet()
    {
        const QList<int> ids = Ids();
        return {ids.begin(), ids.end()};
    }

    TThumbLayout layout;
    // Back at 0 when each BeginUpdate had its EndUpdate; anything else after a call means an
    // unbalanced pair.
    int updates = 0;
    int repaints = 0;
    int loadedRepaints = 0;
    int tag = 0;
};

class TMonthsTimeLine : public IAlbumTimeLine {
public:
    TMonthItemList& Months() override { return months; }
    void ActivateMonthOfDate(TDateTime Date) override { active = months.FindMonth(Date); }
    void ActivateMonthIndex(int Index) override
    {
        // An index outside the list clears the active month instead of failing: with three months,
        // 0 to 2 select one, while -1 and 3 give null.
        active = Index >= 0 && Index < months.Count() ? months.Items(Index) : nullptr;
    }
    TMonthItemList months;
    TMonthItem* active = nullptr;
};

// Keeps the last value of each setting for the test to read. Whether the view counts as shown is
// up to the test, since nothing here changes it.
class TRecordingPictureView : public IAlbumPictureView {
public:
    bool IsShown() override { return shown; }
    void SetGraphic(TKorGraphic* Graphic) override { graphic = Graphic; }
    void SetEmptyText(const QString& Text) override { emptyText = Text; }
    void SetViewMode(uint8_t Mode) override { viewMode = Mode; }
    void Repaint() override {}
    bool shown = false;
    // Borrowed from the caller and not freed here.
    TKorGraphic* graphic = nullptr;
    QString emptyText;
    // Stays at -1 until a mode is set; the uint8_t parameter can never produce that value.
    int viewMode = -1;
};

// The album window's view without widgets: what the logic asks is done on the state
// classes above or recorded in Log; a call off the main thread is recorded in WrongThread.
class TFakeAlbumView : public IAlbumFormView {
public:
    // The thread is checked when the reference is fetched, not when it is used. Code that keeps
    // the reference and uses it on another thread is not counted.
    IAlbumThumbnails& ThumbView() override { return Check(thumbs); }
    IAlbumThumbnails& PresentationView() override { return Check(strip); }
    IAlbumTimeLine& TimeLine() override { return Check(timeLine); }
    IAlbumPictureView& PictureView() override { return Check(picture); }
    // No timer is started, so nothing fires later by itself; the log shows only that one was asked
    // for.
    void ArmTimer(TAlbumTimer Timer) override { Note(QStringLiteral("ArmTimer %1").arg(int(Timer))); }
    void SetPreviewTimerTag(int Tag) override { Check(previewTag) = Tag; }
    int PreviewTimerTag() override { return Check(previewTag); }
    void RepaintPreview() override { Note(QStringLiteral("RepaintPreview")); }
    void RepaintMap() override { Note(QStringLiteral("RepaintMap")); }
    bool MapClientVisible() override { return Check(mapVisible); }
    // The node selected in the active tree; without one, the record the test set.
    const TCategoryNodeData* SelectedNodeData() override
    {
        // A real selection in the active tree wins over the record set by the test. The text and
        // the path below choose in the same way, so the three agree as long as the test sets its
        // record, text and path together.
        if (QTreeWidgetItem* node = ActiveNode())
            return CategoryNodeData(node);
        // Null while no record has been set, which stands for no selection at all.
        return Check(selected).get();
    }
    QString SelectedNodeText() override
    {
        if (QTreeWidgetItem* node = ActiveNode())
            return node->text(0);
        return Check(selectedText);
    }
    QString SelectedNodePath() override
    {
        if (QTreeWidgetItem* node = ActiveNode())
            return GetTreeNodePath(node);
        return Check(selectedPath);
    }
    void ShowSelectedNode(const QString& Caption, int ImageIndex, const QString& Hint) override
    {
        Note(QStringLiteral("ShowSelectedNode %1 %2 %3").arg(Caption).arg(ImageIndex).arg(Hint));
    }
    void SetSeriesButton(bool SeriesOpen, bool Visible) override
    {
        // Flags are logged as digits: an open series with a hidden button reads "SetSeriesButton 1
        // 0".
        Note(QStringLiteral("SetSeriesButton %1 %2").arg(int(SeriesOpen)).arg(int(Visible)));
    }
    void StopAudio() override { Check(audioStops)++; }
    // There is no progress display here, so the logic under test has to cope with null.
    TProgress* MainProgress() override { return nullptr; }
    // Goes up and down with the calls and is 0 again once each wait cursor has been ended.
    void BeginWaitCursor() override { Check(waitCursors)++; }
    void EndWaitCursor() override { Check(waitCursors)--; }
    void SetCaption(const QString& Caption) override { Check(caption) = Caption; }
    void MaximizeWindow() override { Note(QStringLiteral("MaximizeWindow")); }
    // Holds the last state for each command name; a name that is absent was never set.
    void SetCommandVisible(const QString& Name, bool Visible) override { Check(visible)[Name] = Visible; }
    bool CommandHasItems(const QString&) override { return false; }
    void CreateViews(uint16_t ThumbnailClass) override { Note(QStringLiteral("CreateViews %1").arg(ThumbnailClass)); }
    void FreeViews() override { Note(QStringLiteral("FreeViews")); }
    void FillZoomMenu(const std::array<int, 13>& Tags) override { Check(zoomTags) = Tags; }
    void CreateTimers() override { Note(QStringLiteral("CreateTimers")); }
    void FreeTimers() override { Note(QStringLiteral("FreeTimers")); }
    void RegisterDropTarget(bool Register) override { Note(QStringLiteral("RegisterDropTarget %1").arg(int(Register))); }
    void ClearMapSelectMenu() override { Note(QStringLiteral("ClearMapSelectMenu")); }
    // The panel number indexes an array of four without a range check, so it must be 0 to 3, here
    // and in the three methods for setting and rolling.
    int PanelSize(int Panel) override { return Check(panelSizes)[size_t(Panel)]; }
    // The same 1000 for each panel, whatever its current size, which keeps expected sizes easy to
    // work out: a quarter is 250.
    int PanelReference(int) override { return 1000; }
    void SetPanelSize(int Panel, int Pixels) override { Check(panelSizes)[size_t(Panel)] = Pixels; }
    bool PanelRolled(int Panel) override { return Check(panelRolled)[size_t(Panel)]; }
    void SetPanelRolled(int Panel, bool Rolled) override { Check(panelRolled)[size_t(Panel)] = Rolled; }
    // Kinds 0 to 3 have a tree; from 4 on the answer is null.
    TXspSkinTreeView* CategoryTree(uint8_t Kind) override { return Kind < 4 ? &Check(trees)[Kind] : nullptr; }
    int ActiveCategoryKind() override { return Check(activeKind); }
    void ShowCategoryPage(uint8_t Kind) override { Check(activeKind) = Kind; }
    void FocusCategoryTree(uint8_t Kind) override { Note(QStringLiteral("FocusCategoryTree %1").arg(Kind)); }
    void FocusThumbView() override { Note(QStringLiteral("FocusThumbView")); }
    void StartLabelEdit(TXspSkinTreeView* Tree, QTreeWidgetItem* Node) override
    {
        Q_UNUSED(Tree);
        Note(QStringLiteral("StartLabelEdit ") + Node->text(0));
    }
    void EndLabelEdit(TXspSkinTreeView*) override { Note(QStringLiteral("EndLabelEdit")); }
    void CancelDrag() override { Note(QStringLiteral("CancelDrag")); }
    IAlbumPictureCommands& WindowCommands() override { return Check(commands); }
    void DeleteCategory() override { Note(QStringLiteral("DeleteCategory")); }
    void UpdateCheckMarks() override { Note(QStringLiteral("UpdateCheckMarks")); }
    void ShowWaitWindow() override { Note(QStringLiteral("ShowWaitWindow")); }
    void HideWaitWindow() override { Note(QStringLiteral("HideWaitWindow")); }
    QTreeWidgetItem* ActiveNode()
    {
        // An active kind outside 0 to 3, such as -1, means that no tree is active. The selection
        // methods then fall back to the test's record, as they do for a tree with nothing
        // selected.
        TXspSkinTreeView* tree = activeKind >= 0 && activeKind < 4 ? &trees[size_t(activeKind)] : nullptr;
        return tree ? tree->GetSelectedNode() : nullptr;
    }
    // Until a test fills the trees: the record of "All pictures" stands for the selection.
    void FillAllPicturesNodes()
    {
        Note(QStringLiteral("FillAllPicturesNodes"));
        // Replaces and frees any earlier record, so a pointer fetched before through
        // SelectedNodeData is no longer valid.
        selected.reset(NewCategoryNodeData(1, 0, 0, -1, QString()));
        selectedText = QStringLiteral("All pictures");
        selectedPath = selectedText;
    }
    void ApplyViewSettings() override { Note(QStringLiteral("ApplyViewSettings")); }

    // Counts an access from a wrong thread and returns the very same object, so it can be wrapped
    // around a member inside an expression, as in Check(audioStops)++.
    template <class T>
    T& Check(T& Value)
    {
        if (!OnMainThread())
            ++wrongThread;
        return Value;
    }
    // A call from a wrong thread is counted but still logged, so the log stays complete. The entry
    // goes to the view's own list and then to the shared one, if set.
    void Note(const QString& Call)
    {
        if (!OnMainThread())
            ++wrongThread;
        log << Call;
        if (shared)
            *shared << Call;
    }

    TLayoutThumbnails thumbs;
    TLayoutThumbnails strip;
    TMonthsTimeLine timeLine;
    TRecordingPictureView picture;
    int previewTag = -1;
    bool mapVisible = false;
    std::unique_ptr<TCategoryNodeData> selected;
    std::array<TXspSkinTreeView, 4> trees; // by kind: folders, themes, routes, projects
    // Starts on the themes tree, which is empty until a test fills it.
    int activeKind = 1;
    QString selectedText;
    QString selectedPath;
    int audioStops = 0;
    int waitCursors = 0;
    QString caption;
    std::map<QString, bool> visible;
    std::array<int, 13> zoomTags{};
    std::array<int, 4> panelSizes{0, 0, 0, 0};
    std::array<bool, 4> panelRolled{false, false, false, false};
    TNoPictureCommands commands;
    QStringList log;
    // Not owned. Pointing it at the list given to a TRecordingLoader puts the calls of both into
    // one sequence.
    QStringList* shared = nullptr;
    // Atomic because the calls it counts come from other threads, perhaps several at once. A test
    // expects 0 when the logic keeps to the main thread.
    std::atomic<int> wrongThread{0};
};

} // namespace uitest
