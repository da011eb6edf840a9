/*
 * Lets the user choose the recording device with its audio format, the file format and the codec
 * for a recorder. Show turns the recorder's state into flat lists of lines, the combo boxes mirror
 * these lists, and the selection methods only move indexes within them. The recorder takes over
 * the selections in Ok, while property pages opened before that belong to its own filter objects.
 * Each line carries a number that leads back to the recorder's lists, since line positions and
 * list indexes can differ.
 */
#include "app/dialogs/DlgAudioFormatRec.h"

#include "controls/dialogs/SkinedMessageDlg.h"
#include "controls/media/MultimediaLib.h"
#include "model/DialogService.h"

#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TAudioFormatRecLogic::TAudioFormatRecLogic(TAudioRecorder* Recorder) : recorder_(Recorder) {}

void TAudioFormatRecLogic::Show()
{
    devices_.clear();
    TMultimediaDevices* devices = recorder_->GetDevices();
    for (int d = 0; d < devices->GetCount(); ++d) {
        TDirectShowFilter* filter = devices->GetDevice(d);
        // Device lines carry 1000 plus the device index, the format lines below them the bare
        // format index. A second device with two formats gives 1001, 0, 1. This works as long as
        // format indexes stay below 1000.
        devices_.append({filter->Name, 1000 + d});
        if (auto* device = dynamic_cast<TAudioDevice*>(filter))
            for (int f = 0; f < device->GetFormatCount(); ++f)
                devices_.append({QStringLiteral("   ") + device->GetFormatText(f), f});
    }
    device_ = devices_.size() > 1 ? 1 : devices_.isEmpty() ? -1 : 0;
    formats_.clear();
    format_ = -1;
    for (int i = 0; i < recorder_->Formats->GetCount(); ++i) {
        const TFileFormat* format = recorder_->Formats->GetFormat(i);
        if (format->GetEnabledCodecCount() == 0)
            continue;
        formats_.append({format->Description, i});
        if (i == recorder_->FormatIndex)
            format_ = formats_.size() - 1;
    }
    if (format_ < 0 && !formats_.isEmpty())
        format_ = 0;
    // Called even with -1, which empties the codec list.
    SelectFormat(format_);
}

// A line of 1000 or more is a device heading, so the selection moves to the line below, where a
// device's formats begin. On the last line it stays.
void TAudioFormatRecLogic::SelectDeviceLine(int Line)
{
    device_ = Line;
    if (Line >= 0 && Line < devices_.size() && devices_[Line].Object >= 1000 && Line + 1 < devices_.size())
        device_ = Line + 1;
}

void TAudioFormatRecLogic::SelectFormat(int Line)
{
    format_ = Line;
    codecs_.clear();
    // Stays -1 if the format's current codec is not available; unlike the file format, there is no
    // fallback to the first line.
    codec_ = -1;
    if (Line < 0 || Line >= formats_.size())
        return;
    const TFileFormat* format = recorder_->Formats->GetFormat(formats_[Line].Object);
    for (int c = 0; c < format->GetCodecCount(); ++c) {
        const TFileFormatCodec* codec = format->GetCodec(c);
        if (!codec->Available)
            continue;
        codecs_.append({codec->Name, c});
        if (c == format->CodecIndex)
            codec_ = codecs_.size() - 1;
    }
}

int TAudioFormatRecLogic::SelectedDevice() const
{
    for (int line = device_; line >= 0 && line < devices_.size(); --line)
        if (devices_[line].Object >= 1000)
            return devices_[line].Object - 1000;
    return -1;
}

void TAudioFormatRecLogic::Ok()
{
    const int device = SelectedDevice();
    if (device >= 0) {
        recorder_->SetDeviceIndex(device);
        // On a device line only the device is set and its audio format stays as it was. The cast
        // skips devices that have no audio formats.
        if (devices_[device_].Object < 1000)
            if (auto* audio = dynamic_cast<TAudioDevice*>(recorder_->GetDevices()->GetDevice(device)))
                audio->SetFormat(devices_[device_].Object);
    }
    if (format_ >= 0 && format_ < formats_.size()) {
        const int index = formats_[format_].Object;
        recorder_->AutoFormat = false;
        recorder_->SetFormatIndex(index);
        // The codec is stored in the format object, not in the recorder. The check guards the
        // index into codecs_.
        if (OkEnabled())
            recorder_->Formats->GetFormat(index)->SetCodecIndex(codecs_[codec_].Object);
    }
}

