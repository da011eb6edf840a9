#pragma once
// The copy of album content from one open album into another: categories under the run's
// "[Import ...]" roots, maps, pictures with their files, presentations. Every copy is a new
// object of the target; nothing that exists there is changed.

#include "app/import/AlbumTransferIntf.h"
#include "app/import/ConversionLists.h"

#include <QDateTime>

#include <cstdint>
#include <functional>

// What a transfer copies.
enum : uint8_t {
    teDBPictures = 1,
    teDBCategories = 2,
    teDBAlbumMaps = 4,
    teDBProjectMaps = 8,
    teDBPresentations = 16,
};

// The trees a partial transfer copies; the builder owns them.
struct TAlbumTransferSelection {
    TIndexConversionList Themes, Folders, Routes, Projects, Maps;
    TPictureConversionList Pictures;
};

// What the dialog of a command chose for the engine of the same command.
struct TAlbumTransferRun {
    uint8_t Elements = 0x1F;
    std::unique_ptr<TAlbumTransferSelection> Selection;
};

class TAlbumTransferEngine : public TOrvelaImportDB {
public:
    using TClock = std::function<QDateTime()>;
    explicit TAlbumTransferEngine(TClock Clock = {});

    bool CopyComplete(IOrvelaDatabase* Source, IOrvelaDatabase* Target, uint8_t Elements, TProgress* Progress);
    // Absent lists count as empty; the picture list is created when absent.
    bool CopyItems(IOrvelaDatabase* Source, IOrvelaDatabase* Target, TPictureConversionList* Pictures,
                   TIndexConversionList* Themes, TIndexConversionList* Folders, TIndexConversionList* Routes,
                   TIndexConversionList* Projects, TIndexConversionList* Maps, uint8_t Elements,
                   TProgress* Progress);

    // The program's calls: the elements and the selection come from the dialog of the same
    // command, read when the copy starts; the flat lists of the call are not used.
    void SetRun(std::shared_ptr<TAlbumTransferRun> Run) { run_ = std::move(Run); }
    bool CopyCompleteAlbum(IOrvelaDatabase* Source, IOrvelaDatabase* Target, TProgress* Progress,
                           bool Option) override;
    bool CopyAlbumItems(IOrvelaDatabase* Source, IOrvelaDatabase* Target, int Mode, TProgress* Progress,
                        bool Option, const TAlbumTransferLists& Lists) override;
    QStringList Messages() override { return messages_; }

    // The run's name prefix, "[Import yyyy-mm-dd hh:nn]".
    QString Prefix() const { return prefix_; }

private:
    struct TRun;
    TClock clock_;
    QStringList messages_;
    QString prefix_;
    std::shared_ptr<TAlbumTransferRun> run_ = std::make_shared<TAlbumTransferRun>();
};

// The program's album transfer: the two dialogs and the engine, the engine of a command
// running with what its dialog chose.
class TAlbumTransferService : public IAlbumTransfer {
public:
    std::unique_ptr<TImportAlbumDlg> CreateImportAlbumDlg(QWidget* Owner) override;
    std::unique_ptr<TExportAlbumDlg> CreateExportAlbumDlg(QWidget* Owner) override;
    std::unique_ptr<TOrvelaImportDB> CreateImportDB() override;

private:
    // Shared by the dialog and the engine of one command.
    std::shared_ptr<TAlbumTransferRun> run_;
};
void InstallAlbumTransfer();
