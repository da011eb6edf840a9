# The layer test must find each wrong include of the small tree in cmake/layers/wrong, and
# only those.
#   cmake -DSOURCE=<source tree> -P cmake/CheckLayersSelfTest.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${SOURCE}/cmake/layers/wrong -P ${SOURCE}/cmake/CheckLayers.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "The layer test passed a tree with wrong includes:\n${out}${err}")
endif()
set(expected
  "common/base/AboveItself.h includes app/core/OrvelaClient.h"
  "modules/mod/ModuleSeesCore.cpp includes app/core/UserSettings.h"
  "platform/rtl/TestSupportOutsideTests.cpp includes platform/testing/TestSupport.h"
  "controls/base/SkinFromBase.cpp includes controls/skin/NewSkinedControls.h"
  "app/core/IncludesModule.cpp includes modules/mod/ModuleSeesCore.h"
  "app/ui/ImagingDirect.cpp includes platform/imaging/Imaging.h"
  "common/exif/SeesCore.cpp includes app/core/OrvelaClient.h"
  "common/maps/description/SeesCore.cpp includes app/core/OrvelaClient.h"
  "kartiva/gpsintf/SeesModel.h includes model/OrvelaIntf.h"
  "model/IncludesComponent.h includes kartiva/gps/CoordConv.h"
  "model/IncludesWidgets.h includes model/widgets/StructureDlg.h"
  "model/widgets/SeesCore.cpp includes app/core/OrvelaGlobals.h"
  "model/widgets/tests/SeesWindow.cpp includes app/ui/AlbumForm.h"
  "modules/other/SeesModule.cpp includes modules/mod/ModuleSeesCore.h"
  "modules/frame/SeesModule.cpp includes modules/mod/ModuleSeesCore.h"
  "modules/frame/SeesCore.cpp includes app/core/ProgSettings.h"
  "modules/photobook/design/SeesModule.cpp includes modules/photobook/PhotobookModule.h"
  "modules/photobook/design/SeesModule.cpp includes modules/frame/tests/kit/FrameKit.h")
foreach(line IN LISTS expected)
  string(FIND "${err}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The layer test missed \"${line}\":\n${err}")
  endif()
endforeach()
string(REGEX MATCHALL " includes " found "${err}")
list(LENGTH found n)
list(LENGTH expected m)
if(NOT n EQUAL m)
  message(FATAL_ERROR "The layer test reported ${n} faults, not ${m}:\n${err}")
endif()
