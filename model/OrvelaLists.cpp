/*
 * Keeps integer, floating-point, date-time and text lists behind interfaces and tells their owner
 * about changes. The integer and float lists delegate storage and searching to an inner list,
 * while the string list holds its own vector and does its own collation, searching and sorting.
 * Integer changes run through one wrapper that fires the events and drops a cached array; float
 * events are forwarded from the inner list. String changes are bracketed by a pair of
 * notifications that a nested update count can hold back. Operations taking another list copy its
 * values before altering their own.
 */
#include "model/OrvelaLists.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

const char* const SInsertIntoSortedIntList = "insert into sorted list not alowed.";
const char* const SSortedListError = "Operation is not allowed for sorted lists";

namespace {

// Values of another list read before this one changes, so that a list given itself as
// Other is copied, not emptied.
std::vector<int> Snapshot(IOrvelaIntList* other)
{
    std::vector<int> values;
    if (!other)
        return values;
    const int n = other->GetCount();
    // A negative count from the other list is treated as zero here, and the loop below then copies
    // nothing.
    values.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        values.push_back(other->GetItem(i));
    return values;
}

template <class I, class T>
std::vector<T> SnapshotFloats(I* other)
{
    std::vector<T> values;
    if (!other)
        return values;
    const int n = other->GetCount();
    values.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        values.push_back(other->GetItem(i));
    return values;
}

std::vector<QString> SnapshotStrings(IOrvelaStringList* other)
{
    std::vector<QString> values;
    if (!other)
        return values;
    const int n = other->GetCount();
    values.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        values.push_back(other->GetItem(i));
    return values;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TOrvelaIntList

TOrvelaIntList::TOrvelaIntList(bool Sorted)
    : list_(Sorted ? TIntegerList::CreateSorted(smAscending) : new TIntegerList())
{
    list_->SetDuplicates(dupIgnoreValue);
}

ComPtr<TOrvelaIntList> TOrvelaIntList::Create(bool Sorted)
{
    return ComPtr<TOrvelaIntList>(new TOrvelaIntList(Sorted));
}

TOrvelaIntList::~TOrvelaIntList() = default;

bool TOrvelaIntList::Sorted() const
{
    return list_->SortMode() != smUnsorted;
}

// All integer edits pass through here, so the event order and the cache reset stay the same for
// each. If OnChanging throws, the edit does not run. A new mutator that bypassed this would leave
// GetAsVariant returning old values.
template <class F>
void TOrvelaIntList::Change(F&& change)
{
    if (OnChanging)
        OnChanging(this);
    change();
    // The cache is dropped after the edit, because an OnChanging handler may have refilled it with
    // the old values, and before OnChange, so that a handler there reads the new ones.
    cachedArray_.Clear();
    if (OnChange)
        OnChange(this);
}

int TOrvelaIntList::GetCount()
{
    return list_->Count();
}

int TOrvelaIntList::GetItem(int Index)
{
    // Keeps the low 32 bits and reads them as signed: a stored -1 has all 64 bits set, is cut to
    // 0xFFFFFFFF and comes back as -1.
    return int32_t(uint32_t(uint64_t(list_->GetValue(Index))));
}

void TOrvelaIntList::SetItem(int Index, int Value)
{
    Change([&] { list_->SetValue(Index, Value); });
}

Variant TOrvelaIntList::GetAsVariant()
{
    // An empty list gives an empty Variant, since its bounds would otherwise be 0 to -1. Nothing
    // is cached in that case.
    if (list_->Count() == 0)
        return Variant();
    if (cachedArray_.IsEmpty()) {
        // The bounds are inclusive and start at zero, so three values give an array indexed 0 to
        // 2.
        SafeArray array = SafeArray::Create1(VT_I4, 0, list_->Count() - 1);
        for (int i = 0; i < list_->Count(); ++i)
            array.Put({i}, Variant(GetItem(i)));
        cachedArray_ = Variant(std::move(array));
    }
    return cachedArray_;
}

void TOrvelaIntList::Add(int Value)
{
    Change([&] { list_->Add(Value); });
}

void TOrvelaIntList::Insert(int Index, int Value)
{
    // The sorted test sits inside the change, so a refused insert has already fired OnChanging,
    // but neither OnChange nor the cache reset follows.
    Change([&] {
        if (Sorted())
            throw Exception(QString::fromLatin1(SInsertIntoSortedIntList));
        list_->Insert(Index, Value);
    });
}

void TOrvelaIntList::Delete(int Index)
{
    Change([&] { list_->Delete(Index); });
}

void TOrvelaIntList::Exchange(int Index1, int Index2)
{
    Change([&] { list_->Exchange(Index1, Index2); });
}

void TOrvelaIntList::Clear()
{
    Change([&] { list_->Clear(); });
}

int TOrvelaIntList::IndexOf(int Value)
{
    return list_->IndexOf(Value);
}

WordBool TOrvelaIntList::Equals(IOrvelaIntList* Other)
{
    const int otherCount = Other ? Other->GetCount() : 0;
    if (otherCount != list_->Count())
        return WordFalse;
    // Compares position by position, so the same values in a different order are not equal.
    for (int i = 0; i < otherCount; ++i)
        if (list_->GetValue(i) != int64_t(Other->GetItem(i)))
            return WordFalse;
    return WordTrue;
}

// Counts entries of Other that occur here, repeats included: with 1, 2 here and 2, 2, 3 in Other
// the result is 2. Swapping the two lists can therefore give another number.
int TOrvelaIntList::CountCommon(IOrvelaIntList* Other)
{
    int n = 0;
    for (int v : Snapshot(Other))
        if (IndexOf(v) != -1)
            ++n;
    return n;
}

void TOrvelaIntList::Assign(IOrvelaIntList* Other)
{
    const std::vector<int> values = Snapshot(Other);
    // Works on the inner list directly, not through Clear and Add, so the whole replacement fires
    // one pair of events.
    Change([&] {
        list_->Clear();
        for (int v : values)
            list_->Add(v);
    });
}

void TOrvelaIntList::AddList(IOrvelaIntList* Other)
{
    const std::vector<int> values = Snapshot(Other);
    Change([&] {
        for (int v : values)
            list_->Add(v);
    });
}

// ---------------------------------------------------------------------------------------
// TOrvelaFloatList, TOrvelaDateTimeList

template <class I, class T>
TOrvelaFloatListBase<I, T>::TOrvelaFloatListBase(bool Sorted) : list_(TFloatList::CreateSorted(Sorted))
{
    list_->SetDuplicates(dupIgnoreValue);
    list_->SetPrecision(5);
    // The lambda captures this object, and it is the only route by which changes in the inner list
    // reach the owner's OnChange.
    list_->OnChange = [this](TObject*) { DoChange(); };
}

template <class I, class T>
TOrvelaFloatListBase<I, T>::~TOrvelaFloatListBase()
{
    // Detached before the members are destroyed, so the inner list cannot call back into a
    // half-destroyed object.
    list_->OnChange = nullptr;
}

template <class I, class T>
void TOrvelaFloatListBase<I, T>::DoChange()
{
    if (OnChange)
        OnChange(this);
}

template <class I, class T>
int TOrvelaFloatListBase<I, T>::GetCount()
{
    return list_->Count();
}

template <class I, class T>
T TOrvelaFloatListBase<I, T>::GetItem(int Index)
{
    return list_->GetValue(Index);
}

template <class I, class T>
void TOrvelaFloatListBase<I, T>::SetItem(int Index, T Value)
{
    list_->SetValue(Index, Value);
}

template <class I, class T>
int TOrvelaFloatListBase<I, T>::Add(T Value)
{
    return list_->Add(Value);
}

template <class I, class T>
void TOrvelaFloatListBase<I, T>::Delete(int Index)
{
    list_->Delete(Index);
}

template <class I, class T>
void TOrvelaFloatListBase<I, T>::Exchange(int Index1, int Index2)
{
    list_->Exchange(Index1, Index2);
}

template <class I, class T>
void TOrvelaFloatListBase<I, T>::Clear()
{
    list_->Clear();
}

template <class I, class T>
int TOrvelaFloatListBase<I, T>::IndexOf(T Value)
{
    return list_->IndexOf(Value);
}

template <class I, class T>
WordBool TOrvelaFloatListBase<I, T>::Equals(I* Other)
{
    const int otherCount = Other ? Other->GetCount() : 0;
    if (otherCount != list_->Count())
        return WordFalse;
    for (int i = 0; i < otherCount; ++i) {
        const double a = list_->GetValue(i);
        const double b = Other->GetItem(i);
        // NaN never equals itself, so a pair of them needs its own test. No rounding is applied
        // here, unlike lookups through the inner list, which has its precision set to 5.
        if (!(a == b || (std::isnan(a) && std::isnan(b))))
            return WordFalse;
    }
    return WordTrue;
}

template <class I, class T>
int TOrvelaFloatListBase<I, T>::CountCommon(I* Other)
{
    int n = 0;
    for (T v : SnapshotFloats<I, T>(Other))
        if (list_->IndexOf(v) != -1)
            ++n;
    return n;
}

template <class I, class T>
void TOrvelaFloatListBase<I, T>::Assign(I* Other)
{
    const std::vector<T> values = SnapshotFloats<I, T>(Other);
    // There is no grouping here: notifications come from the inner list as it is cleared and
    // refilled, so a handler may see a partly filled list.
    list_->Clear();
    for (T v : values)
        list_->Add(v);
}

// The template bodies live in this source file, so other units can link only to the instantiations
// made here. These lines must stay below the member definitions, and another element type needs
// its own line.
template class TOrvelaFloatListBase<IOrvelaFloatList, double>;
template class TOrvelaFloatListBase<IOrvelaDateTimeList, TDateTime>;

ComPtr<TOrvelaFloatList> TOrvelaFloatList::Create(bool Sorted)
{
    return ComPtr<TOrvelaFloatList>(new TOrvelaFloatList(Sorted));
}

ComPtr<TOrvelaDateTimeList> TOrvelaDateTimeList::Create(bool Sorted)
{
    return ComPtr<TOrvelaDateTimeList>(new TOrvelaDateTimeList(Sorted));
}

// ---------------------------------------------------------------------------------------
// TOrvelaStringList

TOrvelaStringList::TOrvelaStringList(bool Sorted, bool AllowDuplicates)
    : sorted_(Sorted), allowDuplicates_(AllowDuplicates)
{
    MakeCollator();
}

ComPtr<TOrvelaStringList> TOrvelaStringList::Create(bool Sorted, bool AllowDuplicates)
{
    return ComPtr<TOrvelaStringList>(new TOrvelaStringList(Sorted, AllowDuplicates));
}

TOrvelaStringList::~TOrvelaStringList()
{
    OnChanging = nullptr;
    OnChange = nullptr;
}

// Must run again whenever caseSensitive_ changes, because the collator holds its own copy of that
// setting.
void TOrvelaStringList::MakeCollator()
{
    collator_ = QCollator(QLocale());
    collator_.setCaseSensitivity(caseSensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

int TOrvelaStringList::Compare(const QString& a, const QString& b) const
{
    return collator_.compare(a, b);
}

void TOrvelaStringList::Changing()
{
    if (updateCount_ == 0 && OnChanging)
        OnChanging(this);
}

void TOrvelaStringList::Changed()
{
    if (updateCount_ == 0 && OnChange)
        OnChange(this);
}

void TOrvelaStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= int(items_.size()))
        RaiseListError(SListIndexError, index);
}

// Binary search that needs items_ ordered by Compare. It keeps going left after a match, so index
// ends at the first equal text, or at the insertion point when there is none. Searching b in a, b,
// b, c: the probe at 1 matches and sets h to 0, the probe at 0 is smaller and sets l to 1, and the
// result is 1.
bool TOrvelaStringList::Find(const QString& value, int& index) const
{
    int l = 0;
    int h = int(items_.size()) - 1;
    bool found = false;
    while (l <= h) {
        const int i = (l + h) >> 1;
        const int c = Compare(items_[size_t(i)], value);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0)
                found = true;
        }
    }
    index = l;
    return found;
}

