/*
 * Checks the life of the safety archives an album keeps in its backup folder. A writable opening
 * adds an archive numbered above the highest present. The first change then trims the folder to
 * the newest K, the second argument of Open, while closing without a change removes the new
 * archive again. The tests fill the folder beforehand, open, change and close an album, and
 * recognize archives by marker or by their bytes.
 */
#include "AlbumFixture.h"

#include "modules/dblocal/NXBackup.h"
#include "platform/zip/ZipArchive.h"

namespace {

// The whole content as bytes, so that an archive can be recognized after the rotation has given it
// another number.
QByteArray ReadAll(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

class NXBackupTest : public AlbumFixture {
protected:
    void SetUp() override
    {
        AlbumFixture::SetUp();
        album = NewAlbum();
        backup = Path(QStringLiteral("Reise-Fotoalbum-Dateien/Backup"));
    }

    // Archives 1..n as earlier openings would have left them (distinct contents).
    void MakeArchives(std::initializer_list<int> numbers)
    {
        for (int n : numbers) {
            platform::zip::ZipWriter w(SafetyBackupFileName(backup, n));
            // The marker holds the number at creation: after a rotation, archive 1 with marker "2"
            // is the former archive 2.
            w.AddData(QStringLiteral("marker"), QByteArray::number(n));
            w.Close();
        }
    }
    // Works for archives from MakeArchives; those an opening takes hold Album.db and no marker.
    QString Marker(int number) const
    {
        return QString::fromLatin1(platform::zip::ZipReader(SafetyBackupFileName(backup, number)).Read(QStringLiteral("marker")));
    }
    QStringList Archives() const { return Files(backup); }

    QString album;
    QString backup;
};

TEST_F(NXBackupTest, FirstChangeKeepsTheNewestArchives)
{
    MakeArchives({1, 2, 3});
    auto s = Open(album, 3);
    EXPECT_EQ(s->BackupNumber, 4);
    EXPECT_EQ(Archives(), (QStringList{"backup1.zip", "backup2.zip", "backup3.zip", "backup4.zip"}));
    // Read before the change, because the rotation then moves archive 4 to number 3.
    const QByteArray taken = ReadAll(SafetyBackupFileName(backup, 4));

    // With K = 3, archive 1 goes and 2, 3, 4 become 1, 2, 3. The number falls to 0, as no new
    // archive is pending any more.
    SetName(*s, QStringLiteral("Nachher"));
    EXPECT_EQ(s->BackupNumber, 0);
    EXPECT_EQ(Archives(), (QStringList{"backup1.zip", "backup2.zip", "backup3.zip"}));
    EXPECT_EQ(Marker(1), QStringLiteral("2"));
    EXPECT_EQ(Marker(2), QStringLiteral("3"));
    EXPECT_EQ(ReadAll(SafetyBackupFileName(backup, 3)), taken);

    // A second change in the same session must not rotate again, or another old archive would be
    // lost.
    SetName(*s, QStringLiteral("Noch einmal"));
    s->Close();
    EXPECT_EQ(Archives(), (QStringList{"backup1.zip", "backup2.zip", "backup3.zip"}));
}

TEST_F(NXBackupTest, ClosingWithoutChangeDropsTheArchive)
{
    MakeArchives({1, 2, 3});
    auto s = Open(album, 3);
    s->Close();
    EXPECT_EQ(Archives(), (QStringList{"backup1.zip", "backup2.zip", "backup3.zip"}));
    // Still the old archive 3: the unused archive 4 was removed without rotating the others.
    EXPECT_EQ(Marker(3), QStringLiteral("3"));
}

TEST_F(NXBackupTest, NoArchivesKept)
{
    auto s = Open(album, 0);
    // Even with K = 0 the opening takes an archive; it lasts until the first change.
    EXPECT_EQ(Archives(), QStringList{"backup1.zip"});
    SetName(*s, QStringLiteral("x"));
    EXPECT_EQ(Archives(), QStringList());
    s->Close();
    EXPECT_EQ(Archives(), QStringList());
}

TEST_F(NXBackupTest, NewArchiveIsNumberedAboveTheNewest)
{
    // With a gap the new archive still gets the highest number, so numbers stay in age
    // order and the rotation keeps the newest ones.
    MakeArchives({1, 3});
    auto s = Open(album, 5);
    EXPECT_EQ(s->BackupNumber, 4);
    SetName(*s, QStringLiteral("x"));
    // Three archives are within K = 5, so nothing is dropped or renumbered and the gap at 2 stays.
    EXPECT_EQ(Archives(), (QStringList{"backup1.zip", "backup3.zip", "backup4.zip"}));
    s->Close();

    // K = 2 over 1, 3, 4 and the new 5: the two newest (4 and 5) remain as 1 and 2.
    const QByteArray four = ReadAll(SafetyBackupFileName(backup, 4));
    auto t = Open(album, 2);
    EXPECT_EQ(t->BackupNumber, 5);
    const QByteArray five = ReadAll(SafetyBackupFileName(backup, 5));
    SetName(*t, QStringLiteral("y"));
    EXPECT_EQ(Archives(), (QStringList{"backup1.zip", "backup2.zip"}));
    EXPECT_EQ(ReadAll(SafetyBackupFileName(backup, 1)), four);
    EXPECT_EQ(ReadAll(SafetyBackupFileName(backup, 2)), five);
    // Counting continues from the highest number left, 2, not from the 5 used before.
    EXPECT_EQ(NextSafetyBackupNumber(backup), 3);
}

TEST_F(NXBackupTest, ReadOnlyAlbumTouchesNoBackup)
{
    MakeArchives({1});
    const QByteArray before = ReadAll(SafetyBackupFileName(backup, 1));
    writable = false;
    auto s = Open(album, 3);
    // K = 3 leaves room for another archive, so its absence comes from the album being read-only.
    EXPECT_EQ(s->BackupNumber, 0);
    s->Close();
    EXPECT_EQ(Archives(), QStringList{"backup1.zip"});
    EXPECT_EQ(ReadAll(SafetyBackupFileName(backup, 1)), before);
}

TEST_F(NXBackupTest, BackupsPassUnzipAndRestoreToAnAlbumThatOpens)
{
    {
        auto s = Open(album, 2);
        SetName(*s, QStringLiteral("Erste Änderung"));
        s->Close();
    }
    {
        // The archive is taken at opening, before this session's change, so it holds the name the
        // first session set.
        auto s = Open(album, 2);
        SetName(*s, QStringLiteral("Zweite Änderung"));
        s->Close();
    }
    ASSERT_EQ(Archives(), (QStringList{"backup1.zip", "backup2.zip"}));
    for (const QString& a : Archives()) {
        // Starts as a failure, so the check passes only if Run reports 0.
        int rc = -1;
        const QString out = Run(QStringLiteral("unzip"), {QStringLiteral("-t"), QDir(backup).filePath(a)}, &rc);
        EXPECT_EQ(rc, 0) << out.toStdString();
        platform::zip::ZipReader r(QDir(backup).filePath(a));
        // Stops here on a wrong count, since the next line reads the first entry.
        ASSERT_EQ(r.Entries().size(), 1); // the album's tables, without the thumbnails
        EXPECT_EQ(r.Entries()[0].Name, QStringLiteral("Album.db"));
    }
    // Archive 2 holds the state before the second change.
    const QString database = Path(QStringLiteral("Reise-Fotoalbum-Dateien/Datenbank"));
    platform::zip::ZipReader(SafetyBackupFileName(backup, 2)).ExtractAll(database, true);
    auto s = Open(album, 2);
    EXPECT_EQ(lastError, QString());
    EXPECT_EQ(s->Settings().AsString(QStringLiteral("Name")), QStringLiteral("Erste Änderung"));
}
