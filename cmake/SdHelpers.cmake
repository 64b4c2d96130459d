# Build helpers shared by every component.

# Every test binary's main() starts the watchdog (tools/testing/TestWatchdog.h):
# a binary in which no test starts or finishes, and whose running test beats
# no progress, for SD_TEST_WATCHDOG_SECONDS prints every thread's stack and
# fails, well before CTest's time-out. A wait that gives up by itself does so
# at sdtest::waitLimitMs (four fifths of that silence), naming what it
# awaited; the others (tools/testing/QtTestWait.h) wait for their event
# however long, and only the watchdog ends them.
if(SD_BUILD_TESTS AND NOT TARGET sd_test_watchdog)
  set(sd_testing ${CMAKE_CURRENT_LIST_DIR}/../tools/testing)
  add_library(sd_test_watchdog STATIC ${sd_testing}/TestWatchdog.cpp ${sd_testing}/TestWatchdog.h)
  target_include_directories(sd_test_watchdog PUBLIC ${sd_testing})
  target_link_libraries(sd_test_watchdog PUBLIC GTest::gtest Threads::Threads)
  add_library(sd_gtest_main STATIC ${sd_testing}/gtest_main.cpp)
  target_link_libraries(sd_gtest_main PUBLIC sd_test_watchdog)
  add_library(sd_qt_test_main STATIC ${sd_testing}/qt_test_main.cpp)
  target_link_libraries(sd_qt_test_main PUBLIC Qt5::Widgets sd_test_watchdog)
  if(SD_SANITIZE)
    # See KeepLibrariesLoaded.c. Preloaded after the AddressSanitizer runtime,
    # which must come first.
    add_library(sd_keep_libraries_loaded SHARED ${sd_testing}/KeepLibrariesLoaded.c)
    sd_build_tool(sd_keep_libraries_loaded)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE SD_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()

# Seconds a test binary may run (CTest) and may go without starting or
# finishing a test (the watchdog). A slow binary on a loaded machine (the
# file-format tests run ffmpeg and ffprobe hundreds of times) needs minutes;
# a hung one is ended by its watchdog long before. The sanitizers slow
# everything several times over, ThreadSanitizer most. All stay well under
# the 90 minutes CI allows the whole run.
if(SD_SANITIZE_THREAD)
  set(SD_TEST_TIMEOUT 3000)
  set(SD_TEST_WATCHDOG_SECONDS 1200)
elseif(SD_SANITIZE)
  set(SD_TEST_TIMEOUT 1800)
  set(SD_TEST_WATCHDOG_SECONDS 600)
else()
  set(SD_TEST_TIMEOUT 1200)
  set(SD_TEST_WATCHDOG_SECONDS 300)
endif()

# The binaries that run longest (seconds, two cores), so CTest starts them
# first: a fresh build has no timings of its own, and a run that starts its
# longest binary last ends with one core idle behind it.
set(SD_TEST_COSTS medialib_files_tests=200 sd_capture_tests=90 medialib_codecs_tests=62 sd_media_tests=50
    lumivane_gl_tests=48)

# Registers the binary <target> as the CTest test <name> with its own home
# and the caller's settings (T_* of sd_add_test); <extra> adds to its environment.
function(sd_register_test target name extra)
  set(home ${CMAKE_CURRENT_BINARY_DIR}/${name}.home)
  set(env
      "HOME=${home}"
      "XDG_CONFIG_HOME=${home}/config"
      "XDG_DATA_HOME=${home}/data"
      "XDG_CACHE_HOME=${home}/cache"
      "XDG_RUNTIME_DIR=${home}/runtime"
      "SD_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}"
      "SD_TEST_WATCHDOG_SECONDS=${SD_TEST_WATCHDOG_SECONDS}"
      ${SD_SANITIZER_TEST_ENV}
      ${T_ENV}
      ${extra})
  # OpenGL tests draw into real X windows: Qt's offscreen platform gives them
  # no usable framebuffer.
  if(T_XVFB)
    list(APPEND env "QT_QPA_PLATFORM=xcb")
  elseif(T_QT)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_XVFB AND SD_SANITIZE)
    add_dependencies(${target} sd_keep_libraries_loaded)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1920x1080x24"
             env "LD_PRELOAD=${SD_ASAN_RUNTIME}:$<TARGET_FILE:sd_keep_libraries_loaded>" $<TARGET_FILE:${target}>)
  elseif(T_XVFB)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${target}>)
  else()
    add_test(NAME ${name} COMMAND ${target})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${SD_TEST_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  foreach(cost IN LISTS SD_TEST_COSTS)
    if(cost MATCHES "^${target}=([0-9]+)$")
      set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  file(MAKE_DIRECTORY ${home} ${home}/config ${home}/data ${home}/cache ${home}/runtime)
  # Qt wants a runtime folder only its owner can enter.
  file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# sd_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [QT | XVFB] [SHARDS <n>] [LABELS <labels...>])
# One GoogleTest binary registered as one CTest test, or as <n> tests
# <name>_shard<i> that each run their share of its tests (GoogleTest's own
# sharding), so a long binary does not hold one core while the others idle.
# QT runs it under the offscreen platform plugin, XVFB under xvfb-run on the
# xcb platform (OpenGL); every test gets its own HOME and XDG folders so
# nothing touches the user's configuration.
function(sd_add_test)
  if(NOT SD_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT;XVFB" "NAME;TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  # QT tests get a main() that creates the QApplication; the others gtest's.
  if(T_QT OR T_XVFB)
    target_link_libraries(${T_NAME} PRIVATE sd_qt_test_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE sd_gtest_main)
  endif()
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    sd_register_test(${T_NAME} ${T_NAME} "")
  else()
    math(EXPR last "${T_SHARDS} - 1")
    foreach(i RANGE ${last})
      sd_register_test(${T_NAME} ${T_NAME}_shard${i} "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  endif()
endfunction()

# The watchdog's own test.
if(SD_BUILD_TESTS)
  sd_add_test(NAME sd_test_watchdog_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tools/testing/TestWatchdogTest.cpp)
endif()

# sd_qtcore_private_includes(<var> <who>): sets <var> to QtCore's private
# include folders, where a few pieces read what only its private header
# names (the queued call an event carries); stops the configuration, naming
# <who>, when qtbase5-private-dev is missing.
function(sd_qtcore_private_includes var who)
  foreach(dir IN LISTS Qt5Core_PRIVATE_INCLUDE_DIRS)
    if(EXISTS ${dir}/private/qobject_p.h)
      set(${var} ${Qt5Core_PRIVATE_INCLUDE_DIRS} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${who} needs QtCore's private headers (qtbase5-private-dev)")
endfunction()
