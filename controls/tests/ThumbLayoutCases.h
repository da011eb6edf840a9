#pragma once
// Rows shared by the thumbnail layout tests and the thumbnail view tests: the layout runs
// them without a widget, the view through its own setters and through real mouse and key
// events, so that both the state and the widget's way into it stay covered.

#include "controls/views/ThumbLayout.h"

#include <Qt>

#include <set>
#include <vector>

struct TThumbLayoutRow {
    const char* Name;
    bool Grid, Vertical, Fit;
    int CaptionLines, Width, Height, Count, ThumbWidth;
    TAspectRatio Ratio;
    int CellW, CellH, Columns, Rows, ContentW, ContentH, Icon;
};

// Spacings 4, margin 4 and a caption line of 13 pixels throughout.
inline const std::vector<TThumbLayoutRow>& ThumbLayoutRows()
{
    static const std::vector<TThumbLayoutRow> rows = {
        {"empty", true, false, false, 0, 460, 400, 0, 100, {0, 0}, 108, 108, 0, 0, 4, 4, 18},
        {"defaults", true, false, false, 0, 460, 400, 9, 100, {0, 0}, 108, 108, 4, 3, 452, 340, 18},
        {"captions", true, false, false, 2, 460, 400, 9, 100, {0, 0}, 108, 138, 4, 3, 452, 430, 18},
        {"narrow", true, false, false, 0, 50, 400, 5, 100, {0, 0}, 108, 108, 1, 5, 116, 564, 18},
        {"ratio 4:3", true, false, false, 0, 460, 400, 8, 120, {4, 3}, 128, 98, 3, 3, 400, 310, 18},
        {"small", true, false, false, 0, 460, 400, 3, 40, {0, 0}, 48, 48, 8, 1, 420, 56, 10},
        {"vertical strip", false, true, false, 0, 120, 400, 6, 100, {0, 0}, 108, 108, 1, 6, 116, 676, 18},
        {"horizontal strip", false, false, false, 0, 300, 120, 6, 100, {0, 0}, 108, 108, 6, 1, 676, 116, 18},
        {"fit vertical", false, true, true, 0, 120, 400, 3, 100, {4, 3}, 112, 86, 1, 3, 120, 274, 18},
        {"fit horizontal", false, false, true, 1, 400, 120, 3, 100, {0, 0}, 99, 116, 3, 1, 313, 124, 18},
    };
    return rows;
}

struct TThumbSelectionStep {
    enum Kind { Click, Key } What;
    int Arg; // position (-1: empty space), or key
    Qt::KeyboardModifiers Mods = Qt::NoModifier;
    Qt::MouseButton Button = Qt::LeftButton;
};

struct TThumbSelectionRow {
    const char* Name;
    std::vector<TThumbSelectionStep> Steps;
    std::set<int> Marked;
    int Focus;
    int Anchor;
};

// Ten items at 460 x 230: four columns, rows 0 to 2 in view (row 2 by two pixels), so that a
// page is two rows.
constexpr int ThumbSelectionWidth = 460, ThumbSelectionHeight = 230, ThumbSelectionCount = 10;

inline const std::vector<TThumbSelectionRow>& ThumbSelectionRows()
{
    using Step = TThumbSelectionStep;
    static const std::vector<TThumbSelectionRow> rows = {
        {"click", {{Step::Click, 2}}, {2}, 2, 2},
        {"shift click", {{Step::Click, 2}, {Step::Click, 5, Qt::ShiftModifier}}, {2, 3, 4, 5}, 5, 2},
        {"shift click back", {{Step::Click, 5}, {Step::Click, 1, Qt::ShiftModifier}}, {1, 2, 3, 4, 5}, 1, 5},
        {"ctrl click adds", {{Step::Click, 2}, {Step::Click, 5, Qt::ControlModifier}}, {2, 5}, 5, 5},
        {"ctrl click toggles off", {{Step::Click, 2}, {Step::Click, 2, Qt::ControlModifier}}, {}, 2, 2},
        {"ctrl right click marks",
         {{Step::Click, 2}, {Step::Click, 2, Qt::ControlModifier, Qt::RightButton}},
         {2},
         2,
         2},
        {"empty space", {{Step::Click, 2}, {Step::Click, -1}}, {}, -1, -1},
        {"down", {{Step::Click, 1}, {Step::Key, Qt::Key_Down}}, {5}, 5, 5},
        {"shift right", {{Step::Click, 1}, {Step::Key, Qt::Key_Right, Qt::ShiftModifier}, {Step::Key, Qt::Key_Right, Qt::ShiftModifier}}, {1, 2, 3}, 3, 1},
        {"end", {{Step::Click, 1}, {Step::Key, Qt::Key_End}}, {9}, 9, 9},
        {"home", {{Step::Click, 6}, {Step::Key, Qt::Key_Home}}, {0}, 0, 0},
        {"left at 0", {{Step::Click, 0}, {Step::Key, Qt::Key_Left}}, {0}, 0, 0},
        {"up clamps", {{Step::Click, 2}, {Step::Key, Qt::Key_Up}}, {0}, 0, 0},
        {"page down", {{Step::Click, 0}, {Step::Key, Qt::Key_PageDown}}, {8}, 8, 8},
    };
    return rows;
}
