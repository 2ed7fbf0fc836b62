# What `cmake --install` puts under the prefix: the public header, the kit's library with a CMake
# package (find_package(CalderixPlugin CONFIG) gives Calderix::plugin_core, and the function
# calderix_add_conformance_tests for the suite in CTest) and a pkg-config file,
# the programs, and the documents and the example under the doc folder. A Windows build adds
# cdx-wine.sh and its desktop keeper for running the programs under Wine on Linux, and the kit's
# part for 64-bit Windows (built by cmake/kit_x86_64.cmake): the library beside its own, and
# host_bench64.exe, the bench of 64-bit plugins, beside host_bench.exe. The same layout for
# every preset; CPack zips the install of a Windows build.
#
# Each library has a folder, a targets file and a pkg-config file of its flavour (see
# CalderixPluginFlavour.cmake): lib/i686-w64-mingw32/ and lib/x86_64-w64-mingw32/ for Windows,
# lib/ itself for another system. The package's config file picks the one of the build that
# finds it. The 64-bit part's own build (CDX_KIT_X86_64_PART) installs its library's part and its
# bench alone.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${PROJECT_SOURCE_DIR}/cmake/CalderixPluginFlavour.cmake)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/CalderixPlugin)
calderix_plugin_flavour(kit_flavour)
if(WIN32)
  set(kit_libdir ${CMAKE_INSTALL_LIBDIR}/${kit_flavour})
  set(pc_to_prefix ../../..)
  set(pc_libs "")
else()
  set(kit_libdir ${CMAKE_INSTALL_LIBDIR})
  set(pc_to_prefix ../..)
  set(pc_libs " -pthread")
endif()

install(TARGETS plugin_kit EXPORT CalderixPluginTargets
        ARCHIVE DESTINATION ${kit_libdir}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT CalderixPluginTargets NAMESPACE Calderix:: DESTINATION ${package_dir}
        FILE CalderixPluginTargets-${kit_flavour}.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/calderix-plugin.pc.in
               ${PROJECT_BINARY_DIR}/calderix-plugin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/calderix-plugin.pc DESTINATION ${kit_libdir}/pkgconfig)
if(CDX_KIT_X86_64_PART)
  # With the library, the bench of 64-bit plugins beside the 32-bit one.
  install(TARGETS host_bench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/include/cdx/plugin_interface.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cdx)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CalderixPluginConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/CalderixPluginConfig.cmake
                              INSTALL_DESTINATION ${package_dir}
                              PATH_VARS CMAKE_INSTALL_BINDIR)
# The version number's check, for any bitness; the version file adds the check that the kit has a
# library for the build.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CalderixPluginConfigVersionNumber.cmake
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
configure_file(${PROJECT_SOURCE_DIR}/cmake/CalderixPluginConfigVersion.cmake.in
               ${PROJECT_BINARY_DIR}/CalderixPluginConfigVersion.cmake @ONLY)
# With the package: calderix_add_conformance_tests and the script each of its tests runs.
install(FILES ${PROJECT_BINARY_DIR}/CalderixPluginConfig.cmake
              ${PROJECT_BINARY_DIR}/CalderixPluginConfigVersion.cmake
              ${PROJECT_BINARY_DIR}/CalderixPluginConfigVersionNumber.cmake
              ${PROJECT_SOURCE_DIR}/cmake/CalderixPluginFlavour.cmake
              ${PROJECT_SOURCE_DIR}/cmake/CalderixConformance.cmake
              ${PROJECT_SOURCE_DIR}/cmake/CalderixConformanceRun.cmake
        DESTINATION ${package_dir})

set(programs plugin subscript_writer)
if(WIN32)
  list(APPEND programs Quillet host_bench desktop_keeper)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/cdx-wine.sh DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The kit's 64-bit part, from its own build, into the same prefix.
if(CDX_KIT_X86_64_DIR)
  install(SCRIPT ${CDX_KIT_X86_64_DIR}/cmake_install.cmake)
endif()

# The documents for plugin authors keep their relative links: docs/ and examples/ side by side.
# The project's own README, about these sources, stays with them; a Windows build, the kit that
# the zip holds, has a README of its own at its top.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/kit/README.md DESTINATION .)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/minimal_plugin
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/dist)
include(CPack)
