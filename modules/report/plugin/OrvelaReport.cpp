// orvelareport: the report presentation module as a library of its own.

#include "modules/report/ReportModule.h"

FOTARIUM_OUTPUT_MODULE(TReportOutputModule)
