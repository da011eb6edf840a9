/*
 * Lets the user edit a slideshow's settings on five pages, save or preview the show, and store the
 * settings on OK. FormActivate fills the lists and decodes the composition's settings into Config,
 * which is the state the pages share: a handler writes an edit into Config, and ShowConfig then
 * sets the controls from it. While ShowConfig runs, showing_ silences the handlers, or its own
 * changes would be taken for edits. The combos for template, size, map and scale each run parallel
 * to a vector, so a row and its vector entry must be added together.
 */
#include "modules/slideshow/GeneralConfigDlg.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/WaitForm.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/frame/OutputModule.h"
#include "modules/slideshow/FlashPreviewForm.h"
#include "modules/slideshow/SlideshowModule.h"
#include "model/widgets/StructureDlg.h"

#include <QDate>
#include <QGroupBox>
#include <QLocale>
#include <QPainter>

#include <cmath>

namespace {

// Ends the wait cursor on each way out, exceptions included. Copying is forbidden because a copy
// would end the same wait twice.
struct TWaitCursor {
    TWaitCursor() { BeginWaitCursor(); }
    ~TWaitCursor() { EndWaitCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

const char* const SJpegQualityFmt = "JPEG quality factor: %1 %";
const char* const SSelectProjectOrMap = "Select project or map";
const char* const SNoProjector = "No projector program exists for this platform.";

QString DayText(const Variant& Day)
{
    const Variant d = Day.Deref();
    if (d.IsEmpty() || d.IsNull())
        return {};
    // The value counts days from 30 December 1899 with the time of day as its fraction. Floor
    // drops the time: 2.75 gives 1 January 1900.
    const QDate date = QDate(1899, 12, 30).addDays(qint64(std::floor(d.AsDate())));
    return QLocale().toString(date, QLocale::ShortFormat);
}

bool DaySet(const Variant& Day)
{
    const Variant d = Day.Deref();
    return !d.IsEmpty() && !d.IsNull();
}

} // namespace

// ---------------------------------------------------------------------------------------

QImage ReadDesignPreview(IOrvelinaTemplate* Template, IOVTemplateItem* Item)
{
    // A null image means no preview, whether the item names none, the extraction fails or the
    // bytes can't be decoded. TDesignPreview then paints just its frame.
    if (!Template || !Item || Item->GetPreviewImage().isEmpty())
        return {};
    TMemoryStream memory;
    try {
        // The adapter only wraps the stream on the stack, so its reference is given up at the end
        // of the try block, before the bytes are read.
        ComPtr<TStreamAdapter> adapter(new TStreamAdapter(&memory));
        Template->ExtractToStream(Item->GetPreviewImage(), adapter.Get());
    } catch (const Exception&) {
        return {};
    }
    QImage picture;
    picture.loadFromData(memory.Memory());
    return picture;
}

void TDesignPreview::SetPicture(const QImage& Picture)
{
    picture_ = Picture;
    update();
}

QRect TDesignPreview::PictureRect(QSize Panel, QSize Picture)
{
    if (Picture.isEmpty())
        return {};
    // Two pixels stay free on each side at least. In the 177 x 129 panel an 800 x 600 picture gets
    // a room of 173 x 125, becomes 166 x 125 and lands at (5, 2). Smaller pictures are enlarged in
    // the same way.
    const QSize room = Panel - QSize(4, 4);
    const QSize fitted = Picture.scaled(room, Qt::KeepAspectRatio);
    return {(Panel.width() - fitted.width()) / 2, (Panel.height() - fitted.height()) / 2, fitted.width(),
            fitted.height()};
}

void TDesignPreview::paintEvent(QPaintEvent* Event)
{
    QFrame::paintEvent(Event);
    if (picture_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(PictureRect(size(), picture_.size()), picture_);
}

// ---------------------------------------------------------------------------------------

TDlgGeneralConfig::TDlgGeneralConfig(QWidget* Owner, std::unique_ptr<TspSkinData> Skin)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      skin_(Skin ? std::move(Skin) : std::make_unique<TspSkinData>())
{
    setObjectName(QStringLiteral("DlgGeneralConfig"));
    TspSkinData* skin = skin_.get();
    // These helpers pass each control through NamedControl, which binds only classes derived from
    // TXSkinClient to the skin. A plain QGroupBox or QRadioButton just gets its object name there.
    const auto group = [skin](QWidget* Parent, const char* Name, const QString& Title, QRect Geometry) {
        auto* g = NamedControl(new QGroupBox(Title, Parent), Name, skin);
        g->setGeometry(Geometry);
        return g;
    };
    const auto label = [skin](QWidget* Parent, const char* Name, const QString& Text, QRect Geometry) {
        auto* l = NamedControl(new TXspSkinStdLabel(Parent), Name, skin);
        l->setText(Text);
        l->setGeometry(Geometry);
        return l;
    };
    const auto combo = [skin](QWidget* Parent, const char* Name, QRect Geometry) {
        auto* c = NamedControl(new TXspSkinComboBox(Parent), Name, skin);
        c->setGeometry(Geometry);
        return c;
    };
    const auto check = [skin](QWidget* Parent, const char* Name, const QString& Text, QRect Geometry) {
        auto* c = NamedControl(new TXspSkinCheckRadioBox(Parent), Name, skin);
        c->setText(Text);
        c->setGeometry(Geometry);
        return c;
    };
    const auto radio = [skin](QWidget* Parent, const char* Name, const QString& Text, QRect Geometry) {
        auto* r = NamedControl(new QRadioButton(Text, Parent), Name, skin);
        r->setGeometry(Geometry);
        return r;
    };
    const auto button = [skin](QWidget* Parent, const char* Name, const QString& Text, QRect Geometry) {
        auto* b = NamedControl(new TXspSkinButton(Parent), Name, skin);
        b->setText(Text);
        b->setGeometry(Geometry);
        return b;
    };
    // The order of the calls gives a page its index, and that has to match the order of the items
    // in the button bar: 0 Design, 1 Process, 2 Audio, 3 Map, 4 Export. Pages stay hidden until
    // ShowPage picks one.
    const auto page = [this](const char* Name) {
        auto* w = new QWidget(this);
        w->setObjectName(QString::fromLatin1(Name));
        w->setGeometry(120, 8, 545, 369);
        w->hide();
        pages_.push_back(w);
        return w;
    };

    sbbOptions = NamedControl(new TXspSkinButtonsBar(this), "sbbOptions", skin);
    sbbOptions->setGeometry(8, 8, 104, 369);
    TspButtonsBarSection section;
    for (const auto& [text, image] : std::initializer_list<std::pair<const char*, int>>{
             {"Design", 132}, {"Process", 134}, {"Audio", 59}, {"Map", 33}, {"Export", 133}}) {
        TspButtonsBarItem item;
        item.Caption = QString::fromLatin1(text);
        item.ImageIndex = image;
        section.Items << item;
    }
    sbbOptions->Sections << section;
    sbbOptions->RebuildSections();
    // GuardedHandler returns a callable, and the trailing () runs it at once with the item
    // clicked.
    sbbOptions->OnItemClick = [this](QObject*, int, int Item) { GuardedHandler([this, Item] { ShowPage(Item); })(); };

    // Design
    pnDesignOptions = page("pnDesignOptions");
    QGroupBox* design = group(pnDesignOptions, "pnDesign", QStringLiteral("Design"), QRect(0, 0, 545, 190));
    label(design, "lblDesignTemplate", QStringLiteral("Template:"), QRect(12, 32, 80, 16));
    cbDesignTemplate = combo(design, "cbDesignTemplate", QRect(96, 28, 240, 24));
    label(design, "lblTemplate", QStringLiteral("Size:"), QRect(12, 68, 80, 16));
    cbTemplate = combo(design, "cbTemplate", QRect(96, 64, 240, 24));
    pnPreview = NamedControl(new TDesignPreview(design), "pnPreview", skin);
    pnPreview->setGeometry(352, 28, 177, 129);
    QGroupBox* quality = group(pnDesignOptions, "pnJpegQuality", QStringLiteral("JPEG quality factor"), QRect(0, 198, 545, 110));
    lblJpegQuality = label(quality, "lblJpegQuality", QString(), QRect(12, 26, 300, 16));
    sliderQuality = NamedControl(new TXspSkinSlider(Qt::Horizontal, quality), "sliderQuality", skin);
    sliderQuality->setGeometry(12, 46, 517, 30);
    sliderQuality->setRange(10, 100);
    sliderQuality->setTickPosition(QSlider::TicksBelow);
    sliderQuality->setTickInterval(10);
    sliderQuality->setValue(80);
    label(quality, "lblLowerQuality", QStringLiteral("Lower quality / smaller file"), QRect(12, 80, 250, 16));
    auto* higher = label(quality, "lblHigherQuality", QStringLiteral("Higher quality / bigger file"), QRect(279, 80, 250, 16));
    higher->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Process
    pnSequenceOptions = page("pnSequenceOptions");
    QGroupBox* trans = group(pnSequenceOptions, "pnTransitions", QStringLiteral("Transitions"), QRect(0, 0, 545, 105));
    cbTransition = combo(trans, "cbTransition", QRect(12, 28, 300, 24));
    chkIgnoreElementSettingsTransitions =
        check(trans, "chkIgnoreElementSettingsTransitions", QStringLiteral("Ignore item settings"), QRect(12, 64, 300, 20));
    pnBlendPreview = NamedControl(new TBlendPreview(trans), "pnBlendPreview", skin);
    pnBlendPreview->setGeometry(430, 20, 102, 77);
    QGroupBox* start = group(pnSequenceOptions, "pnStartScreen", QStringLiteral("Startup screen"), QRect(0, 111, 265, 130));
    rbScreenDiashow = radio(start, "rbScreenDiashow", QStringLiteral("Slideshow"), QRect(12, 26, 240, 20));
    rbScreenDetail = radio(start, "rbScreenDetail", QStringLiteral("View single picture"), QRect(12, 50, 240, 20));
    rbScreenThumbnail = radio(start, "rbScreenThumbnail", QStringLiteral("Thumbnail"), QRect(12, 74, 240, 20));
    rbScreenMap = radio(start, "rbScreenMap", QStringLiteral("Map view"), QRect(12, 98, 240, 20));
    // Hidden only until FormActivate shows it together with the map group.
    rbScreenMap->hide();
    rbScreenDiashow->setChecked(true);
    QGroupBox* time = group(pnSequenceOptions, "pnInterval", QStringLiteral("Display time"), QRect(273, 111, 272, 130));
    cbInterval = combo(time, "cbInterval", QRect(12, 28, 90, 24));
    cbInterval->setEditable(true);
    cbInterval->addItems(IntervalEntries());
    // Must follow setEditable(true): before that there is no line edit for the key filter to sit
    // on.
    AllowOnlyDigits(cbInterval);
    label(time, "lblSeconds", QStringLiteral("Seconds"), QRect(110, 32, 100, 16));
    chkIgnoreElementSettingsAudio =
        check(time, "chkIgnoreElementSettingsAudio", QStringLiteral("Ignore item settings"), QRect(12, 64, 250, 20));
    QGroupBox* pictures = group(pnSequenceOptions, "pnPictures", QStringLiteral("Pictures"), QRect(0, 247, 545, 80));
    chkExportOriginal = check(pictures, "chkExportOriginal", QStringLiteral("Export in original size"), QRect(12, 24, 400, 20));
    chkEnableLinks = check(pictures, "chkEnableLinks", QStringLiteral("View in browser"), QRect(12, 48, 400, 20));

    // Audio
    pnAudioOptions = page("pnAudioOptions");
    QGroupBox* audio = group(pnAudioOptions, "pnAudio", QStringLiteral("Audio"), QRect(0, 0, 545, 160));
    chkNotUseAudio = radio(audio, "chkNotUseAudio", QStringLiteral("don't use audiofiles"), QRect(12, 26, 400, 20));
    chkNotUseAudio->setChecked(true);
    rbAudioItem = radio(audio, "rbAudioItem", QStringLiteral("Audiofiles of single items"), QRect(12, 50, 400, 20));
    rbAudio = radio(audio, "rbAudio", QStringLiteral("Sound recording for slide show"), QRect(12, 74, 400, 20));
    btnAudioFile = button(audio, "btnAudioFile", QStringLiteral("Select ..."), QRect(32, 98, 90, 25));
    lblAudioFile = label(audio, "lblAudioFile", QStringLiteral("Audiofile: [ none selected ]"), QRect(130, 102, 400, 16));
    // The recording's controls can't be reached by the user, but ShowConfig still checks rbAudio
    // for settings that hold amShowRecording. No handler hangs on rbAudio, so that mode stays in
    // Config until one of the two other buttons is chosen.
    for (QWidget* w : std::initializer_list<QWidget*>{rbAudio, btnAudioFile, lblAudioFile}) {
        w->hide();
        w->setEnabled(false);
    }

    // Map
    pnMapOptions = page("pnMapOptions");
    pnMap = group(pnMapOptions, "pnMap", QStringLiteral("Map Options"), QRect(0, 0, 545, 200));
    pnMap->hide();
    chkMap = check(pnMap, "chkMap", QStringLiteral("Use map"), QRect(12, 26, 300, 20));
    label(pnMap, "lblMapKarte", QStringLiteral("Map to display"), QRect(12, 60, 150, 16));
    cbMapKarte = combo(pnMap, "cbMapKarte", QRect(170, 56, 360, 24));
    label(pnMap, "lblMapScale", QStringLiteral("Scale:"), QRect(12, 92, 150, 16));
    cbMapScale = combo(pnMap, "cbMapScale", QRect(170, 88, 360, 24));
    label(pnMap, "lblMapRangeStart", QStringLiteral("Beginning of period:"), QRect(12, 124, 150, 16));
    cbMapRangeStart = combo(pnMap, "cbMapRangeStart", QRect(170, 120, 360, 24));
    label(pnMap, "lblMapRangeEnd", QStringLiteral("End of period:"), QRect(12, 156, 150, 16));
    cbMapRangeEnd = combo(pnMap, "cbMapRangeEnd", QRect(170, 152, 360, 24));

    // Export
    pnOutputOptions = page("pnOutputOptions");
    QGroupBox* output = group(pnOutputOptions, "pnExport", QStringLiteral("Export"), QRect(0, 0, 545, 130));
    btnSaveDiashow = button(output, "btnSaveDiashow", QStringLiteral("Save ..."), QRect(12, 28, 120, 25));
    btnShow = button(output, "btnShow", QStringLiteral("Show ..."), QRect(144, 28, 120, 25));
    chkProjector = check(output, "chkProjector", QStringLiteral("Projector program"), QRect(12, 68, 300, 20));
    chkProjector->setEnabled(false);
    chkProjector->setToolTip(QString::fromLatin1(SNoProjector));

    btnOk = button(this, "btnOk", QStringLiteral("OK"), QRect(430, 405, 75, 25));
    btnOk->setDefault(true);
    btnCancel = button(this, "btnCancel", QStringLiteral("Cancel"), QRect(510, 405, 75, 25));
    btnHelp = button(this, "btnHelp", QStringLiteral("&Help"), QRect(590, 405, 75, 25));
    setFixedSize(673, 440);
    skin->Bind(this);

    // Change handlers: quiet while the settings are shown.
    connect(sliderQuality, &QSlider::valueChanged, this, GuardedHandler([this](int Value) {
                Changed([this, Value] { Config.JpegQuality = Value; });
            }));
    // Text that is no number, such as an emptied field, is stored as 0; ShowConfig shows any value
    // below 1 as the first entry of the list.
    connect(cbInterval, &QComboBox::currentTextChanged, this, GuardedHandler([this](const QString& Text) {
                Changed([this, Text] {
                    bool ok = false;
                    const int n = Text.toInt(&ok);
                    Config.Interval = ok ? n : 0;
                });
            }));
    connect(cbTransition, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int Index) {
                if (Index >= 0)
                    Changed([this, Index] { Config.TransType = uint8_t(cbTransition->itemData(Index).toInt()); });
            }));
    connect(chkMap, &QCheckBox::toggled, this,
            GuardedHandler([this](bool On) { Changed([this, On] { Config.UseMap = On; }); }));
    // Choosing another radio button fires toggled twice, once for the button going off and once
    // for the one going on. Only the second may write, hence the test of On.
    const auto screen = [this](QRadioButton* Button, uint8_t Value) {
        connect(Button, &QRadioButton::toggled, this, GuardedHandler([this, Value](bool On) {
                    if (On)
                        Changed([this, Value] { Config.StartScreen = Value; });
                }));
    };
    screen(rbScreenDiashow, ssSlideshow);
    screen(rbScreenDetail, ssSinglePicture);
    screen(rbScreenThumbnail, ssThumbnails);
    // The map view needs the map, so UseMap is set in the same step. Without it ShowConfig would
    // check the slideshow button instead.
    connect(rbScreenMap, &QRadioButton::toggled, this, GuardedHandler([this](bool On) {
                if (On)
                    Changed([this] {
                        Config.UseMap = true;
                        Config.StartScreen = ssMap;
                    });
            }));
    // Field is a pointer to a member of TGeneralConfig, so one helper serves all plain yes/no
    // settings. It is captured by value and applied to Config when the box is toggled.
    const auto flag = [this](QCheckBox* Box, bool TGeneralConfig::*Field) {
        connect(Box, &QCheckBox::toggled, this,
                GuardedHandler([this, Field](bool On) { Changed([this, Field, On] { Config.*Field = On; }); }));
    };
    flag(chkIgnoreElementSettingsTransitions, &TGeneralConfig::IgnoreItemTransitions);
    flag(chkIgnoreElementSettingsAudio, &TGeneralConfig::IgnoreItemAudio);
    flag(chkExportOriginal, &TGeneralConfig::ExportOriginal);
    flag(chkEnableLinks, &TGeneralConfig::EnableLinks);
    connect(chkNotUseAudio, &QRadioButton::toggled, this, GuardedHandler([this](bool On) {
                if (On)
                    Changed([this] { Config.AudioMode = amNone; });
            }));
    connect(rbAudioItem, &QRadioButton::toggled, this, GuardedHandler([this](bool On) {
                if (On)
                    Changed([this] { Config.AudioMode = amItemFiles; });
            }));
    // The two design combos don't go through Changed: ApplyVariant writes Config and the preview
    // itself, and no other control depends on them.
    connect(cbDesignTemplate, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int Index) {
                if (!showing_)
                    ApplyDesignTemplate(Index);
            }));
    connect(cbTemplate, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int Index) {
                if (!showing_)
                    ApplyVariant(Index);
            }));
    connect(cbMapKarte, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int Index) {
                if (showing_)
                    return;
                // The last row is a command rather than a map: it opens the project selection. The
                // list is then rebuilt, and the project's row is selected, or row 0, the automatic
                // map, when nothing was chosen.
                if (Index == cbMapKarte->count() - 1) {
                    const bool chosen = ChooseProject();
                    // Without the blocker, selecting a row below would call this handler again
                    // from within itself.
                    const QSignalBlocker block(cbMapKarte);
                    FillMaps();
                    int select = 0;
                    if (chosen)
                        for (int i = 0; i < int(maps_.size()); ++i)
                            if (maps_[size_t(i)].Kind == mkProjectMap)
                                select = i;
                    cbMapKarte->setCurrentIndex(select);
                }
                // The order matters: the scales depend on the map, the ranges on the scale, and
                // TakeMapFields reads all of them. Checking chkMap comes last because, if it was
                // off, its handler runs ShowConfig, which selects the map lists from Config again;
                // the new choice must be stored there by then.
                FillScales();
                FillRanges(0, -1);
                TakeMapFields();
                chkMap->setChecked(true);
            }));
    connect(cbMapScale, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int) {
                if (showing_)
                    return;
                // Another scale has other sub maps, so the old range means nothing; 0 and -1
                // select the whole period from the first to the last.
                FillRanges(0, -1);
                TakeMapFields();
                chkMap->setChecked(true);
            }));
    for (QComboBox* range : {static_cast<QComboBox*>(cbMapRangeStart), static_cast<QComboBox*>(cbMapRangeEnd)})
        connect(range, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int) {
                    if (showing_)
                        return;
                    TakeMapFields();
                    chkMap->setChecked(true);
                }));
    connect(btnSaveDiashow, &QPushButton::clicked, this, GuardedHandler([this] { SaveClick(); }));
    connect(btnShow, &QPushButton::clicked, this, GuardedHandler([this] { ShowClick(); }));
    // If storing throws, accept is not reached and the dialog stays open with the user's settings.
    connect(btnOk, &QPushButton::clicked, this, GuardedHandler([this] {
                OkClick();
                accept();
            }));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(GeneralConfigHelpContext); });
}

