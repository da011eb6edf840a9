#pragma once
// The recursive-descent parser: tokens to a syntax tree with names resolved to storage.

#include "platform/script/ScriptTree.h"

namespace platform::script {

// Compiles a program into p; EScriptError (Kind::Compile) on failure.
void CompileProgram(EngineCore& eng, Program& p, const QString& source);
// Compiles one expression against the program's globals and the registrations.
std::shared_ptr<Expr> CompileExpression(EngineCore& eng, Program& p, const QString& text);
// A declaration literal of a registration.
ScriptDeclaration ParseDeclaration(const QString& literal);

} // namespace platform::script
