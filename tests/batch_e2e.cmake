# The batch tool end to end: a saved split replayed twice gives the same report, and each
# run has its documented number of lines, the ranked search's too.
if(NOT EXISTS "${DATA}")
  message(FATAL_ERROR "${DATA} not found")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(batch out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C "${BATCH}" ${ARGN}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brevold-batch ${ARGN} failed (${rc}): ${err}")
  endif()
  # Durations differ between runs; everything else must not.
  string(REGEX REPLACE "Czas pracy: [^\n]*" "Czas pracy: -" out "${out}")
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(expect_lines text count what)
  string(REGEX MATCHALL "\n" nl "${text}")
  list(LENGTH nl n)
  if(NOT n EQUAL count)
    message(FATAL_ERROR "${what}: expected ${count} lines, got ${n}:\n${text}")
  endif()
endfunction()

batch(first --seed 17 --save-split "${WORK}/split.txt" --k 5 "${DATA}")
expect_lines("${first}" 32 "fixed-K run")
batch(again --split "${WORK}/split.txt" --k 5 "${DATA}")
batch(third --split "${WORK}/split.txt" --k 5 "${DATA}")
if(NOT first STREQUAL again OR NOT again STREQUAL third)
  message(FATAL_ERROR "the same split gave different reports:\n${first}\n---\n${again}")
endif()

file(STRINGS "${WORK}/split.txt" folds)
list(LENGTH folds nfolds)
if(NOT nfolds EQUAL 2)
  message(FATAL_ERROR "split file has ${nfolds} lines")
endif()

batch(sweep --split "${WORK}/split.txt" --sweep "${DATA}")
expect_lines("${sweep}" 262 "sweep with logging")   # 1 + 2 * (6 + 120) + 7 + 2
batch(quiet --split "${WORK}/split.txt" --sweep --no-log "${DATA}")
expect_lines("${quiet}" 22 "sweep without logging")
batch(stats --seed 3 --stats --k 5 "${DATA}")
expect_lines("${stats}" 38 "statistics and fixed-K run")

# The ranked search over a size range: the count of subsets first (the empty one left out),
# after the search's lines the 10 best, the ranking of the 13 attributes, the pick and both
# checked on the 2 folds; the same on one thread as on two.
set(ranked_args --split "${WORK}/split.txt" --no-log --search fixed --k 5 --slots 4 --max-attrs 2 --top 10)
batch(ranked ${ranked_args} --threads 2 "${DATA}")
expect_lines("${ranked}" 78 "ranked search")   # 32 + 1 + 5 + (2 + 10) + (2 + 13) + 3 + (3 + 3) + (1 + 3)
if(NOT ranked MATCHES "\nLiczba podzbiorów atrybutów: 91\n" OR NOT ranked MATCHES "\n10\\. Total accuracy=")
  message(FATAL_ERROR "ranked search: no count line or no 10th subset:\n${ranked}")
endif()
batch(ranked1 ${ranked_args} --threads 1 "${DATA}")
if(NOT ranked STREQUAL ranked1)
  message(FATAL_ERROR "the ranked search differs on one thread:\n${ranked}\n---\n${ranked1}")
endif()

# Repeats: one is today's run; R reports, each under its seed's line, then the summary.
batch(once --repeat 1 --seed 17 --k 5 "${DATA}")
if(NOT once STREQUAL first)
  message(FATAL_ERROR "--repeat 1 differs from the run without it:\n${once}\n---\n${first}")
endif()
batch(repeated --repeat 3 --seed 17 --k 5 "${DATA}")
expect_lines("${repeated}" 111 "three repeats")   # 3 * (1 + 32) + 2 + 10
string(FIND "${repeated}" "Powtórzenie 1 z 3, ziarno 17:\n${first}\nPowtórzenie 2 z 3, ziarno 18:\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the first repeat is not the run of its seed:\n${repeated}")
endif()
batch(repeatedSweep --repeat 2 --seed 17 --sweep --no-log "${DATA}")
expect_lines("${repeatedSweep}" 57 "two repeats of a sweep")   # 2 * (1 + 22) + 1 + 10
batch(loggedSweep --repeat 2 --seed 17 --sweep "${DATA}")
expect_lines("${loggedSweep}" 657 "two logged repeats of a sweep")   # 2 * (1 + 262) + 1 + 10 + 120 K lines

execute_process(COMMAND "${BATCH}" --folds 9 "${DATA}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "a bad option should exit with 2, got ${rc}")
endif()
execute_process(COMMAND "${BATCH}" "${WORK}/missing.tab" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "brevold-batch: ${WORK}/missing.tab: File not found.\n")
  message(FATAL_ERROR "a missing file should exit with 1 and 'File not found.' after its name, got ${rc}: ${err}")
endif()
