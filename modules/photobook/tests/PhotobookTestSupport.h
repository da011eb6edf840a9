#pragma once
// What the photobook tests share: a kit album with its picture cache filled, design
// templates written by the test (style sheets of a given number of pages), the module
// driven as the host drives it, output objects prepared as the module prepares them with
// their progress windows started at once, and the outside tools that judge the PDFs.

#include "common/base/XFileHelpers.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "controls/dialogs/Progress.h"
#include "modules/frame/tests/kit/KitAlbums.h"
#include "modules/frame/tests/kit/KitHost.h"
#include "modules/frame/tests/kit/KitModal.h"
#include "modules/photobook/DlgGeneralConfig.h"
#include "modules/photobook/PhotobookModule.h"
#include "modules/photobook/PhotobookOutput.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace booktest {

struct TToolRun {
    int Exit = -1;
    QString Out;
};

inline TToolRun RunTool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    TToolRun r;
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << Program.toStdString() << " did not finish";
        p.kill();
        return r;
    }
    r.Exit = p.exitCode();
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// pdfinfo with runs of blanks made one.
inline QString PdfInfo(const QString& File, int LastPage = 0)
{
    QStringList args;
    if (LastPage > 0)
        args << QStringLiteral("-f") << QStringLiteral("1") << QStringLiteral("-l") << QString::number(LastPage);
    return RunTool(QStringLiteral("pdfinfo"), args << File).Out.replace(QRegularExpression(QStringLiteral(" +")),
                                                                         QStringLiteral(" "));
}

inline int PdfPages(const QString& File)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages: (\\d+)")).match(PdfInfo(File));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Every file below Folder, relative, sorted.
inline QStringList Entries(const QString& Folder)
{
    QStringList out;
    QDirIterator it(Folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << QDir(Folder).relativeFilePath(it.filePath());
    }
    out.sort();
    return out;
}

// For its life the program's temporary folders lie in a folder of the test's own.
class TScopedTempRoot {
public:
    TScopedTempRoot() : saved_(qgetenv("TMPDIR")), had_(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", dir_.path().toLocal8Bit());
    }
    ~TScopedTempRoot()
    {
        if (had_)
            qputenv("TMPDIR", saved_);
        else
            qunsetenv("TMPDIR");
    }
    TScopedTempRoot(const TScopedTempRoot&) = delete;
    TScopedTempRoot& operator=(const TScopedTempRoot&) = delete;
    // What is left in the program's temporary folder.
    QStringList Left() const { return Entries(GetTempDirectory()); }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
    bool had_;
};

// A style sheet of Count pages: page n shows "Seite n" as text, the picture Source (with
// "{n}" replaced by n - 1) and the title of item Item as a dynamic text.
inline QByteArray PagesXsl(int Count, const QString& Source = QStringLiteral("image::1"), int Item = 1)
{
    QString xsl = QStringLiteral(R"XSL(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:param name="page-width" select="800"/>
  <xsl:param name="page-height" select="600"/>
  <xsl:template match="/">
    <orvelina-design>
      <xsl:call-template name="page"><xsl:with-param name="n" select="1"/></xsl:call-template>
    </orvelina-design>
  </xsl:template>
  <xsl:template name="page">
    <xsl:param name="n"/>
    <xsl:if test="$n &lt;= %1">
      <page>
        <text left="40" top="40" width="{$page-width - 80}" height="{$page-height div 6}" value="Seite {$n}"
              font-size="12mm" font-color="#203040"/>
        <graphic left="40" top="{$page-height div 4}" width="{$page-width - 80}" height="{$page-height div 2}"
                 background-color="rgb(240,240,235)">
          <layer source="%2" left="40" top="{$page-height div 4}" width="{$page-width - 80}"
                 height="{$page-height div 2}"/>
        </graphic>
        <text left="40" top="{$page-height - $page-height div 5}" width="{$page-width - 80}"
              height="{$page-height div 8}" type="dynamic" value="image(%3,title)" font-size="8mm"/>
      </page>
      <xsl:call-template name="page"><xsl:with-param name="n" select="$n + 1"/></xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
)XSL")
                      .arg(Count)
                      .arg(QString(Source).replace(QLatin1String("{n}"), QStringLiteral("{$n - 1}")))
                      .arg(Item);
    return xsl.toUtf8();
}

