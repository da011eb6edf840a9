/*
 * Plays the prepared pages of a presentation in a slide-show control. ShowPresentationPreview
 * fills the entry list, then opens the dialog; the control gets its pages through OnNextGraphic,
 * which forwards to TPreviewCompLogic::NextGraphic. The shared state is next_, the index of the
 * page to fetch next and so one past the page on screen. The step buttons move that index between
 * a stop and a start of the control, and their enabled states are worked out from it after a
 * fetch.
 */
#include "app/dialogs/PreviewCompDlg.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

TPreviewCompLogic::TPreviewCompLogic(IOrvelaDatabase* Album, TUserSettings* Settings)
    : album_(Album), settings_(Settings)
{
}

// Graphic is lent, not given: picture_ keeps ownership until the next call or FreePicture. With no
// entries Handled turns false and the other parameters stay untouched.
void TPreviewCompLogic::NextGraphic(TKorGraphic*& Graphic, QString&, QString& AudioFile, bool& Handled)
{
    Handled = !entries_.empty();
    if (!Handled)
        return;
    AudioFile.clear();
    // Running past the end starts over: with 5 entries, next_ is 5 after the last page and goes
    // back to 0.
    if (next_ >= int(entries_.size()) || next_ < 0)
        next_ = 0;
    const TPreviewEntry& entry = *entries_[size_t(next_)];
    AudioFile = entry.AudioFile;
    // Advanced before loading, so a page that fails is passed over rather than tried again.
    ++next_;
    picture_.reset();
    try {
        // A positive Id is looked up in the album through a filter on the identifier; other
        // entries bring their own image file. The audio of a picture found replaces the entry's,
        // even when the picture has none.
        if (entry.Id > 0) {
            ComPtr<IOrvelaPictures> pictures = album_->GetPictures();
            pictures->GetFilter()->Clear();
            pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(entry.Id)));
            if (const ComPtr<IOrvelaPicture> picture = pictures->First()) {
                AudioFile = picture->HasAudio() ? picture->GetAudioFile() : QString();
                const QString file = picture->GetImageFile();
                if (GetKorGraphicManager()->CanLoadFile(file)) {
                    picture_ = GetKorGraphicManager()->LoadGraphicFromFile(file, false);
                    // The chain is applied to the graphic loaded in memory; an empty variant, Null
                    // and an empty string all mean there is nothing to apply.
                    const Variant chain = picture->GetAttribute(QStringLiteral("ImageFilter"));
                    if (!chain.IsEmpty() && !chain.IsNull() && !chain.AsString().isEmpty())
                        GetKorGraphicFilterManager()->ApplyFilterChain(chain.AsString(), picture_.get());
                }
            }
        } else if (!entry.ImageFile.isEmpty() && GetKorGraphicManager()->CanLoadFile(entry.ImageFile)) {
            picture_ = GetKorGraphicManager()->LoadGraphicFromFile(entry.ImageFile, false);
        }
    } catch (const Exception&) {
        // An entry whose page cannot be loaded shows no picture.
        picture_.reset();
    }
    Graphic = picture_.get();
}

int TPreviewCompLogic::Duration() const
{
    // A stored 45 gives 30 and a stored 1 gives 3; without settings the answer is 5.
    return std::clamp(settings_ ? settings_->GetDiaDuration() : 5, 3, 30);
}

void TPreviewCompLogic::SetDuration(int Seconds)
{
    if (settings_)
        settings_->SetDiaDuration(std::clamp(Seconds, 3, 30));
}

