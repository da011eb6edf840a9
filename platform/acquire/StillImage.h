#pragma once
// The desktop side of device launches: an application entry that the desktop offers when
// camera media appear, and the device a launch names on the program's command line.

#include <QString>
#include <QStringList>

namespace platform::acquire {

// The switch that carries the device id: "/STIDEVICE:<device id>".
extern const char* const LaunchSwitch; // "/STIDEVICE"

class StillImage {
public:
    // The running program: its command line, its file and the user's applications folder.
    StillImage();
    StillImage(QStringList Arguments, QString Program, QString ApplicationsFolder);

    // Writes (or rewrites) the desktop entry for camera media (x-content/image-dcf). Its
    // command starts the program with "/STIDEVICE:" and the media folder the desktop hands
    // over. Returns the entry's path; raises Exception when it cannot be written.
    QString RegisterLaunchApplication(const QString& Name) const;

    // The device id of the launch switch (case-insensitive) among the arguments after the
    // program's own; false when the program was not started by a device.
    bool GetLaunchInformation(QString& DeviceId) const;

    const QStringList& Arguments() const { return arguments_; }

private:
    QStringList arguments_;
    QString program_;
    QString applications_;
};

} // namespace platform::acquire
