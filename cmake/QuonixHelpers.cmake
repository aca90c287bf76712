# Adds every listed sub-folder of the current folder that has a CMakeLists.txt, in order.
macro(quonix_add_existing_subdirectories)
  foreach(_sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/CMakeLists.txt)
      add_subdirectory(${_sub})
    endif()
  endforeach()
endmacro()

# quonix_add_gtest(NAME name SOURCES ... LIBS ... [XVFB] [PROCESSORS n] [LABELS ...] [TIMEOUT s])
# Registers one GoogleTest executable as one ctest test. XVFB tests need a display: each run
# starts an X server of its own (tests/with-own-display.sh), so they run side by side under
# ctest -j with nothing shared. PROCESSORS (default 1) is how many cores the test keeps busy:
# ctest runs no more at once than its -j allows, and Mesa's software rasterizer draws with that
# many threads instead of one per core.
function(quonix_add_gtest)
  cmake_parse_arguments(T "XVFB" "NAME;TIMEOUT;PROCESSORS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_XVFB)
    add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/tests/with-own-display.sh $<TARGET_FILE:${T_NAME}>
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(QUONIX_SANITIZER STREQUAL "thread")
    # Everything runs several times slower under ThreadSanitizer.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  set(_labels ${T_LABELS})
  if(T_XVFB)
    list(APPEND _labels gl)
  endif()
  set(_env "QUONIX_BIN_DIR=${QUONIX_BIN_DIR};QUONIX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_XVFB)
    list(APPEND _env "LP_NUM_THREADS=${T_PROCESSORS}")
  endif()
  if(QUONIX_SANITIZER STREQUAL "address")
    list(APPEND _env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
    if(T_XVFB)
      # Mesa's driver is unloaded before the leak check runs, so its allocations show up with
      # no module to suppress them by; leak checking stays on for every test without GL.
      list(APPEND _env "ASAN_OPTIONS=detect_leaks=0")
    endif()
  elseif(QUONIX_SANITIZER STREQUAL "thread")
    list(APPEND _env ${QUONIX_TSAN_TEST_ENV})
    add_dependencies(${T_NAME} quonix_qt_sync_for_tsan)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${_labels}" ENVIRONMENT "${_env}"
    PROCESSORS ${T_PROCESSORS})
endfunction()
