/*
 * Loads the skin the user chose, or the default one, and fills the image lists with icon strips.
 * LoadSkin opens the library and tries the choice; if that throws an Exception, it loads the
 * default skin and then reports the failure. LoadSkinPackage accepts a bare stored skin or a ZIP
 * whose skin.xml names the members, and reads a ZIP completely before it changes the skin data or
 * a list. Built-in and default skins get their strips from the desktop's icon theme, with a
 * fallback picture for each icon the theme lacks; a package file brings its own.
 */
#include "controls/skin/SkinLoader.h"

#include "common/graphics/KorGraphics.h"
#include "controls/skin/ImageListAccess.h"
#include "platform/xml/XmlDom.h"
#include "platform/zip/ZipArchive.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>

#include <array>
#include <map>
#include <optional>

namespace {

// A static inside the function is built on first use, so the handler can be set whatever the order
// in which files are initialised. While it is empty, messages go to a message box.
TSkinMessageProc& MessageProc()
{
    static TSkinMessageProc proc;
    return proc;
}

void ShowSkinMessage(const QString& text)
{
    if (MessageProc()) {
        MessageProc()(text);
        return;
    }
    QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Warning"), text);
}

// The second signature starts an archive without members, which then fails for want of skin.xml. A
// loadable stored skin is never mistaken for a ZIP: it begins with a version of at most 3, while
// these bytes read as a number far above that.
bool IsZip(const QByteArray& data)
{
    return data.startsWith("PK\x03\x04") || data.startsWith("PK\x05\x06");
}

QByteArray ReadWholeStream(TStream* Stream)
{
    // The size is checked before the buffer is allocated. Reading starts at position 0, wherever
    // the caller left the stream.
    const int64_t size = Stream->Size();
    if (size > MaxSkinPackageSize)
        throw ESkinError(QStringLiteral("The skin package is too large"));
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    Stream->SetPosition(0);
    Stream->ReadBuffer(data.data(), size);
    return data;
}

// One member by its exact name, refused when missing or larger than Cap.
QByteArray ReadMember(const platform::zip::ZipReader& zip, const std::map<QString, qint64>& sizes,
                      const QString& name, qint64 cap)
{
    const auto it = sizes.find(name);
    if (name.isEmpty() || it == sizes.end())
        throw ESkinError(QStringLiteral("The skin package holds no member \"%1\"").arg(name));
    // The listed size is tested before anything is unpacked, and the real size again afterwards,
    // because the two need not agree.
    if (it->second > cap)
        throw ESkinError(QStringLiteral("The member \"%1\" of the skin package is too large").arg(name));
    QByteArray data = zip.Read(name);
    if (data.size() > cap)
        throw ESkinError(QStringLiteral("The member \"%1\" of the skin package is too large").arg(name));
    return data;
}

TXspCompressedStoredSkin StoredSkinFrom(const QByteArray& data)
{
    TMemoryStream mem(data);
    TXspCompressedStoredSkin stored;
    // The reader takes an 8-byte header, so shorter data is not handed to it. Short data, a
    // version above 3 and a length of 0 all leave the skin empty and end in the same error.
    if (data.size() >= 8)
        stored.LoadFromStream(&mem);
    if (stored.IsEmpty())
        throw ESkinError(QStringLiteral("The data is no skin of a known version"));
    return stored;
}

// A copy of the skin data, decoded; so a broken skin is found before anything changes.
void CheckDecodes(const TspCompressedStoredSkin& stored)
{
    // The probe has no bound widgets, so decoding into it restyles nothing on screen.
    TspSkinData probe;
    probe.LoadCompressedStoredSkin(stored);
}

// The order is that of the image lists: attribute i names the strip for list i.
const char* const IconAttributes[5] = {"Icons16", "Icons32", "MessageDlg", "FileDlg", "FileDlgSF"};

struct IconEntry {
    const char* name;
    int fallback; // cell of the fallback strip
};

// Strip cell -> icon of the desktop theme. The cells are the program's own icon numbers
// (a skin package's strip holds its pictures at the same places); numbers the program does
// not use show a neutral picture.
constexpr int CommandIconCount = 152;
const std::array<IconEntry, CommandIconCount> CommandIcons = [] {
    // Every cell first gets the neutral picture, then the listed ones are overwritten; cell 2,
    // which is not listed, keeps it. Cell numbers are not checked against the array, so they must
    // stay below CommandIconCount.
    std::array<IconEntry, CommandIconCount> t{};
    t.fill({"image-x-generic", 0});
    const std::pair<int, IconEntry> used[] = {
        {0, {"folder-open", 1}},          {1, {"edit-find", 7}},
        {4, {"help-faq", 3}},             {6, {"preferences-system-search", 7}},
        {7, {"help-contents", 3}},        {12, {"go-previous", 7}},
        {13, {"go-next", 7}},             {14, {"folder", 1}},
        {16, {"document-properties", 2}}, {18, {"folder-documents", 1}},
        {23, {"media-optical", 6}},       {24, {"text-x-generic", 0}},
        {29, {"mark-location", 7}},       {30, {"go-jump", 7}},
        {33, {"applications-internet", 7}}, {34, {"package-x-generic", 1}},
        {35, {"folder-pictures", 1}},     {38, {"document-open-recent", 1}},
        {44, {"view-fullscreen", 7}},     {47, {"preferences-system", 2}},
        {49, {"user-trash", 5}},          {55, {"process-stop", 5}},
        {56, {"emblem-default", 2}},      {60, {"media-playback-start", 7}},
        {61, {"media-playback-pause", 7}}, {62, {"media-playback-stop", 7}},
        {65, {"x-office-presentation", 0}}, {69, {"list-add", 7}},
        {70, {"insert-image", 0}},        {75, {"preferences-desktop-theme", 2}},
        {78, {"folder-visiting", 1}},     {81, {"camera-photo", 6}},
        {82, {"edit-clear", 5}},          {86, {"document-page-setup", 0}},
        {87, {"go-first", 7}},            {88, {"go-last", 7}},
        {92, {"edit-undo", 7}},           {93, {"edit-redo", 7}},
        {95, {"system-file-manager", 1}}, {111, {"starred", 2}},
        {126, {"document-save-as", 0}},   {130, {"document-page-setup", 0}},
        {132, {"document-print", 0}},     {133, {"document-send", 0}},
        {135, {"document-new", 0}},       {136, {"document-open", 1}},
        // The picture and map tool bars of the album window.
        {137, {"zoom-in", 7}},            {138, {"zoom-out", 7}},
        {139, {"zoom-fit-best", 7}},      {140, {"zoom-original", 7}},
        {141, {"view-grid-symbolic", 0}}, {142, {"image-x-generic", 0}},
        {143, {"view-dual-symbolic", 0}}, {144, {"view-list-symbolic", 0}},
        {145, {"view-sort-ascending", 7}}, {146, {"view-continuous-symbolic", 0}},
        {147, {"emblem-photos", 0}},      {148, {"document-revert", 0}},
        {149, {"find-location-symbolic", 7}}, {150, {"emblem-web", 6}},
        {151, {"list-remove", 7}},
    };
    for (const auto& [cell, entry] : used)
        t[size_t(cell)] = entry;
    return t;
}();
// The message box's order: information, confirmation, warning, error.
const IconEntry MessageIcons[] = {
    {"dialog-information", 2}, {"dialog-question", 3}, {"dialog-warning", 4}, {"dialog-error", 5}};
// As in the arrays before and after this one, the position is the cell number. Inserting an entry
// in the middle would move all later pictures to other cells.
const IconEntry FileDlgIcons[] = {
    {"go-up", 7},           {"folder-new", 1},         {"view-list-icons", 7}, {"view-list-details", 7},
    {"folder", 1},          {"text-x-generic", 0},     {"image-x-generic", 0}, {"edit-delete", 5}};
const IconEntry SpecialFolderIcons[] = {
    {"user-desktop", 6}, {"folder-documents", 1}, {"folder-pictures", 1}, {"computer", 6},
    {"network-workgroup", 6}};

// The tables have static storage, so the returned pointer stays valid. The last strip leaves the
// switch and is answered below, which gives every path a return value.
std::pair<const IconEntry*, int> IconTable(TSkinIconStrip strip)
{
    switch (strip) {
    case TSkinIconStrip::Commands:
        return {CommandIcons.data(), int(CommandIcons.size())};
    case TSkinIconStrip::MessageDlg:
        return {MessageIcons, int(std::size(MessageIcons))};
    case TSkinIconStrip::FileDlg:
        return {FileDlgIcons, int(std::size(FileDlgIcons))};
    case TSkinIconStrip::FileDlgSpecialFolders:
        break;
    }
    return {SpecialFolderIcons, int(std::size(SpecialFolderIcons))};
}

// Strips and cell sizes the library's skins give image lists 0 to 4.
const struct {
    TSkinIconStrip strip;
    int size;
} LibraryStrips[5] = {{TSkinIconStrip::Commands, 16},
                      {TSkinIconStrip::Commands, 32},
                      {TSkinIconStrip::MessageDlg, 32},
                      {TSkinIconStrip::FileDlg, 16},
                      {TSkinIconStrip::FileDlgSpecialFolders, 32}};

// Through PNG, as a package's strips come: the picture keeps its alpha.
std::unique_ptr<TKorGraphic> GraphicFromImage(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    TMemoryStream stream(png);
    auto g = TKorGraphic::Create();
    g->LoadFromStream(&stream);
    g->CompleteLoading();
    return g;
}

// Cells as large as the list's images (the table's size for a list without size).
void SetLibraryStrips(const TSkinImageLists& lists)
{
    for (int i = 0; i < 5; ++i) {
        TXImageList* list = lists[size_t(i)];
        if (!list)
            continue;
        // A list with a height of 24 gets 24-pixel cells; list 0 without a height gets 16.
        const int size = ImageListHeight(list) > 0 ? ImageListHeight(list) : LibraryStrips[i].size;
        SetSkinStrip(list, GraphicFromImage(BuildThemeIconStrip(LibraryStrips[i].strip, size)));
    }
}

// The library's strips are set last and so replace any that the package itself brought. A missing
// default skin raises ESkinError, which LoadSkin does not catch.
void LoadDefaultSkin(const TSkinLibrary& library, const TSkinImageLists& lists, TspSkinData* skinData)
{
    const std::optional<QByteArray> data = library.LoadRawData(DefaultSkinResource);
    if (!data)
        throw ESkinError(QStringLiteral("The skin library holds no default skin"));
    TMemoryStream stream(*data);
    LoadSkinPackage(&stream, skinData, lists);
    SetLibraryStrips(lists);
}

} // namespace

