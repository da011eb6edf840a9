/*
 * Narrows a picture format in three steps, each list depending on the choice above it. A choice
 * runs downwards: SelectFormat refills the depths and ends in SelectBits, which refills the
 * compressions and ends in Changed, so a listener hears of it once, when the three lists fit
 * together. Format entries carry the codec's position in the manager's CodecRows, which later
 * calls index again. TCascadeCombos redraws its boxes on OnChange and sends the user's picks back.
 */
#include "app/dialogs/ThumbFormatCascade.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"

#include <QComboBox>
#include <QSignalBlocker>

std::vector<Guid> TThumbFormatCascade::DefaultFormats()
{
    return {ImageFormatBMP, ImageFormatJPEG, ImageFormatPNG, ImageFormatTIFF};
}

void TThumbFormatCascade::FillFormats(const std::vector<Guid>& Formats)
{
    FormatList.clear();
    BitsList.clear();
    CompressionList.clear();
    // The indices go back to -1 together with the lists, since SelectFormat and SelectBits use the
    // old index to read the old entry before they refill.
    FormatIndex = BitsIndex = CompressionIndex = -1;
    TKorGraphicManager* manager = GetKorGraphicManager();
    for (const Guid& format : Formats) {
        TKorGraphicCodecInfo info;
        const int index = manager->FindCodecByFormat(format, info);
        // Formats without a codec that can encode are skipped, so a position in FormatList need
        // not match the position in Formats.
        if (index < 0 || !(info.Flags & KorCodecEncoder))
            continue;
        FormatList.push_back({info.FormatDescription + QStringLiteral(" (") + info.FilenameExtension + u')', index});
    }
    Changed();
}

int TThumbFormatCascade::IndexOfCode(const std::vector<TCascadeEntry>& List, int Code)
{
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i].Code == Code)
            return int(i);
    return -1;
}

void TThumbFormatCascade::SelectFormat(int Index)
{
    FormatIndex = Index >= 0 && Index < int(FormatList.size()) ? Index : -1;
    // The old depth's code has to be read before the list is cleared. The separate flag keeps a
    // code of 0 from being taken for no choice.
    const bool hadBits = BitsIndex >= 0;
    const int bits = hadBits ? BitsList[size_t(BitsIndex)].Code : 0;
    BitsList.clear();
    BitsIndex = -1;
    if (FormatIndex >= 0) {
        const std::vector<TKorGraphicCodecInfo>& rows = GetKorGraphicManager()->CodecRows();
        const int codec = FormatList[size_t(FormatIndex)].Code;
        if (codec >= 0 && codec < int(rows.size()) && rows[size_t(codec)].CodecClass) {
            TKorPixelFormatArray formats;
            rows[size_t(codec)].CodecClass->GetPixelFormats(formats);
            for (TGPPixelFormat f : formats)
                BitsList.push_back({PixelFormatName(f), int(f)});
        }
    }
    if (!BitsList.empty()) {
        const int kept = hadBits ? IndexOfCode(BitsList, bits) : -1;
        // With new codes 3, 5 and 9, an old code 5 gives index 1, while an old code 7, or no
        // earlier choice, gives the last index, 2.
        BitsIndex = kept >= 0 ? kept : int(BitsList.size()) - 1;
    }
    // Called with -1 too, so a format without depths still empties the compressions and notifies.
    SelectBits(BitsIndex);
}

void TThumbFormatCascade::SelectBits(int Index)
{
    BitsIndex = Index >= 0 && Index < int(BitsList.size()) ? Index : -1;
    // CompressionList still belongs to the previous depth here, even when SelectFormat has just
    // replaced BitsList, so the old compression can be looked up.
    const bool hadCompression = CompressionIndex >= 0;
    const int compression = hadCompression ? CompressionList[size_t(CompressionIndex)].Code : 0;
    CompressionList.clear();
    CompressionIndex = -1;
    if (BitsIndex >= 0 && FormatIndex >= 0) {
        const std::vector<TKorGraphicCodecInfo>& rows = GetKorGraphicManager()->CodecRows();
        const int codec = FormatList[size_t(FormatIndex)].Code;
        if (codec >= 0 && codec < int(rows.size()) && rows[size_t(codec)].CodecClass) {
            TKorCompressionArray list;
            rows[size_t(codec)].CodecClass->GetCompressions(TGPPixelFormat(BitsList[size_t(BitsIndex)].Code), list);
            for (TKorCompressionType c : list)
                CompressionList.push_back({CompressionTypeName(c), int(c)});
        }
        if (!CompressionList.empty()) {
            const int kept = hadCompression ? IndexOfCode(CompressionList, compression) : -1;
            CompressionIndex = kept >= 0 ? kept : int(CompressionList.size()) - 1;
        }
    }
    Changed();
}

