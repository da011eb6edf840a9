/*
 * Picks the map that a report's map view draws and keeps the user's answer for the rest of the
 * run. MapFor is the way in: it looks up the wanted name in names_, takes the remembered map from
 * chosen_ or opens the dialog through AskMap, and otherwise falls back to a map for the project or
 * the area. Inside the dialog a change runs downwards, from map line to scales to periods, and
 * OkClick writes the chosen sub-map into the map object. Combo lines and their side vectors share
 * indexes, and filling_ mutes the change slots while code fills the lists.
 */
#include "modules/report/MapChoice.h"

#include "common/base/XValueText.h"
#include "model/ComponentClients.h"
#include "model/widgets/StructureDlg.h"
#include "modules/report/OrvelaReportObjects.h"

#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <cmath>

namespace {

constexpr int MapDialogHelpContext = 0;

// The value counts days from 30 December 1899, with the time of day as the fraction. Floor drops
// the time, so 36526.75 shows as 1 January 2000 in the short format of the locale.
QString DayText(const Variant& Day)
{
    return QLocale().toString(QDate(1899, 12, 30).addDays(qint64(std::floor(Day.AsDouble()))), QLocale::ShortFormat);
}

// Anything that is neither a number nor a date counts as 0, which FillRanges reads as "no day
// given" instead of failing on the conversion.
double DayOf(const Variant& Day)
{
    return VarIsNumeric(Day) || Day.VarType() == VT_DATE ? Day.AsDouble() : 0;
}

ComPtr<IOrvelaProject> ProjectById(IOrvelaDatabase* Album, int Id)
{
    // The filter is cleared and set on a clone, so the collection that the album hands out keeps
    // its own filter. The caller has to check for a null project.
    ComPtr<IOrvelaProjects> all = Album->GetProjects()->Clone(WordFalse);
    all->GetFilter()->Clear();
    all->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return all->First();
}

} // namespace

// ---------------------------------------------------------------------------------------
// TCallMapEntryDlg

TCallMapEntryDlg::TCallMapEntryDlg(QWidget* Owner) : QDialog(Owner)
{
    setWindowTitle(QStringLiteral("Karte wählen"));
    setFixedSize(481, 201);
    pnMap = new QGroupBox(this);
    pnMap->setGeometry(8, 8, 465, 145);
    auto* lblMap = new QLabel(QStringLiteral("Anzuzeigende Karte:"), pnMap);
    lblMap->setGeometry(12, 18, 160, 21);
    cbxMap = new QComboBox(pnMap);
    cbxMap->setGeometry(176, 18, 277, 23);
    auto* lblScale = new QLabel(QStringLiteral("Maßstab:"), pnMap);
    lblScale->setGeometry(12, 60, 160, 21);
    cbxScale = new QComboBox(pnMap);
    cbxScale->setGeometry(176, 60, 277, 23);
    auto* lblRange = new QLabel(QStringLiteral("Zeitraum:"), pnMap);
    lblRange->setGeometry(12, 102, 160, 21);
    cbxRange = new QComboBox(pnMap);
    cbxRange->setGeometry(176, 102, 277, 23);
    lblMap->setBuddy(cbxMap);
    lblScale->setBuddy(cbxScale);
    lblRange->setBuddy(cbxRange);
    btnOk = new QPushButton(QStringLiteral("&OK"), this);
    btnOk->setGeometry(306, 164, 80, 27);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    btnCancel->setGeometry(393, 164, 80, 27);
    connect(btnOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // These signals also fire when code changes the lists, not just when the user does. Hence each
    // fill below raises filling_ first and then calls the next fill step itself.
    connect(cbxMap, &QComboBox::currentIndexChanged, this, [this] { MapChange(); });
    connect(cbxScale, &QComboBox::currentIndexChanged, this, [this] { ScaleChange(); });
}

TCallMapEntryDlg::~TCallMapEntryDlg() = default;

void TCallMapEntryDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    FormActivate();
}

