#pragma once
// The presentations of a local album: table Compositions with the item order in its Items
// blob, the items in CompositionItems and the per-module configuration texts in
// CompositionConfigs and CompositionItemConfigs. Items of pictures in the recycle bin stay
// stored but are left out of the item list until the picture returns.

#include "model/OrvelaIntf.h"
#include "modules/dblocal/NXCollection.h"
#include "modules/dblocal/NXRecordObject.h"
#include "platform/com/ComObject.h"

#include <QList>
#include <QPair>
#include <functional>
#include <memory>
#include <vector>

class TOrvelaDatabaseNX;

// The item order as a value stream: 01, each id as its smallest integer form, 00.
QByteArray CompositionOrderToBlob(const std::vector<int>& ids);
// Reads the three integer forms; an empty blob is no stored order.
std::vector<int> CompositionOrderFromBlob(const QByteArray& blob);

class TOrvelaCompositionsNX
    : public TNXRowCollection<IOrvelaCompositions, IOrvelaComposition, TOrvelaCompositionsNX> {
public:
    ComPtr<IOrvelaComposition> GetDefaultEntry() override;
    ComPtr<IOrvelaComposition> Add() override;
    ComPtr<IOrvelaComposition> AddWithIdentifier(const Guid& Identifier) override;
    ComPtr<IOrvelaComposition> AddNamed(const QString& Name) override;
    ComPtr<IOrvelaComposition> AddNamedWithIdentifier(const QString& Name, const Guid& Identifier) override;

    static const TNXCollectionKind& CollectionKind();
    bool BuildQuery(TSqlLines& sql);
    ComPtr<IOrvelaComposition> MakeItem(const platform::sql::Query& row);

protected:
    ~TOrvelaCompositionsNX() override = default;

private:
    friend TNXCollection;
    TOrvelaCompositionsNX() = default;
    ComPtr<IOrvelaComposition> NewRow(const Guid& Identifier, bool DefaultEntry);
};

// Module configuration texts of a presentation or an item.
struct TNXConfigs {
    bool Loaded = false;
    QList<QPair<int, QString>> Entries;
};

class TOrvelaCompositionNX : public TComObject<IOrvelaComposition> {
public:
    TOrvelaCompositionNX(TOrvelaDatabaseNX* Album, const std::function<platform::sql::Value(const QString&)>& field);

    int GetId() override { return id_; }
    Guid GetIdentifier() override { return identifier_; }
    TDateTime GetModified() override { return modified_; }
    void SetModified(TDateTime Time) override;
    WordBool GetArchiveFlag() override { return ToWordBool(archive_); }
    void SetArchiveFlag(WordBool Value) override;
    WordBool IsDefaultEntry() override { return ToWordBool(defaultEntry_); }
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    QString GetConfig(int ModuleId) override;
    void SetConfig(int ModuleId, const QString& Config) override;
    int GetItemCount() override;
    ComPtr<IOrvelaCompositionItem> GetItem(int Index) override;
    void Delete() override;
    ComPtr<IOrvelaCompositionItem> AddItem(int ItemType) override;
    ComPtr<IOrvelaCompositionItem> InsertItem(int Index, int ItemType) override;
    void DeleteItem(int Index) override;
    void MoveItem(int CurIndex, int NewIndex) override;
    void ClearItems() override;
    int IndexOf(IOrvelaCompositionItem* Item) override;
    WordBool Lock() override { return WordFalse; }
    void Unlock() override {} // a local album locks nothing
    void BeginItemUpdate() override;
    void EndItemUpdate() override;
    void GetConfigModules(IOrvelaIntList* List) override;

    TOrvelaDatabaseNX* Album() const { return album_; }
    // The stored order of the items now in the list (for tests).
    QByteArray StoredOrder();

protected:
    ~TOrvelaCompositionNX() override = default;

private:
    static std::span<const TNXColumn<TOrvelaCompositionNX>> Columns();
    void Put(platform::sql::Table& t, const TNXColumn<TOrvelaCompositionNX>::TField& field,
             const platform::sql::Value& value)
    {
        NXWriteColumn(t, *this, Columns(), field, value);
    }
    void LoadFromDataSet(const std::function<platform::sql::Value(const QString&)>& field);
    platform::sql::Table& RecordTable();
    void Change(const std::function<void(platform::sql::Table&)>& change);
    void LoadItems();
    void CheckIndex(int index, int count) const;
    void ItemsChanged(); // writes the order outside an update bracket

    TOrvelaDatabaseNX* album_;
    ComPtr<IOrvelaDatabase> albumRef_;
    std::unique_ptr<platform::sql::Table> record_;
    int id_ = 0;
    Guid identifier_;
    TDateTime modified_ = 0;
    bool archive_ = false;
    bool defaultEntry_ = false;
    Variant name_, description_;
    TNXConfigs configs_;
    bool itemsLoaded_ = false;
    std::vector<QPair<int, int>> items_; // (item id, item type) in presentation order
    int itemUpdate_ = 0;
    bool itemsDirty_ = false;
};

class TOrvelaCompositionItemNX : public TComObject<IOrvelaCompositionItem> {
public:
    TOrvelaCompositionItemNX(TOrvelaCompositionNX* Composition, int Id, int Index, int ItemType);

    int GetId() override { return id_; }
    int GetIndex() override { return index_; }
    int GetItemType() override { return itemType_; }
    QString GetConfig(int ModuleId) override;
    void SetConfig(int ModuleId, const QString& Config) override;
    void GetConfigModules(IOrvelaIntList* List) override;

protected:
    ~TOrvelaCompositionItemNX() override = default;

private:
    TOrvelaDatabaseNX* album_;
    ComPtr<TOrvelaCompositionNX> composition_;
    int id_, index_, itemType_;
    TNXConfigs configs_;
};
