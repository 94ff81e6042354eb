# brevold-mpi against brevold-batch: with 1, 2 and 3 ranks the same report and JSON document as
# one process with the same slot count (for the sequential strategies and --nested too), a failure on the ranks reported once by rank 0 naming
# the rank, refusals before the first report line, ranks that disagree on their options ended
# together, and a finished checkpoint per rank taken up again to the same result.
foreach(v BATCH MPI MPIEXEC HEART THYROID WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# Open MPI refuses root and more ranks than cores unless told.
set(ENV{OMPI_ALLOW_RUN_AS_ROOT} 1)
set(ENV{OMPI_ALLOW_RUN_AS_ROOT_CONFIRM} 1)
set(ENV{OMPI_MCA_rmaps_base_oversubscribe} 1)
set(ENV{LC_ALL} C)

# A run that takes ten minutes (times the build's scale) is hung; none takes a minute.
if(NOT DEFINED TIME_SCALE)
  set(TIME_SCALE 1)
endif()
math(EXPR run_timeout "600 * ${TIME_SCALE}")

function(run out_var err_var rc_var)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" TIMEOUT ${run_timeout}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(REGEX REPLACE "Czas pracy: [^\n]*" "Czas pracy: -" out "${out}")
  string(REGEX REPLACE "\"seconds\":[-+.0-9eE]+" "\"seconds\":-" out "${out}")
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${err_var} "${err}" PARENT_SCOPE)
  set(${rc_var} "${rc}" PARENT_SCOPE)
endfunction()

function(expect_same ranks what)
  run(one err rc "${BATCH}" ${ARGN})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brevold-batch ${ARGN}: ${rc}: ${err}")
  endif()
  run(many err rc "${MPIEXEC}" -n ${ranks} "${MPI}" ${ARGN})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ranks} ranks, ${what}: ${rc}: ${err}")
  endif()
  if(NOT many STREQUAL one)
    message(FATAL_ERROR "${ranks} ranks, ${what}: the report differs from one process's:\n${many}\n--- one process:\n${one}")
  endif()
  message(STATUS "${ranks} ranks, ${what}: the same report")
endfunction()

foreach(ranks 1 2 3)
  expect_same(${ranks} "fixed K, 8 slots" --seed 11 --no-log --search fixed --k 5 --slots 8 --threads 1 "${HEART}")
  expect_same(${ranks} "every K, 4 slots, city" --seed 4 --no-log --search every --slots 4 --threads 2
              --distance city "${THYROID}")
endforeach()
# More ranks than slots: some ranks hold none.
expect_same(3 "fixed K, 2 slots" --seed 2 --no-log --search fixed --k 3 --slots 2 "${HEART}")
expect_same(2 "confusion" --confusion --seed 7 --no-log --search fixed --k 3 --slots 4 "${HEART}")
expect_same(2 "json" --format json --seed 11 --search fixed --k 5 --slots 8 --threads 1 "${HEART}")
expect_same(3 "json, confusion, every K" --format json --confusion --seed 3 --search every --slots 4 --threads 1
            "${THYROID}")
expect_same(2 "json, sweep" --format json --sweep --seed 5 --no-log --search fixed --slots 2 "${HEART}")
# Measures called pair by pair.
expect_same(2 "euclidean, weighted" --seed 6 --no-log --search fixed --k 3 --rule weighted --slots 4
            --distance euclidean "${HEART}")
expect_same(3 "chebyshev, vote, every K" --seed 8 --no-log --search every --rule vote --slots 4
            --distance chebyshev "${THYROID}")
