#pragma once
// The preferences of the current user, kept under HKEY_CURRENT_USER: standard maps, open
// and recent albums, default folders, view flags, design, thumbnail and slideshow
// settings, limits, map options, the coordinate display, panel states, update checks and
// window placements. Every change is written at once unless bracketed by BeginUpdate and
// EndUpdate.

#include "model/OrvelaLists.h"
#include "model/OrvelaOptions.h"
#include "platform/rtl/Classes.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

// A set of small numbered flags: flag n is bit n.
using TFlagSet = uint64_t;
constexpr TFlagSet FlagBit(int Flag) { return TFlagSet(1) << Flag; }
constexpr bool HasFlag(TFlagSet Set, int Flag) { return (Set & FlagBit(Flag)) != 0; }
// Flags From..To.
constexpr TFlagSet FlagRange(int From, int To)
{
    TFlagSet set = 0;
    for (int n = From; n <= To; ++n)
        set |= FlagBit(n);
    return set;
}

// Picture data fields that can be thumbnail details.
constexpr int pfTitle = 1;
constexpr int pfDate = 2;
constexpr int pfDescription = 3;
// ThumbDetailsDef flag 0: the detail list is a custom one.
constexpr int tdCustom = 0;

// Update check intervals.
constexpr uint8_t uciDaily = 1;
constexpr uint8_t uciWeekly = 2;
constexpr uint8_t uciMonthly = 3;
constexpr uint8_t uciManual = 255;

// The view flag that the loading always clears (the view of serial images).
constexpr int voSerialImages = 27;

// One stored window placement: 17 bytes in the registry.
struct TFormPlacementRecord {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint8_t State = 0; // 0 normal, 1 minimised, 2 maximised

    QByteArray ToBytes() const;
    static bool FromBytes(const QByteArray& Bytes, TFormPlacementRecord& Record);
};

// Pulls a stored placement onto a desktop of the given size and answers the left edge to
// use: for a maximised or minimised window stored on a second monitor (Left at or beyond
// the first monitor's width) the window is moved there.
TFormPlacementRecord FitPlacementOnDesktop(const TFormPlacementRecord& Stored, const QSize& Desktop);

QString UpdateIntervalName(uint8_t Interval);

extern const char* const SErrorOpeningKey;        // "Error opening key ''%s''."
extern const char* const SErrorDeletingKey;       // "Error deleting key \"%s\"."
extern const char* const SErrorSavingUserPrefs;   // "Error saving current user preferences:\r\n%s"
extern const char* const SErrorLoadingUserPrefs;  // "Error loading current user preferences:\r\n%s"

class TUserSettings : public TObject {
public:
    TUserSettings();
    ~TUserSettings() override;
    TUserSettings(const TUserSettings&) = delete;
    TUserSettings& operator=(const TUserSettings&) = delete;

    void BeginUpdate();
    void EndUpdate();
    void Load();
    void Save();

    bool GetNewVersion() const { return NewVersion; }

    void GetStandardMaps(QStringList& List) const { List = StandardMaps; }
    void SetStandardMaps(const QStringList& List);
    void GetOpened(QStringList& List) const { List = Opened; }
    void SetOpened(const QStringList& List);

    int GetRecentCount() const { return int(Recent.size()); }
    QString GetRecent(int Index) const { return Recent.at(Index); }
    void AddRecent(const QString& FileName);
    void RemoveRecent(const QString& FileName);
    int GetMaxRecent() const { return MaxRecent; }
    void SetMaxRecent(int Count);

    QString GetDirectory(int Purpose) const;
    void SetDirectory(int Purpose, const QString& Path);

