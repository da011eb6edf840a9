#pragma once
// Small services over the album model shared by the album window, album transfer, the
// search and sort dialogs and the trustee dialogs: picture data-field names, GUID texts,
// album kind texts, copying a picture (with its series) or a presentation into another
// album, category paths, trustee comparisons, rights masks, batch error reports and the
// texts of the result codes database modules answer.

#include "model/OrvelaIntf.h"

#include <QList>
#include <QString>
#include <QStringList>

// Picture data fields, index 1 to 6; 0 stands for no field.
constexpr int PictureFieldCount = 7;
extern const char* const PictureFieldNames[PictureFieldCount];   // "", "Title", "Date", ...
QString PictureFieldDisplayText(int Index);                      // "Title", "Date", ... (translatable)
// Index of the field named Name without regard to case; 0 for an empty or unknown name.
uint8_t PictureFieldFromName(const QString& Name);

// The GUID written in Text; Default when Text is no GUID.
void StringToGUIDDef(const QString& Text, const Guid& Default, Guid& Result);
// The GUID written in Text; raises the conversion error for a text that is no GUID.
void GuidFromText(const QString& Text, Guid& Result);

// 2: "Fotarium-Photoalbum", 3: "Fotariumserver", empty otherwise.
QString AlbumKindText(uint8_t Kind);
// The texts joined by ", ".
QString JoinStringList(IOrvelaStringList* List);

// Copies a picture, or a series with all its members and their files, into Target.
void CopyPictureToAlbum(IOrvelaDatabase* Target, IOrvelaPicture* Source, ComPtr<IOrvelaPicture>& Copy);
// Copies a presentation with its settings and items into Target under a free name.
void CopyCompositionToAlbum(IOrvelaDatabase* Target, IOrvelaComposition* Source, const QString& Name,
                            ComPtr<IOrvelaComposition>& Copy);

// The names of the object and its ancestors from the root down, joined with "\".
void FolderPath(IOrvelaFolder* Object, QString& Path);
void TagPath(IOrvelaTag* Object, QString& Path);
void RoutePath(IOrvelaRoute* Object, QString& Path);
void ProjectPath(IOrvelaProject* Object, QString& Path);

// Trustees and server albums are told apart by kind and id.
int IndexOfTrustee(IUnknown* Trustee, const QList<ComPtr<IUnknown>>& List);
int IndexOfAlbum(IOrvelaAlbum* Album, const QList<ComPtr<IOrvelaAlbum>>& List);
bool SameTrustee(IUnknown* A, IUnknown* B);
// The union of every known rights mask that Rights holds completely.
int NormalizeRights(int Rights);

// Inserts "<name>: <result text>" at the top of Log for every failed entry, in entry
// order; with RemoveFailed the failed entries leave the three lists.
void ReportBatchErrors(IOrvelaIntList* Ids, IOrvelaIntList* Results, IOrvelaStringList* Names, bool RemoveFailed,
                       QStringList& Log);
// The text of a database result code.
QString DbResultText(int Code);
