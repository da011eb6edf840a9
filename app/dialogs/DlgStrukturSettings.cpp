/*
 * Edits the name and description of one category or offline medium through a logic class that
 * works without widgets and a dialog that copies texts between it and the controls. Showing the
 * dialog binds the object to a set of functions, locks it and reads its values. Row deletions are
 * only collected in the logic object, and OK then writes texts and deletions inside one album
 * update. Unlocking is tied to closing and to destruction, and a flag keeps it from happening
 * twice. Positions in Rows, in the waypoint list and in the selection must stay the same, as rows
 * are found by position alone.
 */
#include "app/dialogs/DlgStrukturSettings.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaUndo.h"
#include "app/dialogs/DialogButtons.h"
#include "app/dialogs/ServerForms.h"
#include "app/dialogs/SkinnedParts.h"
#include "common/base/XValueText.h"
#include "controls/dialogs/DialogHelpers.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr int StrukturHelpContext = 52;

// "dd/mm/yy hh:nn:ss" of a date-time.
QString WaypointTime(TDateTime Value)
{
    if (std::isnan(Value))
        return QStringLiteral("n/a");
    // Counted in UTC so that no daylight-saving gap shifts the fields.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const double days = std::floor(Value);
    // Rounded to whole milliseconds, because a stored fraction just below a full second would
    // otherwise show one second too early. With 2.75 the whole part gives 01/01/1900 and 0.75
    // gives 64800000 ms, so the text is "01/01/00 18:00:00". A fraction that rounds up to a full
    // day carries over into the next date.
    const double ms = std::round((Value - days) * 86400000.0);
    const QDateTime t = epoch.addDays(qint64(days)).addMSecs(qint64(ms));
    return t.toString(QStringLiteral("dd/MM/yy hh:mm:ss"));
}

QString Altitude(double Value)
{
    // Only NaN counts as a missing altitude; a stored 0 is shown as "0.00".
    return std::isnan(Value) ? QStringLiteral("n/a") : QString::asprintf("%.2f", Value);
}

} // namespace

// The edited object by its interface, with what the dialog does to it.
struct TStrukturSettingsLogic::TObject {
    // Filled by Bind, so that the rest of the logic can lock, read and write without knowing which
    // interface is behind the object.
    std::function<void()> Lock, Unlock;
    std::function<Variant(const QString&)> Get;
    std::function<void(const QString&, const Variant&)> Set;
    ComPtr<IOrvelaRoute> Route;
};

namespace {

// Asks the object for interface T and, if it has it, points the four functions at it. On false the
// functions are left as they were, and the caller must not use them.
template <class T>
bool Bind(IUnknown* Object, std::function<void()>& Lock, std::function<void()>& Unlock,
          std::function<Variant(const QString&)>& Get, std::function<void(const QString&, const Variant&)>& Set)
{
    ComPtr<T> typed = ComPtr<IUnknown>(Object).As<T>();
    if (!typed)
        return false;
    // Each function captures its own copy of the smart pointer, so the interface stays referenced
    // for as long as the functions exist.
    Lock = [typed] { typed->Lock(); };
    Unlock = [typed] { typed->Unlock(); };
    Get = [typed](const QString& N) { return typed->GetAttribute(N); };
    Set = [typed](const QString& N, const Variant& V) { typed->SetAttribute(N, V); };
    return true;
}

} // namespace

TStrukturSettingsLogic::TStrukturSettingsLogic() : Undo(GetUndo()) {}

TStrukturSettingsLogic::~TStrukturSettingsLogic()
{
    // Covers a logic object that is destroyed while still locked; after an earlier FormClose this
    // does nothing.
    FormClose();
}

