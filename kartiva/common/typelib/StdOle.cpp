/*
 * Ties the standard font's property names and dispatch ids to the getters and setters of
 * IFontDisp, so that a late-bound caller can read and write a font without knowing its C++ type.
 */
#include "kartiva/common/typelib/StdOle.h"

const TDispTable& IFontDisp::DispTable()
{
    // Built on the first call and shared by every later one. A getter and its setter carry the
    // same id and differ by the kind of call. Id 0 is COM's default member, so a font used as a
    // plain value stands for its Name.
    static const TDispTable table(IID_IFontDisp, QStringLiteral("IFontDisp"),
                                  {
                                      DispGet("Name", 0, &IFontDisp::Get_Name),
                                      DispPut("Name", 0, &IFontDisp::Set_Name),
                                      DispGet("Size", 2, &IFontDisp::Get_Size),
                                      DispPut("Size", 2, &IFontDisp::Set_Size),
                                      DispGet("Bold", 3, &IFontDisp::Get_Bold),
                                      DispPut("Bold", 3, &IFontDisp::Set_Bold),
                                      DispGet("Italic", 4, &IFontDisp::Get_Italic),
                                      DispPut("Italic", 4, &IFontDisp::Set_Italic),
                                      DispGet("Underline", 5, &IFontDisp::Get_Underline),
                                      DispPut("Underline", 5, &IFontDisp::Set_Underline),
                                      DispGet("Strikethrough", 6, &IFontDisp::Get_Strikethrough),
                                      DispPut("Strikethrough", 6, &IFontDisp::Set_Strikethrough),
                                      DispGet("Weight", 7, &IFontDisp::Get_Weight),
                                      DispPut("Weight", 7, &IFontDisp::Set_Weight),
                                      DispGet("Charset", 8, &IFontDisp::Get_Charset),
                                      DispPut("Charset", 8, &IFontDisp::Set_Charset),
                                  });
    return table;
}
