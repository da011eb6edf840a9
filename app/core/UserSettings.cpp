/*
 * Keeps one user's preferences in memory and mirrors them in the registry. The constructor fills
 * the fields through Load; after that a setter changes its field and calls Save, and SaveTo writes
 * the complete set again, not just the changed value. Two pieces of state hold saving back:
 * UpdateCount, raised between BeginUpdate and EndUpdate, and Loading, set while fields or the
 * detail list are being filled. The detail list and the sort options are objects shared with
 * callers, so their change callbacks lead back to Save as well. Window placements bypass all this
 * and are read and written directly, one registry value per form.
 */
#include "app/core/UserSettings.h"

#include "common/base/XFileHelpers.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QtEndian>
#include <algorithm>
#include <cstring>

// The header declares these extern; without that, constants at namespace scope would be visible in
// this source file only.
const char* const SErrorOpeningKey = "Error opening key ''%s''.";
const char* const SErrorDeletingKey = "Error deleting key \"%s\".";
const char* const SErrorSavingUserPrefs = "Error saving current user preferences:\r\n%s";
const char* const SErrorLoadingUserPrefs = "Error loading current user preferences:\r\n%s";

namespace {

// The plain message box: the program's title, one OK button.
void ShowPlainMessage(const QString& text)
{
    GetDialogService().MessageBox(text, mdtCustom, mbOK, 0, 0);
}

// kNewUserKey is opened under HKEY_LOCAL_MACHINE, where an installation can leave presets. The
// other three paths are opened under HKEY_CURRENT_USER.
const QString kAppKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium");
const QString kSettingsKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings");
const QString kNewUserKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\NewUserSettings");
const QString kFormsKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings\\Forms");

// Flag 0 is not a view flag, so the mask starts at bit 1. Flags 32 to 36 do not fit a 32-bit
// registry integer, which is why the view flags are stored in two values.
constexpr TFlagSet kViewOptsAll = FlagRange(1, 36);
constexpr TFlagSet kViewOptsDefault = kViewOptsAll & ~FlagBit(10);
// Bits 1 and 3 to 7, which is 2 + 8 + 16 + 32 + 64 + 128 = 250.
constexpr TFlagSet kProgOptionsDefault = FlagBit(1) | FlagBit(3) | FlagBit(4) | FlagBit(5) | FlagBit(6) | FlagBit(7);
// Bits 0 to 13 without bit 3: 16383 - 8 = 16375.
constexpr TFlagSet kConfirmationsDefault = FlagRange(0, 13) & ~FlagBit(3);
constexpr TFlagSet kMapOptionsDefault = FlagRange(0, 13) & ~FlagBit(3);
// The fields a standard detail list may contain. Bit 0 stays out because in ThumbDetailsDef it is
// tdCustom, not a field.
constexpr TFlagSet kStandardDetails = FlagBit(pfTitle) | FlagBit(pfDate) | FlagBit(pfDescription);

// Indexed by the pf constants, so the order must follow them. There are only four entries: test a
// flag against kStandardDetails before using it as an index.
const char* const kDetailNames[] = {"", "Title", "Date", "Description"};

// Leaves reg on the given key, and later reads and writes through reg go there. Callers that need
// another key afterwards must open it again.
void OpenOrRaise(TRegistry& reg, const QString& key, bool canCreate)
{
    if (!reg.OpenKey(key, canCreate))
        throw Exception(FormatMessage(QString::fromLatin1(SErrorOpeningKey), {key}));
}

// The default covers a missing value only; a stored one is returned without any range check.
int ReadIntDef(TRegistry& reg, const QString& name, int def)
{
    return reg.ValueExists(name) ? reg.ReadInteger(name) : def;
}

QString ReadStringDef(TRegistry& reg, const QString& name, const QString& def)
{
    return reg.ValueExists(name) ? reg.ReadString(name) : def;
}

// Needs a running application object to find the program file. Without one, or when the file
// carries no version, the result is empty and known is false. A null known is allowed.
QString ProgramVersionText(bool* known)
{
    TFileVersion version;
    const bool ok = QCoreApplication::instance() &&
                    GetFileVersion(QCoreApplication::applicationFilePath(), version);
    if (known)
        *known = ok;
    return ok ? FileVersionToString(version) : QString();
}

// Values of the open key in the order the registry lists them; empty texts dropped.
QStringList ReadListedValues(TRegistry& reg)
{
    // The values come in listing order, not sorted by number as in AddNumberedValues.
    QStringList names;
    reg.GetValueNames(names);
    QStringList values;
    for (const QString& name : names) {
        if (name.isEmpty())
            continue; // the key's default value
        const QString value = reg.ReadString(name);
        if (!value.isEmpty())
            values << value;
    }
    return values;
}

// Named values of the open key in the numeric order of their names, appended unless the
// list holds them already. A name that is no decimal number ends the reading.
void AddNumberedValues(TRegistry& reg, QStringList& list)
{
    QStringList names;
    reg.GetValueNames(names);
    // All names are converted before the list is touched, so one bad name leaves the list as it
    // was.
    std::vector<std::pair<long long, QString>> numbered;
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        bool ok = false;
        const long long n = name.toLongLong(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(name));
        numbered.emplace_back(n, name);
    }
    // Sorting by number puts "10" after "9", where sorting by text would put it before "2". Names
    // with equal numbers, such as "01" and "1", fall back to text order.
    std::sort(numbered.begin(), numbered.end());
    for (const auto& entry : numbered) {
        const QString path = reg.ReadString(entry.second);
        // The comparison is case-sensitive, so two spellings of one path both stay in the list.
        if (!list.contains(path))
            list << path;
    }
}

