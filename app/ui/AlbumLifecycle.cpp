/*
 * Takes an album window from opening its database to giving it back. The database from
 * OpenAlbumOfWindow has to be in the logic's State.FDatabase before FormCreate, which reads the
 * caption and some command visibility from it. FormShow then builds views and timers, restores the
 * panel layout and starts the first listing. FormClose stores the layout and takes the views down
 * but leaves the database open; Destroy closes it.
 */
#include "app/ui/AlbumLifecycle.h"

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumFormLogic.h"
#include "common/base/XValueText.h"
#include "controls/views/ImageView.h"
#include "model/DialogService.h"

#include <QFileInfo>

#include <cmath>

const char* const SUpgradeImpossible = "Photo album was created with a previous version of %s.";
const char* const SUpgradeQuestion =
    "The Photoalbum was created with an older version of %s. Do you want to update the album?";
const char* const SReadOnlyCaption = "Read-only";

namespace {

// "Subordinate pictures": a server album lists each level by itself, so it is switched off.
constexpr int voSubordinatePictures = 26;

QString WithProduct(const char* pattern)
{
    return QString::fromLatin1(pattern).replace(QLatin1String("%s"), QStringLiteral("Fotarium"));
}

void SetRoot(TCategoryNodeData& data, uint8_t kind)
{
    data.Kind = kind;
    data.NodeType = 1;
    data.ObjectId = 0;
    data.ImageIndex = -1;
    data.Hint.clear();
    data.OwnedObject.Reset();
}

} // namespace

// The caller gets an open album or an exception, never null. If the upgrade is declined or
// impossible, the album is still returned with its old schema.
ComPtr<IOrvelaDatabase> OpenAlbumOfWindow(const QString& FileName, bool ReadOnly, QString& Message)
{
    Message.clear();
    TDBServer* server = GetDBServer();
    ComPtr<IOrvelaDatabase> db = server->OpenAlbum(FileName, ReadOnly, GetUserSettings()->GetBackupCopies(),
                                                   GetUndo().Get(), GetClient().Get(), Message);
    if (!db)
        throw EAbort();
    try {
        if (IsTrue(db->NeedsUpgrade())) {
            // An album that cannot be upgraded at all gets the notice even when it is read-only;
            // one that could be, but is open read-only, is passed on without a question.
            if ((db->GetCapabilities() & dbcUpgradeSchema) == 0) {
                GetDialogService().MessageBox(WithProduct(SUpgradeImpossible), mdtInformation, mbOK, 0, 0);
            } else if (!IsTrue(db->IsReadOnly())) {
                if (GetDialogService().MessageBox(WithProduct(SUpgradeQuestion), mdtConfirmation, mbYes | mbNo, 0, 0) ==
                    mrYes)
                    db->UpgradeSchema();
            }
        }
    } catch (...) {
        // The caller has not received the album yet, so a failure in the check or the upgrade has
        // to give it back here.
        server->CloseAlbum(db.Get());
        throw;
    }
    return db;
}

QString AlbumFormCaption(IOrvelaDatabase* Database)
{
    QString caption = QFileInfo(Database->GetFileName()).fileName();
    if (Database->GetServer())
        caption += QStringLiteral(" (") + VariantToDisplayText(Database->GetAttribute(QStringLiteral("Name"))) + u')';
    if (IsTrue(Database->IsReadOnly()))
        caption += QStringLiteral(" - ") + QString::fromLatin1(SReadOnlyCaption);
    return caption;
}

int PanelPixels(int Percent, int Reference)
{
    // lround rounds halves away from zero: 25 percent of 1250 is 312.5 and gives 313, which
    // PanelPercent turns back from 25.04 into 25.
    return int(std::lround(double(Percent) * Reference / 100.0));
}

int PanelPercent(int Pixels, int Reference)
{
    // Avoids a division by zero; FormShow takes a stored 0 as "no size" and leaves the panel as it
    // is.
    if (Reference <= 0)
        return 0;
    return int(std::lround(double(Pixels) * 100.0 / Reference));
}

std::array<int, 13> ZoomMenuTags()
{
    std::array<int, 13> tags{};
    // The loop runs over ZoomSteps, so that table may hold at most 13 steps; with fewer, the
    // remaining tags stay 0.
    for (size_t i = 0; i < ZoomSteps.size(); ++i)
        tags[i] = int(ZoomSteps[i] * 100 + 1e-9); // 0.33 gives 33, not 32
    return tags;
}

