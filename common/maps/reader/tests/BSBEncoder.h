#pragma once
// A small writer of BSB/KAP charts for tests and benchmarks: the text header, the 0x1A
// 0x00 depth start, rows of a row number and runs, and the row index at the end.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct TTestChart {
    int Width = 0;
    int Height = 0;
    int Depth = 4;                 // raster depth, written as IFM and after the start
    int HeaderDepth = -1;          // IFM when it differs (-1: Depth)
    std::vector<uint32_t> Palette; // RGB, one RGB record each, numbered from 1
    std::vector<uint8_t> Colors;   // Width x Height colours, 1-based (0: no value)
    bool ContinuationLines = true; // the BSB record spread over two lines
    QString Name = QStringLiteral("Test Chart");

    uint8_t& At(int X, int Y) { return Colors[size_t(Y) * size_t(Width) + size_t(X)]; }
};

inline QByteArray BSBHeaderText(const TTestChart& C)
{
    QByteArray H;
    H += "! Chart made by the tests\r\n";
    H += "VER/2.0\r\n";
    if (C.ContinuationLines)
        H += "BSB/NA=" + C.Name.toLatin1() + "\r\n    NU=12,RA=" + QByteArray::number(C.Width) + ","
             + QByteArray::number(C.Height) + ",DU=254\r\n";
    else
        H += "BSB/NA=" + C.Name.toLatin1() + ",NU=12,RA=" + QByteArray::number(C.Width) + ","
             + QByteArray::number(C.Height) + ",DU=254\r\n";
    H += "KNP/SC=25000,GD=WGS84,PR=MERCATOR,PP=54.0,PI=UNKNOWN,SP=UNKNOWN,SK=0.0,TA=90.0,UN=METERS,SD=MLLW\r\n";
    H += "    DX=1.0,DY=1.0\r\n";
    for (size_t i = 0; i < C.Palette.size(); ++i) {
        const uint32_t P = C.Palette[i];
        H += "RGB/" + QByteArray::number(qulonglong(i + 1)) + "," + QByteArray::number((P >> 16) & 0xFF) + ","
             + QByteArray::number((P >> 8) & 0xFF) + "," + QByteArray::number(P & 0xFF) + "\r\n";
    }
    H += "IFM/" + QByteArray::number(C.HeaderDepth < 0 ? C.Depth : C.HeaderDepth) + "\r\n";
    return H;
}

// A number in 7-bit groups, the high bit set on every group but the last.
inline void AppendVarint(QByteArray& Out, uint32_t Value)
{
    int Groups = 1;
    while (Groups < 5 && (Value >> (7 * Groups)) != 0)
        ++Groups;
    for (int g = Groups - 1; g >= 0; --g)
        Out += char(((Value >> (7 * g)) & 0x7F) | (g ? 0x80 : 0));
}

// One run of Count + 1 pixels of Color.
inline void AppendRun(QByteArray& Out, int Depth, int Color, uint32_t Count)
{
    const uint32_t Mask = 0x7Fu >> Depth;
    int Extra = 0;
    while ((Count >> (7 * Extra)) > Mask)
        ++Extra;
    Out += char((Color << (7 - Depth)) | (Count >> (7 * Extra)) | (Extra ? 0x80 : 0));
    for (int g = Extra - 1; g >= 0; --g)
        Out += char(((Count >> (7 * g)) & 0x7F) | (g ? 0x80 : 0));
}

inline QByteArray EncodeRow(const TTestChart& C, int Y)
{
    QByteArray Row;
    AppendVarint(Row, uint32_t(Y + 1));
    int X = 0;
    while (X < C.Width) {
        const uint8_t Color = C.Colors[size_t(Y) * size_t(C.Width) + size_t(X)];
        int N = 1;
        while (X + N < C.Width && C.Colors[size_t(Y) * size_t(C.Width) + size_t(X + N)] == Color)
            ++N;
        AppendRun(Row, C.Depth, Color, uint32_t(N - 1));
        X += N;
    }
    Row += '\0';
    return Row;
}

inline QByteArray EncodeChart(const TTestChart& C)
{
    QByteArray Out = BSBHeaderText(C);
    Out += '\x1A';
    Out += '\0';
    Out += char(C.Depth);
    std::vector<uint32_t> Offsets;
    for (int Y = 0; Y < C.Height; ++Y) {
        Offsets.push_back(uint32_t(Out.size()));
        Out += EncodeRow(C, Y);
    }
    const uint32_t Index = uint32_t(Out.size());
    auto BigEndian = [&Out](uint32_t V) {
        Out += char(V >> 24), Out += char(V >> 16), Out += char(V >> 8), Out += char(V);
    };
    for (uint32_t O : Offsets)
        BigEndian(O);
    BigEndian(Index);
    return Out;
}

// A chart with a pattern of runs of all of its colours.
inline TTestChart PatternChart(int Width, int Height, int Depth, int ColorCount)
{
    TTestChart C;
    C.Width = Width, C.Height = Height, C.Depth = Depth;
    for (int i = 0; i < ColorCount; ++i)
        C.Palette.push_back(uint32_t((i * 53 + 17) % 256) << 16 | uint32_t((i * 101 + 3) % 256) << 8 | uint32_t((i * 29) % 256));
    C.Colors.resize(size_t(Width) * size_t(Height));
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            C.At(x, y) = uint8_t(1 + ((x / (1 + y % 5)) + y * 3) % ColorCount);
    return C;
}

inline void WriteFile(const QString& FileName, const QByteArray& Bytes)
{
    QFile F(FileName);
    if (!F.open(QIODevice::WriteOnly) || F.write(Bytes) != Bytes.size())
        throw std::runtime_error("cannot write the test file");
}
