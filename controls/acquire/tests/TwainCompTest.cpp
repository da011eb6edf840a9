// The scanner side over SANE's test backend: the source list, the state walk, scans with
// and without the scan dialog against scanimage, cancels and close requests, and the BMP
// file made of a native transfer's bitmap.

#include "common/base/XFileHelpers.h"
#include "controls/acquire/TwainComp.h"
#include "controls/acquire/tests/AcquireTestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <cstring>

using namespace platform::acquire;

namespace {

// Turns one call's data group, data type and message into the short word the expected logs are
// written in. The expectations compare these words literally, so renaming an entry here means
// changing the lists in the tests as well.
QString TripletName(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG)
{
    static const std::map<std::tuple<TW_UINT32, TW_UINT16, TW_UINT16>, const char*> names = {
        {{DG_CONTROL, DAT_PARENT, MSG_OPENDSM}, "OPENDSM"},
        {{DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM}, "CLOSEDSM"},
        {{DG_CONTROL, DAT_IDENTITY, MSG_OPENDS}, "OPENDS"},
        {{DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS}, "CLOSEDS"},
        {{DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST}, "GETFIRST"},
        {{DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT}, "GETNEXT"},
        {{DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS}, "ENABLEDS"},
        {{DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS}, "DISABLEDS"},
        {{DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER}, "ENDXFER"},
        {{DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET}, "RESET"},
        {{DG_CONTROL, DAT_STATUS, MSG_GET}, "STATUS"},
        {{DG_IMAGE, DAT_IMAGEINFO, MSG_GET}, "IMAGEINFO"},
        {{DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET}, "NATIVEXFER"},
    };
    // A triplet that is not in the table is logged as its three numbers joined by slashes. An
    // unforeseen call therefore still shows up in the log and fails an exact comparison instead of
    // being dropped.
    const auto it = names.find({DG, DAT, MSG});
    return it == names.end() ? QStringLiteral("%1/%2/%3").arg(DG).arg(DAT).arg(MSG) : QLatin1String(it->second);
}

// The SANE source manager with every call recorded; the events the client hands to the
// source are recorded only when the source claims them.
class TRecordingDsm : public ITwainDsm {
public:
    // Log is kept by reference, so it must outlive the object. In the fixture it is a member,
    // while each TTwain is a local of the test body, so calls made during the destruction of a
    // TTwain still find the list.
    explicit TRecordingDsm(QStringList& Log, IScanUserInterface* Ui) : log_(Log), inner_(CreateSaneTwainDsm(Ui)) {}
    void Load() override
    {
        // Logged before the call is forwarded, so a Load that throws still leaves its entry. Entry
        // has to do it the other way round, because its log line contains the return code.
        log_ << QStringLiteral("Load");
        inner_->Load();
    }
    void Unload() override
    {
        log_ << QStringLiteral("Unload");
        inner_->Unload();
    }
    TW_UINT16 Entry(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) override
    {
        const TW_UINT16 rc = inner_->Entry(Origin, Dest, DG, DAT, MSG, Data);
        if (MSG == MSG_PROCESSEVENT) {
            if (rc == TWRC_DSEVENT) {
                // The message is read only after the inner call has returned, because it is the
                // source that fills it in while handling the event.
                const TW_UINT16 m = static_cast<TW_EVENT*>(Data)->TWMessage;
                log_ << (m == MSG_XFERREADY ? QStringLiteral("event XFERREADY") : m == MSG_CLOSEDSREQ ? QStringLiteral("event CLOSEDSREQ") : QStringLiteral("event %1").arg(m));
            }
            return rc;
        }
        // Success adds nothing to the name, and other codes are appended as numbers. Two of them
        // belong to the normal course: rc=6 on NATIVEXFER means the transfer is done, and rc=7 on
        // GETNEXT means the list has ended.
        log_ << TripletName(DG, DAT, MSG) + (rc == TWRC_SUCCESS ? QString() : QStringLiteral(" rc=%1").arg(rc));
        return rc;
    }

private:
    QStringList& log_;
    std::unique_ptr<ITwainDsm> inner_;
};

// Three colour stripes per row in the test backend's colour pattern; 50 dpi keeps it small.
const QStringList ColourConf = {QStringLiteral("mode Color"), QStringLiteral("test-picture \"Color pattern\""),
                                QStringLiteral("resolution 50.0")};

// Gives each test a fresh log, picture list and dialog script. The recorder and the handlers of
// MakeTwain write into the same Log, so a test can check where a callback falls among the calls to
// the source manager.
class TwainCompTest : public ::testing::Test {
protected:
    // The handlers capture the fixture, so the returned object must not outlive the test. ShowUI
    // keeps its default here. Tests that script no scan dialog switch it off before they go to
    // state 5.
    std::unique_ptr<TTwain> MakeTwain()
    {
        auto twain = std::make_unique<TTwain>(std::make_unique<TRecordingDsm>(Log, &InstalledScanUserInterface()));
        twain->OnImageInfo = [this](TObject*, const TW_IMAGEINFO& info, bool&) { Infos.push_back(info); };
        // Keeps the finished BMP file as bytes, so that a test can look at it after the source has
        // closed. The flag argument is left untouched here and in OnImageInfo, which lets the
        // transfer go on.
        twain->OnImage = [this](TObject*, TMemoryStream* stream, bool&) { Images.append(stream->Memory()); };
        twain->OnTransferDone = [this](TObject*) { Log << QStringLiteral("OnTransferDone"); };
        twain->OnClose = [this](TObject*) { Log << QStringLiteral("OnClose"); };
        return twain;
    }

