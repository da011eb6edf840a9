#pragma once
// The setup dialog of an NMEA receiver: port and line settings. OK is enabled only with a
// port name and all four settings chosen.

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

// In a namespace of its own: the GPS library's receiver list dialog has the same name.
namespace nmea {

class TFormConfig : public QDialog {
public:
    explicit TFormConfig(QWidget* parent = nullptr);

    void SetConfig(const QString& config) { config_ = config; }
    const QString& Config() const { return config_; }
    // The serial port list offered in cbPort.
    void SetPorts(const QStringList& ports) { ports_ = ports; }

    QLabel* lblPort = nullptr;
    QComboBox* cbPort = nullptr;
    QLabel* lblBaud = nullptr;
    QComboBox* cbBaud = nullptr;
    QLabel* lblDatabits = nullptr;
    QComboBox* cbDatabits = nullptr;
    QLabel* lblParity = nullptr;
    QComboBox* cbParity = nullptr;
    QLabel* lblStopbits = nullptr;
    QComboBox* cbStopbits = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    // Raises "Unvalid configuration string" for a configuration it cannot read.
    void FormShow();
    void cbClick();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString config_;
    QStringList ports_;
};

} // namespace nmea
