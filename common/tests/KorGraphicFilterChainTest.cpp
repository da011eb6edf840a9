/*
 * Checks how a picture's filters are turned into a text chain and back, and how the picture runs
 * those filters when its image is asked for. The chain is the hex text of packed records, each a
 * five-byte header followed by the filter's parameter bytes. The first half builds such chains,
 * with the filters themselves or byte by byte, and compares what the manager decodes from them.
 * The second half puts a probe filter in a picture to observe when the filtered image is built,
 * dropped or refused. The fixture registers the filters before each test, because decoding looks
 * classes up by id.
 */
#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphics.h"

#include <gtest/gtest.h>

namespace {

// Values are taken as int so that a braced list of literals and expressions compiles; each is cut
// to its low eight bits.
QByteArray Bytes(std::initializer_list<int> Values)
{
    QByteArray b;
    for (int v : Values)
        b.append(char(v));
    return b;
}

// One chain record.
QByteArray Record(uint16_t Id, bool Enabled, const QByteArray& Params)
{
    // Header layout is id low byte, id high byte, enabled flag, size low byte, size high byte. An
    // enabled record with id 7 and the single parameter 3 becomes 07 00 01 01 00 03. The size has
    // only two bytes, so Params must not exceed 65535 bytes.
    QByteArray b = Bytes({Id & 0xFF, Id >> 8, Enabled ? 1 : 0, int(Params.size() & 0xFF), int(Params.size() >> 8)});
    return b + Params;
}

// Gives a picture whose pixels differ by position, so a shifted or altered image can be noticed.
// With the default 8 x 6 size, red reaches 7 * 30 = 210 and green 5 * 40 = 200. Past x = 8 or y =
// 6 the products no longer fit in a byte and spill into the neighbouring channel.
std::unique_ptr<TKorGraphic> Picture(int W = 8, int H = 6, TGPPixelFormat Format = PixelFormat24bppRGB)
{
    auto g = TKorGraphic::CreateNew(W, H, Format);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            g->SetPixel(x, y, 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8 | 0x40);
    return g;
}

class FilterChainTest : public ::testing::Test {
protected:
    // Runs before each test in the same process, so registration has to tolerate repeats; the
    // first test pins that down.
    void SetUp() override { RegisterKorGraphicFilters(); }
    TKorGraphicFilterManager* Manager() { return GetKorGraphicFilterManager(); }
};

} // namespace

TEST_F(FilterChainTest, TenFiltersRegisteredInIdOrderOnce)
{
    // SetUp has already registered the filters, so this is a repeated call, and the count must
    // still be 10.
    RegisterKorGraphicFilters();
    ASSERT_EQ(Manager()->FilterClassCount(), 10);
    // Position follows id: index 0 holds id 1 and index 9 holds id 10.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Manager()->GetFilterClass(i)->FilterID(), i + 1);
    // A second class with a taken id is not registered.
    Manager()->RegisterFilter(FilterClassOf<TKorGraphicFilterBlur>());
    // A null class is ignored like a duplicate, leaving the count as it was.
    Manager()->RegisterFilter(nullptr);
    EXPECT_EQ(Manager()->FilterClassCount(), 10);
}

