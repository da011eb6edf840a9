#pragma once
// Reading DXF drawings in their ASCII form into a vector list. Only the ENTITIES section
// is interpreted, and of it LINE, POINT, CIRCLE, ARC, SOLID, POLYLINE (with VERTEX and
// SEQEND) and TEXT; everything else is read over. Each layer becomes a nested list named
// after the layer (layer names compared without regard to case); colour indexes and
// thicknesses become properties of the objects' own styles. The CAD drawing reader uses
// the same parser.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TVectorListImpl;
class TVectorObjectImpl;

extern const char* const SDXFParserError;      // "ParserFehler!"
extern const char* const SDXFFileNotFound;     // "Specified file does not exist"
extern const char* const SDXFDefaultLayer;     // "DEFAULTDXFIMPORTLAYER"

// The colour value (0x00BBGGRR) of colour index 1 to 255; -1 for any other index.
int32_t DXFColor(int32_t index);

class TDXFParser {
public:
    explicit TDXFParser(TVectorListImpl* target);
    ~TDXFParser();
    TDXFParser(const TDXFParser&) = delete;
    TDXFParser& operator=(const TDXFParser&) = delete;

    // Reads the file (EFOpenError when it cannot be opened) and parses it.
    void ParseFile(const QString& fileName, double offsetX, double offsetY);
    // Parses a DXF text. On success the layer lists are added to the target list in the
    // order their first entity appeared; a malformed text, or one that ends before its
    // "EOF" pair, raises "ParserFehler!" and the target receives nothing.
    void ParseText(const QByteArray& text, double offsetX, double offsetY);

private:
    struct TValues {
        int32_t Code = 0;
        int32_t Int = 0;
        double Float = 0;
        QString Text;
    };
    struct TLayer {
        std::unique_ptr<TVectorListImpl> List;
    };
    struct TEntity; // the settings every entity shares

    [[noreturn]] static void Fail();
    bool ReadLine(QByteArray& line);
    void ReadPair();
    int32_t NextCode() const { return hasNext_ ? next_.Code : -1; }
    void SkipEntity();
    void ParseSection();
    void SkipSection();
    void ParseEntities();
    bool Common(TEntity& entity);
    double X() const { return cur_.Float + offsetX_; }
    double Y() const { return cur_.Float + offsetY_; }
    void ParseLine();
    void ParsePoint();
    void ParseCircle();
    void ParseSolid();
    void ParseTextEntity();
    void ParsePolyline();
    void Finish(std::unique_ptr<TVectorObjectImpl> obj, const TEntity& entity, int colourProperty,
                int colourProperty2, int sizeProperty);
    void AddToLayer(const QString& layer, std::unique_ptr<TVectorObjectImpl> obj);

    TVectorListImpl* target_;
    const QByteArray* text_ = nullptr;
    qsizetype pos_ = 0;
    double offsetX_ = 0;
    double offsetY_ = 0;
    TValues cur_;
    TValues next_;
    bool hasNext_ = false;
    std::vector<TLayer> layers_;
    QHash<QString, std::size_t> layerIndex_;
};

// Raises EOleException "Specified file does not exist" (E_UNEXPECTED, source
// "ReadDXFFile") for a missing file; otherwise parses it into list.
void ReadDXFFile(TVectorListImpl& list, const QString& fileName, double offsetX, double offsetY);
