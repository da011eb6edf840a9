// The report module as the program runs it: registered among the presentation modules, it
// is loaded by the program settings, and "Export..." of an album window's presentation
// opens its dialog on the output page with the stored template; "Speichern ..." writes a
// PDF in which pdftotext finds the presentation's picture titles in their order.

#include "AlbumTestSupport.h"

#include "app/core/ProgSettings.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/PresentationMenus.h"
#include "common/base/XTextHelpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

using namespace uitest;

namespace {

// The length counts UTF-8 bytes, not characters, and goes low byte first, which is why the high
// byte is prepended before the low one. For 300 bytes (0x012C) the data starts with 2C 01. Two
// bytes hold lengths up to 65535.
QString HexSettings(const QString& Path)
{
    // The report module's settings: the template path with its 16-bit length.
    QByteArray bytes = Path.toUtf8();
    const int n = int(bytes.size());
    bytes.prepend(char((n >> 8) & 0xFF));
    bytes.prepend(char(n & 0xFF));
    return StrToHex(bytes);
}

// Prepares the registry and a template folder before a test creates the main window, so that the
// program settings find the modules and the template there.
class ReportExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Presentations"), true));
        // The presentation modules of the build, as fotarium-register lists them.
        for (const char* name : {"orvelablog", "orveladia", "orvelaprint", "orvelaweb"}) {
            // Modules that were not built are left out and not counted, so the later comparison
            // with registered holds for partial builds too.
            const QString library = platform::buildinfo::BinDir() + QStringLiteral("/lib%1.so").arg(QLatin1String(name));
            if (QFile::exists(library)) {
                reg.WriteString(QLatin1String(name), library);
                ++registered;
            }
        }
        // Registered without an existence check, because the test cannot do without this module.
        // It is written last, yet must come out first in the settings.
        reg.WriteString(QStringLiteral("orvelareport"),
                        platform::buildinfo::BinDir() + QStringLiteral("/" APP_UI_TESTS_REPORT_MODULE));
        ++registered;
        reg.CloseKey();
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings"), true));
        reg.WriteString(QStringLiteral("TemplatePath"), templates.path());
        reg.CloseKey();
        // QFile::copy does not create folders, so the target folder has to exist first.
        QDir().mkpath(templates.filePath(QStringLiteral("report")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(APP_UI_TESTS_REPORT_TEMPLATES "/Bildliste.fr3"), Template()));
    }
    // One path serves as copy target, stored setting and expected dialog text, so the three cannot
    // drift apart.
    QString Template() const { return templates.filePath(QStringLiteral("report/Bildliste.fr3")); }

    TLocalAlbums albums;
    int registered = 0;
    QTemporaryDir templates;
    QTemporaryDir out;
};

} // namespace

