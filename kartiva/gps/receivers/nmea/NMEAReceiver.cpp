/*
 * Turns the sentences that TNMEAProtocol reads into the state that clients poll. Each handler
 * stores its values and raises the matching feature bits, so features_ tells which values have
 * been received since the last ResetData; a reader timeout clears everything again. GSA has
 * priority for the fix status, with GGA and RMC filling in until one is seen. The module checks
 * and edits configuration strings and creates receivers from them, and the satellites go out as
 * separate constellation objects.
 */
#include "kartiva/gps/receivers/nmea/NMEAReceiver.h"

#include "kartiva/gps/receivers/nmea/FormConfig.h"
#include "platform/serial/SerialPortList.h"

#include <QApplication>
#include <QStringList>

#include <cstring>

namespace {

[[noreturn]] void RaiseInvalidConfig()
{
    throw EOleException(QStringLiteral("Unvalid configuration string"), E_UNEXPECTED, QString::fromLatin1(SNMEASource));
}

// Filling with 0xFF makes a signed integer field read -1, the mark of an empty slot's PRN. Zeros
// would look like occupied slots, since the checks accept a PRN of 0.
void ClearSatellites(TGSVData& data) { std::memset(&data, 0xFF, sizeof data); }

// One switch for the whole process, shared by all receivers.
bool& DebugMode()
{
    static bool on = false;
    return on;
}

} // namespace

void SetNMEADebugMode(bool on) { DebugMode() = on; }

// ---------------------------------------------------------------------------------------

void TReceiverConfig::Parse(const QString& text)
{
    // Empty text stands for the default ";4800;8;0;1". Splitting keeps its empty first field, so
    // there are still five parts and the port is empty.
    const QString s = text.isEmpty() ? QString::fromLatin1(SDefaultNMEAConfig) : text;
    const QStringList parts = s.split(u';');
    if (parts.size() < 5)
        RaiseInvalidConfig();
    // All four numbers are read before a member is assigned, so bad text leaves the configuration
    // as it was. In "COM3;9600;8;0;1", parts 1 to 4 give 9600, 8, 0 and 1.
    int32_t numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i + 1].trimmed().toInt(&ok, 10);
        if (!ok)
            RaiseInvalidConfig();
    }
    Port = parts[0];
    BaudRate = numbers[0];
    DataBits = uint8_t(numbers[1]);
    Parity = uint8_t(numbers[2]);
    StopBits = uint8_t(numbers[3]);
}

QString TReceiverConfig::AsString() const
{
    // The field order must match Parse, which reads this text back.
    return QStringLiteral("%1;%2;%3;%4;%5").arg(Port).arg(BaudRate).arg(DataBits).arg(Parity).arg(StopBits);
}

// ---------------------------------------------------------------------------------------

TSatConstellationNMEA::TSatConstellationNMEA() { ClearSatellites(satellites_); }

TSatConstellationNMEA::TSatConstellationNMEA(const TGSVData& satellites) : satellites_(satellites)
{
    // Starts on the first occupied slot, so the getters can be read before Next is called. With
    // PRNs -1, -1, 7 the cursor starts at 3; with all slots empty it stays at 1.
    for (int slot = 1; slot <= 12; ++slot)
        if (satellites_.Channels[slot - 1].PRN != -1) {
            cursor_ = slot;
            break;
        }
}

