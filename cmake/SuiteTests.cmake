# Read by ctest when it starts (a test include file of the folder): registers one test per
# GoogleTest suite of a test program, run as `<program> --gtest_filter=<suite>.*`.
#
# A test case that runs as its own process pays the program's start and the leak check at its
# exit each time: with the sanitizers that is a quarter to half a second, more than most cases
# take. A suite's cases share one process, which makes the whole run markedly shorter on a
# machine with few cores. The cases are the same; a failing suite prints which case failed.
#
# Expects VARNELLE_SUITE_PROGRAM (the program), VARNELLE_SUITE_DIR (where it runs) and
# VARNELLE_SUITE_PREFIX (put before each suite's name, so two programs' suites of one name
# stay apart).

if(NOT EXISTS "${VARNELLE_SUITE_PROGRAM}")
    add_test("${VARNELLE_SUITE_PREFIX}NOT_BUILT" "${VARNELLE_SUITE_PROGRAM}")
    return()
endif()

execute_process(
    COMMAND "${VARNELLE_SUITE_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${VARNELLE_SUITE_DIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed
    TIMEOUT 120)
if(NOT listed EQUAL 0)
    # Registered as a test that fails, so the run says what went wrong instead of running less.
    add_test("${VARNELLE_SUITE_PREFIX}LISTING_FAILED" "${VARNELLE_SUITE_PROGRAM}" --gtest_list_tests)
    message(WARNING "${VARNELLE_SUITE_PROGRAM} --gtest_list_tests failed (${listed}): ${listing_errors}")
    return()
endif()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # A suite's line starts in the first column and ends with its name's dot; a typed or
    # parameterised suite adds a comment after it. Case lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        if(suite MATCHES "^DISABLED_|/DISABLED_")
            continue()
        endif()
        set(name "${VARNELLE_SUITE_PREFIX}${suite}")
        add_test("${name}" "${VARNELLE_SUITE_PROGRAM}" "--gtest_filter=${suite}.*")
        set_tests_properties("${name}" PROPERTIES
            WORKING_DIRECTORY "${VARNELLE_SUITE_DIR}"
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endforeach()
