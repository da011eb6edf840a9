/*
 * Shows the lines of a protocol in a modal window and can write them to a text file. ShowLogDialog
 * sets skin, images, caption and lines before it runs the dialog. The text lives only in memoLog:
 * SetLines joins the list into it, and Lines splits it again when btnSaveClick needs the content.
 * Saving asks for a name through the skinned save dialog, then hands name and lines to
 * SaveProtocolFile, whose exception is turned into a message.
 */
#include "controls/filedialogs/SkinedLogDlg.h"

#include "controls/dialogs/DialogHelpers.h"
#include "controls/filedialogs/FileDialogSupport.h"
#include "controls/filedialogs/SkinedFileDlg.h"

#include <QSaveFile>
#include <QStyle>
#include <QVBoxLayout>

const char* const SSaveProtocolAs = "Protokoll speichern unter";
// Label and pattern alternate between the bars, so this string describes two file types.
const char* const SProtocolFilter = "Text files (*.txt)|*.txt|All files (*.*)|*.*";
const char* const SNotYetImplemented = "Not yet implemented";

TSkinedLogDialog::TSkinedLogDialog(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), spSkinData(new TspSkinData),
      ownSkin_(spSkinData)
{
    setObjectName(QStringLiteral("SkinedLogDialog"));
    setWindowTitle(QStringLiteral("View Protocol"));
    setFixedSize(369, 337);
    SaveOwner = Owner;
    const auto imageButton = [this](const char* Name, const QString& Hint, int X) {
        auto* b = new TXspSkinButton(this);
        b->setObjectName(QLatin1String(Name));
        b->SetSkinData(spSkinData);
        b->setToolTip(Hint);
        b->setGeometry(X, 16, 25, 21);
        // Keeps Return on the Close button even when an image button has the focus.
        b->setAutoDefault(false);
        return b;
    };
    btnSave = imageButton("btnSave", QStringLiteral("Save"), 326);
    btnPrint = imageButton("btnPrint", QStringLiteral("Print"), 301);
    // Needs both image buttons, so it comes after their creation. Without a list they are set up
    // with the style's standard icons.
    SetButtonImages(nullptr);
    btnOk = new TXspSkinButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->SetSkinData(spSkinData);
    btnOk->setText(QStringLiteral("Close"));
    // Centred in the fixed width: (369 - 73) / 2 = 148.
    btnOk->setGeometry(148, 296, 73, 25);
    btnOk->setDefault(true);
    pnLog = new TXspSkinPanel(this);
    pnLog->setObjectName(QStringLiteral("pnLog"));
    pnLog->SetSkinData(spSkinData);
    pnLog->setGeometry(16, 40, 337, 241);
    memoLog = new QPlainTextEdit(pnLog);
    memoLog->setObjectName(QStringLiteral("memoLog"));
    memoLog->setReadOnly(true);
    // Long lines wrap: the dialog is narrow, and a protocol is read line by line.
    memoLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    SetSkinDataName(memoLog, QStringLiteral("memo"));
    auto* layout = new QVBoxLayout(pnLog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memoLog);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
    spSkinData->Bind(this);
}

TSkinedLogDialog::~TSkinedLogDialog()
{
    // Last point where the skin data and the controls using it both exist; ownSkin_ goes next, the
    // child controls after it.
    ReleaseOwnSkin(this);
}

void TSkinedLogDialog::SetSkinData(TspSkinData* Skin)
{
    CopySkinData(Skin, spSkinData);
}

// Entry 0 of the list belongs to Save and entry 1 to Print. The list is also remembered, because
// btnSaveClick passes it on to the save dialog.
void TSkinedLogDialog::SetButtonImages(TXImageList* List)
{
    ButtonImages = List;
    SetDialogButtonImage(btnSave, List, 0, style()->standardIcon(QStyle::SP_DialogSaveButton));
    SetDialogButtonImage(btnPrint, List, 1, style()->standardIcon(QStyle::SP_FileDialogDetailedView));
}

void TSkinedLogDialog::SetLines(const QStringList& Lines)
{
    memoLog->setPlainText(Lines.join(u'\n'));
}

// Splits at each line feed, so a line that itself held one comes back as two, and an empty
// protocol as a single empty line.
QStringList TSkinedLogDialog::Lines() const
{
    return memoLog->toPlainText().split(u'\n');
}

// The whole text is built in memory first: "a" and "b" become the 6 bytes a CR LF b CR LF, and an
// empty list gives an empty file.
void SaveProtocolFile(const QString& FileName, const QStringList& Lines)
{
    QByteArray bytes;
    for (const QString& line : Lines)
        bytes += line.toUtf8() + "\r\n";
    QSaveFile file(FileName);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // in one of these steps leaves an existing file as it was. The size compared is in bytes, not
    // characters.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(file.errorString());
}

void TSkinedLogDialog::btnSaveClick()
{
    // The call needs a variable for the filter index; its value is not used afterwards.
    int filterIndex = -1;
    const QString name = ExecuteSaveFileDialog(
        SaveOwner, spSkinData, ButtonImages, SpecialFolderIcons, MessageImages, QString::fromUtf8(SSaveProtocolAs),
        QString::fromLatin1(SProtocolFilter), QStringLiteral("txt"), QString(),
        TSkinedFileDialogOptions(FileDialogOptionBit(sfoSave) | FileDialogOptionBit(sfoOverwritePrompt)), filterIndex,
        QString(), nullptr);
    if (name.isEmpty())
        return;
    // The exception must not leave this click handler, as Qt does not support exceptions passing
    // through its signal delivery. The log stays open, so the user can try another name.
    try {
        SaveProtocolFile(name, Lines());
    } catch (const Exception& e) {
        ShowFileDialogError(spSkinData, MessageImages, e.Message());
    }
}

void TSkinedLogDialog::btnPrintClick()
{
    GetFileDialogQuestions().MessageBox(spSkinData, MessageImages, QString::fromLatin1(SNotYetImplemented),
                                        mtInformation, MsgDlgBtnBit(TMsgDlgBtn::OK), 0);
}

void ShowLogDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages, TXImageList* SpecialFolderIcons,
                   TXImageList* MessageImages, const QString& Caption, const QStringList& Lines)
{
    TSkinedLogDialog dialog(Owner);
    dialog.SetSkinData(Skin);
    dialog.SetButtonImages(ButtonImages);
    dialog.SpecialFolderIcons = SpecialFolderIcons;
    dialog.MessageImages = MessageImages;
    dialog.setWindowTitle(Caption);
    dialog.SetLines(Lines);
    // Centred over the main form, not over Owner, which serves as the parent and as the save
    // dialog's owner.
    if (auto* owner = ApplicationMainForm())
        CenterOnForm(&dialog, owner);
    dialog.exec();
}
