// The album model's filters, sort options and search options as the server's records.

#include "modules/dbserver/ServerConversions.h"
#include "model/OrvelaOptions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvelasoap;

namespace {

// Sends the value through a whole filter, so the table test below covers FilterToBaseFilter as
// well as the text conversion. Unless exactly one property comes out, the result is "(no
// property)", which no expected text equals, so a dropped or doubled property fails the row.
QString PropertyText(const Variant& Value)
{
    // A filter drops an Unassigned property; its text is asked directly.
    if (Value.IsEmpty())
        return FilterValueToText(Value);
    ComPtr<TOrvelaFilter> f = TOrvelaFilter::Create();
    f->SetProperty(QStringLiteral("P"), Value);
    const BaseFilter b = FilterToBaseFilter(f.Get());
    return b.filterProperties.size() == 1 ? b.filterProperties[0].value : QStringLiteral("(no property)");
}

SafeArray IntArray(std::initializer_list<int32_t> Values)
{
    // The upper bound is inclusive: three values give the bounds 0 and 2, hence the size less one.
    SafeArray a = SafeArray::Create1(VT_I4, 0, int32_t(Values.size()) - 1);
    int32_t i = 0;
    for (int32_t v : Values)
        a.Put({i++}, Variant(v));
    return a;
}

} // namespace

TEST(ServerConversions, AnEmptyFilterGivesEmptyArraysAndStateZero)
{
    ComPtr<TOrvelaFilter> f = TOrvelaFilter::Create();
    const BaseFilter b = FilterToBaseFilter(f.Get());
    EXPECT_TRUE(b.filterProperties.empty());
    EXPECT_TRUE(b.identifiers.empty());
    EXPECT_EQ(b.state, 0);
    // Null sort options are accepted and count as no sort fields and sort options 0.
    const PicFilter p = FilterToPicFilter(f.Get(), nullptr);
    EXPECT_TRUE(p.folders.empty() && p.themes.empty() && p.routes.empty() && p.projects.empty());
    EXPECT_TRUE(p.sortProperties.empty());
    EXPECT_EQ(p.sortOptions, 0);
    EXPECT_EQ(p.filterOptions, 0);
}

