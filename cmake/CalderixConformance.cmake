# CalderixConformance.cmake: the host bench's conformance suite as tests of a plugin author's own
# build, one CTest test per scenario.
#
#   calderix_add_conformance_tests(TARGET <target> [GUI | EXTERNAL] [SCENARIOS <name>...] [STRICT]
#                                  [OPTIONS <host_bench option>...])
#
# TARGET is the plugin (or, with EXTERNAL, the external program) that the tests run; GUI marks a
# GUI plugin. The scenarios are those that `host_bench --list` names for that kind of program, all
# of them or those SCENARIOS names; each becomes the test conformance.<target>.<scenario>, which
# runs `host_bench --suite --scenario <scenario>` on the built program. STRICT passes --strict;
# OPTIONS are passed to the bench as they are (such as --button exit=ID for a GUI plugin's own
# window). A test passes only when the bench itself passed the scenario: its exit code 0, its
# verdict line and its results file agree. A scenario that the plugin did not reach (its design has
# no such moment) is skipped, with the bench's reason; every other end is a failure.
#
# A Windows program cross-built on Linux runs under Wine, through the kit's cdx-wine.sh (or the
# build's CMAKE_CROSSCOMPILING_EMULATOR, when it has one); on Windows the bench runs directly. The
# scenarios are listed once, when the build is configured, and listed again when the bench changes.
include_guard(GLOBAL)

set(_calderix_conformance_dir ${CMAKE_CURRENT_LIST_DIR})

function(calderix_add_conformance_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "GUI;EXTERNAL;STRICT" "TARGET" "SCENARIOS;OPTIONS")
  set(who "calderix_add_conformance_tests")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${who}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET)
    message(FATAL_ERROR "${who}: give TARGET <target>, the plugin that the tests run")
  endif()
  if(NOT TARGET ${arg_TARGET})
    message(FATAL_ERROR "${who}: ${arg_TARGET} is not a target of this project")
  endif()
  if(arg_GUI AND arg_EXTERNAL)
    message(FATAL_ERROR "${who}: GUI or EXTERNAL, not both: an external program is no plugin")
  endif()
  if(NOT WIN32)
    message(STATUS "${who}: the host bench runs Windows programs; "
                   "this ${CMAKE_SYSTEM_NAME} build of ${arg_TARGET} gets no conformance tests")
    return()
  endif()

  set(CALDERIX_HOST_BENCH "${CALDERIX_KIT_BIN_DIR}/host_bench.exe"
      CACHE FILEPATH "The kit's host bench, which the conformance tests run")
  if(NOT EXISTS "${CALDERIX_HOST_BENCH}")
    message(FATAL_ERROR "${who}: no host bench at ${CALDERIX_HOST_BENCH}: the kit's Windows "
                        "build has one in its bin folder (or set CALDERIX_HOST_BENCH)")
  endif()
  # What runs the bench: the build's own emulator, else under Wine when the build is for Windows
  # and this machine is not, else nothing.
  set(runner "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(runner ${CMAKE_CROSSCOMPILING_EMULATOR})
  elseif(NOT CMAKE_HOST_WIN32)
    set(runner "${CALDERIX_KIT_BIN_DIR}/cdx-wine.sh")
    if(NOT EXISTS "${runner}")
      message(FATAL_ERROR "${who}: no cdx-wine.sh in ${CALDERIX_KIT_BIN_DIR} to run the bench with")
    endif()
  endif()

  set(kind "")
  set(kind_name "console plugin")
  if(arg_GUI)
    set(kind gui)
    set(kind_name "GUI plugin")
  elseif(arg_EXTERNAL)
    set(kind external)
    set(kind_name "external program")
  endif()
  _calderix_list_scenarios("${runner}" "${kind}" scenarios)
  if(arg_SCENARIOS)
    foreach(name IN LISTS arg_SCENARIOS)
      if(NOT name IN_LIST scenarios)
        list(JOIN scenarios ", " known)
        message(FATAL_ERROR "${who}: the bench has no scenario ${name} for a ${kind_name}; it "
                            "has: ${known}")
      endif()
    endforeach()
    set(scenarios ${arg_SCENARIOS})
  endif()

  # A plugin that cannot run twice at once (the bench's --jobs 1): its tests one after the other.
  # An external program's scenarios share its folder, so they always go one after the other.
  set(options ${arg_OPTIONS})
  set(one_at_a_time ${arg_EXTERNAL})
  list(FIND options --jobs jobs_at)
  if(jobs_at GREATER -1)
    list(REMOVE_AT options ${jobs_at})
    list(LENGTH options count)
    if(jobs_at LESS count)
      list(REMOVE_AT options ${jobs_at})
    endif()
    set(one_at_a_time TRUE)
  endif()

  foreach(scenario IN LISTS scenarios)
    set(name conformance.${arg_TARGET}.${scenario})
    set(work "${CMAKE_CURRENT_BINARY_DIR}/conformance/${arg_TARGET}/${scenario}")
    file(MAKE_DIRECTORY "${work}")
    # The test's settings in a file of their own, so that no option is split or quoted on the way.
    set(settings "")
    foreach(variable IN ITEMS runner scenario kind options)
      set(values "")
      foreach(value IN LISTS ${variable})
        string(APPEND values " [==[${value}]==]")
      endforeach()
      string(APPEND settings "set(${variable}${values})\n")
    endforeach()
    string(APPEND settings "set(bench [==[${CALDERIX_HOST_BENCH}]==])\n"
                           "set(program [==[$<TARGET_FILE:${arg_TARGET}>]==])\n"
                           "set(strict ${arg_STRICT})\n")
    set(settings_file "${work}/settings$<$<BOOL:$<CONFIG>>:-$<CONFIG>>.cmake")
    file(GENERATE OUTPUT "${settings_file}" CONTENT "${settings}")
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} "-Dsettings=${settings_file}"
                     -P "${_calderix_conformance_dir}/CalderixConformanceRun.cmake"
             WORKING_DIRECTORY "${work}")
    # A scenario the plugin did not reach is skipped: the script ends with 77 (CMake 3.29 and
    # later) or prints its line, which only the script begins with "[conformance]": every line of
    # the bench's (and the plugin's) output reaches the log behind a mark of its own.
    set_tests_properties(${name} PROPERTIES LABELS conformance TIMEOUT 300 SKIP_RETURN_CODE 77
                         SKIP_REGULAR_EXPRESSION "\n\\[conformance\\] NOT REACHED")
    if(one_at_a_time)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK calderix.${arg_TARGET})
    endif()
  endforeach()
