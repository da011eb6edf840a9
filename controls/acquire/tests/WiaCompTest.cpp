// The camera side over libgphoto2's directory camera: one device per camera, its items
// against gphoto2's own listing, transfers against the source files, item paths, device
// events from an injected source, and device launches.

#include "common/base/XFileHelpers.h"
#include "controls/acquire/WiaComp.h"
#include "controls/acquire/tests/AcquireTestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

using namespace platform::acquire;

namespace {

// The name libgphoto2 gives its directory driver. It is also passed to the gphoto2 program, so
// both sides open the card with the same driver.
const QString DirectoryModel = QStringLiteral("Directory Browse");

// A device source the test fires by hand, from a thread of its own as udev's does.
class TInjectedEvents : public IDeviceEventSource {
public:
    // Must have been called before Fire. An empty sink would throw inside the thread there, and an
    // exception leaving a thread ends the program.
    void Start(DeviceEventSink Sink) override { sink_ = std::move(Sink); }
    void Fire(const Guid& Kind, const QString& DeviceId)
    {
        // The join makes the sink finish before the queue is looked at, so the thread adds no
        // timing of its own to the tests.
        std::thread([this, Kind, DeviceId] { sink_({Kind, DeviceId}); }).join();
        // What the sink has posted to the main thread is delivered here, so handlers have run by
        // the time Fire returns and a test can check their effect on the next line.
        QCoreApplication::sendPostedEvents();
    }

private:
    DeviceEventSink sink_;
};

// Each test gets its own card folder, application folder and temporary folder, so files written by
// one test cannot be seen by another. The manager is not a member: tests create it themselves,
// some with a command line of their own.
class WiaCompTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies may index Files
        // without checking for the fixtures.
        if (CameraFixtures().isEmpty())
            GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras"));
        // The first two pictures lie in the root and the others in DCIM/100TEST. Files[0] is
        // therefore a bare name, while Files[2] has a folder in front, which the path tests depend
        // on.
        Files = FillCameraFolder(Card.path());
        Port = QStringLiteral("disk:") + Card.path();
    }

    // A manager whose detection finds the machine's cameras and the card, the card twice.
    std::unique_ptr<TWiaManager> MakeManager(QStringList Arguments = {QStringLiteral("fotarium")})
    {
        auto events = std::make_unique<TInjectedEvents>();
        // Ownership moves to the manager below, and only this plain pointer is kept. It is valid
        // while that manager lives, and another call of MakeManager redirects it to the new one.
        Events = events.get();
        auto detect = [this] {
            ++Detections;
            // Real cameras of the machine are part of the result, so tests must not expect a fixed
            // device count or index. They compare with an earlier count or look for the card's id.
            QList<CameraId> found = DetectCameras();
            // The same folder with and without a closing slash, two spellings of one port that
            // have to end up as a single device.
            found << CameraId{DirectoryModel, Port} << CameraId{DirectoryModel, Port + u'/'};
            // Read anew at each detection, so a test can plug in or remove a device by changing
            // Extra and firing an event.
            found << Extra;
            return found;
        };
        return std::make_unique<TWiaManager>(std::make_unique<CameraManager>(detect, std::move(events)),
                                             std::make_unique<StillImage>(Arguments, QStringLiteral("/opt/fotarium/fotarium"), Apps.path()));
    }

    // The device id is the bare folder path, without the "disk:" of the port.
    TWiaDevice* CardDevice(TWiaManager& manager) { return manager.FindDevice(Card.path()); }

    // The private temporary folder's entries.
    QStringList TempEntries() const
    {
        // Hidden entries are included, so a leftover whose name starts with a dot is noticed as
        // well.
        return QDir(GetTempDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir Card;
    QTemporaryDir Apps;
    QTemporaryDir Temp;
    // Declared after Temp, whose path it needs. On destruction the old TMPDIR is back before the
    // folder is removed.
    TScopedEnv TmpDir{"TMPDIR", QFile::encodeName(Temp.path())};
    TScriptedAcquireDialogs Dialogs;
    TScopedAcquireDialogs Installed{&Dialogs};
    QStringList Files;
    QString Port;
    TInjectedEvents* Events = nullptr;
    int Detections = 0;
    QList<CameraId> Extra;
};

// "folder/name" of every file gphoto2 lists on the directory camera.
QStringList GphotoListing(const QString& port, const QString& home)
{
    // home serves as the working directory of the tool. No exit code is asked for, so a failed run
    // gives no output, hence an empty list that does not match the expected names.
    const QByteArray out = RunTool(QStringLiteral("gphoto2"), {QStringLiteral("--camera"), DirectoryModel,
                                                               QStringLiteral("--port"), port, QStringLiteral("--list-files")},
                                   nullptr, home);
    QStringList result;
    QString folder;
    // Headings and file lines alternate, and a heading holds for the file lines up to the next
    // one. After "in folder '/DCIM/100TEST'" the line "#1 a.jpg" gives DCIM/100TEST/a.jpg. The
    // root heading '/' leaves an empty folder once its slash is cut, so the name stands alone.
    static const QRegularExpression folderLine(QStringLiteral("in folder '([^']*)'"));
    static const QRegularExpression fileLine(QStringLiteral("^#\\d+\\s+(\\S+)"));
    for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
        if (const auto m = folderLine.match(line); m.hasMatch())
            folder = m.captured(1).mid(1);
        else if (const auto f = fileLine.match(line); f.hasMatch())
            result << (folder.isEmpty() ? f.captured(1) : folder + u'/' + f.captured(1));
    }
    // Sorted because the callers compare with a sorted list, and the order of the listing is not
    // what is tested.
    result.sort();
    return result;
}

