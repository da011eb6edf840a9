/*
 * Checks how capture formats are derived from a device's ranges or caps, and how devices are
 * listed and pick a format. The first two tests hand ranges straight to GenerateCaptureFormats;
 * the third reaches the same list through a TAudioDevice and follows a chosen format into its
 * stream caps. The last one installs a scoped device provider before constructing the device
 * lists, because they are filled from it on construction and again on Refresh. Expected texts use
 * German digit grouping except where the locale is switched.
 */
#include "controls/media/MultimediaLib.h"
#include "controls/media/tests/MediaFakes.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace mediatest;
using testsupport::ErrorOf;

namespace {

// Arguments run minimum, maximum, step: Range(8000, 48000, 8000) stands for the six rates 8000,
// 16000 and so on up to 48000.
pm::CaptureRange Range(int min, int max, int granularity)
{
    pm::CaptureRange r;
    r.Minimum = min;
    r.Maximum = max;
    r.Granularity = granularity;
    return r;
}

// The same offer as the record in the first test: the third number of the rate range is its step,
// and U8 and S16LE are the 8 and 16 bits of Range(8, 16, 8).
const QString StepCaps = QStringLiteral(
    "audio/x-raw, format=(string){ S16LE, U8 }, layout=(string)interleaved, rate=(int)[ 8000, 48000, 8000 ], "
    "channels=(int)[ 1, 2 ]");

} // namespace

TEST(CaptureFormats, ThreeLoopsFromTheHighestValues)
{
    // From the record a device reports, and from the same offer given as caps.
    pm::CaptureCaps record{Range(8000, 48000, 8000), Range(8, 16, 8), Range(1, 2, 1)};
    for (const pm::CaptureCaps& caps : {record, pm::CaptureCapsFromCaps(StepCaps)}) {
        const QList<TWaveFormatEx> formats = GenerateCaptureFormats(caps);
        // Six rates by two sample sizes by two channel counts make 24. Rate is the outer loop and
        // channels the inner one, so stereo and mono alternate before the sample size drops.
        // ASSERT protects the indexing below.
        ASSERT_EQ(formats.size(), 24);
        // The block size is 2 channels * 16 bits / 8 = 4 bytes, which gives 48000 * 4 = 192000
        // bytes per second.
        const TWaveFormatEx first{1, 2, 48000, 192000, 4, 16, 0};
        EXPECT_EQ(formats.first(), first);
        const TWaveFormatEx second{1, 1, 48000, 96000, 2, 16, 0};
        EXPECT_EQ(formats[1], second);
        const TWaveFormatEx third{1, 2, 48000, 96000, 2, 8, 0};
        EXPECT_EQ(formats[2], third);
        const TWaveFormatEx last{1, 1, 8000, 8000, 1, 8, 0};
        EXPECT_EQ(formats.last(), last);
    }
    // A step that does not meet the minimum stops above it.
    EXPECT_EQ(GenerateCaptureFormats({Range(8000, 44100, 8000), Range(16, 16, 8), Range(1, 1, 1)}).size(), 5);
}

// A zero or negative step reduces its range to one value: without a rate step 1 * 2 * 2 = 4
// formats remain, without a size or channel step 12, and without all three just 1.
TEST(CaptureFormats, GranularityZeroGivesTheMaximumAlone)
{
    struct Case {
        pm::CaptureCaps caps;
        int count;
        TWaveFormatEx first;
    } cases[] = {
        {{Range(8000, 48000, 0), Range(8, 16, 8), Range(1, 2, 1)}, 4, {1, 2, 48000, 192000, 4, 16, 0}},
        {{Range(8000, 48000, 8000), Range(8, 16, 0), Range(1, 2, 1)}, 12, {1, 2, 48000, 192000, 4, 16, 0}},
        {{Range(8000, 48000, 8000), Range(8, 16, 8), Range(1, 2, 0)}, 12, {1, 2, 48000, 192000, 4, 16, 0}},
        {{Range(8000, 48000, -5), Range(8, 16, 0), Range(1, 2, 0)}, 1, {1, 2, 48000, 192000, 4, 16, 0}},
    };
    for (const auto& c : cases) {
        const auto formats = GenerateCaptureFormats(c.caps);
        ASSERT_EQ(formats.size(), c.count);
        EXPECT_EQ(formats.first(), c.first);
    }
    // An empty range offers nothing.
    EXPECT_TRUE(GenerateCaptureFormats({Range(48000, 8000, 0), Range(16, 16, 0), Range(1, 1, 0)}).isEmpty());
}

