# The hardening Debian expects of a package (and that lintian checks): fortified libc calls, a
# stack protector, position-independent executables and relocations bound at start-up. Flags that
# Debian's dpkg-buildflags already passes are harmless when given twice.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
# _FORTIFY_SOURCE does nothing without optimisation and warns about it, so a Debug build goes
# without. The undefine first keeps a compiler that predefines another level from warning.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro -Wl,-z,now)