void TCallMapEntryDlg::FormActivate()
{
    // A window can be shown more than once. Filling again would throw away the user's choice and
    // the lines added through "Projekt...".
    if (activated_)
        return;
    activated_ = true;
    filling_ = true;
    cbxMap->clear();
    entries_.clear();
    cbxMap->addItem(OrvelaReportObjects::MapAutomatic);
    // entries_ gets one element per combo line, null for the first and last line. With two global
    // maps and one album map the lines are 0 to 4: "Automatisch", three maps, "Projekt...".
    entries_.push_back(nullptr);
    for (const TMapEntryList* list : {&GlobalMaps, &AlbumMaps})
        for (const ComPtr<IMapEntry>& entry : *list) {
            // A null entry is left out of the combo and the vector alike, otherwise each later
            // line would point at the wrong map.
            if (!entry)
                continue;
            cbxMap->addItem(entry->GetName());
            entries_.push_back(entry);
        }
    cbxMap->addItem(QStringLiteral("Projekt..."));
    entries_.push_back(nullptr);
    cbxMap->setCurrentIndex(0);
    filling_ = false;
    FillScales();
}

void TCallMapEntryDlg::MapChange()
{
    if (filling_)
        return;
    const int index = cbxMap->currentIndex();
    // "Projekt..." is recognised by being the last line, so nothing may be added after it.
    if (index == cbxMap->count() - 1 && index > 0) {
        TCategorySelection selection;
        // The dialog gets a copy of the last choice as its preselection. The copy belongs to
        // selection, so lastChoice_ stays valid whatever happens to that list.
        if (lastChoice_)
            selection.push_back(std::unique_ptr<TCategoryNodeData>(CopyCategoryNodeData(*lastChoice_)));
        bool added = false;
        try {
            if (SelectCategories(SkinData, QStringLiteral("Projekt oder Karte auswählen"), MapDialogHelpContext, Images,
                                 0, Album.Get(), ccProjects | ccProjectMaps, coObjects, 1 << 2, selection, true) &&
                !selection.empty() && selection.front()) {
                lastChoice_.reset(CopyCategoryNodeData(*selection.front()));
                added = AddCategoryLine(*lastChoice_);
            }
        } catch (const Exception&) {
            added = false;
        }
        if (!added) {
            filling_ = true;
            cbxMap->setCurrentIndex(0);
            filling_ = false;
        }
    }
    FillScales();
}

bool TCallMapEntryDlg::AddCategoryLine(const TCategoryNodeData& Choice)
{
    if (!Album)
        return false;
    const bool isMap = Choice.Kind == 6;
    // For a project map the owner is the project and the object is the map. For a project the
    // object itself is the project, and map id 0 names no particular map.
    const int projectId = isMap ? Choice.OwnerId : Choice.ObjectId;
    const int mapId = isMap ? Choice.ObjectId : 0;
    try {
        const ComPtr<IOrvelaProject> project = ProjectById(Album.Get(), projectId);
        if (!project)
            return false;
        QString caption = QStringLiteral("Projekt") + QStringLiteral(": ") +
                          VariantToDisplayText(project->GetAttribute(QStringLiteral("Name")));
        ComPtr<IMapEntry> entry;
        GetMapEntryById(projectId, mapId, Album.Get(), entry);
        if (!entry)
            return false;
        if (isMap)
            caption += QStringLiteral(" [") + GetMapSchemaName(entry->GetMapSchema().Get()) + u']';
        const int at = cbxMap->count() - 1;
        filling_ = true;
        cbxMap->insertItem(at, caption);
        entries_.insert(entries_.begin() + at, entry);
        cbxMap->setCurrentIndex(at);
        filling_ = false;
        return true;
    } catch (const Exception&) {
        filling_ = false;
        return false;
    }
}

