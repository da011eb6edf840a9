/*
 * Defines the abstract classes, identifiers, numeric codes and small value records through which
 * separately built modules work on one album. A module entry object opens an album, the album
 * hands out collections, and a collection walks or creates objects that lead on to further
 * collections, lists and rights. The work lies behind virtual functions, so slot numbers,
 * parameter types, record layouts and constant values together form the binary contract. A caller
 * sets the filter or sort options of a collection first, then calls First and Next until the
 * pointer is empty. Client and undo services are passed in when an album is opened.
 */
#pragma once
// The album model: the reference-counted interfaces through which the main program, the
// album database modules, the presentation modules and the backup module exchange albums
// and everything in them. Compiled into the program and into every module alike.
//
// Conventions every interface keeps (and every implementation must keep):
// - Slots 0 to 2 are IUnknown's; the operations follow in the declared order, which is
//   the slot order. Left-out slots are kept as Reserved... operations.
// - Integer is 32-bit signed (int); a truth value is 16 bits with true = -1 (WordBool),
//   callers test for non-zero; the one-byte flags of the sort options use true = 1.
// - Text is QString; an empty and a missing text are the same.
// - Attribute and option values are Variants: Unassigned means "no value given", Null
//   means "the field holds no value".
// - Date-times are TDateTime: days since 1899-12-30, the fraction being the time of day.
// - Interface results are ComPtr; empty (nil) when there is nothing to return.
//   Interface arguments are borrowed raw pointers.
// - An object is freed by the module that made it, at its last Release.
// - A failing operation of a database module has shown its error through IOrvelaClient
//   and ends with the silent abort (EAbort, OrvelaErrors.h), which no caller reports again.
// - Every change to an album keeps one order: refuse on a read-only album ("Photoalbum is
//   read-only."), record the undo snapshot (or open a compound step), change, set the
//   object's Modified and archive flag, update the deleted-object log (an added GUID leaves
//   it, a deleted one enters it with the time), then tell the album its content changed.
// - Collections are forward-only cursors: GetFilter (always the same filter), Clone,
//   First (evaluates now), FirstEx, Next (nil at the end and after), Add, AddWithIdentifier.

#include "common/base/XClasses.h" // IStream
#include "platform/com/ComPtr.h"
#include "platform/com/Unknwn.h"
#include "platform/com/Variant.h"

#include <QString>
#include <cstdint>


// 16-bit truth value of the interfaces: false 0, true -1.
using WordBool = int16_t;
// Minus one sets all 16 bits (0xFFFF), so its bitwise complement is exactly WordFalse. It does not
// equal the C++ value true: WordTrue == true compares -1 with 1 and fails, so test with IsTrue
// instead.
constexpr WordBool WordTrue = -1;
constexpr WordBool WordFalse = 0;
// A plain bool assigned to a WordBool would arrive as 1 and not as -1. Choosing between the two
// constants keeps the agreed value: ToWordBool(3 > 2) gives -1 and ToWordBool(false) gives 0.
constexpr WordBool ToWordBool(bool value) { return value ? WordTrue : WordFalse; }
// Zero alone is false. A true written as 1 by one side and as -1 by another therefore reads the
// same, which a comparison with WordTrue would not achieve.
constexpr bool IsTrue(WordBool value) { return value != 0; }

// One-byte truth value of the sort options: 1 is true, everything else false.
using ByteBool = uint8_t;


// The interfaces refer to each other in circles: IOrvelaDatabase returns an IOrvelaServer, which
// is defined much further down. These declarations let the virtual functions name such types in
// raw pointers and ComPtr results before the definitions follow. Code that calls into one of them
// needs the full class.
class IOrvelaIntList;
class IOrvelaFloatList;
class IOrvelaStringList;
class IOrvelaDateTimeList;
class IOrvelaFilter;
class IOrvelaSortOptions;
class IOrvelaSearchOptions;
class IOrvelaDbModule;
class IOrvelaDatabase;
class IOrvelaPictures;
class IOrvelaPicture;
class IOrvelaFolders;
class IOrvelaFolder;
class IOrvelaTags;
class IOrvelaTag;
class IOrvelaRoutes;
class IOrvelaRoute;
class IOrvelaWaypoints;
class IOrvelaProjects;
class IOrvelaProject;
class IOrvelaMaps;
class IOrvelaMap;
class IOrvelaMedia;
class IOrvelaMedium;
class IOrvelaCompositions;
class IOrvelaComposition;
class IOrvelaCompositionItem;
class IOrvelaSavedSearches;
class IOrvelaServer;
class IOrvelaAlbums;
class IOrvelaAlbum;
class IOrvelaTrustee;
class IOrvelaTrustees;
class IOrvelaUser;
class IOrvelaUsers;
class IOrvelaUserGroup;
class IOrvelaUserGroups;
class IOrvelaClient;
class IOrvelaUndo;

// ---------------------------------------------------------------------------------------
// Interface identifiers

constexpr Guid IID_IOrvelaDbModule = "{F0D4CCE4-B92C-4EE7-AB7C-FCA37FB0B907}"_guid;
// An identifier stands for one exact slot layout. If its text changes, a query from a module built
// with the old text misses the interface. If the slots change while the text stays, the query
// succeeds and the caller then jumps through a layout it does not know.
constexpr Guid IID_IOrvelaDatabase = "{5F3737D6-2BA7-49AA-A214-B0D09982D715}"_guid;
constexpr Guid IID_IOrvelaPictures = "{D178F126-3F58-48C6-8A9F-BD91066F5F6F}"_guid;
constexpr Guid IID_IOrvelaPicture = "{26025724-BF41-4A51-AF5E-637EF470029E}"_guid;
constexpr Guid IID_IOrvelaFolders = "{DFA09357-2995-4E98-AA21-789F5C526540}"_guid;
constexpr Guid IID_IOrvelaFolder = "{41B6B77E-38EE-4751-999D-EA11F85ACF12}"_guid;
constexpr Guid IID_IOrvelaTags = "{B3447944-9D41-4AF9-915B-9C15C3FFA2DB}"_guid;
constexpr Guid IID_IOrvelaTag = "{4813D626-177F-4E9D-A978-8D3D51EE4C04}"_guid;
constexpr Guid IID_IOrvelaRoutes = "{22D65541-6C59-48DC-8D03-53DEADD535A3}"_guid;
constexpr Guid IID_IOrvelaRoute = "{857916FC-46AA-427D-A83A-50D7E34B01FF}"_guid;
constexpr Guid IID_IOrvelaWaypoints = "{C7164EB2-B932-4211-9A1B-17D803A6176C}"_guid;
constexpr Guid IID_IOrvelaProjects = "{E6C6B341-472D-4267-B2B3-40A75D43FF22}"_guid;
constexpr Guid IID_IOrvelaProject = "{C4D58F0A-312B-4978-AE8A-F9AA58782CF6}"_guid;
constexpr Guid IID_IOrvelaMaps = "{5F8B0074-D27D-4BE4-AD54-3909F8F73199}"_guid;
constexpr Guid IID_IOrvelaMap = "{CD1F24ED-52F4-4E25-9BE8-670E8DF56713}"_guid;
constexpr Guid IID_IOrvelaMedia = "{D4F9F62C-DFDA-4817-A856-B17E7BE61A76}"_guid;
constexpr Guid IID_IOrvelaMedium = "{3446E7C3-A3BF-4177-9097-FFEB405DFB03}"_guid;
constexpr Guid IID_IOrvelaCompositions = "{7F8ECF6C-5081-46C8-87E2-4165416A6DED}"_guid;
constexpr Guid IID_IOrvelaComposition = "{F0CA635C-FEFD-4D4F-8707-11720AB14F72}"_guid;
constexpr Guid IID_IOrvelaCompositionItem = "{A316F442-A333-474C-9AE0-A0727D4A7F05}"_guid;
constexpr Guid IID_IOrvelaSavedSearches = "{1E38391A-4B2E-439A-AA9B-643D279AAE35}"_guid;
constexpr Guid IID_IOrvelaServer = "{D0FEA298-C7CE-45A3-BB34-8AA648ECC429}"_guid;
constexpr Guid IID_IOrvelaAlbums = "{F318985D-6D0A-4A7D-A4F1-FFFABB1CDC33}"_guid;
constexpr Guid IID_IOrvelaAlbum = "{0CF80910-6F42-41F1-9615-3D8AC483EB0F}"_guid;
constexpr Guid IID_IOrvelaTrustee = "{5767EC07-995E-41ED-B709-6FDE6FA90819}"_guid;
constexpr Guid IID_IOrvelaTrustees = "{F328D60B-BE27-476E-9550-45B47D45991D}"_guid;
constexpr Guid IID_IOrvelaUser = "{8E0A06EF-2F68-4D51-8722-88A2B9CEE8B3}"_guid;
constexpr Guid IID_IOrvelaUsers = "{D622A04D-1D95-41FE-B21A-8623C40B9E79}"_guid;
constexpr Guid IID_IOrvelaUserGroup = "{A24EE749-124C-4958-9AAC-C5562B4AA0F2}"_guid;
constexpr Guid IID_IOrvelaUserGroups = "{CD6876E7-7719-4D8F-8350-F7CE3E52EE0D}"_guid;
constexpr Guid IID_IOrvelaFilter = "{37231072-83DB-4045-A60D-F797821ED8B4}"_guid;
constexpr Guid IID_IOrvelaSortOptions = "{59D8F017-75F7-4F57-A526-F2FCCB1A721C}"_guid;
constexpr Guid IID_IOrvelaSearchOptions = "{6E6F34D8-12FC-49E5-BD81-322C4F607E0F}"_guid;
constexpr Guid IID_IOrvelaClient = "{375DC4CE-EC1C-4DA0-8DA8-E7823A12E085}"_guid;
constexpr Guid IID_IOrvelaUndo = "{DF3B0483-525C-4F72-9931-AF828B6BF504}"_guid;

// The value lists have no common list interface, so a query for the identifier is how to tell them
// apart behind an IUnknown pointer. OrvelaIntf.cpp checks at compile time that this value and the
// float list's differ.
constexpr Guid IID_IOrvelaIntList = "{C4529A0F-39CB-46E7-82A1-345D3C56E044}"_guid;
// The float list once shared the integer list's identifier; it has its own, so that a
// query can tell the two apart.
constexpr Guid IID_IOrvelaFloatList = "{71A49243-E4E0-47CC-B2B4-EC0802432795}"_guid;
constexpr Guid IID_IOrvelaStringList = "{BB0BBC0C-8195-4442-A050-672EE1B5F5ED}"_guid;
constexpr Guid IID_IOrvelaDateTimeList = "{CCB7B393-016B-4F3F-B5F4-586B0CDCCD68}"_guid;

// ---------------------------------------------------------------------------------------
// Codes shared by the model

// IOrvelaDatabase.GetDatabaseKind
constexpr uint8_t dbkLocal = 2;
// AlbumKindText in the helpers gives a text for these two numbers and an empty one otherwise, so a
// new kind needs an entry there too.
constexpr uint8_t dbkServer = 3;

// IOrvelaDatabase.GetCapabilities
constexpr int dbcOfflineMedia = 0x10;
constexpr int dbcBackup = 0x20;
constexpr int dbcOwnFolders = 0x40;
constexpr int dbcUpgradeSchema = 0x100;
// The bits add up to 0x10 + 0x20 + 0x40 + 0x100 = 0x170. Test one capability with a bitwise and:
// 0x170 & 0x100 is non-zero, while 0x170 & 0x80 is 0, as that bit has no name here. A new
// capability of local albums has to be added to this mask as well.
constexpr int dbcLocalAlbum = dbcOfflineMedia | dbcBackup | dbcOwnFolders | dbcUpgradeSchema; // $170
// With no bit set, a test for each of the capabilities above fails. Code that asks for the
// capability therefore skips offline media, backup, own folders and schema upgrade on a server
// album without having to ask for its kind.
constexpr int dbcServerAlbum = 0;

