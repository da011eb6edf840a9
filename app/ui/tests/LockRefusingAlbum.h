/*
 * Wraps an album and its picture collection so that a chosen set of picture ids is refused by
 * LockBatch while the other batch calls go straight to the wrapped collection. The album builds a
 * new wrapper on each GetPictures, and Clone wraps its copy with the same ids, so cloned
 * collections refuse the same pictures. UnlockBatch checks the caller's side of the bargain: it
 * has to read the statuses LockBatch returned and unlock only what it was given. Refused locks are
 * counted in a static field shared by the collections.
 */
#pragma once
// An album that hands its calls to a real one, but whose picture batches refuse to lock
// some pictures, as an album server does for pictures another user holds.

#include "model/OrvelaIntf.h"
#include "model/OrvelaLists.h"
#include "model/tests/ForwardingAlbum.h"
#include "platform/com/ComObject.h"

#include <gtest/gtest.h>

#include <set>

namespace uitest {

// The picture collection of such an album.
class TLockRefusingPictures : public TComObject<IOrvelaPictures> {
public:
    TLockRefusingPictures(ComPtr<IOrvelaPictures> Inner, std::set<int> Refused)
        : inner_(std::move(Inner)), refused_(std::move(Refused))
    {
    }
    ComPtr<IOrvelaFilter> GetFilter() override { return inner_->GetFilter(); }
    ComPtr<IOrvelaSortOptions> GetSortOptions() override { return inner_->GetSortOptions(); }
    ComPtr<IOrvelaPictures> Clone(WordBool Copy) override
    {
        // Without a new wrapper the caller would hold the inner clone, whose LockBatch knows
        // nothing of the refused ids.
        return ComPtr<IOrvelaPictures>(new TLockRefusingPictures(inner_->Clone(Copy), refused_));
    }
    ComPtr<IOrvelaPicture> First() override { return inner_->First(); }
    ComPtr<IOrvelaPicture> FirstEx(int& Count, IOrvelaIntList* Ids, IOrvelaDateTimeList* Dates, IOrvelaFloatList* Lat,
                                   IOrvelaFloatList* Lon, IOrvelaStringList* Names, IOrvelaStringList* Texts,
                                   IOrvelaIntList* Types) override
    {
        return inner_->FirstEx(Count, Ids, Dates, Lat, Lon, Names, Texts, Types);
    }
    ComPtr<IOrvelaPicture> Next() override { return inner_->Next(); }
    ComPtr<IOrvelaPicture> Add(uint8_t T) override { return inner_->Add(T); }
    ComPtr<IOrvelaPicture> AddWithIdentifier(uint8_t T, const Guid& G) override { return inner_->AddWithIdentifier(T, G); }
    ComPtr<IOrvelaPicture> AddSeries(IOrvelaIntList* Ids) override { return inner_->AddSeries(Ids); }
    ComPtr<IOrvelaPicture> AddSeriesWithIdentifier(IOrvelaIntList* Ids, const Guid& G) override
    {
        return inner_->AddSeriesWithIdentifier(Ids, G);
    }
    void GetKnownKeywords(IOrvelaStringList* L) override { inner_->GetKnownKeywords(L); }
    ComPtr<IOrvelaIntList> LockBatch(IOrvelaIntList* Ids, IOrvelaDateTimeList* Times) override
    {
        // The whole list goes to the inner collection first, refused ids included, because the
        // loop uses i for both lists and so needs one status per id. The result keeps the order of
        // Ids: with 7 refused and Ids 5, 7 it holds the inner status for 5, then 201 for 7, and
        // Refusals grows by one.
        ComPtr<IOrvelaIntList> status = inner_->LockBatch(Ids, Times);
        ComPtr<TOrvelaIntList> out = TOrvelaIntList::Create();
        for (int i = 0; i < Ids->GetCount(); ++i) {
            const bool refused = refused_.count(Ids->GetItem(i)) > 0;
            out->Add(refused ? 201 : status->GetItem(i));
            if (refused)
                ++Refusals;
        }
        return out;
    }
    ComPtr<IOrvelaIntList> UnlockBatch(IOrvelaIntList* Ids, IOrvelaDateTimeList* Times) override
    {
        // The expectation is not fatal: a refused id is reported once for each time it occurs in
        // the list, and the call is still passed on.
        for (int i = 0; i < Ids->GetCount(); ++i)
            EXPECT_EQ(refused_.count(Ids->GetItem(i)), 0u) << "unlocking a picture that was not locked";
        return inner_->UnlockBatch(Ids, Times);
    }
    ComPtr<IOrvelaIntList> AddToTagBatch(IOrvelaIntList* I, int T) override { return inner_->AddToTagBatch(I, T); }
    ComPtr<IOrvelaIntList> RemoveFromTagBatch(IOrvelaIntList* I, int T) override
    {
        return inner_->RemoveFromTagBatch(I, T);
    }
    ComPtr<IOrvelaIntList> SetFolderBatch(IOrvelaIntList* I, int F) override { return inner_->SetFolderBatch(I, F); }
    ComPtr<IOrvelaIntList> SetRouteBatch(IOrvelaIntList* I, int R) override { return inner_->SetRouteBatch(I, R); }
    ComPtr<IOrvelaIntList> SetProjectBatch(IOrvelaIntList* I, int P) override { return inner_->SetProjectBatch(I, P); }
    ComPtr<IOrvelaIntList> DeleteBatch(IOrvelaIntList* I, WordBool P) override { return inner_->DeleteBatch(I, P); }
    ComPtr<IOrvelaIntList> UndeleteBatch(IOrvelaIntList* I) override { return inner_->UndeleteBatch(I); }
    ComPtr<IOrvelaIntList> SetPositionBatch(IOrvelaIntList* I, IOrvelaFloatList* A, IOrvelaFloatList* O) override
    {
        return inner_->SetPositionBatch(I, A, O);
    }
    ComPtr<IOrvelaIntList> RenameBatch(IOrvelaIntList* I, IOrvelaStringList* T, IOrvelaStringList* D) override
    {
        return inner_->RenameBatch(I, T, D);
    }
    // Counts over all instances and is not reset here, so a test reading it must zero it or
    // compare with an earlier value.
    static inline int Refusals = 0;

private:
    ComPtr<IOrvelaPictures> inner_;
    std::set<int> refused_;
};

class TLockRefusingAlbum : public TForwardingAlbum<> {
public:
    TLockRefusingAlbum(ComPtr<IOrvelaDatabase> Inner, std::set<int> Refused)
        : TForwardingAlbum(std::move(Inner)), refused_(std::move(Refused))
    {
    }
    ComPtr<IOrvelaPictures> GetPictures() override
    {
        return ComPtr<IOrvelaPictures>(new TLockRefusingPictures(in_->GetPictures(), refused_));
    }

private:
    std::set<int> refused_;
};

} // namespace uitest