void TStrukturSettingsLogic::FormShow()
{
    object_ = std::make_unique<TObject>();
    TObject& o = *object_;
    bool bound = false;
    // The medium is tested first because CategoryKind has no meaning for it and keeps its default
    // of 0, which would otherwise select the folder branch.
    if (NodeKind == nkOfflineMedium) {
        Caption = QStringLiteral("Offline properties");
        bound = Bind<IOrvelaMedium>(CategoryObject.Get(), o.Lock, o.Unlock, o.Get, o.Set);
    } else {
        switch (CategoryKind) {
        case 0:
            Caption = QStringLiteral("Folder settings");
            bound = Bind<IOrvelaFolder>(CategoryObject.Get(), o.Lock, o.Unlock, o.Get, o.Set);
            break;
        case 1:
            Caption = QStringLiteral("Theme settings");
            bound = Bind<IOrvelaTag>(CategoryObject.Get(), o.Lock, o.Unlock, o.Get, o.Set);
            break;
        case 2:
            Caption = QStringLiteral("Route settings");
            bound = Bind<IOrvelaRoute>(CategoryObject.Get(), o.Lock, o.Unlock, o.Get, o.Set);
            // The bound functions reach only attributes and the lock, so the route interface is
            // kept as well for access to the waypoints.
            o.Route = ComPtr<IUnknown>(CategoryObject.Get()).As<IOrvelaRoute>();
            break;
        default:
            Caption = QStringLiteral("Project settings");
            bound = Bind<IOrvelaProject>(CategoryObject.Get(), o.Lock, o.Unlock, o.Get, o.Set);
            break;
        }
    }
    // Thrown before Lock, so locked_ is still false and a later FormClose does not unlock an
    // object that was never locked.
    if (!bound)
        throw Exception(QStringLiteral("The object has no settings."));
    o.Lock();
    // Set directly after Lock: if one of the reads below throws, FormClose or the destructor still
    // releases the object.
    locked_ = true;
    Name = VariantToDisplayText(o.Get(QStringLiteral("Name")));
    Description = VariantToDisplayText(o.Get(QStringLiteral("Description")));
    Items = {QStringLiteral("Properties")};
    Rows.clear();
    if (IsRoute() && o.Route) {
        Items << QStringLiteral("Waypoints");
        const bool projected = GetDisplayCoordKind() == 10;
        // The headings are matched to the cells by position, so their order must agree with the
        // order in which each row is filled below.
        Columns = {QStringLiteral("ID"),
                   QStringLiteral("Date"),
                   projected ? QStringLiteral("Right") : QStringLiteral("Latitude"),
                   projected ? QStringLiteral("Top") : QStringLiteral("Longitude"),
                   QStringLiteral("Altitude"),
                   QStringLiteral("Comment")};
        ComPtr<IOrvelaWaypoints> points = o.Route->GetWaypoints();
        // A route without a waypoint collection is shown as an empty list.
        const int n = points ? points->GetCount() : 0;
        for (int i = 0; i < n; ++i) {
            QString name, comment, first, second;
            double lat = 0, lon = 0, alt = 0;
            TDateTime when = 0;
            points->GetWaypoint(i, name, comment, lat, lon, alt, when);
            FormatCoordinate(lat, lon, first, second);
            // The index is stored with the row because positions in Rows shift when rows are
            // deleted, while the route itself stays unchanged until OK.
            Rows.push_back({{name, WaypointTime(when), first, second, Altitude(alt), comment}, i});
        }
    }
    ReadOnly = Album && Album->IsReadOnly();
}

void TStrukturSettingsLogic::DeleteRows(std::vector<int> Selected)
{
    std::sort(Selected.begin(), Selected.end());
    // A position listed twice would otherwise remove the row that moved up into its place.
    Selected.erase(std::unique(Selected.begin(), Selected.end()), Selected.end());
    // Runs from the highest position down, so that an erase does not shift the positions still to
    // come. With five fresh rows and a selection of 1 and 3, indices 3 and then 1 are recorded,
    // and rows 0, 2 and 4 remain.
    for (auto it = Selected.rbegin(); it != Selected.rend(); ++it) {
        if (*it < 0 || *it >= int(Rows.size()))
            continue;
        Deleted.push_back(Rows[size_t(*it)].Index);
        Rows.erase(Rows.begin() + *it);
    }
    // Sorted again over all calls, since a later call can add an index between earlier ones.
    // Following the example above, deleting position 1 now records index 2, and Deleted becomes 3,
    // 2, 1.
    std::sort(Deleted.begin(), Deleted.end(), std::greater<int>());
}

