#pragma once
// Histograms of a picture and the automatic tonal corrections built on them: level
// stretch and equalisation, per colour channel or on the luminance.

#include "common/graphics/KorColorMatrix.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"

#include <memory>

using TKorLevelMap = std::vector<uint16_t>;

// Levels per channel (32, 256 or 65536), 0 when the picture's layout is not handled.
int ComputeHistogramsW(TKorGraphic* Graphic, TKorHistogram& Red, TKorHistogram& Green, TKorHistogram& Blue,
                       TKorHistogram& Luminance, const TLuminanceWeights& Weights);
int ComputeHistograms(TKorGraphic* Graphic, TKorHistogram& Red, TKorHistogram& Green, TKorHistogram& Blue,
                      TKorHistogram& Luminance);
// Highest and lowest index with a non-zero entry below Levels.
void FindUsedLevelRange(const TKorHistogram& Histogram, int Levels, int& High, int& Low);
// Stretch map of one channel: Low to 0, High to Levels - 1.
TKorLevelMap MakeStretchMap(const TKorHistogram& Histogram, int Levels);

void StretchRGBLevels(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TKorHistogram& Red,
                      const TKorHistogram& Green, const TKorHistogram& Blue);
void StretchRGB(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest);
void StretchLuminanceLevels(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TKorHistogram& Luminance);
void StretchLuminance(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TLuminanceWeights& Weights);
void EqualizeRGBLevels(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TKorHistogram& Red,
                       const TKorHistogram& Green, const TKorHistogram& Blue);
void EqualizeRGB(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest);
void EqualizeLuminanceLevels(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TKorHistogram& Luminance);
void EqualizeLuminance(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TLuminanceWeights& Weights);

// The four corrections of a 24/32-bit picture written from Source into Target (a bitmap
// of the same size and layout), as the routines above give them on a copy of Source;
// false, with nothing done, for any other layout.
bool StretchRGBInto(const GpImage& Source, const GpImage& Target);
bool StretchLuminanceInto(const GpImage& Source, const GpImage& Target, const TLuminanceWeights& Weights);
bool EqualizeRGBInto(const GpImage& Source, const GpImage& Target);
bool EqualizeLuminanceInto(const GpImage& Source, const GpImage& Target, const TLuminanceWeights& Weights);

// Each acts only on a destination of its own layout class.
void ApplyLevelMaps16(TKorGraphic* Dest, const TKorLevelMap& MapRed, const TKorLevelMap& MapGreen,
                      const TKorLevelMap& MapBlue);
void ApplyLevelMaps24(TKorGraphic* Dest, const TKorLevelMap& MapRed, const TKorLevelMap& MapGreen,
                      const TKorLevelMap& MapBlue);
void ApplyLevelMaps48(TKorGraphic* Dest, const TKorLevelMap& MapRed, const TKorLevelMap& MapGreen,
                      const TKorLevelMap& MapBlue);
