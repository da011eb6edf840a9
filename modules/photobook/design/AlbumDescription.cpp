/*
 * Walks the composition once and describes it twice: as an XML document for style sheets and as an
 * item tree for scripts. Both carry each item's composition index as its id, which the output
 * object later uses to find pictures and texts. The remaining functions measure the page in pixels
 * and hand those numbers over, either as parameters written into a style sheet or as script
 * variables.
 */
#include "modules/photobook/design/AlbumDescription.h"

#include "modules/photobook/design/OvdContent.h"
#include "modules/photobook/design/OvdProcessor.h"
#include "common/presentation/CoverConfig.h"

using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// Album must not be null. The result can be null, and the callers then skip the picture.
ComPtr<IOrvelaPicture> FindPicture(IOrvelaDatabase* Album, int Id)
{
    ComPtr<IOrvelaPictures> pictures = Album->GetPictures();
    if (!pictures)
        return nullptr;
    pictures->GetFilter()->Clear();
    pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return pictures->First();
}

// An attribute that is empty or null becomes an empty string instead of being converted.
QString Text(IOrvelaPicture* P, const char* Name)
{
    const Variant v = P->GetAttribute(QLatin1String(Name));
    return v.IsEmpty() || v.IsNull() ? QString() : v.AsString();
}

// Takes the height before the width, so a call ending in 1350, 1800 means 1800 wide.
void SetSize(TKorXMLItem* Item, int Height, int Width)
{
    Item->SetProp(QStringLiteral("height"), QString::number(Height));
    Item->SetProp(QStringLiteral("width"), QString::number(Width));
}

} // namespace