# A sequential path: each step's candidates shared out over the ranks, whose scores every rank
# takes up; nested cross-validation: the outer folds shared out. More ranks than outer folds
# leaves a rank without one.
foreach(ranks 1 2 3)
  expect_same(${ranks} "forward" --seed 3 --no-log --search fixed --k 3 --threads 1 --strategy forward
              --top 5 "${HEART}")
  expect_same(${ranks} "floating forward, every K, json" --format json --seed 9 --search every --threads 2
              --strategy floating-forward --max-attrs 8 "${HEART}")
  expect_same(${ranks} "backward, 5-fold score, csv" --format csv --seed 4 --search fixed --k 5 --threads 1
              --strategy backward --protocol kfold --folds 5 "${THYROID}")
  expect_same(${ranks} "nested, exhaustive, json" --format json --seed 2 --search fixed --k 3 --slots 4
              --threads 1 --max-attrs 2 --nested 2 "${THYROID}")
  expect_same(${ranks} "nested, floating forward, 3-fold score" --seed 6 --no-log --search every --threads 1
              --strategy floating-forward --protocol kfold --folds 3 --max-attrs 4 --nested 4 "${HEART}")
endforeach()
expect_same(3 "nested, every K, stratified" --stratify --seed 8 --no-log --search every --slots 8 --threads 1
            --nested 5 "${THYROID}")

# The ranked search: each rank's lists merged on rank 0 into one process's, in its order.
foreach(ranks 1 2 3)
  expect_same(${ranks} "ranked, fixed K" --seed 11 --no-log --search fixed --k 3 --slots 8 --threads 1
              --max-attrs 3 --exclude 2 --top 25 "${HEART}")
endforeach()
expect_same(3 "ranked, every K, json" --format json --seed 4 --search every --slots 4 --threads 1
            --min-attrs 2 --max-attrs 3 --require 1 --top 12 "${THYROID}")
expect_same(2 "ranked, csv" --format csv --seed 4 --search fixed --slots 2 --threads 1 --top 7 "${HEART}")
# Every K over the whole walk but the empty subset: each rank's distinct subsets at their best K.
foreach(ranks 2 3)
  expect_same(${ranks} "ranked, every K, whole walk" --format json --seed 6 --search every --slots 4 --threads 1
              --top 20 "${THYROID}")
endforeach()

run(help err rc "${MPIEXEC}" -n 1 "${MPI}" --help)
string(LENGTH "${help}" length)
if(NOT rc EQUAL 0 OR length LESS 1100 OR NOT help MATCHES "--format text\\|json\\|csv " OR help MATCHES "--convert")
  message(FATAL_ERROR "--help: exit ${rc}, ${length} bytes:\n${help}${err}")
endif()

# A job whose ranks refuse, or end at once: status, a message from rank 0 matching `pattern`
# (said once), and nothing on standard output. ARGN: mpirun's arguments.
function(expect_refusal what status pattern)
  run(out err rc "${MPIEXEC}" ${ARGN})
  string(REGEX MATCHALL "brevold-mpi:" said "${err}")
  list(LENGTH said times)
  if(NOT rc STREQUAL status OR NOT times EQUAL 1 OR NOT err MATCHES "${pattern}" OR NOT out STREQUAL "")
    message(FATAL_ERROR "${what}: exit ${rc}, said ${times} times:\n${err}\n--- standard output:\n${out}")
  endif()
  message(STATUS "${what}: refused")
endfunction()

set(fixed --search fixed --seed 5 --slots 4)
expect_refusal("rank 0 refuses, rank 1 would run" 2 "^brevold-mpi: --folds: expected a whole number from 2 to 6"
               -n 1 "${MPI}" ${fixed} --folds 9 "${HEART}" : -n 1 "${MPI}" ${fixed} "${HEART}")
expect_refusal("rank 1 refuses" 2 "^brevold-mpi: rank 1: --distance: expected cartesian\\|city\\|euclidean\\|chebyshev, got \"taxi\""
               -n 1 "${MPI}" ${fixed} "${HEART}" : -n 1 "${MPI}" ${fixed} --distance taxi "${HEART}")
expect_refusal("ranks with other options" 2 "^brevold-mpi: rank 2: given other options than rank 0"
               -n 2 "${MPI}" ${fixed} --k 3 "${HEART}" : -n 1 "${MPI}" ${fixed} --k 5 "${HEART}")
