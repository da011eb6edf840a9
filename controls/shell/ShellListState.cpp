/*
 * Keeps what a shell list view shows, apart from the widget itself: the current root, the roots
 * left behind, and the accepted, sorted children as rows. Navigation replaces the root, lists it
 * through Refill and then reports it by OnRootChanged. Refill and ColumnClick bracket their work
 * with OnRowsReset so that a view does not read rows while they change. Row pointers last only
 * until the next Refill. Sort column and direction are the globals of the shell folder code, not
 * part of this state.
 */
#include "controls/shell/ShellListState.h"

#include "common/base/XValueText.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

// Wraps each listed item and lets the handler refuse it through canAdd. A refused folder is
// destroyed at the end of its turn, so the handler must not keep the pointer.
std::vector<std::unique_ptr<TShellFolder>> AcceptedShellFolders(const TShellItem& Folder, TShellObjectTypes Types,
                                                                 const TAddFolderEvent& OnAddFolder, QObject* Sender)
{
    const std::vector<TShellItem> found = EnumShellItems(Folder, Types);
    std::vector<std::unique_ptr<TShellFolder>> accepted;
    accepted.reserve(found.size());
    for (const TShellItem& item : found) {
        auto folder = std::make_unique<TShellFolder>(item);
        bool canAdd = true;
        if (OnAddFolder)
            OnAddFolder(Sender, folder.get(), canAdd);
        if (canAdd)
            accepted.push_back(std::move(folder));
    }
    return accepted;
}

std::vector<TShellListColumn> ShellListColumns(TViewStyle Style)
{
    switch (Style) {
    case vsList:
        return {{QString(), 200, false}};
    // RowText and the table in ColumnClick depend on this column order; a change here has to be
    // made in both.
    case vsReport:
        return {{QStringLiteral("Name"), 150, false},
                {QStringLiteral("Size"), 80, true},
                {QStringLiteral("Type"), 130, false},
                {QStringLiteral("Changed on"), 100, false},
                {QStringLiteral("Attributes"), -1, false}};
    default:
        return {};
    }
}

TShellListState::TShellListState(QObject* Sender) : sender_(Sender) {}

TShellListState::~TShellListState() = default;

void TShellListState::SetObjectTypes(TShellObjectTypes Value)
{
    if (Value == objectTypes_)
        return;
    objectTypes_ = Value;
    if (root_)
        Refill();
}

// Null for any row out of range, which the row methods below use as their only check.
TShellFolder* TShellListState::GetItem(int Index) const
{
    return Index >= 0 && Index < Count() ? items_[size_t(Index)].get() : nullptr;
}

void TShellListState::RootChanged()
{
    if (!OnRootChanged)
        return;
    // Navigation from the handler would change the root under the caller's feet.
    rootLock_ = true;
    const auto unlock = qScopeGuard([this] { rootLock_ = false; });
    OnRootChanged(sender_);
}

void TShellListState::SetRoot(const TShellItem& Pidl)
{
    if (rootLock_)
        return;
    // Moving the old root keeps its object alive in history_, so a Pidl reference taken from that
    // root can still be read in the next step.
    if (root_)
        history_.push_back(std::move(root_));
    root_ = std::make_unique<TShellFolder>(Pidl);
    Refill();
    RootChanged();
}

void TShellListState::SetRootSpecial(TShellSpecialFolder Id)
{
    // A special folder that does not exist leaves root and history untouched.
    if (std::unique_ptr<TShellFolder> special = CreateSpecialFolder(Id))
        SetRoot(special->Pidl());
}

void TShellListState::SetRootPath(const QString& Path)
{
    // The temporary folder lives until the end of the statement, so its item can be passed by
    // reference.
    SetRoot(TShellFolder::CreateFromPath(Path)->Pidl());
}

QString TShellListState::GetRootPath() const
{
    return root_ ? root_->GetPath() : QString();
}

void TShellListState::GoBack()
{
    if (history_.empty())
        return;
    // The root being left is dropped, not remembered: after A, B, C the first call shows B and the
    // second A, with no way forward again.
    root_ = std::move(history_.back());
    history_.pop_back();
    Refill();
    RootChanged();
}

void TShellListState::GoUp()
{
    // Goes through SetRoot, so the folder left joins the history and GoBack returns to it.
    if (root_)
        SetRoot(root_->ParentPidl());
}

void TShellListState::Refill()
{
    if (OnBusy)
        OnBusy(true);
    // The guards run in reverse order on every exit, exceptions included: the rows are released
    // first, then the busy state ends.
    const auto idle = qScopeGuard([this] {
        if (OnBusy)
            OnBusy(false);
    });
    if (OnRowsReset)
        OnRowsReset(true);
    const auto shown = qScopeGuard([this] {
        if (OnRowsReset)
            OnRowsReset(false);
    });
    // Emptied before listing, so when the folder cannot be listed no rows of the previous root
    // remain.
    items_.clear();
    if (!root_)
        return;
    items_ = AcceptedShellFolders(root_->GetShellFolder(), objectTypes_, OnAddFolder, sender_);
    Sort();
}

void TShellListState::Sort()
{
    SortShellFolders(items_, SortColumn, SortDescending);
}

