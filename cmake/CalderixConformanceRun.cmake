# CalderixConformanceRun.cmake: one conformance test, run by CTest as
#   cmake -Dsettings=<file> -P CalderixConformanceRun.cmake
# in the test's own folder. The settings file gives: bench, runner (what runs it, or nothing),
# program, scenario, kind (gui, external or nothing), strict, options.
#
# It runs `host_bench --suite --scenario <scenario>` with a results file, shows everything the
# bench printed behind "  | " (a plugin's output among it), and ends with one line of its own that
# begins with "[conformance]". The verdict is the bench's own only when three things agree: its
# exit code, its verdict line (the last one printed) and its results file, which the bench alone
# writes, as it ends. A plugin can print any line, a verdict among them, and can even end the
# bench with exit code 0 before it has written anything: neither passes.
#   - exit code 0, "Verdict: PASS" and no failure or error in the results: passed, unless the
#     bench counted rules not reached: then the test is skipped, with the bench's reasons on the
#     line "[conformance] NOT REACHED: ..." (CTest's SKIP_RETURN_CODE takes the exit code 77 that
#     CMake 3.29 and later end it with, its SKIP_REGULAR_EXPRESSION that line);
#   - exit code 3, "Verdict: ERROR" and an error in the results: the bench could not judge the
#     scenario (the program could not be started, say): it fails with the bench's reason on its
#     line "[conformance] ERROR: ...";
#   - anything else fails, and says why on its line "[conformance] FAIL: ..." or another.
cmake_minimum_required(VERSION 3.20)

include("${settings}")
set(results "${CMAKE_CURRENT_BINARY_DIR}/results.xml")
file(REMOVE "${results}")

set(command ${runner} "${bench}" --suite --scenario "${scenario}")
if(kind)
  list(APPEND command --${kind})
endif()
if(strict)
  list(APPEND command --strict)
endif()
list(APPEND command ${options} --junit "${results}" "${program}")
list(JOIN command " " shown)
message("[conformance] ${shown}")

execute_process(COMMAND ${command} RESULT_VARIABLE code OUTPUT_VARIABLE said ERROR_VARIABLE said)
string(REPLACE "\r" "" said "${said}")
string(REGEX REPLACE "\n$" "" said "${said}")
string(REPLACE "\n" "\n  | " shown_output "  | ${said}")
message("${shown_output}")

# The last verdict line, and the counts in it. The line may hold a semicolon ("1 advisory; --strict
# counts advice as failures"), which a CMake list would split at.
string(ASCII 1 semicolon)
set(verdict "")
string(REPLACE ";" "${semicolon}" lines "${said}")
string(REGEX MATCHALL "(^|\n)Verdict: [^\n]*" verdicts "${lines}")
if(verdicts)
  list(GET verdicts -1 verdict)
  string(STRIP "${verdict}" verdict)
  string(REPLACE "${semicolon}" ";" verdict "${verdict}")
endif()
set(not_reached 0)
if(verdict MATCHES ", ([0-9]+) not reached")
  set(not_reached ${CMAKE_MATCH_1})
endif()
set(advice "")
if(verdict MATCHES ", ([0-9]+) advisory")
  set(advice " (${CMAKE_MATCH_1} advisory: the bench's ADVISORY lines above)")
endif()

