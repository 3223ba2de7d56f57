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

# AppStream metadata with this version, its release date (SORVANTA_RELEASE_DATE,
# kept beside the version in the top CMakeLists.txt), the donation page and
# the site it is on.
string(REGEX REPLACE "^(https?://[^/]+).*" "\\1/" SORVANTA_HOMEPAGE_URL "${SORVANTA_DONATION_URL}")
set(metainfo ${CMAKE_BINARY_DIR}/packaging/${SORVANTA_APP_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${SORVANTA_APP_ID}.metainfo.xml.in ${metainfo} @ONLY)

# The manual page and the Debian changelog, both dated by the release and
# compressed as Debian wants them (gzip -n: no name or time inside, so the
# same sources give the same bytes).
execute_process(COMMAND date -u -R -d "${SORVANTA_RELEASE_DATE}"
  OUTPUT_VARIABLE SORVANTA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(doc_dir ${CMAKE_BINARY_DIR}/packaging/doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sorvanta.1 ${doc_dir}/sorvanta.1 @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${doc_dir}/changelog @ONLY)
foreach(page IN ITEMS sorvanta.1 changelog)
  add_custom_command(OUTPUT ${doc_dir}/${page}.gz
    COMMAND gzip -9 -n -c ${doc_dir}/${page} > ${doc_dir}/${page}.gz
    DEPENDS ${doc_dir}/${page}
    COMMENT "Compressing ${page}")
endforeach()
add_custom_target(sorvanta_docs ALL DEPENDS ${doc_dir}/sorvanta.1.gz ${doc_dir}/changelog.gz)

install(TARGETS sorvanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/sorvanta.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/sorvanta-project.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${doc_dir}/sorvanta.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${doc_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sorvanta)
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
# One line per source line: the control file keeps them under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Scenes of cameras, pictures, videos, network streams, screen capture,
text, Bible verses and live AI subtitles, taken to a stream Program (up to
four RTMP/RTMPS destinations and a recording) and to the screens of the
church hall.")
# The credits dialog opens the log folder with the desktop's file browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
include(CPack)

if(SORVANTA_TESTS)
  # All need the built program and icons, and a few seconds each.
  add_test(NAME packaging.install
    COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/install.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  add_test(NAME packaging.deb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/deb.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  # A project file opened by xdg-open, under the test session's display.
  add_test(NAME packaging.open
    COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/open.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  # One at a time: each installs the build folder's files (cpack and
  # cmake --install write the same manifest and may relink the program).
  set_tests_properties(packaging.install packaging.deb packaging.open PROPERTIES TIMEOUT 120 LABELS packaging
    RESOURCE_LOCK build-install)
endif()