void WriteNumberedValues(TRegistry& reg, const QStringList& list)
{
    for (int i = 0; i < list.size(); ++i)
        reg.WriteString(QString::number(i), list.at(i));
}

// Deletes and recreates a subkey of the settings key and writes the list into it.
void RewriteListKey(TRegistry& reg, const QString& name, const QStringList& list)
{
    // Deleting the whole key removes leftovers of a longer list: going from five entries to three
    // would otherwise keep "3" and "4". An empty list still leaves an existing, empty key, which
    // Load tells apart from a missing one. On return reg stands on the subkey.
    const QString key = kSettingsKey + u'\\' + name;
    if (reg.KeyExists(key) && !reg.DeleteKey(key))
        throw Exception(FormatMessage(QString::fromLatin1(SErrorDeletingKey), {key}));
    OpenOrRaise(reg, key, true);
    WriteNumberedValues(reg, list);
}

uint32_t Low32(TFlagSet set) { return uint32_t(set & 0xFFFFFFFFu); }

// The step through uint32_t matters. A set with bit 31 reads back as a negative int, and widening
// that directly to 64 bits would switch on flags 32 to 63 too.
TFlagSet ReadSet(TRegistry& reg, const QString& name, TFlagSet def)
{
    return reg.ValueExists(name) ? TFlagSet(uint32_t(reg.ReadInteger(name))) : def;
}

// View flags run up to 36. The low value holds flags 0 to 31 and "ViewOptsHigh" the rest,
// so flags 33 to 36 no longer share bits with flags 1 to 4. Values written before the high
// part existed kept flag n in bit n mod 32; they are read that way.
TFlagSet ReadViewOpts(TRegistry& reg)
{
    if (!reg.ValueExists(QStringLiteral("ViewOpts")))
        return kViewOptsDefault;
    const uint32_t low = uint32_t(reg.ReadInteger(QStringLiteral("ViewOpts")));
    if (reg.ValueExists(QStringLiteral("ViewOptsHigh"))) {
        const uint32_t high = uint32_t(reg.ReadInteger(QStringLiteral("ViewOptsHigh")));
        // Bit 1 of the high part becomes flag 33. The mask drops bit 0 and everything above flag
        // 36.
        return (TFlagSet(low) | (TFlagSet(high) << 32)) & kViewOptsAll;
    }
    // A single old bit cannot tell which of its two flags was meant, so both are set: bit 1 gives
    // flags 1 and 33. Bit 5 gives 5 and 37, and the mask then removes 37. SaveTo writes
    // "ViewOptsHigh" each time, so this path ends with the first save.
    TFlagSet set = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (low & (1u << bit))
            set |= FlagBit(bit) | FlagBit(bit + 32);
    }
    return set & kViewOptsAll;
}

} // namespace

// ---------------------------------------------------------------------------------------

QByteArray TFormPlacementRecord::ToBytes() const
{
    // The fields are written one by one because the struct itself is padded to a multiple of four
    // bytes and would not be 17 long. A Left of 300 is stored as the bytes 2C 01 00 00.
    QByteArray bytes(17, '\0');
    qToLittleEndian<int32_t>(Left, bytes.data());
    qToLittleEndian<int32_t>(Top, bytes.data() + 4);
    qToLittleEndian<int32_t>(Width, bytes.data() + 8);
    qToLittleEndian<int32_t>(Height, bytes.data() + 12);
    bytes[16] = char(State);
    return bytes;
}

bool TFormPlacementRecord::FromBytes(const QByteArray& Bytes, TFormPlacementRecord& Record)
{
    // Data of another length is refused before Record is touched, so the caller's values survive.
    if (Bytes.size() != 17)
        return false;
    Record.Left = qFromLittleEndian<int32_t>(Bytes.constData());
    Record.Top = qFromLittleEndian<int32_t>(Bytes.constData() + 4);
    Record.Width = qFromLittleEndian<int32_t>(Bytes.constData() + 8);
    Record.Height = qFromLittleEndian<int32_t>(Bytes.constData() + 12);
    Record.State = uint8_t(Bytes.at(16));
    return true;
}

// Moves the window but never resizes it, and passes State through. On a desktop 1920 wide, Left
// 1800 with Width 400 ends at 2200, so Left becomes 1520. With Width 2500 the first step gives
// -580 and the last one raises it to 0.
TFormPlacementRecord FitPlacementOnDesktop(const TFormPlacementRecord& Stored, const QSize& Desktop)
{
    TFormPlacementRecord r = Stored;
    if (r.Left + r.Width > Desktop.width())
        r.Left = Desktop.width() - r.Width;
    if (r.Top + r.Height > Desktop.height())
        r.Top = Desktop.height() - r.Height;
    // Last, so that a window larger than the desktop keeps its title bar on it.
    r.Left = std::max(r.Left, 0);
    r.Top = std::max(r.Top, 0);
    return r;
}

