/*
 * Creates the application's shared objects on first request, hands out the same instances until
 * FreeGlobals releases them, and turns coordinates into display text. Several getters use a
 * creator from GlobalCreators when one is set, so it must be registered before the first request.
 * Getters call one another: the map controller needs the object loader, which in turn reads the
 * user settings. No lock guards the instances, so first requests must not come from several
 * threads at once. The coordinate functions share the converter and format that
 * SetDisplayCoordSystem chooses.
 */
#include "app/core/OrvelaGlobals.h"

#include "app/core/DBServer.h"
#include "app/core/OrvelaClient.h"
#include "app/core/OrvelaUndo.h"
#include "app/core/ProgSettings.h"
#include "app/core/UserSettings.h"
#include "model/ComponentClients.h"
#include "model/DialogService.h"
#include "model/OrvelaOptions.h"
#include "platform/com/ComObj.h"

#include <QCollator>
#include <algorithm>
#include <cmath>

namespace {

struct TGlobals {
    std::unique_ptr<TProgSettings> ProgSettings;
    TDBServerPtr DBServer;
    std::unique_ptr<TUserSettings> UserSettings;
    ComPtr<IXInterfaceList> GlobalMaps;
    ComPtr<ICoordConv> CoordConv;
    // Set only while a system other than WGS 1984 is displayed; null means degrees, written as
    // DisplayFormat says.
    ComPtr<ICoordConv> DisplayConverter;
    ComPtr<IMapController> MapController;
    ComPtr<IGPSController> GPSController;
    std::unique_ptr<TObject> Twain;
    std::unique_ptr<TObject> WiaManager;
    ComPtr<IOrvelaUndo> Undo;
    ComPtr<IOrvelaClient> Client;
    ComPtr<IOrvelaSearchOptions> SearchOptions;
    ComPtr<IObjectLoader> ObjectLoader;
    int DisplayFormat = 0;
};

TGlobals& G()
{
    // Built at the first call, so it does not depend on the order in which static objects of other
    // units are initialised.
    static TGlobals globals;
    return globals;
}

// Switches a map module off in the controller; one that is not installed is off already.
void SwitchOffMapModule(IMapController* controller, const char* moduleId)
{
    try {
        controller->Set_MapModuleEnabled(QString::fromLatin1(moduleId), false);
    } catch (const Exception& e) {
        // The module's absence is recognised by the message text alone; other errors go on to the
        // caller.
        if (e.Message() != QLatin1String(SMapModuleNotExist))
            throw;
    }
}

QString DegreeSign()
{
    return QString(QChar(0x00B0));
}

// One coordinate value (degrees, not negative) in the display notation.
QString FormatDegrees(ICoordConv* conv, double value, int displayFormat)
{
    if (displayFormat == WGS84_GMS) {
        // The value is taken apart as degrees, minutes and seconds in one number: 123456.7 gives
        // 12, 34 and 56.7. Together that is 452967 tenths of a second, printed as 12, 34' and
        // 56.7".
        const double packed = conv->FormatWGS84(value, WGS84_G, WGS84_GMS);
        const double deg = std::trunc(packed / 10000);
        const double min = std::trunc((packed - deg * 10000) / 100);
        const double sec = packed - deg * 10000 - min * 100;
        // Rounded as a whole, so that 59.96 seconds carry into the next minute.
        const long long tenths = std::llround(deg * 36000 + min * 600 + sec * 10);
        return QString::asprintf("%02lld", tenths / 36000) + DegreeSign() +
               QString::asprintf("%02lld'%04.1f\"", (tenths / 600) % 60, double(tenths % 600) / 10);
    }
    if (displayFormat == WGS84_GM) {
        // Here the number holds degrees and minutes: 1234.5 gives 12 and 34.5, or 754500
        // thousandths of a minute.
        const double packed = conv->FormatWGS84(value, WGS84_G, WGS84_GM);
        const double deg = std::trunc(packed / 100);
        const double min = packed - deg * 100;
        // Rounded as a whole for the same reason as above: 12 degrees and 59.9996 minutes become
        // 780000 thousandths, shown as 13 degrees and 00.000'.
        const long long thousandths = std::llround(deg * 60000 + min * 1000);
        return QString::asprintf("%02lld", thousandths / 60000) + DegreeSign() +
               QString::asprintf("%06.3f'", double(thousandths % 60000) / 1000);
    }
    const double degrees = conv->FormatWGS84(value, WGS84_G, WGS84_G);
    // Padded to eight characters: 7.5 is shown as 07.50000. Formats other than the two above end
    // here too.
    return QString::asprintf("%08.5f", degrees) + DegreeSign();
}

} // namespace