// IOrvelaDatabase.GetDirectory kinds
constexpr uint8_t dirGeneral = 1;
constexpr uint8_t dirPictures = 2;
constexpr uint8_t dirAudio = 3;
constexpr uint8_t dirMaps = 4;
constexpr uint8_t dirBackups = 9;
// The kinds have gaps (4 to 9, then 30), so treat them as keys and not as indexes into an array of
// directories.
constexpr uint8_t dirDatabase = 30;

// Filter states (IOrvelaFilter.GetState)
constexpr uint8_t fsPlain = 0;
// The values jump from 0 to 2. Modules exchange the state as a bare byte, so existing numbers have
// to stay as they are when a state is added.
constexpr uint8_t fsEmpty = 2;
constexpr uint8_t fsSearchResult = 3;
constexpr uint8_t fsLastAdded = 4;

// Picture types (IOrvelaPicture.GetPicType)
constexpr uint8_t picSingle = 0;
// The type is chosen at creation: Add and AddWithIdentifier of IOrvelaPictures take it, and
// IOrvelaPicture offers a getter but no setter.
constexpr uint8_t picMulti = 1;
constexpr uint8_t picVideo = 2;
constexpr uint8_t picOtherFile = 3;

// Presentation item types besides picture ids (IOrvelaCompositionItem.GetItemType)
constexpr int citCoverPage = -1;
// Both special types are negative because they share one int with picture ids in AddItem and
// InsertItem. Test for them before using an item type as an id, or -2 would be looked up as a
// picture.
constexpr int citMapSection = -2;

// Result codes of the picture batch operations
constexpr int brDone = 0;
// Success is 0, so a result list can be scanned for non-zero entries. ReportBatchErrors in the
// helpers writes a line for each of those, with the wording DbResultText gives for the code, so a
// new code needs its text there.
constexpr int brNotFound = 101;
constexpr int brNotForSeries = 1301;

// Offline medium types (IOrvelaMedium.GetMediumType)
constexpr uint8_t mtRemovable = 1;
constexpr uint8_t mtFolder = 2;

// Search criteria bits (IOrvelaSearchOptions.GetSearchCriteria)
constexpr int scFolders = 0x1;
// The criteria combine into one mask: tags together with a date are 0x2 | 0x1000 = 0x1002. The
// positions 0x40, 0x80, 0x200, 0x400 and 0x800 have no name here, so the bits are not a dense
// sequence to loop over.
constexpr int scTags = 0x2;
constexpr int scRoutes = 0x4;
constexpr int scProjects = 0x8;
constexpr int scFormats = 0x10;
constexpr int scFileSize = 0x20;
// This single bit stands for both the width and the height limits, which IOrvelaSearchOptions
// keeps as two separate records. Orientation has no criteria bit of its own in this list.
constexpr int scDimensions = 0x100;
constexpr int scDate = 0x1000;
constexpr int scSearchItems = 0x2000;

// Orientation bits of the search options
constexpr int orLandscape = 1;
constexpr int orPortrait = 16;
// 17 is 1 + 16, that is, both orientation bits. The number is written out and not combined from
// the two names, so it must follow by hand if either bit changes. Check a single orientation with
// a bitwise and, since 17 equals neither value.
constexpr int orAny = 17;

// Sort option bits (IOrvelaSortOptions.GetOptions)
constexpr int soCaseSensitive = 0x1;
// The options are a 32-bit int, so this bit leaves the value positive. Together with case
// sensitivity the mask is 0x8001.
constexpr int soNoOrder = 0x8000;

// Rights bits of trustees
constexpr uint32_t rtManageAlbums = 0x1;
// Bit 31 does not fit a positive int, so the constants are unsigned. The trustee operations take
// and return int, where this bit alone reads as -2147483648. Test it with a bitwise and against
// zero: a check such as rights > 0 is false for a mask that holds it.
constexpr uint32_t rtAdministrator = 0x80000000u;
constexpr uint32_t rtAlbumAccess = 0x80;
constexpr uint32_t rtAlbumMaps = 0x10;
constexpr uint32_t rtAlbumKeywords = 0x20;
constexpr uint32_t rtAlbumBackup = 0x40;
// Category rights lie in bits 8 to 15 and picture rights start at bit 16, so one mask can carry
// both without overlap. Reading a category and its pictures, for instance, is 0x100 | 0x10000 =
// 0x10100. The bits 0x2000 and 0x4000 have no name here.
constexpr uint32_t rtCategoryRead = 0x100;
constexpr uint32_t rtCategoryCreate = 0x200;
constexpr uint32_t rtCategoryWrite = 0x400;
constexpr uint32_t rtCategoryOrganize = 0x800;
constexpr uint32_t rtCategoryDelete = 0x1000;
constexpr uint32_t rtCategoryRights = 0x8000;
constexpr uint32_t rtPictureRead = 0x10000;
constexpr uint32_t rtPictureCreate = 0x20000;
constexpr uint32_t rtPictureTags = 0x40000;
constexpr uint32_t rtPictureRoutes = 0x80000;
constexpr uint32_t rtPictureProjects = 0x100000;
constexpr uint32_t rtPictureProperties = 0x200000;
constexpr uint32_t rtPictureData = 0x400000;
constexpr uint32_t rtPictureCoordinates = 0x800000;
constexpr uint32_t rtPictureDelete = 0x1000000;
constexpr uint32_t rtPictureSeries = 0x2000000;
constexpr uint32_t rtPictureRights = 0x8000000;

// Object codes of rights lists: high digit the kind the rights are about (1 folder,
// 2 project, 3 route, 4 tag, 5 picture, 6 album), next the kind holding the list
// (0 folder, 1 project, 2 route, 3 tag, 4 picture, 5 album).
constexpr int ocAlbum = 0x650;
// Split a code into its digits to read it: 0x150 >> 8 is 1, the folder, and (0x150 >> 4) & 0xF is
// 5, the album. This is thus the list kept at the album about its folders. The last digit is 0 in
// all codes below.
constexpr int ocAlbumFolders = 0x150;
constexpr int ocAlbumProjects = 0x250;
constexpr int ocAlbumRoutes = 0x350;
constexpr int ocAlbumTags = 0x450;
constexpr int ocAlbumPictures = 0x550;
// The second digit 0 is a real holder, the folder, and cannot serve as a mark for no holder. So
// 0x100 is the folder's list about itself and 0x500 the folder's list about its pictures.
constexpr int ocFolder = 0x100;
constexpr int ocFolderPictures = 0x500;
constexpr int ocTag = 0x430;
constexpr int ocRoute = 0x320;
constexpr int ocProject = 0x210;
// A kind has a different digit in each position, one higher in the first than in the second. An
// object that holds the list about itself therefore reads 5 then 4 for a picture, 4 then 3 for a
// tag and 1 then 0 for a folder; comparing the two digits for equality would not find it.
constexpr int ocPicture = 0x540;

// Undo object kinds
constexpr uint8_t ukAlbum = 1;
// The kind is passed to RecordOperation as one byte and comes back from Undo and Redo beside an
// untyped IUnknown. The caller needs it to decide which interface to ask that object for.
constexpr uint8_t ukMedium = 3;
constexpr uint8_t ukFolder = 10;
constexpr uint8_t ukTag = 20;
constexpr uint8_t ukRoute = 30;
// Waypoints have their own kind beside the route's 30, in line with their being a separate object
// that a route hands out through GetWaypoints.
constexpr uint8_t ukWaypoints = 31;
constexpr uint8_t ukProject = 40;
constexpr uint8_t ukPicture = 50;
constexpr uint8_t ukComposition = 60;

// ---------------------------------------------------------------------------------------
// Value records

struct TOrvelaFileSizeRange {
    // These records are passed and returned by value between modules. The order, number and types
    // of their fields are part of the binary contract, so a field added in one build would shift
    // what another build reads.
    int From = 0;
    int To = 0;
};
// It has the same layout as TOrvelaDimensionY but is a distinct type, so the compiler refuses a
// height range where a width range is expected.
struct TOrvelaDimensionX {
    int FromX = 0;
    int ToX = 0;
};
struct TOrvelaDimensionY {
    int FromY = 0;
    int ToY = 0;
};
// Zero is a real day in this format, 1899-12-30, and not a mark for no date. The search criteria
// have the separate bit scDate for a date limit.
struct TOrvelaDateRange {
    TDateTime From = 0;
    TDateTime To = 0;
};
struct TOrvelaImageDimensions {
    int Width = 0;
    int Height = 0;
};
// Bounding box of a waypoint list, in degrees.
struct TOrvelaBoundingBox {
    // The limits start inverted, far outside the range of degrees, so the first point replaces all
    // four when the box is grown by minimum and maximum. A longitude of 11.5 turns West 2147483647
    // and East -2147483647 both into 11.5. A box that no point has touched still has West greater
    // than East, which tells it from a box around a single point.
    double West = 2147483647.0;
    double East = -2147483647.0;
    double North = -2147483647.0;
    double South = 2147483647.0;
};

// ---------------------------------------------------------------------------------------
// Value lists

class IOrvelaIntList : public IUnknown {
public:
    using Base = IUnknown;
    // As a static constexpr member the identifier takes up neither a slot nor space in an object.
    // Generic code can take it from the type, so it has to name this very interface and not be
    // copied over from another.
    static constexpr Guid IID = IID_IOrvelaIntList;

    // Counting starts at 3 because QueryInterface, AddRef and Release fill slots 0 to 2. The
    // number behind each declaration is its position in the function table, so moving a line
    // changes the contract even though the source still compiles.
    virtual int GetCount() = 0;                                  // 3
    virtual int GetItem(int Index) = 0;                          // 4
    virtual void SetItem(int Index, int Value) = 0;              // 5
    virtual Variant GetAsVariant() = 0;                          // 6
    // Unlike Add of the float and date lists, this one returns nothing. A caller that needs the
    // position has to take it from GetCount after the call.
    virtual void Add(int Value) = 0;                             // 7
    virtual void Insert(int Index, int Value) = 0;               // 8
    virtual void Delete(int Index) = 0;                          // 9
    virtual void Exchange(int Index1, int Index2) = 0;           // 10
    virtual void Clear() = 0;                                    // 11
    virtual int IndexOf(int Value) = 0;                          // 12
    virtual WordBool Equals(IOrvelaIntList* Other) = 0;          // 13
    virtual int CountCommon(IOrvelaIntList* Other) = 0;          // 14
    virtual void Assign(IOrvelaIntList* Other) = 0;              // 15
    virtual void AddList(IOrvelaIntList* Other) = 0;             // 16

protected:
    // The protected destructor makes the compiler reject a delete through an interface pointer,
    // leaving Release as the way to give an object up. It is not virtual on purpose of the layout:
    // a virtual destructor would add entries to the function table.
    ~IOrvelaIntList() = default;
};

// The slots differ from the integer list's from 6 on: here slot 6 is Add, there it is
// GetAsVariant, and this list has neither Insert nor AddList. A pointer to one list must not be
// cast to the other; query for the identifier.
class IOrvelaFloatList : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaFloatList;

    virtual int GetCount() = 0;                          // 3
    virtual double GetItem(int Index) = 0;               // 4
    virtual void SetItem(int Index, double Value) = 0;   // 5
    virtual int Add(double Value) = 0;                   // 6
    virtual void Delete(int Index) = 0;                  // 7
    virtual void Exchange(int Index1, int Index2) = 0;   // 8
    virtual void Clear() = 0;                            // 9
    virtual int IndexOf(double Value) = 0;               // 10
    virtual WordBool Equals(IOrvelaFloatList* Other) = 0; // 11
    virtual int CountCommon(IOrvelaFloatList* Other) = 0; // 12
    virtual void Assign(IOrvelaFloatList* Other) = 0;    // 13

protected:
    ~IOrvelaFloatList() = default;
};

// TDateTime is a double, so the slots and signatures match the float list one for one and a mix-up
// would not fail visibly. The identifier and the C++ type are what keep dates and plain numbers
// apart.
class IOrvelaDateTimeList : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaDateTimeList;

    virtual int GetCount() = 0;                              // 3
    virtual TDateTime GetItem(int Index) = 0;                // 4
    virtual void SetItem(int Index, TDateTime Value) = 0;    // 5
    virtual int Add(TDateTime Value) = 0;                    // 6
    virtual void Delete(int Index) = 0;                      // 7
    virtual void Exchange(int Index1, int Index2) = 0;       // 8
    virtual void Clear() = 0;                                // 9
    virtual int IndexOf(TDateTime Value) = 0;                // 10
    virtual WordBool Equals(IOrvelaDateTimeList* Other) = 0; // 11
    virtual int CountCommon(IOrvelaDateTimeList* Other) = 0; // 12
    virtual void Assign(IOrvelaDateTimeList* Other) = 0;     // 13