// ---------------------------------------------------------------------------------------

void SetSkinMessageProc(TSkinMessageProc Proc)
{
    MessageProc() = std::move(Proc);
}

// Handle is overwritten in either case; after a failure it is null and whatever library it held is
// closed.
bool OpenSkinLibrary(TSkinLibraryHandle& Handle)
{
    Handle = OpenSkinLibraryInstance();
    return Handle != nullptr;
}

void ListBuiltInSkins(TSkinNameList& Strings)
{
    // The library is opened before the list is cleared, so the list keeps its entries when no
    // library can be opened.
    TSkinLibraryHandle library;
    if (!OpenSkinLibrary(library))
        return;
    Strings.Clear();
    // The first empty string ends the list, so the names must be numbered without gaps. String 12
    // is stored with number 2, the same index LoadSkin uses for resource 1012.
    for (int id = SkinNameStringBase;; ++id) {
        const QString name = library->LoadStringResource(id).left(255);
        if (name.isEmpty())
            break;
        Strings.Names << name;
        Strings.Objects << id - SkinNameStringBase;
    }
}

void LoadSkinPackage(TStream* Stream, TspSkinData* SkinData, const TSkinImageLists& ImageLists)
{
    const QByteArray data = ReadWholeStream(Stream);
    if (!IsZip(data)) {
        // A bare stored skin carries no strips, so the image lists stay as they are.
        const TXspCompressedStoredSkin stored = StoredSkinFrom(data);
        SkinData->LoadCompressedStoredSkin(stored);
        return;
    }

    // A ZIP archive must be a whole package; it is not read as a stored skin. It is read
    // where it is, in memory: no copy of it lands in the temporary folder.
    TXspCompressedStoredSkin stored;
    // Strips wait here until all of them are loaded. If the last one is missing or broken, neither
    // the skin data nor any list has been touched.
    std::array<std::unique_ptr<TKorGraphic>, 5> strips;
    {
        const platform::zip::ZipReader zip =
            platform::zip::ZipReader::FromMemory(data, QStringLiteral("skin package"));
        // Folders are left out, so a member name that points to one is refused as missing. For a
        // name listed twice the later size counts.
        std::map<QString, qint64> sizes;
        for (const platform::zip::ZipEntryInfo& e : zip.Entries())
            if (!e.IsDirectory)
                sizes[e.Name] = e.Size;

        const platform::xml::XmlDocument doc =
            platform::xml::XmlDocument::Parse(ReadMember(zip, sizes, QStringLiteral("skin.xml"), MaxSkinXmlSize),
                                              QStringLiteral("skin.xml"));
        const platform::xml::XmlElement root = doc.Root();
        const QString skinMember = root.FirstChild(QStringLiteral("SkinFile")).Attribute(QStringLiteral("FileName"));
        // The cap applies to the compressed data alone; the extra 8 bytes make room for the
        // version and length in front of it.
        stored = StoredSkinFrom(ReadMember(zip, sizes, skinMember, MaxCompressedSkinSize + 8));
        CheckDecodes(stored);

        const platform::xml::XmlElement icons = root.FirstChild(QStringLiteral("Icons"));
        for (int i = 0; i < 5; ++i) {
            // A list that is null or has no attribute is passed over and keeps its pictures. An
            // attribute that is present must name a member, or the whole package is refused.
            if (!ImageLists[size_t(i)] || icons.IsNull() || !icons.HasAttribute(QLatin1String(IconAttributes[i])))
                continue;
            const QString member = icons.Attribute(QLatin1String(IconAttributes[i]));
            TMemoryStream mem(ReadMember(zip, sizes, member, MaxSkinIconStripSize));
            auto strip = TKorGraphic::Create();
            strip->LoadFromStream(&mem);
            strip->CompleteLoading(); // the stream goes away next
            strips[size_t(i)] = std::move(strip);
        }
    }
    // From here on things change. The skin goes first, so slots connected directly to SkinChanged
    // run while the image lists still hold their old strips.
    SkinData->LoadCompressedStoredSkin(stored);
    for (int i = 0; i < 5; ++i)
        if (strips[size_t(i)])
            SetSkinStrip(ImageLists[size_t(i)], std::move(strips[size_t(i)]));
}

