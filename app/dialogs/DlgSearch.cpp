/*
 * Collects picture search criteria in a Qt dialog and moves them to and from a search options
 * object. TSearchLogic holds the state: plain values for the panels, trees with check marks, and a
 * map telling which criteria are on. TSearchDlg builds the controls, passes user input to the
 * setters, and is refreshed through two callbacks, one for values and one for button and panel
 * state. Loading copies an options object into that state; storing validates the dates and writes
 * everything back. The flags building_, Loading and updating_ keep programmatic changes from being
 * taken for user input.
 */
#include "app/dialogs/DlgSearch.h"

#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/DlgSelectDate.h"
#include "common/graphics/KorGraphics.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"
#include "model/OrvelaOptions.h"
#include "model/widgets/CategoryTree.h"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Item data slot in the criteria tree. It holds 0 for a heading, a criterion code for a criterion,
// and SavedSearchBase plus the identifier for a saved search.
constexpr int kDataRole = Qt::UserRole + 1;
// Day 0 of a TDateTime. The whole part counts days from here and the fraction is the time of day,
// so 1.5 is noon on 31 December 1899.
const QDate kDayZero(1899, 12, 30);

// The locale's short date with a four-digit year, so that reading it back is unambiguous.
QString DateFormat()
{
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

// Adds seconds to the locale's short time where they are absent, for example "HH:mm" becomes
// "HH:mm:ss". Without them a time shown in a field and read back would lose its seconds.
QString TimeFormat()
{
    QString f = QLocale().timeFormat(QLocale::ShortFormat);
    if (!f.contains(u's'))
        f.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return f;
}

// A null node gives 0, the same as a heading, so callers can pass the current item without
// checking whether there is one.
int NodeData(const QTreeWidgetItem* Node) { return Node ? Node->data(0, kDataRole).toInt() : 0; }

// Visits the node itself before its children, depth first. The child count is read again on each
// step, but Visit must not delete the node it is given, because its children are read afterwards.
void Walk(QTreeWidgetItem* Node, const std::function<void(QTreeWidgetItem*)>& Visit)
{
    Visit(Node);
    for (int i = 0; i < Node->childCount(); ++i)
        Walk(Node->child(i), Visit);
}

void WalkTree(QTreeWidget* Tree, const std::function<void(QTreeWidgetItem*)>& Visit)
{
    for (int i = 0; i < Tree->topLevelItemCount(); ++i)
        Walk(Tree->topLevelItem(i), Visit);
}

// Node types 2 and 3 carry a check box. Type 3 has no object of its own: it is stored as
// identifier 0 and found again by LocateId. Null data counts as not checkable, which lets callers
// test the result of a failed lookup directly.
bool IsCheckable(const TCategoryNodeData* Data) { return Data && (Data->NodeType == 2 || Data->NodeType == 3); }

// Kind is the index used for CategoryTrees as well: 0 folders, 1 themes, 2 routes, 3 projects.
// CodeOfKind must keep the same order.
ComPtr<IOrvelaIntList> KindList(IOrvelaSearchOptions* Options, uint8_t Kind)
{
    switch (Kind) {
    case 0: return Options->GetFolders();
    case 1: return Options->GetTags();
    case 2: return Options->GetRoutes();
    default: return Options->GetProjects();
    }
}

} // namespace

QString SearchDateText(TDateTime Value)
{
    // floor, not truncation, keeps the fraction between 0 and 1 for days before day zero: -0.25
    // gives day -1 and 0.75, shown as 18:00 on 29 December 1899.
    const double day = std::floor(Value);
    const QDate date = kDayZero.addDays(qint64(day));
    const int ms = int(std::llround((Value - day) * 86400000.0));
    const QLocale locale;
    // Midnight is shown as a bare date. The upper test catches a fraction that rounds up to
    // 86400000 ms, a full day, which QTime cannot represent.
    if (ms <= 0 || ms >= 86400000)
        return locale.toString(date, DateFormat());
    return locale.toString(QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms)), DateFormat() + u' ' + TimeFormat());
}

