/*
 * Turns a whole script source into a flat list of tokens and gives token kinds their spelling for
 * messages. Tokenize runs a Lexer whose loop skips blanks and comments, stamps a token with the
 * current position and lets Next choose a scanner by the first character. The scanners share one
 * cursor: pos_ moves together with line_ and col_ in Advance, so text has to be consumed through
 * Advance for positions to stay right. The list ends with a token of kind End; a malformed token
 * or comment throws EScriptError, so no partial list is returned.
 */
#include "platform/script/ScriptLexer.h"

#include "platform/script/ScriptEngine.h"

#include <cmath>

namespace platform::script {

namespace {

struct Keyword {
    const char* text;
    Tok kind;
};

// Read in both directions: KeywordOf goes from text to kind, TokenName from kind to text. The
// entries KeywordOf passes over are still needed here for messages.
constexpr Keyword Keywords[] = {
    {"and", Tok::KwAnd}, {"array", Tok::KwArray}, {"begin", Tok::KwBegin}, {"case", Tok::KwCase},
    {"const", Tok::KwConst}, {"constructor", Tok::KwConstructor}, {"div", Tok::KwDiv},
    {"do", Tok::KwDo}, {"downto", Tok::KwDownto}, {"else", Tok::KwElse}, {"end", Tok::KwEnd},
    {"except", Tok::KwExcept}, {"finally", Tok::KwFinally}, {"for", Tok::KwFor},
    {"forward", Tok::KwForward}, {"function", Tok::KwFunction}, {"if", Tok::KwIf},
    {"in", Tok::KwIn}, {"mod", Tok::KwMod}, {"nil", Tok::KwNil}, {"not", Tok::KwNot},
    {"of", Tok::KwOf}, {"on", Tok::KwOn}, {"or", Tok::KwOr}, {"out", Tok::KwOut},
    {"procedure", Tok::KwProcedure}, {"program", Tok::KwProgram}, {"raise", Tok::KwRaise},
    {"repeat", Tok::KwRepeat}, {"shl", Tok::KwShl}, {"shr", Tok::KwShr}, {"then", Tok::KwThen},
    {"to", Tok::KwTo}, {"try", Tok::KwTry}, {"type", Tok::KwType}, {"until", Tok::KwUntil},
    {"uses", Tok::KwUses}, {"var", Tok::KwVar}, {"while", Tok::KwWhile}, {"with", Tok::KwWith},
    {"xor", Tok::KwXor},
};

// "on" and "forward" are keywords only where the grammar expects them; the parser asks
// for them by text, so they stay identifiers here.
Tok KeywordOf(const QString& word)
{
    for (const Keyword& k : Keywords) {
        // "out" is passed over too, so all three words come back as Ident with their spelling in
        // Text.
        if (k.kind == Tok::KwOn || k.kind == Tok::KwForward || k.kind == Tok::KwOut)
            continue;
        if (word.compare(QLatin1String(k.text), Qt::CaseInsensitive) == 0)
            return k.kind;
    }
    return Tok::Ident;
}

bool IsIdentStart(QChar c)
{
    // ASCII letters only. Outside strings and comments, a letter such as "é" matches no scanner
    // and ends in Next's "Unexpected character".
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsIdentPart(QChar c)
{
    return IsIdentStart(c) || (c >= u'0' && c <= u'9');
}

class Lexer {
public:
    explicit Lexer(const QString& s) : src_(s) {}

    std::vector<Token> Run()
    {
        std::vector<Token> out;
        for (;;) {
            SkipBlanks();
            Token t;
            // Taken after the blanks and before Next, so the position is that of the token's first
            // character. Number and String also report most of their errors there.
            t.Line = line_;
            t.Column = col_;
            if (pos_ >= src_.size()) {
                out.push_back(t);
                return out;
            }
            Next(t);
            out.push_back(std::move(t));
        }
    }

private:
    // Looking past the end gives a null QChar, which equals none of the characters the scanners
    // compare with, so lookahead needs no bounds check of its own.
    QChar At(qsizetype k = 0) const { return pos_ + k < src_.size() ? src_[pos_ + k] : QChar(); }

    void Advance()
    {
        // Reads without a bounds check: the caller must know that a character is left. Columns
        // count UTF-16 units, so a tab counts as one.
        if (src_[pos_] == u'\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        ++pos_;
    }

    [[noreturn]] void Fail(const QString& reason, int line, int col)
    {
        throw EScriptError(EScriptError::Kind::Compile, reason, line, col);
    }

    void SkipBlanks()
    {
        // Loops because blanks and comments can follow each other in any order; it returns only at
        // the end or at the first character of a token.
        for (;;) {
            if (pos_ >= src_.size())
                return;
            const QChar c = src_[pos_];
            // U+FEFF, the byte order mark, is not a space to QChar::isSpace, so it needs its own
            // test.
            if (c.isSpace() || c == QChar(0xFEFF)) {
                Advance();
            } else if (c == u'/' && At(1) == u'/') {
                while (pos_ < src_.size() && src_[pos_] != u'\n')
                    Advance();
            } else if (c == u'{') {
                // The start is kept because an unterminated comment is noticed only at the end of
                // the source, far from its cause. Comments of this form don't nest: "{ a { b }" is
                // complete at the first closing brace.
                const int l = line_, k = col_;
                while (pos_ < src_.size() && src_[pos_] != u'}')
                    Advance();
                if (pos_ >= src_.size())
                    Fail(QStringLiteral("Unterminated comment"), l, k);
                Advance();
            } else if (c == u'(' && At(1) == u'*') {
                const int l = line_, k = col_;
                // Both opening characters go before the search starts. Otherwise the star in "(*)"
                // would serve as opening and closing at once.
                Advance();
                Advance();
                while (pos_ < src_.size() && !(src_[pos_] == u'*' && At(1) == u')'))
                    Advance();
                if (pos_ >= src_.size())
                    Fail(QStringLiteral("Unterminated comment"), l, k);
                Advance();
                Advance();
            } else {
                return;
            }
        }
    }

    void Next(Token& t)
    {
        // Needs a character at pos_, which Run has checked.
        const QChar c = src_[pos_];
        if (IsIdentStart(c)) {
            const qsizetype start = pos_;
            while (pos_ < src_.size() && IsIdentPart(src_[pos_]))
                Advance();
            // Keeps the case of the source, for keywords too; only the comparison in KeywordOf
            // ignores case.
            t.Text = src_.mid(start, pos_ - start);
            t.Kind = KeywordOf(t.Text);
            return;
        }
        // A "$" without a hex digit after it is no number and falls through to the error at the
        // end.
        if (c.isDigit() || (c == u'$' && IsHex(At(1)))) {
            Number(t);
            return;
        }
        if (c == u'\'' || c == u'#') {
            String(t);
            return;
        }
        const QChar n = At(1);
        // Symbols set only the kind; their Text stays empty. The second Advance in two is within
        // bounds because n has already matched a real character.
        auto one = [&](Tok k) { t.Kind = k; Advance(); };
        auto two = [&](Tok k) { t.Kind = k; Advance(); Advance(); };
        switch (c.unicode()) {
        case '+': return one(Tok::Plus);
        case '-': return one(Tok::Minus);
        case '*': return one(Tok::Star);
        case '/': return one(Tok::Slash);
        case '=': return one(Tok::Eq);
        // The two-character forms are tried first, so "a<=b" gives LessEq and not Less followed by
        // Eq.
        case '<':
            if (n == u'>') return two(Tok::NotEq);
            if (n == u'=') return two(Tok::LessEq);
            return one(Tok::Less);
        case '>':
            if (n == u'=') return two(Tok::GreaterEq);
            return one(Tok::Greater);
        case ':':
            if (n == u'=') return two(Tok::Assign);
            return one(Tok::Colon);
        case '(': return one(Tok::LParen);
        case ')': return one(Tok::RParen);
        case '[': return one(Tok::LBracket);
        case ']': return one(Tok::RBracket);
        case ',': return one(Tok::Comma);
        case ';': return one(Tok::Semi);
        case '.':
            if (n == u'.') return two(Tok::DotDot);
            return one(Tok::Dot);
        case '^': return one(Tok::Caret);
        case '@': return one(Tok::At);
        default:
            break;
        }
        Fail(QStringLiteral("Unexpected character '%1'").arg(c), line_, col_);
    }

    static bool IsHex(QChar c)
    {
        return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }

    void Number(Token& t)
    {
        if (src_[pos_] == u'$') {
            Advance();
            uint64_t v = 0;
            int digits = 0;
            while (pos_ < src_.size() && IsHex(src_[pos_])) {
                // Sixteen hex digits fill 64 bits exactly, so v can't overflow. Leading zeros
                // count as digits too.
                if (++digits > 16)
                    Fail(QStringLiteral("Integer constant too large"), t.Line, t.Column);
                // For "$1F" v goes from 0 to 1 and then to 1 * 16 + 15 = 31.
                v = v * 16 + uint64_t(QString(src_[pos_]).toInt(nullptr, 16));
                Advance();
            }
            t.Kind = Tok::Int;
            // The bits are taken over as they are, so $FFFFFFFFFFFFFFFF becomes -1.
            t.IntValue = int64_t(v);
            return;
        }
        const qsizetype start = pos_;
        while (pos_ < src_.size() && src_[pos_].isDigit())
            Advance();
        bool isFloat = false;
        // "1..5" is a range, not a float.
        if (At() == u'.' && At(1).isDigit()) {
            isFloat = true;
            Advance();
            while (pos_ < src_.size() && src_[pos_].isDigit())
                Advance();
        }
        // The exponent counts only if a digit follows, with or without a sign. "1e3" is the float
        // 1000, while "2e" gives the integer 2 and then the identifier "e".
        if ((At() == u'e' || At() == u'E') &&
            (At(1).isDigit() || ((At(1) == u'+' || At(1) == u'-') && At(2).isDigit()))) {
            isFloat = true;
            Advance();
            if (At() == u'+' || At() == u'-')
                Advance();
            while (pos_ < src_.size() && src_[pos_].isDigit())
                Advance();
        }
        const QString text = src_.mid(start, pos_ - start);
        if (isFloat) {
            bool ok = false;
            t.FloatValue = text.toDouble(&ok);
            // Refuses values beyond the range of a double, such as 1e999.
            if (!ok || !std::isfinite(t.FloatValue))
                Fail(QStringLiteral("Invalid number '%1'").arg(text), t.Line, t.Column);
            t.Kind = Tok::Float;
            return;
        }
        bool ok = false;
        // A sign is never part of the number: "-5" is Minus and then Int 5. The largest decimal
        // constant is therefore 9223372036854775807, also after a minus.
        t.IntValue = text.toLongLong(&ok);
        if (!ok)
            Fail(QStringLiteral("Integer constant too large"), t.Line, t.Column);
        t.Kind = Tok::Int;
    }

    void String(Token& t)
    {
        // Quoted parts and # codes that touch form one token: 'a'#13'b' is a string of three
        // characters. The loop ends at the first character that starts neither part.
        t.Kind = Tok::Str;
        QString value;
        for (;;) {
            if (At() == u'\'') {
                Advance();
                for (;;) {
                    // A quoted part can't run over a line end, so a forgotten quote is reported
                    // for its own line and doesn't swallow the following ones.
                    if (pos_ >= src_.size() || src_[pos_] == u'\n')
                        Fail(QStringLiteral("Unterminated string"), t.Line, t.Column);
                    if (src_[pos_] == u'\'') {
                        // A doubled quote stands for one quote. In '''' the first opens, the
                        // middle two add a single quote and the last closes.
                        if (At(1) == u'\'') {
                            value += u'\'';
                            Advance();
                            Advance();
                            continue;
                        }
                        Advance();
                        break;
                    }
                    value += src_[pos_];
                    Advance();
                }
            } else if (At() == u'#') {
                // A bad code is reported at its own "#", not at the start of the whole string.
                const int l = line_, k = col_;
                Advance();
                uint32_t code = 0;
                int digits = 0;
                if (At() == u'$') {
                    Advance();
                    // Eight hex digits just fit into 32 bits and eight decimal digits stay below
                    // 100,000,000, so code can't wrap around before the range check.
                    while (pos_ < src_.size() && IsHex(src_[pos_]) && digits < 8) {
                        code = code * 16 + uint32_t(QString(src_[pos_]).toUInt(nullptr, 16));
                        Advance();
                        ++digits;
                    }
                } else {
                    while (pos_ < src_.size() && src_[pos_].isDigit() && digits < 8) {
                        code = code * 10 + uint32_t(src_[pos_].unicode() - u'0');
                        Advance();
                        ++digits;
                    }
                }
                // One code gives one UTF-16 unit, hence the limit of 0xFFFF.
                if (digits == 0 || code > 0xFFFF)
                    Fail(QStringLiteral("Invalid character code"), l, k);
                value += QChar(char16_t(code));
            } else {
                break;
            }
        }
        t.Text = value;
    }

    // A reference, not a copy: the source has to outlive the Lexer. Tokenize keeps to this by
    // using a temporary that ends within the call.
    const QString& src_;
    qsizetype pos_ = 0;
    int line_ = 1;
    int col_ = 1;
};

} // namespace

std::vector<Token> Tokenize(const QString& source)
{
    return Lexer(source).Run();
}

QString TokenName(Tok kind)
{
    switch (kind) {
    case Tok::End: return QStringLiteral("end of source");
    case Tok::Ident: return QStringLiteral("identifier");
    case Tok::Int: case Tok::Float: return QStringLiteral("number");
    case Tok::Str: return QStringLiteral("string");
    case Tok::Plus: return QStringLiteral("'+'");
    case Tok::Minus: return QStringLiteral("'-'");
    case Tok::Star: return QStringLiteral("'*'");
    case Tok::Slash: return QStringLiteral("'/'");
    case Tok::Eq: return QStringLiteral("'='");
    case Tok::NotEq: return QStringLiteral("'<>'");
    case Tok::Less: return QStringLiteral("'<'");
    case Tok::Greater: return QStringLiteral("'>'");
    case Tok::LessEq: return QStringLiteral("'<='");
    case Tok::GreaterEq: return QStringLiteral("'>='");
    case Tok::Assign: return QStringLiteral("':='");
    case Tok::LParen: return QStringLiteral("'('");
    case Tok::RParen: return QStringLiteral("')'");
    case Tok::LBracket: return QStringLiteral("'['");
    case Tok::RBracket: return QStringLiteral("']'");
    case Tok::Comma: return QStringLiteral("','");
    case Tok::Semi: return QStringLiteral("';'");
    case Tok::Colon: return QStringLiteral("':'");
    case Tok::Dot: return QStringLiteral("'.'");
    case Tok::DotDot: return QStringLiteral("'..'");
    case Tok::Caret: return QStringLiteral("'^'");
    case Tok::At: return QStringLiteral("'@'");
    default:
        break;
    }
    // No entry is passed over here, so "on", "forward" and "out" get their spelling as well.
    for (const Keyword& k : Keywords)
        if (k.kind == kind)
            return QStringLiteral("'%1'").arg(QLatin1String(k.text));
    return QStringLiteral("token");
}

} // namespace platform::script
