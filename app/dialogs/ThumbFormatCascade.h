#pragma once
// The three linked choices of a picture format: graphics format, colour depth and
// compression. The format list holds the codecs that can write BMP, JPEG, PNG and TIFF (or
// the formats given); choosing a format refills the colour depths it can write, choosing a
// colour depth refills the compressions offered for it. A refill keeps the chosen entry
// when the new list has it, else takes the last one. The thumbnail dialogs and the picture
// export share it; combo boxes are bound to it by TCascadeCombos.

#include "platform/com/Guid.h"

#include <QString>

#include <functional>
#include <vector>

class QComboBox;

struct TCascadeEntry {
    QString Text;
    int Code = 0; // the codec's index, the pixel-format code or the compression code
};

class TThumbFormatCascade {
public:
    // The formats listed by default, in this order.
    static std::vector<Guid> DefaultFormats();

    // Fills the format list from the codec registry (codecs with the encoder flag only) and
    // selects nothing.
    void FillFormats(const std::vector<Guid>& Formats = DefaultFormats());

    std::vector<TCascadeEntry> FormatList, BitsList, CompressionList;
    int FormatIndex = -1, BitsIndex = -1, CompressionIndex = -1;

    // Choosing an entry (-1: none) refills the lists below it.
    void SelectFormat(int Index);
    void SelectBits(int Index);
    void SelectCompression(int Index);

    // Presets from stored values: the format whose codec has the FormatID in FormatText (JPEG
    // when the text is no GUID), else the first; then the colour depth with the code Bits,
    // else the first; then, when there are compressions, the one with the code Compress,
    // else the first.
    void Preset(const QString& FormatText, int Bits, int Compress);

    // The chosen codec's FormatID (null for none), braced.
    Guid SelectedFormatId() const;
    QString SelectedFormatText() const;
    int SelectedBits(int Default = 24) const;
    int SelectedCompression(int Default = 0) const;
    bool BitsEnabled() const { return !BitsList.empty(); }
    bool CompressionEnabled() const { return !CompressionList.empty(); }

    // Runs after every change of a list or a selection (the bound combos follow it).
    std::function<void()> OnChange;

private:
    static int IndexOfCode(const std::vector<TCascadeEntry>& List, int Code);
    void Changed();
};

// Shows a cascade in three combo boxes and passes the user's choices back to it.
class TCascadeCombos {
public:
    TCascadeCombos(TThumbFormatCascade& Cascade, QComboBox* Format, QComboBox* Bits, QComboBox* Compression);
    // Rewrites the three combos from the cascade.
    void Show();

private:
    TThumbFormatCascade& cascade_;
    QComboBox* format_;
    QComboBox* bits_;
    QComboBox* compression_;
    bool loading_ = false;
};
