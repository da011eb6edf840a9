#include "controls/filedialogs/tests/FileDialogTestSupport.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/InitialDirs.h"
#include "controls/filedialogs/SkinedFileDlg.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace filedlgtest;

namespace {

constexpr TSkinedFileDialogOptions Opt(std::initializer_list<TSkinedFileDialogOption> Options)
{
    TSkinedFileDialogOptions o = 0;
    for (TSkinedFileDialogOption x : Options)
        o |= FileDialogOptionBit(x);
    return o;
}

// A dialog over the sandbox's "data" folder, shown but not modal.
struct TShownDialog {
    TShownDialog(TDialogSandbox& Sandbox, TSkinedFileDialogOptions Options, const QString& Filter,
                 const QString& DefaultExt, TFileSaveConversion* Conversion = nullptr)
    {
        Dialog.SetOptions(Options);
        Dialog.State.Conversion = Conversion;
        Dialog.SetTitle(QStringLiteral("Test"));
        Dialog.SetDefaultExt(DefaultExt);
        Dialog.SetFilter(Filter);
        Dialog.InitialDir = Sandbox.Shell.Path("data");
        Dialog.show();
        QApplication::processEvents();
    }
    // The list's row of the named item, -1 when it is not listed.
    int Row(const QString& Name)
    {
        TShellListState& s = Dialog.shvFolders->State();
        for (int i = 0; i < s.Count(); ++i)
            if (s.GetItem(i)->GetFileName() == Name)
                return i;
        return -1;
    }
    QStringList Listed()
    {
        QStringList names;
        TShellListState& s = Dialog.shvFolders->State();
        for (int i = 0; i < s.Count(); ++i)
            names << s.GetItem(i)->GetFileName();
        names.sort();
        return names;
    }
    void Select(const QList<int>& Rows)
    {
        QItemSelectionModel* model = Dialog.shvFolders->ReportView()->selectionModel();
        model->clearSelection();
        for (int row : Rows)
            model->select(Dialog.shvFolders->ReportView()->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QApplication::processEvents();
    }
    TSkinedFileDialog Dialog;
};

} // namespace

// What OK does with typed text, case by case, with the questions answered from a script.
TEST(FileDialogTest, OkTable)
{
    struct TCase {
        const char* Name;
        TSkinedFileDialogOptions Options;
        QString Filter;
        QString DefaultExt;
        QStringList Existing;
        QString Typed;
        std::vector<int> Answers;
        bool Closes;
        QStringList Names;  // below "data"
        QString Error;      // the whole error text; "*" + text: its end
        QStringList Asked;  // the questions
        QString FieldAfter; // the name field when the dialog stays open
    };
    const QString tooLong = QString(300, u'x');
    const QString validName = QString::fromUtf8(SEnterValidFileName);
    const TCase cases[] = {
        {"two quoted names", Opt({sfoOpen, sfoMultiSelect, sfoMustExist}), "JPEG|*.jpg", "jpg",
         {"a b.jpg", "c.jpg"}, "\"a b.jpg\" \"c.jpg\"", {}, true, {"a b.jpg", "c.jpg"}, {}, {}, {}},
        {"a mask becomes the filter", Opt({sfoOpen}), "JPEG|*.jpg", "jpg", {"p.png", "q.jpg"}, "*.png", {},
         false, {}, {}, {}, ""},
        {"default extension", Opt({sfoSave}), "Text|*.txt|All|*.*", "txt", {}, "report", {}, true,
         {"report.txt"}, {}, {}, {}},
        {"an extension of its own stays", Opt({sfoSave}), "Text|*.txt", "txt", {}, "report.log", {}, true,
         {"report.log"}, {}, {}, {}},
        {"forced filter extension", Opt({sfoSave, sfoForceFilterExt}), "PNG|*.png", "png", {}, "a.jpg", {}, true,
         {"a.jpg.png"}, {}, {}, {}},
        {"forced, the same extension in other case", Opt({sfoSave, sfoForceFilterExt}), "PNG|*.png", "png", {},
         "b.PNG", {}, true, {"b.PNG"}, {}, {}, {}},
        {"overwrite declined", Opt({sfoSave, sfoOverwritePrompt}), "Text|*.txt", "txt", {"x.txt"}, "x.txt",
         {No()}, false, {}, {}, {QString::fromUtf8(SOverwriteFile)}, "x.txt"},
        {"overwrite accepted", Opt({sfoSave, sfoOverwritePrompt}), "Text|*.txt", "txt", {"x.txt"}, "x.txt",
         {Yes()}, true, {"x.txt"}, {}, {QString::fromUtf8(SOverwriteFile)}, {}},
        {"existing file without the prompt", Opt({sfoSave}), "Text|*.txt", "txt", {"x.txt"}, "x.txt", {}, true,
         {"x.txt"}, {}, {}, {}},
        {"must exist", Opt({sfoOpen, sfoMustExist}), "JPEG|*.jpg", "jpg", {}, "missing.jpg", {}, false, {},
         "Datei existiert nicht: <data>/missing.jpg", {}, "missing.jpg"},
        {"a name the file system refuses", Opt({sfoSave}), "Text|*.txt", "txt", {}, tooLong, {}, false, {},
         "*\n" + validName, {}, tooLong},
        {"picture import takes no typed names", Opt({sfoOpen, sfoPictureImport}), "JPEG|*.jpg", "jpg",
         {"a.jpg"}, "a.jpg", {}, false, {}, {}, {}, "a.jpg"},
    };
    const QString cwd = QDir::currentPath();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDialogSandbox sandbox;
        const QString data = sandbox.Shell.Path("data");
        for (const QString& name : c.Existing)
            sandbox.Shell.MakeFile("data/" + name, "x");
        for (int a : c.Answers)
            sandbox.Questions.Expect(a);
        TShownDialog shown(sandbox, c.Options, c.Filter, c.DefaultExt);
        TSkinedFileDialog& d = shown.Dialog;
        QTest::keyClicks(d.txtFileName, c.Typed);
        QTest::mouseClick(d.btnOk, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(!d.isVisible(), c.Closes);
        EXPECT_EQ(d.result() == QDialog::Accepted, c.Closes);
        EXPECT_EQ(sandbox.Questions.Questions, c.Asked);
        if (c.Closes) {
            QStringList expected;
            for (const QString& n : c.Names)
                expected << data + u'/' + n;
            EXPECT_EQ(d.FileNames(), expected);
        } else {
            EXPECT_EQ(d.txtFileName->text(), c.FieldAfter);
        }
        if (c.Error.startsWith(u'*')) {
            ASSERT_EQ(sandbox.Questions.Errors.size(), 1);
            EXPECT_TRUE(sandbox.Questions.Errors[0].endsWith(c.Error.mid(1))) << sandbox.Questions.Errors[0].toStdString();
            EXPECT_GT(sandbox.Questions.Errors[0].size(), c.Error.size()); // the system's text first
        } else if (!c.Error.isEmpty()) {
            EXPECT_EQ(sandbox.Questions.Errors, QStringList{QString(c.Error).replace("<data>", data)});
        } else {
            EXPECT_TRUE(sandbox.Questions.Errors.isEmpty()) << sandbox.Questions.Errors.join(" / ").toStdString();
        }
        // The check of a new name leaves nothing behind.
        QStringList left = Entries(data);
        left.sort();
        QStringList existing = c.Existing;
        existing.sort();
        EXPECT_EQ(left, existing);
        if (QLatin1String(c.Name) == QLatin1String("a mask becomes the filter")) {
            EXPECT_EQ(d.State.FilterExtensions, QStringList{"*.png"});
            EXPECT_EQ(shown.Listed(), QStringList{"p.png"});
        }
    }
    EXPECT_EQ(QDir::currentPath(), cwd);
}

// Names of files are matched against the patterns without regard to case, "*.*" takes
// names without an extension too, folders always show, and paths keep their case.
TEST(FileDialogTest, PatternsIgnoreCaseAndFoldersAlwaysShow)
{
    TDialogSandbox sandbox;
    for (const char* name : {"A.JPG", "b.jpeg", "c.png", "README", "Mixed.Jpg"})
        sandbox.Shell.MakeFile(QStringLiteral("data/") + name, "x");
    sandbox.Shell.MakeDir("data/Sub.dir");
    TShownDialog shown(sandbox, Opt({sfoOpen}), "JPEG|*.jpg;*.jpeg|All|*.*", "jpg");
    EXPECT_EQ(shown.Listed(), (QStringList{"A.JPG", "Mixed.Jpg", "Sub.dir", "b.jpeg"}));
    shown.Dialog.cbFilter->setCurrentIndex(1);
    shown.Dialog.cbFilterChange();
    EXPECT_EQ(shown.Listed(), (QStringList{"A.JPG", "Mixed.Jpg", "README", "Sub.dir", "b.jpeg", "c.png"}));

    // A chosen row fills the name field; OK returns the path as it is written.
    shown.Select({shown.Row("Mixed.Jpg")});
    EXPECT_EQ(shown.Dialog.txtFileName->text(), QStringLiteral("Mixed.Jpg"));
    shown.Dialog.btnOkClick();
    EXPECT_EQ(shown.Dialog.FileNames(), QStringList{sandbox.Shell.Path("data/Mixed.Jpg")});
}

// Several chosen rows: the quoted names of the files among them, folders left out; OK with a
// folder row opens the folder instead.
TEST(FileDialogTest, SeveralRowsAndFolderRows)
{
    TDialogSandbox sandbox;
    sandbox.Shell.MakeFile("data/one.jpg", "x");
    sandbox.Shell.MakeFile("data/two.jpg", "x");
    sandbox.Shell.MakeDir("data/inner");
    TShownDialog shown(sandbox, Opt({sfoOpen, sfoMultiSelect}), "JPEG|*.jpg", "jpg");
    shown.Select({shown.Row("two.jpg"), shown.Row("inner"), shown.Row("one.jpg")});
    EXPECT_EQ(shown.Dialog.txtFileName->text(), QStringLiteral("\"one.jpg\" \"two.jpg\" "));
    shown.Select({shown.Row("inner")});
    EXPECT_TRUE(shown.Dialog.btnOk->isEnabled());
    shown.Dialog.btnOkClick();
    EXPECT_TRUE(shown.Dialog.isVisible());
    EXPECT_EQ(shown.Dialog.shvFolders->GetRootPath(), sandbox.Shell.Path("data/inner"));
    EXPECT_TRUE(shown.Dialog.btnGoBack->isEnabled());
}

// Cancel leaves the caller's values and remembers no folder; OK remembers the list's folder
// for the caption, and the next dialog of that caption starts there.
TEST(FileDialogTest, CancelKeepsValuesAndOkRemembersTheFolder)
{
    TDialogSandbox sandbox;
    sandbox.Shell.MakeFile("data/pic.jpg", "x");
    const QString data = sandbox.Shell.Path("data");
    bool readOnly = true, sub = true;
    int index = 7;
    {
        TModalDriver driver([](QWidget* w) {
            auto* d = qobject_cast<TSkinedFileDialog*>(w);
            ASSERT_TRUE(d);
            d->chkReadOnly->setChecked(false);
            d->chkSubFolders->setChecked(false);
            d->btnCancel->click();
        });
        const auto names = ExecuteOpenFileDialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 QStringLiteral("Import"), "JPEG|*.jpg|All|*.*", "jpg", data,
                                                 Opt({sfoReadOnly, sfoPictureImport}), readOnly, sub, index, {});
        EXPECT_TRUE(driver.Ran());
        EXPECT_FALSE(names.has_value());
    }
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(sub);
    EXPECT_EQ(index, 7);
    EXPECT_TRUE(TInitialDirs::GetInitialDir(ApplicationTitle(), QStringLiteral("Import")).isEmpty());

