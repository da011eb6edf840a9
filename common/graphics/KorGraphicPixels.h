#pragma once
// Pixel work behind the red-eye, mask, blur and sharpening filters: red-eye correction at a
// point, a mask picture's brightness as alpha, and 3 x 3 / 5 x 5 integer convolutions.

#include "common/graphics/KorGraphics.h"

struct TConvolutionKernel3x3 {
    int32_t Weights[9];
    int32_t Divisor;
    int32_t Bias;
};
struct TConvolutionKernel5x5 {
    int32_t Weights[25];
    int32_t Divisor;
    int32_t Bias;
};

// (R^2 / (G^2 + B^2 + Bias)) x luminance / 255; 0.5 or more counts as red.
float RedEyeRedness(uint8_t R, uint8_t G, uint8_t B, int Bias);
// Recolours the red pupil around (X, Y) in place; Area receives the work area.
bool CorrectRedEye(TKorGraphic* Graphic, int Threshold, int Brightness, int X, int Y, TGPRect& Area);
// Target's alpha becomes the mask's luminance over the common area.
void ApplyMaskToAlpha(TKorGraphic* Target, TKorGraphic* Mask);
void Convolve3x3(TBitmapData& Buffer, const TConvolutionKernel3x3& Kernel);
void Convolve5x5(TBitmapData& Buffer, const TConvolutionKernel5x5& Kernel);
// The same from Source into Target (another buffer of the same size and layout), every
// byte of Target's rows written.
void Convolve3x3Into(const TBitmapData& Source, TBitmapData& Target, const TConvolutionKernel3x3& Kernel);
void Convolve5x5Into(const TBitmapData& Source, TBitmapData& Target, const TConvolutionKernel5x5& Kernel);