void TOrvelaStringList::SortItems()
{
    // Stable, so texts the collator holds equal, such as those differing only in case, keep their
    // relative order.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const QString& a, const QString& b) { return Compare(a, b) < 0; });
}

WordBool TOrvelaStringList::GetCaseSensitive()
{
    return ToWordBool(caseSensitive_);
}

void TOrvelaStringList::SetCaseSensitive(WordBool Value)
{
    const bool value = IsTrue(Value);
    if (value == caseSensitive_)
        return;
    caseSensitive_ = value;
    // The new collator must be in place before sorting, or the order would not match what Find
    // uses. An unsorted list keeps its order and fires no event.
    MakeCollator();
    if (sorted_ && items_.size() > 1) {
        Changing();
        SortItems();
        Changed();
    }
}

int TOrvelaStringList::GetCount()
{
    return int(items_.size());
}

QString TOrvelaStringList::GetItem(int Index)
{
    CheckIndex(Index);
    return items_[size_t(Index)];
}

void TOrvelaStringList::SetItem(int Index, const QString& Value)
{
    if (sorted_)
        RaiseListError(SSortedListError, 0);
    CheckIndex(Index);
    Changing();
    items_[size_t(Index)] = Value;
    Changed();
}

int TOrvelaStringList::GetTag()
{
    return tag_;
}

