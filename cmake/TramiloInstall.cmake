# What `cmake --install` puts on the system: the program and its two tools,
# and what makes Tramilo a desktop program (menu entry, icons, manual pages,
# the user guide).
# Tests, benchmarks and fuzz targets stay in the build tree.
include(GNUInstallDirs)

set(TRAMILO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS tramilo-boxsim tramilo-record tramilo-fit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages carry the project's version, and go compressed, as Debian
# wants them and man reads them.
find_program(TRAMILO_GZIP gzip)
function(tramilo_install_man_page page)
  set(page_file ${CMAKE_CURRENT_BINARY_DIR}/man/${page})
  configure_file(${TRAMILO_PACKAGING_DIR}/${page}.in ${page_file} @ONLY)
  if(TRAMILO_GZIP)
    # -n leaves the time stamp out, so the same page always packs the same.
    add_custom_command(OUTPUT ${page_file}.gz
      COMMAND ${TRAMILO_GZIP} -9 -n -c ${page_file} > ${page_file}.gz
      DEPENDS ${page_file}
      VERBATIM)
    string(MAKE_C_IDENTIFIER ${page} target)
    add_custom_target(tramilo_man_${target} ALL DEPENDS ${page_file}.gz)
    install(FILES ${page_file}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${page_file} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

tramilo_install_man_page(tramilo-boxsim.1)
tramilo_install_man_page(tramilo-record.1)
tramilo_install_man_page(tramilo-fit.1)

if(TARGET tramilo)
  install(TARGETS tramilo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  tramilo_install_man_page(tramilo.1)
  install(FILES ${TRAMILO_PACKAGING_DIR}/tramilo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The guide the program shows on F1, to be read in a browser too: the same
  # file, whose links are all within it.
  install(FILES ${PROJECT_SOURCE_DIR}/res/guide/guide.html DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tramilo)

  # The icon theme takes the SVG at any size, and PNGs for the fixed sizes
  # that menus, panels and window lists ask for. The PNGs are drawn from the
  # SVG at build time, so the two never disagree.
  set(icon_svg ${PROJECT_SOURCE_DIR}/res/icons/tramilo.svg)
  set(icon_sizes 16 22 24 32 48 64 128 256)
  set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
  set(icon_pngs)
  foreach(size IN LISTS icon_sizes)
    list(APPEND icon_pngs ${icon_dir}/${size}x${size}/apps/tramilo.png)
  endforeach()

  find_package(Qt6 REQUIRED COMPONENTS Core Gui Svg)
  add_executable(tramilo-render-icons ${TRAMILO_PACKAGING_DIR}/render_icons.cpp)
  target_link_libraries(tramilo-render-icons PRIVATE Qt6::Core Qt6::Gui Qt6::Svg)
  add_custom_command(OUTPUT ${icon_pngs}
    COMMAND tramilo-render-icons ${icon_svg} ${icon_dir} tramilo ${icon_sizes}
    DEPENDS tramilo-render-icons ${icon_svg}
    COMMENT "Drawing the application icon at each size of the theme"
    VERBATIM)
  add_custom_target(tramilo_icons ALL DEPENDS ${icon_pngs})

  install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size IN LISTS icon_sizes)
    install(FILES ${icon_dir}/${size}x${size}/apps/tramilo.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
