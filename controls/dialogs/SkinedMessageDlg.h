#pragma once
// The skinned message box every question and notice of the program goes through, and its
// variant with a "Do not ask again" check box. The box is built at run time with fixed
// geometry, not from the platform's message box: its buttons appear left to right in the
// order of their kinds and each answers its kind + 1, so callers compare results by number.
//
// Closing the box without a button (the window's close command; Esc where no button
// cancels) answers 0, which no caller takes as consent; "&Help" shows the help topic of
// the box's context and leaves the box open.

#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <memory>

class TXImageList;

// Box types; the caption and the icon follow the type.
enum TMsgDlgType : uint8_t { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Button kinds, in the order the buttons appear.
enum class TMsgDlgBtn : uint8_t { Yes, OK, No, Cancel, Abort, Retry, Ignore, IgnoreAll, All, YesToAll, NoToAll, Help };
constexpr int MsgDlgBtnCount = 12;
// A set of kinds: bit n stands for kind n.
using TMsgDlgButtons = uint16_t;
constexpr TMsgDlgButtons MsgDlgBtnBit(TMsgDlgBtn Kind)
{
    return TMsgDlgButtons(1u << unsigned(Kind));
}
// The answer of a kind's button: kind + 1; "&Help" answers as "OK" does.
int MsgDlgBtnResult(TMsgDlgBtn Kind);

// Options bit 0: show the "NotAgain" check box; on return set only when the user ticked it.
constexpr uint8_t MsgDlgOptionNotAgain = 0x01;

// "Warning", "Error", "Information", "Confirmation"; the application's title for type 4.
QString MsgDlgTypeCaption(uint8_t Type);
// "&Yes", "OK", "&No", "Cancel", "&Abort", "&Retry", "&Ignore", "&Ignore All", "&All",
// "Yes to All", "No to All", "&Help".
QString MsgDlgButtonCaption(TMsgDlgBtn Kind);
extern const char* const SDoNotAskAgain; // "Do not ask again"

// A picture drawn smoothly scaled into the widget's rectangle (the box's 32 x 32 icon stays
// crisp on a dense screen).
class TMessageImage : public QWidget {
    Q_OBJECT
public:
    explicit TMessageImage(QWidget* Parent = nullptr);
    void SetPicture(const QImage& Picture);
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QImage picture_;
};

class TSkinnedMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TSkinnedMessageForm(QWidget* Parent = nullptr);

    TXspSkinStdLabel* Message = nullptr;
    TMessageImage* Image = nullptr;            // empty picture when the type has no icon
    QList<TXspSkinButton*> Buttons;            // as shown, left to right
    QList<TMsgDlgBtn> ButtonKinds;             // the kind of each shown button
    TXspSkinButton* DefaultButton = nullptr;   // Enter where the focus is on no button
    TXspSkinButton* CancelButton = nullptr;    // Esc
    TXspSkinCheckRadioBox* NotAgain = nullptr; // with option bit 0 only
    int HelpContext = 0;

    // Ends the box with a button's answer.
    void Answer(int Result);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

private:
    bool answered_ = false;
};

// Builds the box (not shown): caption, text label at 50/15, 32 x 32 icon from ImageList
// (cells 2, 3, 0, 1 for types 0 to 3) or the style's standard icon without a list, 73 x 25
// buttons 83 pixels apart, the default and cancel buttons, the button at FocusIndex (counted
// among the shown buttons) focused, and with option bit 0 the "NotAgain" check box. Text is
// shown as plain text; a text wider than the screen's available width is wrapped there.
std::unique_ptr<TSkinnedMessageForm> CreateSkinnedMessageDialog(TspSkinData* SkinData, TXImageList* ImageList,
                                                                const QString& Text, uint8_t Type,
                                                                TMsgDlgButtons Buttons, int FocusIndex,
                                                                uint8_t Options);
// Shows the box modally; answers the pressed button's result, 0 when closed without one.
uint8_t SkinnedMessageDlg(TspSkinData* SkinData, TXImageList* ImageList, const QString& Text, uint8_t Type,
                          TMsgDlgButtons Buttons, int FocusIndex, int HelpContext);
// The same with the options: bit 0 adds the check box and stays set only when it was ticked.
uint8_t SkinnedMessageDlgNotAgain(TspSkinData* SkinData, TXImageList* ImageList, const QString& Text,
                                  uint8_t Type, TMsgDlgButtons Buttons, int FocusIndex, int HelpContext,
                                  uint8_t& Options);
// An information box with "OK".
void SkinnedShowMessage(TspSkinData* SkinData, TXImageList* ImageList, const QString& Text);
