#pragma once
// Converts one sound file into another format: the source file, decoded by whatever the
// installed elements offer, runs into the codec chain of the destination's format (from
// the codec definition file), whose last element writes the destination file.
//
// A converter may live on any one thread: the conversion waits for the end of the stream
// itself and needs no event loop (Play and the graph's poll timer are not used by it).

#include "controls/media/MultimediaLib.h"

#include <memory>

// The converter's texts beyond those of the multimedia unit.
extern const char* const SNoDestinationFile; // "No destination file"

class TAudioConverter : public TFilterGraph {
public:
    TAudioConverter(const QString& Source, const QString& Destination);
    ~TAudioConverter() override;

    // A new name (compared without regard to case) deactivates the graph first; a new
    // destination selects its format when AutoSelect is set.
    void SetSource(const QString& Name);
    void SetDestination(const QString& Name);
    const QString& GetSource() const { return Source; }
    const QString& GetDestination() const { return Destination; }
    // The first destination format listing the destination's extension; -1 when none.
    void SelectFormat();

    // Fails with "No file", "No destination file", "Invalid file format" and "Invalid
    // codec" (EMultimedia) before building anything.
    void BuildGraph() override;

    // The whole conversion: the definitions loaded into both format lists, the format
    // selected, the graph built and run until the stream ends. "Audio format not
    // supported." when the source cannot be read; a stream still running after TimeoutMs
    // fails too. The graph is deactivated afterwards in every case.
    void Convert(const QString& CodecFile, int TimeoutMs);

    std::unique_ptr<TFileFormats> SourceFormats;
    std::unique_ptr<TFileFormats> DestinationFormats;
    int FormatIndex = -1;
    bool AutoSelect = true;

private:
    QString Source;
    QString Destination;
};