void TCallMapEntryDlg::FillScales()
{
    // The previous state is put back at the end instead of false, so a caller that is itself
    // filling stays muted.
    const bool wasFilling = filling_;
    filling_ = true;
    cbxScale->clear();
    scaleMaps_.clear();
    const int index = cbxMap->currentIndex();
    const ComPtr<IMapEntry> entry = index >= 0 && index < int(entries_.size()) ? entries_[size_t(index)] : nullptr;
    Variant table;
    const ComPtr<IMapConfig> config = entry ? entry->GetMapConfig() : nullptr;
    if (config && config->MultiMapConfig(table) && table.IsArray() && table.Array().DimCount() == 2) {
        const SafeArray& rows = table.Array();
        const int32_t col = rows.LowBound(2);
        // The columns from the low bound on are scale, name and list of sub-maps. A table with a
        // single row offers no choice, so both lists stay empty and OkClick uses sub-map 0.
        if (rows.HighBound(1) - rows.LowBound(1) + 1 > 1)
            for (int32_t r = rows.LowBound(1); r <= rows.HighBound(1); ++r) {
                const Variant& name = rows.Get({r, col + 1});
                // In a German locale 50000 becomes "1:50.000", and with the name "Topo" the line
                // reads "Topo (1:50.000)".
                const QString scale =
                    QStringLiteral("1:") + QLocale().toString(qlonglong(std::llround(rows.Get({r, col}).AsDouble())));
                const QString text = name.IsEmpty() || name.IsNull() || name.AsString().isEmpty()
                                         ? scale
                                         : name.AsString() + QStringLiteral(" (") + scale + u')';
                cbxScale->addItem(text);
                scaleMaps_.push_back(rows.Get({r, col + 2}));
            }
    }
    if (cbxScale->count() > 0)
        cbxScale->setCurrentIndex(0);
    filling_ = wasFilling;
    FillRanges();
}

void TCallMapEntryDlg::ScaleChange()
{
    if (filling_)
        return;
    FillRanges();
}

void TCallMapEntryDlg::FillRanges()
{
    cbxRange->clear();
    const int index = cbxScale->currentIndex();
    // No scale line, or a scale whose third column is no array, leaves the period list empty.
    if (index < 0 || index >= int(scaleMaps_.size()) || !scaleMaps_[size_t(index)].IsArray())
        return;
    const SafeArray& list = scaleMaps_[size_t(index)].Array();
    for (int32_t i = list.LowBound(1); i <= list.HighBound(1); ++i) {
        const Variant& item = list.Get({i});
        if (!item.IsArray())
            continue;
        const SafeArray& sub = item.Array();
        const int32_t low = sub.LowBound(1);
        const Variant first = sub.Get({low}), last = sub.Get({low + 1});
        const QString text = DayOf(first) != 0 || DayOf(last) != 0
                                 ? QStringLiteral("(%1 - %2)").arg(DayText(first), DayText(last))
                                 : QString();
        // Each item holds first day, last day and sub-map index. The index is stored one higher
        // and OkClick takes the one off again, so 4 is kept as 5; both places must change
        // together.
        cbxRange->addItem(text, sub.Get({low + 2}).AsInteger() + 1);
    }
    if (cbxRange->count() > 0)
        cbxRange->setCurrentIndex(0);
}

void TCallMapEntryDlg::OkClick()
{
    const int index = cbxMap->currentIndex();
    ChosenEntry = nullptr;
    if (index > 0 && index < int(entries_.size()) && entries_[size_t(index)]) {
        ChosenEntry = entries_[size_t(index)];
        const int range = cbxRange->currentIndex();
        const int subMap = range >= 0 ? cbxRange->itemData(range).toInt() - 1 : 0;
        if (const ComPtr<IMapObject> map = ChosenEntry->GetMapObject())
            map->Set_MapIndex(subMap);
    }
    ChosenCaption = cbxMap->currentText();
    accept();
}

TCallMapEntryDlgRunner& CallMapEntryDlgRunner()
{
    static TCallMapEntryDlgRunner runner;
    return runner;
}

// ---------------------------------------------------------------------------------------
// TReportMapChoice

IMapController* TReportMapChoice::MapController()
{
    if (!controller_) {
        controller_ = CoMapController::Create();
        // The loader is handed over just once, when the controller is made. Setting Loader after
        // the first call has no effect on it.
        controller_->InitLoader(Loader);
    }
    return controller_.Get();
}

