// The albums the import and export dialogs open through the album registry: each one is
// given back exactly once, whether the dialog ends with OK or Cancel, including an album
// chosen and then replaced, the album itself refused, and a new album created on "Yes".
// The caller releases the album the dialog ends with, as the album window does.

#include "app/import/AlbumTransferForm.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QPushButton>
#include <QTimer>

using namespace cattest;

namespace {

TEST(AlbumTransferReleaseTest, EveryOpenedAlbumIsReleasedOnce)
{
    struct Case {
        bool Import, Ok;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> own = albums.New(QStringLiteral("Own.ova"));
    ComPtr<IOrvelaDatabase> b = albums.New(QStringLiteral("B.ova"));
    ComPtr<IOrvelaDatabase> c = albums.New(QStringLiteral("C.ova"));
    ASSERT_TRUE(own && b && c);
    TDBServer* server = GetDBServer();
    const int held = server->OpenedCount();
    int run = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(k.Import ? "import" : "export", k.Ok ? "OK" : "Cancel").toStdString());
        const QString fresh = albums.dir.filePath(QStringLiteral("Fresh%1.ova").arg(run++));
        // Chosen in turn: B, the album itself (refused), a new album (export only), C.
        QStringList files{b->GetFileName(), own->GetFileName()};
        if (!k.Import)
            files << fresh;
        files << c->GetFileName();
        albums.dialogs.ExpectMessage(mrOK); // "Not allowed for this album."
        if (!k.Import)
            albums.dialogs.ExpectMessage(mrYes); // create the new album
        std::shared_ptr<TAlbumTransferRun> shared = std::make_shared<TAlbumTransferRun>();
        std::unique_ptr<TImportAlbumDialog> importDlg;
        std::unique_ptr<TExportAlbumDialog> exportDlg;
        TAlbumTransferForm* form = nullptr;
        if (k.Import) {
            importDlg = std::make_unique<TImportAlbumDialog>(nullptr, shared);
            importDlg->SetSourceDatabase(own.Get());
            form = &importDlg->Form;
        } else {
            exportDlg = std::make_unique<TExportAlbumDialog>(nullptr, shared);
            exportDlg->SetSourceDatabase(own.Get());
            form = &exportDlg->Form;
        }
        form->Logic.ChooseFile = [&](const QString&) -> std::optional<std::pair<QString, int>> {
            return std::make_pair(files.takeFirst(), 0);
        };
        QTimer::singleShot(0, form, [&] {
            while (!files.isEmpty()) {
                const int before = server->OpenedCount();
                form->btnAlbum->click();
                // One album held by the dialog at a time.
                EXPECT_LE(server->OpenedCount(), before + 1);
            }
            EXPECT_EQ(form->Logic.Other.Get(), c.Get());
            (k.Ok ? form->btnOk : form->btnCancel)->click();
        });
        const bool ok = k.Import ? importDlg->Execute() : exportDlg->Execute();
        EXPECT_EQ(ok, k.Ok);
        EXPECT_TRUE(albums.dialogs.Finished());
        ComPtr<IOrvelaDatabase> kept = k.Import ? importDlg->Database() : exportDlg->Database();
        EXPECT_EQ(kept.Get(), c.Get());
        server->CloseAlbum(kept.Get());
        kept.Reset();
        importDlg.reset();
        exportDlg.reset();
        // Nothing the dialog opened is still held, and nothing the test holds was closed.
        EXPECT_EQ(server->OpenedCount(), held);
    }
    // The test's own uses are the last ones: each album closes at its own release.
    for (ComPtr<IOrvelaDatabase>* db : {&b, &c, &own}) {
        const int before = server->OpenedCount();
        server->CloseAlbum(db->Get());
        EXPECT_EQ(server->OpenedCount(), before - 1);
        db->Reset();
    }
    albums.opened.clear();
}

} // namespace