protected:
    ~IOrvelaDateTimeList() = default;
};

// Case sensitivity takes the first two slots, so GetCount is slot 5 here and not 3 as in the
// number lists. This is another reason not to treat the lists as interchangeable behind a cast.
class IOrvelaStringList : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaStringList;

    virtual WordBool GetCaseSensitive() = 0;                 // 3
    virtual void SetCaseSensitive(WordBool Value) = 0;       // 4
    virtual int GetCount() = 0;                              // 5
    virtual QString GetItem(int Index) = 0;                  // 6
    virtual void SetItem(int Index, const QString& Value) = 0; // 7
    virtual int GetTag() = 0;                                // 8
    virtual void SetTag(int Value) = 0;                      // 9
    virtual void Add(const QString& Value) = 0;              // 10
    virtual void Insert(int Index, const QString& Value) = 0; // 11
    virtual void Delete(int Index) = 0;                      // 12
    virtual void Exchange(int Index1, int Index2) = 0;       // 13
    virtual void Clear() = 0;                                // 14
    virtual int IndexOf(const QString& Value) = 0;           // 15
    virtual void Assign(IOrvelaStringList* Other) = 0;       // 16
    virtual void AddStrings(IOrvelaStringList* Other) = 0;   // 17
    // A call to EndUpdate has to follow on each path out of the change. Operations of this model
    // can end with an exception, so a guard object that calls it in its destructor is the
    // dependable form.
    virtual void BeginUpdate() = 0;                          // 18
    virtual void EndUpdate() = 0;                            // 19

protected:
    ~IOrvelaStringList() = default;
};

// ---------------------------------------------------------------------------------------
// Filter, sort and search options

// Stores read a filter property by one rule: Unassigned adds no condition, Null selects
// the objects whose field is empty (Null, 0 or empty text), any other value selects equal
// fields. "Identifier" holds an object id, "UUID" a GUID text; a non-empty identifier list
// restricts the result to the listed ids. State 2 yields nothing.
class IOrvelaFilter : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaFilter;

    // A name that was not set has to come back as Unassigned. Answering Null instead would make a
    // store select the objects whose field is empty, where the property was meant to add no
    // condition.
    virtual Variant GetProperty(const QString& Name) = 0;                     // 3
    virtual void SetProperty(const QString& Name, const Variant& Value) = 0;  // 4
    // There is no setter for this list, so ids are put in through the returned object. An empty
    // list means no restriction by id; a filter that is meant to find nothing needs
    // SetState(fsEmpty) instead. Code that computes an id list and ends up with none must make
    // that distinction, or the walk yields everything the other conditions allow.
    virtual ComPtr<IOrvelaIntList> GetIdentifiers() = 0;                      // 5
    virtual ComPtr<IOrvelaIntList> GetFolderIds() = 0;                        // 6
    virtual ComPtr<IOrvelaIntList> GetTagIds() = 0;                           // 7
    virtual ComPtr<IOrvelaIntList> GetRouteIds() = 0;                         // 8
    virtual ComPtr<IOrvelaIntList> GetProjectIds() = 0;                       // 9
    virtual int GetOptions() = 0;                                             // 10
    virtual void SetOptions(int Value) = 0;                                   // 11
    virtual uint8_t GetState() = 0;                                           // 12
    // The state works beside the properties and id lists: fsPlain leaves the selection to them,
    // while fsSearchResult and fsLastAdded refer to sets the album itself keeps.
    virtual void SetState(uint8_t Value) = 0;                                 // 13
    virtual void Clear() = 0;                                                 // 14
    virtual void Assign(IOrvelaFilter* Source) = 0;                           // 15
    virtual int GetPropertyCount() = 0;                                       // 16
    // Both name and value come back as Variants through the references. Walking the indexes from 0
    // to GetPropertyCount() - 1 reaches the properties without knowing their names.
    virtual void GetPropertyByIndex(int Index, Variant& Name, Variant& Value) = 0; // 17

protected:
    ~IOrvelaFilter() = default;
};

// An ordered list of fields, each with its own direction, addressed by the same index in GetField
// and GetDescending. Options such as case sensitivity apply to the list as a whole and not to one
// entry.
class IOrvelaSortOptions : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaSortOptions;

    virtual int GetCount() = 0;                                       // 3
    virtual QString GetField(int Index) = 0;                          // 4
    virtual void SetField(int Index, const QString& Name) = 0;        // 5
    virtual ByteBool GetDescending(int Index) = 0;                    // 6
    // Pass 1 for true and not a WordBool: WordTrue is -1, which becomes 255 in a ByteBool, and by
    // the rule for that type everything except 1 is false. ToWordBool is therefore the wrong
    // helper here.
    virtual void SetDescending(int Index, ByteBool Value) = 0;        // 7
    virtual int GetOptions() = 0;                                     // 8
    virtual void SetOptions(int Value) = 0;                           // 9
    virtual QString GetAsText() = 0;                                  // 10
    virtual void SetAsText(const QString& Text) = 0;                  // 11
    // Direction and name are given together, so a new entry needs no SetDescending afterwards. The
    // direction follows the same rule, 1 or false.
    virtual void Add(const QString& Name, ByteBool Descending) = 0;   // 12
    virtual void Delete(int Index) = 0;                               // 13
    virtual void Clear() = 0;                                         // 14
    virtual void Assign(IOrvelaSortOptions* Source) = 0;              // 15

protected:
    ~IOrvelaSortOptions() = default;
};

// Describes one search: a mask of criteria plus the values belonging to them. The same type is
// what an album takes in Search and what the saved searches hand out and accept, so a stored
// search can be run without conversion.
class IOrvelaSearchOptions : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaSearchOptions;

    // There is a getter but no setter: the id is what IOrvelaSavedSearches.Delete takes to remove
    // an entry.
    virtual int GetId() = 0;                                          // 3
    virtual QString GetName() = 0;                                    // 4
    virtual void SetName(const QString& Value) = 0;                   // 5
    // A combination of the sc bits, kept apart from the values. Folders and file size together,
    // for example, are 0x1 | 0x20 = 0x21.
    virtual int GetSearchCriteria() = 0;                              // 6
    virtual void SetSearchCriteria(int Value) = 0;                    // 7
    // The lists for folders, tags, routes, projects, formats, properties and search words have
    // getters alone, so they are edited through the returned objects. The ranges and flags are
    // plain values and need their setters.
    virtual ComPtr<IOrvelaIntList> GetFolders() = 0;                  // 8
    virtual ComPtr<IOrvelaIntList> GetTags() = 0;                     // 9
    virtual WordBool GetTagsAll() = 0;                                // 10
    virtual void SetTagsAll(WordBool Value) = 0;                      // 11
    virtual ComPtr<IOrvelaIntList> GetRoutes() = 0;                   // 12
    virtual ComPtr<IOrvelaIntList> GetProjects() = 0;                 // 13
    virtual ComPtr<IOrvelaStringList> GetFormats() = 0;               // 14
    virtual TOrvelaFileSizeRange GetFileSize() = 0;                   // 15
    // The range is a copy, so changing a record obtained from GetFileSize has no effect until it
    // is handed back here. The same holds for the dimension and date records.
    virtual void SetFileSize(TOrvelaFileSizeRange Value) = 0;         // 16
    virtual TOrvelaDimensionX GetDimensionX() = 0;                    // 17
    virtual void SetDimensionX(TOrvelaDimensionX Value) = 0;          // 18
    virtual TOrvelaDimensionY GetDimensionY() = 0;                    // 19
    virtual void SetDimensionY(TOrvelaDimensionY Value) = 0;          // 20
    // Takes the or bits. For both orientations the mask is 17, so look for landscape with Value &
    // 1 and not with a comparison.
    virtual int GetOrientation() = 0;                                 // 21
    virtual void SetOrientation(int Value) = 0;                       // 22
    virtual TOrvelaDateRange GetDate() = 0;                           // 23
    virtual void SetDate(TOrvelaDateRange Value) = 0;                 // 24
    virtual ComPtr<IOrvelaStringList> GetProperties() = 0;            // 25
    virtual ComPtr<IOrvelaStringList> GetSearchWords() = 0;           // 26
    virtual WordBool GetFindAll() = 0;                                // 27
    virtual void SetFindAll(WordBool Value) = 0;                      // 28
    virtual WordBool GetCaseSensitive() = 0;                          // 29
    virtual void SetCaseSensitive(WordBool Value) = 0;                // 30
    virtual QString GetAsXML() = 0;                                   // 31
    virtual void SetAsXML(const QString& Text) = 0;                   // 32
    virtual void Clear() = 0;                                         // 33

protected:
    ~IOrvelaSearchOptions() = default;
};

// ---------------------------------------------------------------------------------------
// Host services and undo

// Receives the texts of IOrvelaClient.ShowError while installed (within one process).
using TOrvelaMessageHandler = void (*)(void* Context, IOrvelaClient* Sender, const QString& Text);

// The services the host offers to a module: error display, progress, login, access to media and
// image work. Modules get it as a borrowed pointer in the calls that create, open or connect, so
// they can reach the user interface without linking to it.
class IOrvelaClient : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaClient;

    virtual WordBool GetSilent() = 0;                                                  // 3
    virtual void SetSilent(WordBool Value) = 0;                                        // 4
    virtual QString GetLastMessage() = 0;                                              // 5
    // Each BeginProgress needs its EndProgress, also when the work in between ends with an
    // exception. The caption and the number of steps are fixed here; StepProgress advances by one
    // call and SetProgress names a position.
    virtual void BeginProgress(const QString& Caption, int MaxSteps, WordBool CancelAllowed) = 0; // 6
    virtual WordBool StepProgress() = 0;                                               // 7
    virtual WordBool SetProgress(int Position) = 0;                                    // 8
    virtual void EndProgress() = 0;                                                    // 9
    // A second progress beside the one above, with its own begin and end, for work made of several
    // parts. It has no caption or cancel flag, and its steps return nothing, so an answer to the
    // caller can come just from StepProgress or SetProgress.
    virtual void BeginMainProgress(int MaxSteps) = 0;                                  // 10
    virtual void StepMainProgress() = 0;                                               // 11
    virtual void SetMainProgress(int Position) = 0;                                    // 12
    virtual void EndMainProgress() = 0;                                                // 13
    // Needs a matching EndBusy on each path out, the exceptional one included.
    virtual void BeginBusy() = 0;                                                      // 14
    virtual void EndBusy() = 0;                                                        // 15
    // A failing module operation calls this first and then leaves with the silent abort. Code that
    // catches that abort must not show a message of its own, or the user would see the same
    // failure twice.
    virtual void ShowError(const QString& Text) = 0;                                   // 16
    // A function pointer and an untyped context carry no ownership. Whatever Context points to has
    // to stay alive for as long as the handler is installed, and both are valid in one process
    // alone.
    virtual void SetMessageHandler(TOrvelaMessageHandler Code, void* Context) = 0;     // 17
    virtual WordBool LocateMedium(IOrvelaMedium* Medium, uint8_t Flags, QString& Path) = 0; // 18
    virtual void ResetRefusedMedia() = 0;                                              // 19
    // The results come back through the five int references, with no status value beside them.
    virtual void GetImageInfo(uint8_t Kind, const QString& FileName, int& DataSize, int& Width, int& Height,
                              int& Resolution, int& Bits) = 0;                         // 20
    // The stream is borrowed like other interface arguments. An implementation that wants to keep
    // it beyond the call has to take its own reference.
    virtual void SaveFilteredImage(uint8_t Kind, const QString& FileName, const Variant& FilterChain,
                                   IStream* Stream) = 0;                               // 21
    // One call reports two sets of figures: ThumbDataSize belongs to the thumbnail, while
    // DataSize, Width, Height, Resolution and Bits form the same group GetImageInfo returns.
    // HighQuality is a WordBool here, but a ByteBool in IOrvelaPicture.RebuildThumbnail, so the
    // value cannot be handed through unconverted.
    virtual void CreateThumbnail(uint8_t Kind, const QString& FileName, const Variant& FilterChain, IStream* Stream,
                                 int ThumbSize, const QString& ThumbFormat, int ThumbPixelFormat,
                                 uint8_t ThumbCompression, WordBool HighQuality, int& ThumbDataSize, int& DataSize,
                                 int& Width, int& Height, int& Resolution, int& Bits) = 0; // 22
    // The file size is 64-bit while the result is an int, so different files can share a result.
    // Equal results do not prove equal files.
    virtual int HashDateTime(const QString& FileName, TDateTime FileTime, int64_t FileSize) = 0; // 23
    // Name and password are references, so the dialog can hand back what was entered. Read them
    // after testing the answer with IsTrue.
    virtual WordBool ShowLoginDialog(const QString& Caption, const QString& Prompt, QString& UserName,
                                     QString& Password) = 0;                           // 24
    virtual int SelectServerAlbum(IOrvelaServer* Server) = 0;                          // 25

