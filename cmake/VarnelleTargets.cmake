# Shared build rules for every Varnelle target.

function(varnelle_setup_compiler)
    add_compile_options(-Wall -Wextra -Wpedantic)
    # Every library is instrumented for coverage so the fuzzers can steer; only the fuzz
    # targets themselves link libFuzzer's main.
    if(VARNELLE_FUZZ)
        if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            message(FATAL_ERROR "VARNELLE_FUZZ needs clang (-fsanitize=fuzzer)")
        endif()
        add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                            -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
        add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
    elseif(VARNELLE_SANITIZE)
        add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer -g)
        add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
    endif()
    # Two different types or inline functions under one name link silently and then crash
    # in whichever code gets the other's copy; gold compares where each definition came from
    # (debug information) and fails the link. Not with the sanitizers: their runtime makes
    # gold warn about symbols it cannot export.
    if(VARNELLE_ODR_CHECK)
        if(VARNELLE_SANITIZE OR VARNELLE_FUZZ)
            message(FATAL_ERROR "VARNELLE_ODR_CHECK cannot be combined with VARNELLE_SANITIZE")
        endif()
        add_compile_options(-g)
        add_link_options(-fuse-ld=gold -Wl,--detect-odr-violations -Wl,--fatal-warnings)
    endif()
endfunction()

# varnelle_add_library(<target> [DEPS <libs>...])
# A static library from every .cpp in the calling folder (and its subfolders).
function(varnelle_add_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# varnelle_add_test(<target> [GUI] [DEPS <libs>...])
# One GoogleTest executable from every .cpp in the calling folder, with the Qt test main.
# GUI makes the main create a QApplication (offscreen) instead of a QCoreApplication.
function(varnelle_add_test target)
    cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(${target} ${sources})
    if(ARG_GUI)
        target_link_libraries(${target} PRIVATE varnelle-test-main-gui)
    else()
        target_link_libraries(${target} PRIVATE varnelle-test-main)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
