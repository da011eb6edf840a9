#pragma once
// Tokens of the script language: identifiers and keywords without regard to case, numbers,
// quoted strings with '' and #nn characters, and the three comment forms.

#include <QString>

#include <cstdint>
#include <vector>

namespace platform::script {

enum class Tok : uint8_t {
    End,
    Ident,
    Int,
    Float,
    Str,
    // symbols
    Plus, Minus, Star, Slash, Eq, NotEq, Less, Greater, LessEq, GreaterEq, Assign,
    LParen, RParen, LBracket, RBracket, Comma, Semi, Colon, Dot, DotDot, Caret, At,
    // keywords
    KwAnd, KwArray, KwBegin, KwCase, KwConst, KwConstructor, KwDiv, KwDo, KwDownto, KwElse,
    KwEnd, KwExcept, KwFinally, KwFor, KwForward, KwFunction, KwIf, KwIn, KwMod, KwNil, KwNot,
    KwOf, KwOn, KwOr, KwOut, KwProcedure, KwProgram, KwRaise, KwRepeat, KwShl, KwShr, KwThen,
    KwTo, KwTry, KwType, KwUntil, KwUses, KwVar, KwWhile, KwWith, KwXor,
};

struct Token {
    Tok Kind = Tok::End;
    int Line = 1;
    int Column = 1;
    QString Text;       // identifier as written, string value
    int64_t IntValue = 0;
    double FloatValue = 0;
};

// Splits a whole source at once; EScriptError (Kind::Compile) on a broken token.
std::vector<Token> Tokenize(const QString& source);

// The spelling of a token kind for messages ("';'", "'begin'", "identifier").
QString TokenName(Tok kind);

} // namespace platform::script
