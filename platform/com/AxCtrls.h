#pragma once
// The standard types every ActiveX control's type library takes from the OLE library and
// the window framework: the colour type, the font's dispatch interface and the
// enumerations of the control properties the framework publishes. Each type library lists
// the enumerations under GUIDs of its own; names and values are the framework's, so one
// declaration serves them all.

#include "platform/com/IDispatch.h"

#include <cstdint>

// A colour as the OLE library passes it: 0x00BBGGRR, or a system colour with the high bit.
using OLE_COLOR = uint32_t;

constexpr Guid IID_IFontDisp = "{BEF6E003-A874-101A-8BBA-00AA00300CAB}"_guid;

// The OLE font as a pure dispatch interface: its properties (Name, Size, Bold, ...) are
// reached by name through IDispatch only.
class IFontDisp : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IFontDisp;

protected:
    ~IFontDisp() = default;
};

enum TxActiveFormBorderStyle : int32_t { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
enum TxBevelCut : int32_t { bvNone = 0, bvLowered = 1, bvRaised = 2, bvSpace = 3 };
enum TxBorderStyle : int32_t { bsNone = 0, bsSingle = 1 };
enum TxDragMode : int32_t { dmManual = 0, dmAutomatic = 1 };
enum TxMouseButton : int32_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
