#pragma once
// The rights word of an album server as the administration dialogs show it: every right
// is a mask (held when all its bits are set) and an own bit that only it and the rights
// including it set. A box click goes through ClickRight: a checked box adds its mask, an
// unchecked box clears its own bit, and the word is normalised, which drops every right
// whose mask lost a bit; the boxes are then set again from the result.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// Account rights.
constexpr uint32_t rmManageAlbums = 0x1;
constexpr uint32_t rmAdministrator = 0x80000001u;
// Album rights.
constexpr uint32_t rmAlbumAccess = 0x80;
constexpr uint32_t rmAlbumMaps = 0x90;
constexpr uint32_t rmAlbumKeywords = 0xA0;
constexpr uint32_t rmAlbumBackup = 0xC0;
// Category rights.
constexpr uint32_t rmCategoryRead = 0x100;
constexpr uint32_t rmCategoryWrite = 0x500;
constexpr uint32_t rmCategoryCreate = 0x700;
constexpr uint32_t rmCategoryOrganize = 0x900;
constexpr uint32_t rmCategoryDelete = 0x1100;
constexpr uint32_t rmCategoryRights = 0x9F00;
// Picture rights.
constexpr uint32_t rmPictureRead = 0x10000;
constexpr uint32_t rmPictureTags = 0x50000;
constexpr uint32_t rmPictureRoutes = 0x90000;
constexpr uint32_t rmPictureProjects = 0x110000;
constexpr uint32_t rmPictureProperties = 0x210000;
constexpr uint32_t rmPictureData = 0x410000;
constexpr uint32_t rmPictureCoordinates = 0x810000;
constexpr uint32_t rmPictureSeries = 0x2010000;
constexpr uint32_t rmPictureCreate = 0x2FF0000;
constexpr uint32_t rmPictureDelete = 0x1010000;
constexpr uint32_t rmPictureRights = 0x8000000;

struct TRightDef {
    const char* Name;    // the box's control name
    const char* Caption;
    uint32_t Mask;
    uint32_t OwnBit;
};

// The boxes of each group, in the order the dialogs show them.
extern const QList<TRightDef> AccountRights;  // "Manage photo albums", "Administrator"
extern const QList<TRightDef> AlbumRightBoxes; // maps, keyword catalogue, backup
extern const QList<TRightDef> CategoryRights; // "Read" ... "Manage rights"
extern const QList<TRightDef> PictureRights;  // "Read" ... "Write: series allocation"

inline bool HoldsRight(int Rights, uint32_t Mask) { return (uint32_t(Rights) & Mask) == Mask; }
// The word after a click on the box of Right.
int ClickRight(int Rights, const TRightDef& Right, bool Checked);
// The captions of the category and picture rights held, in the order the effective rights
// list shows them; account and album rights are not listed.
QStringList EffectiveRightCaptions(int Rights);

// A row of boxes over one rights word: Click applies a box click, Checked tells each box's
// state from the word.
class TRightBoxes {
public:
    explicit TRightBoxes(QList<TRightDef> Rights) : rights_(std::move(Rights)) {}
    const QList<TRightDef>& Rights() const { return rights_; }
    int IndexOf(const QString& Name) const;
    bool Checked(int Rights, int Box) const { return HoldsRight(Rights, rights_.at(Box).Mask); }
    int Click(int Rights, int Box, bool Checked) const { return ClickRight(Rights, rights_.at(Box), Checked); }

private:
    QList<TRightDef> rights_;
};