TDlgGeneralConfig::~TDlgGeneralConfig()
{
    // Ends the animation while the dialog is still whole; the panel itself is deleted later with
    // the other child widgets.
    pnBlendPreview->Clear();
}

void TDlgGeneralConfig::SetImageLists(const TOrvelaImageLists& Lists)
{
    // Equal lists leave the bar alone, which saves rebuilding its sections.
    if (Lists == lists_)
        return;
    lists_ = Lists;
    sbbOptions->ItemImages = HostImageList(lists_, 3);
    sbbOptions->RebuildSections();
}

void TDlgGeneralConfig::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A dialog can be shown more than once, but it is centred and filled only the first time, so
    // hiding and showing it again doesn't throw away edits.
    if (!activated_) {
        CenterOnForm(this, parentWidget() ? parentWidget()->window() : nullptr);
        GuardedHandler([this] { FormActivate(); })();
    }
}

void TDlgGeneralConfig::ShowPage(int Page)
{
    if (Page < 0 || Page >= int(pages_.size()))
        return;
    for (int i = 0; i < int(pages_.size()); ++i)
        pages_[size_t(i)]->setVisible(i == Page);
    currentPage_ = Page;
    // The call may come from a click on the bar itself, so the bar is touched only when its index
    // differs.
    if (sbbOptions->GetDownIndex() != Page)
        sbbOptions->SetDownIndex(Page);
}

