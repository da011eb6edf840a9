#pragma once
// The option objects that steer what the album stores answer: the filter of a collection,
// the sort options of a picture collection and the criteria of a picture search.

#include "model/LookupList.h"
#include "model/OrvelaIntf.h"
#include "model/OrvelaLists.h"
#include "platform/com/ComObject.h"

#include <QString>
#include <utility>
#include <vector>

// Named property values, five sorted id lists, option bits and a state. What the names,
// bits and states mean belongs to the collection that applies the filter.
class TOrvelaFilter : public TComObject<IOrvelaFilter>, public TObject {
public:
    TOrvelaFilter();
    static ComPtr<TOrvelaFilter> Create();

    Variant GetProperty(const QString& Name) override;
    void SetProperty(const QString& Name, const Variant& Value) override;
    ComPtr<IOrvelaIntList> GetIdentifiers() override;
    ComPtr<IOrvelaIntList> GetFolderIds() override;
    ComPtr<IOrvelaIntList> GetTagIds() override;
    ComPtr<IOrvelaIntList> GetRouteIds() override;
    ComPtr<IOrvelaIntList> GetProjectIds() override;
    int GetOptions() override;
    void SetOptions(int Value) override;
    uint8_t GetState() override;
    void SetState(uint8_t Value) override;
    void Clear() override;
    // A nil Source clears only.
    void Assign(IOrvelaFilter* Source) override;
    int GetPropertyCount() override;
    void GetPropertyByIndex(int Index, Variant& Name, Variant& Value) override;

protected:
    ~TOrvelaFilter() override = default;

private:
    TLookupList properties_;
    ComPtr<TOrvelaIntList> identifiers_;
    ComPtr<TOrvelaIntList> folders_;
    ComPtr<TOrvelaIntList> tags_;
    ComPtr<TOrvelaIntList> routes_;
    ComPtr<TOrvelaIntList> projects_;
    int options_ = 0;
    uint8_t state_ = 0;
};

// Sort fields with their descending flags, and option bits. Text form:
// options, then ";" name ";" flag for every field, e.g. "1;Date;1;Title;0".
class TOrvelaSortOptions : public TComObject<IOrvelaSortOptions>, public TObject {
public:
    TOrvelaSortOptions() = default;
    static ComPtr<TOrvelaSortOptions> Create();

    int GetCount() override;
    QString GetField(int Index) override;
    void SetField(int Index, const QString& Name) override;
    ByteBool GetDescending(int Index) override;
    void SetDescending(int Index, ByteBool Value) override;
    int GetOptions() override;
    void SetOptions(int Value) override;
    QString GetAsText() override;
    void SetAsText(const QString& Text) override;
    void Add(const QString& Name, ByteBool Descending) override;
    void Delete(int Index) override;
    void Clear() override;
    void Assign(IOrvelaSortOptions* Source) override;

    TNotifyEvent OnChange;

protected:
    ~TOrvelaSortOptions() override = default;

private:
    struct Field {
        QString Name;
        int Flag; // 0 ascending, non-zero descending
    };
    void CheckIndex(int index) const;
    void DoChange();

    std::vector<Field> fields_;
    int options_ = 0;
};

// Criteria of a picture search and their XML text form (ISO-8859-1 declared).
class TOrvelaSearchOptions : public TComObject<IOrvelaSearchOptions>, public TObject {
public:
    TOrvelaSearchOptions();
    // The options of a saved search carry its id.
    explicit TOrvelaSearchOptions(int Id);
    static ComPtr<TOrvelaSearchOptions> Create();
    static ComPtr<TOrvelaSearchOptions> CreateWithId(int Id);

    int GetId() override;
    QString GetName() override;
    void SetName(const QString& Value) override;
    int GetSearchCriteria() override;
    void SetSearchCriteria(int Value) override;
    ComPtr<IOrvelaIntList> GetFolders() override;
    ComPtr<IOrvelaIntList> GetTags() override;
    WordBool GetTagsAll() override;
    void SetTagsAll(WordBool Value) override;
    ComPtr<IOrvelaIntList> GetRoutes() override;
    ComPtr<IOrvelaIntList> GetProjects() override;
    ComPtr<IOrvelaStringList> GetFormats() override;
    TOrvelaFileSizeRange GetFileSize() override;
    void SetFileSize(TOrvelaFileSizeRange Value) override;
    TOrvelaDimensionX GetDimensionX() override;
    void SetDimensionX(TOrvelaDimensionX Value) override;
    TOrvelaDimensionY GetDimensionY() override;
    void SetDimensionY(TOrvelaDimensionY Value) override;
    int GetOrientation() override;
    void SetOrientation(int Value) override;
    TOrvelaDateRange GetDate() override;
    void SetDate(TOrvelaDateRange Value) override;
    ComPtr<IOrvelaStringList> GetProperties() override;
    ComPtr<IOrvelaStringList> GetSearchWords() override;
    WordBool GetFindAll() override;
    void SetFindAll(WordBool Value) override;
    WordBool GetCaseSensitive() override;
    void SetCaseSensitive(WordBool Value) override;
    QString GetAsXML() override;
    void SetAsXML(const QString& Text) override;
    void Clear() override;

protected:
    ~TOrvelaSearchOptions() override = default;

private:
    int id_ = 0;
    QString name_;
    int searchCriteria_ = 0;
    ComPtr<TOrvelaIntList> folders_;
    ComPtr<TOrvelaIntList> tags_;
    WordBool tagsAll_ = WordFalse;
    ComPtr<TOrvelaIntList> routes_;
    ComPtr<TOrvelaIntList> projects_;
    ComPtr<TOrvelaStringList> formats_;
    TOrvelaFileSizeRange fileSize_;
    TOrvelaDimensionX dimensionX_;
    TOrvelaDimensionY dimensionY_;
    int orientation_ = 0;
    TOrvelaDateRange date_;
    ComPtr<TOrvelaStringList> properties_;
    ComPtr<TOrvelaStringList> searchWords_;
    WordBool findAll_ = WordFalse;
    WordBool caseSensitive_ = WordFalse;
};
