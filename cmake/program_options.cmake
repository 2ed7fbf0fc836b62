# program_options.cmake: warnings, code size and how the deliverables are linked.

option(CDX_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(CDX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every target of the project: warnings on.
add_library(cdx_warnings INTERFACE)
if(MSVC)
  target_compile_options(cdx_warnings INTERFACE /W4)
  target_compile_definitions(cdx_warnings INTERFACE _CRT_SECURE_NO_WARNINGS)
else()
  target_compile_options(cdx_warnings INTERFACE -Wall -Wextra)
endif()

# The system's own code: no exceptions, no run-time type information.
add_library(cdx_lean INTERFACE)
target_link_libraries(cdx_lean INTERFACE cdx_warnings)
if(MSVC)
  target_compile_options(cdx_lean INTERFACE /GR- /EHs-c-)
else()
  # Small programs: optimised for size, unused sections dropped at link time.
  target_compile_options(cdx_lean INTERFACE -fno-exceptions -fno-rtti -ffunction-sections
                                            -fdata-sections $<$<CONFIG:Release>:-Os>)
endif()

# A program that must run on a stock system: the compiler's run time linked in, stripped, and
# only the system's own libraries imported.
if(MSVC)
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
endif()

# SIZE_BUDGET is the most bytes the stripped release program may take, IMPORTS the only DLLs it may
# import (a Windows build). A test of the cross build checks both, and the benchmark reads them
# from deliverables/<target>.txt in the build folder.
function(cdx_standalone_program target)
  cmake_parse_arguments(ARG "" "SIZE_BUDGET" "IMPORTS" ${ARGN})
  if(MSVC)
    # The .rc already embeds the manifest.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  elseif(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
                        -Wl,--gc-sections $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()
  if(NOT MINGW OR NOT ARG_IMPORTS)
    return()
  endif()
  # Sizes are those of the stripped, size-optimised build only.
  set(budget none)
  if(ARG_SIZE_BUDGET AND CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    set(budget ${ARG_SIZE_BUDGET})
  endif()
  list(JOIN ARG_IMPORTS " " imports)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deliverables/${target}.txt
       CONTENT "$<TARGET_FILE_NAME:${target}> ${budget} ${imports}\n")
  if(BUILD_TESTING)
    add_test(NAME deliverable.${target}.size_and_imports
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/deliverables/check_program.sh
                     $<TARGET_FILE:${target}> ${budget} ${CMAKE_OBJDUMP} ${ARG_IMPORTS})
    set_tests_properties(deliverable.${target}.size_and_imports PROPERTIES LABELS unit)
  endif()
endfunction()

# Tests link the compiler's run time statically too, so Wine needs no extra DLLs.
function(cdx_test_program target)
  target_link_libraries(${target} PRIVATE cdx_warnings)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()
