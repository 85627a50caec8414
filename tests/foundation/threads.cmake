# Tests of the download client (against the local stand-in) and of the start-up threads.
kovr_test(foundation_threads_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_threads_api.cpp
  DEPS foundation kovr_fakes)
kovr_test(foundation_threads_inicio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_threads_inicio.cpp ${CMAKE_CURRENT_LIST_DIR}/test_threads_backup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_db_main.cpp
  DEPS foundation kovr_fakes
  FIREBIRD LOCALE_PTBR)
