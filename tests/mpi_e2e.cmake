# brevold-mpi against brevold-batch: with 1, 2 and 3 ranks the same report as one process with
# the same slot count, a failure on the ranks reported once by rank 0, and a finished
# checkpoint per rank taken up again to the same result.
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

function(run out_var err_var rc_var)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" TIMEOUT 120
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(REGEX REPLACE "Czas pracy: [^\n]*" "Czas pracy: -" out "${out}")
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

run(out err rc "${MPIEXEC}" -n 3 "${MPI}" --search fixed missing.tab)
string(REGEX MATCHALL "brevold-mpi: missing.tab: File not found." said "${err}")
list(LENGTH said times)
if(rc EQUAL 0 OR NOT times EQUAL 1 OR NOT out STREQUAL "")
  message(FATAL_ERROR "a missing file: exit ${rc}, said ${times} times:\n${err}")
endif()
# A data fault's place is in the language of its message.
file(WRITE "${WORK}/gap.csv" "a;b;k\n1;2;1\n3;?;2\n")
run(out err rc "${MPIEXEC}" -n 2 "${MPI}" --search fixed gap.csv)
string(FIND "${err}" "brevold-mpi: gap.csv: Brak wartości (puste pole, „?” albo „NA”). Wiersz 3, kolumna 2: „?”.\n" at)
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
run(out err rc "${MPIEXEC}" -n 3 "${MPI}" ${ckpt})
if(rc EQUAL 0 OR NOT err MATCHES "search.ckpt.1: The checkpoint holds slots 2 to 3, this process runs 2 to 2.")
  message(FATAL_ERROR "a checkpoint of other ranks was taken up: ${rc}\n${err}")
endif()
