#pragma once
// The photobook's formats and its settings record, kept in the presentation under the
// module's number.

#include <QString>

#include <cstdint>

constexpr int PhotobookModuleId = 4;

// One book format; lengths in tenths of a millimetre.
struct TPhotobook {
    QString Name;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Resolution = 0; // dots per inch
    int32_t MinPages = 0;
    int32_t MaxPages = 0;
    bool HasCover = false;
};

int PhotobookCount();
// Raises for an index outside the table.
const TPhotobook& Photobook(int Index);

struct TGeneralConfig {
    uint8_t FormatIndex = 0;
    float Width = 0;
    float Height = 0;
    bool Flag = false;
    int32_t Reserved[4] = {0, 0, 0, 0};
    QString DesignTemplate;
    QString VariantMode;
    QString VariantName;
};

// Upper-case digit pairs of the record's bytes.
QString EncodeGeneralConfig(const TGeneralConfig& Config);
// Tolerant: empty or malformed text gives the defaults; a short one keeps the defaults of
// the fields it does not reach.
TGeneralConfig DecodeGeneralConfig(const QString& Text);
