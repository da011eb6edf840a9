/*
 * Turns clicks on right boxes into a new rights word, and a rights word into captions, driven by
 * four constant tables. Each table row ties a box to the mask it needs and the bit it clears, so a
 * new right is mostly a new row. The tables are built at program start, so a global object in
 * another source file must not copy them while it is being constructed.
 */
#include "app/dialogs/TrusteeRights.h"

#include "model/OrvelaHelpers.h"

const QList<TRightDef> AccountRights = {
    {"chkManageAlbums", "Manage photo albums", rmManageAlbums, 0x1},
    {"chkAdministrator", "Administrator", rmAdministrator, 0x80000000u},
};

const QList<TRightDef> AlbumRightBoxes = {
    {"chkManageMaps", "Manage album maps", rmAlbumMaps, 0x10},
    {"chkManageKeywords", "Manage keyword catalogue", rmAlbumKeywords, 0x20},
    {"chkManageBackup", "Create backup", rmAlbumBackup, 0x40},
};

// Masks overlap on purpose: Create is 0x700, its own 0x200 plus the bits of Read (0x100) and Write
// access (0x400).
const QList<TRightDef> CategoryRights = {
    {"chkRsRead", "Read", rmCategoryRead, 0x100},
    {"chkRsCreate", "Create", rmCategoryCreate, 0x200},
    {"chkRsWrite", "Write access", rmCategoryWrite, 0x400},
    {"chkRsAssign", "Organize pictures", rmCategoryOrganize, 0x800},
    {"chkRsDelete", "Delete", rmCategoryDelete, 0x1000},
    {"chkRsManageRights", "Manage rights", rmCategoryRights, 0x8000},
};

const QList<TRightDef> PictureRights = {
    {"chkRpRead", "Read", rmPictureRead, 0x10000},
    {"chkRpCreate", "Create", rmPictureCreate, 0x20000},
    {"chkRpWriteTags", "Write: Tags", rmPictureTags, 0x40000},
    {"chkRpWriteRoute", "Write: assign routes", rmPictureRoutes, 0x80000},
    {"chkRpWriteProject", "Write: assign projects", rmPictureProjects, 0x100000},
    {"chkRpWriteProperties", "Write: properties", rmPictureProperties, 0x200000},
    {"chkRpWriteData", "Write: picture data", rmPictureData, 0x400000},
    {"chkRpWriteCoordinates", "Write: coordinates", rmPictureCoordinates, 0x800000},
    {"chkRpDelete", "Delete", rmPictureDelete, 0x1000000},
    {"chkRpManageRights", "Manage rights", rmPictureRights, 0x8000000},
    {"chkRpWriteParent", "Write: series allocation", rmPictureSeries, 0x2000000},
};

int ClickRight(int Rights, const TRightDef& Right, bool Checked)
{
    // Checking adds the whole mask, unchecking only the own bit. Clearing Write access in 0x9F00
    // leaves 0x9B00, which no longer fills the masks of Create (0x700) and Manage rights (0x9F00).
    const uint32_t word = Checked ? uint32_t(Rights) | Right.Mask : uint32_t(Rights) & ~Right.OwnBit;
    return NormalizeRights(int(word));
}

QStringList EffectiveRightCaptions(int Rights)
{
    // Series allocation stands before Delete here, but last in its table. A mask that matches no
    // table row would yield no caption.
    static const uint32_t order[] = {rmCategoryRead,      rmCategoryCreate,      rmCategoryWrite, rmCategoryOrganize,
                                     rmCategoryDelete,    rmCategoryRights,      rmPictureRead,   rmPictureCreate,
                                     rmPictureTags,       rmPictureRoutes,       rmPictureProjects,
                                     rmPictureProperties, rmPictureData,         rmPictureCoordinates,
                                     rmPictureSeries,     rmPictureDelete,       rmPictureRights};
    QStringList captions;
    for (uint32_t mask : order) {
        if (!HoldsRight(Rights, mask))
            continue;
        for (const auto* group : {&CategoryRights, &PictureRights})
            for (const auto& r : *group)
                if (r.Mask == mask)
                    captions << QString::fromLatin1(r.Caption);
    }
    return captions;
}

int TRightBoxes::IndexOf(const QString& Name) const
{
    for (int i = 0; i < rights_.size(); ++i)
        if (Name == QLatin1String(rights_[i].Name))
            return i;
    // Test for -1 before passing the result on, since Checked and Click index the list with it
    // directly.
    return -1;
}
