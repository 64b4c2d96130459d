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
