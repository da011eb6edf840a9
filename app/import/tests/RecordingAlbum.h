#pragma once
// An album wrapper for the album transfer tests that keeps the books a server album keeps:
// a folder made with Add comes locked for its maker, Lock adds a lock and Unlock takes one
// away; write batches are passed on to the album and counted. A folder can be told to fail
// when its description is set, so that a run breaks off with an error in the middle.

#include "model/OrvelaIntf.h"
#include "model/OrvelaWriteBatch.h"
#include "model/tests/ForwardingAlbum.h"
#include "platform/com/ComObject.h"

#include <QMap>
#include <QString>

namespace transfertest {

struct TLockBooks {
    QMap<int, int> Locks;     // folder id: locks held
    int Unlocks = 0;
    int OpenBatches = 0;      // begun and not ended
    int Batches = 0;          // outermost batches begun
    QString FailingFolder;    // setting this folder's description raises
    int Held() const
    {
        int n = 0;
        for (int locks : Locks)
            n += locks;
        return n;
    }
};

class TRecordingFolders;

class TRecordingFolder : public TComObject<IOrvelaFolder> {
public:
    TRecordingFolder(ComPtr<IOrvelaFolder> Inner, TLockBooks& Books) : in_(std::move(Inner)), books_(Books) {}
    static IOrvelaFolder* Unwrap(IOrvelaFolder* F)
    {
        auto* own = dynamic_cast<TRecordingFolder*>(F);
        return own ? own->in_.Get() : F;
    }
    static ComPtr<IOrvelaFolder> Wrap(ComPtr<IOrvelaFolder> F, TLockBooks& Books)
    {
        return F ? ComPtr<IOrvelaFolder>(new TRecordingFolder(std::move(F), Books)) : nullptr;
    }

    int GetId() override { return in_->GetId(); }
    Guid GetIdentifier() override { return in_->GetIdentifier(); }
    TDateTime GetModified() override { return in_->GetModified(); }
    void SetModified(TDateTime T) override { in_->SetModified(T); }
    WordBool GetArchiveFlag() override { return in_->GetArchiveFlag(); }
    void SetArchiveFlag(WordBool V) override { in_->SetArchiveFlag(V); }
    ComPtr<IOrvelaFolder> GetParent() override { return Wrap(in_->GetParent(), books_); }
    void SetParent(IOrvelaFolder* P) override { in_->SetParent(Unwrap(P)); }
    Variant GetAttribute(const QString& N) override { return in_->GetAttribute(N); }
    void SetAttribute(const QString& N, const Variant& V) override
    {
        if (N == QLatin1String("Description") && !books_.FailingFolder.isEmpty()
            && in_->GetAttribute(QStringLiteral("Name")).AsString() == books_.FailingFolder)
            throw Exception(QStringLiteral("The album server does not answer."));
        in_->SetAttribute(N, V);
    }
    WordBool HasChildren() override { return in_->HasChildren(); }
    inline ComPtr<IOrvelaFolders> GetChildren() override;
    inline ComPtr<IOrvelaFolders> GetSiblings() override;
    ComPtr<IOrvelaPictures> GetPictures() override { return in_->GetPictures(); }
    ComPtr<IOrvelaTrustees> GetTrustees() override { return in_->GetTrustees(); }
    ComPtr<IOrvelaTrustees> GetPictureTrustees() override { return in_->GetPictureTrustees(); }
    WordBool IsAncestorOf(IOrvelaFolder* O) override { return in_->IsAncestorOf(Unwrap(O)); }
    void CollectChildIds(IOrvelaIntList* L) override { in_->CollectChildIds(L); }
    void Delete(WordBool W) override { in_->Delete(W); }
    WordBool Lock() override
    {
        ++books_.Locks[in_->GetId()];
        in_->Lock();
        return WordTrue;
    }
    void Unlock() override
    {
        ++books_.Unlocks;
        --books_.Locks[in_->GetId()];
        in_->Unlock();
    }

private:
    ComPtr<IOrvelaFolder> in_;
    TLockBooks& books_;
};

class TRecordingFolders : public TComObject<IOrvelaFolders> {
public:
    TRecordingFolders(ComPtr<IOrvelaFolders> Inner, TLockBooks& Books) : in_(std::move(Inner)), books_(Books) {}

    ComPtr<IOrvelaFilter> GetFilter() override { return in_->GetFilter(); }
    ComPtr<IOrvelaFolders> Clone(WordBool CopyFilter) override
    {
        return ComPtr<IOrvelaFolders>(new TRecordingFolders(in_->Clone(CopyFilter), books_));
    }
    ComPtr<IOrvelaFolder> First() override { return TRecordingFolder::Wrap(in_->First(), books_); }
    ComPtr<IOrvelaFolder> FirstEx(int& Count) override { return TRecordingFolder::Wrap(in_->FirstEx(Count), books_); }
    ComPtr<IOrvelaFolder> Next() override { return TRecordingFolder::Wrap(in_->Next(), books_); }
    ComPtr<IOrvelaFolder> Add() override { return Made(in_->Add()); }
    ComPtr<IOrvelaFolder> AddWithIdentifier(const Guid& G) override { return Made(in_->AddWithIdentifier(G)); }
    ComPtr<IOrvelaFolder> AddNamed(const QString& N) override { return Made(in_->AddNamed(N)); }
    ComPtr<IOrvelaFolder> AddNamedWithIdentifier(const QString& N, const Guid& G) override
    {
        return Made(in_->AddNamedWithIdentifier(N, G));
    }

private:
    // A new object comes locked for its maker.
    ComPtr<IOrvelaFolder> Made(ComPtr<IOrvelaFolder> F)
    {
        ++books_.Locks[F->GetId()];
        return TRecordingFolder::Wrap(std::move(F), books_);
    }
    ComPtr<IOrvelaFolders> in_;
    TLockBooks& books_;
};

ComPtr<IOrvelaFolders> TRecordingFolder::GetChildren()
{
    return ComPtr<IOrvelaFolders>(new TRecordingFolders(in_->GetChildren(), books_));
}
ComPtr<IOrvelaFolders> TRecordingFolder::GetSiblings()
{
    return ComPtr<IOrvelaFolders>(new TRecordingFolders(in_->GetSiblings(), books_));
}

// The album as it is, with its folders kept in the books and its write batches counted.
class TRecordingAlbum : public TForwardingAlbum<IOrvelaWriteBatch> {
public:
    explicit TRecordingAlbum(ComPtr<IOrvelaDatabase> Inner)
        : TForwardingAlbum(std::move(Inner)), batch_(in_.As<IOrvelaWriteBatch>()), folders_(new TRecordingFolders(in_->GetFolders(), Books))
    {
    }
    TLockBooks Books;

    void BeginWriteBatch() override
    {
        if (Books.OpenBatches++ == 0)
            ++Books.Batches;
        if (batch_)
            batch_->BeginWriteBatch();
    }
    void EndWriteBatch() override
    {
        --Books.OpenBatches;
        if (batch_)
            batch_->EndWriteBatch();
    }

    ComPtr<IOrvelaFolders> GetFolders() override { return folders_; }

private:
    ComPtr<IOrvelaWriteBatch> batch_;
    ComPtr<IOrvelaFolders> folders_;
};

} // namespace transfertest
