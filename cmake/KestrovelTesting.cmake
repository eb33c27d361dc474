include(GoogleTest)
find_package(GTest REQUIRED)

# kestrovel_add_test_suite(<folder> SOURCES ... [LIBS ...])
# One test binary per test folder; every test in it carries the folder name as its CTest label.
function(kestrovel_add_test_suite folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  set(target ${folder}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kestrovel_test_support kestrovel_app kestrovel_warnings
    GTest::gtest GTest::gmock ${ARG_LIBS})
  set(env "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C.UTF-8" ${ARG_ENVIRONMENT})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${folder} ENVIRONMENT "${env}")
endfunction()