// Values without a name of their own, 0 for instance, fall to "none".
QString UpdateIntervalName(uint8_t Interval)
{
    switch (Interval) {
    case uciDaily:
        return QStringLiteral("daily");
    case uciWeekly:
        return QStringLiteral("weekly");
    case uciMonthly:
        return QStringLiteral("monthly");
    case uciManual:
        return QStringLiteral("manual");
    default:
        return QStringLiteral("none");
    }
}

// ---------------------------------------------------------------------------------------

TUserSettings::TUserSettings()
{
    // Both objects must exist before Load, which fills them. The callbacks may already be
    // attached, since Loading keeps them from saving during that time.
    ThumbDetails = TOrvelaStringList::Create(false, true);
    ThumbDetails->OnChange = [this](TObject*) { ThumbDetailsChanged(); };
    Sort = TOrvelaSortOptions::Create();
    Sort->OnChange = [this](TObject*) { SortChanged(); };
    Load();
}

TUserSettings::~TUserSettings()
{
    // The two objects are handed out to callers and may outlive the settings. Their callbacks hold
    // this, so they are detached before it goes away.
    ThumbDetails->OnChange = nullptr;
    Sort->OnChange = nullptr;
}

// Calls nest: after two BeginUpdate calls only the second EndUpdate saves.
void TUserSettings::BeginUpdate()
{
    ++UpdateCount;
}

void TUserSettings::EndUpdate()
{
    // A surplus EndUpdate is ignored; otherwise the count would turn negative and a later
    // BeginUpdate would no longer hold back saving.
    if (UpdateCount == 0)
        return;
    // Saves even if nothing changed inside the bracket.
    if (--UpdateCount == 0)
        Save();
}

// The common path of the plain setters. The comparison spares a rewrite of all settings when a
// caller sets the value that is already there.
template <class T>
void TUserSettings::Change(T& Field, const T& Value)
{
    if (Field == Value)
        return;
    Field = Value;
    Save();
}

void TUserSettings::SetStandardMaps(const QStringList& List)
{
    StandardMaps = List;
    Save();
}

void TUserSettings::SetOpened(const QStringList& List)
{
    Opened = List;
    Save();
}

// Puts the file first and drops its older entry, ignoring case. With a limit of 4, adding "C" to
// a, b, c, d gives C, a, b, c, d, then C, a, b, d.
void TUserSettings::AddRecent(const QString& FileName)
{
    Recent.insert(0, FileName);
    // Starts at 1 so that the entry just inserted is not taken for its own duplicate.
    for (int i = 1; i < Recent.size(); ++i) {
        if (Recent.at(i).compare(FileName, Qt::CaseInsensitive) == 0) {
            Recent.removeAt(i);
            break;
        }
    }
    // The limit may be zero or negative, as it is read from the registry unchecked. The test for
    // an empty list ends the loop in that case.
    while (Recent.size() > MaxRecent && !Recent.isEmpty())
        Recent.removeLast();
    Save();
}

void TUserSettings::RemoveRecent(const QString& FileName)
{
    // The index moves on only when nothing was removed, because the next entry slides into the
    // freed place.
    for (int i = 0; i < Recent.size();) {
        if (Recent.at(i).compare(FileName, Qt::CaseInsensitive) == 0)
            Recent.removeAt(i);
        else
            ++i;
    }
    Save();
}

void TUserSettings::SetMaxRecent(int Count)
{
    if (Count == MaxRecent)
        return;
    MaxRecent = Count;
    // A negative count is treated as zero here; compared directly, an empty list would still be
    // larger than -1 and removeLast would run on it.
    while (Recent.size() > std::max(Count, 0))
        Recent.removeLast();
    Save();
}

// Purpose is an index from 0 to 3. Others read as an empty path, and SetDirectory ignores them.
QString TUserSettings::GetDirectory(int Purpose) const
{
    return Purpose >= 0 && Purpose < 4 ? Directory[Purpose] : QString();
}

void TUserSettings::SetDirectory(int Purpose, const QString& Path)
{
    if (Purpose >= 0 && Purpose < 4)
        Change(Directory[Purpose], Path);
}

void TUserSettings::SetBackupCopies(int Value) { Change(BackupCopies, Value); }
// Masked before the comparison, so flags outside 1 to 36 are neither kept nor a reason to save.
void TUserSettings::SetViewOpts(TFlagSet Value) { Change(ViewOpts, Value & kViewOptsAll); }
void TUserSettings::SetViewImageState(uint8_t Value) { Change(ViewImageState, Value); }
void TUserSettings::SetProgOptions(TFlagSet Value) { Change(ProgOptions, Value); }
void TUserSettings::SetDesignType(uint8_t Value) { Change(DesignType, Value); }
void TUserSettings::SetDesignIndex(int Value) { Change(DesignIndex, Value); }

