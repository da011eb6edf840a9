/*
 * Shows a file about to be read next to the stored pictures it duplicates and returns the user's
 * answer. TDuplicateLogic reads the duplicates and holds the one graphic being previewed, either
 * loaded from the file or borrowed from the loader; TDuplicateDlg shows both strips and swaps the
 * preview as the focus moves between them. Each swap follows the same order: the image view drops
 * its graphic, the logic releases it and fetches the next, and the view receives that. FormShow
 * has to run before the dialog is executed, because it creates the strips and loads their
 * contents.
 */
#include "app/dialogs/DlgDuplicate.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/SkinnedParts.h"
#include "controls/media/MultimediaLib.h"
#include "controls/shell/ShellFolders.h"
#include "model/OrvelaLists.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QGroupBox>
#include <QScreen>

#include <cmath>

namespace {

// Returns null when no shell item can be made for the path. If the thumbnail fails with an
// Exception, the item's icon takes its place.
std::unique_ptr<TKorGraphic> ShellVideoPreview(const QString& FileName, int Width)
{
    std::unique_ptr<TShellFolder> item = TShellFolder::CreateFromPath(FileName);
    if (!item)
        return nullptr;
    try {
        return item->GetThumbnail(Width, 32);
    } catch (const Exception&) {
        return item->GetIcon(1);
    }
}

// The whole days of a date, 0 for none.
int32_t DayOf(TDateTime Date)
{
    // The range test keeps the conversion to int32_t defined: 45000.75 gives 45000, while NaN,
    // infinities and magnitudes of 1e7 or more give 0.
    return std::isfinite(Date) && std::abs(Date) < 1e7 ? int32_t(std::trunc(Date)) : 0;
}

} // namespace

TDuplicateLogic::TDuplicateLogic(const QString& FileName, IOrvelaPictures* Duplicates, IObjectLoader* Loader,
                                 uint16_t PictureClass, uint16_t ThumbClass)
    : FileName(FileName), duplicates_(Duplicates), loader_(Loader), pictureClass_(PictureClass),
      thumbClass_(ThumbClass)
{
    // The hook reads ScreenWidth when it is called, not now, so FormShow sets the width before it
    // calls ShowFile.
    VideoPreview = [this](const QString& Name) { return ShellVideoPreview(Name, ScreenWidth); };
}

TDuplicateLogic::~TDuplicateLogic()
{
    Release();
}

std::vector<TDuplicateItem> TDuplicateLogic::ReadDuplicates()
{
    std::vector<TDuplicateItem> items;
    if (!duplicates_)
        return items;
    // Stands outside the try block, so that EndAccess follows only a begin that succeeded; the
    // normal and the failing way out each call it once.
    if (loader_)
        loader_->BeginAccess();
    try {
        auto ids = TOrvelaIntList::Create();
        auto dates = TOrvelaDateTimeList::Create();
        auto lats = TOrvelaFloatList::Create();
        auto lons = TOrvelaFloatList::Create();
        auto names = TOrvelaStringList::Create();
        auto texts = TOrvelaStringList::Create();
        auto kinds = TOrvelaIntList::Create();
        // Has to happen before FirstEx fetches the items. Without Sort the duplicates keep the
        // sort options they already have.
        if (Sort)
            duplicates_->GetSortOptions()->Assign(Sort.Get());
        int count = 0;
        duplicates_->FirstEx(count, ids.Get(), dates.Get(), lats.Get(), lons.Get(), Details ? Details.Get() : names.Get(),
                             texts.Get(), kinds.Get());
        // The id list sets the length. The other lists run parallel to it and may be shorter: with
        // three ids and two dates, the third item gets date 0 instead of a read past the end.
        for (int i = 0; i < ids->GetCount(); ++i) {
            TDuplicateItem item;
            item.Id = ids->GetItem(i);
            item.Kind = i < kinds->GetCount() ? kinds->GetItem(i) : 0;
            item.Date = i < dates->GetCount() ? dates->GetItem(i) : 0;
            item.Latitude = i < lats->GetCount() ? lats->GetItem(i) : 0;
            item.Longitude = i < lons->GetCount() ? lons->GetItem(i) : 0;
            item.Text = i < texts->GetCount() ? texts->GetItem(i) : QString();
            items.push_back(item);
        }
    } catch (...) {
        if (loader_)
            loader_->EndAccess();
        throw;
    }
    if (loader_)
        loader_->EndAccess();
    return items;
}

void TDuplicateLogic::ShowFile()
{
    Release();
    if (TVideoPlayer::IsVideoFile(FileName)) {
        if (VideoPreview)
            own_ = VideoPreview(FileName);
        return;
    }
    try {
        own_ = GetKorGraphicManager()->LoadGraphicFromFile(FileName, false);
    } catch (const Exception&) {
        own_.reset(); // no preview; the choices still work
    }
}

