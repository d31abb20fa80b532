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

# Tests whose program runs threads, or other processes beside it, on shared
# memory carry the CTest label "threads": the linux-tsan preset builds their
# programs alone (target thread_test_programs) and runs them under
# ThreadSanitizer.

# brimlo_thread_tests([TESTS name...] PROGRAMS target...): labels the tests
# and adds the programs they run (a child process or the CLI too) to
# thread_test_programs.
function(brimlo_thread_tests)
    cmake_parse_arguments(ARG "" "" "TESTS;PROGRAMS" ${ARGN})
    if(ARG_TESTS)
        set_property(TEST ${ARG_TESTS} APPEND PROPERTY LABELS threads)
    endif()
    set_property(GLOBAL APPEND PROPERTY BRIMLO_THREAD_TEST_PROGRAMS ${ARG_PROGRAMS})
endfunction()

# brimlo_add_test(NAME [THREADS] SOURCES... LIBS libs... [PROPERTIES p v ...]):
# one test program, its cases registered with CTest; THREADS gives every case
# the label "threads"; PROPERTIES are added to every case (a fixture the
# cases need, say). Discovery runs before the tests, through the emulator
# when cross-compiling.
function(brimlo_add_test name)
    cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${BRIMLO_GTEST_MAIN})
    brimlo_target_defaults(${name})
    set(labels "")
    if(ARG_THREADS)
        set(labels LABELS threads)
        brimlo_thread_tests(PROGRAMS ${name})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
        PROPERTIES TIMEOUT 120 ${labels} ${ARG_PROPERTIES})
endfunction()

# thread_test_programs: every program of the labelled tests; call once, after
# the test folders.
function(brimlo_add_thread_test_programs)
    get_property(programs GLOBAL PROPERTY BRIMLO_THREAD_TEST_PROGRAMS)
    add_custom_target(thread_test_programs)
    add_dependencies(thread_test_programs ${programs})
endfunction()
