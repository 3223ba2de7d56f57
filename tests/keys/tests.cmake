# Tests that write entries of the one Secret Service of the test session take
# turns, since they share entry names ("stream-…").
set_tests_properties(keys.keystore PROPERTIES RESOURCE_LOCK secret-service)
