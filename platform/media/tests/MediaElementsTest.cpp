/*
 * Exercises the element layer against real GStreamer elements: descriptions are parsed to monikers
 * and bound to elements, whose pads, caps and properties are then read back, partly through GLib
 * itself. Refusals are tested through ErrorOf, whose text is empty when nothing was raised, or
 * with EXPECT_THROW. The property list is compared with the output of gst-inspect-1.0, so that
 * program and the elements named here have to be installed, though the comparison passes over a
 * missing factory.
 */
#include "platform/media/MediaElements.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <map>

using namespace platform::media;
using testsupport::ErrorOf;

TEST(MediaMoniker, DescriptionsParseOrFail)
{
    struct Case {
        const char* text;
        bool parses;
        const char* errorPart; // part of the message when it fails
    } cases[] = {
        {"wavenc", true, ""},
        {"lamemp3enc target=bitrate bitrate=128", true, ""},
        {"  vorbisenc quality=0.4 ", true, ""},
        {"capsfilter caps=\"audio/x-raw, rate=(int)8000\"", true, ""},
        {"", false, "Empty"},
        {"nosuchencoder", false, "nosuchencoder"},
        {"wavenc nosuchproperty=1", false, "nosuchproperty"},
        {"lamemp3enc bitrate=fast", false, "fast"},
        {"lamemp3enc bitrate", false, "property=value"},
        {"wavenc \"unclosed", false, "unclosed"},
    };
    // Each failing text must be named in its own message: the bad element, property or value, or
    // the form that was expected. A bare "it failed" would not pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString error = ErrorOf([&] { ParseDisplayName(QString::fromUtf8(c.text)); });
        if (c.parses)
            EXPECT_EQ(error, QString());
        else
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << error.toStdString();
    }
}

TEST(MediaMoniker, NamesAndBinding)
{
    const MonikerPtr mp3 = ParseDisplayName(QStringLiteral("lamemp3enc bitrate=96"));
    EXPECT_EQ(mp3->DisplayName(), QStringLiteral("lamemp3enc bitrate=96"));
    EXPECT_EQ(mp3->FriendlyName(), QStringLiteral("L.A.M.E. mp3 encoder"));
    EXPECT_FALSE(mp3->IsDefaultDevice());
    const Element element = mp3->Bind();
    EXPECT_EQ(element.FactoryName(), QStringLiteral("lamemp3enc"));
    // g_object_get writes through the pointer in the property's own C type, so this has to be a
    // gint; the null ends the argument list.
    gint bitrate = 0;
    g_object_get(element.Handle(), "bitrate", &bitrate, nullptr);
    EXPECT_EQ(bitrate, 96);
    // Each bind makes an element of its own.
    EXPECT_FALSE(mp3->Bind() == element);

    const MonikerPtr caps = ParseDisplayName(QStringLiteral("capsfilter caps=\"audio/x-raw, rate=(int)8000\""));
    // g_object_get hands out a reference of its own, so the caps outlive the temporary element
    // they are read from and have to be released below.
    GstCaps* value = nullptr;
    g_object_get(caps->Bind().Handle(), "caps", &value, nullptr);
    ASSERT_NE(value, nullptr);
    // The text is newly allocated and belongs to the caller, hence g_free.
    gchar* text = gst_caps_to_string(value);
    EXPECT_STREQ(text, "audio/x-raw, rate=(int)8000");
    g_free(text);
    gst_caps_unref(value);

    // The third argument marks the device as the default one, the fourth is the caps text it
    // reports. Neither alters the binding, which still yields the element of the description.
    const MonikerPtr device =
        MakeDescriptionDevice(QStringLiteral("audiotestsrc is-live=true"), QStringLiteral("Test tone"), true,
                              QStringLiteral("audio/x-raw, rate=(int)8000"));
    EXPECT_EQ(device->FriendlyName(), QStringLiteral("Test tone"));
    EXPECT_TRUE(device->IsDefaultDevice());
    EXPECT_EQ(device->DeviceCaps(), QStringLiteral("audio/x-raw, rate=(int)8000"));
    EXPECT_EQ(device->Bind().FactoryName(), QStringLiteral("audiotestsrc"));
}

