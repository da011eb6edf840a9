/*
 * Builds the main window's menus and tool bar, keeps their run-time entries and enabled states in
 * step with the open albums, and carries out the commands behind them. Menu items and buttons call
 * member handlers through wrappers that catch exceptions; a handler either does the work in the
 * main window or passes it to the active album window. What is enabled is worked out by a free
 * function from the album and the undo object, and UpdateCommands copies the result to the
 * controls. An integer tag on each menu action tells the update methods which entries they may
 * delete and what a clicked entry stands for. The map commands need a dialog implementation
 * installed beforehand and throw without one.
 */
#include "app/ui/MainFormCommands.h"

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumCommands.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/AlbumMapWindow.h"
#include "app/ui/MainForm.h"
#include "app/ui/UpdateCheck.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QUrl>

#include <algorithm>

const char* const SAlbumIsOpened = "Album is opened in %s.\r\nYou must close this album bevor you can overwrite it.";
const char* const SNoAlbumOpened = "No album opened.";
const char* const SCannotOpenUrl = "Cannot open %s.";
const char* const SSaveAlbumTitle = "Save photoalbum as:";
const char* const SOpenAlbumTitle = "Open photoalbum";
const char* const SNewAlbumName = "New album.ova";
const char* const SMapsUnavailable = "Maps cannot be configured in this version.";

// The order of the rows is the tree: a theme belongs to the nearest row above it that is one level
// higher. "Garden" (3) thus goes under "at Home" (2), which goes under "Places" (1). The first row
// must have level 1, and a level may rise by at most one from row to row. Names can repeat, as
// "House" does under "at Home" and under "Items"; the identifiers tell such themes apart.
const std::array<TDefaultTheme, 21> NewAlbumThemes = {{
    {1, "People", "{96A5D35D-8F9D-4483-A2FE-983FDD612F5A}"},
    {2, "Family", "{22AF377A-0AC9-4818-8956-2CBE15D5FCC7}"},
    {3, "Parents", "{AD4DD99C-FCC6-47ef-9E7D-A940A34B6882}"},
    {3, "Children", "{7F1DBF64-4E3C-476e-9E17-FAC86458A2F6}"},
    {2, "Friends", "{91C06AF3-98E7-463b-9407-C8BB2B2D6120}"},
    {1, "Places", "{0AF66F07-A100-4344-92FC-F94E66BCF1B3}"},
    {2, "at Home", "{2281868F-6084-45fd-89B2-9E061B61AAF0}"},
    {3, "Garden", "{266F549C-B9BD-45ef-9CFF-179F13E02ED8}"},
    {3, "House", "{B85FA04B-488C-4cbd-9DC9-57977977C678}"},
    {2, "Countries", "{A9423B3B-AEE7-4e54-B508-F96732B3C120}"},
    {3, "Germany", "{E141358D-3D3E-4a7d-8C1B-6DC0536E4EAF}"},
    {3, "France", "{17A87940-CC54-42e8-B87F-2F66AD64DD17}"},
    {1, "Events", "{01648950-9616-458d-BDB6-0A207B6C0FB8}"},
    {2, "Birthday", "{06B00BF5-55B2-4079-A4F8-97B493C65DB7}"},
    {2, "Party", "{C31179B6-C9CF-49b1-8A54-53BD8CDFA6D3}"},
    {2, "Day trip", "{137A0005-6F12-4719-84FA-19DDB8F35F68}"},
    {2, "Holidays", "{B3DD9406-A264-4f14-861A-6110C8E60FD5}"},
    {1, "Items", "{E76FCF42-B235-4f71-9CBD-EA7E883F8282}"},
    {2, "Car", "{CB7CE299-C3C9-4eeb-B7EF-2E2E5FA774ED}"},
    {2, "House", "{817609A7-0E1C-4438-A901-660199585ECD}"},
    {1, "Other", "{5E7AD957-5287-4797-A77A-C58344DE3D47}"},
}};

