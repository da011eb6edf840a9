/*
 * Turns plain snapshots of settings, geometry and view state into answers the window can apply,
 * without touching a widget. The settings rules fill in only visibility, while the check-mark
 * rules fill in mostly checks, plus the visibility of a few items and one caption. Both write into
 * a fresh TCommandStates keyed by item name, so a field that no rule sets stays unset. Panel
 * limits are computed separately from pixel sizes. PictureBarGroup and PresSelectEntryName supply
 * the names that UpdateCheckMarks writes.
 */
#include "app/ui/AlbumCheckMarks.h"

#include "model/OrvelaHelpers.h"

#include <algorithm>
#include <cmath>

// Each tag is compared with the view's current thumbnail size; -1 marks the custom item, which
// stands for a size not listed here.
const std::array<TThumbSizeItem, 4> ThumbSizeItems = {{{"miViewPicThumbsizeSmall", 60},
                                                       {"miViewPicThumbsizeNormal", 105},
                                                       {"miViewPicThumbsizeBig", 150},
                                                       {"miViewPicThumbsizeCustom", -1}}};

// Flags are addressed by number in ViewOpts. A tool bar on a panel that can be rolled up needs
// both its flag and an unrolled panel, and tbPicture3 also gives way to the full screen view.
TCommandStates UserSettingsStates(const TAlbumSettingsSnapshot& S)
{
    TCommandStates r;
    const TFlagSet o = S.ViewOpts;
    r["pnMapNavigation"].Visible = HasFlag(o, 19);
    r["tbOrganize"].Visible = HasFlag(o, 2) && !S.OrganizeRolled;
    r["tbPicture1"].Visible = HasFlag(o, 3);
    r["tbPicture2"].Visible = HasFlag(o, 4);
    r["tbPicture3"].Visible = HasFlag(o, 5) && !S.FullScreenVisible;
    r["tbMap1"].Visible = HasFlag(o, 7);
    r.SetVisible({"tbPresentation1", "tbPresentation2"}, HasFlag(o, 8) && !S.PresentationRolled);

    r["#tab:tsOrganizeTags"].Visible = S.UseTags;
    r["#tab:tsOrganizeFolders"].Visible = S.UseFolders;
    r["#tab:tsOrganizeRoutes"].Visible = S.UseRoutes;
    r["#tab:tsOrganizeProjects"].Visible = S.UseProjects;
    r.SetVisible({"miViewPicFilter", "miViewPicRemoveFilter", "miViewPicSep4", "miOrganizeNewProject",
                  "mipOrgNewProject", "tbbOrganizeNewProject"},
                 S.UseProjects);
    r.SetVisible({"miMapRoutesShow", "tbbMapRoutesShow", "miOrganizeNewRoute", "miOrganizeSepWpts",
                  "miOrganizeWaypoints", "mipOrgNewRoute", "tbbOrganizeNewRoute", "mipOrgWaypoints"},
                 S.UseRoutes);
    r.SetVisible({"miOrganizeNewTag", "mipOrgNewTag", "tbbOrganizeNewTag"}, S.UseTags);
    r.SetVisible({"miOrganizeNewFolder", "mipOrgNewFolder", "tbbOrganizeNewFolder"}, S.UseFolders);
    // The property rows need the category in use and the edit panel unrolled; the menu commands
    // above depend on the category alone.
    r["pnPropsOrgTags"].Visible = S.UseTags && !S.EditRolled;
    r["pnPropsOrgFolder"].Visible = S.UseFolders && !S.EditRolled;
    r["pnPropsOrgRoute"].Visible = S.UseRoutes && !S.EditRolled;
    r["pnPropsOrgProject"].Visible = S.UseProjects && !S.EditRolled;
    return r;
}

TPanelConstraints PanelConstraints(const TPanelGeometry& G)
{
    // Raising the maximum keeps Min <= Max in small windows. A client width of 300 gives 300 / 2 -
    // 10 = 140, which becomes 150; a width of 1000 gives 490.
    auto limits = [](int Min, int Max) { return TPanelLimits{Min, std::max(Min, Max)}; };
    TPanelConstraints c;
    c.OrganizeEditWidth = limits(150, G.ClientWidth / 2 - 10);
    // A client height of 900 allows 600; 400 gives 267 after rounding, which is raised to 300.
    c.EditHeight = limits(300, int(std::lround(G.OrganizeEditClientHeight / 1.5)));
    // What is left for the map after the picture panel's own border, the splitter, the visible
    // tool bars and 10 spare pixels. With 700, a border of 4, a splitter of 4 and bars of 50 the
    // maximum is 632.
    c.MapHeight = limits(150, G.PictureMapHeight - (G.PictureHeight - G.PictureClientHeight) - G.SplitterHeight - 10 -
                                  G.VisibleToolBarsHeight);
    c.PresentationWidth = limits(100, G.ClientWidth / 2 - 10);
    return c;
}

QString PresSelectEntryName(int Menu, int Index)
{
    // Menu 2 with index 0 gives "#miPresSelect2:0"; another menu number gives "#miPresSelect:0".
    return QStringLiteral("#%1:%2").arg(Menu == 2 ? QStringLiteral("miPresSelect2") : QStringLiteral("miPresSelect"))
        .arg(Index);
}