// Tries formats from the most to the least specific: date with time, then the same with loose day
// and month, then a date alone. With a dd.MM.yyyy locale, "31.12.1899 12:00" gives 1 + 43200000 /
// 86400000 = 1.5. Empty or unreadable text throws EConvertError, so callers that allow an empty
// field must test for it first.
TDateTime SearchDateFromText(const QString& Text)
{
    const QString t = Text.trimmed();
    const QLocale locale;
    const QString date = DateFormat();
    // The format with seconds comes first because SearchDateText writes that one; the locale's own
    // short time is the fallback for typed input such as "12:00".
    for (const QString& f : {date + u' ' + TimeFormat(), date + u' ' + locale.timeFormat(QLocale::ShortFormat)}) {
        const QDateTime dt = locale.toDateTime(t, f);
        if (dt.isValid())
            return double(kDayZero.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
    // Day and month may be typed with one digit.
    QString loose = date;
    loose.replace(QLatin1String("dd"), QLatin1String("d")).replace(QLatin1String("MM"), QLatin1String("M"));
    for (const QString& f : {loose + u' ' + TimeFormat(), loose + u' ' + locale.timeFormat(QLocale::ShortFormat)}) {
        const QDateTime dt = locale.toDateTime(t, f);
        if (dt.isValid())
            return double(kDayZero.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
    // A date alone means midnight, hence no fraction. The last format is the locale's unmodified
    // one, which accepts a two-digit year where the locale uses it.
    for (const QString& f : {date, loose, locale.dateFormat(QLocale::ShortFormat)}) {
        const QDate d = locale.toDate(t, f);
        if (d.isValid())
            return double(kDayZero.daysTo(d));
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(Text));
}

// Splits at blanks only, so a tab stays inside a word. Text that is empty or consists of blanks
// gives an empty list.
QStringList SplitSearchWords(const QString& Text)
{
    QString s = Text;
    // Running from the end keeps the remaining indexes valid while characters are removed. "a  b"
    // loses the blank at index 2 and becomes "a b".
    for (qsizetype i = s.size() - 1; i > 0; --i)
        if (s[i] == u' ' && s[i - 1] == u' ')
            s.remove(i, 1);
    QStringList out;
    // A leading or trailing blank survives the loop above and yields an empty part here, which is
    // dropped.
    for (const QString& w : s.split(u' '))
        if (!w.isEmpty())
            out << w;
    return out;
}

// ---------------------------------------------------------------------------------------

TSearchLogic::TSearchLogic()
{
    // The trees are created without a parent and owned by the smart pointers, so the logic can
    // fill and query them before the form has placed them in a layout.
    trvCriteria = std::make_unique<QTreeWidget>();
    trvCriteria->setHeaderHidden(true);
    for (uint8_t kind = 0; kind < 4; ++kind) {
        CategoryTrees[kind] = std::make_unique<QTreeWidget>();
        QTreeWidget* tree = CategoryTrees[kind].get();
        tree->setHeaderHidden(true);
        // Categories may be filled one level at a time, so opening a node is the moment to fetch
        // its children.
        QObject::connect(tree, &QTreeWidget::itemExpanded, tree, [this, kind](QTreeWidgetItem* n) { ExpandNode(kind, n); });
        // itemChanged also fires for text and for changes made by code. building_ filters the
        // latter, and comparing with the stored Checked flag lets through just a real change of
        // the check mark, which also ends the recursion when CategoryChecked sets the box itself.
        QObject::connect(tree, &QTreeWidget::itemChanged, tree, [this, kind](QTreeWidgetItem* n, int) {
            if (building_)
                return;
            const TCategoryNodeData* d = CategoryNodeData(n);
            if (IsCheckable(d) && d->Checked != (n->checkState(0) == Qt::Checked))
                CategoryChecked(kind, n, n->checkState(0) == Qt::Checked);
        });
    }
    for (int code : CriterionCodes())
        activity_[code] = 0;
}

TSearchLogic::~TSearchLogic() = default;

// The codes are bit flags: StoreSearchOptions joins them with OR into one number and
// LoadSearchOptions tests them with AND. A new criterion therefore needs a bit of its own and a
// value below SavedSearchBase, or the tree would treat it as a saved search.
const std::vector<int>& TSearchLogic::CriterionCodes()
{
    static const std::vector<int> codes = {scTags,    scFolders,     scRoutes, scProjects,   scFormats,
                                           scFileSize, scDimensions, scDate,   scSearchItems};
    return codes;
}

QString TSearchLogic::CriterionText(int Code)
{
    switch (Code) {
    case scFolders: return QStringLiteral("Folders");
    case scTags: return QStringLiteral("Themes");
    case scRoutes: return QStringLiteral("Routes");
    case scProjects: return QStringLiteral("Projects");
    case scFormats: return QStringLiteral("Graphics format");
    case scFileSize: return QStringLiteral("File size");
    case scDimensions: return QStringLiteral("Dimensions");
    case scDate: return QStringLiteral("Date");
    case scSearchItems: return QStringLiteral("Search items");
    default: return QString();
    }
}

// Maps a category tree index to its criterion code. The mask keeps the index inside the table, so
// 5 would read entry 1.
int TSearchLogic::CodeOfKind(uint8_t Kind)
{
    static const int codes[4] = {scFolders, scTags, scRoutes, scProjects};
    return codes[Kind & 3];
}

// Asks the form to refresh buttons and the visible panel. The callback may be unset, in which case
// the logic works without a form.
void TSearchLogic::Changed()
{
    if (OnStateChanged)
        OnStateChanged();
}

// Asks the form to copy the values into its controls again; needed when the logic changed values
// that the user did not type.
void TSearchLogic::Values()
{
    if (OnValuesChanged)
        OnValuesChanged();
}

// Fills the trees and check lists, then loads the starting options. The order matters:
// identifiers, formats and fields in the options can only be ticked once the nodes and list
// entries for them exist.
void TSearchLogic::FormShow()
{
    GetDialogService().BeginBusy();
    // A local object ends the busy state on leaving the method, also when one of the fill calls
    // throws.
    struct Busy {
        ~Busy() { GetDialogService().EndBusy(); }
    } busy;
    // Keeps a reference of its own, because BuildCriteriaTree resets InitialOptions and the
    // options are needed further down.
    ComPtr<IOrvelaSearchOptions> initial = InitialOptions;
    BuildCriteriaTree();
    // Must come after BuildCriteriaTree, which leaves building_ false. While it is set, the check
    // marks given to new nodes do not count as user choices.
    building_ = true;
    const bool small = Database && LoadsSmallSubtrees(Database.Get());
    for (uint8_t kind = 0; kind < 4; ++kind) {
        QTreeWidget* tree = CategoryTrees[kind].get();
        tree->clear();
        // The trees were cleared first, so without an album they end up empty rather than showing
        // an earlier one.
        if (!Database)
            continue;
        const int flags = cfNotAssigned | cfObjects;
        switch (kind) {
        case 0: FillFolderTree(Database.Get(), 0, small, tree, nullptr, flags); break;
        case 1: FillThemeTree(Database.Get(), 0, small, tree, nullptr, flags); break;
        case 2: FillRouteTree(Database.Get(), 0, small, tree, nullptr, flags); break;
        default: FillProjectTree(Database.Get(), 0, small, tree, nullptr, flags, nullptr); break;
        }
        // Giving an item a check state is what makes Qt draw a box, so nodes that are not
        // checkable simply show none.
        WalkTree(tree, [](QTreeWidgetItem* n) {
            if (IsCheckable(CategoryNodeData(n)))
                n->setCheckState(0, Qt::Unchecked);
        });
    }
    building_ = false;

    Formats.clear();
    TKorGraphicManager* manager = GetKorGraphicManager();
    for (int i = 0; i < manager->CodecCount(); ++i) {
        TKorGraphicCodecInfo info;
        manager->GetCodecInfo(i, info);
        // Formats without a decoder are left out. Object keeps the codec index, since sorting
        // breaks the link between list position and codec.
        if (info.Flags & KorCodecDecoder)
            Formats.push_back({info.FormatDescription + QStringLiteral(" (") + info.FilenameExtension + u')', i, false});
    }
    std::stable_sort(Formats.begin(), Formats.end(),
                     [](const TCheckItem& a, const TCheckItem& b) { return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0; });

    Fields.clear();
    // Object keeps the field number, which StoreSearchOptions later uses as an index into
    // PictureFieldNames.
    for (int field : {1, 3, 4})
        Fields.push_back({PictureFieldDisplayText(field), field, false});

    if (initial) {
        LoadSearchOptions(initial.Get());
    } else {
        ComPtr<IOrvelaSearchOptions> global = GetSearchOptions();
        // Without given options the shared search options are emptied and the three text fields
        // preselected, so the dialog does not open with the previous search.
        global->Clear();
        for (const char* name : {"Title", "Description", "Keywords"})
            global->GetProperties()->Add(QString::fromLatin1(name));
        LoadSearchOptions(global.Get());
        // LoadSearchOptions sets Modified, so it has to be cleared afterwards. With given options
        // it stays set, which lets SaveEnabled allow saving at once.
        Modified = false;
    }
    Changed();
}

// Rebuilds the criteria tree from the album's options, the activity map and the saved searches.
// All node pointers held from before become invalid, so callers must look their node up again, as
// SaveSearch does with SavedSearchNode.
void TSearchLogic::BuildCriteriaTree()
{
    // The node under edit is about to be deleted by clear(), so the pointer is dropped first; this
    // also ends a running edit without storing it.
    editNode_ = nullptr;
    building_ = true;
    QTreeWidget* tree = trvCriteria.get();
    tree->clear();
    auto add = [&](QTreeWidgetItem* parent, const QString& text, int data) {
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        node->setText(0, text);
        node->setData(0, kDataRole, data);
        // Real criteria get a box, ticked from the activity map, so their state survives a
        // rebuild. Headings (0) and saved searches get none.
        if (data > 0 && data < SavedSearchBase)
            node->setCheckState(0, Active(data) ? Qt::Checked : Qt::Unchecked);
        return node;
    };
    QTreeWidgetItem* items = add(nullptr, CriterionText(scSearchItems), scSearchItems);
    // When the dialog was given options it opens on the search items panel. The reset makes this
    // happen once, so later rebuilds leave the tree without a selection.
    if (InitialOptions) {
        tree->setCurrentItem(items);
        InitialOptions.Reset();
    }
    QTreeWidgetItem* categories = add(nullptr, QStringLiteral("Categories"), 0);
    const struct {
        const char* Option;
        int Code;
    } kinds[] = {{"UseTags", scTags}, {"UseFolders", scFolders}, {"UseRoutes", scRoutes}, {"UseProjects", scProjects}};
    // A category kind that is switched off in the album gets no node, so CriterionNode can return
    // null for a valid code.
    for (const auto& k : kinds)
        if (Database && AlbumOptionOn(Database.Get(), QString::fromLatin1(k.Option)))
            add(categories, CriterionText(k.Code), k.Code);
    categories->setExpanded(true);
    QTreeWidgetItem* properties = add(nullptr, QStringLiteral("Properties"), 0);
    for (int code : {scDate, scFormats, scFileSize, scDimensions})
        add(properties, CriterionText(code), code);
    properties->setExpanded(true);
    if (ComPtr<IOrvelaSavedSearches> saved = Database ? Database->GetSavedSearches() : nullptr) {
        QTreeWidgetItem* group = add(nullptr, QStringLiteral("Saved searches"), 0);
        // Iterates over a clone, so that First and Next are not called on the album's own
        // collection.
        ComPtr<IOrvelaSavedSearches> clone = saved->Clone(WordFalse);
        for (ComPtr<IOrvelaSearchOptions> s = clone->First(); s; s = clone->Next()) {
            QTreeWidgetItem* node = add(group, s->GetName(), SavedSearchBase + s->GetId());
            // The editable flag is needed for renaming in place; the form starts the editor
            // itself.
            node->setFlags(node->flags() | Qt::ItemIsEditable);
        }
        group->sortChildren(0, Qt::AscendingOrder);
        group->setExpanded(true);
    }
    building_ = false;
    // Sets the panel to match the new tree. With no current item this passes null and the default
    // panel is shown.
    SelectNode(tree->currentItem());
}

// Makes the node current and chooses the panel for it. Calling it from the form's selection
// handler is fine: the node is already current then, so no second selection change is triggered.
void TSearchLogic::SelectNode(QTreeWidgetItem* Node)
{
    if (Node && Node != trvCriteria->currentItem()) {
        building_ = true;
        trvCriteria->setCurrentItem(Node);
        building_ = false;
    }
    const int data = NodeData(Node);
    // Headings, saved searches and no selection map to 0, the panel with the Load and Delete
    // buttons; a criterion shows the panel registered under its code.
    shownPanel_ = data > 0 && data < SavedSearchBase ? data : 0;
    Changed();
}

int TSearchLogic::SelectedData() const { return NodeData(trvCriteria->currentItem()); }

// Returns the first match in tree order, or null. Walk cannot stop early, so later nodes are still
// visited but ignored.
QTreeWidgetItem* TSearchLogic::CriterionNode(int Code) const
{
    QTreeWidgetItem* found = nullptr;
    WalkTree(trvCriteria.get(), [&](QTreeWidgetItem* n) {
        if (!found && NodeData(n) == Code)
            found = n;
    });
    return found;
}

QTreeWidgetItem* TSearchLogic::SavedSearchNode(int Id) const { return CriterionNode(SavedSearchBase + Id); }

bool TSearchLogic::Active(int Code) const
{
    auto it = activity_.find(Code);
    return it != activity_.end() && it->second == 1;
}

// Records the state in the map first and then mirrors it in the tree, if the criterion has a node
// there. The map is what searching and storing read; building_ keeps the tick from coming back
// through CriteriaChecked.
void TSearchLogic::SetActive(int Code, bool Value)
{
    activity_[Code] = Value ? 1 : 0;
    if (QTreeWidgetItem* node = CriterionNode(Code)) {
        building_ = true;
        node->setCheckState(0, Value ? Qt::Checked : Qt::Unchecked);
        building_ = false;
    }
}

// Receives a tick made by the user in the criteria tree. Changes made while building_ is set are
// ignored, which covers rebuilds, SetActive and renaming.
void TSearchLogic::CriteriaChecked(QTreeWidgetItem* Node, bool Checked)
{
    if (building_)
        return;
    const int data = NodeData(Node);
    if (data > 0 && data < SavedSearchBase)
        SetActive(data, Checked);
    Modified = true;
    Changed();
}

// Called by the setters: entering a value in a panel switches its criterion on, so the user need
// not tick it as well. During loading this must not happen, otherwise copying stored values into
// the controls would activate criteria the stored search had off.
void TSearchLogic::MarkCriterionUsed(int Code)
{
    if (Loading)
        return;
    Modified = true;
    if (!Active(Code))
        SetActive(Code, true);
    Changed();
}

// Takes 0 up to MaxSearchSizeKB. Outside that range it returns false and leaves value, activity
// and Modified as they were. From may exceed To; StoreSearchOptions puts them in order.
bool TSearchLogic::SetSize(bool From, int KB)
{
    if (KB < 0 || KB > MaxSearchSizeKB)
        return false;
    (From ? SizeFrom : SizeTo) = KB;
    MarkCriterionUsed(scFileSize);
    return true;
}

void TSearchLogic::SetDim(int Which, int Value)
{
    // Which follows the order of the form's txtDim array: 0 and 1 are the width limits, 2 and 3
    // the height limits. The mask keeps the index in range.
    int* dims[4] = {&DimHorzFrom, &DimHorzTo, &DimVertFrom, &DimVertTo};
    *dims[Which & 3] = Value;
    MarkCriterionUsed(scDimensions);
}

void TSearchLogic::SetOrientation(int Value)
{
    // A value other than landscape or portrait falls back to any orientation, the same rule as on
    // loading and storing.
    Orientation = Value == orLandscape || Value == orPortrait ? Value : orAny;
    MarkCriterionUsed(scDimensions);
}

// Keeps the text as typed, since it is often incomplete while the user is typing. It is checked in
// DateExit and again in StoreSearchOptions.
void TSearchLogic::SetDateText(bool From, const QString& Text)
{
    (From ? DateFrom : DateTo) = Text;
    MarkCriterionUsed(scDate);
}

bool TSearchLogic::DateExit(bool From, QString* Error)
{
    QString& text = From ? DateFrom : DateTo;
    if (text.trimmed().isEmpty())
        return true;
    try {
        const QString shown = SearchDateText(SearchDateFromText(text));
        if (shown != text) {
            const bool loading = Loading;
            Loading = true; // normalising is no change of the criterion
            text = shown;
            Loading = loading;
            // The form still shows the text as typed, so it is told to read the value again.
            Values();
        }
        return true;
    } catch (const EConvertError& e) {
        if (Error)
            *Error = e.Message();
        return false;
    }
}

void TSearchLogic::SetFormatChecked(int Index, bool Value)
{
    // Index is the row in the form's list, which ShowValues fills in the order of Formats. An
    // index outside the vector throws std::out_of_range.
    Formats.at(size_t(Index)).Checked = Value;
    MarkCriterionUsed(scFormats);
}

void TSearchLogic::SetAllFormats(bool Value)
{
    for (TCheckItem& f : Formats)
        f.Checked = Value;
    MarkCriterionUsed(scFormats);
    // Unlike the setter for one entry, this changes boxes the user did not click, so the list has
    // to be refreshed.
    Values();
}

void TSearchLogic::SetFieldChecked(int Index, bool Value)
{
    Fields.at(size_t(Index)).Checked = Value;
    MarkCriterionUsed(scSearchItems);
}

void TSearchLogic::SetAllFields(bool Value)
{
    for (TCheckItem& f : Fields)
        f.Checked = Value;
    MarkCriterionUsed(scSearchItems);
    Values();
}

void TSearchLogic::SetWords(const QString& Text)
{
    // The same limit as the edit field's maximum length, enforced here too for callers that bypass
    // the form.
    Words = Text.left(4000);
    MarkCriterionUsed(scSearchItems);
}

void TSearchLogic::SetTagsAll(bool Value)
{
    TagsAll = Value;
    MarkCriterionUsed(scTags);
}

void TSearchLogic::SetCaseSensitive(bool Value)
{
    CaseSensitive = Value;
    MarkCriterionUsed(scSearchItems);
}

void TSearchLogic::SetAllWords(bool Value)
{
    AllWords = Value;
    MarkCriterionUsed(scSearchItems);
}

// Loads the children of a node on its first opening. Nodes with ChildrenLoaded set are skipped, so
// reopening one does not fetch again.
void TSearchLogic::ExpandNode(uint8_t Kind, QTreeWidgetItem* Node)
{
    const TCategoryNodeData* data = CategoryNodeData(Node);
    if (!data || data->ChildrenLoaded || !Database)
        return;
    // The previous value is restored rather than set to false, because a node can be expanded
    // while another method is already building.
    const bool building = building_;
    building_ = true;
    ExpandCategoryTreeNode(Database.Get(), Node, nullptr);
    // New nodes get their boxes here. The state comes from each node's data, so ticks already
    // present are kept.
    Walk(Node, [](QTreeWidgetItem* n) {
        const TCategoryNodeData* d = CategoryNodeData(n);
        if (IsCheckable(d))
            n->setCheckState(0, d->Checked ? Qt::Checked : Qt::Unchecked);
    });
    building_ = building;
    (void)Kind;
}

// Stores the tick in the node data, which is what StoreSearchOptions reads, and adjusts the box if
// it differs. The data is set first, so the change handler finds both equal.
void TSearchLogic::CategoryChecked(uint8_t Kind, QTreeWidgetItem* Node, bool Checked)
{
    TCategoryNodeData* data = CategoryNodeData(Node);
    if (!IsCheckable(data))
        return;
    data->Checked = Checked;
    if ((Node->checkState(0) == Qt::Checked) != Checked) {
        building_ = true;
        Node->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
        building_ = false;
    }
    MarkCriterionUsed(CodeOfKind(Kind));
}

void TSearchLogic::CategoryMenu(uint8_t Kind, QTreeWidgetItem* PopupNode, bool Select, bool SubItems)
{
    if (!PopupNode)
        return;
    // Set during the whole walk, so a large subtree does not refresh the form for each node; the
    // criterion is marked once at the end.
    building_ = true;
    auto set = [&](QTreeWidgetItem* n) {
        TCategoryNodeData* d = CategoryNodeData(n);
        if (!IsCheckable(d))
            return;
        d->Checked = Select;
        n->setCheckState(0, Select ? Qt::Checked : Qt::Unchecked);
    };
    if (SubItems)
        Walk(PopupNode, set);
    else
        set(PopupNode);
    building_ = false;
    MarkCriterionUsed(CodeOfKind(Kind));
}

// Finds the node for a stored identifier. 0 stands for the top-level node of type 3; other
// identifiers go to the tree's own lookup, which needs an album, so LoadSearchOptions tests
// Database first. The result can be null.
QTreeWidgetItem* TSearchLogic::LocateId(uint8_t Kind, int Id)
{
    QTreeWidget* tree = CategoryTrees[Kind].get();
    if (Id == 0) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const TCategoryNodeData* d = CategoryNodeData(tree->topLevelItem(i));
            if (d && d->NodeType == 3)
                return tree->topLevelItem(i);
        }
        return nullptr;
    }
    switch (Kind) {
    case 0: return LocateFolderTreeNode(tree, Database.Get(), Id);
    case 1: return LocateThemeTreeNode(tree, Database.Get(), Id);
    case 2: return LocateRouteTreeNode(tree, Database.Get(), Id);
    default: return LocateProjectTreeNode(tree, Database.Get(), Id);
    }
}

// Replaces the whole state with the given options. Earlier ticks and values are cleared first, so
// nothing of the previous search remains. It expects trees, Formats and Fields to be filled;
// entries without a counterpart there are skipped.
void TSearchLogic::LoadSearchOptions(IOrvelaSearchOptions* Options)
{
    Loading = true;
    // The guard clears Loading on each way out. It lives until the end of the method, so Loading
    // still holds while Values() at the bottom makes the form copy everything into its controls.
    struct Guard {
        bool& Flag;
        ~Guard() { Flag = false; }
    } guard{Loading};
    const int criteria = Options->GetSearchCriteria();
    for (int code : CriterionCodes())
        SetActive(code, (criteria & code) != 0);

    for (uint8_t kind = 0; kind < 4; ++kind) {
        QTreeWidget* tree = CategoryTrees[kind].get();
        building_ = true;
        // Data and box are cleared together; if just one changed, the change handler would see a
        // difference and report a user choice.
        WalkTree(tree, [](QTreeWidgetItem* n) {
            if (TCategoryNodeData* d = CategoryNodeData(n); IsCheckable(d)) {
                d->Checked = false;
                n->setCheckState(0, Qt::Unchecked);
            }
        });
        building_ = false;
        ComPtr<IOrvelaIntList> ids = KindList(Options, kind);
        for (int i = 0; ids && Database && i < ids->GetCount(); ++i) {
            QTreeWidgetItem* node = LocateId(kind, ids->GetItem(i));
            TCategoryNodeData* d = CategoryNodeData(node);
            // A category that can no longer be found is left out and the rest of the list is still
            // applied.
            if (!IsCheckable(d))
                continue;
            building_ = true;
            d->Checked = true;
            node->setCheckState(0, Qt::Checked);
            building_ = false;
            // Opens the ancestors so that the tick is visible. Expanding runs ExpandNode, which
            // keeps ticks because it takes them from the node data.
            for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
                p->setExpanded(true);
        }
    }
    TagsAll = IsTrue(Options->GetTagsAll());

    for (TCheckItem& f : Formats)
        f.Checked = false;
    ComPtr<IOrvelaStringList> formats = Options->GetFormats();
    TKorGraphicManager* manager = GetKorGraphicManager();
    for (int i = 0; i < formats->GetCount(); ++i) {
        Guid id;
        StringToGUIDDef(formats->GetItem(i), Guid(), id);
        TKorGraphicCodecInfo info;
        // Options name formats by identifier, while the list keeps codec indexes. A negative index
        // means no codec was found, and the entry is ignored.
        const int codec = manager->FindCodecByFormat(id, info);
        for (TCheckItem& f : Formats)
            if (codec >= 0 && f.Object == codec)
                f.Checked = true;
    }

    const TOrvelaFileSizeRange size = Options->GetFileSize();
    // Options hold bytes, the form whole kilobytes. The division rounds down: 1536 bytes are shown
    // as 1 and would be stored again as 1024.
    SizeFrom = size.From / 1024;
    SizeTo = size.To / 1024;
    const TOrvelaDimensionX x = Options->GetDimensionX();
    const TOrvelaDimensionY y = Options->GetDimensionY();
    DimHorzFrom = x.FromX;
    DimHorzTo = x.ToX;
    DimVertFrom = y.FromY;
    DimVertTo = y.ToY;
    const int o = Options->GetOrientation();
    Orientation = o == orLandscape || o == orPortrait ? o : orAny;
    const TOrvelaDateRange date = Options->GetDate();
    DateFrom = SearchDateText(date.From);
    DateTo = SearchDateText(date.To);

    for (TCheckItem& f : Fields)
        f.Checked = false;
    ComPtr<IOrvelaStringList> props = Options->GetProperties();
    for (int i = 0; i < props->GetCount(); ++i) {
        // Translates a stored property name to a field number, 0 being no known field, and ticks
        // the entry with the same display text.
        const int field = PictureFieldFromName(props->GetItem(i));
        for (TCheckItem& f : Fields)
            if (field != 0 && f.Text == PictureFieldDisplayText(field))
                f.Checked = true;
    }
    ComPtr<IOrvelaStringList> words = Options->GetSearchWords();
    Words.clear();
    // Each word is followed by a blank, so "cat" and "dog" give "cat dog ". SplitSearchWords drops
    // the trailing blank when storing.
    for (int i = 0; i < words->GetCount(); ++i)
        Words += words->GetItem(i) + u' ';
    AllWords = IsTrue(Options->GetFindAll());
    CaseSensitive = IsTrue(Options->GetCaseSensitive());
    // Copying into the controls changes them; only what does so switches no criterion on.
    Modified = true;
    Values();
}

// Writes the state into Options. Values of inactive criteria are written as well; the criteria
// number alone tells which ones are on. Throws EConvertError for an unreadable date, in which case
// Options has been cleared but not filled.
void TSearchLogic::StoreSearchOptions(IOrvelaSearchOptions* Options)
{
    Options->Clear();
    InitialOptions.Reset();
    InvalidDateField = 0;
    TDateTime from = 0, to = 0;
    if (!DateFrom.trimmed().isEmpty()) {
        // Set before each conversion so that, if it throws, the caller can tell which field is
        // wrong: 1 for the start, 2 for the end. An empty field skips the conversion and counts as
        // 0.
        InvalidDateField = 1;
        from = SearchDateFromText(DateFrom);
    }
    if (!DateTo.trimmed().isEmpty()) {
        InvalidDateField = 2;
        to = SearchDateFromText(DateTo);
    }
    InvalidDateField = 0;

    int criteria = 0;
    for (int code : CriterionCodes())
        if (Active(code))
            criteria |= code;
    Options->SetSearchCriteria(criteria);

    for (uint8_t kind : {uint8_t(1), uint8_t(0), uint8_t(2), uint8_t(3)}) {
        ComPtr<IOrvelaIntList> list = KindList(Options, kind);
        WalkTree(CategoryTrees[kind].get(), [&](QTreeWidgetItem* n) {
            const TCategoryNodeData* d = CategoryNodeData(n);
            // The counterpart of LocateId: a type 3 node is written as 0, others by their object
            // identifier.
            if (IsCheckable(d) && d->Checked)
                list->Add(d->NodeType == 3 ? 0 : d->ObjectId);
        });
    }
    Options->SetTagsAll(ToWordBool(TagsAll));

    TKorGraphicManager* manager = GetKorGraphicManager();
    for (const TCheckItem& f : Formats)
        if (f.Checked) {
            TKorGraphicCodecInfo info;
            // The codec index is valid only within the graphics manager, so the format's
            // identifier is stored instead.
            manager->GetCodecInfo(f.Object, info);
            Options->GetFormats()->Add(info.FormatID.ToString());
        }

    // Clamped before multiplying, which bounds the product, then put in order: 500 and 100 KB
    // become 102400 and 512000 bytes, if the limit admits both.
    int sFrom = std::clamp(SizeFrom, 0, MaxSearchSizeKB) * 1024;
    int sTo = std::clamp(SizeTo, 0, MaxSearchSizeKB) * 1024;
    if (sTo < sFrom)
        std::swap(sFrom, sTo);
    Options->SetFileSize({sFrom, sTo});
    // Limits entered the wrong way round are sorted, so 800 and 600 are stored as 600 to 800.
    Options->SetDimensionX({std::min(DimHorzFrom, DimHorzTo), std::max(DimHorzFrom, DimHorzTo)});
    Options->SetDimensionY({std::min(DimVertFrom, DimVertTo), std::max(DimVertFrom, DimVertTo)});
    Options->SetOrientation(Orientation == orLandscape || Orientation == orPortrait ? Orientation : orAny);
    if (from > to)
        std::swap(from, to);
    Options->SetDate({from, to});

    for (const TCheckItem& f : Fields)
        if (f.Checked)
            Options->GetProperties()->Add(QString::fromLatin1(PictureFieldNames[f.Object]));
    for (const QString& w : SplitSearchWords(Words))
        Options->GetSearchWords()->Add(w);
    Options->SetFindAll(ToWordBool(AllWords));
    Options->SetCaseSensitive(ToWordBool(CaseSensitive));
}

// One active criterion is enough. The map is asked, not the tree, so a criterion without a node
// counts too.
bool TSearchLogic::SearchEnabled() const
{
    for (const auto& [code, tag] : activity_)
        if (tag == 1)
            return true;
    return false;
}

bool TSearchLogic::SaveEnabled() const { return Modified && Database && Database->GetSavedSearches(); }

// Returns 1 when the shared options have been filled and the dialog may close, 0 when the click
// merely accepted a name being edited. The date error of StoreSearchOptions passes through to the
// caller.
int TSearchLogic::SearchClicked()
{
    if (Editing()) {
        EndEdit(true);
        return 0;
    }
    StoreSearchOptions(GetSearchOptions().Get());
    return 1;
}

// Returns 2 to close the dialog; 0 means that just the running name edit was abandoned.
int TSearchLogic::CancelClicked()
{
    if (Editing()) {
        EndEdit(false);
        return 0;
    }
    return 2;
}

// Counts up from 1 until the filtered collection has no entry, so gaps are used: with 1 and 3
// taken the result is "Saved search 2". Requires an album with saved searches, which SaveSearch
// has checked.
QString TSearchLogic::FreeSavedSearchName()
{
    ComPtr<IOrvelaSavedSearches> clone = Database->GetSavedSearches()->Clone(WordFalse);
    // The filter is set on the clone and replaced on each round, leaving the album's own
    // collection unfiltered.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Saved search %1").arg(n);
        clone->GetFilter()->SetProperty(QStringLiteral("Name"), Variant(name));
        if (!clone->First())
            return name;
    }
}

// Stores the current state as a new saved search and puts its node into edit mode for naming.
// Returns null without an album or a collection. A bad date throws before anything is added.
ComPtr<IOrvelaSearchOptions> TSearchLogic::SaveSearch()
{
    ComPtr<IOrvelaSavedSearches> saved = Database ? Database->GetSavedSearches() : nullptr;
    if (!saved)
        return nullptr;
    ComPtr<IOrvelaSearchOptions> options = TOrvelaSearchOptions::Create();
    StoreSearchOptions(options.Get());
    options->SetName(FreeSavedSearchName());
    ComPtr<IOrvelaSearchOptions> stored = saved->Add(options.Get());
    // The tree is built anew to show the entry, so the node is then looked up by its identifier
    // and not kept from earlier.
    BuildCriteriaTree();
    if (stored)
        if (QTreeWidgetItem* node = SavedSearchNode(stored->GetId())) {
            SelectNode(node);
            BeginEdit(node);
        }
    Changed();
    return stored;
}

// Puts the logic into edit mode for a saved search; the visible editor is opened separately by the
// form's StartEdit. Headings, criteria and null are refused.
bool TSearchLogic::BeginEdit(QTreeWidgetItem* Node)
{
    if (NodeData(Node) < SavedSearchBase)
        return false;
    editNode_ = Node;
    // Starts with the present name, so accepting without typing keeps it.
    EditText = Node->text(0);
    Changed();
    return true;
}

// Looks a saved search up by identifier in a filtered clone. Null means that there is no
// collection or that the entry is gone.
ComPtr<IOrvelaSearchOptions> TSearchLogic::FindSaved(int Id)
{
    ComPtr<IOrvelaSavedSearches> saved = Database ? Database->GetSavedSearches() : nullptr;
    if (!saved)
        return nullptr;
    ComPtr<IOrvelaSavedSearches> clone = saved->Clone(WordFalse);
    clone->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return clone->First();
}

// Ends the edit and, if accepted, renames the search by deleting it and adding it under the new
// name.
void TSearchLogic::EndEdit(bool Accept)
{
    QTreeWidgetItem* node = editNode_;
    // Cleared before any other work, so that signals arriving from the closing editor find no edit
    // in progress and do not end it twice.
    editNode_ = nullptr;
    if (Accept && node) {
        const int id = NodeData(node) - SavedSearchBase;
        if (ComPtr<IOrvelaSearchOptions> s = FindSaved(id)) {
            ComPtr<IOrvelaSavedSearches> saved = Database->GetSavedSearches();
            // The search was fetched above and is held by s, so deleting the stored entry first
            // does not lose its contents.
            saved->Delete(id);
            s->SetName(EditText);
            ComPtr<IOrvelaSearchOptions> stored = saved->Add(s.Get());
            // The edit is already over here, so without this flag the form would pass the text
            // change on as a tick in the criteria tree.
            building_ = true;
            node->setText(0, EditText);
            // Adding may assign a new identifier, and the node must carry it, or a later load or
            // delete would look for the old one.
            if (stored)
                node->setData(0, kDataRole, SavedSearchBase + stored->GetId());
            building_ = false;
        }
    }
    Changed();
}

// Loads the selected saved search and moves to the first node, search items, so the user sees
// criteria again. If the search no longer exists, the tree is rebuilt to drop the stale node.
void TSearchLogic::LoadSaved()
{
    const int data = SelectedData();
    if (data < SavedSearchBase)
        return;
    if (ComPtr<IOrvelaSearchOptions> s = FindSaved(data - SavedSearchBase)) {
        LoadSearchOptions(s.Get());
        SelectNode(trvCriteria->topLevelItem(0));
    } else {
        BuildCriteriaTree();
    }
}

void TSearchLogic::DeleteSaved()
{
    const int data = SelectedData();
    if (data < SavedSearchBase || !Database || !Database->GetSavedSearches())
        return;
    Database->GetSavedSearches()->Delete(data - SavedSearchBase);
    BuildCriteriaTree();
}

// Loads freshly cleared options, so defaults come from the options object and not from a second
// list here. Modified is cleared last because loading sets it.
void TSearchLogic::ResetAll()
{
    ComPtr<IOrvelaSearchOptions> options = TOrvelaSearchOptions::Create();
    options->Clear();
    LoadSearchOptions(options.Get());
    BuildCriteriaTree();
    Modified = false;
    Changed();
}

// ---------------------------------------------------------------------------------------
// Form

namespace {

// Returns a framed box without a parent, and its layout through the reference. The stacked widget
// takes the box over at the end of the constructor.
QWidget* Panel(const QString& Caption, QVBoxLayout*& Layout)
{
    auto* box = new QGroupBox(Caption);
    Layout = new QVBoxLayout(box);
    return box;
}

} // namespace

// Builds the controls, registers one panel per criterion code, and connects the signals. No data
// is loaded here; that waits for the first showing.
TSearchDlg::TSearchDlg(QWidget* Owner) : QDialog(Owner)
{
    setWindowTitle(QStringLiteral("Search Pictures"));
    setObjectName(QStringLiteral("TSearchDlg"));
    auto* top = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    top->addLayout(body);
    Logic.trvCriteria->setMinimumWidth(190);
    // The layout gives the tree a Qt parent while the logic's smart pointer keeps owning it. The
    // dialog's members are destroyed before the QDialog base deletes its children, and the tree
    // then takes itself off that list.
    body->addWidget(Logic.trvCriteria.get());
    panels = new QStackedWidget;
    panels->setMinimumSize(440, 330);
    body->addWidget(panels, 1);

    QVBoxLayout* l = nullptr;
    QWidget* def = Panel(QString(), l);
    btnSavedLoad = new QPushButton(QStringLiteral("Load"));
    btnSavedDelete = new QPushButton(QStringLiteral("Delete"));
    auto* savedRow = new QHBoxLayout;
    savedRow->addWidget(btnSavedLoad);
    savedRow->addWidget(btnSavedDelete);
    savedRow->addStretch();
    l->addLayout(savedRow);
    l->addStretch();
    // Entry 0 is the fallback for headings, saved searches and no selection.
    Panels[0] = def;

    const char* labels[4] = {"Only pictures from folder:", "Only pictures from the following themes:",
                             "Only pictures from route:", "Only pictures from project:"};
    for (uint8_t kind = 0; kind < 4; ++kind) {
        const int code = TSearchLogic::CodeOfKind(kind);
        QWidget* p = Panel(TSearchLogic::CriterionText(code), l);
        l->addWidget(new QLabel(QString::fromLatin1(labels[kind])));
        QTreeWidget* tree = Logic.CategoryTrees[kind].get();
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        l->addWidget(tree);
        if (kind == 1) {
            chkTagsAll = new QCheckBox(QStringLiteral("Pictures must be assigned to"));
            auto* row = new QHBoxLayout;
            row->addWidget(chkTagsAll);
            row->addWidget(new QLabel(QStringLiteral("all themes simultaneously.")));
            row->addStretch();
            l->addLayout(row);
        }
        Panels[code] = p;
    }

    QWidget* p = Panel(TSearchLogic::CriterionText(scFormats), l);
    l->addWidget(new QLabel(QStringLiteral("Only pictures in formats:")));
    lstFormats = new QListWidget;
    l->addWidget(lstFormats);
    auto* row = new QHBoxLayout;
    auto* btnFormatsAll = new QPushButton(QStringLiteral("Select all"));
    auto* btnFormatsNone = new QPushButton(QStringLiteral("Reset"));
    row->addWidget(btnFormatsAll);
    row->addWidget(btnFormatsNone);
    row->addStretch();
    l->addLayout(row);
    Panels[scFormats] = p;

    auto spin = [](int max) {
        auto* s = new QSpinBox;
        // The upper limit passed for sizes is the one SetSize checks, so the spin boxes cannot
        // produce a value it would reject.
        s->setRange(0, max);
        return s;
    };
    p = Panel(TSearchLogic::CriterionText(scFileSize), l);
    l->addWidget(new QLabel(QStringLiteral("Only pictures with a size between:")));
    txtSizeFrom = spin(MaxSearchSizeKB);
    txtSizeTo = spin(MaxSearchSizeKB);
    row = new QHBoxLayout;
    row->addWidget(txtSizeFrom);
    row->addWidget(new QLabel(QStringLiteral("and")));
    row->addWidget(txtSizeTo);
    row->addWidget(new QLabel(QStringLiteral("KB")));
    row->addStretch();
    l->addLayout(row);
    l->addStretch();
    Panels[scFileSize] = p;

    p = Panel(TSearchLogic::CriterionText(scDimensions), l);
    l->addWidget(new QLabel(QStringLiteral("Only files with the following dimensions:")));
    for (int g = 0; g < 2; ++g) {
        auto* box = new QGroupBox(g == 0 ? QStringLiteral("Width") : QStringLiteral("Height"));
        auto* h = new QHBoxLayout(box);
        // Fills the array as width from, width to, height from, height to, the order SetDim and
        // ShowValues rely on.
        txtDim[2 * g] = spin(1000000);
        txtDim[2 * g + 1] = spin(1000000);
        h->addWidget(new QLabel(QStringLiteral("From:")));
        h->addWidget(txtDim[2 * g]);
        h->addWidget(new QLabel(QStringLiteral("To:")));
        h->addWidget(txtDim[2 * g + 1]);
        h->addWidget(new QLabel(QStringLiteral("Pixels")));
        l->addWidget(box);
    }
    auto* orient = new QGroupBox(QStringLiteral("Orientation"));
    auto* ol = new QVBoxLayout(orient);
    rbDimOrientBoth = new QRadioButton(QStringLiteral("Any orientation"));
    rbDimOrientLandscape = new QRadioButton(QStringLiteral("Landscape"));
    rbDimOrientPortrait = new QRadioButton(QStringLiteral("Portrait"));
    ol->addWidget(rbDimOrientBoth);
    ol->addWidget(rbDimOrientLandscape);
    ol->addWidget(rbDimOrientPortrait);
    l->addWidget(orient);
    l->addStretch();
    Panels[scDimensions] = p;

    p = Panel(TSearchLogic::CriterionText(scDate), l);
    l->addWidget(new QLabel(QStringLiteral("Only pictures with date between:")));
    txtDateFrom = new QLineEdit;
    txtDateTo = new QLineEdit;
    btnDateFrom = new QPushButton(QStringLiteral("..."));
    btnDateTo = new QPushButton(QStringLiteral("..."));
    btnDateFrom->setToolTip(QStringLiteral("Select Date"));
    btnDateTo->setToolTip(QStringLiteral("Select Date"));
    row = new QHBoxLayout;
    row->addWidget(txtDateFrom);
    row->addWidget(btnDateFrom);
    row->addWidget(new QLabel(QStringLiteral("and")));
    row->addWidget(txtDateTo);
    row->addWidget(btnDateTo);
    l->addLayout(row);
    l->addStretch();
    Panels[scDate] = p;

    p = Panel(TSearchLogic::CriterionText(scSearchItems), l);
    l->addWidget(new QLabel(QStringLiteral("Search fields:")));
    lstPropsFields = new QListWidget;
    lstPropsFields->setFlow(QListView::TopToBottom);
    lstPropsFields->setMaximumHeight(80);
    l->addWidget(lstPropsFields);
    row = new QHBoxLayout;
    auto* btnPropsAll = new QPushButton(QStringLiteral("All"));
    auto* btnPropsNone = new QPushButton(QStringLiteral("None"));
    row->addWidget(btnPropsAll);
    row->addWidget(btnPropsNone);
    row->addStretch();
    l->addLayout(row);
    l->addWidget(new QLabel(QStringLiteral("Keywords:")));
    txtPropsWords = new QLineEdit;
    txtPropsWords->setMaxLength(4000);
    l->addWidget(txtPropsWords);
    chkPropsCaseSensitive = new QCheckBox(QStringLiteral("Match upper/lower case"));
    chkPropsAllWords = new QCheckBox(QStringLiteral("Search must contain all words"));
    l->addWidget(chkPropsCaseSensitive);
    l->addWidget(chkPropsAllWords);
    l->addStretch();
    Panels[scSearchItems] = p;

    // Added in map order, which has no meaning: ShowState selects panels by pointer, not by index.
    for (const auto& [code, w] : Panels)
        panels->addWidget(w);

    auto* buttons = new QHBoxLayout;
    btnSaveSearch = new QPushButton(QStringLiteral("Save search..."));
    btnReset = new QPushButton(QStringLiteral("Reset all"));
    btnSearch = new QPushButton(QStringLiteral("Search"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnHelp = new QPushButton(QStringLiteral("Help"));
    buttons->addWidget(btnSaveSearch);
    buttons->addWidget(btnReset);
    buttons->addStretch();
    buttons->addWidget(btnSearch);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    top->addLayout(buttons);
    btnSearch->setDefault(true);

    Logic.OnValuesChanged = [this] { ShowValues(); };
    Logic.OnStateChanged = [this] { ShowState(); };

    QTreeWidget* criteria = Logic.trvCriteria.get();
    // Renaming starts solely through StartEdit, so the logic knows about each open editor.
    // Otherwise a double click could open one without BeginEdit.
    criteria->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view closes the editor on Return, Escape or loss of focus. Escape arrives as
    // RevertModelCache and discards the name; the others accept it. If Search or Cancel has
    // already ended the edit, the signal is ignored.
    connect(criteria->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
                if (!Logic.Editing())
                    return;
                if (auto* edit = qobject_cast<QLineEdit*>(Editor); edit && Hint != QAbstractItemDelegate::RevertModelCache)
                    Logic.EditText = edit->text();
                Logic.EndEdit(Hint != QAbstractItemDelegate::RevertModelCache);
            });
    criteria->installEventFilter(this);
    connect(criteria, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* n) {
        if (!updating_ && !Logic.Editing())
            Logic.SelectNode(n);
    });
    connect(criteria, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* n, int) {
        if (updating_)
            return;
        // During an edit a change comes from the editor writing its text into the item, so it is
        // kept as the new name and not treated as a tick.
        if (Logic.Editing()) {
            Logic.EditText = n->text(0);
            return;
        }
        if (n->flags() & Qt::ItemIsUserCheckable)
            Logic.CriteriaChecked(n, n->checkState(0) == Qt::Checked);
    });
    connect(chkTagsAll, &QCheckBox::toggled, this, [this](bool v) { if (!updating_) Logic.SetTagsAll(v); });
    connect(lstFormats, &QListWidget::itemChanged, this, [this](QListWidgetItem* i) {
        if (!updating_)
            Logic.SetFormatChecked(lstFormats->row(i), i->checkState() == Qt::Checked);
    });
    connect(btnFormatsAll, &QPushButton::clicked, this, [this] { Logic.SetAllFormats(true); });
    connect(btnFormatsNone, &QPushButton::clicked, this, [this] { Logic.SetAllFormats(false); });
    // valueChanged also fires for setValue, hence the updating_ test. The clicked and textEdited
    // signals used below come from the user alone and need none.
    connect(txtSizeFrom, &QSpinBox::valueChanged, this, [this](int v) { if (!updating_) Logic.SetSize(true, v); });
    connect(txtSizeTo, &QSpinBox::valueChanged, this, [this](int v) { if (!updating_) Logic.SetSize(false, v); });
    for (int i = 0; i < 4; ++i)
        connect(txtDim[i], &QSpinBox::valueChanged, this, [this, i](int v) { if (!updating_) Logic.SetDim(i, v); });
    connect(rbDimOrientBoth, &QRadioButton::clicked, this, [this] { Logic.SetOrientation(orAny); });
    connect(rbDimOrientLandscape, &QRadioButton::clicked, this, [this] { Logic.SetOrientation(orLandscape); });
    connect(rbDimOrientPortrait, &QRadioButton::clicked, this, [this] { Logic.SetOrientation(orPortrait); });
    connect(txtDateFrom, &QLineEdit::textEdited, this, [this](const QString& t) { Logic.SetDateText(true, t); });
    connect(txtDateTo, &QLineEdit::textEdited, this, [this](const QString& t) { Logic.SetDateText(false, t); });
    // Checks the date when the field is left or Return is pressed. On an error the focus goes back
    // to the field and the conversion message is shown.
    for (QLineEdit* e : {txtDateFrom, txtDateTo})
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            QString error;
            if (!Logic.DateExit(e == txtDateFrom, &error)) {
                e->setFocus();
                GetDialogService().MessageBox(error, mdtError, mbOK, 0, 0);
            }
        });
    connect(btnDateFrom, &QPushButton::clicked, this, [this] { AskDate(true); });
    connect(btnDateTo, &QPushButton::clicked, this, [this] { AskDate(false); });
    connect(lstPropsFields, &QListWidget::itemChanged, this, [this](QListWidgetItem* i) {
        if (!updating_)
            Logic.SetFieldChecked(lstPropsFields->row(i), i->checkState() == Qt::Checked);
    });
    connect(btnPropsAll, &QPushButton::clicked, this, [this] { Logic.SetAllFields(true); });
    connect(btnPropsNone, &QPushButton::clicked, this, [this] { Logic.SetAllFields(false); });
    connect(txtPropsWords, &QLineEdit::textEdited, this, [this](const QString& t) { Logic.SetWords(t); });
    connect(chkPropsCaseSensitive, &QCheckBox::toggled, this, [this](bool v) { if (!updating_) Logic.SetCaseSensitive(v); });
    connect(chkPropsAllWords, &QCheckBox::toggled, this, [this](bool v) { if (!updating_) Logic.SetAllWords(v); });

    for (uint8_t kind = 0; kind < 4; ++kind) {
        QTreeWidget* tree = Logic.CategoryTrees[kind].get();
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree, kind](const QPoint& at) {
            QTreeWidgetItem* node = tree->itemAt(at);
            if (!node)
                return;
            QMenu menu;
            QAction* sel = menu.addAction(QStringLiteral("Select item"));
            menu.addAction(QStringLiteral("Deselect item"));
            QAction* selSub = menu.addAction(QStringLiteral("Select item and all sub-items"));
            QAction* deselSub = menu.addAction(QStringLiteral("Deselect item and all sub-items"));
            QAction* chosen = menu.exec(tree->viewport()->mapToGlobal(at));
            // Dismissing the menu gives null and changes nothing. An action that is neither of the
            // two select entries deselects, so "Deselect item" passes false for both arguments.
            if (chosen)
                Logic.CategoryMenu(kind, node, chosen == sel || chosen == selSub, chosen == selSub || chosen == deselSub);
        });
    }
    connect(btnSearch, &QPushButton::clicked, this, [this] { Search(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(1137); });
    connect(btnSaveSearch, &QPushButton::clicked, this, [this] {
        Logic.SaveSearch();
        // SaveSearch has left the logic in edit mode if an entry was added; otherwise StartEdit
        // returns at once.
        StartEdit();
    });
    connect(btnReset, &QPushButton::clicked, this, [this] { Logic.ResetAll(); });
    connect(btnSavedLoad, &QPushButton::clicked, this, [this] { Logic.LoadSaved(); });
    connect(btnSavedDelete, &QPushButton::clicked, this, [this] { Logic.DeleteSaved(); });
}

