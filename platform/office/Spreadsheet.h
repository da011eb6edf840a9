#pragma once
// One sheet of cells on a grid of columns and rows of given sizes, with merged ranges,
// numeric cells, cell styles, page breaks before rows and pictures anchored to cells,
// written as an Office Open XML workbook or an OpenDocument spreadsheet. Pictures go into
// the package as they are added; the sheet itself is written at Close.

#include "platform/office/Office.h"

#include <QHash>

#include <vector>

namespace platform::office {

struct CellBorders {
    bool Top = false, Right = false, Bottom = false, Left = false;
    Stroke Line;
    bool Any() const { return Top || Right || Bottom || Left; }
};

struct CellStyle {
    TextStyle Text;
    std::optional<QRgb> Fill;
    CellBorders Borders;
    friend bool operator==(const CellStyle& a, const CellStyle& b);
};

struct SheetCell {
    int Row = 0, Column = 0; // 0-based
    int RowSpan = 1, ColumnSpan = 1;
    QString Text;
    std::optional<double> Number; // a numeric cell, shown as Text by the reader's format
    CellStyle Style;
};

enum class SpreadsheetFormat { Xlsx, Ods };

class SpreadsheetWriter {
public:
    SpreadsheetWriter(const QString& fileName, SpreadsheetFormat format, const QString& creator);
    ~SpreadsheetWriter();
    SpreadsheetWriter(const SpreadsheetWriter&) = delete;
    SpreadsheetWriter& operator=(const SpreadsheetWriter&) = delete;

    std::vector<double> ColumnWidths; // points
    std::vector<double> RowHeights;   // points
    std::vector<int> PageBreaks;      // rows that begin a new page
    QString SheetName = QStringLiteral("Report");
    // The paper the sheet prints on (points), without margins, header or footer; the
    // columns are fitted to its width.
    double PageWidth = 595.5;
    double PageHeight = 842.25;

    // Cells may come in any order; a cell covered by an earlier one's range is refused.
    void AddCell(SheetCell cell);
    // A picture whose top-left corner lies in the cell, offset within it, of a size.
    void AddPicture(int row, int column, double offsetX, double offsetY, double width, double height,
                    const QByteArray& data);
    void Close();

    // Whole numbers and decimals (point or comma) as numbers; anything else none.
    static std::optional<double> NumberOf(const QString& text);

private:
    struct Picture {
        int Row, Column;
        double OffsetX, OffsetY, Width, Height;
        QString Name;
        PictureType Type;
    };
    void CloseXlsx();
    void CloseOds();

    Package package_;
    SpreadsheetFormat format_;
    QString creator_;
    std::vector<SheetCell> cells_;
    std::vector<Picture> pictures_;
    QHash<quint64, int> owner_; // row << 32 | column: index into cells_
};

} // namespace platform::office
