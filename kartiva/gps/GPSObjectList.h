#pragma once
// The ordered reference list behind GPSWaypoints, GPSRoutes and GPSTrackLogs. Entries are
// shared, never copied: one object may sit in several lists. Every single operation holds
// the list's lock; nothing holds it across operations.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/rtl/Classes.h"

#include <QMutex>
#include <vector>

template <class Elem>
class TGPSObjectList {
public:
    int32_t Count() const
    {
        QMutexLocker guard(&lock_);
        return int32_t(items_.size());
    }
    ComPtr<Elem> Get(int32_t index) const
    {
        QMutexLocker guard(&lock_);
        Check(index, int32_t(items_.size()) - 1);
        return items_[size_t(index)];
    }
    void Put(int32_t index, Elem* item)
    {
        QMutexLocker guard(&lock_);
        Check(index, int32_t(items_.size()) - 1);
        items_[size_t(index)] = ComPtr<Elem>(item);
    }
    void Add(Elem* item)
    {
        QMutexLocker guard(&lock_);
        items_.emplace_back(item);
    }
    void Insert(int32_t index, Elem* item)
    {
        QMutexLocker guard(&lock_);
        Check(index, int32_t(items_.size()));
        items_.insert(items_.begin() + index, ComPtr<Elem>(item));
    }
    void Delete(int32_t index)
    {
        ComPtr<Elem> gone; // released outside the lock
        QMutexLocker guard(&lock_);
        Check(index, int32_t(items_.size()) - 1);
        gone = std::move(items_[size_t(index)]);
        items_.erase(items_.begin() + index);
    }
    void Clear()
    {
        std::vector<ComPtr<Elem>> gone;
        QMutexLocker guard(&lock_);
        gone.swap(items_);
    }
    // A copy of the references, for walks that call into the entries without the lock.
    std::vector<ComPtr<Elem>> Snapshot() const
    {
        QMutexLocker guard(&lock_);
        return items_;
    }

private:
    static void Check(int32_t index, int32_t last)
    {
        if (index < 0 || index > last)
            RaiseListError(SListIndexError, index);
    }

    mutable QMutex lock_;
    std::vector<ComPtr<Elem>> items_;
};
