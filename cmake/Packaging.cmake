# Installation of the emulator next to the program, and the Debian package of both.

include(GNUInstallDirs)

install(TARGETS pairvane-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_PACKAGE_NAME "pairvane")
set(CPACK_PACKAGE_VENDOR "Tallygate")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Set up networked door-access and time-attendance terminals")
set(CPACK_PACKAGE_DESCRIPTION
    "Pairvane links to a terminal by its IPv4 address, reports what it is and its Wiegand and \
anti-passback options, writes a Master or Slave option profile and restarts the terminal. \
Includes pairvane-emulator, a terminal emulator for demos, tests and installer training.")
set(CPACK_PACKAGE_CONTACT "Tallygate <support@tallygate.invalid>")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
