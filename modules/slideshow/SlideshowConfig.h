#pragma once
// The slideshow's settings: one general record per presentation and one record per item,
// both kept in the presentation under the module's number as hexadecimal digit pairs
// (the frame's settings record), and the table of transitions whose codes they carry.

#include "platform/com/Guid.h"
#include "platform/rtl/SysUtils.h"

#include <QString>

#include <array>
#include <cstdint>

// The number the slideshow keeps its settings under.
constexpr int SlideshowModuleId = 1;

// Map modes.
constexpr uint8_t mmNoMap = 0;
constexpr uint8_t mmOneMap = 1;
constexpr uint8_t mmPeriodMaps = 2;
// Start screens.
constexpr uint8_t ssSinglePicture = 2;
constexpr uint8_t ssSlideshow = 3;
constexpr uint8_t ssThumbnails = 4;
constexpr uint8_t ssMap = 5;
// Map kinds; any other value chooses automatically too.
constexpr int mkAutomatic = 0;
constexpr int mkGlobalMap = 1;
constexpr int mkAlbumMap = 2;
constexpr int mkProjectMap = 3;
// Audio modes.
constexpr uint8_t amNone = 0;
constexpr uint8_t amShowRecording = 1;
constexpr uint8_t amItemFiles = 2;
// An item's audio choice.
constexpr uint8_t iaDefault = 0;
constexpr uint8_t iaYes = 1;
constexpr uint8_t iaNo = 2;
// Transition codes: 0 random (in an item: the general transition), 1 to 10 the player's
// effects, 11 none.
constexpr uint8_t tcRandom = 0;
constexpr uint8_t tcNone = 11;

struct TGeneralConfig {
    uint8_t MapMode = mmNoMap;
    uint8_t StartScreen = ssSlideshow;
    bool UseMap = false;
    int32_t MapKind = -1; // no choice made yet
    QString MapFile;
    Guid ProjectUuid;
    Guid MapUuid;
    int32_t MapFirst = 0;
    int32_t MapLast = 0;
    int32_t Interval = 5;
    uint8_t TransType = tcRandom;
    bool IgnoreItemTransitions = false;
    uint8_t AudioMode = amNone;
    QString AudioFile;
    bool IgnoreItemAudio = false;
    int32_t JpegQuality = 80;
    QString DesignTemplate;
    QString DesignMode = QStringLiteral("1");
    QString DesignName;
    bool WriteProjector = false;
    bool WriteWebPages = false;
    bool ExportOriginal = false;
    bool EnableLinks = false;

    friend bool operator==(const TGeneralConfig&, const TGeneralConfig&) = default;
};

struct TItemConfig {
    int32_t Interval = 0;    // seconds; 0: the general display time
    uint8_t TransType = 0;   // 0: the general transition
    uint8_t ItemAudio = 0;   // iaDefault, iaYes, iaNo
    uint8_t ConvertAudio = 0; // the item dialog's choice; not stored

    friend bool operator==(const TItemConfig&, const TItemConfig&) = default;
};

// Never fails: a text that is empty, not hexadecimal or too short keeps the defaults of
// every field it does not reach; a malformed GUID text ends the reading there. The end of
// the map period comes last, so texts without it read it as 0.
TGeneralConfig DecodeGeneralConfig(const QString& Text);
// Raises ESettingsRecordError for a text longer than a record can hold.
QString EncodeGeneralConfig(const TGeneralConfig& Config);
TItemConfig DecodeItemConfig(const QString& Text);
QString EncodeItemConfig(const TItemConfig& Config);

struct TTransRec {
    uint8_t Code;
    const char* Name;
    const char* Second; // always empty
};
constexpr int TransitionCount = 13;
// Row 0 "Default" (for items), 1 "No transition", 2 "Random Selection", then the ten
// effects by code.
const std::array<TTransRec, TransitionCount>& TransitionTable();
// The name of a code's first row with that non-zero code; "Default" for 0 or an unknown code.
QString TransitionName(uint8_t Code);

// Minutes since 1899-12-30 00:00 of a local date-time: whole days times 1440 plus the hour
// and minute of the day.
int DateToMinutes(TDateTime DateTime);

// The quality pictures are written with: the setting kept between 15 and 100.
int EffectiveJpegQuality(const TGeneralConfig& Config);
