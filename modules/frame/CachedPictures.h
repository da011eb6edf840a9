#pragma once
// A picture of the host's picture cache, copied out for a module's own use.

#include <cstdint>
#include <memory>

class IObjectLoader;
class TKorGraphic;

// An independent copy of the cached picture of that kind and id (loaded at once when
// needed), or none. The cache keeps the entry locked while it is copied and gets it back
// also when the copy fails. One copy of a picture at a time: the first copy decodes its
// pixels; pictures are spread over locks, so that others are copied beside it.
std::unique_ptr<TKorGraphic> CopyCachedPicture(IObjectLoader* Loader, uint16_t Kind, int Id);