void TUserSettings::SetDesignFile(const QString& Value)
{
    // A path that differs only in case counts as unchanged, so the earlier spelling stays in
    // memory and in the registry.
    if (DesignFile.compare(Value, Qt::CaseInsensitive) == 0)
        return;
    DesignFile = Value;
    Save();
}

void TUserSettings::SetViewQuality(uint8_t Value) { Change(ViewQuality, Value); }
void TUserSettings::SetThumbSize(int Value) { Change(ThumbSize, Value); }
void TUserSettings::SetThumbRatio(const QSize& Value) { Change(ThumbRatio, Value); }
void TUserSettings::SetConfirmations(TFlagSet Value) { Change(Confirmations, Value); }
void TUserSettings::SetMaxMemoryUsage(uint8_t Value) { Change(MaxMemoryUsage, Value); }
void TUserSettings::SetMaxUndoSteps(int Value) { Change(MaxUndoSteps, Value); }
void TUserSettings::SetDiaDuration(int Value) { Change(DiaDuration, Value); }
void TUserSettings::SetMapOptions(TFlagSet Value) { Change(MapOptions, Value); }
void TUserSettings::SetMapThumbSize(int Value) { Change(MapThumbSize, Value); }
void TUserSettings::SetCoordSystem(const QString& Value) { Change(CoordSystem, Value); }
void TUserSettings::SetCoordFormat(uint8_t Value) { Change(CoordFormat, Value); }

// Panels are numbered 0 to 3 here and in the size methods. Other numbers read as 0 and are ignored
// when set.
uint8_t TUserSettings::GetPanelRollupState(int Panel) const
{
    return Panel >= 0 && Panel < 4 ? PanelRollupStates[Panel] : 0;
}

void TUserSettings::SetPanelRollupState(int Panel, uint8_t State)
{
    if (Panel >= 0 && Panel < 4)
        Change(PanelRollupStates[Panel], State);
}

int32_t TUserSettings::GetPanelSize(int Panel) const
{
    return Panel >= 0 && Panel < 4 ? PanelSizes[Panel] : 0;
}

void TUserSettings::SetPanelSize(int Panel, int32_t Size)
{
    if (Panel >= 0 && Panel < 4)
        Change(PanelSizes[Panel], Size);
}

void TUserSettings::SetCropRatio(uint32_t Value) { Change(CropRatio, Value); }
void TUserSettings::SetUpdateCheckInterval(uint8_t Value) { Change(UpdateCheckInterval, Value); }
void TUserSettings::SetLastUpdateCheck(TDateTime Value) { Change(LastUpdateCheck, Value); }

// Rebuilds the detail list from flags. Only title, date and description are taken over, so a Set
// of flags 0 to 6 ends as flags 1 to 3, the value 14.
void TUserSettings::SetThumbDetailsDefault(TFlagSet Set)
{
    if (Set == ThumbDetailsDef)
        return;
    // Remembered rather than assumed false, because Load calls this method with Loading already
    // set and must still be loading afterwards.
    const bool wasLoading = Loading;
    Loading = true; // neither the list's notification nor saving while the list is rebuilt
    try {
        ThumbDetailsDef = 0;
        ThumbDetails->Clear();
        for (int flag = 0; flag <= 6; ++flag) {
            // The second test also keeps the index inside kDetailNames, which ends at 3 while the
            // loop runs to 6.
            if (HasFlag(Set, flag) && HasFlag(kStandardDetails, flag)) {
                ThumbDetails->Add(QString::fromLatin1(kDetailNames[flag]));
                ThumbDetailsDef |= FlagBit(flag);
            }
        }
    } catch (...) {
        Loading = wasLoading;
        throw;
    }
    Loading = wasLoading;
    Save();
}

// Runs when someone edits the list obtained from GetThumbDetails. The flags are replaced by
// tdCustom, so that SaveTo stores the names themselves instead of the flags.
void TUserSettings::ThumbDetailsChanged()
{
    if (Loading)
        return;
    ThumbDetailsDef = FlagBit(tdCustom);
    Save();
}

void TUserSettings::SortChanged()
{
    if (Loading)
        return;
    Save();
}

// ---------------------------------------------------------------------------------------
// Saving

void TUserSettings::Save()
{
    // A call held back by UpdateCount is made up for by the last EndUpdate; one held back by
    // Loading is dropped.
    if (UpdateCount > 0 || Loading)
        return;
    // Failures end in a message box and do not reach the caller, so setters can be called without
    // a handler. The new value stays in memory.
    try {
        SaveTo();
    } catch (const Exception& e) {
        ShowPlainMessage(FormatMessage(QString::fromLatin1(SErrorSavingUserPrefs), {e.Message()}));
    } catch (const std::exception& e) {
        ShowPlainMessage(FormatMessage(QString::fromLatin1(SErrorSavingUserPrefs), {QString::fromUtf8(e.what())}));
    }
}