void TAlbumLifecycle::FormCreate()
{
    TAlbumFormState& s = logic_.State;
    IAlbumFormView& view = logic_.View;
    s.FRefreshOnSelect = true;
    s.FDragState = 0;
    SetRoot(s.FLastThemeSelection, 1);
    SetRoot(s.FLastFolderSelection, 0);
    SetRoot(s.FLastRouteSelection, 2);
    SetRoot(s.FLastProjectSelection, 3);
    s.FMapWaypointsStamp = 0;
    view.MaximizeWindow();
    view.SetCaption(AlbumFormCaption(s.FDatabase.Get()));
    view.SetCommandVisible(QStringLiteral("miStructureImport"), false);
    view.SetCommandVisible(QStringLiteral("miStructureImport2"), false);
    view.SetCommandVisible(QStringLiteral("miPicOffline"), (s.FDatabase->GetCapabilities() & dbcOfflineMedia) != 0);
    for (const char* name : {"miPicSeries", "mipPicSeries", "miViewPicMulti", "tbbViewPicMulti", "miMapLayers",
                             "tbbMapLayers", "tbbMapSepLayers", "miMapGPS", "miMapSepGPS"})
        view.SetCommandVisible(QString::fromLatin1(name), false);
    view.SetCommandVisible(QStringLiteral("miPicPrint"), view.CommandHasItems(QStringLiteral("miPicPrint")));
}

void TAlbumLifecycle::FormShow()
{
    TAlbumFormState& s = logic_.State;
    IAlbumFormView& view = logic_.View;
    // The views need the classes, and the first refresh needs the views.
    logic_.Loading.RegisterClasses();
    view.CreateViews(s.FThumbnailClass);
    view.FillZoomMenu(ZoomMenuTags());
    view.CreateTimers();
    view.RegisterDropTarget(true);
    s.FCurrentPicture.Reset();

    TUserSettings* settings = GetUserSettings();
    for (int panel : PanelRestoreOrder) {
        // Each reference is asked for after the earlier panels have got their sizes. A panel that
        // is then rolled up is sized first all the same.
        const int size = settings->GetPanelSize(panel);
        if (size > 0)
            view.SetPanelSize(panel, PanelPixels(size, view.PanelReference(panel)));
        view.SetPanelRolled(panel, settings->GetPanelRollupState(panel) != 0);
    }
    s.FOpening = false;

    if (s.FDatabase->GetServer() && HasFlag(settings->GetViewOpts(), voSubordinatePictures)) {
        // Clears this one bit in the user settings themselves, before RefreshAll lists the album.
        settings->SetViewOpts(settings->GetViewOpts() & ~FlagBit(voSubordinatePictures));
        view.ApplyViewSettings();
    }
    logic_.RefreshAll();
}

void TAlbumLifecycle::FormClose(bool OnlyAlbumWindow)
{
    TAlbumFormState& s = logic_.State;
    IAlbumFormView& view = logic_.View;
    if (OnlyAlbumWindow) {
        TUserSettings* settings = GetUserSettings();
        settings->BeginUpdate();
        try {
            for (int panel : PanelStoreOrder) {
                const bool rolled = view.PanelRolled(panel);
                // A rolled-up panel keeps the size stored earlier; only its rolled state is
                // written.
                if (!rolled)
                    settings->SetPanelSize(panel, PanelPercent(view.PanelSize(panel), view.PanelReference(panel)));
                settings->SetPanelRollupState(panel, rolled ? 1 : 0);
            }
        } catch (...) {
            // Balances BeginUpdate on the failing path too.
            settings->EndUpdate();
            throw;
        }
        settings->EndUpdate();
    }
    view.RegisterDropTarget(false);
    logic_.Loading.SetCurrentPicture(nullptr);
    s.FDestroying = true;
    view.FreeTimers();
    view.ClearMapSelectMenu();
    view.FreeViews();
    // Only now: the views lock and ask for objects of these classes until they go.
    logic_.Loading.Detach();
    logic_.Loading.UnregisterClasses();
}

void TAlbumLifecycle::Destroy()
{
    TAlbumFormState& s = logic_.State;
    // Repeats two steps of FormClose, so that they hold even if the window goes without it.
    s.FDestroying = true;
    logic_.Loading.Detach();
    if (s.FDatabase) {
        // State.FDatabase is given up before CloseAlbum runs, while the local reference keeps the
        // object alive until the call returns. A second Destroy finds no database and closes
        // nothing.
        ComPtr<IOrvelaDatabase> db = std::move(s.FDatabase);
        GetDBServer()->CloseAlbum(db.Get());
    }
}
