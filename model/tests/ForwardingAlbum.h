/*
 * Passes album calls to a wrapped IOrvelaDatabase, so that a derived test wrapper overrides just
 * the ones it cares about. The wrapper keeps no state besides the inner pointer: locks, update
 * brackets and search results live in the inner album. Objects handed out, such as pictures or
 * folders, are the inner album's own, and calls on them bypass the wrapper. Calls the inner album
 * makes on itself don't come back through the overrides either.
 */
#pragma once
// An album that hands every call on to another one: the base of the test wrappers that
// watch or change a few of the calls and leave the rest as they are.

#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"

#include <utility>

// TExtra adds further interfaces to the COM object. Nothing here implements their methods, so a
// wrapper that names some has to supply them.
template <class... TExtra>
class TForwardingAlbum : public TComObject<IOrvelaDatabase, TExtra...> {
public:
    // Inner must not be null, since the forwarding methods use it without a check. The wrapper
    // holds a reference, which keeps the inner album alive as long as the wrapper.
    explicit TForwardingAlbum(ComPtr<IOrvelaDatabase> Inner) : in_(std::move(Inner)) {}
    // Returns a borrowed pointer; a caller that needs it beyond the wrapper's lifetime must take
    // its own reference.
    IOrvelaDatabase* Inner() const { return in_.Get(); }

    uint8_t GetDatabaseKind() override { return in_->GetDatabaseKind(); }
    ComPtr<IOrvelaServer> GetServer() override { return in_->GetServer(); }
    int GetCapabilities() override { return in_->GetCapabilities(); }
    WordBool NeedsUpgrade() override { return in_->NeedsUpgrade(); }
    QString GetIdentifier() override { return in_->GetIdentifier(); }
    int GetAlbumId() override { return in_->GetAlbumId(); }
    QString GetFileName() override { return in_->GetFileName(); }
    WordBool IsReadOnly() override { return in_->IsReadOnly(); }
    ComPtr<IOrvelaUndo> GetUndo() override { return in_->GetUndo(); }
    QString GetDirectory(uint8_t K) override { return in_->GetDirectory(K); }
    void SetDirectory(uint8_t K, const QString& D) override { in_->SetDirectory(K, D); }
    Variant GetOption(const QString& N) override { return in_->GetOption(N); }
    void SetOption(const QString& N, const Variant& V) override { in_->SetOption(N, V); }
    Variant GetAttribute(const QString& N) override { return in_->GetAttribute(N); }
    void SetAttribute(const QString& N, const Variant& V) override { in_->SetAttribute(N, V); }
    ComPtr<IOrvelaMaps> GetMaps() override { return in_->GetMaps(); }
    ComPtr<IOrvelaMedia> GetMedia() override { return in_->GetMedia(); }
    ComPtr<IOrvelaFolders> GetFolders() override { return in_->GetFolders(); }
    ComPtr<IOrvelaTags> GetTags() override { return in_->GetTags(); }
    ComPtr<IOrvelaRoutes> GetRoutes() override { return in_->GetRoutes(); }
    ComPtr<IOrvelaProjects> GetProjects() override { return in_->GetProjects(); }
    // To watch calls on the pictures themselves, a wrapper has to override this getter and return
    // a wrapped collection.
    ComPtr<IOrvelaPictures> GetPictures() override { return in_->GetPictures(); }
    ComPtr<IOrvelaPictures> GetDeletedPictures() override { return in_->GetDeletedPictures(); }
    ComPtr<IOrvelaCompositions> GetCompositions() override { return in_->GetCompositions(); }
    ComPtr<IOrvelaTrustees> GetTrustees() override { return in_->GetTrustees(); }
    ComPtr<IOrvelaTrustees> GetFolderTrustees() override { return in_->GetFolderTrustees(); }
    ComPtr<IOrvelaTrustees> GetPictureTrustees() override { return in_->GetPictureTrustees(); }
    ComPtr<IOrvelaTrustees> GetTagTrustees() override { return in_->GetTagTrustees(); }
    ComPtr<IOrvelaTrustees> GetRouteTrustees() override { return in_->GetRouteTrustees(); }
    ComPtr<IOrvelaTrustees> GetProjectTrustees() override { return in_->GetProjectTrustees(); }
    ComPtr<IOrvelaSavedSearches> GetSavedSearches() override { return in_->GetSavedSearches(); }
    void UpgradeSchema() override { in_->UpgradeSchema(); }
    // Closes the inner album but keeps the reference, so later calls still reach the closed
    // object.
    void Close() override { in_->Close(); }
    WordBool Search(IOrvelaSearchOptions* O) override { return in_->Search(O); }
    WordBool HasSearchResult() override { return in_->HasSearchResult(); }
    void ClearSearchResult() override { in_->ClearSearchResult(); }
    WordBool IsInSearchResult(int Id) override { return in_->IsInSearchResult(Id); }
    void ClearLastAdded() override { in_->ClearLastAdded(); }
    // T is passed on by reference, so the inner album writes straight into the caller's variable.
    WordBool IsDeletedObject(const Guid& G, TDateTime& T) override { return in_->IsDeletedObject(G, T); }
    // Nothing is counted here: a wrapper that swallows Lock or BeginUpdate has to swallow the
    // matching Unlock or EndUpdate too, or the inner album sees an unpaired call.
    WordBool Lock() override { return in_->Lock(); }
    void Unlock() override { in_->Unlock(); }
    void BeginUpdate() override { in_->BeginUpdate(); }
    void EndUpdate() override { in_->EndUpdate(); }
    // The three reserved methods end here and are not passed on.
    void Reserved46() override {}
    void Reserved47() override {}
    void Reserved48() override {}
    WordBool HasRightsOnAnyFolder(int R) override { return in_->HasRightsOnAnyFolder(R); }

protected:
    ComPtr<IOrvelaDatabase> in_;
};
