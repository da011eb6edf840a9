#pragma once
// The weblog package (TOutput of the weblog module): one presentation as a ZIP archive
// BLOG-yyyy-mm-dd-1.zip holding, per picture item i, "i.jpg" (scaled into 400 x 300) and
// "i_thm.jpg" (into 75 x 75), and last "blog.xml", the entries: a cover opens an entry
// with its title and text, the pictures after it are its images, the first map section
// with a route gives its waypoints.
//
// The pictures are scaled and encoded on all cores, a few ahead of the one being added
// (at most cores x 2 in memory), and added to the archive in presentation order, which
// writes each entry at once. The run shows a progress window whose Cancel ends it; a
// cancelled or failed run leaves neither its window, nor its temporary folder, nor a
// partial package.
//
// blog.xml is UTF-8; times are "dd.mm.yyyy hh:mm:ss" and numbers carry a point, whatever
// the regional settings.

#include "model/OrvelaModuleIntf.h"
#include "platform/com/ComPtr.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QSize>
#include <QString>

#include <functional>

class TKorBurner;
class TKorGraphic;
class TProgress;
class TspSkinData;
class QWidget;

extern const char* const SWeblog;             // "Weblog"
extern const char* const SBlogGeneratingFmt;  // "Generating %s"
extern const char* const SBlogTimeFormat;     // "dd.mm.yyyy hh:mm:ss"
extern const char* const SBlogMoveFailedFmt;  // "The package could not be moved to %s; it stays in %s."

// The package's file name on a date: BLOG-2026-12-20-1.zip.
QString BlogPackageName(const QDate& Date);
// A date-time as blog.xml writes it.
QString BlogTime(TDateTime Time);
// The scaled size of a picture: into 400 x 300 (Box) by one factor, enlarging too; halves to
// even, at least 1.
QSize BlogScaledSize(QSize Size, QSize Box);
// The burner's rule: a package fits when it is below 90 % of the free space (whole bytes).
bool BlogFitsOnMedium(int64_t PackageSize, int64_t FreeBytes);

class TOutput {
public:
    TOutput() = default;
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    void SetComposition(IOrvelaComposition* Composition) { composition_ = Composition; }
    void SetDatabase(IOrvelaDatabase* Database) { database_ = Database; }
    void SetObjectLoader(IObjectLoader* Loader, uint16_t PictureClass)
    {
        loader_ = Loader;
        pictureClass_ = PictureClass;
    }
    void SetSkin(uint8_t Kind, int Index, const QString& File)
    {
        skinKind_ = Kind;
        skinIndex_ = Index;
        skinFile_ = File;
    }

    // Writes the package and moves it into TargetFolder (when not empty; a free name is
    // taken when the name is taken). A failed move is reported and the package kept where
    // it is, named by PackageFile(). Burning is the module's part (BlogModule.h), done
    // while the package still lies in the temporary folder: with KeepForBurn the folder
    // stays until DeleteTemporaryFolder. False when the user cancelled.
    bool WritePackage(QWidget* Owner, const QString& TargetFolder, TspSkinData* Skin, bool KeepForBurn = false,
                      const QString& FirstText = QString(), const QString& FirstUser = QString());
    const QString& PackageFile() const { return packageFile_; }
    void DeleteTemporaryFolder();

    // For tests and benchmarks: the progress window as it shows, and how many threads
    // scale the pictures (0: one per core).
    std::function<void(TProgress&)> OnProgress;
    int Threads = 0;
    // The largest number of pictures in memory at once during the last run.
    int PeakPicturesInMemory() const { return peak_; }

private:
    void Run(TProgress* Progress, const QString& TargetFolder, const QString& FirstText, const QString& FirstUser);
    std::unique_ptr<TKorGraphic> CachedGraphic(int Id) const;

    ComPtr<IOrvelaComposition> composition_;
    ComPtr<IOrvelaDatabase> database_;
    ComPtr<IObjectLoader> loader_;
    uint16_t pictureClass_ = 0;
    uint8_t skinKind_ = 0;
    int skinIndex_ = 0;
    QString skinFile_;
    QString tempFolder_;
    QString packageFile_;
    int peak_ = 0;
};