TGlobalCreators& GlobalCreators()
{
    static TGlobalCreators creators;
    return creators;
}

TProgSettings* GetProgSettings()
{
    TGlobals& g = G();
    if (!g.ProgSettings)
        g.ProgSettings = GlobalCreators().ProgSettings ? GlobalCreators().ProgSettings()
                                                        : std::make_unique<TProgSettings>();
    return g.ProgSettings.get();
}

TDBServer* GetDBServer()
{
    TGlobals& g = G();
    // The pointer carries its own deleter, so a creator can supply a server that is not freed with
    // delete.
    if (!g.DBServer)
        g.DBServer = GlobalCreators().DBServer ? GlobalCreators().DBServer()
                                               : TDBServerPtr(new TDBServer(), [](TDBServer* p) { delete p; });
    return g.DBServer.get();
}

TUserSettings* GetUserSettings()
{
    TGlobals& g = G();
    if (!g.UserSettings)
        g.UserSettings = GlobalCreators().UserSettings ? GlobalCreators().UserSettings()
                                                        : std::make_unique<TUserSettings>();
    return g.UserSettings.get();
}

ComPtr<IMapController> GetMapController()
{
    TGlobals& g = G();
    if (!g.MapController) {
        ComPtr<IMapController> controller = CoMapController::Create();
        SwitchOffMapModule(controller.Get(), SCadMapModuleId);
        SwitchOffMapModule(controller.Get(), SVectorMapModuleId);
        controller->InitLoader(GetObjectLoader().Get());
        // Stored only when fully set up: if a step above raises an error, the next call starts
        // afresh instead of returning a half-prepared controller. GetCoordConv and GetUndo keep
        // the same order.
        g.MapController = controller;
    }
    return g.MapController;
}

ComPtr<ICoordConv> GetCoordConv()
{
    TGlobals& g = G();
    if (!g.CoordConv) {
        ComPtr<ICoordConv> conv = CoCoordConv::Create();
        conv->InitTransformer(QString());
        g.CoordConv = conv;
    }
    return g.CoordConv;
}

