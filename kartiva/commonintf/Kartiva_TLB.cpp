#include "kartiva/commonintf/Kartiva_TLB.h"

const TDispTable& IProgressWindow::DispTable()
{
    static const TDispTable table(IID_IProgressWindow, QStringLiteral("IProgressWindow"),
                                  {
                                      DispGet("Caption", 1, &IProgressWindow::Get_Caption),
                                      DispPut("Caption", 1, &IProgressWindow::Set_Caption),
                                      DispGet("Description", 2, &IProgressWindow::Get_Description),
                                      DispPut("Description", 2, &IProgressWindow::Set_Description),
                                      DispGet("MaxSteps", 10, &IProgressWindow::Get_MaxSteps),
                                      DispPut("MaxSteps", 10, &IProgressWindow::Set_MaxSteps),
                                      DispGet("Canceled", 50, &IProgressWindow::Get_Canceled),
                                      DispMethod("Show", 100, &IProgressWindow::Show, {"cancelAllowed"}),
                                      DispMethod("Hide", 101, &IProgressWindow::Hide),
                                      DispMethod("Step", 102, &IProgressWindow::Step),
                                  });
    return table;
}
