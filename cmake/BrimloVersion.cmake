# The one place of the program's title, version and revision. Brimlo.exe's
# version stamps (src/dialog/version_stamps.cpp) and brimlo-cli --version
# both read them from the generated header brimlo_version.h (target
# brimlo_version); scripts/stamp-version may restamp a built Brimlo.exe.
set(BRIMLO_TITLE "Brimlo")
set(BRIMLO_VERSION "2.61.0")
set(BRIMLO_REVISION "06014")

string(REPLACE "." ";" brimlo_version_parts ${BRIMLO_VERSION})
list(GET brimlo_version_parts 0 BRIMLO_VERSION_MAJOR)
list(GET brimlo_version_parts 1 BRIMLO_VERSION_MINOR)
list(GET brimlo_version_parts 2 BRIMLO_VERSION_PATCH)
math(EXPR BRIMLO_REVISION_NUMBER "${BRIMLO_REVISION}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/brimlo_version_rc.h.in ${CMAKE_BINARY_DIR}/generated/brimlo_version_rc.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/brimlo_version.h.in ${CMAKE_BINARY_DIR}/generated/brimlo_version.h @ONLY)
add_library(brimlo_version INTERFACE)
target_include_directories(brimlo_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
