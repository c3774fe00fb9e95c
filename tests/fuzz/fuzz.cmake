# libFuzzer targets, built with QCF_FUZZ=ON and clang. Included from the top CMakeLists.txt
# before any library, so that with QCF_FUZZ every library carries the fuzzer's coverage and the
# sanitizers, and a fuzz target sees into the code it drives.
#
#   qcf_fuzz_target(<name> SOURCES <files...> [LIBRARIES <targets...>] [CORPUS <dirs...>])
#
# adds the executable <name> to the target qcf_fuzz_targets and puts it in <build>/fuzz/, with
# <build>/fuzz/<name>.corpus listing its corpus directories (tests/fuzz/corpus/<name> when none
# are given). tools/fuzz.sh runs every target listed there. A target whose libraries are not
# built here (curses, libcsv) is left out. Without QCF_FUZZ the function does nothing.

option(QCF_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(QCF_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QCF_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(qcf_fuzz_targets)
  set(QCF_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
  file(MAKE_DIRECTORY ${QCF_FUZZ_DIR})
endif()

function(qcf_fuzz_target name)
  if(NOT QCF_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;CORPUS")
  foreach(lib ${arg_LIBRARIES})
    if(NOT TARGET ${lib})
      message(STATUS "fuzz target ${name} left out: ${lib} is not built")
      return()
    endif()
  endforeach()
  if(NOT arg_CORPUS)
    set(arg_CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QCF_FUZZ_DIR})
  add_dependencies(qcf_fuzz_targets ${name})
  string(REPLACE ";" "\n" corpus_lines "${arg_CORPUS}")
  file(WRITE ${QCF_FUZZ_DIR}/${name}.corpus "${corpus_lines}\n")
endfunction()
