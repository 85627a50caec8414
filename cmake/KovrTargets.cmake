# Shared helpers for the project's targets.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

set(KOVR_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
# The project's shared folder beside the tree (samples, schemas, data); it may be missing.
set(KOVR_SHARED_DIR ${CMAKE_SOURCE_DIR}/../shared CACHE PATH "The shared folder (samples, schemas, data), if any")
get_filename_component(KOVR_SHARED_DIR ${KOVR_SHARED_DIR} ABSOLUTE)
set(KOVR_ARTIFACTS_DIR ${CMAKE_BINARY_DIR}/artifacts)
file(MAKE_DIRECTORY ${KOVR_ARTIFACTS_DIR})

# The tests' shared folder, <build>/shared: the samples, schemas and reference data of the
# repository itself, with every document of KOVR_SHARED_DIR added when that folder exists
# (cmake/KovrPastaCompartilhada.cmake says which copy wins). Gathered at configure time and
# again at every build, before any test or benchmark is built, so a document added to the
# shared folder later is read by every test that iterates the samples.
set(KOVR_TEST_SHARED_DIR ${CMAKE_BINARY_DIR}/shared)
set(_kovr_reune ${CMAKE_COMMAND} -DRAIZ=${CMAKE_SOURCE_DIR} -DCOMPARTILHADA=${KOVR_SHARED_DIR}
  -DDESTINO=${KOVR_TEST_SHARED_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/KovrPastaCompartilhada.cmake)
execute_process(COMMAND ${_kovr_reune} RESULT_VARIABLE _kovr_rc)
if(NOT _kovr_rc EQUAL 0)
  message(FATAL_ERROR "the tests' shared folder could not be gathered")
endif()
add_custom_target(kovr_pasta_compartilhada ALL COMMAND ${_kovr_reune}
  COMMENT "Gathering the tests' shared folder ${KOVR_TEST_SHARED_DIR}" VERBATIM)

# Qt's keywords (emit, signals, slots) are macros that would take members of the document
# model (TinfNFSe::emit). Every target of the tree is built without them: Qt sources write
# Q_EMIT, Q_SIGNALS and Q_SLOTS.
add_compile_definitions(QT_NO_KEYWORDS)

# GCC 12 reports -Wrestrict and -Wmaybe-uninitialized inside the standard library
# (std::string concatenation, std::regex) where nothing is wrong; they stay warnings.
set(KOVR_WARNINGS -Wall -Wextra -Werror -Wno-error=restrict -Wno-error=maybe-uninitialized)
set(KOVR_SAN_FLAGS)
if(KOVR_FUZZ)
  # clang for libFuzzer: the libraries carry the fuzzer's coverage; its warnings differ
  # from GCC's and stay warnings.
  set(KOVR_SANITIZE ON)
  set(KOVR_WARNINGS -Wall -Wextra)
  set(KOVR_SAN_FLAGS -fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
elseif(KOVR_SANITIZE)
  set(KOVR_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()

# Applies the project's compile options to one of our own targets.
function(kovr_target_options target)
  target_compile_options(${target} PRIVATE ${KOVR_WARNINGS} ${KOVR_SAN_FLAGS})
  if(KOVR_SANITIZE)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# Where a test or benchmark finds the shared samples and schemas (KOVR_SHARED_DIR: the
# tests' shared folder gathered above, never the folder beside the tree itself), the source
# tree and the artifacts folder. Only test and benchmark targets (and their support
# libraries) get them: the program never reads a build-machine path.
function(kovr_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    KOVR_SHARED_DIR="${KOVR_TEST_SHARED_DIR}"
    KOVR_SOURCE_DIR="${KOVR_SOURCE_ROOT}"
    KOVR_ARTIFACTS_DIR="${KOVR_ARTIFACTS_DIR}")
  add_dependencies(${target} kovr_pasta_compartilhada)
endfunction()

# kovr_library(<name> SOURCES ... [DEPS ...]): a static library whose headers are
# included as "<name>/File.h".
function(kovr_library name)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${K_SOURCES})
  target_include_directories(${name} PUBLIC ${KOVR_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${K_DEPS})
  kovr_target_options(${name})
  if(KOVR_SANITIZE)
    target_link_options(${name} INTERFACE -fsanitize=address,undefined)
  endif()
endfunction()

# kovr_test(<name> SOURCES ... [DEPS ...] [ENV ...] [LABELS ...] [FIREBIRD] [LOCALE_PTBR]):
# a GoogleTest program whose cases ctest lists one by one, in the C locale.
# FIREBIRD marks tests whose process loads the embedded engine (leak checks off:
# the engine's own exit handlers crash LeakSanitizer).
# LOCALE_PTBR lists every case a second time, named "ptBR.<case>" and labelled pt_BR, run
# under LANG=pt_BR.UTF-8 and LC_ALL=pt_BR.UTF-8: the locale of the program's users.
find_package(GTest REQUIRED)
include(GoogleTest)
# The main of the test programs without one of their own (tests/main_gtest.cpp): the C
# library takes the locale of the environment before the cases run.
add_library(kovr_gtest_main STATIC ${KOVR_SOURCE_ROOT}/tests/main_gtest.cpp)
target_link_libraries(kovr_gtest_main PUBLIC GTest::gtest)
kovr_target_options(kovr_gtest_main)
function(kovr_test name)
  cmake_parse_arguments(K "FIREBIRD;LOCALE_PTBR" "" "SOURCES;DEPS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_link_libraries(${name} PRIVATE ${K_DEPS} GTest::gtest GTest::gmock kovr_gtest_main Threads::Threads)
  kovr_target_options(${name})
  kovr_test_definitions(${name})
  set(env ${K_ENV} "KOVR_ARTIFACTS_DIR=${KOVR_ARTIFACTS_DIR}" "KOVR_SHARED_DIR=${KOVR_TEST_SHARED_DIR}")
  # No test reaches the publisher's download service: a test that does not name its local
  # stand-in gets a closed local port.
  list(APPEND env "KOVRINEX_NFSE_URL_DOWNLOAD=https://127.0.0.1:1")
  if(KOVR_SANITIZE)
    set(asan "ASAN_OPTIONS=abort_on_error=0:detect_stack_use_after_return=0")
    if(K_FIREBIRD)
      string(APPEND asan ":detect_leaks=0")
    else()
      string(APPEND asan ":detect_leaks=1")
    endif()
    list(APPEND env ${asan}
      "LSAN_OPTIONS=suppressions=${KOVR_SOURCE_ROOT}/.ci/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  # The environment reaches both the listing of the cases and every run through
  # /usr/bin/env as the test's launcher: gtest_discover_tests flattens a list given
  # as the ENVIRONMENT property, so only its first entry would arrive. The locale is the
  # one variable that differs between the two runs of a case: LC_ALL alone for the C run,
  # and for the pt_BR run LANG and LC_ALL, set on the cases once ctest has read them
  # (the file below, which ctest includes after the listed cases).
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${env}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120
    TEST_LIST ${name}_TESTS
    PROPERTIES ENVIRONMENT "LC_ALL=C")
  if(K_LOCALE_PTBR)
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 120
      TEST_PREFIX "ptBR."
      TEST_LIST ${name}_casos_ptBR)
    # The two runs of one case write the same artifacts (their folder is compiled in): they
    # never run at the same time. They are paired by their place in the two listings, which
    # list the same cases in the same order (a value's name may differ between listings).
    set(arquivo ${CMAKE_CURRENT_BINARY_DIR}/${name}_ptBR.cmake)
    file(WRITE ${arquivo}
      "if(${name}_casos_ptBR)\n"
      "  set_tests_properties(\${${name}_casos_ptBR} PROPERTIES\n"
      "    ENVIRONMENT \"LANG=pt_BR.UTF-8;LC_ALL=pt_BR.UTF-8\" LABELS pt_BR)\n"
      "  list(LENGTH ${name}_casos_ptBR n)\n"
      "  list(LENGTH ${name}_TESTS n_c)\n"
      "  if(n EQUAL n_c)\n"
      "    math(EXPR ultimo \"\${n} - 1\")\n"
      "    foreach(i RANGE \${ultimo})\n"
      "      list(GET ${name}_TESTS \${i} c)\n"
      "      list(GET ${name}_casos_ptBR \${i} p)\n"
      "      set_tests_properties(\"\${c}\" \"\${p}\" PROPERTIES RESOURCE_LOCK \"${name}:\${i}\")\n"
      "    endforeach()\n"
      "  endif()\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${arquivo})
  endif()
  if(K_LABELS)
    set_property(TARGET ${name} APPEND PROPERTY LABELS ${K_LABELS})
  endif()
endfunction()

# kovr_bench(<name> SOURCES ... [DEPS ...]): a Google Benchmark program; its main() (unless it
# has its own) exits with status 1 when a benchmark stopped with an error.
function(kovr_bench name)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${K_SOURCES})
  target_link_libraries(${name} PRIVATE ${K_DEPS} kovr_bench_principal benchmark::benchmark Threads::Threads)
  kovr_target_options(${name})
  kovr_test_definitions(${name})
endfunction()

# kovr_test_pki(<name> <outvar>): the test certificate authorities, server and company
# certificates made by tests/dfe/make_test_pki.cmake into <current binary dir>/pki, once per
# build folder, as the custom target <name>; <outvar> receives the folder.
function(kovr_test_pki name outvar)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/pki)
  add_custom_command(OUTPUT ${dir}/stamp
    COMMAND ${CMAKE_COMMAND} -DPKI=${dir} -P ${KOVR_SOURCE_ROOT}/tests/dfe/make_test_pki.cmake
    DEPENDS ${KOVR_SOURCE_ROOT}/tests/dfe/make_test_pki.cmake
    COMMENT "Making the test certificates in ${dir}")
  add_custom_target(${name} DEPENDS ${dir}/stamp)
  set(${outvar} ${dir} PARENT_SCOPE)
endfunction()