// The path of most edits: Write puts the new value into Config, then ShowConfig brings along what
// depends on it, such as the quality label or the transition preview. Signals caused by ShowConfig
// come back here with showing_ set and are dropped, which also keeps the two from calling each
// other without end.
void TDlgGeneralConfig::Changed(const std::function<void()>& Write)
{
    if (showing_)
        return;
    Write();
    ShowConfig();
}

void TDlgGeneralConfig::FormActivate()
{
    if (activated_)
        return;
    // Set before the work, so a failure further down doesn't make the next show start over.
    activated_ = true;
    TWaitCursor wait;
    pnMap->show();
    rbScreenMap->show();
    ShowPage(page_);
    {
        const QSignalBlocker block(cbTransition);
        cbTransition->clear();
        // Entry 0 of the table is left out, so row 0 of the combo is entry 1. The code travels as
        // item data, and lookups go by it and not by the row.
        for (int i = 1; i < TransitionCount; ++i)
            cbTransition->addItem(QString::fromLatin1(TransitionTable()[size_t(i)].Name),
                                  int(TransitionTable()[size_t(i)].Code));
    }
    // The settings are decoded only after this, because applying the first template writes its
    // mode and name into Config. Decoding replaces Config as a whole, so those provisional values
    // don't survive.
    FillDesignTemplates();
    if (cbDesignTemplate->count() > 0) {
        const QSignalBlocker block(cbDesignTemplate);
        cbDesignTemplate->setCurrentIndex(0);
        ApplyDesignTemplate(0);
    }
    Config = DecodeGeneralConfig(composition_ ? composition_->GetConfig(SlideshowModuleId) : QString());
    // With loading_ set, ShowConfig also selects the stored template and size. Later calls leave
    // these two combos as the user set them.
    loading_ = true;
    ShowConfig();
    loading_ = false;
}

