#pragma once
// The sources of a picture import (a file, a folder with or without its subfolders, a
// camera or scanner item, a picture taken from the clipboard), the file filter of the
// import's file dialog, and the test that tells an album's offline medium by its marker.

#include "platform/rtl/Classes.h"

#include <QString>

#include <cstdint>
#include <memory>

class TWiaItem; // controls/acquire/WiaComp.h

// Kinds of import sources.
constexpr uint8_t idkFile = 0;      // Name: the file
constexpr uint8_t idkFolder = 1;    // Name: the folder; IncludeSubfolders
constexpr uint8_t idkScanner = 2;   // nothing else
constexpr uint8_t idkWiaItem = 3;   // WiaItem
constexpr uint8_t idkWebcam = 4;    // nothing else
constexpr uint8_t idkClipboard = 5; // TempFile: the picture saved from the clipboard

class TImportDataEntry : public TObject {
public:
    TImportDataEntry(uint8_t Kind, const QString& Name, const QString& TempFile, bool IncludeSubfolders);
    // Kind 3 with the item, which the entry owns.
    static std::unique_ptr<TImportDataEntry> CreateForWiaItem(std::unique_ptr<TWiaItem> Item);
    // Deletes TempFile when there is one (best effort) and frees the item.
    ~TImportDataEntry() override;
    TImportDataEntry(const TImportDataEntry&) = delete;
    TImportDataEntry& operator=(const TImportDataEntry&) = delete;

    uint8_t Kind;
    QString Name;
    bool IncludeSubfolders;
    QString TempFile;
    std::unique_ptr<TWiaItem> WiaItem;
};

// "All supported files" (the readable picture formats and the video extensions), one
// entry per picture codec, the three video entries and "All files", as text and pattern
// pairs separated by "|".
QString BuildMediaFileFilter();