int TReportMapChoice::IndexOf(const QString& Name) const
{
    for (int i = 0; i < names_.size(); ++i)
        if (names_[i].first.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TReportMapChoice::NumberOf(const QString& Name) const
{
    const int i = IndexOf(Name);
    return i < 0 ? -2 : names_[i].second;
}

void TReportMapChoice::BeginRun()
{
    // Both lists must go together, because the numbers in names_ are positions in chosen_ counted
    // from 1.
    names_.clear();
    chosen_.clear();
}

QStringList TReportMapChoice::Names() const
{
    QStringList out;
    for (const auto& n : names_)
        out << n.first;
    return out;
}

void TReportMapChoice::SetNames(const QStringList& Names)
{
    names_.clear();
    // Number 0 means the user is still to be asked. Maps already in chosen_ can stay, since new
    // numbers are taken from its size after the append.
    for (const QString& n : Names)
        names_.append({n, 0});
}

ComPtr<IMapEntry> TReportMapChoice::AskMap(QString& Name, const TMapBox& Box)
{
    TCallMapEntryDlg dialog;
    dialog.Album = Album;
    dialog.MapController = MapController();
    dialog.GlobalMaps = GlobalMaps;
    dialog.AlbumMaps = AlbumMaps;
    dialog.Box = Box;
    dialog.SkinData = SkinData;
    dialog.Images = Images;
    const TCallMapEntryDlgRunner& runner = CallMapEntryDlgRunner();
    const int result = runner ? runner(dialog) : dialog.exec();
    // A cancel and an OK on "Automatisch" both return null. confirmed_ tells them apart, so the
    // caller has to clear it before the call.
    if (result != QDialog::Accepted)
        return nullptr;
    Name = dialog.ChosenCaption;
    confirmed_ = true;
    return dialog.ChosenEntry;
}

ComPtr<IMapObject> TReportMapChoice::MapFor(const QString& Name, const TMapBox& Box, const Variant& ProjectId)
{
    ComPtr<IMapObject> result;
    // The counter rests at -1. The first request lifts it to 0; one arriving while the dialog is
    // open finds 0, lifts it to 1 and leaves. The guard takes one off on each way out, the refused
    // one and exceptions included.
    struct TGuard {
        std::atomic<int>& Counter;
        ~TGuard() { --Counter; }
    } guard{reentry_};
    if (reentry_++ != -1)
        return result; // another request is running (its dialog is open)

    const QString requested = Name;
    bool automatic = requested.compare(OrvelaReportObjects::MapAutomatic, Qt::CaseInsensitive) == 0;
    const bool alwaysAsk = requested.compare(OrvelaReportObjects::MapAlwaysAsk, Qt::CaseInsensitive) == 0;
    if (!automatic) {
        const int listed = IndexOf(requested);
        const int number = listed < 0 ? 0 : names_[listed].second;
        if (number == -1) {
            automatic = true;
        } else if (number >= 1 && number <= chosen_.size()) {
            result = chosen_[number - 1];
        } else {
            // AskMap overwrites the caption with the chosen line, so it works on a copy. The
            // answer is stored under the requested name, which the next view will ask for.
            QString caption = requested;
            confirmed_ = false;
            const ComPtr<IMapEntry> entry = AskMap(caption, Box);
            if (entry)
                result = entry->GetMapObject();
            if (listed < 0) {
                if (result && !alwaysAsk) {
                    // The map is appended first and its number is the size after that, so the
                    // first map gets 1 and is read back as chosen_[0]. A map picked for the
                    // always-ask name is used but not stored.
                    chosen_.append(result);
                    names_.append({requested, int(chosen_.size())});
                } else if (confirmed_ && !entry) {
                    names_.append({requested, -1});
                }
            } else if (confirmed_ && !entry) {
                names_[listed].second = -1;
            } else if (result) {
                chosen_.append(result);
                names_[listed].second = int(chosen_.size());
            } else {
                names_[listed].second = -1;
            }
        }
    }
    // This also serves a view whose dialog was cancelled. A map of the common project comes first;
    // without a project, an album or such a map, the best map for the box is taken.
    if (automatic || !result) {
        ComPtr<IMapEntry> entry;
        if (!ProjectId.IsNull() && !ProjectId.IsEmpty() && Album)
            GetMapEntryById(ProjectId.AsInteger(), 0, Album.Get(), entry);
        if (!entry)
            FindBestMapForArea(GlobalMaps, AlbumMaps, Box, entry, nullptr);
        if (entry)
            result = entry->GetMapObject();
    }
    return result;
}