void TOrvelaStringList::SetTag(int Value)
{
    tag_ = Value;
}

void TOrvelaStringList::Add(const QString& Value)
{
    int index = int(items_.size());
    // Find replaces the end position with the sorted one, so it must run even when duplicates are
    // allowed. An unsorted list skips it and appends, whatever allowDuplicates_ says. A rejected
    // duplicate returns before any event; while case is ignored, adding ABC to a list holding abc
    // leaves abc.
    if (sorted_ && Find(Value, index) && !allowDuplicates_)
        return;
    Changing();
    items_.insert(items_.begin() + index, Value);
    Changed();
}

void TOrvelaStringList::Insert(int Index, const QString& Value)
{
    if (sorted_)
        RaiseListError(SSortedListError, 0);
    // An index equal to the count is valid and appends.
    if (Index < 0 || Index > int(items_.size()))
        RaiseListError(SListIndexError, Index);
    Changing();
    items_.insert(items_.begin() + Index, Value);
    Changed();
}

void TOrvelaStringList::Delete(int Index)
{
    CheckIndex(Index);
    Changing();
    items_.erase(items_.begin() + Index);
    Changed();
}

void TOrvelaStringList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    Changing();
    std::swap(items_[size_t(Index1)], items_[size_t(Index2)]);
    Changed();
}

