/*
 * Edits the preferences of one album in a modal dialog: texts, storage of new pictures, thumbnails
 * and categories. The logic class locks the album, copies its attributes and options into plain
 * fields and later writes them back; the form moves those fields into the controls when first
 * shown and out again on OK. Loading therefore has to come before saving, and the lock is held
 * from the load until the dialog closes. Pages have fixed numbers 0 to 3, while the button bar
 * lists just the pages this album offers, so item and page numbers are translated in both
 * directions.
 */
#include "app/dialogs/DlgAlbumSettings.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaUndo.h"
#include "app/dialogs/DialogButtons.h"
#include "app/dialogs/ServerForms.h"
#include "common/base/XValueText.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

namespace {

constexpr int AlbumSettingsHelpContext = 1071;

// An option the album has never stored comes back empty or null and yields Default, so the caller
// decides what a missing entry means.
int OptionInt(IOrvelaDatabase* Album, const QString& Name, int Default)
{
    const Variant v = Album->GetOption(Name);
    return v.IsEmpty() || v.IsNull() ? Default : v.AsInteger();
}

// A missing option counts as false. OkClick relies on this when it compares old and new values: a
// category that was never stored and stays unticked is not a change.
bool OptionBool(IOrvelaDatabase* Album, const QString& Name)
{
    const Variant v = Album->GetOption(Name);
    return !v.IsEmpty() && !v.IsNull() && v.AsBoolean();
}

QString Option(const char* Name)
{
    return QString::fromLatin1(Name);
}

} // namespace

// The order is the index of Use and must match the check boxes in FormShow and ReadControls: tags
// 0, folders 1, routes 2, projects 3.
const std::array<const char*, 4> TAlbumSettingsLogic::UseOptions = {"UseTags", "UseFolders", "UseRoutes",
                                                                    "UseProjects"};
// Index of PicPos and, in the same order, of the radio button rows on the Destinations page: hard
// drive, removable medium, network drive.
const std::array<const char*, 3> TAlbumSettingsLogic::PicPosOptions = {"PicPos_Fixed", "PicPos_Removable",
                                                                       "PicPos_Remote"};

// The undo object may be null; OkClick then writes without a compound operation. The format list
// is filled here so that it exists when FormShow presets the stored format.
TAlbumSettingsLogic::TAlbumSettingsLogic(IOrvelaDatabase* Album) : Album(Album), Undo(GetUndo())
{
    Thumbs.FillFormats();
}

TAlbumSettingsLogic::~TAlbumSettingsLogic()
{
    FormClose();
}

// Item is a position in the button bar, not a page number. For an album without storage ItemPages
// is {0, 2, 3}, so item 1 opens page 2, the thumbnails. A position outside the list leaves
// CurrentPage as it was.
void TAlbumSettingsLogic::ChooseItem(int Item)
{
    if (Item >= 0 && Item < int(ItemPages.size()))
        CurrentPage = ItemPages[size_t(Item)];
}

// Inverse of ChooseItem. Gives -1 when the bar has no item for the page, as for page 1 of an album
// without storage.
int TAlbumSettingsLogic::ItemOfPage(int Page) const
{
    for (size_t i = 0; i < ItemPages.size(); ++i)
        if (ItemPages[i] == Page)
            return int(i);
    return -1;
}