void TStrukturSettingsLogic::OkClick()
{
    if (ReadOnly || !object_)
        return;
    TObject& o = *object_;
    Album->BeginUpdate();
    try {
        auto write = [&] {
            o.Set(QStringLiteral("Name"), TextToValueLocal(Name, vxString));
            o.Set(QStringLiteral("Description"), TextToValueLocal(Description, vxString));
        };
        // An offline medium is written without an undo operation; categories get one when an undo
        // log is set.
        if (NodeKind == nkOfflineMedium) {
            write();
        } else {
            // Indexed by CategoryKind with everything above 3 treated as 3, which matches the
            // default branch of FormShow: a route (2) gives 30, a project (3) gives 40.
            const uint8_t kinds[] = {10, 20, 30, 40};
            if (Undo)
                Undo->BeginCompoundOperation(Album.Get(), kinds[std::min<int>(CategoryKind, 3)], uoProperties,
                                             WordFalse);
            // The compound operation is closed on failure too, so that it does not stay open and
            // take in later changes.
            try {
                write();
            } catch (...) {
                if (Undo)
                    Undo->EndCompoundOperation(Album.Get());
                throw;
            }
            if (Undo)
                Undo->EndCompoundOperation(Album.Get());
        }
        // Waypoints are deleted after the undo operation has ended, so the deletions lie outside
        // it but still within the album update.
        if (IsRoute() && o.Route) {
            ComPtr<IOrvelaWaypoints> points = o.Route->GetWaypoints();
            points->BeginUpdate();
            try {
                // The descending order keeps the remaining indices valid: deleting 3 before 1
                // leaves waypoint 1 in place, whereas the reverse would move waypoint 3 to index
                // 2.
                for (int index : Deleted)
                    points->Delete(index);
            } catch (...) {
                points->EndUpdate();
                throw;
            }
            points->EndUpdate();
            // Emptied once applied, so that another OK on the same object does not delete the
            // waypoints that have taken over these indices.
            Deleted.clear();
        }
    } catch (...) {
        Album->EndUpdate();
        throw;
    }
    Album->EndUpdate();
}

void TStrukturSettingsLogic::FormClose()
{
    if (!locked_ || !object_)
        return;
    // Cleared before the call, so that the lock is released at most once even if Unlock throws or
    // FormClose runs again from done or a destructor.
    locked_ = false;
    object_->Unlock();
}

// ---------------------------------------------------------------------------------------
// The form

TStrukturSettingsDlg::TStrukturSettingsDlg(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("StrukturSettingsDlg"));
    btnbarKategorie = new TXspSkinButtonsBar(this);
    btnbarKategorie->setObjectName(QStringLiteral("btnbarKategorie"));
    btnbarKategorie->setFixedWidth(110);
    Pages = new QStackedWidget(this);
    pnEigenschaften = new TXspSkinPanel(Pages);
    pnEigenschaften->setObjectName(QStringLiteral("pnEigenschaften"));
    pnEigenschaften->setProperty("ItemIndex", 0);
    pnWegpunkte = new TXspSkinPanel(Pages);
    pnWegpunkte->setObjectName(QStringLiteral("pnWegpunkte"));
    pnWegpunkte->setProperty("ItemIndex", 1);
    // The order of the pages must match Logic.Items, because the index of the clicked item is used
    // directly as the page index.
    Pages->addWidget(pnEigenschaften);
    Pages->addWidget(pnWegpunkte);

    txtEigenName = new QLineEdit(pnEigenschaften);
    txtEigenName->setObjectName(QStringLiteral("txtEigenName"));
    txtEigenName->setMaxLength(128);
    txtEigenDescr = new QPlainTextEdit(pnEigenschaften);
    txtEigenDescr->setObjectName(QStringLiteral("txtEigenDescr"));
    auto* props = new QFormLayout(pnEigenschaften);
    props->addRow(QStringLiteral("&Name:"), txtEigenName);
    props->addRow(QStringLiteral("&Description:"), txtEigenDescr);

    lstWaypoints = new QTreeWidget(pnWegpunkte);
    lstWaypoints->setObjectName(QStringLiteral("lstWaypoints"));
    lstWaypoints->setRootIsDecorated(false);
    lstWaypoints->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstWaypoints->setSelectionBehavior(QAbstractItemView::SelectRows);
    btnDeleteWaypoints = SkinnedSpeedButton(pnWegpunkte, "btnDeleteWaypoints", nullptr, QStringLiteral("\u2212"));
    btnDeleteWaypoints->setToolTip(QStringLiteral("Delete"));
    auto* wp = new QVBoxLayout(pnWegpunkte);
    wp->addWidget(lstWaypoints, 1);
    auto* wpButtons = new QHBoxLayout;
    wpButtons->addWidget(btnDeleteWaypoints);
    wpButtons->addStretch(1);
    wp->addLayout(wpButtons);

    auto* body = new QHBoxLayout;
    body->addWidget(btnbarKategorie);
    body->addWidget(Pages, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(body, 1);
    // Creates the buttons and fills in the members, so the connections below have to come after
    // it.
    main->addLayout(DialogButtonRow(this, btnOK, btnCancel, &btnHelp));
    resize(560, 360);

    btnbarKategorie->OnItemClick = [this](QObject*, int, int Item) { ShowPage(Item); };
    connect(txtEigenName, &QLineEdit::textChanged, this, [this](const QString& Text) {
        Logic.Name = Text;
        btnOK->setEnabled(Logic.OkEnabled());
    });
    connect(btnDeleteWaypoints, &QAbstractButton::clicked, this, &TStrukturSettingsDlg::DeleteClick);
    connect(btnOK, &QPushButton::clicked, this, &TStrukturSettingsDlg::OkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(StrukturHelpContext); });
}

