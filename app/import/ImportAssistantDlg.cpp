/*
 * Builds a dialog for reading photos into a database and keeps its widgets in step with logic_,
 * which holds the data. The constructor creates the four pages and connects their signals, but
 * FormShow has to run before use because it fills the trees, format list and source list. User
 * actions go from a signal handler into logic_, and ShowSources, ShowTree or ShowChecks then
 * redraw from it. Tree items carry their index in the page's Nodes vector as user data, which
 * links a widget item to its node. While loading_ is set, handlers ignore the signals that such
 * redrawing causes. btnOKClick copies the remaining fields into logic_ and closes the dialog when
 * Commit succeeds.
 */
#include "app/import/ImportAssistantDlg.h"

#include "app/dialogs/DlgEditKeywords.h"
#include "app/dialogs/DlgSelectDate.h"
#include "common/base/XValueText.h"
#include "common/graphics/KorGraphics.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/OrvelaLists.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>

namespace {

// Parent owns the button, so nothing here deletes it; adding it to a layout later settles only its
// place.
TXspSkinButton* Button(QWidget* Parent, const char* Name, const QString& Text)
{
    auto* b = new TXspSkinButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setText(Text);
    return b;
}

// Id is the value the group reports through idClicked, and the handlers store it in logic_ as it
// is. The button gets its parent from the layout, which must already belong to a widget.
QRadioButton* Radio(QButtonGroup* Group, QBoxLayout* Layout, const QString& Text, int Id)
{
    auto* r = new QRadioButton(Text);
    Group->addButton(r, Id);
    Layout->addWidget(r);
    return r;
}

} // namespace

