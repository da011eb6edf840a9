/*
 * Turns a table of colours into skins and serves them by numeric resource id. Each table row is
 * expanded to a JSON description with palette, elements and style sheet, then packed into a
 * compressed stored-skin stream, which is what the library hands out. The description functions at
 * the end return the plain JSON straight from the table instead. Row 0 is the default skin and
 * lies outside the built-in numbering, so built-in index n is row n + 1 throughout. Opening a
 * library uses the installed factory if there is one, otherwise the table-backed library.
 */
#include "controls/skin/OrvelaSkins.h"

#include "controls/skin/SkinData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace {

// The table fills these fields by position and all have the same type, so a new or moved field
// must be matched in every row; the compiler would accept swapped colours.
struct SkinColours {
    const char* name;
    const char* window;
    const char* windowText;
    const char* base;
    const char* text;
    const char* button;
    const char* highlight;
    const char* highlightedText;
    const char* face;
    const char* hotFace;
    const char* downFace;
    const char* panel;
    const char* panelText;
    const char* disabledText;
};

// Default first, then the built-in skins in their resource order.
const SkinColours Skins[] = {
    {"Fotarium", "#eef0f3", "#1d232b", "#ffffff", "#1d232b", "#e3e7ec", "#3b7dd8", "#ffffff",
     "#e6e9ee", "#d5e4f7", "#b8cfee", "#dde2e9", "#1d232b", "#9aa3ad"},
    {"Graphite", "#2f3237", "#e6e8eb", "#23262a", "#e6e8eb", "#3b3f45", "#d08a2c", "#111111",
     "#44484f", "#575c64", "#2a2d31", "#26292d", "#f0c27a", "#757a82"},
    // The tool bars' buttons share the dialogs' captions: a tool panel is as light as a dialog.
    {"Ocean", "#e4eef6", "#0f2d48", "#fbfdff", "#0f2d48", "#cfe0ef", "#1f6fb2", "#ffffff",
     "#c7dcee", "#a9cbea", "#8cb6de", "#bcd5ec", "#0f2d48", "#8ba3b8"},
    {"Sand", "#f3ecdf", "#3d3020", "#fffaf0", "#3d3020", "#e8dcc6", "#9a6b2f", "#ffffff",
     "#eadfca", "#e2cfa8", "#d2b884", "#d9c7a3", "#3d3020", "#a89a84"},
};
constexpr int SkinCount = int(sizeof Skins / sizeof Skins[0]);

// With face false the three face keys and the hot and pressed fonts are left out of the object
// altogether, not written as empty values.
QJsonObject Element(const char* name, const char* kind, const SkinColours& c, bool face = true)
{
    QJsonObject e{{"name", name}, {"kind", kind}, {"font", c.windowText}, {"disabledFont", c.disabledText}};
    if (face) {
        e["face"] = c.face;
        e["hotFace"] = c.hotFace;
        e["downFace"] = c.downFace;
        e["hotFont"] = c.windowText;
        e["downFont"] = c.windowText;
    }
    return e;
}