// Moves one registry object from key to key, so the order of opening and writing matters. Errors
// pass to Save.
void TUserSettings::SaveTo()
{
    TRegistry reg;
    // One save is one write of the settings file, however many keys it touches.
    reg.SetLazyWrite(true);
    reg.SetRootKey(HKEY_CURRENT_USER);

    OpenOrRaise(reg, kSettingsKey, true);
    // Load compares this with the running program's version to decide NewVersion.
    reg.WriteString(QStringLiteral("LastVersion"), ProgramVersionText(nullptr));

    // This key is not deleted and recreated like the other lists. Its default value records which
    // preset list was taken over, and losing it would make LoadStandardMaps merge the machine's
    // maps again.
    OpenOrRaise(reg, kSettingsKey + QStringLiteral("\\StandardMaps"), true);
    QStringList names;
    reg.GetValueNames(names);
    for (const QString& name : names) {
        if (!name.isEmpty())
            reg.DeleteValue(name);
    }
    WriteNumberedValues(reg, StandardMaps);

    RewriteListKey(reg, QStringLiteral("Opened"), Opened);

    // RewriteListKey left reg on "Opened"; without reopening, MaxRecent would land among the file
    // names. The same holds after "Recent" below.
    OpenOrRaise(reg, kSettingsKey, true);
    reg.WriteInteger(QStringLiteral("MaxRecent"), MaxRecent);
    RewriteListKey(reg, QStringLiteral("Recent"), Recent);

    OpenOrRaise(reg, kSettingsKey, true);
    reg.WriteInteger(QStringLiteral("BackupCopies"), BackupCopies);
    for (int i = 0; i < 4; ++i)
        reg.WriteString(QStringLiteral("Directory%1").arg(i), Directory[i]);

    // The default set gives a high part of 31: flags 32 to 36 become bits 0 to 4.
    reg.WriteInteger(QStringLiteral("ViewOpts"), int(Low32(ViewOpts)));
    reg.WriteInteger(QStringLiteral("ViewOptsHigh"), int(Low32(ViewOpts >> 32)));
    reg.WriteInteger(QStringLiteral("ViewImageState"), ViewImageState);
    // The program, confirmation and map options have no high part, so only their flags 0 to 31 are
    // stored.
    reg.WriteInteger(QStringLiteral("ProgOptions"), int(Low32(ProgOptions)));
    reg.WriteInteger(QStringLiteral("DesignType"), DesignType);
    reg.WriteInteger(QStringLiteral("DesignIndex"), DesignIndex);
    reg.WriteString(QStringLiteral("DesignFile"), DesignFile);
    reg.WriteInteger(QStringLiteral("ViewQuality"), ViewQuality);
    reg.WriteInteger(QStringLiteral("ThumbSize"), ThumbSize);
    reg.WriteString(QStringLiteral("ThumbRatio"),
                    QStringLiteral("%1:%2").arg(ThumbRatio.width()).arg(ThumbRatio.height()));

    // Exactly one of the two values carries the details and the other is emptied. Load goes by
    // whether "ThumbDetailsDef" has text, so a stale flag text would win over a custom list.
    if (HasFlag(ThumbDetailsDef, tdCustom)) {
        reg.WriteString(QStringLiteral("ThumbDetails"), QStringList(ThumbDetails->Items().begin(),
                                                                    ThumbDetails->Items().end()).join(u';'));
        reg.WriteString(QStringLiteral("ThumbDetailsDef"), QString());
    } else {
        // One character per flag, starting with flag 0: title and date give "0110000".
        QString flags;
        for (int flag = 0; flag <= 6; ++flag)
            flags += HasFlag(ThumbDetailsDef, flag) ? u'1' : u'0';
        reg.WriteString(QStringLiteral("ThumbDetailsDef"), flags);
        reg.WriteString(QStringLiteral("ThumbDetails"), QString());
    }

    reg.WriteString(QStringLiteral("Sort"), Sort->GetAsText());

    reg.WriteInteger(QStringLiteral("Confirmations"), int(Low32(Confirmations)));
    reg.WriteInteger(QStringLiteral("MaxMemoryUsage"), MaxMemoryUsage);
    reg.WriteInteger(QStringLiteral("MaxUndoSteps"), MaxUndoSteps);
    reg.WriteInteger(QStringLiteral("DiaDuration"), DiaDuration);
    reg.WriteInteger(QStringLiteral("DiaTransition"), DiaTransition);
    reg.WriteInteger(QStringLiteral("MapOptions"), int(Low32(MapOptions)));
    reg.WriteInteger(QStringLiteral("MapThumbSize"), MapThumbSize);
    reg.WriteString(QStringLiteral("CoordSystem"), CoordSystem);
    reg.WriteInteger(QStringLiteral("CoordFormat"), CoordFormat);
    reg.WriteBinaryData(QStringLiteral("PanelRollupStates"),
                        QByteArray(reinterpret_cast<const char*>(PanelRollupStates), 4));
    // Four little-endian 32-bit numbers, with panel i at byte 4 * i; Load reads the same layout.
    QByteArray sizes(16, '\0');
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<int32_t>(PanelSizes[i], sizes.data() + 4 * i);
    reg.WriteBinaryData(QStringLiteral("PanelSizes"), sizes);
    reg.WriteInteger(QStringLiteral("CropRatio"), int(CropRatio));
    reg.WriteInteger(QStringLiteral("UpdateCheckInterval"), UpdateCheckInterval);
    reg.WriteDateTime(QStringLiteral("LastUpdateCheck"), LastUpdateCheck);
}