bool TSatConstellationNMEA::Next()
{
    // Looks only beyond the current slot. With satellites in slots 3 and 5, the first call moves
    // to 5 and the second returns false with the cursor at 12, so a client must stop reading then.
    while (cursor_ < 12) {
        ++cursor_;
        if (satellites_.Channels[cursor_ - 1].PRN >= 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------

TGPSReceiverNMEA::TGPSReceiverNMEA(IUnknown* module, const QString& appName, const QString& config,
                                   const QString& outputPorts)
    : TGPSReceiverBase(module, appName, outputPorts, true, QString::fromLatin1(SGPSReceiverNMEAProgID))
{
    // The destructor does not run for an object whose constructor throws, for example on a bad
    // configuration, so the cleanup is called here before the error goes on.
    try {
        ResetData();
        config_.Parse(config);
        reader_ = std::make_unique<TNMEAProtocol>(config_.Port, config_.BaudRate, config_.DataBits, config_.Parity,
                                                  config_.StopBits);
        reader_->TimeOut = 1;
        // When the device falls silent, old positions and satellites are dropped instead of being
        // reported as current. The handlers hold a plain this, and the reader is owned by this
        // object.
        reader_->OnTimeOut = [this](TNMEAProtocol*) { ResetData(); };
        reader_->OnSentence = [this](TNMEAProtocol*, const QString& line) { HandleSentence(line); };
        reader_->OnGSA = [this](TNMEAProtocol*, const TGSAData& d) { HandleGSA(d); };
        reader_->OnGSV = [this](TNMEAProtocol*, const TGSVData& d) { HandleGSV(d); };
        reader_->OnGGA = [this](TNMEAProtocol*, const TGGAData& d) { HandleGGA(d); };
        reader_->OnVTG = [this](TNMEAProtocol*, const TVTGData& d) { HandleVTG(d); };
        reader_->OnRMC = [this](TNMEAProtocol*, const TRMCData& d) { HandleRMC(d); };
        coordConv_ = CreateComObjectAs<ICoordConv>(CLSID_CoordConv);
    } catch (...) {
        Teardown();
        throw;
    }
}

TGPSReceiverNMEA::~TGPSReceiverNMEA() { Teardown(); }

void TGPSReceiverNMEA::ResetData()
{
    features_ = 0;
    status_ = 0;
    quality_ = 0;
    satsInView_ = 0;
    satsForFix_ = 0;
    pdop_ = hdop_ = vdop_ = 0;
    latitude_ = longitude_ = altitude_ = 0;
    speed_ = track_ = 0;
    ClearSatellites(satellites_);
    // Lets GGA and RMC set the status again until the next GSA.
    gsaSeen_ = false;
}

ComPtr<ISatConstellation> TGPSReceiverNMEA::Get_SatConstellation()
{
    if (!(features_ & FEATURE_CONSTELLATION))
        return nullptr;
    // Null when no slot is occupied. Otherwise the client gets a copy, so a later GSV does not
    // change the satellites while it steps through them.
    for (const TSatChannel& c : satellites_.Channels)
        if (c.PRN >= 0)
            return ComPtr<ISatConstellation>(new TSatConstellationNMEA(satellites_));
    return nullptr;
}

void TGPSReceiverNMEA::GetCoordinates(double& lat, double& lon, double& alt)
{
    lat = latitude_;
    lon = longitude_;
    alt = altitude_;
}

void TGPSReceiverNMEA::OpenDevice()
{
    status_ = 0;
    reader_->SetActive(true);
}

void TGPSReceiverNMEA::CloseDevice()
{
    reader_->SetActive(false);
    // Set after the reader is stopped, so a handler that runs during the stop cannot overwrite the
    // -1.
    status_ = -1;
}

void TGPSReceiverNMEA::FreeDevice()
{
    // The reader goes first because its handlers convert coordinates through coordConv_.
    reader_.reset();
    coordConv_ = nullptr;
}

// NMEA packs degrees and minutes into one number: 4807.038 is 48 degrees and 7.038 minutes, or 48
// + 7.038 / 60 = 48.1173 degrees.
double TGPSReceiverNMEA::ToDegrees(double nmea) { return coordConv_->FormatWGS84(nmea, WGS84_GM, WGS84_G); }

void TGPSReceiverNMEA::HandleSentence(const QString& line)
{
    if (DebugMode())
        Log(line);
}

void TGPSReceiverNMEA::HandleGSA(const TGSAData& data)
{
    gsaSeen_ = true;
    // GSA counts 1 for no fix, 2 for 2D and 3 for 3D; the status is one lower, 0 to 2.
    status_ = int32_t(data.FixType) - 1;
    int used = 0;
    for (int16_t id : data.SatIDs)
        if (id > 0)
            ++used;
    satsForFix_ = used;
    pdop_ = data.PDOP;
    hdop_ = data.HDOP;
    vdop_ = data.VDOP;
    features_ |= FEATURE_SATSFORFIX | FEATURE_XDOP;
}

void TGPSReceiverNMEA::HandleGSV(const TGSVData& data)
{
    satsInView_ = data.SatsInView;
    satellites_ = data;
    features_ |= FEATURE_SATSINVIEW | FEATURE_CONSTELLATION;
}

// Until a GSA has been seen, the status is worked out here: quality 0 gives 0, otherwise a nonzero
// altitude gives 2 and a zero one 1. Quality 1 at 120 m thus reads as 2.
void TGPSReceiverNMEA::HandleGGA(const TGGAData& data)
{
    latitude_ = ToDegrees(data.Latitude);
    longitude_ = ToDegrees(data.Longitude);
    altitude_ = data.Altitude;
    switch (data.Quality) {
    case 0:
    case 1:
    case 2:
    case 6:
    case 8:
        quality_ = data.Quality;
        break;
    default:
        // Values outside the list are reported as 99, so a quality of 4 reads as 99.
        quality_ = 99;
    }
    satsForFix_ = data.SatsUsed;
    features_ |= FEATURE_QUALITY | FEATURE_SATSFORFIX | FEATURE_LATITUDE | FEATURE_LONGITUDE;
    // An altitude of exactly 0 is taken as not supplied and does not raise the bit, but a bit
    // raised earlier stays until the reset.
    if (data.Altitude != 0)
        features_ |= FEATURE_ALTITUDE;
    // A device without GSA tells its fix only here and in RMC.
    if (!gsaSeen_)
        status_ = data.Quality == 0 ? 0 : (data.Altitude != 0 ? 2 : 1);
}

void TGPSReceiverNMEA::HandleVTG(const TVTGData& data)
{
    track_ = data.TrackTrue;
    speed_ = data.SpeedKmh;
    features_ |= FEATURE_SPEED | FEATURE_TRACK;
}

void TGPSReceiverNMEA::HandleRMC(const TRMCData& data)
{
    latitude_ = ToDegrees(data.Latitude);
    longitude_ = ToDegrees(data.Longitude);
    // Knots to km/h, the unit HandleVTG also stores: 10 knots become 18.52.
    speed_ = float(double(data.SpeedKnots) * 1.852);
    track_ = data.Track;
    // Below, RMC only lifts a status under 1; it carries no altitude and so must not lower a 2 set
    // by GGA.
    features_ |= FEATURE_LATITUDE | FEATURE_LONGITUDE | FEATURE_SPEED | FEATURE_TRACK;
    // The reader delivers an RMC only with a valid fix.
    if (!gsaSeen_ && status_ < 1)
        status_ = 1;
}

// ---------------------------------------------------------------------------------------

TGPSModuleNMEA::TGPSModuleNMEA() : TGPSModuleBase(QString::fromLatin1(SGPSModuleNMEAProgID)) {}

void TGPSModuleNMEA::ConfigReceiver(QString& config)
{
    TReceiverConfig parsed;
    // The result is not used: parsing here makes an unreadable string raise to the caller before a
    // dialog opens. config is replaced only on OK.
    parsed.Parse(config);
    const QStringList ports = platform::serial::ListSerialPorts();
    nmea::TFormConfig dialog(QApplication::activeWindow());
    dialog.SetConfig(config);
    dialog.SetPorts(ports);
    if (dialog.exec() == QDialog::Accepted)
        config = dialog.Config();
}

ComPtr<IGPSInternalReceiver> TGPSModuleNMEA::CreateReceiver(const QString& appName, const QString& config,
                                                            const QString& outputPorts)
{
    return ComPtr<IGPSInternalReceiver>(
        new TGPSReceiverNMEA(static_cast<IGPSModuleNMEA*>(this), appName, config, outputPorts));
}

TComClassInfo NMEAModuleClassInfo()
{
    return {CLSID_GPSModuleNMEA, QString::fromLatin1(SGPSModuleNMEAProgID), QStringLiteral("GPSModuleNMEA Objekt"),
            TThreadingModel::tmApartment, TClassInstancing::ciMultiInstance, LIBID_KartivaNMEA, QStringLiteral("1.0")};
}

TComClassInfo NMEAReceiverClassInfo()
{
    // ciInternal keeps clients from creating a receiver by its class; CreateReceiver makes it with
    // its module and settings.
    return {CLSID_GPSReceiverNMEA, QString::fromLatin1(SGPSReceiverNMEAProgID),
            QStringLiteral("GPSReceiverNMEA Objekt"), TThreadingModel::tmApartment, TClassInstancing::ciInternal,
            LIBID_KartivaNMEA, QStringLiteral("1.0")};
}

TComClassInfo NMEAConstellationClassInfo()
{
    return {CLSID_SatConstellationNMEA, QString::fromLatin1(SSatConstellationNMEAProgID),
            QStringLiteral("SatConstellationNMEA Objekt"), TThreadingModel::tmApartment,
            TClassInstancing::ciMultiInstance, LIBID_KartivaNMEA, QStringLiteral("1.0")};
}

TReceiverServerLook NMEAServerLook()
{
    TReceiverServerLook look;
    look.Caption = QStringLiteral("GPS-module: Generic NMEA");
    look.Size = QSize(400, 300);
    look.HasPages = true;
    look.DebugSwitch = true;
    return look;
}