TAudioFormatRecDlg::TAudioFormatRecDlg(TAudioFormatRecLogic& Logic, QWidget* Owner) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("AudioFormatRecDlg"));
    setWindowTitle(QStringLiteral("Set Audio Format"));
    auto* form = new QFormLayout;
    auto* deviceRow = new QHBoxLayout;
    cbDevice = new QComboBox;
    btnDevice = new QPushButton(QStringLiteral("..."));
    deviceRow->addWidget(cbDevice, 1);
    deviceRow->addWidget(btnDevice);
    form->addRow(QStringLiteral("Recording device and audio format:"), deviceRow);
    cbFormat = new QComboBox;
    form->addRow(QStringLiteral("File format:"), cbFormat);
    auto* codecRow = new QHBoxLayout;
    cbCodec = new QComboBox;
    btnCodec = new QPushButton(QStringLiteral("..."));
    codecRow->addWidget(cbCodec, 1);
    codecRow->addWidget(btnCodec);
    form->addRow(QStringLiteral("Codec:"), codecRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton(QStringLiteral("OK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnHelp = new QPushButton(QStringLiteral("Help"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(cbDevice, &QComboBox::currentIndexChanged, this, [this](int Line) {
        if (loading_)
            return;
        logic_.SelectDeviceLine(Line);
        // The logic may have moved from a device line to the format below, so the combo box has to
        // follow. The flag keeps this second change from entering the handler again.
        loading_ = true;
        cbDevice->setCurrentIndex(logic_.DeviceIndex());
        loading_ = false;
    });
    connect(cbFormat, &QComboBox::currentIndexChanged, this, [this](int Line) {
        if (loading_)
            return;
        logic_.SelectFormat(Line);
        // Codecs belong to the chosen format, so the list is rebuilt with each change.
        FillCodecs();
    });
    connect(cbCodec, &QComboBox::currentIndexChanged, this, [this](int Line) {
        if (loading_)
            return;
        logic_.SelectCodec(Line);
        btnCodec->setEnabled(logic_.OkEnabled());
        btnOK->setEnabled(logic_.OkEnabled());
    });
    connect(btnDevice, &QPushButton::clicked, this, [this] {
        const int device = logic_.SelectedDevice();
        if (device >= 0)
            ShowPages(logic_.Recorder()->GetDevices()->GetDevice(device));
    });
    connect(btnCodec, &QPushButton::clicked, this, [this] {
        if (!logic_.OkEnabled())
            return;
        // Combo lines are translated back through Object first to the format, then to its codec.
        const TFileFormat* format = logic_.Recorder()->Formats->GetFormat(logic_.FormatLines()[logic_.FormatIndex()].Object);
        const TFileFormatCodec* codec = format->GetCodec(logic_.CodecLines()[logic_.CodecIndex()].Object);
        // A codec with a single filter opens its pages directly; with several, a menu asks which
        // one.
        if (codec->GetCount() == 1) {
            ShowPages(codec->GetFilter(0));
            return;
        }
        QMenu menu;
        for (int i = 0; i < codec->GetCount(); ++i) {
            TDirectShowFilter* filter = codec->GetFilter(i);
            menu.addAction(filter->Name, this, [this, filter] { ShowPages(filter); });
        }
        menu.exec(btnCodec->mapToGlobal(btnCodec->rect().center()));
    });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        logic_.Ok();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &QDialog::reject);
}

// A filter that fails to show its pages leads to a message, and the dialog stays open.
void TAudioFormatRecDlg::ShowPages(TDirectShowFilter* Filter)
{
    try {
        Filter->ShowPropertyPages(this);
    } catch (const Exception& Error) {
        GetDialogService().MessageBox(Error.Message(), mtInformation, MsgDlgBtnBit(TMsgDlgBtn::OK), 0, 13);
    }
}

void TAudioFormatRecDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    logic_.Show();
    Fill();
}

void TAudioFormatRecDlg::Fill()
{
    // Clearing a combo box and adding its first item both change the current index. Without the
    // flag the handlers would overwrite the selection in the logic before it is shown.
    loading_ = true;
    cbDevice->clear();
    for (const auto& line : logic_.DeviceLines())
        cbDevice->addItem(line.Text, line.Object);
    cbDevice->setCurrentIndex(logic_.DeviceIndex());
    cbFormat->clear();
    for (const auto& line : logic_.FormatLines())
        cbFormat->addItem(line.Text, line.Object);
    cbFormat->setCurrentIndex(logic_.FormatIndex());
    loading_ = false;
    FillCodecs();
}

// Used after a full refill and after a format change. The buttons are set here as well, because
// the codec handler is silenced during the fill.
void TAudioFormatRecDlg::FillCodecs()
{
    loading_ = true;
    cbCodec->clear();
    for (const auto& line : logic_.CodecLines())
        cbCodec->addItem(line.Text, line.Object);
    cbCodec->setCurrentIndex(logic_.CodecIndex());
    loading_ = false;
    btnCodec->setEnabled(logic_.OkEnabled());
    btnOK->setEnabled(logic_.OkEnabled());
}

bool ExecuteAudioFormatRecDlg(TAudioRecorder* Recorder, QWidget* Owner)
{
    // Declared before the dialog, so it is destroyed after it; the dialog keeps a reference to it.
    TAudioFormatRecLogic logic(Recorder);
    TAudioFormatRecDlg dialog(logic, Owner);
    return dialog.exec() == QDialog::Accepted;
}