    // scanimage's picture of the default device with the same configuration.
    QImage ScanImage(const QString& Folder, const QStringList& Options = {})
    {
        // The child process inherits SANE_CONFIG_DIR from this one, so a TSaneTestConfig must have
        // been created before the call. If the tool fails, RunTool returns a null array, the image
        // is null and the callers' checks on it fail.
        const QByteArray pnm = RunTool(QStringLiteral("scanimage"), QStringList{QStringLiteral("-d"), QStringLiteral("test"),
                                                                     QStringLiteral("--format=pnm")} + Options);
        // The name is fixed because the tests pass this path to DifferentPixels. A later call
        // truncates the file and replaces the picture, and the destructor of f flushes it before
        // the caller can start compare.
        QFile f(Folder + QStringLiteral("/scanimage.pnm"));
        f.open(QIODevice::WriteOnly);
        f.write(pnm);
        return QImage::fromData(pnm);
    }

    // ImageMagick's count of differing pixels, -1 when it cannot compare.
    static int DifferentPixels(const QString& a, const QString& b, const QString& fuzz = QStringLiteral("0"))
    {
        int code = -1;
        QProcess p;
        // compare prints the metric to standard error, and the null: output discards the
        // difference picture. AE counts the pixels that differ by more than the fuzz.
        p.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-fuzz"), fuzz, a, b, QStringLiteral("null:")});
        if (!p.waitForFinished(60000))
            return -1;
        bool ok = false;
        const int n = QString::fromUtf8(p.readAllStandardError()).trimmed().toInt(&ok);
        code = p.exitCode();
        // compare exits with 0 for equal pictures, 1 for differing ones and a higher code for an
        // error. Code 1 with "12" printed gives 12, while code 2 or text that is no number gives
        // -1, which cannot pass for the expected 0.
        return ok && code <= 1 ? n : -1;
    }

    QStringList Log;
    std::vector<TW_IMAGEINFO> Infos;
    QList<QByteArray> Images;
    TScriptedAcquireDialogs Dialogs;
    // Declared after Dialogs because it takes that object's address. Members are destroyed in
    // reverse order, so it goes first and never refers to a dead script.
    TScopedAcquireDialogs Installed{&Dialogs};
    QTemporaryDir Work;
};

} // namespace