ComPtr<IXInterfaceList> GetGlobalMaps()
{
    TGlobals& g = G();
    if (g.GlobalMaps)
        return g.GlobalMaps;
    ComPtr<TXInterfaceList> list(new TXInterfaceList());
    // Stored before it is filled, so a call that comes in while the files are read gets this list
    // and does not start a second reading.
    g.GlobalMaps = list;
    QStringList files;
    GetUserSettings()->GetStandardMaps(files);
    std::vector<ComPtr<IMapEntry>> entries;
    for (const QString& file : files) {
        // A file that cannot be read costs only its own entry: the error is shown and the loop
        // goes on. EAbort skips the file without a message.
        try {
            if (!GlobalCreators().MapEntryFromFile)
                throw Exception(QStringLiteral("No map reader for %1").arg(file));
            ComPtr<IMapEntry> entry = GlobalCreators().MapEntryFromFile(file, GetMapController().Get());
            if (entry)
                entries.push_back(entry);
        } catch (const EAbort&) {
        } catch (const Exception& e) {
            GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
        }
    }
    // The first map read keeps its place and only the rest are sorted by name, ignoring case:
    // World, rome, Berlin become World, Berlin, rome.
    if (entries.size() > 1) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<std::pair<QString, ComPtr<IMapEntry>>> named;
        // Names are fetched once, ahead of the sort, and not again for each comparison. The first
        // entry is left out, hence the index shift of one when writing back.
        for (size_t i = 1; i < entries.size(); ++i)
            named.emplace_back(entries[i]->GetName(), entries[i]);
        std::stable_sort(named.begin(), named.end(),
                         [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
        for (size_t i = 1; i < entries.size(); ++i)
            entries[i] = named[i - 1].second;
    }
    for (const ComPtr<IMapEntry>& entry : entries)
        list->Add(entry.Get());
    return g.GlobalMaps;
}

void ClearGlobalMaps()
{
    // The next GetGlobalMaps reads the files again; holders of the old list keep it alive through
    // their own references.
    G().GlobalMaps.Reset();
}

ComPtr<IGPSController> GetGPSController()
{
    TGlobals& g = G();
    if (!g.GPSController)
        g.GPSController = CoGPSController::Create();
    return g.GPSController;
}

TObject* GetTwain()
{
    TGlobals& g = G();
    if (!g.Twain) {
        // There is no built-in scanner object, so a creator is required. Nothing is stored on
        // failure, and a later call can succeed once one is registered. GetWiaManager works alike.
        if (!GlobalCreators().Twain)
            throw Exception(QStringLiteral("Scanner acquisition is not available."));
        g.Twain = GlobalCreators().Twain();
    }
    return g.Twain.get();
}

TObject* GetWiaManager()
{
    TGlobals& g = G();
    if (!g.WiaManager) {
        if (!GlobalCreators().WiaManager)
            throw Exception(QStringLiteral("Camera acquisition is not available."));
        g.WiaManager = GlobalCreators().WiaManager();
    }
    return g.WiaManager.get();
}

ComPtr<IOrvelaUndo> GetUndo()
{
    TGlobals& g = G();
    if (!g.Undo) {
        ComPtr<IOrvelaUndo> undo = GlobalCreators().Undo ? GlobalCreators().Undo()
                                                         : ComPtr<IOrvelaUndo>(new TOrvelaUndo());
        // Applied only at creation; this getter does not pass later changes of the setting to the
        // existing object.
        undo->SetMaxSteps(GetUserSettings()->GetMaxUndoSteps());
        g.Undo = undo;
    }
    return g.Undo;
}

ComPtr<IOrvelaClient> GetClient()
{
    TGlobals& g = G();
    if (!g.Client)
        g.Client = GlobalCreators().Client ? GlobalCreators().Client() : ComPtr<IOrvelaClient>(TOrvelaClient::Create());
    return g.Client;
}

ComPtr<IOrvelaSearchOptions> GetSearchOptions()
{
    TGlobals& g = G();
    if (!g.SearchOptions)
        g.SearchOptions = GlobalCreators().SearchOptions ? GlobalCreators().SearchOptions()
                                                         : ComPtr<IOrvelaSearchOptions>(TOrvelaSearchOptions::Create());
    return g.SearchOptions;
}

ComPtr<IObjectLoader> GetObjectLoader()
{
    TGlobals& g = G();
    if (!g.ObjectLoader) {
        // Read once, when the loader is created, and given to a registered creator as well.
        const uint8_t percent = GetUserSettings()->GetMaxMemoryUsage();
        g.ObjectLoader = GlobalCreators().ObjectLoader ? GlobalCreators().ObjectLoader(percent)
                                                       : CreateObjectLoader(percent);
    }
    return g.ObjectLoader;
}

void FreeGlobals()
{
    // The owners of the presentation and database modules go first, while the client those modules
    // call back into still exists. A getter called after this creates a new object.
    TGlobals& g = G();
    g.ProgSettings.reset(); // finalises and unloads the presentation modules
    g.DBServer.reset();     // closes open albums, unloads the database modules
    g.UserSettings.reset();
    g.GlobalMaps.Reset();
    g.CoordConv.Reset();
    g.DisplayConverter.Reset();
    g.MapController.Reset();
    g.GPSController.Reset();
    g.Twain.reset();
    g.WiaManager.reset();
    g.Undo.Reset();
    g.Client.Reset();
    g.SearchOptions.Reset();
    g.ObjectLoader.Reset();
}

// ---------------------------------------------------------------------------------------
// Coordinate display

void SetDisplayCoordSystem(const QString& SystemText, int CoordFormat)
{
    TGlobals& g = G();
    // Dropped first, so that a failure below shows degrees and not the previous system.
    g.DisplayConverter.Reset();
    try {
        QString text = SystemText;
        const int bar = SystemText.indexOf(u'|');
        // "UTM|Zone 32N" becomes System="UTM" Zone="Zone 32N". Only the first bar separates; text
        // without a bar is used unchanged.
        if (bar >= 0)
            text = QStringLiteral("System=\"%1\" Zone=\"%2\"").arg(SystemText.left(bar), SystemText.mid(bar + 1));
        // "-1" and WGS 1984 itself need no conversion and stay with degrees.
        if (text != QLatin1String("-1") && text != QLatin1String("System=\"WGS 1984\" Zone=\"WGS 1984\"")) {
            ComPtr<ICoordConv> conv = CoCoordConv::Create();
            conv->InitTransformer(QString());
            // A system the converter does not accept leaves DisplayConverter null, without an
            // error.
            if (conv->ConfigTransformerFromEPSG(text, true))
                g.DisplayConverter = conv;
        }
    } catch (const Exception&) {
        // An unusable system shows degrees.
        g.DisplayConverter.Reset();
    }
    // CoordFormat counts only without a converter; a value outside 0 to 2 leaves the format as it
    // was.
    if (g.DisplayConverter)
        g.DisplayFormat = -1;
    else if (CoordFormat == 0)
        g.DisplayFormat = WGS84_G;
    else if (CoordFormat == 1)
        g.DisplayFormat = WGS84_GM;
    else if (CoordFormat == 2)
        g.DisplayFormat = WGS84_GMS;
}

int GetDisplayCoordKind()
{
    return G().DisplayConverter ? 10 : 1;
}

void FormatCoordinate(double Latitude, double Longitude, QString& FirstText, QString& SecondText)
{
    TGlobals& g = G();
    FirstText.clear();
    SecondText.clear();
    try {
        if (g.DisplayConverter) {
            double first = 0;
            double second = 0;
            double third = 0;
            // A failed conversion leaves both texts empty.
            if (!g.DisplayConverter->TransformFromWGS84(Latitude, Longitude, 0, first, second, third))
                return;
            FirstText = QString::asprintf("%.2fm", first);
            SecondText = QString::asprintf("%.2fm", second);
            return;
        }
        // The sign moves into the letter and the number is formatted without it: latitude -33.5 in
        // decimal degrees starts with "S 33.50000". Zero counts as N and E.
        const QChar latLetter = Latitude >= 0 ? u'N' : u'S';
        const QChar lonLetter = Longitude >= 0 ? u'E' : u'W';
        ComPtr<ICoordConv> conv = GetCoordConv();
        const QString lat = FormatDegrees(conv.Get(), std::fabs(Latitude), g.DisplayFormat);
        const QString lon = FormatDegrees(conv.Get(), std::fabs(Longitude), g.DisplayFormat);
        FirstText = QString(latLetter) + u' ' + lat;
        SecondText = QString(lonLetter) + u' ' + lon;
    } catch (const Exception&) {
        // Both are cleared, so that an error between the two assignments does not leave half a
        // coordinate.
        FirstText.clear();
        SecondText.clear();
    }
}