void TDlgGeneralConfig::FillDesignTemplates()
{
    const QSignalBlocker block(cbDesignTemplate);
    cbDesignTemplate->clear();
    listedTemplates_.clear();
    for (const ComPtr<IOrvelinaTemplate>& t : templates_) {
        bool slideshow = false;
        // One item of family 1 is enough to list a template, and the loop stops at the first. Rows
        // count only listed templates: if the first of two is skipped, the second gets row 0, so
        // rows index listedTemplates_ and not templates_.
        for (int i = 0; i < t->GetItemCount() && !slideshow; ++i)
            slideshow = t->GetItem(i)->GetFamily() == 1;
        if (!slideshow)
            continue;
        listedTemplates_.push_back(t);
        cbDesignTemplate->addItem(t->GetName());
    }
}

IOrvelinaTemplate* TDlgGeneralConfig::SelectedTemplate() const
{
    const int i = cbDesignTemplate->currentIndex();
    return i >= 0 && i < int(listedTemplates_.size()) ? listedTemplates_[size_t(i)].Get() : nullptr;
}

// Fills the sizes of one template and applies the first. Signals are blocked only while the list
// is rebuilt; ApplyVariant is then called once by hand, as it would otherwise run for half-filled
// lists or, with row 0 selected already, not at all afterwards.
void TDlgGeneralConfig::ApplyDesignTemplate(int Index)
{
    {
        const QSignalBlocker block(cbTemplate);
        cbTemplate->clear();
        listedVariants_.clear();
        if (Index >= 0 && Index < int(listedTemplates_.size())) {
            IOrvelinaTemplate* t = listedTemplates_[size_t(Index)].Get();
            for (int i = 0; i < t->GetItemCount(); ++i) {
                ComPtr<IOVTemplateItem> item = t->GetItem(i);
                const QString mode = item->GetMode();
                // Only items of family 1 with mode "1", "2" or "3" are offered, so a listed
                // template may still end up with an empty size list. The index is then -1 and
                // ApplyVariant clears the preview.
                if (item->GetFamily() != 1 ||
                    (mode != QLatin1String("1") && mode != QLatin1String("2") && mode != QLatin1String("3")))
                    continue;
                listedVariants_.push_back(item);
                cbTemplate->addItem(item->GetName());
            }
        }
        cbTemplate->setCurrentIndex(cbTemplate->count() > 0 ? 0 : -1);
    }
    ApplyVariant(cbTemplate->currentIndex());
}

