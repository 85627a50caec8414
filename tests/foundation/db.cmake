# Tests of the Firebird layer, the database object, the schema, the settings object,
# the reference loaders and the backups, each against real database files.
set(_kovr_db_tests_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(t firebird esquema banco config referencia backup)
  if(EXISTS ${_kovr_db_tests_dir}/test_db_${t}.cpp)
    kovr_test(test_db_${t}
      SOURCES ${_kovr_db_tests_dir}/test_db_${t}.cpp ${_kovr_db_tests_dir}/test_db_main.cpp
      DEPS foundation
      FIREBIRD)
  endif()
endforeach()