// ---------------------------------------------------------------------------------------
// Loading

void TUserSettings::LoadStandardMaps()
{
    StandardMaps.clear();
    TRegistry user;
    user.SetRootKey(HKEY_CURRENT_USER);
    const QString userKey = kSettingsKey + QStringLiteral("\\StandardMaps");
    OpenOrRaise(user, userKey, true);
    // An empty name addresses the key's default value, here the mark of the preset list last taken
    // over.
    const QString a = ReadStringDef(user, QString(), QString());

    // The installation may pre-set maps for new users; the user's key remembers which
    // version of that list was taken (its default value). Without the machine's key the
    // user's own maps are still read.
    TRegistry machine;
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    if (machine.OpenKeyReadOnly(kNewUserKey + QStringLiteral("\\StandardMaps"))) {
        const QString b = ReadStringDef(machine, QString(), QString());
        if (a != b) {
            // Presets go first and the user's maps follow; maps present in both appear once, at
            // the preset's place.
            AddNumberedValues(machine, StandardMaps);
            AddNumberedValues(user, StandardMaps);
            // Written at once, so the maps taken over outlive a session without changes.
            QStringList names;
            user.GetValueNames(names);
            // Old names go first, because the merged list is numbered afresh from 0. The default
            // value is spared here and replaced below.
            for (const QString& name : names) {
                if (!name.isEmpty())
                    user.DeleteValue(name);
            }
            WriteNumberedValues(user, StandardMaps);
            // With the mark equal to the machine's, the next load skips the merge, and a preset
            // the user has removed since does not return.
            user.WriteString(QString(), b);
            return;
        }
    }
    AddNumberedValues(user, StandardMaps);
}

