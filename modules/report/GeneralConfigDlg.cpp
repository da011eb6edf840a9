/*
 * Builds the report dialog's window and keeps it in step with a logic object that holds the state.
 * Clicks and tab changes go to the logic; the logic reports back through its Changed callback, and
 * Refresh then copies tabs, selection, page and button states into the widgets. While that copy
 * runs, refreshing_ is set, so that signals raised by the form's own updates do not travel back.
 * The constructor enters the form as Owner and Changed of the logic and the destructor takes both
 * back, so the logic has to outlive the form.
 */
#include "modules/report/GeneralConfigDlg.h"

#include "controls/skin/ImageListAccess.h"
#include "controls/skin/SkinData.h"
#include "modules/frame/OutputModule.h"

#include <QPainter>
#include <QTimer>

namespace {

// Hands the widget back with its own static type, so that creating, naming and skinning fit into
// one assignment.
template <class T>
T* Named(T* Widget, const char* Name, TspSkinData* Skin)
{
    Widget->setObjectName(QLatin1String(Name));
    Widget->SetSkinData(Skin);
    return Widget;
}

TXspSkinButton* Button(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin, QRect Geometry)
{
    auto* b = Named(new TXspSkinButton(Parent), Name, Skin);
    b->setText(Caption);
    b->setGeometry(Geometry);
    return b;
}

TXspSkinPanel* Panel(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin, QRect Geometry)
{
    auto* p = Named(new TXspSkinPanel(Parent), Name, Skin);
    p->Caption = Caption;
    p->setGeometry(Geometry);
    return p;
}

// A zero-based index: the image list needs at least 25 images before this one can be drawn, hence
// the "greater than" test in RebuildTabs.
constexpr int TemplateIcon = 24;

} // namespace