TEST(AudioDevices, CaptureDeviceFormatsTextAndChoice)
{
    auto device = std::make_unique<TAudioDevice>(pm::MakeDescriptionDevice(QStringLiteral("audiotestsrc"), QStringLiteral("Tone"),
                                                                           false, StepCaps));
    EXPECT_EQ(device->Name, QStringLiteral("Tone"));
    EXPECT_EQ(device->OutputPin.Name(), QStringLiteral("src"));
    ASSERT_EQ(device->GetFormatCount(), 24);
    // The user's (German) locale.
    EXPECT_EQ(device->GetFormatText(0), QStringLiteral("48.000 Hz, 16 Bit, Stereo"));
    EXPECT_EQ(device->GetFormatText(23), QStringLiteral("8.000 Hz, 8 Bit, Mono"));
    {
        // The text is built on each call, so the same device follows the locale in force at that
        // moment.
        testsupport::ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(device->GetFormatText(0), QStringLiteral("48,000 Hz, 16 Bit, Stereo"));
    }
    EXPECT_EQ(ErrorOf([&] { device->GetFormatText(24); }), QStringLiteral("List index out of bounds (24)"));

    int changes = 0;
    device->OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, device.get());
        ++changes;
    };
    EXPECT_EQ(device->StreamCaps(), QStringLiteral("audio/x-raw"));
    // Choosing the last of the 24 formats narrows the caps to it, and -1 drops the choice and
    // opens them again. Both calls notify, hence two changes.
    device->SetFormat(23);
    EXPECT_EQ(device->StreamCaps(), pm::PcmCaps(8000, 8, 1));
    device->SetFormat(-1);
    EXPECT_EQ(device->StreamCaps(), QStringLiteral("audio/x-raw"));
    EXPECT_EQ(changes, 2);

    // Without caps of its own the device offers what its output pad can deliver.
    TAudioDevice plain(pm::MakeDescriptionDevice(QStringLiteral("audiotestsrc"), QStringLiteral("Tone")));
    EXPECT_EQ(plain.GetFormatCount(), pm::RateLadder().size() * 4 * 2);
    EXPECT_EQ(plain.GetFormatText(0), QStringLiteral("96.000 Hz, 32 Bit, Stereo"));

    EXPECT_EQ(ErrorOf([] { TAudioDevice camera(pm::MakeDescriptionDevice(QStringLiteral("videotestsrc"), QStringLiteral("Camera"))); }),
              QStringLiteral("No valid audio device or output pin."));
}

TEST(AudioDevices, ListsDefaultFirstOthersByName)
{
    auto provider = std::make_shared<TestDeviceProvider>();
    // The default stands third here, so its first place in the result cannot come from the order
    // of input.
    provider->Sinks = {{QStringLiteral("fakesink"), QStringLiteral("speakers"), false, {}},
                       {QStringLiteral("fakesink"), QStringLiteral("Headset"), false, {}},
                       {QStringLiteral("fakesink"), QStringLiteral("System default"), true, {}},
                       {QStringLiteral("fakesink"), QStringLiteral("HDMI"), false, {}}};
    provider->Sources = {{QStringLiteral("audiotestsrc"), QStringLiteral("microphone"), false, {}},
                         // a device without an audio output is left out, the others stay
                         {QStringLiteral("videotestsrc"), QStringLiteral("Camera"), false, {}},
                         {QStringLiteral("audiotestsrc"), QStringLiteral("Line in"), false, {}}};
    pm::ScopedDeviceProvider scoped(provider);

    auto names = [](const TMultimediaDevices& devices) {
        QStringList list;
        for (int i = 0; i < devices.GetCount(); ++i)
            list << devices.GetDevice(i)->Name;
        return list;
    };
    TMultimediaDevices outputs(mkAudio, mdPlayback);
    EXPECT_EQ(names(outputs), QStringList({"System default", "HDMI", "Headset", "speakers"}));
    // Playback entries are not TAudioDevice objects, so the cast gives null, while the recording
    // entry below must cast.
    EXPECT_EQ(dynamic_cast<TAudioDevice*>(outputs.GetDevice(0)), nullptr);
    EXPECT_EQ(ErrorOf([&] { outputs.GetDevice(4); }), QStringLiteral("List index out of bounds (4)"));

    TMultimediaDevices inputs(mkAudio, mdRecording);
    EXPECT_EQ(names(inputs), QStringList({"Line in", "microphone"}));
    int changes = 0;
    // The callback set on the list has to reach its devices: choosing a format on one of them
    // fires it.
    inputs.SetRecordCallback([&](TObject*) { ++changes; });
    auto* line = dynamic_cast<TAudioDevice*>(inputs.GetDevice(0));
    ASSERT_NE(line, nullptr);
    line->SetFormat(0);
    EXPECT_EQ(changes, 1);

    // The provider changes behind the list, and Refresh reads it again.
    provider->Sinks.clear();
    outputs.Refresh();
    EXPECT_EQ(outputs.GetCount(), 0); // an empty category is no error
    EXPECT_EQ(TMultimediaDevices(mkVideo, mdPlayback).GetCount(), 0);
}
