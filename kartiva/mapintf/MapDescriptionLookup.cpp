/*
 * Finds out which map module an XML document names and loads map descriptions from files. The
 * format GetMapDescriptionFormat reports decides which attribute of the root element is read. The
 * variant that takes a file name loads the document first and then goes through the same
 * selection.
 */
#include "kartiva/mapintf/MapDescriptionLookup.h"

#include "common/maps/description/KartivaMapDocument.h"

namespace {

// Leaves ModuleId untouched when the attribute is absent, which the default case below relies on.
bool TakeAttribute(const platform::xml::XmlElement& Root, const char* Name, QString& ModuleId)
{
    const QString Attribute = QString::fromLatin1(Name);
    if (!Root.HasAttribute(Attribute))
        return false;
    ModuleId = Root.Attribute(Attribute);
    return true;
}

} // namespace

QString FileFolderOf(const QString& FileName)
{
    // Without a slash lastIndexOf gives -1, so left(0) is empty; "a/b.xml" has its slash at 1 and
    // gives "a/".
    return FileName.left(FileName.lastIndexOf(u'/') + 1);
}

ComPtr<IXMLKartivaMap> LoadMapDescription(const QString& FileName)
{
    const ComPtr<IXMLDocument> Doc = LoadXMLDocument(FileName);
    // GetKartivaMap binds a description as it stands and converts an older configuration.
    return GetKartivaMap(Doc.Get(), FileFolderOf(FileName));
}

bool GetDescriptionModule(IXMLDocument* Doc, QString& ModuleId)
{
    ModuleId.clear();
    if (!Doc)
        return false;
    const platform::xml::XmlElement Root = Doc->GetDOMDocument().Root();
    if (Root.IsNull())
        return false;
    switch (GetMapDescriptionFormat(Doc)) {
    case mdfMapConfig:
        return TakeAttribute(Root, "MapModule", ModuleId);
    case mdfKartivaMap:
        return TakeAttribute(Root, "GUID", ModuleId);
    default: {
        // Both calls must run before the "or", as short-circuiting would skip "GUID".
        const bool Old = TakeAttribute(Root, "MapModule", ModuleId);
        const bool New = TakeAttribute(Root, "GUID", ModuleId);
        return Old || New;
    }
    }
}

bool GetDescriptionModuleOfFile(const QString& FileName, QString& ModuleId)
{
    ModuleId.clear();
    const ComPtr<IXMLDocument> Doc = LoadXMLDocument(FileName);
    return Doc && GetDescriptionModule(Doc.Get(), ModuleId);
}