# The scenario's entry in the results file.
set(failures "")
set(errors "")
set(skipped "")
set(reasons "")
if(EXISTS "${results}")
  file(READ "${results}" xml)
  # A reason may hold a semicolon too.
  string(REPLACE ";" "${semicolon}" xml "${xml}")
  if(xml MATCHES "<testsuite name=\"${scenario}\" tests=\"[0-9]+\" failures=\"([0-9]+)\" errors=\"([0-9]+)\" skipped=\"([0-9]+)\"")
    set(failures ${CMAKE_MATCH_1})
    set(errors ${CMAKE_MATCH_2})
    set(skipped ${CMAKE_MATCH_3})
  endif()
  # The bench's own errors, the scenario's or those of the whole run.
  if(xml MATCHES "<testsuites [^>]* errors=\"([0-9]+)\"")
    set(errors ${CMAKE_MATCH_1})
  endif()
  # Each rule that failed or was not reached, and each error, with the bench's words for it.
  string(REGEX MATCHALL "<testcase [^>]* name=\"[^\"]*\">[ \n]*<(failure|skipped|error) message=\"[^\"]*\""
         found "${xml}")
  foreach(entry IN LISTS found)
    string(REGEX REPLACE "^.* name=\"([^\"]*)\">.* message=\"(.*)\"$" "\\1: \\2" reason "${entry}")
    if(NOT reason MATCHES ": nothing in this run to check it on$")
      # The XML's escapes (their semicolons stood in for above), then the semicolons.
      string(REPLACE "&quot${semicolon}" "\"" reason "${reason}")
      string(REPLACE "&apos${semicolon}" "'" reason "${reason}")
      string(REPLACE "&lt${semicolon}" "<" reason "${reason}")
      string(REPLACE "&gt${semicolon}" ">" reason "${reason}")
      string(REPLACE "&amp${semicolon}" "&" reason "${reason}")
      string(REPLACE "${semicolon}" ";" reason "${reason}")
      string(APPEND reasons "\n    ${reason}")
    endif()
  endforeach()
endif()

# The test's last line, and how it ends: exit code 0 when it passed, 77 when it is skipped (CTest's
# SKIP_RETURN_CODE), 1 when it failed.
set(end_code 1)
if(code STREQUAL "0" AND verdict MATCHES "^Verdict: PASS " AND failures STREQUAL "0"
   AND errors STREQUAL "0")
  if(not_reached GREATER 0 AND skipped GREATER_EQUAL not_reached)
    set(end_code 77)
    string(CONCAT end_line "[conformance] NOT REACHED: ${scenario} did not come to its moment"
                           "${advice}:${reasons}")
  elseif(not_reached EQUAL 0)
    set(end_code 0)
    set(end_line "[conformance] PASS: ${scenario}${advice}")
  else()
    string(CONCAT end_line "[conformance] the bench's verdict (${verdict}) and its results file "
                           "(${skipped} rules skipped) disagree")
  endif()
elseif(code STREQUAL "1" AND verdict MATCHES "^Verdict: FAIL " AND failures GREATER 0)
  set(end_line "[conformance] FAIL: ${scenario} (${verdict}):${reasons}")
elseif(code STREQUAL "3" AND verdict MATCHES "^Verdict: ERROR " AND errors GREATER 0)
  set(end_line "[conformance] ERROR: the bench could not judge ${scenario}:${reasons}")
elseif(code STREQUAL "2")
  string(CONCAT end_line "[conformance] the bench refused its command line (exit code 2): look at "
                         "the OPTIONS of calderix_add_conformance_tests")
elseif(code STREQUAL "3")
  string(CONCAT end_line "[conformance] the bench itself failed, or could not be run (exit code "
                         "3): see above")
elseif(NOT EXISTS "${results}")
  string(CONCAT end_line "[conformance] the bench ended with exit code ${code} without writing its "
                         "results, so its verdict is not known: something ended it before its end "
                         "(the plugin, if it ends its host)")
else()
  string(CONCAT end_line "[conformance] the bench's exit code ${code}, its verdict line "
                         "(${verdict}) and its results file (${failures} failed) disagree")
endif()

# CMake 3.29 and later end a script with an exit code of its own and print nothing more. An older
# CMake fails a script only by an error of its own, printed below the test's line with the
# script's name and line ("CMake Error at ..."), and ends a skipped test with 0, which CTest's
# SKIP_REGULAR_EXPRESSION takes for a skip by its line.
message("${end_line}")
if(end_code EQUAL 0)
  return()
elseif(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
  cmake_language(EXIT ${end_code})
elseif(end_code EQUAL 1)
  message(FATAL_ERROR "[conformance] failed")
endif()
