#pragma once
// Files and folders dropped onto the album window: album files are opened in windows of
// their own, everything else is imported through the import run without the assistant.

#include "app/ui/AlbumImport.h"

#include <QStringList>

#include <functional>

// The defaults of an import without the assistant (drop, command line, devices).
void InitDropImportDefaults(TNewPictureDefaults& Defaults);

class TAlbumDrop {
public:
    explicit TAlbumDrop(TAlbumFormLogic& Logic) : logic_(Logic) {}

    // Whether a drag of these names is accepted.
    bool DragOver(const QStringList& Names);
    // Opens the album files and imports the rest; Link: the drop's effect is the link
    // effect, and the files stay where they are.
    void Drop(const QStringList& Names, bool Link, TAlbumImport& Import);
    // The sources of a list of names: files, and folders with their sub-folders.
    static TImportEntries SourcesOf(const QStringList& Names);

    // Opens an album file (the main window's OpenAlbum).
    std::function<void(const QString& FileName)> OpenAlbum;

private:
    bool IsAlbumFile(const QString& Name) const;
    TAlbumFormLogic& logic_;
};
