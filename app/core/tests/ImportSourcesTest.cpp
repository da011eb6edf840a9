/*
 * Checks what an import entry removes when it is destroyed, and how the file dialog's filter text
 * is put together. Entries are built over files in a temporary directory inside short blocks, and
 * the files are looked for once the block has ended. The filter text is cut at its bars and
 * compared with what the graphic manager itself reports.
 */
#include "app/core/ImportSources.h"

#include "common/graphics/KorGraphics.h"
#include "controls/acquire/WiaComp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE returns from the enclosing function, which is why this returns void. A failure here
// is recorded but does not stop the calling test.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(ImportSourcesTest, EntriesOwnTheirTemporaryFileAndItem)
{
    QTemporaryDir dir;
    const QString temp = dir.filePath("clip.bmp");
    const QString picture = dir.filePath("picture.jpg");
    Touch(temp);
    Touch(picture);
    {
        // The inner block runs the destructor before the check below; that is what deletes the
        // file.
        TImportDataEntry entry(idkClipboard, QString(), temp, false);
        EXPECT_EQ(entry.Kind, idkClipboard);
    }
    EXPECT_FALSE(QFile::exists(temp));
    {
        // A file entry has no temporary file: the picture itself stays.
        TImportDataEntry entry(idkFile, picture, QString(), false);
        EXPECT_EQ(entry.Name, picture);
    }
    EXPECT_TRUE(QFile::exists(picture));
    {
        // A temporary file that went already is no failure.
        TImportDataEntry entry(idkClipboard, QString(), dir.filePath("gone.bmp"), false);
    }
    TImportDataEntry folder(idkFolder, dir.path(), QString(), true);
    EXPECT_TRUE(folder.IncludeSubfolders);

    platform::acquire::CameraFileEntry file;
    file.Folder = "/DCIM/100CANON";
    file.Name = "IMG_0001.JPG";
    auto item = std::make_unique<TWiaItem>(nullptr, file);
    // Kept before the move empties item, to show that the entry holds the very same object.
    TWiaItem* given = item.get();
    std::unique_ptr<TImportDataEntry> entry = TImportDataEntry::CreateForWiaItem(std::move(item));
    EXPECT_EQ(entry->Kind, idkWiaItem);
    EXPECT_TRUE(entry->Name.isEmpty());
    EXPECT_TRUE(entry->TempFile.isEmpty());
    EXPECT_EQ(entry->WiaItem.get(), given);
    EXPECT_EQ(entry->WiaItem->File.Name, "IMG_0001.JPG");
}

TEST(ImportSourcesTest, MediaFileFilter)
{
    const QStringList parts = BuildMediaFileFilter().split('|');
    // Labels and patterns alternate, so an odd count would mean a label without its pattern.
    ASSERT_EQ(parts.size() % 2, 0);
    QString extensions, pictures;
    GetKorGraphicManager()->GetExtensionList(2, extensions);
    GetKorGraphicManager()->GetDialogFilterText(false, 2, pictures);
    ASSERT_FALSE(extensions.isEmpty());
    const QStringList pictureParts = pictures.split('|');
    // Two parts for the combined entry, the manager's own, six for the three video pairs and two
    // for all files.
    EXPECT_EQ(parts.size(), 2 + pictureParts.size() + 6 + 2);
    EXPECT_EQ(parts[0], "All supported files");
    EXPECT_EQ(parts[1], extensions + ";*.mpeg;*.mpg;*.avi;*.wmv;*.asf;*.mov;*.movie;*.qt");
    EXPECT_TRUE(parts[1].contains("*.jpg", Qt::CaseInsensitive));
    EXPECT_EQ(parts.mid(2, pictureParts.size()), pictureParts);
    EXPECT_FALSE(pictures.contains("Graphics files")); // without the registry's own first entry
    EXPECT_EQ(parts.mid(2 + pictureParts.size()),
              (QStringList{"Video file (MPEG) (*.mpeg, *.mpg)", "*.mpeg;*.mpg", "Windows video (AVI) (*.avi, *.wmv)",
                           "*.avi;*.wmv;*.asf", "Quicktime Movie (*.mov, *.movie, *.qt)", "*.mov;*.movie;*.qt",
                           "All files (*.*)", "*.*"}));
}