expect_refusal("--confusion --sweep" 2 "^brevold-mpi: --confusion: counted for the fixed-K run only"
               -n 2 "${MPI}" ${fixed} --confusion --sweep "${HEART}")
expect_refusal("--format csv" 2 "^brevold-mpi: --format csv holds the accuracy table only, not --search"
               -n 2 "${MPI}" ${fixed} --format csv "${HEART}")
expect_refusal("--convert" 2 "^brevold-mpi: --convert: brevold-batch converts files"
               -n 2 "${MPI}" ${fixed} --convert x.tab "${HEART}")
expect_refusal("--tol with the exhaustive search" 2 "^brevold-mpi: --tol: only with a sequential --strategy"
               -n 2 "${MPI}" --search fixed --seed 5 --tol 0.01 "${HEART}")
expect_refusal("--nested with --checkpoint" 2 "^brevold-mpi: --nested: runs a search per outer fold, not with --checkpoint"
               -n 2 "${MPI}" ${fixed} --nested 3 --checkpoint "${WORK}/nested.ckpt" "${HEART}")
file(MAKE_DIRECTORY "${WORK}/a" "${WORK}/b")
file(READ "${HEART}" heart)
file(WRITE "${WORK}/a/data.tab" "${heart}")
string(REGEX REPLACE "^([0-9]+)" "1\\1" other "${heart}")
file(WRITE "${WORK}/b/data.tab" "${other}")
expect_refusal("ranks with other data" 1 "^brevold-mpi: rank 1: data.tab: Other data or another split than rank 0's"
               -n 1 --wdir "${WORK}/a" "${MPI}" ${fixed} data.tab : -n 1 --wdir "${WORK}/b" "${MPI}" ${fixed} data.tab)
# The same columns in another order: the headers say so.
set(inOrder "p,q,r,class\n")
set(swapped "q,p,r,class\n")
foreach(i RANGE 1 12)
  math(EXPR p "${i} % 3")
  math(EXPR q "${i} * 7 % 5")
  math(EXPR r "${i} * 3 % 4")
  math(EXPR c "${i} % 2 + 1")
  string(APPEND inOrder "${p},${q},${r},c${c}\n")
  string(APPEND swapped "${q},${p},${r},c${c}\n")
endforeach()
file(WRITE "${WORK}/a/h.csv" "${inOrder}")
file(WRITE "${WORK}/b/h.csv" "${swapped}")
expect_refusal("ranks whose headers are in another order" 1
               "^brevold-mpi: rank 1: h.csv: The header lists the attributes in another order than rank 0's"
               -n 1 --wdir "${WORK}/a" "${MPI}" ${fixed} h.csv : -n 1 --wdir "${WORK}/b" "${MPI}" ${fixed} h.csv)
file(WRITE "${WORK}/bad.ckpt.1" "brevold-checkpoint 1\nchecksum 0\n")
file(REMOVE "${WORK}/bad.ckpt.0")
expect_refusal("a damaged checkpoint on rank 1" 1 "^brevold-mpi: rank 1: [^\n]*bad.ckpt.1: "
               -n 2 "${MPI}" ${fixed} --checkpoint "${WORK}/bad.ckpt" "${HEART}")
if(EXISTS "${WORK}/bad.ckpt.0")
  message(FATAL_ERROR "a refused job wrote rank 0's checkpoint")
endif()
expect_refusal("a checkpoint folder that is not there" 1 "^brevold-mpi: [^\n]*missing/search.ckpt.0: "
               -n 2 "${MPI}" ${fixed} --checkpoint "${WORK}/missing/search.ckpt" "${HEART}")

