#pragma once
// The COM face of the element tree: one automation class per creatable class of the type
// library, and the routines between the two worlds. A class made through its factory is a
// root: it owns a new element and destroys it, with everything below it, when its last
// reference goes. Every read that yields an element makes a new view of it; a view keeps
// the root it was read from alive and fails with "Vector object no longer exists" once its
// element has been deleted, replaced or cleared. Everything handed to a set is copied
// (geometry only), never adopted.

#include "kartiva/vectorintf/Strovia_TLB.h"
#include "kartiva/vector/VectorList.h"
#include "kartiva/vector/VectorObjectStyle.h"
#include "kartiva/vector/VectorObjects.h"

#include <memory>

extern const char* const SVectorCreateInternal; // "Internal: CreateVectorObject"
extern const char* const SVectorInvalidCast;    // "Invalid class typecast"
extern const char* const SVectorObjectGone;     // "Vector object no longer exists"

// A view of element, of the class of its kind; keeper (may be null) is held as long as
// the view lives, so the tree the element belongs to stays. "Internal:
// CreateVectorObject" for a kind without a class.
ComPtr<IVectorObject> CreateVectorObject(TVectorObjectImpl* element, IUnknown* keeper = nullptr);

// A new element that belongs to nobody, copying the geometry of item (ours or a foreign
// implementation): no identifier, tag 0, visible, unselected, no attributes, no style.
// EOleSysError E_POINTER for a null item.
std::unique_ptr<TVectorObjectImpl> CreateVectorObjectImpl(IVectorObject* item);

// A new style with every setting of source assigned (a bitmap only when source has one).
// EOleSysError E_POINTER for a null source.
std::unique_ptr<TVectorObjectStyleImpl> StyleFromInterface(IVectorObjectStyle* source);

// A root VectorList object that owns list.
ComPtr<IVectorList> CreateVectorListObject(std::unique_ptr<TVectorListImpl> list);

// The ProgID of a class of the library ("Strovia.VectorLine").
QString StroviaProgID(const char* className);
