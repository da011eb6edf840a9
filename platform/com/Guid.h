/*
 * Holds a 128-bit GUID as a plain value that can be parsed, compared and hashed, with parsing and
 * comparison also usable at compile time. The _guid literal goes through FromString to
 * TryParseInto, which does the work for Guid::Parse too. Equality, order and hash all cover the
 * same four fields, so a GUID can be a key in ordered and hashed containers.
 */
#pragma once
// Globally unique identifiers of interfaces and classes, in the braced upper-case text
// form "{6F32738B-084C-4392-AD20-8986A9A0C292}".

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    // The first two bytes are the fourth text group, the other six the last group.
    uint8_t Data4[8] = {};

    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, any letter case).
    // In a constant expression a malformed text does not compile.
    static constexpr Guid FromString(std::string_view text)
    {
        Guid g;
        // At run time this throws a plain string literal, not an exception class; Parse reports
        // bad text as an empty optional instead.
        if (!TryParseInto(text, g))
            throw "malformed GUID text";
        return g;
    }
    static std::optional<Guid> Parse(const QString& text);
    static Guid Create(); // a new random (version 4) GUID

    QString ToString() const; // braced, upper case
    constexpr bool IsNull() const
    {
        if (Data1 || Data2 || Data3)
            return false;
        for (uint8_t b : Data4)
            if (b)
                return false;
        return true;
    }

    friend constexpr bool operator==(const Guid& a, const Guid& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
    // Compares field by field in text order, with bytes unsigned, so it sorts like the upper-case
    // text. Equal values answer false, as std::map requires.
    friend constexpr bool operator<(const Guid& a, const Guid& b)
    {
        if (a.Data1 != b.Data1)
            return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2)
            return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3)
            return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return a.Data4[i] < b.Data4[i];
        return false;
    }

    // Fields are written as they are parsed, so after a false result g may be partly overwritten
    // and must not be used.
    static constexpr bool TryParseInto(std::string_view t, Guid& g)
    {
        // 38 characters are the 36 of the bare form plus both braces; a text with just one brace
        // has 37 and fails the next length check.
        if (t.size() == 38) {
            if (t.front() != '{' || t.back() != '}')
                return false;
            t = t.substr(1, 36);
        }
        // The length is tested first, which keeps the index accesses here and in field within the
        // text.
        if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
            return false;
        uint64_t v = 0;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        // Reads len hex digits from pos into v, high digit first: "B1" gives 0xB, then 0xB1. A
        // stray dash or other character fails the field.
        auto field = [&](std::size_t pos, std::size_t len) -> bool {
            v = 0;
            for (std::size_t i = pos; i < pos + len; ++i) {
                int h = hex(t[i]);
                if (h < 0)
                    return false;
                v = (v << 4) | uint64_t(h);
            }
            return true;
        };
        if (!field(0, 8))
            return false;
        g.Data1 = uint32_t(v);
        if (!field(9, 4))
            return false;
        g.Data2 = uint16_t(v);
        if (!field(14, 4))
            return false;
        g.Data3 = uint16_t(v);
        if (!field(19, 2))
            return false;
        g.Data4[0] = uint8_t(v);
        if (!field(21, 2))
            return false;
        g.Data4[1] = uint8_t(v);
        // The last group starts at position 24, so i = 5 reads characters 34 and 35 into Data4[7].
        for (int i = 0; i < 6; ++i) {
            if (!field(24 + std::size_t(i) * 2, 2))
                return false;
            g.Data4[2 + i] = uint8_t(v);
        }
        return true;
    }
};

constexpr Guid GUID_NULL{};

// Compile-time GUID from its text: constexpr Guid IID_X = "{...}"_guid;
constexpr Guid operator""_guid(const char* text, std::size_t len)
{
    return Guid::FromString(std::string_view(text, len));
}

template <>
struct std::hash<Guid> {
    std::size_t operator()(const Guid& g) const noexcept
    {
        // Data1 fills the upper 32 bits, Data2 the next 16 and Data3 the lowest 16, so no field
        // overlaps another.
        uint64_t a = (uint64_t(g.Data1) << 32) | (uint64_t(g.Data2) << 16) | g.Data3;
        uint64_t b = 0;
        for (int i = 0; i < 8; ++i)
            b = (b << 8) | g.Data4[i];
        return std::size_t(a * 0x9E3779B97F4A7C15ull ^ (b + 0x7F4A7C159E3779B9ull + (a << 6) + (a >> 2)));
    }
};

size_t qHash(const Guid& g, size_t seed = 0) noexcept;
