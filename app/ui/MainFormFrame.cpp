/*
 * Supplies the calculations and small adapters behind a main window's frame: status panel data,
 * memory text, help page lookup, logo geometry, view flags and album drops. The free functions
 * keep no state and take what they need as arguments. For help, a context is first mapped to its
 * shown number, which then selects a page in the help folder. The progress class forwards its
 * calls to one progress bar.
 */
#include "app/ui/MainFormFrame.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cmath>

const TStatusPanel MainStatusPanels[6] = {
    {"sbbDefault", 0, ""},
    {"sbbPictures", 130, "Number of pictures"},
    {"sbbMapName", 154, "Selected map"},
    {"sbbMapPos", 171, "Current position in map"},
    {"sbbObjectLoader", 40, "Memory load"},
    {"sbbProgressPanel", 132, ""},
};

QString MemoryLoadText(uint64_t UsedBytes, uint64_t LimitBytes)
{
    double percent = 0;
    // A zero limit skips the division and shows 0%. With the default rounding mode, 1 of 8 bytes
    // (12.5) gives 12%, and 3 of 8 (37.5) gives 38%.
    if (LimitBytes > 0)
        percent = std::nearbyint(double(UsedBytes) / double(LimitBytes) * 100.0); // halves to even
    return QString::number(qint64(percent)) + u'%';
}

int ShownHelpContext(int Context)
{
    // Apply this once per context: 999 stays 999 and 1000 becomes 2000, but a second pass would
    // give 3000.
    return Context >= 1000 ? Context + 1000 : Context;
}

QString HelpPageFile(const QString& HelpFolder, int ShownContext)
{
    return QDir(HelpFolder).filePath(QString::number(ShownContext) + QStringLiteral(".html"));
}

bool HelpInstalled(const QString& HelpFolder)
{
    return !HelpFolder.isEmpty() &&
           !QDir(HelpFolder).entryList({QStringLiteral("*.html")}, QDir::Files | QDir::Readable).isEmpty();
}

QString HelpPageToShow(const QString& HelpFolder, int ShownContext)
{
    // The context's own page wins over the index; if neither is a file, the result is an empty
    // string.
    for (const QString& page : {HelpPageFile(HelpFolder, ShownContext), QDir(HelpFolder).filePath(QStringLiteral("index.html"))})
        if (QFileInfo(page).isFile())
            return page;
    return {};
}

int LogoPanelWidth(QSize Logo, int PanelHeight)
{
    if (Logo.height() <= 0)
        return 0;
    return int(std::trunc(double(Logo.width()) / double(Logo.height()) * PanelHeight));
}

QRect LogoPaintRect(QSize Logo, QSize Client)
{
    if (Logo.height() <= 0)
        return QRect();
    // The 16 is the 8-pixel margin above and below. A 200x100 logo in a 300x66 client becomes
    // 100x50 at x 192, y 8.
    const int height = Client.height() - 16;
    const int width = int(std::trunc(double(Logo.width()) / double(Logo.height()) * height));
    return QRect(Client.width() - width - 8, 8, width, height);
}

TFlagSet ToggleViewOption(TFlagSet ViewOpts, int Tag)
{
    return ViewOpts ^ FlagBit(Tag);
}

QStringList DroppedFiles(const QMimeData* Data)
{
    QStringList files;
    if (!Data || !Data->hasUrls())
        return files;
    for (const QUrl& url : Data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

bool AcceptsAlbumDrop(const QStringList& Files, const std::function<bool(const QString& Extension)>& IsAlbumFile)
{
    for (const QString& file : Files) {
        // Only the part after the last dot counts, and one matching file accepts the whole drop.
        const QString suffix = QFileInfo(file).suffix();
        if (!suffix.isEmpty() && IsAlbumFile(u'.' + suffix))
            return true;
    }
    return false;
}

uint32_t InstalledDirectXVersion()
{
    return 0x80000u;
}

TMainFormProgress::TMainFormProgress(QProgressBar* Gauge) : TProgress(nullptr, TWithoutWindow{}), gauge_(Gauge) {}

int TMainFormProgress::GetPosition(int)
{
    return gauge_ ? gauge_->value() : 0;
}

void TMainFormProgress::SetPosition(int, int Value)
{
    if (!gauge_)
        return;
    gauge_->setValue(Value);
    // Paints at once, so the bar moves even while long work keeps the event loop waiting.
    gauge_->repaint();
}

int TMainFormProgress::GetMax(int)
{
    return gauge_ ? gauge_->maximum() : 0;
}

void TMainFormProgress::SetMax(int, int Value)
{
    if (gauge_)
        gauge_->setMaximum(Value);
}

void TMainFormProgress::Hide()
{
    if (gauge_)
        gauge_->hide();
}

void TMainFormProgress::Show()
{
    if (gauge_)
        gauge_->show();
}

bool TMainFormProgress::StepIt(int)
{
    if (gauge_) {
        gauge_->setValue(gauge_->value() + 1);
        gauge_->repaint();
    }
    return true;
}
