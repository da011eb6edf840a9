#pragma once
// "Set Audio Format": the recording device with its input format, the file format and its
// codec of a recorder.

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QMenu;
class QPushButton;
class TAudioRecorder;

class TAudioFormatRecLogic {
public:
    struct TLine {
        QString Text;
        int Object = 0; // device lines 1000 + device index, format lines the format index
    };
    explicit TAudioFormatRecLogic(TAudioRecorder* Recorder);

    void Show();
    const QList<TLine>& DeviceLines() const { return devices_; }
    const QList<TLine>& FormatLines() const { return formats_; }
    const QList<TLine>& CodecLines() const { return codecs_; }
    int DeviceIndex() const { return device_; }
    int FormatIndex() const { return format_; }
    int CodecIndex() const { return codec_; }

    // A device line moves the selection to the line after it.
    void SelectDeviceLine(int Line);
    void SelectFormat(int Line);
    void SelectCodec(int Line) { codec_ = Line; }
    bool OkEnabled() const { return codec_ >= 0 && codec_ < codecs_.size(); }
    // The device index of the selected line's device.
    int SelectedDevice() const;
    // Writes the choices into the recorder.
    void Ok();
    TAudioRecorder* Recorder() const { return recorder_; }

private:
    TAudioRecorder* recorder_;
    QList<TLine> devices_;
    QList<TLine> formats_;
    QList<TLine> codecs_;
    int device_ = -1;
    int format_ = -1;
    int codec_ = -1;
};

class TAudioFormatRecDlg : public QDialog {
    Q_OBJECT
public:
    TAudioFormatRecDlg(TAudioFormatRecLogic& Logic, QWidget* Owner = nullptr);

    QComboBox* cbDevice;
    QPushButton* btnDevice;
    QComboBox* cbFormat;
    QComboBox* cbCodec;
    QPushButton* btnCodec;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void Fill();
    void FillCodecs();
    void ShowPages(class TDirectShowFilter* Filter);
    TAudioFormatRecLogic& logic_;
    bool loading_ = false;
};

// Shows the dialog for the recorder; true on OK.
bool ExecuteAudioFormatRecDlg(TAudioRecorder* Recorder, QWidget* Owner);