TEST(MediaElement, PadsByNameAndDirection)
{
    const Element wav = Element::Make(QStringLiteral("wavenc"));
    EXPECT_EQ(wav.FindPad(QStringLiteral("sink")).Direction(), PadDirection::Input);
    EXPECT_EQ(wav.FindPad(QStringLiteral("src")).Direction(), PadDirection::Output);
    EXPECT_FALSE(wav.FindPad(QStringLiteral("sink")).IsRequested());
    EXPECT_TRUE(ErrorOf([&] { wav.FindPad(QStringLiteral("input")); }).contains(QStringLiteral("no pad \"input\"")));

    // A muxer's inputs are requested from their template, one new pad each time.
    const Element ogg = Element::Make(QStringLiteral("oggmux"));
    // The template name is asked for twice on purpose: a lookup that returned the existing pad
    // would give equal names and only two pads in all.
    const Pad first = ogg.FindPad(QStringLiteral("audio_%u"));
    const Pad second = ogg.FindPad(QStringLiteral("audio_%u"));
    EXPECT_TRUE(first.IsRequested());
    EXPECT_EQ(first.Direction(), PadDirection::Input);
    EXPECT_NE(first.Name(), second.Name());
    EXPECT_EQ(ogg.Pads().size(), 3); // src and the two requested

    // Nothing is linked or running here, so the answer has to come from what the pad could offer,
    // not from a negotiated format.
    EXPECT_TRUE(Element::Make(QStringLiteral("audiotestsrc")).FindPad(QStringLiteral("src")).OffersAudio());
    EXPECT_FALSE(Element::Make(QStringLiteral("videotestsrc")).FindPad(QStringLiteral("src")).OffersAudio());
    EXPECT_TRUE(ErrorOf([] { Element::Make(QStringLiteral("nosuchelement")); }).contains(QStringLiteral("not installed")));
    EXPECT_TRUE(ElementFactoryExists(QStringLiteral("filesink")));
    EXPECT_FALSE(ElementFactoryExists(QStringLiteral("nosuchelement")));

    const Element sink = Element::Make(QStringLiteral("filesink"));
    EXPECT_TRUE(sink.HasProperty(QStringLiteral("location")));
    EXPECT_FALSE(sink.HasProperty(QStringLiteral("bitrate")));
    // The append property is a boolean, and "maybe" cannot be read as one; the refusal must reach
    // the caller as an error.
    EXPECT_NE(ErrorOf([&] { sink.SetProperty(QStringLiteral("append"), QStringLiteral("maybe")); }), QString());
}

