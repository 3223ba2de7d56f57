# Shares the session's Secret Service with the key store tests (see tests/keys/tests.cmake).
set_tests_properties(window.window_outputs PROPERTIES RESOURCE_LOCK secret-service)
# Writes and reads the "openai" entry, as the key store tests do.
set_tests_properties(window.onboarding PROPERTIES RESOURCE_LOCK secret-service)
# Stores and reads the stream keys.
set_tests_properties(window.window_keys PROPERTIES RESOURCE_LOCK secret-service)
# Stores and clears the "apibible" and "openai" entries of the session's Secret Service.
set_tests_properties(window.window_verses PROPERTIES RESOURCE_LOCK secret-service)
# The rest of the verse tests, the same entries.
set_tests_properties(window.window_verses_more PROPERTIES RESOURCE_LOCK secret-service)
# Measures how far the process grows while the key test's 500 MB reply is
# cut: alone, as the other memory measurements run.
set_tests_properties(window.window_captions_service PROPERTIES RUN_SERIAL TRUE)
# Stores and reads the "hall-feed" passphrase.
set_tests_properties(window.window_hallfeed PROPERTIES RESOURCE_LOCK secret-service)
