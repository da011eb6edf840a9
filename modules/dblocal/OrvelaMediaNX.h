/*
 * Presents the rows of the Media table as a filterable collection and each row as an object that
 * holds its own copy of the values. The collection makes a medium from a query row in MakeItem,
 * and the inline getters then answer from the medium's fields without a query. On the way back,
 * Put passes a member pointer and a value to NXWriteColumn together with the column table, so a
 * field is written under the column it is paired with.
 */
#pragma once
// Offline media of a local album (table Media): removable discs and folders that hold
// picture files taken out of the album. Which files lie on a medium is recorded with the
// pictures.

#include "model/OrvelaIntf.h"
#include "modules/dblocal/NXCollection.h"
#include "modules/dblocal/NXRecordObject.h"
#include "platform/com/ComObject.h"

#include <memory>

class TOrvelaDatabaseNX;

// The class hands itself to its base as a template argument, so the base can reach CollectionKind,
// BuildQuery and MakeItem without their being virtual.
class TOrvelaMediaNX : public TNXRowCollection<IOrvelaMedia, IOrvelaMedium, TOrvelaMediaNX> {
public:
    int GetMaxId() override;
    ComPtr<IOrvelaMedium> Add() override;
    ComPtr<IOrvelaMedium> AddWithIdentifier(const Guid& Identifier) override;

    static const TNXCollectionKind& CollectionKind();
    // The conditions of the filter; false when the filter selects nothing.
    bool BuildQuery(TSqlLines& sql);
    ComPtr<IOrvelaMedium> MakeItem(const platform::sql::Query& row);

protected:
    ~TOrvelaMediaNX() override = default;

private:
    // The constructor is private; as a friend, the base can still create instances.
    friend TNXCollection;
    TOrvelaMediaNX() = default;
};

class TOrvelaMediumNX : public TComObject<IOrvelaMedium> {
public:
    TOrvelaMediumNX(TOrvelaDatabaseNX* Album, const platform::sql::Query& Row);

    int GetId() override { return id_; }
    Guid GetIdentifier() override { return identifier_; }
    TDateTime GetModified() override { return modified_; }
    void SetModified(TDateTime Time) override;
    WordBool GetArchiveFlag() override { return ToWordBool(archive_); }
    void SetArchiveFlag(WordBool Value) override;
    uint8_t GetMediumType() override { return mediumType_; }
    void SetMediumType(int Value) override;
    QString GetDirectory() override { return directory_; }
    void SetDirectory(const QString& Value) override;
    QString GetLabel() override { return label_; }
    void SetLabel(const QString& Value) override;
    int64_t GetUsedBytes() override { return usedBytes_; }
    void SetUsedBytes(int64_t Value) override;
    int64_t GetFreeBytes() override { return freeBytes_; }
    void SetFreeBytes(int64_t Value) override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    ComPtr<IOrvelaPictures> GetPictures() override;
    void Delete() override;
    // False tells the caller that no lock was obtained, so nothing is left for Unlock to give
    // back.
    WordBool Lock() override { return WordFalse; }
    void Unlock() override {} // a local album locks nothing

protected:
    ~TOrvelaMediumNX() override = default;

private:
    static std::span<const TNXColumn<TOrvelaMediumNX>> Columns();
    void Put(platform::sql::Table& t, const TNXColumn<TOrvelaMediumNX>::TField& field,
             const platform::sql::Value& value)
    {
        NXWriteColumn(t, *this, Columns(), field, value);
    }
    void LoadFromDataSet(const std::function<platform::sql::Value(const QString&)>& field);
    platform::sql::Table& RecordTable();
    // Edit, change, post, change hook; on failure cancel and re-read.
    void Change(const std::function<void(platform::sql::Table&)>& change, bool stamp);

    // The plain pointer gives access to the concrete album class, while the counted reference
    // beside it is what can keep an album alive.
    TOrvelaDatabaseNX* album_;
    ComPtr<IOrvelaDatabase> albumRef_;
    std::unique_ptr<platform::sql::Table> record_;
    int id_ = 0;
    Guid identifier_;
    TDateTime modified_ = 0;
    bool archive_ = false;
    uint8_t mediumType_ = 1;
    QString directory_, label_;
    int64_t usedBytes_ = 0, freeBytes_ = 0;
    Variant name_, description_;
    ComPtr<IOrvelaPictures> pictures_;
};
