# Shared build rules for every Varnelle target.

function(varnelle_setup_compiler)
    add_compile_options(-Wall -Wextra -Wpedantic)
    if(VARNELLE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VARNELLE_FUZZ needs clang (-fsanitize=fuzzer)")
    endif()
    # The fuzz targets run under the same checkers; they add libFuzzer's coverage to the
    # readers they compile themselves (fuzz/CMakeLists.txt), so one tree holds the tests, the
    # benchmarks and the fuzzers.
    if(VARNELLE_SANITIZE OR VARNELLE_FUZZ)
        # Reports need only the file and line of each frame: line tables keep the objects a
        # third smaller and the build and links of every test program quicker than full -g.
        # The "function" check (a call through a pointer to another function type) is left
        # out: it adds a sixth to every object and its build time, and guards against a cast
        # this C++ code never makes; std::function and Qt's connections keep their types.
        add_compile_options(-fsanitize=address,undefined -fno-sanitize=function
                            -fno-sanitize-recover=all -fno-omit-frame-pointer -gline-tables-only)
        add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
    endif()
    # Two different types or inline functions under one name link silently and then crash
    # in whichever code gets the other's copy; gold compares where each definition came from
    # (the line tables of the debug information) and warns, and every link goes through
    # cmake/odr-checked-link.sh, which fails it on that warning or any other but the address
    # sanitizer runtime's own (see there). gold 2.40 reads line tables alone only in DWARF 4
    # (with version 5 it stops with an internal error instead of naming the clash).
    if(VARNELLE_ODR_CHECK)
        add_compile_options(-gline-tables-only -gdwarf-4)
        add_link_options(-fuse-ld=gold -Wl,--detect-odr-violations)
        set(CMAKE_CXX_LINKER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/odr-checked-link.sh
            PARENT_SCOPE)
    endif()
endfunction()

# varnelle_check_layers(<target> <layer> DEPS <libs>... SOURCES <files>...)
# A layer is a folder of src/ and the target built from it. Its sources may include project
# headers from their own layer and from the layers of the targets it links directly (DEPS):
# the dependencies are declared once, in the target's CMakeLists.txt, and the build fails on
# an include past them. Models (files named ...Model) must not reach Qt Widgets, however
# deep the include, and a model type lives in its own ...Model file. Screens include no class
# doing Linux work, and only the layers doing it include the system's headers.
# scripts/check-layers.py reads the #include lines and says which one.
function(varnelle_check_layers target layer)
    cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
    set_property(GLOBAL PROPERTY VARNELLE_LAYER_OF_${target} ${layer})
    if(NOT Python3_EXECUTABLE)
        find_package(Python3 REQUIRED COMPONENTS Interpreter)
    endif()
    set(uses)
    foreach(dep IN LISTS ARG_DEPS)
        get_property(used GLOBAL PROPERTY VARNELLE_LAYER_OF_${dep})
        if(used)
            list(APPEND uses ${used})
        endif()
    endforeach()
    list(JOIN uses "," uses)
    # Any header can bring a widget into a model, so every header is an input of the check; so
    # are the monitor's sources, which say whether a monitor class does Linux work.
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h
        ${PROJECT_SOURCE_DIR}/src/monitor/*.cpp)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layers)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers.py
                --src ${PROJECT_SOURCE_DIR}/src --layer ${layer} --may-use "${uses}"
                --stamp ${stamp} ${ARG_SOURCES}
        DEPENDS ${ARG_SOURCES} ${headers} ${PROJECT_SOURCE_DIR}/scripts/check-layers.py
        COMMENT "Checking what ${target} includes"
        VERBATIM)
    add_custom_target(${target}-layers DEPENDS ${stamp})
    add_dependencies(${target} ${target}-layers)
endfunction()

# varnelle_keep_apart(<sources>...)
# In a batched build (VARNELLE_UNITY) a source joins its batch-mates in one compilation, so two
# file-local helpers of one name collide. The sources listed in cmake/unity-apart.txt keep such
# names and compile on their own.
function(varnelle_keep_apart)
    if(NOT VARNELLE_UNITY)
        return()
    endif()
    set(list ${PROJECT_SOURCE_DIR}/cmake/unity-apart.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    file(STRINGS ${list} apart REGEX "^[^#]")
    foreach(source IN LISTS ARGN)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
        if(relative IN_LIST apart)
            set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()

# varnelle_add_library(<target> [DEPS <libs>...])
# A static library from every .cpp in the calling folder (and its subfolders).
function(varnelle_add_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    varnelle_keep_apart(${sources})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    file(RELATIVE_PATH layer ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    varnelle_check_layers(${target} ${layer} DEPS ${ARG_DEPS} SOURCES ${sources})
    set(widgets)
    if(ARG_DEPS MATCHES "Qt6::Widgets|varnelle-ui|varnelle-shell")
        set(widgets WIDGETS)
    endif()
    varnelle_precompile(${target} ${widgets})
    # Position independence is the compiler's default here, and the programs ask for it.
    varnelle_harden(COMPILER_PIC ${target})
endfunction()

# varnelle_precompile(<target> [WIDGETS] [TESTS])
# With VARNELLE_PCH, the target compiles the standard, JSON and Qt headers that most of its
# sources include once instead of once per source: a full build takes markedly less time.
# Off by default, because ccache cannot reuse a precompiled header and a developer's
# rebuilds are quicker with ccache.
function(varnelle_precompile target)
    if(NOT VARNELLE_PCH)
        return()
    endif()
    cmake_parse_arguments(ARG "WIDGETS;TESTS" "" "" ${ARGN})
    set(headers <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
                <mutex> <optional> <string> <string_view> <vector> <nlohmann/json.hpp>)
    # Qt's headers define "emit", "signals" and "slots" as macros, which the engine's own
    # names and GLib's headers use: only the widget targets, Qt through and through, get them.
    if(ARG_WIDGETS)
        list(APPEND headers <QHBoxLayout> <QObject> <QPainter> <QString> <QVBoxLayout> <QWidget>)
    endif()
    if(ARG_TESTS)
        list(APPEND headers <gmock/gmock.h> <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# varnelle_add_test(<target> [GUI] [DEPS <libs>...])
# One GoogleTest executable from every .cpp in the calling folder, with the Qt test main.
# GUI makes the main create a QApplication (offscreen) instead of a QCoreApplication.
function(varnelle_add_test target)
    cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    varnelle_keep_apart(${sources})
    add_executable(${target} ${sources})
    if(ARG_GUI)
        target_link_libraries(${target} PRIVATE varnelle-test-main-gui)
    else()
        target_link_libraries(${target} PRIVATE varnelle-test-main)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    set(widgets)
    if(ARG_GUI)
        set(widgets WIDGETS)
    endif()
    varnelle_precompile(${target} ${widgets} TESTS)
    if(VARNELLE_TEST_SUITES)
        # One test per suite (see cmake/SuiteTests.cmake), listed when ctest starts.
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
        set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}-suites.cmake)
        file(GENERATE OUTPUT ${include} CONTENT
"set(VARNELLE_SUITE_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(VARNELLE_SUITE_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(VARNELLE_SUITE_PREFIX [==[${folder}/]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake]==])
")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
    else()
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()

# varnelle_harden([COMPILER_PIC] <target>...)
# Builds the targets with the hardening flags Debian builds its own packages with (stack
# protector, fortified libc calls, full RELRO with immediate binding, position-independent):
# the program that runs as root, and the application with every library it links, which reads
# files, replies and archives from outside. Optimised builds only: fortified calls need
# optimisation, and the sanitizers and the fuzzer bring checks of their own.
function(varnelle_harden)
    cmake_parse_arguments(ARG "COMPILER_PIC" "" "" ${ARGN})
    if(VARNELLE_SANITIZE OR VARNELLE_FUZZ)
        return()
    endif()
    # Asked once per configure: every library is hardened the same way.
    get_property(known GLOBAL PROPERTY VARNELLE_HARDENING_KNOWN)
    if(NOT known)
        find_program(DPKG_BUILDFLAGS dpkg-buildflags)
        if(NOT DPKG_BUILDFLAGS)
            message(FATAL_ERROR "dpkg-buildflags is missing: install the Debian package dpkg-dev")
        endif()
        foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                        ${DPKG_BUILDFLAGS} --get ${kind}
                OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            separate_arguments(value UNIX_COMMAND "${value}")
            # The build type chooses optimisation and debug information; paths stay as they are.
            list(FILTER value EXCLUDE REGEX "^-(g|O[0-9s]?|ffile-prefix-map=.*)$")
            set_property(GLOBAL PROPERTY VARNELLE_HARDENING_${kind} "${value}")
        endforeach()
        set_property(GLOBAL PROPERTY VARNELLE_HARDENING_KNOWN TRUE)
    endif()
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        get_property(${kind} GLOBAL PROPERTY VARNELLE_HARDENING_${kind})
    endforeach()
    set(optimised "$<NOT:$<CONFIG:Debug>>")
    foreach(target IN LISTS ARG_UNPARSED_ARGUMENTS)
        target_compile_options(${target} PRIVATE "$<${optimised}:${CPPFLAGS};${CXXFLAGS}>")
        target_link_options(${target} PRIVATE "$<${optimised}:${LDFLAGS}>")
        if(NOT ARG_COMPILER_PIC)
            set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        endif()
    endforeach()
endfunction()