TDlgGeneralConfigForm::TDlgGeneralConfigForm(QWidget* Owner, TspSkinData* Skin, TXImageList* Small, TXImageList* Large,
                                             TDlgGeneralConfig& Logic)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      logic_(Logic), skin_(std::make_unique<TspSkinData>()), small_(Small), large_(Large)
{
    setObjectName(QStringLiteral("DlgGeneralConfig"));
    setWindowTitle(QString::fromUtf8(SReport));
    // The copy goes through the stored form of the skin. Without a Skin the form keeps the
    // default-constructed one.
    if (Skin) {
        TspCompressedStoredSkin stored;
        Skin->StoreToCompressedStoredSkin(stored);
        skin_->LoadCompressedStoredSkin(stored);
    }
    TspSkinData* skin = skin_.get();
    setFixedSize(537, 432);

    sbbOptions = Named(new TXspSkinButtonsBar(this), "sbbOptions", skin);
    sbbOptions->setGeometry(8, 8, 100, 380);
    sbbOptions->ItemImages = Large;
    TspButtonsBarSection section;
    section.Caption = QStringLiteral("Report");
    // The position of an item is its page number: 0 is the template page and 1 the output page,
    // both in OnItemClick below and in Refresh.
    section.Items = {{QStringLiteral("Vorlage"), QString(), 132}, {QStringLiteral("Ausgabe"), QString(), 133}};
    sbbOptions->Sections = {section};
    sbbOptions->RebuildSections();
    sbbOptions->SetOpenSection(0);
    sbbOptions->OnItemClick = [this](QObject*, int, int Item) {
        logic_.ShowPage(Item == 1 ? TDlgGeneralConfig::pgOutput : TDlgGeneralConfig::pgTemplate);
    };

    // Both panels share this rectangle; Refresh shows one and hides the other.
    const QRect page(116, 8, 413, 380);
    pnTemplateSettings = Panel(this, "pnTemplateSettings", QStringLiteral("Vorlage"), skin, page);
    pcReportTemplates = Named(new TXspSkinPageControl(pnTemplateSettings), "pcReportTemplates", skin);
    pcReportTemplates->setGeometry(8, 26, 397, 262);
    // Created without a parent because addTab takes the page over. It becomes entry 0 of lists_,
    // which runs parallel to the tabs, and RebuildTabs keeps it for the life of the form.
    lvDefaultTemplates = new TXspSkinListView();
    lvDefaultTemplates->setObjectName(QStringLiteral("lvDefaultTemplates"));
    lvDefaultTemplates->SetSkinData(skin);
    lvDefaultTemplates->SmallImages = Small;
    lvDefaultTemplates->LargeImages = Large;
    pcReportTemplates->addTab(lvDefaultTemplates, QString::fromUtf8(SStandardTab));
    lists_.push_back(lvDefaultTemplates);
    auto* caption = Named(new TXspSkinStdLabel(pnTemplateSettings), "lblSelectionCaption", skin);
    caption->setText(QStringLiteral("Auswahl:"));
    caption->setGeometry(8, 296, 60, 18);
    lblSelection = Named(new TXspSkinStdLabel(pnTemplateSettings), "lblSelection", skin);
    // Plain text keeps Qt from reading a template name with tag-like characters as rich text.
    lblSelection->setTextFormat(Qt::PlainText);
    lblSelection->setGeometry(70, 296, 335, 18);
    btnNew = Button(pnTemplateSettings, "btnNew", QStringLiteral("Neu ..."), skin, QRect(8, 330, 125, 28));
    btnBrowse = Button(pnTemplateSettings, "btnBrowse", QStringLiteral("Durchsuchen ..."), skin, QRect(144, 330, 125, 28));
    btnEdit = Button(pnTemplateSettings, "btnEdit", QStringLiteral("Bearbeiten ..."), skin, QRect(280, 330, 125, 28));

    pnOutputSettings = Panel(this, "pnOutputSettings", QStringLiteral("Ausgabe"), skin, page);
    btnPreview = Button(pnOutputSettings, "btnPreview", QStringLiteral("Vorschau ..."), skin, QRect(20, 40, 180, 28));
    btnPrint = Button(pnOutputSettings, "btnPrint", QStringLiteral("Drucken ..."), skin, QRect(20, 80, 180, 28));
    btnSave = Button(pnOutputSettings, "btnSave", QStringLiteral("Speichern ..."), skin, QRect(20, 120, 180, 28));
    btnOrder = Button(pnOutputSettings, "btnOrder", QStringLiteral("Bestellen ..."), skin, QRect(20, 160, 180, 28));
    btnOrder->setEnabled(false);
    btnOrder->setVisible(false);

    btnOK = Button(this, "btnOK", QStringLiteral("OK"), skin, QRect(277, 398, 80, 26));
    btnOK->setDefault(true);
    btnCancel = Button(this, "btnCancel", QStringLiteral("Abbrechen"), skin, QRect(363, 398, 80, 26));
    btnHelp = Button(this, "btnHelp", QStringLiteral("Hilfe"), skin, QRect(449, 398, 80, 26));

    // Connected after the default tab was added, so that building the form reports no tab change.
    // Later changes made by Refresh or RebuildTabs are filtered out by refreshing_.
    connect(pcReportTemplates, &QTabWidget::currentChanged, this, [this](int Index) {
        if (!refreshing_)
            logic_.SetActiveTab(Index);
    });
    connect(btnNew, &QPushButton::clicked, this, GuardedHandler([this] { logic_.NewClick(); }));
    connect(btnBrowse, &QPushButton::clicked, this, GuardedHandler([this] { logic_.BrowseClick(); }));
    connect(btnEdit, &QPushButton::clicked, this, GuardedHandler([this] { logic_.EditClick(); }));
    connect(btnPreview, &QPushButton::clicked, this, GuardedHandler([this] { logic_.PreviewClick(); }));
    connect(btnPrint, &QPushButton::clicked, this, GuardedHandler([this] { logic_.PrintClick(); }));
    connect(btnSave, &QPushButton::clicked, this, GuardedHandler([this] { logic_.SaveClick(); }));
    // The dialog stays open when OkClick returns false. Cancel below goes straight to reject
    // without asking the logic.
    connect(btnOK, &QPushButton::clicked, this, GuardedHandler([this] {
                if (logic_.OkClick())
                    accept();
            }));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] { logic_.HelpClick(); });
    // This comes after all widgets are built, since Refresh touches them, and the logic may call
    // Refresh from here on.
    logic_.Owner = this;
    logic_.Changed = [this] { Refresh(); };
    Refresh();
}

TDlgGeneralConfigForm::~TDlgGeneralConfigForm()
{
    // The callback captures this form and must not survive it. Owner is cleared just when it still
    // points here.
    logic_.Changed = nullptr;
    if (logic_.Owner == this)
        logic_.Owner = nullptr;
}

// A negative index or one past the last tab gives nullptr, so callers have to check the result.
TXspSkinListView* TDlgGeneralConfigForm::List(int Tab) const
{
    return Tab >= 0 && Tab < int(lists_.size()) ? lists_[size_t(Tab)] : nullptr;
}