// Loads the data on the first showing only, so hiding and showing the dialog again keeps what was
// entered.
void TSearchDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TSearchDlg::FormShow()
{
    // Set here as well, so that a direct call before the dialog is shown is not followed by a
    // second load in showEvent.
    shown_ = true;
    Logic.FormShow();
    ShowValues();
    ShowState();
    // The criteria tree would pick its first node on getting the focus; opened directly,
    // no criterion is chosen.
    if (!Logic.trvCriteria->currentItem())
        btnCancel->setFocus();
}

// Copies the logic's values into the controls. While updating_ is set the handlers do not write
// back, so a value beyond a spin box's range is shown limited but stays unchanged in the logic.
void TSearchDlg::ShowValues()
{
    updating_ = true;
    lstFormats->clear();
    // List rows are created in vector order; the change handlers use the row as index, so these
    // lists must not be sorted by the view.
    for (const auto& f : Logic.Formats) {
        auto* item = new QListWidgetItem(f.Text, lstFormats);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(f.Checked ? Qt::Checked : Qt::Unchecked);
    }
    lstPropsFields->clear();
    for (const auto& f : Logic.Fields) {
        auto* item = new QListWidgetItem(f.Text, lstPropsFields);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(f.Checked ? Qt::Checked : Qt::Unchecked);
    }
    chkTagsAll->setChecked(Logic.TagsAll);
    txtSizeFrom->setValue(Logic.SizeFrom);
    txtSizeTo->setValue(Logic.SizeTo);
    const int dims[4] = {Logic.DimHorzFrom, Logic.DimHorzTo, Logic.DimVertFrom, Logic.DimVertTo};
    for (int i = 0; i < 4; ++i)
        txtDim[i]->setValue(dims[i]);
    rbDimOrientLandscape->setChecked(Logic.Orientation == orLandscape);
    rbDimOrientPortrait->setChecked(Logic.Orientation == orPortrait);
    rbDimOrientBoth->setChecked(Logic.Orientation == orAny);
    // Text is set only where it differs, because setText would move the cursor while the user is
    // typing.
    if (txtDateFrom->text() != Logic.DateFrom)
        txtDateFrom->setText(Logic.DateFrom);
    if (txtDateTo->text() != Logic.DateTo)
        txtDateTo->setText(Logic.DateTo);
    if (txtPropsWords->text() != Logic.Words)
        txtPropsWords->setText(Logic.Words);
    chkPropsCaseSensitive->setChecked(Logic.CaseSensitive);
    chkPropsAllWords->setChecked(Logic.AllWords);
    updating_ = false;
}

