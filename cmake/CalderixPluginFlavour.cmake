# CalderixPluginFlavour.cmake: which of the kit's libraries a build takes: its system and its
# bitness. A Windows build is named by the MinGW-w64 triplet of its processor, i686-w64-mingw32 or
# x86_64-w64-mingw32, the folder under lib/ that holds its library; a build for another system by
# the system and its bitness (Linux-64bit), its library in lib/ itself.
include_guard(GLOBAL)

# calderix_plugin_flavour(OUT): the flavour of the build that calls it; empty when the build has no
# compiler enabled yet (CMAKE_SIZEOF_VOID_P unset).
function(calderix_plugin_flavour out)
  if(NOT CMAKE_SIZEOF_VOID_P)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  if(WIN32 AND bits EQUAL 32)
    set(flavour i686-w64-mingw32)
  elseif(WIN32 AND bits EQUAL 64)
    set(flavour x86_64-w64-mingw32)
  else()
    set(flavour "${CMAKE_SYSTEM_NAME}-${bits}bit")
  endif()
  set(${out} ${flavour} PARENT_SCOPE)
endfunction()