bool SameBytes(const QString& a, const QString& b)
{
    // cmp returns 0 only for equal files. If it cannot be started, RunTool leaves the -1 in place,
    // so a missing tool counts as different and not as equal.
    int code = -1;
    RunTool(QStringLiteral("cmp"), {a, b}, &code);
    return code == 0;
}

} // namespace

TEST_F(WiaCompTest, DirectoryCameraIsOneDeviceWhoseItemsMatchGphoto)
{
    auto manager = MakeManager();
    EXPECT_TRUE(manager->IsAvailable());
    // Counts only devices with the card's id, since the machine may have cameras of its own. The
    // result must be 1 although detection reports the card twice.
    int cards = 0;
    for (int i = 0; i < manager->GetDeviceCount(); ++i)
        cards += manager->GetDevice(i)->DeviceId == Card.path();
    EXPECT_EQ(cards, 1);
    TWiaDevice* device = CardDevice(*manager);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Name, DirectoryModel);

    device->Connect();
    // An empty index list together with the last argument chooses everything offered, so the names
    // below are the complete listing of the camera.
    Dialogs.ExpectChooser(true, {}, true);
    std::vector<std::unique_ptr<TWiaItem>> items;
    ASSERT_TRUE(device->SelectItems(nullptr, items));
    QStringList names;
    for (const auto& item : items)
        names << item->File.FullName();
    names.sort();
    QStringList expected = Files;
    expected.sort();
    EXPECT_EQ(names, expected);
    // The comparison with the files put on the card is already done at this point and counts even
    // without the tool.
    if (!HasTool(QStringLiteral("gphoto2")))
        GTEST_SKIP() << "gphoto2 is not installed (scripts/install-deps)";
    EXPECT_EQ(names, GphotoListing(Port, Temp.path()));
    EXPECT_TRUE(Dialogs.Unexpected.isEmpty());
}

