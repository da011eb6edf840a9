// The base of the picture filters and the filter registry with the filter-chain string.

#include "common/graphics/KorGraphics.h"

#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphicFilters.h"

namespace gp = platform::imaging;

// ---------------------------------------------------------------------------------------
// Filter base

TKorGraphicFilter::TKorGraphicFilter(TKorGraphic* AGraphic) : Graphic(AGraphic) {}

// A filter without parameters gives an empty block, which GetFilterChain writes as a bare
// five-byte record.
QByteArray TKorGraphicFilter::GetParams() { return QByteArray(); }
void TKorGraphicFilter::SetParams(const QByteArray&) {}

// An unchanged value raises no change event.
void TKorGraphicFilter::SetEnabled(bool Value)
{
    if (Enabled == Value)
        return;
    Enabled = Value;
    Changed(this);
}

void TKorGraphicFilter::Changed(TObject* Sender)
{
    if (OnChange)
        OnChange(Sender);
}

// Geometry hooks do nothing unless a filter keeps coordinates.
void TKorGraphicFilter::AdjustForRotation(int, int, float, int, int) {}
void TKorGraphicFilter::AdjustForRotateFlip(int32_t, int, int, int, int) {}
void TKorGraphicFilter::AdjustForTransform(TKorTransformType, int, int, int, int) {}
void TKorGraphicFilter::AdjustForResize(int, int, int, int) {}

// Common first step for derived filters. The first enabled filter clones Source into Target, and
// later ones find Target set and work on that same copy. False tells the caller to stop: the
// filter is disabled, or there is neither a Source nor a Target.
bool TKorGraphicFilter::Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    if (Enabled && !Target && Source)
        Target = Source->Clone();
    return Target && Enabled;
}

bool TKorGraphicFilter::ApplyFromOriginal(const GpImage&, const GpImage&) { return false; }

bool TKorGraphicFilter::CanAppendParams() const { return false; }
void TKorGraphicFilter::AppendParams(const QByteArray&) {}
void TKorGraphicFilter::Reset() { Changed(this); }

// ---------------------------------------------------------------------------------------
// Filter registry and the filter-chain string

namespace {
std::unique_ptr<TKorGraphicFilterManager>& FilterManagerHolder()
{
    static std::unique_ptr<TKorGraphicFilterManager> manager;
    return manager;
}
} // namespace

TKorGraphicFilterManager* GetKorGraphicFilterManager()
{
    auto& holder = FilterManagerHolder();
    // The holder is filled before registration, so a nested request for the manager during
    // registration gets this one instead of recursing.
    if (!holder) {
        holder = std::make_unique<TKorGraphicFilterManager>();
        // The filter classes are known whenever a chain is read, so a chain is never
        // rewritten without them.
        RegisterKorGraphicFilters();
    }
    return holder.get();
}

// The first class registered for an id wins; null and repeated ids are ignored.
void TKorGraphicFilterManager::RegisterFilter(TKorGraphicFilterClass FilterClass)
{
    if (!FilterClass || FindFilterClass(FilterClass->FilterID()))
        return;
    FilterClasses.push_back(FilterClass);
}

TKorGraphicFilterClass TKorGraphicFilterManager::FindFilterClass(uint16_t Id) const
{
    for (TKorGraphicFilterClass c : FilterClasses)
        if (c->FilterID() == Id)
            return c;
    return nullptr;
}

// Writes one record per filter: id, enabled flag and parameter length, then the parameters, with
// the low byte first in both 16-bit fields. An enabled filter with id 0x0102 and the parameters AA
// BB CC becomes 02 01 01 03 00 AA BB CC.
QString TKorGraphicFilterManager::GetFilterChain(TKorGraphic* Graphic) const
{
    if (!Graphic)
        return QString();
    QByteArray bytes;
    for (int i = 0; i < Graphic->FilterCount(); ++i) {
        TKorGraphicFilter* filter = Graphic->GetFilter(i);
        const QByteArray params = filter->GetParams();
        // The length field has 16 bits; a longer block would corrupt every later record.
        if (params.size() > MaxFilterParamsLength)
            throw EKorGraphicsException(QStringLiteral("Filter parameters too long"), gp::ValueOverflow);
        const uint16_t id = filter->FilterID();
        const auto n = uint16_t(params.size());
        bytes.append(char(id & 0xFF)).append(char(id >> 8)).append(char(filter->GetEnabled() ? 1 : 0));
        bytes.append(char(n & 0xFF)).append(char(n >> 8)).append(params);
    }
    return bytes.isEmpty() ? QString() : StrToHex(bytes);
}

// Replaces the filters of Graphic with those in Chain; an empty chain just clears them. After an
// exception, the filters read so far remain.
void TKorGraphicFilterManager::ApplyFilterChain(const QString& Chain, TKorGraphic* Graphic)
{
    if (!Graphic)
        return;
    Graphic->BeginUpdate();
    try {
        Graphic->ClearFilters();
        const QByteArray bytes = HexToStr(Chain);
        TKorGraphicFilter* current = nullptr;
        qsizetype pos = 0;
        // Five bytes are the size of a record header, so a shorter remainder is ignored.
        while (bytes.size() - pos >= 5) {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + pos;
            const uint16_t id = uint16_t(p[0] | (p[1] << 8));
            const bool enabled = p[2] != 0;
            const qsizetype n = p[3] | (p[4] << 8);
            const qsizetype available = bytes.size() - pos - 5;
            // A cut last record keeps the bytes that are there.
            const QByteArray params = n > 0 && available > 0 ? bytes.mid(pos + 5, std::min(n, available)) : QByteArray();
            // Consecutive records with the same id can carry one filter's parameters in pieces,
            // provided that the filter accepts appending; otherwise each record makes a filter of
            // its own.
            if (current && current->FilterID() == id && current->CanAppendParams()) {
                current->AppendParams(params);
            } else if (TKorGraphicFilterClass cls = FindFilterClass(id)) {
                std::unique_ptr<TKorGraphicFilter> filter = cls->Create(Graphic);
                filter->SetParams(params);
                // Taken before the move, since filter is empty afterwards and Graphic owns the
                // object.
                current = filter.get();
                Graphic->AddFilter(std::move(filter));
            }
            if (current)
                current->SetEnabled(enabled);
            // Capped at the end of the data: with 9 bytes and a stated length of 10, params gets
            // the 4 bytes present and pos moves by 9, not 15.
            pos += std::min(5 + n, bytes.size() - pos);
        }
        if (Graphic->FilterCount() > 0)
            Graphic->SetFiltersActive(true);
    } catch (...) {
        // Keeps BeginUpdate and EndUpdate paired when a filter rejects its parameters.
        Graphic->EndUpdate();
        throw;
    }
    Graphic->EndUpdate();
}
