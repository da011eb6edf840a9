#pragma once
// The dialogs that the album window's picture editing commands show: "Adjust Picture",
// "Edit Picture", the choice of a default editor, "Change coordinates", "Sound Recording",
// "Effective Rights" and the two print dialogs. The program
// installs its own dialogs here; tests install recording doubles.

#include "model/OrvelaIntf.h"

#include <QString>

#include <cstdint>

class QWidget;
class TKorGraphic;
class TKorOpenWith;

class IPictureEditDialogs {
public:
    virtual ~IPictureEditDialogs() = default;
    // "Adjust Picture" on Graphic, which the dialog changes on OK; Page: the tool page to
    // open; SaveDirectly: "save corrections directly to picture", in and out. True on OK.
    virtual bool AdjustPicture(QWidget* Owner, TKorGraphic* Graphic, uint8_t Page, bool& SaveDirectly) = 0;
    // "Rotate Picture" and "Resize" on Graphic, which the dialog changes on OK. True on OK.
    virtual bool RotatePicture(QWidget* Owner, TKorGraphic* Graphic) = 0;
    virtual bool ResizePicture(QWidget* Owner, TKorGraphic* Graphic) = 0;
    // "Edit Picture": a working copy of the picture edited in a program the user picks;
    // WorkingFile receives the copy (also on Cancel, so that it can be removed). True when the
    // edited copy is to be stored.
    virtual bool EditPicture(QWidget* Owner, IOrvelaPicture* Picture, QString& WorkingFile) = 0;
    // The program for a kind of document among the list's programs (kind okAll); true with
    // its index.
    virtual bool ChooseEditor(QWidget* Owner, TKorOpenWith& List, int& Index) = 0;
    // The scope of a command: Scope 0 all pictures of the album, 1 the selected ones, in
    // and out. False on Cancel.
    virtual bool CommandScope(QWidget* Owner, const QString& Caption, const QString& AllText,
                              const QString& SelectedText, uint8_t& Scope) = 0;
    // "Change coordinates": NaN stands for an empty value, in and out. False on Cancel.
    virtual bool EditCoordinates(QWidget* Owner, const QString& Caption, double& Latitude, double& Longitude) = 0;
    // "Sound Recording" with BaseName for new recordings on WorkingFile (empty for none),
    // in and out: the dialog's working file afterwards, also on Cancel. True on OK.
    virtual bool RecordSound(QWidget* Owner, const QString& BaseName, QString& WorkingFile) = 0;
    // "Effective Rights" of User (none: no server) on Trustees.
    virtual void EffectiveRights(QWidget* Owner, IOrvelaDatabase* Album, IUnknown* User, IOrvelaTrustees* Trustees) = 0;
    // "Print: Single Pictures" or, with Contact, "Contact Print" for Pictures.
    virtual void PrintPictures(QWidget* Owner, bool Contact, IOrvelaPictures* Pictures, uint16_t ThumbClass,
                               uint16_t PictureClass) = 0;
};

// The installed dialogs; the program's own until another is installed.
IPictureEditDialogs& GetPictureEditDialogs();
// Installs dialogs (none: the program's own again) and answers the previous ones; the
// caller keeps ownership.
IPictureEditDialogs* SetPictureEditDialogs(IPictureEditDialogs* Dialogs);