// Both interfaces must be set. Input is refilled in place, while Document is replaced only at the
// very end, so an exception on the way leaves the former document intact but Input partly filled.
void TAlbumDescriptions::Build(IOrvelaDatabase* Album, IOrvelaComposition* Presentation, TKorXMLItem& Input)
{
    Input.Clear();
    Input.Text.clear();
    Input.SetName(QStringLiteral("pressentation"));
    auto doc = std::make_shared<XmlDocument>(XmlDocument::Create(QStringLiteral("album")));
    XmlElement root = doc->Root();

    auto attr = [&](const char* name) {
        const Variant v = Presentation->GetAttribute(QLatin1String(name));
        return v.IsEmpty() || v.IsNull() ? QString() : v.AsString();
    };
    const QString title = attr("Name"), description = attr("Description");
    root.SetAttribute(QStringLiteral("title"), title);
    root.SetAttribute(QStringLiteral("description"), description);
    Input.SetProp(QStringLiteral("title"), title);
    Input.SetProp(QStringLiteral("description"), description);

    XmlElement group;
    int count = 0;
    // Groups open only when a picture arrives, so two covers in a row leave no empty group between
    // them.
    auto openGroup = [&] {
        if (group)
            return;
        group = root.AppendChild(QStringLiteral("picture-group"));
        group.SetAttribute(QStringLiteral("title"), QString());
        group.SetAttribute(QStringLiteral("description"), QString());
        count = 0;
    };
    // The count is known only once the group is complete, so every group has to pass through here.
    // The sequence cover, picture, map, cover, picture gives groups with counts 2 and 1.
    auto closeGroup = [&] {
        if (!group)
            return;
        group.SetAttribute(QStringLiteral("picture-count"), QString::number(count));
        group = XmlElement();
    };
    // The "index" attribute is the 1-based place within the group, while "id" is the composition
    // index: the second picture after a cover may have index 2 and id 7.
    auto addPicture = [&](int index, int height, int width) {
        openGroup();
        ++count;
        XmlElement p = group.AppendChild(QStringLiteral("picture"));
        p.SetAttribute(QStringLiteral("type"), QStringLiteral("image"));
        p.SetAttribute(QStringLiteral("index"), QString::number(count));
        p.SetAttribute(QStringLiteral("id"), QString::number(index));
        p.SetAttribute(QStringLiteral("height"), QString::number(height));
        p.SetAttribute(QStringLiteral("width"), QString::number(width));
    };
    // Returns the new item so that the caller can set its size and hang members below it.
    auto addItem = [&](TKorXMLItem* parent, const char* type, int index, const QString& t, const QString& d) {
        TKorXMLItem* item = parent->Add();
        item->SetName(QStringLiteral("item"));
        item->SetProp(QStringLiteral("type"), QLatin1String(type));
        item->SetProp(QStringLiteral("id"), QString::number(index));
        item->SetProp(QStringLiteral("title"), t);
        item->SetProp(QStringLiteral("description"), d);
        return item;
    };

    const int n = Presentation->GetItemCount();
    // The loop index serves as the id even when items are skipped, so ids may have gaps but still
    // match the composition's own numbering.
    for (int i = 0; i < n; ++i) {
        ComPtr<IOrvelaCompositionItem> item = Presentation->GetItem(i);
        if (!item)
            continue;
        const int type = item->GetItemType();
        // A cover ends the running group and stands beside the groups in the XML. Covers and map
        // sections have no picture to measure and get a fixed size of 1800 by 1350.
        if (type == citCoverPage) {
            const TCoverConfig cover(item->GetConfig(citCoverPage));
            XmlElement c = root.AppendChild(QStringLiteral("cover"));
            c.SetAttribute(QStringLiteral("id"), QString::number(i));
            c.SetAttribute(QStringLiteral("width"), QStringLiteral("1800"));
            c.SetAttribute(QStringLiteral("height"), QStringLiteral("1350"));
            closeGroup();
            SetSize(addItem(&Input, "0", i, cover.Title, cover.Description), 1350, 1800);
        } else if (type == citMapSection) {
            // In the XML a map section counts as an ordinary picture of the group; only the script
            // input tells it apart, by type "1".
            const TCoverConfig section(item->GetConfig(citMapSection), ctMapSection);
            addPicture(i, 1350, 1800);
            SetSize(addItem(&Input, "1", i, section.Title, section.Description), 1350, 1800);
        } else {
            // For ordinary items the type is the picture's identifier. A picture no longer in the
            // album is left out of both descriptions.
            ComPtr<IOrvelaPicture> picture = FindPicture(Album, type);
            if (!picture)
                continue;
            const TOrvelaImageDimensions size = picture->GetImageDimensions();
            addPicture(i, size.Height, size.Width);
            TKorXMLItem* it = addItem(&Input, "2", i, Text(picture.Get(), "Title"), Text(picture.Get(), "Description"));
            SetSize(it, size.Height, size.Width);
            // The members of a multi picture appear only in the script input, as children of its
            // item; the XML shows it as a single picture.
            if (picture->GetPicType() != picMulti)
                continue;
            if (ComPtr<IOrvelaPictures> members = picture->GetChildren()) {
                // The ids are gathered first, so the walk with First and Next is over before the
                // lookups start setting filters.
                std::vector<int> ids;
                for (ComPtr<IOrvelaPicture> m = members->First(); m; m = members->Next())
                    ids.push_back(m->GetId());
                for (int id : ids) {
                    // Looked up one by one: the member list does not carry the image data.
                    ComPtr<IOrvelaPicture> m = FindPicture(Album, id);
                    if (!m)
                        continue;
                    const TOrvelaImageDimensions ms = m->GetImageDimensions();
                    // Members have no composition index of their own and carry their parent's.
                    SetSize(addItem(it, "2", i, Text(m.Get(), "Title"), Text(m.Get(), "Description")), ms.Height,
                            ms.Width);
                }
            }
        }
    }
    // Writes the count of the last group, which no cover has closed.
    closeGroup();
    Document = std::move(doc);
}

