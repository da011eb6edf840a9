#pragma once
// The scanner source manager: the TWAIN 1.9 protocol (its structures in the published
// layout with 2-byte packing, its identifiers) spoken over SANE. A client sends triplets
// to ITwainDsm::Entry as it would to a source manager; the SANE source manager lists the
// SANE scanners as data sources, opens one, shows the scan dialog through
// IScanUserInterface, and hands each scanned image over as a device-independent bitmap in
// a memory block of its own (TwainGlobalAlloc and friends).
//
// The source's notifications (transfer ready, close request) are posted as Qt events; the
// client passes every event of its event loop to the source (MSG_PROCESSEVENT), which
// claims its own.

#include "platform/acquire/Scanners.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace platform::acquire {

using TW_UINT16 = uint16_t;
using TW_UINT32 = uint32_t;
using TW_INT16 = int16_t;
using TW_INT32 = int32_t;
using TW_BOOL = uint16_t;
using TW_MEMREF = void*;
using TW_HANDLE = intptr_t;
using TW_STR32 = char[34];

#pragma pack(push, 2)
struct TW_VERSION {
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32 Info;
};

struct TW_IDENTITY {
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
};

struct TW_USERINTERFACE {
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    TW_HANDLE hParent;
};

struct TW_EVENT {
    TW_MEMREF pEvent;
    TW_UINT16 TWMessage;
};

struct TW_STATUS {
    TW_UINT16 ConditionCode;
    TW_UINT16 Reserved;
};

struct TW_PENDINGXFERS {
    TW_UINT16 Count;
    TW_UINT32 Reserved;
};

struct TW_FIX32 {
    TW_INT16 Whole;
    TW_UINT16 Frac;
};

struct TW_IMAGEINFO {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth;
    TW_INT32 ImageLength;
    TW_INT16 SamplesPerPixel;
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;
    TW_UINT16 Compression;
};
#pragma pack(pop)

// The Windows bitmap info header a native transfer starts with.
#pragma pack(push, 2)
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(TW_IDENTITY) == 156);
static_assert(sizeof(TW_IMAGEINFO) == 42);

constexpr TW_UINT32 DG_CONTROL = 1;
constexpr TW_UINT32 DG_IMAGE = 2;

constexpr TW_UINT16 DAT_EVENT = 2;
constexpr TW_UINT16 DAT_IDENTITY = 3;
constexpr TW_UINT16 DAT_PARENT = 4;
constexpr TW_UINT16 DAT_PENDINGXFERS = 5;
constexpr TW_UINT16 DAT_STATUS = 8;
constexpr TW_UINT16 DAT_USERINTERFACE = 9;
constexpr TW_UINT16 DAT_IMAGEINFO = 0x101;
constexpr TW_UINT16 DAT_IMAGENATIVEXFER = 0x104;

constexpr TW_UINT16 MSG_NULL = 0;
constexpr TW_UINT16 MSG_GET = 1;
constexpr TW_UINT16 MSG_GETFIRST = 4;
constexpr TW_UINT16 MSG_GETNEXT = 5;
constexpr TW_UINT16 MSG_RESET = 7;
constexpr TW_UINT16 MSG_XFERREADY = 0x101;
constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x102;
constexpr TW_UINT16 MSG_CLOSEDSOK = 0x103;
constexpr TW_UINT16 MSG_OPENDSM = 0x301;
constexpr TW_UINT16 MSG_CLOSEDSM = 0x302;
constexpr TW_UINT16 MSG_OPENDS = 0x401;
constexpr TW_UINT16 MSG_CLOSEDS = 0x402;
constexpr TW_UINT16 MSG_DISABLEDS = 0x501;
constexpr TW_UINT16 MSG_ENABLEDS = 0x502;
constexpr TW_UINT16 MSG_PROCESSEVENT = 0x601;
constexpr TW_UINT16 MSG_ENDXFER = 0x701;

constexpr TW_UINT16 TWRC_SUCCESS = 0;
constexpr TW_UINT16 TWRC_FAILURE = 1;
constexpr TW_UINT16 TWRC_CANCEL = 3;
constexpr TW_UINT16 TWRC_DSEVENT = 4;
constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
constexpr TW_UINT16 TWRC_XFERDONE = 6;
constexpr TW_UINT16 TWRC_ENDOFLIST = 7;

constexpr TW_UINT16 TWCC_SUCCESS = 0;
constexpr TW_UINT16 TWCC_BUMMER = 1;
constexpr TW_UINT16 TWCC_LOWMEMORY = 2;
constexpr TW_UINT16 TWCC_NODS = 3;
constexpr TW_UINT16 TWCC_MAXCONNECTIONS = 4;
constexpr TW_UINT16 TWCC_OPERATIONERROR = 5;
constexpr TW_UINT16 TWCC_BADPROTOCOL = 9;
constexpr TW_UINT16 TWCC_SEQERROR = 11;
constexpr TW_UINT16 TWCC_BADDEST = 12;

constexpr TW_INT16 TWPT_BW = 0;
constexpr TW_INT16 TWPT_GRAY = 1;
constexpr TW_INT16 TWPT_RGB = 2;

// Memory blocks handed across the protocol (the native transfer's bitmap). A handle is 0
// or a block made by TwainGlobalAlloc; the receiver frees it.
TW_HANDLE TwainGlobalAlloc(size_t Size);
void* TwainGlobalLock(TW_HANDLE Handle);
void TwainGlobalUnlock(TW_HANDLE Handle);
size_t TwainGlobalSize(TW_HANDLE Handle);
void TwainGlobalFree(TW_HANDLE Handle);

// The source manager library: loaded, then spoken to through its one entry point.
class ITwainDsm {
public:
    virtual ~ITwainDsm() = default;
    // Raises EAcquireError when the source manager cannot be loaded.
    virtual void Load() = 0;
    virtual void Unload() = 0;
    virtual TW_UINT16 Entry(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                            TW_MEMREF Data) = 0;
};

// What the scan dialog shows and changes: resolution, mode and scan area as the device's
// options allow them. A part the device does not offer is marked absent.
struct ScanSettings {
    QString SourceName;

    bool HasResolution = false;
    QList<double> Resolutions; // the device's list, empty when it offers a range
    double ResolutionMin = 0, ResolutionMax = 0, ResolutionStep = 0;
    double Resolution = 0; // dpi

    bool HasMode = false;
    QStringList Modes;
    QString Mode;

    bool HasArea = false;
    QString AreaUnit; // "mm" or "px"
    QRectF MaxArea;   // left, top, width, height in AreaUnit
    QRectF Area;
};

// The user side of a source: its dialog before a scan.
class IScanUserInterface {
public:
    virtual ~IScanUserInterface() = default;
    // True when the user asks for the scan with the (possibly changed) settings.
    virtual bool ScanDialog(ScanSettings& Settings) = 0;
};

// Reads the settings from the device, and sets what the dialog changed.
ScanSettings ReadScanSettings(ScannerSession& Session);
void ApplyScanSettings(ScannerSession& Session, const ScanSettings& Old, const ScanSettings& New);

// The SANE source manager. Ui may be null: a source enabled with its interface then
// behaves as if the user cancelled.
std::unique_ptr<ITwainDsm> CreateSaneTwainDsm(IScanUserInterface* Ui);

} // namespace platform::acquire
