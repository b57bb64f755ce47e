# The version of project(), generated into a header for the programs and the Windows resource.
# The header holds macros only, so that the resource compiler can read it too.

configure_file(${CMAKE_CURRENT_LIST_DIR}/pairvane_version.h.in
               ${PROJECT_BINARY_DIR}/generated/pairvane_version.h @ONLY)

add_library(pairvane_version INTERFACE)
target_include_directories(pairvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
