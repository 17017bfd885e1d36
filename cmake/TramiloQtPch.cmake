# Every window source and test parses Qt Widgets and QCustomPlot, which costs
# more than the code itself. One precompiled header, shared by all of them,
# keeps the test command's builds short. GCC falls back to reading the headers
# when a target's flags do not fit it, so a mismatch costs time, never a build.
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)
find_package(QCustomPlotQt6 REQUIRED)

add_library(tramilo_qt_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/qt_pch.cpp)
target_link_libraries(tramilo_qt_pch PRIVATE Qt6::Widgets QCustomPlotQt6::QCustomPlotQt6)
target_precompile_headers(tramilo_qt_pch PRIVATE <QtWidgets> <qcustomplot.h>)

function(tramilo_use_qt_pch)
  foreach(target ${ARGN})
    if(TARGET ${target})
      # The same Qt modules, hence the same QT_*_LIB macros, or GCC would refuse the header.
      target_link_libraries(${target} PRIVATE Qt6::Widgets QCustomPlotQt6::QCustomPlotQt6)
      target_precompile_headers(${target} REUSE_FROM tramilo_qt_pch)
    endif()
  endforeach()
endfunction()
