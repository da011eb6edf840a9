/*
 * Lists an album's maps with tick boxes and puts the ids of the ticked ones into an id list the
 * caller shares. Show reads the album and the current ids into Items, Prepare turns Items into
 * rows, and the OK button copies the ticks back by row number before Ok rewrites the id list.
 * Cancel therefore leaves that list as it was.
 */
#include "app/maps/dialogs/SelectMapsDlg.h"

#include "model/OrvelaLists.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

const char* const SMapItemError = "Error";

TSelectMapsLogic::TSelectMapsLogic() : selected_(TOrvelaIntList::Create(true)) {}

void TSelectMapsLogic::Show()
{
    Items.clear();
    if (!database_)
        return;
    ComPtr<IOrvelaMaps> Maps = database_->GetMaps();
    Maps->GetFilter()->Clear();
    for (ComPtr<IOrvelaMap> Map = Maps->First(); Map; Map = Maps->Next()) {
        if (Map->GetOption(QStringLiteral("PrivateUse")).AsBoolean())
            continue;
        TItem Item;
        Item.Reader = TMapConfigReader::CreateFromAlbumMap(Map.Get(), nullptr);
        // A map that cannot be read keeps its row under the caption "Error" instead of being left
        // out.
        Item.Caption = Item.Reader->Failed || !Item.Reader->MapSchema ? QString::fromLatin1(SMapItemError)
                                                                       : Item.Reader->MapSchema->Get_Name();
        Item.Checked = selected_ && selected_->IndexOf(Map->GetId()) >= 0;
        Items.push_back(std::move(Item));
    }
}

void TSelectMapsLogic::Ok()
{
    // The list is rebuilt, not amended: an id it held for a map missing from Items, such as a
    // PrivateUse map, is gone afterwards.
    selected_->Clear();
    for (const TItem& Item : Items)
        if (Item.Checked && Item.Reader->AlbumMap)
            selected_->Add(Item.Reader->AlbumMap->GetId());
}

TSelectMapsDlg::TSelectMapsDlg(QWidget* Owner) : QDialog(Owner)
{
    setWindowTitle(QStringLiteral("Select Maps"));
    auto* Main = new QVBoxLayout(this);
    auto* Group = new QGroupBox(QStringLiteral("Selection"), this);
    auto* GL = new QVBoxLayout(Group);
    lstMaps = new QListWidget(Group);
    GL->addWidget(lstMaps);
    Main->addWidget(Group, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    Buttons->addWidget(btnOk);
    Buttons->addWidget(btnCancel);
    Buttons->addWidget(btnHelp);
    Main->addLayout(Buttons);
    resize(360, 320);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // Row i stands for Items[i], because Prepare adds the rows in the order of Items.
        for (int i = 0; i < lstMaps->count() && i < int(logic.Items.size()); ++i)
            logic.Items[size_t(i)].Checked = lstMaps->item(i)->checkState() == Qt::Checked;
        logic.Ok();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSelectMapsDlg::Prepare()
{
    logic.Show();
    lstMaps->clear();
    for (const TSelectMapsLogic::TItem& Item : logic.Items) {
        auto* Row = new QListWidgetItem(Item.Caption, lstMaps);
        Row->setFlags(Row->flags() | Qt::ItemIsUserCheckable);
        Row->setCheckState(Item.Checked ? Qt::Checked : Qt::Unchecked);
    }
    prepared_ = true;
}

void TSelectMapsDlg::showEvent(QShowEvent* Event)
{
    // After an earlier Prepare the rows and their ticks stay; a later direct call to Prepare reads
    // the album again.
    if (!prepared_)
        Prepare();
    QDialog::showEvent(Event);
}