// Creates the widgets and connections but loads no data; logic_ is built first because the lambdas
// below work on it. Pages are added to the stack in the order of captions, since a bar button's
// index is also the page index that ShowPage receives.
TImportAssistentDlg::TImportAssistentDlg(QWidget* Owner, IOrvelaDatabase* Database)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      logic_(Database)
{
    setObjectName(QStringLiteral("ImportAssistentDlg"));
    setWindowTitle(QStringLiteral("Read photos"));
    auto* bar = new QVBoxLayout;
    const char* captions[] = {"Selection", "Assign", "File options", "Save options"};
    for (int i = 0; i < 4; ++i) {
        barItems[size_t(i)] = Button(this, "barItem", QString::fromLatin1(captions[i]));
        barItems[size_t(i)]->setCheckable(true);
        barItems[size_t(i)]->setMinimumHeight(48);
        connect(barItems[size_t(i)], &QPushButton::clicked, this, [this, i] { ShowPage(i); });
        bar->addWidget(barItems[size_t(i)]);
    }
    bar->addStretch();
    pages = new QStackedWidget(this);

    // Selection
    auto* selection = new QWidget;
    lstSources = new QListWidget(selection);
    lstSources->setObjectName(QStringLiteral("lstSources"));
    lstSources->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Delete pressed in the list is handled in eventFilter.
    lstSources->installEventFilter(this);
    btnPicsFiles = Button(selection, "btnPicsFiles", QStringLiteral("Files or folders..."));
    btnPicsClipboard = Button(selection, "btnPicsClipboard", QStringLiteral("Clipboard"));
    btnPicsDelete = Button(selection, "btnPicsDelete", QStringLiteral("Delete"));
    auto* sourceButtons = new QVBoxLayout;
    sourceButtons->addWidget(btnPicsFiles);
    sourceButtons->addWidget(btnPicsClipboard);
    sourceButtons->addWidget(btnPicsDelete);
    sourceButtons->addStretch();
    auto* selLayout = new QHBoxLayout(selection);
    selLayout->addWidget(lstSources, 1);
    selLayout->addLayout(sourceButtons);
    pages->addWidget(selection);

    // Assign
    pcAssignStruktur = new QTabWidget;
    pcAssignStruktur->setObjectName(QStringLiteral("pcAssignStruktur"));
    // kind is the index into assignTabs and the argument for logic_.Page. box holds umlauts and is
    // decoded as UTF-8, while caption is plain ASCII, so Latin-1 is enough for it.
    struct TTabText { uint8_t kind; const char* caption; const char* hint; const char* box; };
    // The order of these rows is the order of the tabs on screen, which is independent of the kind
    // values.
    const TTabText tabs[] = {
        {ckTheme, "Themes", "New theme", "Einzulesende Ordner in die Themenstruktur übernehmen"},
        {ckFolder, "Folders", "New folder", "Einzulesende Ordner in die Ordnerstruktur übernehmen"},
        {ckRoute, "Routes", "New route", "Einzulesende Ordner in die Routenstruktur übernehmen"},
        {ckProject, "Projects", "New project", "Einzulesende Ordner in die Projektstruktur übernehmen"},
    };
    for (const TTabText& t : tabs) {
        TAssignTab& tab = assignTabs[t.kind];
        tab.Sheet = new QWidget;
        tab.Tree = new QTreeWidget(tab.Sheet);
        tab.Tree->setHeaderHidden(true);
        tab.Tree->setEditTriggers(QAbstractItemView::NoEditTriggers); // F2 and "+" start a rename
        tab.Tree->setContextMenuPolicy(Qt::CustomContextMenu);
        // Two filters are needed: key presses such as F2 arrive at the tree itself, mouse presses
        // at its viewport.
        tab.Tree->installEventFilter(this);
        tab.Tree->viewport()->installEventFilter(this);
        tab.Allocations = new QListWidget(tab.Sheet);
        tab.Add = Button(tab.Sheet, "btnAdd", QStringLiteral("+"));
        tab.Add->setToolTip(QString::fromUtf8(t.hint));
        tab.Delete = Button(tab.Sheet, "btnDelete", QStringLiteral("−"));
        tab.Delete->setToolTip(QStringLiteral("Delete"));
        tab.CreateStructure = new TXspSkinCheckRadioBox(tab.Sheet);
        tab.CreateStructure->setText(QString::fromUtf8(t.box));
        auto* side = new QVBoxLayout;
        side->addWidget(new QLabel(QStringLiteral("Allocations:")));
        side->addWidget(tab.Allocations, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(tab.Add);
        buttons->addWidget(tab.Delete);
        buttons->addStretch();
        side->addLayout(buttons);
        auto* row = new QHBoxLayout;
        row->addWidget(tab.Tree, 1);
        row->addLayout(side, 1);
        auto* sheet = new QVBoxLayout(tab.Sheet);
        sheet->addLayout(row, 1);
        sheet->addWidget(tab.CreateStructure);
        pcAssignStruktur->addTab(tab.Sheet, QString::fromLatin1(t.caption));
        // The handlers outlive tabs[], so they capture this copy by value and not the reference t.
        const uint8_t kind = t.kind;
        // itemChanged fires for text, flags and check state alike. The guards drop changes made by
        // the code itself and those of a running rename. The last test drops changes that leave
        // the check as the node has it: a node with State 2 whose item is still checked returns
        // early, and once unchecked it goes on to ToggleState.
        connect(tab.Tree, &QTreeWidget::itemChanged, this, [this, kind](QTreeWidgetItem* Item) {
            if (loading_ || Renaming())
                return;
            // Only a click on the check icon toggles; other item changes are the rename's.
            const int node = Item->data(0, Qt::UserRole).toInt();
            const TAssignPage* page = logic_.Page(kind);
            if (node < 0 || node >= int(page->Nodes.size()) || page->Nodes[size_t(node)].Key.NodeType != 2 ||
                (Item->checkState(0) == Qt::Checked) == (page->Nodes[size_t(node)].State == 2))
                return;
            logic_.Page(kind)->ToggleState(node);
            // The item is inside its own change: the tree is updated, not rebuilt.
            ShowChecks(kind);
        });
        // A server album's levels are read when their parent is first opened.
        connect(tab.Tree, &QTreeWidget::itemExpanded, this, [this, kind](QTreeWidgetItem* Item) {
            if (loading_)
                return;
            const std::vector<int> added = logic_.ExpandNode(kind, Item->data(0, Qt::UserRole).toInt());
            // A new item is already in the tree when its text and check state are set, so
            // itemChanged would fire for it.
            loading_ = true;
            for (const int node : added)
                AddTreeItem(Item, *logic_.Page(kind), node);
            // The item may have shown an arrow only because its children were not loaded. If the
            // read added none, this setting makes the arrow disappear.
            Item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
            loading_ = false;
        });
        // Stores the collapsed state in the node, so that ShowTree can restore it after a rebuild
        // when LazyTrees is set.
        connect(tab.Tree, &QTreeWidget::itemCollapsed, this, [this, kind](QTreeWidgetItem* Item) {
            TAssignPage* page = logic_.Page(kind);
            const int node = Item->data(0, Qt::UserRole).toInt();
            if (!loading_ && node >= 0 && node < int(page->Nodes.size()))
                page->Nodes[size_t(node)].Expanded = false;
        });
        connect(tab.Tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                [this](QWidget*, QAbstractItemDelegate::EndEditHint Hint) {
                    // Esc closes the editor with RevertModelCache and discards the text. Enter, or
                    // losing the focus, gives another hint and commits it.
                    EndRename(Hint != QAbstractItemDelegate::RevertModelCache);
                });
        connect(tab.Tree, &QWidget::customContextMenuRequested, this, [this, kind](const QPoint& At) {
            QTreeWidgetItem* item = assignTabs[kind].Tree->itemAt(At);
            // popup returns at once, so the clicked node is kept in members that the menu actions
            // read when they are triggered later.
            menuKind_ = kind;
            menuNode_ = item ? item->data(0, Qt::UserRole).toInt() : -1;
            const QList<QAction*> actions = mnupCategories->actions();
            for (int i = 3; i < actions.size(); ++i) // the sub-item entries: themes only
                actions[i]->setVisible(kind == ckTheme);
            mnupCategories->popup(assignTabs[kind].Tree->viewport()->mapToGlobal(At));
        });
        // clicked reports user clicks only, so the setChecked calls in ShowTree and ShowChecks do
        // not lead back here.
        connect(tab.CreateStructure, &QCheckBox::clicked, this, [this, kind](bool On) {
            logic_.Page(kind)->SetCreateStructure(On);
            ShowTree(kind);
        });
        // The current node, or -1 when there is none, tells AddCategory where to add. The tree
        // must be rebuilt before StartRename, because that looks up the item of the new node. A
        // negative result starts no rename.
        connect(tab.Add, &QPushButton::clicked, this, [this, kind] {
            QTreeWidgetItem* current = assignTabs[kind].Tree->currentItem();
            const int node = logic_.AddCategory(kind, current ? current->data(0, Qt::UserRole).toInt() : -1);
            ShowTree(kind);
            if (node >= 0)
                StartRename(kind, node);
        });
        connect(tab.Delete, &QPushButton::clicked, this, [this, kind] {
            QTreeWidgetItem* current = assignTabs[kind].Tree->currentItem();
            logic_.DeleteCategory(kind, current ? current->data(0, Qt::UserRole).toInt() : -1);
            ShowTree(kind);
        });
    }
    // Index 1 is the second row of tabs[], Folders.
    pcAssignStruktur->setCurrentIndex(1);
    pages->addWidget(pcAssignStruktur);
    // The order of the entries matters: the context menu handler shows or hides the actions from
    // index 3 on, so 0 and 1 are the single-item entries, 2 is the separator, and 3 and 4 are the
    // sub-item entries. An entry inserted higher up shifts that boundary.
    mnupCategories = new QMenu(this);
    mnupCategories->addAction(QStringLiteral("Select item"), this, [this] { MarkFromMenu(menuKind_, menuNode_, true, false); });
    mnupCategories->addAction(QStringLiteral("Deselect item"), this, [this] { MarkFromMenu(menuKind_, menuNode_, false, false); });
    mnupCategories->addSeparator();
    mnupCategories->addAction(QStringLiteral("Select item and all sub-items"), this,
                              [this] { MarkFromMenu(menuKind_, menuNode_, true, true); });
    mnupCategories->addAction(QStringLiteral("Deselect item and all sub-items"), this,
                              [this] { MarkFromMenu(menuKind_, menuNode_, false, true); });
    mnuDevices = new QMenu(this);

    // File options
    auto* fileOptions = new QWidget;
    auto* names = new QGroupBox(QStringLiteral("Picture names"));
    auto* namesLayout = new QVBoxLayout(names);
    // The ids become logic_.TitleMode and do not follow the order on screen: 0 is the file name, 1
    // the custom name, 2 no name.
    titleModes = new QButtonGroup(this);
    Radio(titleModes, namesLayout, QStringLiteral("No name"), 2);
    Radio(titleModes, namesLayout, QStringLiteral("File name"), 0);
    Radio(titleModes, namesLayout, QStringLiteral("Custom name:"), 1);
    txtFileTitle = new QLineEdit;
    txtFileTitle->setMaxLength(255);
    namesLayout->addWidget(txtFileTitle);
    auto* dates = new QGroupBox(QStringLiteral("Date of pictures"));
    auto* datesLayout = new QVBoxLayout(dates);
    // The ids become logic_.DateMode: 0 is EXIF date and time, 1 the file date, 2 the custom date,
    // 3 no date. The custom date handlers and FormShow look buttons up by these numbers.
    dateModes = new QButtonGroup(this);
    Radio(dateModes, datesLayout, QStringLiteral("File date"), 1);
    Radio(dateModes, datesLayout, QStringLiteral("File date and time (EXIF)"), 0);
    Radio(dateModes, datesLayout, QStringLiteral("Custom date:"), 2);
    auto* dateRow = new QHBoxLayout;
    txtFileDate = new QLineEdit;
    // The typed date is checked in eventFilter when the field loses the focus.
    txtFileDate->installEventFilter(this);
    btnFileDate = Button(fileOptions, "btnFileDate", QStringLiteral("..."));
    btnFileDate->setToolTip(QStringLiteral("Select Date"));
    dateRow->addWidget(txtFileDate, 1);
    dateRow->addWidget(btnFileDate);
    datesLayout->addLayout(dateRow);
    Radio(dateModes, datesLayout, QStringLiteral("No date/time"), 3);
    auto* texts = new QGroupBox(QStringLiteral("Description and keywords"));
    auto* textsLayout = new QFormLayout(texts);
    txtFileDescription = new QPlainTextEdit;
    txtFileDescription->setMaximumHeight(60);
    txtFileKeywords = new QPlainTextEdit;
    // The text is only a display of logic_.Keywords; a key press here opens the keyword editor
    // through the event filter.
    txtFileKeywords->setReadOnly(true);
    txtFileKeywords->installEventFilter(this);
    txtFileKeywords->setMaximumHeight(60);
    btnFileKeywordsEdit = Button(fileOptions, "btnFileKeywordsEdit", QStringLiteral("Change..."));
    textsLayout->addRow(QStringLiteral("Description:"), txtFileDescription);
    textsLayout->addRow(QStringLiteral("Keywords:"), txtFileKeywords);
    textsLayout->addRow(QString(), btnFileKeywordsEdit);
    auto* fileLayout = new QGridLayout(fileOptions);
    fileLayout->addWidget(names, 0, 0);
    fileLayout->addWidget(dates, 0, 1);
    fileLayout->addWidget(texts, 1, 0, 1, 2);
    pages->addWidget(fileOptions);

    // Save options
    auto* saveOptions = new QWidget;
    auto* dest = new QGroupBox(QStringLiteral("Save destination"));
    auto* destLayout = new QVBoxLayout(dest);
    // The ids become logic_.StorageMode, a uint8_t, so 255 is the largest id that survives the
    // cast.
    saveDestinations = new QButtonGroup(this);
    Radio(saveDestinations, destLayout, QStringLiteral("Automatically according to photoalbum preferences"), 255);
    Radio(saveDestinations, destLayout, QStringLiteral("In album folder"), 0);
    Radio(saveDestinations, destLayout, QStringLiteral("In original location"), 1);
    auto* format = new QGroupBox(QStringLiteral("Graphics format"));
    auto* formatLayout = new QVBoxLayout(format);
    formatLayout->addWidget(new QLabel(QStringLiteral("Graphics format:")));
    cbSaveFormat = new QComboBox;
    formatLayout->addWidget(cbSaveFormat);
    formatScope = new QButtonGroup(this);
    Radio(formatScope, formatLayout, QStringLiteral("Only for pictures from scanner or clipboard"), 0);
    Radio(formatScope, formatLayout, QStringLiteral("Convert all pictures to this graphics format"), 1);
    auto* saveLayout = new QVBoxLayout(saveOptions);
    saveLayout->addWidget(dest);
    saveLayout->addWidget(format);
    saveLayout->addStretch();
    pages->addWidget(saveOptions);

    btnOK = Button(this, "btnOK", QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
    btnHelp = Button(this, "btnHelp", QStringLiteral("Help"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* top = new QHBoxLayout;
    top->addLayout(bar);
    top->addWidget(pages, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(buttons);
    resize(720, 460);

    connect(btnPicsFiles, &QPushButton::clicked, this, [this] {
        logic_.btnPicsFilesClick();
        ShowSources();
    });
    connect(btnPicsClipboard, &QPushButton::clicked, this, [this] {
        logic_.AddFromClipboard(QApplication::clipboard()->mimeData());
        ShowSources();
    });
    // Copies the selection row by row before deleting; row i of the list matches entry i of
    // logic_.Selected because ShowSources fills the list in that order.
    connect(btnPicsDelete, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < lstSources->count(); ++i)
            logic_.Selected[size_t(i)] = lstSources->item(i)->isSelected();
        logic_.DeleteSelected();
        ShowSources();
    });
    connect(lstSources, &QListWidget::itemSelectionChanged, this, [this] {
        if (loading_)
            return;
        for (int i = 0; i < lstSources->count(); ++i)
            logic_.Selected[size_t(i)] = lstSources->item(i)->isSelected();
        UpdateControls();
    });
    connect(txtFileTitle, &QLineEdit::textEdited, this, [this](const QString& Text) {
        logic_.TitleEdited(Text);
        // setChecked emits no idClicked, so this moves the radio button without writing
        // logic_.TitleMode.
        titleModes->button(1)->setChecked(true);
    });
    connect(txtFileDate, &QLineEdit::textEdited, this, [this](const QString& Text) {
        logic_.DateEdited(Text);
        dateModes->button(2)->setChecked(true);
    });
    connect(titleModes, &QButtonGroup::idClicked, this, [this](int Id) { logic_.TitleMode = uint8_t(Id); });
    connect(dateModes, &QButtonGroup::idClicked, this, [this](int Id) { logic_.DateMode = uint8_t(Id); });
    connect(saveDestinations, &QButtonGroup::idClicked, this, [this](int Id) { logic_.StorageMode = uint8_t(Id); });
    connect(formatScope, &QButtonGroup::idClicked, this, [this](int Id) { logic_.Convert = Id == 1; });
    connect(btnFileDate, &QPushButton::clicked, this, [this] {
        logic_.DateText = txtFileDate->text();
        // A date is a count of days since 30 December 1899, with the time as a fraction of a day.
        // 18:00 is 64800000 ms, and divided by 86400000 that adds 0.75.
        TDateTime date = QDate(1899, 12, 30).daysTo(QDate::currentDate()) +
                         QTime::currentTime().msecsSinceStartOfDay() / 86400000.0;
        // The dialog starts from the typed date if it is valid, otherwise from the current moment.
        if (!logic_.DateText.trimmed().isEmpty() && logic_.ValidateDate())
            date = TextToValueLocal(logic_.DateText, vxDateTime).AsDate();
        if (ExecuteSelectDateDlg(btnFileDate, date)) {
            txtFileDate->setText(VariantToDisplayText(Variant::FromDate(date)));
            // setText does not emit textEdited, so the logic has to be told about the chosen date
            // here.
            logic_.DateEdited(txtFileDate->text());
            dateModes->button(2)->setChecked(true);
        }
    });
    connect(btnFileKeywordsEdit, &QPushButton::clicked, this, &TImportAssistentDlg::OpenKeywordEditor);
    connect(btnOK, &QPushButton::clicked, this, &TImportAssistentDlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(1058); });
    tmrEnableControls = new QTimer(this);
    tmrEnableControls->setInterval(500);
    // The clipboard is polled twice a second, so the button follows what other programs copy while
    // the dialog is open.
    connect(tmrEnableControls, &QTimer::timeout, this,
            [this] { btnPicsClipboard->setEnabled(ClipboardUsable(QApplication::clipboard()->mimeData())); });
    // finished is emitted for OK, Cancel and the window's close button alike, so the timer and the
    // logic are shut down on each of these ways out.
    connect(this, &QDialog::finished, this, [this] {
        tmrEnableControls->stop();
        logic_.Close();
    });
}

// Null Data counts as not usable.
bool TImportAssistentDlg::ClipboardUsable(const QMimeData* Data)
{
    return Data && (Data->hasImage() || Data->hasUrls());
}

// The dialog edits a copy of the keywords, so cancelling leaves logic_.Keywords as it was. After
// OK the copy replaces the whole list, and the field shows it joined: "sea" and "dog" become "sea,
// dog".
void TImportAssistentDlg::OpenKeywordEditor()
{
    auto list = TOrvelaStringList::Create();
    for (const QString& k : logic_.Keywords)
        list->Add(k);
    bool addToCurrent = false;
    if (!ExecuteEditKeywordsDlg(this, logic_.Database.Get(), list.Get(), false, addToCurrent))
        return;
    logic_.Keywords.clear();
    for (int i = 0; i < list->GetCount(); ++i)
        logic_.Keywords << list->GetItem(i);
    txtFileKeywords->setPlainText(logic_.Keywords.join(QStringLiteral(", ")));
}

// Searches the tree item by item for the stored node index and returns null if no item has it.
// Item pointers must not be kept across ShowTree, which deletes the items, so callers look them up
// again.
QTreeWidgetItem* TImportAssistentDlg::ItemOf(uint8_t Kind, int Node) const
{
    for (QTreeWidgetItemIterator it(assignTabs[Kind].Tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == Node)
            return *it;
    return nullptr;
}

// Opens the in-place editor for a node of NodeType 2 and does nothing for other nodes or an index
// out of range. The rename ends in EndRename, when the delegate closes the editor.
void TImportAssistentDlg::StartRename(uint8_t Kind, int Node)
{
    const TAssignPage* page = logic_.Page(Kind);
    QTreeWidgetItem* item = ItemOf(Kind, Node);
    if (!page || !item || Node < 0 || Node >= int(page->Nodes.size()) || page->Nodes[size_t(Node)].Key.NodeType != 2)
        return;
    QTreeWidget* tree = assignTabs[Kind].Tree;
    // Changing the flags emits itemChanged, which would otherwise reach the check handler. The
    // editable flag is set just for this rename; the rebuild in EndRename creates items without
    // it.
    loading_ = true;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    loading_ = false;
    tree->setFocus();
    tree->setCurrentItem(item);
    // Enter and Esc end the edit, not the dialog.
    btnOK->setDefault(false);
    // Set before the editor opens, so that Renaming() holds when the editor writes its text into
    // the item and the itemChanged handler skips that change.
    renaming_ = {Kind, Node, item->text(0)};
    tree->editItem(item, 0);
}

// By now the delegate has written committed text into the item, so the new name is read from
// there. Empty or unchanged names are not passed on: with "Sea" before, typing " Sea " is trimmed
// to "Sea" and changes nothing. The tree is rebuilt in either case, which puts the node's own
// caption back.
void TImportAssistentDlg::EndRename(bool Commit)
{
    if (!Renaming())
        return;
    const TRename r = renaming_;
    // Cleared before anything else, so that a second closeEditor during the rebuild returns at the
    // check above.
    renaming_ = TRename();
    btnOK->setDefault(true);
    QTreeWidgetItem* item = ItemOf(r.Kind, r.Node);
    const QString typed = item ? item->text(0).trimmed() : QString();
    if (Commit && item && !typed.isEmpty() && typed != r.Before)
        logic_.RenameCategory(r.Kind, r.Node, typed);
    ShowTree(r.Kind);
    if (QTreeWidgetItem* again = ItemOf(r.Kind, r.Node))
        assignTabs[r.Kind].Tree->setCurrentItem(again);
}

// The tree is rebuilt in full, which is possible here because the call comes from the menu and not
// from inside an item's change.
void TImportAssistentDlg::MarkFromMenu(uint8_t Kind, int Node, bool Value, bool Subtree)
{
    TAssignPage* page = logic_.Page(Kind);
    if (!page || Node < 0)
        return;
    page->MarkFromMenu(Node, Value, Subtree);
    ShowTree(Kind);
}

// Returning true consumes the event, returning false lets the widget handle it as usual. Mouse and
// focus events handled here still go on to their widget through the base class call at the end.
bool TImportAssistentDlg::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // The key goes through the button's click, so it takes the same path as the mouse. It is
        // consumed even when nothing can be deleted.
        if (Watched == lstSources && key->key() == Qt::Key_Delete) {
            if (logic_.DeleteEnabled())
                btnPicsDelete->click();
            return true;
        }
        if (Watched == txtFileKeywords) {
            // Enter and Esc keep their dialog meaning; moving the focus and bare modifiers
            // open nothing.
            switch (key->key()) {
            case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape: case Qt::Key_Tab: case Qt::Key_Backtab:
            case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_AltGr:
                return false;
            default:
                OpenKeywordEditor();
                return true;
            }
        }
        for (uint8_t kind = 0; kind < 4; ++kind)
            if (Watched == assignTabs[kind].Tree && key->key() == Qt::Key_F2 && !Renaming()) {
                if (QTreeWidgetItem* item = assignTabs[kind].Tree->currentItem())
                    StartRename(kind, item->data(0, Qt::UserRole).toInt());
                return true;
            }
    } else if (Event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        for (auto& tab : assignTabs)
            if (Watched == tab.Tree->viewport() && !(mouse->buttons() & Qt::MiddleButton) &&
                !tab.Tree->itemAt(mouse->position().toPoint())) {
                // A press on empty space removes the current item, so a following "+" passes -1 to
                // AddCategory instead of the node used last.
                tab.Tree->clearSelection();
                tab.Tree->setCurrentItem(nullptr);
            }
    } else if (Event->type() == QEvent::FocusOut && Watched == txtFileDate && !checkingDate_ &&
               !txtFileDate->text().trimmed().isEmpty()) {
        // Moving the focus during the check can raise another FocusOut for this field; the flag
        // keeps the check from starting inside itself.
        checkingDate_ = true;
        logic_.DateText = txtFileDate->text();
        // The mode is put back after the check, so leaving the field does not change which date
        // option applies. On success the field takes over the text as ValidateDate left it; on
        // failure the focus returns to the field.
        const uint8_t mode = logic_.DateMode;
        if (logic_.ValidateDate())
            txtFileDate->setText(logic_.DateText);
        else
            txtFileDate->setFocus();
        logic_.DateMode = mode;
        checkingDate_ = false;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TImportAssistentDlg::FillDeviceMenu()
{
    mnuDevices->clear();
    const QStringList entries = logic_.DeviceMenuEntries();
    for (const QString& entry : entries)
        mnuDevices->addAction(entry);
    // The placeholder is recognised by its exact text, which must match what DeviceMenuEntries
    // returns; it is shown greyed out.
    if (entries.size() == 1 && entries.first() == QStringLiteral("(No devices available)"))
        mnuDevices->actions().first()->setEnabled(false);
}

// Brings the dialog to its starting state. FillPages must come before Shown and ShowTree, which
// read the pages, and the tab widgets must exist already, so this runs after the constructor.
void TImportAssistentDlg::FormShow()
{
    loading_ = true;
    cbSaveFormat->clear();
    const TKorGraphicManager* manager = GetKorGraphicManager();
    for (int i = 0; i < manager->CodecCount(); ++i) {
        const TKorGraphicCodecInfo& codec = manager->CodecRows()[size_t(i)];
        if (!(codec.Flags & KorCodecEncoder))
            continue;
        // Codecs without an encoder are skipped, so a row in the box is not a row in CodecRows.
        // The codec index is stored as item data: if codecs 0 and 2 can encode, box row 1 carries
        // 2, and btnOKClick reads codec 2.
        cbSaveFormat->addItem(QStringLiteral("%1 (%2)").arg(codec.FormatDescription, codec.FilenameExtension), i);
        if (codec.FormatID == ImageFormatJPEG)
            cbSaveFormat->setCurrentIndex(cbSaveFormat->count() - 1);
    }
    // These calls set the buttons only; setChecked emits no idClicked, so the mode fields in
    // logic_ are not written here.
    titleModes->button(0)->setChecked(true);
    dateModes->button(0)->setChecked(true);
    saveDestinations->button(255)->setChecked(true);
    formatScope->button(0)->setChecked(true);
    loading_ = false;
    logic_.InstallDeviceHandler([this] { FillDeviceMenu(); });
    FillDeviceMenu();
    logic_.FillPages();
    for (uint8_t kind = 0; kind < 4; ++kind)
        pcAssignStruktur->setTabVisible(pcAssignStruktur->indexOf(assignTabs[kind].Sheet), logic_.Shown(kind));
    for (uint8_t kind = 0; kind < 4; ++kind)
        ShowTree(kind);
    ShowSources();
    ShowPage(0);
    // Sets the button at once, since the timer first fires after half a second.
    btnPicsClipboard->setEnabled(ClipboardUsable(QApplication::clipboard()->mimeData()));
    tmrEnableControls->start();
}

// The bar buttons are checkable and toggle themselves when clicked. Setting all four again keeps
// the current one pressed even if it is clicked a second time.
void TImportAssistentDlg::ShowPage(int Index)
{
    pages->setCurrentIndex(Index);
    for (int i = 0; i < 4; ++i)
        barItems[size_t(i)]->setChecked(i == Index);
}

void TImportAssistentDlg::ShowSources()
{
    // Clearing and filling the list changes the selection. Without the flag the handler would copy
    // the half-filled list over logic_.Selected, which is still being read here.
    loading_ = true;
    lstSources->clear();
    for (size_t i = 0; i < logic_.List.size(); ++i) {
        lstSources->addItem(TImportAssistantLogic::Label(*logic_.List[i]));
        lstSources->item(int(i))->setSelected(logic_.Selected[i]);
    }
    loading_ = false;
    // The selection handler was muted during the fill, so the buttons are updated explicitly.
    UpdateControls();
}

// With a null Parent the item becomes a top-level item of Tree, which must then be given. Callers
// set loading_ around this, because the item is in the tree before its text and check state are
// set.
QTreeWidgetItem* TImportAssistentDlg::AddTreeItem(QTreeWidgetItem* Parent, const TAssignPage& Page, int Node,
                                                 QTreeWidget* Tree)
{
    const TAssignPage::TNode& n = Page.Nodes[size_t(Node)];
    QTreeWidgetItem* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(Tree);
    item->setText(0, n.Caption);
    item->setData(0, Qt::UserRole, Node);
    // Only nodes of NodeType 2 get a check box. State 2 shows as checked, any other value as
    // unchecked.
    if (n.Key.NodeType == 2)
        item->setCheckState(0, n.State == 2 ? Qt::Checked : Qt::Unchecked);
    // Children not read yet cannot be seen by the tree, so the arrow is forced; opening it
    // triggers the read in the itemExpanded handler.
    if (!n.Loaded)
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

// Updates the existing items in place and keeps them alive, unlike ShowTree. It adds and removes
// no items, so it fits only when the set of nodes is unchanged.
void TImportAssistentDlg::ShowChecks(uint8_t Kind)
{
    TAssignTab& tab = assignTabs[Kind];
    const TAssignPage* page = logic_.Page(Kind);
    // The earlier value is restored rather than false, so a caller that is itself loading stays
    // muted.
    const bool was = loading_;
    loading_ = true;
    for (QTreeWidgetItemIterator it(tab.Tree); *it; ++it) {
        const int node = (*it)->data(0, Qt::UserRole).toInt();
        if (node >= 0 && node < int(page->Nodes.size()) && page->Nodes[size_t(node)].Key.NodeType == 2)
            (*it)->setCheckState(0, page->Nodes[size_t(node)].State == 2 ? Qt::Checked : Qt::Unchecked);
    }
    tab.Allocations->clear();
    tab.Allocations->addItems(page->AllocationList());
    tab.CreateStructure->setChecked(page->CreateStructure);
    loading_ = was;
}

// Rebuilds the tree from the page's nodes, deleting the old items along with the selection and
// current item.
void TImportAssistentDlg::ShowTree(uint8_t Kind)
{
    TAssignTab& tab = assignTabs[Kind];
    TAssignPage* page = logic_.Page(Kind);
    loading_ = true;
    tab.Tree->clear();
    std::vector<QTreeWidgetItem*> items(page->Nodes.size(), nullptr);
    // A parent must stand before its children in Nodes, because items[parent] has to exist when
    // the child is created. With Parent values -1, 0, 0, 1, node 3 goes under item 1, built two
    // steps earlier.
    for (size_t i = 0; i < page->Nodes.size(); ++i) {
        const int parent = page->Nodes[i].Parent;
        items[i] = parent < 0 ? AddTreeItem(nullptr, *page, int(i), tab.Tree) : AddTreeItem(items[size_t(parent)], *page, int(i));
    }
    // Lazy trees open the top level and the nodes marked Expanded. loading_ is still set, so
    // expanding here does not make the itemExpanded handler read further levels.
    if (logic_.LazyTrees) {
        for (size_t i = 0; i < page->Nodes.size(); ++i)
            items[i]->setExpanded(page->Nodes[i].Parent < 0 || page->Nodes[i].Expanded);
    } else {
        tab.Tree->expandAll();
    }
    tab.Allocations->clear();
    tab.Allocations->addItems(page->AllocationList());
    tab.CreateStructure->setChecked(page->CreateStructure);
    loading_ = false;
}

void TImportAssistentDlg::UpdateControls()
{
    btnPicsDelete->setEnabled(logic_.DeleteEnabled());
    btnOK->setEnabled(logic_.OkEnabled());
}

// Copies the fields that are read at the end, while keywords and radio choices are in logic_
// already. If Commit fails the dialog stays open and shows the date text as the logic left it.
void TImportAssistentDlg::btnOKClick()
{
    logic_.Title = txtFileTitle->text();
    logic_.DateText = txtFileDate->text();
    logic_.Description = txtFileDescription->toPlainText();
    // The index is -1 when no codec can encode; SaveFormat then keeps its value.
    if (cbSaveFormat->currentIndex() >= 0)
        logic_.SaveFormat = GetKorGraphicManager()->CodecRows()[size_t(cbSaveFormat->currentData().toInt())].FormatID;
    if (!logic_.Commit()) {
        txtFileDate->setText(logic_.DateText);
        return;
    }
    accept();
}