TEST(ServerConversions, PropertyValuesTravelAsTheirStoredTexts)
{
    // Rows that need a calculation: 4000000000 does not fit a signed 32-bit integer and comes out
    // as 4000000000 - 4294967296 = -294967296. In the date, day 45413 is 2024-05-01 and the
    // fraction 0.4375 * 24 is 10.5 hours, so 10:30. In the string, both kinds of quote are
    // doubled, the CR LF pair becomes one %crlf and the tab becomes %tab.
    const struct {
        Variant Value;
        const char* Text;
    } cases[] = {
        {Variant(), "0"},
        {Variant::Null(), "0"},
        {Variant(true), "true"},
        {Variant(false), "false"},
        {Variant(int32_t(-12)), "-12"},
        {Variant(int16_t(7)), "7"},
        {Variant(uint8_t(200)), "200"},
        {Variant(uint32_t(4000000000u)), "-294967296"}, // the stored form of 32-bit unsigned values
        {Variant(int64_t(1) << 40), "1099511627776"},
        {Variant(2.5), "2.5"},
        {Variant(float(0.25f)), "0.25"},
        {Variant::FromDate(45413.4375), "2024-05-01T10:30:00Z"}, // the local value, not converted
        {Variant(QStringLiteral("a\"b\r\nc\td'e")), "a\"\"b%crlfc%tabd''e"},
        {Variant(QString()), ""},
        {Variant(IntArray({1, 2, 3})), "1;2;3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PropertyText(c.Value), QString::fromUtf8(c.Text)) << c.Text;
    // An error variant has no text form and raises, even with error code 0. The message is
    // compared too, which is why the exception is caught here by hand.
    try {
        FilterValueToText(Variant::FromError(0));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Internal: Unknown VarType in ValueToStr"));
    }
}

TEST(ServerConversions, FilterListsOptionsStateAndSortFields)
{
    ComPtr<TOrvelaFilter> f = TOrvelaFilter::Create();
    f->SetProperty(QStringLiteral("Name"), Variant(QStringLiteral("Rom")));
    // Null is a value of its own: the property stays in the filter with the text "0", while an
    // unassigned one would be left out.
    f->SetProperty(QStringLiteral("Parent"), Variant::Null());
    f->GetIdentifiers()->Add(-1);
    f->GetIdentifiers()->Add(7);
    f->GetFolderIds()->Add(3);
    f->GetTagIds()->Add(4);
    f->GetRouteIds()->Add(5);
    f->GetProjectIds()->Add(6);
    f->SetOptions(0x21);
    // 0x83 is 131, and 131 & 127 leaves 3. The options set above have no such mask and arrive
    // whole as 0x21.
    f->SetState(0x83);
    ComPtr<TOrvelaSortOptions> sort = TOrvelaSortOptions::Create();
    sort->Add(QStringLiteral("Date"), 1);
    sort->Add(QStringLiteral("Name"), 0);
    sort->SetOptions(9);
    const PicFilter p = FilterToPicFilter(f.Get(), sort.Get());
    ASSERT_EQ(p.filterProperties.size(), 2u);
    // Properties, like the sort fields further down, keep the order in which they were added, so
    // they are checked by index.
    EXPECT_EQ(p.filterProperties[0].key, QStringLiteral("Name"));
    EXPECT_EQ(p.filterProperties[0].value, QStringLiteral("Rom"));
    EXPECT_EQ(p.filterProperties[1].key, QStringLiteral("Parent"));
    EXPECT_EQ(p.filterProperties[1].value, QStringLiteral("0"));
    EXPECT_EQ(p.identifiers, (std::vector<int64_t>{-1, 7})); // sign-extended
    EXPECT_EQ(p.state, 3); // the low seven bits
    EXPECT_EQ(p.folders, std::vector<int64_t>{3});
    EXPECT_EQ(p.themes, std::vector<int64_t>{4});
    EXPECT_EQ(p.routes, std::vector<int64_t>{5});
    EXPECT_EQ(p.projects, std::vector<int64_t>{6});
    EXPECT_EQ(p.filterOptions, 0x21);
    ASSERT_EQ(p.sortProperties.size(), 2u);
    EXPECT_EQ(p.sortProperties[0].field, QStringLiteral("Date"));
    EXPECT_EQ(p.sortProperties[0].direction, 1);
    EXPECT_EQ(p.sortProperties[1].field, QStringLiteral("Name"));
    EXPECT_EQ(p.sortProperties[1].direction, 0);
    EXPECT_EQ(p.sortOptions, 9);
}

TEST(ServerConversions, SearchOptionsKeepEveryListRangeAndFlagAndTakeTheGivenId)
{
    // Id 3 differs from the 42 passed to SearchOptionsFromSoap below, so the test can tell which
    // of the two the result takes.
    ComPtr<TOrvelaSearchOptions> o = TOrvelaSearchOptions::CreateWithId(3);
    o->SetName(QStringLiteral("Urlaub"));
    o->SetSearchCriteria(0x1F);
    o->GetFolders()->Add(11);
    o->GetFolders()->Add(12);
    o->GetTags()->Add(21);
    o->SetTagsAll(WordTrue);
    o->GetRoutes()->Add(31);
    o->GetProjects()->Add(41);
    o->GetFormats()->Add(QStringLiteral("JPEG"));
    o->GetFormats()->Add(QStringLiteral("TIFF"));
    o->SetFileSize({100, 2000});
    o->SetDimensionX({640, 4000});
    o->SetDimensionY({480, 3000});
    o->SetOrientation(2);
    o->SetDate({45000.25, 45100.75});
    o->GetProperties()->Add(QStringLiteral("Title"));
    o->GetSearchWords()->Add(QStringLiteral("Meer"));
    o->GetSearchWords()->Add(QStringLiteral("Strand"));
    o->SetFindAll(WordTrue);
    o->SetCaseSensitive(WordFalse);

    const SearchOptions r = SearchOptionsToSoap(o.Get());
    EXPECT_EQ(r.name, QStringLiteral("Urlaub"));
    EXPECT_EQ(r.folders, (std::vector<int64_t>{11, 12}));
    EXPECT_EQ(r.minSize, 100);
    EXPECT_EQ(r.maxHeight, 3000);
    EXPECT_TRUE(r.themesAll);
    EXPECT_TRUE(r.wordsAll);
    EXPECT_FALSE(r.caseSensitive);

    const ComPtr<IOrvelaSearchOptions> back = SearchOptionsFromSoap(r, 42);
    EXPECT_EQ(back->GetId(), 42);
    // Everything else as the original: their XML forms carry every member.
    ComPtr<TOrvelaSearchOptions> copy = TOrvelaSearchOptions::CreateWithId(3);
    // Comparing whole XML texts also covers members that are not read one by one here, such as the
    // formats, the orientation and the X dimension. A member lost on the way to the record or back
    // makes the texts differ.
    copy->SetAsXML(back->GetAsXML());
    EXPECT_EQ(copy->GetAsXML(), o->GetAsXML());
    EXPECT_EQ(back->GetFolders()->GetCount(), 2);
    EXPECT_EQ(back->GetSearchWords()->GetItem(1), QStringLiteral("Strand"));
    EXPECT_EQ(back->GetDate().To, 45100.75);
    EXPECT_EQ(back->GetTagsAll(), WordTrue);
}

// An integer, text or boolean attribute that is Null becomes 0, an empty text or false, so the
// record cannot tell it from a real value of that kind. A double becomes NaN instead, and NaN
// turns back into Null, so a missing double survives the round trip.
TEST(ServerConversions, AttributeValues)
{
    EXPECT_EQ(VariantToSoapInteger(Variant::Null()), 0);
    EXPECT_EQ(VariantToSoapInteger(Variant(int32_t(9))), 9);
    // NaN compares unequal to everything, itself included, so it needs isnan where the other
    // values use EXPECT_EQ.
    EXPECT_TRUE(std::isnan(VariantToSoapDouble(Variant())));
    EXPECT_EQ(VariantToSoapDouble(Variant(1.5)), 1.5);
    EXPECT_EQ(VariantToSoapText(Variant::Null()), QString());
    EXPECT_FALSE(VariantToSoapBoolean(Variant::Null()));
    EXPECT_TRUE(VariantToSoapBoolean(Variant(true)));
    EXPECT_TRUE(SoapDoubleToVariant(std::nan("")).IsNull());
    EXPECT_EQ(SoapDoubleToVariant(2.0).AsDouble(), 2.0);
}
