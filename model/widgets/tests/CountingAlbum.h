#pragma once
// An album wrapper for tests and benchmarks of the category trees: the album as it is,
// counting how often each collection is asked for.

#include "model/tests/ForwardingAlbum.h"

#include <QString>

#include <map>

namespace cattest {

// The album as it is, counting how often each collection is asked for (each fill of a
// tree level asks once); Kind pretends another kind of album (3: a server album).
class TCountingAlbum : public TForwardingAlbum<> {
public:
    explicit TCountingAlbum(ComPtr<IOrvelaDatabase> Inner, int Kind = -1)
        : TForwardingAlbum(std::move(Inner)), kind_(Kind)
    {
    }
    std::map<QString, int> Calls;
    int Count(const QString& Name) const
    {
        const auto it = Calls.find(Name);
        return it == Calls.end() ? 0 : it->second;
    }
    int Total() const
    {
        int n = 0;
        for (const auto& [name, count] : Calls)
            n += count;
        return n;
    }

    uint8_t GetDatabaseKind() override { return kind_ >= 0 ? uint8_t(kind_) : in_->GetDatabaseKind(); }
    ComPtr<IOrvelaMaps> GetMaps() override { return Counted("Maps", in_->GetMaps()); }
    ComPtr<IOrvelaMedia> GetMedia() override { return Counted("Media", in_->GetMedia()); }
    ComPtr<IOrvelaFolders> GetFolders() override { return Counted("Folders", in_->GetFolders()); }
    ComPtr<IOrvelaTags> GetTags() override { return Counted("Tags", in_->GetTags()); }
    ComPtr<IOrvelaRoutes> GetRoutes() override { return Counted("Routes", in_->GetRoutes()); }
    ComPtr<IOrvelaProjects> GetProjects() override { return Counted("Projects", in_->GetProjects()); }
    ComPtr<IOrvelaPictures> GetPictures() override { return Counted("Pictures", in_->GetPictures()); }
    ComPtr<IOrvelaPictures> GetDeletedPictures() override { return Counted("DeletedPictures", in_->GetDeletedPictures()); }

private:
    template <class T>
    T Counted(const char* Name, T Value)
    {
        ++Calls[QString::fromLatin1(Name)];
        return Value;
    }
    int kind_;
};

} // namespace cattest