struct TDesign {
    QString Name;
    QByteArray Data;
    int ScriptType = 0;
    QString Mode = QStringLiteral("1");
    int Family = 2;
};

// A design template file with the designs as "design<i>.xsl" and further entries.
inline QString WriteTemplate(const QString& File, const QString& Name, const QList<TDesign>& Designs,
                             const QList<std::pair<QString, QByteArray>>& Files = {})
{
    QString manifest = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template name=\"%1\">\n").arg(Name);
    for (int i = 0; i < Designs.size(); ++i)
        manifest += QStringLiteral("  <design family=\"%1\" mode=\"%2\" name=\"%3\" source=\"design%4.xsl\" "
                                   "script-type=\"%5\"/>\n")
                        .arg(Designs[i].Family)
                        .arg(Designs[i].Mode, Designs[i].Name)
                        .arg(i)
                        .arg(Designs[i].ScriptType);
    manifest += QStringLiteral("</template>\n");
    QDir().mkpath(QFileInfo(File).path());
    {
        platform::zip::ZipWriter w(File);
        w.AddData(QStringLiteral("tmps"), manifest.toUtf8());
        for (int i = 0; i < Designs.size(); ++i)
            w.AddData(QStringLiteral("design%1.xsl").arg(i), Designs[i].Data);
        for (const auto& [entry, data] : Files)
            w.AddData(entry, data);
        w.Close();
    }
    return File;
}

class TBookFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.NewKitAlbum(QStringLiteral("Buch.ova"), content);
        ASSERT_TRUE(album);
        composition = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
        ASSERT_TRUE(composition);
        for (int i = 0; i < composition->GetItemCount(); ++i) {
            const int type = composition->GetItem(i)->GetItemType();
            if (type > 0) {
                host.Loader->Add(host.ThumbClass, type, 120, 80, qRgb(40, 90, 140));
                host.Loader->Add(host.PictureClass, type, 600, 400, qRgb(200, 60, 90));
            }
        }
        module = ComPtr<TPhotobookModule>(new TPhotobookModule());
        host.Drive(module.Get());
    }
    void TearDown() override
    {
        if (module)
            host.Finish(module.Get());
    }

    // A template among the host's templates; answers its file.
    QString AddTemplate(const QString& FileName, const QString& Name, const QList<TDesign>& Designs,
                        const QList<std::pair<QString, QByteArray>>& Files = {})
    {
        const QString file = WriteTemplate(albums.Path(QStringLiteral("templates/") + FileName), Name, Designs, Files);
        host.Templates->Add(TOrvelinaTemplate::Create(file).Get());
        return file;
    }

    TModuleRun Run() const
    {
        TModuleRun run;
        run.Callback = host.Callback.Get();
        run.Database = album.Get();
        run.Templates = host.Templates.Get();
        run.GlobalMaps = host.GlobalMaps.Get();
        run.AlbumMaps = host.AlbumMaps.Get();
        run.ObjectLoader = host.Loader.Get();
        run.ThumbClass = host.ThumbClass;
        run.PictureClass = host.PictureClass;
        run.Composition = composition.Get();
        return run;
    }

    // An output object as the module prepares one, its progress windows starting at once.
    ComPtr<TOutput> MakeOutput()
    {
        ComPtr<TOutput> output = module->PrepareOutput(Run());
        output->OnProgress = [](TProgress& Progress) { Progress.Form()->StartTimer->setInterval(0); };
        return output;
    }

    // The dialog's logic opened on an output object, as the dialog's first activation does.
    struct TOpened {
        ComPtr<TOutput> Output;
        std::unique_ptr<TGeneralConfigLogic> Logic;
    };
    TOpened Open()
    {
        TOpened o;
        o.Output = MakeOutput();
        o.Logic = std::make_unique<TGeneralConfigLogic>(*o.Output);
        o.Logic->Activate();
        return o;
    }

    void ExpectNoUnexpected()
    {
        EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty()) << qPrintable(albums.Dialogs.Unexpected.join(u'\n'));
    }

    TScopedTempRoot temp;
    frametest::TKitAlbums albums{PHOTOBOOK_TESTS_LOCAL_MODULE};
    frametest::TKitContent content;
    frametest::TKitHost host;
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaComposition> composition;
    ComPtr<TPhotobookModule> module;
};

} // namespace booktest