void TDuplicateLogic::ShowDuplicate(int32_t Id)
{
    // The previous graphic is given back before any early return, so an Id of 0 or less simply
    // empties the preview.
    Release();
    if (Id <= 0 || !loader_)
        return;
    TObject* object = loader_->GetObject(pictureClass_, Variant(int32_t(Id)), true);
    if (!object)
        return;
    // Noted before the cast: an object that is not a TKorGraphic shows nothing, but Release still
    // unlocks it.
    shownId_ = Id;
    shown_ = dynamic_cast<TKorGraphic*>(object);
}

// Gives back whichever graphic is current: a duplicate is unlocked at the loader, the file's own
// graphic is dropped. A second call finds nothing left to give back. shownId_ is set only after
// ShowDuplicate has tested loader_, so the first branch can use loader_ without a test. Callers
// must take the graphic out of the image view first.
void TDuplicateLogic::Release()
{
    if (shownId_ != -1) {
        const int32_t id = shownId_;
        // Cleared before the unlock, so that a nested call cannot unlock the same object twice.
        shownId_ = -1;
        shown_ = nullptr;
        loader_->UnlockObject(pictureClass_, Variant(id));
    } else {
        own_.reset();
    }
}

// ---------------------------------------------------------------------------------------

TDuplicateDlg::TDuplicateDlg(QWidget* Owner, TDuplicateLogic& Logic, TspSkinData* Skin)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      logic_(Logic), skin_(Skin)
{
    setObjectName(QStringLiteral("DuplicateDlg"));
    setWindowTitle(QStringLiteral("Found Duplicate"));
    auto* importBox = new QGroupBox(QStringLiteral("Data to read:"), this);
    pnImport = new QWidget(importBox);
    pnImport->setObjectName(QStringLiteral("pnImport"));
    (new QVBoxLayout(importBox))->addWidget(pnImport);
    auto* duplicatesBox = new QGroupBox(QStringLiteral("Duplicates found:"), this);
    pnDuplicates = new QWidget(duplicatesBox);
    pnDuplicates->setObjectName(QStringLiteral("pnDuplicates"));
    (new QVBoxLayout(duplicatesBox))->addWidget(pnDuplicates);
    pnImage = new QWidget(this);
    pnImage->setObjectName(QStringLiteral("pnImage"));
    pnImage->setMinimumSize(320, 240);
    (new QVBoxLayout(pnImage))->setContentsMargins(0, 0, 0, 0);

    auto button = [&](const char* Name, const char* Text, int Answer) {
        auto* b = SkinnedPart<TXspSkinButton>(this, Name, Skin);
        b->setText(QString::fromUtf8(Text));
        // A negative Answer marks a button that gives no answer and therefore does not close the
        // dialog.
        if (Answer >= 0)
            connect(b, &QPushButton::clicked, this, [this, Answer] { Choose(Answer); });
        return b;
    };
    btnIgnore = button("btnIgnore", "Read", daRead);
    btnIgnoreAll = button("btnIgnoreAll", "Read all", daReadAll);
    btnSkip = button("btnSkip", "Skip", daSkip);
    btnSkipAll = button("btnSkipAll", "Skip all", daSkipAll);
    btnCancel = button("btnCancel", "Cancel", daCancel);
    btnHelp = button("btnHelp", "Help", -1);

    auto* strips = new QVBoxLayout;
    strips->addWidget(importBox, 1);
    strips->addWidget(duplicatesBox, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(strips, 1);
    top->addWidget(pnImage, 2);
    auto* buttons = new QHBoxLayout;
    for (QWidget* b : {btnIgnore, btnIgnoreAll, btnSkip, btnSkipAll})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(buttons);
    resize(760, 420);
}

// Builds the views on the first call only; an existing tvImport is the sign that this has been
// done.
void TDuplicateDlg::FormShow()
{
    if (tvImport)
        return;
    imgPreview = new TImageView(pnImage);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pnImage->layout()->addWidget(imgPreview);
    imgPreview->setVisible(true);
    imgPreview->SetQuality(1);
    const auto strip = [&](QWidget* Panel, const char* Name) {
        auto* view = new TThumbView(Panel, ComPtr<IObjectLoader>(logic_.Loader()), logic_.ThumbClass());
        view->setObjectName(QLatin1String(Name));
        view->SetGridMode(false);
        view->SetFitToStrip(true);
        view->BackgroundLoading = false;
        view->DefaultFont.setPixelSize(13);
        view->SetCaptionLines(1); // the file's name, the duplicates' detail lines, as in the album window
        if (skin_)
            view->SetSkinData(skin_);
        // Lets eventFilter notice when a strip receives the keyboard focus, which is what switches
        // the preview.
        view->installEventFilter(this);
        view->setVisible(true); // the view starts hidden
        return view;
    };
    auto* importLayout = new QVBoxLayout(pnImport);
    importLayout->setContentsMargins(0, 0, 0, 0);
    tvImport = strip(pnImport, "tvImport");
    importLayout->addWidget(tvImport);
    auto* duplicatesLayout = new QVBoxLayout(pnDuplicates);
    duplicatesLayout->setContentsMargins(0, 0, 0, 0);
    tvDuplicates = strip(pnDuplicates, "tvDuplicates");
    scrlDuplicates = new QScrollBar(Qt::Horizontal, pnDuplicates);
    scrlDuplicates->setObjectName(QStringLiteral("scrlDuplicates"));
    // Always there, disabled while not needed: a bar the strip shows while the dialog is
    // still being shown would not be placed by the layout.
    tvDuplicates->SetAutoHideScrollBars(false);
    tvDuplicates->SetHorzScrollBar(scrlDuplicates);
    duplicatesLayout->addWidget(tvDuplicates, 1);
    duplicatesLayout->addWidget(scrlDuplicates);

    if (QScreen* screen = QApplication::primaryScreen())
        logic_.ScreenWidth = screen->geometry().width();

    // Override cursors form a stack, so this one needs exactly one restore, on the error path too.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The file has no picture id: it is drawn by its name.
        tvImport->AddItem(NewThumbItem(-1, 0, logic_.FileName, 0, 0, 0));
        tvImport->SetFocusIndex(0);
        const std::vector<TDuplicateItem> items = logic_.ReadDuplicates();
        tvDuplicates->BeginUpdate();
        for (const TDuplicateItem& d : items)
            tvDuplicates->AddItem(NewThumbItem(d.Id, DayOf(d.Date), d.Text, d.Latitude, d.Longitude, uint8_t(d.Kind)));
        tvDuplicates->EndUpdate();
        tvDuplicates->SetFocusIndex(-1);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();

    // Set only after the strip is filled, so that adding items and resetting the focus index
    // cannot load previews.
    tvDuplicates->OnSelectionChanged = [this](TThumbView*, bool) { UpdatePreview(); };
    tvImport->setFocus();
    // Loads the first preview directly, because the dialog is not on screen yet and the focus
    // event may come only once it is active.
    logic_.ShowFile();
    imgPreview->SetGraphic(logic_.Preview());
}

void TDuplicateDlg::UpdatePreview()
{
    FocusDuplicate(tvDuplicates->FocusIndex());
}

void TDuplicateDlg::FocusDuplicate(int Position)
{
    // The view must let go first, since ShowDuplicate releases the graphic it is showing.
    imgPreview->SetGraphic(nullptr);
    int32_t id = 0;
    // A position counts only if its item is also marked. Anything else, such as -1 for no focus,
    // leaves id at 0 and so an empty preview.
    if (Position >= 0 && Position < tvDuplicates->GetCount() && tvDuplicates->GetMarked(Position))
        id = tvDuplicates->GetItem(Position)->Id;
    logic_.ShowDuplicate(id);
    imgPreview->SetGraphic(logic_.Preview());
}

void TDuplicateDlg::ViewEntered(TThumbView* View)
{
    if (View == tvImport) {
        // Comes before the file is loaded, because a selection change in that strip runs
        // UpdatePreview, which would replace the file's preview.
        tvDuplicates->SetFocusIndex(-1);
        imgPreview->SetGraphic(nullptr);
        logic_.ShowFile();
        imgPreview->SetGraphic(logic_.Preview());
    } else {
        tvImport->SetFocusIndex(-1);
        UpdatePreview();
    }
}

void TDuplicateDlg::Choose(int Answer)
{
    // Stored before done ends the modal loop: ShowDuplicateDialog returns this value and ignores
    // the result of exec.
    logic_.Answer = Answer;
    done(Answer == daCancel ? QDialog::Rejected : QDialog::Accepted);
}

// The window's close button does not pass through Choose, so the cancel answer is set here.
void TDuplicateDlg::closeEvent(QCloseEvent* Event)
{
    logic_.Answer = daCancel;
    QDialog::closeEvent(Event);
}

bool TDuplicateDlg::eventFilter(QObject* Watched, QEvent* Event)
{
    // The comparison also makes the cast valid, as both strips are TThumbView objects. The event
    // is only observed; whether it goes on is left to the base class.
    if (Event->type() == QEvent::FocusIn && (Watched == tvImport || Watched == tvDuplicates))
        ViewEntered(static_cast<TThumbView*>(Watched));
    return QDialog::eventFilter(Watched, Event);
}

int ShowDuplicateDialog(QWidget* Owner, const QString& FileName, uint16_t PictureClass, uint16_t ThumbClass,
                        IOrvelaPictures* Duplicates, IObjectLoader* Loader)
{
    TDuplicateLogic logic(FileName, Duplicates, Loader, PictureClass, ThumbClass);
    // Without settings Sort and Details stay unset, which ReadDuplicates allows for.
    if (TUserSettings* settings = GetUserSettings()) {
        logic.Sort = settings->GetSort();
        logic.Details = settings->GetThumbDetails();
    }
    {
        // The inner block destroys the dialog and its views while the logic they refer to still
        // exists. The preview is emptied before that, so no view holds the graphic when Release
        // gives it back.
        TDuplicateDlg dlg(Owner, logic);
        dlg.FormShow();
        dlg.exec();
        dlg.imgPreview->SetGraphic(nullptr);
    }
    logic.Release();
    return logic.Answer;
}
