# GoogleTest for the tests. Native builds use the system's GoogleTest; the
# Windows cross build compiles it from the sources of Debian's googletest
# package, and its tests run through CMAKE_CROSSCOMPILING_EMULATOR (Wine).

include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(BRIMLO_GTEST_MAIN GTest::gtest_main)
    set(BRIMLO_GTEST GTest::gtest)
    set(BRIMLO_GMOCK GTest::gmock)
else()
    find_package(GTest REQUIRED)
    set(BRIMLO_GTEST_MAIN GTest::gtest_main)
    set(BRIMLO_GTEST GTest::gtest)
    set(BRIMLO_GMOCK GTest::gmock)
endif()

# brimlo_add_test(NAME SOURCES... LIBS libs...): one test program, its cases
# registered with CTest. Discovery runs before the tests, through the
# emulator when cross-compiling.
function(brimlo_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${BRIMLO_GTEST_MAIN})
    brimlo_target_defaults(${name})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
        PROPERTIES TIMEOUT 120)
endfunction()