protected:
    ~IOrvelaClient() = default;
};

// One undo service can serve several albums. Recording and running a step take the album object,
// while switching, counting and captions take its identifier text.
class IOrvelaUndo : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaUndo;

    virtual int GetMaxSteps() = 0;                                                           // 3
    virtual void SetMaxSteps(int Count) = 0;                                                 // 4
    // Has to be called before the change, since it records the state to return to. Obj is untyped,
    // so ObjectKind must match what the pointer really is; Value carries further data of the
    // operation.
    virtual void RecordOperation(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation, IUnknown* Obj,
                                 const Variant& Value) = 0;                                  // 5
    // Steps recorded until EndCompoundOperation belong to one operation for the user.
    // EndCompoundOperation names the album alone, so each begin needs exactly one end, also when a
    // change in between fails; otherwise later steps would fall into the group that is still open.
    virtual void BeginCompoundOperation(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation,
                                        WordBool NoResult) = 0;                              // 6
    virtual void EndCompoundOperation(IOrvelaDatabase* Database) = 0;                        // 7
    // The kind, operation and object are outputs that tell the caller what to refresh. They mean
    // something once the answer has been tested for true. Redo has the same form for the opposite
    // direction.
    virtual WordBool Undo(IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation,
                          ComPtr<IUnknown>& Obj) = 0;                                        // 8
    virtual WordBool Redo(IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation,
                          ComPtr<IUnknown>& Obj) = 0;                                        // 9
    // Takes the identifier and not the album, so it can be called without a live IOrvelaDatabase
    // pointer, for example once the album object has been released.
    virtual void RemoveDatabase(const QString& Identifier) = 0;                              // 10
    virtual void Enable(const QString& Identifier) = 0;                                      // 11
    virtual void Disable(const QString& Identifier) = 0;                                     // 12
    virtual int GetUndoCount(const QString& Identifier) = 0;                                 // 13
    virtual QString GetUndoCaption(const QString& Identifier) = 0;                           // 14
    virtual int GetRedoCount(const QString& Identifier) = 0;                                 // 15
    virtual QString GetRedoCaption(const QString& Identifier) = 0;                           // 16

protected:
    ~IOrvelaUndo() = default;
};

// ---------------------------------------------------------------------------------------
// Module entry and album

// Entry object of an album database module (the library exports GetDbModule).
// A server module answers IsServerModule true, does nothing in CreateAlbum and
// CreateAlbumWithIdentifier, answers nil from OpenAlbum, false and nil from FindServer,
// connects in ConnectServer (one use counted per call), ends the connection at the last
// DisconnectServer and opens albums through OpenServerAlbum. The local module answers
// nil from ConnectServer and OpenServerAlbum and does nothing in DisconnectServer.
class IOrvelaDbModule : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaDbModule;

    // Decides which half of this interface to use: files go through OpenAlbum, servers through
    // ConnectServer and OpenServerAlbum. The calls of the other half do nothing or answer an empty
    // pointer, so a wrong choice shows up as a missing result and not as an error.
    virtual WordBool IsServerModule() = 0;                                                   // 3
    // The empty body holds slot 4, and as the function is not pure an implementation need not
    // override it. Without it CreateAlbum would move from slot 5 to 4 and modules built with the
    // present order would call the wrong function.
    virtual void Reserved4() {}                                                              // 4 (left out)
    // Returns nothing, so the new album still has to be opened with OpenAlbum. A server module
    // ignores the call, which makes IsServerModule worth asking first.
    virtual void CreateAlbum(const QString& FileName, IOrvelaClient* Client) = 0;            // 5
    virtual void CreateAlbumWithIdentifier(const QString& FileName, const QString& Identifier,
                                           IOrvelaClient* Client) = 0;                       // 6
    // Failure shows as an empty pointer, so test the result before use and take the reason from
    // ErrorText. The album can use Undo and Client from here on, as GetUndo gives the undo service
    // back.
    virtual ComPtr<IOrvelaDatabase> OpenAlbum(const QString& FileName, WordBool ReadOnly, int BackupCount,
                                              IOrvelaUndo* Undo, IOrvelaClient* Client,
                                              QString& ErrorText) = 0;                       // 7
    virtual WordBool FindServer(const QString& DescriptorFile, ComPtr<IOrvelaServer>& Server) = 0; // 8
    // Each call counts as one use of the connection, even when the server is connected already. It
    // has to be matched by one DisconnectServer; with two connects and one disconnect the
    // connection stays up.
    virtual ComPtr<IOrvelaServer> ConnectServer(const QString& DescriptorFile, const QString& UserName,
                                                const QString& Password, IOrvelaClient* Client) = 0; // 9
    // Close and release what came from the server before the last of these calls, since that one
    // ends the connection.
    virtual void DisconnectServer(IOrvelaServer* Server, IOrvelaClient* Client) = 0;         // 10
    // Needs a server from ConnectServer and the number of the album on it, where OpenAlbum needs a
    // file name. Failure is reported in the same way, by an empty pointer and ErrorText.
    virtual ComPtr<IOrvelaDatabase> OpenServerAlbum(IOrvelaServer* Server, int AlbumId, WordBool ReadOnly,
                                                    IOrvelaUndo* Undo, IOrvelaClient* Client,
                                                    QString& ErrorText) = 0;                 // 11

protected:
    ~IOrvelaDbModule() = default;
};

// One open album. A server album answers: GetDatabaseKind 3, GetCapabilities 0,
// NeedsUpgrade false, UpgradeSchema nothing, GetServer its connection, GetAlbumId the
// server album id, GetFileName the server descriptor file, GetDirectory its local cache
// folder, GetMedia nil, the trustees getters the lists of object codes $650, $150, $550,
// $450, $350, $250, Lock/Unlock nested locks on the server (true when the album changed
// there), BeginUpdate/EndUpdate nothing. A local album answers kind 2, capabilities $170,
// nil trustees and false from Lock and HasRightsOnAnyFolder.
class IOrvelaDatabase : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaDatabase;

    virtual uint8_t GetDatabaseKind() = 0;                              // 3
    virtual ComPtr<IOrvelaServer> GetServer() = 0;                      // 4
    // Ask for a feature here and not through the album kind. A test such as GetCapabilities() &
    // dbcBackup is 0x20 for a local album and 0 for a server album.
    virtual int GetCapabilities() = 0;                                  // 5
    // A true answer calls for UpgradeSchema. A server album always answers false, in line with its
    // lacking the bit dbcUpgradeSchema.
    virtual WordBool NeedsUpgrade() = 0;                                // 6
    // A text here, whereas the objects inside an album answer a Guid. The undo service takes its
    // album key in the same type.
    virtual QString GetIdentifier() = 0;                                // 7
    virtual int GetAlbumId() = 0;                                       // 8
    // For a server album this is the descriptor file of the server and not a file holding the
    // album, so do not copy or delete it as if it were the album.
    virtual QString GetFileName() = 0;                                  // 9
    virtual WordBool IsReadOnly() = 0;                                  // 10
    virtual ComPtr<IOrvelaUndo> GetUndo() = 0;                          // 11
    virtual QString GetDirectory(uint8_t Kind) = 0;                     // 12
    virtual void SetDirectory(uint8_t Kind, const QString& Path) = 0;   // 13
    virtual Variant GetOption(const QString& Name) = 0;                 // 14
    virtual void SetOption(const QString& Name, const Variant& Value) = 0; // 15
    virtual Variant GetAttribute(const QString& Name) = 0;              // 16
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 17
    virtual ComPtr<IOrvelaMaps> GetMaps() = 0;                          // 18
    // Empty for a server album, which also lacks dbcOfflineMedia. Test the pointer before walking
    // it.
    virtual ComPtr<IOrvelaMedia> GetMedia() = 0;                        // 19
    virtual ComPtr<IOrvelaFolders> GetFolders() = 0;                    // 20
    virtual ComPtr<IOrvelaTags> GetTags() = 0;                          // 21
    virtual ComPtr<IOrvelaRoutes> GetRoutes() = 0;                      // 22
    virtual ComPtr<IOrvelaProjects> GetProjects() = 0;                  // 23
    virtual ComPtr<IOrvelaPictures> GetPictures() = 0;                  // 24
    virtual ComPtr<IOrvelaPictures> GetDeletedPictures() = 0;           // 25
    virtual ComPtr<IOrvelaCompositions> GetCompositions() = 0;          // 26
    // The six getters answer lists about the album, its folders, pictures, tags, routes and
    // projects, with the codes 0x650, 0x150, 0x550, 0x450, 0x350 and 0x250. A local album answers
    // empty pointers, which means that no rights are kept there and not that they are denied.
    virtual ComPtr<IOrvelaTrustees> GetTrustees() = 0;                  // 27
    virtual ComPtr<IOrvelaTrustees> GetFolderTrustees() = 0;            // 28
    virtual ComPtr<IOrvelaTrustees> GetPictureTrustees() = 0;           // 29
    virtual ComPtr<IOrvelaTrustees> GetTagTrustees() = 0;               // 30
    virtual ComPtr<IOrvelaTrustees> GetRouteTrustees() = 0;             // 31
    virtual ComPtr<IOrvelaTrustees> GetProjectTrustees() = 0;           // 32
    virtual ComPtr<IOrvelaSavedSearches> GetSavedSearches() = 0;        // 33
    virtual void UpgradeSchema() = 0;                                   // 34
    virtual void Close() = 0;                                           // 35
    // The outcome stays in the album and is not returned as a list. IsInSearchResult asks about
    // one picture, a filter with the state fsSearchResult selects the found ones, and
    // ClearSearchResult drops the set.
    virtual WordBool Search(IOrvelaSearchOptions* Options) = 0;         // 36
    virtual WordBool HasSearchResult() = 0;                             // 37
    virtual void ClearSearchResult() = 0;                               // 38
    virtual WordBool IsInSearchResult(int PictureId) = 0;               // 39
    // Empties the set behind the filter state fsLastAdded; it does not take the pictures out of
    // the album.
    virtual void ClearLastAdded() = 0;                                  // 40
    // Looks the GUID up in the log of deleted objects. Read DeleteTime after a true answer. Adding
    // an object with the same GUID takes it off the log, so the answer can turn false again.
    virtual WordBool IsDeletedObject(const Guid& Identifier, TDateTime& DeleteTime) = 0; // 41
    // The answer is not a success flag. True says that a server album changed there, so data read
    // earlier may be out of date; false says it did not, and a local album answers false as a
    // matter of course. Locks nest, so two calls need two of Unlock.
    virtual WordBool Lock() = 0;                                        // 42
    virtual void Unlock() = 0;                                          // 43
    // A server album does nothing here, but callers keep the pair balanced regardless of the kind,
    // so that the same code works on a local album.
    virtual void BeginUpdate() = 0;                                     // 44
    virtual void EndUpdate() = 0;                                       // 45
    // Three empty bodies hold the slots 46 to 48. Without them HasRightsOnAnyFolder would move
    // from 49 to 46 for code built with this header.
    virtual void Reserved46() {}                                        // 46 (left out)
    virtual void Reserved47() {}                                        // 47 (left out)
    virtual void Reserved48() {}                                        // 48 (left out)
    // False from a local album does not mean that access is refused, as it keeps no rights at all.
    // Check the album kind before turning the answer into a disabled command.
    virtual WordBool HasRightsOnAnyFolder(int Right) = 0;               // 49