// Loads the album into the fields. Each call takes a lock while FormClose releases one, so it must
// not run twice without a close in between; the form guards this with shown_.
void TAlbumSettingsLogic::FormShow()
{
    Album->Lock();
    // Set after Lock has returned: if Lock throws there is nothing to release, and if a later read
    // throws FormClose still unlocks.
    locked_ = true;
    Title = VariantToDisplayText(Album->GetAttribute(QStringLiteral("Name")));
    Description = VariantToDisplayText(Album->GetAttribute(QStringLiteral("Description")));
    FileName = Album->GetFileName();
    switch (Album->GetDatabaseKind()) {
    case 2: AlbumType = QStringLiteral("Fotarium-Photoalbum"); break;
    case 3: AlbumType = QStringLiteral("Fotariumserver"); break;
    default: AlbumType.clear(); break;
    }
    // Decides whether the Destinations page is listed, and in OkClick whether the PicPos options
    // are written at all.
    HasStorage = (Album->GetCapabilities() & dcAlbumFolder) != 0;
    Items = {QStringLiteral("Common")};
    ItemPages = {0};
    if (HasStorage) {
        AlbumFolder = Album->GetDirectory(1);
        // 1 means the original location, and any other value the album folder: a stored 2 or a
        // missing option both become 0.
        for (size_t i = 0; i < PicPos.size(); ++i)
            PicPos[i] = OptionInt(Album.Get(), Option(PicPosOptions[i]), 0) == 1 ? 1 : 0;
        Items << QStringLiteral("Destinations");
        ItemPages.push_back(1);
    }
    // Items and ItemPages must grow together, since the position of a caption is used to look up
    // its page.
    Items << QStringLiteral("Thumbnails") << QStringLiteral("Categories");
    ItemPages.push_back(2);
    ItemPages.push_back(3);
    ThumbSize = OptionInt(Album.Get(), QStringLiteral("ThumbSize"), 20);
    const Variant format = Album->GetOption(QStringLiteral("ThumbFormat"));
    Thumbs.Preset(format.IsEmpty() || format.IsNull() ? QString() : format.AsString(),
                  OptionInt(Album.Get(), QStringLiteral("ThumbBits"), 0),
                  OptionInt(Album.Get(), QStringLiteral("ThumbCompress"), 0));
    HighQuality = OptionInt(Album.Get(), QStringLiteral("ThumbQuality"), 0) != 0;
    for (size_t i = 0; i < Use.size(); ++i)
        Use[i] = OptionBool(Album.Get(), Option(UseOptions[i]));
    CurrentPage = 0;
    ReadOnly = Album->IsReadOnly();
}

// Returns true when the dialog may close. A read-only album closes without a check or a write;
// with no category selected the user gets a message, CurrentPage moves to the categories and the
// dialog stays open.
bool TAlbumSettingsLogic::OkClick()
{
    if (ReadOnly)
        return true;
    if (std::find(Use.begin(), Use.end(), true) == Use.end()) {
        CurrentPage = 3;
        GetDialogService().MessageBox(QStringLiteral("You must select at least one category."), mdtInformation, mbOK,
                                      0, 0);
        return false;
    }
    // BeginUpdate encloses the undo operation, and both are closed in reverse order on success and
    // on an exception. BeginCompoundOperation stands outside the inner try, so if it throws,
    // EndUpdate runs but no operation is ended that never began.
    Album->BeginUpdate();
    try {
        if (Undo)
            Undo->BeginCompoundOperation(Album.Get(), 1, uoProperties, WordFalse);
        try {
            Album->SetAttribute(QStringLiteral("Name"), TextToValueLocal(Title, vxString));
            Album->SetAttribute(QStringLiteral("Description"), TextToValueLocal(Description, vxString));
            if (HasStorage)
                for (size_t i = 0; i < PicPos.size(); ++i)
                    Album->SetOption(Option(PicPosOptions[i]), Variant(int32_t(PicPos[i] == 1 ? 1 : 0)));
            Album->SetOption(QStringLiteral("ThumbSize"), Variant(int32_t(ThumbSize)));
            Album->SetOption(QStringLiteral("ThumbFormat"), Variant(Thumbs.SelectedFormatText()));
            Album->SetOption(QStringLiteral("ThumbBits"), Variant(int32_t(Thumbs.SelectedBits(24))));
            Album->SetOption(QStringLiteral("ThumbCompress"), Variant(int32_t(Thumbs.SelectedCompression(0))));
            Album->SetOption(QStringLiteral("ThumbQuality"), Variant(int32_t(HighQuality ? 1 : 0)));
            bool changed = false;
            for (size_t i = 0; i < Use.size(); ++i) {
                const QString name = Option(UseOptions[i]);
                // The old value must be read before SetOption overwrites it. Once one category
                // differs, changed stays true and the remaining ones are just written.
                if (!changed)
                    changed = OptionBool(Album.Get(), name) != Use[i];
                Album->SetOption(name, Variant(Use[i]));
            }
            // Reached after the last write, so an exception above leaves the flag untouched.
            CategoriesChanged = changed;
        } catch (...) {
            if (Undo)
                Undo->EndCompoundOperation(Album.Get());
            throw;
        }
        if (Undo)
            Undo->EndCompoundOperation(Album.Get());
    } catch (...) {
        Album->EndUpdate();
        throw;
    }
    Album->EndUpdate();
    return true;
}

// Can be called repeatedly: done and both destructors come here, and locked_ lets the first call
// through. The flag is cleared before Unlock, so even a throwing Unlock is not attempted a second
// time.
void TAlbumSettingsLogic::FormClose()
{
    if (!locked_)
        return;
    locked_ = false;
    Album->Unlock();
}

