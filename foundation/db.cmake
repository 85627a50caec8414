# The database object and its Firebird layer, the settings object, reference data, backups.
find_path(KOVR_FIREBIRD_INCLUDE firebird/Interface.h REQUIRED)
find_library(KOVR_FBCLIENT fbclient REQUIRED)
set(_kovr_db_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(unit KovrFirebird KovrDB KovrDB_Esquema KovrDB_Referencia KovrDB_Backup KovrConfig)
  if(EXISTS ${_kovr_db_dir}/${unit}.cpp)
    list(APPEND FOUNDATION_SOURCES ${_kovr_db_dir}/${unit}.cpp)
  endif()
endforeach()
list(APPEND FOUNDATION_DEPS platform ${KOVR_FBCLIENT})
# The shipped municipality list (the IBGE codes), written to data/municipios.csv when the
# data folder has none.
include(KovrEmbed)
cmake_language(DEFER CALL kovr_embed foundation NAME municipios_padrao TYPE CSV
  FILE ${KOVR_SOURCE_ROOT}/resources/data/municipios.csv)
# The national service list shipped with the program, written to data/servicos_nacional.csv
# when the data folder has none.
cmake_language(DEFER CALL kovr_embed foundation NAME servicos_padrao TYPE CSV
  FILE ${KOVR_SOURCE_ROOT}/resources/data/servicos_nacional.csv)
