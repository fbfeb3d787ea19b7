# Installation layout and the Debian package (make package): the program, its desktop entry,
# icons, AppStream metadata, and the documentation a school's IT needs (copyright, changelog,
# an example of the system-wide settings file).
include(GNUInstallDirs)

# The release this tree describes; the package version is the project's.
set(BRIVEL_RELEASE_DATE "2026-12-16")
set(BRIVEL_RELEASE_DATE_RFC2822 "Wed, 16 Dec 2026 12:00:00 +0000")

set(pkg_src ${CMAKE_CURRENT_LIST_DIR})
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(app_id com.brivel.app)

configure_file(${pkg_src}/${app_id}.metainfo.xml.in ${pkg_out}/${app_id}.metainfo.xml @ONLY)
configure_file(${pkg_src}/changelog.in ${pkg_out}/changelog @ONLY)

# Generated files: the gzipped changelog and manual page (no name or time stamp in the gzip header, so the
# package is reproducible) and the PNG icons rendered from the one SVG drawing.
set(pkg_generated ${pkg_out}/changelog.gz ${pkg_out}/brivel.1.gz)
add_custom_command(
  OUTPUT ${pkg_out}/changelog.gz
  COMMAND gzip -9nkf ${pkg_out}/changelog
  DEPENDS ${pkg_out}/changelog
  VERBATIM)
add_custom_command(
  OUTPUT ${pkg_out}/brivel.1.gz
  COMMAND gzip -9nc ${pkg_src}/brivel.1 > ${pkg_out}/brivel.1.gz
  DEPENDS ${pkg_src}/brivel.1)

set(BRIVEL_ICON_SIZES 16 24 32 48 64 128 256 512)
find_program(BRIVEL_RSVG_CONVERT rsvg-convert)
if(BRIVEL_RSVG_CONVERT)
  foreach(size ${BRIVEL_ICON_SIZES})
    set(png ${pkg_out}/icons/${size}/${app_id}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/icons/${size}
      COMMAND ${BRIVEL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${pkg_src}/icons/${app_id}.svg
      DEPENDS ${pkg_src}/icons/${app_id}.svg
      VERBATIM)
    list(APPEND pkg_generated ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): the package gets no PNG icons")
endif()
add_custom_target(brivel_package_files ALL DEPENDS ${pkg_generated})

install(TARGETS brivel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${pkg_src}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg_out}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pkg_src}/icons/${app_id}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${pkg_out}/brivel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkg_src}/copyright ${pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${pkg_src}/config.json.example DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brivel)
set(CPACK_PACKAGE_VENDOR "Brivel")
set(CPACK_PACKAGE_CONTACT "Brivel developers <dev@brivel.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pronote companion and AI assistant for teachers")
# Debian wants the long description in lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "\
Brivel signs a secondary-school teacher in to the school's Pronote, directly
or through the school's ENT portal, shows the timetable, classes, grade books,
report cards, cahier de textes, roll calls and discussions in French-language
screens, and writes back what the teacher edits.
An AI assistant answers questions about that data, typed or spoken, and an
accessible mode drives the whole program by voice and keyboard.")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies come from the shared libraries the program links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# `make package` builds the program and these files, not the tests and benchmarks of `all`.
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY ON)
include(CPack)