protected:
    ~IOrvelaDatabase() = default;
};

// ---------------------------------------------------------------------------------------
// Pictures

class IOrvelaPictures : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaPictures;

    // Conditions are set on the returned object before First, which is what evaluates them. As the
    // same filter comes back each time, conditions from an earlier walk remain until Clear removes
    // them or the property is set to Unassigned.
    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                                   // 3
    virtual ComPtr<IOrvelaSortOptions> GetSortOptions() = 0;                         // 4
    // A collection has one cursor position, so a walk inside a walk needs its own clone. Calling
    // First on the original in the inner loop would restart the outer one.
    virtual ComPtr<IOrvelaPictures> Clone(WordBool CopySettings) = 0;                // 5
    virtual ComPtr<IOrvelaPicture> First() = 0;                                      // 6
    // Takes the caller's lists along with the evaluation, so facts about the selection can be had
    // in one call instead of one object at a time. Count is an output, and the lists remain the
    // caller's property.
    virtual ComPtr<IOrvelaPicture> FirstEx(int& Count, IOrvelaIntList* Ids, IOrvelaDateTimeList* Dates,
                                           IOrvelaFloatList* Latitudes, IOrvelaFloatList* Longitudes,
                                           IOrvelaStringList* AttributeNames, IOrvelaStringList* AttributeTexts,
                                           IOrvelaIntList* PicTypes) = 0;            // 7
    // Goes on with the selection made by the last First or FirstEx. Changing the filter in the
    // middle of a walk takes effect at the next First.
    virtual ComPtr<IOrvelaPicture> Next() = 0;                                       // 8
    virtual ComPtr<IOrvelaPicture> Add(uint8_t PicType) = 0;                         // 9
    // Gives the new picture a known GUID, so that it can be matched with its counterpart
    // elsewhere, as a restore or an undone delete needs. The GUID also leaves the log of deleted
    // objects.
    virtual ComPtr<IOrvelaPicture> AddWithIdentifier(uint8_t PicType, const Guid& Identifier) = 0; // 10
    // A series is made from pictures that exist already, named by their ids. It takes no type
    // argument, unlike Add.
    virtual ComPtr<IOrvelaPicture> AddSeries(IOrvelaIntList* PictureIds) = 0;        // 11
    virtual ComPtr<IOrvelaPicture> AddSeriesWithIdentifier(IOrvelaIntList* PictureIds,
                                                           const Guid& Identifier) = 0; // 12
    virtual void GetKnownKeywords(IOrvelaStringList* List) = 0;                      // 13
    // The batch calls answer a list of br codes where the single calls answer a WordBool or
    // nothing. One picture that is not found gives 101 in the list, so a call that returns
    // normally can still contain failures. Read the list or pass it to ReportBatchErrors.
    virtual ComPtr<IOrvelaIntList> LockBatch(IOrvelaIntList* Ids, IOrvelaDateTimeList* ModifiedTimes) = 0;   // 14
    virtual ComPtr<IOrvelaIntList> UnlockBatch(IOrvelaIntList* Ids, IOrvelaDateTimeList* ModifiedTimes) = 0; // 15
    virtual ComPtr<IOrvelaIntList> AddToTagBatch(IOrvelaIntList* Ids, int TagId) = 0;        // 16
    virtual ComPtr<IOrvelaIntList> RemoveFromTagBatch(IOrvelaIntList* Ids, int TagId) = 0;   // 17
    virtual ComPtr<IOrvelaIntList> SetFolderBatch(IOrvelaIntList* Ids, int FolderId) = 0;    // 18
    virtual ComPtr<IOrvelaIntList> SetRouteBatch(IOrvelaIntList* Ids, int RouteId) = 0;      // 19
    virtual ComPtr<IOrvelaIntList> SetProjectBatch(IOrvelaIntList* Ids, int ProjectId) = 0;  // 20
    virtual ComPtr<IOrvelaIntList> DeleteBatch(IOrvelaIntList* Ids, WordBool Permanently) = 0; // 21
    virtual ComPtr<IOrvelaIntList> UndeleteBatch(IOrvelaIntList* Ids) = 0;                   // 22
    // A position is spread over three lists, so an entry removed from one has to be removed at the
    // same index in the others, or later pictures get the coordinates of their neighbours.
    virtual ComPtr<IOrvelaIntList> SetPositionBatch(IOrvelaIntList* Ids, IOrvelaFloatList* Latitudes,
                                                    IOrvelaFloatList* Longitudes) = 0;       // 23
    virtual ComPtr<IOrvelaIntList> RenameBatch(IOrvelaIntList* Ids, IOrvelaStringList* Titles,
                                               IOrvelaStringList* Descriptions) = 0;         // 24

protected:
    ~IOrvelaPictures() = default;
};

// A picture names its parent, folder, route and project by number and not by pointer. To reach the
// object, set the filter property "Identifier" of the matching album collection to that number and
// call First.
class IOrvelaPicture : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaPicture;

    virtual int GetId() = 0;                                          // 3
    // The GUID is what AddWithIdentifier and IsDeletedObject take. Filters, id lists and the batch
    // calls work with the int from GetId, so the two are not interchangeable.
    virtual Guid GetIdentifier() = 0;                                 // 4
    virtual TDateTime GetModified() = 0;                              // 5
    // A change to the picture sets this time by itself. Code that wants to keep a given time, such
    // as that of the source of a copy, therefore has to set it after the last other change.
    virtual void SetModified(TDateTime Time) = 0;                     // 6
    virtual TDateTime GetBinaryModified() = 0;                        // 7
    virtual void SetBinaryModified(TDateTime Time) = 0;               // 8
    virtual WordBool GetArchiveFlag() = 0;                            // 9
    virtual void SetArchiveFlag(WordBool Value) = 0;                  // 10
    virtual uint8_t GetPicType() = 0;                                 // 11
    virtual int GetParentId() = 0;                                    // 12
    virtual int GetFolderId() = 0;                                    // 13
    virtual void SetFolderId(int FolderId) = 0;                       // 14
    // A picture can have several tags but one folder, one route and one project, hence a list here
    // and single ids with setters there.
    virtual ComPtr<IOrvelaIntList> GetTagIds() = 0;                   // 15
    virtual int GetRouteId() = 0;                                     // 16
    virtual void SetRouteId(int RouteId) = 0;                         // 17
    virtual int GetProjectId() = 0;                                   // 18
    virtual void SetProjectId(int ProjectId) = 0;                     // 19
    virtual WordBool IsDeleted() = 0;                                 // 20
    // The members of a series are an ordinary picture collection and are walked with First and
    // Next. Changes go through AddChildren and RemoveChildren, which take ids.
    virtual ComPtr<IOrvelaPictures> GetChildren() = 0;                // 21
    virtual int GetDefaultChildId() = 0;                              // 22
    virtual void SetDefaultChildId(int Id) = 0;                       // 23
    // The value may be Null for an empty field, so test it before converting it to a text or
    // number. The helpers list names of picture fields, such as "Title" and "Date", in
    // PictureFieldNames.
    virtual Variant GetAttribute(const QString& Name) = 0;            // 24
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 25
    virtual ComPtr<IOrvelaStringList> GetKeywords() = 0;              // 26
    // Returns the picture data as a stream, which has a read position. A reader that may not be
    // the first should move to the start before it reads.
    virtual ComPtr<IStream> GetThumbnail() = 0;                       // 27
    virtual int GetThumbnailSize() = 0;                               // 28
    virtual QString GetImageFile() = 0;                               // 29
    virtual QString GetImageFileNoPrompt() = 0;                       // 30
    virtual QString GetImageFormat() = 0;                             // 31
    virtual int GetImageDataSize() = 0;                               // 32
    virtual WordBool IsImageRelative() = 0;                           // 33
    virtual int GetImageOfflineId() = 0;                              // 34
    virtual int GetImageFileSize() = 0;                               // 35
    virtual TOrvelaImageDimensions GetImageDimensions() = 0;          // 36
    virtual int GetImageResolution() = 0;                             // 37
    virtual uint8_t GetImageColorDepth() = 0;                         // 38
    virtual WordBool HasOriginalImage() = 0;                          // 39
    virtual QString GetOriginalImageFile() = 0;                       // 40
    virtual QString GetOriginalImageFileNoPrompt() = 0;               // 41
    virtual QString GetOriginalImageFormat() = 0;                     // 42
    virtual WordBool IsOriginalImageRelative() = 0;                   // 43
    virtual int GetOriginalImageOfflineId() = 0;                      // 44
    virtual int GetOriginalImageFileSize() = 0;                       // 45
    virtual WordBool HasAudio() = 0;                                  // 46
    virtual QString GetAudioFile() = 0;                               // 47
    virtual QString GetAudioFileNoPrompt() = 0;                       // 48
    virtual int GetAudioOfflineId() = 0;                              // 49
    virtual int GetAudioFileSize() = 0;                               // 50
    virtual ComPtr<IOrvelaTrustees> GetTrustees() = 0;                // 51
    // The flag separates a final removal from one that Undelete can take back. GetDeletedPictures
    // of the album is a picture collection of its own for the latter.
    virtual void Delete(WordBool Permanently) = 0;                    // 52
    virtual void Undelete() = 0;                                      // 53
    virtual void Complete() = 0;                                      // 54
    virtual void AddChildren(IOrvelaIntList* Ids) = 0;                // 55
    virtual void RemoveChildren(IOrvelaIntList* Ids) = 0;             // 56
    virtual void BreakSeries() = 0;                                   // 57
    virtual void SetImage(const QString& FileName, const QString& Format, WordBool CopyIntoAlbum,
                          WordBool DiscardCurrent) = 0;               // 58
    // HighQuality is a ByteBool, so pass 1: WordTrue would arrive as 255 and count as false.
    // ThumbCompression is an int here but a byte in IOrvelaClient.CreateThumbnail, where 256 would
    // become 0, so keep it from 0 to 255.
    virtual void RebuildThumbnail(int ThumbSize, const QString& ThumbFormat, int ThumbPixelFormat,
                                  int ThumbCompression, ByteBool HighQuality) = 0; // 59
    virtual void ResetImage() = 0;                                    // 60
    virtual void SetAudio(const QString& FileName) = 0;               // 61
    virtual void CopyFilesFrom(IOrvelaPicture* Source) = 0;           // 62
    // Image, original and audio are named separately, as the picture also keeps a separate offline
    // id for each of them. Medium must be a medium and not its id, while those getters answer the
    // number.
    virtual void TakeOffline(IOrvelaMedium* Medium, const QString& ImageFile, const QString& OriginalFile,
                             const QString& AudioFile) = 0;           // 63
    virtual void TakeOnline() = 0;                                    // 64
    virtual void ClearOffline() = 0;                                  // 65
    // Each Lock is to be paired with Unlock, including when the edit in between leaves with the
    // silent abort.
    virtual WordBool Lock() = 0;                                      // 66
    virtual void Unlock() = 0;                                        // 67
    // Both coordinates are set in one call, so no half-changed position is seen between two
    // setters. Variants can also say that there is no value, for which the waypoints use NaN.
    virtual void SetPosition(const Variant& Latitude, const Variant& Longitude) = 0; // 68

protected:
    ~IOrvelaPicture() = default;
};

// ---------------------------------------------------------------------------------------
// Category trees and waypoints. The four collections share their nine operations.