// Derives the visible panel and the button states from the logic. It has to run after an edit
// starts or ends, since focus and default button depend on that.
void TSearchDlg::ShowState()
{
    auto it = Panels.find(Logic.ShownPanel());
    panels->setCurrentWidget(it != Panels.end() ? it->second : Panels[0]);
    btnSearch->setEnabled(Logic.SearchEnabled());
    btnSaveSearch->setEnabled(Logic.SaveEnabled());
    btnReset->setEnabled(Logic.ResetEnabled());
    btnSavedLoad->setVisible(Logic.SavedButtonsVisible());
    btnSavedDelete->setVisible(Logic.SavedButtonsVisible());
    // While a name is edited Return and Escape belong to the editor, and a click on
    // "Search" or "Cancel" leaves the editor open until the button has ended the edit.
    btnSearch->setDefault(!Logic.Editing());
    btnSearch->setFocusPolicy(Logic.Editing() ? Qt::NoFocus : Qt::StrongFocus);
    btnCancel->setFocusPolicy(Logic.Editing() ? Qt::NoFocus : Qt::StrongFocus);
}

// Opens the editor on the current item. BeginEdit must have succeeded for that same item,
// otherwise the logic would rename a different node.
void TSearchDlg::StartEdit()
{
    if (!Logic.Editing())
        return;
    QTreeWidget* tree = Logic.trvCriteria.get();
    tree->setFocus();
    tree->editItem(tree->currentItem(), 0);
}