void TDlgGeneralConfig::ApplyVariant(int Index)
{
    // An index out of range leaves no variant. Config then keeps its former mode and name, while
    // the preview turns empty.
    variant_ = Index >= 0 && Index < int(listedVariants_.size()) ? listedVariants_[size_t(Index)] : nullptr;
    if (variant_) {
        Config.DesignMode = variant_->GetMode();
        Config.DesignName = variant_->GetName();
    }
    // Read once per change, into memory.
    pnPreview->SetPicture(ReadDesignPreview(SelectedTemplate(), variant_.Get()));
}

// Builds the map list anew in a fixed order, row i belonging to maps_[i]. With two global maps,
// one album map and a project map the rows are 0 automatic, 1 and 2 global, 3 album, 4 project map
// and 5 the command. The map handler relies on the command being last.
void TDlgGeneralConfig::FillMaps()
{
    const QSignalBlocker block(cbMapKarte);
    cbMapKarte->clear();
    maps_.clear();
    maps_.push_back({mkAutomatic, nullptr});
    cbMapKarte->addItem(QStringLiteral("Automatic"));
    for (const ComPtr<IMapEntry>& e : globalMaps_) {
        maps_.push_back({mkGlobalMap, e});
        cbMapKarte->addItem(e->GetName());
    }
    for (const ComPtr<IMapEntry>& e : albumMaps_) {
        maps_.push_back({mkAlbumMap, e});
        cbMapKarte->addItem(e->GetName());
    }
    if (projectMap_) {
        maps_.push_back({mkProjectMap, projectMap_});
        cbMapKarte->addItem(QStringLiteral("Project: %1 [%2]").arg(projectName_, projectMap_->GetName()));
    }
    maps_.push_back({-1, nullptr});
    cbMapKarte->addItem(QStringLiteral("Project"));
}

// Finds a project and a map by their UUIDs and makes them the project row of the map list.
// projectMap_ is cleared first, so after a failure that row is missing; the project's id and name
// are written only once both are found, so they belong to the same choice.
bool TDlgGeneralConfig::BuildProjectEntry(const Guid& Project, const Guid& Map)
{
    projectMap_ = nullptr;
    if (!database_)
        return false;
    ComPtr<IOrvelaProjects> projects = database_->GetProjects();
    if (!projects)
        return false;
    projects->GetFilter()->Clear();
    projects->GetFilter()->SetProperty(QStringLiteral("UUID"), Variant(Project.ToString()));
    const ComPtr<IOrvelaProject> project = projects->First();
    ComPtr<IMapEntry> entry;
    GetMapEntryByUuid(Map, database_.Get(), entry);
    if (!project || !entry)
        return false;
    projectUuid_ = project->GetIdentifier();
    projectId_ = project->GetId();
    projectName_ = project->GetAttribute(QStringLiteral("Name")).AsString();
    projectMap_ = entry;
    return true;
}