    int GetBackupCopies() const { return BackupCopies; }
    void SetBackupCopies(int Value);
    TFlagSet GetViewOpts() const { return ViewOpts; }
    void SetViewOpts(TFlagSet Value);
    uint8_t GetViewImageState() const { return ViewImageState; }
    void SetViewImageState(uint8_t Value);
    TFlagSet GetProgOptions() const { return ProgOptions; }
    void SetProgOptions(TFlagSet Value);
    uint8_t GetDesignType() const { return DesignType; }
    void SetDesignType(uint8_t Value);
    int GetDesignIndex() const { return DesignIndex; }
    void SetDesignIndex(int Value);
    QString GetDesignFile() const { return DesignFile; }
    void SetDesignFile(const QString& Value);
    uint8_t GetViewQuality() const { return ViewQuality; }
    void SetViewQuality(uint8_t Value);
    int GetThumbSize() const { return ThumbSize; }
    void SetThumbSize(int Value);
    QSize GetThumbRatio() const { return ThumbRatio; }
    void SetThumbRatio(const QSize& Value);
    TFlagSet GetThumbDetailsDefault() const { return ThumbDetailsDef; }
    void SetThumbDetailsDefault(TFlagSet Set);
    // The list itself: changing it makes the details a custom list and saves.
    IOrvelaStringList* GetThumbDetails() const { return ThumbDetails.Get(); }
    IOrvelaSortOptions* GetSort() const { return Sort.Get(); }
    TFlagSet GetConfirmations() const { return Confirmations; }
    void SetConfirmations(TFlagSet Value);
    uint8_t GetMaxMemoryUsage() const { return MaxMemoryUsage; }
    void SetMaxMemoryUsage(uint8_t Value);
    int GetMaxUndoSteps() const { return MaxUndoSteps; }
    void SetMaxUndoSteps(int Value);
    int GetDiaDuration() const { return DiaDuration; }
    void SetDiaDuration(int Value);
    int GetDiaTransition() const { return DiaTransition; }
    TFlagSet GetMapOptions() const { return MapOptions; }
    void SetMapOptions(TFlagSet Value);
    int GetMapThumbSize() const { return MapThumbSize; }
    void SetMapThumbSize(int Value);
    QString GetCoordSystem() const { return CoordSystem; }
    void SetCoordSystem(const QString& Value);
    uint8_t GetCoordFormat() const { return CoordFormat; }
    void SetCoordFormat(uint8_t Value);
    uint8_t GetPanelRollupState(int Panel) const;
    void SetPanelRollupState(int Panel, uint8_t State);
    int32_t GetPanelSize(int Panel) const;
    void SetPanelSize(int Panel, int32_t Size);
    uint32_t GetCropRatio() const { return CropRatio; }
    void SetCropRatio(uint32_t Value);
    uint8_t GetUpdateCheckInterval() const { return UpdateCheckInterval; }
    void SetUpdateCheckInterval(uint8_t Value);
    TDateTime GetLastUpdateCheck() const { return LastUpdateCheck; }
    void SetLastUpdateCheck(TDateTime Value);
    bool GetExtendedExport() const { return ExtendedExport; }

    // SkinForm: the skinned frame whose window state counts, or null.
    void SaveFormPlacement(QWidget* Form, QWidget* SkinForm = nullptr);
    bool LoadFormPlacement(QWidget* Form, QWidget* SkinForm = nullptr);

private:
    void ThumbDetailsChanged();
    void SortChanged();
    // Saves unless the value is the same.
    template <class T>
    void Change(T& Field, const T& Value);

    void LoadStandardMaps();
    void SaveTo();

    bool Loading = false;
    int UpdateCount = 0;
    bool NewVersion = true;
    QStringList StandardMaps;
    QStringList Opened;
    QStringList Recent;
    int MaxRecent = 4;
    int BackupCopies = 3;
    QString Directory[4];
    TFlagSet ViewOpts = 0;
    uint8_t ViewImageState = 0;
    TFlagSet ProgOptions = 0;
    uint8_t DesignType = 0;
    int DesignIndex = 0;
    QString DesignFile;
    uint8_t ViewQuality = 1;
    int ThumbSize = 105;
    QSize ThumbRatio{4, 3};
    TFlagSet ThumbDetailsDef = 0;
    ComPtr<TOrvelaStringList> ThumbDetails;
    ComPtr<TOrvelaSortOptions> Sort;
    TFlagSet Confirmations = 0;
    uint8_t MaxMemoryUsage = 40;
    int MaxUndoSteps = 100;
    int DiaDuration = 5;
    int DiaTransition = -1;
    TFlagSet MapOptions = 0;
    int MapThumbSize = 75;
    QString CoordSystem;
    uint8_t CoordFormat = 0;
    uint8_t PanelRollupStates[4] = {0, 0, 0, 0};
    int32_t PanelSizes[4] = {0, 0, 0, 0};
    uint32_t CropRatio = 0;
    uint8_t UpdateCheckInterval = 2;
    TDateTime LastUpdateCheck = 0;
    bool ExtendedExport = false;
};
