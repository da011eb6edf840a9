// DXF drawings for the CAD readers, read by the vector library's DXF parser: its layers are
// the lists the parser makes per DXF layer, and drawing is the vector list's own.

#include "kartiva/mapmodules/cad/MapModuleCAD.h"

#include "kartiva/vectorintf/Strovia_TLB.h"
#include "platform/cad/CadDrawing.h"
#include "platform/com/ComObj.h"

#include <QPainter>

#include <cmath>
#include <mutex>

namespace {

constexpr int32_t DXFFileType = 2;

// Until a load succeeds list_ is null; the corners are then zero, the layer names empty, and Draw
// stops after the background.
class TDxfDrawing : public platform::cad::Drawing {
public:
    void LoadFromFile(const QString& FileName) override
    {
        // Errors of the COM library leave here as ECadError, so callers deal with one error type
        // for drawings.
        try {
            const ComPtr<IVectorList> List = CreateComObjectAs<IVectorList>(CLSID_VectorList);
            List->ReadVectorFile(FileName, DXFFileType, 0, 0, 1);
            // A file that parses but yields no layers counts as a failure. The test comes before
            // list_ is assigned, so such a file leaves the earlier list in place.
            if (List->Get_Count() == 0)
                throw Exception(QStringLiteral("%1 holds no drawing").arg(FileName));
            list_ = List;
            style_ = CreateComObjectAs<IVectorObjectStyle>(CLSID_VectorObjectStyle);
            style_->SetDefaultValues(vosDXF);
        } catch (const Exception& E) {
            throw platform::cad::ECadError(E.Message());
        }
    }
    // Drawing units, Y growing upwards: the top left and the bottom right corner.
    platform::cad::Point3 FirstCorner() const override
    {
        const TDoubleRect B = Box();
        return {B.Left, B.Top, 0};
    }
    platform::cad::Point3 SecondCorner() const override
    {
        const TDoubleRect B = Box();
        return {B.Right, B.Bottom, 0};
    }
    QStringList Layers() const override
    {
        QStringList Names;
        for (int i = 0; list_ && i < list_->Get_Count(); ++i)
            Names << Layer(i)->Get_Name();
        return Names;
    }
    void Draw(QPainter& Painter, const QRectF& Rect) const override
    {
        FillBackground(Painter, Rect);
        if (!list_)
            return;
        // Visibility is held by the base class, so it is handed to the list's layers again before
        // each drawing; otherwise a changed selection would not show.
        for (int i = 0; i < list_->Get_Count(); ++i)
            Layer(i)->Set_DrawVisible(LayerVisible(i));
        // Edges are rounded, not the size, so neighbouring rectangles keep a common edge: 10.4 to
        // 20.6 becomes 10 to 21.
        const TIntegerRect Dest{int32_t(std::lround(Rect.left())), int32_t(std::lround(Rect.top())),
                                int32_t(std::lround(Rect.right())), int32_t(std::lround(Rect.bottom()))};
        // The painter travels as a plain integer handle, so it must stay alive for the whole call.
        list_->Draw(Box(), reinterpret_cast<intptr_t>(&Painter), Dest, 1, style_.Get());
    }

private:
    TDoubleRect Box() const { return list_ ? list_->Get_BoundingBox() : TDoubleRect{}; }
    ComPtr<IVectorList> Layer(int Index) const
    {
        ComPtr<IVectorList> L;
        // An entry that is not itself a list makes OleCheck raise. On success the ComPtr takes
        // over the reference that QueryInterface added.
        OleCheck(list_->Get_VectorObject(Index)->QueryInterface(IVectorList::IID,
                                                                reinterpret_cast<void**>(L.ReleaseAndGetAddressOf())));
        return L;
    }

    ComPtr<IVectorList> list_;
    ComPtr<IVectorObjectStyle> style_;
};

} // namespace

void InstallCADDrawingKinds()
{
    // The registration runs once per process, however many modules are created.
    static std::once_flag Once;
    std::call_once(Once, [] {
        platform::cad::RegisterDrawingKind(QStringLiteral("DXF"),
                                           [] { return std::unique_ptr<platform::cad::Drawing>(new TDxfDrawing); });
    });
}