void LoadSkin(uint8_t Kind, int Index, const QString& FileName, const TSkinImageLists& ImageLists,
              TspSkinData* SkinData)
{
    // The library is needed even for a skin file, as the default skin must be at hand. When it
    // cannot be opened, the current skin stays and no message is shown.
    TSkinLibraryHandle library;
    if (!OpenSkinLibrary(library))
        return;

    // Also tells whether to show a message: it stays empty for an unknown kind or a negative
    // index, and these load the default skin silently.
    QString chosen; // names the user's choice for the message
    QString failure;
    if (Kind == SkinKindBuiltIn && Index >= 0) {
        try {
            // Index 3 is resource 1013. A number past the last skin has no data and is handled
            // like any other failed load.
            const std::optional<QByteArray> data = library->LoadRawData(BuiltInSkinResourceBase + Index);
            if (!data)
                throw ESkinError(QStringLiteral("The skin library holds no skin %1").arg(Index));
            TMemoryStream stream(*data);
            LoadSkinPackage(&stream, SkinData, ImageLists);
            SetLibraryStrips(ImageLists);
            return;
        } catch (const Exception& e) {
            const QString name = library->LoadStringResource(SkinNameStringBase + Index);
            chosen = name.isEmpty() ? QString::number(Index) : name;
            failure = e.Message();
        }
    } else if (Kind == SkinKindFile) {
        try {
            // The suffix decides the reader, in upper or lower case: "skn" is read as a package or
            // stored skin, anything else as a plain JSON description, which brings no icon strips.
            if (QFileInfo(FileName).suffix().compare(QLatin1String("skn"), Qt::CaseInsensitive) == 0) {
                TFileStream stream(FileName, fmOpenRead);
                LoadSkinPackage(&stream, SkinData, ImageLists);
            } else {
                SkinData->LoadFromFile(FileName);
            }
            return;
        } catch (const Exception& e) {
            chosen = QDir::toNativeSeparators(FileName);
            failure = e.Message();
        }
    }
    // Loaded before the message, as a message box blocks and the windows behind it should already
    // have a usable skin. An exception from here goes to the caller, and the message is then not
    // shown.
    LoadDefaultSkin(*library, ImageLists, SkinData);
    if (!chosen.isEmpty())
        ShowSkinMessage(QStringLiteral("The skin \"%1\" cannot be loaded: %2\nThe default skin is used instead.")
                            .arg(chosen, failure));
}

