#include "modules/dbserver/ServerConversions.h"

#include "common/base/XValueText.h"
#include "model/OrvelaOptions.h"

#include <cmath>
#include <limits>

namespace orvelasoap {

const char* const SUnknownVarType = "Internal: Unknown VarType in ValueToStr";

namespace {

// True for the types whose values fit a signed 32-bit integer. VT_UI4 and VT_UINT are left out
// because they reach 4294967295; FilterValueToText writes them as vxUInt32.
bool IsSmallInteger(VARTYPE T)
{
    switch (T) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_UI2:
    case VT_INT: return true;
    default: return false;
    }
}

std::vector<int64_t> IdsOf(IOrvelaIntList* List)
{
    std::vector<int64_t> ids;
    if (!List)
        return ids;
    const int n = List->GetCount();
    // A negative count is taken as 0, since cast to size_t it would ask for a huge block; the loop
    // below then does not run.
    ids.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        ids.push_back(ServerId(List->GetItem(i)));
    return ids;
}

QStringList StringsOf(IOrvelaStringList* List)
{
    QStringList out;
    if (!List)
        return out;
    for (int i = 0, n = List->GetCount(); i < n; ++i)
        out.append(List->GetItem(i));
    return out;
}

void AddIds(IOrvelaIntList* List, const std::vector<int64_t>& Ids)
{
    for (int64_t id : Ids)
        List->Add(ModelId(id));
}

void AddStrings(IOrvelaStringList* List, const QStringList& Items)
{
    for (const QString& s : Items)
        List->Add(s);
}

} // namespace

QString FilterValueToText(const Variant& Value)
{
    const Variant v = Value.Deref();
    if (v.IsEmpty() || v.IsNull())
        return QStringLiteral("0");
    const VARTYPE t = v.BaseType();
    TValueTextType code = 0;
    // BaseType gives the element type of an array, so arrays must be sorted out before the scalar
    // cases. A list of 3, 7 and 12 gives 3;7;12, while an array of VT_I8 raises the error.
    if (v.IsArray()) {
        if (!IsSmallInteger(t))
            throw Exception(QString::fromLatin1(SUnknownVarType));
        code = vxIntegerList;
    } else if (IsSmallInteger(t)) {
        code = vxInteger;
    } else {
        switch (t) {
        case VT_UI4:
        case VT_UINT: code = vxUInt32; break;
        case VT_I8:
        case VT_UI8: code = vxInt64; break;
        case VT_R4:
        case VT_R8:
        case VT_CY: code = vxFloat; break;
        case VT_DATE: code = vxIsoDateTime; break;
        case VT_BSTR: code = vxString; break;
        case VT_BOOL: code = vxBoolWord; break;
        default: throw Exception(QString::fromLatin1(SUnknownVarType));
        }
    }
    return ValueToText(v, code);
}

BaseFilter FilterToBaseFilter(IOrvelaFilter* Filter)
{
    BaseFilter r;
    if (!Filter)
        return r;
    for (int i = 0, n = Filter->GetPropertyCount(); i < n; ++i) {
        Variant name, value;
        Filter->GetPropertyByIndex(i, name, value);
        r.filterProperties.push_back({name.Deref().AsString(), FilterValueToText(value)});
    }
    r.identifiers = IdsOf(Filter->GetIdentifiers().Get());
    // Higher bits are dropped: 0x85 becomes 0x05.
    r.state = Filter->GetState() & 0x7F;
    return r;
}

PicFilter FilterToPicFilter(IOrvelaFilter* Filter, IOrvelaSortOptions* SortOptions)
{
    PicFilter r;
    // The cast assigns only the base part of r; the category lists keep their defaults until they
    // are filled below. Sort options are taken over even without a filter.
    static_cast<BaseFilter&>(r) = FilterToBaseFilter(Filter);
    if (Filter) {
        r.folders = IdsOf(Filter->GetFolderIds().Get());
        r.themes = IdsOf(Filter->GetTagIds().Get());
        r.routes = IdsOf(Filter->GetRouteIds().Get());
        r.projects = IdsOf(Filter->GetProjectIds().Get());
        r.filterOptions = Filter->GetOptions();
    }
    if (SortOptions) {
        for (int i = 0, n = SortOptions->GetCount(); i < n; ++i)
            r.sortProperties.push_back({SortOptions->GetDescending(i) ? 1 : 0, SortOptions->GetField(i)});
        r.sortOptions = SortOptions->GetOptions();
    }
    return r;
}

