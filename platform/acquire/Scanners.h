#pragma once
// Scanners over SANE: the library's start and end, the device list, one open device with
// its options, and the frames of a scan.

#include "platform/acquire/Acquire.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform::acquire {

struct ScannerInfo {
    QString Name; // the device name that opens it ("test:0")
    QString Vendor;
    QString Model;
    QString Type;
};

// SANE started (sane_init) for as long as one of these exists; the last one ends it.
class SaneLibrary {
public:
    static std::shared_ptr<SaneLibrary> Start(); // raises EAcquireError
    ~SaneLibrary();
    SaneLibrary(const SaneLibrary&) = delete;
    SaneLibrary& operator=(const SaneLibrary&) = delete;

    // The scanners SANE lists, each name once. Devices of SANE's camera backend are left
    // out: the camera side serves those cameras itself.
    QList<ScannerInfo> Devices();

private:
    SaneLibrary() = default;
};

enum class ScanOptionKind { Bool, Int, Fixed, String, Button, Group };
enum class ScanConstraint { None, Range, WordList, StringList };

struct ScanOption {
    int Index = 0;
    QString Name; // "resolution", "mode", "tl-x", ...
    QString Title;
    ScanOptionKind Kind = ScanOptionKind::Int;
    int Unit = 0;  // SANE unit code: 3 dpi, 2 mm, 1 pixel
    int Count = 1; // values of an array option
    bool Active = true;
    bool Settable = true;
    ScanConstraint Constraint = ScanConstraint::None;
    double Min = 0, Max = 0, Quant = 0; // Range
    QList<double> Words;                // WordList
    QStringList Strings;                // StringList
};

// The geometry of the next frame, as sane_get_parameters answers it.
struct ScanParameters {
    enum Format { Gray = 0, Rgb = 1, Red = 2, Green = 3, Blue = 4 };
    int FrameFormat = Gray;
    bool LastFrame = true;
    int BytesPerLine = 0;
    int PixelsPerLine = 0;
    int Lines = 0; // -1: not known before the frame has been read (hand-held scanners)
    int Depth = 8;
};

// How a sane call ended when it did not raise.
enum class ScanStatus { Good, Cancelled, NoDocuments };

class ScannerSession {
public:
    // Opens the device; raises EAcquireError.
    ScannerSession(std::shared_ptr<SaneLibrary> Library, const QString& DeviceName);
    ~ScannerSession();
    ScannerSession(const ScannerSession&) = delete;
    ScannerSession& operator=(const ScannerSession&) = delete;

    const QString& DeviceName() const { return name_; }

    // The options as they are now (their activity changes with other options' values).
    QList<ScanOption> Options();
    std::optional<ScanOption> FindOption(const QString& Name);
    // Reads a number (Int or Fixed, first element) or a text option; none when the option
    // does not exist or is inactive.
    std::optional<double> Number(const QString& Name);
    std::optional<QString> Text(const QString& Name);
    // Sets an option when it exists, is active and settable; the device may round the
    // value. Raises EAcquireError when the device refuses it.
    bool SetNumber(const QString& Name, double Value);
    bool SetText(const QString& Name, const QString& Value);

    // Starts the next frame (or the next page of a feeder).
    ScanStatus Start();
    ScanParameters Parameters();
    // Reads the frame started last up to its end.
    ScanStatus ReadFrame(QByteArray& Data);
    void Cancel();

private:
    [[noreturn]] void Fail(const char* Call, int Status);

    std::shared_ptr<SaneLibrary> library_;
    QString name_;
    void* handle_ = nullptr;
};

// SANE's text for a status code.
QString SaneStatusText(int Status);

} // namespace platform::acquire
