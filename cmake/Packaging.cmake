# Installation of the emulator and the site window next to the program, their documentation, and
# the Debian package of all four programs. The package is made to pass lintian without errors or warnings (scripts/check-install.sh).

include(GNUInstallDirs)

install(TARGETS pairvane-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_PACKAGE_NAME "pairvane")
set(CPACK_PACKAGE_VENDOR "Tallygate")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Tallygate <support@tallygate.invalid>")

if(UNIX AND NOT APPLE)
    # Debian wants the copyright, the changelog and the manual pages in fixed places, compressed
    # with gzip -9n (no name or time stamp, so that the package is reproducible).
    set(pairvane_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
    set(pairvane_packaging_dir ${PROJECT_BINARY_DIR}/packaging)
    execute_process(COMMAND date -u -R -d "${PAIRVANE_RELEASE_DATE} 12:00"
                    OUTPUT_VARIABLE PAIRVANE_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${pairvane_packaging_dir}/changelog
                   @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/pairvane.1.in ${pairvane_packaging_dir}/pairvane.1
                   @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/pairvane-emulator.1.in
                   ${pairvane_packaging_dir}/pairvane-emulator.1 @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/pairvane-site.1.in
                   ${pairvane_packaging_dir}/pairvane-site.1 @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/pairvane-site-gui.1.in
                   ${pairvane_packaging_dir}/pairvane-site-gui.1 @ONLY)

    find_program(PAIRVANE_GZIP gzip REQUIRED)
    set(compressed)
    foreach(name changelog pairvane.1 pairvane-emulator.1 pairvane-site.1 pairvane-site-gui.1)
        set(plain ${pairvane_packaging_dir}/${name})
        add_custom_command(
            OUTPUT ${plain}.gz
            COMMAND ${CMAKE_COMMAND} -E copy ${plain} ${plain}.tmp
            COMMAND ${PAIRVANE_GZIP} -9nf ${plain}.tmp
            COMMAND ${CMAKE_COMMAND} -E rename ${plain}.tmp.gz ${plain}.gz
            DEPENDS ${plain}
            COMMENT "Compressing ${name}"
            VERBATIM)
        list(APPEND compressed ${plain}.gz)
    endforeach()
    add_custom_target(pairvane_packaging_docs ALL DEPENDS ${compressed})

    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${pairvane_doc_dir})
    install(FILES ${pairvane_packaging_dir}/changelog.gz DESTINATION ${pairvane_doc_dir})
    install(FILES ${pairvane_packaging_dir}/pairvane.1.gz ${pairvane_packaging_dir}/pairvane-emulator.1.gz
                  ${pairvane_packaging_dir}/pairvane-site.1.gz
                  ${pairvane_packaging_dir}/pairvane-site-gui.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    # The site window's desktop entry, metainfo and icon, named after its AppStream component id
    # (the desktop file name the program gives Qt), as the main window's are after its own.
    set(pairvane_site_gui_id com.tallygate.pairvane.site)
    set(pairvane_site_gui_dir ${PROJECT_SOURCE_DIR}/site_gui)
    configure_file(${pairvane_site_gui_dir}/desktop/${pairvane_site_gui_id}.metainfo.xml.in
                   ${pairvane_packaging_dir}/${pairvane_site_gui_id}.metainfo.xml @ONLY)
    install(FILES ${pairvane_site_gui_dir}/desktop/${pairvane_site_gui_id}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${pairvane_packaging_dir}/${pairvane_site_gui_id}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    foreach(size 16 24 32 48 64 128)
        install(FILES ${pairvane_site_gui_dir}/icons/pairvane-site-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME ${pairvane_site_gui_id}.png)
    endforeach()
    install(FILES ${pairvane_site_gui_dir}/icons/pairvane-site.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${pairvane_site_gui_id}.svg)

    # A stripped install (cpack with CPACK_STRIP_FILES, or cmake --install --strip) also drops the
    # compiler's .comment and .note sections, as Debian's own packaging does.
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            foreach(program pairvane pairvane-emulator pairvane-site pairvane-site-gui)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                                        --remove-section=.note
                                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                                COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()")
endif()

# What `cmake --install` and cpack take from the build folder, without the tests: the four
# programs and, on Linux, the compressed documents. scripts/run-demo.sh builds it, so that the
# README's install and package commands work right after it.
add_custom_target(pairvane_installable)
add_dependencies(pairvane_installable pairvane pairvane-emulator pairvane-site pairvane-site-gui)
if(TARGET pairvane_packaging_docs)
    add_dependencies(pairvane_installable pairvane_packaging_docs)
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The synopsis, and the extended description in lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Set up networked door-access and time-attendance terminals")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pairvane links to a terminal by its IPv4 address, reports what it is and its
Wiegand and anti-passback options, writes a Master or Slave option profile and
restarts the terminal.
.
Includes pairvane-site, which discovers, plans, applies, verifies and restores
the profile on a whole site of terminals at once, Pairvane Site
(pairvane-site-gui), the same in a window with a table of every terminal, and
pairvane-emulator, a terminal emulator (or a lab of them) for demos, tests and
installer training.")
include(CPack)