bool TDlgGeneralConfig::ChooseProject()
{
    if (!database_)
        return false;
    TCategorySelection selection;
    // The current project map is handed in as the selection, so the tree can open at it.
    if (projectMap_ && projectMap_->GetAlbumMap())
        selection.emplace_back(
            NewProjectMapNodeData(6, 2, projectMap_->GetAlbumMap()->GetId(), projectId_, -1, QString()));
    try {
        if (!SelectCategories(skin_.get(), QString::fromLatin1(SSelectProjectOrMap), 0, HostImageList(lists_, 0), 0,
                              database_.Get(), ccProjects | ccProjectMaps, 0, 1u << 2, selection, true) ||
            selection.empty())
            return false;
        const TCategoryNodeData& chosen = *selection.front();
        // The node chosen is either a map or a project. Kind 6 is a map, with its project in
        // OwnerId; for the other kind ObjectId is the project itself.
        const int projectId = chosen.Kind == 6 ? chosen.OwnerId : chosen.ObjectId;
        ComPtr<IOrvelaProjects> projects = database_->GetProjects();
        projects->GetFilter()->Clear();
        projects->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(projectId)));
        const ComPtr<IOrvelaProject> project = projects->First();
        if (!project)
            return false;
        // A project alone stands for its first map.
        int mapId = chosen.Kind == 6 ? chosen.ObjectId : 0;
        if (chosen.Kind != 6) {
            const ComPtr<IOrvelaIntList> ids = project->GetMapIds();
            // A project without maps can't be displayed, so it counts as no choice.
            if (!ids || ids->GetCount() == 0)
                return false;
            mapId = ids->GetItem(0);
        }
        ComPtr<IOrvelaMaps> maps = database_->GetMaps();
        maps->GetFilter()->Clear();
        maps->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(mapId)));
        const ComPtr<IOrvelaMap> map = maps->First();
        // The UUIDs are passed on, not the ids, because stored settings name project and map by
        // UUID and ShowConfig restores them through the same method.
        return map && BuildProjectEntry(project->GetIdentifier(), map->GetIdentifier());
    } catch (const Exception&) {
        // The choice falls back to the automatic map.
        projectMap_ = nullptr;
        return false;
    }
}

// The pointer leads into maps_ and is valid only until FillMaps runs again. Null means that no row
// is selected.
const TDlgGeneralConfig::TMapChoice* TDlgGeneralConfig::SelectedMap() const
{
    const int i = cbMapKarte->currentIndex();
    return i >= 0 && i < int(maps_.size()) ? &maps_[size_t(i)] : nullptr;
}

void TDlgGeneralConfig::FillScales()
{
    const QSignalBlocker block(cbMapScale);
    cbMapScale->clear();
    scales_.clear();
    const TMapChoice* choice = SelectedMap();
    // The automatic map and the command row have no entry. Their scale list stays empty, and
    // FillRanges then leaves the ranges empty too.
    if (!choice || !choice->Entry)
        return;
    const ComPtr<IMapConfig> config = choice->Entry->GetMapConfig();
    Variant table;
    if (!config || !config->MultiMapConfig(table))
        return;
    table = table.Deref();
    if (!table.IsArray() || table.Array().DimCount() != 2)
        return;
    const SafeArray& rows = table.Array();
    // Each row needs the columns 0 to 2: the scale's value, its name and its sub maps. A table
    // without them is ignored as a whole.
    if (rows.LowBound(2) > 0 || rows.HighBound(2) < 2)
        return;
    for (int32_t row = rows.LowBound(1); row <= rows.HighBound(1); ++row) {
        TScaleChoice scale;
        const Variant entries = rows.Get({row, 2}).Deref();
        if (entries.IsArray())
            for (const Variant& entry : entries.Array().Elements()) {
                const Variant fields = entry.Deref();
                // An entry holds the two days first and the sub map's number third; shorter ones
                // are skipped. A scale left without sub maps is still listed, so that rows and
                // scales_ stay in step.
                if (!fields.IsArray() || fields.Array().Elements().size() < 3)
                    continue;
                const std::vector<Variant>& f = fields.Array().Elements();
                scale.SubMaps.push_back({f[2].Deref().AsInteger(), f[0], f[1]});
            }
        const double value = rows.Get({row, 0}).Deref().AsDouble();
        const QString name = rows.Get({row, 1}).Deref().AsString();
        // A value of 25000.4 is rounded and gives "1:" with 25000 in the user's digit grouping; a
        // name goes in front and puts the scale in brackets.
        QString text = QStringLiteral("1:") + QLocale().toString(qlonglong(std::llround(value)));
        if (!name.isEmpty())
            text = name + QStringLiteral(" (") + text + u')';
        scales_.push_back(std::move(scale));
        cbMapScale->addItem(text);
    }
    cbMapScale->setCurrentIndex(cbMapScale->count() > 0 ? 0 : -1);
}

// Fills both ends of the period with the sub maps of the selected scale, so a scale has to be
// selected first. A negative LastSelection stands for the last entry. With four sub maps, (0, -1)
// selects 0 and 3, while (6, 2) is clamped to 3 and 2.
void TDlgGeneralConfig::FillRanges(int FirstSelection, int LastSelection)
{
    const QSignalBlocker blockStart(cbMapRangeStart);
    const QSignalBlocker blockEnd(cbMapRangeEnd);
    cbMapRangeStart->clear();
    cbMapRangeEnd->clear();
    const int s = cbMapScale->currentIndex();
    if (s < 0 || s >= int(scales_.size()))
        return;
    for (const TSubMap& m : scales_[size_t(s)].SubMaps) {
        const QString text = DaySet(m.FirstDay) || DaySet(m.LastDay)
                                  ? QStringLiteral("(%1 - %2)").arg(DayText(m.FirstDay), DayText(m.LastDay))
                                  : QString();
        // The item data is the number plus one; TakeMapFields takes the one off again, so both
        // places must change together.
        cbMapRangeStart->addItem(text, m.Number + 1);
        cbMapRangeEnd->addItem(text, m.Number + 1);
    }
    const int n = cbMapRangeStart->count();
    cbMapRangeStart->setCurrentIndex(n > 0 ? std::clamp(FirstSelection, 0, n - 1) : -1);
    cbMapRangeEnd->setCurrentIndex(n > 0 ? (LastSelection < 0 ? n - 1 : std::clamp(LastSelection, 0, n - 1)) : -1);
}

