# Adds every listed sub-folder of the current folder that has a CMakeLists.txt, in order.
macro(quonix_add_existing_subdirectories)
  foreach(_sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/CMakeLists.txt)
      add_subdirectory(${_sub})
    endif()
  endforeach()
endmacro()

# quonix_add_gtest(NAME name SOURCES ... LIBS ... [XVFB] [PROCESSORS n] [LABELS ...] [TIMEOUT s]
#                  [SHARDS filter...] [COST s])
# Registers one GoogleTest executable as one ctest test. XVFB tests need a display: each run
# starts an X server of its own (tests/with-own-display.sh), so they run side by side under
# ctest -j with nothing shared. PROCESSORS (default 1) is how many cores the test keeps busy:
# ctest runs no more at once than its -j allows, and Mesa's software rasterizer draws with that
# many threads instead of one per core.
# SHARDS splits a long program into ctest tests name-1 ... name-n that ctest spreads like any
# others (ctest -R name still runs them all): one per GoogleTest filter given (test names joined
# by ':'), and a last one with every test that no filter names, so that a new or renamed test
# still runs. Each shard keeps the whole program's PROCESSORS, TIMEOUT and labels, and its own X
# server. COST is about the seconds a run (a shard) takes on a quiet machine: ctest starts the
# costliest first, and a test it has no times of yet (a new shard) would otherwise start last.
function(quonix_add_gtest)
  cmake_parse_arguments(T "XVFB" "NAME;TIMEOUT;PROCESSORS;COST" "SOURCES;LIBS;LABELS;SHARDS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(_command $<TARGET_FILE:${T_NAME}>)
  if(T_XVFB)
    set(_command ${PROJECT_SOURCE_DIR}/tests/with-own-display.sh ${_command})
  endif()
  set(_tests)
  if(T_SHARDS)
    set(_index 0)
    set(_named)
    foreach(_filter ${T_SHARDS})
      math(EXPR _index "${_index} + 1")
      add_test(NAME ${T_NAME}-${_index} COMMAND ${_command} --gtest_filter=${_filter}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      list(APPEND _tests ${T_NAME}-${_index})
      string(APPEND _named ":${_filter}")
    endforeach()
    math(EXPR _index "${_index} + 1")
    string(SUBSTRING "${_named}" 1 -1 _named)
    add_test(NAME ${T_NAME}-${_index} COMMAND ${_command} --gtest_filter=-${_named}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    list(APPEND _tests ${T_NAME}-${_index})
  else()
    add_test(NAME ${T_NAME} COMMAND ${_command} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(_tests ${T_NAME})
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
  set_tests_properties(${_tests} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${_labels}" ENVIRONMENT "${_env}"
    PROCESSORS ${T_PROCESSORS})
  if(T_COST)
    set_tests_properties(${_tests} PROPERTIES COST ${T_COST})
  endif()
endfunction()

# quonix_add_openvr_sources(library source...)
# The library's sources that include openvr.h (directly or through a header): built into a
# library of their own, library_openvr, that the library links, with the library's own include
# folders, definitions and links. With QUONIX_OPENVR_SDK they are built a second time against
# the SDK's header, library_openvr_sdk, which a target with the property QUONIX_OPENVR_SDK_BUILD
# links instead; every other source is built once for both. Call it after the library's last
# target_link_libraries. A source that includes openvr.h must be listed here, not with the
# library: compiled once against the simulated headset's header, it would not fit the SDK's.
function(quonix_add_openvr_sources library)
  set(_parts ${library}_openvr)
  if(QUONIX_OPENVR_SDK)
    list(APPEND _parts ${library}_openvr_sdk)
  endif()
  foreach(_part ${_parts})
    add_library(${_part} STATIC ${ARGN})
    foreach(_property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES)
      get_target_property(_value ${library} ${_property})
      if(_value)
        set_property(TARGET ${_part} APPEND PROPERTY ${_property} "${_value}")
      endif()
    endforeach()
    target_link_libraries(${_part} PUBLIC ${library})
  endforeach()
  # A library whose every source includes openvr.h is an interface library around its parts.
  get_target_property(_type ${library} TYPE)
  set(_scope PUBLIC)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    set(_scope INTERFACE)
  endif()
  if(QUONIX_OPENVR_SDK)
    set_target_properties(${library}_openvr_sdk PROPERTIES QUONIX_OPENVR_SDK_BUILD ON)
    target_link_libraries(${library}
      ${_scope} $<IF:$<BOOL:$<TARGET_PROPERTY:QUONIX_OPENVR_SDK_BUILD>>,${library}_openvr_sdk,${library}_openvr>)
  else()
    target_link_libraries(${library} ${_scope} ${library}_openvr)
  endif()
endfunction()