# A standard output closed or full, in every format: refused by name with status 1 before the
# search saves its checkpoint. One process started alone, without mpirun, which takes what the
# ranks print and writes it out itself.
foreach(format text json csv)
  foreach(to closed full)
    file(REMOVE "${WORK}/out.ckpt")
    set(args --format ${format} --top 3 --seed 5 --search fixed --slots 4 --checkpoint "${WORK}/out.ckpt" "${HEART}")
    if(to STREQUAL "closed")
      execute_process(COMMAND sh -c "exec \"$@\" >&-" sh "${MPI}" ${args} WORKING_DIRECTORY "${WORK}"
                      TIMEOUT ${run_timeout} ERROR_VARIABLE err RESULT_VARIABLE rc)
      set(reason "Bad file descriptor")
    else()
      execute_process(COMMAND "${MPI}" ${args} WORKING_DIRECTORY "${WORK}" TIMEOUT ${run_timeout}
                      OUTPUT_FILE /dev/full ERROR_VARIABLE err RESULT_VARIABLE rc)
      set(reason "No space left on device")
    endif()
    if(EXISTS "${WORK}/out.ckpt")
      message(FATAL_ERROR "${format} to a standard output ${to}: searched before the refusal")
    endif()
    if(NOT rc EQUAL 1 OR NOT err STREQUAL "brevold-mpi: standard output: ${reason}.\n")
      message(FATAL_ERROR "${format} to a standard output ${to}: exit ${rc}:\n${err}")
    endif()
  endforeach()
endforeach()
message(STATUS "a standard output closed or full: refused before the search")

# Missing values and a text column: every rank reads, drops and fills them as one process does.
set(gaps "x,kolor,y,k\n")
set(colours zielony czerwony niebieski)
foreach(i RANGE 1 36)
  math(EXPR c "${i} % 3")
  math(EXPR x "(${i} * 7) % 11 + ${c} * 3")
  math(EXPR y "(${i} * 5) % 13 - ${c} * 2")
  math(EXPR pick "(${i} + ${c}) % 3")
  list(GET colours ${pick} colour)
  math(EXPR gapY "${i} % 5")
  math(EXPR gapColour "${i} % 7")
  if(gapY EQUAL 0)
    set(y NA)
  endif()
  if(gapColour EQUAL 0)
    set(colour "")
  endif()
  string(APPEND gaps "${x},${colour},${y},k${c}\n")
endforeach()
file(WRITE "${WORK}/gaps.csv" "${gaps}")
expect_same(2 "missing mean, onehot" --seed 3 --missing mean --nominal onehot --search fixed --k 3 --no-log --slots 4
            gaps.csv)
expect_same(3 "missing drop, codes" --seed 3 --missing drop --nominal codes --search every --no-log --slots 4 gaps.csv)

# A reference set short of a class: the batch tool's warning, once, from rank 0.
set(short --seed 1 --k 20 --search fixed --no-log "${THYROID}")
run(out errOne rc "${BATCH}" ${short})
run(out errMany rc "${MPIEXEC}" -n 2 "${MPI}" ${short})
string(REGEX MATCHALL "[^\n]*: warning: [^\n]*" one "${errOne}")
string(REGEX MATCHALL "[^\n]*: warning: [^\n]*" many "${errMany}")
string(REPLACE "brevold-batch:" "brevold-mpi:" one "${one}")
if(NOT rc EQUAL 0 OR one STREQUAL "" OR NOT many STREQUAL one)
  message(FATAL_ERROR "the short class warning on 2 ranks: exit ${rc}\n${errMany}\n--- one process:\n${errOne}")
endif()
message(STATUS "2 ranks: the batch tool's short class warning, once")

# Help or version asked on any rank: printed once by rank 0, the job ends well.
foreach(ask --help --version)
  run(expected err rc "${MPIEXEC}" -n 1 "${MPI}" ${ask})
  foreach(ranks "-n;1;${MPI};${ask};:;-n;1;${MPI};${fixed};${HEART}" "-n;1;${MPI};${fixed};${HEART};:;-n;2;${MPI};${ask}")
    run(out err rc "${MPIEXEC}" ${ranks})
    if(NOT rc EQUAL 0 OR NOT out STREQUAL expected OR err MATCHES "brevold-mpi")
      message(FATAL_ERROR "${ask} on one rank: exit ${rc}\n${err}\n--- standard output:\n${out}")
    endif()
  endforeach()
endforeach()

