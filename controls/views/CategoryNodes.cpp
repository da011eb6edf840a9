#include "controls/views/CategoryNodes.h"


TCategoryNodeData* NewCategoryNodeData(uint8_t Kind, uint8_t NodeType, int32_t ObjectId, const QString& Hint,
                                       int ImageIndex)
{
    auto* data = new TCategoryNodeData;
    data->Kind = Kind;
    data->NodeType = NodeType;
    data->ObjectId = ObjectId;
    data->Hint = Hint;
    data->ImageIndex = ImageIndex;
    return data;
}

void FreeCategoryNodeData(TCategoryNodeData* Data)
{
    delete Data;
}

double RatioToFloat(const TAspectRatio& Ratio)
{
    if (Ratio.Height == 0)
        return 1.0;
    return double(Ratio.Width) / double(Ratio.Height);
}
