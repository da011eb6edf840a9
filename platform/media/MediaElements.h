#pragma once
// Media elements over GStreamer: elements and their pads, monikers (how one element is
// made: an element description such as "lamemp3enc bitrate=128", or a device), and the
// raw-audio formats a capture device offers. GStreamer types stay out of the callers:
// handles hold their own references.

#include "platform/rtl/SysUtils.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

struct _GstElement;
struct _GstPad;

namespace platform::media {

// Raised for elements that do not exist or cannot be made, pads that cannot be found or
// linked, and graphs that fail to build or to change state.
class EMediaError : public Exception {
public:
    using Exception::Exception;
};

// A file or stream that the installed elements cannot render (no stream of the asked
// kind, no decoder for it).
class EMediaNotSupported : public EMediaError {
public:
    using EMediaError::EMediaError;
};

// Starts GStreamer once per process; raises EMediaError when it cannot.
void InitMedia();

// Whether an element factory of that name is installed.
bool ElementFactoryExists(const QString& factoryName);

enum class PadDirection { Unknown, Input, Output };

// A property of an element that a settings page may change, as GLib describes it (GParamSpec).
struct PropertyInfo {
    enum class Kind { Boolean, Integer, Unsigned, Real, Text, Choice, Flags };
    struct Choice {
        qulonglong Value = 0;
        QString Nick; // what the value is called in element descriptions
        QString Name; // its description
    };
    QString Name;
    QString Nick;
    QString Blurb;
    Kind Type = Kind::Text;
    // Integer: qlonglong, Unsigned: qulonglong, Real: double; the others leave them null.
    QVariant Minimum;
    QVariant Maximum;
    // Of the property's own kind: bool, qlonglong, qulonglong, double, QString, or the
    // value of the choice or of the flags as qulonglong.
    QVariant Default;
    QList<Choice> Choices; // Choice and Flags
};

// A pad of an element, the pin of the system's graphs.
class Pad {
public:
    Pad() = default;
    explicit Pad(_GstPad* pad); // takes a new reference
    ~Pad();
    Pad(const Pad& other);
    Pad& operator=(const Pad& other);

    bool IsNull() const { return pad_ == nullptr; }
    QString Name() const;
    PadDirection Direction() const;
    // The media types the pad can carry now, as caps text.
    QString Caps() const;
    // Whether any of those media types is audio.
    bool OffersAudio() const;
    // Whether this pad was requested from a template (a muxer's input).
    bool IsRequested() const;

    _GstPad* Handle() const { return pad_; }

private:
    _GstPad* pad_ = nullptr;
};

// One element; copies share it.
class Element {
public:
    Element() = default;
    // Takes over a reference (a floating one is sunk).
    explicit Element(_GstElement* element);
    ~Element();
    Element(const Element& other);
    Element& operator=(const Element& other);

    // A new element of that factory; raises EMediaError when it is not installed.
    static Element Make(const QString& factoryName);

    bool IsNull() const { return element_ == nullptr; }
    QString FactoryName() const;
    // The pads the element has now.
    QList<Pad> Pads() const;
    // The pad of that name: one the element has, else one requested from the template of
    // that name ("audio_%u"). Raises EMediaError when the element offers none.
    Pad FindPad(const QString& name) const;
    bool HasProperty(const QString& name) const;
    // Sets a property from its text form; raises EMediaError for an unknown property or
    // a text that does not fit it.
    void SetProperty(const QString& name, const QString& value) const;
    // The properties that can be read and changed now (not only at construction), of the
    // kinds above, in the order the element lists them; the object's own name and parent
    // are left out.
    QList<PropertyInfo> EditableProperties() const;
    // The value of such a property, as PropertyInfo::Default gives it.
    QVariant PropertyValue(const QString& name) const;
    // Sets such a property; raises EMediaError for an unknown property, a value of
    // another kind or one outside the property's range.
    void SetPropertyValue(const QString& name, const QVariant& value) const;

    _GstElement* Handle() const { return element_; }
    friend bool operator==(const Element& a, const Element& b) { return a.element_ == b.element_; }

private:
    _GstElement* element_ = nullptr;
};

// How to make one element: from an element description or from a device.
class Moniker {
public:
    virtual ~Moniker();
    // The text the moniker was made from (element description or device name).
    virtual QString DisplayName() const = 0;
    // The name shown to the user; raises EMediaError when the moniker has none.
    virtual QString FriendlyName() const = 0;
    // A new element; raises EMediaError when it cannot be made.
    virtual Element Bind() const = 0;
    // What a device can deliver or take, as caps text; empty when unknown.
    virtual QString DeviceCaps() const { return {}; }
    // The system's default device of its class.
    virtual bool IsDefaultDevice() const { return false; }
};
using MonikerPtr = std::shared_ptr<const Moniker>;

// An element description, "factory" followed by "property=value" pairs (values may be
// quoted). Raises EMediaError when it does not parse, the factory is not installed or it
// has no such property. The friendly name is the factory's long name.
MonikerPtr ParseDisplayName(const QString& displayName);

// A device made from an element description, with the name and caps it shows (the
// default devices, and test devices such as "audiotestsrc is-live=true").
MonikerPtr MakeDescriptionDevice(const QString& description, const QString& friendlyName, bool isDefault = false,
                                 const QString& caps = QString());

// ---------------------------------------------------------------------------------------
// Raw-audio capture formats

// One dimension (rate, bits or channels) of what a capture device offers: a range from
// Minimum to Maximum in steps of Granularity, or, when Values is not empty, those values.
struct CaptureRange {
    int Minimum = 0;
    int Maximum = 0;
    int Granularity = 0;
    QList<int> Values; // highest first
    friend bool operator==(const CaptureRange&, const CaptureRange&) = default;
};

struct CaptureCaps {
    CaptureRange Rates;
    CaptureRange Bits;
    CaptureRange Channels;
    friend bool operator==(const CaptureCaps&, const CaptureCaps&) = default;
};

// The rates offered where a range gives no steps of its own.
const QList<int>& RateLadder(); // 8000 ... 96000

// The PCM formats in raw-audio caps: a stepped range stays a range; a plain range is
// stepped over the rate ladder (rates), 8/16/24/32 bits, at most two channels; lists and
// fixed values are taken as they are. Integer sample formats only. Raises EMediaError for
// text that is no caps.
CaptureCaps CaptureCapsFromCaps(const QString& caps);

// The raw-audio caps of one PCM format (8 bits unsigned, more bits signed little-endian).
QString PcmCaps(int rate, int bits, int channels);

} // namespace platform::media
