#pragma once
// The progress window of the album window's long picture commands (import, rotation) as an
// interface: the program shows the skinned progress window, tests record the bars.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class TspSkinData;

class IPictureProgress {
public:
    virtual ~IPictureProgress() = default;
    virtual void SetBarCount(uint8_t Count) = 0;
    virtual void SetDescription(int Bar, const QString& Text) = 0;
    virtual void SetMax(int Bar, int Value) = 0;
    virtual void SetPosition(int Bar, int Value) = 0;
    // Adds one to the bar; false once the user cancelled.
    virtual bool StepIt(int Bar) = 0;
};

// Caption, bar count, maximum of the bars, bar options; Cancel is always enabled.
using TPictureProgressFactory = std::function<std::unique_ptr<IPictureProgress>(
    QObject* Owner, TspSkinData* Skin, const QString& Caption, uint8_t BarCount, int Max, uint8_t BarOptions)>;
// Installs a factory (empty: the progress window again) and answers the previous one.
TPictureProgressFactory SetPictureProgressFactory(TPictureProgressFactory Factory);
std::unique_ptr<IPictureProgress> CreatePictureProgress(QObject* Owner, TspSkinData* Skin, const QString& Caption,
                                                        uint8_t BarCount, int Max, uint8_t BarOptions);