# A rank's message whole, however long: rank 1's usage is its message and the help.
run(out err rc "${MPIEXEC}" -n 1 "${MPI}" ${fixed} "${HEART}" : -n 1 "${MPI}" ${fixed} --folds 9 "${HEART}")
string(FIND "${err}" "brevold-mpi: rank 1: --folds: expected a whole number from 2 to 6, got \"9\"\n\n${help}" at)
if(NOT rc EQUAL 2 OR at LESS 0)
  message(FATAL_ERROR "rank 1's usage: exit ${rc}, not whole:\n${err}")
endif()

# One option line spelt two ways is one line, and each rank may have its own threads.
run(one err rc "${MPIEXEC}" -n 2 "${MPI}" ${fixed} --no-log --k 3 "${HEART}")
run(two err rc2 "${MPIEXEC}" -n 1 "${MPI}" ${fixed} --no-log --k 3 --threads 1 "${HEART}"
    : -n 1 "${MPI}" ${fixed} --no-log --k=3 --threads 2 "${HEART}")
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT one STREQUAL two)
  message(FATAL_ERROR "--k 3 and --k=3 on two ranks: ${rc} ${rc2}\n${err}\n${one}\n---\n${two}")
endif()

run(out err rc "${MPIEXEC}" -n 3 "${MPI}" --search fixed missing.tab)
string(REGEX MATCHALL "brevold-mpi: missing.tab: File not found." said "${err}")
list(LENGTH said times)
if(rc EQUAL 0 OR NOT times EQUAL 1 OR NOT out STREQUAL "")
  message(FATAL_ERROR "a missing file: exit ${rc}, said ${times} times:\n${err}")
endif()
# A data fault's place is in the language of its message.
file(WRITE "${WORK}/gap.csv" "a;b;k\n1;2;1\n3;?;2\n")
run(out err rc "${MPIEXEC}" -n 2 "${MPI}" --search fixed gap.csv)
string(FIND "${err}" "brevold-mpi: gap.csv: Brak wartości (puste pole, „?” albo „NA”). Wiersz 3, kolumna 2: „?”. --missing drop|mean|median przyjmuje obiekty z brakami.\n" at)
if(rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "a refused CSV: exit ${rc}:\n${err}")
endif()

set(ckpt --checkpoint "${WORK}/search.ckpt" --seed 5 --no-log --search fixed --slots 4 "${HEART}")
run(first err rc "${MPIEXEC}" -n 2 "${MPI}" ${ckpt})
run(again err2 rc2 "${MPIEXEC}" -n 2 "${MPI}" ${ckpt})
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT EXISTS "${WORK}/search.ckpt.0" OR NOT EXISTS "${WORK}/search.ckpt.1"
   OR NOT first STREQUAL again)
  message(FATAL_ERROR "checkpoints per rank: ${rc} ${rc2}\n${err}${err2}\n${first}\n---\n${again}")
endif()
# A rank's checkpoint held by another search (its lock taken by flock(1)) is refused and kept.
find_program(FLOCK flock REQUIRED)
file(READ "${WORK}/search.ckpt.1" before)
run(out err rc "${FLOCK}" "${WORK}/search.ckpt.1.lock" "${MPIEXEC}" -n 2 "${MPI}" ${ckpt})
file(READ "${WORK}/search.ckpt.1" after)
if(NOT rc EQUAL 1 OR NOT err MATCHES "^brevold-mpi: rank 1: [^\n]*search.ckpt.1: The checkpoint is in use by another search."
   OR NOT out STREQUAL "" OR NOT before STREQUAL after)
  message(FATAL_ERROR "a checkpoint in use was taken: ${rc}\n${err}\n${out}")
endif()
# Checkpoints of a job of other ranks: the message names both rank counts.
expect_refusal("a checkpoint of two ranks resumed by three" 1
               "search.ckpt.1: The checkpoint holds slots 2 to 3 of a job of 2 ranks \\(search.ckpt.0 to search.ckpt.1\\); this job has 3 ranks, and this rank runs slots 2 to 2. Resume with 2 ranks."
               -n 3 "${MPI}" ${ckpt})
