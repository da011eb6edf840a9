/*
 * Declares the filters a picture is passed through: each takes a Source graphic and hands back its
 * result through Target, and keeps its settings as a QByteArray read and written by GetParams and
 * SetParams. A filter is known by a numeric id; Create makes a fresh one with default settings,
 * while CloneFor makes one for another graphic. Two templates supply the id and Create, and for
 * the tonal filters the clone as well. Shared bases hold what related filters have in common and
 * leave the pixel work to protected hooks. Filters tied to positions in the picture also override
 * the AdjustFor methods.
 */
#pragma once
// The ten filters of the filter chain: colour matrix, tonal corrections, crop, blur,
// sharpening, red-eye and mask. They register themselves with the filter registry.

#include "common/graphics/KorColorMatrix.h"
#include "common/graphics/KorGraphics.h"

#include <QByteArray>
#include <QString>

#include <type_traits>
#include <vector>

// Registers the ten filter classes in id order; later calls do nothing. The unit's start-up
// runs it, callers may run it to be sure the registry is filled.
void RegisterKorGraphicFilters();

// Common boilerplate of the filter classes.
template <class Self, uint16_t Id>
class TKorGraphicFilterOf : public TKorGraphicFilter {
public:
    using TKorGraphicFilter::TKorGraphicFilter;
    // The same number FilterID returns, but readable without an instance. The ids 1 to 10 are each
    // used once in this header, so a new filter needs a number of its own.
    static constexpr uint16_t ID = Id;
    // Works as a factory on an existing instance: only the dynamic type matters, and none of this
    // object's settings reach the new filter. CloneFor is the method for a filter that needs its
    // settings copied.
    std::unique_ptr<TKorGraphicFilter> Create(TKorGraphic* AGraphic) const override
    {
        // Self must be constructible from a TKorGraphic pointer alone; a derived class without
        // that constructor fails to compile here.
        return std::make_unique<Self>(AGraphic);
    }
    uint16_t FilterID() const override { return Id; }
};

// Colour changes held as one matrix plus a gamma value, with a byte record of operations beside
// them. It is the one filter here that reports CanAppendParams as true, so further parameters can
// be added to it through AppendParams instead of replacing what it holds.
class TKorGraphicFilterColorMatrix : public TKorGraphicFilterOf<TKorGraphicFilterColorMatrix, 1> {
public:
    explicit TKorGraphicFilterColorMatrix(TKorGraphic* AGraphic);
    std::unique_ptr<TKorGraphicFilter> CloneFor(TKorGraphic* AGraphic) override;
    QByteArray GetParams() override;
    void SetParams(const QByteArray& Params) override;
    bool CanAppendParams() const override { return true; }
    void AppendParams(const QByteArray& Params) override;
    bool Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override;
    void Reset() override;

    void NegateRGB();
    void NegateRGBA();
    // Alpha comes first here and in Scale, while ColorBalance starts with red. All the arguments
    // are int16_t, so the compiler does not notice a wrong order.
    void Translate(int16_t A, int16_t R, int16_t G, int16_t B);
    void Scale(int16_t A, int16_t R, int16_t G, int16_t B);
    void SetElements(uint8_t Row, uint8_t Col1, uint8_t Col2, float Value1, float Value2);
    void ShearRed(int16_t G, int16_t B);
    void ShearGreen(int16_t R, int16_t B);
    void ShearBlue(int16_t R, int16_t G);
    void RotatePlane(uint8_t P, uint8_t Q, float Angle);
    void RotateRed(float Angle);
    void RotateGreen(float Angle);
    void RotateBlue(float Angle);
    void ColorBalance(int16_t R, int16_t G, int16_t B);
    void Brightness(int16_t Value);
    void Contrast(int16_t Value);
    void Saturation(int16_t Value);
    void SaturationWeighted(int16_t Value, const TLuminanceWeights& Weights);
    void Grayscale();
    void GrayscaleWeighted(const TLuminanceWeights& Weights);
    void HueRotate(float Angle);
    void HueRotateWeighted(float Angle, const TLuminanceWeights& Weights);
    void AlphaOffset(int16_t Value);
    void Opacity(uint8_t Value);
    void HueRotateSimple(float Angle);
    void Sepia();
    void SetGamma(float Value);