TEST(CaptureCaps, FromDeviceCaps)
{
    auto values = [](std::initializer_list<int> v) { return QList<int>(v); };
    struct Case {
        const char* caps;
        // A range is written as lowest, highest, step and single values from the highest down.
        // With a step the list stays empty, as in {8000, 48000, 8000, {}}; otherwise the step is 0
        // and the list counts. So 11025 to 44100 becomes the five ladder rates within those
        // bounds, both ends included.
        CaptureRange rates, bits, channels;
    } cases[] = {
        // a stepped range stays a range; formats give the bits
        {"audio/x-raw, format=(string){ S16LE, U8 }, rate=(int)[ 8000, 48000, 8000 ], channels=(int)[ 1, 2 ]",
         {8000, 48000, 8000, {}}, {8, 16, 0, values({16, 8})}, {1, 2, 0, values({2, 1})}},
        // a plain range of rates runs over the ladder; channels at most two
        {"audio/x-raw, format=(string)S16LE, rate=(int)[ 11025, 44100 ], channels=(int)[ 1, 8 ]",
         {11025, 44100, 0, values({44100, 32000, 22050, 16000, 11025})}, {16, 16, 0, values({16})},
         {1, 2, 0, values({2, 1})}},
        // lists and fixed values are taken as they are, across structures
        {"audio/x-raw, format=(string)S24LE, rate=(int){ 44100, 48000 }, channels=(int)6; "
         "audio/x-raw, format=(string)S32LE, rate=(int)12345, channels=(int)1",
         {12345, 48000, 0, values({48000, 44100, 12345})}, {24, 32, 0, values({32, 24})}, {1, 6, 0, values({6, 1})}},
        // float, packed and 24-in-32 samples are no PCM records; other media types are skipped
        {"audio/x-raw, format=(string){ F32LE, S24_32LE, S20LE, S16LE }, rate=(int)8000, channels=(int)1; "
         "audio/x-opus, rate=(int)48000",
         {8000, 8000, 0, values({8000})}, {16, 16, 0, values({16})}, {1, 1, 0, values({1})}},
        // nothing said: every ladder rate, the usual bits, mono and stereo
        {"audio/x-raw",
         {8000, 96000, 0, values({96000, 88200, 48000, 44100, 32000, 22050, 16000, 11025, 8000})},
         {8, 32, 0, values({32, 24, 16, 8})}, {1, 2, 0, values({2, 1})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caps);
        const CaptureCaps caps = CaptureCapsFromCaps(QString::fromUtf8(c.caps));
        EXPECT_EQ(caps.Rates, c.rates);
        EXPECT_EQ(caps.Bits, c.bits);
        EXPECT_EQ(caps.Channels, c.channels);
    }
    // The template of a real source.
    const CaptureCaps tone =
        CaptureCapsFromCaps(Element::Make(QStringLiteral("audiotestsrc")).FindPad(QStringLiteral("src")).Caps());
    // The source's template covers the whole ladder, so no rate is cut off; its channels come down
    // to stereo and mono by the same limit of two as in the cases above.
    EXPECT_EQ(tone.Rates.Values, RateLadder());
    EXPECT_EQ(tone.Bits.Values, values({32, 24, 16, 8}));
    EXPECT_EQ(tone.Channels.Values, values({2, 1}));

    // The bracket is never closed, so the text holds no readable caps and must raise an error
    // instead of yielding the defaults of the "nothing said" case.
    EXPECT_TRUE(ErrorOf([] { CaptureCapsFromCaps(QStringLiteral("audio/x-raw, rate=[")); }).contains(QStringLiteral("no media type")));
}

TEST(CaptureCaps, PcmCapsOfOneFormat)
{
    EXPECT_EQ(PcmCaps(48000, 16, 2),
              QStringLiteral("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)48000, channels=(int)2"));
    EXPECT_TRUE(PcmCaps(8000, 8, 1).contains(QStringLiteral("format=(string)U8")));
    // There is no 12-bit sample format to name, so the call has to raise an error and not round to
    // a neighbouring size.
    EXPECT_NE(ErrorOf([] { PcmCaps(8000, 12, 1); }), QString());
    // Every text is caps GStreamer reads back.
    InitMedia();
    for (int bits : {8, 16, 24, 32}) {
        GstCaps* caps = gst_caps_from_string(PcmCaps(22050, bits, 1).toUtf8().constData());
        // gst_caps_from_string answers null for a text it cannot parse, and the calls below need
        // real caps.
        ASSERT_NE(caps, nullptr) << bits;
        // Fixed caps hold a single structure with one value per field, so they leave nothing open
        // to negotiation.
        EXPECT_TRUE(gst_caps_is_fixed(caps));
        gst_caps_unref(caps);
    }
}

namespace {

// What gst-inspect-1.0 lists of an element's properties that can be read and changed after
// construction: name -> kind word ("Boolean", "Double", "Enum", ...) and range.
struct TInspected {
    QString Kind;
    // Both stay empty when the type line prints no range, as for booleans and strings; the
    // comparison skips the range check then.
    QString Minimum, Maximum;
};
// Reads the listing line by line. A property takes a head line with its name, then a line of
// flags, then one with type and range; further lines, such as the values of an enum, do not match
// the head pattern and are passed over.
std::map<QString, TInspected> InspectProperties(const QString& factory)
{
    QProcess p;
    p.start(QStringLiteral("gst-inspect-1.0"), {factory});
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // map cannot do. After a failure the map may just come out empty.
    EXPECT_TRUE(p.waitForFinished(20000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    std::map<QString, TInspected> props;
    // Exactly two blanks and then a letter: the flags, types and enum values are indented deeper
    // and so are not taken for names.
    const QRegularExpression head(QStringLiteral("^  ([a-z][a-z0-9-]*) *:"));
    // Takes signed numbers with decimals or a positive exponent, so "Range: -1 - 2147483647" gives
    // -1 and 2147483647.
    const QRegularExpression range(QStringLiteral("Range: *(-?[0-9.e+]+) *- *(-?[0-9.e+]+)"));
    bool inProperties = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("Element Properties:"))) {
            inProperties = true;
            continue;
        }
        if (!inProperties)
            continue;
        // A line starting in the first column opens the next section and ends the search. Empty
        // lines do not, as they may stand between properties.
        if (!lines[i].startsWith(u' ') && !lines[i].isEmpty())
            break;
        const QRegularExpressionMatch m = head.match(lines[i]);
        // Flags and type are read from the next two lines, so a head too near the end of the
        // listing is dropped.
        if (!m.hasMatch() || i + 2 >= lines.size())
            continue;
        const QString flags = lines[i + 1].trimmed();
        const QString type = lines[i + 2].trimmed();
        // These conditions define "editable" for the comparison. EditableProperties has to choose
        // by the same rules, or the counts differ.
        if (!flags.contains(QLatin1String("readable")) || !flags.contains(QLatin1String("writable")) ||
            flags.contains(QLatin1String("construct-only")) || flags.contains(QLatin1String("deprecated")))
            continue;
        TInspected t;
        // Cuts at the first full stop and then at the first blank: "Double. Range: 0 - 1" gives
        // "Double", and "Unsigned Integer64. Range: ..." gives "Unsigned", whatever the width.
        t.Kind = type.section(u'.', 0, 0).section(u' ', 0, 0);
        if (type.startsWith(QLatin1String("Unsigned")))
            t.Kind = QStringLiteral("Unsigned");
        const QRegularExpressionMatch r = range.match(type);
        if (r.hasMatch()) {
            t.Minimum = r.captured(1);
            t.Maximum = r.captured(2);
        }
        props[m.captured(1)] = t;
    }
    return props;
}

} // namespace

