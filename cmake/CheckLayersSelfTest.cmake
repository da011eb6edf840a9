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
  "app/maps/exif/SeesCore.cpp includes app/core/OrvelaClient.h"
  "app/maps/description/SeesCore.cpp includes app/core/OrvelaClient.h"
  "kartiva/gpsintf/SeesModel.h includes app/model/OrvelaIntf.h"
  "app/model/IncludesComponent.h includes kartiva/gps/CoordConv.h")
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
