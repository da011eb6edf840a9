#pragma once
// A recording canvas for drawing tests: a paint device that draws nothing and logs every
// primitive drawn on it, one line each, with integer device geometry (after the painter's
// transform) and the colours as #AARRGGBB, so a test can check what a piece of drawing
// code drew without depending on fonts or anti-aliasing. Lines look like
//   rect 10,20,30,40 pen #FF000000/1 brush none
//   image 185,135,31,31
//   text 0,0 "Loading map" pen #FF000000/1
// A composition mode other than normal painting is appended, e.g. " xor".

#include "platform/imaging/Drawing.h"

#include <QPaintDevice>
#include <QStringList>

#include <memory>

namespace platform::imaging {

class RecordingEngine;

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int width, int height);
    ~RecordingDevice() override;

    const QStringList& Calls() const;
    // The calls whose line starts with op ("image", "rect", ...).
    QStringList CallsOf(const QString& op) const;
    void Clear();

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    int width_, height_;
    std::unique_ptr<RecordingEngine> engine_;
};

// A graphics of this layer that draws on the recording device.
Status CreateRecordingGraphics(RecordingDevice* device, GraphicsPtr& graphics);

} // namespace platform::imaging