// The editable properties with their kinds and ranges, as gst-inspect-1.0 lists them.
TEST(MediaElement, EditablePropertiesAsGstInspectListsThem)
{
    using K = PropertyInfo::Kind;
    // Several words may stand for one kind, since the widths of numbers are not told apart:
    // Integer, Integer64 and Long all count as K::Integer.
    const std::map<K, QStringList> words = {{K::Boolean, {"Boolean"}},
                                            {K::Integer, {"Integer", "Integer64", "Long"}},
                                            {K::Unsigned, {"Unsigned"}},
                                            {K::Real, {"Double", "Float"}},
                                            {K::Text, {"String"}},
                                            {K::Choice, {"Enum"}},
                                            {K::Flags, {"Flags"}}};
    for (const char* factory : {"audiotestsrc", "vorbisenc", "lamemp3enc", "wavparse"}) {
        SCOPED_TRACE(factory);
        if (!ElementFactoryExists(QString::fromLatin1(factory)))
            continue;
        const Element e = Element::Make(QString::fromLatin1(factory));
        std::map<QString, TInspected> inspected = InspectProperties(QString::fromLatin1(factory));
        // Every GStreamer object has a name, which gst-inspect-1.0 lists like other properties,
        // but it is not offered for editing; the next test expects setting it to be refused.
        inspected.erase(QStringLiteral("name"));
        // Drops types PropertyInfo has no kind for, such as objects, so that the sizes can be
        // compared at the end.
        std::erase_if(inspected, [&](const auto& p) {
            static const QStringList kinds = {"Boolean", "Integer", "Integer64", "Long", "Unsigned",
                                              "Double", "Float", "String", "Enum", "Flags"};
            return !kinds.contains(p.second.Kind);
        });
        QStringList ours;
        for (const PropertyInfo& s : e.EditableProperties()) {
            ours << s.Name;
            // Has to come before the lookup: operator[] would insert an empty entry for an unknown
            // name, and the count below would then be off.
            ASSERT_TRUE(inspected.count(s.Name)) << s.Name.toStdString();
            const TInspected& t = inspected[s.Name];
            EXPECT_TRUE(words.at(s.Type).contains(t.Kind)) << s.Name.toStdString() << " " << t.Kind.toStdString();
            if (!t.Minimum.isEmpty()) {
                // The listing prints rounded numbers, so the tolerance is a millionth of the
                // bound: 0.02 for 20000. For a bound of 0 it is 0, and the values must be equal.
                EXPECT_NEAR(s.Minimum.toDouble(), t.Minimum.toDouble(), std::fabs(t.Minimum.toDouble()) * 1e-6)
                    << s.Name.toStdString();
                EXPECT_NEAR(s.Maximum.toDouble(), t.Maximum.toDouble(), std::fabs(t.Maximum.toDouble()) * 1e-6)
                    << s.Name.toStdString();
            }
        }
        // Each of our names was found in the listing, so equal counts mean that none is missing
        // either.
        EXPECT_EQ(ours.size(), qsizetype(inspected.size()));
        // Two empty lists would agree as well; this catches a listing that could not be read.
        EXPECT_GE(ours.size(), 1);
    }
}