    // Replaces the matrix alone: Operations and Gamma keep their values, so after this call the
    // recorded operations need not describe the matrix.
    void SetMatrix(const TColorMatrix& Value) { Matrix = Value; }
    void SetMatrixFlags(int32_t Value) { MatrixFlags = Value; }
    void SetAdjustType(int32_t Value) { AdjustType = Value; }
    // Refers to the live member, so it changes with later calls and is valid only as long as the
    // filter; copy it to keep a snapshot.
    const TColorMatrix& GetMatrix() const { return Matrix; }
    int32_t GetMatrixFlags() const { return MatrixFlags; }
    int32_t GetAdjustType() const { return AdjustType; }
    const QByteArray& GetOperations() const { return Operations; }
    float GetGamma() const { return Gamma; }

private:
    void Record(uint8_t Code, const QByteArray& Params, const TColorMatrix* Op);

    TColorMatrix Matrix;
    int32_t MatrixFlags = 0;
    int32_t AdjustType = 0;
    QByteArray Operations;
    // 1.0 is the neutral exponent, which leaves a channel value as it is.
    float Gamma = 1.0f;
};

// Base of the four tonal filters; the luminance ones carry weights.
class TKorGraphicFilterTonal : public TKorGraphicFilter {
public:
    using TKorGraphicFilter::TKorGraphicFilter;
    bool Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override;
    bool ApplyFromOriginal(const GpImage& Source, const GpImage& Target) override;

protected:
    // Has the same signature as Apply. Target is the caller's smart pointer by reference, so an
    // override can put a newly made graphic into it, whereas RunInto gets an image that already
    // exists and can decline it.
    virtual void Run(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) = 0;
    // The correction from Source into Target; false for a layout it does not write so.
    virtual bool RunInto(const GpImage& Source, const GpImage& Target) = 0;
};

// Adds the weights as the only setting of the luminance filters, together with their form as
// parameters. The two RGB filters derive from the tonal base directly and so have none.
class TKorGraphicFilterLuminanceBase : public TKorGraphicFilterTonal {
public:
    using TKorGraphicFilterTonal::TKorGraphicFilterTonal;
    QByteArray GetParams() override;
    void SetParams(const QByteArray& Params) override;
    // Goes back to the same value the member starts with, so a reset filter has the weights of a
    // newly created one.
    void Reset() override { Weights = DefaultLuminanceWeights; }
    void SetWeights(const TLuminanceWeights& Value) { Weights = Value; }
    const TLuminanceWeights& GetWeights() const { return Weights; }

protected:
    TLuminanceWeights Weights = DefaultLuminanceWeights;
};

// Does the work of TKorGraphicFilterOf for filters whose base has to be chosen, since that
// template is fixed to TKorGraphicFilter. Base is the plain tonal class or the luminance one, and
// its constructors are inherited.
template <class Self, class Base, uint16_t Id>
class TKorTonalFilterOf : public Base {
public:
    using Base::Base;
    std::unique_ptr<TKorGraphicFilter> Create(TKorGraphic* AGraphic) const override
    {
        return std::make_unique<Self>(AGraphic);
    }
    uint16_t FilterID() const override { return Id; }
    std::unique_ptr<TKorGraphicFilter> CloneFor(TKorGraphic* AGraphic) override
    {
        // Only the weights are carried over below. A tonal filter that gains another setting has
        // to have it copied here too, or its clones start with the default.
        auto copy = std::make_unique<Self>(AGraphic);
        // Has to be decided at compile time: the RGB filters have no SetWeights, and an ordinary
        // if would not compile for them. The test also holds when Base is the luminance class
        // itself, because a class counts as its own base here.
        if constexpr (std::is_base_of_v<TKorGraphicFilterLuminanceBase, Base>)
            copy->SetWeights(this->GetWeights());
        return copy;
    }
};

