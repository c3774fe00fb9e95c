# qcf-cards beyond the unit tests: the command line, peers reading what it writes (vobject,
# khard, Radicale, abook) and writing what it reads (abook), and a bounded libFuzzer run of the
# hand-written readers.
# Included from tests/CMakeLists.txt when qcf_exchange is built.
set(exchange_dir ${CMAKE_CURRENT_SOURCE_DIR}/exchange)

add_test(NAME exchange_cli COMMAND bash ${exchange_dir}/cli.sh $<TARGET_FILE:qcf-cards> ${CMAKE_SOURCE_DIR}/sample)
set_tests_properties(exchange_cli PROPERTIES TIMEOUT 120 LABELS unit)
# Imports stopped by signals at moments spread over the run.
add_test(NAME exchange_interrupt COMMAND bash ${exchange_dir}/interrupt.sh $<TARGET_FILE:qcf-cards>)
set_tests_properties(exchange_interrupt PROPERTIES TIMEOUT 300 LABELS unit)

# A peer that is not installed skips (77) instead of failing; tools/deps.sh installs both.
# Debian's python3-vobject is seen by Debian's own python3, not by one put first on PATH.
find_program(QCF_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QCF_SYSTEM_PYTHON python3)
add_test(NAME exchange_vobject_reads_export
         COMMAND ${QCF_SYSTEM_PYTHON} ${exchange_dir}/vobject_reads_export.py $<TARGET_FILE:qcf-cards>
                 ${CMAKE_SOURCE_DIR}/sample)
add_test(NAME exchange_abook_vcards_import
         COMMAND ${QCF_SYSTEM_PYTHON} ${exchange_dir}/abook_vcards_import.py $<TARGET_FILE:qcf-cards>)
# khard lists the export, a Radicale server on 127.0.0.1 takes each card, abook reads it back.
add_test(NAME exchange_peers_read_export
         COMMAND ${QCF_SYSTEM_PYTHON} ${exchange_dir}/peers_read_export.py $<TARGET_FILE:qcf-cards>
                 ${CMAKE_SOURCE_DIR}/sample)
set_tests_properties(exchange_vobject_reads_export exchange_abook_vcards_import exchange_peers_read_export
                     PROPERTIES TIMEOUT 120 LABELS peer SKIP_RETURN_CODE 77)
# qcf-cards sync's command line: usage, refusals, a conflict's status.
add_test(NAME exchange_sync_cli COMMAND bash ${exchange_dir}/sync_cli.sh $<TARGET_FILE:qcf-cards> ${CMAKE_SOURCE_DIR}/sample)
set_tests_properties(exchange_sync_cli PROPERTIES TIMEOUT 120 LABELS unit)
# qcf-cards sync through vdirsyncer with a Radicale server on 127.0.0.1, qcf editing a card in
# tmux, and syncs of 200 cards killed at moments spread over their run.
if(TARGET qcf)
  add_test(NAME exchange_sync_e2e COMMAND bash ${exchange_dir}/sync_e2e.sh $<TARGET_FILE:qcf> ${CMAKE_SOURCE_DIR}/sample
                                          $<TARGET_FILE:qcf-cards>)
  set_tests_properties(exchange_sync_e2e PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE LABELS "e2e;peer" SKIP_RETURN_CODE 77)
endif()

# The fuzzer needs clang's libFuzzer. A QCF_FUZZ build makes it one of the project's fuzz
# targets (tools/fuzz.sh runs it with the others); any other clang build compiles the readers
# again with the fuzzer's coverage for the short run below. Other compilers build everything else.
set(exchange_corpus ${exchange_dir}/fuzz_corpus ${exchange_dir}/fixtures)
if(QCF_FUZZ)
  qcf_fuzz_target(exchange_fuzz SOURCES ${exchange_dir}/fuzz/import_fuzz.cpp LIBRARIES qcf_exchange
                  CORPUS ${exchange_corpus})
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles("#include <cstddef>
#include <cstdint>
extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }" QCF_HAS_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(QCF_HAS_LIBFUZZER)
    add_executable(exchange_fuzz ${exchange_dir}/fuzz/import_fuzz.cpp ${EXCHANGE_SOURCES})
    target_compile_options(exchange_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(exchange_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_include_directories(exchange_fuzz PRIVATE ${CMAKE_BINARY_DIR}/layers/exchange ${CSV_INCLUDE_DIR})
    target_link_libraries(exchange_fuzz PRIVATE qcf_store qcf_charset ${CSV_LIBRARY})
  endif()
endif()
if(TARGET exchange_fuzz)
  # The short run: a fixed number of inputs from a fixed seed, new finds kept in the build tree.
  # A longer one: tools/fuzz.sh in a QCF_FUZZ build, or by hand
  #   <build>/tests/exchange_fuzz -max_total_time=600 <scratch dir> tests/exchange/fuzz_corpus
  set(fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/exchange_fuzz_corpus)
  file(MAKE_DIRECTORY ${fuzz_work})
  add_test(NAME exchange_fuzz_short COMMAND exchange_fuzz -runs=20000 -seed=1 -max_len=4096 ${fuzz_work} ${exchange_corpus})
  set_tests_properties(exchange_fuzz_short PROPERTIES TIMEOUT 300 LABELS "unit;fuzz")
endif()
