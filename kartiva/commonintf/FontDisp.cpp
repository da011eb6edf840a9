/*
 * Gives our own font interface the dispatch table of the standard font, with the same names and
 * ids but entries that point to the members of IKartivaFont.
 */
#include "kartiva/commonintf/FontDisp.h"

const TDispTable& IKartivaFont::DispTable()
{
    // The table carries the standard font's identifier and name, not one of our own, so the ids
    // must stay those a client of the standard font uses. The entries point to pure virtual
    // members, so a call lands in the override of the object at hand, such as TFontDisp, where a
    // put of Bold changes what Weight answers.
    static const TDispTable table(IID_IFontDisp, QStringLiteral("IFontDisp"),
                                  {
                                      DispGet("Name", 0, &IKartivaFont::Get_Name),
                                      DispPut("Name", 0, &IKartivaFont::Set_Name),
                                      DispGet("Size", 2, &IKartivaFont::Get_Size),
                                      DispPut("Size", 2, &IKartivaFont::Set_Size),
                                      DispGet("Bold", 3, &IKartivaFont::Get_Bold),
                                      DispPut("Bold", 3, &IKartivaFont::Set_Bold),
                                      DispGet("Italic", 4, &IKartivaFont::Get_Italic),
                                      DispPut("Italic", 4, &IKartivaFont::Set_Italic),
                                      DispGet("Underline", 5, &IKartivaFont::Get_Underline),
                                      DispPut("Underline", 5, &IKartivaFont::Set_Underline),
                                      DispGet("Strikethrough", 6, &IKartivaFont::Get_Strikethrough),
                                      DispPut("Strikethrough", 6, &IKartivaFont::Set_Strikethrough),
                                      DispGet("Weight", 7, &IKartivaFont::Get_Weight),
                                      DispPut("Weight", 7, &IKartivaFont::Set_Weight),
                                      DispGet("Charset", 8, &IKartivaFont::Get_Charset),
                                      DispPut("Charset", 8, &IKartivaFont::Set_Charset),
                                  });
    return table;
}
