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

function(cdx_standalone_program target)
  if(MSVC)
    # The .rc already embeds the manifest.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  elseif(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
                        -Wl,--gc-sections $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()
endfunction()

# Tests link the compiler's run time statically too, so Wine needs no extra DLLs.
function(cdx_test_program target)
  target_link_libraries(${target} PRIVATE cdx_warnings)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()
