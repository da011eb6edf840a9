/*
 * Moves one item's slideshow settings between its stored configuration and the controls.
 * Composition, item, callback and object loader have to be set before the first show, because
 * FormActivate then fills the transition list and calls LoadItem. LoadItem also refreshes
 * general_, which SaveItem needs to tell an item's own interval from the general one. Navigate
 * chains the two: it saves the old item, switches item_ and loads the new one. Cancel drops only
 * the edits of the item on display; items left by navigation are already saved.
 */
#include "modules/slideshow/ItemConfigDlg.h"

#include "common/graphics/KorGraphics.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/WaitForm.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/frame/OutputModule.h"

#include <QGroupBox>
#include <QLabel>

namespace {

// The position in this list is the stored value: SaveItem writes the combo index as it is and
// LoadItem selects by it, so No is kept as 2. Another order would change the meaning of saved
// items.
const QStringList& AudioChoices()
{
    static const QStringList choices{QStringLiteral("Default"), QStringLiteral("Yes"), QStringLiteral("No")};
    return choices;
}

// The hourglass for one step.
struct TWaitCursor {
    // Bound to a scope, so the hourglass also goes when a step returns early or throws.
    TWaitCursor() { BeginWaitCursor(); }
    ~TWaitCursor() { EndWaitCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Apart from the two special values the item type is itself the picture's id, which is why
// ShowThumbnail can use it as the loader's key.
bool IsPictureItem(int ItemType)
{
    return ItemType != citCoverPage && ItemType != citMapSection;
}

} // namespace

// A null Skin is replaced by a default one, so the skin pointer can be used without a check below.
TDlgItemConfig::TDlgItemConfig(QWidget* Owner, std::unique_ptr<TspSkinData> Skin)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      skin_(Skin ? std::move(Skin) : std::make_unique<TspSkinData>())
{
    setObjectName(QStringLiteral("DlgItemConfig"));
    TspSkinData* skin = skin_.get();
    const auto group = [this, skin](const char* Name, const QString& Title, QRect Geometry) {
        auto* g = NamedControl(new QGroupBox(Title, this), Name, skin);
        g->setGeometry(Geometry);
        return g;
    };
    const auto label = [skin](QWidget* Parent, const QString& Text, QRect Geometry) {
        auto* l = NamedControl(new TXspSkinStdLabel(Parent), "", skin);
        l->setText(Text);
        l->setGeometry(Geometry);
        return l;
    };

    QGroupBox* transitions = group("gbTransitions", QStringLiteral("Transitions"), QRect(8, 8, 481, 105));
    cbTransition = NamedControl(new TXspSkinComboBox(transitions), "cbTransition", skin);
    cbTransition->setGeometry(12, 28, 330, 24);
    pnBlendPreview = NamedControl(new TBlendPreview(transitions), "pnBlendPreview", skin);
    pnBlendPreview->setGeometry(364, 20, 102, 77);

    QGroupBox* interval = group("gbInterval", QStringLiteral("Display time"), QRect(8, 119, 481, 60));
    cbInterval = NamedControl(new TXspSkinComboBox(interval), "cbInterval", skin);
    cbInterval->setEditable(true);
    cbInterval->addItems(IntervalEntries());
    cbInterval->setGeometry(12, 26, 90, 24);
    AllowOnlyDigits(cbInterval);
    label(interval, QStringLiteral("Seconds"), QRect(110, 30, 100, 16));

    QGroupBox* audio = group("gbAudio", QStringLiteral("Audio"), QRect(8, 185, 481, 64));
    label(audio, QStringLiteral("Audio recording:"), QRect(12, 30, 110, 16));
    cbAudio = NamedControl(new TXspSkinComboBox(audio), "cbAudio", skin);
    cbAudio->addItems(AudioChoices());
    cbAudio->setGeometry(124, 26, 100, 24);
    label(audio, QStringLiteral("Convert:"), QRect(248, 30, 70, 16));
    cbConvertAudio = NamedControl(new TXspSkinComboBox(audio), "cbConvertAudio", skin);
    cbConvertAudio->addItems(AudioChoices());
    cbConvertAudio->setGeometry(320, 26, 100, 24);

    QGroupBox* current = group("gbCurrentItem", QStringLiteral("Current item"), QRect(8, 255, 481, 160));
    thcItem = NamedControl(new TKorThumbControl(current), "thcItem", skin);
    thcItem->setGeometry(155, 18, 170, 136);
    thcItem->SetThumbBorder(4);
    thcItem->setEnabled(false);
    const auto navigation = [current, skin](const char* Name, const QString& Hint, int Image, int X) {
        auto* b = NamedControl(new TXspSkinButton(current), Name, skin);
        b->setToolTip(Hint);
        b->SetImageIndex(Image);
        b->setGeometry(X, 70, 28, 28);
        return b;
    };
    btnFirstItem = navigation("btnFirstItem", QStringLiteral("First item"), 87, 60);
    btnPrevItem = navigation("btnPrevItem", QStringLiteral("Previous item"), 12, 100);
    btnNextItem = navigation("btnNextItem", QStringLiteral("Next item"), 13, 353);
    btnLastItem = navigation("btnLastItem", QStringLiteral("Last item"), 88, 393);

    const auto button = [this, skin](const char* Name, const QString& Text, int X) {
        auto* b = NamedControl(new TXspSkinButton(this), Name, skin);
        b->setText(Text);
        b->setGeometry(X, 424, 75, 25);
        return b;
    };
    btnOk = button("btnOk", QStringLiteral("OK"), 254);
    btnOk->setDefault(true);
    btnCancel = button("btnCancel", QStringLiteral("Cancel"), 334);
    btnHelp = button("btnHelp", QStringLiteral("&Help"), 414);
    setFixedSize(497, 457);
    skin->Bind(this);

    // Digits alone do not make an interval: an empty box, 0 or a number too large for int fails
    // here, and the first entry takes its place.
    connect(cbInterval, &QComboBox::currentTextChanged, this, GuardedHandler([this](const QString& Text) {
                bool ok = false;
                const int n = Text.toInt(&ok);
                if (!ok || n <= 0)
                    cbInterval->setCurrentIndex(0);
            }));
    // Index is -1 while nothing is selected, as for a moment in FormActivate. The preview takes
    // the transition code from the item data, not the row number.
    connect(cbTransition, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int Index) {
                if (Index >= 0)
                    pnBlendPreview->ShowTransition(uint8_t(cbTransition->itemData(Index).toInt()));
            }));
    connect(btnFirstItem, &QPushButton::clicked, this, GuardedHandler([this] { Navigate(First); }));
    connect(btnPrevItem, &QPushButton::clicked, this, GuardedHandler([this] { Navigate(Previous); }));
    connect(btnNextItem, &QPushButton::clicked, this, GuardedHandler([this] { Navigate(Next); }));
    connect(btnLastItem, &QPushButton::clicked, this, GuardedHandler([this] { Navigate(Last); }));
    connect(btnOk, &QPushButton::clicked, this, GuardedHandler([this] {
                SaveItem();
                accept();
            }));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(ItemConfigHelpContext); });
}