void TShellListState::ColumnClick(int Column)
{
    // From view column to sort column: the view shows size before type, while sorting counts type
    // as 2 and size as 3. A first click on view column 1 sorts by size ascending, a second one
    // descending.
    static const int columns[] = {1, 3, 2, 4, 5};
    if (Column < 0 || Column > 4)
        return;
    const int sortBy = columns[Column];
    if (sortBy == SortColumn) {
        SortDescending = !SortDescending;
    } else {
        SortColumn = sortBy;
        SortDescending = false;
    }
    if (OnRowsReset)
        OnRowsReset(true);
    const auto shown = qScopeGuard([this] {
        if (OnRowsReset)
            OnRowsReset(false);
    });
    Sort();
}

int TShellListState::CreateNewFolder()
{
    if (!root_)
        return -1;
    // The name is read back from the created path, since "New folder" may have become "New folder
    // (2)".
    const QString name = QFileInfo(root_->CreateSubFolder(QStringLiteral("New folder"))).fileName();
    Refill();
    for (int i = 0; i < Count(); ++i)
        if (items_[size_t(i)]->GetDisplayName() == name)
            return i;
    // The folder exists but has no row, for instance because OnAddFolder refused it or folders are
    // not listed.
    return -1;
}

bool TShellListState::DeleteItem(int Row)
{
    TShellFolder* item = GetItem(Row);
    if (!item || !item->Delete())
        return false;
    // Destroys item along with all other rows. A declined question returns earlier and leaves the
    // rows alone, and a refused move raises past this point.
    Refill();
    return true;
}

void TShellListState::RenameItem(int Row, const QString& NewName)
{
    TShellFolder* item = GetItem(Row);
    // Empty and unchanged names are ignored. The rows are not sorted again, so a renamed item
    // keeps its place until the next sort.
    if (item && !NewName.isEmpty() && NewName != item->GetDisplayName())
        item->Rename(NewName);
}

int TShellListState::ColumnCount() const
{
    // A view shows column 0 even where the style has no columns.
    return std::max<int>(1, int(ShellListColumns(viewStyle_).size()));
}

QString TShellListState::RowText(int Row, int Column) const
{
    TShellFolder* item = GetItem(Row);
    if (!item)
        return {};
    if (Column == 0)
        return item->GetDisplayName();
    if (viewStyle_ != vsReport)
        return {};
    switch (Column) {
    case 1:
        return SizeText(item->GetSize());
    case 2:
        return item->GetTypeName();
    case 3:
        return DateText(item->GetDate());
    case 4:
        return item->GetAttributesText();
    default:
        return {};
    }
}

int TShellListState::RowImage(int Row) const
{
    TShellFolder* item = GetItem(Row);
    if (!item)
        return -1;
    return viewStyle_ == vsIcon ? item->GetIconIndex() : item->GetSmallIconIndex();
}

int TShellListState::FindItem(const QString& Text, int Start, TFindItemKind Kind, bool Wrap) const
{
    if (Kind == fiOther || Count() == 0)
        return -1;
    // A start outside the rows, such as -1 for no selection, means the first row.
    if (Start < 0 || Start >= Count())
        Start = 0;
    // With 5 rows and Start 3, wrapping visits 3, 4, 0, 1, 2; without it only 3 and 4, and the
    // modulo below changes nothing.
    const int visits = Wrap ? Count() : Count() - Start;
    for (int n = 0; n < visits; ++n) {
        const int row = (Start + n) % Count();
        const QString name = items_[size_t(row)]->GetDisplayName();
        // A partial request is the type-ahead: the name begins with what was typed.
        const bool match = Kind == fiExact ? QString::compare(name, Text, Qt::CaseInsensitive) == 0
                                           : name.startsWith(Text, Qt::CaseInsensitive);
        if (match)
            return row;
    }
    return -1;
}

QString TShellListState::SizeText(int64_t Size)
{
    if (Size == -1)
        return {};
    // Halves go to the even number in the default rounding mode: 1536 bytes give 2 KB, and 2560
    // also give 2. Files of 1 to 1023 bytes are set to 1, as up to 512 would round to 0; an empty
    // file shows 0 KB.
    double kb = std::nearbyint(double(Size) / 1024.0);
    if (Size > 0 && Size < 1024)
        kb = 1;
    return QLocale().toString(qlonglong(kb)) + QStringLiteral(" KB");
}

QString TShellListState::DateText(TDateTime Date)
{
    if (std::isnan(Date))
        return {};
    // Rounding down keeps the time positive before the base date: -0.25 is day -1 with 0.75, so 29
    // December 1899, 18:00.
    const double days = std::floor(Date);
    const int64_t ms = std::llround((Date - days) * 86400000.0);
    // A fraction just below 1 can round to a full 86400000 ms. The division carries it into the
    // next day and the remainder below then gives 00:00.
    const QDate date = QDate(1899, 12, 30).addDays(qint64(days) + ms / 86400000);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms % 86400000));
    const QLocale locale;
    const QChar ds = LocaleDateSeparator(locale), ts = LocaleTimeSeparator(locale);
    // %2 stands twice and one argument fills both. Day and month are not padded: 2.25 gives
    // "1.1.1900 06:00" where the separators are "." and ":".
    return QStringLiteral("%1%2%3%2%4 %5%6%7")
        .arg(date.day())
        .arg(ds)
        .arg(date.month())
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(ts)
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}
