# Measures how far the process grows while 500 MB replies are cut at their
# cap: alone, so that a machine busy with the rest of the suite cannot hold
# the reader back while the measurement runs.
set_tests_properties(ai.requests PROPERTIES RUN_SERIAL TRUE)
