#pragma once
// The syntax tree's node kinds and the compiled program. Nodes resolve names to storage
// when they are built, and evaluate with unboxed fast paths where the static types allow.

#include "platform/script/ScriptRuntime.h"

#include <memory>
#include <vector>

namespace platform::script {

using ExprP = std::unique_ptr<Expr>;
using StmtP = std::unique_ptr<Stmt>;

struct ParamInfo {
    QString Name;
    Type T;
    bool IsVar = false;
    bool IsConst = false;
    bool HasDefault = false;
    Variant Default;
};

class Routine {
public:
    QString Name;
    std::vector<ParamInfo> Params;
    Type Result = Type::Of(TK::Void);
    std::vector<Type> SlotTypes; // params first, then Result, locals and hidden slots
    int ResultSlot = -1;
    StmtP Body;
    bool Defined = false;
    int Line = 0;
    int Column = 0;
};

struct Program {
    std::vector<std::unique_ptr<Routine>> Routines;
    QHash<QString, Routine*> RoutineByName;
    std::deque<Cell> GlobalCells;
    QHash<QString, GlobalVar> Globals; // program variables and constants, upper-case names
    std::vector<std::pair<Type, Cell*>> GlobalInits;
    std::vector<std::pair<Cell*, ExprP>> GlobalInitValues;
    StmtP Main;
    // Nodes that outlive one Evaluate: the compiled memo expressions.
    QHash<QString, std::shared_ptr<Expr>> Expressions;
};

// Runs a routine with arguments already placed in a new frame.
Variant CallRoutine(Ctx& c, Routine& r, Cell* frame, int line, int col);
// Prepares a frame of r (cells initialised by the slot types).
std::unique_ptr<Cell[]> NewFrame(Ctx& c, const Routine& r);

} // namespace platform::script
