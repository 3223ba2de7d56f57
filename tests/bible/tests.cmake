# Measures how far the process grows while a 500 MB reply is cut at its cap:
# alone, so that a machine busy with the rest of the suite cannot hold the
# reader back while the measurement runs.
set_tests_properties(bible.api PROPERTIES RUN_SERIAL TRUE)