// Every filter with non-default parameters, some disabled: the string read back gives the
// same string, and the same classes, flags and parameters.
TEST_F(FilterChainTest, EveryFilterRoundTrips)
{
    // The filters are added in id order, 1 to 10, so index i in the picture is easy to match to a
    // class when a trace reports a failure.
    auto g = Picture();
    auto cm = std::make_unique<TKorGraphicFilterColorMatrix>(g.get());
    cm->SetGamma(2.2f);
    cm->Brightness(20);
    cm->Contrast(-30);
    cm->SetElements(2, 0, 1, 0.5f, 0.25f);
    cm->RotatePlane(0, 2, 30);
    cm->HueRotateWeighted(12.5f, TLuminanceWeights{0.3f, 0.59f, 0.11f, 1});
    cm->Opacity(75);
    cm->Sepia();
    g->AddFilter(std::move(cm));
    g->AddFilter(std::make_unique<TKorGraphicFilterStretchRGB>(g.get()));
    auto sl = std::make_unique<TKorGraphicFilterStretchLuminance>(g.get());
    sl->SetWeights(TLuminanceWeights{0.25f, 0.5f, 0.25f, 1});
    g->AddFilter(std::move(sl));
    g->AddFilter(std::make_unique<TKorGraphicFilterEqualizeRGB>(g.get()));
    auto el = std::make_unique<TKorGraphicFilterEqualizeLuminance>(g.get());
    // Disabled filters have to be written too; leaving them out would lose the user's parameters
    // and shift the later indexes.
    el->SetEnabled(false);
    g->AddFilter(std::move(el));
    auto crop = std::make_unique<TKorGraphicFilterCrop>(g.get());
    crop->SetCropRect(TGPRectF{1.5f, 2, 4, 3.25f});
    g->AddFilter(std::move(crop));
    auto blur = std::make_unique<TKorGraphicFilterBlur>(g.get());
    blur->SetLevel(3);
    blur->SetEnabled(false);
    g->AddFilter(std::move(blur));
    auto sharp = std::make_unique<TKorGraphicFilterSharpening>(g.get());
    sharp->SetLevel(2);
    g->AddFilter(std::move(sharp));
    auto eye = std::make_unique<TKorGraphicFilterRedeye>(g.get());
    eye->AddEye(120, 80, 32, 0);
    eye->AddEye(200, 82, 40, -10);
    g->AddFilter(std::move(eye));
    auto mask = std::make_unique<TKorGraphicFilterMask>(g.get());
    mask->SetParams("masks/oval.png");
    g->AddFilter(std::move(mask));

    // The chain is taken before anything is drawn, so the test depends on settings alone and not
    // on filters being able to run; the mask's file need not exist.
    const QString chain = Manager()->GetFilterChain(g.get());
    EXPECT_EQ(chain, chain.toUpper());
    auto copy = Picture();
    Manager()->ApplyFilterChain(chain, copy.get());
    // An assertion rather than an expectation, because the loop below indexes ten filters.
    ASSERT_EQ(copy->FilterCount(), 10);
    // Nothing here switched the copy's filters on, so applying the chain must have done it.
    EXPECT_TRUE(copy->GetFiltersActive());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy->GetFilter(i)->FilterID(), g->GetFilter(i)->FilterID());
        EXPECT_EQ(copy->GetFilter(i)->GetEnabled(), g->GetFilter(i)->GetEnabled());
        EXPECT_EQ(copy->GetFilter(i)->GetParams(), g->GetFilter(i)->GetParams());
    }
    // Writing the decoded filters again must give the identical text, which shows that no
    // precision or order is lost on the way.
    EXPECT_EQ(Manager()->GetFilterChain(copy.get()), chain);
    auto* cm2 = static_cast<TKorGraphicFilterColorMatrix*>(copy->GetFilter(0));
    auto* cm1 = static_cast<TKorGraphicFilterColorMatrix*>(g->GetFilter(0));
    // Equal parameter bytes alone would not show that the decoded object uses them, so the gamma
    // and the 5 x 5 matrix are also read through their getters.
    EXPECT_FLOAT_EQ(cm2->GetGamma(), 2.2f);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_FLOAT_EQ(cm2->GetMatrix().m[i][j], cm1->GetMatrix().m[i][j]);
}

TEST_F(FilterChainTest, CropRecordLayout)
{
    auto g = Picture();
    auto crop = std::make_unique<TKorGraphicFilterCrop>(g.get());
    crop->SetCropRect(TGPRectF{1, 2, 3, 4});
    g->AddFilter(std::move(crop));
    const QString chain = Manager()->GetFilterChain(g.get());
    // Five header bytes and 16 parameter bytes make 21 bytes, or 42 hex digits. The prefix reads
    // as id 06 00, enabled 01, size 10 00, which is 16 with the low byte first.
    EXPECT_EQ(chain.size(), 42);
    EXPECT_TRUE(chain.startsWith(QStringLiteral("0600011000")));
    // A null picture and a picture without filters both give an empty chain, not an error.
    EXPECT_EQ(Manager()->GetFilterChain(nullptr), QString());
    auto empty = Picture();
    EXPECT_EQ(Manager()->GetFilterChain(empty.get()), QString());
}

