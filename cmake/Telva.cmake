# telva_add_gtest(NAME target SOURCES ... LIBS ... [ENV VAR=VALUE ...] [PREFIX text])
#
# A GoogleTest binary whose cases run as separate ctest tests (their names after PREFIX, so the
# same sources built again for another environment give tests of other names). Every test gets a
# home of its own under the build tree, so no test ever reads or writes the real user's profile
# or multimedia base, and Qt runs offscreen.
function(telva_add_gtest)
  cmake_parse_arguments(T "" "NAME;PREFIX" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} telva_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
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
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp"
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
    TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${T_NAME})
endfunction()

# telva_add_fuzzer(NAME target SOURCES ... [INCLUDES ...])
#
# A libFuzzer target (clang only). The code under test is listed among the sources, so that it
# is compiled with the fuzzer's instrumentation, which nothing else in the build carries.
function(telva_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;INCLUDES;HEADERS_OF" ${ARGN})
  set(flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  add_executable(${F_NAME} ${F_SOURCES})
  target_include_directories(${F_NAME} PRIVATE ${F_INCLUDES})
  # Header-only targets (os2_headers, mmio_headers): their declarations, none of their code.
  target_link_libraries(${F_NAME} PRIVATE ${F_HEADERS_OF})
  target_compile_options(${F_NAME} PRIVATE ${flags})
  target_link_options(${F_NAME} PRIVATE ${flags})
endfunction()

# telva_embed_icon(PNG NAMESPACE)
#
# A program's icon goes into the program as bytes: writes generated/icon.h in the current build
# folder with `inline constexpr unsigned char kIconPng[]` in the namespace given, made again
# when the picture changes.
function(telva_embed_icon png ns)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${png})
  file(READ ${png} icon_hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," icon_bytes "${icon_hex}")
  file(RELATIVE_PATH shown ${CMAKE_CURRENT_SOURCE_DIR} ${png})
  set(text "// Made by the build from ${shown}.
#pragma once
namespace ${ns} {
inline constexpr unsigned char kIconPng[] = {${icon_bytes}};
}  // namespace ${ns}
")
  # Written only when it changes, so the program is not rebuilt at every configure.
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/icon.h)
  set(old "")
  if(EXISTS ${out})
    file(READ ${out} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${out} "${text}")
  endif()
endfunction()