// ---------------------------------------------------------------------------------------
// Icon strips

QStringList SkinIconNames(TSkinIconStrip Strip)
{
    // Entry i belongs to cell i, so command cells without an icon of their own repeat the neutral
    // name.
    QStringList names;
    const auto [table, count] = IconTable(Strip);
    for (int i = 0; i < count; ++i)
        names << QLatin1String(table[i].name);
    return names;
}

void UseDesktopIconTheme()
{
    // Without a desktop naming an icon theme only the bare fallback theme is searched, which
    // holds almost none of the tool bars' icons.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QStringList paths = QIcon::themeSearchPaths();
    const QString home = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList data = qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts);
    // These two folders stand in when the variable is unset or empty. The user's own data folder
    // is put in front, so its icons are searched before the shared ones.
    if (data.isEmpty())
        data = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    data.prepend(qEnvironmentVariable("XDG_DATA_HOME", home));
    bool added = false;
    for (const QString& folder : data) {
        // cleanPath makes "/usr/share/" and "/usr/share" give the same "/usr/share/icons", so the
        // test below recognises a folder that is already listed.
        const QString icons = QDir::cleanPath(folder + QStringLiteral("/icons"));
        if (!paths.contains(icons) && QFileInfo(icons).isDir()) {
            paths << icons;
            added = true;
        }
    }
    if (added)
        QIcon::setThemeSearchPaths(paths);
}

