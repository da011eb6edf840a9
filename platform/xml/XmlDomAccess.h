#pragma once
// The libxml2 document behind an XmlDocument, for the style-sheet transform of this folder
// only.

#include "platform/xml/XmlDom.h"

namespace platform::xml {

struct XmlDocumentAccess {
    static _xmlDoc* Of(const XmlDocument& d) { return d.doc_; }
    // Takes the document out of d (which becomes null) for a new owner.
    static _xmlDoc* Release(XmlDocument& d);
    // A document of ours around a libxml2 document made elsewhere.
    static XmlDocument Adopt(_xmlDoc* doc) { return XmlDocument(doc); }
};

} // namespace platform::xml
