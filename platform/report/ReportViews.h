#pragma once
// The engine's views: the common base of everything drawn on a page, the memo with its
// expressions, the line, the shape and the engine's own picture. A module's views derive
// from View, register in the ObjectRegistry and draw through whatever they like on the
// painter they are given (the graphics engine's canvas made on it, for the module's
// picture and map objects).

#include "platform/report/ReportClasses.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>

class QPainter;

namespace platform::report {

class PreparedPage;

class View : public Component {
public:
    ComponentKind Kind() const override { return ComponentKind::View; }

    // Relative to the band in a template, absolute on the page in a prepared page.
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
    bool Visible = true;
    bool Printable = true;
    ReportFrame Frame;
    Color FillColor = ColorNone; // property "Color"
    QString DataSetName;         // property "DataSet": the dataset's user name
    QString DataField;
    QString OnBeforePrint; // script procedure (Sender: TfrxComponent)
    // The prepared page a copy was placed on (views that show what others on their page
    // show look them up there); null in a template.
    const PreparedPage* PreparedOn = nullptr;

    // Runs on the copy that goes onto a prepared page, with the datasets on their current
    // rows: fetches what the view shows (the memo's evaluated text, a field's picture).
    virtual void GetData(Report& report);
    // The height the copy needs for its content (a stretching memo); its own otherwise.
    virtual double StretchedHeight() const { return Height; }
    // Draws the view with X = Left * ScaleX + OffsetX, Y = Top * ScaleY + OffsetY and the
    // size scaled alike, in device pixels of the painter. Const and free of shared state:
    // the pages of a prepared report are drawn on several threads at once.
    virtual void Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const;

    QRectF DeviceRect(double scaleX, double scaleY, double offsetX, double offsetY) const;

protected:
    explicit View(QString className) : Component(std::move(className)) {}
    View(const View&) = default;
    // The fill colour over the rectangle (nothing for ColorNone).
    void DrawBackground(QPainter& canvas, const QRectF& rect) const;
    // The frame's sides with its colour, width (scaled) and style.
    void DrawFrame(QPainter& canvas, const QRectF& rect, double scaleX, double scaleY) const;
};

enum class HAlign { Left, Right, Center, Block };
enum class VAlign { Top, Bottom, Center };
enum class BrushStyle { Solid, Clear, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };
enum class StretchMode { None, ActualHeight };

// Text with "[...]" expressions: field references Dataset."Field", the report's script
// expressions and the variables Page#, TotalPages#, Date and Time.
class MemoView : public View {
public:
    MemoView() : View(QStringLiteral("TfrxMemoView")) {}
    std::unique_ptr<Component> Clone() const override { return std::make_unique<MemoView>(*this); }

    QString Text;
    ReportFont Font;
    HAlign HorzAlign = HAlign::Left;
    VAlign VertAlign = VAlign::Top;
    bool WordWrap = true;
    int Rotation = 0; // degrees, counter-clockwise
    BrushStyle Brush = BrushStyle::Solid;
    bool AllowHTMLTags = false; // <b> <i> <u> <s> <sub> <sup> <font color="...">
    bool AllowExpressions = true;
    double GapX = 2;
    double GapY = 1;
    StretchMode Stretch = StretchMode::None;

    // Text := the text with its expressions evaluated (or the data field's value).
    void GetData(Report& report) override;
    double StretchedHeight() const override;
    void Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const override;

    // Whether the text carries markup the exports cannot write as plain text.
    bool HasMarkup() const;
    // The text as shown: markup removed when tags are allowed.
    QString PlainText() const;
    // The shown text broken into lines as the memo wraps it at its width (one entry per
    // line), for the exports that write text themselves.
    QStringList WrappedLines() const;
    // The same lines in one text: the text's own line breaks stay "\n", lines the memo broke
    // inside a paragraph are joined by U+2028, so block alignment knows each paragraph's end.
    QString WrappedText() const;
    // Height of the laid-out text without the gaps, in pixels.
    double TextHeight() const;

protected:
    // A module's text view of its own class.
    explicit MemoView(QString className) : View(std::move(className)) {}
};

class LineView : public View {
public:
    LineView() : View(QStringLiteral("TfrxLineView")) {}
    std::unique_ptr<Component> Clone() const override { return std::make_unique<LineView>(*this); }
    // From (Left, Top) to (Left + Width, Top + Height) in the frame's colour, width and style.
    void Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const override;
};

enum class ShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };

// Filled with the colour, outlined with the frame's colour and width.
class ShapeView : public View {
public:
    ShapeView() : View(QStringLiteral("TfrxShapeView")) {}
    std::unique_ptr<Component> Clone() const override { return std::make_unique<ShapeView>(*this); }

    ShapeKind Shape = ShapeKind::Rectangle;
    int Curve = 2; // rounded rectangle: corner radius Curve * 5, or min(width, height) / 8 for 0

    double CornerRadius() const;
    void Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const override;
};

// The engine's own picture: a picture kept in the template or read from a blob field.
class PictureView : public View {
public:
    PictureView() : View(QStringLiteral("TfrxPictureView")) {}
    std::unique_ptr<Component> Clone() const override { return std::make_unique<PictureView>(*this); }

    bool Stretched = true;
    bool KeepAspectRatio = true;
    bool Center = false;

    // The encoded picture (PNG, JPEG, ...); EReportError for bytes that are no picture or
    // a picture beyond the engine's size limit. Empty bytes clear it.
    void SetPictureData(const QByteArray& data);
    const QByteArray& PictureData() const { return data_; }
    const QImage& Picture() const { return image_; }

    void GetData(Report& report) override;
    void Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const override;

private:
    QByteArray data_;
    QImage image_;
};

// The registry entries of the views above and of their base "TfrxView".
void RegisterViewClasses(ObjectRegistry& registry);

} // namespace platform::report
