# The fuzzing targets as tests (label "fuzz"): built with clang's libFuzzer in a build of
# their own (fuzz-build/ under this build), each run for a bounded time on its committed
# seed corpus (fuzz/corpus/<name>); a crash fails the test. Without clang or libFuzzer
# (scripts/install-deps.sh installs both) the tests are reported as skipped.
option(AUTOMAT_FUZZ_TESTS "Run the fuzzing targets as tests (needs clang and libFuzzer)" ON)
set(AUTOMAT_FUZZ_SECONDS 25 CACHE STRING "Seconds each fuzzing target runs in the tests")
set(AUTOMAT_FUZZ_TARGETS fuzz_zip fuzz_sheet fuzz_workbook)

# The sanitizer build runs the same tests again: the fuzzers already run under both.
if(NOT AUTOMAT_FUZZ_TESTS OR AUTOMAT_SANITIZE)
  return()
endif()

find_program(AUTOMAT_FUZZ_CXX NAMES clang++-14 clang++)
set(fuzz_missing "")
if(NOT AUTOMAT_FUZZ_CXX)
  set(fuzz_missing "clang++ introuvable")
else()
  execute_process(COMMAND ${AUTOMAT_FUZZ_CXX} -print-file-name=libclang_rt.fuzzer-x86_64.a
                  OUTPUT_VARIABLE fuzz_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${fuzz_runtime}" OR NOT EXISTS "${fuzz_runtime}")
    set(fuzz_missing "libFuzzer introuvable pour ${AUTOMAT_FUZZ_CXX} (paquet libclang-rt-14-dev)")
  endif()
endif()

if(fuzz_missing)
  message(WARNING "Tests de fuzzing ignorés : ${fuzz_missing} (scripts/install-deps.sh)")
  foreach(target ${AUTOMAT_FUZZ_TARGETS})
    add_test(NAME ${target}
             COMMAND sh -c "echo \"ignoré : $0 ; lancez scripts/install-deps.sh\"; exit 77"
                     "${fuzz_missing}")
    set_tests_properties(${target} PROPERTIES LABELS fuzz SKIP_RETURN_CODE 77)
  endforeach()
  return()
endif()

include(ExternalProject)
set(fuzz_build ${CMAKE_BINARY_DIR}/fuzz-build)
ExternalProject_Add(fuzzers
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${fuzz_build}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${AUTOMAT_FUZZ_CXX} -DAUTOMAT_FUZZ=ON
             -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUTOMAT_WERROR=${AUTOMAT_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${fuzz_build} --target ${AUTOMAT_FUZZ_TARGETS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

foreach(target ${AUTOMAT_FUZZ_TARGETS})
  string(REPLACE "fuzz_" "" corpus ${target})
  # New inputs go to a scratch folder, never into the committed corpus; a crashing input
  # is kept in fuzz-build/crashes for the report.
  set(work ${fuzz_build}/work/${corpus})
  add_test(NAME ${target}
           COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" \"$2\" && exec \"$0\" -max_total_time=$3 -max_len=65536 -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=\"$2/\" \"$1\" \"$4\""
                   ${fuzz_build}/fuzz/${target} ${work} ${fuzz_build}/crashes/${corpus}
                   ${AUTOMAT_FUZZ_SECONDS} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${corpus})
  set_tests_properties(${target} PROPERTIES
    LABELS fuzz
    TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endforeach()
