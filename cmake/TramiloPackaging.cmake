# The Debian package, made by `cpack -G DEB` in a configured build folder
# (scripts/package.sh builds and packs in one go). dpkg-shlibdeps works out the
# libraries the binaries need, so Depends follows whatever Qt, GSL, muparser
# and the C++ library the build was linked against.
set(TRAMILO_PACKAGE_MAINTAINER "Tramilo developers <tramilo@example.org>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tramilo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tramilo")
set(CPACK_PACKAGE_CONTACT "${TRAMILO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "acquisition and analysis of two analog signals from an Arduino box")
set(CPACK_PACKAGE_DESCRIPTION
  "Tramilo reads the two analog channels of a small Arduino-based acquisition
box over a serial port or from its TCP server, shows both channels live as the
last four seconds, converts the readings to physical units, and analyses a
four-second capture (derivative, integral, low-pass filter, cursors, CSV and
picture export). Its interface is in French.
The package also holds tramilo-boxsim, a simulator of the box for trying
Tramilo without hardware, tramilo-record, which records acquisitions of
any length to a file, and tramilo-fit, which fits a model to a record or a
table, each parameter with its uncertainty.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The binaries go without their symbols; a RelWithDebInfo build packs small too.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRAMILO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The theme's index, without which some desktops look no further for the icon.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")

# Every icon of the windows is an SVG file, drawn by Qt's SVG icon engine: a
# plugin Qt loads at run time, which no binary links, so dpkg-shlibdeps cannot
# see it. The package that holds it is asked of dpkg; CPack adds it to what
# dpkg-shlibdeps finds.
if(TARGET tramilo)
  set(TRAMILO_SVG_PLUGIN_PACKAGE libqt6svg6)
  find_package(Qt6 QUIET COMPONENTS Gui Svg)
  find_program(TRAMILO_DPKG dpkg)
  if(TARGET Qt6::QSvgIconPlugin AND TRAMILO_DPKG)
    get_target_property(svg_plugin Qt6::QSvgIconPlugin LOCATION)
    execute_process(COMMAND ${TRAMILO_DPKG} -S ${svg_plugin}
      OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE status)
    if(status EQUAL 0 AND owner MATCHES "^([^:, ]+)")
      set(TRAMILO_SVG_PLUGIN_PACKAGE ${CMAKE_MATCH_1})
    endif()
  endif()
  # Qt's own texts in French (file dialogs, the colour chooser, standard
  # buttons) are translation files Qt reads at run time: out of the linker's
  # sight as well.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TRAMILO_SVG_PLUGIN_PACKAGE}, qt6-translations-l10n")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
