/*
 * Fetches a picture through the host's object loader, holds its cache entry while cloning it and
 * hands the clone to the caller.
 */
#include "modules/frame/CachedPictures.h"

#include "common/base/CacheObjects.h"
#include "common/graphics/KorGraphics.h"

#include <mutex>

std::unique_ptr<TKorGraphic> CopyCachedPicture(IObjectLoader* Loader, uint16_t Kind, int Id)
{
    if (!Loader)
        return nullptr;
    const Variant key{int32_t(Id)};
    TObject* object = Loader->GetObject(Kind, key, true);
    if (!object)
        return nullptr;
    // Set up only after an object was found, so a failed lookup unlocks nothing; each later exit
    // does.
    struct TUnlock {
        IObjectLoader* Loader;
        uint16_t Kind;
        const Variant& Key;
        ~TUnlock() { Loader->UnlockObject(Kind, Key); }
    } unlock{Loader, Kind, key};
    auto* graphic = dynamic_cast<TKorGraphic*>(object);
    if (!graphic)
        return nullptr;
    // Ids 5 and 69 share a lock; the unsigned cast keeps the index in range for negative ids.
    static std::mutex copying[64];
    std::lock_guard lock(copying[uint32_t(Id) % 64]);
    return graphic->Clone();
}
