/*
 * Gives a test its own temporary folder and swaps the module's check for a writable folder for one
 * that counts its calls and can be switched off. SetUp installs that check and shortens the lock
 * time-out; TearDown puts the previous check back. Tests make an album with NewAlbum, which leaves
 * it closed, then reopen it through Open and read any warnings from lastError.
 */
#pragma once
// Albums in a temporary folder, with the writability probe and the session time-out
// under the test's control.

#include "modules/dblocal/NXAlbumFiles.h"
#include "modules/dblocal/NXSession.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class AlbumFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda holds a pointer to this fixture, so TearDown has to restore the old probe
        // before the object dies. The flag can only forbid writing: true still leaves the decision
        // to the folder's real permissions.
        oldProbe_ = SetAlbumWritableProbe([this](const QString& folder) {
            ++probeCalls;
            return writable && QFileInfo(folder).isWritable();
        });
        // Lock conflicts answer at once instead of after 20 s.
        SetTimeout(0);
    }
    void TearDown() override { SetAlbumWritableProbe(oldProbe_); }

    static void SetTimeout(int seconds)
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Databases\\Nexus"), true));
        reg.WriteInteger(QStringLiteral("Timeout"), seconds);
        reg.CloseKey();
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // A new album as the module makes it: files, then opened with the identifier, first
    // values set, closed.
    QString NewAlbum(const QString& name = QStringLiteral("Reise.ova"),
                     const QString& identifier = QStringLiteral("{11111111-2222-3333-4444-555555555555}"))
    {
        const QString file = Path(name);
        CreateLocalAlbumFiles(file);
        QString error;
        auto store = OpenLocalAlbumStore(file, identifier, error, 0, false);
        FinishNewAlbum(*store);
        store->Close();
        return file;
    }

    std::unique_ptr<TLocalAlbumStore> Open(const QString& file, int backupCount = 0, bool readOnly = false)
    {
        QString error;
        // An opening may succeed and still fill error with warnings. When it throws, lastError
        // keeps the text of the opening before.
        auto store = OpenLocalAlbumStore(file, QString(), error, backupCount, readOnly);
        lastError = error;
        return store;
    }

    static QStringList Files(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Runs a program; answers its standard output and error.
    static QString Run(const QString& program, const QStringList& args, int* exitCode = nullptr)
    {
        QProcess p;
        p.start(program, args);
        // Waits a minute at most.
        p.waitForFinished(60000);
        if (exitCode)
            *exitCode = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    }

    static void SetName(TLocalAlbumStore& store, const QString& name)
    {
        // Comes before Edit, so a read-only album is refused before its settings row enters edit
        // mode.
        store.CheckWritable();
        auto& t = store.Settings();
        t.Edit();
        t.SetField(QStringLiteral("Name"), name);
        t.Post();
        store.NotifyModified();
    }

    testsupport::ScopedRegistryDir registry;
    QTemporaryDir dir;
    bool writable = true;
    int probeCalls = 0;
    QString lastError;

private:
    TWritableProbe oldProbe_;
};