    {
        TModalDriver driver([](QWidget* w) {
            auto* d = qobject_cast<TSkinedFileDialog*>(w);
            ASSERT_TRUE(d);
            d->cbFilter->setCurrentIndex(1);
            d->cbFilterChange();
            QTest::keyClicks(d->txtFileName, QStringLiteral("pic.jpg"));
            QTest::keyClick(d->txtFileName, Qt::Key_Return);
        });
        const auto names =
            ExecuteOpenFileDialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, QStringLiteral("Import"),
                                  "JPEG|*.jpg|All|*.*", "jpg", data, Opt({sfoReadOnly}), readOnly, sub, index, {});
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(*names, QStringList{data + "/pic.jpg"});
    }
    EXPECT_TRUE(readOnly); // the check box was preset from the caller's value
    EXPECT_FALSE(sub);     // only with picture import
    EXPECT_EQ(index, 1);
    EXPECT_EQ(TInitialDirs::GetInitialDir(ApplicationTitle(), QStringLiteral("Import")), data);

    // No initial folder: the remembered one.
    TModalDriver driver([data](QWidget* w) {
        auto* d = qobject_cast<TSkinedFileDialog*>(w);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->shvFolders->GetRootPath(), data);
        EXPECT_FALSE(d->btnGoBack->isEnabled()); // the history starts empty
        d->reject();
    });
    ExecuteOpenFileDialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, QStringLiteral("Import"), "All|*.*",
                          {}, {}, 0, readOnly, sub, index, {});
    EXPECT_TRUE(driver.Ran());
}