// Q_INIT_RESOURCE does not work inside a namespace, so this function is static and stands between
// the two unnamed ones.
static void InitFallbackIcons()
{
    // The resource lives in a static library: it must be registered by hand.
    Q_INIT_RESOURCE(FallbackIcons);
}

namespace {

// An icon can yield a pixmap that is not null and yet fully transparent, so the pixels are tested.
// The conversion makes each pixel one QRgb, and the scan ends at the first that is not
// transparent.
bool ShowsSomething(const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return false;
    const QImage img = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x]) > 0)
                return true;
    }
    return false;
}

} // namespace

QImage BuildThemeIconStrip(TSkinIconStrip Strip, int Size)
{
    // Loaded once and kept. The resource must be registered before the image is read, or the path
    // would not be found.
    static const QImage fallback = [] {
        InitFallbackIcons();
        return QImage(QStringLiteral(":/controls/skin/fallback-icons.png"));
    }();
    const auto [table, count] = IconTable(Strip);
    // All cells lie in one row: the 152 command icons at size 16 make a strip of 2432 by 16
    // pixels.
    QImage strip(Size * count, Size, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < count; ++i) {
        const QRect cell(i * Size, 0, Size, Size);
        const QIcon icon = QIcon::fromTheme(QLatin1String(table[i].name));
        const QPixmap pm = icon.isNull() ? QPixmap() : icon.pixmap(QSize(Size, Size));
        if (ShowsSomething(pm)) {
            // Qt may return a pixmap smaller than asked for; it is stretched to fill the cell,
            // which is why smooth scaling is on.
            p.drawPixmap(cell, pm);
        } else {
            const int fh = fallback.height();
            // Cells of the fallback image are squares as wide as the image is high. With a height
            // of 32, picture 7 would start at x = 224.
            p.drawImage(cell, fallback, QRect(table[i].fallback * fh, 0, fh, fh));
        }
    }
    p.end();
    return strip.convertToFormat(QImage::Format_ARGB32);
}
