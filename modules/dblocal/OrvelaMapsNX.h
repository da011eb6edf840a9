#pragma once
// The album maps of a local album (tables Maps and MapFiles) and their files on disk: each
// map has a files folder named by its identifier inside the album's maps folder, made on
// Add and removed with the map. Stored file names are confined to the maps folder: a name
// that would lead outside it is never deleted.

#include "model/OrvelaIntf.h"
#include "modules/dblocal/NXCollection.h"
#include "modules/dblocal/NXRecordObject.h"
#include "platform/com/ComObject.h"

#include <functional>
#include <memory>

class TOrvelaDatabaseNX;

// The absolute path of a stored file name inside folder, or an empty text when the name is
// empty, absolute, or leads outside the folder ("\" counts as a separator).
QString MapFileInFolder(const QString& folder, const QString& name);

class TOrvelaMapsNX : public TNXRowCollection<IOrvelaMaps, IOrvelaMap, TOrvelaMapsNX> {
public:
    ComPtr<IOrvelaMap> Add() override;
    ComPtr<IOrvelaMap> AddWithIdentifier(const Guid& Identifier) override;

    static const TNXCollectionKind& CollectionKind();
    bool BuildQuery(TSqlLines& sql);
    ComPtr<IOrvelaMap> MakeItem(const platform::sql::Query& row);

protected:
    ~TOrvelaMapsNX() override = default;

private:
    friend TNXCollection;
    TOrvelaMapsNX() = default;
};

class TOrvelaMapNX : public TComObject<IOrvelaMap> {
public:
    TOrvelaMapNX(TOrvelaDatabaseNX* Album, const std::function<platform::sql::Value(const QString&)>& field);

    int GetId() override { return id_; }
    Guid GetIdentifier() override { return identifier_; }
    TDateTime GetModified() override { return modified_; }
    void SetModified(TDateTime Time) override;
    WordBool GetArchiveFlag() override { return ToWordBool(archive_); }
    void SetArchiveFlag(WordBool Value) override;
    Variant GetOption(const QString& Name) override;
    void SetOption(const QString& Name, const Variant& Value) override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    QString GetMapFile() override { return mapFile_; }
    QString GetMapConfig() override { return mapConfig_; }
    QString GetFilesFolder() override;
    WordBool IsRelative() override { return ToWordBool(relative_); }
    WordBool HasScope() override { return ToWordBool(hasScope_); }
    TDateTime GetFirstDay() override { return firstDay_; }
    TDateTime GetLastDay() override { return lastDay_; }
    void Delete() override;
    void Complete() override {} // its files are in place once handed over
    void SetMapFile(const QString& MapFile, const QString& MapConfig, IOrvelaStringList* Files) override;
    void SetScope(WordBool HasScope, TDateTime FirstDay, TDateTime LastDay) override;
    WordBool Lock() override { return WordFalse; }
    void Unlock() override {} // a local album locks nothing

    void LoadFromDataSet(const std::function<platform::sql::Value(const QString&)>& field);
    platform::sql::Table& RecordTable();

protected:
    ~TOrvelaMapNX() override = default;

private:
    static std::span<const TNXColumn<TOrvelaMapNX>> Columns();
    void Put(platform::sql::Table& t, const TNXColumn<TOrvelaMapNX>::TField& field, const platform::sql::Value& value)
    {
        NXWriteColumn(t, *this, Columns(), field, value);
    }
    void Change(const std::function<void(platform::sql::Table&)>& change, bool stamp);
    QString OwnFolder() const; // maps folder + braced identifier, no delimiter

    TOrvelaDatabaseNX* album_;
    ComPtr<IOrvelaDatabase> albumRef_;
    std::unique_ptr<platform::sql::Table> record_;
    int id_ = 0;
    Guid identifier_;
    TDateTime modified_ = 0;
    bool archive_ = false;
    Variant privateUse_;
    QString mapFile_, mapConfig_;
    bool relative_ = false, hasScope_ = false;
    TDateTime firstDay_ = 0, lastDay_ = 0;
    std::unique_ptr<platform::sql::Query> insertFile_;
};