TEST_F(ReportExportWindowTest, ExportOfAPresentationWritesAPdfOfItsPictures)
{
    const QString file = albums.NewAlbum(QStringLiteral("Bericht.ova"));
    QList<int> ids;
    const QStringList titles{QStringLiteral("Gipfelkreuz"), QStringLiteral("Almwiese"), QStringLiteral("Bergsee"),
                             QStringLiteral("Hüttenabend")};
    {
        // The block closes the database and drops its pointer before the main window opens the
        // same file.
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        for (int i = 0; i < titles.size(); ++i)
            ids << albums.AddPicture(db.Get(), titles[i], 45026.5 + i, QColor::fromHsv(60 * i, 160, 200))->GetId();
        albums.Close(db);
    }
    TMainForm main{QStringList()};
    main.resize(1280, 860);
    main.show();
    QCoreApplication::processEvents();
    main.Logic().OpenAlbum(file, false);
    // Lets work queued by opening the album finish before the active album window is asked for.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    TAlbumForm* form = main.ActiveAlbumForm();
    ASSERT_TRUE(form);
    TAlbumPresentations& presentations = form->Logic().Presentations;
    ASSERT_TRUE(presentations.FPresentation);
    presentations.AddPicturesToPresentation(ids);
    // Stored under 6, the module id that the report module is checked to return below.
    presentations.FPresentation->SetConfig(6, HexSettings(Template()));

    // The program settings found the module and sorted it first; its menu offers "Export...".
    ASSERT_EQ(GetProgSettings()->GetOutputModuleCount(), registered);
    EXPECT_EQ(GetProgSettings()->GetOutputModule(0)->GetModuleId(), 6);
    QMenu* module = nullptr;
    // Module entries are tagged from 1, so tag 1 with a sub-menu is the module at index 0.
    for (QAction* a : form->findChild<QMenu*>(QStringLiteral("miPresentation"))->actions())
        if (TagOf(a) == 1 && a->menu())
            module = a->menu();
    ASSERT_TRUE(module);
    QAction* exportAction = module->actions().last();
    EXPECT_EQ(TagOf(exportAction), PresCommandExport);

    // The user: Save on the output page, the PDF's name in the save dialog (the program's
    // dialogs, which the module uses, are scripted), then Cancel.
    const QString pdf = out.filePath(QStringLiteral("Bericht.pdf"));
    albums.dialogs.ExpectSaveFile(pdf, 0);
    QStringList seen;
    // 0 waits for the dialog to be ready, 1 means Save was clicked, 3 means Cancel was clicked.
    // The value 2 is not used.
    int stage = 0;
    int steady = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer user;
    user.setInterval(20);
    // trigger() does not return while the modal dialog is open, so the user's steps run from a
    // timer that the dialog's own event loop keeps serving.
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        // After 30 seconds the test fails with a list of the visible windows, and each further
        // tick closes the current modal window so that trigger() can return instead of hanging.
        if (clock.elapsed() > 30000) {
            QStringList shown;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible())
                    shown << top->objectName() + u':' + QString::fromLatin1(top->metaObject()->className()) + u':' +
                                 top->windowTitle();
            ADD_FAILURE() << "stuck at " << qPrintable(w->objectName()) << " stage " << stage << " "
                          << qPrintable(shown.join(u' '));
            w->close();
            return;
        }
        // Other modal windows, such as one showing progress, are left alone until they go away.
        if (w->objectName() == u"DlgGeneralConfig") {
            auto* selection = w->findChild<QLabel*>(QStringLiteral("lblSelection"));
            auto* save = w->findChild<QPushButton*>(QStringLiteral("btnSave"));
            // Ready once the report database is filled (its progress window disables the dialog).
            const bool ready = selection && save && save->isVisible() && w->isEnabled() &&
                               selection->text() == Template();
            // Five ready ticks in a row, about 100 ms, are required; one tick that is not ready
            // starts the count again. This avoids clicking in a short gap before the dialog is
            // disabled.
            steady = ready ? steady + 1 : 0;
            if (stage == 0 && steady >= 5) {
                seen << QStringLiteral("dialog ") + selection->text();
                // Set before the click is queued, so later ticks, including those during the save,
                // cannot click Save a second time.
                stage = 1;
                QTimer::singleShot(0, save, &QPushButton::click);
            } else if (stage == 1 && QFile::exists(pdf)) {
                stage = 3;
                QTimer::singleShot(0, w->findChild<QPushButton*>(QStringLiteral("btnCancel")), &QPushButton::click);
            }
            return;
        }
    });
    user.start();
    // Blocks until the dialog is closed; the timer must therefore be running before this call.
    exportAction->trigger();
    user.stop();
    // A run ended by the time limit stops at a lower stage and fails here as well.
    EXPECT_EQ(stage, 3);
    EXPECT_EQ(albums.dialogs.Asked, QStringList{"save Report speichern unter"});
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << qPrintable(albums.dialogs.Unexpected.join(u'\n'));
    EXPECT_TRUE(main.isEnabled());
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(seen, QStringList{"dialog " + Template()});

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // Without the tool only the text check is skipped; the expectations above have already been
    // evaluated.
    if (!text.waitForStarted() || !text.waitForFinished(30000))
        GTEST_SKIP() << "pdftotext is not there";
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    // Starting at -1 lets a title at position 0 pass. A missing title gives -1, which is never
    // greater than the previous position, and titles found at 10, 40 and 25 fail at the third.
    qsizetype at = -1;
    for (const QString& title : titles) {
        const qsizetype next = content.indexOf(title);
        EXPECT_GT(next, at) << qPrintable(title) << "\n" << qPrintable(content);
        at = next;
    }
    main.close();
}