// The save form: "Speichern", the file type that fits the default extension (the last of
// several), a preset FilterIndex, and a typed name that follows the chosen type.
TEST(FileDialogTest, SaveFormChoosesTheTypeOfTheDefaultExtension)
{
    TDialogSandbox sandbox;
    const QString data = sandbox.Shell.Path("data");
    int index = -1;
    TModalDriver driver([](QWidget* w) {
        auto* d = qobject_cast<TSkinedFileDialog*>(w);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->btnOk->text(), QStringLiteral("Speichern"));
        EXPECT_EQ(d->GetFilterIndex(), 2); // the last entry with "*.txt"
        EXPECT_EQ(d->txtFileName->text(), QStringLiteral("notes.txt"));
        EXPECT_EQ(d->focusWidget(), d->txtFileName);
        d->cbFilter->setCurrentIndex(1);
        d->cbFilterChange();
        EXPECT_EQ(d->txtFileName->text(), QStringLiteral("notes.log"));
        d->btnOkClick();
    });
    const QString name =
        ExecuteSaveFileDialog(nullptr, nullptr, nullptr, nullptr, nullptr, QStringLiteral("Save"),
                              "Text|*.txt|Log|*.log|Plain text|*.TXT;*.text|All|*.*", "txt", data,
                              Opt({sfoOverwritePrompt}), index, data + "/notes.txt", nullptr);
    EXPECT_EQ(name, data + "/notes.log");
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(Entries(data).isEmpty());
}