// Handles F5 and F2 while the criteria tree has the focus. Both keys are consumed, F2 even when
// the current node cannot be renamed.
bool TSearchDlg::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == Logic.trvCriteria.get() && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_F5) {
            Logic.Refresh();
            return true;
        }
        if (key == Qt::Key_F2) {
            if (Logic.BeginEdit(Logic.trvCriteria->currentItem()))
                StartEdit();
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

QLineEdit* TSearchDlg::NameEditor() const
{
    // Qt places an item editor inside the view's viewport. The search is limited to a running
    // edit, so the result is null once the logic has ended it.
    return Logic.Editing() ? Logic.trvCriteria->viewport()->findChild<QLineEdit*>() : nullptr;
}

// While a name is edited the button just accepts it and the dialog stays open; otherwise it stores
// the criteria and closes with result 1.
void TSearchDlg::Search()
{
    if (Logic.Editing()) {
        QLineEdit* editor = NameEditor();
        // The open editor's text has not reached the item yet, so it is copied before
        // SearchClicked ends the edit with EditText.
        if (editor)
            Logic.EditText = editor->text();
        Logic.SearchClicked();
        // Ending the edit in the logic does not close the widget, so it is removed here. Deleting
        // null is harmless.
        delete editor;
        ShowState();
        return;
    }
    try {
        const int result = Logic.SearchClicked();
        if (result == 1)
            done(1);
        else
            ShowState();
    } catch (const EConvertError& e) {
        (Logic.InvalidDateField == 2 ? txtDateTo : txtDateFrom)->setFocus();
        // The dialog stays open with the focus in the date field that failed, as recorded by
        // StoreSearchOptions.
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
}

// Escape and the window's close button arrive here too, so they also cancel just the name edit if
// one is running.
void TSearchDlg::reject()
{
    // Must be fetched before CancelClicked: afterwards no edit is running and NameEditor would
    // return null, leaving the editor on screen.
    QLineEdit* editor = NameEditor();
    if (Logic.CancelClicked() == 2) {
        // Closes with 2 rather than Qt's usual 0 for a rejected dialog, so callers have to compare
        // with 1 and 2.
        done(2);
        return;
    }
    delete editor;
    ShowState();
}

// Opens the date picker on the field's present date, or on today at midnight if the text is empty
// or unreadable.
void TSearchDlg::AskDate(bool From)
{
    QLineEdit* edit = From ? txtDateFrom : txtDateTo;
    TDateTime date;
    try {
        date = SearchDateFromText(edit->text());
    } catch (const EConvertError&) {
        date = std::trunc(LocalNow());
    }
    if (ExecuteSelectDateDlg(From ? btnDateFrom : btnDateTo, date)) {
        // Goes through SetDateText so that the date criterion is switched on as if the date had
        // been typed. The field itself is updated by ShowValues.
        Logic.SetDateText(From, SearchDateText(date));
        ShowValues();
    }
}