void TOrvelaStringList::Clear()
{
    if (items_.empty())
        return;
    Changing();
    items_.clear();
    Changed();
}

int TOrvelaStringList::IndexOf(const QString& Value)
{
    if (sorted_) {
        int index = -1;
        return Find(Value, index) ? index : -1;
    }
    // Uses the collator as the sorted branch does, so case sensitivity applies to both, and the
    // first match wins.
    for (size_t i = 0; i < items_.size(); ++i)
        if (Compare(items_[i], Value) == 0)
            return int(i);
    return -1;
}

void TOrvelaStringList::Assign(IOrvelaStringList* Other)
{
    const std::vector<QString> values = SnapshotStrings(Other);
    // Read before anything changes; without another list the current setting stays.
    const WordBool caseSensitive = Other ? Other->GetCaseSensitive() : GetCaseSensitive();
    BeginUpdate();
    try {
        // Clearing first spares SetCaseSensitive from sorting texts about to be dropped, and the
        // setting must be final before Add places the new ones.
        Clear();
        SetCaseSensitive(caseSensitive);
        for (const QString& v : values)
            Add(v);
    } catch (...) {
        // Keeps the update count balanced on failure; otherwise the list would stay silent
        // afterwards. The texts added so far remain, and the outermost EndUpdate still reports the
        // change.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TOrvelaStringList::AddStrings(IOrvelaStringList* Other)
{
    const std::vector<QString> values = SnapshotStrings(Other);
    BeginUpdate();
    try {
        for (const QString& v : values)
            Add(v);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TOrvelaStringList::BeginUpdate()
{
    // Must come before the increment, since Changing is silent while the count is above zero. If
    // its handler throws, the count is untouched and no EndUpdate is owed.
    if (updateCount_ == 0)
        Changing();
    ++updateCount_;
}

void TOrvelaStringList::EndUpdate()
{
    // An unmatched EndUpdate must not drive the count negative and silence the list.
    if (updateCount_ == 0)
        return;
    // Decremented first so that Changed sees zero. With two nested updates the count goes 2, 1, 0
    // and OnChange fires once, even if no text was altered.
    --updateCount_;
    if (updateCount_ == 0)
        Changed();
}