// Copies the selected map and period into Config. Only the fields that identify the chosen kind
// are written and those of other kinds keep old values, so MapKind has to be read before them.
void TDlgGeneralConfig::TakeMapFields()
{
    const TMapChoice* choice = SelectedMap();
    if (!choice || !choice->Entry || choice->Kind == mkAutomatic) {
        Config.MapKind = mkAutomatic;
    } else if (choice->Kind == mkProjectMap && choice->Entry->GetAlbumMap()) {
        Config.MapKind = mkProjectMap;
        Config.ProjectUuid = projectUuid_;
        Config.MapUuid = choice->Entry->GetAlbumMap()->GetIdentifier();
    } else if (choice->Kind == mkAlbumMap && choice->Entry->GetAlbumMap()) {
        Config.MapKind = mkAlbumMap;
        Config.MapUuid = choice->Entry->GetAlbumMap()->GetIdentifier();
    } else {
        // Entries without an album map end up here as well and are remembered by file name.
        Config.MapKind = mkGlobalMap;
        Config.MapFile = choice->Entry->GetFileName();
    }
    // Item data 4 stands for sub map 3; without a selection both ends are 0. Equal ends, such as 3
    // and 3, mean one map, and 0 to 3 means the maps of a period.
    Config.MapFirst = cbMapRangeStart->currentIndex() >= 0 ? cbMapRangeStart->currentData().toInt() - 1 : 0;
    Config.MapLast = cbMapRangeEnd->currentIndex() >= 0 ? cbMapRangeEnd->currentData().toInt() - 1 : 0;
    Config.MapMode = Config.MapFirst == Config.MapLast ? mmOneMap : mmPeriodMaps;
}

// Sets the controls from Config without writing to the settings. The lists must be filled before
// rows are selected in them, and each map list depends on the one before it.
void TDlgGeneralConfig::ShowConfig()
{
    showing_ = true;
    // Clears the flag even when something below throws. If it stayed set, the dialog would ignore
    // all later edits.
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{showing_};

    sliderQuality->setValue(Config.JpegQuality);
    // The label reads the slider and not Config, because the slider limits the value to 10 to 100:
    // a stored 5 is shown as 10 %.
    lblJpegQuality->setText(QString::fromLatin1(SJpegQualityFmt).arg(sliderQuality->value()));

    // Stored settings hold only the two UUIDs, so the project's row has to be made before FillMaps
    // can list it.
    if (Config.MapKind == mkProjectMap && !projectMap_) {
        try {
            BuildProjectEntry(Config.ProjectUuid, Config.MapUuid);
        } catch (const Exception&) {
            projectMap_ = nullptr; // shown as the automatic map
        }
    }
    FillMaps();
    // Row 0, the automatic map, stays selected when the stored map is no longer listed. Global
    // maps are matched by file name without regard to case, album maps by identifier; there is at
    // most one project row.
    int map = 0;
    for (int i = 0; i < int(maps_.size()); ++i) {
        const TMapChoice& c = maps_[size_t(i)];
        if (Config.MapKind == mkProjectMap && c.Kind == mkProjectMap) {
            map = i;
            break;
        }
        if (Config.MapKind == mkGlobalMap && c.Kind == mkGlobalMap &&
            c.Entry->GetFileName().compare(Config.MapFile, Qt::CaseInsensitive) == 0) {
            map = i;
            break;
        }
        if (Config.MapKind == mkAlbumMap && c.Kind == mkAlbumMap && c.Entry->GetAlbumMap() &&
            c.Entry->GetAlbumMap()->GetIdentifier() == Config.MapUuid) {
            map = i;
            break;
        }
    }
    cbMapKarte->setCurrentIndex(map);
    FillScales();
    // Looks for the scale that holds the first stored sub map. If scale 0 has number 0 and scale 1
    // has numbers 1, 2 and 3, a period from 2 to 3 gives scale 1, first 1 and last 2. Without a
    // match the first scale is shown from its first sub map.
    int scale = 0, first = 0, last = -1;
    for (int s = 0; s < int(scales_.size()); ++s)
        for (int m = 0; m < int(scales_[size_t(s)].SubMaps.size()); ++m)
            if (scales_[size_t(s)].SubMaps[size_t(m)].Number == Config.MapFirst) {
                scale = s;
                first = m;
                // The break leaves only the inner loop; moving s to the end stops the outer one,
                // so the first match wins.
                s = int(scales_.size());
                break;
            }
    if (!scales_.empty()) {
        cbMapScale->setCurrentIndex(scale);
        // The end is sought in the same scale only. If it isn't there, last stays -1 and
        // FillRanges takes the final sub map.
        const std::vector<TSubMap>& subs = scales_[size_t(scale)].SubMaps;
        for (int m = 0; m < int(subs.size()); ++m)
            if (subs[size_t(m)].Number == Config.MapLast)
                last = m;
    }
    FillRanges(first, last);

    pnBlendPreview->ShowTransition(Config.TransType);

    switch (Config.StartScreen) {
    case ssSinglePicture: rbScreenDetail->setChecked(true); break;
    case ssThumbnails: rbScreenThumbnail->setChecked(true); break;
    // With the map switched off its start screen can't be shown, so the slideshow button is
    // checked instead. Config.StartScreen itself stays as it is.
    case ssMap:
        (Config.UseMap ? rbScreenMap : rbScreenDiashow)->setChecked(true);
        break;
    default: rbScreenDiashow->setChecked(true); break;
    }
    chkMap->setChecked(Config.UseMap);

    const QString interval = Config.Interval < 1 ? cbInterval->itemText(0) : QString::number(Config.Interval);
    // Setting the text moves the cursor to its end, which would disturb typing in the middle of a
    // number, so equal text is left alone.
    if (cbInterval->currentText() != interval)
        cbInterval->setEditText(interval);
    // A code that isn't in the list is shown as the first transition, while Config keeps the code.
    int transition = 0;
    for (int i = 0; i < cbTransition->count(); ++i)
        if (cbTransition->itemData(i).toInt() == Config.TransType) {
            transition = i;
            break;
        }
    cbTransition->setCurrentIndex(transition);
    chkIgnoreElementSettingsTransitions->setChecked(Config.IgnoreItemTransitions);
    chkIgnoreElementSettingsAudio->setChecked(Config.IgnoreItemAudio);
    switch (Config.AudioMode) {
    case amShowRecording: rbAudio->setChecked(true); break;
    case amItemFiles: rbAudioItem->setChecked(true); break;
    default: chkNotUseAudio->setChecked(true); break;
    }

    sliderQuality->setValue(sliderQuality->value() > 9 ? std::min(100, std::max(10, int(Config.JpegQuality))) : 60);

    if (loading_) {
        // The search can start at 1 because 0 is the answer anyway when no file name matches.
        int t = 0;
        for (int i = 1; i < int(listedTemplates_.size()); ++i)
            if (listedTemplates_[size_t(i)]->GetFileName().compare(Config.DesignTemplate, Qt::CaseInsensitive) == 0) {
                t = i;
                break;
            }
        if (!listedTemplates_.empty()) {
            cbDesignTemplate->setCurrentIndex(t);
            // The combo's handler is silent now, so the template is applied by hand. That writes
            // its first size into Config; the copy brings the stored mode and name back, which the
            // search below needs.
            const TGeneralConfig keep = Config;
            ApplyDesignTemplate(t);
            Config = keep;
        }
        int v = 0;
        for (int i = 0; i < int(listedVariants_.size()); ++i)
            if (listedVariants_[size_t(i)]->GetMode() == Config.DesignMode &&
                listedVariants_[size_t(i)]->GetName().compare(Config.DesignName, Qt::CaseInsensitive) == 0) {
                v = i;
                break;
            }
        if (!listedVariants_.empty()) {
            cbTemplate->setCurrentIndex(v);
            // Kept for the same reason: if the stored size is gone, the first one is shown and
            // Config still holds the stored values. CollectConfig later prefers what is shown.
            const TGeneralConfig keep = Config;
            ApplyVariant(v);
            Config = keep;
        }
    }
    chkExportOriginal->setChecked(Config.ExportOriginal);
    chkEnableLinks->setChecked(Config.EnableLinks);
}