// Decoding of damaged and unusual chains: what filters come out, with which parameters.
TEST_F(FilterChainTest, DecodingTable)
{
    const QByteArray crop16 = QByteArray(16, char(0));
    const QByteArray blur3 = Bytes({3});
    // ids, params and enabled run in parallel, one entry per filter expected after decoding, so
    // the three lists must have equal length.
    struct Case {
        const char* name;
        QString chain;
        std::vector<uint16_t> ids;
        std::vector<QByteArray> params;
        std::vector<bool> enabled;
    };
    // Unknown ids are stepped over by their stored size, which lets the record behind them still
    // be read. For colour matrices a second record overwrites the parameters of the first instead
    // of adding a filter. A short tail is tolerated: a blur promising five bytes but holding one
    // keeps level 4, and one with no bytes left reads back 0. A non-hex pair, in contrast, voids
    // the whole chain, including good records before it.
    const Case cases[] = {
        {"empty", QString(), {}, {}, {}},
        {"one blur", StrToHex(Record(7, true, blur3)), {7}, {blur3}, {true}},
        {"lower-case hex", StrToHex(Record(7, true, blur3)).toLower(), {7}, {blur3}, {true}},
        {"disabled survives", StrToHex(Record(8, false, Bytes({2}))), {8}, {Bytes({2})}, {false}},
        {"unknown id between known", StrToHex(Record(7, true, blur3) + Record(99, true, Bytes({1, 2, 3})) + Record(8, true, Bytes({1}))),
         {7, 8}, {blur3, Bytes({1})}, {true, true}},
        {"unknown id 0", StrToHex(Record(0, true, Bytes({5})) + Record(7, true, blur3)), {7}, {blur3}, {true}},
        {"two colour matrices merge", StrToHex(Record(1, true, Bytes({0, 0, 0, 14, 20, 0})) + Record(1, true, Bytes({0, 0, 0, 18}))),
         {1}, {Bytes({0, 0, 0, 18})}, {true}},
        {"two crops stay two", StrToHex(Record(6, true, crop16) + Record(6, false, crop16)), {6, 6}, {crop16, crop16}, {true, false}},
        // The last record promises 16 bytes but has 3: the filter gets those 3.
        {"truncated last record", StrToHex(Record(7, true, blur3) + Bytes({9, 0, 1, 16, 0, 1, 2, 3})), {7, 9}, {blur3, QByteArray()}, {true, true}},
        {"truncated blur keeps its byte", StrToHex(Bytes({7, 0, 1, 5, 0, 4})), {7}, {Bytes({4})}, {true}},
        {"header only", StrToHex(Bytes({7, 0, 1, 1, 0})), {7}, {Bytes({0})}, {true}},
        {"fewer than 5 bytes ignored", StrToHex(Record(7, true, blur3) + Bytes({8, 0, 1})), {7}, {blur3}, {true}},
        {"odd trailing digit ignored", StrToHex(Record(7, true, blur3)) + u'A', {7}, {blur3}, {true}},
        {"non-hex pair gives nothing", StrToHex(Record(7, true, blur3)) + QStringLiteral("G0"), {}, {}, {}},
        {"non-hex first pair", QStringLiteral("0G") + StrToHex(Record(7, true, blur3)), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = Picture();
        // Having a filter beforehand proves that the old list is discarded even when the chain
        // decodes to nothing.
        g->AddFilter(std::make_unique<TKorGraphicFilterBlur>(g.get())); // replaced by the chain
        Manager()->ApplyFilterChain(c.chain, g.get());
        // The count must match before indexing; a mismatch ends the whole test, so later cases in
        // the table are then not run.
        ASSERT_EQ(g->FilterCount(), int(c.ids.size()));
        for (size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(g->GetFilter(int(i))->FilterID(), c.ids[i]);
            EXPECT_EQ(g->GetFilter(int(i))->GetEnabled(), c.enabled[i]);
            // Red-eye params are read back from its eyes: an incomplete eye is none.
            EXPECT_EQ(g->GetFilter(int(i))->GetParams(), c.ids[i] == 6 ? crop16 : c.params[i]);
        }
    }
}

TEST_F(FilterChainTest, EmptyChainRemovesFiltersAndKeepsActivity)
{
    auto g = Picture();
    // This first chain switches the filters on; the empty one after it must remove the blur but
    // leave that switch alone.
    Manager()->ApplyFilterChain(StrToHex(Record(7, true, Bytes({1}))), g.get());
    EXPECT_TRUE(g->GetFiltersActive());
    Manager()->ApplyFilterChain(QString(), g.get());
    EXPECT_EQ(g->FilterCount(), 0);
    EXPECT_TRUE(g->GetFiltersActive());
    Manager()->ApplyFilterChain(QString(), nullptr); // nothing to do, no failure
}

TEST_F(FilterChainTest, ChainUpdateFiresNothingOfItsOwnAndLeavesCounter)
{
    auto g = Picture();
    int changes = 0;
    g->OnChange = [&](TObject*) { ++changes; };
    // Two records are used so that a notification per added filter would show up as well as one
    // for the whole chain. The update counter must be back at 0, or the picture would stay in its
    // updating state.
    Manager()->ApplyFilterChain(StrToHex(Record(7, true, Bytes({1})) + Record(8, true, Bytes({1}))), g.get());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(g->GetUpdateCount(), 0);
}

TEST_F(FilterChainTest, OversizedParameterBlockIsAnError)
{
    auto g = Picture();
    auto mask = std::make_unique<TKorGraphicFilterMask>(g.get());
    // 65535 is the largest size the two-byte field can hold, so this block still fits, and the
    // chain has 2 * 65540 = 131080 digits.
    mask->SetParams(QByteArray(65535, 'a'));
    g->AddFilter(std::move(mask));
    EXPECT_EQ(Manager()->GetFilterChain(g.get()).size(), 2 * (5 + 65535));
    // One byte more is accepted by the filter itself; the error comes only when the chain is
    // written, since 65536 would wrap to 0 in the size field.
    static_cast<TKorGraphicFilterMask*>(g->GetFilter(0))->SetParams(QByteArray(65536, 'a'));
    EXPECT_THROW(Manager()->GetFilterChain(g.get()), EKorGraphicsException);
}

// ---- hosting of filters by the picture ------------------------------------------------

namespace {
// A filter that fails or counts its runs, registered nowhere.
class ProbeFilter : public TKorGraphicFilterOf<ProbeFilter, 999> {
public:
    using TKorGraphicFilterOf::TKorGraphicFilterOf;
    // Carries over the failure switch but not the run counter, so a clone counts its own runs from
    // 0.
    std::unique_ptr<TKorGraphicFilter> CloneFor(TKorGraphic* AGraphic) override
    {
        auto copy = std::make_unique<ProbeFilter>(AGraphic);
        copy->fail = fail;
        return copy;
    }
    bool Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override
    {
        // Counted before the throw, so failed runs are included in the total.
        ++runs;
        if (fail)
            throw EKorGraphicsException(QStringLiteral("probe"), 1);
        return TKorGraphicFilter::Apply(Source, Target);
    }
    // Changed by the tests through a raw pointer while the picture owns the filter.
    bool fail = false;
    int runs = 0;
};
} // namespace

TEST_F(FilterChainTest, FailingFilterRestoresUpdateState)
{
    auto g = Picture();
    auto probe = std::make_unique<ProbeFilter>(g.get());
    // Taken before the move, since probe is null afterwards; it stays usable as long as the
    // picture keeps the filter.
    ProbeFilter* p = probe.get();
    p->fail = true;
    g->AddFilter(std::move(probe));
    g->SetFiltersActive(true);
    // Asking for the image is what runs the filters, and the exception must reach the caller.
    EXPECT_THROW(g->ImageHandle(), EKorGraphicsException);
    EXPECT_EQ(g->GetUpdateCount(), 0);
    EXPECT_FALSE(g->IsApplyingFilters());
    // With false the call reports the filtered image as it stands, without building it; after a
    // failed run there must be no half-made result.
    EXPECT_EQ(g->GetImageHandle(false), nullptr);
    // The picture still notifies and filters again once the filter works.
    int changes = 0;
    g->OnChange = [&](TObject*) { ++changes; };
    p->fail = false;
    EXPECT_EQ(changes, 0);
    // Toggling twice gives two real changes of state and ends enabled, so the next image request
    // has to run the filter.
    p->SetEnabled(false);
    p->SetEnabled(true);
    EXPECT_EQ(changes, 2);
    // The failed attempt has already been counted, so the check is made against the present value
    // and not against 0.
    const int before = p->runs;
    EXPECT_NE(g->ImageHandle(), nullptr);
    EXPECT_EQ(p->runs, before + 1);
    EXPECT_NE(g->GetImageHandle(false), nullptr);
}

TEST_F(FilterChainTest, FilteredImageIsBuiltLazilyOnceAndFreedOnChanges)
{
    auto g = Picture();
    auto probe = std::make_unique<ProbeFilter>(g.get());
    // Observes the filter while the picture owns it; it must not be used after ClearFilters below.
    ProbeFilter* p = probe.get();
    EXPECT_EQ(g->AddFilter(std::move(probe)), 0);
    // With true the call returns the original image, so equal handles mean that no filtering took
    // place.
    EXPECT_EQ(g->ImageHandle(), g->GetImageHandle(true)); // filters not active yet
    EXPECT_EQ(p->runs, 0);
    g->SetFiltersActive(true);
    g->BeginUpdate();
    EXPECT_EQ(g->ImageHandle(), g->GetImageHandle(true)); // held back during an update
    g->EndUpdate();
    const GpImage filtered = g->ImageHandle();
    EXPECT_NE(filtered, g->GetImageHandle(true));
    // A second request must reuse the stored result, which the run count of 1 confirms.
    g->ImageHandle();
    EXPECT_EQ(p->runs, 1);
    // The run starts from a copy of the original: the original stays as it was.
    EXPECT_EQ(g->GetOriginalWidth(), 8);

    p->SetEnabled(false);
    EXPECT_EQ(g->GetImageHandle(false), nullptr);
    EXPECT_EQ(g->ImageHandle(), g->GetImageHandle(true)); // no enabled filter: the original
    p->SetEnabled(true);
    g->ImageHandle();
    // Makes sure a filtered image exists first; otherwise the check after clearing would pass
    // without proving anything.
    ASSERT_NE(g->GetImageHandle(false), nullptr);
    // Clearing the filters drops the stale filtered image too.
    g->ClearFilters();
    EXPECT_EQ(g->GetImageHandle(false), nullptr);
    EXPECT_EQ(g->ImageHandle(), g->GetImageHandle(true));
}

TEST_F(FilterChainTest, AddFilterAndAssignSettings)
{
    auto g = Picture();
    int changes = 0;
    g->OnChange = [&](TObject*) { ++changes; };
    // Built without a picture on purpose: AddFilter has to set the link, and the later level
    // change can notify the picture only through it.
    auto blur = std::make_unique<TKorGraphicFilterBlur>(nullptr);
    TKorGraphicFilter* raw = blur.get();
    g->AddFilter(std::move(blur));
    EXPECT_EQ(raw->Graphic, g.get());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(g->GetFiltersActive()); // adding does not switch filters on
    static_cast<TKorGraphicFilterBlur*>(raw)->SetLevel(4);
    EXPECT_EQ(changes, 2);

    auto other = Picture();
    auto crop = std::make_unique<TKorGraphicFilterCrop>(other.get());
    crop->SetCropRect(TGPRectF{1, 1, 2, 2});
    other->AddFilter(std::move(crop));
    g->SetFiltersActive(true);
    g->SetInterpolationMode(7);
    // Settings are appended: other keeps its crop at index 0 and gains a copy of the blur with
    // level 4 at index 1. The copy must point to other, or its changes would be reported to the
    // wrong picture.
    other->AssignSettings(g.get());
    ASSERT_EQ(other->FilterCount(), 2); // the filter already there stays
    EXPECT_EQ(other->GetFilter(0)->FilterID(), 6);
    EXPECT_EQ(other->GetFilter(1)->FilterID(), 7);
    EXPECT_EQ(other->GetFilter(1)->GetParams(), QByteArray(1, char(4)));
    EXPECT_EQ(other->GetFilter(1)->Graphic, other.get());
    EXPECT_TRUE(other->GetFiltersActive());
    EXPECT_EQ(other->GetInterpolationMode(), 7);

    // A clone draws the same filtered result from its own copies.
    auto clone = g->Clone();
    ASSERT_EQ(clone->FilterCount(), 1);
    // Separate filter objects are needed so that changing one picture's filters leaves the other
    // alone.
    EXPECT_NE(clone->GetFilter(0), g->GetFilter(0));
    EXPECT_EQ(clone->GetPixel(3, 3), g->GetPixel(3, 3));
}