// ---------------------------------------------------------------------------------------
// The form

TAlbumSettingsDlg::TAlbumSettingsDlg(QWidget* Owner, IOrvelaDatabase* Album) : QDialog(Owner), Logic(Album)
{
    setObjectName(QStringLiteral("AlbumSettingsDlg"));
    setWindowTitle(QStringLiteral("Photoalbum Preferences"));
    btnbarKategorie = new TXspSkinButtonsBar(this);
    btnbarKategorie->setObjectName(QStringLiteral("btnbarKategorie"));
    btnbarKategorie->setFixedWidth(120);
    Pages = new QStackedWidget(this);
    // Panels are added in page order, which makes the index in the stack equal to the page number.
    auto panel = [this](const char* Name, int Index) {
        auto* p = new TXspSkinPanel(Pages);
        p->setObjectName(QLatin1String(Name));
        p->setProperty("ItemIndex", Index);
        Pages->addWidget(p);
        return p;
    };
    pnCommon = panel("pnCommon", 0);
    pnStorage = panel("pnStorage", 1);
    pnThumbs = panel("pnThumbs", 2);
    pnCategories = panel("pnCategories", 3);

    // Common
    txtCommonTitle = new QLineEdit(pnCommon);
    txtCommonTitle->setObjectName(QStringLiteral("txtCommonTitle"));
    txtCommonTitle->setMaxLength(128);
    txtCommonDescription = new QPlainTextEdit(pnCommon);
    txtCommonDescription->setObjectName(QStringLiteral("txtCommonDescription"));
    lblFileName = new QLabel(pnCommon);
    lblAlbumType = new QLabel(pnCommon);
    auto* common = new QFormLayout(pnCommon);
    common->addRow(QStringLiteral("&Title:"), txtCommonTitle);
    common->addRow(QStringLiteral("&Description:"), txtCommonDescription);
    common->addRow(QStringLiteral("File name:"), lblFileName);
    common->addRow(QStringLiteral("Album type:"), lblAlbumType);

    // Destinations
    auto* storageLayout = new QVBoxLayout(pnStorage);
    auto* folderBox = new QGroupBox(QStringLiteral("Album folder"), pnStorage);
    lblFolder = new QLabel(folderBox);
    auto* folderLayout = new QFormLayout(folderBox);
    folderLayout->addRow(QStringLiteral("Folder:"), lblFolder);
    storageLayout->addWidget(folderBox);
    auto* save = new QGroupBox(QStringLiteral("Save new pictures"), pnStorage);
    auto* grid = new QGridLayout(save);
    const char* rows[] = {"From local hard drive:", "From removable medium:", "From network drive:"};
    for (int i = 0; i < 3; ++i) {
        // All radio buttons here share one parent, and Qt would treat them as a single exclusive
        // set. A group per row lets each source have its own choice.
        auto* group = new QButtonGroup(save);
        rbStorageDestA[size_t(i)] = new QRadioButton(QStringLiteral("In album folder"), save);
        rbStorageDestA[size_t(i)]->setObjectName(QStringLiteral("rbStorageDest%1a").arg(i + 1));
        rbStorageDestB[size_t(i)] = new QRadioButton(QStringLiteral("In original location"), save);
        rbStorageDestB[size_t(i)]->setObjectName(QStringLiteral("rbStorageDest%1b").arg(i + 1));
        group->addButton(rbStorageDestA[size_t(i)]);
        group->addButton(rbStorageDestB[size_t(i)]);
        grid->addWidget(new QLabel(QLatin1String(rows[i]), save), i, 0);
        grid->addWidget(rbStorageDestA[size_t(i)], i, 1);
        grid->addWidget(rbStorageDestB[size_t(i)], i, 2);
    }
    // Shows a fixed rule: pictures from external devices go to the album folder. No option belongs
    // to this row, hence it is checked, disabled and not kept as a member.
    auto* external = new QRadioButton(QStringLiteral("In album folder"), save);
    external->setChecked(true);
    external->setEnabled(false);
    grid->addWidget(new QLabel(QStringLiteral("From external device:"), save), 3, 0);
    grid->addWidget(external, 3, 1);
    storageLayout->addWidget(save);
    storageLayout->addStretch(1);

    // Thumbnails
    auto* thumbsLayout = new QVBoxLayout(pnThumbs);
    auto* create = new QGroupBox(QStringLiteral("Create thumbnails"), pnThumbs);
    txtThumbsSize = new QSpinBox(create);
    txtThumbsSize->setObjectName(QStringLiteral("txtThumbsSize"));
    // QSpinBox clamps what it is given, so a stored size of 10 appears as 20, and OK then saves
    // 20. The lower limit equals the default FormShow uses for a missing option.
    txtThumbsSize->setRange(20, 999);
    cbThumbsFormat = new TXspSkinComboBox(create);
    cbThumbsFormat->setObjectName(QStringLiteral("cbThumbsFormat"));
    cbThumbsBits = new TXspSkinComboBox(create);
    cbThumbsBits->setObjectName(QStringLiteral("cbThumbsBits"));
    cbThumbsCompr = new TXspSkinComboBox(create);
    cbThumbsCompr->setObjectName(QStringLiteral("cbThumbsCompr"));
    chkThumbsHighQuality = new TXspSkinCheckRadioBox(create);
    chkThumbsHighQuality->setObjectName(QStringLiteral("chkThumbsHighQuality"));
    chkThumbsHighQuality->setText(QStringLiteral("High quality (slower)"));
    auto* thumbsForm = new QFormLayout(create);
    thumbsForm->addRow(QStringLiteral("Size (pixels):"), txtThumbsSize);
    thumbsForm->addRow(QStringLiteral("Graphics format:"), cbThumbsFormat);
    thumbsForm->addRow(QStringLiteral("Color depth:"), cbThumbsBits);
    thumbsForm->addRow(QStringLiteral("Compression:"), cbThumbsCompr);
    thumbsForm->addRow(QString(), chkThumbsHighQuality);
    thumbsLayout->addWidget(create);
    thumbsLayout->addStretch(1);
    combos_ = std::make_unique<TCascadeCombos>(Logic.Thumbs, cbThumbsFormat, cbThumbsBits, cbThumbsCompr);

    // Categories
    auto* catLayout = new QVBoxLayout(pnCategories);
    catLayout->addWidget(new QLabel(QStringLiteral("Use the following categories to organize your pictures:"),
                                    pnCategories));
    auto box = [this](const char* Name, const char* Caption) {
        auto* b = new TXspSkinCheckRadioBox(pnCategories);
        b->setObjectName(QLatin1String(Name));
        b->setText(QLatin1String(Caption));
        return b;
    };
    chkCatTags = box("chkCatTags", "Themes");
    chkCatFolders = box("chkCatFolders", "Folders");
    chkCatRoutes = box("chkCatRoutes", "Routes");
    chkCatProjects = box("chkCatProjects", "Projects");
    for (QWidget* w : {static_cast<QWidget*>(chkCatTags), static_cast<QWidget*>(chkCatFolders),
                       static_cast<QWidget*>(chkCatRoutes), static_cast<QWidget*>(chkCatProjects)})
        catLayout->addWidget(w);
    catLayout->addStretch(1);

    auto* body = new QHBoxLayout;
    body->addWidget(btnbarKategorie);
    body->addWidget(Pages, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(body, 1);
    // Creates the three buttons and sets the members, so it must come before the connects below.
    main->addLayout(DialogButtonRow(this, btnOK, btnCancel, &btnHelp));
    resize(560, 380);

    btnbarKategorie->OnItemClick = [this](QObject*, int, int Item) {
        Logic.ChooseItem(Item);
        ShowPage(Logic.CurrentPage);
    };
    // OK goes through the dialog's own OkClick rather than straight to accept, because saving can
    // refuse to close.
    connect(btnOK, &QPushButton::clicked, this, &TAlbumSettingsDlg::OkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(AlbumSettingsHelpContext); });
}