// The conversion panel: the TIFF entry's colour depths and compressions, the record's values
// preselected or else the last entries, nothing chosen gives 24-bit RGB and compression 0,
// the slider's label, and an unknown format.
TEST(FileDialogTest, ConversionPanel)
{
    TDialogSandbox sandbox;
    TKorGraphicFormatArray formats;
    QString filter;
    GetKorGraphicManager()->GetDialogFilter(formats, false, 1, filter);
    const auto tiff = std::find(formats.begin(), formats.end(), platform::imaging::ImageFormatTIFF);
    const auto jpeg = std::find(formats.begin(), formats.end(), platform::imaging::ImageFormatJPEG);
    ASSERT_NE(tiff, formats.end());
    ASSERT_NE(jpeg, formats.end());
    const int tiffIndex = int(tiff - formats.begin()), jpegIndex = int(jpeg - formats.begin());

    TFileSaveConversion conversion;
    conversion.Formats = formats;
    conversion.PixelFormat = PixelFormat8bppIndexed;
    conversion.Compression = uint8_t(coLZW);
    TShownDialog shown(sandbox, Opt({sfoSave, sfoConversion}), filter, "tif", &conversion);
    TSkinedFileDialog& d = shown.Dialog;
    EXPECT_TRUE(d.pnCenter5->isVisible());
    EXPECT_EQ(d.GetFilterIndex(), tiffIndex);
    QStringList depths, compressions;
    for (int i = 0; i < d.cbConvert->count(); ++i)
        depths << d.cbConvert->itemText(i);
    for (int i = 0; i < d.cbCompress->count(); ++i)
        compressions << d.cbCompress->itemText(i);
    EXPECT_EQ(depths, (QStringList{PixelFormatName(PixelFormat1bppIndexed), PixelFormatName(PixelFormat4bppIndexed),
                                   PixelFormatName(PixelFormat8bppIndexed), PixelFormatName(PixelFormat24bppRGB),
                                   PixelFormatName(PixelFormat32bppARGB)}));
    EXPECT_EQ(d.cbConvert->currentIndex(), 2);
    EXPECT_EQ(compressions, (QStringList{CompressionTypeName(coNone), CompressionTypeName(coLZW)}));
    EXPECT_EQ(d.cbCompress->currentIndex(), 1);
    EXPECT_FALSE(d.slQuality->isEnabled());

    // 1 bit offers more compressions; the record's one is still chosen.
    d.cbConvert->setCurrentIndex(0);
    d.cbConvertChange();
    EXPECT_EQ(d.cbCompress->count(), 5);
    EXPECT_EQ(d.cbCompress->currentText(), CompressionTypeName(coLZW));

    // JPEG: the quality slider; moving it changes the label's number only.
    d.cbFilter->setCurrentIndex(jpegIndex);
    d.cbFilterChange();
    EXPECT_TRUE(d.slQuality->isEnabled());
    d.slQuality->setValue(75);
    EXPECT_EQ(d.lblQuality->text(), QStringLiteral("JPEG quality factor: 75"));
    QTest::keyClicks(d.txtFileName, QStringLiteral("out.jpg"));
    d.btnOkClick();
    ASSERT_FALSE(d.isVisible());
    EXPECT_EQ(conversion.Format, platform::imaging::ImageFormatJPEG);
    EXPECT_EQ(conversion.Quality, 75);
    EXPECT_EQ(d.FileNames(), QStringList{sandbox.Shell.Path("data/out.jpg")});

    // Nothing chosen: 24-bit RGB and no compression.
    TFileDialogState state;
    state.Options = Opt({sfoSave});
    TFileSaveConversion none;
    none.Formats = formats;
    state.Conversion = &none;
    QString typed;
    state.SetFilter(filter, typed);
    state.SetFilterIndex(tiffIndex, typed);
    state.SetPixelFormatIndex(-1);
    EXPECT_EQ(state.Ok(sandbox.Shell.Path("data/x.tif"), false, sandbox.Shell.Path("data"), {}),
              TFileDialogState::okClose);
    EXPECT_EQ(none.PixelFormat, TGPPixelFormat(137224));
    EXPECT_EQ(none.Compression, 0);
    EXPECT_EQ(none.Format, platform::imaging::ImageFormatTIFF);

    // A format the registry does not know.
    TFileDialogState unknown;
    TFileSaveConversion strange;
    strange.Formats = {Guid::FromString("{01234567-89ab-cdef-0123-456789abcdef}")};
    unknown.Conversion = &strange;
    EXPECT_EQ(testsupport::ErrorOf([&] { unknown.SetFilter("Strange|*.str", typed); }),
              QStringLiteral("Unbekanntes Grafikformat"));
}

