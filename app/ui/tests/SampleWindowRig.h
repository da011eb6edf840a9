#pragma once
// The program in this process as its body assembles it (the program's creators, the main
// window with its about box, preferences and quick reference, the full-screen window) on a
// copy of the sample album that the build made with the program's own sample maker. The
// registry is a copy of the build's, where the local module and the map and GPS components
// are registered; the home is the test's own; questions go to the scripted dialog service
// and modal dialogs to the modal catcher.

#include "app/ui/tests/ModalCatcher.h"

#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/FullScreenForm.h"
#include "app/ui/AboutBox.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/Preferences.h"
#include "app/ui/ProgramBody.h"
#include "app/ui/QuickRef.h"
#include "controls/skin/SkinLoader.h"
#include "model/DialogService.h"
#include "model/mapentries/MapEntry.h"
#include "platform/print/Printers.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Failures name texts as texts.
inline void PrintTo(const QString& Text, std::ostream* Os)
{
    *Os << '"' << Text.toStdString() << '"';
}

namespace uitest {

// Copies a folder with everything below it; false when something could not be copied.
inline bool CopyFolder(const QString& From, const QString& To)
{
    if (!QDir().mkpath(To))
        return false;
    QDirIterator it(From, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = To + path.mid(From.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

class TSampleRig {
public:
    TSampleRig()
        : dataHome_(qgetenv("XDG_DATA_HOME")), hadDataHome_(qEnvironmentVariableIsSet("XDG_DATA_HOME")),
          pdf_(qgetenv("FOTARIUM_PDF_PRINTER")), hadPdf_(qEnvironmentVariableIsSet("FOTARIUM_PDF_PRINTER"))
    {
        qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral(".local/share")).toUtf8());
        // A machine without printers still has the one that writes PDF files.
        qputenv("FOTARIUM_PDF_PRINTER", dir.filePath(QStringLiteral("printed.pdf")).toUtf8());
        platform::print::GetPrinter().Reset();
    }
    ~TSampleRig()
    {
        Close();
        SetDialogOwnerForms(nullptr, nullptr);
        fullScreen.reset();
        FreeGlobals();
        FinishMapEntries();
        GlobalCreators() = TGlobalCreators();
        if (hadDataHome_)
            qputenv("XDG_DATA_HOME", dataHome_);
        else
            qunsetenv("XDG_DATA_HOME");
        if (hadPdf_)
            qputenv("FOTARIUM_PDF_PRINTER", pdf_);
        else
            qunsetenv("FOTARIUM_PDF_PRINTER");
        platform::print::GetPrinter().Reset();
    }
    // Where the "PDF file" printer writes.
    QString PdfFile() const { return dir.filePath(QStringLiteral("printed.pdf")); }
    TSampleRig(const TSampleRig&) = delete;
    TSampleRig& operator=(const TSampleRig&) = delete;

    // The registry and the album copied, the program's parts made; false with the failure
    // added to the test.
    bool Prepare()
    {
        // The build's hives without the maps a sample made by ./run left for new users.
        const QDir build(QStringLiteral(APP_UI_TESTS_BUILD_REGISTRY));
        for (const QString& hive : build.entryList({QStringLiteral("*.reg")}, QDir::Files)) {
            QFile in(build.filePath(hive));
            QFile out(QDir(registry.path()).filePath(hive));
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
                ADD_FAILURE() << "cannot copy " << qPrintable(hive);
                return false;
            }
            bool skipping = false;
            for (const QByteArray& line : in.readAll().split('\n')) {
                if (line.startsWith('['))
                    skipping = line.contains("\\NewUserSettings\\StandardMaps]");
                if (!skipping)
                    out.write(line + '\n');
            }
        }
        const QString sample = QFileInfo(QStringLiteral(APP_UI_TESTS_SAMPLE_ALBUM)).absolutePath();
        if (!CopyFolder(sample, dir.filePath(QStringLiteral("album")))) {
            ADD_FAILURE() << "cannot copy the sample album from " << qPrintable(sample);
            return false;
        }
        File = dir.filePath(QStringLiteral("album/Sample.ova"));
        FreeGlobals();
        UseDesktopIconTheme();
        InstallProgramCreators();
        fullScreen = CreateFullScreenForm();
        return true;
    }

    // The main window of Size with the sample album open in it; none when it did not open.
    TAlbumForm* Open(QSize Size = QSize(1280, 860))
    {
        main = std::make_unique<TMainForm>(QStringList());
        SetDialogOwnerForms(main.get(), fullScreen.get());
        TMainForm* form = main.get();
        auto* quickRef = new TQuickRefForm(form, [form]() -> QWidget* { return form->ActiveAlbumForm(); });
        quickReference.reset(quickRef);
        quickRef->OnShowHelp = [form] { form->miHelpContentClick(); };
        quickRef->OnHidden = [form] { form->UpdateCheckMarks(); };
        form->OnToggleQuickReference = [quickRef] { quickRef->setVisible(!quickRef->isVisible()); };
        form->QuickReferenceVisible = [quickRef] { return quickRef->isVisible(); };
        form->OnShowAbout = [form] { ShowAboutDialog(form); };
        form->OnShowPreferences = [form](int Page) { ShowPreferences(form, Page); };
        main->resize(Size);
        main->show();
        QCoreApplication::processEvents();
        main->Logic().OpenAlbum(File, false);
        Settle();
        return main->AlbumForms().size() == 1 ? main->AlbumForms().first() : nullptr;
    }

    void Close()
    {
        if (fullScreen && fullScreen->IsVisible())
            fullScreen->CloseFullScreen();
        if (main) {
            main->close();
            main.reset();
        }
        quickReference.reset();
    }

    // Queued events and the windows' short timers, as after a user's action.
    static void Settle(int Rounds = 10)
    {
        for (int i = 0; i < Rounds; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedHomeDir home;
    QTemporaryDir dir;
    TScriptedDialogService dialogs;
    TScopedDialogService installed{&dialogs};
    TModalCatcher modals;
    QString File;
    std::unique_ptr<IFullScreenForm> fullScreen;
    std::unique_ptr<QWidget> quickReference;
    std::unique_ptr<TMainForm> main;

private:
    QByteArray dataHome_;
    bool hadDataHome_;
    QByteArray pdf_;
    bool hadPdf_;
};

} // namespace uitest