TDlgItemConfig::~TDlgItemConfig()
{
    // The control was given a plain pointer to thumbnail_. Members are destroyed before the base
    // class deletes the child controls, so the control has to let go of the picture first.
    thcItem->SetPicture(nullptr);
}

void TDlgItemConfig::SetObjectLoader(IObjectLoader* Loader, uint16_t ThumbClass)
{
    loader_ = Loader;
    thumbClass_ = ThumbClass;
}

void TDlgItemConfig::SetImageLists(const TOrvelaImageLists& Lists)
{
    // The image indexes set in the constructor (87, 12, 13 and 88) count in the list handed to the
    // buttons here.
    lists_ = Lists;
    for (TXspSkinButton* b : {btnFirstItem, btnPrevItem, btnNextItem, btnLastItem})
        b->SetImageList(HostImageList(lists_, 0));
}

void TDlgItemConfig::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A later show keeps the dialog's place and contents, so an item set in between needs its own
    // call of LoadItem.
    if (!activated_) {
        CenterOnForm(this, parentWidget() ? parentWidget()->window() : nullptr);
        GuardedHandler([this] { FormActivate(); })();
    }
}

void TDlgItemConfig::FormActivate()
{
    if (activated_)
        return;
    // Set before the work, so a failure further down does not lead to a second run at the next
    // show.
    activated_ = true;
    TWaitCursor wait;
    {
        const QSignalBlocker block(cbTransition);
        cbTransition->clear();
        for (const TTransRec& row : TransitionTable())
            cbTransition->addItem(QString::fromLatin1(row.Name), int(row.Code));
    }
    // Filling the list has already made row 0 current with the signals blocked, and selecting it
    // again would signal nothing. Going through -1 makes it a real change, so the preview starts
    // even if LoadItem stays on row 0.
    cbTransition->setCurrentIndex(-1);
    cbTransition->setCurrentIndex(0);
    LoadItem();
}

int TDlgItemConfig::ItemPosition() const
{
    if (!item_ || !composition_)
        return -1;
    const int id = item_->GetId();
    for (int i = 0; i < composition_->GetItemCount(); ++i)
        if (composition_->GetItem(i)->GetId() == id)
            return i;
    return -1;
}

