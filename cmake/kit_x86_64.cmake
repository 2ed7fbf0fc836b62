# kit_x86_64.cmake: the kit's library for 64-bit Windows, built beside a 32-bit MinGW-w64 build as
# a build of its own (the same sources, the x86_64 toolchain, the library alone) in kit-x86_64/
# of the build folder, and installed with it: one install, and one zip, holds both libraries.
# Without the x86_64 cross compiler the kit has the 32-bit library only, and says so here.
set(CDX_KIT_X86_64_DIR "")
find_program(CDX_X86_64_CXX x86_64-w64-mingw32-g++-posix)
if(NOT CDX_X86_64_CXX)
  message(WARNING "no x86_64-w64-mingw32-g++-posix: the kit is built without its library for "
                  "64-bit Windows (Debian: g++-mingw-w64-x86-64-posix)")
  return()
endif()
include(ExternalProject)
set(CDX_KIT_X86_64_DIR ${PROJECT_BINARY_DIR}/kit-x86_64)
ExternalProject_Add(kit_x86_64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CDX_KIT_X86_64_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-x86_64.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCDX_KIT_ONLY=ON
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  STEP_TARGETS build)
