/*
 * Plays the user and the maps for tests of the presentation editors. A test queues file,
 * coordinate and category answers; each question takes the front answer of its own queue and
 * records what was asked and shown. The numbers must match: a question without an answer fails the
 * test, and so does an answer left over at the end. The map entries pass on a configuration that
 * returns a given table, and the function at the end builds a nested one.
 */
#pragma once
// Doubles for the presentation editors: scripted answers to their questions, and map
// entries whose configuration answers a fixed multi-map table.

#include "app/dialogs/PresentationEditServices.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "model/tests/support/GeoFakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

class TScriptedEditServices : public TPresentationEditServices {
public:
    // Runs when the test lets go of the object, so a dialog the code failed to open shows up here
    // as a failure.
    ~TScriptedEditServices() override
    {
        EXPECT_TRUE(files.empty() && coords.empty() && categories.empty()) << "answers left unused";
    }
    QString OpenFile(const QString& Title, const QString&) override
    {
        Asked << Title;
        if (files.empty()) {
            ADD_FAILURE() << "unexpected file dialog " << qPrintable(Title);
            return {};
        }
        const QString file = files.front();
        files.pop_front();
        return file;
    }
    bool EditCoords(const QString& Title, double& Latitude, double& Longitude) override
    {
        Asked << Title;
        // Taken before the answer is written, since both parameters carry the result back as well.
        SeenLatitude = Latitude;
        SeenLongitude = Longitude;
        if (coords.empty()) {
            ADD_FAILURE() << "unexpected coordinate dialog";
            return false;
        }
        const auto answer = coords.front();
        coords.pop_front();
        // A queued empty optional is a cancelled dialog: the answer counts as used and both
        // coordinates keep their values.
        if (!answer)
            return false;
        Latitude = answer->first;
        Longitude = answer->second;
        return true;
    }
    bool SelectCategory(const QString& Caption, IOrvelaDatabase*, uint8_t, const TCategoryNodeData* Preselect,
                        TCategoryNodeData& Chosen) override
    {
        Asked << Caption;
        // Copied by value, and emptied when no preselection is passed, so it tells of the latest
        // call alone.
        Preselected = Preselect ? std::optional<TCategoryNodeData>(*Preselect) : std::nullopt;
        if (categories.empty()) {
            ADD_FAILURE() << "unexpected category selection " << qPrintable(Caption);
            return false;
        }
        const auto answer = categories.front();
        categories.pop_front();
        if (!answer)
            return false;
        Chosen = *answer;
        return true;
    }
    void Message(const QString& Text) override { Messages << Text; }

    void AnswerFile(const QString& File) { files.push_back(File); }
    void AnswerCoords(std::optional<std::pair<double, double>> Answer) { coords.push_back(Answer); }
    void AnswerCategory(std::optional<TCategoryNodeData> Answer) { categories.push_back(Answer); }

    QStringList Asked;
    QStringList Messages;
    double SeenLatitude = 0;
    double SeenLongitude = 0;
    std::optional<TCategoryNodeData> Preselected;

private:
    std::deque<QString> files;
    std::deque<std::optional<std::pair<double, double>>> coords;
    std::deque<std::optional<TCategoryNodeData>> categories;
};

// A configuration whose multi-map table is given (empty: none).
class TTableMapConfig : public TStubMapConfig {
public:
    explicit TTableMapConfig(Variant Table) : table_(std::move(Table)) {}
    bool MultiMapConfig(Variant& Config) override
    {
        Config = table_;
        // The table is handed over even when empty; the result tells whether there is one.
        return !table_.IsEmpty();
    }

private:
    Variant table_;
};

class TTableMapEntry : public TFakeMapEntry {
public:
    TTableMapEntry(const QString& Name, IOrvelaMap* AlbumMap, Variant Table)
        : TFakeMapEntry(Name, TMapBox{}, AlbumMap), config_(new TTableMapConfig(std::move(Table)))
    {
    }
    static ComPtr<IMapEntry> Make(const QString& Name, IOrvelaMap* AlbumMap = nullptr, Variant Table = Variant())
    {
        return ComPtr<IMapEntry>(new TTableMapEntry(Name, AlbumMap, std::move(Table)));
    }
    // The same configuration object on each call, made once in the constructor.
    ComPtr<IMapConfig> GetMapConfig() override { return config_; }

private:
    ComPtr<IMapConfig> config_;
};

// Two scales: 1:25.000 "Wanderkarte" with sub-maps 0 (no dates) and 2 (a summer), and
// 1:100.000 without a name with sub-map 1 (no dates).
inline Variant MultiMapFixture()
{
    // One sub-map as an array of three: first date, last date, index. Dates 0 and 0 mean none.
    auto sub = [](double First, double Last, int Index) {
        SafeArray entry = SafeArray::Create1(VT_VARIANT, 0, 2);
        entry.Put({0}, Variant::FromDate(First));
        entry.Put({1}, Variant::FromDate(Last));
        entry.Put({2}, Variant(int32_t(Index)));
        return Variant(std::move(entry));
    };
    // Two rows, one for each scale, and three columns: the scale, its name and an array of
    // sub-maps.
    SafeArray table = SafeArray::Create2(VT_VARIANT, 0, 1, 0, 2);
    table.Put({0, 0}, Variant(static_cast<long long>(25000)));
    table.Put({0, 1}, Variant(QStringLiteral("Wanderkarte")));
    SafeArray first = SafeArray::Create1(VT_VARIANT, 0, 1);
    first.Put({0}, sub(0, 0, 0));
    // Index 2 sits at position 1, and index 1 belongs to the other scale, so code that takes the
    // position for the index gets a different sub-map.
    first.Put({1}, sub(43952, 44074, 2)); // 01.05.2020 - 31.08.2020
    table.Put({0, 2}, Variant(std::move(first)));
    table.Put({1, 0}, Variant(static_cast<long long>(100000)));
    table.Put({1, 1}, Variant(QString()));
    SafeArray second = SafeArray::Create1(VT_VARIANT, 0, 0);
    second.Put({0}, sub(0, 0, 1));
    table.Put({1, 2}, Variant(std::move(second)));
    return Variant(std::move(table));
}
