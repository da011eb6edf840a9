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

const TDispTable& IProgressWindow2::DispTable()
{
    static const TDispTable table(IID_IProgressWindow2, QStringLiteral("IProgressWindow2"),
                                  {
                                      DispMethod("XShow", 200, &IProgressWindow2::XShow,
                                                 {"cancelAllowed", "cancelConfirmation"}),
                                      DispMethod("ShowWithLog", 201, &IProgressWindow2::ShowWithLog,
                                                 {"cancelAllowed", "cancelConfirmation"}),
                                      DispMethod("AddLogEntry", 210, &IProgressWindow2::AddLogEntry, {"line"}),
                                      DispMethod("ClearLog", 211, &IProgressWindow2::ClearLog),
                                  },
                                  &IProgressWindow::DispTable());
    return table;
}

const TDispTable& ISysInfo::DispTable()
{
    static const TDispTable table(IID_ISysInfo, QStringLiteral("ISysInfo"),
                                  {
                                      DispGet("OSPlatform", 1, &ISysInfo::Get_OSPlatform),
                                      DispGet("OSVersion", 2, &ISysInfo::Get_OSVersion),
                                  });
    return table;
}
