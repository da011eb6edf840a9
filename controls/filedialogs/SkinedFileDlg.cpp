/*
 * Builds the skinned dialog for opening and saving files, together with its enlarged preview and
 * the sample window for skin files. State holds the options, filters, conversion choices and
 * resulting names; handlers pass the user's input to it, and UpdateControls and
 * FillConversionControls carry its answers back to the widgets. The file list leads the rest: a
 * new root or selection updates the name field, replaces the preview and refreshes the buttons.
 * Options, skin, player and filter have to be set before exec, because the first show lays out the
 * panels by the options and picks the start folder. Closing remembers the folder after OK and
 * gives the audio player its former handler back.
 */
#include "controls/filedialogs/SkinedFileDlg.h"

#include "controls/acquire/WiaComp.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/InitialDirs.h"
#include "controls/filedialogs/FileDialogSupport.h"
#include "controls/skin/ImageListAccess.h"
#include "common/graphics/KorGraphicHelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A static inside a function is constructed on first use, so setting a factory does not depend on
// the order in which globals are initialised.
TWiaManagerFactory& WiaFactory()
{
    static TWiaManagerFactory factory;
    return factory;
}

// Returns the widget with its own type, so creating, naming and skinning fit into one expression.
// The type needs a SetSkinData method; the plain QLineEdit fields have none and are marked with
// SetSkinDataName instead.
template <class T>
T* Named(T* Widget, const char* Name, TspSkinData* Skin)
{
    Widget->setObjectName(QLatin1String(Name));
    Widget->SetSkinData(Skin);
    return Widget;
}

TXspSkinStdLabel* Label(QWidget* Parent, const char* Name, const QString& Text, TspSkinData* Skin)
{
    auto* l = Named(new TXspSkinStdLabel(Parent), Name, Skin);
    // By default Qt guesses the format and would render text that looks like markup as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(Text);
    return l;
}

TXspSkinButton* Button(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin)
{
    auto* b = Named(new TXspSkinButton(Parent), Name, Skin);
    b->setText(Caption);
    b->setFixedSize(75, 25);
    return b;
}

TXspSkinButton* ToolButton(QWidget* Parent, const char* Name, const QString& Hint, TspSkinData* Skin)
{
    auto* b = Named(new TXspSkinButton(Parent), Name, Skin);
    b->setToolTip(Hint);
    b->setFixedSize(25, 21);
    // Without a focus policy a click leaves the keyboard focus where it was, in the file list or
    // the name field.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

TXspSkinPanel* Panel(QWidget* Parent, const char* Name, TspSkinData* Skin)
{
    auto* p = Named(new TXspSkinPanel(Parent), Name, Skin);
    p->setFrameShape(QFrame::NoFrame);
    return p;
}

// The same image serves twice: PaintPreview draws it in the preview box, and ShowErrorImage wraps
// it in a graphic for the enlarged preview.
QImage ErrorImage()
{
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32).toImage();
}

} // namespace

void SetFileDialogWiaManagerFactory(TWiaManagerFactory Factory)
{
    // An empty factory brings back the plain TWiaManager in WiaManager(). A dialog that has
    // already created its manager keeps it.
    WiaFactory() = std::move(Factory);
}

// ---------------------------------------------------------------------------------------
// Enlarged preview

TSkinedFileDialogPreview::TSkinedFileDialogPreview(QWidget* Owner)
    : QDialog(Owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), spSkinData(new TspSkinData),
      ownSkin_(spSkinData)
{
    setObjectName(QStringLiteral("SkinedFileDialogPreview"));
    setWindowTitle(QStringLiteral("Preview"));
    imgPreview = new QWidget(this);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    // The picture area is a plain widget without a paint handler of its own; eventFilter catches
    // its paint events and draws there.
    imgPreview->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(imgPreview);
    spSkinData->Bind(this);
}

TSkinedFileDialogPreview::~TSkinedFileDialogPreview()
{
    ReleaseOwnSkin(this);
}

void TSkinedFileDialogPreview::SetPicture(const QImage& Picture)
{
    picture_ = Picture;
    // Only schedules a repaint. With a null picture eventFilter steps aside and the area keeps its
    // ordinary background.
    imgPreview->update();
}

void TSkinedFileDialogPreview::keyPressEvent(QKeyEvent* Event)
{
    // All three keys just close the window; btnPreviewClick ignores the result, so accepting on
    // Escape makes no difference.
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter || Event->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(Event);
}

bool TSkinedFileDialogPreview::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == imgPreview && Event->type() == QEvent::Paint && !picture_.isNull()) {
        QPainter p(imgPreview);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The decoded picture may be larger or smaller than the window, so it is fitted again at
        // each paint and follows the widget's current size.
        p.drawImage(FitPreviewRect(picture_.size(), imgPreview->size()), picture_);
        // Returning true ends the event here, so the widget's own paint handler does not run after
        // the picture is drawn.
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------------------
// Skin preview window

TSkinPreviewForm::TSkinPreviewForm(QWidget* Parent, TspSkinData* Skin) : QFrame(Parent)
{
    // The sample controls take the skin passed in, which for the dialog is dskPreviewSkinData and
    // not its own skin. Loading a skin file therefore restyles this window and leaves the dialog
    // as it is.
    setObjectName(QStringLiteral("SkinPreviewForm"));
    setWindowTitle(QStringLiteral("Preview"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    Button = Named(new TXspSkinButton(this), "Button", Skin);
    Button->setText(QStringLiteral("Button"));
    Button->setGeometry(25, 20, 100, 25);
    CheckBox = Named(new TXspSkinCheckRadioBox(this), "CheckBox", Skin);
    CheckBox->setText(QStringLiteral("CheckBox"));
    CheckBox->setGeometry(25, 60, 100, 17);
    Edit = new QLineEdit(this);
    Edit->setObjectName(QStringLiteral("Textbox"));
    SetSkinDataName(Edit, QStringLiteral("edit"));
    Edit->setText(QStringLiteral("Textbox"));
    Edit->setGeometry(25, 100, 100, 21);
    // Out of reach of the user, but drawn as the skin draws enabled controls (a disabled
    // window would grey them).
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Button), static_cast<QWidget*>(CheckBox),
                       static_cast<QWidget*>(Edit)}) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setFocusPolicy(Qt::NoFocus);
    }
    // Stays hidden until ShowPreview has loaded a skin file successfully.
    hide();
    Skin->Bind(this);
}

// ---------------------------------------------------------------------------------------
// The dialog