// Detaches the change callback first, so that Logic.Thumbs cannot call into the form while it is
// being torn down, then releases the lock if done has not run.
TAlbumSettingsDlg::~TAlbumSettingsDlg()
{
    Logic.Thumbs.OnChange = nullptr;
    Logic.FormClose();
}

// Qt can send a show event more than once, for example after hiding and showing again. Loading
// again would take a second lock and discard what the user typed, hence shown_.
void TAlbumSettingsDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!shown_)
        FormShow();
}

void TAlbumSettingsDlg::FormShow()
{
    shown_ = true;
    Logic.FormShow();
    txtCommonTitle->setText(Logic.Title);
    txtCommonDescription->setPlainText(Logic.Description);
    // Long paths are shortened in the middle to 360 pixels, which keeps the drive and the file
    // name readable.
    lblFileName->setText(lblFileName->fontMetrics().elidedText(Logic.FileName, Qt::ElideMiddle, 360));
    lblAlbumType->setText(Logic.AlbumType);
    lblFolder->setText(lblFolder->fontMetrics().elidedText(Logic.AlbumFolder, Qt::ElideMiddle, 360));
    for (size_t i = 0; i < 3; ++i) {
        rbStorageDestA[i]->setChecked(Logic.PicPos[i] != 1);
        rbStorageDestB[i]->setChecked(Logic.PicPos[i] == 1);
    }
    txtThumbsSize->setValue(int(Logic.ThumbSize));
    combos_->Show();
    chkThumbsHighQuality->setChecked(Logic.HighQuality);
    chkCatTags->setChecked(Logic.Use[0]);
    chkCatFolders->setChecked(Logic.Use[1]);
    chkCatRoutes->setChecked(Logic.Use[2]);
    chkCatProjects->setChecked(Logic.Use[3]);
    // The bar is built here and not in the constructor, because the list of items depends on the
    // loaded album. It has to be filled before ShowPage presses one of its buttons.
    TspButtonsBarSection section;
    section.Caption = QStringLiteral("General");
    for (const QString& item : Logic.Items)
        section.Items.append({item, QString(), -1});
    btnbarKategorie->Sections = {section};
    btnbarKategorie->RebuildSections();
    btnbarKategorie->SetOpenSection(0);
    ShowPage(0);
    // Disables the pages instead of the dialog: a read-only album can still be browsed through the
    // bar and closed with either button.
    for (QWidget* p : {static_cast<QWidget*>(pnCommon), static_cast<QWidget*>(pnStorage),
                       static_cast<QWidget*>(pnThumbs), static_cast<QWidget*>(pnCategories)})
        p->setEnabled(!Logic.ReadOnly);
}

