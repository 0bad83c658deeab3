# telva_add_gtest(NAME target SOURCES ... LIBS ... [ENV VAR=VALUE ...])
#
# A GoogleTest binary whose cases run as separate ctest tests. Every test gets a home of its
# own under the build tree, so no test ever reads or writes the real user's profile or
# multimedia base, and Qt runs offscreen.
function(telva_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(home "${CMAKE_BINARY_DIR}/testhome/${T_NAME}")
  file(MAKE_DIRECTORY "${home}")
  set(env
    "HOME=${home}"
    "XDG_CONFIG_HOME=${home}/config"
    "XDG_DATA_HOME=${home}/data"
    "XDG_CACHE_HOME=${home}/cache"
    "XDG_RUNTIME_DIR=${home}/run"
    "QT_QPA_PLATFORM=offscreen"
    "TELVA_AUDIO=null"
    "LIBPATH=${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    "TELVA_TEST_BINDIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    "TELVA_TEST_SRCDIR=${CMAKE_CURRENT_SOURCE_DIR}"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    ${T_ENV})
  # The environment goes in through a small wrapper script that ctest runs the binary with
  # (as its emulator), so discovery runs in the same environment as the tests. The ENVIRONMENT
  # property cannot be used with test discovery: it would split the list.
  set(wrapper "${CMAKE_BINARY_DIR}/testenv/${T_NAME}.sh")
  # No test may reach the user's sound server: its address and settings are dropped, and the
  # tests that need a server start one of their own.
  set(script "#!/bin/sh\nunset PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_CLIENTCONFIG PULSE_COOKIE PULSE_SINK PULSE_SOURCE PULSE_LATENCY_MSEC\n")
  foreach(assignment IN LISTS env)
    string(REGEX REPLACE "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" "\\1" name "${assignment}")
    string(REGEX REPLACE "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" "\\2" value "${assignment}")
    string(APPEND script "export ${name}='${value}'\n")
  endforeach()
  string(APPEND script "mkdir -p \"$HOME\" \"$XDG_RUNTIME_DIR\" && chmod 700 \"$XDG_RUNTIME_DIR\"\nexec \"$@\"\n")
  file(WRITE "${wrapper}" "${script}")
  file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${wrapper}")
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