TEST(MediaElement, PropertiesAreReadAndSetInTheirKindAndRange)
{
    const Element e = Element::Make(QStringLiteral("audiotestsrc"));
    // 440 Hz is the element's default, read before anything is set.
    EXPECT_DOUBLE_EQ(e.PropertyValue(QStringLiteral("freq")).toDouble(), 440.0);
    e.SetPropertyValue(QStringLiteral("freq"), 1000.5);
    EXPECT_DOUBLE_EQ(e.PropertyValue(QStringLiteral("freq")).toDouble(), 1000.5);
    e.SetPropertyValue(QStringLiteral("wave"), qulonglong(1));
    EXPECT_EQ(e.PropertyValue(QStringLiteral("wave")).toULongLong(), 1u);
    e.SetPropertyValue(QStringLiteral("is-live"), true);
    EXPECT_TRUE(e.PropertyValue(QStringLiteral("is-live")).toBool());
    // -1 is the lowest value this property takes; -2 is among the refused ones below.
    e.SetPropertyValue(QStringLiteral("num-buffers"), qlonglong(-1));
    EXPECT_EQ(e.PropertyValue(QStringLiteral("num-buffers")).toLongLong(), -1);
    // The largest 64-bit unsigned value: a detour through a signed integer or a double would not
    // bring it back intact.
    e.SetPropertyValue(QStringLiteral("tick-interval"), qulonglong(18446744073709551615ull));
    EXPECT_EQ(e.PropertyValue(QStringLiteral("tick-interval")).toULongLong(), 18446744073709551615ull);

    // Each pair breaks a different rule: above the maximum, below the minimum, negative for an
    // unsigned property, no such enum value, text for a boolean, properties that are not editable,
    // and an unknown name.
    const std::pair<const char*, QVariant> refused[] = {
        {"volume", 1.5},                  {"num-buffers", qlonglong(-2)}, {"blocksize", qlonglong(-1)},
        {"wave", qulonglong(99)},         {"is-live", QStringLiteral("yes")}, {"name", QStringLiteral("x")},
        {"parent", QVariant()},           {"nothing", 1}};
    for (const auto& [name, value] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(e.SetPropertyValue(QString::fromLatin1(name), value), EMediaError);
    }
    // The refused writes must leave no trace: volume still has its default of 0.8, and wave keeps
    // the 1 set above, neither clamped nor reset.
    EXPECT_DOUBLE_EQ(e.PropertyValue(QStringLiteral("volume")).toDouble(), 0.8);
    EXPECT_EQ(e.PropertyValue(QStringLiteral("wave")).toULongLong(), 1u);
}
