#pragma once
// The font object of our own behind the Font properties of the family's controls: it holds
// the values a control's Font property hands out and takes, and answers late binding by
// the standard font's names and dispatch ids. The colour type and the font's dispatch
// interface are the platform's (platform/com/AxCtrls.h).

#include "platform/com/AxCtrls.h"
#include "platform/com/DispTable.h"

#include <cstdint>

// The standard font's properties by their dispatch ids, as a dual view of our own under the
// standard font's interface identifier: the font object below implements it.
class IKartivaFont : public IFontDisp {
public:
    using Base = IFontDisp;
    static constexpr Guid IID = IID_IFontDisp;
    static const TDispTable& DispTable();

    virtual QString Get_Name() = 0;              // 0
    virtual void Set_Name(const QString& Value) = 0;
    virtual double Get_Size() = 0;               // 2: points
    virtual void Set_Size(double Value) = 0;
    virtual bool Get_Bold() = 0;                 // 3
    virtual void Set_Bold(bool Value) = 0;
    virtual bool Get_Italic() = 0;               // 4
    virtual void Set_Italic(bool Value) = 0;
    virtual bool Get_Underline() = 0;            // 5
    virtual void Set_Underline(bool Value) = 0;
    virtual bool Get_Strikethrough() = 0;        // 6
    virtual void Set_Strikethrough(bool Value) = 0;
    virtual int16_t Get_Weight() = 0;            // 7: 400 regular, 700 bold
    virtual void Set_Weight(int16_t Value) = 0;
    virtual int16_t Get_Charset() = 0;           // 8
    virtual void Set_Charset(int16_t Value) = 0;

protected:
    ~IKartivaFont() = default;
};

// The font object: plain values. Bold and Weight describe one thing: setting one sets the
// other (bold is a weight of 600 or more).
class TFontDisp : public TAutoObject<IKartivaFont> {
public:
    TFontDisp() = default;
    TFontDisp(const QString& Name, double Size) : name_(Name), size_(Size) {}

    QString Get_Name() override { return name_; }
    void Set_Name(const QString& Value) override { name_ = Value; }
    double Get_Size() override { return size_; }
    void Set_Size(double Value) override { size_ = Value; }
    bool Get_Bold() override { return weight_ >= 600; }
    void Set_Bold(bool Value) override { weight_ = Value ? 700 : 400; }
    bool Get_Italic() override { return italic_; }
    void Set_Italic(bool Value) override { italic_ = Value; }
    bool Get_Underline() override { return underline_; }
    void Set_Underline(bool Value) override { underline_ = Value; }
    bool Get_Strikethrough() override { return strikethrough_; }
    void Set_Strikethrough(bool Value) override { strikethrough_ = Value; }
    int16_t Get_Weight() override { return weight_; }
    void Set_Weight(int16_t Value) override { weight_ = Value; }
    int16_t Get_Charset() override { return charset_; }
    void Set_Charset(int16_t Value) override { charset_ = Value; }

private:
    QString name_ = QStringLiteral("MS Sans Serif");
    double size_ = 8;
    bool italic_ = false;
    bool underline_ = false;
    bool strikethrough_ = false;
    int16_t weight_ = 400;
    int16_t charset_ = 1; // the default character set
};
