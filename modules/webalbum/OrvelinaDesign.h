#pragma once
// The web album's renderer of page designs: the pages the layout processor parsed become a
// folder of HTML 4.01 pages (index.html, 00001.html, ...), one JPEG per graphic element cut
// out of a page bitmap, and a style sheet when the design script uses styles. Texts stay
// text in absolutely positioned blocks; show actions become links between the page files.
//
// Pages are ISO-8859-1 throughout: characters beyond it are written as character
// references. Names from the design (pictures, style sheet) become safe file names inside
// the output folder.
//
//   TOVDHTMLProcessor html;
//   html.SetProcessor(&script);  html.SetPageSize(800, 600);  html.Run();
//   html.WritePages(folder, 80);  // html.PageFiles() lists the pages written
//
// Main thread only; events fire there. The pages' cut-outs are drawn and encoded on the
// frame's item runner (all cores), a page per job; the page files are saved here in page
// order, each after its pictures.

#include "modules/photobook/design/OvdProcessor.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>

#include <functional>
#include <memory>
#include <vector>

class TOvdStyle;

// "black" ... "yellow" for the sixteen named opaque colours, else "#RRGGBB" (alpha dropped).
QString ColorToCss(TGPColor Color);
// The low seven bits: 1 solid, 2 dashed, 3 dotted, 4 double, anything else none.
QString BorderStyleToCss(int Style);
// A name from a design as one file name: path separators and ".." go, characters no file
// name should hold become "_"; empty when nothing is left.
QString SafeDesignFileName(const QString& Name);
// Text as ISO-8859-1 bytes, every other character as a decimal character reference.
QByteArray ToLatin1WithReferences(const QString& Text);

class TOVDHTMLProcessor : public TCustomOVDProcessor {
public:
    TOVDHTMLProcessor();
    ~TOVDHTMLProcessor() override;

    int Run() override;
    void SetBeforeRun(std::function<void()> Callback) { onBeforeRun_ = std::move(Callback); }

    // Writes every page of the last parse into Folder (a new temporary folder when empty),
    // deleting the folder of the previous call first. Quality 0..100 for the pictures.
    void WritePages(const QString& Folder, int Quality);
    // Threads the pages are drawn on; 0 (the default): one per core. The files are the
    // same whatever the count.
    void SetThreadCount(int Threads) { threads_ = std::max(Threads, 0); }
    // The page files of the last WritePages, full paths in page order (an empty entry for
    // a page that could not be saved).
    const QStringList& PageFiles() const { return pageFiles_; }
    const QString& OutputFolder() const { return outputFolder_; }
    const QString& StyleSheetPath() const { return styleSheetPath_; }
    bool UseStyles() const { return useStyles_; }

    // The file name of page Index: index.html, 00001.html, ...
    static QString PageFileName(int Index);
    // The page a show action leads to, or none.
    TOVDPage* FindShowTarget(const TOVDShow& Show) const;
    int IndexOfPage(const TOVDPage* Page) const;

    // The picture box of a graphic inside its borders, clipped to the page on all sides.
    QRect PictureBox(const TOVDGraphic& G) const;

    struct THtmlNode;

private:
    struct TPageWork;
    void WriteStyleSheet();
    // Main thread: the page's file and what its new cut-outs need from the album.
    std::unique_ptr<TPageWork> PreparePage(int Index);
    // Any thread: the page's cut-outs drawn into a page bitmap of its own and saved.
    void DrawCuts(TPageWork& Work);
    // Main thread, in page order: the page file and its progress.
    void SavePage(int Index, TPageWork& Work);
    void WriteGraphic(THtmlNode& Body, const TOVDGraphic& G, TPageWork& Work);
    void WriteText(THtmlNode& Body, const TOVDText& T);
    // The a element of a link, appended to Parent; none when OnClick leads to no page.
    THtmlNode* MakeLink(THtmlNode& Parent, const TOVDOnClick* OnClick);
    void AttributeStyle(THtmlNode& Div, const TOVDContent& C, TGPColor Background, const TOVDBorder& Border,
                        const TOVDSides& Margin, const TOVDSides& Padding, const TOVDFont* Font);
    QString NextPictureName(const QString& Name);
    // Main thread: how a worker makes the picture of Source at Width x Height. A picture
    // the events hand over now is kept (Held counts it); a file is decoded on the worker.
    TGraphicMaker PrepareGraphic(const QString& Source, int Width, int Height, int& Held);

    std::function<void()> onBeforeRun_;
    QString outputFolder_;
    QString imagesFolder_ = QStringLiteral("images");
    QStringList pageFiles_;
    int quality_ = 80;
    int threads_ = 0;
    bool useStyles_ = false;
    bool ownsFolder_ = false;
    QString styleSheetPath_;
    QSet<QString> writtenPictures_; // file names in the images folder of this export
};