// Reads everything in independent groups. Loading stays set throughout, so filling the detail list
// and the sort options triggers no save. Each group that uses reg opens its own key, since the one
// before may have left it on a subkey or failed halfway.
void TUserSettings::Load()
{
    Loading = true;
    // One group's failure keeps the defaults of what it had not read yet.
    const auto group = [](auto&& body) {
        try {
            body();
        } catch (const Exception&) {
        } catch (const std::exception&) {
        }
    };
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        reg.OpenKey(kAppKey, true);

        group([&] {
            // Stays true unless a stored version exists, the program's own version is known and
            // the two are equal.
            NewVersion = true;
            OpenOrRaise(reg, kSettingsKey, true);
            bool known = false;
            const QString version = ProgramVersionText(&known);
            if (reg.ValueExists(QStringLiteral("LastVersion")) && known)
                NewVersion = reg.ReadString(QStringLiteral("LastVersion")) != version;
        });

        group([&] { LoadStandardMaps(); });

        group([&] {
            Opened.clear();
            OpenOrRaise(reg, kSettingsKey + QStringLiteral("\\Opened"), true);
            for (const QString& file : ReadListedValues(reg)) {
                // Albums that no longer exist are dropped here, whereas the recent list below
                // keeps its entries unchecked.
                if (QFileInfo::exists(file))
                    Opened << file;
            }
        });

        group([&] {
            Recent.clear();
            MaxRecent = 4;
            OpenOrRaise(reg, kSettingsKey, true);
            MaxRecent = ReadIntDef(reg, QStringLiteral("MaxRecent"), 4);
            const QString userRecent = kSettingsKey + QStringLiteral("\\Recent");
            // The test is for the key, not for entries. A user who emptied the list still has the
            // key and does not get the machine's presets back.
            if (reg.KeyExists(userRecent)) {
                OpenOrRaise(reg, userRecent, false);
                Recent = ReadListedValues(reg);
            } else {
                TRegistry machine;
                machine.SetRootKey(HKEY_LOCAL_MACHINE);
                if (machine.OpenKeyReadOnly(kNewUserKey + QStringLiteral("\\Recent")))
                    Recent = ReadListedValues(machine);
            }
        });

        group([&] {
            BackupCopies = 3;
            for (QString& dir : Directory)
                dir.clear();
            OpenOrRaise(reg, kSettingsKey, true);
            BackupCopies = ReadIntDef(reg, QStringLiteral("BackupCopies"), 3);
            for (int i = 0; i < 4; ++i)
                Directory[i] = ReadStringDef(reg, QStringLiteral("Directory%1").arg(i), QString());
        });

        group([&] {
            ViewOpts = kViewOptsDefault;
            OpenOrRaise(reg, kSettingsKey, true);
            ViewOpts = ReadViewOpts(reg);
        });
        // Outside the group on purpose: the defaults contain this flag too, so it must also be
        // cleared when reading failed.
        ViewOpts &= ~FlagBit(voSerialImages);

        group([&] {
            ViewImageState = 0;
            ProgOptions = kProgOptionsDefault;
            DesignType = 0;
            DesignIndex = 0;
            DesignFile.clear();
            ViewQuality = 1;
            OpenOrRaise(reg, kSettingsKey, true);
            // The cast keeps the low eight bits, so a stored 300 would read as 44.
            ViewImageState = uint8_t(ReadIntDef(reg, QStringLiteral("ViewImageState"), 0));
            ProgOptions = ReadSet(reg, QStringLiteral("ProgOptions"), kProgOptionsDefault);
            DesignType = uint8_t(ReadIntDef(reg, QStringLiteral("DesignType"), 0));
            DesignIndex = ReadIntDef(reg, QStringLiteral("DesignIndex"), 0);
            DesignFile = ReadStringDef(reg, QStringLiteral("DesignFile"), QString());
            ViewQuality = uint8_t(ReadIntDef(reg, QStringLiteral("ViewQuality"), 1));
        });

        group([&] {
            ThumbSize = 105;
            ThumbRatio = QSize(4, 3);
            OpenOrRaise(reg, kSettingsKey, true);
            ThumbSize = ReadIntDef(reg, QStringLiteral("ThumbSize"), 105);
            const QStringList parts = ReadStringDef(reg, QStringLiteral("ThumbRatio"), QString()).split(u':');
            bool okW = false;
            bool okH = false;
            // Expects the form SaveTo writes, such as "16:9". With another number of parts, or a
            // part that is no integer, 4:3 stays.
            if (parts.size() == 2) {
                const int w = parts[0].trimmed().toInt(&okW);
                const int h = parts[1].trimmed().toInt(&okH);
                if (okW && okH)
                    ThumbRatio = QSize(w, h);
            }
        });

        group([&] {
            OpenOrRaise(reg, kSettingsKey, true);
            const QString def = ReadStringDef(reg, QStringLiteral("ThumbDetailsDef"), QString());
            if (!def.isEmpty()) {
                TFlagSet set = 0;
                // The limit of 64 keeps the shift in HasFlag within the width of a TFlagSet,
                // however long the stored text is.
                for (int p = 0; p < def.size() && p < 64; ++p) {
                    if (def.at(p) != u'0' && HasFlag(kStandardDetails, p))
                        set |= FlagBit(p);
                }
                SetThumbDetailsDefault(set);
            } else {
                ThumbDetailsDef = FlagBit(tdCustom);
                ThumbDetails->Clear();
                const QString text =
                    ReadStringDef(reg, QStringLiteral("ThumbDetails"), QStringLiteral("Title;Date"));
                for (const QString& part : text.toUpper().split(u';')) {
                    // Only the three known names are accepted, in whatever case; other parts are
                    // skipped. The stored order is the list's order.
                    for (int field = pfTitle; field <= pfDescription; ++field) {
                        if (part.compare(QString::fromLatin1(kDetailNames[field]), Qt::CaseInsensitive) == 0) {
                            ThumbDetails->Add(part);
                            break;
                        }
                    }
                }
            }
        });

        group([&] {
            OpenOrRaise(reg, kSettingsKey, true);
            if (reg.ValueExists(QStringLiteral("Sort"))) {
                Sort->SetAsText(reg.ReadString(QStringLiteral("Sort")));
            } else {
                // Without a stored order the sorting falls back to the single field Date.
                Sort->Clear();
                Sort->Add(QStringLiteral("Date"), 0);
            }
        });

        group([&] {
            Confirmations = kConfirmationsDefault;
            MaxMemoryUsage = 40;
            MaxUndoSteps = 100;
            DiaDuration = 5;
            DiaTransition = -1;
            MapOptions = kMapOptionsDefault;
            MapThumbSize = 75;
            CoordSystem = QStringLiteral("WGS 1984|WGS 1984");
            CoordFormat = 0;
            std::fill(std::begin(PanelRollupStates), std::end(PanelRollupStates), 0);
            std::fill(std::begin(PanelSizes), std::end(PanelSizes), 0);
            CropRatio = 0;
            UpdateCheckInterval = 2;
            LastUpdateCheck = 0;
            ExtendedExport = false;
            OpenOrRaise(reg, kSettingsKey, true);
            Confirmations = ReadSet(reg, QStringLiteral("Confirmations"), kConfirmationsDefault);
            MaxMemoryUsage = uint8_t(ReadIntDef(reg, QStringLiteral("MaxMemoryUsage"), 40));
            MaxUndoSteps = ReadIntDef(reg, QStringLiteral("MaxUndoSteps"), 100);
            DiaDuration = ReadIntDef(reg, QStringLiteral("DiaDuration"), 5);
            DiaTransition = ReadIntDef(reg, QStringLiteral("DiaTransition"), -1);
            MapOptions = ReadSet(reg, QStringLiteral("MapOptions"), kMapOptionsDefault);
            MapThumbSize = ReadIntDef(reg, QStringLiteral("MapThumbSize"), 75);
            const QString system = ReadStringDef(reg, QStringLiteral("CoordSystem"), QString());
            // An empty stored text counts as missing, so the default system set above remains.
            if (!system.isEmpty())
                CoordSystem = system;
            CoordFormat = uint8_t(ReadIntDef(reg, QStringLiteral("CoordFormat"), 0));
            const QByteArray states = reg.ReadBinaryData(QStringLiteral("PanelRollupStates"));
            // Copies at most four bytes; with shorter data the remaining panels keep the 0 set
            // above.
            std::memcpy(PanelRollupStates, states.constData(), std::min<size_t>(states.size(), 4));
            const QByteArray sizes = reg.ReadBinaryData(QStringLiteral("PanelSizes"));
            // Takes complete numbers only: 10 bytes fill panels 0 and 1 and leave the other two at
            // 0.
            for (int i = 0; i < 4 && (i + 1) * 4 <= sizes.size(); ++i)
                PanelSizes[i] = qFromLittleEndian<int32_t>(sizes.constData() + 4 * i);
            CropRatio = uint32_t(ReadIntDef(reg, QStringLiteral("CropRatio"), 0));
            UpdateCheckInterval = uint8_t(ReadIntDef(reg, QStringLiteral("UpdateCheckInterval"), 2));
            if (reg.ValueExists(QStringLiteral("LastUpdateCheck")))
                LastUpdateCheck = reg.ReadDateTime(QStringLiteral("LastUpdateCheck"));
            // SaveTo does not write this value, so saving leaves whatever the registry holds.
            ExtendedExport = ReadIntDef(reg, QStringLiteral("ExtendedExport"), 0) != 0;
        });

        group([&] {
            OpenOrRaise(reg, kSettingsKey, true);
            // The mark makes this a one-time step, so an album folder the user deletes later is
            // not created again. The return leaves only this group.
            if (reg.ValueExists(QStringLiteral("CreatedDefFolder")))
                return;
            const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (!documents.isEmpty())
                QDir(documents).mkpath(QStringLiteral("My %1 Albums").arg(QStringLiteral("Fotarium")));
            reg.WriteInteger(QStringLiteral("CreatedDefFolder"), 1);
        });
    } catch (const Exception& e) {
        ShowPlainMessage(FormatMessage(QString::fromLatin1(SErrorLoadingUserPrefs), {e.Message()}));
    }
    Loading = false;
}

