# Sources of sd_base (services every area uses) and of its tests, kept apart
# from CMakeLists.txt so that each group of services lists its own files.
list(APPEND SD_BASE_SOURCES
  FileDialog.cpp FileDialog.h
  ImageScaling.cpp ImageScaling.h
  PlatformEvent.cpp PlatformEvent.h
  Settings.cpp Settings.h
  SuperSourcePresets.cpp SuperSourcePresets.h
  TgaImage.cpp TgaImage.h
  VideoModeNames.cpp VideoModeNames.h
)
list(APPEND SD_BASE_TEST_SOURCES
  ${SD_TESTS}/base/filedialog_test.cpp
  ${SD_TESTS}/base/imagescaling_test.cpp
  ${SD_TESTS}/base/platformevent_test.cpp
  ${SD_TESTS}/base/settings_test.cpp
  ${SD_TESTS}/base/videohelpers_test.cpp
  ${SD_TESTS}/base/tga_test.cpp
)

# A libFuzzer driver for the TGA decoder, built only in a sanitizer build
# made with Clang:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DSD_SANITIZE=ON -DSD_BUILD_TESTS=OFF
#   cmake --build build-fuzz --target tga_fuzzer && build-fuzz/switchdesk/src/app/tga_fuzzer -max_total_time=60
if(SD_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(tga_fuzzer ${SD_TESTS}/base/tga_fuzzer.cpp ${CMAKE_CURRENT_LIST_DIR}/TgaImage.cpp)
  target_include_directories(tga_fuzzer PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(tga_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(tga_fuzzer PRIVATE -fsanitize=fuzzer)
endif()