TSkinedFileDialog::TSkinedFileDialog(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), spSkinData(new TspSkinData),
      dskPreviewSkinData(new TspSkinData), ownSkin_(spSkinData), ownPreviewSkin_(dskPreviewSkinData)
{
    // Building the dialog and filling its first folder count as one wait. The cursor set here is
    // taken back at the end of FormShow, or in the destructor when the dialog was never shown;
    // busyCursor_ makes sure the override is removed exactly once.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busyCursor_ = true;
    setObjectName(QStringLiteral("SkinedFileDialog"));
    setWindowTitle(QStringLiteral("Open File"));
    TspSkinData* skin = spSkinData;

    // Left
    pnLeft = Panel(this, "pnLeft", skin);
    pnLeft->setFixedWidth(96);
    lblSearchIn = Label(pnLeft, "lblSearchIn", QStringLiteral("Search in:"), skin);
    lblSearchIn->setGeometry(8, 16, 81, 16);
    bbSpecialFolders = Named(new TSkinShellButtonsBar(pnLeft), "bbSpecialFolders", skin);
    bbSpecialFolders->SetWordWrap(true);
    bbSpecialFolders->setGeometry(8, 40, 81, 345);
    bbSpecialFolders->Fill();

    // Middle
    pnCenter = Panel(this, "pnCenter", skin);
    pnCenter1 = Panel(pnCenter, "pnCenter1", skin);
    pnCenter1->setFixedHeight(37);
    shcbFolders = new TSkinShellComboBox(pnCenter1);
    shcbFolders->setObjectName(QStringLiteral("shcbFolders"));
    shcbFolders->SetSkinData(skin);
    shcbFolders->setFixedWidth(257);
    btnGoBack = ToolButton(pnCenter1, "btnGoBack", QStringLiteral("Goto last used folder"), skin);
    btnGoParent = ToolButton(pnCenter1, "btnGoParent", QStringLiteral("Up one level"), skin);
    btnCreateFolder = ToolButton(pnCenter1, "btnCreateFolder", QStringLiteral("Create new folder"), skin);
    btnViewStyle = Named(new TXspSkinMenuButton(pnCenter1), "btnViewStyle", skin);
    btnViewStyle->setToolTip(QStringLiteral("Change view"));
    btnViewStyle->setFixedSize(37, 21);
    btnViewStyle->setFocusPolicy(Qt::NoFocus);
    mnuViewStyle = new TXspSkinPopupMenu(btnViewStyle);
    mnuViewStyle->setObjectName(QStringLiteral("mnuViewStyle"));
    mnuSymbols = mnuViewStyle->addAction(QStringLiteral("&symbols"));
    mnuList = mnuViewStyle->addAction(QStringLiteral("&List"));
    mnuDetails = mnuViewStyle->addAction(QStringLiteral("&Details"));
    for (QAction* a : {mnuSymbols, mnuList, mnuDetails})
        a->setCheckable(true);
    // Matches the vsList style given to the file list below. The three entries are not in an
    // action group, so SetViewStyle has to keep just one of them checked.
    mnuList->setChecked(true);
    btnViewStyle->setMenu(mnuViewStyle);
    // A click anywhere on the button opens the menu; the button has no action of its own.
    btnViewStyle->setPopupMode(QToolButton::InstantPopup);
    auto* row1 = new QHBoxLayout(pnCenter1);
    row1->setContentsMargins(0, 8, 0, 8);
    row1->setSpacing(4);
    row1->addWidget(shcbFolders);
    row1->addWidget(btnGoBack);
    row1->addWidget(btnGoParent);
    row1->addWidget(btnCreateFolder);
    row1->addWidget(btnViewStyle);
    row1->addStretch(1);
    SetDialogButtonImage(btnGoBack, nullptr, -1, style()->standardIcon(QStyle::SP_ArrowBack));
    SetDialogButtonImage(btnGoParent, nullptr, -1, style()->standardIcon(QStyle::SP_FileDialogToParent));
    SetDialogButtonImage(btnCreateFolder, nullptr, -1, style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    SetDialogButtonImage(btnViewStyle, nullptr, -1, style()->standardIcon(QStyle::SP_FileDialogListView));

    pnCenter2 = Panel(pnCenter, "pnCenter2", skin);
    pnCenter2->setMinimumHeight(100);
    shvFolders = new TSkinShellListView(pnCenter2);
    shvFolders->setObjectName(QStringLiteral("shvFolders"));
    shvFolders->SetSkinData(skin);
    // Hidden entries are requested too; which of the entries are shown is then decided one by one
    // in OnAddFolder.
    shvFolders->SetObjectTypes(ShellObjectBit(otFolders) | ShellObjectBit(otNonFolders) |
                               ShellObjectBit(otIncludeHidden));
    shvFolders->SetViewStyle(vsList);
    auto* row2 = new QVBoxLayout(pnCenter2);
    row2->setContentsMargins(0, 0, 0, 0);
    row2->addWidget(shvFolders);

    pnCenter3 = Panel(pnCenter, "pnCenter3", skin);
    pnCenter3->setFixedHeight(69);
    lblFileName = Label(pnCenter3, "lblFileName", QStringLiteral("File name:"), skin);
    txtFileName = new QLineEdit(pnCenter3);
    txtFileName->setObjectName(QStringLiteral("txtFileName"));
    SetSkinDataName(txtFileName, QStringLiteral("edit"));
    lblFileName->setBuddy(txtFileName);
    lblFilter = Label(pnCenter3, "lblFilter", QStringLiteral("File type:"), skin);
    cbFilter = Named(new TXspSkinComboBox(pnCenter3), "cbFilter", skin);
    cbFilter->setEditable(false);
    cbFilter->Loaded();
    lblFilter->setBuddy(cbFilter);
    btnOk = Button(pnCenter3, "btnOk", QStringLiteral("Open"), skin);
    btnCancel = Button(pnCenter3, "btnCancel", QStringLiteral("Cancel"), skin);
    auto* grid = new QGridLayout(pnCenter3);
    grid->setContentsMargins(0, 6, 0, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(lblFileName, 0, 0);
    grid->addWidget(txtFileName, 0, 1);
    grid->addWidget(btnOk, 0, 2);
    grid->addWidget(lblFilter, 1, 0);
    grid->addWidget(cbFilter, 1, 1);
    grid->addWidget(btnCancel, 1, 2);
    grid->setColumnStretch(1, 1);
    // One label column in both panels, so that the name field and the compression list
    // start at the same place.
    for (QWidget* l : {static_cast<QWidget*>(lblFileName), static_cast<QWidget*>(lblFilter)})
        l->setFixedWidth(80);

    pnCenter4 = Panel(pnCenter, "pnCenter4", skin);
    pnCenter4->setFixedHeight(33);
    chkReadOnly = Named(new TXspSkinCheckRadioBox(pnCenter4), "chkReadOnly", skin);
    chkReadOnly->setText(QStringLiteral("Open write-protected"));
    auto* row4 = new QHBoxLayout(pnCenter4);
    // 80 pixels of label column plus 8 of spacing in the panel above, so the check box starts
    // exactly under the name field.
    row4->setContentsMargins(88, 0, 0, 0);
    row4->addWidget(chkReadOnly);

    pnCenter5 = Panel(pnCenter, "pnCenter5", skin);
    pnCenter5->setFixedHeight(138);
    lblConvert = Label(pnCenter5, "lblConvert", QStringLiteral("Color depth:"), skin);
    cbConvert = Named(new TXspSkinComboBox(pnCenter5), "cbConvert", skin);
    cbConvert->Loaded();
    lblCompress = Label(pnCenter5, "lblCompress", QStringLiteral("Compression:"), skin);
    cbCompress = Named(new TXspSkinComboBox(pnCenter5), "cbCompress", skin);
    cbCompress->Loaded();
    lblQuality = Label(pnCenter5, "lblQuality", QString::fromUtf8(SQualityLabel), skin);
    slQuality = Named(new TXspSkinSlider(Qt::Horizontal, pnCenter5), "slQuality", skin);
    // Starting values only; FillConversionControls replaces them with the range and position held
    // in State when the format has a quality setting.
    slQuality->setRange(10, 100);
    slQuality->setValue(80);
    lblLowQuality = Label(pnCenter5, "lblLowQuality", QStringLiteral("Lower quality / smaller file"), skin);
    lblHighQuality = Label(pnCenter5, "lblHighQuality", QStringLiteral("Higher quality / bigger file"), skin);
    lblHighQuality->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* grid5 = new QGridLayout(pnCenter5);
    grid5->setContentsMargins(0, 4, 0, 4);
    grid5->setHorizontalSpacing(8);
    grid5->setVerticalSpacing(6);
    grid5->addWidget(lblConvert, 0, 0);
    grid5->addWidget(cbConvert, 0, 1, 1, 2);
    grid5->addWidget(lblCompress, 1, 0);
    grid5->addWidget(cbCompress, 1, 1, 1, 2);
    grid5->addWidget(lblQuality, 2, 0, 1, 3);
    grid5->addWidget(slQuality, 3, 0, 1, 3);
    grid5->addWidget(lblLowQuality, 4, 0, 1, 2);
    grid5->addWidget(lblHighQuality, 4, 2);
    for (QWidget* l : {static_cast<QWidget*>(lblConvert), static_cast<QWidget*>(lblCompress)})
        l->setFixedWidth(80);
    grid5->setColumnStretch(1, 1);
    cbConvert->setFixedWidth(260);
    cbCompress->setFixedWidth(260);

    auto* center = new QVBoxLayout(pnCenter);
    center->setContentsMargins(0, 0, 0, 0);
    center->setSpacing(0);
    center->addWidget(pnCenter1);
    center->addWidget(pnCenter2, 1);
    center->addWidget(pnCenter3);
    center->addWidget(pnCenter4);
    center->addWidget(pnCenter5);

    // Right
    pnCenterBorder = Panel(this, "pnCenterBorder", skin);
    pnCenterBorder->setFixedWidth(9);
    pnRight = Panel(this, "pnRight", skin);
    pnRight->setFixedWidth(141);
    chkPreview = Named(new TXspSkinCheckRadioBox(pnRight), "chkPreview", skin);
    chkPreview->setText(QStringLiteral("Preview"));
    chkPreview->setChecked(true);
    chkPreview->setGeometry(0, 12, 100, 17);
    btnPreview = ToolButton(pnRight, "btnPreview", QStringLiteral("Show enlarged preview"), skin);
    btnPreview->setGeometry(112, 10, 25, 21);
    SetDialogButtonImage(btnPreview, nullptr, -1, style()->standardIcon(QStyle::SP_FileDialogContentsView));
    bvPreview = Named(new TXspSkinBevel(pnRight), "bvPreview", skin);
    bvPreview->setFrameShape(QFrame::Box);
    bvPreview->setFrameShadow(QFrame::Sunken);
    bvPreview->setGeometry(0, 40, 137, 250);
    pbPreview = new QWidget(pnRight);
    pbPreview->setObjectName(QStringLiteral("pbPreview"));
    // Lies 2 pixels inside the bevel on each side: 137 - 4 = 133 wide and 250 - 4 = 246 high.
    // LayoutPanels keeps the same inset when it changes the height.
    pbPreview->setGeometry(2, 42, 133, 246);
    pbPreview->installEventFilter(this);
    imgPreviewError = ErrorImage();
    tbAudioPreview = Named(new TXspSkinToolBar(pnRight), "tbAudioPreview", skin);
    tbAudioPreview->setGeometry(2, 42, 133, 26);
    tbbPlay = Named(new TXspSkinSpeedButton(tbAudioPreview), "tbbPlay", skin);
    tbbPlay->setToolTip(QStringLiteral("Play"));
    tbbPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    tbbPause = Named(new TXspSkinSpeedButton(tbAudioPreview), "tbbPause", skin);
    tbbPause->setToolTip(QStringLiteral("Pause"));
    tbbPause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    tbbStop = Named(new TXspSkinSpeedButton(tbAudioPreview), "tbbStop", skin);
    tbbStop->setToolTip(QStringLiteral("Stop"));
    tbbStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    for (TXspSkinSpeedButton* b : {tbbPlay, tbbPause, tbbStop})
        tbAudioPreview->AddControl(b);
    tbAudioPreview->hide();
    btnReadPhotos = Button(pnRight, "btnReadPhotos", QStringLiteral("Read photos"), skin);
    btnReadPhotos->setFixedSize(137, 25);
    chkSubFolders = Named(new TXspSkinCheckRadioBox(pnRight), "chkSubFolders", skin);
    chkSubFolders->setText(QStringLiteral("Incl. subfolders"));

    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 9, 0);
    main->setSpacing(0);
    main->addWidget(pnLeft);
    main->addWidget(pnCenter, 1);
    main->addWidget(pnCenterBorder);
    main->addWidget(pnRight);
    resize(650, baseHeight_);

    // OK is the one default button. With auto-default switched off, Cancel does not take that role
    // over when it receives the focus.
    btnOk->setDefault(true);
    btnOk->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    // Events
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnReadPhotos, &QPushButton::clicked, this, [this] { btnReadPhotosClick(); });
    connect(btnPreview, &QPushButton::clicked, this, [this] { btnPreviewClick(); });
    connect(btnGoBack, &QPushButton::clicked, this, [this] {
        shvFolders->GoBack();
        shvFolders->setFocus();
    });
    connect(btnGoParent, &QPushButton::clicked, this, [this] {
        shvFolders->GoUp();
        shvFolders->setFocus();
    });
    connect(btnCreateFolder, &QPushButton::clicked, this, [this] {
        shvFolders->CreateNewFolder();
        shvFolders->setFocus();
    });
    connect(mnuSymbols, &QAction::triggered, this, [this] { SetViewStyle(vsIcon); });
    connect(mnuList, &QAction::triggered, this, [this] { SetViewStyle(vsList); });
    connect(mnuDetails, &QAction::triggered, this, [this] { SetViewStyle(vsReport); });
    // textChanged also reports text set by the program, so OK is judged anew when a selection or a
    // filter rewrites the name.
    connect(txtFileName, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    // activated is sent only for a choice made by the user, not for setCurrentIndex. Code that
    // changes the index itself has to call the handler, as SetFilterIndex does.
    connect(cbFilter, &QComboBox::activated, this, [this] { cbFilterChange(); });
    connect(cbConvert, &QComboBox::activated, this, [this] { cbConvertChange(); });
    connect(cbCompress, &QComboBox::activated, this, [this](int Index) {
        State.CompressionIndex = Index;
        UpdateControls();
    });
    connect(slQuality, &QSlider::valueChanged, this, [this](int Position) {
        // State takes the position first, because the label text is read back from it.
        State.SetQualityPosition(Position);
        lblQuality->setText(State.QualityLabel);
    });
    // Clearing comes first, since ShowPreview only adds. When the box has been unchecked
    // ShowPreview returns at once and the preview stays empty; when it has been checked the
    // selected file is loaded again.
    connect(chkPreview, &QCheckBox::toggled, this, [this] {
        ClearPreview();
        ShowPreview();
        pnRight->update();
    });
    connect(tbbPlay, &QToolButton::clicked, this, [this] {
        if (audioPlayer_)
            audioPlayer_->Play();
    });
    connect(tbbPause, &QToolButton::clicked, this, [this] {
        if (!audioPlayer_)
            return;
        // The button works as a toggle: pressed during a pause, it resumes playing.
        if (audioPlayer_->GetState() == gsPaused)
            audioPlayer_->Play();
        else
            audioPlayer_->Pause();
    });
    connect(tbbStop, &QToolButton::clicked, this, [this] {
        if (audioPlayer_)
            audioPlayer_->Stop();
    });
    bbSpecialFolders->OnFolderClick = [this](QObject*, TShellFolder* Folder) { OpenFolder(Folder); };
    shcbFolders->OnFolderClick = [this](QObject*, TShellFolder* Folder) { OpenFolder(Folder); };
    // The list asks here for each entry whether to show it. A changed filter or mask therefore has
    // no visible effect until shvFolders->Refresh() runs, which is why SetFilter, cbFilterChange
    // and the mask case in btnOkClick call it.
    shvFolders->OnAddFolder = [this](QObject*, TShellFolder* Folder, bool& CanAdd) {
        CanAdd = State.ShowsItem(Folder->GetFileName(), (Folder->GetAttributes() & sfaFolder) != 0);
    };
    // The file list is the authority on the current folder. The combo box, the folder bar and the
    // typed path all just change its root, and everything that depends on the folder follows from
    // this one place.
    shvFolders->OnRootChanged = [this](QObject*) {
        shcbFolders->SetFolder(shvFolders->Root());
        SelectionChanged();
        UpdateControls();
    };
    shvFolders->OnDblClick = [this](QObject*) {
        // A double click on a folder is left to the list itself; only files confirm the dialog.
        if (SelectedRowIsFolder())
            return;
        if (State.Has(sfoPictureImport))
            btnReadPhotosClick();
        else
            btnOkClick();
    };
    connect(shvFolders->ReportView()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { SelectionChanged(); });
    // These are the widgets where Return and Escape must act on the whole dialog. The filter sees
    // the keys before the widgets do, so neither the lists nor the combo boxes can use them up
    // first.
    for (QWidget* w : std::initializer_list<QWidget*>{txtFileName, cbFilter, btnOk, btnCancel, shcbFolders,
                                                      shvFolders->ReportView(), shvFolders->ItemsView()})
        w->installEventFilter(this);

    shcbFolders->Loaded();
    spSkinData->Bind(this);
}

TSkinedFileDialog::~TSkinedFileDialog()
{
    // Reached with the flag still set only when the dialog is destroyed without having been shown.
    if (busyCursor_)
        QApplication::restoreOverrideCursor();
    // The installed handler captures this dialog, so it must be off the player before the dialog
    // is gone. After a normal close FormClose has done it already and the flag is false.
    if (audioPlayer_ && audioHandlerInstalled_)
        audioPlayer_->OnStateChange = savedAudioHandler_;
    // Deleted by hand because it uses the preview skin: left to its parent panel, it would be
    // deleted in the base destructor, after the member ownPreviewSkin_. Deleting a child also
    // removes it from its parent, so it is not deleted twice.
    delete skinPreviewForm_;
    ReleaseOwnSkin(this);
}

void TSkinedFileDialog::SetSkinData(TspSkinData* Skin)
{
    CopySkinData(Skin, spSkinData);
}

void TSkinedFileDialog::SetButtonImages(TXImageList* List)
{
    // The back button has no picture in this list and keeps the standard arrow from the
    // constructor.
    ButtonImages = List;
    SetDialogButtonImage(btnGoParent, List, FileDlgImageUp, style()->standardIcon(QStyle::SP_FileDialogToParent));
    SetDialogButtonImage(btnCreateFolder, List, FileDlgImageNewFolder,
                         style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    SetDialogButtonImage(btnViewStyle, List, FileDlgImageViewStyle,
                         style()->standardIcon(QStyle::SP_FileDialogListView));
    SetDialogButtonImage(btnPreview, List, FileDlgImagePreview,
                         style()->standardIcon(QStyle::SP_FileDialogContentsView));
}

void TSkinedFileDialog::SetSpecialFolderIcons(TXImageList* List)
{
    SpecialFolderIcons = List;
    bbSpecialFolders->SetCustomIcons(List);
}

void TSkinedFileDialog::SetAudioPlayer(TAudioPlayer* Player)
{
    // The player is borrowed, not owned, and may be null, which switches audio previews off. Call
    // this once per dialog, because the handler found on the player at this moment is the one put
    // back on closing.
    audioPlayer_ = Player;
    if (!Player)
        return;
    savedAudioHandler_ = Player->OnStateChange;
    audioHandlerInstalled_ = true;
    Player->OnStateChange = [this](TObject*) { AudioStateChanged(); };
}

void TSkinedFileDialog::AudioStateChanged()
{
    const bool active = audioPlayer_ && audioPlayer_->GetActive();
    tbAudioPreview->setEnabled(active);
    // Stopped allows only Play; running allows Pause and Stop; paused allows all three, as Pause
    // then resumes. An absent or inactive player disables the whole bar.
    const int state = active ? audioPlayer_->GetState() : gsInactive;
    tbbPlay->setEnabled(state == gsStopped || state == gsPaused);
    tbbPause->setEnabled(state == gsPaused || state == gsRunning);
    tbbStop->setEnabled(state == gsPaused || state == gsRunning);
}

void TSkinedFileDialog::SetFilter(const QString& Text)
{
    QString typed = txtFileName->text();
    // State receives the typed text by reference and may rewrite it, so the field is written back
    // further down. When State answers false, the list of filters and the field stay as they are.
    if (!State.SetFilter(Text, typed))
        return;
    // While the combo box is being emptied and refilled its index passes through values nobody
    // chose; the flag makes cbFilterChange ignore them.
    updating_ = true;
    cbFilter->clear();
    for (const TFileFilterEntry& entry : State.Entries())
        cbFilter->addItem(entry.Description);
    cbFilter->setCurrentIndex(State.FilterIndex());
    updating_ = false;
    txtFileName->setText(typed);
    shvFolders->Refresh();
    FillConversionControls();
    UpdateControls();
}

void TSkinedFileDialog::SetFilterIndex(int Index)
{
    if (Index >= int(State.Entries().size()))
        return;
    // Setting the index from code sends no activated signal, so the handler is called directly to
    // bring State, the file list and the conversion controls into line.
    cbFilter->setCurrentIndex(Index);
    cbFilterChange();
}

void TSkinedFileDialog::ClearFilters()
{
    QString typed = txtFileName->text();
    State.SetFilter(QString(), typed);
    cbFilter->clear();
}

bool TSkinedFileDialog::GetOpenReadOnly() const
{
    // The tick counts only while the option is set: without it the box is hidden, and a tick the
    // user cannot see must not reach the caller.
    return State.Has(sfoReadOnly) && chkReadOnly->isChecked();
}

bool TSkinedFileDialog::GetIncludeSubFolders() const
{
    return State.Has(sfoPictureImport) && chkSubFolders->isChecked();
}

void TSkinedFileDialog::cbFilterChange()
{
    if (updating_)
        return;
    QString typed = txtFileName->text();
    try {
        // May raise after having changed the typed text, so the field is written back and the list
        // refreshed on both paths. On failure this happens before the message is shown.
        State.SetFilterIndex(cbFilter->currentIndex(), typed);
    } catch (const Exception& e) {
        txtFileName->setText(typed);
        shvFolders->Refresh();
        ShowError(e.Message());
        UpdateControls();
        return;
    }
    txtFileName->setText(typed);
    shvFolders->Refresh();
    FillConversionControls();
    UpdateControls();
}

void TSkinedFileDialog::FillConversionControls()
{
    // Without a conversion object there is nothing to choose. SetFilter calls this method, so
    // State.Conversion has to be set before the filter.
    if (!State.Conversion)
        return;
    updating_ = true;
    cbConvert->clear();
    for (TGPPixelFormat f : State.PixelFormats)
        cbConvert->addItem(PixelFormatName(f));
    cbConvert->setCurrentIndex(State.PixelFormatIndex);
    cbCompress->clear();
    for (TKorCompressionType c : State.Compressions)
        cbCompress->addItem(CompressionTypeName(c));
    cbCompress->setCurrentIndex(State.CompressionIndex);
    lblQuality->setEnabled(State.QualityEnabled);
    slQuality->setEnabled(State.QualityEnabled);
    lblLowQuality->setEnabled(State.QualityEnabled);
    lblHighQuality->setEnabled(State.QualityEnabled);
    if (State.QualityEnabled) {
        // The range goes first, because a slider clamps its value to the current range: with the
        // old range 10 to 100, a position of 5 meant for a range of 0 to 20 would become 10.
        slQuality->setRange(State.QualityMin, State.QualityMax);
        slQuality->setValue(State.QualityPosition);
        lblQuality->setText(State.QualityLabel);
    }
    updating_ = false;
}

void TSkinedFileDialog::cbConvertChange()
{
    try {
        State.SetPixelFormatIndex(cbConvert->currentIndex());
    } catch (const Exception& e) {
        ShowError(e.Message());
    }
    // Runs after success and after failure. A new color depth can change the compressions and
    // quality on offer, and after an error the refill puts the combo box back to the index State
    // still holds.
    FillConversionControls();
    UpdateControls();
}

void TSkinedFileDialog::ShowError(const QString& Text)
{
    ShowFileDialogError(spSkinData, MessageImages, Text);
}

QList<int> TSkinedFileDialog::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : shvFolders->ReportView()->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model reports rows in no promised order; sorting makes the names in the field
    // and the files passed to the caller follow the list from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool TSkinedFileDialog::SelectedRowIsFolder() const
{
    const QList<int> rows = SelectedRows();
    // With nothing selected the answer is false, and OK then depends on the typed name alone.
    if (rows.isEmpty())
        return false;
    TShellFolder* folder = shvFolders->GetItem(shvFolders->SelectedRow());
    return folder && (folder->GetAttributes() & sfaFolder) != 0;
}

// Derives the state of the buttons and both conversion lists from the current data and keeps
// nothing of its own, so it can be called at any time. Call it after each change to the text,
// selection, root folder or preview.
void TSkinedFileDialog::UpdateControls()
{
    btnGoBack->setEnabled(shvFolders->CanGoBack());
    btnGoParent->setEnabled(shvFolders->Root() && !shvFolders->Root()->IsDesktop());
    btnPreview->setEnabled(previewGraphic_ != nullptr);
    // The rule for OK lives in State, which sees the typed text, whether a folder row is selected,
    // and the current folder.
    btnOk->setEnabled(State.CanConfirm(txtFileName->text(), SelectedRowIsFolder(), shvFolders->GetRootPath()));
    btnReadPhotos->setEnabled(!SelectedRows().isEmpty());
    // An index of -1 means that the list is empty or nothing in it is chosen, so there is nothing
    // to offer.
    cbConvert->setEnabled(cbConvert->currentIndex() >= 0);
    cbCompress->setEnabled(cbCompress->currentIndex() >= 0);
}

void TSkinedFileDialog::SetViewStyle(TViewStyle Style)
{
    shvFolders->SetViewStyle(Style);
    // A checkable action flips its own mark when clicked; setting all three again leaves one
    // checked even when the active style was picked a second time.
    mnuSymbols->setChecked(Style == vsIcon);
    mnuList->setChecked(Style == vsList);
    mnuDetails->setChecked(Style == vsReport);
    shvFolders->setFocus();
}

void TSkinedFileDialog::OpenFolder(TShellFolder* Folder)
{
    if (!Folder)
        return;
    try {
        // On success the list reports its new root through OnRootChanged, which updates the combo
        // box, preview and buttons, so nothing more is done here.
        shvFolders->SetRoot(Folder->Pidl());
    } catch (const Exception& e) {
        ShowError(e.Message());
    }
    shvFolders->setFocus();
}

void TSkinedFileDialog::SelectionChanged()
{
    // The old preview goes first, so that neither a picture nor sound of the previous file lasts
    // when the new selection has no preview.
    ClearPreview();
    const QList<int> rows = SelectedRows();
    if (rows.size() > 1) {
        QString text;
        for (int row : rows) {
            TShellFolder* folder = shvFolders->GetItem(row);
            // Folders in a multiple selection are left out. Selecting a.jpg, the folder b and
            // c.jpg gives "a.jpg" "c.jpg" with a space after each name.
            if (folder && (folder->GetAttributes() & sfaFolder) == 0)
                text += u'"' + folder->GetFileName() + QStringLiteral("\" ");
        }
        txtFileName->setText(text);
    } else if (rows.size() == 1) {
        TShellFolder* folder = shvFolders->GetItem(rows.first());
        // Selecting a single folder leaves the field alone, so a name typed for saving survives
        // while the user browses.
        if (folder && (folder->GetAttributes() & sfaFolder) == 0)
            txtFileName->setText(folder->GetFileName());
    }
    ShowPreview();
    pnRight->update();
    // Comes last because the preview button depends on the graphic that ShowPreview may just have
    // loaded.
    UpdateControls();
}

// Hands the decision to State.Ok and carries out the action it returns. FromNameField is true only
// when Return was pressed in the name field, which lets State tell a typed name from a confirmed
// selection.
void TSkinedFileDialog::btnOkClick(bool FromNameField)
{
    if (!btnOk->isEnabled())
        return;
    const bool folderRow = SelectedRowIsFolder();
    TFileDialogState::TOkAction action;
    try {
        // State asks its questions through the callback, which returns true for Yes only; closing
        // the message any other way counts as No.
        action = State.Ok(
            txtFileName->text(), folderRow, shvFolders->GetRootPath(),
            [this](const QString& Question) {
                return GetFileDialogQuestions().MessageBox(spSkinData, MessageImages, Question, mtWarning,
                                                           MsgDlgBtnBit(TMsgDlgBtn::Yes) | MsgDlgBtnBit(TMsgDlgBtn::No),
                                                           1) == MsgDlgBtnResult(TMsgDlgBtn::Yes);
            },
            FromNameField);
    } catch (const Exception& e) {
        ShowError(e.Message());
        return;
    }
    switch (action) {
    case TFileDialogState::okOpenFolder:
        if (TShellFolder* folder = shvFolders->GetSelectedFolder())
            OpenFolder(folder);
        break;
    case TFileDialogState::okOpenTypedFolder:
        try {
            // State leaves the typed folder as the first of its file names. value(0) gives an
            // empty string rather than failing when the list is empty.
            shvFolders->SetRootPath(State.FileNames.value(0));
        } catch (const Exception& e) {
            ShowError(e.Message());
            // After a failure the typed path stays in the field, so the user can correct it; it is
            // cleared only once the folder has opened.
            break;
        }
        txtFileName->clear();
        txtFileName->setFocus();
        break;
    case TFileDialogState::okApplyMask:
        // The typed text was a mask that State has already taken over; the refresh asks about each
        // entry again with the new mask.
        shvFolders->Refresh();
        txtFileName->clear();
        break;
    case TFileDialogState::okClose:
        accept();
        break;
    case TFileDialogState::okNothing:
    case TFileDialogState::okStay:
        break;
    }
}

// Closes without asking State.Ok, so the typed name and the filter play no part. Selected folders
// are passed on as well as files, in the order of the list.
void TSkinedFileDialog::btnReadPhotosClick()
{
    State.FileNames.clear();
    for (int row : SelectedRows())
        if (TShellFolder* folder = shvFolders->GetItem(row))
            State.FileNames << folder->GetPath();
    accept();
}

// ---- preview -------------------------------------------------------------------------

TWiaManager* TSkinedFileDialog::WiaManager()
{
    // Created only when the first camera path is previewed and then kept for the life of the
    // dialog. A failure is not remembered, so the next camera path tries again.
    if (!wia_) {
        try {
            wia_ = WiaFactory() ? WiaFactory()() : std::make_unique<TWiaManager>();
        } catch (const Exception&) {
            // Without a device manager camera paths are read as files, which fails.
        }
    }
    return wia_.get();
}

void TSkinedFileDialog::ClearPreview()
{
    previewGraphic_.reset();
    previewIsError_ = false;
    previewOriginalSize_ = QSize();
    if (audioPlayer_) {
        // Errors from the player are dropped here so that the rest of the preview is still
        // cleared.
        try {
            audioPlayer_->SetActive(false);
        } catch (const Exception&) {
        }
    }
    tbAudioPreview->hide();
    if (skinPreviewForm_)
        skinPreviewForm_->hide();
    btnPreview->setEnabled(false);
    pbPreview->update();
}

void TSkinedFileDialog::ShowErrorImage()
{
    // The icon is also stored as the preview graphic, which keeps the enlarged preview available.
    // The flag tells PaintPreview to draw the icon at its own size instead of fitting it to the
    // box.
    previewGraphic_ = TKorGraphic::CreateFromHICON(imgPreviewError);
    previewIsError_ = true;
    previewOriginalSize_ = imgPreviewError.size();
}

void TSkinedFileDialog::ShowPreview()
{
    // Expects ClearPreview to have run just before: it returns early in several cases and does not
    // remove what was shown until then.
    if (!State.Has(sfoPreview) || !chkPreview->isChecked())
        return;
    const QList<int> rows = SelectedRows();
    if (rows.size() != 1)
        return;
    TShellFolder* folder = shvFolders->GetItem(rows.first());
    if (!folder || (folder->GetAttributes() & sfaFolder) != 0)
        return;
    // Each branch that loads something catches its own exceptions, so the matching restore after
    // the switch is reached. A new branch has to do the same, or the wait cursor would stay.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString path = folder->GetPath();
    // Passing null without a player, and false without the sample window, rules out those two
    // kinds; the audio and skin branches can then use both pointers unchecked.
    switch (PreviewKindOf(folder->GetFileName(), audioPlayer_ ? audioPlayer_->Formats.get() : nullptr,
                          skinPreviewForm_ != nullptr)) {
    case TPreviewKind::Picture:
        try {
            // ScreenSize, when set, overrides the real screen. With no screen at all 1024x768 is
            // assumed, which makes the decode box 768x576.
            const QSize screen = ScreenSize ? ScreenSize() : (this->screen() ? this->screen()->size() : QSize(1024, 768));
            TPreviewPicture picture =
                LoadPreviewPictureFile(path, IsCameraItemPath(path) ? WiaManager() : nullptr, PreviewDecodeBox(screen));
            previewGraphic_ = std::move(picture.Graphic);
            previewOriginalSize_ = picture.OriginalSize;
            previewIsError_ = false;
        } catch (const Exception&) {
            ShowErrorImage();
        }
        break;
    case TPreviewKind::Audio:
        try {
            // When playing fails the toolbar remains hidden, as ClearPreview left it, and no error
            // image is shown.
            audioPlayer_->Play(path);
            tbAudioPreview->show();
            tbAudioPreview->raise();
            AudioStateChanged();
        } catch (const Exception&) {
        }
        break;
    case TPreviewKind::Skin:
        try {
            LoadSkinPreview(path, dskPreviewSkinData);
            // Taken from the bevel each time, because LayoutPanels changes its height; the window
            // sits 3 pixels inside the frame.
            skinPreviewForm_->setGeometry(bvPreview->geometry().adjusted(3, 3, -3, -3));
            skinPreviewForm_->show();
            skinPreviewForm_->raise();
        } catch (const Exception&) {
            // The window may already be visible when a later step fails, so it is hidden before
            // the error image takes its place.
            skinPreviewForm_->hide();
            ShowErrorImage();
        }
        break;
    case TPreviewKind::None:
        break;
    }
    QApplication::restoreOverrideCursor();
    btnPreview->setEnabled(previewGraphic_ != nullptr);
    pbPreview->update();
}

void TSkinedFileDialog::PaintPreview(QPainter& Painter)
{
    if (!previewGraphic_)
        return;
    try {
        if (previewIsError_) {
            Painter.drawImage(10, 10, imgPreviewError);
            return;
        }
        // These are the dimensions of the decoded graphic, which may be smaller than the original;
        // the whole of it is mapped to the fitted rectangle.
        const int w = previewGraphic_->GetWidth(), h = previewGraphic_->GetHeight();
        const QRect r = FitPreviewRect(QSize(w, h), pbPreview->size());
        DrawGraphicToDC(&Painter, pbPreview->width(), pbPreview->height(), previewGraphic_.get(),
                        TGPRect{0, 0, w, h}, TGPRect{r.x(), r.y(), r.width(), r.height()}, 0, 0x00FFFFFF);
    } catch (const Exception&) {
        // A picture that cannot be drawn leaves the box empty.
    }
}

void TSkinedFileDialog::btnPreviewClick()
{
    if (!previewGraphic_)
        return;
    TSkinedFileDialogPreview preview(QApplication::activeWindow());
    // The preview window has a skin object of its own, so the dialog's skin is carried over before
    // the window is shown.
    CopySkinData(spSkinData, preview.spSkinData);
    const QSize screen = ScreenSize ? ScreenSize() : (this->screen() ? this->screen()->size() : QSize(1024, 768));
    QImage picture;
    previewGraphic_->AssignTo(picture);
    preview.SetPicture(picture);
    // The window is sized by the original picture, because a reduced decode says nothing about the
    // real size: 2880x1080 on a 1920x1080 screen opens at 1440x540. The decoded size serves only
    // when no original size is known.
    const QSize original = previewOriginalSize_.isEmpty() ? picture.size() : previewOriginalSize_;
    preview.resize(EnlargedPreviewSize(original, screen));
    // The available geometry leaves out task bars and docks, so the window is centred in the
    // usable part of the screen.
    if (QScreen* on = this->screen())
        preview.move(on->availableGeometry().center() - preview.rect().center());
    preview.exec();
}

// ---- events --------------------------------------------------------------------------

bool TSkinedFileDialog::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == pbPreview && Event->type() == QEvent::Paint) {
        QPainter p(pbPreview);
        PaintPreview(p);
        // Marks the event as handled, so the plain widget does not paint after PaintPreview.
        return true;
    }
    if (Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Telling the name field apart from the other widgets is what sets FromNameField.
            btnOkClick(Watched == txtFileName);
            // Swallowing the key keeps the dialog's default button from firing as well, which
            // would confirm twice.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

void TSkinedFileDialog::showEvent(QShowEvent* Event)
{
    if (!shown_) {
        shown_ = true;
        // Runs before the base class handles the event, so size, start folder and focus are
        // settled when the dialog appears.
        FormShow();
    }
    QDialog::showEvent(Event);
}

void TSkinedFileDialog::LayoutPanels()
{
    const bool right = State.Has(sfoPreview) || State.Has(sfoPictureImport);
    static_cast<QWidget*>(pnRight)->setVisible(right);
    static_cast<QWidget*>(pnCenterBorder)->setVisible(right);
    btnReadPhotos->setVisible(State.Has(sfoPictureImport));
    chkSubFolders->setVisible(State.Has(sfoPictureImport));
    chkPreview->setVisible(State.Has(sfoPreview));
    btnPreview->setVisible(State.Has(sfoPreview));
    bvPreview->setVisible(State.Has(sfoPreview));
    pbPreview->setVisible(State.Has(sfoPreview));
    static_cast<QWidget*>(pnCenter4)->setVisible(State.Has(sfoReadOnly));
    static_cast<QWidget*>(pnCenter5)->setVisible(State.Has(sfoConversion));
    // Without the conversion panel the dialog is 50 pixels lower; the file list takes the
    // rest of the room of the panels that are hidden.
    const int height = State.Has(sfoConversion) ? baseHeight_ : baseHeight_ - 50;
    setFixedSize(650, height);
    // The widths read below must already be the new ones; without this call the layout would run
    // later, from the event loop.
    layout()->activate();
    if (!right && !narrowed_) {
        // The file-name field follows the width, the compression list does not: without the
        // right panel both end at the same place.
        // Both start in the same column (the compression list may be hidden, so its width
        // stands for its right edge).
        const int nameRight = txtFileName->width();
        const int compressRight = cbCompress->width();
        narrowed_ = true;
        // For example, with a name field 330 wide and the compression list fixed at 260, the
        // dialog shrinks by 70 to 580. A name field that is no wider leaves the dialog at 650.
        if (nameRight > compressRight)
            setFixedSize(650 - (nameRight - compressRight), height);
        layout()->activate();
    }
    // The preview ends at the bottom of the file list; "Read photos" beside OK and
    // "Incl. subfolders" at the height of Cancel.
    const int listBottom = pnCenter2->mapTo(this, QPoint(0, pnCenter2->height())).y();
    // Keeps the bevel at least 40 pixels high even when the file list ends further up. With a list
    // bottom of 290 the bevel is 250 high and the paint box 246, as in the constructor.
    const int bevelBottom = std::max(bvPreview->y() + 40, listBottom);
    bvPreview->setGeometry(0, 40, 137, bevelBottom - 40);
    pbPreview->setGeometry(2, 42, 133, bevelBottom - 44);
    tbAudioPreview->setGeometry(2, 42, 133, 26);
    // The positions are measured in the dialog but used inside pnRight; that works because the
    // main layout has no top margin, so both share the same y origin.
    const int okY = btnOk->mapTo(this, QPoint(0, 0)).y();
    const int cancelY = btnCancel->mapTo(this, QPoint(0, 0)).y();
    btnReadPhotos->move(0, okY);
    // Half of the difference between the button height 25 and the box height 17 centres the check
    // box on the Cancel button.
    chkSubFolders->setGeometry(0, cancelY + (25 - 17) / 2, 137, 17);
}

void TSkinedFileDialog::FormShow()
{
    // A local guard object: its destructor restores the cursor on every way out of FormShow, an
    // exception included.
    struct TRestoreCursor {
        TSkinedFileDialog* self;
        ~TRestoreCursor()
        {
            if (self->busyCursor_) {
                self->busyCursor_ = false;
                QApplication::restoreOverrideCursor();
            }
        }
    } restore{this};
    // Whether this window exists is also what tells ShowPreview that skin files can be previewed,
    // so it must be created before the first selection.
    if (State.Has(sfoPreview) && !skinPreviewForm_)
        skinPreviewForm_ = new TSkinPreviewForm(pnRight, dskPreviewSkinData);
    LayoutPanels();
    shvFolders->ReportView()->setSelectionMode(State.Has(sfoMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                                          : QAbstractItemView::SingleSelection);
    // The user can switch between the two views at any time, so both need the same selection mode.
    shvFolders->ItemsView()->setSelectionMode(shvFolders->ReportView()->selectionMode());
    btnOk->setText(State.Has(sfoSave) ? QStringLiteral("Speichern") : QStringLiteral("Open"));

    // Start folder: the initial file's, the initial folder, the one remembered for the
    // caption; else My Documents.
    QString start;
    const QFileInfo file(FileName);
    // Only an absolute path to an existing file decides the start folder. A bare "b.jpg" falls
    // through to the next choices, but its name still ends up in the field below.
    if (!FileName.isEmpty() && file.isAbsolute() && file.exists() && !file.isDir())
        start = file.absolutePath();
    else if (!InitialDir.isEmpty() && QFileInfo(InitialDir).isDir())
        start = InitialDir;
    else {
        const QString remembered = TInitialDirs::GetInitialDir(ApplicationTitle(), windowTitle());
        if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
            start = remembered;
    }
    // If the start folder cannot be opened, the list keeps the folder it already shows and the
    // dialog still appears.
    try {
        if (start.isEmpty())
            shvFolders->SetRootSpecial(TShellSpecialFolder::Documents);
        else
            shvFolders->SetRootPath(start);
    } catch (const Exception&) {
    }
    // Forgets the steps taken while setting up, so that Back cannot lead to a folder the user
    // never visited. It has to come before UpdateControls, which asks CanGoBack.
    shvFolders->ClearHistory();
    // Set after the root, because a change of root runs SelectionChanged, which may rewrite the
    // field.
    txtFileName->setText(QFileInfo(FileName).fileName());
    // Saving starts with typing a name, opening with choosing from the list.
    if (State.Has(sfoSave))
        txtFileName->setFocus();
    else
        shvFolders->CurrentView()->setFocus();
    UpdateControls();
    if (auto* owner = ApplicationMainForm())
        CenterOnForm(this, owner);
}

void TSkinedFileDialog::FormClose(bool Cancelled)
{
    // Cancel leaves the remembered folder as it was, even if the user has browsed elsewhere.
    if (!Cancelled)
        TInitialDirs::SetInitialDir(ApplicationTitle(), windowTitle(), shvFolders->GetRootPath());
    if (audioPlayer_ && audioHandlerInstalled_) {
        audioPlayer_->OnStateChange = savedAudioHandler_;
        // Tells the destructor that the player already has its own handler back.
        audioHandlerInstalled_ = false;
    }
}

void TSkinedFileDialog::done(int Result)
{
    // Accepting and rejecting both end in done, which makes this the one place where closing work
    // is certain to run; it comes before the base class ends the dialog.
    FormClose(Result != QDialog::Accepted);
    QDialog::done(Result);
}

// ---------------------------------------------------------------------------------------

std::optional<QStringList> ExecuteOpenFileDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages,
                                                 TXImageList* SpecialFolderIcons, TXImageList* MessageImages,
                                                 TAudioPlayer* AudioPlayer, const QString& Title,
                                                 const QString& Filter, const QString& DefaultExt,
                                                 const QString& InitialDir, TSkinedFileDialogOptions Options,
                                                 bool& ReadOnly, bool& IncludeSubFolders, int& FilterIndex,
                                                 const QString& FileName)
{
    TSkinedFileDialog dialog(Owner);
    dialog.SetSkinData(Skin);
    dialog.SetButtonImages(ButtonImages);
    dialog.SetSpecialFolderIcons(SpecialFolderIcons);
    dialog.SetMessageImages(MessageImages);
    dialog.SetAudioPlayer(AudioPlayer);
    // The caller's bits are kept except for the mode: the save bit is removed and the open bit
    // set, whatever was passed.
    dialog.SetOptions(TSkinedFileDialogOptions((Options & ~FileDialogOptionBit(sfoSave)) |
                                               FileDialogOptionBit(sfoOpen)));
    dialog.SetTitle(Title);
    dialog.SetDefaultExt(DefaultExt);
    dialog.SetFilter(Filter);
    dialog.InitialDir = InitialDir;
    dialog.FileName = FileName;
    dialog.SetOpenReadOnly(ReadOnly);
    dialog.SetIncludeSubFolders(IncludeSubFolders);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Reached only after OK, so a cancelled dialog leaves the caller's three variables untouched.
    // FilterIndex is purely an output here and does not preselect a filter.
    ReadOnly = dialog.GetOpenReadOnly();
    IncludeSubFolders = dialog.GetIncludeSubFolders();
    FilterIndex = dialog.GetFilterIndex();
    return dialog.FileNames();
}

QString ExecuteSaveFileDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages,
                              TXImageList* SpecialFolderIcons, TXImageList* MessageImages, const QString& Title,
                              const QString& Filter, const QString& DefaultExt, const QString& InitialDir,
                              TSkinedFileDialogOptions Options, int& FilterIndex, const QString& FileName,
                              TFileSaveConversion* Conversion)
{
    TSkinedFileDialog dialog(Owner);
    dialog.SetSkinData(Skin);
    dialog.SetButtonImages(ButtonImages);
    dialog.SetSpecialFolderIcons(SpecialFolderIcons);
    dialog.SetMessageImages(MessageImages);
    dialog.SetOptions(TSkinedFileDialogOptions((Options & ~FileDialogOptionBit(sfoOpen)) |
                                               FileDialogOptionBit(sfoSave)));
    // Must come before SetFilter, which fills the conversion lists and skips them when no
    // conversion object is set.
    dialog.State.Conversion = Conversion;
    dialog.SetTitle(Title);
    dialog.SetDefaultExt(DefaultExt);
    dialog.SetFilter(Filter);
    // An index outside the list, such as -1, keeps the filter that SetFilter chose.
    if (FilterIndex >= 0 && FilterIndex < int(dialog.State.Entries().size()))
        dialog.SetFilterIndex(FilterIndex);
    dialog.InitialDir = InitialDir;
    dialog.FileName = FileName;
    // Cancelling and an empty result look the same to the caller: an empty string, with
    // FilterIndex unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.FileNames().isEmpty())
        return {};
    FilterIndex = dialog.GetFilterIndex();
    return dialog.FileNames().first();
}