// Keeps tab 0 with its widget and creates the others anew. It expects at least one tab in the
// logic and refreshing_ already set by Refresh, because removing and adding tabs can emit
// currentChanged.
void TDlgGeneralConfigForm::RebuildTabs()
{
    // The pages behind move up after a removal, so index 1 is the next one until tab 0 is left.
    // removeTab does not delete the page, hence the delete.
    while (pcReportTemplates->count() > 1) {
        QWidget* w = pcReportTemplates->widget(1);
        pcReportTemplates->removeTab(1);
        delete w;
    }
    // Drops the pointers to the lists just deleted.
    lists_.resize(1);
    const auto& tabs = logic_.Tabs();
    QIcon icon;
    if (small_ && ImageListCount(small_) > TemplateIcon) {
        QPixmap cell(ImageListWidth(small_), ImageListHeight(small_));
        // A new pixmap has undefined content, so it is cleared before the icon is drawn over it.
        cell.fill(Qt::transparent);
        QPainter painter(&cell);
        DrawImageListImage(small_, &painter, 0, 0, TemplateIcon, true);
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon = QIcon(cell);
    }
    // With three tabs, t = 0 refills the default list, while t = 1 and 2 create lvTemplates1 and
    // lvTemplates2. Thus lists_[t] belongs to tabs[t].
    for (size_t t = 0; t < tabs.size(); ++t) {
        TXspSkinListView* list = lvDefaultTemplates;
        if (t > 0) {
            list = new TXspSkinListView();
            list->setObjectName(QStringLiteral("lvTemplates%1").arg(t));
            list->SetSkinData(skin_.get());
            list->SmallImages = small_;
            list->LargeImages = large_;
            list->setSelectionMode(lvDefaultTemplates->selectionMode());
            pcReportTemplates->addTab(list, tabs[t].Caption);
            lists_.push_back(list);
        }
        list->clear();
        for (const QString& file : tabs[t].Files) {
            // Passing the list as parent adds the item to it and makes the list its owner; clear
            // above frees the old ones.
            auto* item = new QListWidgetItem(file, list);
            if (!icon.isNull())
                item->setIcon(icon);
        }
        const int tab = int(t);
        connect(list, &QListWidget::itemClicked, this, GuardedHandler([this, list, tab](QListWidgetItem* Item) {
                    logic_.SelectItem(tab, list->row(Item));
                }));
    }
}

void TDlgGeneralConfigForm::Refresh()
{
    // A change reported while a refresh is running is dropped here, which ends the recursion.
    if (refreshing_)
        return;
    refreshing_ = true;
    const auto& tabs = logic_.Tabs();
    // When the counts differ the loop below does not run, so lists_ is not indexed beyond its end.
    bool same = int(tabs.size()) == pcReportTemplates->count();
    for (size_t t = 0; same && t < tabs.size(); ++t)
        same = pcReportTemplates->tabText(int(t)) == tabs[t].Caption && lists_[t]->count() == tabs[t].Files.size();
    if (!same && !tabs.empty())
        RebuildTabs();
    // Clears the selection in all lists and sets it again in the selected tab, provided the item
    // exists: item 3 of a list with three entries selects nothing.
    for (size_t t = 0; t < lists_.size(); ++t) {
        lists_[t]->clearSelection();
        if (int(t) == logic_.SelectedTab() && logic_.SelectedItem() >= 0 && logic_.SelectedItem() < lists_[t]->count())
            lists_[t]->item(logic_.SelectedItem())->setSelected(true);
    }
    if (logic_.ActiveTab() >= 0 && logic_.ActiveTab() < pcReportTemplates->count())
        pcReportTemplates->setCurrentIndex(logic_.ActiveTab());
    lblSelection->setText(logic_.SelectionText().isEmpty() ? QString::fromUtf8(SNoTemplateSelected)
                                                           : logic_.SelectionText());
    btnEdit->setEnabled(logic_.EditEnabled());
    const bool output = logic_.Page() == TDlgGeneralConfig::pgOutput;
    static_cast<QWidget*>(pnTemplateSettings)->setVisible(!output);
    static_cast<QWidget*>(pnOutputSettings)->setVisible(output);
    SetDownButton(sbbOptions, output ? 1 : 0);
    // Reset last, so that the signals of setCurrentIndex above are still ignored.
    refreshing_ = false;
}

// A window can be shown repeatedly; shown_ lets the activation run for the first time only.
void TDlgGeneralConfigForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (shown_)
        return;
    shown_ = true;
    // The zero timer waits until the show event is over and the event loop runs, so a reject does
    // not close the dialog in the middle of being shown. With the form as context, the call lapses
    // if the form is destroyed before.
    QTimer::singleShot(0, this, GuardedHandler([this] {
                           if (!logic_.FormActivate())
                               reject();
                       }));
}

// accept and reject both end here, so the logic is closed for either result, before QDialog hides
// the window and emits its signals.
void TDlgGeneralConfigForm::done(int Result)
{
    logic_.Close();
    QDialog::done(Result);
}