set(three --checkpoint "${WORK}/three.ckpt" --seed 5 --no-log --search fixed --slots 4 "${HEART}")
run(out err rc "${MPIEXEC}" -n 3 "${MPI}" ${three})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "checkpoints of three ranks: ${rc}\n${err}")
endif()
expect_refusal("a checkpoint of three ranks resumed by two" 1
               "three.ckpt.1: The checkpoint holds slots 2 to 2 of a job of 3 ranks \\(three.ckpt.0 to three.ckpt.2\\); this job has 2 ranks, and this rank runs slots 2 to 3. Resume with 3 ranks."
               -n 2 "${MPI}" ${three})
file(READ "${WORK}/search.ckpt.1" saved)
expect_refusal("--save-split over rank 1's checkpoint" 1
               "search.ckpt.1: This is the checkpoint of rank 1; --save-split does not write over it."
               -n 2 "${MPI}" --save-split "${WORK}/search.ckpt.1" ${ckpt})
file(READ "${WORK}/search.ckpt.1" kept)
if(NOT kept STREQUAL saved)
  message(FATAL_ERROR "--save-split wrote over rank 1's checkpoint")
endif()
expect_refusal("a checkpoint of two ranks resumed by one" 1 "search.ckpt.0: A checkpoint of a job of several ranks"
               -n 1 "${MPI}" ${ckpt})
file(RENAME "${WORK}/search.ckpt.0" "${WORK}/search.ckpt")
expect_refusal("a checkpoint of one rank resumed by two" 1 "search.ckpt: A checkpoint of one process"
               -n 2 "${MPI}" ${ckpt})

# A range walk over more attributes than the full walk takes: rank 0 merges masks of 40
# attributes, the units shared out by their subsets, and its checkpoints resume to the same
# report. Small whole values, so that many subsets tie.
set(seed 12345)
set(wide "")
foreach(a RANGE 1 40)
  string(APPEND wide "a${a},")
endforeach()
string(APPEND wide "class\n")
foreach(row RANGE 1 90)
  math(EXPR class "${row} % 3 + 1")
  foreach(a RANGE 1 40)
    math(EXPR seed "(${seed} * 1103515245 + 12345) % 2147483648")
    math(EXPR v "(${seed} / 65536) % 4")
    if(a EQUAL 7 OR a EQUAL 23)
      math(EXPR v "${v} + ${class}")
    endif()
    string(APPEND wide "${v},")
  endforeach()
  string(APPEND wide "c${class}\n")
endforeach()
file(WRITE "${WORK}/wide.csv" "${wide}")
foreach(ranks 1 2 3)
  expect_same(${ranks} "range walk of 40 attributes" --seed 5 --no-log --search fixed --k 3 --slots 4 --threads 1
              --max-attrs 2 --exclude 3 --top 30 "${WORK}/wide.csv")
endforeach()
set(wideCkpt --seed 5 --no-log --search every --slots 2 --threads 1 --min-attrs 1 --max-attrs 2 --require 23 --top 15
             --checkpoint "${WORK}/wide.ckpt" "${WORK}/wide.csv")
run(first err rc "${MPIEXEC}" -n 3 "${MPI}" ${wideCkpt})
run(again err2 rc2 "${MPIEXEC}" -n 3 "${MPI}" ${wideCkpt})
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT again STREQUAL first)
  message(FATAL_ERROR "range walk resumed from its checkpoints: ${rc} ${rc2}\n${err}${err2}\n${first}\n---\n${again}")
endif()
# Forward selection on the 40 attributes, many of whose candidates tie: the lowest attribute
# wins a tie wherever its rank holds it.
foreach(ranks 2 3)
  expect_same(${ranks} "forward on 40 attributes, groups" --seed 5 --no-log --search fixed --k 3 --threads 1
              --strategy forward --max-attrs 6 --group g=7,8,9 --top 10 "${WORK}/wide.csv")
endforeach()
