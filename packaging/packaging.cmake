# Desktop integration and the Debian package, following the freedesktop
# layout Debian desktops read:
#   cmake --install <build> --prefix <p>   bin/sorvanta, the desktop entry, the
#                                          hicolor icons and the AppStream metadata
#   cpack -G DEB   (in the build folder)   sorvanta_<version>_<arch>.deb of the same files
# The Bibles, the logo and every other resource are compiled into the program,
# so it runs from any prefix. Included once by the top CMakeLists.txt.
if(NOT TARGET sorvanta)
  return()  # a build of some areas only has no program to install
endif()
include(GNUInstallDirs)
set(SORVANTA_APP_ID org.brenmoor.Sorvanta)
set(SORVANTA_ICON_SIZES 48 128 256)

# Icons: the emblem scaled for each size, in the hicolor theme's layout.
add_executable(make_icons ${CMAKE_SOURCE_DIR}/tools/icons/make_icons.cpp)
target_compile_options(make_icons PRIVATE ${SORVANTA_WARNINGS})
target_link_libraries(make_icons PRIVATE Qt6::Gui)
set(icon_dir ${CMAKE_BINARY_DIR}/packaging/icons)
set(icon_files "")
foreach(size IN LISTS SORVANTA_ICON_SIZES)
  list(APPEND icon_files ${icon_dir}/${size}x${size}/apps/sorvanta.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND make_icons ${CMAKE_SOURCE_DIR}/resources/logo.png ${icon_dir} sorvanta ${SORVANTA_ICON_SIZES}
  DEPENDS make_icons ${CMAKE_SOURCE_DIR}/resources/logo.png
  COMMENT "Desktop icons from resources/logo.png")
add_custom_target(sorvanta_icons ALL DEPENDS ${icon_files})

# AppStream metadata with this build's version and donation page; the date
# follows SOURCE_DATE_EPOCH when set, for reproducible packages.
string(TIMESTAMP SORVANTA_RELEASE_DATE "%Y-%m-%d" UTC)
set(metainfo ${CMAKE_BINARY_DIR}/packaging/${SORVANTA_APP_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${SORVANTA_APP_ID}.metainfo.xml.in ${metainfo} @ONLY)

install(TARGETS sorvanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/sorvanta.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS SORVANTA_ICON_SIZES)
  install(FILES ${icon_dir}/${size}x${size}/apps/sorvanta.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The Debian package depends on what the run command installs
# (run_pkgs in scripts/deps.sh, read here so the two lists stay one) and on
# the shared libraries the program links, found by dpkg-shlibdeps. The
# build command installs dpkg-shlibdeps and the file program CPack runs it
# with (build_pkgs), so every machine makes the same package; one without
# them fails in cpack saying so, rather than packaging another way.
file(READ ${CMAKE_SOURCE_DIR}/scripts/deps.sh deps_script)
if(NOT deps_script MATCHES "run_pkgs=\"([^\"]*)\"")
  message(FATAL_ERROR "scripts/deps.sh has no run_pkgs list")
endif()
string(STRIP "${CMAKE_MATCH_1}" run_pkgs)
string(REGEX REPLACE "[ \t\r\n]+" ", " run_pkgs "${run_pkgs}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${run_pkgs}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvanta)
set(CPACK_PACKAGE_VENDOR Brenmoor)
set(CPACK_PACKAGE_CONTACT "Brenmoor <info@brenmoor.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live production studio for church services")
set(CPACK_PACKAGE_DESCRIPTION "Scenes of cameras, pictures, videos, network streams, screen capture, text, \
Bible verses and live AI subtitles, taken to a stream Program (up to four RTMP/RTMPS destinations and a WebM \
recording) and to the screens of the church hall.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
include(CPack)

if(SORVANTA_TESTS)
  # Both need the built program and icons, and a few seconds each.
  add_test(NAME packaging.install
    COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/install.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  add_test(NAME packaging.deb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/deb.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(packaging.install packaging.deb PROPERTIES TIMEOUT 120 LABELS packaging)
endif()
