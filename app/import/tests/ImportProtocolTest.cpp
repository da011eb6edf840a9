// The import protocol: groups, check states, the saved text and copying the checked files.

#include "app/import/ImportProtocol.h"
#include "model/DialogService.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& Path, const QByteArray& Data)
{
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
}

QByteArray Sha256(const QByteArray& Data)
{
    return QCryptographicHash::hash(Data, QCryptographicHash::Sha256).toHex();
}

TEST(ImportProtocol, GroupsMergeWithoutRegardToCase)
{
    TImportProtocol p;
    p.AddEntry(QStringLiteral("Unknown file format"), QStringLiteral("/a/x.bin"));
    p.AddEntry(QStringLiteral("UNKNOWN FILE FORMAT"), QStringLiteral("/a/y.bin"));
    p.AddEntry(QStringLiteral("Unknown file format"), QStringLiteral("/a/x.bin"));
    ASSERT_EQ(p.Groups().size(), 1u);
    EXPECT_EQ(p.Groups()[0].Text, QStringLiteral("Unknown file format")) << "the first caption seen";
    EXPECT_EQ(p.GetEntryCount(), 4) << "the same text may stand twice";
}

TEST(ImportProtocol, SavesTheSortedTreeAsUtf8WithCrLfAndTabs)
{
    QTemporaryDir dir;
    TImportProtocolDlg dlg;
    dlg.AddEntry(QStringLiteral("Unknown file format"), QStringLiteral("/fotos/notiz.txt"));
    dlg.AddEntry(QStringLiteral("Skipped folders"), QStringLiteral("/album/Thumbs"));
    dlg.AddEntry(QStringLiteral("Unknown file format"), QString::fromUtf8("/fotos/Łódź.xyz"));
    dlg.AddEntry(QStringLiteral("Skipped folders"), QStringLiteral("/album/Bilder"));
    dlg.FormShow();
    TScriptedDialogService dialogs;
    TScopedDialogService scope(&dialogs);
    const QString target = dir.filePath(QStringLiteral("protocol.txt"));
    dialogs.ExpectSaveFile(target);
    dlg.btnSave->click();
    EXPECT_TRUE(dialogs.Finished());
    EXPECT_EQ(dialogs.LastFileRequest.Options & fdoOverwritePrompt, fdoOverwritePrompt);
    EXPECT_EQ(dialogs.LastFileRequest.DefaultExt, QStringLiteral("txt"));
    EXPECT_EQ(ReadAll(target), ReadAll(QStringLiteral(IMPORT_TESTS_DATA "/protocol.txt")));

    dialogs.ExpectSaveFile(QString());
    dlg.btnSave->click();
    EXPECT_TRUE(dialogs.Finished()) << "cancel writes nothing";

    dialogs.ExpectSaveFile(dir.filePath(QStringLiteral("missing/sub/protocol.txt")));
    dialogs.ExpectMessage(mrOK);
    dlg.btnSave->click();
    EXPECT_TRUE(dialogs.Finished()) << "a file that cannot be created shows the error";
    EXPECT_TRUE(dlg.isVisible() || !dlg.result());
}

TEST(ImportProtocol, CheckStatesAndTheCopyButton)
{
    TImportProtocolDlg dlg;
    dlg.AddEntry(QStringLiteral("G"), QStringLiteral("/a"));
    dlg.AddEntry(QStringLiteral("G"), QStringLiteral("/b"));
    dlg.FormShow();
    TImportProtocol& p = dlg.Protocol();
    EXPECT_TRUE(dlg.btnCopyFiles->isEnabled()) << "enabled before any change";
    QTreeWidgetItem* group = dlg.trvProtocol->topLevelItem(0);
    group->setCheckState(0, Qt::Checked);
    EXPECT_EQ(p.CheckedCount(), 1) << "a group alone, not its entries";
    EXPECT_FALSE(p.IsChecked({0, 0}));
    EXPECT_TRUE(dlg.btnCopyFiles->isEnabled());
    group->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(dlg.btnCopyFiles->isEnabled());

    dlg.PopupAt({0, 0});
    dlg.mipSelectClick();
    dlg.PopupAt({0, -1});
    dlg.mipSelectSubsClick();
    EXPECT_EQ(p.CheckedCount(), 3) << "an already checked entry is not counted twice";
    EXPECT_EQ(group->child(1)->checkState(0), Qt::Checked);
    p.SetCheckedState({0, 1}, false, TImportProtocol::opToggle);
    EXPECT_EQ(p.CheckedCount(), 2);
    dlg.PopupAt({});
    dlg.mipDeselectSubsClick();
    EXPECT_EQ(p.CheckedCount(), 2) << "no node under the mouse";
}

TEST(ImportProtocol, CopiesCheckedEntriesUnderFreeNamesAndGoesOnAfterErrors)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("eins/bild.jpg"));
    const QString b = dir.filePath(QStringLiteral("zwei/bild.jpg"));
    WriteFile(a, "first picture");
    WriteFile(b, "second picture, longer");
    const QString missing = dir.filePath(QStringLiteral("drei/weg.jpg"));
    const QString out = dir.filePath(QStringLiteral("ziel"));
    QDir().mkpath(out);

    TImportProtocol p;
    p.AddEntry(QStringLiteral("Fehler"), a);
    p.AddEntry(QStringLiteral("Fehler"), missing);
    p.AddEntry(QStringLiteral("Fehler"), b);
    p.AddEntry(QStringLiteral("Fehler"), dir.filePath(QStringLiteral("unchecked.jpg")));
    p.SetSubtree({0, -1}, true);
    p.SetCheckedState({0, 3}, false);

    TScriptedDialogService dialogs;
    TScopedDialogService scope(&dialogs);
    dialogs.ExpectDirectory(true, out);
    dialogs.ExpectMessage(mrOK); // the missing source
    p.CopyFiles();
    EXPECT_TRUE(dialogs.Finished());
    EXPECT_EQ(dialogs.Asked.filter(QStringLiteral("weg.jpg")).size(), 1) << dialogs.Asked.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Sha256(ReadAll(out + QStringLiteral("/bild.jpg"))), Sha256("first picture"));
    EXPECT_EQ(Sha256(ReadAll(out + QStringLiteral("/bild-2.jpg"))), Sha256("second picture, longer"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2);

    // The folder is no longer empty: "Cancel" ends before anything is copied.
    dialogs.ExpectDirectory(true, out);
    dialogs.ExpectMessage(mrCancel);
    p.CopyFiles();
    EXPECT_TRUE(dialogs.Finished());
    EXPECT_TRUE(dialogs.Asked.last().contains(QStringLiteral("Selected folder is not empty. Continue?")));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2);
}

TEST(ImportProtocol, CancelInTheProgressStopsAfterTheCurrentFile)
{
    QTemporaryDir dir;
    TImportProtocol p;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        const QString path = dir.filePath(QStringLiteral("quelle/") + QLatin1String(name));
        WriteFile(path, name);
        p.AddEntry(QStringLiteral("G"), path);
    }
    p.SetSubtree({0, -1}, true);
    const QString out = dir.filePath(QStringLiteral("ziel"));
    QDir().mkpath(out);
    TScriptedDialogService dialogs;
    TScopedDialogService scope(&dialogs);
    dialogs.ExpectDirectory(true, out);
    dialogs.CancelProgressAt(1);
    p.CopyFiles();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("a.jpg")});
}

} // namespace
