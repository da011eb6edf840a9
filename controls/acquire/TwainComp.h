#pragma once
// A small TWAIN 1.9 client: walks the states 1 to 5 on request, lists the data sources,
// enables a source with or without its own dialog, takes the source's notifications from
// the application's event loop, transfers images natively and hands each to its owner as
// a BMP file in a memory stream. The source manager is behind ITwainDsm; by default the
// SANE source manager of the acquisition layer, whose dialog is the installed scan dialog.

#include "common/base/XClasses.h"
#include "platform/acquire/Twain.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QEvent;
class QObject;

using platform::acquire::ITwainDsm;
using platform::acquire::TW_HANDLE;
using platform::acquire::TW_IDENTITY;
using platform::acquire::TW_IMAGEINFO;
using platform::acquire::TW_MEMREF;
using platform::acquire::TW_UINT16;
using platform::acquire::TW_UINT32;
using platform::acquire::TW_USERINTERFACE;

using TTwainImageInfoEvent = std::function<void(TObject* Sender, const TW_IMAGEINFO& ImageInfo, bool& Cancel)>;
using TTwainImageEvent = std::function<void(TObject* Sender, TMemoryStream* Stream, bool& Cancel)>;

class ETwainError : public Exception {
public:
    using Exception::Exception;
};

class TTwain : public TObject {
public:
    TTwain();
    explicit TTwain(std::unique_ptr<ITwainDsm> Dsm);
    ~TTwain() override;
    TTwain(const TTwain&) = delete;
    TTwain& operator=(const TTwain&) = delete;

    void SetState(int Target);
    int GetState() const { return State; }
    // The product names of all data sources; never raises. Leaves the source manager open.
    void GetSources(QStringList& List);
    // Raises "TWAIN Error: <condition>" when the call fails.
    TW_UINT16 DSMEntry(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, uint16_t DAT, uint16_t MSG, TW_MEMREF Data);
    void TransferImages();
    void CloseSource();
    // Every event of the application's event loop passes through here.
    void ApplicationMessage(QEvent* Msg, bool& Handled);

    // The device-independent bitmap of the memory block as a BMP file. Raises when the
    // header does not describe a bitmap that fits inside the block.
    static std::unique_ptr<TMemoryStream> DIBToBMPStream(TW_HANDLE Handle);

    QString Manufacturer = QStringLiteral("Brevan");
    QString ProductFamily = QStringLiteral("Fotarium");
    QString ProductName = QStringLiteral("Fotarium");
    uint16_t VersionMajor = 1;
    uint16_t VersionMinor = 0;
    QString VersionInfo = QStringLiteral("1.0");
    bool AutoClose = true;
    bool ShowUI = true;
    TTwainImageInfoEvent OnImageInfo;
    TTwainImageEvent OnImage;
    TNotifyEvent OnTransferDone;
    TNotifyEvent OnClose;

    int State = 1;
    std::unique_ptr<ITwainDsm> Library;
    bool Entry = false; // the entry point is known (the library is loaded)
    TW_IDENTITY AppIdentity{};
    TW_IDENTITY SourceIdentity{};
    TW_USERINTERFACE UserInterface{};
    std::unique_ptr<QObject> AppEvents;

private:
    void LoadSourceManager();
    void OpenSourceManager();
    void OpenSource();
    void EnableSource();
    void DisableSource();
    void CloseDataSource();
    void CloseSourceManager();
    void UnloadSourceManager();
    void FillAppIdentity();

    intptr_t parentWindow_ = 0;
};

extern const char* const STwainError; // "TWAIN Error: %d"