// The typed text's names: quotes group, blanks outside them separate, one quote each side
// goes.
TEST(FileDialogTest, SplitTypedNames)
{
    const std::pair<const char*, QStringList> cases[] = {
        {"  plain name.jpg  ", {"plain name.jpg"}},
        {"\"a b.jpg\" \"c.jpg\"", {"a b.jpg", "c.jpg"}},
        {"\"a.jpg\"  \" spaced .jpg \" ", {"a.jpg", "spaced .jpg"}},
        {"\"\"", {}},
        {"", {}},
    };
    for (const auto& [typed, names] : cases)
        EXPECT_EQ(SplitTypedFileNames(QString::fromUtf8(typed)), names) << typed;
}

// Return in the file-name field works on what was typed, as in every desktop file dialog:
// a typed folder (relative, absolute or under "~") opens in the list in every mode, picture
// import included, and a typed file name saves or opens even while a folder row is
// selected in the list.
TEST(FileDialogTest, ReturnInTheNameFieldOpensATypedFolderOrTakesTheTypedName)
{
    struct TCase {
        const char* Name;
        TSkinedFileDialogOptions Options;
        QString Typed;         // "<data>" and "<home>" are filled in
        bool SelectFolderRow;  // the row of "Alben" is selected before typing
        bool Closes;
        QString ListAfter;     // below the sandbox, when the dialog stays open
        QString NameAfter;     // below "data", when it closes
    };
    const TCase cases[] = {
        {"a folder in picture import", Opt({sfoOpen, sfoPictureImport}), "Alben", false, false, "data/Alben", {}},
        {"an absolute folder in picture import", Opt({sfoOpen, sfoPictureImport}), "<data>/Alben/2024", false,
         false, "data/Alben/2024", {}},
        {"a folder when opening", Opt({sfoOpen, sfoMustExist}), "Alben/", false, false, "data/Alben", {}},
        {"a folder when saving", Opt({sfoSave, sfoOverwritePrompt}), "Alben", false, false, "data/Alben", {}},
        {"a folder under the home folder", Opt({sfoSave}), "~/Bilder", false, false, "home/Bilder", {}},
        {"a name saves over a selected folder row", Opt({sfoSave, sfoOverwritePrompt}), "Neues Fotoalbum", true,
         true, {}, "Neues Fotoalbum.ova"},
        {"a name opens over a selected folder row", Opt({sfoOpen, sfoMustExist}), "Reise.ova", true, true, {},
         "Reise.ova"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDialogSandbox sandbox;
        sandbox.Shell.MakeFile("data/Reise.ova", "x");
        sandbox.Shell.MakeFile("data/Alben/2024/a.ova", "x");
        sandbox.Shell.MakeFile("home/Bilder/b.jpg", "x");
        const testsupport::ScopedEnv home("HOME", sandbox.Shell.Path("home").toLocal8Bit());
        TShownDialog shown(sandbox, c.Options, QStringLiteral("Fotoalbum|*.ova"), QStringLiteral("ova"));
        TSkinedFileDialog& d = shown.Dialog;
        if (c.SelectFolderRow) {
            ASSERT_GE(shown.Row(QStringLiteral("Alben")), 0);
            shown.Select({shown.Row(QStringLiteral("Alben"))});
        }
        d.txtFileName->clear();
        QString typed = c.Typed;
        typed.replace(QLatin1String("<data>"), sandbox.Shell.Path("data"));
        QTest::keyClicks(d.txtFileName, typed);
        EXPECT_TRUE(d.btnOk->isEnabled());
        QTest::keyClick(d.txtFileName, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(!d.isVisible(), c.Closes);
        if (c.Closes) {
            EXPECT_EQ(d.result(), QDialog::Accepted);
            EXPECT_EQ(d.FileNames(), QStringList{sandbox.Shell.Path("data") + u'/' + c.NameAfter});
        } else {
            EXPECT_EQ(d.shvFolders->GetRootPath(), sandbox.Shell.Path(c.ListAfter));
            EXPECT_TRUE(d.txtFileName->text().isEmpty());
        }
        EXPECT_TRUE(sandbox.Questions.Errors.isEmpty()) << sandbox.Questions.Errors.join(" / ").toStdString();
    }
}
