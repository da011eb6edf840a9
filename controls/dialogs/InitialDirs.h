#pragma once
// The folders the file and folder dialogs remember per application title and dialog
// caption, so that each opens where the user last confirmed a choice. One process-wide
// list, loaded on first use from HKEY_CURRENT_USER "SOFTWARE\Brevan\InitialDirs": one
// string value per entry, named by its position ("0", "1", ...), holding title ";"
// caption ";" folder. Every change rewrites the whole key. Registry failures are silent.

#include "platform/rtl/Classes.h"

#include <QString>

#include <memory>
#include <vector>

class TInitialDir : public TObject {
public:
    TInitialDir(const QString& AppTitle, const QString& Caption, const QString& Directory)
        : AppTitle(AppTitle), Caption(Caption), Directory(Directory)
    {
    }
    QString AppTitle;
    QString Caption;
    QString Directory;
};

using TInitialDirList = std::vector<std::unique_ptr<TInitialDir>>;

class TInitialDirs {
public:
    // The remembered folder; empty when the pair is not known. Title and caption are
    // compared without regard to case.
    static QString GetInitialDir(const QString& AppTitle, const QString& Caption);
    // Replaces the pair's folder or appends a new entry, then saves the whole list.
    static void SetInitialDir(const QString& AppTitle, const QString& Caption, const QString& Directory);
};

// The list, loaded on first use.
TInitialDirList& GetInitialDirList();
int IndexOfInitialDir(const QString& AppTitle, const QString& Caption);
// Reads the key again (creating it when missing): the text before the first ";" is the
// title, the next part the caption, all the rest the folder (";" included). A text
// without ";" gives an empty entry.
void LoadInitialDirs();
// Deletes the key, creates it again and writes every entry in list order.
void SaveInitialDirs();
