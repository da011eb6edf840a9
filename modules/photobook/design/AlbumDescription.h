#pragma once
// What a design template is told about the presentation it lays out: the album document
// (root "album", for style sheets) and the item tree (root "pressentation", so spelled,
// for design scripts), built together from the presentation; and the page geometry and
// unit sizes, as values of the style sheet's xsl:param elements or as script variables.
// Designs refer to presentation items by their index ("id"), which the owner's picture
// and text handlers resolve again.
//
// Used by the photobook's and the web album's output objects on the main thread:
//   TAlbumDescriptions d;
//   d.Build(album, presentation, *script.Input());  xsl.XMLDoc = d.Document;
//   TDesignParameters v = DesignParameters(printProcessor, 1);
//   v.HasCover = format.HasCover; ...
//   SetStyleSheetParams(*xsl.XSLDoc, v);
//   script.OnProcess = [&](TCustomProcessor&) { DefineScriptVariables(script.Script(), v); };

#include "model/OrvelaIntf.h"
#include "modules/photobook/design/KorXML.h"
#include "platform/script/ScriptEngine.h"
#include "platform/xml/XmlDom.h"

#include <QString>

#include <memory>

class TCustomOVDProcessor;

class TAlbumDescriptions {
public:
    // Rebuilds both descriptions; Input is emptied and named "pressentation". Items whose
    // picture is not found are left out of both (the other ids keep their gaps). Errors of
    // the album model propagate.
    void Build(IOrvelaDatabase* Album, IOrvelaComposition* Presentation, TKorXMLItem& Input);

    // The album document of the last Build (shared with the XSL processor).
    std::shared_ptr<platform::xml::XmlDocument> Document;
};

// The values a design is given (pixels at the output resolution).
struct TDesignParameters {
    int MmX = 0, MmY = 0, CmX = 0, CmY = 0, InX = 0, InY = 0, PtX = 0, PtY = 0, PcX = 0, PcY = 0;
    int EmX = 0, EmY = 0, PxX = 1, PxY = 1;
    int PageWidth = 0, PageHeight = 0; // printable
    QString OutputModule = QStringLiteral("print");
    QString OutputType = QStringLiteral("static");
    int Columns = 1;
    bool HasCover = false;
    int MinPages = 0, MaxPages = 0;
};

// Units of P at its resolution; PageWidth and PageHeight are the printable size.
TDesignParameters DesignParameters(const TCustomOVDProcessor& P, int PrintableWidth, int PrintableHeight, int Columns);

// Replaces the "select" of every top-level xsl:param (the node name exactly "xsl:param")
// that the table names; other parameters keep their defaults.
void SetStyleSheetParams(platform::xml::XmlDocument& StyleSheet, const TDesignParameters& Values);

// Adds the script variables ("mmX", ..., "pageWidth", "cols", "hasCover", ...).
void DefineScriptVariables(platform::script::ScriptEngine& Engine, const TDesignParameters& Values);