class IOrvelaFolders : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaFolders;

    // The filter belongs to this collection object. Setting a condition on it narrows later walks
    // through the same object, so use a clone for a one-off question.
    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                    // 3
    virtual ComPtr<IOrvelaFolders> Clone(WordBool CopyFilter) = 0;    // 4
    virtual ComPtr<IOrvelaFolder> First() = 0;                        // 5
    // Evaluates like First and reports the number of objects too, which a progress display needs
    // before the walk begins.
    virtual ComPtr<IOrvelaFolder> FirstEx(int& Count) = 0;            // 6
    virtual ComPtr<IOrvelaFolder> Next() = 0;                         // 7
    virtual ComPtr<IOrvelaFolder> Add() = 0;                          // 8
    virtual ComPtr<IOrvelaFolder> AddWithIdentifier(const Guid& Identifier) = 0; // 9
    virtual ComPtr<IOrvelaFolder> AddNamed(const QString& Name) = 0;  // 10
    virtual ComPtr<IOrvelaFolder> AddNamedWithIdentifier(const QString& Name, const Guid& Identifier) = 0; // 11

protected:
    ~IOrvelaFolders() = default;
};

class IOrvelaFolder : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaFolder;

    virtual int GetId() = 0;                                          // 3
    virtual Guid GetIdentifier() = 0;                                 // 4
    virtual TDateTime GetModified() = 0;                              // 5
    virtual void SetModified(TDateTime Time) = 0;                     // 6
    virtual WordBool GetArchiveFlag() = 0;                            // 7
    virtual void SetArchiveFlag(WordBool Value) = 0;                  // 8
    // Empty for a folder at the top, which ends a walk upwards. FolderPath in the helpers depends
    // on this when it joins the names from the root down.
    virtual ComPtr<IOrvelaFolder> GetParent() = 0;                    // 9
    // The new parent must not be the folder itself or lie below it, because a walk up through
    // GetParent would then never reach an empty pointer. Ask IsAncestorOf before moving a folder
    // by hand or by drag and drop.
    virtual void SetParent(IOrvelaFolder* Parent) = 0;                // 10
    virtual Variant GetAttribute(const QString& Name) = 0;            // 11
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 12
    virtual WordBool HasChildren() = 0;                               // 13
    virtual ComPtr<IOrvelaFolders> GetChildren() = 0;                 // 14
    virtual ComPtr<IOrvelaFolders> GetSiblings() = 0;                 // 15
    virtual ComPtr<IOrvelaPictures> GetPictures() = 0;                // 16
    virtual ComPtr<IOrvelaTrustees> GetTrustees() = 0;                // 17
    // This is the list with the code ocFolderPictures (0x500), about the pictures in the folder,
    // while GetTrustees is about the folder itself (0x100). Tags, routes and projects have no such
    // second list.
    virtual ComPtr<IOrvelaTrustees> GetPictureTrustees() = 0;         // 18
    virtual WordBool IsAncestorOf(IOrvelaFolder* Other) = 0;          // 19
    // Writes ids into a list the caller supplies. The list is borrowed and the function returns
    // nothing, so create the list before the call and read it afterwards.
    virtual void CollectChildIds(IOrvelaIntList* List) = 0;           // 20
    // WithSubNodes decides what happens below the folder, so look at HasChildren first when the
    // user should be asked.
    virtual void Delete(WordBool WithSubNodes) = 0;                   // 21
    virtual WordBool Lock() = 0;                                      // 22
    virtual void Unlock() = 0;                                        // 23

protected:
    ~IOrvelaFolder() = default;
};

class IOrvelaTags : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaTags;

    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                    // 3
    virtual ComPtr<IOrvelaTags> Clone(WordBool CopyFilter) = 0;       // 4
    virtual ComPtr<IOrvelaTag> First() = 0;                           // 5
    virtual ComPtr<IOrvelaTag> FirstEx(int& Count) = 0;               // 6
    virtual ComPtr<IOrvelaTag> Next() = 0;                            // 7
    virtual ComPtr<IOrvelaTag> Add() = 0;                             // 8
    virtual ComPtr<IOrvelaTag> AddWithIdentifier(const Guid& Identifier) = 0; // 9
    virtual ComPtr<IOrvelaTag> AddNamed(const QString& Name) = 0;     // 10
    virtual ComPtr<IOrvelaTag> AddNamedWithIdentifier(const QString& Name, const Guid& Identifier) = 0; // 11

protected:
    ~IOrvelaTags() = default;
};

// Without picture trustees the slots from 18 on are one lower than in IOrvelaFolder: IsAncestorOf
// is 18 here and 19 there. Similar names do not make the two interfaces exchangeable.
class IOrvelaTag : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaTag;

    virtual int GetId() = 0;                                          // 3
    virtual Guid GetIdentifier() = 0;                                 // 4
    virtual TDateTime GetModified() = 0;                              // 5
    virtual void SetModified(TDateTime Time) = 0;                     // 6
    virtual WordBool GetArchiveFlag() = 0;                            // 7
    virtual void SetArchiveFlag(WordBool Value) = 0;                  // 8
    virtual ComPtr<IOrvelaTag> GetParent() = 0;                       // 9
    virtual void SetParent(IOrvelaTag* Parent) = 0;                   // 10
    virtual Variant GetAttribute(const QString& Name) = 0;            // 11
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 12
    virtual WordBool HasChildren() = 0;                               // 13
    virtual ComPtr<IOrvelaTags> GetChildren() = 0;                    // 14
    virtual ComPtr<IOrvelaTags> GetSiblings() = 0;                    // 15
    // The collection is the other direction of the tag ids a picture holds. A picture with two
    // tags turns up in the collections of both, so adding up the counts of several tags can count
    // it twice.
    virtual ComPtr<IOrvelaPictures> GetPictures() = 0;                // 16
    virtual ComPtr<IOrvelaTrustees> GetTrustees() = 0;                // 17
    virtual WordBool IsAncestorOf(IOrvelaTag* Other) = 0;             // 18
    virtual void CollectChildIds(IOrvelaIntList* List) = 0;           // 19
    virtual void Delete(WordBool WithSubNodes) = 0;                   // 20
    virtual WordBool Lock() = 0;                                      // 21
    virtual void Unlock() = 0;                                        // 22

protected:
    ~IOrvelaTag() = default;
};

class IOrvelaRoutes : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaRoutes;

    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                    // 3
    virtual ComPtr<IOrvelaRoutes> Clone(WordBool CopyFilter) = 0;     // 4
    virtual ComPtr<IOrvelaRoute> First() = 0;                         // 5
    virtual ComPtr<IOrvelaRoute> FirstEx(int& Count) = 0;             // 6
    virtual ComPtr<IOrvelaRoute> Next() = 0;                          // 7
    virtual ComPtr<IOrvelaRoute> Add() = 0;                           // 8
    virtual ComPtr<IOrvelaRoute> AddWithIdentifier(const Guid& Identifier) = 0; // 9
    virtual ComPtr<IOrvelaRoute> AddNamed(const QString& Name) = 0;   // 10
    virtual ComPtr<IOrvelaRoute> AddNamedWithIdentifier(const QString& Name, const Guid& Identifier) = 0; // 11

protected:
    ~IOrvelaRoutes() = default;
};

// GetWaypoints at slot 13 pushes HasChildren and the calls after it up to GetTrustees one slot
// above those of IOrvelaTag. From IsAncestorOf at 19 to Unlock at 23 the numbers are the same as
// for a folder, by coincidence of one extra slot each.
class IOrvelaRoute : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaRoute;

    virtual int GetId() = 0;                                          // 3
    virtual Guid GetIdentifier() = 0;                                 // 4
    virtual TDateTime GetModified() = 0;                              // 5
    virtual void SetModified(TDateTime Time) = 0;                     // 6
    virtual WordBool GetArchiveFlag() = 0;                            // 7
    virtual void SetArchiveFlag(WordBool Value) = 0;                  // 8
    virtual ComPtr<IOrvelaRoute> GetParent() = 0;                     // 9
    virtual void SetParent(IOrvelaRoute* Parent) = 0;                 // 10
    virtual Variant GetAttribute(const QString& Name) = 0;            // 11
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 12
    // The points are a separate object with its own editing calls and its own undo kind,
    // ukWaypoints. They refer back to the route by number through GetRouteId.
    virtual ComPtr<IOrvelaWaypoints> GetWaypoints() = 0;              // 13
    virtual WordBool HasChildren() = 0;                               // 14
    virtual ComPtr<IOrvelaRoutes> GetChildren() = 0;                  // 15
    virtual ComPtr<IOrvelaRoutes> GetSiblings() = 0;                  // 16
    virtual ComPtr<IOrvelaPictures> GetPictures() = 0;                // 17
    virtual ComPtr<IOrvelaTrustees> GetTrustees() = 0;                // 18
    virtual WordBool IsAncestorOf(IOrvelaRoute* Other) = 0;           // 19
    virtual void CollectChildIds(IOrvelaIntList* List) = 0;           // 20
    virtual void Delete(WordBool WithSubNodes) = 0;                   // 21
    virtual WordBool Lock() = 0;                                      // 22
    virtual void Unlock() = 0;                                        // 23

protected:
    ~IOrvelaRoute() = default;
};

// An absent latitude, longitude, altitude or position date travels as a quiet NaN.
class IOrvelaWaypoints : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaWaypoints;

    virtual int GetRouteId() = 0;                                     // 3
    virtual int GetCount() = 0;                                       // 4
    // For a route without points the box can keep its inverted start values, so check GetCount
    // before zooming a map to it.
    virtual TOrvelaBoundingBox GetBoundingBox() = 0;                  // 5
    // All six values come back through references. Test the numbers with an isnan check and not
    // with ==, since a NaN is unequal even to itself; a comparison such as Altitude > 0 is simply
    // false for it.
    virtual void GetWaypoint(int Index, QString& Name, QString& Comment, double& Latitude, double& Longitude,
                             double& Altitude, TDateTime& PositionDate) = 0; // 6
    // Replaces the whole point. To change a single value, read the others with GetWaypoint and
    // pass them back, NaN included, or they are overwritten.
    virtual void SetWaypoint(int Index, const QString& Name, const QString& Comment, double Latitude,
                             double Longitude, double Altitude, TDateTime PositionDate) = 0; // 7
    virtual void Add(const QString& Name, const QString& Comment, double Latitude, double Longitude,
                     double Altitude, TDateTime PositionDate) = 0;    // 8
    // Points behind Index move up by one, so indexes taken before the call no longer fit. Order
    // matters, as the points form a path.
    virtual void Insert(int Index, const QString& Name, const QString& Comment, double Latitude, double Longitude,
                        double Altitude, TDateTime PositionDate) = 0; // 9
    // Later points move down by one. When several are removed, go from the highest index to the
    // lowest so that the remaining indexes stay right.
    virtual void Delete(int Index) = 0;                               // 10
    virtual void Clear() = 0;                                         // 11
    // Put a series of point changes between this and EndUpdate, and make sure that EndUpdate also
    // runs when one of the changes fails.
    virtual void BeginUpdate() = 0;                                   // 12
    virtual void EndUpdate() = 0;                                     // 13

protected:
    ~IOrvelaWaypoints() = default;
};

class IOrvelaProjects : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaProjects;

    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                    // 3
    virtual ComPtr<IOrvelaProjects> Clone(WordBool CopyFilter) = 0;   // 4
    virtual ComPtr<IOrvelaProject> First() = 0;                       // 5
    virtual ComPtr<IOrvelaProject> FirstEx(int& Count) = 0;           // 6
    virtual ComPtr<IOrvelaProject> Next() = 0;                        // 7
    virtual ComPtr<IOrvelaProject> Add() = 0;                         // 8
    virtual ComPtr<IOrvelaProject> AddWithIdentifier(const Guid& Identifier) = 0; // 9
    virtual ComPtr<IOrvelaProject> AddNamed(const QString& Name) = 0; // 10
    virtual ComPtr<IOrvelaProject> AddNamedWithIdentifier(const QString& Name, const Guid& Identifier) = 0; // 11

protected:
    ~IOrvelaProjects() = default;
};