QByteArray Describe(const SkinColours& c)
{
    QJsonObject palette{{"Window", c.window},         {"WindowText", c.windowText},
                        {"Base", c.base},             {"AlternateBase", c.window},
                        {"Text", c.text},             {"Button", c.button},
                        {"ButtonText", c.windowText}, {"Highlight", c.highlight},
                        {"HighlightedText", c.highlightedText}, {"ToolTipBase", c.base},
                        {"ToolTipText", c.text},      {"DisabledText", c.disabledText}};
    QJsonArray elements;
    for (const char* n : {"button", "toolbutton", "resizebutton", "sectionbutton", "menubutton"})
        elements.append(Element(n, "button", c));
    for (const char* n : {"checkbox", "radiobox"}) {
        QJsonObject box = Element(n, "checkbox", c, false);
        box["face"] = c.face; // the box itself, set off from the control's background
        elements.append(box);
    }
    // The tool panel has its own background, so its font must follow panelText: in Graphite that
    // is #f0c27a, while windowText is #e6e8eb.
    QJsonObject panelText = Element("toolpanel", "panel", c, false);
    panelText["font"] = c.panelText;
    elements.append(panelText);
    for (const char* n : {"panel", "expanel", "statusbar", "buttonsbar", "bevel"})
        elements.append(Element(n, "panel", c, false));
    for (const char* n : {"stdlabel", "label"})
        elements.append(Element(n, "label", c, false));
    for (const char* n : {"edit", "spinedit", "combobox", "listbox", "treeview", "listview"})
        elements.append(Element(n, "edit", c, false));
    elements.append(Element("slider", "slider", c, false));
    elements.append(Element("tab", "tab", c, false));

    // The selectors match the dynamic property SkinDataName. The number in a placeholder is the
    // argument's position, so %3, the borders, is downFace. The name expanelcaption has no entry
    // in the element list and gets its colours here only.
    const QString sheet = QStringLiteral(
        "QWidget[SkinDataName=\"toolpanel\"] { background-color: %1; color: %2; }\n"
        "QWidget[SkinDataName=\"statusbar\"] { background-color: %1; color: %2; }\n"
        "QFrame[SkinDataName=\"expanel\"] { border: 1px solid %3; border-radius: 3px; }\n"
        "QWidget[SkinDataName=\"expanelcaption\"] { background-color: %4; color: %5; }\n"
        "QFrame[SkinDataName=\"panel\"] { border: 1px solid %3; }\n")
                              .arg(QLatin1String(c.panel), QLatin1String(c.panelText), QLatin1String(c.downFace),
                                   QLatin1String(c.highlight), QLatin1String(c.highlightedText));
    QJsonObject root{{"format", 1}, {"name", c.name}, {"palette", palette}, {"elements", elements},
                     {"styleSheet", sheet}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray StoredSkinStream(const QByteArray& description)
{
    TspCompressedStoredSkin stored;
    TspSkinData::MakeCompressedStoredSkin(description, stored);
    TMemoryStream out;
    stored.SaveToStream(&out);
    return out.Memory();
}

class BuiltInLibrary : public TSkinLibrary {
public:
    QString LoadStringResource(int Id) const override
    {
        // SkinNameStringBase + 0 gives row 1, Graphite, and + 2 gives Sand; + 3 or a negative
        // offset gives an empty string. The default skin's name can't be reached by id.
        const int n = Id - SkinNameStringBase;
        return n >= 0 && n < SkinCount - 1 ? QString::fromLatin1(Skins[n + 1].name) : QString();
    }
    std::optional<QByteArray> LoadRawData(int Id) const override
    {
        // The streams are shared by all instances and built together on the first request,
        // whatever its id; call_once makes concurrent first callers wait until they are complete.
        // They are in table order, which the indexing below relies on.
        static std::once_flag once;
        static std::vector<QByteArray> streams;
        std::call_once(once, [] {
            for (const SkinColours& c : Skins)
                streams.push_back(StoredSkinStream(Describe(c)));
        });
        if (Id == DefaultSkinResource)
            return streams[0];
        const int n = Id - BuiltInSkinResourceBase;
        if (n >= 0 && n < SkinCount - 1)
            return streams[size_t(n + 1)];
        return std::nullopt;
    }
};

// A function-local static exists from its first use, so a factory can be set even during another
// file's static initialisation.
TSkinLibraryFactory& Factory()
{
    static TSkinLibraryFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<TSkinLibrary> CreateBuiltInSkinLibrary()
{
    return std::make_unique<BuiltInLibrary>();
}

void SetSkinLibraryFactory(TSkinLibraryFactory F)
{
    // An empty factory brings back the built-in library. Libraries already opened are not
    // affected.
    Factory() = std::move(F);
}

std::unique_ptr<TSkinLibrary> OpenSkinLibraryInstance()
{
    return Factory() ? Factory()() : CreateBuiltInSkinLibrary();
}

QByteArray DefaultSkinDescription()
{
    return Describe(Skins[0]);
}

// Index 0 is the first skin after the default; an index out of range gives an empty array.
QByteArray BuiltInSkinDescription(int Index)
{
    return Index >= 0 && Index < SkinCount - 1 ? Describe(Skins[Index + 1]) : QByteArray();
}

int BuiltInSkinCount()
{
    return SkinCount - 1;
}