// Page indexes the array unchecked and must be 0 to 3. Keeps the logic, the stack and the pressed
// button in step, whether the change came from a click or from a failed check in OkClick.
void TAlbumSettingsDlg::ShowPage(int Page)
{
    Logic.CurrentPage = Page;
    QWidget* panels[] = {pnCommon, pnStorage, pnThumbs, pnCategories};
    Pages->setCurrentWidget(panels[Page]);
    SetDownButton(btnbarKategorie, Logic.ItemOfPage(Page));
}

// Must run before Logic.OkClick, which sees the fields and not the controls. Format, color depth
// and compression are not copied here; OkClick takes them from Logic.Thumbs.
void TAlbumSettingsDlg::ReadControls()
{
    Logic.Title = txtCommonTitle->text();
    // QPlainTextEdit has no length limit of its own, unlike the title edit, so the text is cut to
    // 1024 characters here.
    Logic.Description = txtCommonDescription->toPlainText().left(1024);
    for (size_t i = 0; i < 3; ++i)
        Logic.PicPos[i] = rbStorageDestA[i]->isChecked() ? 0 : 1;
    Logic.ThumbSize = txtThumbsSize->value();
    Logic.HighQuality = chkThumbsHighQuality->isChecked();
    Logic.Use = {chkCatTags->isChecked(), chkCatFolders->isChecked(), chkCatRoutes->isChecked(),
                 chkCatProjects->isChecked()};
}

void TAlbumSettingsDlg::OkClick()
{
    ReadControls();
    // Stays false unless Logic.OkClick returns true, so a save that ends without a result keeps
    // the dialog open with the user's input. ShowPage then follows CurrentPage, which is 3 after
    // the missing category message.
    bool close = false;
    RunCommand([&] { close = Logic.OkClick(); });
    if (close)
        accept();
    else
        ShowPage(Logic.CurrentPage);
}

// QDialog ends accept and reject here, so OK and Cancel both release the album before the modal
// call returns.
void TAlbumSettingsDlg::done(int Result)
{
    Logic.FormClose();
    QDialog::done(Result);
}

// CategoriesChanged is overwritten after Cancel too. A true result means closed with OK, not that
// something was written: for a read-only album OK saves nothing.
bool ExecuteAlbumSettingsDialog(QWidget* Owner, IOrvelaDatabase* Album, bool& CategoriesChanged)
{
    TAlbumSettingsDlg dlg(Owner, Album);
    const bool ok = RunModal(dlg) == QDialog::Accepted;
    CategoriesChanged = dlg.Logic.CategoriesChanged;
    return ok;
}
