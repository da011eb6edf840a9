#pragma once
// The record attached to every node of the album category trees, and the ratio helper the
// thumbnail view turns its aspect ratio with.

#include <QString>

#include <cstdint>
#include <memory>

#include "platform/rtl/Classes.h"

struct TCategoryNodeData {
    uint8_t Kind = 0;     // 0 folder, 1 theme, 2 route, 3 project, 6 project map
    uint8_t NodeType = 0; // 0 all pictures, 1 root, 2 object, 3 not assigned, 4 marked, ...
    int32_t ObjectId = 0;
    int ImageIndex = -1;
    QString Hint;
    uint8_t SelectionMark = 0; // set by the multiple-selection dialog
    std::unique_ptr<TObject> Object; // owned, may be null
};

TCategoryNodeData* NewCategoryNodeData(uint8_t Kind, uint8_t NodeType, int32_t ObjectId, const QString& Hint,
                                       int ImageIndex);
void FreeCategoryNodeData(TCategoryNodeData* Data);

// A ratio as (width part, height part), both unsigned.
struct TAspectRatio {
    uint32_t Width = 0;
    uint32_t Height = 0;
    friend bool operator==(const TAspectRatio&, const TAspectRatio&) = default;
};

// |width part / height part|; 1.0 for a height part of 0.
double RatioToFloat(const TAspectRatio& Ratio);