void TDlgItemConfig::ShowThumbnail()
{
    // The control lets go of the old picture before it is freed. The early returns below then
    // leave the control empty.
    thcItem->SetPicture(nullptr);
    thumbnail_.reset();
    if (!item_ || !loader_ || !IsPictureItem(item_->GetItemType()))
        return;
    const Variant key{int32_t(item_->GetItemType())};
    TObject* object = loader_->GetObject(thumbClass_, key, true);
    if (!object)
        return;
    // Gives the object back on every way out, after the copy is made. It refers to key and is
    // declared after it, so it is destroyed first.
    struct TUnlock {
        IObjectLoader* Loader;
        uint16_t Class;
        const Variant& Key;
        ~TUnlock() { Loader->UnlockObject(Class, Key); }
    } unlock{loader_.Get(), thumbClass_, key};
    if (auto* graphic = dynamic_cast<TKorGraphic*>(object))
        thumbnail_ = graphic->Clone();
    thcItem->SetPicture(thumbnail_.get());
}

void TDlgItemConfig::LoadItem()
{
    general_ = DecodeGeneralConfig(composition_ ? composition_->GetConfig(SlideshowModuleId) : QString());
    itemConfig_ = TItemConfig{};
    ShowThumbnail();
    if (item_)
        itemConfig_ = DecodeItemConfig(item_->GetConfig(SlideshowModuleId));
    {
        // An interval below 1 means the item has none of its own, and the general one is shown.
        // The signals are blocked so that the check for typed text does not replace the loaded
        // value.
        const QSignalBlocker block(cbInterval);
        cbInterval->setEditText(QString::number(itemConfig_.Interval >= 1 ? itemConfig_.Interval : general_.Interval));
    }
    // Row 0 is the fallback for an item without a transition and for a code that is not in the
    // list.
    int transition = 0;
    for (int i = 0; i < cbTransition->count(); ++i) {
        const int code = cbTransition->itemData(i).toInt();
        if (code != 0 && code == itemConfig_.TransType) {
            transition = i;
            break;
        }
    }
    cbTransition->setCurrentIndex(transition);
    cbAudio->setCurrentIndex(itemConfig_.ItemAudio <= 2 ? itemConfig_.ItemAudio : 0);
    cbConvertAudio->setCurrentIndex(itemConfig_.ConvertAudio <= 2 ? itemConfig_.ConvertAudio : 0);

    for (TXspSkinButton* b : {btnFirstItem, btnPrevItem, btnNextItem, btnLastItem})
        b->setEnabled(false);
    // Of three items, position 0 enables Next and Last, position 1 all four buttons, position 2
    // Previous and First. A position of -1 enables none.
    if (item_ && composition_ && callback_) {
        const int p = ItemPosition();
        const int count = composition_->GetItemCount();
        if (p > 0) {
            btnPrevItem->setEnabled(true);
            btnFirstItem->setEnabled(true);
        }
        if (p >= 0 && p < count - 1) {
            btnNextItem->setEnabled(true);
            btnLastItem->setEnabled(true);
        }
    }
}

void TDlgItemConfig::SaveItem()
{
    if (!item_)
        return;
    TItemConfig c;
    bool ok = false;
    c.Interval = cbInterval->currentText().toInt(&ok);
    if (!ok)
        c.Interval = 0;
    // An interval equal to the general one is stored as 0, so the item keeps following it. With a
    // general interval of 5, a typed 5 is stored as 0 and an 8 as 8; if the general one becomes 7,
    // the first item shows 7.
    if (c.Interval == general_.Interval)
        c.Interval = 0;
    c.TransType = uint8_t(cbTransition->currentIndex() >= 0 ? cbTransition->currentData().toInt() : 0);
    // An empty selection is -1 and would become 255 as uint8_t; it is stored as 0, the Default
    // entry.
    c.ItemAudio = uint8_t(std::max(0, cbAudio->currentIndex()));
    c.ConvertAudio = uint8_t(std::max(0, cbConvertAudio->currentIndex()));
    item_->SetConfig(SlideshowModuleId, EncodeItemConfig(c));
}

void TDlgItemConfig::Navigate(TStep Step)
{
    if (!composition_ || !item_)
        return;
    TWaitCursor wait;
    // Saved before the target is checked, so the edits are kept even when there is nowhere to go.
    SaveItem();
    const int p = ItemPosition();
    const int count = composition_->GetItemCount();
    int target = 0;
    switch (Step) {
    case First: target = 0; break;
    case Previous: target = p - 1; break;
    case Next: target = p + 1; break;
    case Last: target = count - 1; break;
    }
    // For an item that is not found p is -1: Previous gives -2 and ends here, Next gives 0 and
    // leads to the first item.
    if (target < 0 || target >= count)
        return;
    item_ = composition_->GetItem(target);
    if (callback_)
        callback_->SetCurrentItem(target);
    LoadItem();
}
