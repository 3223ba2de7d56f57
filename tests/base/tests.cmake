# Measures the process's memory (huge replies cut at their cap, pictures
# given back when freed): alone, as the other memory measurements run.
set_tests_properties(base.boundedbody base.largeblocks PROPERTIES RUN_SERIAL TRUE)