TEST_F(TwainCompTest, SourcesAreTheTestBackendsDevices)
{
    TSaneTestConfig sane;
    auto twain = MakeTwain();
    // The old entry shows that GetSources replaces the content of the list and does not append to
    // it.
    QStringList sources{QStringLiteral("stale")};
    twain->GetSources(sources);
    EXPECT_EQ(sources, (QStringList{QStringLiteral("frontend-tester (test:0)"), QStringLiteral("frontend-tester (test:1)")}));
    // Listing needs only the open source manager, which is state 3. No source is opened for it, so
    // the log has no OPENDS.
    EXPECT_EQ(twain->State, 3);
    // Two devices take three enumeration calls: GETFIRST returns test:0, the first GETNEXT returns
    // test:1, and the second one reports the end with code 7.
    EXPECT_EQ(Log, (QStringList{QStringLiteral("Load"), QStringLiteral("OPENDSM"), QStringLiteral("GETFIRST"),
                                QStringLiteral("GETNEXT"), QStringLiteral("GETNEXT rc=7")}));
}

TEST_F(TwainCompTest, NoSourcesGiveAnEmptyList)
{
    TSaneTestConfig sane({}, "");
    auto twain = MakeTwain();
    QStringList sources{QStringLiteral("stale")};
    twain->GetSources(sources);
    EXPECT_TRUE(sources.isEmpty());
    // Opening the default source of an empty list fails with "no data source".
    EXPECT_EQ(testsupport::ErrorOf([&] { twain->SetState(4); }), QStringLiteral("TWAIN Error: 3"));
    // The failed step leaves the object at the last state it reached, so the caller can go on from
    // there without cleaning up first.
    EXPECT_EQ(twain->State, 3);
}

TEST_F(TwainCompTest, StateWalksUpAndDownOneStepAtATime)
{
    TSaneTestConfig sane;
    auto twain = MakeTwain();
    // Without this the source would ask for the scan dialog, and the script of this test holds no
    // answer for one.
    twain->ShowUI = false;
    twain->SetState(5);
    EXPECT_EQ(twain->State, 5);
    // Four calls for the four steps from 1 to 5: loading gives 2, opening the manager 3, opening
    // the source 4 and enabling it 5. The way down to 1 must undo them in exactly the reverse
    // order.
    EXPECT_EQ(Log, (QStringList{QStringLiteral("Load"), QStringLiteral("OPENDSM"), QStringLiteral("OPENDS"), QStringLiteral("ENABLEDS")}));
    EXPECT_STREQ(twain->SourceIdentity.ProductName, "frontend-tester (test:0)");
    Log.clear();
    // Asking for the state already reached must not make a call. A second ENABLEDS here would
    // start another scan.
    twain->SetState(5);
    EXPECT_TRUE(Log.isEmpty());
    twain->SetState(1);
    EXPECT_EQ(twain->State, 1);
    EXPECT_EQ(Log, (QStringList{QStringLiteral("DISABLEDS"), QStringLiteral("CLOSEDS"), QStringLiteral("CLOSEDSM"), QStringLiteral("Unload")}));
    // Nothing of the scan that was started is left to arrive.
    Log.clear();
    // Scan results arrive through posted events, so the queue is emptied by hand. An event left
    // behind by the disabled source would now appear in the log or in Images.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(Log.isEmpty());
    EXPECT_TRUE(Images.isEmpty());

    // A named source is opened again by its name.
    std::strcpy(twain->SourceIdentity.ProductName, "frontend-tester (test:1)");
    twain->SetState(4);
    EXPECT_STREQ(twain->SourceIdentity.ProductName, "frontend-tester (test:1)");
    std::strcpy(twain->SourceIdentity.ProductName, "no such scanner");
    // The new name has no effect while a source is open, so the walk first goes back to 3. Only
    // the next step to 4 looks the name up and fails, with the same error as an empty source list.
    twain->SetState(3);
    EXPECT_EQ(testsupport::ErrorOf([&] { twain->SetState(4); }), QStringLiteral("TWAIN Error: 3"));
}