// ---------------------------------------------------------------------------------------
// Window placements

void TUserSettings::SaveFormPlacement(QWidget* Form, QWidget* SkinForm)
{
    // Writes at once, whatever UpdateCount says. An error in opening the key goes to the caller,
    // not into a message box as in Save.
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    OpenOrRaise(reg, kFormsKey, true);
    const Qt::WindowStates states = (SkinForm ? SkinForm : Form)->windowState();
    TFormPlacementRecord record;
    // A maximised or minimised window keeps the bounds it returns to.
    const QRect normal = states & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)
                             ? Form->normalGeometry()
                             : QRect(Form->pos(), Form->size());
    const QRect bounds = normal.isValid() ? normal : QRect(Form->pos(), Form->size());
    record.Left = bounds.x();
    record.Top = bounds.y();
    record.Width = bounds.width();
    record.Height = bounds.height();
    // Minimised is tested first and wins if both states are set. Full screen has no number of its
    // own and is stored as 0 with its normal bounds.
    record.State = (states & Qt::WindowMinimized) ? 1 : (states & Qt::WindowMaximized) ? 2 : 0;
    // The object name is the registry value's name, so it must differ between forms and stay the
    // same from run to run.
    reg.WriteBinaryData(Form->objectName(), record.ToBytes());
}

// Answers true if a stored placement was applied. Otherwise the form is centred and the answer is
// false.
bool TUserSettings::LoadFormPlacement(QWidget* Form, QWidget* SkinForm)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    TFormPlacementRecord stored;
    // Stops at the first failure: no key, no value for this form, or data that is not 17 bytes
    // long.
    const bool found = reg.OpenKeyReadOnly(kFormsKey) && reg.ValueExists(Form->objectName()) &&
                       TFormPlacementRecord::FromBytes(reg.ReadBinaryData(Form->objectName()), stored);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!found) {
        const QWidget* main = Form->parentWidget() ? Form->parentWidget()->window() : nullptr;
        // Centres over the parent's window, or over the primary screen's usable area when there is
        // no parent. The form keeps its size.
        const QRect around = main ? main->frameGeometry() : screen ? screen->availableGeometry() : QRect();
        if (around.isValid())
            Form->move(around.center() - QPoint(Form->width() / 2, Form->height() / 2));
        return false;
    }
    // The virtual size spans all monitors, so a window on a second one is not pulled back to the
    // first. Without a screen the stored right and bottom edges serve as the desktop.
    const QSize desktop = screen ? screen->virtualSize() : QSize(stored.Left + stored.Width, stored.Top + stored.Height);
    const TFormPlacementRecord placed = FitPlacementOnDesktop(stored, desktop);
    if (stored.State != 0) {
        const int firstWidth = screen ? screen->geometry().width() : desktop.width();
        // With a first screen 1920 wide, a stored Left of 2000 shifts the form right by 1920. This
        // comes before the state is set, because a window is maximised on the monitor it stands
        // on.
        if (stored.Left >= firstWidth)
            Form->move(Form->x() + firstWidth, Form->y());
        const Qt::WindowState state = stored.State == 1 ? Qt::WindowMinimized : Qt::WindowMaximized;
        QWidget* target = SkinForm ? SkinForm : Form;
        if (!(target->windowState() & state))
            target->setWindowState(state);
    } else {
        Form->move(placed.Left, placed.Top);
        Form->resize(placed.Width, placed.Height);
    }
    return true;
}