// Options at slots 11 and 12 come before the attributes, which are at 13 and 14 here and at 11 and
// 12 in the other category types. Code that relies on slots must not treat a project as a folder.
class IOrvelaProject : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaProject;

    virtual int GetId() = 0;                                          // 3
    virtual Guid GetIdentifier() = 0;                                 // 4
    virtual TDateTime GetModified() = 0;                              // 5
    virtual void SetModified(TDateTime Time) = 0;                     // 6
    virtual WordBool GetArchiveFlag() = 0;                            // 7
    virtual void SetArchiveFlag(WordBool Value) = 0;                  // 8
    virtual ComPtr<IOrvelaProject> GetParent() = 0;                   // 9
    virtual void SetParent(IOrvelaProject* Parent) = 0;               // 10
    virtual Variant GetOption(const QString& Name) = 0;               // 11
    virtual void SetOption(const QString& Name, const Variant& Value) = 0; // 12
    virtual Variant GetAttribute(const QString& Name) = 0;            // 13
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 14
    virtual WordBool HasChildren() = 0;                               // 15
    virtual ComPtr<IOrvelaProjects> GetChildren() = 0;                // 16
    virtual ComPtr<IOrvelaProjects> GetSiblings() = 0;                // 17
    virtual ComPtr<IOrvelaPictures> GetPictures() = 0;                // 18
    // A project can refer to several maps, by id. The maps themselves are kept in the album's
    // IOrvelaMaps collection, where a filter on "Identifier" finds each of them.
    virtual ComPtr<IOrvelaIntList> GetMapIds() = 0;                   // 19
    virtual ComPtr<IOrvelaTrustees> GetTrustees() = 0;                // 20
    virtual WordBool IsAncestorOf(IOrvelaProject* Other) = 0;         // 21
    virtual void CollectChildIds(IOrvelaIntList* List) = 0;           // 22
    virtual void Delete(WordBool WithSubNodes) = 0;                   // 23
    virtual WordBool Lock() = 0;                                      // 24
    virtual void Unlock() = 0;                                        // 25

protected:
    ~IOrvelaProject() = default;
};

// ---------------------------------------------------------------------------------------
// Maps and offline media

class IOrvelaMaps : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaMaps;

    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                    // 3
    virtual ComPtr<IOrvelaMaps> Clone(WordBool CopyFilter) = 0;       // 4
    virtual ComPtr<IOrvelaMap> First() = 0;                           // 5
    virtual ComPtr<IOrvelaMap> FirstEx(int& Count) = 0;               // 6
    virtual ComPtr<IOrvelaMap> Next() = 0;                            // 7
    virtual ComPtr<IOrvelaMap> Add() = 0;                             // 8
    virtual ComPtr<IOrvelaMap> AddWithIdentifier(const Guid& Identifier) = 0; // 9

protected:
    ~IOrvelaMaps() = default;
};

// A map stands on its own, without parent or children. Its files are set together by SetMapFile,
// its dates by SetScope, and other data by options and attributes.
class IOrvelaMap : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaMap;

    virtual int GetId() = 0;                                          // 3
    virtual Guid GetIdentifier() = 0;                                 // 4
    virtual TDateTime GetModified() = 0;                              // 5
    virtual void SetModified(TDateTime Time) = 0;                     // 6
    virtual WordBool GetArchiveFlag() = 0;                            // 7
    virtual void SetArchiveFlag(WordBool Value) = 0;                  // 8
    virtual Variant GetOption(const QString& Name) = 0;               // 9
    virtual void SetOption(const QString& Name, const Variant& Value) = 0; // 10
    virtual Variant GetAttribute(const QString& Name) = 0;            // 11
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 12
    virtual QString GetMapFile() = 0;                                 // 13
    virtual QString GetMapConfig() = 0;                               // 14
    virtual QString GetFilesFolder() = 0;                             // 15
    virtual WordBool IsRelative() = 0;                                // 16
    // Ask this before GetFirstDay and GetLastDay. The days are plain TDateTime values, and 0 is
    // the date 1899-12-30, so they cannot say by themselves that no period is set.
    virtual WordBool HasScope() = 0;                                  // 17
    virtual TDateTime GetFirstDay() = 0;                              // 18
    virtual TDateTime GetLastDay() = 0;                               // 19
    virtual void Delete() = 0;                                        // 20
    virtual void Complete() = 0;                                      // 21
    // Map file, configuration and further files are replaced in one call, so the three cannot
    // drift apart between separate setters.
    virtual void SetMapFile(const QString& MapFile, const QString& MapConfig, IOrvelaStringList* Files) = 0; // 22
    // The flag and both days are set together. With HasScope zero the two days still have to be
    // passed, although HasScope then says that they do not apply.
    virtual void SetScope(WordBool HasScope, TDateTime FirstDay, TDateTime LastDay) = 0; // 23
    virtual WordBool Lock() = 0;                                      // 24
    virtual void Unlock() = 0;                                        // 25

protected:
    ~IOrvelaMap() = default;
};

// GetMaxId takes the first slot, so GetFilter is 4 here and 3 in the other collections, and the
// rest of the cursor calls follow one slot later.
class IOrvelaMedia : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaMedia;

    virtual int GetMaxId() = 0;                                       // 3
    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                    // 4
    virtual ComPtr<IOrvelaMedia> Clone(WordBool CopyFilter) = 0;      // 5
    virtual ComPtr<IOrvelaMedium> First() = 0;                        // 6
    virtual ComPtr<IOrvelaMedium> FirstEx(int& Count) = 0;            // 7
    virtual ComPtr<IOrvelaMedium> Next() = 0;                         // 8
    virtual ComPtr<IOrvelaMedium> Add() = 0;                          // 9
    virtual ComPtr<IOrvelaMedium> AddWithIdentifier(const Guid& Identifier) = 0; // 10

protected:
    ~IOrvelaMedia() = default;
};

// A place outside the album to which picture files can be moved. IOrvelaPicture.TakeOffline takes
// it as an object, and IOrvelaClient.LocateMedium asks the host for its present path.
class IOrvelaMedium : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaMedium;

    virtual int GetId() = 0;                                          // 3
    virtual Guid GetIdentifier() = 0;                                 // 4
    virtual TDateTime GetModified() = 0;                              // 5
    virtual void SetModified(TDateTime Time) = 0;                     // 6
    virtual WordBool GetArchiveFlag() = 0;                            // 7
    virtual void SetArchiveFlag(WordBool Value) = 0;                  // 8
    virtual uint8_t GetMediumType() = 0;                              // 9
    // Takes an int although the getter answers a byte, so a number above 255 could not be read
    // back unchanged. The mt constants, 1 and 2, fit both.
    virtual void SetMediumType(int Value) = 0;                        // 10
    virtual QString GetDirectory() = 0;                               // 11
    virtual void SetDirectory(const QString& Value) = 0;              // 12
    virtual QString GetLabel() = 0;                                   // 13
    virtual void SetLabel(const QString& Value) = 0;                  // 14
    // 64-bit, since a medium can hold more than the 2147483647 bytes an int can count.
    virtual int64_t GetUsedBytes() = 0;                               // 15
    virtual void SetUsedBytes(int64_t Value) = 0;                     // 16
    virtual int64_t GetFreeBytes() = 0;                               // 17
    virtual void SetFreeBytes(int64_t Value) = 0;                     // 18
    virtual Variant GetAttribute(const QString& Name) = 0;            // 19
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 20
    virtual ComPtr<IOrvelaPictures> GetPictures() = 0;                // 21
    // Takes no flag, unlike the delete calls of pictures and categories. Look at GetPictures first
    // to see whether pictures still refer to the medium.
    virtual void Delete() = 0;                                        // 22
    virtual WordBool Lock() = 0;                                      // 23
    virtual void Unlock() = 0;                                        // 24

protected:
    ~IOrvelaMedium() = default;
};

// ---------------------------------------------------------------------------------------
// Presentations and saved searches

class IOrvelaCompositions : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaCompositions;

    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                        // 3
    virtual ComPtr<IOrvelaCompositions> Clone(WordBool CopyFilter) = 0;   // 4
    virtual ComPtr<IOrvelaComposition> First() = 0;                       // 5
    virtual ComPtr<IOrvelaComposition> FirstEx(int& Count) = 0;           // 6
    virtual ComPtr<IOrvelaComposition> Next() = 0;                        // 7
    // One entry has a special role, which IsDefaultEntry of the composition reports. The call
    // takes slot 8, so Add starts at 9 here and at 8 in the category collections.
    virtual ComPtr<IOrvelaComposition> GetDefaultEntry() = 0;             // 8
    virtual ComPtr<IOrvelaComposition> Add() = 0;                         // 9
    virtual ComPtr<IOrvelaComposition> AddWithIdentifier(const Guid& Identifier) = 0; // 10
    virtual ComPtr<IOrvelaComposition> AddNamed(const QString& Name) = 0; // 11
    virtual ComPtr<IOrvelaComposition> AddNamedWithIdentifier(const QString& Name, const Guid& Identifier) = 0; // 12

protected:
    ~IOrvelaCompositions() = default;
};

// A presentation is an ordered list of items with configuration texts per module. The items are
// reached by index through this object, not through a cursor, and changes to their order are made
// here as well.
class IOrvelaComposition : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaComposition;

    virtual int GetId() = 0;                                                  // 3
    virtual Guid GetIdentifier() = 0;                                         // 4
    virtual TDateTime GetModified() = 0;                                      // 5
    virtual void SetModified(TDateTime Time) = 0;                             // 6
    virtual WordBool GetArchiveFlag() = 0;                                    // 7
    virtual void SetArchiveFlag(WordBool Value) = 0;                          // 8
    virtual WordBool IsDefaultEntry() = 0;                                    // 9
    virtual Variant GetAttribute(const QString& Name) = 0;                    // 10
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 11
    // The configuration is a text kept per module number, so modules can store settings in one
    // presentation without touching each other's. Ask GetConfigModules for the numbers present;
    // that is how a copy can carry over texts whose content it does not know.
    virtual QString GetConfig(int ModuleId) = 0;                              // 12
    virtual void SetConfig(int ModuleId, const QString& Config) = 0;          // 13
    virtual int GetItemCount() = 0;                                           // 14
    virtual ComPtr<IOrvelaCompositionItem> GetItem(int Index) = 0;            // 15
    virtual void Delete() = 0;                                                // 16
    // ItemType is a picture id or one of the negative cit types. AddItem(-1) makes a cover page,
    // AddItem(25) an item for the picture with the id 25.
    virtual ComPtr<IOrvelaCompositionItem> AddItem(int ItemType) = 0;         // 17
    virtual ComPtr<IOrvelaCompositionItem> InsertItem(int Index, int ItemType) = 0; // 18
    // Indexes behind the deleted item drop by one, so remove several items from the highest index
    // down. The ids answered by IOrvelaCompositionItem.GetId are a separate number and not valid
    // here.
    virtual void DeleteItem(int Index) = 0;                                   // 19
    // When an item moves, those between the two positions shift. Fetch positions again with
    // IndexOf or GetIndex instead of keeping old numbers.
    virtual void MoveItem(int CurIndex, int NewIndex) = 0;                    // 20
    virtual void ClearItems() = 0;                                            // 21
    virtual int IndexOf(IOrvelaCompositionItem* Item) = 0;                    // 22
    virtual WordBool Lock() = 0;                                              // 23
    virtual void Unlock() = 0;                                                // 24
    // Encloses a run of item changes and needs EndItemUpdate on each way out. It covers the items
    // and is separate from Lock and Unlock.
    virtual void BeginItemUpdate() = 0;                                       // 25
    virtual void EndItemUpdate() = 0;                                         // 26
    // Fills the caller's list with module numbers to use in GetConfig. It stands at the end of the
    // table, where a further function leaves the slots before it in place.
    virtual void GetConfigModules(IOrvelaIntList* List) = 0;                  // 27

protected:
    ~IOrvelaComposition() = default;
};

// An item offers no setter for its index or type. Its place is changed by MoveItem of the
// presentation, and another type takes a new item from InsertItem, with the configuration texts
// carried over by hand.
class IOrvelaCompositionItem : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaCompositionItem;

    virtual int GetId() = 0;                                          // 3
    virtual int GetIndex() = 0;                                       // 4
    virtual int GetItemType() = 0;                                    // 5
    virtual QString GetConfig(int ModuleId) = 0;                      // 6
    virtual void SetConfig(int ModuleId, const QString& Config) = 0;  // 7
    // Works like the call of the same name on the presentation but for this item's texts. A full
    // copy has to ask both, since the two levels keep their configurations separately.
    virtual void GetConfigModules(IOrvelaIntList* List) = 0;          // 8

