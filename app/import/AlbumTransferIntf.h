#pragma once
// Copying whole albums or parts of them from one album into another: the dialog that
// chooses what an album receives from another one, the dialog that chooses what an album
// gives to another one, and the copy itself. The program reaches them through one service
// that the album transfer installs; while none is installed the commands say so.

#include "model/OrvelaIntf.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <utility>
#include <vector>

class QWidget;
class TProgress;

// One id conversion list of a partial copy: (id in the source album, id in the target).
using TIdConversionList = std::vector<std::pair<int, int>>;
// The six lists a partial copy works from; the caller owns them.
using TAlbumTransferLists = std::array<TIdConversionList, 6>;

// "Import photoalbum": what the album of the window receives from another album.
class TImportAlbumDlg {
public:
    virtual ~TImportAlbumDlg() = default;
    // The album that receives the import (the album window's).
    virtual void SetSourceDatabase(IOrvelaDatabase* Database) = 0;
    // Modal; true on OK. After OK the dialog holds the album to import from, opened
    // through the album database registry; the caller gives it back there.
    virtual bool Execute() = 0;
    virtual ComPtr<IOrvelaDatabase> Database() = 0;
    // "Import complete album" (rbFullAlbum).
    virtual bool FullAlbum() = 0;
    virtual bool OptionFlag() = 0;
    virtual void GetSelection(TAlbumTransferLists& Lists) = 0;
};

// "Export photoalbum": what the album of the window gives to another album.
class TExportAlbumDlg {
public:
    virtual ~TExportAlbumDlg() = default;
    // The album to export from (the album window's).
    virtual void SetSourceDatabase(IOrvelaDatabase* Database) = 0;
    // Modal; true on OK. After OK the dialog holds the target album, opened through the
    // album database registry; the caller gives it back there.
    virtual bool Execute() = 0;
    virtual ComPtr<IOrvelaDatabase> Database() = 0;
    // "Export complete album" (rbFullAlbum) and "Export only selected pictures"
    // (rbSelectedPics).
    virtual bool FullAlbum() = 0;
    virtual bool SelectedPictures() = 0;
    virtual bool OptionFlag() = 0;
    // PictureIds: the pictures chosen in the window, or none.
    virtual void GetSelection(const std::vector<int>* PictureIds, TAlbumTransferLists& Lists) = 0;
};

// The copy between two albums; both operations answer true on full success and collect
// texts for the user in Messages.
class TOrvelaImportDB {
public:
    virtual ~TOrvelaImportDB() = default;
    virtual bool CopyCompleteAlbum(IOrvelaDatabase* Source, IOrvelaDatabase* Target, TProgress* Progress,
                                   bool Option) = 0;
    virtual bool CopyAlbumItems(IOrvelaDatabase* Source, IOrvelaDatabase* Target, int Mode, TProgress* Progress,
                                bool Option, const TAlbumTransferLists& Lists) = 0;
    virtual QStringList Messages() = 0;
};

class IAlbumTransfer {
public:
    virtual ~IAlbumTransfer() = default;
    virtual std::unique_ptr<TImportAlbumDlg> CreateImportAlbumDlg(QWidget* Owner) = 0;
    virtual std::unique_ptr<TExportAlbumDlg> CreateExportAlbumDlg(QWidget* Owner) = 0;
    virtual std::unique_ptr<TOrvelaImportDB> CreateImportDB() = 0;
};

// The installed transfer, none until one is installed; the caller keeps ownership.
inline IAlbumTransfer*& AlbumTransferSlot()
{
    static IAlbumTransfer* transfer = nullptr;
    return transfer;
}
inline IAlbumTransfer* GetAlbumTransfer()
{
    return AlbumTransferSlot();
}
// Installs a transfer (none: nothing) and answers the previous one.
inline IAlbumTransfer* SetAlbumTransfer(IAlbumTransfer* Transfer)
{
    return std::exchange(AlbumTransferSlot(), Transfer);
}
