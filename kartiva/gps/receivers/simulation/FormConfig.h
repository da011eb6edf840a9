#pragma once
// The setup dialog of a simulated receiver: centre and radius in the user's number format;
// the configuration string it hands back always uses ".".

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// In a namespace of its own: the GPS library's receiver list dialog has the same name, and
// both are linked into one program by the tests.
namespace simulation {

class TFormConfig : public QDialog {
public:
    explicit TFormConfig(QWidget* parent = nullptr);

    void SetConfig(const QString& config) { config_ = config; }
    const QString& Config() const { return config_; }

    QLineEdit* txtLatitude = nullptr;
    QLineEdit* txtLongitude = nullptr;
    QLineEdit* txtRadius = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void FormShow();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString config_;
};

} // namespace simulation
