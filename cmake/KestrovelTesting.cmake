include(GoogleTest)
find_package(GTest REQUIRED)

# kestrovel_add_test_suite(<folder> SOURCES ... [LIBS ...])
# One test binary per test folder; every test in it carries the folder name as its CTest label.
function(kestrovel_add_test_suite folder)
  cmake_parse_arguments(ARG "" "TARGET" "SOURCES;LIBS" ${ARGN})
  # TARGET names the binary when two folders share a label (tests/ride and tests/ui/ride).
  set(target ${folder}_tests)
  if(ARG_TARGET)
    set(target ${ARG_TARGET})
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kestrovel_test_support kestrovel_app kestrovel_warnings
    GTest::gtest GTest::gmock ${ARG_LIBS})
  # The test main pins the zone (UTC unless --tz=ZONE is passed), the locale and the offscreen platform.
  # A test that hangs fails after five minutes instead of holding the whole run.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${folder} TIMEOUT 300)
endfunction()
