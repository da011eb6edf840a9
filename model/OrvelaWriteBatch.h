#pragma once
// An album that writes to a local store may group many changes into one store
// transaction, so that a long run of additions (an album transfer) waits for the disk once
// per batch instead of once per statement. Optional: a caller asks the album for it with
// QueryInterface and writes one change at a time when it is missing (server albums).
// Batches nest; the outermost EndWriteBatch commits. Every change stays as it would be
// without the batch, apart from when it reaches the disk.

#include "platform/com/Unknwn.h"

constexpr Guid IID_IOrvelaWriteBatch = "{5D3A8C21-7E4B-4F19-A6D2-3B9E0C7F1A58}"_guid;

class IOrvelaWriteBatch : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaWriteBatch;

    virtual void BeginWriteBatch() = 0;
    // Commits at the outermost level; raises when the store cannot commit.
    virtual void EndWriteBatch() = 0;

protected:
    ~IOrvelaWriteBatch() = default;
};