TPreviewCompDlg::TPreviewCompDlg(TPreviewCompLogic& Logic, QWidget* Owner) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("PreviewCompDlg"));
    setWindowTitle(QStringLiteral("Presentation Preview"));
    ShowControl = new TKorGraphicShowControl;
    ShowControl->setMinimumSize(320, 240);
    // The buttons are refreshed after the fetch because NextGraphic has just moved next_.
    ShowControl->OnNextGraphic = [this](TKorGraphic*& Graphic, QString& Source, QString& AudioFile, bool& Handled) {
        logic_.NextGraphic(Graphic, Source, AudioFile, Handled);
        UpdateButtons();
    };
    btnFirst = new QPushButton(QStringLiteral("|<"));
    btnFirst->setToolTip(QStringLiteral("First item"));
    btnPrevious = new QPushButton(QStringLiteral("<"));
    btnPrevious->setToolTip(QStringLiteral("Previous item"));
    btnNext = new QPushButton(QStringLiteral(">"));
    btnNext->setToolTip(QStringLiteral("Next item"));
    btnLast = new QPushButton(QStringLiteral(">|"));
    btnLast->setToolTip(QStringLiteral("Last item"));
    slDuration = new QSlider(Qt::Horizontal);
    slDuration->setRange(3, 30);
    btnClose = new QPushButton(QStringLiteral("Close"));
    auto* bar = new QHBoxLayout;
    for (QPushButton* b : {btnFirst, btnPrevious, btnNext, btnLast})
        bar->addWidget(b);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("faster")));
    bar->addWidget(slDuration, 1);
    bar->addWidget(new QLabel(QStringLiteral("slower")));
    bar->addSpacing(12);
    bar->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ShowControl, 1);
    layout->addLayout(bar);
    resize(640, 520);
    connect(btnFirst, &QPushButton::clicked, this, [this] { Step(&TPreviewCompLogic::First); });
    connect(btnPrevious, &QPushButton::clicked, this, [this] { Step(&TPreviewCompLogic::Previous); });
    connect(btnNext, &QPushButton::clicked, this, [this] { Step(&TPreviewCompLogic::Next); });
    connect(btnLast, &QPushButton::clicked, this, [this] { Step(&TPreviewCompLogic::Last); });
    connect(slDuration, &QSlider::valueChanged, this, [this](int Value) {
        logic_.SetDuration(Value);
        // Read back through Duration to get the clamped value, then turned into milliseconds: 8
        // gives 8000.
        ShowControl->ShowTime = logic_.Duration() * 1000;
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TPreviewCompDlg::~TPreviewCompDlg()
{
    ShowControl->Stop();
    ShowControl->FreePictures();
    logic_.FreePicture();
}

void TPreviewCompDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    {
        // Blocked so that showing the stored duration does not write it back through valueChanged.
        const QSignalBlocker block(slDuration);
        slDuration->setValue(logic_.Duration());
    }
    ShowControl->UseAudio = true;
    ShowControl->ShowTime = logic_.Duration() * 1000;
    logic_.First();
    ShowControl->Start();
    UpdateButtons();
}

// Move sets the position for the next fetch. With the fourth page on screen next_ is 4: Previous
// makes it 2, the third page, while Next can leave it at 4, the fifth.
void TPreviewCompDlg::Step(void (TPreviewCompLogic::*Move)())
{
    ShowControl->Stop();
    (logic_.*Move)();
    ShowControl->Start();
}

void TPreviewCompDlg::UpdateButtons()
{
    // With the first page on screen next_ is 1, so there is nothing to go back to; the last of 5
    // pages leaves it at 5, which disables the forward pair.
    btnFirst->setEnabled(logic_.FirstEnabled());
    btnPrevious->setEnabled(logic_.FirstEnabled());
    btnNext->setEnabled(logic_.NextEnabled());
    btnLast->setEnabled(logic_.NextEnabled());
}

// Close and Escape both end here. The control is stopped before the logic frees the picture lent
// to it; the destructor repeats the steps for a dialog destroyed without done.
void TPreviewCompDlg::done(int Result)
{
    ShowControl->Stop();
    ShowControl->FreePictures();
    logic_.FreePicture();
    QDialog::done(Result);
}

void ShowPresentationPreview(QWidget* AlbumWindow, IOrvelaDatabase* Album, IOrvelaComposition* Composition,
                             uint16_t ThumbClass, const TMapEntryList* AlbumMaps, TPreviewProgress* Progress)
{
    // Declared before the dialog, which holds a reference to it and still uses it in its
    // destructor.
    TPreviewCompLogic logic(Album, GetUserSettings());
    TMapEntryList global;
    // List items that do not offer IMapEntry are skipped.
    if (const ComPtr<IXInterfaceList> list = GetGlobalMaps())
        for (int i = 0; i < list->GetCount(); ++i)
            if (const ComPtr<IMapEntry> entry = list->Get(i).As<IMapEntry>())
                global.append(entry);
    PreparePresentationPreview(Progress, Album, &global, logic.Entries(), Composition, ThumbClass, GetObjectLoader().Get(),
                               AlbumMaps);
    TPreviewCompDlg dialog(logic, AlbumWindow);
    dialog.exec();
}
