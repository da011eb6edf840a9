#pragma once
// The open and save dialog's state without a widget: its options, the file types of the
// filter and the patterns in force, the default extension, the conversion settings offered
// for the chosen file type, which list items are shown, what OK does with the typed text,
// and the names it returns. TSkinedFileDialog owns one and shows it; tests drive it
// directly.

#include "common/graphics/KorGraphics.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// Option bits of the dialog.
enum TSkinedFileDialogOption : uint8_t {
    sfoOpen = 0,            // set by ExecuteOpenFileDialog
    sfoPictureImport = 1,   // "Read photos" and "Incl. subfolders"; OK returns no typed names
    sfoSave = 2,            // set by ExecuteSaveFileDialog
    sfoConversion = 3,      // colour depth, compression and quality
    sfoReadOnly = 4,        // "Open write-protected"
    sfoPreview = 5,         // the preview panel
    sfoMultiSelect = 6,
    sfoMustExist = 7,       // typed names must name existing files
    sfoOverwritePrompt = 8, // saving asks before an existing file is chosen
    sfoForceFilterExt = 9,  // the file type's extension is appended when the name's differs
};
using TSkinedFileDialogOptions = uint16_t;
constexpr TSkinedFileDialogOptions FileDialogOptionBit(TSkinedFileDialogOption Option)
{
    return TSkinedFileDialogOptions(1u << Option);
}

// The picture conversion a caller of a save gets: Formats (one format GUID per filter entry,
// in filter order) in; Format out; Compression and PixelFormat in as the values to
// preselect and out as the chosen ones; Quality out (the slider's position).
struct TFileSaveConversion {
    std::vector<Guid> Formats;
    Guid Format;
    uint8_t Compression = 0;
    TGPPixelFormat PixelFormat = 0;
    uint8_t Quality = 0;
};

extern const char* const SUnknownGraphicFormat; // "Unbekanntes Grafikformat"
extern const char* const SFileDoesNotExist;     // "Datei existiert nicht: "
extern const char* const SOverwriteFile;        // "Es exisitiert bereits eine Datei mit diesem Namen. Überschreiben?"
extern const char* const SEnterValidFileName;   // "Bitte geben Sie einen gültigen Dateinamen ohne Sonderzeichen ein."
extern const char* const SQualityLabel;         // "JPEG quality factor: 90"

// The extension of a name with its dot ("" without one), as the class library gives it.
QString FileNameExtension(const QString& Name);
// The name with its extension replaced by Ext (appended when it has none).
QString ChangeFileNameExtension(const QString& Name, const QString& Ext);
// The typed text as names: trimmed; a text starting with '"' is split at the blanks outside
// quotes, and each name loses one leading and one trailing quote and is trimmed again.
// Empty names are dropped.
QStringList SplitTypedFileNames(const QString& Typed);
// The label text up to and including ":", a blank and the position.
QString QualityLabelText(const QString& Label, int Position);

struct TFileFilterEntry {
    QString Description;
    QStringList Patterns;
};

class TFileDialogState {
public:
    TSkinedFileDialogOptions Options = 0;
    bool Has(TSkinedFileDialogOption Option) const { return (Options & FileDialogOptionBit(Option)) != 0; }
    // The caller's record, or none; not owned.
    TFileSaveConversion* Conversion = nullptr;

    const QString& DefaultExt() const { return defaultExt_; }
    // A "." is put in front of a text that lacks one.
    void SetDefaultExt(const QString& Ext);

    const QString& Filter() const { return filter_; }
    // "Description|*.a;*.b|..."; only a new text changes anything. In save mode the last
    // entry with a pattern of the default extension is chosen, else the first; then the
    // file-type change runs on TypedName. False when the text was the same.
    bool SetFilter(const QString& Text, QString& TypedName);
    const std::vector<TFileFilterEntry>& Entries() const { return entries_; }
    // -1 for none.
    int FilterIndex() const { return filterIndex_; }
    // Chooses an entry (Index below the count; -1 for none) and runs the file-type change.
    void SetFilterIndex(int Index, QString& TypedName);
    // The file type's patterns, or a typed mask.
    QStringList FilterExtensions;

    // The file-type change: the patterns of the chosen entry; a typed mask is cleared, and in
    // save mode a typed name gets the first pattern's extension; with a conversion record
    // the colour depths of the entry's codec (the record's or the last chosen), its
    // compressions and its quality range. Raises "Unbekanntes Grafikformat" for a format
    // the codec registry does not know.
    void FileTypeChanged(QString& TypedName);

    // Conversion settings of the chosen file type.
    std::vector<TGPPixelFormat> PixelFormats;
    int PixelFormatIndex = -1;
    std::vector<TKorCompressionType> Compressions;
    int CompressionIndex = -1;
    bool QualityEnabled = false;
    int QualityMin = 10;
    int QualityMax = 100;
    int QualityPosition = 80;
    // Chooses a colour depth (-1: none) and rebuilds the compressions.
    void SetPixelFormatIndex(int Index);
    void SetQualityPosition(int Position);
    QString QualityLabel = QString::fromUtf8(SQualityLabel);

    // Folders always; other items when no pattern is in force or the name matches one,
    // without regard to case.
    bool ShowsItem(const QString& FileName, bool IsFolder) const;
    // OK is possible: a folder row is chosen; a typed folder (see TypedFolder); in
    // picture-import mode a typed mask; else typed text.
    bool CanConfirm(const QString& Typed, bool FolderRowSelected, const QString& ListFolder = {}) const;
    // The existing folder that the typed text names (one name, relative to ListFolder when
    // that is a folder of the file system, absolute, or under "~"), or none.
    QString TypedFolder(const QString& Typed, const QString& ListFolder) const;

    enum TOkAction {
        okOpenFolder, // the chosen folder row is opened
        okOpenTypedFolder, // the typed folder (FileNames' only entry) is opened, the field cleared
        okApplyMask,  // the typed mask is the only pattern now: refill the list, clear the field
        okNothing,    // picture import takes no typed names
        okStay,       // the user declined to overwrite
        okClose,      // FileNames holds the full names
    };
    // Answers whether an existing file may be overwritten.
    using TConfirmOverwrite = std::function<bool(const QString& Question)>;
    // OK on the typed text. ListFolder is the list's folder path: names are expanded
    // against it when it is a folder of the file system (the process's working folder is
    // never changed), otherwise appended to it. Raises "Datei existiert nicht: " (must
    // exist) and the system's error with "Bitte geben Sie ..." for a name the file system
    // refuses; the check of a new name creates the file exclusively and removes it, so
    // nothing is left. On okClose the conversion record is filled.
    // FromNameField: Return in the file-name field, which works on the typed text alone
    // while there is any (a selected folder row does not count then).
    TOkAction Ok(const QString& Typed, bool FolderRowSelected, const QString& ListFolder,
                 const TConfirmOverwrite& ConfirmOverwrite, bool FromNameField = false);
    QStringList FileNames;

private:
    void RebuildCompressions();
    const TKorGraphicCodec* ConversionCodec() const;

    QString defaultExt_;
    QString filter_;
    std::vector<TFileFilterEntry> entries_;
    int filterIndex_ = -1;
};
