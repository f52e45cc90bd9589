# GoogleTest from Debian's source package, built for whichever target this tree builds.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# A native test: portable code only, runs on Linux under the sanitizers.
function(wakusen_native_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE wakusen_core GTest::gtest_main)
  wakusen_sanitize(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
endfunction()

# A Windows test: runs under Wine; may load wakusen.dll or link the Win32 layer.
function(wakusen_wine_test name)
  wakusen_windows_test_with_labels(${name} wine ${ARGN})
endfunction()

# A Windows test whose result depends on the screen's depth: test.sh runs it at 24 and 16 bits.
function(wakusen_screen_test name)
  wakusen_windows_test_with_labels(${name} screen ${ARGN})
endfunction()

function(wakusen_windows_test_with_labels name labels)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  target_link_options(${name} PRIVATE -static)
  add_dependencies(${name} wakusen wakusen-host)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS "${labels}")
endfunction()

# A libFuzzer target (native clang with the sanitizers), ASan and UBSan; test.sh runs each for a
# bounded time. wakusen_fuzz_target(NAME SOURCES... [LIBRARIES LIBS...]): the code under test comes
# from LIBS, which wakusen_sanitize built with the fuzzer's coverage, or from SOURCES; a test
# checks that each of LIBS shows in the target's coverage.
# Every sanitizer finding ends the run: a report that the fuzzer carries on after is no failure.
function(wakusen_fuzz_target name)
  if(NOT WAKUSEN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 fuzz "" "" "LIBRARIES")
  add_executable(${name} ${fuzz_UNPARSED_ARGUMENTS})
  # Optimised as fuzzing builds are, or the oracles' loops take most of each run.
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer -O1)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${fuzz_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY WAKUSEN_FUZZ_TARGETS ${name})
  if(fuzz_LIBRARIES)
    set(libraries)
    foreach(library IN LISTS fuzz_LIBRARIES)
      get_target_property(sources ${library} SOURCES)
      get_target_property(folder ${library} SOURCE_DIR)
      set(entry ${library})
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
        string(APPEND entry ":${source}")
      endforeach()
      list(APPEND libraries ${entry})
    endforeach()
    add_test(NAME ${name}_covers_its_libraries
      COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fuzz-covers.sh $<TARGET_FILE:${name}> ${libraries})
  endif()
endfunction()