SearchOptions SearchOptionsToSoap(IOrvelaSearchOptions* O)
{
    SearchOptions r;
    if (!O)
        return r;
    r.name = O->GetName();
    r.searchCriteria = O->GetSearchCriteria();
    r.folders = IdsOf(O->GetFolders().Get());
    r.themes = IdsOf(O->GetTags().Get());
    // The model's flags are numbers, so any non-zero value counts as true.
    r.themesAll = O->GetTagsAll() != 0;
    r.routes = IdsOf(O->GetRoutes().Get());
    r.projects = IdsOf(O->GetProjects().Get());
    r.formats = StringsOf(O->GetFormats().Get());
    const TOrvelaFileSizeRange size = O->GetFileSize();
    r.minSize = size.From;
    r.maxSize = size.To;
    const TOrvelaDimensionX x = O->GetDimensionX();
    r.minWidth = x.FromX;
    r.maxWidth = x.ToX;
    const TOrvelaDimensionY y = O->GetDimensionY();
    r.minHeight = y.FromY;
    r.maxHeight = y.ToY;
    r.orientation = O->GetOrientation();
    const TOrvelaDateRange date = O->GetDate();
    r.minDate = date.From;
    r.maxDate = date.To;
    r.properties = StringsOf(O->GetProperties().Get());
    r.searchWords = StringsOf(O->GetSearchWords().Get());
    r.wordsAll = O->GetFindAll() != 0;
    r.caseSensitive = O->GetCaseSensitive() != 0;
    return r;
}

ComPtr<IOrvelaSearchOptions> SearchOptionsFromSoap(const SearchOptions& R, int Id)
{
    ComPtr<TOrvelaSearchOptions> o = TOrvelaSearchOptions::CreateWithId(Id);
    o->SetName(R.name);
    o->SetSearchCriteria(R.searchCriteria);
    // The new object's own lists are filled through its getters; no list is replaced.
    AddIds(o->GetFolders().Get(), R.folders);
    AddIds(o->GetTags().Get(), R.themes);
    o->SetTagsAll(R.themesAll ? WordTrue : WordFalse);
    AddIds(o->GetRoutes().Get(), R.routes);
    AddIds(o->GetProjects().Get(), R.projects);
    AddStrings(o->GetFormats().Get(), R.formats);
    o->SetFileSize({R.minSize, R.maxSize});
    o->SetDimensionX({R.minWidth, R.maxWidth});
    o->SetDimensionY({R.minHeight, R.maxHeight});
    o->SetOrientation(R.orientation);
    // A date that the record lacks becomes 0.
    o->SetDate({R.minDate.value_or(0), R.maxDate.value_or(0)});
    AddStrings(o->GetProperties().Get(), R.properties);
    AddStrings(o->GetSearchWords().Get(), R.searchWords);
    o->SetFindAll(R.wordsAll ? WordTrue : WordFalse);
    o->SetCaseSensitive(R.caseSensitive ? WordTrue : WordFalse);
    return ComPtr<IOrvelaSearchOptions>(o.Get());
}

// Null and a real 0 both give 0, so the receiver cannot tell them apart.
int64_t VariantToSoapInteger(const Variant& Value)
{
    const Variant v = Value.Deref();
    return v.IsEmpty() || v.IsNull() ? 0 : v.AsInt64();
}

// NaN marks a missing value because 0 is a valid number. SoapDoubleToVariant turns it back into
// Null, so an Unassigned value returns as Null.
double VariantToSoapDouble(const Variant& Value)
{
    const Variant v = Value.Deref();
    return v.IsEmpty() || v.IsNull() ? std::numeric_limits<double>::quiet_NaN() : v.AsDouble();
}

QString VariantToSoapText(const Variant& Value)
{
    const Variant v = Value.Deref();
    return v.IsEmpty() || v.IsNull() ? QString() : v.AsString();
}

bool VariantToSoapBoolean(const Variant& Value)
{
    const Variant v = Value.Deref();
    return v.IsEmpty() || v.IsNull() ? false : v.AsBoolean();
}

Variant SoapDoubleToVariant(double Value)
{
    // NaN compares unequal even to itself, so only isnan finds it.
    return std::isnan(Value) ? Variant::Null() : Variant(Value);
}

} // namespace orvelasoap
