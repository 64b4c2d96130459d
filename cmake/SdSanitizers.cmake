# Sanitizer builds, each in a build folder of its own:
#   -DSD_SANITIZE=ON         AddressSanitizer (with LeakSanitizer) and UBSan
#   -DSD_SANITIZE_THREAD=ON  ThreadSanitizer
# The tests registered through sd_add_test get the matching runtime options
# (UBSan and TSan stop at their first report; the suppression files hold
# only reports from inside the uninstrumented system libraries).
option(SD_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
option(SD_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)

if(SD_SANITIZE AND SD_SANITIZE_THREAD)
  message(FATAL_ERROR "SD_SANITIZE and SD_SANITIZE_THREAD cannot be combined: use two build folders")
endif()

set(SD_SANITIZER_TEST_ENV "")
set(_sd_supp ${CMAKE_CURRENT_LIST_DIR}/../tools/testing)

if(SD_SANITIZE)
  # UBSan's checks make optimised compiles several times slower: -O1 (the
  # level AddressSanitizer recommends) and line tables only keep the build
  # within reach of a small machine; reports still name file and line.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      $<$<CONFIG:RelWithDebInfo,Release>:-O1> $<$<CONFIG:RelWithDebInfo>:-g1>)
  # GCC's maybe-uninitialized analysis is unreliable on address-sanitized
  # code at -O1: it flags std::regex's own states (GCC bug 105616) and the
  # unset storage of an empty boost::optional<int> that property_tree copies
  # out when a value does not parse. Neither is ever read. The ordinary
  # build keeps the warning.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  add_link_options(-fsanitize=address,undefined)
  set(SD_SANITIZER_TEST_ENV
      "ASAN_OPTIONS=detect_leaks=1"
      "LSAN_OPTIONS=suppressions=${_sd_supp}/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()

if(SD_SANITIZE_THREAD)
  # Clang only: the hand-over annotations (tools/tsan) need its TSan runtime
  # interface, and GCC's TSan build of this tree could not be trusted. The
  # top-level CMakeLists picks clang for a fresh folder; an explicit GCC is
  # refused rather than giving a build whose reports mean little.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SD_SANITIZE_THREAD needs Clang: configure a fresh folder with "
                        "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Through the flag variables, so that folders which look for a TSan build
  # in CMAKE_CXX_FLAGS find it.
  foreach(var CMAKE_C_FLAGS CMAKE_CXX_FLAGS)
    string(APPEND ${var} " -fsanitize=thread -fno-omit-frame-pointer")
  endforeach()
  foreach(var CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS CMAKE_MODULE_LINKER_FLAGS)
    string(APPEND ${var} " -fsanitize=thread")
  endforeach()
  # Qt is not instrumented: the accesses and copies it makes itself are not
  # checked (ignore_noninstrumented_modules); its hand-overs between threads
  # are told to TSan by tools/tsan/QtHandovers.cpp, so our own accesses on
  # either side are checked in full.
  set(SD_SANITIZER_TEST_ENV
      "TSAN_OPTIONS=suppressions=${_sd_supp}/tsan.supp:halt_on_error=1:second_deadlock_stack=1:history_size=7:ignore_noninstrumented_modules=1")
endif()

# sd_build_tool(<target>): a program run during the build (a generator), or a
# static library of ours such a program links. It is built without
# sanitizers: its reports would stop the build, and the libraries it drives
# are not ours to mend.
function(sd_build_tool target)
  set_target_properties(${target} PROPERTIES SD_BUILD_TOOL TRUE)
  if(SD_SANITIZE OR SD_SANITIZE_THREAD)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
    target_link_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()
