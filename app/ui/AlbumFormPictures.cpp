// The album window's picture commands and picture editing: the form's side of
// AlbumPictureCommands and AlbumPictureEditing.

#include "app/ui/AlbumForm.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/import/ExportPicsDlg.h"
#include "app/import/PicOrder.h"
#include "app/import/TakeOfflineDlg.h"
#include "app/model/DialogService.h"
#include "app/ui/AlbumFormCommands.h"
#include "app/ui/AlbumOrganize.h"
#include "app/ui/AlbumThumbnails.h"
#include "app/ui/AlbumPictureCommands.h"
#include "app/ui/AlbumPictureEditing.h"
#include "app/ui/AlbumPictureTools.h"
#include "app/ui/MainForm.h"
#include "common/base/XFileHelpers.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

class TAlbumForm::TPictureHost : public IAlbumPictureHost {
public:
    explicit TPictureHost(TAlbumForm& Form) : form_(Form) {}
    QWidget* DialogOwner() override
    {
        return form_.mainForm_ ? static_cast<QWidget*>(form_.mainForm_) : static_cast<QWidget*>(&form_);
    }
    void ExportPictures(IOrvelaPictures* Selection) override
    {
        TAlbumFormState& s = form_.logic_->State;
        TExportPicsDlg dlg(DialogOwner());
        dlg.Logic.Database = s.FDatabase;
        dlg.Logic.SelectedPictures = ComPtr<IOrvelaPictures>(Selection);
        dlg.Logic.ImageClassIndex = s.FDisplayImageClass;
        dlg.Loader = s.FObjectLoader;
        dlg.FormShow(GetUserSettings()->GetDirectory(2));
        dlg.exec();
    }
    bool TakeOffline(IOrvelaPictures* Selection) override
    {
        bool selectionUsed = false;
        return ExecuteTakeOfflineDlg(&form_, form_.logic_->State.FDatabase.Get(), Selection, selectionUsed);
    }
    void ApplyViewOptions() override
    {
        if (form_.mainForm_)
            form_.mainForm_->ApplyViewSettings();
    }
    void OrderPictures(IOrvelaPictures* Selection) override
    {
        TAlbumFormState& s = form_.logic_->State;
        TPicOrder order;
        order.SetPictureKind(s.FDisplayImageClass);
        order.SetObjectLoader(s.FObjectLoader.Get());
        if (form_.mainForm_)
            order.SetMessageIcons(form_.mainForm_->ImageList(1));
        order.OrderSelected(&form_, Selection);
    }
    QSize ScreenSize() override
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        return screens.isEmpty() ? QSize() : screens.front()->size();
    }
    void SetWallpaper(const QString& FileName) override { SetDesktopWallpaper(FileName, 0); }
    void SelectMapForView() override
    {
        form_.AlbumCommands();
        form_.albumCommands_->Map.Display.UpdateMapDisplay();
    }

private:
    TAlbumForm& form_;
};

TAlbumPictureCommands& TAlbumForm::PictureCommands()
{
    if (!pictureCommands_) {
        pictureHost_ = std::make_shared<TPictureHost>(*this);
        pictureCommands_ = std::make_shared<TAlbumPictureCommands>(*logic_, *pictureHost_);
    }
    return *pictureCommands_;
}

TAlbumPictureEditing& TAlbumForm::PictureEditing()
{
    if (!pictureEditing_)
        pictureEditing_ = std::make_shared<TAlbumPictureEditing>(
            *logic_, this, mainForm_ ? static_cast<QWidget*>(mainForm_) : static_cast<QWidget*>(this));
    return *pictureEditing_;
}

TAlbumPictureTools& TAlbumForm::PictureTools()
{
    if (!pictureTools_) {
        soundPlayer_ = std::make_shared<TAudioSoundPlayer>(mainForm_ ? mainForm_->AudioPlayer() : nullptr);
        pictureTools_ = std::make_shared<TAlbumPictureTools>(
            *logic_, this, mainForm_ ? static_cast<QWidget*>(mainForm_) : static_cast<QWidget*>(this), *soundPlayer_);
    }
    return *pictureTools_;
}

