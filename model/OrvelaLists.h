#pragma once
// The value lists that carry plain values across the boundaries between the program and
// its modules. Each class implements exactly one interface; the notifications belong to
// the classes, for an owner that holds the object itself.

#include "common/base/XClasses.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"

#include <QCollator>
#include <memory>
#include <vector>

extern const char* const SInsertIntoSortedIntList;  // "insert into sorted list not alowed." (spelled so)
extern const char* const SSortedListError;          // "Operation is not allowed for sorted lists"

// 32-bit integers over a TIntegerList; sign-extended on the way in, the low 32 bits out.
class TOrvelaIntList : public TComObject<IOrvelaIntList>, public TObject {
public:
    explicit TOrvelaIntList(bool Sorted = false);
    static ComPtr<TOrvelaIntList> Create(bool Sorted = false);

    int GetCount() override;
    int GetItem(int Index) override;
    void SetItem(int Index, int Value) override;
    Variant GetAsVariant() override;
    void Add(int Value) override;
    void Insert(int Index, int Value) override;
    void Delete(int Index) override;
    void Exchange(int Index1, int Index2) override;
    void Clear() override;
    int IndexOf(int Value) override;
    // A nil Other counts as an empty list in these four.
    WordBool Equals(IOrvelaIntList* Other) override;
    int CountCommon(IOrvelaIntList* Other) override;
    void Assign(IOrvelaIntList* Other) override;
    void AddList(IOrvelaIntList* Other) override;

    bool Sorted() const;

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

protected:
    ~TOrvelaIntList() override;

private:
    // OnChanging, the change, then the cached array dropped and OnChange. A failing change
    // has fired OnChanging only and leaves the cache.
    template <class F>
    void Change(F&& change);

    std::unique_ptr<TIntegerList> list_;
    Variant cachedArray_;
};

// Doubles (or date-times) over a TFloatList, compared to 5 decimal digits.
template <class I, class T>
class TOrvelaFloatListBase : public TComObject<I>, public TObject {
public:
    explicit TOrvelaFloatListBase(bool Sorted);

    int GetCount() override;
    T GetItem(int Index) override;
    void SetItem(int Index, T Value) override;
    int Add(T Value) override;
    void Delete(int Index) override;
    void Exchange(int Index1, int Index2) override;
    void Clear() override;
    int IndexOf(T Value) override;
    // Exact comparison; two NaNs (missing values) count as equal. A nil Other counts as
    // an empty list in these three.
    WordBool Equals(I* Other) override;
    int CountCommon(I* Other) override;
    void Assign(I* Other) override;

    bool Sorted() const { return list_->Sorted(); }

    TNotifyEvent OnChange;

protected:
    ~TOrvelaFloatListBase() override;
    void DoChange();

private:
    std::unique_ptr<TFloatList> list_;
};

class TOrvelaFloatList : public TOrvelaFloatListBase<IOrvelaFloatList, double> {
public:
    explicit TOrvelaFloatList(bool Sorted = false) : TOrvelaFloatListBase(Sorted) {}
    static ComPtr<TOrvelaFloatList> Create(bool Sorted = false);

protected:
    ~TOrvelaFloatList() override = default;
};

class TOrvelaDateTimeList : public TOrvelaFloatListBase<IOrvelaDateTimeList, TDateTime> {
public:
    explicit TOrvelaDateTimeList(bool Sorted = false) : TOrvelaFloatListBase(Sorted) {}
    static ComPtr<TOrvelaDateTimeList> Create(bool Sorted = false);

protected:
    ~TOrvelaDateTimeList() override = default;
};

// Texts in full Unicode, unsorted or sorted by the locale's comparison, case-insensitive
// unless switched.
class TOrvelaStringList : public TComObject<IOrvelaStringList>, public TObject {
public:
    TOrvelaStringList(bool Sorted, bool AllowDuplicates);
    static ComPtr<TOrvelaStringList> Create(bool Sorted = false, bool AllowDuplicates = true);

    WordBool GetCaseSensitive() override;
    void SetCaseSensitive(WordBool Value) override;
    int GetCount() override;
    QString GetItem(int Index) override;
    void SetItem(int Index, const QString& Value) override;
    int GetTag() override;
    void SetTag(int Value) override;
    void Add(const QString& Value) override;
    void Insert(int Index, const QString& Value) override;
    void Delete(int Index) override;
    void Exchange(int Index1, int Index2) override;
    void Clear() override;
    int IndexOf(const QString& Value) override;
    // A nil Other counts as an empty list.
    void Assign(IOrvelaStringList* Other) override;
    void AddStrings(IOrvelaStringList* Other) override;
    void BeginUpdate() override;
    void EndUpdate() override;

    bool Sorted() const { return sorted_; }
    bool AllowDuplicates() const { return allowDuplicates_; }
    int UpdateCount() const { return updateCount_; }
    // The texts in order, for the owner.
    const std::vector<QString>& Items() const { return items_; }

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

protected:
    ~TOrvelaStringList() override;

private:
    void Changing();
    void Changed();
    void CheckIndex(int index) const;
    int Compare(const QString& a, const QString& b) const;
    bool Find(const QString& value, int& index) const; // lower bound in a sorted list
    void MakeCollator();
    void SortItems();

    std::vector<QString> items_;
    int tag_ = 0;
    int updateCount_ = 0;
    bool sorted_;
    bool allowDuplicates_;
    bool caseSensitive_ = false;
    QCollator collator_;
};
