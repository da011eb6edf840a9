// The sound converter over the media layer and the codec definitions: the destination's
// format chosen by its extension, the conversion run to its end on a thread without an
// event loop, an existing destination replaced, and the errors of the converter's texts.

#include "SlideshowTestSupport.h"

#include "modules/slideshow/AudioConverter.h"

#include <thread>

using namespace slidetest;

namespace {

const QString Definitions = platform::buildinfo::BinDir() + QStringLiteral("/dscodecs.dat");

QString ConvertError(const QString& Source, const QString& Destination)
{
    return testsupport::ErrorOf([&] {
        TAudioConverter converter(Source, Destination);
        converter.Convert(Definitions, 20000);
    });
}

} // namespace

TEST(AudioConverter, FormatByExtensionOnAnyThreadReplacingTheDestination)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Ton.WAV"));
    WriteFile(source, WaveFile(0.8));
    const QString mp3 = dir.filePath(QStringLiteral("ton.mp3"));
    WriteFile(mp3, QByteArray(100000, 'o')); // an older file of that name
    const QString ogg = dir.filePath(QStringLiteral("ton.OGG"));
    QString errors;
    std::thread worker([&] {
        errors += ConvertError(source, mp3);
        errors += ConvertError(source, ogg);
    });
    worker.join();
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors);
    const QByteArray written = ReadFile(mp3);
    EXPECT_TRUE(written.startsWith("ID3") || uint8_t(written[0]) == 0xFF) << written.left(4).toHex().constData();
    EXPECT_LT(written.size(), 100000);
    EXPECT_TRUE(ReadFile(ogg).startsWith("OggS"));

    TAudioConverter converter(source, mp3);
    converter.DestinationFormats->LoadDefinitions(Definitions);
    converter.SelectFormat();
    EXPECT_EQ(converter.FormatIndex, converter.DestinationFormats->IndexOfExtension(QStringLiteral(".mp3")));
    converter.SetDestination(dir.filePath(QStringLiteral("ton.WAVE")));
    EXPECT_EQ(converter.FormatIndex, converter.DestinationFormats->IndexOfExtension(QStringLiteral(".wav")));
}

TEST(AudioConverter, ErrorsOfTheConverter)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("ton.wav"));
    WriteFile(source, WaveFile(0.2));
    const QString text = dir.filePath(QStringLiteral("brief.wav"));
    WriteFile(text, QByteArray("Liebe Grüße, nichts zu hören") + QByteArray(3000, ' '));
    const struct {
        QString Source, Destination, Error;
    } cases[] = {
        {source, dir.filePath(QStringLiteral("ton.xyz")), QStringLiteral("Invalid file format")},
        {source, dir.filePath(QStringLiteral("ton")), QStringLiteral("Invalid file format")},
        {source, QString(), QStringLiteral("No destination file")},
        {QString(), dir.filePath(QStringLiteral("ton.mp3")), QStringLiteral("No file")},
        {text, dir.filePath(QStringLiteral("brief.mp3")), QStringLiteral("Audio format not supported.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertError(c.Source, c.Destination), c.Error) << qPrintable(c.Destination);
    // A missing source is the media layer's error.
    EXPECT_FALSE(ConvertError(dir.filePath(QStringLiteral("fehlt.wav")), dir.filePath(QStringLiteral("f.mp3"))).isEmpty());
}
