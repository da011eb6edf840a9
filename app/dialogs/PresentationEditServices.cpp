/*
 * Answers what the presentation editors ask of the user and converts coordinates between variants,
 * doubles and display text. ProgramEditServices hands out one shared object that forwards to the
 * dialog service, the category selection and the coordinate runner. That runner is a replaceable
 * function kept in CoordRunner, so a change through SetEditCoordDlgRunner takes effect at the next
 * EditCoords call. In the conversions a variant that is not numeric becomes not-a-number, and
 * not-a-number becomes Null.
 */
#include "app/dialogs/PresentationEditServices.h"

#include "app/dialogs/CoordDialogs.h"
#include "common/base/XValueText.h"
#include "controls/dialogs/SkinedMessageDlg.h"
#include "controls/media/MultimediaLib.h"
#include "model/DialogService.h"
#include "model/widgets/StructureDlg.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

namespace {

bool ProgramEditCoords(const QString& Title, double& Latitude, double& Longitude)
{
    return ExecuteEditCoordDlg(QApplication::activeWindow(), Title, Latitude, Longitude);
}

TEditCoordDlgRunner& CoordRunner()
{
    // Created on first use, so it is ready even if another unit asks for it during static
    // initialisation.
    static TEditCoordDlgRunner runner = ProgramEditCoords;
    return runner;
}

class TProgramEditServices : public TPresentationEditServices {
public:
    QString OpenFile(const QString& Title, const QString& Filter) override
    {
        bool readOnly = false;
        bool subFolders = false;
        int filterIndex = 0;
        QStringList files;
        if (!GetDialogService().OpenFileDialog(Title, Filter, QString(), QString(), 0, readOnly, subFolders,
                                               filterIndex, QString(), files)
            || files.isEmpty())
            return QString();
        return files.first();
    }
    bool EditCoords(const QString& Title, double& Latitude, double& Longitude) override
    {
        return CoordRunner()(Title, Latitude, Longitude);
    }
    bool SelectCategory(const QString& Caption, IOrvelaDatabase* Album, uint8_t Categories,
                        const TCategoryNodeData* Preselect, TCategoryNodeData& Chosen) override
    {
        TCategorySelection selection;
        // The selection gets its own copy of the node, so the caller's stays untouched.
        if (Preselect)
            selection.emplace_back(CopyCategoryNodeData(*Preselect));
        if (!SelectCategories(nullptr, Caption, 0, nullptr, 0, Album, Categories, coObjects, 1 << 2, selection,
                              (Categories & ccProjects) != 0)
            || selection.empty())
            return false;
        // Copied by value, since the selection ends with this method; on Cancel or an empty
        // selection Chosen is left alone.
        Chosen = *selection.front();
        return true;
    }
    void Message(const QString& Text) override
    {
        GetDialogService().MessageBox(Text, mtWarning, MsgDlgBtnBit(TMsgDlgBtn::OK), 0, 0);
    }
};

QString Degrees(const QString& Caption, double Value)
{
    const QLocale locale;
    // Formatted without the sign so that the padding lands between sign and digits: with a point
    // as separator, -8.5 gives "8.50000" with one integer digit, then "08.50000", then
    // "-08.50000". Two or more integer digits get no padding.
    QString number = locale.toString(std::fabs(Value), 'f', 5);
    const int integerDigits = number.indexOf(locale.decimalPoint());
    if (integerDigits >= 0 && integerDigits < 2)
        number.prepend(QString(2 - integerDigits, u'0'));
    if (Value < 0)
        number.prepend(u'-');
    return Caption + number + QChar(0x00B0);
}

} // namespace

TEditCoordDlgRunner SetEditCoordDlgRunner(TEditCoordDlgRunner Runner)
{
    TEditCoordDlgRunner previous = std::move(CoordRunner());
    // The moved-from function must be replaced at once. An empty Runner becomes ProgramEditCoords,
    // because calling an empty std::function throws.
    CoordRunner() = Runner ? std::move(Runner) : TEditCoordDlgRunner(ProgramEditCoords);
    return previous;
}

TPresentationEditServices& ProgramEditServices()
{
    static TProgramEditServices services;
    return services;
}

bool HasCoordinates(const Variant& Latitude, const Variant& Longitude)
{
    return VarIsNumeric(Latitude) && VarIsNumeric(Longitude);
}

QString CoordinatesText(const Variant& Latitude, const Variant& Longitude)
{
    // One missing value of the pair is enough for the placeholder text; half a coordinate is not
    // shown.
    if (!HasCoordinates(Latitude, Longitude))
        return QStringLiteral("[No coordinates assigned]");
    return Degrees(QStringLiteral("Latitude: "), Latitude.AsDouble()) + u'\n'
        + Degrees(QStringLiteral("Longitude: "), Longitude.AsDouble());
}

Variant CoordinateValue(double Value)
{
    return std::isnan(Value) ? Variant::Null() : Variant(Value);
}

double CoordinateNumber(const Variant& Value)
{
    return VarIsNumeric(Value) ? Value.AsDouble() : std::nan("");
}

QString AudioFileFilter()
{
    const QString definitions = QCoreApplication::applicationDirPath() + QStringLiteral("/dscodecs.dat");
    try {
        // The definitions are optional: no formats, or an Exception while loading, leads to the
        // fixed list at the end.
        TFileFormats formats(mkAudio, mdPlayback);
        if (QFileInfo::exists(definitions))
            formats.LoadDefinitions(definitions);
        if (formats.GetCount() > 0)
            return formats.GetFilter(true);
    } catch (const Exception&) {
        // An unreadable file leaves the plain list.
    }
    return QStringLiteral("Audio files (*.mp3, *.ogg, *.wav)|*.mp3;*.ogg;*.wav|All files (*.*)|*.*");
}