void TThumbFormatCascade::SelectCompression(int Index)
{
    CompressionIndex = Index >= 0 && Index < int(CompressionList.size()) ? Index : -1;
    Changed();
}

void TThumbFormatCascade::Preset(const QString& FormatText, int Bits, int Compress)
{
    const std::optional<Guid> parsed = Guid::Parse(FormatText.trimmed());
    const Guid format = parsed ? *parsed : ImageFormatJPEG;
    TKorGraphicCodecInfo info;
    const int codec = GetKorGraphicManager()->FindCodecByFormat(format, info);
    // A codec may be registered yet absent from FormatList, for instance because it lacks the
    // encoder flag; the first listed format then stands in.
    int index = codec >= 0 ? IndexOfCode(FormatList, codec) : -1;
    if (index < 0 && !FormatList.empty())
        index = 0;
    SelectFormat(index);
    const int bits = IndexOfCode(BitsList, Bits);
    // SelectFormat has already picked a depth, falling back to the last one; this replaces it with
    // the stored depth or the first.
    SelectBits(bits >= 0 ? bits : (BitsList.empty() ? -1 : 0));
    if (!CompressionList.empty()) {
        const int compression = IndexOfCode(CompressionList, Compress);
        SelectCompression(compression >= 0 ? compression : 0);
    }
}

Guid TThumbFormatCascade::SelectedFormatId() const
{
    if (FormatIndex < 0)
        return Guid();
    const std::vector<TKorGraphicCodecInfo>& rows = GetKorGraphicManager()->CodecRows();
    const int codec = FormatList[size_t(FormatIndex)].Code;
    return codec >= 0 && codec < int(rows.size()) ? rows[size_t(codec)].FormatID : Guid();
}

QString TThumbFormatCascade::SelectedFormatText() const
{
    const Guid id = SelectedFormatId();
    return id.IsNull() ? QString() : id.ToString();
}

int TThumbFormatCascade::SelectedBits(int Default) const
{
    return BitsIndex >= 0 ? BitsList[size_t(BitsIndex)].Code : Default;
}

int TThumbFormatCascade::SelectedCompression(int Default) const
{
    return CompressionIndex >= 0 ? CompressionList[size_t(CompressionIndex)].Code : Default;
}

void TThumbFormatCascade::Changed()
{
    if (OnChange)
        OnChange();
}

// ---------------------------------------------------------------------------------------

TCascadeCombos::TCascadeCombos(TThumbFormatCascade& Cascade, QComboBox* Format, QComboBox* Bits,
                               QComboBox* Compression)
    : cascade_(Cascade), format_(Format), bits_(Bits), compression_(Compression)
{
    // Takes over the cascade's single OnChange slot and captures this, so the object must outlive
    // changes to the cascade and signals from the combos.
    cascade_.OnChange = [this] { Show(); };
    QObject::connect(format_, &QComboBox::currentIndexChanged, format_, [this](int Index) {
        if (!loading_)
            cascade_.SelectFormat(Index);
    });
    QObject::connect(bits_, &QComboBox::currentIndexChanged, bits_, [this](int Index) {
        if (!loading_)
            cascade_.SelectBits(Index);
    });
    QObject::connect(compression_, &QComboBox::currentIndexChanged, compression_, [this](int Index) {
        if (!loading_)
            cascade_.SelectCompression(Index);
    });
    Show();
}

void TCascadeCombos::Show()
{
    // Refilling a combo box emits currentIndexChanged, for example with index 0 when the first
    // item goes into an empty box. Without the flag that would reach the cascade as a choice in
    // the middle of the redraw.
    loading_ = true;
    auto fill = [](QComboBox* Box, const std::vector<TCascadeEntry>& List, int Index) {
        Box->clear();
        for (const TCascadeEntry& e : List)
            Box->addItem(e.Text, e.Code);
        Box->setCurrentIndex(Index);
        Box->setEnabled(!List.empty());
    };
    fill(format_, cascade_.FormatList, cascade_.FormatIndex);
    // Overrides fill, which disables a box whose list is empty.
    format_->setEnabled(true);
    fill(bits_, cascade_.BitsList, cascade_.BitsIndex);
    fill(compression_, cascade_.CompressionList, cascade_.CompressionIndex);
    loading_ = false;
}