endfunction()

# _calderix_list_scenarios RUNNER KIND OUT: the names that `host_bench --list` gives for that kind
# of program, kept in the cache for as long as the bench is the same file.
function(_calderix_list_scenarios runner kind out)
  file(TIMESTAMP "${CALDERIX_HOST_BENCH}" stamp "%Y-%m-%dT%H:%M:%S" UTC)
  set(key "${CALDERIX_HOST_BENCH}|${stamp}|${kind}")
  set(slot console)
  if(kind)
    set(slot ${kind})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CALDERIX_HOST_BENCH}")
  if(_CALDERIX_SCENARIOS_KEY_${slot} STREQUAL key)
    set(${out} ${_CALDERIX_SCENARIOS_${slot}} PARENT_SCOPE)
    return()
  endif()
  set(command ${runner} "${CALDERIX_HOST_BENCH}" --list)
  if(kind)
    list(APPEND command --${kind})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE code OUTPUT_VARIABLE listed
                  ERROR_VARIABLE error)
  string(REPLACE "\r" "" listed "${listed}")
  string(REGEX MATCHALL "\n  [a-z0-9][a-z0-9-]*" names "\n${listed}")
  set(scenarios "")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    list(APPEND scenarios ${name})
  endforeach()
  if(NOT code EQUAL 0 OR NOT scenarios)
    list(JOIN command " " shown)
    message(FATAL_ERROR "calderix_add_conformance_tests: `${shown}` listed no scenarios (exit "
                        "code ${code}):\n${listed}${error}")
  endif()
  set(_CALDERIX_SCENARIOS_KEY_${slot} "${key}" CACHE INTERNAL "")
  set(_CALDERIX_SCENARIOS_${slot} "${scenarios}" CACHE INTERNAL "")
  set(${out} ${scenarios} PARENT_SCOPE)
endfunction()
