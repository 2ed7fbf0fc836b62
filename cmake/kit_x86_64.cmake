# kit_x86_64.cmake: the kit's part for 64-bit Windows, built beside a 32-bit MinGW-w64 build as a
# build of its own (the same sources, the x86_64 toolchain, CDX_KIT_X86_64_PART) in kit-x86_64/ of
# the build folder, and installed with it: one install, and one zip, holds both libraries and both
# benches. The 64-bit bench, host_bench64.exe, is put beside the build's own bench, which hands
# 64-bit plugins to it; the 64-bit plugins of the tests go to bin/x86_64/.
# Without the x86_64 cross compiler the kit has the 32-bit library and bench only, and says so here.
set(CDX_KIT_X86_64_DIR "")
find_program(CDX_X86_64_CXX x86_64-w64-mingw32-g++-posix)
if(NOT CDX_X86_64_CXX)
  message(WARNING "no x86_64-w64-mingw32-g++-posix: the kit is built without its part for "
                  "64-bit Windows (Debian: g++-mingw-w64-x86-64-posix)")
  return()
endif()
include(ExternalProject)
set(CDX_KIT_X86_64_DIR ${PROJECT_BINARY_DIR}/kit-x86_64)
ExternalProject_Add(kit_x86_64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CDX_KIT_X86_64_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-x86_64.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCDX_KIT_X86_64_PART=ON
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  STEP_TARGETS build)
set(kit_x86_64_bin ${CDX_KIT_X86_64_DIR}/bin)
add_custom_target(kit_x86_64_programs ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kit_x86_64_bin}/host_bench64.exe
          ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/host_bench64.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/x86_64
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kit_x86_64_bin}/sound_sample_timings.exe
          ${kit_x86_64_bin}/broken_flag_before_value.exe ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/x86_64/
  DEPENDS kit_x86_64
  COMMENT "The 64-bit bench beside the 32-bit one, the 64-bit test plugins in bin/x86_64")
# The 64-bit bench is a deliverable as the 32-bit one is: it imports only the system's DLLs that
# tools/host_bench/CMakeLists.txt lists for it.
find_program(CDX_X86_64_OBJDUMP x86_64-w64-mingw32-objdump)
if(BUILD_TESTING AND CDX_X86_64_OBJDUMP)
  add_test(NAME deliverable.host_bench64.size_and_imports
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/deliverables/check_program.sh
                   ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/host_bench64.exe none ${CDX_X86_64_OBJDUMP}
                   KERNEL32.dll msvcrt.dll USER32.dll WINMM.dll)
  set_tests_properties(deliverable.host_bench64.size_and_imports PROPERTIES LABELS unit)
endif()