// Returns the settings to store or export. The handlers put only the size's mode and name into
// Config, so the template's file name is added here. With no template listed, the stored design
// fields pass through unchanged.
TGeneralConfig TDlgGeneralConfig::CollectConfig() const
{
    TGeneralConfig c = Config;
    if (IOrvelinaTemplate* t = SelectedTemplate())
        c.DesignTemplate = t->GetFileName();
    if (variant_) {
        c.DesignMode = variant_->GetMode();
        c.DesignName = variant_->GetName();
    }
    return c;
}

void TDlgGeneralConfig::OkClick()
{
    if (!saveOnOk_)
        return;
    // A module takes over the storing when there is one. Otherwise the settings go straight into
    // the composition, unless the database is read-only; a missing database doesn't prevent it.
    if (module_)
        module_->StoreConfig(database_.Get(), composition_.Get(), EncodeGeneralConfig(CollectConfig()));
    else if (composition_ && !(database_ && IsTrue(database_->IsReadOnly())))
        composition_->SetConfig(SlideshowModuleId, EncodeGeneralConfig(CollectConfig()));
}

void TDlgGeneralConfig::SaveClick()
{
    if (!output_)
        return;
    // The output works with the settings as they stand in the dialog, so a show can be saved with
    // edits that haven't been confirmed by OK.
    output_->SetConfig(CollectConfig());
    SaveSlideshow(*output_, this);
}

void TDlgGeneralConfig::ShowClick()
{
    if (!output_)
        return;
    output_->SetConfig(CollectConfig());
    // The preview window takes ownership of its skin, so the dialog can't lend its own. Without a
    // NewSkin function the window makes a default one.
    ShowSlideshowPreview(*output_, this, NewSkin ? NewSkin() : nullptr);
}

// ---------------------------------------------------------------------------------------

void ShowSlideshowPreview(TOutput& Output, QWidget* Owner, std::unique_ptr<TspSkinData> Skin)
{
    // The output object also serves saving, so a target left from an earlier save is replaced by a
    // fresh one.
    Output.SetSaveTarget(TSaveTarget{});
    // Made before the show is generated: without a movie player the constructor throws, and no
    // package is built in vain.
    TFormFlashPreview_ form(Owner, std::move(Skin));
    QString folder;
    QSize stage;
    // Removes the generated folder on each way out, also when RunPreview fails or throws after
    // naming it. It refers to the variable that RunPreview fills, and an empty name means there is
    // nothing to delete.
    struct TRemove {
        QString& Folder;
        ~TRemove()
        {
            if (!Folder.isEmpty())
                DeleteDirectory(Folder, true);
        }
    } remove{folder};
    if (!Output.RunPreview(folder, stage))
        return;
    form.setWindowTitle(QStringLiteral("Show %1").arg(QStringLiteral("Interactive slideshow")));
    // The stage must be set before exec, because showEvent places the player by it.
    form.SetStage(stage.width(), stage.height());
    form.SetMovie(folder + QStringLiteral("/Fotarium_diashow.swf"));
    // Blocks until the window is closed, so the folder with the movie lasts as long as the show is
    // on screen.
    form.exec();
}