TEST_F(WiaCompTest, ChooserNeedsAConnectionAndCancelGivesNothing)
{
    auto manager = MakeManager();
    TWiaDevice* device = CardDevice(*manager);
    ASSERT_TRUE(device);
    std::vector<std::unique_ptr<TWiaItem>> items;
    // A dummy entry, so that the check below proves the list is emptied even when the call is
    // refused.
    items.push_back(nullptr);
    // Not connected: no dialog at all.
    EXPECT_FALSE(device->SelectItems(nullptr, items));
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(Dialogs.Asked.isEmpty());

    device->Connect();
    Dialogs.ExpectChooser(false);
    EXPECT_FALSE(device->SelectItems(nullptr, items));
    EXPECT_TRUE(items.empty());

    // The chooser gets names, sizes and previews; the chosen come back in list order.
    Dialogs.ExpectChooser(true, {3, 1});
    ASSERT_TRUE(device->SelectItems(nullptr, items));
    ASSERT_EQ(items.size(), 2u);
    // The order is the one the dialog returned, not the one it displayed: the answer {3, 1} puts
    // entry 3 first and entry 1 second.
    EXPECT_EQ(items[0]->File.FullName(), Dialogs.ChooserItems[3].FullName);
    EXPECT_EQ(items[1]->File.FullName(), Dialogs.ChooserItems[1].FullName);
    EXPECT_EQ(Dialogs.ChooserItems[0].Size, QFileInfo(Card.path() + u'/' + Dialogs.ChooserItems[0].FullName).size());
    // The preview function was copied by the stub and is called after the dialog has returned. The
    // second argument limits the longer side, so both width and height must be at most 120.
    const QImage preview = Dialogs.ChooserPreview(0, 120);
    ASSERT_FALSE(preview.isNull());
    EXPECT_LE(std::max(preview.width(), preview.height()), 120);
    EXPECT_TRUE(Dialogs.Unexpected.isEmpty());
    EXPECT_TRUE(Dialogs.Finished());

    // Items outlive the device's connection.
    device->Disconnect();
    EXPECT_FALSE(device->IsConnected());
    TMemoryStream stream;
    // The item must hold on to what it needs for reading, because its device has already been
    // disconnected. The size is compared with entry 3, the one items[0] was made from.
    EXPECT_TRUE(items[0]->TransferToStream(stream));
    EXPECT_EQ(stream.Size(), Dialogs.ChooserItems[3].Size);
}