protected:
    ~IOrvelaCompositionItem() = default;
};

class IOrvelaSavedSearches : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaSavedSearches;

    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                            // 3
    virtual ComPtr<IOrvelaSavedSearches> Clone(WordBool CopyFilter) = 0;      // 4
    virtual ComPtr<IOrvelaSearchOptions> First() = 0;                         // 5
    virtual ComPtr<IOrvelaSearchOptions> FirstEx(int& Count) = 0;             // 6
    virtual ComPtr<IOrvelaSearchOptions> Next() = 0;                          // 7
    // Takes a search the caller has filled in and answers the entry in the collection. Go on with
    // the returned object when the id is needed, as the one passed in may have none.
    virtual ComPtr<IOrvelaSearchOptions> Add(IOrvelaSearchOptions* Options) = 0; // 8
    // Deleting goes through the collection because IOrvelaSearchOptions has no Delete of its own.
    // Id is the value from GetId, not a position in the walk.
    virtual void Delete(int Id) = 0;                                          // 9

protected:
    ~IOrvelaSavedSearches() = default;
};

// ---------------------------------------------------------------------------------------
// Server, accounts and rights

class IOrvelaServer : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaServer;

    virtual QString GetServerVersion() = 0;                                   // 3
    virtual int GetPoolSize(int PoolType) = 0;                                // 4
    virtual ComPtr<IOrvelaAlbums> GetAlbums() = 0;                            // 5
    virtual ComPtr<IOrvelaUsers> GetUsers() = 0;                              // 6
    virtual ComPtr<IOrvelaUserGroups> GetUserGroups() = 0;                    // 7
    // The account behind this connection. As it is also a trustee, it can be passed straight to
    // the rights questions of IOrvelaTrustees.
    virtual ComPtr<IOrvelaUser> GetCurrentUser() = 0;                         // 8
    // Takes the old password too and concerns the account logged in; IOrvelaUser.ResetPassword
    // sets a new one for a given account without the old.
    virtual void ChangePassword(const QString& OldPassword, const QString& NewPassword) = 0; // 9

protected:
    ~IOrvelaServer() = default;
};

class IOrvelaAlbums : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaAlbums;

    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                            // 3
    virtual ComPtr<IOrvelaAlbums> Clone(WordBool CopySettings) = 0;           // 4
    virtual ComPtr<IOrvelaAlbum> First() = 0;                                 // 5
    virtual ComPtr<IOrvelaAlbum> FirstEx(int& Count) = 0;                     // 6
    virtual ComPtr<IOrvelaAlbum> Next() = 0;                                  // 7
    // The name is required at creation, as there is no variant without one. The slots 8 and 9
    // match the category collections in number but not in parameters.
    virtual ComPtr<IOrvelaAlbum> Add(const QString& Name) = 0;                // 8
    virtual ComPtr<IOrvelaAlbum> AddWithIdentifier(const QString& Name, const Guid& Identifier) = 0; // 9

protected:
    ~IOrvelaAlbums() = default;
};

// An entry in the server's list of albums and not an opened album. Its id goes to OpenServerAlbum,
// which answers the IOrvelaDatabase holding the pictures.
class IOrvelaAlbum : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaAlbum;

    virtual int GetId() = 0;                                                  // 3
    virtual Guid GetIdentifier() = 0;                                         // 4
    virtual Variant GetAttribute(const QString& Name) = 0;                    // 5
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 6
    // The list with the code ocAlbum, reachable here without opening the album.
    virtual ComPtr<IOrvelaTrustees> GetTrustees() = 0;                        // 7
    virtual void Delete() = 0;                                                // 8
    virtual WordBool Lock() = 0;                                              // 9
    virtual void Unlock() = 0;                                                // 10

protected:
    ~IOrvelaAlbum() = default;
};

// HasRights and HasEffectiveRights answer (rights AND Rights) = Rights.
class IOrvelaTrustee : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaTrustee;

    // All asked bits must be present. With rights 0x300 and a question for 0x500, 0x300 & 0x500 is
    // 0x100, which is not 0x500, so the answer is false although one bit fits. To learn whether at
    // least one is held, test GetRights with a bitwise and. A question for 0 is true for everyone.
    virtual WordBool HasRights(int Rights) = 0;                               // 3
    virtual int GetRights() = 0;                                              // 4
    // Replaces the whole mask. To grant one right, read GetRights, combine the bit with it and
    // write the result back, or the others are lost.
    virtual void SetRights(int Rights) = 0;                                   // 5
    virtual WordBool HasEffectiveRights(int Rights) = 0;                      // 6
    // A mask separate from GetRights. Use it to decide what an account may do, and GetRights to
    // show or edit what was entered for the account; writing effective rights back through
    // SetRights would turn them into entered ones.
    virtual int GetEffectiveRights() = 0;                                     // 7

protected:
    ~IOrvelaTrustee() = default;
};

// The rights list of one object, pairing trustees with masks. The mask belongs to the pair, so the
// same account can have different rights in the lists of two folders; the rights on IOrvelaTrustee
// itself are not tied to such a list.
class IOrvelaTrustees : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaTrustees;

    virtual int GetCount() = 0;                                               // 3
    virtual ComPtr<IOrvelaTrustee> GetTrustee(int Index) = 0;                 // 4
    // SameTrustee and IndexOfTrustee in the helpers compare by kind and id, because two pointers
    // can stand for the same account. Compare pointers nowhere when looking for a trustee.
    virtual int IndexOf(IOrvelaTrustee* Trustee) = 0;                         // 5
    virtual WordBool HasRights(IOrvelaTrustee* Trustee, int Rights) = 0;      // 6
    virtual int GetRights(IOrvelaTrustee* Trustee) = 0;                       // 7
    // Sets the complete mask for this trustee in this list. Combine it with GetRights when a
    // single bit is to be added.
    virtual void SetRights(IOrvelaTrustee* Trustee, int Rights) = 0;          // 8
    // Takes the trustee out of the list, where SetRights changes the mask. An entry with mask 0
    // and no entry at all are two states a dialog may have to tell apart.
    virtual void RemoveRights(IOrvelaTrustee* Trustee) = 0;                   // 9
    virtual WordBool HasEffectiveRights(IOrvelaTrustee* Trustee, int Rights) = 0; // 10
    virtual int GetEffectiveRights(IOrvelaTrustee* Trustee) = 0;              // 11

protected:
    ~IOrvelaTrustees() = default;
};

class IOrvelaUsers : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaUsers;

    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                            // 3
    virtual ComPtr<IOrvelaUsers> Clone(WordBool CopySettings) = 0;            // 4
    virtual ComPtr<IOrvelaUser> First() = 0;                                  // 5
    virtual ComPtr<IOrvelaUser> FirstEx(int& Count) = 0;                      // 6
    virtual ComPtr<IOrvelaUser> Next() = 0;                                   // 7
    // Login name, full name and password are needed at once, all as QString, so the compiler does
    // not notice when two of them are swapped.
    virtual ComPtr<IOrvelaUser> Add(const QString& LoginName, const QString& FullName,
                                    const QString& Password) = 0;             // 8
    virtual ComPtr<IOrvelaUser> AddWithIdentifier(const QString& LoginName, const QString& FullName,
                                                  const QString& Password, const Guid& Identifier) = 0; // 9

protected:
    ~IOrvelaUsers() = default;
};

// Inherits the trustee, so slots 3 to 7 are the rights calls and its own start at 8. An account
// can be passed wherever an IOrvelaTrustee pointer is expected; the way back needs a query, as the
// trustee may be a group.
class IOrvelaUser : public IOrvelaTrustee {
public:
    using Base = IOrvelaTrustee;
    static constexpr Guid IID = IID_IOrvelaUser;

    // Unique among users but not across trustees: a user and a group can have the same number, so
    // a comparison needs the kind as well.
    virtual int GetId() = 0;                                                  // 8
    virtual Guid GetIdentifier() = 0;                                         // 9
    virtual TDateTime GetModified() = 0;                                      // 10
    virtual void SetModified(TDateTime Time) = 0;                             // 11
    virtual WordBool GetArchiveFlag() = 0;                                    // 12: the account's flags word
    // Carries the flags word in a type otherwise used for truth values. Passing ToWordBool(true)
    // would set all 16 bits, so read the word, change the bits concerned and write it back.
    virtual void SetArchiveFlag(WordBool Value) = 0;                          // 13
    virtual Variant GetAttribute(const QString& Name) = 0;                    // 14
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 15
    // Keeps slot 16 filled so that ResetPassword stays at 17. It has a body, so implementations
    // can inherit it.
    virtual int Reserved16(int Value) { return 0; }                           // 16: answers 0
    virtual void ResetPassword(const QString& NewPassword) = 0;               // 17
    virtual void Delete() = 0;                                                // 18
    virtual WordBool Lock() = 0;                                              // 19
    virtual void Unlock() = 0;                                                // 20

protected:
    ~IOrvelaUser() = default;
};

// The cursor calls have the same slots as in IOrvelaUsers, but slots 8 and 9 take a name and a
// description and return a group.
class IOrvelaUserGroups : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaUserGroups;

    virtual ComPtr<IOrvelaFilter> GetFilter() = 0;                            // 3
    virtual ComPtr<IOrvelaUserGroups> Clone(WordBool CopySettings) = 0;       // 4
    virtual ComPtr<IOrvelaUserGroup> First() = 0;                             // 5
    virtual ComPtr<IOrvelaUserGroup> FirstEx(int& Count) = 0;                 // 6
    virtual ComPtr<IOrvelaUserGroup> Next() = 0;                              // 7
    virtual ComPtr<IOrvelaUserGroup> Add(const QString& Name, const QString& Description) = 0; // 8
    virtual ComPtr<IOrvelaUserGroup> AddWithIdentifier(const QString& Name, const QString& Description,
                                                       const Guid& Identifier) = 0; // 9

protected:
    ~IOrvelaUserGroups() = default;
};

// Shares slots 3 to 15 with IOrvelaUser in number and signature, then differs: slot 16 is
// GetMemberCount here and a reserved call there. Query for the identifier to find out which of the
// two a trustee is.
class IOrvelaUserGroup : public IOrvelaTrustee {
public:
    using Base = IOrvelaTrustee;
    static constexpr Guid IID = IID_IOrvelaUserGroup;

    virtual int GetId() = 0;                                                  // 8
    virtual Guid GetIdentifier() = 0;                                         // 9
    virtual TDateTime GetModified() = 0;                                      // 10
    virtual void SetModified(TDateTime Time) = 0;                             // 11
    virtual WordBool GetArchiveFlag() = 0;                                    // 12
    virtual void SetArchiveFlag(WordBool Value) = 0;                          // 13
    virtual Variant GetAttribute(const QString& Name) = 0;                    // 14
    virtual void SetAttribute(const QString& Name, const Variant& Value) = 0; // 15
    virtual int GetMemberCount() = 0;                                         // 16
    // Members are trustees, so by type a group can contain another group. Code that follows
    // members downwards should remember the groups it has visited, so that two groups containing
    // each other do not make it run forever.
    virtual ComPtr<IOrvelaTrustee> GetMember(int Index) = 0;                  // 17
    virtual void Delete() = 0;                                                // 18
    virtual WordBool Lock() = 0;                                              // 19
    virtual void Unlock() = 0;                                                // 20
    virtual int IndexOfMember(IOrvelaTrustee* Trustee) = 0;                   // 21
    virtual void AddMember(IOrvelaTrustee* Trustee) = 0;                      // 22
    // Names the member by object, not by index. Indexes after it change, so fetch the count and
    // members again instead of going on with an old loop limit.
    virtual void RemoveMember(IOrvelaTrustee* Trustee) = 0;                   // 23
    // Empties the group but leaves it in place with its rights; Delete removes the group itself.
    virtual void ClearMembers() = 0;                                          // 24

protected:
    ~IOrvelaUserGroup() = default;
};