namespace {

// Not owned here. While it is null, both map commands throw SMapsUnavailable.
IMapDialogs* gMapDialogs = nullptr;

// Icons of the commands, the same index in the 16- and the 32-pixel list.
constexpr int iconNew = 135;
constexpr int iconOpen = 136;
constexpr int iconAlbumPrefs = 16;
constexpr int iconProgramPrefs = 47;
constexpr int iconHelp = 7;
constexpr int iconQuickRef = 4;
constexpr int iconReadPhotos = 81;
constexpr int iconSearch = 1;
constexpr int iconUndo = 92;
constexpr int iconRedo = 93;
constexpr int iconDesign = 75;
constexpr int iconLoadMap = 33;
constexpr int iconOrganizeMaps = 95;

// Rights of the current user: backup on the album, server management globally.
constexpr int rightsBackup = 0xC0;
constexpr int rightsManageServer = 1;
// The top bit together with the bit of rightsManageServer. The unsigned literal is beyond the
// range of int, so the cast turns it into a negative number with the same bits.
constexpr int rightsManageServerAll = int(0x80000001u);

// The help contexts of the help menu.
constexpr int hcHelpContent = 1500;
constexpr int hcFirstSteps = 510;
constexpr int hcFAQs = 1520;

// The tag decides what happens when a menu is rebuilt: 0 marks a permanent item, any other value
// one that UpdateRecentMenu or UpdateWindowMenu may delete. Positive tags also identify the entry,
// by list position in the File menu and by window number in the Window menu.
const char* const TagProperty = "Tag";

// Replaces every "%s" with the same value; text inside the value is not searched again, so an
// address containing "%s" stays as it is.
QString Fill(const char* Pattern, const QString& Value)
{
    return QString::fromLatin1(Pattern).replace(QLatin1String("%s"), Value);
}

// Runs the given work when the scope is left, by return or by exception. Several of them in one
// scope run in reverse order of declaration, which the backup commands use to undo their steps
// from the inside out. The work must not let an exception escape, since a destructor that throws
// ends the program. Copying is deleted so that the work runs once.
template <class F>
class TFinally {
public:
    explicit TFinally(F Work) : work_(std::move(Work)) {}
    ~TFinally() { work_(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F work_;
};

// An action without the property reads as 0 and therefore counts as permanent.
int Tag(const QAction* Item)
{
    return Item->property(TagProperty).toInt();
}

void SetTag(QAction* Item, int Value)
{
    Item->setProperty(TagProperty, Value);
}

// A help context of 0 means none and leaves the property unset. The item starts with tag 0, so
// entries that a rebuild shall remove need a SetTag afterwards.
QAction* AddItem(QMenu* Menu, const char* Name, const QString& Caption, int HelpContext = 0,
                 const QKeySequence& Shortcut = {})
{
    QAction* item = Menu->addAction(Caption);
    item->setObjectName(QString::fromLatin1(Name));
    if (!Shortcut.isEmpty())
        item->setShortcut(Shortcut);
    if (HelpContext)
        item->setProperty("HelpContext", HelpContext);
    SetTag(item, 0);
    return item;
}

// The tag has no default, because a separator next to run-time entries must go with them: 1 in the
// File menu, -1 in the Window menu, 0 for one that stays.
QAction* AddSeparator(QMenu* Menu, const char* Name, int Tag)
{
    QAction* item = Menu->addSeparator();
    if (Name)
        item->setObjectName(QString::fromLatin1(Name));
    SetTag(item, Tag);
    return item;
}

} // namespace

// Walks the table once and remembers the last theme added on each level, so that a row finds its
// parent without a search. The whole run lies in one update bracket, which the guard closes even
// when adding a theme throws.
void CreateDefaultThemes(IOrvelaDatabase* Album)
{
    Album->BeginUpdate();
    TFinally endUpdate([Album] { Album->EndUpdate(); });
    // The album's theme collection is shared with its windows, which set its filter: the
    // top level goes through a copy of its own.
    ComPtr<IOrvelaTags> top = Album->GetTags()->Clone(WordFalse);
    // A null parent restricts the copy to themes without a parent, so that what is added through
    // it lands on the top level.
    top->GetFilter()->SetProperty(QStringLiteral("Parent"), Variant::Null());
    std::array<ComPtr<IOrvelaTag>, 3> parents;
    for (const TDefaultTheme& theme : NewAlbumThemes) {
        const int level = theme.Level;
        // Level 1 uses the top collection; level n takes the children of parents[n - 2]. For
        // "Garden" (3) that is parents[1], which holds "at Home" at that moment; "Garden" itself
        // then goes into parents[2]. "Countries" (2) later overwrites parents[1], so "Germany"
        // lands under it.
        ComPtr<IOrvelaTags> collection = level == 1 ? top : parents[size_t(level - 2)]->GetChildren();
        parents[size_t(level - 1)] = collection->AddNamedWithIdentifier(QString::fromLatin1(theme.Name),
                                                                        Guid::FromString(theme.Identifier));
    }
}

// Works out the states from its arguments alone, without touching a control. A null album returns
// the defaults of the structure; a null undo object leaves just Undo and Redo at theirs.
TMainCommandStates MainCommandStates(IOrvelaDatabase* Active, IOrvelaUndo* Undo)
{
    TMainCommandStates s;
    if (!Active)
        return s;
    const bool writable = !Active->IsReadOnly();
    // An open album is enough for these; the two imports below also need one that is not
    // read-only.
    s.Close = s.Export = s.PrefAlbum = s.Search = s.Windows = true;
    s.Import = s.PicImport = writable;
    ComPtr<IOrvelaServer> server = Active->GetServer();
    ComPtr<IOrvelaUser> user = server ? server->GetCurrentUser() : nullptr;
    // Backup needs the capability of the album first. An album without a server then has no rights
    // to check; one with a server needs a current user whose rights on the album include
    // rightsBackup. A server without a user leaves the command at its default.
    if (Active->GetCapabilities() & dbcBackup) {
        if (!server) {
            s.BackupRestore = true;
        } else if (user) {
            ComPtr<IOrvelaTrustees> trustees = Active->GetTrustees();
            s.BackupRestore = trustees && trustees->HasEffectiveRights(user.Get(), rightsBackup);
        }
    }
    s.PrefServerVisible = s.PrefPasswordVisible = server != nullptr;
    // Either right is enough. The items are visible for each album with a server, while server
    // management is also disabled for a user who has neither right.
    s.PrefServerEnabled = user && (user->HasEffectiveRights(rightsManageServer) ||
                                   user->HasEffectiveRights(rightsManageServerAll));
    if (Undo) {
        // The undo object counts per album identifier, so steps made in another open album do not
        // enable the buttons for this one.
        const QString identifier = Active->GetIdentifier();
        s.Undo = Undo->GetUndoCount(identifier) > 0;
        s.Redo = Undo->GetRedoCount(identifier) > 0;
    }
    return s;
}

// The ampersand makes the first digit the access key: number 3 gives "&3  Name", and 12 gives "&12
// Name", whose key is 1 as well.
QString NumberedMenuCaption(int Number, const QString& Text)
{
    return u'&' + QString::number(Number) + QStringLiteral("  ") + Text;
}

IMapDialogs* GetMapDialogs()
{
    return gMapDialogs;
}

// Returns the previous dialogs so that the caller can put them back later. Null uninstalls them;
// the caller keeps ownership in both cases.
IMapDialogs* SetMapDialogs(IMapDialogs* Dialogs)
{
    return std::exchange(gMapDialogs, Dialogs);
}

// ---------------------------------------------------------------------------------------
// Menus and tool bar

void TMainForm::CreateMainMenu()
{
    // The group number is what MergeMenus sorts by and what lets an album window's menu replace
    // this one. The window is the parent of the menu, so it outlives its removal from the menu
    // bar.
    auto menu = [this](const char* Name, const QString& Caption, int Group) {
        auto* m = new TXspSkinPopupMenu(this);
        m->setObjectName(QString::fromLatin1(Name));
        m->setTitle(Caption);
        m->menuAction()->setObjectName(QString::fromLatin1(Name));
        m->setProperty("GroupIndex", Group);
        mainMenus_ << m;
        return m;
    };
    miFile = menu("miFile", QStringLiteral("&File"), 0);
    miFileNew = AddItem(miFile, "miFileNew", QStringLiteral("&New photoalbum"), 111, QKeySequence(Qt::CTRL | Qt::Key_N));
    miFileOpen = AddItem(miFile, "miFileOpen", QStringLiteral("&Open photoalbum"), 75, QKeySequence(Qt::CTRL | Qt::Key_O));
    miFileClose =
        AddItem(miFile, "miFileClose", QStringLiteral("&Close photoalbum"), 76, QKeySequence(Qt::CTRL | Qt::Key_F4));
    AddSeparator(miFile, nullptr, 0);
    miFileImport = AddItem(miFile, "miFileImport", QStringLiteral("&Import photoalbum"), 74);
    miFileExport = AddItem(miFile, "miFileExport", QStringLiteral("&Export photoalbum"), 73);
    AddSeparator(miFile, nullptr, 0);
    miFileBackup = AddItem(miFile, "miFileBackup", QStringLiteral("&Backup"), 45);
    miFileRestore = AddItem(miFile, "miFileRestore", QStringLiteral("&Restore..."));
    miFileSep3 = AddSeparator(miFile, "miFileSep3", 0);
    miFilePreferences = miFile->addMenu(QStringLiteral("&Preferences"));
    miFilePreferences->setObjectName(QStringLiteral("miFilePreferences"));
    SetTag(miFilePreferences->menuAction(), 0);
    miFilePrefAlbum = AddItem(miFilePreferences, "miFilePrefAlbum", QStringLiteral("Photo &album"), 1071);
    miFilePrefProgram = AddItem(miFilePreferences, "miFilePrefProgram", QStringLiteral("&Program..."), 125);
    miFilePrefServer = AddItem(miFilePreferences, "miFilePrefServer", QStringLiteral("Server..."));
    miFilePrefPassword = AddItem(miFilePreferences, "miFilePrefPassword", QStringLiteral("Change password..."));
    // The first action with tag 1 is the anchor of UpdateRecentMenu, which deletes the positively
    // tagged actions behind it. This separator must therefore stay in front of the recent entries,
    // and "Quit" must keep tag 0 to survive.
    miFileSep4 = AddSeparator(miFile, "miFileSep4", 1);
    // The recent entries' placeholder of the window definition: the first run removes it.
    SetTag(AddItem(miFile, "miFileRecent", QStringLiteral("Recent")), 1);
    AddSeparator(miFile, "miFileSep5", 1);
    miFileQuit = AddItem(miFile, "miFileQuit", QStringLiteral("&Quit"), 0, QKeySequence(Qt::CTRL | Qt::Key_Q));

    miMap = menu("miMap", QStringLiteral("&Map"), 8);
    miMapLoad = AddItem(miMap, "miMapLoad", QStringLiteral("&Load map..."), 87, QKeySequence(Qt::CTRL | Qt::Key_M));
    miMapOrganize = AddItem(miMap, "miMapOrganize", QStringLiteral("&Organize maps..."), 88);

    miWindow = menu("miWindow", QStringLiteral("&Window"), 11);
    miWindowOverlap = AddItem(miWindow, "miWindowOverlap", QStringLiteral("&Overlapping"), 145);
    miWindowArrange = AddItem(miWindow, "miWindowArrange", QStringLiteral("&Tile horizontally"), 144);
    AddSeparator(miWindow, nullptr, 0);
    miWindowMinimizeAll = AddItem(miWindow, "miWindowMinimizeAll", QStringLiteral("&Minimize all"), 6);
    // UpdateWindowMenu deletes from the end of the menu until it meets a tag of 0, so this
    // separator and the placeholder after it go on the first run and "Minimize all" stops the
    // deletion.
    AddSeparator(miWindow, "miWindowSep2", -1);
    SetTag(AddItem(miWindow, "miWindowEntry", QStringLiteral("Window")), 1);

    const QString program = QString::fromLatin1(SProgramName);
    miHelp = menu("miHelp", QStringLiteral("&Help"), 12);
    miHelpContent = AddItem(miHelp, "miHelpContent", program + QStringLiteral("-&Hilfe"), 0, QKeySequence(Qt::Key_F1));
    miHelpFirstSteps = AddItem(miHelp, "miHelpFirstSteps", QStringLiteral("&First steps"));
    miHelpFAQs = AddItem(miHelp, "miHelpFAQs", QStringLiteral("FA&Qs"));
    AddSeparator(miHelp, nullptr, 0);
    miHelpLearning =
        AddItem(miHelp, "miHelpLearning", QStringLiteral("&Quick help..."), 0, QKeySequence(Qt::CTRL | Qt::Key_F1));
    miHelpLearning->setCheckable(true);
    AddSeparator(miHelp, nullptr, 0);
    miHelpForum = AddItem(miHelp, "miHelpForum", program + QStringLiteral("-&Forum"));
    AddSeparator(miHelp, nullptr, 0);
    miHelpAbout = AddItem(miHelp, "miHelpAbout", QStringLiteral("&About..."));

    // Each handler's errors go to the application's error box.
    auto wire = [this](QAction* Item, void (TMainForm::*Handler)()) {
        // The key works through the menu bar while the item's menu is in it: a menu that an
        // album window's menu of its group replaces takes its keys along (the album window's
        // own item has the same key).
        Item->setShortcutContext(Qt::ApplicationShortcut);
        // Exceptions must be caught inside the slot, because Qt does not support them passing
        // through its signal delivery. EAbort is the silent way to stop a command and shows
        // nothing; other errors of the program's Exception type appear as a message.
        connect(Item, &QAction::triggered, this, [this, Handler] {
            try {
                (this->*Handler)();
            } catch (const EAbort&) {
            } catch (const Exception& e) {
                TMainFormLogic::ShowException(e.Message());
            }
        });
    };
    wire(miFileNew, &TMainForm::miFileNewClick);
    wire(miFileOpen, &TMainForm::miFileOpenClick);
    wire(miFileClose, &TMainForm::miFileCloseClick);
    wire(miFileImport, &TMainForm::miFileImportClick);
    wire(miFileExport, &TMainForm::miFileExportClick);
    wire(miFileBackup, &TMainForm::miFileBackupClick);
    wire(miFileRestore, &TMainForm::miFileRestoreClick);
    wire(miFilePrefAlbum, &TMainForm::miFilePrefAlbumClick);
    wire(miFilePrefProgram, &TMainForm::miFilePrefProgramClick);
    wire(miFilePrefServer, &TMainForm::miFilePrefServerClick);
    wire(miFilePrefPassword, &TMainForm::miFilePrefPasswordClick);
    wire(miFileQuit, &TMainForm::miFileQuitClick);
    wire(miMapLoad, &TMainForm::miMapLoadClick);
    wire(miMapOrganize, &TMainForm::miMapOrganizeClick);
    wire(miWindowOverlap, &TMainForm::miWindowOverlapClick);
    wire(miWindowArrange, &TMainForm::miWindowArrangeClick);
    wire(miWindowMinimizeAll, &TMainForm::miWindowMinimizeAllClick);
    wire(miHelpContent, &TMainForm::miHelpContentClick);
    wire(miHelpFirstSteps, &TMainForm::miHelpFirstStepsClick);
    wire(miHelpFAQs, &TMainForm::miHelpFAQsClick);
    wire(miHelpLearning, &TMainForm::miHelpLearningClick);
    wire(miHelpForum, &TMainForm::miHelpForumClick);
    wire(miHelpAbout, &TMainForm::miHelpAboutClick);
}

void TMainForm::CreateMainToolBar()
{
    // The buttons take the same kind of handler as the menu items, and where both exist they share
    // it, so a command behaves alike from either place. The image index refers to the 32-pixel
    // list, which must exist before the tool bar is created.
    auto button = [this](const char* Name, const QString& Hint, int Image, void (TMainForm::*Handler)()) {
        auto* b = new TXspSkinSpeedButton(tbMain);
        b->setObjectName(QString::fromLatin1(Name));
        b->setToolTip(Hint);
        b->ImageIndex = Image;
        // The main tool bar keeps its big look.
        b->ButtonImages = ilIcons32;
        SetSkinDataName(b, QStringLiteral("bigtoolbutton"));
        tbMain->AddControl(b);
        connect(b, &QToolButton::clicked, this, [this, Handler] {
            try {
                (this->*Handler)();
            } catch (const EAbort&) {
            } catch (const Exception& e) {
                TMainFormLogic::ShowException(e.Message());
            }
        });
        return b;
    };
    // A plain widget 8 pixels wide makes the gap between groups of buttons.
    auto separator = [this] {
        auto* gap = new QWidget(tbMain);
        gap->setFixedWidth(8);
        tbMain->AddControl(gap);
    };
    tbbFileNew = button("tbbFileNew", QStringLiteral("New album..."), iconNew, &TMainForm::miFileNewClick);
    tbbFileOpen = button("tbbFileOpen", QStringLiteral("Open photoalbum..."), iconOpen, &TMainForm::miFileOpenClick);
    tbbFilePrefAlbum = button("tbbFilePrefAlbum", QStringLiteral("Album preferences..."), iconAlbumPrefs,
                              &TMainForm::miFilePrefAlbumClick);
    separator();
    tbbEditUndo = button("tbbEditUndo", QStringLiteral("Undo"), iconUndo, &TMainForm::tbbEditUndoClick);
    tbbEditRedo = button("tbbEditRedo", QStringLiteral("Restore"), iconRedo, &TMainForm::tbbEditRedoClick);
    separator();
    tbbPicSearch = button("tbbPicSearch", QStringLiteral("Search Pictures"), iconSearch, &TMainForm::tbbPicSearchClick);
    separator();
    tbbPicImport = button("tbbPicImport", QStringLiteral("Read photos..."), iconReadPhotos, &TMainForm::tbbPicImportClick);
    separator();
    tbbSettingsDesign = button("tbbSettingsDesign", QStringLiteral("Change program design"), iconDesign,
                               &TMainForm::tbbSettingsDesignClick);
    separator();
    tbbHelpContent = button("tbbHelpContent", QStringLiteral("Help content"), iconHelp, &TMainForm::miHelpContentClick);
    tbbHelpLearning =
        button("tbbHelpLearning", QStringLiteral("Quick Reference"), iconQuickRef, &TMainForm::miHelpLearningClick);
    // A click flips the button by itself, before it is known whether the quick reference really
    // opened or closed; UpdateCommands sets the mark to the actual state.
    tbbHelpLearning->setCheckable(true);
}

// Needs both the menu items and the 16-pixel list to exist. The index is stored on the item in
// each case, while the icon is set just when the list reaches that far: index 136 needs a list of
// at least 137 images.
void TMainForm::ApplyCommandIcons()
{
    const std::pair<QAction*, int> items[] = {
        {miFileNew, iconNew},           {miFileOpen, iconOpen},         {miFilePrefAlbum, iconAlbumPrefs},
        {miFilePrefProgram, iconProgramPrefs}, {miHelpContent, iconHelp}, {miHelpLearning, iconQuickRef},
        {miMapLoad, iconLoadMap},       {miMapOrganize, iconOrganizeMaps}};
    for (const auto& [item, image] : items) {
        item->setProperty("ImageIndex", image);
        if (image < ilIcons16->Count())
            item->setIcon(ilIcons16->GetIcon(image));
    }
}

// Builds the menu bar anew from the main window's menus and those of the active album window. The
// main menus have groups 0, 8, 11 and 12, so an album menu of group 8 takes the place of "Map",
// and one of group 5 would stand between "File" and "Map".
void TMainForm::MergeMenus()
{
    // The album window's menus take their places by group; a group the album window
    // brings replaces the main window's menu of that group.
    QList<QMenu*> album;
    if (TAlbumForm* active = ActiveAlbumForm())
        album = active->AlbumMenus();
    auto group = [](const QMenu* Menu) { return Menu->property("GroupIndex").toInt(); };
    QList<QMenu*> shown;
    for (QMenu* menu : mainMenus_)
        if (std::none_of(album.begin(), album.end(), [&](const QMenu* m) { return group(m) == group(menu); }))
            shown << menu;
    shown << album;
    // The sort must be stable: several album menus may share a group, and they keep the order in
    // which the album window lists them.
    std::stable_sort(shown.begin(), shown.end(), [&](const QMenu* a, const QMenu* b) { return group(a) < group(b); });
    // Clearing takes the menus off the bar without deleting them, since a menu owns its own
    // action. Main menus that were replaced can thus return on the next merge.
    mnubarMain->clear();
    mergedMenus_.clear();
    for (QMenu* menu : shown) {
        mnubarMain->addMenu(menu);
        // Just the album window's menus are remembered, through guarded pointers that become null
        // when a menu is deleted along with its window.
        if (!mainMenus_.contains(menu))
            mergedMenus_ << menu;
    }
}

// ---------------------------------------------------------------------------------------
// Run-time menus

void TMainForm::UpdateMenus()
{
    // While the window is being torn down, its menus and the album windows may be partly gone
    // already.
    if (destroying_)
        return;
    // The album windows' presentation selection menus follow here once they have them.
    UpdateRecentMenu();
    UpdateWindowMenu();
}

// Deletes the old recent entries and inserts the current list between the anchor separator and
// "Quit". It can run any number of times, because what it inserts carries the positive tags that
// its next run removes.
void TMainForm::UpdateRecentMenu()
{
    // A copy of the list, so the loop below can remove actions from the menu without disturbing
    // its iterators.
    QList<QAction*> items = miFile->actions();
    // The first recent entry has tag 1 too, but it stands behind the separator, so the search
    // still ends at the separator.
    const auto sep = std::find_if(items.begin(), items.end(), [](const QAction* a) { return Tag(a) == 1; });
    if (sep == items.end())
        return;
    for (auto it = sep + 1; it != items.end(); ++it)
        if (Tag(*it) > 0) {
            miFile->removeAction(*it);
            delete *it;
        }
    TUserSettings* settings = GetUserSettings();
    const int count = settings->GetRecentCount();
    // With no recent files the anchor alone separates "Preferences" from "Quit"; a second
    // separator would have nothing to enclose.
    if (count == 0)
        return;
    QAction* before = miFileQuit;
    const QScreen* screen = this->screen();
    // Names are shortened to a fifth of the screen width: 384 pixels on a screen 1920 wide, and
    // 204 from the fallback of 1024 when there is no screen.
    const int width = (screen ? screen->geometry().width() : 1024) / 5;
    const QFontMetrics metrics(font());
    for (int i = 0; i < count; ++i) {
        const QString name = MinimizeName(settings->GetRecent(i), metrics, width);
        auto* item = new QAction(NumberedMenuCaption(i + 1, name), miFile);
        // Tags count from 1, as 0 would make the entry permanent; miFileRecentClick subtracts the
        // 1 again.
        SetTag(item, i + 1);
        connect(item, &QAction::triggered, this, [this, item] {
            try {
                miFileRecentClick(item);
            } catch (const EAbort&) {
            } catch (const Exception& e) {
                TMainFormLogic::ShowException(e.Message());
            }
        });
        // Inserting each entry directly before "Quit" keeps them in list order, and the closing
        // separator follows the last one.
        miFile->insertAction(before, item);
    }
    auto* last = new QAction(miFile);
    last->setSeparator(true);
    SetTag(last, 1);
    miFile->insertAction(before, last);
}

void TMainForm::miFileRecentClick(QAction* Item)
{
    const int index = Tag(Item) - 1;
    TUserSettings* settings = GetUserSettings();
    // The list is read again at the click and may have become shorter since the menu was built, so
    // the position is checked before use.
    if (index >= 0 && index < settings->GetRecentCount())
        logic_.OpenAlbum(settings->GetRecent(index), false);
}

void TMainForm::UpdateWindowMenu()
{
    // Works from the end because the run-time entries are always the last ones. The test for an
    // empty menu keeps last() from being called on nothing.
    while (!miWindow->actions().isEmpty() && Tag(miWindow->actions().last()) != 0) {
        QAction* item = miWindow->actions().last();
        miWindow->removeAction(item);
        delete item;
    }
    QList<TAlbumForm*> forms;
    // A closing album window can still be in the list when the menu is rebuilt; it must not get an
    // entry that would lead to a dying window.
    for (TAlbumForm* form : AlbumForms())
        if (!form->Logic().State.FDestroying)
            forms << form;
    if (forms.isEmpty())
        return;
    AddSeparator(miWindow, nullptr, -1);
    int position = 1;
    for (TAlbumForm* form : forms) {
        // The caption counts positions while the tag holds the window number, and the two can
        // differ: windows 1 and 3 appear as "&1" and "&2" with the tags 1 and 3. The window number
        // must be positive, since 0 would stop the deletion on the next run and
        // CheckActiveWindowEntry skips values below 1.
        QAction* item = miWindow->addAction(NumberedMenuCaption(position++, form->windowTitle()));
        item->setCheckable(true);
        SetTag(item, form->WindowNumber());
        connect(item, &QAction::triggered, this, [this, item] { miWindowSelectClick(item); });
    }
    CheckActiveWindowEntry();
}

// Sets the mark on each window entry afresh, which also corrects the flip that Qt makes when a
// checkable item is clicked. At most one entry is checked, the first whose tag is the active
// window's number; without an active window none is.
void TMainForm::CheckActiveWindowEntry()
{
    TAlbumForm* active = ActiveAlbumForm();
    bool found = false;
    for (QAction* item : miWindow->actions()) {
        if (Tag(item) <= 0)
            continue;
        const bool check = !found && active && Tag(item) == active->WindowNumber();
        item->setChecked(check);
        found = found || check;
    }
}

void TMainForm::miWindowSelectClick(QAction* Item)
{
    for (TAlbumForm* form : AlbumForms())
        if (form->WindowNumber() == Tag(Item)) {
            form->BringToFront();
            break;
        }
    // Runs even when no window matched or the chosen one was already active, because the click has
    // changed the mark of its entry in any case.
    CheckActiveWindowEntry();
}

// ---------------------------------------------------------------------------------------
// Command states

void TMainForm::UpdateCommands()
{
    if (destroying_)
        return;
    TAlbumForm* active = ActiveAlbumForm();
    IOrvelaDatabase* album = active ? active->AlbumDatabase() : nullptr;
    // The undo object is fetched just for an open album; without one, the states do not depend on
    // it.
    ComPtr<IOrvelaUndo> undo = album ? GetUndo() : nullptr;
    const TMainCommandStates s = MainCommandStates(album, undo.Get());
    // Two conditions are kept apart: the backup module decides whether the items and their
    // separator are visible, the active album whether they are enabled.
    const bool backup = BackupModule() != nullptr;
    miFileClose->setEnabled(s.Close);
    miFileImport->setEnabled(s.Import);
    miFileExport->setEnabled(s.Export);
    for (QAction* item : {miFileBackup, miFileRestore, miFileSep3})
        item->setVisible(backup);
    miFileBackup->setEnabled(s.BackupRestore);
    miFileRestore->setEnabled(s.BackupRestore);
    miFilePrefAlbum->setEnabled(s.PrefAlbum);
    tbbFilePrefAlbum->setEnabled(s.PrefAlbum);
    miFilePrefServer->setVisible(s.PrefServerVisible);
    miFilePrefServer->setEnabled(s.PrefServerEnabled);
    miFilePrefPassword->setVisible(s.PrefPasswordVisible);
    tbbEditUndo->setEnabled(s.Undo);
    tbbEditRedo->setEnabled(s.Redo);
    tbbPicSearch->setEnabled(s.Search);
    tbbPicImport->setEnabled(s.PicImport);
    for (QAction* item : {miWindowOverlap, miWindowArrange, miWindowMinimizeAll})
        item->setEnabled(s.Windows);
    // Without a hook the quick reference counts as hidden. Setting the marks here does not start
    // the command, since setChecked emits toggled and the handlers listen to triggered and
    // clicked.
    const bool quickRef = QuickReferenceVisible && QuickReferenceVisible();
    miHelpLearning->setChecked(quickRef);
    tbbHelpLearning->setChecked(quickRef);
    // A failing window ends the turn (the idle handler swallows it); the next turn runs
    // every window again.
    for (TAlbumForm* form : AlbumForms())
        form->UpdateCommands();
}

// ---------------------------------------------------------------------------------------
// File

QString TMainForm::AskNewAlbumFile(int& FilterIndex)
{
    // Receives the file type chosen in the dialog, which the callers pass on to CreateAlbum. An
    // empty file name as the result means that the user cancelled.
    FilterIndex = 0;
    return GetDialogService().SaveFileDialog(QString::fromLatin1(SSaveAlbumTitle), GetDBServer()->GetFileFilter(true),
                                             QStringLiteral("ova"), GetUserSettings()->GetDirectory(0),
                                             fdoOverwritePrompt, FilterIndex, QString::fromLatin1(SNewAlbumName),
                                             nullptr);
}

// Throws when one of the album windows has the given file open. It must run before CreateAlbum,
// which would otherwise write to a file in use. The dialog's overwrite question does not cover
// this, as it knows nothing of open albums.
void TMainForm::RefuseOpenAlbumFile(const QString& FileName)
{
    const QString wanted = QFileInfo(FileName).absoluteFilePath();
    for (TAlbumForm* form : AlbumForms()) {
        IOrvelaDatabase* db = form->AlbumDatabase();
        // Absolute paths are compared without regard to case, so "C:/Photos/a.ova" and
        // "c:/photos/A.OVA" count as the same file. Windows without an album are skipped.
        if (db && QFileInfo(db->GetFileName()).absoluteFilePath().compare(wanted, Qt::CaseInsensitive) == 0)
            throw Exception(Fill(SAlbumIsOpened, QString::fromLatin1(SProgramName)));
    }
}

// Creates the file, opens it once without a window to add the default themes, closes it and then
// opens it in the normal way. An error in any step leaves the later ones undone, so no window
// appears for an album whose preparation failed.
void TMainForm::miFileNewClick()
{
    int filterIndex = 0;
    const QString file = AskNewAlbumFile(filterIndex);
    if (file.isEmpty())
        return;
    RefuseOpenAlbumFile(file);
    TDBServer* server = GetDBServer();
    server->CreateAlbum(filterIndex, file, GetClient().Get());
    {
        QString message;
        ComPtr<IOrvelaDatabase> album = server->OpenAlbum(file, false, GetUserSettings()->GetBackupCopies(),
                                                          GetUndo().Get(), GetClient().Get(), message);
        // Closes the album at the end of the block, before logic_.OpenAlbum opens it for its
        // window, and also when adding the themes throws. Declared after the album pointer, it
        // runs while that reference is still held.
        TFinally close([&] { server->CloseAlbum(album.Get()); });
        CreateDefaultThemes(album.Get());
    }
    logic_.OpenAlbum(file, false);
}

void TMainForm::miFileOpenClick()
{
    bool readOnly = false;
    bool subFolders = false;
    int filterIndex = 0;
    QStringList files;
    const QString filter = GetDBServer()->GetFileFilter(false) + QStringLiteral("|All files (*.*)|*.*");
    if (!GetDialogService().OpenFileDialog(QString::fromLatin1(SOpenAlbumTitle), filter, QStringLiteral("ova"),
                                           GetUserSettings()->GetDirectory(0),
                                           fdoMustExist | fdoReadOnly | fdoMultiSelect, readOnly, subFolders,
                                           filterIndex, QString(), files))
        return;
    // The read-only choice of the dialog applies to all selected files alike.
    for (const QString& file : files)
        logic_.OpenAlbum(file, readOnly);
}

void TMainForm::miFileCloseClick()
{
    if (TAlbumForm* active = ActiveAlbumForm())
        active->CloseWindow();
}

void TMainForm::miFileImportClick()
{
    if (TAlbumForm* active = ActiveAlbumForm())
        active->AlbumCommands().ImportAlbum();
}

void TMainForm::miFileExportClick()
{
    if (TAlbumForm* active = ActiveAlbumForm())
        active->AlbumCommands().ExportAlbum();
}

// Must be followed by Finalize on the module; both callers set up a guard for it right after this
// call.
void TMainForm::InitializeBackupModule(IOrvelaBackupModule* Module)
{
    TOrvelaImageLists lists{};
    // The list pointers are passed under the type of the module's interface without any conversion
    // of the objects behind them. FImageLists must have at least as many entries as that interface
    // expects.
    for (size_t i = 0; i < lists.size(); ++i)
        lists[i] = reinterpret_cast<TImageList*>(FImageLists[i]);
    TUserSettings* settings = GetUserSettings();
    // The handle is the address of this window object, not a handle of the window system.
    Module->Initialize(TWindowHandle(intptr_t(this)), GetClient().Get(), helpFile_, lists, settings->GetDesignType(),
                       settings->GetDesignIndex(), settings->GetDesignFile());
}

void TMainForm::miFileBackupClick()
{
    IOrvelaBackupModule* module = BackupModule();
    if (!module)
        return;
    ComPtr<IObjectLoader> loader = GetObjectLoader();
    loader->BeginAccess();
    // The guards set the order of the clean-up: the module is finalized first and the loader's
    // access ends last. Each is created after the step it undoes, so if Initialize throws,
    // EndAccess runs and Finalize does not.
    TFinally endAccess([&] { loader->EndAccess(); });
    InitializeBackupModule(module);
    TFinally finalize([&] { module->Finalize(); });
    TAlbumForm* active = ActiveAlbumForm();
    // Without an active album window the module gets null and is called all the same.
    module->Backup(active ? active->AlbumDatabase() : nullptr);
}

// Restores into the active album if that supports backup, else into a new album the user names.
// Cancelling the file dialog leaves no target and ends in the "no album" error.
void TMainForm::miFileRestoreClick()
{
    IOrvelaBackupModule* module = BackupModule();
    if (!module)
        return;
    ComPtr<IObjectLoader> loader = GetObjectLoader();
    loader->BeginAccess();
    TFinally endAccess([&] { loader->EndAccess(); });
    InitializeBackupModule(module);
    TFinally finalize([&] { module->Finalize(); });
    TAlbumForm* target = ActiveAlbumForm();
    // An active album without the backup capability is treated like no album at all, which leads
    // to the question for a new file.
    if (target && !(target->AlbumDatabase()->GetCapabilities() & dbcBackup))
        target = nullptr;
    if (!target) {
        // A new album receives the backup; it gets no default themes.
        int filterIndex = 0;
        const QString file = AskNewAlbumFile(filterIndex);
        if (!file.isEmpty()) {
            RefuseOpenAlbumFile(file);
            GetDBServer()->CreateAlbum(filterIndex, file, GetClient().Get());
            logic_.OpenAlbum(file, false);
            // OpenAlbum gives back no window here, so the new one is looked up among the album
            // windows by the key of its file.
            const QString key = TDBServer::AlbumKey(file);
            for (TAlbumForm* form : AlbumForms())
                if (TDBServer::AlbumKey(form->AlbumDatabase()->GetFileName()) == key)
                    target = form;
        }
    }
    if (!target)
        throw Exception(QString::fromLatin1(SNoAlbumOpened));
    // Keeps a reference of its own to the album while the module works on it.
    ComPtr<IOrvelaDatabase> album(target->AlbumDatabase());
    module->Restore(album);
    // The module changes the album's data directly, so the window has to load everything again.
    target->Refresh().RefreshAll();
}

void TMainForm::miFilePrefAlbumClick()
{
    if (TAlbumForm* active = ActiveAlbumForm())
        active->AlbumCommands().EditAlbumSettings();
}

void TMainForm::miFilePrefProgramClick()
{
    if (OnShowPreferences)
        OnShowPreferences(0);
}

void TMainForm::miFilePrefServerClick()
{
    if (TAlbumForm* active = ActiveAlbumForm())
        active->AlbumCommands().ManageServer();
}

void TMainForm::miFilePrefPasswordClick()
{
    if (TAlbumForm* active = ActiveAlbumForm())
        active->AlbumCommands().ChangePassword();
}

void TMainForm::miFileQuitClick()
{
    // Takes the ordinary way of closing, through closeEvent, as the window's close button does.
    close();
}

// ---------------------------------------------------------------------------------------
// Tool bar commands forwarded to the active album window

void TMainForm::RunAlbumCommand(const QString& Name)
{
    // Looks up the album window's own action by its object name and triggers it, so the button and
    // the album's menu item run the same code. Without an active album window, or when that has no
    // such action, nothing happens.
    if (TAlbumForm* active = ActiveAlbumForm())
        if (QAction* command = active->Command(Name))
            command->trigger();
}

void TMainForm::tbbEditUndoClick()
{
    RunAlbumCommand(QStringLiteral("miEditUndo"));
}

void TMainForm::tbbEditRedoClick()
{
    RunAlbumCommand(QStringLiteral("miEditRedo"));
}

void TMainForm::tbbPicSearchClick()
{
    // Unlike undo, redo and import, the search tells the user to open an album first instead of
    // doing nothing.
    if (!ActiveAlbumForm())
        throw Exception(QString::fromLatin1(SOpenAlbumFirst));
    RunAlbumCommand(QStringLiteral("miPicSearch"));
}

void TMainForm::tbbPicImportClick()
{
    RunAlbumCommand(QStringLiteral("miPicImport"));
}

void TMainForm::tbbSettingsDesignClick()
{
    if (OnShowPreferences)
        OnShowPreferences(0);
}

// ---------------------------------------------------------------------------------------
// Maps

void TMainForm::ShowMapDialog(bool LoadMap)
{
    IMapDialogs* dialogs = GetMapDialogs();
    if (!dialogs)
        throw Exception(QString::fromLatin1(SMapsUnavailable));
    TAlbumForm* active = ActiveAlbumForm();
    IOrvelaDatabase* album = active ? active->AlbumDatabase() : nullptr;
    if (LoadMap) {
        TEditedMap map;
        // Cancelling leaves the global maps and all the windows as they were.
        if (!dialogs->ExecuteEditMapDlg(this, album, -1, 4, map))
            return;
        // The shared maps are dropped before the windows reload, so that the reload does not find
        // the list from before the dialog. All album windows take part, since they share these
        // maps.
        ClearGlobalMaps();
        for (TAlbumForm* form : AlbumForms())
            form->Refresh().ReloadMaps();
        // The active window is asked for again because the dialog and the reload lie in between.
        // The map's index is passed on just for kind 6; other kinds give -1 and are found by file
        // name and configuration.
        if (TAlbumForm* now = ActiveAlbumForm())
            now->Refresh().SelectMapMenuEntry(map.FileName, map.Config, map.Kind == 6 ? map.Index : -1);
        return;
    }
    OrganizeMaps(-1);
}

void TMainForm::OrganizeMaps(int ProjectId)
{
    IMapDialogs* dialogs = GetMapDialogs();
    if (!dialogs)
        throw Exception(QString::fromLatin1(SMapsUnavailable));
    TAlbumForm* active = ActiveAlbumForm();
    IOrvelaDatabase* album = active ? active->AlbumDatabase() : nullptr;
    // Held here: releasing the maps lets the window forget it.
    ComPtr<IMapEntry> current(active ? active->MapWindow().Display.MapEntry() : nullptr);
    // Every window has to let go of its map, not just the active one, as the dialog may change any
    // of them.
    for (TAlbumForm* form : AlbumForms())
        form->Refresh().ReleaseMap();
    // Reloads on leaving, so the windows get their maps back even when the dialog throws. The
    // window list is fetched anew at that point instead of keeping pointers across the dialog.
    TFinally reload([this] {
        ClearGlobalMaps();
        for (TAlbumForm* form : AlbumForms())
            form->Refresh().ReloadMaps();
    });
    dialogs->ExecuteConfigMapsDlg(this, album, ProjectId, current.Get());
}

// ---------------------------------------------------------------------------------------
// Window and help

void TMainForm::miWindowOverlapClick()
{
    mdiClient->cascadeSubWindows();
}

void TMainForm::miWindowArrangeClick()
{
    mdiClient->tileSubWindows();
}

void TMainForm::miWindowMinimizeAllClick()
{
    const QList<TAlbumForm*> forms = AlbumForms();
    // Goes through a list taken beforehand, from the last window to the first, so changes of
    // activation during the minimizing do not affect the walk.
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        (*it)->showMinimized();
}

void TMainForm::miHelpContentClick()
{
    usrAppEventsHelp(hcHelpContent);
}

void TMainForm::miHelpFirstStepsClick()
{
    usrAppEventsHelp(hcFirstSteps);
}

void TMainForm::miHelpFAQsClick()
{
    usrAppEventsHelp(hcFAQs);
}

void TMainForm::miHelpLearningClick()
{
    if (OnToggleQuickReference)
        OnToggleQuickReference();
    // Needed even without a hook: the click has already flipped the checkable item or button, and
    // the mark must show whether the quick reference is really visible.
    UpdateCheckMarks();
}

QString TMainForm::ForumAddress() const
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The value is looked up just after the key has opened. A missing key and a missing value both
    // give an empty address, which means that the installation has no forum.
    if (!reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium")) || !reg.ValueExists(QStringLiteral("ForumURL")))
        return {};
    return reg.ReadString(QStringLiteral("ForumURL"));
}

void TMainForm::miHelpForumClick()
{
    const QString address = ForumAddress();
    const QUrl url(address);
    // Three cases share one message: no address, an address that is no valid URL, and a system
    // that could not open it. The tests run in this order, so openUrl gets valid addresses only.
    if (address.isEmpty() || !url.isValid() || !QDesktopServices::openUrl(url))
        ShowUrlOpenError(this, Fill(SCannotOpenUrl, address), address);
}

void TMainForm::miHelpAboutClick()
{
    if (OnShowAbout)
        OnShowAbout();
}
