#pragma once
// XSLT 1.0 over libxslt (with the EXSLT extensions): a document transformed by a style
// sheet into text, as the XML platform's node transformation of design templates did.
//
// Style sheets are outside files, so every run is fenced in: writing files, making folders
// and any network access are refused (exsl:document, document() on an http address),
// documents that document(), xsl:import and xsl:include load are read from local files only,
// without network access or external entities; the template depth, the XPath operations
// and the nodes made are bounded, so a runaway style sheet ends with an error instead of
// hanging or filling the memory. A refused or failed run raises EXsltError and writes
// nothing.
//
//   XmlDocument album = ...;                 // the source document
//   XmlDocument sheet = XmlDocument::LoadFromFile(file);
//   QString design = TransformToText(album, sheet, file);
//   XmlDocument result = XmlDocument::ParseText(design);

#include "platform/xml/XmlDom.h"

#include <QString>

#include <cstdint>

namespace platform::xml {

class EXsltError : public EXmlError {
public:
    using EXmlError::EXmlError;
};

struct XsltLimits {
    int MaxTemplateDepth = 1000;            // nested template calls and applications
    int MaxVariables = 15000;               // variables and parameters alive at once
    uint64_t MaxOperations = 100'000'000;   // XPath operations of one run
    uint64_t MaxResultNodes = 1'000'000;    // nodes made during one run
    int64_t MaxResultBytes = 256ll << 20;   // the result's text
};

// The source document transformed by the style sheet (both stay unchanged). BaseUrl: the
// file the style sheet came from, against which document(), xsl:import and xsl:include
// resolve relative names (empty: the current folder). The result is the text of the
// result document (UTF-8 declared for the xml and html methods; the bare text for the
// text method). EXsltError with libxslt's message when the style sheet does not compile,
// the transformation fails or a limit or a refusal ended it.
QString TransformToText(const XmlDocument& Source, const XmlDocument& StyleSheet, const QString& BaseUrl = QString(),
                        const XsltLimits& Limits = XsltLimits());

} // namespace platform::xml
