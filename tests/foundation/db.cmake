# Tests of the Firebird layer, the database object, the schema, the settings object,
# the reference loaders and the backups, each against real database files.
# The backups run in the users' locale as well.
foreach(t firebird esquema banco config referencia backup)
  set(local)
  if(t STREQUAL "backup")
    set(local LOCALE_PTBR)
  endif()
  kovr_test(test_db_${t}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_db_${t}.cpp ${CMAKE_CURRENT_LIST_DIR}/test_db_main.cpp
    DEPS foundation
    FIREBIRD ${local})
endforeach()