// Asks the processor how many pixels each unit takes, separately per axis because the resolutions
// may differ. Fields not set here, such as the pixel unit and the output names, keep their
// defaults; cover flag and page limits are added by the callers.
TDesignParameters DesignParameters(const TCustomOVDProcessor& P, int PrintableWidth, int PrintableHeight, int Columns)
{
    TDesignParameters v;
    v.MmX = P.UnitToPixels(uMillimetre, axHorizontal);
    v.MmY = P.UnitToPixels(uMillimetre, axVertical);
    v.CmX = P.UnitToPixels(uCentimetre, axHorizontal);
    v.CmY = P.UnitToPixels(uCentimetre, axVertical);
    v.InX = P.UnitToPixels(uInch, axHorizontal);
    v.InY = P.UnitToPixels(uInch, axVertical);
    v.PtX = P.UnitToPixels(uPoint, axHorizontal);
    v.PtY = P.UnitToPixels(uPoint, axVertical);
    v.PcX = P.UnitToPixels(uPica, axHorizontal);
    v.PcY = P.UnitToPixels(uPica, axVertical);
    v.EmX = P.UnitToPixels(uEm, axHorizontal);
    v.EmY = P.UnitToPixels(uEm, axVertical);
    v.PageWidth = PrintableWidth;
    v.PageHeight = PrintableHeight;
    v.Columns = Columns;
    return v;
}

// Overrides the defaults of parameters the sheet declares at its top level; a value without a
// matching declaration is not added. The change is made in the document itself.
void SetStyleSheetParams(XmlDocument& StyleSheet, const TDesignParameters& V)
{
    const XmlElement root = StyleSheet.Root();
    if (!root)
        return;
    // A select attribute holds an XPath expression, so strings need their own quotes: without them
    // the text would be read as an element name. Numbers can stand as they are.
    const std::pair<const char*, QString> values[] = {
        {"mm-x", QString::number(V.MmX)},        {"mm-y", QString::number(V.MmY)},
        {"cm-x", QString::number(V.CmX)},        {"cm-y", QString::number(V.CmY)},
        {"in-x", QString::number(V.InX)},        {"in-y", QString::number(V.InY)},
        {"pt-x", QString::number(V.PtX)},        {"pt-y", QString::number(V.PtY)},
        {"pc-x", QString::number(V.PcX)},        {"pc-y", QString::number(V.PcY)},
        {"em-x", QString::number(V.EmX)},        {"px", QString::number(V.PxX)},
        {"page-width", QString::number(V.PageWidth)}, {"page-height", QString::number(V.PageHeight)},
        {"output-module", u'\'' + V.OutputModule + u'\''}, {"output-type", u'\'' + V.OutputType + u'\''},
        {"columns", QString::number(V.Columns)},
    };
    for (XmlElement p = root.FirstChild(); p; p = p.NextSibling()) {
        // Compares the literal prefix, so a sheet that binds the XSLT namespace to another prefix
        // keeps its own defaults.
        if (p.Prefix() != QLatin1String("xsl") || p.Name() != QLatin1String("param"))
            continue;
        const QString name = p.Attribute(QStringLiteral("name"));
        for (const auto& [key, value] : values)
            if (name == QLatin1String(key))
                p.SetAttribute(QStringLiteral("select"), value);
    }
}

// The script counterpart of the parameters above. Variables are typed, so strings go in without
// quotes, and the names differ: "mm-x" is mmX here and "columns" is cols.
void DefineScriptVariables(platform::script::ScriptEngine& E, const TDesignParameters& V)
{
    const QString integer = QStringLiteral("Integer");
    const std::pair<const char*, int> ints[] = {
        {"mmX", V.MmX}, {"mmY", V.MmY}, {"cmX", V.CmX}, {"cmY", V.CmY}, {"inX", V.InX}, {"inY", V.InY},
        {"ptX", V.PtX}, {"ptY", V.PtY}, {"pcX", V.PcX}, {"pcY", V.PcY}, {"emX", V.EmX}, {"emY", V.EmY},
        {"pxX", V.PxX}, {"pxY", V.PxY}, {"pageWidth", V.PageWidth}, {"pageHeight", V.PageHeight},
        {"cols", V.Columns}, {"minPages", V.MinPages}, {"maxPages", V.MaxPages}};
    for (const auto& [name, value] : ints)
        E.AddVariable(QLatin1String(name), integer, Variant(int32_t(value)));
    E.AddVariable(QStringLiteral("outputModule"), QStringLiteral("String"), Variant(V.OutputModule));
    E.AddVariable(QStringLiteral("outputType"), QStringLiteral("String"), Variant(V.OutputType));
    E.AddVariable(QStringLiteral("hasCover"), QStringLiteral("Boolean"), Variant(V.HasCover));
}
