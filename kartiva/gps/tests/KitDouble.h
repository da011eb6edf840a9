/*
 * Stands behind the kit's virtual interface and is steered by a TKitScript that the test and the
 * kit can share. Except for coordconv_converterinfo, each override first appends a line to Calls
 * and then gives a simple computed answer, or throws ECoordKitError where the script's flags ask
 * for it. A converter carries just a code, and a search carries its own records and the position
 * reached. Because the logging comes first, a call that fails is still on record.
 */
#pragma once
// A coordinate kit that records what the converter asks of it and answers from tables, so
// that the converter's own rules can be seen apart from PROJ.

#include "platform/coordconv/CoordKit.h"

#include <QStringList>
#include <memory>
#include <set>
#include <vector>

struct TKitScript {
    QStringList Calls;
    // A code outside this set gets a null converter, a different outcome from the exception that
    // FailCreate raises.
    std::set<int32_t> Known = {31467, 32632, 25832, 4326};
    bool FailCreate = false;
    bool FailConvert = false;
    bool FailEnumeration = false;
    int Kind = 3;
    std::vector<platform::coordconv::TKitRecord> Projected;
    std::vector<platform::coordconv::TKitRecord> Geographic;
};

class TKitDouble : public platform::coordconv::TCoordKit {
public:
    // The script is held by shared_ptr because the kit itself is handed over to the converter. A
    // test that keeps its own pointer can still read Calls or switch a flag between two calls.
    explicit TKitDouble(std::shared_ptr<TKitScript> Script) : script_(std::move(Script)) {}

    bool coordconv_init(const QString& Folder) override
    {
        script_->Calls << "init " + Folder;
        return true;
    }
    std::unique_ptr<platform::coordconv::TKitConverter> coordconv_createconv_epsg(int32_t Epsg, bool DatumShift) override
    {
        script_->Calls << QStringLiteral("epsg %1 %2").arg(Epsg).arg(DatumShift ? 1 : 0);
        if (script_->FailCreate)
            throw platform::coordconv::ECoordKitError("kit broken");
        if (!script_->Known.count(Epsg))
            return nullptr;
        return std::make_unique<TConv>(Epsg);
    }
    std::unique_ptr<platform::coordconv::TKitConverter> coordconv_createconv_filename(const QString& Prj,
                                                                                      const QString& Geo) override
    {
        script_->Calls << "files " + Prj + " " + Geo;
        if (Prj == "broken")
            throw platform::coordconv::ECoordKitError("unreadable");
        // An empty Prj means no converter. Any other name except "broken" gives a converter with
        // code 1, so its info reads "Projected 1".
        return Prj.isEmpty() ? nullptr : std::make_unique<TConv>(1);
    }
    platform::coordconv::TConverterInfo coordconv_converterinfo(const platform::coordconv::TKitConverter& Conv) override
    {
        // The cast is unchecked, so Conv has to come from one of this kit's own create methods.
        const int32_t code = static_cast<const TConv&>(Conv).code;
        return {QStringLiteral("Projected %1").arg(code), code, QStringLiteral("Geographic"), 4314, script_->Kind};
    }
    platform::coordconv::TKitPoint coordconv_convert(platform::coordconv::TKitConverter&,
                                                     const platform::coordconv::TKitPoint& In) override
    {
        script_->Calls << QStringLiteral("convert %1 %2").arg(In.x).arg(In.y);
        Check();
        // The factor makes a converted point easy to tell from its input: (2, 3) becomes (2000,
        // 3000), and coordconv_invert leads back to (2, 3).
        return {In.x * 1000, In.y * 1000};
    }
    platform::coordconv::TKitPoint coordconv_convert_3D(platform::coordconv::TKitConverter&,
                                                        const platform::coordconv::TKitPoint& In, double Height,
                                                        double& HeightOut) override
    {
        script_->Calls << QStringLiteral("convert_3D %1 %2 %3").arg(In.x).arg(In.y).arg(Height);
        Check();
        // Height moves by half a unit, so 10 becomes 10.5 here and 10 again in
        // coordconv_invert_3D. A height merely passed through would show.
        HeightOut = Height + 0.5;
        return {In.x * 1000, In.y * 1000};
    }
    platform::coordconv::TKitPoint coordconv_invert(platform::coordconv::TKitConverter&,
                                                    const platform::coordconv::TKitPoint& In) override
    {
        script_->Calls << QStringLiteral("invert %1 %2").arg(In.x).arg(In.y);
        Check();
        return {In.x / 1000, In.y / 1000};
    }
    platform::coordconv::TKitPoint coordconv_invert_3D(platform::coordconv::TKitConverter&,
                                                       const platform::coordconv::TKitPoint& In, double Height,
                                                       double& HeightOut) override
    {
        script_->Calls << QStringLiteral("invert_3D %1 %2 %3").arg(In.x).arg(In.y).arg(Height);
        Check();
        HeightOut = Height - 0.5;
        return {In.x / 1000, In.y / 1000};
    }
    std::unique_ptr<platform::coordconv::TKitSearch> coordconv_findfirst(const QString& Folder, int Kind,
                                                                         platform::coordconv::TKitRecord& Record) override
    {
        script_->Calls << QStringLiteral("findfirst %1 %2").arg(Folder).arg(Kind);
        // Only the search of kind 2 fails. One of kind 1 still delivers, so an enumeration can be
        // made to break off halfway.
        if (script_->FailEnumeration && Kind == 2)
            throw platform::coordconv::ECoordKitError("database gone");
        auto search = std::make_unique<TSearch>();
        // The records are copied, so changing the script later does not disturb a running search.
        // A kind other than 1 or 2 has no records and ends in the null return below.
        search->records = Kind == 1 ? script_->Projected : Kind == 2 ? script_->Geographic : decltype(search->records){};
        if (search->records.empty())
            return nullptr;
        // The first record is delivered here and next becomes 1, so coordconv_findnext goes on
        // with the second. With two records it succeeds once and then returns false.
        Record = search->records[search->next++];
        return search;
    }
    bool coordconv_findnext(platform::coordconv::TKitSearch& Search, platform::coordconv::TKitRecord& Record) override
    {
        script_->Calls << "findnext";
        auto& s = static_cast<TSearch&>(Search);
        if (s.next >= s.records.size())
            return false;
        Record = s.records[s.next++];
        return true;
    }

private:
    struct TConv : platform::coordconv::TKitConverter {
        explicit TConv(int32_t Code) : code(Code) {}
        int32_t code;
    };
    struct TSearch : platform::coordconv::TKitSearch {
        std::vector<platform::coordconv::TKitRecord> records;
        size_t next = 0;
    };
    void Check()
    {
        if (script_->FailConvert)
            throw platform::coordconv::ECoordKitError("outside the area");
    }

    std::shared_ptr<TKitScript> script_;
};