TStrukturSettingsDlg::~TStrukturSettingsDlg()
{
    Logic.FormClose();
}

void TStrukturSettingsDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A dialog that is hidden and shown again keeps its edits and its single lock instead of
    // loading once more.
    if (!shown_)
        FormShow();
}

void TStrukturSettingsDlg::FormShow()
{
    shown_ = true;
    Logic.FormShow();
    setWindowTitle(Logic.Caption);
    TspButtonsBarSection section;
    section.Caption = QStringLiteral("General");
    for (const QString& item : Logic.Items)
        section.Items.append({item, QString(), -1});
    btnbarKategorie->Sections = {section};
    btnbarKategorie->RebuildSections();
    btnbarKategorie->SetOpenSection(0);
    txtEigenName->setText(Logic.Name);
    txtEigenDescr->setPlainText(Logic.Description);
    // For other kinds the waypoint page still exists, but no item in the bar leads to it.
    if (Logic.IsRoute()) {
        lstWaypoints->setHeaderLabels(Logic.Columns);
        FillRows();
    }
    ShowPage(0);
    pnEigenschaften->setEnabled(!Logic.ReadOnly);
    pnWegpunkte->setEnabled(!Logic.ReadOnly);
    btnOK->setEnabled(Logic.OkEnabled());
}

void TStrukturSettingsDlg::FillRows()
{
    lstWaypoints->clear();
    // Each item appends itself to the list, which then owns it. Items must stay in the order of
    // Rows, because DeleteClick passes list positions on as row positions.
    for (const TStrukturSettingsLogic::TRow& row : Logic.Rows)
        new QTreeWidgetItem(lstWaypoints, row.Cells);
    // The designed widths at least, wider where the texts need it.
    const int widths[] = {40, 70, 65, 65, 60, 70};
    // Bounded by the array as well as by the column count.
    for (int i = 0; i < lstWaypoints->columnCount() && i < 6; ++i) {
        lstWaypoints->resizeColumnToContents(i);
        lstWaypoints->setColumnWidth(i, std::max(widths[i], lstWaypoints->columnWidth(i)));
    }
}

void TStrukturSettingsDlg::ShowPage(int Page)
{
    Pages->setCurrentIndex(Page);
    SetDownButton(btnbarKategorie, Page);
}

void TStrukturSettingsDlg::DeleteClick()
{
    std::vector<int> selected;
    for (int i = lstWaypoints->topLevelItemCount() - 1; i >= 0; --i)
        if (lstWaypoints->topLevelItem(i)->isSelected())
            selected.push_back(i);
    // Changes only the logic's rows; Cancel therefore leaves the route as it was.
    Logic.DeleteRows(selected);
    FillRows();
}

void TStrukturSettingsDlg::OkClick()
{
    Logic.Name = txtEigenName->text();
    // The description has no change handler, so its text is fetched here and cut to 1024
    // characters.
    Logic.Description = txtEigenDescr->toPlainText().left(1024);
    if (!Logic.ReadOnly && Logic.Name.isEmpty())
        return;
    // Stays false when the write throws, which keeps the dialog open with the user's input.
    bool written = false;
    RunCommand([&] {
        Logic.OkClick();
        written = true;
    });
    if (written)
        accept();
}

void TStrukturSettingsDlg::done(int Result)
{
    // Both accept and reject end here, so either way the object is unlocked before the dialog
    // finishes.
    Logic.FormClose();
    QDialog::done(Result);
}
