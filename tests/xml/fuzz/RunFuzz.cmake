# Runs the XML parser fuzz target over a fresh corpus seeded from the repository, with a
# fixed random seed and number of runs so that every build checks the same inputs (a
# failure here is one anybody can reproduce; longer hunts run the target by hand).
# Reports "run skipped" when there is no fuzz target in this build.
if(NOT FUZZ_ENABLED OR NOT EXISTS ${FUZZ_BIN})
  message("xml_parse_fuzz: no fuzz target (clang++ not installed, or a sanitizer build), run skipped")
  return()
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${FUZZ_BIN} -seed=1 -runs=40000 -max_total_time=100 -max_len=4096 -timeout=10 -rss_limit_mb=2048 -dict=${DICT}
          -print_final_stats=1 -error_exitcode=1 -artifact_prefix=${WORK}/ ${WORK} ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "xml_parse_fuzz found a failure (exit ${result}); the crashing input is in the working folder")
endif()