TEST_F(TwainCompTest, ScansWithoutDialogEqualScanimage)
{
    if (!HasTool(QStringLiteral("scanimage")) || !HasTool(QStringLiteral("compare")))
        GTEST_SKIP() << "scanimage or ImageMagick missing (scripts/install-deps)";
    // Each row is one backend configuration with the bit depth expected of the bitmap. The
    // three-pass row delivers its colours one after another in the order green, blue, red, and
    // still has to end as a single 24-bit picture.
    struct Case {
        const char* name;
        QStringList conf;
        int bits;
        // A sample 256h + l comes back as h, which equals 257h on the 16-bit scale. The two differ
        // by at most 255 of 65535, about 0.39 percent, so the 0.4% of the 16-bit row just covers
        // the cut.
        const char* fuzz = "0"; // 16-bit samples arrive cut to their high byte
    } cases[] = {
        {"colour", ColourConf, 24},
        {"grey", {QStringLiteral("mode Gray"), QStringLiteral("test-picture \"Color pattern\""), QStringLiteral("resolution 50.0")}, 8},
        {"grey 16 bit", {QStringLiteral("mode Gray"), QStringLiteral("depth 16"), QStringLiteral("test-picture \"Color pattern\""), QStringLiteral("resolution 50.0")}, 8, "0.4%"},
        {"line art", {QStringLiteral("mode Gray"), QStringLiteral("depth 1"), QStringLiteral("test-picture \"Grid\""), QStringLiteral("resolution 50.0")}, 1},
        {"three-pass", ColourConf + QStringList{QStringLiteral("three-pass true"), QStringLiteral("three-pass-order GBR")}, 24},
        {"hand scanner", ColourConf + QStringList{QStringLiteral("hand-scanner true")}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so what the previous row left is cleared. Otherwise the size
        // checks and the fixed offset into the log would be wrong from the second row on.
        Log.clear();
        Images.clear();
        Infos.clear();
        // Rewrites the configuration in the folder SANE already uses. It comes before the source
        // manager is loaded and before scanimage runs, so both scan with the same settings.
        TSaneTestConfig sane(c.conf);
        auto twain = MakeTwain();
        twain->ShowUI = false;
        twain->SetState(5);
        // SetState(5) only starts the scan. This call delivers the source's event, and the
        // transfer, the closing and the callbacks all run inside it, which is why everything can
        // be checked right afterwards.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(Images.size(), 1);
        EXPECT_EQ(twain->State, 3); // closed after the series
        // The first four entries are the way up to state 5, so they are skipped. The rest fixes
        // the order a client relies on: OnTransferDone follows ENDXFER, and OnClose comes after
        // the source has been closed.
        EXPECT_EQ(Log.mid(4), (QStringList{QStringLiteral("event XFERREADY"), QStringLiteral("IMAGEINFO"), QStringLiteral("NATIVEXFER rc=6"),
                                           QStringLiteral("ENDXFER"), QStringLiteral("OnTransferDone"), QStringLiteral("DISABLEDS"),
                                           QStringLiteral("CLOSEDS"), QStringLiteral("OnClose")}));
        const QString bmp = Work.filePath(QStringLiteral("scan.bmp"));
        QFile f(bmp);
        f.open(QIODevice::WriteOnly);
        f.write(Images[0]);
        // Closed explicitly so the bytes are on disk before QImage and compare open the file by
        // its name.
        f.close();
        const QImage ours(bmp);
        const QImage theirs = ScanImage(Work.path());
        ASSERT_FALSE(ours.isNull());
        ASSERT_FALSE(theirs.isNull());
        EXPECT_EQ(ours.size(), theirs.size());
        // Qt loads a 24-bit BMP into a 32-bit image, so a depth other than 1 or 8 is counted as
        // 24.
        EXPECT_EQ(ours.depth() == 1 ? 1 : ours.depth() == 8 ? 8 : 24, c.bits);
        EXPECT_EQ(DifferentPixels(bmp, Work.filePath(QStringLiteral("scanimage.pnm")), QLatin1String(c.fuzz)), 0);
        ASSERT_EQ(Infos.size(), 1u);
        EXPECT_EQ(Infos[0].ImageWidth, ours.width());
        EXPECT_EQ(Infos[0].XResolution.Whole, 50);
        // 50 dots per inch divided by 0.0254 metres per inch is 1968.5, which the BMP header holds
        // rounded up to 1969.
        EXPECT_EQ(ours.dotsPerMeterX(), 1969);
        EXPECT_EQ(Infos[0].BitsPerPixel, c.bits);
    }
}

TEST_F(TwainCompTest, ScanDialogShowsTheOptionsAndItsChangesAreScanned)
{
    TSaneTestConfig sane(ColourConf);
    auto twain = MakeTwain();
    // The change runs after the dialog stub has copied the settings to ScanShown. The checks on
    // shown therefore see what the source offered, Color at 50, while the scan has to use Gray at
    // 100.
    Dialogs.ExpectScan(true, [](ScanSettings& s) {
        s.Mode = QStringLiteral("Gray");
        s.Resolution = 100;
        s.Area = QRectF(10, 20, 30, 20);
    });
    twain->SetState(5);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(Dialogs.Unexpected.isEmpty());
    const ScanSettings& shown = Dialogs.ScanShown;
    EXPECT_EQ(shown.SourceName, QStringLiteral("test:0"));
    EXPECT_TRUE(shown.HasResolution && shown.HasMode && shown.HasArea);
    EXPECT_EQ(shown.Resolution, 50);
    EXPECT_EQ(shown.ResolutionMin, 1);
    EXPECT_EQ(shown.ResolutionMax, 1200);
    EXPECT_EQ(shown.Modes, (QStringList{QStringLiteral("Gray"), QStringLiteral("Color")}));
    EXPECT_EQ(shown.Mode, QStringLiteral("Color"));
    EXPECT_EQ(shown.AreaUnit, QStringLiteral("mm"));
    EXPECT_EQ(shown.MaxArea, QRectF(0, 0, 200, 200));
    EXPECT_EQ(shown.Area, QRectF(0, 0, 80, 100));
    ASSERT_EQ(Images.size(), 1);
    const QImage image = QImage::fromData(Images[0], "BMP");
    EXPECT_TRUE(image.isGrayscale());
    EXPECT_EQ(twain->State, 3);
    // Placed after the checks that need no outside tool, so those run on a machine without
    // scanimage too.
    if (!HasTool(QStringLiteral("scanimage")) || !HasTool(QStringLiteral("compare")))
        GTEST_SKIP() << "scanimage or ImageMagick missing (scripts/install-deps)";
    // The four lengths repeat the area set in the dialog, in millimetres: left 10, top 20, width
    // 30 and height 20.
    const QImage theirs = ScanImage(Work.path(), {QStringLiteral("--mode"), QStringLiteral("Gray"), QStringLiteral("--resolution"), QStringLiteral("100"),
                                                  QStringLiteral("-l"), QStringLiteral("10"), QStringLiteral("-t"), QStringLiteral("20"),
                                                  QStringLiteral("-x"), QStringLiteral("30"), QStringLiteral("-y"), QStringLiteral("20")});
    EXPECT_EQ(image.size(), theirs.size());
    // At 100 dpi, 30 mm are 118.1 pixels and 20 mm are 78.7. Both are cut to whole pixels, giving
    // 118 by 78.
    EXPECT_EQ(image.size(), QSize(118, 78));
    const QString bmp = Work.filePath(QStringLiteral("dialog.bmp"));
    image.save(bmp);
    EXPECT_EQ(DifferentPixels(bmp, Work.filePath(QStringLiteral("scanimage.pnm"))), 0);
}

TEST_F(TwainCompTest, CancelledDialogIsACloseRequest)
{
    TSaneTestConfig sane;
    auto twain = MakeTwain();
    Dialogs.ExpectScan(false);
    twain->SetState(5);
    // The refusal is not acted on inside SetState, which still ends in the state asked for. The
    // source is closed only when the posted close request is delivered below.
    EXPECT_EQ(twain->State, 5);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(twain->State, 3);
    EXPECT_EQ(Log.mid(4), (QStringList{QStringLiteral("event CLOSEDSREQ"), QStringLiteral("DISABLEDS"), QStringLiteral("CLOSEDS"), QStringLiteral("OnClose")}));
    EXPECT_TRUE(Images.isEmpty());
}

TEST_F(TwainCompTest, ImageInfoCancelResetsWithoutFetchingTheImage)
{
    TSaneTestConfig sane;
    auto twain = MakeTwain();
    twain->ShowUI = false;
    // Replaces the handler set by MakeTwain, so Infos stays empty in this test.
    twain->OnImageInfo = [](TObject*, const TW_IMAGEINFO&, bool& Cancel) { Cancel = true; };
    twain->SetState(5);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(Log.contains(QStringLiteral("NATIVEXFER rc=6")));
    // RESET takes the place of ENDXFER and drops the pending pictures. OnTransferDone is called
    // even so, so a client cannot take it as proof that it received an image.
    EXPECT_EQ(Log.mid(4, 4), (QStringList{QStringLiteral("event XFERREADY"), QStringLiteral("IMAGEINFO"), QStringLiteral("RESET"), QStringLiteral("OnTransferDone")}));
    EXPECT_TRUE(Images.isEmpty());
    EXPECT_EQ(twain->State, 3);
}

TEST_F(TwainCompTest, FailedReadIsShownAndClosesTheSource)
{
    TSaneTestConfig sane({QStringLiteral("resolution 50.0"), QStringLiteral("read-status-code \"SANE_STATUS_IO_ERROR\"")});
    auto twain = MakeTwain();
    twain->ShowUI = false;
    // The message has to be scripted, or the stub would record it in Unexpected.
    Dialogs.ExpectError();
    twain->SetState(5);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(Dialogs.Unexpected.isEmpty());
    ASSERT_EQ(Dialogs.Asked.size(), 1);
    // The failure happens while events are delivered, where no caller of SetState could catch it.
    // It therefore reaches the user through ShowError, and the stub puts "error " in front of the
    // message.
    EXPECT_EQ(Dialogs.Asked[0], QStringLiteral("error TWAIN Error: 5"));
    EXPECT_EQ(twain->State, 3);
    EXPECT_TRUE(Log.contains(QStringLiteral("OnClose")));
}

// ---------------------------------------------------------------------------------------
// BMP files of native transfers

namespace {

// Owns one global memory block and frees it at the end of the scope, also when a conversion
// throws. Tests hand out only the handle, so it must not be used after the Block is gone.
struct Block {
    TW_HANDLE handle;
    explicit Block(size_t size) : handle(TwainGlobalAlloc(size)) {}
    ~Block() { TwainGlobalFree(handle); }
    BITMAPINFOHEADER& Header() { return *static_cast<BITMAPINFOHEADER*>(TwainGlobalLock(handle)); }
};

// Copies the bytes because the BMP file header has its numbers at offsets such as 2 and 10, which
// are not aligned for a direct read. The result is in the machine's byte order, so it matches the
// file on little-endian machines.
uint32_t U32(const QByteArray& bytes, int at)
{
    uint32_t v;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

} // namespace

TEST(DIBToBMPStream, HeaderTable)
{
    // The offset is 14 bytes of file header plus 40 of info header, palette and masks. For 8 bits
    // that is 54 + 256 * 4 = 1078, and 1000 image bytes make a file of 2078. Rows with ok false
    // leave both results at 0, as they are not looked at.
    struct Case {
        const char* name;
        int width, height, bits;
        uint32_t sizeImage, clrUsed, compression;
        size_t extra; // bytes of the block beyond header, palette and image
        int64_t blockShort; // bytes missing from the block
        bool ok;
        uint32_t offset;
        uint32_t fileSize;
    } cases[] = {
        {"24-bit", 1000, 1000, 24, 1000000, 0, 0, 0, 0, true, 54, 1000054},
        {"8-bit", 100, 10, 8, 1000, 0, 0, 0, 0, true, 1078, 2078},
        {"image size 0 computed", 101, 10, 24, 0, 0, 0, 0, 0, true, 54, 54 + 304 * 10},
        {"biClrUsed 16 honoured", 100, 10, 8, 1000, 16, 0, 0, 0, true, 118, 1118},
        {"1-bit", 33, 2, 1, 0, 0, 0, 0, 0, true, 62, 62 + 16},
        {"bit fields", 10, 10, 32, 400, 0, 3, 0, 0, true, 66, 466},
        {"spare bytes stay out", 10, 10, 24, 320, 0, 0, 100, 0, true, 54, 374},
        {"image larger than block", 1000, 1000, 24, 1000000, 0, 0, 0, 1, false, 0, 0},
        {"palette larger than block", 4, 4, 8, 16, 0, 0, 0, 1000, false, 0, 0},
        {"too many colours", 4, 4, 4, 8, 17, 0, 0, 0, false, 0, 0},
        {"unknown bit count", 4, 4, 7, 16, 0, 0, 0, 0, false, 0, 0},
        {"compressed without size", 4, 4, 8, 0, 0, 1, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A count in the header wins over the full palette of the bit depth: 16 used colours take
        // 64 bytes and move the pixels to 118, where a full 8-bit palette would put them at 1078.
        const uint64_t colours = c.clrUsed ? c.clrUsed : (c.bits <= 8 ? (1u << c.bits) : 0);
        // Compression 3 puts three 4-byte colour masks between header and pixels, which makes the
        // offset 66 in the bit fields row.
        const uint64_t masks = c.bits > 8 && c.compression == 3 ? 12 : 0;
        // Rows are padded to whole 4-byte units. 101 pixels of 24 bits are 2424 bits, which need
        // 76 units or 304 bytes, and 33 pixels of 1 bit need 8 bytes.
        const uint64_t rowBytes = ((uint64_t(c.width) * c.bits + 31) / 32) * 4;
        const uint64_t image = c.sizeImage ? c.sizeImage : rowBytes * uint64_t(c.height);
        const int64_t size = int64_t(40 + 4 * colours + masks + image + c.extra) - c.blockShort;
        // At least the 40 header bytes are allocated, since the fields are written below in every
        // row. The shortest row, the one with the cut palette, still has 40 + 1024 + 16 - 1000 =
        // 80.
        Block block(size_t(std::max<int64_t>(size, 40)));
        BITMAPINFOHEADER& h = block.Header();
        h.biSize = 40;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biPlanes = 1;
        h.biBitCount = uint16_t(c.bits);
        h.biCompression = c.compression;
        h.biSizeImage = c.sizeImage;
        h.biClrUsed = c.clrUsed;
        auto* last = static_cast<unsigned char*>(TwainGlobalLock(block.handle)) + TwainGlobalSize(block.handle) - 1;
        *last = 0xA5;
        if (!c.ok) {
            EXPECT_FALSE(testsupport::ErrorOf([&] { TTwain::DIBToBMPStream(block.handle); }).isEmpty());
            continue;
        }
        const auto stream = TTwain::DIBToBMPStream(block.handle);
        const QByteArray bytes = stream->Memory();
        EXPECT_EQ(bytes.left(2), QByteArray("BM"));
        EXPECT_EQ(uint32_t(bytes.size()), c.fileSize);
        EXPECT_EQ(U32(bytes, 2), c.fileSize);
        EXPECT_EQ(U32(bytes, 10), c.offset);
        // The info header must arrive unchanged, even where biSizeImage is 0 and the size had to
        // be computed.
        EXPECT_EQ(bytes.mid(14, 40), QByteArray(reinterpret_cast<const char*>(&h), 40));
    }
    // A block smaller than the header itself, and the empty handle.
    Block tiny(20);
    EXPECT_FALSE(testsupport::ErrorOf([&] { TTwain::DIBToBMPStream(tiny.handle); }).isEmpty());
    EXPECT_FALSE(testsupport::ErrorOf([&] { TTwain::DIBToBMPStream(0); }).isEmpty());
    Block wide(40 + 16);
    // Only the first field is wrong: the header claims 200 bytes in a block of 56. The 16 image
    // bytes would fit behind a normal header of 40, so the error must come from checking biSize.
    wide.Header() = BITMAPINFOHEADER{200, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0};
    EXPECT_FALSE(testsupport::ErrorOf([&] { TTwain::DIBToBMPStream(wide.handle); }).isEmpty());
}