// Supplies only the two hooks; id, Create and CloneFor come from the template. With the plain
// tonal base there are no weights to copy, so a clone is simply a new filter for the other
// graphic.
class TKorGraphicFilterStretchRGB : public TKorTonalFilterOf<TKorGraphicFilterStretchRGB, TKorGraphicFilterTonal, 2> {
public:
    using TKorTonalFilterOf::TKorTonalFilterOf;

protected:
    void Run(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override;
    bool RunInto(const GpImage& Source, const GpImage& Target) override;
};

class TKorGraphicFilterStretchLuminance
    : public TKorTonalFilterOf<TKorGraphicFilterStretchLuminance, TKorGraphicFilterLuminanceBase, 3> {
public:
    using TKorTonalFilterOf::TKorTonalFilterOf;

protected:
    void Run(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override;
    bool RunInto(const GpImage& Source, const GpImage& Target) override;
};

class TKorGraphicFilterEqualizeRGB : public TKorTonalFilterOf<TKorGraphicFilterEqualizeRGB, TKorGraphicFilterTonal, 4> {
public:
    using TKorTonalFilterOf::TKorTonalFilterOf;

protected:
    void Run(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override;
    bool RunInto(const GpImage& Source, const GpImage& Target) override;
};

class TKorGraphicFilterEqualizeLuminance
    : public TKorTonalFilterOf<TKorGraphicFilterEqualizeLuminance, TKorGraphicFilterLuminanceBase, 5> {
public:
    using TKorTonalFilterOf::TKorTonalFilterOf;

protected:
    void Run(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override;
    bool RunInto(const GpImage& Source, const GpImage& Target) override;
};

// Keeps its rectangle in floating point, and is the only filter here that overrides SetEnabled.
class TKorGraphicFilterCrop : public TKorGraphicFilterOf<TKorGraphicFilterCrop, 6> {
public:
    explicit TKorGraphicFilterCrop(TKorGraphic* AGraphic);
    std::unique_ptr<TKorGraphicFilter> CloneFor(TKorGraphic* AGraphic) override;
    QByteArray GetParams() override;
    void SetParams(const QByteArray& Params) override;
    void SetEnabled(bool Value) override;
    bool Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override;
    void Reset() override;
    // These four hooks receive the picture size before and after the change, which is what a
    // rectangle in picture coordinates needs to be carried over. Red-eye answers the same calls by
    // resetting.
    void AdjustForRotation(int OldWidth, int OldHeight, float Angle, int NewWidth, int NewHeight) override;
    void AdjustForRotateFlip(int32_t Type, int OldWidth, int OldHeight, int NewWidth, int NewHeight) override;
    void AdjustForTransform(TKorTransformType Transform, int OldWidth, int OldHeight, int NewWidth,
                            int NewHeight) override;
    void AdjustForResize(int OldWidth, int OldHeight, int NewWidth, int NewHeight) override;

    void SetCropRect(const TGPRectF& Rect);
    const TGPRectF& GetCropRect() const { return CropRect; }

private:
    void UpdateCropOrigin();
    TGPRectF CropRect;
};

// Blur and sharpening share everything but their kernels.
class TKorGraphicFilterConvolution : public TKorGraphicFilter {
public:
    using TKorGraphicFilter::TKorGraphicFilter;
    QByteArray GetParams() override;
    void SetParams(const QByteArray& Params) override;
    bool Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override;
    bool ApplyFromOriginal(const GpImage& Source, const GpImage& Target) override;
    void Reset() override { Level = 0; }
    // The level selects the kernel, and 0 is the value of a new or reset filter. A level without a
    // kernel makes Convolve return false, so callers of the hooks must check the result.
    void SetLevel(uint8_t Value);
    uint8_t GetLevel() const { return Level; }

protected:
    // Runs the level's kernel over the locked pixels; false when the level has none.
    virtual bool Convolve(TBitmapData& Data) const = 0;
    // The same from Source into Target (same size and layout).
    virtual bool ConvolveInto(const TBitmapData& Source, TBitmapData& Target) const = 0;
    uint8_t Level = 0;
};

// Create and the id are written out because the class has to derive from the convolution base,
// which TKorGraphicFilterOf cannot do. There is therefore no ID constant here, only FilterID.
class TKorGraphicFilterBlur : public TKorGraphicFilterConvolution {
public:
    using TKorGraphicFilterConvolution::TKorGraphicFilterConvolution;
    std::unique_ptr<TKorGraphicFilter> Create(TKorGraphic* AGraphic) const override
    {
        return std::make_unique<TKorGraphicFilterBlur>(AGraphic);
    }
    uint16_t FilterID() const override { return 7; }
    std::unique_ptr<TKorGraphicFilter> CloneFor(TKorGraphic* AGraphic) override;

protected:
    // Both hooks are const: they take the level from the filter and change only the pixel data
    // passed in.
    bool Convolve(TBitmapData& Data) const override;
    bool ConvolveInto(const TBitmapData& Source, TBitmapData& Target) const override;
};

class TKorGraphicFilterSharpening : public TKorGraphicFilterConvolution {
public:
    using TKorGraphicFilterConvolution::TKorGraphicFilterConvolution;
    std::unique_ptr<TKorGraphicFilter> Create(TKorGraphic* AGraphic) const override
    {
        return std::make_unique<TKorGraphicFilterSharpening>(AGraphic);
    }
    uint16_t FilterID() const override { return 8; }
    std::unique_ptr<TKorGraphicFilter> CloneFor(TKorGraphic* AGraphic) override;

protected:
    bool Convolve(TBitmapData& Data) const override;
    bool ConvolveInto(const TBitmapData& Source, TBitmapData& Target) const override;
};

// One marked eye. The first four fields match the arguments of AddEye; FoundRect is not among
// them.
struct TKorRedEye {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Threshold = 0;
    int32_t Brightness = 0;
    TGPRect FoundRect;
};

class TKorGraphicFilterRedeye : public TKorGraphicFilterOf<TKorGraphicFilterRedeye, 9> {
public:
    explicit TKorGraphicFilterRedeye(TKorGraphic* AGraphic);
    std::unique_ptr<TKorGraphicFilter> CloneFor(TKorGraphic* AGraphic) override;
    QByteArray GetParams() override;
    void SetParams(const QByteArray& Params) override;
    bool Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override;
    void Reset() override;
    // An eye is a position on the old pixel grid, and no mapping to the new one is attempted. Any
    // change of geometry resets the filter, so eyes have to be added again afterwards.
    void AdjustForRotation(int, int, float, int, int) override { Reset(); }
    void AdjustForRotateFlip(int32_t, int, int, int, int) override { Reset(); }
    void AdjustForTransform(TKorTransformType, int, int, int, int) override { Reset(); }
    void AdjustForResize(int, int, int, int) override { Reset(); }

    int AddEye(int X, int Y, int Threshold, int Brightness);
    void DeleteEye(int Index);
    int EyeCount() const { return int(Eyes.size()); }
    // A bad index throws std::out_of_range. That covers negative ones too, since the cast turns
    // them into very large positions.
    void GetEye(int Index, TKorRedEye& Eye) const { Eye = Eyes.at(size_t(Index)); }
    int GetThreshold(int Index) const { return Eyes.at(size_t(Index)).Threshold; }
    int GetBrightness(int Index) const { return Eyes.at(size_t(Index)).Brightness; }
    void SetThreshold(int Index, int Value);
    void SetBrightness(int Index, int Value);
    void SetEyePosition(int Index, const TGPPoint& Point);
    int EyeAt(int X, int Y) const;

private:
    std::vector<TKorRedEye> Eyes;
};

class TKorGraphicFilterMask : public TKorGraphicFilterOf<TKorGraphicFilterMask, 10> {
public:
    explicit TKorGraphicFilterMask(TKorGraphic* AGraphic);
    std::unique_ptr<TKorGraphicFilter> CloneFor(TKorGraphic* AGraphic) override;
    QByteArray GetParams() override { return MaskName; }
    // The name is the whole parameter block. MaskFolder is not part of it, so whoever rebuilds a
    // filter from stored parameters has to set the folder separately.
    void SetParams(const QByteArray& Params) override { MaskName = Params; }
    bool Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target) override;
    void Reset() override;

    QString GetMaskName() const;
    // Folder a mask file named without a handler must lie in (the album's or template's
    // folder); when empty, the folder of the picture's own file.
    QString MaskFolder;

private:
    QByteArray MaskName; // 8-bit text, kept byte for byte
};