QStringList PictureBarGroup(int Mode, QStringList* Hidden)
{
    const QStringList zoom = {QStringLiteral("tbbViewPicZoomIn"), QStringLiteral("tbbViewPicZoomTo"),
                              QStringLiteral("tbbViewPicZoomOut"), QStringLiteral("tbbViewPicZoomOriginal"),
                              QStringLiteral("tbbViewPicZoomFit")};
    const QStringList thumbs = {QStringLiteral("tbbViewPicThumbsize"), QStringLiteral("tbbViewPicDetails"),
                                QStringLiteral("tbbViewPicSort"), QStringLiteral("tbbViewPicChildren"),
                                QStringLiteral("tbbViewPicMulti")};
    // Hidden may be null when the caller wants only the shown group. Mode 0 shows the thumbnail
    // buttons, and every other mode the zoom buttons.
    if (Hidden)
        *Hidden = Mode == 0 ? zoom : thumbs;
    return Mode == 0 ? thumbs : zoom;
}

TCommandStates UpdateCheckMarks(const TAlbumCheckSnapshot& S)
{
    TCommandStates r;
    // View mode; the tool buttons show the checks as their pressed state.
    r.SetChecked({"miViewPicThumbs", "tbbViewPicThumbs"}, S.Mode == 0);
    r.SetChecked({"miViewPicSingle", "tbbViewPicSingle"}, S.Mode == 1);
    r.SetChecked({"miViewPicFullscreen", "tbbViewPicFullscreen"}, S.Mode == 2 || S.Mode == 3);

    // Thumbnail size: the first item of that size, else the custom one.
    bool sized = false;
    for (const TThumbSizeItem& item : ThumbSizeItems) {
        // The sized flag lets only the first match win. Size 105 checks the normal item alone; 120
        // matches no tag, so sized stays false and the custom item is checked after the loop.
        const bool hit = !sized && item.Tag == S.ThumbSize;
        sized = sized || hit;
        r[QString::fromLatin1(item.Name)].Checked = hit;
    }
    r["miViewPicThumbsizeCustom"].Checked = !sized;

    r["miViewPicDetailsTitle"].Checked = HasFlag(S.Details, 1);
    r["miViewPicDetailsDate"].Checked = HasFlag(S.Details, 2);
    r["miViewPicDetailsDescr"].Checked = HasFlag(S.Details, 3);
    r["miViewPicDetailsCustom"].Checked = HasFlag(S.Details, 0);

    // Cleared first, so that the items not hit below are reported as unchecked instead of being
    // left unset.
    r.SetChecked({"miViewPicSortDateAsc", "miViewPicSortDateDesc", "miViewPicSortTitle"}, false);
    bool sorted = false;
    // Only a sort by a single field can match a fixed item: field 2 in both directions, field 1
    // ascending. No field, several fields or field 1 descending end up as the custom sort.
    if (S.Sort.size() == 1) {
        const uint8_t field = PictureFieldFromName(S.Sort[0].first);
        const bool descending = S.Sort[0].second;
        const char* hit = nullptr;
        if (field == 2)
            hit = descending ? "miViewPicSortDateDesc" : "miViewPicSortDateAsc";
        else if (field == 1 && !descending)
            hit = "miViewPicSortTitle";
        if (hit) {
            r[QString::fromLatin1(hit)].Checked = true;
            sorted = true;
        }
    }
    r["miViewPicSortCustom"].Checked = !sorted;

    r.SetChecked({"miViewPicFilter", "mipOrgFilter"}, S.HasPictureFilters);
    r.SetChecked({"miViewPicChildren", "tbbViewPicChildren"}, HasFlag(S.ViewOpts, 26));
    r.SetChecked({"miViewPicMulti", "tbbViewPicMulti"}, HasFlag(S.ViewOpts, 27));
    r.SetChecked({"miViewPicOriginal", "tbbViewPicOriginal"}, S.ViewImageState == 1);
    r.SetChecked({"miViewMapAutoTracking", "tbbViewMapAutoTracking"}, HasFlag(S.MapOptions, 2));
    r.SetChecked({"miViewMapNavigation", "tbbViewMapNavigation"}, HasFlag(S.ViewOpts, 19));

    // Both groups are written, since an unset visibility would not hide the buttons of the
    // previous mode.
    QStringList hidden;
    for (const QString& name : PictureBarGroup(S.Mode, &hidden))
        r[name].Visible = true;
    for (const QString& name : hidden)
        r[name].Visible = false;

    r.SetVisible({"miOrganizeTrustees", "miPicTrustees", "mipPicTrustees"}, S.ServerAlbum);
    r["miPicOfflineShowMedia"].Checked = HasFlag(S.ViewOpts, 25);
    r.SetChecked({"miMapPicsShow", "tbbMapPicsShow"}, HasFlag(S.MapOptions, 0));
    r.SetChecked({"miMapRoutesShow", "tbbMapRoutesShow"}, HasFlag(S.MapOptions, 1));
    r.SetChecked({"miMapLayers", "tbbMapLayers"}, HasFlag(S.MapOptions, 3));

    // One radio group: the matching entry, else the default one.
    int match = -1;
    if (S.Presentation)
        for (int i = 0; i < S.PresentationEntries.size() && match < 0; ++i)
            if (S.PresentationEntries[i].compare(*S.Presentation, Qt::CaseInsensitive) == 0)
                match = i;
    // Both menus list the same entries, so one index serves them. With entries "A" and "B" and the
    // presentation "b", match is 1 and entry 1 is checked in each menu; with no match the default
    // items are checked.
    for (int menu : {1, 2}) {
        for (int i = 0; i < S.PresentationEntries.size(); ++i)
            r[PresSelectEntryName(menu, i)].Checked = i == match;
    }
    r.SetChecked({"miPresSelectDefault", "miPresSelectDefault2"}, match < 0);
    // Without a presentation the caption stays unset instead of becoming an empty text.
    if (S.Presentation)
        r["tbbPresPresentation"].Caption = *S.Presentation;
    return r;
}
