#pragma once
// The album model's filters, sort options and search options as the album server's
// records, and the attribute values of the model as SOAP values.

#include "modules/dbserver/ServerSoapTypes.h"
#include "model/OrvelaIntf.h"

#include <QString>

namespace orvelasoap {

extern const char* const SUnknownVarType; // "Internal: Unknown VarType in ValueToStr"

// The text of a filter property's value: "0" for Unassigned and Null, else the stored text
// of the value by its variant type (Booleans "true"/"false", dates "yyyy-mm-ddThh:nn:ssZ"
// of the local value, integer arrays joined by ";"). Other types raise SUnknownVarType.
QString FilterValueToText(const Variant& Value);

// Named properties in index order, the identifiers, and the state's low seven bits.
BaseFilter FilterToBaseFilter(IOrvelaFilter* Filter);
// The same plus the four category lists and the option bits; with sort options one sort
// property per field (direction 1 descending, 0 ascending) and their option bits.
PicFilter FilterToPicFilter(IOrvelaFilter* Filter, IOrvelaSortOptions* SortOptions);

SearchOptions SearchOptionsToSoap(IOrvelaSearchOptions* Options);
// New search options with the given saved-search id (the record carries none).
ComPtr<IOrvelaSearchOptions> SearchOptionsFromSoap(const SearchOptions& Record, int Id);

// Attribute values: Null and Unassigned give 0, NaN, an empty text and false; other values
// convert as variants do. A double read back gives Null for NaN.
int64_t VariantToSoapInteger(const Variant& Value);
double VariantToSoapDouble(const Variant& Value);
QString VariantToSoapText(const Variant& Value);
bool VariantToSoapBoolean(const Variant& Value);
Variant SoapDoubleToVariant(double Value);

} // namespace orvelasoap