TEST_F(WiaCompTest, TransfersEqualTheSourceAndReportProgress)
{
    auto manager = MakeManager();
    TWiaDevice* device = CardDevice(*manager);
    ASSERT_TRUE(device);
    device->Connect();
    std::unique_ptr<TWiaItem> item;
    ASSERT_TRUE(device->FindItem(Files[2], item));
    // Name and extension together have to give the file name back without loss. The extension
    // carries its dot, so nothing is put between them.
    EXPECT_EQ(item->GetName() + item->GetExtension(), QFileInfo(Files[2]).fileName());
    const QString source = Card.path() + u'/' + Files[2];

    QList<int> percents;
    const QString target = Temp.path() + QStringLiteral("/copy.jpg");
    EXPECT_TRUE(item->TransferToFile(target, [&](TWiaDataCallback*, int percent) { percents << percent; }));
    EXPECT_TRUE(SameBytes(source, target));
    ASSERT_FALSE(percents.isEmpty());
    // Progress starts at 0, ends at 100 and never goes back. Equal values in a row are allowed,
    // because is_sorted accepts them.
    EXPECT_EQ(percents.first(), 0);
    EXPECT_EQ(percents.last(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    // The list is used again for the stream transfer, so the old values go first. Otherwise the
    // 100 of the file transfer could satisfy the last check by itself.
    percents.clear();
    TWiaDataCallback callback([&](TWiaDataCallback*, int percent) { percents << percent; });
    TMemoryStream stream;
    EXPECT_TRUE(item->TransferToStream(stream, &callback));
    const QString streamed = Temp.path() + QStringLiteral("/streamed.jpg");
    SaveStreamToFile(stream, streamed);
    EXPECT_TRUE(SameBytes(source, streamed));
    EXPECT_EQ(percents.last(), 100);
    // copy.jpg and streamed.jpg were written next to the private temporary folder, not into it. An
    // entry found here could only be left over from a transfer.
    EXPECT_TRUE(TempEntries().isEmpty()) << TempEntries().join(u' ').toStdString();
}

TEST_F(WiaCompTest, FailedTransferRaisesItsOwnErrorAndLeavesNoTemporaryFile)
{
    auto manager = MakeManager();
    TWiaDevice* device = CardDevice(*manager);
    ASSERT_TRUE(device);
    device->Connect();
    std::unique_ptr<TWiaItem> item;
    ASSERT_TRUE(device->FindItem(Files[0], item));
    // Removed after the lookup, so the item exists and the failure happens in the transfer itself.
    // With the two lines swapped, FindItem would be the one to fail.
    ASSERT_TRUE(QFile::remove(Card.path() + u'/' + Files[0]));
    TMemoryStream stream;
    const QString error = testsupport::ErrorOf([&] { item->TransferToStream(stream); });
    // The text must name the camera model, so a user with several devices can tell which one
    // failed.
    EXPECT_TRUE(error.contains(QLatin1String("camera")) && error.contains(DirectoryModel)) << error.toStdString();
    EXPECT_TRUE(TempEntries().isEmpty()) << TempEntries().join(u' ').toStdString();
    // A failed transfer must not leave part of a picture in the caller's stream.
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(WiaCompTest, ItemWithoutExtensionIsNamedAsBitmap)
{
    // The directory camera lists no such file (nor hands one over), so only the naming
    // is seen here.
    auto manager = MakeManager();
    TWiaDevice* device = CardDevice(*manager);
    ASSERT_TRUE(device);
    device->Connect();
    CameraFileEntry entry;
    entry.Folder = QStringLiteral("/DCIM/100TEST");
    entry.Name = QStringLiteral("NOEXT");
    // Built directly from an entry under the device's root, without a lookup. The file does not
    // exist on the card, so only calls that do not read it make sense on this item.
    TWiaItem item(device->RootItem, entry);
    EXPECT_FALSE(item.PropertiesRead);
    EXPECT_EQ(item.GetName(), QStringLiteral("NOEXT"));
    EXPECT_EQ(item.GetExtension(), QStringLiteral(".bmp"));
    EXPECT_TRUE(item.TransferAsBmp);
    // The split is at the last dot: IMG.0001.JPG becomes IMG.0001 and .JPG. The case of the
    // extension is kept, and with an extension present no conversion to a bitmap is asked for.
    entry.Name = QStringLiteral("IMG.0001.JPG");
    TWiaItem dotted(device->RootItem, entry);
    EXPECT_EQ(dotted.GetName(), QStringLiteral("IMG.0001"));
    EXPECT_EQ(dotted.GetExtension(), QStringLiteral(".JPG"));
    EXPECT_FALSE(dotted.TransferAsBmp);
}

TEST_F(WiaCompTest, ItemPathsResolveThroughTheMarker)
{
    auto manager = MakeManager();
    const QString marker = QLatin1String(WiaItemPathMarker);
    // The part in front of the marker is arbitrary. Behind it come the device id, a colon with a
    // backslash, and the path of the item on the device.
    const QString prefix = QStringLiteral("C:\\Shell\\") + marker + Card.path() + QStringLiteral(":\\");
    // Turns DCIM/100TEST/x.jpg into DCIM\100TEST\x.jpg. The table tries both forms, as either
    // separator has to lead to the same item.
    QString windowsPath = Files[2];
    windowsPath.replace(u'/', u'\\');
    const QString withoutExtension = Files[2].left(Files[2].lastIndexOf(u'.'));
    struct Case {
        QString path;
        bool found;
        QString item;
    } cases[] = {
        {prefix + windowsPath, true, Files[2]},
        {prefix + Files[2], true, Files[2]},
        {prefix + withoutExtension, true, Files[2]},                      // second lookup: no extension
        {prefix + withoutExtension + QStringLiteral(".png"), true, Files[2]}, // retried without it
        {prefix + QStringLiteral("DCIM\\missing.jpg"), false, {}},
        {QStringLiteral("C:\\") + marker + QStringLiteral("usb-999,999:\\") + windowsPath, false, {}},
        {QStringLiteral("C:\\") + marker + Card.path(), false, {}}, // no ":" after the id
        {Card.path() + u'/' + Files[2], false, {}},                  // no marker
    };
    for (const Case& c : cases) {
        std::unique_ptr<TWiaItem> item;
        EXPECT_EQ(manager->FindItemByPath(c.path, item), c.found) << c.path.toStdString();
        // The item must be set exactly when the call succeeds, so callers may test either one.
        EXPECT_EQ(item != nullptr, c.found);
        if (item) {
            EXPECT_EQ(item->File.FullName(), c.item);
        }
    }
    // The test never calls Connect. The lookup has connected the device by itself, and it stays
    // connected afterwards.
    EXPECT_TRUE(CardDevice(*manager)->IsConnected());
}

TEST_F(WiaCompTest, ConnectEventsRebuildTheListOnlyWhileSomeoneListens)
{
    auto manager = MakeManager();
    // Taken after construction, so the first detection is already counted. A later difference can
    // only come from a rebuild.
    const int before = Detections;
    const int count = manager->GetDeviceCount();
    QTemporaryDir second;
    // A second folder with a path of its own, and so another device. It becomes visible only when
    // detection runs again.
    Extra << CameraId{DirectoryModel, QStringLiteral("disk:") + second.path()};

    // Nobody listens: the list stays as it is.
    Events->Fire(EventDeviceConnected, QString());
    EXPECT_EQ(Detections, before);
    EXPECT_EQ(manager->GetDeviceCount(), count);

    int fired = 0;
    bool mainThread = false;
    // Setting the handler is what switches the rebuilding on. The same event that did nothing
    // above now updates the list.
    manager->OnDevicesChanged = [&](TObject* sender) {
        ++fired;
        mainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        EXPECT_EQ(sender, manager.get());
    };
    Events->Fire(EventDeviceConnected, QString());
    EXPECT_EQ(fired, 1);
    // The event was fired from another thread, but the handler has to run on the main one, where
    // user interface code may be touched.
    EXPECT_TRUE(mainThread);
    EXPECT_EQ(manager->GetDeviceCount(), count + 1);
    EXPECT_TRUE(manager->FindDevice(second.path()));

    // Removed from the detection result before the event is fired, because the list is built from
    // a new detection. With Extra unchanged the device would be found again.
    Extra.clear();
    Events->Fire(EventDeviceDisconnected, second.path());
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(manager->GetDeviceCount(), count);
}

TEST_F(WiaCompTest, EventsReachTheirOwnHandlersAndUnregisteringTwiceIsHarmless)
{
    auto manager = MakeManager();
    // The position is searched for because detected cameras of the machine come before the card in
    // the list.
    const int card = int(std::find_if(manager->Devices.begin(), manager->Devices.end(),
                                      [&](const auto& d) { return d->DeviceId == Card.path(); }) -
                         manager->Devices.begin());
    QStringList seen;
    const int scan = manager->RegisterEventCallback(card, wekScanImage, [&](TWiaEventCallback*, int index, int kind) {
        seen << QStringLiteral("scan %1 %2").arg(index).arg(kind);
    });
    // Index -1 registers for all devices. The handler then receives the -1 it was registered with,
    // not the index of the device that sent the event.
    const int any = manager->RegisterEventCallback(-1, wekItemCreated, [&](TWiaEventCallback*, int index, int kind) {
        seen << QStringLiteral("created %1 %2").arg(index).arg(kind);
    });
    EXPECT_GE(scan, 0);
    Events->Fire(WiaEventGuid(wekScanImage), Card.path());
    Events->Fire(WiaEventGuid(wekScanImage), QStringLiteral("usb-001,002")); // another device
    Events->Fire(WiaEventGuid(wekItemCreated), QStringLiteral("usb-001,002"));
    // Three events give two entries. The scan event of the other device reaches nobody, as that
    // handler belongs to the card, while the created event of an unknown device still reaches the
    // handler for all.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("scan %1 7").arg(card), QStringLiteral("created -1 4")}));

    manager->UnregisterEventCallback(scan);
    manager->UnregisterEventCallback(scan);
    manager->UnregisterEventCallback(99);
    seen.clear();
    Events->Fire(WiaEventGuid(wekScanImage), Card.path());
    EXPECT_TRUE(seen.isEmpty());
    // Unregistering empties the slot but does not remove it. The other handler keeps its position,
    // so the numbers handed out earlier stay valid.
    EXPECT_FALSE(manager->Callbacks[size_t(scan)]);
    EXPECT_TRUE(manager->Callbacks[size_t(any)]);
}

TEST(WiaEventKinds, TableMapsBothWays)
{
    // Kinds 1 to 20 must survive the way to a GUID and back, so no two of them may share one. The
    // neighbours 0 and 21 give the null GUID, and a GUID the table does not know gives kind 0.
    for (int kind = 1; kind <= 20; ++kind)
        EXPECT_EQ(WiaEventKindOf(WiaEventGuid(kind)), kind);
    EXPECT_TRUE(WiaEventGuid(0).IsNull());
    EXPECT_TRUE(WiaEventGuid(21).IsNull());
    EXPECT_EQ(WiaEventKindOf(Guid::Create()), 0);
    EXPECT_EQ(WiaEventGuid(wekDeviceConnected), EventDeviceConnected);
    EXPECT_EQ(StiLaunchEventOf(GUID_DeviceArrivedLaunch), sleDeviceArrived);
}

TEST_F(WiaCompTest, LaunchDeviceComesFromTheCommandLine)
{
    {
        auto manager = MakeManager();
        // An arbitrary non-null value that is never dereferenced. Together with the -1 it shows
        // that both outputs are reset even when there was no launch.
        TWiaDevice* device = reinterpret_cast<TWiaDevice*>(1);
        int kind = -1;
        EXPECT_FALSE(manager->GetLaunchDevice(device, kind));
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(kind, 0);
    }
    {
        // The switch is in lower case and the path has a closing slash. Neither may matter: the
        // result is the same device the list holds for the card.
        auto manager = MakeManager({QStringLiteral("fotarium"), QStringLiteral("/stidevice:") + Card.path() + u'/'});
        TWiaDevice* device = nullptr;
        int kind = 0;
        EXPECT_TRUE(manager->GetLaunchDevice(device, kind));
        EXPECT_EQ(device, CardDevice(*manager));
        EXPECT_EQ(kind, sleDeviceArrived);
    }
    {
        // Started by a device this program does not know: a launch without a device.
        auto manager = MakeManager({QStringLiteral("fotarium"), QStringLiteral("/STIDEVICE:usb-009,009")});
        TWiaDevice* device = nullptr;
        int kind = 0;
        EXPECT_TRUE(manager->GetLaunchDevice(device, kind));
        // The call has returned true with no device, so a caller has to check the pointer
        // separately from the result.
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(kind, sleDeviceArrived);
    }
}

TEST_F(WiaCompTest, LaunchRegistrationWritesADesktopEntryForCameraMedia)
{
    auto manager = MakeManager();
    manager->RegisterLaunchApplication(QStringLiteral("Fotarium"));
    QFile entry(Apps.path() + QStringLiteral("/fotarium-camera-fotarium.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    // The desktop replaces %f with the path of the medium, so the program is started with the same
    // switch that GetLaunchDevice looks for.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=/opt/fotarium/fotarium /STIDEVICE:%f")));
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=x-content/image-dcf;")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Fotarium")));
    if (HasTool(QStringLiteral("desktop-file-validate"))) {
        int code = -1;
        RunTool(QStringLiteral("desktop-file-validate"), {entry.fileName()}, &code);
        EXPECT_EQ(code, 0);
    }

    // A program path with blanks and quotes is quoted as the entry format wants it.
    TWiaManager other(nullptr, std::make_unique<StillImage>(QStringList{}, QStringLiteral("/opt/my \"photos\"/fota%rium"), Apps.path()));
    other.RegisterLaunchApplication(QStringLiteral("Fotarium"));
    // Closed and opened again so that the replaced content is read from its beginning.
    entry.close();
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // Two rules apply in turn: a quote inside a quoted argument gets a backslash, and that
    // backslash is then doubled as part of a string value. The file therefore has two backslashes
    // before each inner quote. The percent sign is doubled so it is not read as a field code.
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).contains(
        QStringLiteral("Exec=\"/opt/my \\\\\"photos\\\\\"/fota%%rium\" /STIDEVICE:%f")));
}

TEST(WiaManagerWithoutDeviceManager, HasNoDevicesAndRegistersNothing)
{
    TWiaManager manager(nullptr, nullptr);
    EXPECT_FALSE(manager.IsAvailable());
    EXPECT_EQ(manager.GetDeviceCount(), 0);
    // With no device manager the registration is refused with -1, a value that real registrations,
    // which count from 0, cannot have.
    EXPECT_EQ(manager.RegisterEventCallback(-1, wekScanImage, {}), -1);
    TWiaDevice* device = nullptr;
    int kind = 0;
    EXPECT_FALSE(manager.GetLaunchDevice(device, kind));
    manager.RegisterLaunchApplication(QStringLiteral("Fotarium")); // no launches: nothing
    std::unique_ptr<TWiaItem> item;
    // The path has the right form, with marker, id and item, so it is refused only because there
    // is no device to look it up on.
    EXPECT_FALSE(manager.FindItemByPath(QLatin1String(WiaItemPathMarker) + QStringLiteral("x:\\y"), item));
}