void TAlbumForm::CreatePictureCommands(QMenu* Picture)
{
    auto command = [this](QMenu* Menu, const char* Name, const QString& Caption, std::function<void()> Run,
                          const QKeySequence& Keys = {}) {
        QAction* action = AddCommand(Menu, QString::fromLatin1(Name), Caption);
        if (!Keys.isEmpty())
            action->setShortcut(Keys);
        connect(action, &QAction::triggered, this, [this, Run = std::move(Run)] {
            RunCommand(Run);
            UpdateCommands();
        });
        return action;
    };
    auto submenu = [this](QMenu* Menu, const char* Name, const QString& Caption) {
        QMenu* sub = Menu->addMenu(Caption);
        sub->menuAction()->setObjectName(QString::fromLatin1(Name));
        commands_[QString::fromLatin1(Name)] = sub->menuAction();
        return sub;
    };
    command(Picture, "miPicSaveAs", QStringLiteral("Save &as..."), [this] { PictureCommands().SaveAs(); },
            QKeySequence(Qt::CTRL | Qt::Key_S));
    command(Picture, "miPicExport", QStringLiteral("E&xport..."), [this] { PictureCommands().Export(); },
            QKeySequence(Qt::CTRL | Qt::Key_E));
    command(Picture, "miPicDesktop", QStringLiteral("As desktop &background"), [this] { PictureCommands().Desktop(); });
    if (QAction* offline = Command(QStringLiteral("miPicOffline")); offline && offline->menu()) {
        command(offline->menu(), "miPicOfflineTakeOut", QStringLiteral("Take pictures &offline..."),
                [this] { PictureCommands().TakeOffline(); });
        command(offline->menu(), "miPicOfflineShowMedia", QStringLiteral("Show o&ffline media"),
                [this] { PictureCommands().ShowOfflineMedia(); })
            ->setCheckable(true);
        command(offline->menu(), "miPicOfflineReturn", QStringLiteral("Fetch &back pictures..."),
                [this] { Thumbnails().TakeBackCommand(); });
    }
    if (QAction* series = Command(QStringLiteral("miPicSeries")); series && series->menu()) {
        command(series->menu(), "miPicSeriesOpen", QStringLiteral("&Open series"),
                [this] { PictureCommands().OpenSeries(); });
        command(series->menu(), "miPicSeriesClose", QStringLiteral("&Close series"),
                [this] { PictureCommands().CloseSeries(); });
    }
    command(Picture, "miPicDuplicate", QStringLiteral("Du&plicate"), [this] { PictureCommands().Duplicate(); });
    command(Picture, "miPicRestore", QStringLiteral("&Restore"), [this] { PictureCommands().Restore(); });

    QMenu* edit = submenu(Picture, "miPicEdit", QStringLiteral("&Edit pictures"));
    command(edit, "miPicEditAdjust", QStringLiteral("Ad&just..."), [this] { PictureEditing().Adjust(0); },
            QKeySequence(Qt::CTRL | Qt::Key_K));
    command(edit, "miPicEditRotateCustom", QStringLiteral("Custo&m rotate..."),
            [this] { PictureEditing().RotateCustom(); });
    command(edit, "miPicEditResize", QStringLiteral("Resi&ze..."), [this] { PictureEditing().Resize(); },
            QKeySequence(Qt::CTRL | Qt::Key_G));
    command(edit, "miPicEditExtern", QStringLiteral("Edit &with..."), [this] { PictureEditing().EditWith(); },
            QKeySequence(Qt::CTRL | Qt::Key_Y));
    command(edit, "miPicEditDoc", QStringLiteral("Edi&t..."), [this] { PictureEditing().EditWith(); });
    command(edit, "miPicOpenDoc", QStringLiteral("Open..."), [this] { PictureEditing().OpenDocument(); });
    command(edit, "miPicEditSaveAdjustings", QStringLiteral("Save &corrections to picture..."),
            [this] { PictureEditing().SaveCorrections(false); });
    command(edit, "miPicEditRestoreOriginal", QStringLiteral("Restore &Original Picture..."),
            [this] { PictureEditing().RestoreOriginal(false); });
    QMenu* coords = submenu(Picture, "miPicCoordinates", QStringLiteral("C&oordinates"));
    command(coords, "miPicCoordEdit", QStringLiteral("&Edit..."), [this] { PictureEditing().EditCoordinates(); });
    command(coords, "miPicCoordClear", QStringLiteral("Dele&te"), [this] {
        const bool ask = HasFlag(GetUserSettings()->GetConfirmations(), 2);
        if (!ask || GetDialogService().MessageBox(
                        QStringLiteral("Do you really want to delete the coordinates of all selected pictures?"),
                        mdtConfirmation, mbYes | mbCancel, 1, 0) == mrYes)
            Organize().Removal.RemovePictures(4, 0, true);
    });
    command(Picture, "miPicSound", QStringLiteral("So&und recording..."), [this] { PictureTools().SoundRecording(); },
            QKeySequence(Qt::CTRL | Qt::Key_T));
    command(Picture, "miPicTrustees", QStringLiteral("Rights..."), [this] { PictureTools().Rights(); });
    if (QAction* print = Command(QStringLiteral("miPicPrint")); print && print->menu()) {
        command(print->menu(), "miPicPrintSimple", QStringLiteral("&Single pictures..."),
                [this] { PictureTools().Print(false); }, QKeySequence(Qt::CTRL | Qt::Key_P));
        command(print->menu(), "miPicPrintThumbnails", QStringLiteral("C&ontact print..."),
                [this] { PictureTools().Print(true); });
    }
    // The sound button of the picture tool bar.
    auto tool = [this](const char* Name, const QString& Hint, int Image, std::function<void()> Run) {
        auto* button = new TXspSkinSpeedButton;
        button->setObjectName(QString::fromLatin1(Name));
        button->setToolTip(Hint);
        button->ImageIndex = Image;
        if (mainForm_)
            button->ButtonImages = mainForm_->ImageList(0);
        tbPicture2->AddControl(button);
        connect(button, &QToolButton::clicked, this, [this, Run = std::move(Run)] {
            RunCommand(Run);
            UpdateCommands();
        });
    };
    tool("tbbPicSoundPlay", QStringLiteral("Play"), 60, [this] { PictureTools().PlaySound(); });
    command(Picture, "miPicRebuildThumbs", QStringLiteral("Rebuild t&humbs..."),
            [this] { Thumbnails().RebuildThumbsCommand(); });
    command(Picture, "miPicSearch", QStringLiteral("&Search..."), [this] { PictureCommands().Search(); },
            QKeySequence(Qt::CTRL | Qt::Key_F));
    command(Picture, "miPicFotoService", QStringLiteral("Online &photo service"),
            [this] { PictureCommands().OrderPictures(); });
}
